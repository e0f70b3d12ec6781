// The pointer over a dock: the hit test of its tab or body, the click that
// toggles it, the drag of its tab, its title tag while it hides, and
// auto-hiding. An auto-hiding dock looks at the pointer a delay after the
// pointer crossed it (a one-shot timer the crossings restart), so nothing
// runs while the pointer rests or is elsewhere: the pointer's crossings of
// the dock window's input shape wake the dock, never a poll.

#include <AppKit/NSApplication.h>
#include <AppKit/NSPopover.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <QuartzCore/CATransaction.h>

#include "App/Globals.h"
#include "CocoaUtilities.h"
#include "SCCanvas.h"
#include "TTimerUnit.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"
#include "Items/UFileItem.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/USpriteCoreAnimation.h"

#include <algorithm>
#include <string>

using namespace UDock;

namespace {

// The pending hide of the dock title tag, shared by all docks.
TTimer *DockTagTimer = nullptr;

// The notice a dock shows (TDock::ShowNotice): a tag of its own, not the
// shared one that items and docks show and hide as the pointer moves, held
// until its time is up.
TCATextTag *NoticeTag = nullptr;
TTimer *NoticeTimer = nullptr;
// The item the notice speaks of, whose name tag holds back meanwhile
// (compared, never reached).
const TDockItemProtocol *NoticeItem = nullptr;
constexpr double kNoticeSeconds = 3;
// The docks the notice and the shared title tag (a dock's title, "Group ...
// with ...") stand at: they go with them.
TWeak<TDock> NoticeDock;
TWeak<TDock> TitleTagDock;

class TDockTagHider : public TResponder {
  TOBJECT_CLASS(TDockTagHider, TResponder)
 public:
  static TDockTagHider *Shared() {
    static TDockTagHider *hider = Create();
    return hider;
  }
  void HideTagImmediately() {
    DockTagTimer = nullptr;
    UDockItem::HideDockTag(true);
  }
  void HideNotice() {
    TTimer::Invalidate(NoticeTimer);
    NoticeItem = nullptr;
    NoticeDock = nullptr;
    if (!NoticeTag) return;
    CALayerSpriteCoreAnimation::dismissDuration(NoticeTag, 0.1, true, nullptr);
    NoticeTag->release();
    NoticeTag = nullptr;
  }
};
TOBJECT_IMPLEMENT(TDockTagHider)

IDockVisibility *Visibility() { return NSApp ? dynamic_cast<IDockVisibility *>(NSApp->delegate()) : nullptr; }

}  // namespace

// ---- Auto-hiding ----------------------------------------------------------------------------------------

void TDock::ToggleHidingAfterDelay() {
  if (trackingTimer_ || !IsAutoHiding()) return;
  // Without hovering, a collapsed dock opens only by a click.
  if (IsCollapsed() && !PreferenceBoolean("mouseHoverAutoHide", true)) return;
  TTimer::InvokeOnce(trackingTimer_, PreferenceFloat("autoHideDelay", 0.3),
                     TMethod(&TDock::HandleDockTrackingDelayedAction), this);
}

void TDock::HandleDockTrackingDelayedAction(TTimer *) {
  // Cleared first: the test may arm a new wait.
  trackingTimer_ = nullptr;
  TestMouseTracking();
}

void TDock::CancelTrackingTimer() { TTimer::Invalidate(trackingTimer_); }

void TDock::RestartTrackingTimer() {
  if (trackingTimer_) trackingTimer_->Reset();
}

CGPoint TDock::PointerLocation() {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas) return TSpriteCanvas::MouseLocation();
  return canvas->ConvertPointFromWindow(canvas->MouseLocationOutsideOfEventStream());
}

void TDock::TestMouseTracking() {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas || popoverShown_) return;
  const CGPoint point = PointerLocation();
  if (IsExpanded()) {
    if (!HandleMouseHit(point)) SetCollapsed(true, true);
  } else if (BringsOut(point) && CGRectContainsPoint(canvas->GetViewRect(), point)) {
    SetCollapsed(false, true);
  }
}

