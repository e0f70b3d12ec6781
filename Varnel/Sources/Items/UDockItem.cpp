#include "Items/UDockItem.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Globals.h"
#include "NSPasteboardUtilities.h"
#include "SCCanvas.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "DockSupport/UMagnification.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "DockSupport/UTheme.h"

TOBJECT_IMPLEMENT(TDockItem)
TOBJECT_REGISTER(TDockItem);

namespace {

TDockItem *gKeyDockItem = nullptr;  // not retained; cleared when it goes

// The pending hide of the tag. Its target is the unit's own responder rather
// than an item: the hide must still run when the item that asked for it went
// away in the meantime, or the tag would stay on screen.
TTimer *gTagTimer = nullptr;

class TTagHider : public TResponder {
  TOBJECT_CLASS(TTagHider, TResponder)
 public:
  static TTagHider *Shared() {
    static TTagHider *hider = Create();
    return hider;
  }
  void HideTagImmediately() {
    gTagTimer = nullptr;
    UDockItem::HideDockTag(true);
  }
};
TOBJECT_IMPLEMENT(TTagHider)

// A call of the dock's "MoveItemToStack" on the next turn that holds the item
// until it runs or is dropped, so a menu action cannot hand the dock a freed item.
class TDeferredStackMove : public TObject {
  TOBJECT_CLASS(TDeferredStackMove, TObject)
 public:
  static void Schedule(TDockProtocol *dock, TDockItem *item) {
    TDeferredStackMove *move = Create();
    move->dock_ = dock;
    move->item_ = item;
    item->Retain();
    TTimer *timer = TTimer::Create(0, 0, TMethod(&TDeferredStackMove::Run), move, nullptr);
    timer->SetTarget(move, true);
    timer->Install();
    timer->Release();
    move->Release();
  }
  void Run() {
    if (TDockProtocol *dock = dock_.Get()) dock->InvokeMethod("MoveItemToStack", static_cast<TObject *>(item_));
  }
  void Deallocate() override {
    TObjectUnit::ReleaseObject(item_);
    inherited::Deallocate();
  }

 private:
  TWeak<TDockProtocol> dock_;
  TDockItem *item_ = nullptr;  // retained
};
TOBJECT_IMPLEMENT(TDeferredStackMove)

TPreferenceHandler *Prefs() { return TScreen::Preferences(); }

TSpriteCoreAnimation *Overlay(TSpriteCanvasProtocol *canvas) { return Globals::SetupSpriteAnimation(canvas); }

// A canvas rectangle grown by nothing, on whole points.
CGRect Integral(CGRect rect) { return CGRectIntegral(rect); }

}  // namespace

// ---- Life ----------------------------------------------------------------------------------------

// Whether the item already is one of the dock's views, by identity. Asking
// the views array (which compares through each element's IsEqual) for every
// item read into a dock of thousands made reading the dock quadratic in
// virtual calls; a pointer scan from the end (where a just added item is),
// a chunk of the array at a time, costs little.
bool TDockItem::IsViewOf(TDockProtocol *dock) const {
  TObjectArray *views = dock->GetViews();
  if (!views) return false;
  const void *self = static_cast<const TSpriteView *>(this);
  CFArrayRef array = views->CFType();
  const void *chunk[256];
  for (CFIndex end = CFArrayGetCount(array); end > 0;) {
    const CFIndex start = end > 256 ? end - 256 : 0;
    CFArrayGetValues(array, CFRangeMake(start, end - start), chunk);
    if (std::find(chunk, chunk + (end - start), self) != chunk + (end - start)) return true;
    end = start;
  }
  return false;
}

void TDockItem::Initialize() {
  inherited::Initialize();
  if (DidInitializeFromArchive() && GetInitializationParameters()) {
    auto *dock = dynamic_cast<TDockProtocol *>(static_cast<TObject *>(GetInitializationParameters()));
    if (dock && !IsViewOf(dock)) dock->AppendView(this);
  }
  SetClippingEnabled(false);
  SetUsesLocalCoordinates(false);
  ObserveNotification(ShortString("TDock.hideAllMagnification"), TMethod(&TDockItem::HideMagnification));
}

