#include "DockSupport/UMagnification.h"

#include <cmath>

#include "SCCanvas.h"
#include "SCLayer.h"
#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"

TOBJECT_IMPLEMENT(TMagnifyingSprite)
TOBJECT_IMPLEMENT(TMagnifyingAnimationController)

namespace {

constexpr double kMagnifyingDuration = 0.15;

// The factor an item size scales the preference by; sizes not listed keep it.
double ItemSizeFactor(int32_t size) {
  switch (size) {
    case 16: return 0.8;
    case 24: return 0.7;
    case 32: return 0.5;
    case 48: return 0.4;
    case 64: return -0.1;
    case 92: return -0.2;
    case 128: return -0.4;
    default: return 0;
  }
}

}  // namespace

// ---- TMagnifyingSprite -------------------------------------------------------------------------

TMagnifyingSprite *TMagnifyingSprite::Create(TDockItemProtocol *item) {
  auto *sprite = new TMagnifyingSprite();
  sprite->item_ = item;
  sprite->RequestInitialization();
  return sprite;
}

void TMagnifyingSprite::Initialize() {
  inherited::Initialize();
  TDockItemProtocol *item = item_.Get();
  if (!item) return;
  SetFrame(item->GetCanvasFrame());
  SetVerticalAxis(2147483647);
  // The canvas's main layer, where the docks are; without a dock canvas
  // (a bare sprite canvas) the item's own layer.
  TScreenProtocol *screen = TScreenProtocol::SharedScreen();
  TSpriteLayerProtocol *layer = screen && screen->GetMainLayer() ? screen->GetMainLayer() : item->GetLayer();
  if (layer) SetLayer(layer);
}

bool TMagnifyingSprite::HitTest(CGPoint) { return false; }

void TMagnifyingSprite::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  if (TDockItemProtocol *item = item_.Get()) item->DrawMagnification(context, GetBounds());
}

// ---- TMagnifyingAnimationController ------------------------------------------------------------

TMagnifyingAnimationController *TMagnifyingAnimationController::Create(TDockItemProtocol *item) {
  auto *controller = new TMagnifyingAnimationController();
  controller->item_ = item;
  controller->RequestInitialization();
  return controller;
}

void TMagnifyingAnimationController::Initialize() {
  inherited::Initialize();
  // A fresh animator is made for each movement.
  SetReleaseAfterAnimation(false);
  ReleaseAnimator();
}

void TMagnifyingAnimationController::Deallocate() {
  Restore();
  inherited::Deallocate();
}

CGRect TMagnifyingAnimationController::MagnifiedFrameForItem(TDockItemProtocol *item) {
  double f = TScreen::Preferences()->GetFloatValue("magnification");
  const CGRect frame = item->GetCanvasFrame();
  if (TDockProtocol *dock = item->GetDock()) {
    const int32_t size = dock->GetItemSize();
    f += f * ItemSizeFactor(size);
    if (double(size) > dock->GetScaledItemSize()) f += f * 0.4;
  }
  const double d = std::trunc(frame.size.width * (f * 0.5));
  return CGRectInset(frame, -d, -d);
}

void TMagnifyingAnimationController::ReloadAnimator() {
  inherited::ReloadAnimator();
  TSpriteAnimator *animator = GetAnimator();
  animator->SetEnableQuartzGL(false);
  const bool instant = TScreen::Preferences()->GetBooleanValue("disableDockAnimations");
  animator->SetDuration(instant ? 0 : kMagnifyingDuration);
}

void TMagnifyingAnimationController::ReloadMagnifyingSprite() {
  TDockItemProtocol *item = item_.Get();
  if (!item) return;
  magnifyingSprite_ = TMagnifyingSprite::Create(item);
  SetSprite(magnifyingSprite_);
  // One pass of the frame loop puts the sprite in place before it moves.
  if (TSpriteCanvasProtocol *canvas = magnifyingSprite_->GetCanvas()) canvas->ProcessLoop();
}

void TMagnifyingAnimationController::Animate(CGRect to, TMethod ended) {
  TSpriteAnimator *animator = GetAnimator();
  animator->SetEndedAction(TResponder::DefineAction(ended, this));
  TSpriteAnimationFrame *start = TSpriteAnimationFrame::Create();
  start->SetAnchor(CGPointZero);
  start->SetFrame(magnifyingSprite_->GetFrame());
  animator->AppendFrame(start);
  start->Release();
  TSpriteAnimationFrame *end = TSpriteAnimationFrame::Create();
  end->SetFrame(to);
  animator->AppendFrame(end);
  end->Release();
  Start();
}

// Stops the running movement without its ended action: a shrink cut short by
// a magnify must not restore the item and take the sprite away, or the
// magnify would start over from the item's frame.
void TMagnifyingAnimationController::Interrupt() {
  if (!IsAnimating()) return;
  if (auto *running = dynamic_cast<TSpriteAnimator *>(magnifyingSprite_ ? magnifyingSprite_->GetAnimator() : nullptr))
    running->SetEndedAction(ResponderActionInfo());
  Stop();
}

void TMagnifyingAnimationController::Magnify() {
  TDockItemProtocol *item = item_.Get();
  if (!item) return;
  Interrupt();
  if (!magnifyingSprite_) ReloadMagnifyingSprite();
  if (!magnifyingSprite_) return;
  ReloadAnimator();
  item->SetHidden(true);
  item->SetNeedsDisplay();
  // From where the sprite is now: a magnify that interrupts a shrink goes on
  // from the partly shrunk frame instead of jumping back to the item's.
  Animate(MagnifiedFrameForItem(item), TMethod(&TMagnifyingAnimationController::HandleMagnifyingEnded));
}

void TMagnifyingAnimationController::Shrink() {
  TDockItemProtocol *item = item_.Get();
  if (!magnifyingSprite_ || !item) return;
  Interrupt();
  ReloadAnimator();
  Animate(item->GetCanvasFrame(), TMethod(&TMagnifyingAnimationController::HandleShrinkingEnded));
}

void TMagnifyingAnimationController::HandleMagnifyingEnded(TSpriteAnimator *) { ReleaseAnimator(); }

void TMagnifyingAnimationController::HandleShrinkingEnded(TSpriteAnimator *) {
  Restore();
  ReleaseAnimator();
}

void TMagnifyingAnimationController::Restore() {
  Stop();
  if (TDockItemProtocol *item = item_.Get(); item && item->IsHidden()) {
    item->SetHidden(false);
    item->SetNeedsDisplay();
  }
  if (TMagnifyingSprite *sprite = magnifyingSprite_) {
    magnifyingSprite_ = nullptr;
    // Off its layer (which lets go of the layer's reference), then ours.
    if (sprite->GetLayer()) RemoveSprite();
    else SetSprite(nullptr);
    sprite->Release();
  }
}

void TMagnifyingAnimationController::Redraw() {
  if (magnifyingSprite_) magnifyingSprite_->SetNeedsDisplay();
}
