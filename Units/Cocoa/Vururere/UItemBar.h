#pragma once

// The item bar: a transparent view that shows a horizontal row of item views
// from a data source. The user rearranges the items by dragging them inside
// the bar, removes one by dragging it out, adds files, text or another bar's
// item by dropping them, and adds separators from the bar's contextual menu;
// a delegate hears of every change and may refuse drops and the menu. Layout
// changes are animated through the views' animators.
//
// A dragged item travels under "NSBarItem.pasteboardType" as an object token
// that only this process resolves, and only while the item lives: a drag
// between two bars of the program is a bar item, anything else is not.
//
// The items: NSBarItem (the base, its own drag source, passing drops to its
// bar), NSImageAndTextBarItem (an image and a one-line title, sized by its
// display mode), NSSeparatorBarItem and NSSpaceBarItem.

#include <AppKit/NSColor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <QuartzCore/CAAnimation.h>

#include <cstdint>

class NSDictionary;
class NSMutableArray;
class NSNotification;
class NSTimer;
class NSTrackingArea;
class NSItemBar;
class NSBarItem;

extern NSString *const NSPasteboardTypeBarItem;  // "NSBarItem.pasteboardType"
// No drop position.
constexpr NSInteger kItemBarNoDropIndex = 0x7fffffff;

// The bar's data source. The first two are required; the inserts answer
// false when the data source stores nothing (and by default).
class NSItemBarDataSource {
 public:
  virtual ~NSItemBarDataSource() = default;
  virtual NSInteger itemBarItemCount(NSItemBar *bar) = 0;
  // itemBarCreatetem:forIndex: (spelled so); an autoreleased item or nullptr.
  virtual NSBarItem *itemBarCreatetem(NSItemBar *bar, NSInteger index) = 0;
  virtual bool itemBarInsertObjectForPasteboardItem(NSItemBar *bar, NSPasteboardItem *item, NSInteger index);
  virtual bool itemBarInsertObjectForIdentifier(NSItemBar *bar, NSString *identifier, NSInteger index);
};

// The bar's delegate; every call is optional. The defaults are what the bar
// does without a delegate: accept drops, show the menu, add nothing, and
// leave the dragged item's cursor and removal to the item (the dragging
// calls answer whether they took that over).
class NSItemBarDelegate {
 public:
  virtual ~NSItemBarDelegate() = default;
  virtual NSBarItem *itemBarAddItemForPasteboardItem(NSItemBar *bar, NSPasteboardItem *item);
  virtual void itemBarAddDataForItem(NSItemBar *bar, NSBarItem *item, NSInteger index, NSPasteboard *pasteboard);
  virtual bool itemBarWillPopupContextualMenu(NSItemBar *bar, NSMenu *menu);
  virtual void itemBarDraggingItemWillBeginAtPoint(NSItemBar *bar, NSBarItem *item, NSPoint point);
  virtual bool itemBarDraggingItemMovedToPoint(NSItemBar *bar, NSBarItem *item, NSPoint point);
  virtual bool itemBarDraggingItemEndedAtPoint(NSItemBar *bar, NSBarItem *item, NSPoint point,
                                               NSDragOperation operation);
  // nullptr: the item's own snapshot.
  virtual NSImage *itemBarImageForDraggingItem(NSItemBar *bar, NSBarItem *item);
  virtual bool itemBarAcceptDrop(NSItemBar *bar, NSDraggingInfo *info, NSBarItem *item);
  virtual void itemBarItemsChanged(NSItemBar *bar);
  virtual void itemBarItemsArranged(NSItemBar *bar);
  virtual void itemBarResized(NSItemBar *bar);
  virtual void itemBarItemDoubleClicked(NSItemBar *bar, NSBarItem *item);
  virtual void itemBarWillAddItemToBar(NSItemBar *bar, NSBarItem *item);
  virtual void itemBarDidAddItemToBar(NSItemBar *bar, NSBarItem *item);
  virtual void itemBarWillRemoveItemFromBar(NSItemBar *bar, NSBarItem *item);
  virtual void itemBarDidRemoveItemFromBar(NSItemBar *bar, NSBarItem *item);
  virtual void itemBarWillMoveItem(NSItemBar *bar, NSBarItem *item, NSInteger index);
  virtual void itemBarDidMoveItem(NSItemBar *bar, NSBarItem *item, NSInteger index);
};