void TDockItem::Deallocate() {
  StopAnimation();
  TObjectUnit::ReleaseObject(magnifyingController_);
  // A layer still in the overlay would stay on screen with nothing to take it away.
  if (CALayer *layer = magnificationLayer_) {
    magnificationLayer_ = nullptr;
    layer->removeFromSuperlayer();
    layer->release();
  }
  if (gKeyDockItem == this) gKeyDockItem = nullptr;
  CGImageRelease(compositeImage_);
  compositeImage_ = nullptr;
  inherited::Deallocate();
}

// ---- What the dock asks ----------------------------------------------------------------------------

TDockProtocol *TDockItem::GetDock() { return dynamic_cast<TDockProtocol *>(GetParent()); }

CGSize TDockItem::GetSize() {
  TDockProtocol *dock = GetDock();
  if (!dock) return CGSizeMake(64, 64);
  const double size = dock->GetScaledItemSize();
  return CGSizeMake(size, size);
}

// The item's own drawing, moved and scaled from its frame into the rectangle.
void TDockItem::DrawMagnification(CGContextRef context, CGRect rect) {
  const CGRect frame = GetFrame();
  if (frame.size.width <= 0 || frame.size.height <= 0) return;
  CGContextSaveGState(context);
  CGContextTranslateCTM(context, rect.origin.x, rect.origin.y);
  CGContextScaleCTM(context, rect.size.width / frame.size.width, rect.size.height / frame.size.height);
  CGContextTranslateCTM(context, -frame.origin.x, -frame.origin.y);
  HandleDraw(context);
  CGContextRestoreGState(context);
}

void TDockItem::HandleWillRemoveFromDock() {
  if (IsHoverTarget()) diagnostics::Trace(" ** removing tag for hover target");
  HideMagnification();
}

int64_t TDockItem::GetIndex() {
  TDockProtocol *dock = GetDock();
  return dock ? dock->FindItemIndex(this) : -1;
}

CGRect TDockItem::GetTrackingBounds() {
  const CGRect frame = GetFrame();
  return CGRectOffset(boundingFrame_, -frame.origin.x, -frame.origin.y);
}

bool TDockItem::IsOnIcon(CGPoint point) {
  const CGRect frame = GetFrame();
  return CGRectContainsPoint(CGRectMake(0, 0, frame.size.width, frame.size.height), point);
}

bool TDockItem::IsHoverTarget() {
  TDockProtocol *dock = GetDock();
  return dock && dock->IsHoverTarget(this);
}

bool TDockItem::IsDropTarget() {
  TDockProtocol *dock = GetDock();
  return dock && dock->IsDropTarget(this);
}

TTheme *TDockItem::GetDockTheme() {
  TDockProtocol *dock = GetDock();
  return dock ? TTheme::FindTheme(dock->GetThemeName()) : nullptr;
}

void TDockItem::UpdateDockImage() {
  TDockProtocol *dock = GetDock();
  if (dock && dock->IsCanvasValid()) dock->SetNeedsComposite();
}

void TDockItem::Remove() {
  TDockProtocol *dock = GetDock();
  if (!dock) return;
  TTimer::InvokeMethod(0, ShortString("Reposition"), dock);
  dock->RemoveItem(this);
}

void TDockItem::MakeKey() { gKeyDockItem = this; }

TDockItem *TDockItem::KeyDockItem() { return gKeyDockItem; }

// ---- Hooks -----------------------------------------------------------------------------------------

CGRect TDockItem::GetContextualFrame() {
  const CGRect magnified = TMagnifyingAnimationController::MagnifiedFrameForItem(this);
  TDockProtocol *dock = GetDock();
  const bool vertical = dock && dock->IsVertical();
  const double offset = std::trunc((vertical ? magnified.size.width : magnified.size.height) * 0.5) - 4;
  return CGRectInset(boundingFrame_, -offset, -offset);
}

