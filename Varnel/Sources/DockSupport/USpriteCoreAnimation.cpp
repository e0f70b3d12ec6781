/*
 * Runs fades, moves and resizes of layers in one transparent, click-through window laid over the
 * main screen. Callers use the CALayerSpriteCoreAnimation functions, which convert canvas
 * coordinates where needed and pass the work to the shared controller, so a controller must exist
 * first. The controller puts layers into a main layer made on demand, sets their final values and
 * adds an animation group that carries its delegate and clean-up as keyed values. When a group
 * finishes, animationDidStop reads those values, removes the layer if asked, and drops the main
 * layer once it is empty, which takes the window off screen. Meanwhile the view keeps the window
 * only as large as what is drawn.
 */
#include "DockSupport/USpriteCoreAnimation.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>

#include "CocoaUtilities.h"
#include "NSObjectWrapper.h"
#include "SCGlobals.h"
#include "SCSprite.h"
#include "SCView.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Values stored on an animation group under these keys travel with it to the start and stop
// callbacks, so the controller needs no table of running animations.
const char *const kSpriteCoreAnimationLayerKey = "TSpriteCoreAnimation.layer";
const char *const kSpriteCoreAnimationDelegateKey = "TSpriteCoreAnimation.delegate";
const char *const RemoveAfterAnimationLayerKey = "RemoveAfterAnimationLayerKey";

namespace {

// The level of the window server's overlay key; the application raises it to
// one above the dock window once the overlay exists.
constexpr NSWindowLevel kOverlayWindowLevel = 102;

TSpriteCoreAnimation *gSharedController = nullptr;

// Yields null when no delegate was stored, when the wrapped object is gone, or when it does not
// implement the interface. Callers can therefore pass any TObject as delegate.
ISpriteCoreAnimationDelegate *DelegateOf(CAAnimation *animation) {
  NSObject *value = animation->valueForKey(kSpriteCoreAnimationDelegateKey);
  auto *wrapper = value ? value->as<NSObjectWrapper>() : nullptr;
  TObject *object = wrapper ? wrapper->wrappedObject() : nullptr;
  return dynamic_cast<ISpriteCoreAnimationDelegate *>(object);
}

CGFloat MainScreenScale() {
  NSScreen *screen = NSScreen::mainScreen();
  return screen ? screen->backingScaleFactor() : 1.0;
}

// With no screen the space has no size. GrownCover then clips everything away and the cover stays
// empty.
NSRect MainScreenFrame() {
  NSScreen *screen = NSScreen::mainScreen();
  return screen ? screen->frame() : NSMakeRect(0, 0, 0, 0);
}

}  // namespace

// The root layer sits at the origin whatever the screen's position is. Only space_ keeps the
// screen's origin, which applyCover adds when it places the window.
TSpriteCoreAnimationView::TSpriteCoreAnimationView(NSRect frame) : NSView(frame), space_(frame) {
  root_ = static_cast<CALayer *>(CALayer::layer()->retain());
  root_->setFrame(NSMakeRect(0, 0, frame.size.width, frame.size.height));
  root_->setHost(this);
}

TSpriteCoreAnimationView::~TSpriteCoreAnimationView() {
  // Cuts the layer's pointer back to this view first, since others may still hold the layer after
  // the release.
  root_->setHost(nullptr);
  root_->release();
}

namespace {

// What a cover that grows keeps beyond what it must hold, at the least.
constexpr CGFloat kCoverMargin = 32;

// One axis of a cover: [low, high) grown to hold [from, to), inside [0, limit).
void GrowSpan(CGFloat &low, CGFloat &high, CGFloat from, CGFloat to, CGFloat limit) {
  // The slack is half the span to be held, at least kCoverMargin, so that a moving layer does not
  // resize the window at every step. With [100, 200) covered, [150, 260) needed and a limit of
  // 1000, the slack is (260 - 100) / 2 = 80: the high end becomes 340 and the low end stays at
  // 100.
  const CGFloat slack = std::max(kCoverMargin, (std::max(high, to) - std::min(low, from)) / 2);
  if (from < low) low = std::max<CGFloat>(0, std::floor(from - slack));
  if (to > high) high = std::min(limit, std::ceil(to + slack));
}

// An empty rectangle is skipped because a plain union would still stretch to its origin.
CGRect UnionOfDrawn(CGRect a, CGRect b) { return CGRectIsEmpty(b) ? a : CGRectUnion(a, b); }

}  // namespace