// Reaches what only its tests and benches use (defined with them).
class NSItemBarTestAccess;

class NSItemBar : public NSView, public NSDraggingDestination, public CAAnimationDelegate {
 public:
  // initWithFrame: (owned by the caller).
  explicit NSItemBar(NSRect frame = NSZeroRect);

  // NSStringPboardType, NSFilenamesPboardType, "NSBarItem.pasteboardType".
  static NSArray *dragTypes();
  static CGFloat defaultItemWidth() { return 64; }

  // The list itself, not a copy.
  NSMutableArray *items() const { return items_; }
  // Each item's represented object in bar order (autoreleased).
  NSArray *representedObjects() const;
  NSInteger numberOfItems() const;
  void setItems(const NSArray *items);
  void addItem(NSBarItem *item);
  void removeItem(NSBarItem *item);
  void removeItemAtIndex(NSInteger index);
  void removeAllItems();
  // nullptr outside the bar's items.
  NSBarItem *itemAtIndex(NSInteger index) const;
  // NSNotFound when absent.
  NSInteger indexOfItem(const NSBarItem *item) const;

  // Raises "NSItemBar has no data source." without a data source.
  void reloadData();
  void arrangeItems();
  void arrangeItemsWithDuration(CGFloat duration);
  CGFloat calculateItemWidth() const;

  CGFloat itemMargin() const { return itemMargin_; }
  NSPoint itemOffset() const { return itemOffset_; }
  void setItemOffset(NSPoint offset) { itemOffset_ = offset; }
  CGFloat edgeInset() const { return edgeInset_; }
  bool arrangingRequiresCommandKey() const { return arrangingRequiresCommandKey_; }
  void setArrangingRequiresCommandKey(bool flag) { arrangingRequiresCommandKey_ = flag; }
  bool arrangingRequiresEditMode() const { return arrangingRequiresEditMode_; }
  void setArrangingRequiresEditMode(bool flag) { arrangingRequiresEditMode_ = flag; }
  bool arrangingAllowsRemoval() const { return arrangingAllowsRemoval_; }
  CGFloat animationDuration() const { return animationDuration_; }
  // Above 0 also turns the bar's layer backing on.
  void setAnimationDuration(CGFloat duration);
  // Not retained: they must outlive their registration (or clear it).
  NSItemBarDataSource *dataSource() const { return dataSource_; }
  void setDataSource(NSItemBarDataSource *dataSource) { dataSource_ = dataSource; }
  NSItemBarDelegate *delegate() const { return delegate_; }
  void setDelegate(NSItemBarDelegate *delegate) { delegate_ = delegate; }
  bool isTrackingDrag() const { return trackingDrag_; }

  // The contextual menu.
  void addSeparatorItem(NSObject *sender);
  static NSFont *contextualMenuFont();
  void popupContextualMenu(NSEvent *event);

  void mouseDown(NSEvent *event) override;
  void rightMouseDown(NSEvent *event) override;
  void frameChanged(NSNotification *notification);
  void animationDidStop(CAAnimation *animation, bool finished) override;

  // Drops.
  NSDragOperation dragOperationForPasteboard(NSPasteboard *pasteboard) const;
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  NSDragOperation draggingUpdated(NSDraggingInfo *info) override;
  void draggingExited(NSDraggingInfo *info) override;
  void draggingEnded(NSDraggingInfo *info) override;
  bool performDragOperation(NSDraggingInfo *info) override;
  void dragTrackingTimer(NSTimer *timer);
  void updateDropTrackingOutsideOfEventStream();

  // For the items' drags (set while one of them is dragged out).
  void setTrackingDrag(bool flag) { trackingDrag_ = flag; }

 protected:
  ~NSItemBar() override;

 private:
  friend class NSItemBarTestAccess;

  void insertItem(NSBarItem *item, NSInteger index);
  void moveItem(NSBarItem *item, NSInteger index);
  NSInteger dropIndexForDrag(NSDraggingInfo *info) const;

