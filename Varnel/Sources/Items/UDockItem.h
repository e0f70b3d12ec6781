// The base of every item a dock shows. An item is a sprite view of its dock:
// it is pressed on mouse-down, opens on mouse-up, is dragged out once the
// pointer moved more than 6 points, shows its title tag and magnifies under
// the pointer, splits a drop over it into zones and offers a contextual
// menu. Item kinds plug in through the virtual hooks. The unit also shows
// and hides the program's one title tag for the docks.
#pragma once

#include <AppKit/NSMenu.h>
#include <CoreFoundation/CFDictionary.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "TDictionaryUnit.h"
#include "Docks/UDockProtocols.h"
#include "DockSupport/UTitleTag.h"

class CALayer;
class NSColor;
class NSPasteboard;
class NSString;
class TMagnifyingAnimationController;
class TTheme;
class TTimer;

// Drop zones an item answers for a point over it: the middle, the band
// before it along the dock (1 vertical, 2 horizontal) and the band after it
// (4 vertical, 3 horizontal).
enum : int32_t {
  kDockItemDropZoneMiddle = 0,
  kDockItemDropZoneTop = 1,
  kDockItemDropZoneLeft = 2,
  kDockItemDropZoneRight = 3,
  kDockItemDropZoneBottom = 4,
};

// An item that can live in a stack: the name the stack sorts it by and its
// picture inside the stack's image.
class IStackableDockItem {
 public:
  virtual ~IStackableDockItem() = default;
  virtual NSString *GetStackName() = 0;  // not retained
  virtual void DrawStackImage(CGContextRef context, CGRect rect) = 0;
};

class TDockItem;

// A stack item as a dock that moves an item into a new stack sees it.
class IDockItemStack {
 public:
  virtual ~IDockItemStack() = default;
  virtual void AddItem(TDockItem *item) = 0;
  // The items it holds (not retained).
  virtual TObjectArray *GetStackedItems() = 0;
  // Opens the stack's settings.
  virtual void EditInfo() = 0;
  // Files of its items moved (into another dock's folder, with the stack):
  // it takes their new paths.
  virtual void HandleStackedPathsChanged() = 0;
};

// Reaches an item's magnification for its tests (defined with them).
class TDockItemTestAccess;

class TDockItem : public TDockItemProtocol, public IDockDragging {
  TOBJECT_CLASS(TDockItem, TDockItemProtocol)
 public:
  static constexpr double kDragThreshold = 6;
  static constexpr double kDropZoneDepth = 8;

  void Initialize() override;
  void Deallocate() override;

  // ---- What the dock asks ----
  TDockProtocol *GetDock() override;
  // The dock's scaled item size both ways; 64 × 64 without a dock.
  CGSize GetSize() override;
  void DrawMagnification(CGContextRef context, CGRect rect) override;
  void HandleWillRemoveFromDock() override;

  // ---- Hooks of the item kinds ----
  // A new image for dragging, owned by the caller; nil: the item cannot be dragged.
  virtual CGImageRef GetDragImage() { return nullptr; }
  virtual CGRect GetTrackingFrame() { return boundingFrame_; }
  // The frame the tag stands against: the bounding frame grown by about half
  // the magnified size.
  virtual CGRect GetContextualFrame();
  virtual uint64_t GetDragOperation() { return 4; }
  // The tag's text (UTF-8); empty: no tag.
  virtual std::string GetTagString() { return std::string(); }
  virtual void ShowTag();
  // Hides the tag on the next turn of the run loop, so that entering the
  // next item straight away moves the tag instead.
  virtual void HideTag();
  // A new menu owned by the caller.
  virtual NSMenu *AllocateContextualMenu();
  // Pops the menu up over the item's canvas; the item is kept until the
  // menu has closed (what it does may take the item out of its dock), then
  // closed is called (if given).
  void PopUpMenu(NSMenu *menu, std::function<void()> closed = nullptr);
  virtual bool AllowMagnification() { return true; }
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  // The drop zone of a point in the dock's coordinates.
  int32_t HandleTrackDrag(CGPoint point) override;
  virtual void HandleAddedToDock() {}
  virtual void HandleDidAddToStack(TDockItem *stack) { latentStack_ = stack; }
  virtual void HandleWillRemoveFromStack(TDockItem *stack) { (void)stack, latentStack_ = nullptr; }
  virtual void HandleSizeChanged() {}
  virtual void HandleLoaded() {}
  virtual bool HandleOpen() { return false; }
  virtual bool HandleDragItem(CGPoint point);
  // Names this item on a drag pasteboard (type to data): a token that only
  // this process resolves, and only while the item lives.
  virtual void HandleDragPasteboard(CFMutableDictionaryRef pasteboard);
  virtual void HandleAnimation(TTypeDictionary *properties) { (void)properties; }