// The cover never shrinks here: a need that is empty, off the space or already covered returns it
// unchanged.
NSRect TSpriteCoreAnimationView::GrownCover(NSRect covered, NSRect needed, NSSize space) {
  needed = CGRectIntersection(CGRectStandardize(needed), NSMakeRect(0, 0, space.width, space.height));
  if (CGRectIsEmpty(needed)) return covered;
  if (!NSIsEmptyRect(covered) && NSContainsRect(covered, needed)) return covered;
  // An empty cover falls short on every side.
  const bool empty = NSIsEmptyRect(covered);
  // The infinities make both tests in GrowSpan true, while its min and max reduce to the needed
  // span. A need of [10, 20) gets a slack of 32 and becomes [0, 52), cut off at zero.
  const CGFloat inf = std::numeric_limits<CGFloat>::infinity();
  CGFloat x0 = empty ? inf : NSMinX(covered), x1 = empty ? -inf : NSMaxX(covered);
  CGFloat y0 = empty ? inf : NSMinY(covered), y1 = empty ? -inf : NSMaxY(covered);
  GrowSpan(x0, x1, NSMinX(needed), NSMaxX(needed), space.width);
  GrowSpan(y0, y1, NSMinY(needed), NSMaxY(needed), space.height);
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}

// Looks at the visible layers two levels below the root and returns CGRectNull if none draws
// anything. Both the layer's own frame and its drawn extent count, as the latter may reach
// further.
NSRect TSpriteCoreAnimationView::contentExtent() const {
  NSRect extent = CGRectNull;
  for (const CALayer *container : root_->sublayers()) {
    const CGRect frame = container->frame(), bounds = container->bounds();
    // Takes a layer from its container's coordinates to the root's. With a container frame at x =
    // 10 and bounds starting at x = 4, a layer at x = 20 lies at 26.
    const CGFloat dx = frame.origin.x - bounds.origin.x, dy = frame.origin.y - bounds.origin.y;
    for (const CALayer *layer : container->sublayers()) {
      if (layer->isHidden()) continue;
      const CGRect drawn = UnionOfDrawn(UnionOfDrawn(CGRectNull, layer->frame()), layer->drawnExtent());
      if (!CGRectIsNull(drawn)) extent = CGRectUnion(extent, CGRectOffset(drawn, dx, dy));
    }
  }
  return extent;
}

// The window's frame follows the cover; the view's bounds keep the space's
// coordinates, so that layers and conversions never see the window move.
void TSpriteCoreAnimationView::applyCover(NSRect covered) {
  covered_ = covered;
  // A window has a size: an empty cover is a pixel in the corner, drawn by nothing.
  const NSRect shown = NSIsEmptyRect(covered) ? NSMakeRect(0, 0, 1, 1) : covered;
  if (NSWindow *w = window())
    w->setFrame(NSMakeRect(space_.origin.x + shown.origin.x, space_.origin.y + shown.origin.y, shown.size.width,
                           shown.size.height),
                false);
  // The view fills the window while its bounds start at the cover's origin. For a space at (1920,
  // 0) and a cover at (100, 50), the window goes to (2020, 50) and the view's lower corner still
  // has the coordinates (100, 50). The bounds are set last so that resizing the frame cannot alter
  // them.
  setFrame(NSMakeRect(0, 0, shown.size.width, shown.size.height));
  setBounds(shown);
}

void TSpriteCoreAnimationView::setSpace(NSRect space) {
  space_ = space;
  root_->setFrame(NSMakeRect(0, 0, space.size.width, space.size.height));
  // Starting from an empty cover fits the window to the present content in the new space, so this
  // call can also make it smaller.
  applyCover(GrownCover(NSZeroRect, contentExtent(), space.size));
}

void TSpriteCoreAnimationView::uncover() {
  if (!NSIsEmptyRect(covered_)) applyCover(NSZeroRect);
}