bool TDock::BringsOut(CGPoint point) {
  return HandleMouseHit(point) || (trackingDrag_ && CGRectContainsPoint(GetDragRevealStrip(), point));
}

CGRect TDock::GetDragRevealStrip() {
  // Without hovering, a hidden dock comes out only by a click on its tab.
  if (!GetCanvas() || !IsCollapsed() || !IsAutoHiding() || !PreferenceBoolean("mouseHoverAutoHide", true))
    return CGRectNull;
  const CGRect frame = GetFrame(), view = ToCanvasView();
  const double depth = std::max<int32_t>(1, ThemeInteger("tabOffscreenMargin"));
  switch (orientation_) {
    case kDockOrientationLeft:
      return CGRectMake(CGRectGetMinX(view), CGRectGetMinY(frame), depth, frame.size.height);
    case kDockOrientationRight:
      return CGRectMake(CGRectGetMaxX(view) - depth, CGRectGetMinY(frame), depth, frame.size.height);
    case kDockOrientationTop:
      return CGRectMake(CGRectGetMinX(frame), CGRectGetMinY(view), frame.size.width, depth);
    case kDockOrientationBottom:
      return CGRectMake(CGRectGetMinX(frame), CGRectGetMaxY(view) - depth, frame.size.width, depth);
    default: return CGRectNull;
  }
}

void TDock::HandlePopoverWillShow(NSNotification *notification) {
  auto *popover = dynamic_cast<NSPopover *>(notification ? notification->object() : nullptr);
  AnchorPopover(popover);
  popoverShown_ = true;
  HideMagnification();
  UDockItem::HideDockTag(false);
  // A notice of this folded dock stands at its tab, where the popover shown
  // at one of its items points too (a new item's name field): it goes.
  const bool hung = std::any_of(popoverAnchors_.begin(), popoverAnchors_.end(),
                                [popover](const PopoverAnchor &anchor) { return anchor.popover == popover; });
  if (hung && IsCollapsed() && NoticeTag) TDockTagHider::Shared()->HideNotice();
}

void TDock::HandlePopoverWillClose(NSNotification *notification) {
  if (auto *popover = dynamic_cast<NSPopover *>(notification ? notification->object() : nullptr)) ForgetPopover(popover);
  popoverShown_ = false;
  ClearHover();
}

// ---- Hit test and hover ---------------------------------------------------------------------------------

bool TDock::HandleMouseHit(CGPoint point) {
  return CGRectContainsPoint(ConvertRectToCanvas(IsCollapsed() ? GetTitleFrame() : GetBackgroundFrame()), point);
}

bool TDock::HandleMouseHit(CGPoint point, bool &) { return HandleMouseHit(point); }

bool TDock::HandleDragHit(CGPoint point, bool &) {
  return HandleMouseHit(point) || CGRectContainsPoint(GetDragRevealStrip(), point);
}

// The item under the pointer stops being hovered: it shrinks and its tag goes.
void TDock::ClearHover() { ExitHoverItem(CGPointZero); }

namespace {

TDockItemTag *PersistentTagOf(const std::vector<TDockItemTag *> &tags, TDockItemProtocol *item) {
  for (TDockItemTag *tag : tags)
    if (static_cast<TDockItemProtocol *>(tag->item()) == item) return tag;
  return nullptr;
}

}  // namespace

void TDock::ExitHoverItem(CGPoint point) {
  TDockItemProtocol *item = hoverItem_.Get();
  if (!item) return;
  hoverItem_ = nullptr;
  if (TDockItemTag *tag = PersistentTagOf(persistentTags_, item)) tag->setSelected(false);
  item->Retain();
  item->HandleMouseExited(point);
  item->SetNeedsDisplay();
  item->Release();
}

