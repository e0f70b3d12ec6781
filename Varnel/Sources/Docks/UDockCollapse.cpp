// Collapsing a dock to its tab and expanding it again: the key-frame slide
// between its two places, the Core Animation slide that shows the motion when
// the overlay does the animating, the hooks around the change, one expanded
// auto-hiding dock at a time, and dragging a tab along its edge.

#include "Docks/UDockCollapse.h"

#include <AppKit/NSWindow.h>
#include <Foundation/NSTimer.h>
#include <QuartzCore/QuartzCore.h>

#include <algorithm>
#include <cmath>

#include "App/Globals.h"
#include "SCCanvas.h"
#include "Popovers/TDockInfoController.h"
#include "TResponderUnit.h"
#include "Docks/UDock.h"
#include "Items/UDockItem.h"

TOBJECT_IMPLEMENT(TCollapsingAnimationController)

using namespace UDock;

namespace {

constexpr double kExpandingAxis = 5000;
constexpr double kExpandSlide = 0.15;
constexpr double kCollapseSlide = 0.2;

bool CoreAnimationOn() { return PreferenceBoolean("coreAnimation", false); }
bool DockAnimationsOff() { return PreferenceBoolean("disableDockAnimations", false); }

// The nearest multiple of 8 (halves to even, as the grid always rounded).
double Snap(double v) { return std::nearbyint(v * 0.125) * 8; }

// How far the slide has come, 0 to 1; a slide without duration is done.
double Progress(TSpriteAnimator *animator) {
  const double duration = animator ? animator->GetDuration() : 0;
  if (!(duration > 0)) return 1;
  return std::clamp(animator->GetElapsedTime() / duration, 0.0, 1.0);
}

}  // namespace

// ---- TCollapsingAnimationController -----------------------------------------------------------------

TCollapsingAnimationController *TCollapsingAnimationController::Create(TDock *dock) {
  return CreateFor<TCollapsingAnimationController>(dock);
}

void TCollapsingAnimationController::Initialize() {
  inherited::Initialize();
  dock_ = dynamic_cast<TDock *>(GetSprite());
  if (TSpriteAnimator *animator = GetAnimator()) animator->SetDuration(DockAnimationsOff() ? 0 : kDuration);
}

void TCollapsingAnimationController::Slide(double fromOpacity, CGPoint to, double toOpacity, TMethod animating,
                                           TMethod ended) {
  TDock *dock = dock_.Get();
  TSpriteAnimator *animator = GetAnimator();
  if (!dock || !animator) return;
  animator->SetAnimatingAction(TResponder::DefineAction(animating, this));
  animator->SetEndedAction(TResponder::DefineAction(ended, this));
  TSpriteAnimationFrame *start = TSpriteAnimationFrame::Create();
  start->SetLocation(dock->GetLocation());
  start->SetOpacity(fromOpacity);
  animator->AppendFrame(start);
  start->Release();
  TSpriteAnimationFrame *end = TSpriteAnimationFrame::Create();
  end->SetLocation(to);
  end->SetOpacity(toOpacity);
  animator->AppendFrame(end);
  end->Release();
  Start();
}

void TCollapsingAnimationController::Collapse() {
  TDock *dock = dock_.Get();
  if (!dock) return;
  Slide(dock->GetOpacity(), dock->FindScreenPosition(true), 0,
        TMethod(&TCollapsingAnimationController::HandleCollapsingAnimation),
        TMethod(&TCollapsingAnimationController::HandleCollapsingEnded));
}

void TCollapsingAnimationController::Expand() {
  TDock *dock = dock_.Get();
  if (!dock) return;
  Slide(0, dock->FindScreenPosition(false), 1, TMethod(&TCollapsingAnimationController::HandleExpandingAnimation),
        TMethod(&TCollapsingAnimationController::HandleExpandingEnded));
}

// The tab fades in as the dock leaves and out as it comes.
void TCollapsingAnimationController::HandleCollapsingAnimation(TSpriteAnimator *animator) {
  if (TDock *dock = dock_.Get()) dock->SetTabOpacity(std::min(Progress(animator), dock->GetMaximumTabOpacity()));
}

void TCollapsingAnimationController::HandleExpandingAnimation(TSpriteAnimator *animator) {
  if (TDock *dock = dock_.Get()) dock->SetTabOpacity(std::max(1 - Progress(animator), 0.0));
}

