#pragma once

// The dock program's one sprite canvas, on the main window: it sets up the
// data folder on first start, holds the workspaces, fades the docks out for
// the applications the user listed, hands pointer movements to the window's
// hiding logic and stops taking input while a popover is open.

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Docks/UDockProtocols.h"

class NSError;
class NSNotification;
class TNotification;
class TObjectArray;
class TPreferenceHandler;
class TTimer;

// What the application's delegate does for the canvas: fading all docks in
// and out, and tracking the pointer for hiding them (the actions fadeIn:,
// fadeOut: and trackDockHiding of the application controller).
class IDockVisibility {
 public:
  virtual ~IDockVisibility() = default;
  virtual void fadeIn(NSObject *sender) = 0;
  virtual void fadeOut(NSObject *sender) = 0;
  virtual void trackDockHiding() = 0;
  // The pointer entered a dock: a dock window faded out by hiding may show.
  virtual void unhideForMouseEnteredDock() {}
  // The workspace on screen, or its docks, changed (the menus follow).
  virtual void workspaceLoaded() {}
};

class TUserNotification;

// Reaches the screen's workspaces file for its tests (defined with them).
class TScreenTestAccess;

class TScreen : public TScreenProtocol {
  TOBJECT_CLASS(TScreen, TScreenProtocol)
 public:
  static TScreen *Create(TSpriteCanvasViewProtocol *view, CanvasOptions options) {
    return CreateWith<TScreen>(view, options);
  }

  void Initialize() override;
  void Deallocate() override;

  TSpriteLayer *GetMainLayer() override { return mainLayer_; }
  void SaveWorkspaces() override;
  void UpdateWorkspaceState() override;
  void RemoveWorkspace(TWorkspaceProtocol *workspace) override;

  TObjectArray *GetWorkspaces() const { return workspaces_; }  // not retained
  void AppendWorkspace(TWorkspaceProtocol *workspace);

  // ---- The workspaces archive ----
  // Reads the archive and shows a workspace. A damaged archive is renamed
  // aside and its backup read instead; with neither, one "Untitled"
  // workspace.
  void LoadWorkspaces();
  // Saves one second after the last of a burst of dock changes.
  void HandleDockModified(TNotification *notification);
  // A save is due (its timer runs, or it waits for a display).
  bool IsSavingWorkspaces() const;
  // The final save, display or not.
  void PrepareForTermination();

  // Fades the docks out (true) for an application listed in
  // "hideApplications", in (false) otherwise; nothing, and false, while
  // "autoHiding" is on. A nil path stands for this program.
  bool UpdateHideState(NSString *path);

  void HandleApplicationLaunched(NSNotification *notification);
  void HandleApplicationChanged(NSNotification *notification);
  void HandleApplicationDeactivated(NSNotification *notification);
  // Input stops while any popover is open: each will-show names its popover
  // (the notification's object), and input returns once every popover that
  // showed has closed. A will-close of a popover that never showed changes
  // nothing.
  void HandlePopoverWillShow(NSNotification *notification);
  void HandlePopoverWillClose(NSNotification *notification);

  // A display of another size (a new resolution, another display): each
  // dock has taken its place there; those that now stand over one another
  // move apart.
  void HandleViewSizeChanged() override;
  // The window went to another display (of the same size, or resized before
  // it moved): each dock takes the place it has on that display.
  void HandleDisplayChanged();

  // Every movement over the canvas goes to the window's hiding logic.
  void HandleMouseMoved(CGPoint point, TSpriteLayer *layer, TSprite *sprite, int32_t &status) override;
  void UpdateTrackingAreas(std::vector<CGRect> &areas) override;

  // The display frames of the visible sprites of the main layer (canvas
  // coordinates), which take the window's clicks, and the strips along the
  // edge where a drag brings out a hidden dock.
  std::vector<CGRect> GetVisibleSpriteFrames() const;
  // The tracking frames of the visible docks' items (canvas coordinates),
  // less the parts where something else may take the pointer (another view
  // of the dock, another sprite): while the pointer moves inside one, what
  // it hovers stays the same.
  std::vector<CGRect> GetItemTrackingFrames() const;
  // Called after each drawing pass, when the sprites may have moved, and
  // when input stops or comes back.
  void SetDrawnHandler(std::function<void()> handler) { drawnHandler_ = std::move(handler); }
  void HandleDraw(CGRect rect, CGContextRef context) override;
  using TSpriteCanvas::HandleDraw;

  // Creates the data folder and copies the defaults that are missing.
  void SetupLibraryData();

  // The application that launched or became active last (not this program); 0 at start.
  static pid_t PreviousActiveProcess();
  // The application whose being in front may hide the docks: the previously
  // active one, or none (0) while the desktop or this program is in front.
  static pid_t HidingProcess();
  // The preferences the dock reads ("autoHiding", "hideApplications", ...).
  static TPreferenceHandler *Preferences();

 protected:
  // Shows the platform's modal alert for a failed step of the set-up.
  virtual void PresentError(NSError *error);
  // A display is connected (not Qt's placeholder for none): saves wait for
  // one, so that no positions of a missing screen are written.
  virtual bool IsDisplayConnected();

 private:
  friend class TScreenTestAccess;

  // $XDG_DATA_HOME/Varnel (the user's Library folder and the program's name).
  static NSString *DataFolder();

  void ApplicationActivated(NSNotification *notification);
  void SaveTimerFired();
  void HandleScreenParametersChanged();
  void SaveWorkspacesNow(bool withoutDisplay);
  // The archive and its fallbacks, read at start; nil when nothing readable.
  TObjectArray *ReadArchive(const std::string &path);
  // Tells the user what became of an archive that could not be read, in an
  // alert that stays until dismissed without holding up the start.
  void ShowArchiveNotice(const char *header, const std::string &message);
  void ShowDefaultWorkspace();

  TSpriteLayer *mainLayer_ = nullptr;
  TObjectArray *workspaces_ = nullptr;
  NSString *workspacesFile_ = nullptr;      // retained
  TTimer *saveTimer_ = nullptr;             // the pending save; not owned
  bool waitingForDisplay_ = false;          // a due save waits for a display
  // The archive was set aside as damaged: the next save writes it anew.
  bool mayCreateArchive_ = false;
  // A damaged archive could not be set aside: it is never saved over.
  bool archiveProtected_ = false;
  TUserNotification *archiveNotice_ = nullptr;  // retained
  std::set<const void *> openPopovers_;
  std::function<void()> drawnHandler_;
};