void TDock::HandleMouseEntered(CGPoint point) {
  if (IsAnimating()) return;
  if (IDockVisibility *visibility = Visibility()) visibility->unhideForMouseEnteredDock();
  inherited::HandleMouseEntered(point);
  if (IsExpanded()) StartDrawingItems();
  if ((IsOffscreen() || showImageOnly_) && !IsExpanded() && NSApplicationUtilities::isVisible()) ShowTag();
  RestartTrackingTimer();
  if (IsCollapsed()) ToggleHidingAfterDelay();
}

void TDock::HandleMouseExited(CGPoint point) {
  TTimer::InvokeOnce(DockTagTimer, 0, TMethod(&TDockTagHider::HideTagImmediately), TDockTagHider::Shared());
  StopDrawingItems();
  ExitHoverItem(point);
  RestartTrackingTimer();
  if (IsExpanded()) ToggleHidingAfterDelay();
}

void TDock::HandleMouseHover(CGPoint point, int32_t &) {
  if (IsAnimating() || popoverShown_) return;
  RestartTrackingTimer();
  if (IsCollapsed()) {
    ToggleHidingAfterDelay();
    return;
  }
  if (IsTrackingDrag()) return;
  TDockItem *item = FindItemAtPoint(point);
  if (!item) {
    ExitHoverItem(point);
    return;
  }
  if (item == hoverItem_.Get()) return;
  ExitHoverItem(point);
  hoverItem_ = item;
  item->HandleMouseEntered(point);
  item->SetNeedsDisplay();
  if (TDockItemTag *tag = PersistentTagOf(persistentTags_, item)) tag->setSelected(true);
}

// ---- Persistent tags -------------------------------------------------------------------------------------

namespace {

// The name a persistent tag shows for the item: a file's (web locations and
// notes are files) or a stack's; other kinds get none.
std::string PersistentTagText(TDockItem *item) {
  if (auto *file = dynamic_cast<TFileItem *>(item)) {
    NSString *name = file->GetDisplayName();
    return name ? name->UTF8String() : std::string();
  }
  if (dynamic_cast<IDockItemStack *>(item)) return item->GetTagString();
  return std::string();
}

}  // namespace

void TDock::ShowPersistentTags() {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas || !IsVertical() || !IsAutoHiding() || !PreferenceBoolean("showPersistentTags", false)) return;
  for (CFIndex i = 0; i < items_->Count(); ++i) {
    auto *item = dynamic_cast<TDockItem *>(items_->GetObjectValue(i));
    const std::string text = item ? PersistentTagText(item) : std::string();
    if (text.empty()) continue;
    TCATextTag *shown = UDockItem::ShowDockTag(canvas, UDockItem::TagClass::Of<TDockItemTag>(), GetTheme(),
                                               orientation_, text, 0, ConvertRectToCanvas(item->GetContextualFrame()));
    auto *tag = dynamic_cast<TDockItemTag *>(shown);
    if (!tag) continue;
    tag->setItem(item);
    tag->retain();
    persistentTags_.push_back(tag);
  }
}

void TDock::HidePersistentTags() {
  if (persistentTags_.empty()) return;
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  for (TDockItemTag *tag : persistentTags_) {
    tag->removeFromSuperlayer();
    tag->release();
  }
  persistentTags_.clear();
  CATransaction::commit();
}

void TDock::RearrangePersistentTags() {
  if (persistentTags_.empty()) return;
  HidePersistentTags();
  ShowPersistentTags();
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  for (TDockItemTag *tag : persistentTags_) tag->setOpacity(1);
  CATransaction::commit();
}

void TDock::RestorePersistentTags() {
  if (!persistentTags_.empty()) return;
  ShowPersistentTags();
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  for (TDockItemTag *tag : persistentTags_) tag->setOpacity(1);
  CATransaction::commit();
}