// A slide stopped before its end (another slide took over, the dock went)
// changes no state: only a slide that arrived does.
void TCollapsingAnimationController::HandleCollapsingEnded(TSpriteAnimator *animator) {
  TDock *dock = dock_.Get();
  if (dock && animator && animator->DidTerminateNaturally()) dock->SetCollapsed(true, false);
}

void TCollapsingAnimationController::HandleExpandingEnded(TSpriteAnimator *animator) {
  TDock *dock = dock_.Get();
  if (!dock || !animator || !animator->DidTerminateNaturally()) return;
  // The dock still counts as collapsed here: the pointer must rest on its
  // tab (or a drag on its edge), or an auto-hiding dock folds up again at once.
  if (dock->IsAutoHiding() && !dock->BringsOut(dock->PointerLocation()))
    dock->SetCollapsed(true, true);
  else
    dock->SetCollapsed(false, false);
}

// ---- TDock: the change ----------------------------------------------------------------------------------

void TDock::HideMagnification() { TResponder::PostNotification(ShortString("TDock.hideAllMagnification")); }

bool TDock::IsAnimating() { return CoreAnimationOn() ? coreAnimating_ : TSprite::IsAnimating(); }

void TDock::SetCollapsed(bool collapsed, bool animate) {
  if (collapsed ? !HandleShouldCollapse() : !HandleShouldExpand()) return;
  // Opened from a fold for want of room, the dock takes its room first:
  // the docks beside it make way before it comes out.
  if (collapsed)
    DropClaim();
  else if (folded_)
    ClaimRoom();
  ClearHover();
  // A sliding dock shows its composite, which must hold the items.
  StopDrawingItems();
  if (animate) {
    // The running slide stops where it is; the new one starts from there.
    if (TSpriteAnimatorProtocol *running = GetAnimator()) running->Stop();
    TCollapsingAnimationController *controller = TCollapsingAnimationController::Create(this);
    if (CoreAnimationOn()) controller->SetAnimationDuration(0);
    if (IsFocused()) HideMagnification();
    if (collapsed) {
      HandleWillCollapse();
      controller->Collapse();
    } else {
      TTypeDictionary *info = TTypeDictionary::Create();
      info->SetPointerValue("dock", this);
      TResponder::PostNotification(ShortString("TDock.dockWillExpand"), info);
      info->Release();
      SetVerticalAxis(kExpandingAxis);
      if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->ProcessLoop();
      HandleWillExpand();
      controller->Expand();
    }
    // The running animator holds the controller from here on.
    controller->Release();
    return;
  }
  const bool old = collapsed_;
  collapsed_ = collapsed;
  // A dock that did not move has nothing to slide.
  if (old != collapsed && !DockAnimationsOff() && CoreAnimationOn()) SlideWithCoreAnimation();
  tabOpacity_ = collapsed ? GetMaximumTabOpacity() : 0;
  // The key-frame collapse fades the body out; an expanded dock shows it whole.
  if (!collapsed) SetOpacity(1);
  if (!GetCanvas()) return;
  Reposition();
  if (old == collapsed) return;
  if (collapsed)
    HandleDidCollapse();
  else
    HandleDidExpand();
}