NSMenu *TDockItem::AllocateContextualMenu() { return new TContextualItemMenu(this); }

bool TDockItem::HandleAcceptDrag(NSPasteboard *) { return false; }

bool TDockItem::HandleReceiveDrag(NSPasteboard *) { return true; }

int32_t TDockItem::HandleTrackDrag(CGPoint point) {
  const CGRect f = GetTrackingFrame();
  TDockProtocol *dock = GetDock();
  if (dock && dock->IsVertical()) {
    if (point.y >= CGRectGetMaxY(f) - kDropZoneDepth) return kDockItemDropZoneBottom;
    if (point.y <= CGRectGetMinY(f) + kDropZoneDepth) return kDockItemDropZoneTop;
  } else {
    if (point.x >= CGRectGetMaxX(f) - kDropZoneDepth) return kDockItemDropZoneRight;
    if (point.x <= CGRectGetMinX(f) + kDropZoneDepth) return kDockItemDropZoneLeft;
  }
  return kDockItemDropZoneMiddle;
}

void TDockItem::HandleDragPasteboard(CFMutableDictionaryRef pasteboard) {
  NSData *token = NSPasteboardItemCommonTypes::tokenForObject(this);
  if (token) CFDictionarySetValue(pasteboard, UDockItem::DragFlavorDockItem()->cf(), token->cf());
}

bool TDockItem::HandleDragItem(CGPoint) {
  mousePressed_ = false;
  UDockItem::HideDockTag(false);
  HideMagnification();
  TDockProtocol *dock = GetDock();
  if (dock) dock->ClearHover();
  if (!dock || !dock->AllowDraggingItems()) return false;
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas) return false;

  CFMutableDictionaryRef pasteboard =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  HandleDragPasteboard(pasteboard);
  CGImageRef image = GetDragImage();
  if (!image) {
    CFRelease(pasteboard);
    return false;
  }
  const CGRect rect = GetCanvasFrame();
  if (dock->AllowDraggingOut())
    canvas->StartDrag(image, rect, CGPointZero, false, pasteboard,
                      TResponder::DefineAction(ShortString("HandleDockDragEnded"), dock, this),
                      TResponder::DefineAction(ShortString("HandleDockDragMoved"), dock, this));
  else
    canvas->StartDrag(image, rect, CGPointZero, false, pasteboard);
  CGImageRelease(image);
  CFRelease(pasteboard);
  return true;
}

// ---- Events ------------------------------------------------------------------------------------------

bool TDockItem::IsHidden() {
  // The dock's composite always holds every item.
  TDockProtocol *dock = GetDock();
  if (dock && dock->IsCompositing()) return false;
  return inherited::IsHidden();
}

bool TDockItem::ContainsPoint(CGPoint point) { return CGRectContainsPoint(GetTrackingFrame(), point); }

// Hidden while the sprite magnification shows it, the item still takes the pointer.
bool TDockItem::HitTest(CGPoint point) { return ContainsPoint(point); }

CGImageRef TDockItem::CopyImageFromComposite(CGSize size) {
  // Every change to the item's look redraws it in its dock, which moves the
  // dock's generation on.
  auto *dock = dynamic_cast<TSprite *>(GetParent());
  if (!dock) return inherited::CopyImageFromComposite(size);
  const uint64_t generation = dock->GetDisplayGeneration();
  if (!compositeImage_ || generation != compositeGeneration_ || !CGSizeEqualToSize(size, compositeSize_)) {
    CGImageRelease(compositeImage_);
    compositeImage_ = inherited::CopyImageFromComposite(size);
    compositeSize_ = size;
    compositeGeneration_ = generation;
  }
  return CGImageRetain(compositeImage_);
}

