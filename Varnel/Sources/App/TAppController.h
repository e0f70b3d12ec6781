#pragma once

// The dock program's application controller: the application delegate, the
// order of the launch steps, the re-posting of the system's workspace
// notifications under the dock's own names, get-URL requests ("dump",
// "workspace"), installing a theme opened with the program, and termination.

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <QuickLook/QLPreviewPanel.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application.h"
#include "ShortString.h"
#include "DockSupport/UScreen.h"

class NSDictionary;
class NSMenu;
class NSMenuItem;
class NSNotification;
class NSObject;
class NSString;
class NSTimer;
class TMainWindowController;
class TScreen;

class TWorkspace;

namespace AppController {
// The order of the workspace menu: the titles compared literally (so
// capitals come before small letters).
CFComparisonResult SortWorkspaces(TWorkspace *a, TWorkspace *b);
}  // namespace AppController

// Reaches the application's menus, window, screen, hiding timer and request
// parser for its tests and benches (defined with them).
class TAppControllerTestAccess;

namespace UThemeInstall {
struct Result;
}
template <class Result>
class BackgroundWork;

class TAppController : public TApplication,
                       public IDockVisibility,
                       public QLPreviewPanelController,
                       public NSMenuItemValidation {
 public:
  // The preview panel shows the key dock item when that is a file item.
  bool acceptsPreviewPanelControl(QLPreviewPanel *panel) override;
  void beginPreviewPanelControl(QLPreviewPanel *panel) override;
  void endPreviewPanelControl(QLPreviewPanel *panel) override;
  void placePreviewPanel(QLPreviewPanel *panel) override;

  // Runs the application with a new controller as its delegate; the exit code.
  static int Main(int argc, const char **argv);

  void applicationWillFinishLaunching(NSNotification *notification) override;
  void applicationDidFinishLaunching(NSNotification *notification) override;
  std::optional<NSApplicationTerminateReply> applicationShouldTerminate(NSApplication *sender) override;
  void applicationWillTerminate(NSNotification *notification) override;
  std::optional<bool> applicationOpenFile(NSApplication *sender, NSString *filename) override;
  // Themes handed on together (requests that waited while a question
  // showed) are offered in one question.
  std::optional<bool> applicationOpenFiles(NSApplication *sender, NSArray *filenames) override;

  // Workspace notifications, re-posted for the dock core and the items.
  void applicationLaunched(NSNotification *notification);
  void applicationChanged(NSNotification *notification);
  void applicationDeactivated(NSNotification *notification);
  void applicationTerminated(NSNotification *notification);
  void mountedVolume(NSNotification *notification);
  void unmountedVolume(NSNotification *notification);
  void computerWillPowerOff(NSNotification *notification);
  void activeSpaceDidChange(NSNotification *notification) { (void)notification; }
  void dockAdded(NSNotification *notification);
  void dockRemoved(NSNotification *notification);

  // Get-URL requests.
  void applicationGetURLEvent(NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply);
  void processCommand(const ShortString &command, NSDictionary *options);
  void requestTerminate();

  // First-run defaults by preference version.
  void updatePreferenceVersion();
  // A change of one of the observed user defaults while the program runs.
  void observeValueForKeyPath(NSString *keyPath, NSObject *newValue);

  bool acceptsFirstResponder() override { return true; }

  // The desktop program's popover notifications (the launcher decides).
  virtual void desktopsNotification(NSNotification *notification);
  // ---- The status item and its menus ----
  // The status item's look follows the interface style.
  virtual void interfaceThemeChanged(NSNotification *notification);
  // Rebuilds the lists of workspaces and of the shown workspace's docks.
  void workspaceLoaded() override;
  virtual void updateDisplaysMenu();
  virtual void reloadStatusMenu();
  void applicationDidChangeScreenParameters(NSNotification *notification) override;
  bool validateMenuItem(NSMenuItem *item) override;
  bool updateDontShowMenuItem(NSMenuItem *item);
  void addDock(NSObject *sender);
  void addDeviceDock(NSObject *sender);
  void addProcessDock(NSObject *sender);
  void addFolderDock(NSObject *sender);
  void addDesktopDock(NSObject *sender);
  void addWorkspace(NSObject *sender);
  void editWorkspace(NSObject *sender);
  void changeWorkspace(NSObject *sender);
  void restoreApplicationSwitching(NSObject *sender);
  void toggleDockVisibility(NSObject *sender);
  void toggleHiding(NSObject *sender);
  void toggleDontShow(NSObject *sender);
  void changeDisplay(NSObject *sender);
  void visitWebsite(NSObject *sender);
  void orderFrontPreferences(NSObject *sender);
  // The update portal, when the bundle names the makers' server.
  void checkForUpdate(NSObject *sender);
  void showUpdatePortal(NSObject *sender);
  void quit(NSObject *sender);

  // ---- The main window and the visibility of all docks ----
  // The status item's menu; nil until the menus are built.
  NSMenu *statusMenu() const { return statusMenu_; }
  // Fades the window in, or out, with the pointer: a timer decides a moment
  // after the pointer moved over the window (or the application resigned),
  // and only while hiding is enabled.
  void showDocks();
  void hideDocks();
  void trackDockHiding() override;
  void dockHidingTimerCallback(NSTimer *timer);
  void fadeIn(NSObject *sender) override;
  void fadeOut(NSObject *sender) override;
  void fadeInForMenuBarShown();
  void fadeOutForMenuBarHidden();
  // The menu bar shown (kind 2000) or hidden (any other kind) by a full-screen
  // window with these bounds (X root coordinates, empty when unknown); a
  // window on another display than the docks' hides nothing.
  void menuBarChanged(UInt32 kind, CGRect rootBounds);
  // Whether the dock window shows; a drag from another application is under way.
  virtual bool isVisible();
  bool isHidingEnabled();
  bool isAnimating();
  virtual bool isDragTrackingFromSystem() { return globalDragTracking_; }
  void unhideForMouseEnteredDock() override;
  void applicationWillUnhide(NSNotification *notification);
  void applicationWillResignActive(NSNotification *notification);
  void applicationDidUnhide(NSNotification *notification) { (void)notification; }
  // Resigning tracks the pointer for hiding, as the base class's work goes on.
  void applicationDidResignActive(NSNotification *notification) override;
  virtual void monitorDragging(NSEvent *event);
  virtual void popoverDidShow(NSNotification *notification);
  virtual void popoverWillShow(NSNotification *notification);
  virtual void popoverWillClose(NSNotification *notification);
  virtual void popoverDidClose(NSNotification *notification);
  // The display edges (0 left, 1 right, 3 bottom) that hold a dock of the
  // key workspace (none without one).
  std::vector<int> edgesWithDocks();

  // Whether a file given to the program (on its command line, or handed on
  // by a second start) can be opened: theme bundles that exist, nothing
  // else. When not, `reason` says why, for the line "cannot open <path>: ...".
  static bool CanOpenFile(NSString *path, std::string &reason);
  // Whether a request URL names a command that does something here ("dump",
  // or "workspace" with the name of one); otherwise why not.
  static bool CanHandleRequest(NSString *url, std::string &reason);

 protected:
  TAppController() = default;
  ~TAppController() override;
  friend class TApplication;

  // Launch steps, most of whose work belongs to later parts of the program.
  virtual void openWelcomeWindowInBackground();  // step 6
  virtual void loadStandardThemes();             // step 10: the theme table
  virtual void openMainWindow();                 // step 16
  virtual void showMainWindow();                 // step 28
  void hideAfterShowing();
  // Where the pointer is (screen coordinates) and which modifiers are down
  // when the hiding timer fires.
  virtual NSPoint pointerLocation();
  virtual NSEventModifierFlags currentModifierFlags();
  virtual void generateApplicationServices();    // step 26
  // The dock canvas's side of saving and of the URL commands; no canvas, no
  // workspaces and nothing to save until the main window exists.
  virtual bool isSavingWorkspaces();
  virtual void prepareScreenForTermination();
  virtual NSArray *availableWorkspaceTitles();
  virtual bool loadWorkspaceNamed(NSString *name);
  // Installs a theme bundle into the theme table.
  virtual bool loadTheme(NSString *path);
  // Puts the bundle's regular files and folders in the Themes folder as the
  // destination (on a worker), then loads the theme or shows why not, and
  // tells what was left out.
  void installTheme(NSString *bundle, NSString *destination);
  // Asks once whether to install the theme bundles (paths) that can be
  // opened, and installs each on "Yes"; false when none could be.
  bool openThemes(const std::vector<NSString *> &bundles);
  void finishThemeInstall(const std::string &source, const std::string &installed, const std::string &name,
                          const UThemeInstall::Result &result);
  // The modal login-item question of the first launch (step 23); true for "Yes".
  virtual bool askToLaunchAtLogin();
  // Step 29: follows the user defaults whose changes the running program
  // shows at once.
  void observeDefaults();

 private:
  friend class TAppControllerTestAccess;

  TScreen *dockScreen() const;
  // The command and the options of a get-URL request: the URL's host and its
  // query, split at "&" and "=", percent-unescaped as UTF-8. A key without
  // "=" maps to NSNull; a later key replaces an earlier one; a part whose
  // escapes do not decode is dropped with a warning line. False (with a
  // warning) for text that is no URL.
  static bool ParseRequest(NSString *url, ShortString &command, NSDictionary **options);

  void observeNotifications();
  // The status menu and its submenus, made on first use.
  void loadMenus();
  // Ends the observations and the drag monitor that call the controller.
  void stopObserving();
  void loadUpdateFramework();
  void checkAccessibility();
  // The answer of isHidingEnabled as the preferences and the previous
  // application give it, without the cache.
  bool computeHidingEnabled(pid_t previous);

  // isHidingEnabled runs on every pointer motion; finding the previous
  // application's bundle and building the list of hiding applications each
  // time costs more than the rest of a motion. The answer holds until the
  // previous application changes or ends, or either preference changes.
  bool hidingCacheValid_ = false;
  TPreferenceHandler *hidingCachePrefs_ = nullptr;  // whose "autoHiding" is observed
  bool hidingCacheAnswer_ = false;
  pid_t hidingCachePid_ = 0;

  // Theme installs on their workers, stopped at the program's end.
  std::vector<std::shared_ptr<BackgroundWork<UThemeInstall::Result>>> themeInstalls_;

  NSMenu *workspaceMenu_ = nullptr;
  NSMenu *dockMenu_ = nullptr;
  NSMenu *statusMenu_ = nullptr;
  NSMenu *displaysMenu_ = nullptr;
  // The display numbers in the order the display menu first listed them:
  // a display keeps its place in the menu while others come and go.
  std::vector<uint32_t> listedDisplays_;
  TMainWindowController *mainWindowController_ = nullptr;  // owned, closed with the controller
  NSTimer *dockHidingTimer_ = nullptr;                     // retained
  double dockHidingDelay_ = 0;
  NSObject *statusItem_ = nullptr;
  bool globalDragTracking_ = false;
  NSMenuItem *checkUpdateMenuItem_ = nullptr;
  NSObject *dragMonitor_ = nullptr;
};