// The dock's image slides in from beyond the edge (or out past it) in the
// overlay while the sprite already stands at its new place: hidden while it
// expands, showing its tab while it collapses.
void TDock::SlideWithCoreAnimation() {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  if (!canvas) return;
  const bool expanded = IsExpanded();
  // The image of the dock as it will stand: a collapsed dock's composite is
  // of its tab state.
  if (expanded) CompositeImage();
  CGImageRef image = GetImage();
  if (!image) return;
  TSpriteCoreAnimation *overlay = Globals::SetupSpriteAnimation(canvas);
  if (!overlay) return;
  if (expanded) coreAnimating_ = true;
  CALayer *layer = CALayer::layer();
  layer->setOpaque(false);
  layer->setContents(image);
  CATransaction::begin();
  const double scale = std::max(canvas->GetBackingScaleFactor(), 1.0);
  const CGPoint l = GetLocation();
  CGRect r = CGRectMake(l.x, l.y, CGImageGetWidth(image) / scale, CGImageGetHeight(image) / scale);
  const CGRect background = GetBackgroundFrame();
  const double w = background.size.width, h = background.size.height;
  // Canvas offsets of the start, and the move in the overlay's unflipped
  // coordinates (y up).
  double sx = 0, sy = 0, dx = 0, dy = 0;
  switch (orientation_) {
    case kDockOrientationLeft: sx = expanded ? -w : w, dx = expanded ? w : -w; break;
    case kDockOrientationRight: sx = expanded ? w : -w, dx = expanded ? -w : w; break;
    case kDockOrientationTop: sy = expanded ? -h : h, dy = expanded ? -h : h; break;
    case kDockOrientationBottom: sy = expanded ? h : -h, dy = expanded ? h : -h; break;
    default: break;
  }
  r = CGRectOffset(r, sx, sy);
  layer->setFrame(overlay->convertRectFromCanvas(r));
  CALayerSpriteCoreAnimation::moveBy(layer, dx, dy, expanded ? kExpandSlide : kCollapseSlide, this);
  CATransaction::commit();
  if (expanded) SetHidden(true);
}

void TDock::HandleAnimationWillStart(TSpriteCoreAnimation *) { coreAnimating_ = true; }

void TDock::HandleAnimationDidStop(CAAnimation *animation) {
  coreAnimating_ = false;
  NSObject *value = animation ? animation->valueForKey(kSpriteCoreAnimationLayerKey) : nullptr;
  if (CALayer *layer = value ? value->as<CALayer>() : nullptr) {
    if (IsCollapsed()) {
      layer->removeFromSuperlayer();
    } else {
      // The dock shows again in the next frame: the layer stays until then,
      // so that nothing flickers in between.
      layer->retain();
      NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0, false, [layer](NSTimer *) {
        layer->removeFromSuperlayer();
        layer->release();
      });
    }
  }
  SetHidden(false);
  SetNeedsDisplay();
  if (TSpriteCanvasProtocol *canvas = GetCanvas()) {
    canvas->ProcessLoop();
    // Drawn now, so that the window takes the pointer over the dock again
    // before the pointer is looked at: a hover found before that would
    // never hear of the pointer leaving.
    canvas->FlushWindow();
    canvas->SimulateMouseHover();
  }
}

// ---- TDock: hooks ---------------------------------------------------------------------------------------

// The settings popover keeps its dock open.
bool TDock::HandleShouldCollapse() { return !TDockInfoController::IsEditing(this); }

// A faded-out dock window shows nothing that could expand.
bool TDock::HandleShouldExpand() {
  TSpriteCanvasProtocol *canvas = GetCanvas();
  NSWindow *window = canvas ? canvas->GetWindow() : nullptr;
  return !window || window->alphaValue() >= 1.0;
}

void TDock::HandleWillExpand() {
  expanding_ = true;
  UDockItem::HideDockTag(false);
}

void TDock::HandleDidExpand() {
  expanding_ = false;
  SetVerticalAxis(kFrontAxis);
  // The key-frame slide alone shows no names beside the items.
  if (DockAnimationsOff() || CoreAnimationOn()) RestorePersistentTags();
  if (TSprite::IsHoverTarget()) StartDrawingItems();
  if (!IsTrackingDrag() && TSprite::IsHoverTarget())
    if (TSpriteCanvasProtocol *canvas = GetCanvas()) canvas->SimulateMouseHover();
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetPointerValue("dock", this);
  TResponder::PostNotification(ShortString("TDock.dockExpanded"), info);
  info->Release();
}

void TDock::HandleWillCollapse() {
  // A collapse ends an expansion that was still on its way.
  expanding_ = false;
  UDockItem::HideDockTag(true);
  ClearHover();
  HidePersistentTags();
}

void TDock::HandleDidCollapse() {
  HideMagnification();
  HidePersistentTags();
  StopDrawingItems();
}

void TDock::HandleDockWillExpand(TNotification *notification) {
  auto *info = dynamic_cast<TTypeDictionary *>(static_cast<TObject *>(notification));
  if (!info || info->GetPointerValue("dock") == this || !GetCanvas()) return;
  UpdateAxis();
  if (IsAutoHiding() && (IsExpanded() || expanding_)) SetCollapsed(true, true);
}