void TDockItem::RedrawPressedState() {
  TMagnifyingSprite *sprite = magnifyingController_ ? magnifyingController_->GetMagnifyingSprite() : nullptr;
  if (sprite) magnifyingController_->Redraw();
  else SetNeedsDisplay();
}

void TDockItem::RefreshMagnificationImage() {
  if (magnificationLayer_) CALayerSpriteCoreAnimation::updateImageWithComposite(magnificationLayer_, this, 0);
}

void TDockItem::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  inherited::HandleMouseDown(point, clickCount, ioResult);
  if (!IsOnIcon(point)) return;
  mousePressed_ = true;
  // A drag is measured from the press: a quick flick, whose first motion the
  // dock sees may already be off the item, is a drag all the same.
  dragOrigin_ = point;
  RedrawPressedState();
  RefreshMagnificationImage();
  ioResult = kSpriteEventHandled;
}

void TDockItem::HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &ioResult) {
  inherited::HandleMouseDragged(delta, point, ioResult);
  if (dragOrigin_.x == 0 && dragOrigin_.y == 0) {
    if (!CGRectContainsPoint(GetTrackingBounds(), point)) return;
    dragOrigin_ = point;
  }
  if (std::fabs(point.x - dragOrigin_.x) > kDragThreshold || std::fabs(point.y - dragOrigin_.y) > kDragThreshold) {
    if (HandleDragItem(point)) ioResult = kSpriteEventHandled;
    dragOrigin_ = CGPointZero;
  }
}

void TDockItem::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  Retain();  // opening may take the item out of its dock
  inherited::HandleMouseUp(point, ioResult);
  if (mousePressed_) {
    if (HandleOpen()) ioResult = kSpriteEventHandled;
    mousePressed_ = false;
    RedrawPressedState();
    RefreshMagnificationImage();
  }
  dragOrigin_ = CGPointZero;
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->SimulateMouseHover();
  Release();
}

void TDockItem::PopUpMenu(NSMenu *menu, std::function<void()> closed) {
  Retain();
  auto done = [this, closed = std::move(closed)] {
    if (closed) closed();
    Release();
  };
  if (auto *canvas = dynamic_cast<TSpriteCanvas *>(GetCanvas()))
    canvas->PopupContextMenu(menu, std::move(done));
  else
    done();
}

void TDockItem::HandleContextualClick(CGPoint point, int32_t &ioResult) {
  inherited::HandleContextualClick(point, ioResult);
  if (!IsOnIcon(point)) return;
  HideMagnification();
  NSMenu *menu = AllocateContextualMenu();
  PopUpMenu(menu);
  menu->release();
  ioResult = kSpriteEventHandled;
}

void TDockItem::HandleMouseEntered(CGPoint point) {
  inherited::HandleMouseEntered(point);
  if (!NSApplicationUtilities::isVisible()) return;
  ShowTag();
  SetMagnified(true);
}

void TDockItem::HandleMouseExited(CGPoint point) {
  inherited::HandleMouseExited(point);
  HideTag();
  SetMagnified(false);
}

void TDockItem::HandleDraw(CGContextRef context) { inherited::HandleDraw(context); }

// ---- Tags ---------------------------------------------------------------------------------------------

void TDockItem::ShowTag() {
  const std::string text = GetTagString();
  if (text.empty()) return;
  TDockProtocol *dock = GetDock();
  if (dock && dock->IsShowingTagForItem(this)) return;
  TTimer::Invalidate(gTagTimer);
  const CGRect rect = ConvertRectToCanvas(GetContextualFrame());
  TCATextTag *tag = UDockItem::ShowDockTag(GetCanvas(), UDockItem::TagClass::Of<TDockItemTag>(), GetDockTheme(),
                                           dock ? dock->GetOrientation() : 3, text,
                                           UDockItem::kTagShared | UDockItem::kTagPresent, rect);
  if (auto *itemTag = dynamic_cast<TDockItemTag *>(tag)) itemTag->setItem(this);
}

