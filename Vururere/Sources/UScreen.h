#pragma once

// The desktop program's one sprite canvas: it shows the open desktop in a main
// layer (the desktop objects) with a layer above it for transient sprites, and
// owns what concerns several objects at once: the selection, the rubber band,
// moving the selection with the arrow keys, type-to-select, the canvas-level
// mouse handling, the debounced refresh of the desktop's image and the
// geometry the desktop's placement asks of it.
//
// Coordinates are those of the flipped canvas view: origin at the top left,
// y growing downward.

#include "SCCanvasView.h"
#include "UProtocols.h"

class NSEvent;
class NSArray;
class NSMenuItem;
class NSPasteboard;
struct NSPasteboardReading;
class NSString;
class NSMutableString;
class THideApplicationLabel;
class TSelectionPreviewController;
class NSPasteboard;
class TDesktopObject;
class TContainerObject;
class TGroupObject;
class TNotification;
class TTimer;

// The canvas's host view; it behaves as any canvas view.
class TScreenView : public TSpriteCanvasView {
 public:
  explicit TScreenView(NSRect frame) : TSpriteCanvasView(frame) {}

 protected:
  ~TScreenView() override = default;
};

// Arrow-key directions of NavigateSelection.
enum ScreenNavigationDirection : int32_t {
  kNavigateUp = 1,
  kNavigateDown = 2,
  kNavigateLeft = 3,
  kNavigateRight = 4,
};

// Reaches what only its tests and benches use (defined with them).
class TScreenTestAccess;

class TScreen : public TScreenProtocol {
  TOBJECT_CLASS(TScreen, TScreenProtocol)
 public:
  // The canvas for the view, as the desktop makes it; it becomes the shared canvas.
  static TScreen *Create(TSpriteCanvasViewProtocol *view, CanvasOptions options) {
    return CreateWith<TScreen>(view, options);
  }
  // A canvas without a host view (offscreen work and tests).
  static TScreen *Create(CGSize size, CanvasOptions options) { return CreateWith<TScreen>(size, options); }
  // The shared canvas when it is a TScreen, else nil.
  static TScreen *SharedScreen();

  // ---- The protocol ----
  // A paste still being read for the desktop shown before is dropped.
  void SetDesktop(TDesktopProtocol *desktop) override;
  TDesktopProtocol *GetDesktop() override { return desktop_; }
  TSpriteLayer *GetMainLayer() override { return mainLayer_; }
  TSpriteLayer *GetGUILayer() override { return guiLayer_; }
  // The selection array itself (not a copy), in selection order; nil or
  // empty when nothing is selected.
  TArray *GetSelection() override { return selection_; }
  bool IsTrackingSelection() override;
  bool IsSelectionEmpty() override { return GetSelectionObjectCount() == 0; }
  int32_t GetSelectionObjectCount() override;
  void ClearSelection() override { SetSelection(nullptr); }
  // A selectable object not yet selected is marked and appended.
  void AppendSelection(TDesktopObjectProtocol *object) override;
  void RemoveSelection(TDesktopObjectProtocol *object) override;
  // Appends, in array order, the selectable desktop objects not yet selected.
  void ExtendSelection(TArray *objects) override;
  void NavigateSelection(int32_t direction) override;
  // The array becomes the selection (retained, its order the selection
  // order); objects that left it are unmarked, new selectable ones marked.
  void SetSelection(TArray *objects) override;
  // Every arrangeable object of the array (of the whole desktop for nil)
  // snaps to its nearest grid cell, animated.
  void CleanUp(TArray *objects) override;
  // The selected files go to the trash in one request (see UScreenCommands.cpp).
  void DeleteSelection() override;
  // The preview panel over the selected files.
  void PreviewSelection() override;
  void CleanUpSelection() override;