  // ---- The sprite view ----
  bool IsHidden() override;
  bool ContainsPoint(CGPoint point) override;
  bool HitTest(CGPoint point) override;
  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseEntered(CGPoint point) override;
  void HandleMouseExited(CGPoint point) override;
  // An item in its dock looks the same under the pointer: what hovering
  // shows (the magnified item, its tag) is drawn elsewhere, so entering and
  // leaving redraw nothing in the dock. An item drawing a hover highlight
  // (SetHoverHiliteIfNeeded) answers true.
  bool DrawsHover() override { return false; }
  void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) override;
  void HandleContextualClick(CGPoint point, int32_t &ioResult) override;
  void HandleDraw(CGContextRef context) override;
  using TSpriteView::HandleDraw;
  virtual void SetHoverHiliteIfNeeded(CGContextRef context) { (void)context; }
  // The item drawn alone at the size (its magnified image), kept until the
  // dock's drawing moves on or another size is asked: the pointer entering
  // the item again shows the same image.
  CGImageRef CopyImageFromComposite(CGSize size) override;

  // ---- State ----
  int64_t GetIndex();
  CGRect GetBoundingFrame() const { return boundingFrame_; }
  void SetBoundingFrame(CGRect rect) { boundingFrame_ = rect; }
  // The bounding frame in the item's own coordinates.
  CGRect GetTrackingBounds();
  // Whether a point in the item's own coordinates lies on its icon. Clicks
  // open or press the item only there; the rest of its bounding frame
  // (hover, drops) belongs to the dock's background for clicks.
  bool IsOnIcon(CGPoint point);
  bool IsMousePressed() const { return mousePressed_; }
  void SetMousePressed(bool flag) { mousePressed_ = flag; }
  bool IsDragMoving() const { return dragMoving_; }
  void SetDragMoving(bool flag) { dragMoving_ = flag; }
  TDockItem *GetLatentStack() const { return latentStack_.Get(); }
  bool IsHoverTarget();
  bool IsDropTarget();
  TTheme *GetDockTheme();
  void UpdateDockImage();
  bool Open() { return HandleOpen(); }
  // Takes the item out of its dock; the dock repositions on the next turn.
  void Remove();
  // The item whose preview is shown.
  void MakeKey();
  static TDockItem *KeyDockItem();

  // ---- Magnification ----
  void SetMagnified(bool on);
  void HideMagnification();

  // ---- The item's own animation ----
  void StartAnimation(const ShortString &name, double interval);
  void StopAnimation();
  bool IsAnimating() const { return animationTimer_ != nullptr; }
  bool IsAnimating(const ShortString &name);
  TTypeDictionary *GetAnimationProperties() const { return animationProperties_; }

  // What the drag origin holds now; (0, 0) when no drag is being measured.
  CGPoint GetDragOrigin() const { return dragOrigin_; }

 private:
  friend class TDockItemTestAccess;

  bool IsViewOf(TDockProtocol *dock) const;
  void HideTagImmediately();
  void AnimationTick();
  void RefreshMagnificationImage();
  void RedrawPressedState();

  bool mousePressed_ = false;
  CGRect boundingFrame_{{0, 0}, {0, 0}};
  TMagnifyingAnimationController *magnifyingController_ = nullptr;  // owned
  TTimer *animationTimer_ = nullptr;  // owned
  TTypeDictionary *animationProperties_ = nullptr;  // owned
  CGPoint dragOrigin_{0, 0};
  bool dragMoving_ = false;
  TWeak<TDockItem> latentStack_;
  CALayer *magnificationLayer_ = nullptr;  // retained
  CGImageRef compositeImage_ = nullptr;     // owned
  CGSize compositeSize_{0, 0};
  uint64_t compositeGeneration_ = 0;        // of the dock, when it was made
};