void TDockItem::HideTag() {
  TTimer::InvokeOnce(gTagTimer, 0, TMethod(&TTagHider::HideTagImmediately), TTagHider::Shared());
}

// ---- Magnification ---------------------------------------------------------------------------------

void TDockItem::SetMagnified(bool on) {
  if (!AllowMagnification()) return;
  if (Prefs()->GetFloatValue("magnification") == 0) {
    // Turned off while an item was magnified: nothing may stay behind.
    HideMagnification();
    TObjectUnit::ReleaseObject(magnifyingController_);
    return;
  }
  TSpriteCoreAnimation *overlay = Overlay(GetCanvas());
  if (Prefs()->GetBooleanValue("coreAnimation")) {
    if (NSApplicationUtilities::isDragTrackingFromSystem()) return;
    if (on && !magnificationLayer_) {
      const CGRect to = TMagnifyingAnimationController::MagnifiedFrameForItem(this);
      magnificationLayer_ = static_cast<CALayer *>(overlay->resizeSpriteView(this, to, 0, false)->retain());
    } else if (!on && magnificationLayer_) {
      HideMagnification();
    }
    return;
  }
  if (!magnifyingController_) magnifyingController_ = TMagnifyingAnimationController::Create(this);
  if (on) magnifyingController_->Magnify();
  else magnifyingController_->Shrink();
}

void TDockItem::HideMagnification() {
  if (magnifyingController_) magnifyingController_->Restore();
  if (CALayer *layer = magnificationLayer_) {
    magnificationLayer_ = nullptr;
    CALayerSpriteCoreAnimation::resizeTo(layer, Integral(GetCanvasFrame()), 0, true);
    layer->release();
  }
}

// ---- The item's animation ----------------------------------------------------------------------------

void TDockItem::StartAnimation(const ShortString &name, double interval) {
  if (animationTimer_) return;
  animationProperties_ = TTypeDictionary::Create();
  animationProperties_->SetStringValue("key", name);
  animationTimer_ = TTimer::Create(0, interval, TMethod(&TDockItem::AnimationTick), this, nullptr);
  animationTimer_->Install();
}

void TDockItem::StopAnimation() {
  if (TTimer *timer = animationTimer_) {
    animationTimer_ = nullptr;
    if (timer->IsValid()) timer->Remove();
    timer->Release();
  }
  TObjectUnit::ReleaseObject(animationProperties_);
}

bool TDockItem::IsAnimating(const ShortString &name) {
  return animationTimer_ && animationProperties_ && animationProperties_->GetStringValue("key") == name;
}

void TDockItem::AnimationTick() {
  if (animationProperties_) HandleAnimation(animationProperties_);
}

// ---- TDockItemTag ----------------------------------------------------------------------------------

TDockItemTag *TDockItemTag::layer() { return static_cast<TDockItemTag *>((new TDockItemTag())->autorelease()); }

// ---- TContextualItemMenu -------------------------------------------------------------------------

namespace {

// The dock is a TStaticDock or descends from one, by class name along its
// ancestry (the class need not be registered, nor even linked in).
bool IsGeneratedDock(TDockProtocol *dock) {
  for (const TObjectClass *cls = &dock->GetClass(); cls; cls = cls->Parent())
    if (std::strcmp(cls->Name(), "TStaticDock") == 0) return true;
  return false;
}

// A removed item still names the dock it was in: its place among the dock's
// items says whether it is there.
bool StandsIn(TDockItem *item, TDockProtocol *dock) {
  return item && dock && item->GetDock() == dock && dock->FindItemIndex(item) >= 0;
}

}  // namespace

TContextualItemMenu::TContextualItemMenu(TDockItem *item) : NSMenu(nullptr), dockItem_(item) {
  // An item of no dock (one in a stack's viewer) has no dock to leave.
  if (TDockProtocol *dock = item ? item->GetDock() : nullptr; StandsIn(item, dock)) {
    dock_ = dock;
    stoodAt_ = item->ConvertRectToCanvas(item->GetContextualFrame());
  }
  addItems();
}