void TSpriteCoreAnimationView::drawRect(NSRect dirtyRect) {
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  if (context) root_->renderInContextDirtyRect(context->CGContext(), dirtyRect);
}

void TSpriteCoreAnimationView::layerTreeNeedsDisplayInRect(CALayer *, CGRect rect) {
  // The cover grows before the rectangle is marked, as a part outside the view's bounds would not
  // be drawn.
  const NSRect covered = GrownCover(covered_, contentExtent(), space_.size);
  if (!NSEqualRects(covered, covered_)) applyCover(covered);
  setNeedsDisplayInRect(rect);
}

TSpriteCoreAnimation *TSpriteCoreAnimation::sharedController() { return gSharedController; }

TSpriteCoreAnimation::TSpriteCoreAnimation(TSpriteCanvasProtocol *canvas)
    : NSWindowController(nullptr), canvas_(canvas) {
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 0, 0), NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
  window->setOverlay(true);
  window->setBackgroundColor(NSColor::clearColor());
  window->setOpaque(false);
  window->setHasShadow(false);
  window->setLevel(kOverlayWindowLevel);
  window->setIgnoresMouseEvents(true);
  window->setInputShape({});
  window->setReleasedWhenClosed(false);
  auto *content = new TSpriteCoreAnimationView(NSMakeRect(0, 0, 0, 0));
  window->setContentView(content);
  // The window holds the view from here on, and root_ below is borrowed from it, so it is valid
  // only as long as the view is.
  content->release();
  root_ = content->layer();
  setWindow(window);
  window->release();
  window->setWindowController(this);
  // The newest controller becomes the shared one. The destructor clears the pointer only if it
  // still names the controller being destroyed.
  gSharedController = this;

  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &TSpriteCoreAnimation::applicationDidChangeScreenParameters,
      NSApplicationDidChangeScreenParametersNotification, nullptr);
  // Needs the window with its content view in place, since the view resizes its window through
  // applyCover.
  content->setSpace(MainScreenFrame());
}

TSpriteCoreAnimation::~TSpriteCoreAnimation() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (gSharedController == this) gSharedController = nullptr;
  if (mainLayer_) {
    mainLayer_->removeFromSuperlayer();
    mainLayer_->release();
  }
  // The window may outlive this controller and must not keep a pointer to it.
  if (window()) window()->setWindowController(nullptr);
}

TSpriteCoreAnimationView *TSpriteCoreAnimation::view() const {
  return static_cast<TSpriteCoreAnimationView *>(window()->contentView());
}

void TSpriteCoreAnimation::applicationDidChangeScreenParameters(NSNotification *) {
  view()->setSpace(MainScreenFrame());
}

void TSpriteCoreAnimation::showWindow(NSObject *) {
  wanted_ = true;
  updateMapping();
}

void TSpriteCoreAnimation::hideWindow() {
  wanted_ = false;
  updateMapping();
}

// The overlay is unmapped while it has nothing to show, so that an idle dock
// costs the compositor nothing.
void TSpriteCoreAnimation::updateMapping() {
  NSWindow *overlay = window();
  // Both conditions are needed: a wanted window stays off screen until reloadMainLayer gives it
  // something to show, and hideWindow keeps it off even while layers exist.
  const bool show = wanted_ && mainLayer_;
  if (show && !overlay->isVisible()) overlay->orderFrontRegardless();
  else if (!show && overlay->isVisible()) overlay->orderOut(nullptr);
  // Emptied, it covers nothing until something draws again.
  if (!mainLayer_) view()->uncover();
}

// Does nothing while a main layer exists, so addLayer can call it each time. The reference taken
// here is given up in animationDidStop or in the destructor.
void TSpriteCoreAnimation::reloadMainLayer() {
  if (mainLayer_) return;
  mainLayer_ = static_cast<CALayer *>(CALayer::layer()->retain());
  mainLayer_->setFrame(root_->bounds());
  root_->insertSublayerAtIndex(mainLayer_, unsigned(root_->sublayers().size()));
  updateMapping();
}

void TSpriteCoreAnimation::addLayer(CALayer *layer) {
  reloadMainLayer();
  mainLayer_->addSublayer(layer);
}