namespace {

std::string Text(CFStringRef string) {
  char text[1024] = {};
  if (string) CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8);
  return text;
}

// The shared tag beside the dock's tab, shown at once.
void ShowTitleTag(TDock *dock, const std::string &text) {
  TTimer::Invalidate(DockTagTimer);
  TSpriteCanvasProtocol *canvas = dock->GetCanvas();
  if (!canvas || text.empty()) return;
  const CGRect rect = CGRectInset(dock->ConvertRectToCanvas(dock->GetTitleFrame()), -10, -10);
  UDockItem::ShowDockTag(canvas, UDockItem::TagClass::Of<TCATextTag>(), dock->GetTheme(), dock->GetOrientation(),
                         text, UDockItem::kTagShared | UDockItem::kTagPresent, rect);
  TitleTagDock = dock;
}

// Whether the shared tag stands at the dock: the name of one of its items,
// or its title.
bool SharedTagIsOf(TDock *dock) {
  TCATag *shared = TCATag::sharedTag();
  if (!shared) return false;
  if (auto *itemTag = dynamic_cast<TDockItemTag *>(shared)) {
    TDockItem *item = itemTag->item();
    return item && item->GetDock() == dock;
  }
  return TitleTagDock.Get() == dock;
}

}  // namespace

void TDock::ShowTag() { ShowTitleTag(this, Text(title_)); }

void TDock::ShowNotice(const std::string &text, CGRect rect) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas || text.empty()) return;
  TDockTagHider::Shared()->HideNotice();
  // The shared tag (an item's name) would stand where the notice does.
  UDockItem::HideDockTag(false);
  NoticeTag = UDockItem::ShowDockTag(canvas, UDockItem::TagClass::Of<TCATextTag>(), GetTheme(), GetOrientation(),
                                     text, UDockItem::kTagPresent, rect);
  if (NoticeTag) NoticeTag->retain();
  NoticeDock = this;
  TTimer::InvokeOnce(NoticeTimer, kNoticeSeconds, TMethod(&TDockTagHider::HideNotice), TDockTagHider::Shared());
}

void TDock::ShowNoticeAtItem(const std::string &text, TDockItem *item) {
  if (!item) return;
  ShowNotice(text, ShownAt(item->ConvertRectToCanvas(item->GetContextualFrame())));
  if (NoticeTag) NoticeItem = item;
}

// Folded, the dock shows nothing of an item that came (a file dropped on
// its tab, a promised file that arrived later): its tab names it. Items
// the dock makes itself, and those moved over from another dock, come
// without a word.
void TDock::HandleDidAddItem(TDockItemProtocol *item) {
  auto *added = dynamic_cast<TDockItem *>(item);
  if (!added || added->IsDragMoving() || !IsCollapsed() || !GetLayer() || !AllowArchivingItems()) return;
  const std::string name = added->GetTagString();
  if (name.empty()) return;
  NSString *format = CocoaUtilities::NSLocalizedString(NSSTR("“%s” added to this dock"));
  ShowNotice(NSString::stringWithFormat(format->UTF8String(), name.c_str())->UTF8String(),
             CGRectInset(ConvertRectToCanvas(GetTitleFrame()), -10, -10));
}

bool TDock::IsShowingNoticeForItem(const TDockItemProtocol *item) { return item && item == NoticeItem; }

// Left standing, a tag would float over an empty screen edge (another
// workspace shows) until the pointer next passed over a dock: no exit ever
// reaches an item of a dock that has gone.
void TDock::HideTags() {
  ExitHoverItem(CGPointZero);
  if (SharedTagIsOf(this)) {
    TTimer::Invalidate(DockTagTimer);
    UDockItem::HideDockTag(false);
  }
  if (NoticeDock.Get() == this) TDockTagHider::Shared()->HideNotice();
  HidePersistentTags();
}

void TDock::ShowGroupTrackingTag(TDock *other) {
  if (other) ShowTitleTag(this, "Group " + Text(other->GetTitle()) + " with " + Text(title_));
}