// The tag of an item: a text tag that knows the item it stands for.
class TDockItemTag : public TCATextTag {
public:
  static TDockItemTag *layer();  // autoreleased

  TDockItem *item() const { return item_.Get(); }
  void setItem(TDockItem *item) { item_ = item; }
  bool isSelected() const { return selected_; }
  void setSelected(bool flag) { selected_ = flag; }

protected:
  TDockItemTag() = default;

private:
  TWeak<TDockItem> item_;  // the item may go while its tag fades
  bool selected_ = false;
};

// The default contextual menu of an item: "Move to Stack" (while the program
// has stacks) and "Remove from Dock", left out for items of generated docks.
//
// The menu stays while its item may leave the dock (its file deleted from a
// folder dock, its application quit): an action chosen then acts on no item,
// its own nor the one standing in its place now, and says why.
class TContextualItemMenu : public NSMenu {
public:
  explicit TContextualItemMenu(TDockItem *item);

  virtual void addItems();
  void addRemoveItem();
  void moveToStack(NSObject *sender);
  void removeFromDock(NSObject *sender);
  TDockItem *dockItem() const { return dockItem_.Get(); }
  // The item while it stands in the dock it stood in when the menu was
  // made (or it stood in none); else nullptr, and the user is told
  // (tellItemLeft).
  TDockItem *itemToActOn();

protected:
  ~TContextualItemMenu() override = default;
  // The item left its dock before an action of the menu was chosen: a beep.
  virtual void tellItemLeft(TDockItem *item);
  // The dock the item stood in when the menu was made, and where in it
  // (its contextual frame, canvas coordinates).
  TDockProtocol *dockItStoodIn() const { return dock_.Get(); }
  CGRect whereItStood() const { return stoodAt_; }

private:
  TWeak<TDockItem> dockItem_;
  TWeak<TDockProtocol> dock_;    // the dock the item stood in when the menu was made
  CGRect stoodAt_ = CGRectNull;  // the item's contextual frame then, canvas coordinates; null: in no dock
};

namespace UDockItem {

// "com.quorvane.Varnel.TDockItem", the pasteboard type of a dragged item.
NSString *DragFlavorDockItem();

// The class of tag ShowDockTag makes: the exact type and how to make one.
struct TagClass {
  const std::type_info *type;
  TCATextTag *(*make)();
  template <class T>
  static TagClass Of() {
    return {&typeid(T), []() -> TCATextTag * { return T::layer(); }};
  }
};

// ShowDockTag options.
enum : uint32_t { kTagShared = 1, kTagAnimated = 2, kTagPresent = 4 };

// Shows a tag with the text beside the canvas rectangle, on the side away
// from the dock's edge (0 left, 1 right, 2 top, 3 bottom), styled after the
// theme; makes the overlay when there is none. Answers the tag shown.
TCATextTag *ShowDockTag(TSpriteCanvasProtocol *canvas, const TagClass &tagClass, TTheme *theme, int32_t edge,
                        const std::string &text, uint32_t options, CGRect rect);
// Dismisses the shared tag and takes it away, over 0.1 s when animated.
void HideDockTag(bool animated);

}  // namespace UDockItem