// Clears the caller's pointer, because leaving the superlayer may free the layer. Callers that
// still need their own pointer pass a copy.
void TSpriteCoreAnimation::removeLayer(CALayer *&layer) {
  if (layer) layer->removeFromSuperlayer();
  layer = nullptr;
}

bool TSpriteCoreAnimation::isEmpty() const { return !mainLayer_ || mainLayer_->sublayers().empty(); }

NSRect TSpriteCoreAnimation::convertRectFromView(NSRect rect, NSView *view) const {
  NSWindow *from = view ? view->window() : nullptr;
  if (!from) return rect;
  // Goes from the view to its window, to the screen, to the overlay window and into the overlay
  // view, whose shifted bounds give coordinates of the whole space. A view without a window has no
  // place on screen, and its rectangle comes back unchanged.
  const NSRect inWindow = view->convertRectToView(rect, nullptr);
  const NSRect onScreen = from->convertRectToScreen(inWindow);
  const NSRect inOverlay = window()->convertRectFromScreen(onScreen);
  return this->view()->convertRectFromView(inOverlay, nullptr);
}

NSRect TSpriteCoreAnimation::convertRectFromCanvas(NSRect rect) const {
  if (!canvas_) return rect;
  return convertRectFromView(canvas_->ConvertRectToView(rect), canvas_->GetView());
}

NSPoint TSpriteCoreAnimation::convertPointFromCanvas(NSPoint point) const {
  return convertRectFromCanvas(NSMakeRect(point.x, point.y, 1, 1)).origin;
}

// The controller is the group's delegate so that clean-up always passes through it; the caller's
// own delegate is attached in addGroup. Callers set the layer's final value themselves, as the
// layer falls back to it when the group ends.
CAAnimationGroup *TSpriteCoreAnimation::makeGroup(const char *keyPath, const CAValue &from, const CAValue &to,
                                                  CFTimeInterval duration) {
  CABasicAnimation *property = CABasicAnimation::animationWithKeyPath(keyPath);
  property->setFromValue(from);
  property->setToValue(to);
  CAAnimationGroup *group = CAAnimationGroup::animation();
  group->setAnimations({property});
  group->setDelegate(this);
  group->setDuration(duration);
  group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn));
  return group;
}

void TSpriteCoreAnimation::addGroup(CALayer *layer, CAAnimationGroup *group, const std::string &key,
                                    TObject *delegate) {
  // The delegate is stored before the group is added, so that the callbacks can find it.
  // HandleAnimationWillStart is called directly and gets the controller, whereas the later
  // callbacks get the animation.
  if (delegate) group->setValueForKey(NSObjectWrapper::wrapperWithObject(delegate), kSpriteCoreAnimationDelegateKey);
  layer->addAnimationForKey(group, key);
  if (auto *listener = dynamic_cast<ISpriteCoreAnimationDelegate *>(delegate))
    listener->HandleAnimationWillStart(this);
}

void TSpriteCoreAnimation::presentLayer(CALayer *layer, NSPoint origin, CFTimeInterval duration, TObject *delegate) {
  // A second present during a running one is ignored entirely, including its new origin.
  if (CALayerSpriteCoreAnimation::containsAnimationKey(layer, "present")) return;
  // A running dismiss stops where it is drawn now, and the fade back in
  // starts from there rather than from the dismiss's end value.
  const CGFloat current = layer->presentationValueForKeyPath("opacity").number;
  CATransaction::begin();
  CATransaction::setDisableActions(true);
  layer->setFrame(NSMakeRect(origin.x, origin.y, layer->frame().size.width, layer->frame().size.height));
  if (duration == 0) layer->setOpacity(1);
  if (!layer->superlayer()) addLayer(layer);
  layer->removeAllAnimations();
  CATransaction::commit();
  // A layer whose opacity is already 1, the default of a new layer, appears without a fade. To be
  // faded in it must come with a lower opacity, such as the 0 that dismissLayer leaves.
  if (duration == 0 || layer->opacity() == 1) return;

  CAAnimationGroup *group = makeGroup("opacity", current, CGFloat(1), duration);
  group->setValueForKey(layer, kSpriteCoreAnimationLayerKey);
  layer->setOpacity(1);
  addGroup(layer, group, "present", delegate);
}

