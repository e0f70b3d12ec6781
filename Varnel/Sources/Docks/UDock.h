#pragma once

// A dock: a sprite on the dock canvas's main layer holding a row or column of
// item views along one edge of a display, drawn with its theme. This unit
// holds its data and archive, its per-display placement records, its geometry
// (size, location, frames, item layout, stacking) and its drawing.
//
// Geometry is in points on the flipped canvas; a dock's length runs along its
// edge and its thickness across it. Every change of a dock ends in Reposition.

#include <CoreGraphics/CGContext.h>
#include <FSEvents/FSEvents.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CGUtilities.h"
#include "SCSprite.h"
#include "ShortString.h"
#include "TArrayUnit.h"
#include "Docks/UDockEditButton.h"
#include "Docks/UDockProtocols.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UTheme.h"

class CALayer;
class NSImage;
class NSNotification;
class NSPopover;
class NSPasteboard;
class NSPasteboardItem;
class TDockItem;
class TDockItemTag;
class TNotification;
class TTimer;
class NSScreen;
class NSDictionary;
class NSString;
class NSWindow;
class TDock;
// Reaches a dock's placement records, hover, drop, group and timer state for its tests (defined with them).
class TDockTestAccess;

namespace UDock {

// The drag types of the settings popover's palette: the class registry name
// of a new item's class, and its parameters.
NSString *DragFlavorItemClass();
NSString *DragFlavorParameter();

// The notice of content a dock kept for the user (a dropped text, a
// promised file) going to the Trash with its item, in the user's language.
std::string MovedToTrashNotice();

// The dock preferences, with the first start's value where none is stored
// (and for runs without an application object: tests, tools).
int32_t PreferenceInteger(const ShortString &key, int32_t fallback);
double PreferenceFloat(const ShortString &key, double fallback);
bool PreferenceBoolean(const ShortString &key, bool fallback);

}  // namespace UDock

// Where a dock stands on one display.
class TDockConfiguration : public TObject {
  TOBJECT_CLASS(TDockConfiguration, TObject)
 public:
  // The record for the screen: its display number and frame size, position
  // undefined; nil screen: display 0 and an empty frame. Owned by the caller.
  static TDockConfiguration *Create(NSScreen *screen);

  int32_t GetPosition() const { return position_ == -1 ? 0 : position_; }
  bool HasDefinedPosition() const { return position_ != -1; }
  int32_t GetTitlePosition() const { return titlePosition_; }
  uint32_t GetDisplayID() const { return displayID_; }
  CGRect GetBounds() const { return bounds_; }
  void SetPosition(int32_t position) { position_ = position; }
  void SetTitlePosition(int32_t position) { titlePosition_ = position; }
  bool IsCurrentDisplay(TDock *dock) const;
  bool ContainsDock(TDock *dock) const;

  void CopyInstanceVariables(TObject *source) override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

 private:
  int32_t position_ = -1;
  int32_t titlePosition_ = 0;
  uint32_t displayID_ = 0;
  CGRect bounds_{{0, 0}, {0, 0}};
};

// How a dock measures its title: the width of the text with the theme's title
// attributes and the line height of the title font. Tests put fixed metrics here.
struct TDockTitleMetrics {
  std::function<double(CFStringRef title, TTheme *theme)> textWidth;
  std::function<double(TTheme *theme)> lineHeight;
};

class TDock : public TDockProtocol, public ISpriteCoreAnimationDelegate, public IDockDragging {
  TOBJECT_CLASS(TDock, TDockProtocol)
 public:
  // A new dock in the layer from the preferences for new docks, on a free
  // place of its edge (TakeFreePlace) and repositioned; owned by the caller.
  static TDock *EmptyDock(TSpriteLayerProtocol *layer);
  // The same on the shared screen's main layer; nil without a screen. (The
  // settings popover that edit opens comes with the popover.)
  static TDock *EmptyDock(bool edit);
  // Both for a dock of another class (a generated kind).
  template <class T>
  static T *EmptyDockOf(TSpriteLayerProtocol *layer) {
    T *dock = TSprite::CreateIn<T>(layer);
    SetUpEmptyDock(dock);
    return dock;
  }
  template <class T>
  static T *EmptyDockOf(bool edit) {
    TSpriteLayerProtocol *layer = SharedMainLayer();
    T *dock = layer ? EmptyDockOf<T>(layer) : nullptr;
    if (dock && edit) dock->Edit(dock->GetTargetFrame());
    return dock;
  }
  // The shared screen's main layer; nil without a screen.
  static TSpriteLayerProtocol *SharedMainLayer();