  // ---- Commands on the selection (UScreenCommands.cpp) ----
  // The rename panel beside the selection, when it holds only file objects.
  void RenameSelection();
  // Opens every selected file object in the mode.
  void OpenSelection(int32_t mode);
  // The selected objects' pasteboard items on the clipboard.
  void CopySelection();
  // The clipboard's files are copied into the desktop's folder (moved for a
  // file manager's cut); other content becomes new files. The clipboard is
  // read in the background: the paste happens once it has been read, and
  // not at all while another paste is being read. What is refused is said
  // in the help tag, as for a refused drop.
  void Paste();
  // The paste of what was read from the clipboard.
  void PasteReading(const NSPasteboardReading &reading, CGPoint at);
  void DuplicateSelection();
  // One archive of the selection in the desktop's folder.
  void CompressSelection();
  // A new folder of the desktop that the movable file objects of the array
  // (the selection for nil) move into.
  void NewFolderWithSelection(TArray *objects);
  // A new group, placed like a new object, of the groupable file objects of
  // the array (the selection for nil); it is selected and being renamed.
  void NewGroupWithSelection(TArray *objects);
  // A container at the cursor listing the objects' files that are groupable
  // and in no container yet (nil: the selection).
  void NewContainerWithSelection(TArray *objects);
  // The origin nearest to the frame's at which a container of that frame
  // covers no object but its own, within what the canvas shows; the
  // frame's own when none is clear.
  CGPoint ClearPlaceForContainer(TContainerObject *container, CGRect frame);
  // Whether the item's command applies to the selection.
  bool ValidateSelectionForMenuItem(NSMenuItem *item);
  // A menu command by its action name for the selection: the canvas's own
  // for "quickLook:", "compress:", "duplicate:" and "moveToTrash:", else
  // each selected object's.
  void ProcessSelectionCommand(const ShortString &name);
  // The selected groups' file objects and the selected file objects whose
  // file exists; autoreleased.
  TObjectArray *FindObjectsForServicesSelection();
  // The data source of the preview panel.
  TSelectionPreviewController *GetPreviewController() const { return previewController_; }

  // ---- Selection ----
  void SelectAll();
  // Marks every selected object's composite image stale.
  void UpdateSelection();
  bool DoesSelectionContainObjectOfClass(const TObjectClass &cls);
  bool IsSelectionConsistentOfClass(const TObjectClass &cls);
  bool DoesSelectionContainAliases();
  // Smallest x and smallest y of the selected frames' origins, (0, 0) when empty.
  CGPoint GetSelectionOrigin();
  // The frame size of the last selected object that was wider or taller than
  // the largest found before it.
  CGSize GetSelectionLargestSize();
  // A new autoreleased array of the visible, selectable objects of the class
  // whose navigation frame intersects the rect, in object-table order.
  TObjectArray *FindObjectsInSelectionFrame(CGRect rect, const TObjectClass &cls);
  TDesktopObjectProtocol *FindGroupForObject(TDesktopObjectProtocol *object);

  // ---- Geometry ----
  // The main layer's sprites, bottom first.
  TArray *GetObjectTable();
  // The destination rect; with objects on the right, moved right by what is
  // left over after the whole grid columns that fit.
  CGRect GetAvailableObjectBounds();
  CGRect GetFirstObjectCell();