void TSpriteCoreAnimation::dismissLayer(CALayer *layer, CFTimeInterval duration, bool remove, TObject *delegate) {
  // A layer that is not attached has nothing to fade, and a dismiss already running is left to
  // finish, even if this call asks for a duration of 0.
  if (!layer->superlayer() || CALayerSpriteCoreAnimation::containsAnimationKey(layer, "dismiss")) return;
  if (duration == 0) {
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setOpacity(0);
    CATransaction::commit();
    if (remove) {
      CALayer *removed = layer;
      removeLayer(removed);
    }
    return;
  }
  const CGFloat current = layer->presentationValueForKeyPath("opacity").number;
  CAAnimationGroup *group = makeGroup("opacity", current, CGFloat(0), duration);
  group->setValueForKey(layer, kSpriteCoreAnimationLayerKey);
  // The layer itself is the value, so animationDidStop knows what to remove. If the group is cut
  // short the value is never used and the layer stays.
  if (remove) group->setValueForKey(layer, RemoveAfterAnimationLayerKey);
  layer->setOpacity(0);
  addGroup(layer, group, "dismiss", delegate);
}

void TSpriteCoreAnimation::moveLayer(CALayer *layer, CGFloat dx, CGFloat dy, CFTimeInterval duration,
                                     TObject *delegate) {
  // Adding a layer that is already there moves it to the end of the sublayers, and so in front of
  // its siblings at the same depth.
  addLayer(layer);
  const CGRect frame = layer->frame();
  if (duration == 0) {
    layer->setFrame(NSOffsetRect(frame, dx, dy));
    return;
  }
  // Starts from the model position, not from where a running animation draws the layer. At (50,
  // 50) with dx = 20 and dy = 0 the group runs to (70, 50), and shifting the frame by the same
  // amount leaves the model there.
  const CGPoint from = layer->position();
  CAAnimationGroup *group = makeGroup("position", from, CGPointMake(from.x + dx, from.y + dy), duration);
  group->setValueForKey(layer, kSpriteCoreAnimationLayerKey);
  layer->setFrame(NSOffsetRect(frame, dx, dy));
  addGroup(layer, group, "move", delegate);
}

void TSpriteCoreAnimation::resizeLayer(CALayer *layer, NSRect rect, CFTimeInterval duration,
                                       bool removeAfterCompletion) {
  addLayer(layer);
  if (duration == 0) {
    layer->setFrame(rect);
    if (removeAfterCompletion) {
      CALayer *removed = layer;
      removeLayer(removed);
    }
    return;
  }
  CALayer *drawn = layer->presentationLayer();
  // Starts from the size on screen, so a resize that replaces a running one does not jump. The
  // group animates only the size: the bounds keep their origin, and the new place comes from
  // setFrame.
  const CGRect from = (drawn ? drawn : layer)->bounds();
  CAAnimationGroup *group = makeGroup("bounds", from, CGRectMake(from.origin.x, from.origin.y, rect.size.width,
                                                                 rect.size.height), duration);
  if (removeAfterCompletion) group->setValueForKey(layer, RemoveAfterAnimationLayerKey);
  layer->setFrame(rect);
  addGroup(layer, group, "resize", nullptr);
}

CALayer *TSpriteCoreAnimation::resizeSpriteView(TSpriteView *view, NSRect rect, CFTimeInterval duration,
                                                bool removeAfterCompletion) {
  CALayer *layer = CALayer::layer();
  layer->setFrame(NSIntegralRect(convertRectFromCanvas(view->GetCanvasFrame())));
  layer->setOpaque(false);
  rect = NSIntegralRect(rect);
  const CGFloat scale = MainScreenScale();
  // The image is made at the final size in pixels, so that it is sharp when the resize ends: a
  // target of 64 by 64 at a scale of 2 gives 128 by 128. Without an image the layer is still
  // resized, but empty.
  if (CGImageRef image = view->CopyImageFromComposite(CGSizeMake(rect.size.width * scale, rect.size.height * scale))) {
    layer->setContents(image);
    CGImageRelease(image);
  }
  layer->setZPosition(0);
  layer->setContentsScale(scale);
  // The target is in canvas coordinates until this line. With a duration of 0 and removal asked
  // for, the returned layer is already detached.
  resizeLayer(layer, NSIntegralRect(convertRectFromCanvas(rect)), duration, removeAfterCompletion);
  return layer;
}