  // Makes an item of the named file item class for the path (owned by the
  // caller), or nil. The file item unit installs it at start-up.
  using FileItemMaker = TDockItemProtocol *(*)(const char *className, NSString *path, bool temporarySource);
  // Installs the maker and answers the one it replaces.
  static FileItemMaker SetFileItemMaker(FileItemMaker maker);
  // The item that fits the path, autoreleased; nil until file items exist.
  static TDockItemProtocol *ItemWithPath(CFStringRef path, bool temporarySource);
  // An item of the named file item class for the path (a plain file item
  // while that class is not registered), autoreleased; nil until file items exist.
  static TDockItemProtocol *ItemOfClassWithPath(const char *className, NSString *path, bool temporarySource);
  // Moves a file a dock kept for an item that is gone to the Trash, on a
  // worker; a failure is written to the log.
  static void TrashFile(NSString *path);

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  // ---- Model ----
  TObjectArray *GetItems() const { return items_; }
  CFStringRef GetTitle() override { return title_; }
  void SetTitle(CFStringRef title);
  int32_t GetOrientation() override { return orientation_; }
  // The room a dock had along its old edge means nothing along another.
  void SetOrientation(int32_t orientation) {
    if (orientation != orientation_) edgeRoom_ = 0;
    orientation_ = orientation;
  }
  int32_t GetItemSize() override { return itemSize_; }
  void SetItemSize(int32_t size);
  double GetScaledItemSize() override;
  ATSURGBAlphaColor GetColor() const { return color_; }
  void SetColor(ATSURGBAlphaColor color) { color_ = color; }
  // The colour of the preference "defaultDockColor", when one is stored.
  void SetDefaultColor();
  bool IsAutoHiding() override { return autoHiding_; }
  void SetAutoHiding(bool flag) { autoHiding_ = flag; }
  bool GetPrefersTab() const { return prefersTab_; }
  void SetPrefersTab(bool flag) { prefersTab_ = flag; }
  bool GetShowImageOnly() const { return showImageOnly_; }
  void SetShowImageOnly(bool flag) { showImageOnly_ = flag; }
  bool GetDraggingOutShares() override { return draggingOutShares_; }
  void SetDraggingOutShares(bool flag) { draggingOutShares_ = flag; }
  CFStringRef GetUUID() const { return uuid_; }
  // Replaces the uuid (copied); groups name the dock by it.
  void SetUUID(CFStringRef uuid);
  TObjectArray *GetGroups() const { return groups_; }
  NSImage *GetBadgeImage() const { return badgeImage_; }
  void SetBadgeImage(NSImage *image);
  double GetTabOpacity() const { return tabOpacity_; }
  void SetTabOpacity(double opacity) { tabOpacity_ = opacity; }
  // The dock's theme; a theme replaced in the table since is looked up again by name.
  TTheme *GetTheme() const;
  uint32_t GetDisplayID() const { return displayID_; }
  bool IsTrackingDrag() const { return trackingDrag_; }
  void SetTrackingDrag(bool flag) { trackingDrag_ = flag; }
  bool IsGroup() const { return groupParent_.Get() || (groups_ && groups_->Count() > 0); }
  bool IsCollapsed() override { return collapsed_; }
  bool IsExpanded() override { return !collapsed_; }
  bool IsVertical() override { return UTheme::IsOrientationVertical(orientation_); }
  bool IsHorizantal() override { return orientation_ == 2 || orientation_ == 3; }
  CGRect GetTrackingFrame() const { return trackingFrame_; }
  bool IsMoving() const { return moving_; }

  // ---- Collapsing and expanding ----
  // Animated, the dock slides between its two places and the state changes
  // at the end of the slide; at once, the state changes now.
  void SetCollapsed(bool collapsed, bool animate) override;
  virtual bool HandleShouldCollapse();
  virtual bool HandleShouldExpand();
  virtual void HandleWillCollapse();
  virtual void HandleWillExpand();
  virtual void HandleDidCollapse();
  virtual void HandleDidExpand();
  // Another dock expands: an expanded auto-hiding dock makes way for it.
  void HandleDockWillExpand(TNotification *notification);
  bool IsCoreAnimating() const { return coreAnimating_; }
  bool IsAnimating() override;
  void HandleAnimationWillStart(TSpriteCoreAnimation *controller) override;
  void HandleAnimationDidStart(CAAnimation *animation) override { (void)animation; }
  void HandleAnimationDidStop(CAAnimation *animation) override;
  // Drags the tab of a collapsed dock along its edge by the pointer's move.
  void MoveTab(CGPoint delta);
  // Every item shrinks back and its tag goes.
  static void HideMagnification();

