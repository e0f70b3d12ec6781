#pragma once

// A container: a coloured, titled panel on the desktop that lists file paths
// in order. The files stay the desktop's own objects; the container lays
// the listed ones out in one column with its list arranger, fits its frame
// around them and draws a panel behind them. A path belongs to one
// container at a time, and a container whose listed objects are all gone
// removes itself.

#include <CoreFoundation/CoreFoundation.h>

#include <optional>

#include <AppKit/NSColorPanel.h>

#include "UDesktopObject.h"

class NSPasteboard;
class TFileSystemObject;
class TListObjectArranger;
class TNotification;
class TTimer;

// Reaches what only its tests and benches use (defined with them).
class TContainerObjectTestAccess;

class TContainerObject : public TDesktopObject {
  TOBJECT_CLASS(TContainerObject, TDesktopObject)
 public:
  using TObject::Create;
  // The insertion index of a drag over no slot (it inserts at the front).
  static constexpr CFIndex kNoInsertion = -100;
  static constexpr double kAdjustDelay = 0.5;

  // ---- The list ----
  // Whether any container lives now: with none, the look-ups of an object's
  // container (asked at every layout of every object) need not walk a table.
  static bool AnyExist();

  CFIndex GetPathCount() const;
  bool ContainsPath(CFStringRef path) const;
  void AddPath(CFStringRef path);
  // Only a path whose object is on the desktop leaves the list.
  void RemovePath(CFStringRef path);
  void RemoveObjectWithPath(CFStringRef path);
  void RemoveAll();
  // Empties the list; the former members end selected and on the grid.
  void RemoveAllObjects();
  void ReplacePath(CFStringRef oldPath, CFStringRef newPath);
  // Drops the paths whose files the desktop no longer holds; whether any went.
  bool VerifyPaths();
  TFileSystemObject *FindObject(CFStringRef path);
  // The visible objects of the listed paths, in list order (autoreleased).
  TObjectArray *FindObjects();
  TListObjectArranger *GetArranger() const { return arranger_; }

  // ---- Looks ----
  // Nil when no colour is set; a clear colour draws no panel.
  NSColor *GetColor() const;
  void SetColor(NSColor *color);
  static NSColor *GetDefaultColor();
  static CGFloat GetColorOpacity() { return 0.5; }
  int32_t GetIconSize() const { return iconSize_; }
  void SetIconSize(int32_t size);
  CGFloat GetTitleHeight();
  CGRect GetBackgroundFrame();

  // ---- Layout ----
  void ArrangeObjects();
  void AdjustFrame() override;
  // Once, after the delay; a later request replaces a pending one.
  void AdjustFrame(double delay);
  // The first arranged object starts at the point.
  void Move(CGPoint point);

  // ---- Drops ----
  SpriteDragOperation GetDragOperationForPasteboard(NSPasteboard *pasteboard);
  CFIndex GetInsertionIndex() const { return insertionIndex_; }

  // ---- Hooks ----
  virtual void HandlePathsChanged() {}
  virtual void HandleDidAddPath(CFStringRef path);
  virtual void HandleDidRemoveObject(TDesktopObject *object);
  virtual void HandleWillRemovePath(CFStringRef path);

  // ---- Overrides ----
  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  void LoadedFromDesktop() override;
  bool IsSelectable() override { return false; }
  bool IsArrangeable() override { return false; }
  bool ConsumesGridCells() override { return false; }
  bool ShouldRestorePosition() override { return false; }
  void AlignVerticalAxis() override;
  NSMenu *AllocateContextualMenu() override;
  CFStringRef GetContextualHelpTagTargetString() override { return CFSTR("container"); }
  CGRect GetTitleFrame() override;
  void HandleContextualEditorWillClose(NSTextView *textView) override;
  void HandleDoubleClicked(CGPoint point, int32_t &status) override;
  // The selection becomes the listed objects: what moves the container.
  void SelectItems();
  void HandleDraw(CGContextRef context) override;
  void HandleRender(CGContextRef context) override;
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;
  // A drag that carries all its items is the canvas's, which moves the
  // container whole, also when it ends over the container itself.
  bool HandleAcceptDropTarget(NSDraggingInfo *info) override;

 private:
  friend class TContainerObjectTestAccess;

  CFStringRef GetPathAtIndex(CFIndex index) const;
  // At the index when it lies in the list, at the front below 0, else at the end.
  void InsertPath(CFStringRef path, CFIndex index);
  // A drag that carries all of this container's items is not taken by it.
  bool AcceptDragPasteboard(NSPasteboard *pasteboard);

  CFIndex IndexOfPath(CFStringRef path) const;
  // Selects each former member, constrains it to the canvas and snaps it to the grid.
  static void ReleaseToDesktop(TObjectArray *objects);
  void RunAdjustTimer(TObject *timer);
  void DropPathOf(TNotification *notification, const char *key);
  void HandleOtherAddedPath(TNotification *notification);
  void HandleGroupAddedObject(TNotification *notification);
  void HandleDesktopWillRemoveObject(TNotification *notification);
  void HandleObjectWillMove(TNotification *notification);
  void HandleStyleChanged(TNotification *notification);
  void HandleScreenParametersChanged(TNotification *notification);
  void InvalidateIndicator();

  CFMutableArrayRef paths_ = nullptr;  // absolute paths, each once
  TTimer *adjustTimer_ = nullptr;
  std::optional<ATSURGBAlphaColor> color_;
  TListObjectArranger *arranger_ = nullptr;  // owned
  CFIndex insertionIndex_ = kNoInsertion;
  int32_t iconSize_ = 16;
  bool arranged_ = true;
  bool animate_ = true;
  struct Counted {
    Counted();
    Counted(const Counted &);
    ~Counted();
  } counted_;
};

// How a drag's file items relate to containers.
namespace NSPasteboardContainerUtilities {
// The container the drag carries whole, or nil.
TContainerObject *sharedContainerForItems(const NSPasteboard *board, TDesktopProtocol *desktop);
bool containsItemsFromContainer(const NSPasteboard *board, const TContainerObject *container);
bool containsAllItemsFromContainer(const NSPasteboard *board, const TContainerObject *container);
}  // namespace NSPasteboardContainerUtilities

// The container's contextual menu, built anew each time it opens.
class TContextualContainerObjectMenu : public TContextualDesktopObjectMenu, public NSColorPanelDelegate {
 public:
  explicit TContextualContainerObjectMenu(TDesktopObject *object);
  TContainerObject *containerObject() const;
  void addItems() override;
  void menuWillOpen(NSMenu *menu) override;

  void editTitle(NSObject *sender);
  void removeFilesFromContainer(NSObject *sender);
  void labelColorChanged(NSObject *sender);
  void iconSizeChanged(NSObject *sender);
  // "Other...": the shared colour panel shows the container's colour; the
  // menu stays alive while the panel is open and every change applies at once.
  void chooseColor(NSObject *sender);
  void colorChanged(NSObject *sender);
  std::optional<bool> windowShouldClose(NSColorPanel *panel) override;

 private:
  // Lets go of the panel: no more target or delegate, the menu's own hold ends.
  void releaseColorPanel(NSColorPanel *panel);
};