void TSpriteCoreAnimation::animationDidStart(CAAnimation *animation) {
  if (ISpriteCoreAnimationDelegate *delegate = DelegateOf(animation)) delegate->HandleAnimationDidStart(animation);
  window()->setAlphaValue(1.0);
}

void TSpriteCoreAnimation::animationDidStop(CAAnimation *animation, bool finished) {
  // An animation cut short (a present replacing a dismiss) leaves its layer.
  if (!finished) return;
  // Removing the layer below may release its animations, so this one is kept alive until the last
  // line.
  animation->retain();
  // Called before the clean-up, so a delegate that adds another layer here keeps the main layer
  // and the window in use.
  if (ISpriteCoreAnimationDelegate *delegate = DelegateOf(animation)) delegate->HandleAnimationDidStop(animation);
  NSObject *value = animation->valueForKey(RemoveAfterAnimationLayerKey);
  if (CALayer *layer = value ? value->as<CALayer>() : nullptr) removeLayer(layer);
  if (mainLayer_ && mainLayer_->sublayers().empty()) {
    CALayer *dropped = mainLayer_;
    // Cleared before updateMapping, which goes by this pointer to take the window off screen and
    // to empty its cover.
    mainLayer_ = nullptr;
    dropped->removeFromSuperlayer();
    dropped->release();
    updateMapping();
  }
  animation->release();
}

namespace CALayerSpriteCoreAnimation {

namespace {

TSpriteCoreAnimation *Controller() {
  TSpriteCoreAnimation *controller = TSpriteCoreAnimation::sharedController();
  if (!controller) CocoaUtilities::Fatal("TSpriteCoreAnimation is not allocated.");
  return controller;
}

}  // namespace

bool containsAnimationKey(CALayer *layer, const std::string &key) {
  // Called only for its check: using any of these functions without a controller is a fatal error,
  // even where the controller is not needed.
  Controller();
  return layer->animationForKey(key) != nullptr;
}

void presentAt(CALayer *layer, NSPoint point, CFTimeInterval duration, TObject *delegate) {
  TSpriteCoreAnimation *controller = Controller();
  // Rounding to whole units keeps the layer's image from being blurred between pixels.
  const NSRect rect = NSIntegralRect(controller->convertRectFromCanvas(NSMakeRect(point.x, point.y, 1, 1)));
  controller->presentLayer(layer, rect.origin, duration, delegate);
}

void dismissDuration(CALayer *layer, CFTimeInterval duration, bool remove, TObject *delegate) {
  Controller()->dismissLayer(layer, duration, remove, delegate);
}

void moveBy(CALayer *layer, CGFloat dx, CGFloat dy, CFTimeInterval duration, TObject *delegate) {
  Controller()->moveLayer(layer, dx, dy, duration, delegate);
}

void resizeTo(CALayer *layer, NSRect rect, CFTimeInterval duration, bool removeAfterCompletion) {
  TSpriteCoreAnimation *controller = Controller();
  controller->resizeLayer(layer, NSIntegralRect(controller->convertRectFromCanvas(rect)), duration,
                          removeAfterCompletion);
}

void updateImageWithComposite(CALayer *layer, TSpriteView *view, CFTimeInterval duration) {
  Controller();
  const CFTimeInterval previous = CATransaction::animationDuration();
  // A change of contents that the layer animates by itself takes its duration from the
  // transaction. The previous duration is put back at the end so that later changes are not
  // affected.
  CATransaction::setAnimationDuration(duration);
  const CGFloat scale = MainScreenScale();
  const CGSize size = layer->frame().size;
  if (CGImageRef image = view->CopyImageFromComposite(CGSizeMake(size.width * scale, size.height * scale))) {
    layer->setContents(image);
    CGImageRelease(image);
  }
  CATransaction::setAnimationDuration(previous);
}

}  // namespace CALayerSpriteCoreAnimation