// ---- TDock: dragging the tab ----------------------------------------------------------------------------

void TDock::TrackGroupTarget() {
  int64_t edge = 0;
  TDock *target = FindDockForGrouping(edge);
  TDock *old = groupTrackingTarget_.Get();
  if (!target) {
    if (old) old->SetGroupTracking(false);
    groupTrackingTarget_ = nullptr;
    groupEdge_ = 0;
    return;
  }
  if (target->IsHidden()) return;
  if (old && old != target) old->SetGroupTracking(false);
  groupTrackingTarget_ = target;
  groupEdge_ = edge;
  target->SetGroupTracking(true);
  target->ShowGroupTrackingTag(this);
}

// A tab at a dock that touches an end of its edge first slides inside the
// dock, between that end and the dock's middle; past the middle the whole
// dock follows the pointer along the edge.
void TDock::MoveTab(CGPoint delta) {
  if (!IsGroup()) TrackGroupTarget();
  const bool snap = PreferenceBoolean("snapToGrid", true);
  const bool vertical = IsVertical();
  const CGPoint mouse = TSpriteCanvas::MouseLocation();
  const CGPoint local = ConvertPointToLocal(mouse);
  const CGRect title = GetTitleFrame();
  if (!moving_) {
    grabOffset_ = CGPointMake(local.x - title.origin.x, local.y - title.origin.y);
    if (snap) grabOffset_ = CGPointMake(Snap(grabOffset_.x), Snap(grabOffset_.y));
  }
  moving_ = true;
  double p = vertical ? local.y : local.x;
  if (snap) p = Snap(p);
  const double g = vertical ? grabOffset_.y : grabOffset_.x;
  const double extent = vertical ? title.size.height : title.size.width;
  const CGRect b = GetBounds(), f = GetFrame(), v = GetCanvas() ? GetCanvas()->GetViewRect() : CGRectZero;
  const double bMin = vertical ? CGRectGetMinY(b) : CGRectGetMinX(b);
  const double bMid = vertical ? CGRectGetMidY(b) : CGRectGetMidX(b);
  const double bMax = vertical ? CGRectGetMaxY(b) : CGRectGetMaxX(b);
  const double fMin = vertical ? CGRectGetMinY(f) : CGRectGetMinX(f);
  const double fMax = vertical ? CGRectGetMaxY(f) : CGRectGetMaxX(f);
  const double vMax = vertical ? CGRectGetMaxY(v) : CGRectGetMaxX(v);

  bool moves = false;
  double t = std::trunc(p - g);
  if (fMin == 0 && fMax == vMax) {
    if (t < bMin) t = std::trunc(bMin);
    if (bMax < t + extent) t = std::trunc(bMax - extent);
  } else if (fMin == 0) {
    if (t < bMin) t = std::trunc(bMin);
    if (t + extent / 2 > bMid) t = std::trunc(bMid - extent / 2), moves = true;
  } else if (fMax == vMax) {
    if (bMax < t + extent) t = std::trunc(bMax - extent);
    if (t + extent / 2 < bMid) t = std::trunc(bMid - extent / 2), moves = true;
  } else {
    moves = true;
  }
  if (!moves || fMin == 0 || fMax == vMax) SetTitlePosition(static_cast<int32_t>(t));

  if (moves) {
    if (snap) {
      const double titlePosition = GetTitlePosition();
      const CGPoint at = GetLocation();
      const double axis = (vertical ? Snap(mouse.y) - grabOffset_.y : Snap(mouse.x) - grabOffset_.x) - titlePosition;
      SetLocation(vertical ? CGPointMake(at.x, axis) : CGPointMake(axis, at.y));
    } else {
      MoveBy(vertical ? CGPointMake(0, delta.y) : CGPointMake(delta.x, 0));
    }
    if (vertical)
      ConstrainVertically();
    else
      ConstrainHorizantally();
    // The dock keeps its new place on this display, also through a
    // Reposition before it is drawn again.
    const CGRect moved = GetFrame();
    SetPosition(static_cast<int32_t>(std::trunc(vertical ? CGRectGetMidY(moved) : CGRectGetMidX(moved))));
  }
  SetNeedsDisplay();
  Globals::DockModified();
  ArrangeGroups();
}