  // ---- Auto-hiding ----
  // Arms the tracking timer when the dock should look at the pointer later.
  void ToggleHidingAfterDelay();
  void HandleDockTrackingDelayedAction(TTimer *timer);
  // Collapses an expanded dock the pointer left, expands a collapsed one
  // whose tab it rests on, or, while something is dragged over it, whose
  // edge it rests on.
  void TestMouseTracking() override;
  // Whether the pointer at the point brings out the collapsed dock: it rests
  // on its tab or, while something is dragged over the dock, on its edge.
  bool BringsOut(CGPoint point);
  // Where a drag brings out a dock that hides at its edge (canvas
  // coordinates): the outermost strip of the display along the dock's whole
  // length, as thin as the sliver of a hidden tab; empty while it shows.
  CGRect GetDragRevealStrip();
  virtual void HandlePopoverWillShow(NSNotification *notification);
  virtual void HandlePopoverWillClose(NSNotification *notification);

  // ---- The pointer ----
  // The tab when collapsed, else the background, in canvas coordinates.
  bool HandleMouseHit(CGPoint point, bool &stop) override;
  bool HandleMouseHit(CGPoint point);
  // A drag also finds a hidden dock along its edge.
  bool HandleDragHit(CGPoint point, bool &stop) override;
  using TSprite::HitTest;
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseClicked(CGPoint point, int32_t &ioResult) override;
  void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) override;
  void HandleMouseHover(CGPoint point, int32_t &ioResult) override;
  void HandleMouseEntered(CGPoint point) override;
  void HandleMouseExited(CGPoint point) override;
  // Collapsed, auto-hiding and without its tab: nothing of it shows.
  bool IsOffscreen() { return IsCollapsed() && !prefersTab_ && autoHiding_; }
  // Shows the dock's title beside its tab in the shared tag.
  void ShowTag();
  // Over this dock's tab: "Group <other> with <this>".
  void ShowGroupTrackingTag(TDock *other);
  // Tells the user of something the dock did on its own (content it kept
  // for them went to the Trash): the text in a tag of its own beside the
  // canvas rectangle where it happened, for a few seconds, whatever the
  // pointer does meanwhile.
  void ShowNotice(const std::string &text, CGRect rect);
  // The same of one of its items: where the item's name tag stands, clear of
  // its magnified icon, and in place of that tag while it shows (at the tab
  // while the dock is folded).
  void ShowNoticeAtItem(const std::string &text, TDockItem *item);
  // Where something shown at one of its items (a rectangle in canvas
  // coordinates) is seen: there while the dock is open; at its tab while it
  // is folded, its items lying beyond the edge then.
  CGRect ShownAt(CGRect itemRect);
  static bool IsShowingNoticeForItem(const TDockItemProtocol *item);
  // The dock leaves the screen: its tags go with it (its items' names and
  // hover, its title, its notice, its persistent tags).
  void HideTags();
  // Opens the settings at a point on the side of the dock facing the screen.
  void HandleContextualClick(CGPoint point, int32_t &ioResult) override;
  // Where the pointer is now, in canvas coordinates.
  CGPoint PointerLocation();
  // Ends the hover of the hovered item: it shrinks and its tag goes.
  void ExitHoverItem(CGPoint point);
  // The names of a hidden vertical dock's items beside them while it is
  // expanded (with "showPersistentTags" on).
  void ShowPersistentTags();
  void HidePersistentTags();
  void RearrangePersistentTags();
  void RestorePersistentTags();

  ShortString GetThemeName() override { return ThemeName(); }
  void SetTheme(TTheme *theme);
  void UpdateTheme(TTheme *theme);
  double GetMaximumTabOpacity() const;
  void HandleDockAppearancesChanged(TNotification *notification);
  [[noreturn]] int32_t GetTagEdge() override;

  // ---- Placement records ----
  int32_t GetPosition();
  int32_t GetTitlePosition();
  void SetPosition(int32_t position);
  void SetTitlePosition(int32_t position);
  TDockConfiguration *GetActiveConfiguration();
  // Moves the dock along its edge out of other docks' way, its tab's place
  // with it, while the display keeps its size: the record keeps the place
  // the user chose, where the dock is back at the next start or when the
  // display has another size (and the docks are placed again from there).
  void MakeWay(int32_t position);
  // A place the dock takes of itself (it shrank at an end of its edge, the
  // display held it in): where it made way, or while docks are being
  // placed, it makes way; else its record takes it (the user's own change
  // made it).
  void ShiftPosition(int32_t position);
  // The dock stands where its record puts it again: at the edge the user
  // chose, open or folded as the user left it, its place the record's. The
  // caller repositions it.
  void ForgetPlacement();

  // ---- Items ----
  virtual bool RequestAddItems(int32_t count);
  // Tells every item that the dock's item size changed.
  virtual void HandleItemSizeChanged();
  virtual bool AllowArchivingItems() { return true; }
  void AppendItem(TDockItemProtocol *item);
  void InsertItem(TDockItemProtocol *item, int64_t index);
  void RemoveItem(TDockItemProtocol *item) override;
  void RemoveAllItems();
  int64_t FindItemIndex(TDockItemProtocol *item) override;
  using TSprite::IsHoverTarget;
  using TSprite::IsDropTarget;
  bool IsHoverTarget(TDockItemProtocol *item) override { return item && item == hoverItem_.Get(); }
  bool IsDropTarget(TDockItemProtocol *item) override;
  void ClearHover() override;
  bool IsShowingTagForItem(TDockItemProtocol *item) override;
  bool AllowDraggingItems() override { return true; }
  bool AllowDraggingOut() override { return true; }
  // The first item whose tracking frame holds the point (dock coordinates).
  TDockItem *FindItemAtPoint(CGPoint point);
  // Sorts the items in place; the comparator gets the two items and the dock.
  void SortItems(CFComparatorFunction comparator);
  bool GetDropTargetAccepts() const { return dropTargetAccepts_; }
  TDockItemProtocol *GetDragTagItem() const { return dragTagItem_.Get(); }
  virtual void HandleWillAddItem(TDockItemProtocol *item) { (void)item; }
  virtual void HandleDidAddItem(TDockItemProtocol *item);
  // A file the dock wrote for dropped content goes to the Trash with its item.
  virtual void HandleWillRemoveItem(TDockItemProtocol *item);
  virtual void HandleDidRemoveItem(TDockItemProtocol *item) { (void)item; }
  // Before the dock is deleted: its data folder goes to the Trash.
  virtual void HandleWillDelete();
  virtual void HandleDidDelete() {}

  // ---- Drops ----
  SpriteDragOperation HandleDraggingEntered(NSDraggingInfo *info) override;
  SpriteDragOperation HandleDraggingUpdated(NSDraggingInfo *info) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  void HandleDraggingEnded(NSDraggingInfo *info) override;
  bool HandlePrepareForDragOperation(NSDraggingInfo *info) override;
  bool HandlePerformDragOperation(NSDraggingInfo *info) override;
  // Whether the dock takes the pasteboard between its items.
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  // Takes every item of the pasteboard at the insertion index, or none.
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  // The insertion index for a point over the dock where the dock takes the
  // drop (between items, or on an item that takes nothing of it): before
  // the first item whose middle lies past the point; -1, after the last
  // item, past them all.
  int32_t HandleTrackDrag(CGPoint point) override;
  bool AddItemFromPasteboard(NSPasteboardItem *item);
  // The item the pasteboard item stands for, not yet in this dock (a dragged
  // item leaves its dock here); autoreleased, nil for none.
  TDockItemProtocol *ItemFromPasteboard(NSPasteboardItem *item) override;
  NSString *NewFileFromContent(NSPasteboardItem *item, NSString *folder, bool *note = nullptr) override;
  bool ReceivePromisedFile(NSPasteboardItem *item, NSString *folder, TDockItemProtocol *at,
                           std::function<void(NSString *path)> arrived) override;
  // A new item of a dock item class, autoreleased; nil for any other class.
  // A new folder item is named after its kind: "Desktop" for the parameter
  // "desktop", else "New Folder".
  TDockItemProtocol *ItemFromClass(const TObjectClass *cls, NSString *parameter = nullptr);
  // Replaces the item by a new stack that holds it.
  void MoveItemToStack(TDockItem *item);
  // An item that came over from another dock (or a stack that did, or an
  // item that went into a stack of this dock) brings along the content that
  // dock kept for it in its data folder (a file a drop wrote, a folder made
  // for it): it moves into this dock's data folder, so that each dock's
  // folder holds its own content and goes whole with it. A rename, never a
  // copy; a file that cannot move stays where it was, with its item naming
  // it, and the user is told.
  void TakeContentFrom(TDock *from, TDockItemProtocol *item);
  // The source dock follows a drag of one of its items and decides, when it
  // ends, whether the item leaves.
  void HandleDockDragMoved(CanvasDragInfo *info);
  void HandleDockDragEnded(CanvasDragInfo *info);
  void RedrawTrackingIndicator();
  // Drags the expanded dock along its edge by the pointer's move.
  void Move(CGPoint delta);
  // Draw the items live over a composite of the body while the pointer or a
  // drag is over the dock, and fold them back into the composite after.
  void StartDrawingItems();
  void StopDrawingItems();
  bool IsRenderingDirectly() override;

  // ---- Data folder ----
  // Whether the path lies directly in a dock's data folder: content a dock
  // keeps for its items, out of the user's sight.
  static bool IsKeptContent(NSString *path);
  NSString *GetDataFolder() override;
  bool VerifyDataFolder(bool flag);
  // A new folder in the data folder under the name, numbered on a clash
  // ("New Folder 2"); nil, with the error shown, when none can be made.
  NSString *NewFolderInDataFolder(NSString *name);
  // The name the data folder takes in the Trash: the dock's title made safe
  // for a file name; nil when that leaves nothing (the folder keeps its own).
  NSString *DataFolderTrashName();

  // ---- Geometry ----
  void Reposition() override;
  CGSize CalculateSize();
  // The dock's length along its edge with its items at their own size, and
  // with them at the smallest they are fitted to (both at least its tab's
  // length); a dock given less room than the first is that long.
  double NaturalLength();
  double LeastLength();
  CGPoint FindScreenPosition(bool collapsed);
  // Lays out the items and the edit button.
  void ArrangeItems();
  void UpdateAxis();
  void AdjustTitlePosition();
  void CenterTitle();
  void Center();
  // A new dock's place: the free stretch of its edge nearest the edge's
  // middle, clear of the other docks at that edge; when its edge has none
  // long enough, another edge that has one; when none has, the middle of its
  // own edge.
  void TakeFreePlace();
  // The dock goes to another edge where it finds a free stretch (as long as
  // it shows there, else as long as its items at their smallest take; its
  // tab's length while it is folded), with a warning line; whether it found
  // one (else it stays where it was). Its record keeps the edge and the
  // place the user chose.
  bool MoveToRoomyEdge();
  // A dock that finds room at no edge folds to its tab, with a warning
  // line, and takes no more of its edge than the tab; its record keeps it
  // open as the user left it. Whether it folded (a dock whose settings are
  // open, or one folded already, does not).
  bool FoldForRoom();
  bool IsFoldedForRoom() const { return folded_; }
  // The user opens a dock folded for want of room: it takes its room at its
  // edge, the others there making way (or going elsewhere, or folding), and
  // keeps it in later placements until the user folds it again.
  void ClaimRoom();
  // The length of the tab along the edge.
  double TabLength();
  // The dock no longer keeps the room it claimed (it folds).
  void DropClaim();
  // Gives the dock the most of its edge it may take (0: the display's
  // length); whether that changed. The placement pass gives it.
  bool SetEdgeRoom(double room);
  // Where along its edge the dock's middle stands clear of every other dock
  // at that edge, nearest the point along the edge (the edge's middle when
  // none is given); none when no stretch is long enough.
  // It looks for a stretch as long as the dock (or `length`).
  std::optional<int32_t> FindFreePosition(std::optional<double> near = std::nullopt,
                                          std::optional<double> length = std::nullopt);
  // A dock that stands over another at its edge (let go there by a drag)
  // takes the free stretch nearest where it stands; whether it moved. A dock
  // of a group stays with it.
  bool KeepClearOfDocks();
  // The placement pass, run whenever a dock's stretch of its edge changed
  // (Reposition: items added or removed, another item size, theme or title;
  // a workspace shown; the display's new size; a dock deleted). The docks at
  // one edge share it: where their own lengths do not fit it together, the
  // longest are given less room (the same for each, their items smaller, as
  // a dock longer than the display is given the display's length), so that
  // they fit side by side; then, in their order along the edge, the docks
  // that overlap or stand outside the display are pushed apart, the dock
  // kept (the one that changed, when one did) keeping its place while the
  // others can make way. Docks of a group and a dock held still stay where
  // they are, the others sharing the stretches between them. A dock that
  // does not fit even with its items at their smallest (or one longer than
  // its edge) goes to another edge with room, with a warning; where no edge
  // has room for it, it folds to its tab, which takes its place at the edge
  // like a dock. It waits while a dock is being dragged (the pass runs when
  // it is let go) and while a batch lasts.
  static void KeepDocksApart(TSpriteLayerProtocol *layer, TDock *kept = nullptr);
  // The canvas has another size: every dock of the layer stands where its
  // record puts it again and they are placed apart in one pass. The docks
  // hear of the size one after another; the first lays them all out, so
  // that none makes way for a dock that has not heard of it yet.
  static void PlaceAnew(TSpriteLayerProtocol *layer);
  // Whether a placement pass or a batch is under way.
  static bool IsPlacing();
  // Holds the dock where it stands while it lives (the user drags a new item
  // from the dock's settings, which must not move under the pointer): the
  // placement pass moves the others, and the dock's popovers stay put. When
  // it ends, the popovers go where the dock's are.
  class HoldStill {
   public:
    explicit HoldStill(TDock *dock);
    ~HoldStill();
    HoldStill(const HoldStill &) = delete;
    HoldStill &operator=(const HoldStill &) = delete;

   private:
    TWeak<TDock> dock_;
  };
  bool IsHeldStill();
  // Lays docks out as one change: those laid out meanwhile make no pass of
  // their own, and when the outermost batch ends one pass runs over the
  // layer, every dock standing where it goes (a workspace shown with its
  // groups whole, the display's new size taken by every dock, a new dock
  // on its free place, a group broken up around its first dock), the dock
  // given kept in its place.
  class PlacementBatch {
   public:
    explicit PlacementBatch(TSpriteLayerProtocol *layer, TDock *kept = nullptr);
    ~PlacementBatch();
    PlacementBatch(const PlacementBatch &) = delete;
    PlacementBatch &operator=(const PlacementBatch &) = delete;

   private:
    TSpriteLayerProtocol *layer_;  // retained
    TWeak<TDock> kept_;
  };
  // Puts the dock at another edge, on the free stretch nearest its middle
  // (its place along the old edge means nothing along the new one), else in
  // its middle; repositioned.
  void MoveToEdge(int32_t orientation);
  // Whether its stretch of the edge overlaps another dock's at that edge.
  bool StandsOverAnotherDock();
  // Where along its edge the dock and its tab reach, from and to (canvas
  // coordinates): its body's stretch, also while it is a tab, and its tab's,
  // which a group may put beyond the body.
  std::pair<double, double> GetEdgeStretch();
  // Centres a window of the program (an editor, a settings window) on the
  // docks' display inside the part that no expanded dock covers: docks stand
  // above ordinary windows and reserve no space, so a window that the window
  // manager placed itself came up under one. The window manager's frame
  // (title bar, borders) stays clear of the docks too. With `shrinkToFit` a
  // window larger than that part (a preview) is made as small as it.
  static void PlaceWindowClearOfDocks(NSWindow *window, bool shrinkToFit = false);
  CGRect GetTitleFrame();
  double GetTitleMargin();
  double GetExposeMargin() { return GetTitleMargin(); }
  CGRect GetBackgroundFrame() override;
  CGRect GetInteriorFrame();
  CGRect GetContentFrame();
  CGRect GetTargetFrame();
  CGRect GetPositioningFrame();
  CGRect GetDisplayFrame() override;
  bool HideTitleWhenExpanded() const { return true; }
  bool HideTab() const { return autoHiding_ && !prefersTab_; }
  int32_t GetAnchoredEdge();
  virtual void HandleSizeIncreased(int32_t amount) { (void)amount; }
  virtual void HandleSizeDecreased(int32_t amount);
  int32_t GetItemLimit();
  void HandleFrameChanged(CGRect oldFrame) override { (void)oldFrame; }
  void HandleCanvasSizeChanged() override;
  void HandleLayerChanged() override;
  // The canvas's window is on another display: the dock takes the place it
  // has there (its record for that display), when that is another.
  void HandleDisplayChanged();
  // Opens the dock's settings popover at the frame (canvas coordinates).
  virtual void Edit(CGRect frame);
  // A popover shown on the canvas at a rectangle of this dock is hung at
  // what it points at (an item, the edit button, the dock itself) and goes
  // with it when the dock is laid out again. Places the popover at its
  // anchor once more; false when it does not hang at this dock.
  bool RepositionPopover(NSPopover *popover);
  // The dock leaves the screen (its workspace gives way to another, it is
  // hidden or taken off its layer): the popovers hung at it go with it.
  void HandleVisibilityChanged(bool visible) override;
  void HandleWillRemoveFromLayer(TSpriteLayerProtocol *layer) override;
  // The rectangle a popover at this dock points at (canvas coordinates),
  // grown across the edge to the outer side of every dock at the edge that
  // its body would stand over: the arrow points at the rectangle's middle,
  // the body stands clear of the docks' items.
  CGRect PopoverRectClearOfDocks(CGRect rect, NSPopover *popover);
  // The interface of the settings popover: "DockInfo".
  virtual NSString *GetInfoNibName();

  // ---- Groups ----
  // The collapsed dock at the same edge whose tab lies under the pointer, and
  // on which side of its middle (-1 before, 1 after; 0 and nil for none).
  TDock *FindDockForGrouping(int64_t &edge);
  // Called on the target: the dock joins the target's group before (-1) or
  // after (1) the member via (nil: the root).
  void Group(TDock *dock, int64_t edge, TDock *via);
  // Dissolves the whole group the dock is in; the first dock stays where it
  // is, and each other one that would stand over another dock takes a free
  // place.
  void Ungroup();
  // Rebuilds the group from the uuids read from the archive, among the docks
  // of the shared workspace; members that are gone are left out, and so,
  // with a warning, is a reference that would tie two groups together or
  // make one dock its own ancestor (a dock already in a group, a root with
  // members of its own, a uuid named twice).
  void RestoreGroups();
  // Lines the members' tabs up after the first one's.
  void ArrangeGroups();
  // The leading dock of the group, or the dock itself.
  TDock *GetGroupAnchor();
  // Changes to groups_, which hold each member but the root with a reference.
  void InsertGroupMember(CFIndex index, TDock *dock);
  void RemoveGroupMember(CFIndex index);
  bool IsTab() { return IsCollapsed(); }
  void SetGroupTracking(bool flag);

  // ---- Drawing ----
  void HandleDraw(CGContextRef context) override;
  void HandleRender(CGContextRef context) override;
  void DrawDragTracking(CGContextRef context);
  // Where the user hears about a drop on the dock between items: the
  // insertion indicator, or the whole dock.
  CGRect DropNoticeFrame();
  void UpdateTrackingFrame();
  void DrawTrackingIndicator(CGContextRef context, CGRect rect);
  virtual void DrawEmptyDock(CGContextRef context) { (void)context; }

 private:
  friend class TDockTestAccess;

  static constexpr int32_t kItemLimit = 45;
  static constexpr double kFrontAxis = 10000;

  // The file item class that a path makes, tested in this order: a volume
  // "TDiskItem", an application "TApplicationItem", a folder "TFolderItem", a
  // name ending in ".webloc" (case-sensitive) or a ".desktop" entry of type
  // Link "TWebLocationItem", anything else "TFileItem". "~" is expanded first.
  static const char *FileItemClassForPath(CFStringRef path);
  // The area of the item for hovering and drops, in local coordinates.
  CGRect GetItemBoundingFrame(TDockItemProtocol *item);
  // The edit button's frame from its image size.
  CGRect GetEditButtonFrame(CGSize imageSize);
  // The badge image the tab draws: inverted once for a template badge on a
  // dark theme, kept until the badge changes.
  NSImage *GetTabBadgeImage();
  // How titles are measured (the theme's font unless replaced).
  static TDockTitleMetrics &TitleMetrics();

  void ArrangeEditButton();
  // A new dock's settings from the preferences for new docks; centred and
  // repositioned.
  static void SetUpEmptyDock(TDock *dock);
  int32_t ThemeInteger(const char *key) const;
  ShortString ThemeName() const;
  // The Core Animation slide of a dock whose state just changed.
  void SlideWithCoreAnimation();
  void CancelTrackingTimer();
  void RestartTrackingTimer();
  // Switches group tracking over to the dock the dragged tab lies over.
  void TrackGroupTarget();
  // Where a drag passing over the dock is, in dock coordinates.
  CGPoint DragPoint(NSDraggingInfo *info);
  void ResetDropState();
  // Moves the insertion indicator to the index (-1: none).
  void SetInsertionIndex(int32_t index);
  void HideDragTag();
  // The dock that holds the item, by identity; nil when none.
  TDock *DockHoldingItem(const void *item);
  // The docks of every workspace, and those on the canvas that belong to none.
  std::vector<TDock *> EveryDock();
  // A promised file of a drop between items: asked for into the data
  // folder, and made an item at the insertion index once it came. False
  // when the item promises no file that can be asked for.
  bool ReceivePromisedItem(NSPasteboardItem *item);
  // Whether the dock belongs to a workspace or stands on the canvas: not
  // deleted, whether it shows now or not.
  bool IsKept();
  // A promised file that came for a dock deleted meanwhile.
  static void TrashForDeletedDock(NSString *path);
  CGRect ToCanvasView() const;
  uint32_t CurrentDisplayID();
  void UpdateDisplayID();
  // When the record's display has another size now than when the record was
  // made: the length along the dock's edge that the canvas had then and has now.
  bool ResizedDisplaySpans(TDockConfiguration *configuration, double &recorded, double &now);

  TObjectArray *items_ = nullptr;
  mutable TWeak<TTheme> theme_;
  ShortString themeName_;
  CFStringRef title_ = nullptr;
  TObjectArray *configurations_ = nullptr;
  int32_t orientation_ = 0;
  int32_t itemSize_ = 0;
  bool autoHiding_ = false;
  ATSURGBAlphaColor color_;
  bool hidden_ = false;
  bool collapsed_ = false;
  bool prefersTab_ = false;
  NSString *dataFolder_ = nullptr;
  // The root's members in order, the root among them. Each member but the
  // root itself is held with a reference: a root that held itself would
  // never be freed.
  TObjectArray *groups_ = nullptr;
  CFStringRef uuid_ = nullptr;
  NSImage *badgeImage_ = nullptr;
  bool showImageOnly_ = false;
  TWeak<TDockItemProtocol> dropTargetItem_;
  bool dropTargetAccepts_ = false;
  int32_t insertionIndex_ = -1;
  TWeak<TDockItemProtocol> hoverItem_;
  bool trackingDrag_ = false;
  bool overflowing_ = false;
  double scaledItemSize_ = 0;
  // The most of its edge the dock may take, shared with the docks beside it
  // (KeepDocksApart); 0 for the whole display.
  double edgeRoom_ = 0;
  CGRect trackingFrame_{{0, 0}, {0, 0}};
  uint32_t displayID_ = 0;
  // Where the dock and its tab stand having made way for other docks
  // (MakeWay); none when they stand where the record puts them. With it,
  // the edge the user chose when the dock stands at another for want of
  // room, and whether it folded for want of room (and was folded before).
  // All forgotten when the display changes or its size does, or the dock
  // comes on the screen again: the places are found anew from the records.
  struct WayMade {
    int32_t position;
    int32_t titlePosition;
  };
  std::optional<WayMade> wayMade_;
  std::optional<int32_t> chosenEdge_;
  CGSize placedFor_{0, 0};  // the canvas size the docks were last placed anew for
  // Centred for want of a place in its record (the first start's dock):
  // until the placement under way ends, the places it gives the dock are
  // its record's, the edge it sends it to too.
  bool unplaced_ = false;
  bool folded_ = false;
  bool collapsedBeforeFold_ = false;
  double tabOpacity_ = 0;
  TWeak<TDock> groupParent_;
  bool groupTracking_ = false;
  CFArrayRef groupReferences_ = nullptr;
  bool updatingTheme_ = false;
  NSImage *badgeCache_ = nullptr;
  bool draggingOutShares_ = false;
  TWeak<TDockItemProtocol> dragTagItem_;
  bool moving_ = false;
  TWeak<TDockEditButton> editButton_;  // the view list owns it
  bool expanding_ = false;
  bool coreAnimating_ = false;
  TTimer *trackingTimer_ = nullptr;  // pending; the run loop holds it
  bool popoverShown_ = false;
  CGPoint grabOffset_{0, 0};
  TWeak<TDock> groupTrackingTarget_;
  int64_t groupEdge_ = 0;
  bool dockAcceptsDrop_ = false;
  bool drawingItems_ = false;
  std::vector<TDockItemTag *> persistentTags_;  // retained

  // ---- Items put back from the Trash (UDockPutBack) ----
  // An item whose file goes to the Trash with it, and what identifies the
  // file; no item when the file cannot be identified.
  struct TrashedItem {
    TDockItemProtocol *item = nullptr;  // retained while kept
    int64_t index = -1;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // Notes the item and its file before the file goes to the Trash.
  TrashedItem NoteTrashedItem(TDockItemProtocol *item, NSString *path);
  // Keeps the item once its file went, and watches the data folder for it.
  void KeepTrashedItem(const TrashedItem &trashed);
  void ForgetTrashedItems();
  static void DataFolderChangedCallback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                                        const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  // Brings back the items whose files stand at their places again.
  void PutBackItems();
  std::vector<TrashedItem> trashedItems_;
  FSEventStreamRef trashWatch_ = nullptr;  // owned; only while items are kept

  // Puts the dock on the free stretch nearest the middle of the first of the
  // edges that has one; whether one had.
  bool TakeFreePlaceAt(const std::vector<int32_t> &edges);
  // The edges other than its own that its theme supports, bottom first.
  std::vector<int32_t> OtherEdges();

  // ---- Popovers hung at the dock ----
  struct PopoverAnchor {
    NSPopover *popover;               // retained
    bool atDock;                      // hung at the dock's own frame, else at the sprite
    TWeak<TSpriteView> sprite;        // clears when the item goes
    CGFloat minX, minY, maxX, maxY;   // the rectangle's edges less the anchor's
  };
  void AnchorPopover(NSPopover *popover);
  void ForgetPopover(NSPopover *popover);
  void ForgetPopovers();
  void ClosePopovers();
  void RepositionPopovers();
  bool PlacePopover(const PopoverAnchor &anchor, bool evenUnmoved);
  std::vector<PopoverAnchor> popoverAnchors_;
};