TDockItem *TContextualItemMenu::itemToActOn() {
  TDockItem *item = dockItem_.Get();
  if (!item || CGRectIsNull(stoodAt_) || StandsIn(item, dock_.Get())) return item;
  tellItemLeft(item);
  return nullptr;
}

void TContextualItemMenu::tellItemLeft(TDockItem *) { Globals::Beep(); }

void TContextualItemMenu::addItems() {
  TDockItem *item = dockItem_.Get();
  TDockProtocol *dock = item ? item->GetDock() : nullptr;
  // Generated docks fill themselves; their items are not the user's to move.
  if (!dock || !IsGeneratedDock(dock)) addRemoveItem();
}

void TContextualItemMenu::addRemoveItem() {
  if (TObjectUnit::ClassRegistered(ShortString("TStackItem"))) {
    NSMenuItem *stack = addItemWithTitle(NSSTR("Move to Stack"),
                                         SEL(&TContextualItemMenu::moveToStack, "moveToStack:"), NSSTR(""));
    stack->setTarget(this);
  }
  NSMenuItem *remove = addItemWithTitle(NSSTR("Remove from Dock"),
                                        SEL(&TContextualItemMenu::removeFromDock, "removeFromDock:"), NSSTR(""));
  remove->setTarget(this);
}

void TContextualItemMenu::moveToStack(NSObject *) {
  TDockItem *item = itemToActOn();
  if (!item) return;
  UDockItem::HideDockTag(false);
  item->HideMagnification();
  TDeferredStackMove::Schedule(item->GetDock(), item);
}

void TContextualItemMenu::removeFromDock(NSObject *) {
  TDockItem *item = itemToActOn();
  if (!item) return;
  UDockItem::HideDockTag(false);
  item->HideMagnification();
  TTimer::InvokeMethod(0, TMethod(&TDockItem::Remove), item);
}

// ---- Unit routines ---------------------------------------------------------------------------------

namespace UDockItem {

NSString *DragFlavorDockItem() {
  static NSString *type = NSSTR("com.quorvane.Varnel.TDockItem");
  return type;
}

namespace {

// Colours of a new tag: text, background and border, after the theme's style.
void StyleNewTag(TCATextTag *tag, TTheme *theme) {
  const bool dark = theme && theme->IsDarkStyle();
  tag->setFrame(CGRectMake(0, 0, 64, 64));
  tag->setOpaque(false);
  tag->setOpacity(0);
  tag->setZPosition(0);
  tag->setContentsScale(NSApplicationUtilities::backingScaleFactor());
  tag->setShadowRadius(2);
  tag->setShadowOffset(CGSizeMake(0, 0));
  tag->setShadowOpacity(0.5);
  tag->setCornerRadius(4);
  tag->setBorderWidth(0);
  tag->setTextColor(dark ? NSColor::whiteColor() : NSColor::blackColor());
  tag->setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(dark ? 0.1 : 0.95, dark ? 0.85 : 0.9)->CGColor());
  tag->setBorderColor(NSColor::colorWithCalibratedWhiteAlpha(dark ? 0.1 : 0.45, 1.0)->CGColor());
}

// Where the tag stands, canvas coordinates (y down): its corner at the
// larger y, beside the rectangle on the side away from the dock's edge.
CGPoint TagPlacement(int32_t edge, CGRect rect, CGSize tag) {
  switch (edge) {
    case 0: return CGPointMake(CGRectGetMaxX(rect), CGRectGetMidY(rect) + tag.height / 2);
    case 1: return CGPointMake(CGRectGetMinX(rect) - tag.width, CGRectGetMidY(rect) + tag.height / 2);
    case 2: return CGPointMake(CGRectGetMidX(rect) - tag.width / 2, CGRectGetMaxY(rect) + tag.height);
    default: return CGPointMake(CGRectGetMidX(rect) - tag.width / 2, CGRectGetMinY(rect));
  }
}

// Room kept between a tag and the screen's edges.
constexpr CGFloat kTagScreenMargin = 4;
// The widest a tag's text runs before it wraps, screen allowing: a notice
// reads as a few lines beside its item, not as a banner across the screen.
constexpr CGFloat kTagTextWidth = 400;

// The tag's placement moved along the screen until the whole tag is on it
// (the screen being the canvas's view, canvas coordinates), so that a tag at
// an item near a corner keeps its beginning and its end; it stays beside
// its item across the edge.
CGPoint TagOnScreen(CGPoint at, CGSize tag, CGRect screen) {
  if (CGRectIsNull(screen) || CGRectIsEmpty(screen)) return at;
  const CGRect room = CGRectInset(screen, kTagScreenMargin, kTagScreenMargin);
  auto within = [](CGFloat value, CGFloat low, CGFloat high) { return std::max(low, std::min(value, high)); };
  // The placement is the tag's corner at the larger y.
  at.x = within(at.x, CGRectGetMinX(room), CGRectGetMaxX(room) - tag.width);
  at.y = within(at.y, CGRectGetMinY(room) + tag.height, CGRectGetMaxY(room));
  return at;
}

}  // namespace