  void stopDragTimer();
  void deferArrangement(double delay);
  bool acceptsDrop(NSDraggingInfo *info, NSBarItem *item);

  NSMutableArray *items_;
  CGFloat itemMargin_ = 4;
  NSPoint itemOffset_{0, 0};
  NSItemBarDelegate *delegate_ = nullptr;
  NSItemBarDataSource *dataSource_ = nullptr;
  double dragTime_ = 0;
  double arrangeTime_ = 0;
  CGFloat animationDuration_ = 0.25;
  bool reloadingData_ = false;
  bool resizeToWidth_ = false;
  CGFloat edgeInset_ = 0;
  NSInteger dropTrackingIndex_ = kItemBarNoDropIndex;
  CGFloat dropIndicatorWidth_ = 0;
  NSPoint draggingLocation_{0, 0};
  bool arrangingRequiresCommandKey_ = false;
  bool arrangingRequiresEditMode_ = false;
  bool arrangingAllowsRemoval_ = true;
  NSTimer *dragTimer_ = nullptr;
  NSTimer *deferredArrangement_ = nullptr;
  bool trackingDrag_ = false;
  bool centerHorizontally_ = false;
};

class NSBarItem : public NSView, public NSDraggingDestination, public NSDraggingSource {
 public:
  // initWithFrame: / initWithWidth: (owned by the caller).
  explicit NSBarItem(NSRect frame = NSZeroRect);
  explicit NSBarItem(CGFloat width);
  // initWithView: / initWithViewController:.
  static NSBarItem *createWithView(NSView *view);
  static NSBarItem *createWithViewController(NSViewController *controller);

  NSItemBar *itemBar() const { return itemBar_; }
  void setItemBar(NSItemBar *bar);
  NSObject *representedObject() const { return representedObject_; }
  void setRepresentedObject(NSObject *object);
  NSViewController *viewController() const { return viewController_; }
  void setViewController(NSViewController *controller);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool flag);
  bool isClipped() const { return clipped_; }
  void setClipped(bool flag) { clipped_ = flag; }
  bool isDragging() const { return dragging_; }
  NSInteger itemIndex() const { return itemIndex_; }
  void setItemIndex(NSInteger index) { itemIndex_ = index; }
  CGFloat verticalOffset() const { return verticalOffset_; }
  // setverticalOffset: (spelled so).
  void setverticalOffset(CGFloat offset) { verticalOffset_ = offset; }
  void setWidth(CGFloat width);
  // Height 0: the next arrangement places the item without animation.
  void invalidate();
  // The frame grown by the bar's margin on every side.
  NSRect boundingFrame() const;
  virtual void itemWillArrange() {}

  bool isFlipped() const override { return false; }
  bool acceptsFirstMouse(NSEvent *) override { return true; }
  virtual bool mouseDownCanMoveWindow() const { return false; }
  // 0: no tracking area; else the NSTrackingArea options.
  virtual NSUInteger trackingActivityFlags() const { return 0; }
  void updateTrackingAreas() override;

  void mouseDown(NSEvent *event) override;
  void mouseDragged(NSEvent *event) override;
  virtual bool mouseDraggedShouldArrange(NSEvent *event);
  virtual void addItemsToPasteboard(NSPasteboard *pasteboard);
  NSPoint mouseDownLocation() const { return mouseDownLocation_; }

  // As drag source (screen points).
  NSDragOperation draggingSourceOperationMaskForLocal(bool local) override;
  void draggedImageBeganAt(NSPoint point) override;
  void draggedImageMovedTo(NSPoint point) override;
  void draggedImageEndedAt(NSPoint point, NSDragOperation operation) override;
  virtual void draggingSessionEndedAtPoint(NSPoint point, NSDragOperation operation);

  // As drop target: through to the bar.
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  NSDragOperation draggingUpdated(NSDraggingInfo *info) override;
  void draggingExited(NSDraggingInfo *info) override;
  void draggingEnded(NSDraggingInfo *info) override;
  bool performDragOperation(NSDraggingInfo *info) override;

  // The object token that carries this item on a pasteboard (autoreleased),
  // and the live item a token names (nullptr for a stale or foreign token).
  NSData *pasteboardToken();
  static NSBarItem *itemForToken(const NSData *token);
  // The dragged bar item that the board carries, or nullptr.
  static NSBarItem *itemOnPasteboard(const NSPasteboard *board);
  static NSBarItem *itemOnPasteboardItem(const NSPasteboardItem *item);

 protected:
  ~NSBarItem() override;
  void setDragging(bool flag) { dragging_ = flag; }

 private:
  void registerDragTypes();
  NSItemBar *itemBar_ = nullptr;
  NSObject *representedObject_ = nullptr;
  NSViewController *viewController_ = nullptr;
  NSPoint mouseDownLocation_{0, 0};
  bool dragging_ = false;
  NSInteger itemIndex_ = 0;
  NSTrackingArea *trackingArea_ = nullptr;
  bool enabled_ = true;
  CGFloat verticalOffset_ = 0;
  bool clipped_ = false;
};