// ---- Clicks and drags -----------------------------------------------------------------------------------

void TDock::HandleContextualClick(CGPoint point, int32_t &ioResult) {
  inherited::HandleContextualClick(point, ioResult);
  if (ioResult != kSpriteEventNotHandled) return;
  CancelTrackingTimer();
  const CGPoint p = ConvertPointToCanvas(point);
  const CGRect r = ConvertRectToCanvas(IsCollapsed() ? GetTitleFrame() : GetBackgroundFrame());
  CGPoint at = p;
  switch (orientation_) {
    case kDockOrientationLeft: at = CGPointMake(CGRectGetMaxX(r), p.y); break;
    case kDockOrientationRight: at = CGPointMake(CGRectGetMinX(r), p.y); break;
    case kDockOrientationTop: at = CGPointMake(p.x, CGRectGetMaxY(r)); break;
    case kDockOrientationBottom: at = CGPointMake(p.x, CGRectGetMinY(r)); break;
    default: break;
  }
  Edit(CGRectMake(at.x, at.y, 1, 1));
}

void TDock::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  // A press that only ended editing in a subview presses nothing.
  if (canvas && canvas->CursorState().subviewFocusResigned) {
    ioResult = kSpriteEventHandled;
    return;
  }
  CancelTrackingTimer();
  if (IsAnimating()) {
    ioResult = kSpriteEventHandled;
    return;
  }
  inherited::HandleMouseDown(point, clickCount, ioResult);
}

void TDock::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  inherited::HandleMouseUp(point, ioResult);
  CancelTrackingTimer();
  TDock *anchor = GetGroupAnchor();
  const bool moved = moving_;
  if (moving_ || anchor->moving_) CompositeImage();
  for (TDock *dock : {this, groupParent_.Get(), anchor})
    if (dock) dock->moving_ = false;
  if (!IsAnimating() && IsExpanded()) StartDrawingItems();
  if (TDock *target = anchor->groupTrackingTarget_.Get()) {
    target->Group(anchor, anchor->groupEdge_, nullptr);
    target->SetGroupTracking(false);
    anchor->groupTrackingTarget_ = nullptr;
    anchor->groupEdge_ = 0;
    UDockItem::HideDockTag(true);
    Globals::DockModified();
  } else {
    // Let go over another dock (not as a tab onto a tab, which groups), the
    // dock stands beside it rather than over it; where it finds no room
    // beside it, the others make way.
    if (moved) {
      if (KeepClearOfDocks())
        Globals::DockModified();
      else
        KeepDocksApart(GetLayer(), this);
    }
    if (ioResult == kSpriteEventNotHandled)
      if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->SimulateMouseHover();
  }
}

void TDock::HandleMouseClicked(CGPoint point, int32_t &ioResult) {
  inherited::HandleMouseClicked(point, ioResult);
  if (ioResult != kSpriteEventNotHandled) return;
  SetCollapsed(!IsCollapsed(), true);
  Globals::DockModified();
}

void TDock::HandleMouseDragged(CGPoint delta, CGPoint point, int32_t &ioResult) {
  RestartTrackingTimer();
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (canvas && canvas->CursorState().subviewFocusResigned) return;
  if (IsAnimating()) {
    ioResult = kSpriteEventHandled;
    return;
  }
  ClearHover();
  if (!moving_ && !IsCollapsed()) {
    // An item under the pointer may start a drag of its own.
    inherited::HandleMouseDragged(delta, point, ioResult);
    if (ioResult == kSpriteEventHandled) return;
  }
  UDockItem::HideDockTag(true);
  HideMagnification();
  GiveFocus();
  if (!moving_) StopDrawingItems();
  if (IsTab())
    GetGroupAnchor()->MoveTab(delta);
  else if (!IsGroup())
    Move(delta);
  ioResult = kSpriteEventHandled;
}