TCATextTag *ShowDockTag(TSpriteCanvasProtocol *canvas, const TagClass &tagClass, TTheme *theme, int32_t edge,
                        const std::string &text, uint32_t options, CGRect rect) {
  TSpriteCoreAnimation *overlay = Overlay(canvas);
  rect = CGRectIntegral(rect);
  TCATextTag *tag = nullptr;
  if (options & kTagShared) {
    tag = dynamic_cast<TCATextTag *>(TCATag::sharedTag());
    if (tag && typeid(*tag) != *tagClass.type) tag = nullptr;
  }
  if (!tag) {
    tag = tagClass.make();
    StyleNewTag(tag, theme);
  }
  tag->setText(text);
  const int32_t fontSize = Prefs()->GetIntegerValue("tagFontSize");
  tag->setFont(NSFont::systemFontOfSize(fontSize > 0 ? fontSize : 14));
  const CGRect screen = canvas ? canvas->GetViewRect() : CGRectNull;
  const CGFloat margins = 2 * (kTagScreenMargin + tag->contentInset().width);
  const CGFloat room = CGRectIsNull(screen) ? kTagTextWidth : CGRectGetWidth(screen) - margins;
  tag->setMaximumWidth(std::max<CGFloat>(1, std::min(kTagTextWidth, room)));
  tag->setNeedsLayout();
  tag->layoutIfNeeded();

  const CGSize size = tag->frame().size;
  const CGPoint at = TagOnScreen(TagPlacement(edge, rect, size), size, screen);
  const CFTimeInterval duration = (options & kTagAnimated) ? 0.15 : 0;
  if (options & kTagPresent) {
    CALayerSpriteCoreAnimation::presentAt(tag, at, duration, nullptr);
  } else {
    // Placed directly, the tag shows at once: a new tag starts transparent
    // for the present effect, and nothing else would ever make it visible.
    const CGPoint origin = overlay->convertPointFromCanvas(at);
    tag->setFrame(CGRectIntegral(CGRect{origin, size}));
    tag->setOpacity(1);
    overlay->addLayer(tag);
  }
  if (options & kTagShared) {
    if (tag->keyTagAlreadyExists()) {
      CALayer *shared = TCATag::sharedTag();
      CALayerSpriteCoreAnimation::dismissDuration(shared, 0, true, nullptr);
    }
    tag->makeKeyTag();
  }
  return tag;
}

void HideDockTag(bool animated) {
  if (TCATag *tag = TCATag::sharedTag())
    CALayerSpriteCoreAnimation::dismissDuration(tag, animated ? 0.1 : 0, true, nullptr);
}

}  // namespace UDockItem