  // ---- Keys ----
  // Offers the key to the selected objects in selection order until one consumes it.
  void HandleSelectionKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status);
  // Type-to-select: letters typed within 0.75 s of each other form one prefix.
  void QuickLocate(NSEvent *event, int32_t &status);
  static constexpr double kQuickLocateInterval = 0.75;

  // ---- Rubber band ----
  void StartSelectionTracking(NSEvent *event);
  // False when no band is being tracked.
  bool TrackSelectionDrag(NSEvent *event);
  // The band in canvas coordinates for the event; the platform band unless a
  // test stands in for it.
  virtual CGRect TrackedSelectionRect(NSEvent *event);

  // ---- Desktop image refresh and constraining ----
  void HandleScreenChanged(TTimer *timer = nullptr);
  void ConstrainObjects();
  bool IsUpdatingImage() const { return isUpdatingImage_; }
  bool IsImageUpdated() const { return imageUpdated_; }
  CGPoint GetMouseDownLocation() const { return mouseDownLocation_; }

  // ---- The sprite canvas's operations ----
  void Initialize() override;
  void Deallocate() override;
  void HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) override;
  void HandleMouseDown(CGPoint point, TSpriteLayer *layer, TSprite *sprite, uint32_t clickCount, uint16_t button,
                       int32_t &status) override;
  void HandleMouseUp(CGPoint point, TSpriteLayer *layer, TSprite *sprite, int32_t &status) override;
  void HandleMouseDragged(CGPoint delta, CGPoint point, TSpriteLayer *layer, TSprite *sprite,
                          int32_t &status) override;
  void HandleContextualClick(CGPoint screenLocation, TSprite *sprite, int32_t &status) override;
  void HandleDraw(CGRect rect, CGContextRef context) override;
  using TSpriteCanvas::HandleDraw;
  void HandleActivationChanged() override;
  void HandleViewSizeChanged() override;
  // Objects scrolled into sight get the thumbnails they waited for.
  void HandleScrolledTo(CGPoint origin) override;

  // ---- Drags of the selection and drops (UScreenDrops.cpp) ----
  // The desktop's operation for the drag; none for a copy while disk
  // operations are off.
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  void HandleDraggingEnded(NSDraggingInfo *info) override;
  // Through the desktop, which collects the objects the drop makes.
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;
  // The drop itself: dropped files go to the desktop's AddFiles (moved, or
  // copied when the drag copies), other content becomes new files. Refused
  // while disk operations are off and the drag would copy.
  bool PerformDrop(NSDraggingInfo *info);
  // The end of a drag of the selection: a drop on a trash trashes it.
  void HandleSelectionDragEnded(CanvasDragInfo *info);
  // The group and the member a drag out of a group's ring carries.
  static bool DraggedGroupMember(NSPasteboard *board, TGroupObject *&group, TDesktopObject *&member);
  // Where the pointer held the selection's enclosing frame when its drag began.
  CGPoint GetSelectionDragOffset() const { return selectionDragOffset_; }

 protected:
  // The menu of a multiple selection; false while none showed.
  virtual bool PopupSelectionContextualMenu();
  // The application's key commands, which the popover has no menu bar for:
  // Delete (or Command-Backspace) trashes the selection. False for other keys.
  bool HandleCommandKey(uint32_t modifiers, uint32_t keyCode);

 private:
  friend class TScreenTestAccess;

  // The reason a paste was refused, in the help tag for a few seconds.
  void ShowPasteRefusal(NSString *text);

  // Adds the pasteboard items of those objects to the board (it is not
  // cleared first); the types asked for are not looked at.
  bool WriteSelectionToPasteboard(NSPasteboard *board, NSArray *types);
  // Whether a service has anything to take from the selection; the types
  // are not looked at.
  bool ValidateServiceRequestor(NSString *sendType, NSString *returnType);
  bool DoesSelectionContainPoint(CGPoint point);
  // From the smallest location to the largest frame corner; zero when empty.
  CGRect GetSelectionEnclosingFrame();
  NSString *GetQuickLocateString() const;
  void EndSelectionTracking();
  // Drags the selection (one image of its objects, their files and tokens on
  // the drag pasteboard) from the pointer's location and the press's; runs
  // until the drag has ended. False without a selection.
  virtual bool StartSelectionDrag(CGPoint location, CGPoint origin);

  void HandleBrowserChanged(TNotification *notification);
  void HandleWindowResized(TNotification *notification);
  void ScheduleScreenChanged(double delay);

  TDesktopProtocol *desktop_ = nullptr;  // not owned
  TSpriteLayer *mainLayer_ = nullptr;    // owned by the layer list
  TSpriteLayer *guiLayer_ = nullptr;     // owned by the layer list
  TArray *selection_ = nullptr;          // retained
  NSMutableString *quickLocateString_ = nullptr;  // retained
  double quickLocateTime_ = 0;
  TSelectionPreviewController *previewController_ = nullptr;  // owned
  TTimer *screenChangedTimer_ = nullptr;
  bool isUpdatingImage_ = false;
  bool imageUpdated_ = false;
  bool isDraggingSelection_ = false;
  bool mouseDownOnSprite_ = false;
  CGPoint mouseDownLocation_{0, 0};
  CGPoint selectionDragOffset_{0, 0};
  // The badge shown while a drag is over the canvas in dashboard mode.
  THideApplicationLabel *hideApplicationLabel_ = nullptr;  // owned
};