class NSImageAndTextBarItem : public NSBarItem {
 public:
  explicit NSImageAndTextBarItem(NSRect frame = NSZeroRect);
  explicit NSImageAndTextBarItem(CGFloat width);
  // initWithText:image:width: and the short forms (owned by the caller).
  NSImageAndTextBarItem(NSString *text, NSImage *image, CGFloat width);
  NSImageAndTextBarItem(NSString *text, NSFont *font, NSColor *color);
  NSImageAndTextBarItem(NSString *text, NSImage *image, NSFont *font, NSColor *color);
  explicit NSImageAndTextBarItem(NSImage *image);

  NSString *text() const { return text_; }
  void setText(NSString *text);
  NSImage *image() const { return image_; }
  void setImage(NSImage *image);
  virtual NSFont *textFont() const;
  void setTextFont(NSFont *font);
  NSColor *textColor() const;
  void setTextColor(NSColor *color);
  NSInteger truncation() const { return truncation_; }
  void setTruncation(NSInteger position) { truncation_ = position; }
  NSInteger maximumTextWidth() const { return maximumTextWidth_; }
  void setMaximumTextWidth(NSInteger width);
  NSInteger displayMode() const { return displayMode_; }
  void setDisplayMode(NSInteger mode);
  CGFloat preferredWidth() const { return preferredWidth_; }
  CGFloat imageAndTextMargin() const { return imageAndTextMargin_; }

  // Autoreleased: colour, font and a left-aligned paragraph style.
  NSDictionary *textAttributes() const;
  virtual NSSize imageSize() const;
  virtual NSRect contentFrame() const;
  NSRect imageFrame() const;
  NSRect textFrame() const;
  NSSize textSize() const;
  virtual void adjustWidth();
  void itemWillArrange() override;

  void drawRect(NSRect dirtyRect) override;
  virtual void drawTitle(NSString *title);
  virtual void drawImage();

 protected:
  ~NSImageAndTextBarItem() override;

 private:
  void setDefaults();
  NSString *text_ = nullptr;
  NSImage *image_ = nullptr;
  NSFont *textFont_ = nullptr;
  NSColor *textColor_ = nullptr;
  CGFloat imageAndTextMargin_ = 4;
  NSInteger truncation_ = 0;
  NSInteger maximumTextWidth_ = 128;
  NSInteger displayMode_ = 0;
  CGFloat preferredWidth_ = 0;
};

class NSSeparatorBarItem : public NSBarItem {
 public:
  // A new autoreleased separator, 1 point wide, standing for "---".
  static NSSeparatorBarItem *separatorItem();
  static NSString *stringValue();
  void drawRect(NSRect dirtyRect) override;

 protected:
  using NSBarItem::NSBarItem;
  ~NSSeparatorBarItem() override = default;
};

class NSSpaceBarItem : public NSBarItem {
 public:
  static NSSpaceBarItem *spaceItemOfWidth(CGFloat width);
  static NSSpaceBarItem *spaceItem();
  static NSString *stringValue();

 protected:
  using NSBarItem::NSBarItem;
  ~NSSpaceBarItem() override = default;
};
