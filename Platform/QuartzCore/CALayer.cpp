/*
 * Keeps a tree of retained layers holding the values callers set, and draws it with the values
 * that running animations show at a shared frame time. Setters store a value and send the changed
 * rectangle up the tree, converted parent by parent, to the root's host. One timer, alive only
 * while some layer animates, advances the frame time, drops finished animations and invalidates
 * old and new extents. Drawing takes its geometry from drawnGeometry, so animated values are not
 * written back to the model. Delegates are told after the layers have settled, because they may
 * change the tree.
 */
#include <QuartzCore/CALayer.h>

#include <QuartzCore/CAMediaTimingFunction.h>
#include <QuartzCore/Testing/CADisplayClockTesting.h>
#include <QuartzCore/Testing/CALayerTesting.h>
#include <QuartzCore/Private/CATransactionPrivate.h>

#include <CoreGraphics/CGPath.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGContext.h>

#include <algorithm>
#include <atomic>
#include <cmath>

// One animation in progress, timed from begin on the CACurrentMediaTime clock. Destroying an entry
// does not release its animation: whoever erases one must first hand its reference and completions
// to a Stop.
struct CALayer::Running {
  std::string key;
  CAAnimation *animation;  // retained
  CFTimeInterval begin;
  bool started = false;
  std::vector<std::shared_ptr<CATransactionCompletion>> completions;
};

namespace {

constexpr CFTimeInterval kFrameInterval = 1.0 / 60.0;

// Takes over the reference that Running held, so building one needs no retain; the loop that
// reports the stop gives it back.
struct Stop {
  CAAnimation *animation;  // retained until delivered
  bool finished;
  std::vector<std::shared_ptr<CATransactionCompletion>> completions;
};

// Tells delegates and transactions about stopped animations, after the layers
// are in their new state, so that a delegate may change the tree.
void deliver(std::vector<Stop> &stops) {
  for (Stop &stop : stops) {
    if (CAAnimationDelegate *delegate = stop.animation->delegate()) delegate->animationDidStop(stop.animation, stop.finished);
    for (auto &completion : stop.completions) completion->animationEnded();
    stop.animation->release();
  }
}

// Only the size of the bounds counts, not their origin. A 20 by 10 layer at position (50, 40) with
// anchor (0.5, 0.5) has its frame at (40, 35).
CGRect frameOf(CGRect bounds, CGPoint position, CGPoint anchor) {
  return CGRectMake(position.x - anchor.x * bounds.size.width, position.y - anchor.y * bounds.size.height,
                    bounds.size.width, bounds.size.height);
}

CGRect unionOf(CGRect a, CGRect b) {
  if (CGRectIsNull(a)) return b;
  if (CGRectIsNull(b)) return a;
  return CGRectUnion(a, b);
}

// A background under a shadow costs a blur each time it is drawn, and a
// layer that shows again and again (a tag going from item to item) draws
// the same few. Drawn at the same fraction of a device pixel, the same
// background gives the same pixels: the last few are kept as images, keyed
// by everything that decides them, and composited in one step.
struct ShadowedBackground {
  CGSize size;
  CGFloat radius;
  CGFloat color[4];
  size_t components;
  float shadowOpacity;
  CGFloat shadowRadius;
  CGSize shadowOffset;
  CGFloat scale;
  CGFloat fractionX, fractionY;  // of the device origin
  int margin;

  // The component counts are compared before the colours, so that std::equal reads only entries
  // filled on both sides. The margin is left out because it follows from the shadow's radius and
  // offset, which are compared.
  bool operator==(const ShadowedBackground &o) const {
    return size.width == o.size.width && size.height == o.size.height && radius == o.radius &&
           components == o.components && std::equal(color, color + components, o.color) &&
           shadowOpacity == o.shadowOpacity && shadowRadius == o.shadowRadius &&
           shadowOffset.width == o.shadowOffset.width && shadowOffset.height == o.shadowOffset.height &&
           scale == o.scale && fractionX == o.fractionX && fractionY == o.fractionY;
  }
};

void FillShadowedBackground(CGContextRef context, CGRect bounds, const ShadowedBackground &look, CGColorRef color) {
  CGContextSaveGState(context);
  CGColorRef shadow = CGColorCreateGenericGray(0, look.shadowOpacity);
  CGContextSetShadowWithColor(context, look.shadowOffset, look.shadowRadius, shadow);
  CGColorRelease(shadow);
  CGPathRef path = CGPathCreateWithRoundedRect(bounds, look.radius, look.radius, nullptr);
  CGContextAddPath(context, path);
  CGContextSetFillColorWithColor(context, color);
  CGContextFillPath(context);
  CGPathRelease(path);
  CGContextRestoreGState(context);
}

// Draws the background from a kept image, making it first when needed; false
// when the context's transform is not one an image can stand in for (turned,
// flipped or stretched).
bool DrawKeptShadowedBackground(CGContextRef context, CGRect bounds, ShadowedBackground look, CGColorRef color) {
  const CGAffineTransform m = CGContextGetCTM(context);
  if (m.b != 0 || m.c != 0 || !(m.a > 0) || m.a != m.d) return false;
  const size_t components = CGColorGetNumberOfComponents(color);
  if (components == 0 || components > 4) return false;
  const CGFloat *values = CGColorGetComponents(color);
  std::copy(values, values + components, look.color);
  look.components = components;
  look.scale = m.a;
  const CGRect device = CGRectApplyAffineTransform(bounds, m);
  if (!std::isfinite(device.origin.x) || !std::isfinite(device.origin.y)) return false;
  // For a device origin of 10.25 the whole pixel is 10 and the fraction 0.25. Only the fraction
  // enters the key, so a move by whole pixels finds the same image.
  const CGFloat left = std::floor(device.origin.x), bottom = std::floor(device.origin.y);
  look.fractionX = device.origin.x - left;
  look.fractionY = device.origin.y - bottom;
  // The shadow's offset and blur are in device pixels; the blur reaches
  // three of its deviations (half its radius each) and a little more.
  look.margin = int(std::ceil(2 * std::max<CGFloat>(look.shadowRadius, 0) +
                              std::max(std::fabs(look.shadowOffset.width), std::fabs(look.shadowOffset.height)))) +
                2;
  // With shadow radius 4 and offset (0, -2) the margin is 2 * 4 + 2 + 2 = 12, so a 150-pixel width
  // at fraction 0.25 needs 151 + 24 = 175 pixels.
  const int width = int(std::ceil(look.fractionX + device.size.width)) + 2 * look.margin;
  const int height = int(std::ceil(look.fractionY + device.size.height)) + 2 * look.margin;
  // The product is taken in double because two large ints could overflow. Above four million
  // pixels no image is made and the caller fills directly.
  if (width <= 0 || height <= 0 || double(width) * height > 4e6) return false;

  struct Kept {
    ShadowedBackground look;
    CGImageRef image;
  };
  static std::vector<Kept> kept;  // most recently used last
  auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept &k) { return k.look == look; });
  CGImageRef image = nullptr;
  if (found != kept.end()) {
    // The entry is copied before the erase, which invalidates found. Moving it to the back leaves
    // the least recently used at the front.
    Kept hit = *found;
    kept.erase(found);
    kept.push_back(hit);
    image = hit.image;
  } else {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef bitmap = CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, size_t(width) * 4, space,
                                                kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGColorSpaceRelease(space);
    if (!bitmap) return false;
    // Points pass through these three transforms in reverse order: the bounds' origin goes to
    // zero, is scaled, then lands margin plus fraction in from the bitmap's corner, matching its
    // place within a device pixel.
    CGContextTranslateCTM(bitmap, look.margin + look.fractionX, look.margin + look.fractionY);
    CGContextScaleCTM(bitmap, look.scale, look.scale);
    CGContextTranslateCTM(bitmap, -bounds.origin.x, -bounds.origin.y);
    FillShadowedBackground(bitmap, bounds, look, color);
    image = CGBitmapContextCreateImage(bitmap);
    CGContextRelease(bitmap);
    if (!image) return false;
    // Room is made before the new entry goes in, so the list never exceeds 32. An entry owns its
    // image, hence the release.
    if (kept.size() >= 32) {
      CGImageRelease(kept.front().image);
      kept.erase(kept.begin());
    }
    kept.push_back({look, image});
  }
  // The image's pixels lie on the device's: its corner in user space.
  const CGFloat x = (left - look.margin - m.tx) / m.a, y = (bottom - look.margin - m.ty) / m.d;
  // Dividing by the scale undoes the transform, so one image pixel covers one device pixel. With
  // scale 2, left 10, margin 12 and no translation, x is (10 - 12) / 2 = -1.
  CGContextDrawImage(context, CGRectMake(x, y, width / m.a, height / m.d), image);
  return true;
}

}  // namespace

// State shared by all layers, held in function statics. startAnimating creates the timer with the
// first layer listed, and stopAnimating drops it with the last.
struct CALayer::Private {
  // The layers with running animations (not retained: a layer leaves the list
  // before it is freed) and the one timer that moves them.
  static std::vector<CALayer *> &animating() {
    static std::vector<CALayer *> layers;
    return layers;
  }
  static NSTimer *&timer() {
    static NSTimer *t = nullptr;
    return t;
  }
  // The time presentation values are computed for: the last frame, or the
  // moment an animation was added.
  static CFTimeInterval &frameTime() {
    static CFTimeInterval time = 0;
    return time;
  }
  static size_t &frameCount() {
    static size_t count = 0;
    return count;
  }

  static void startAnimating(CALayer *layer) {
    auto &layers = animating();
    if (std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
    if (timer()) return;
    NSTimer *t = NSTimer::timerWithTimeIntervalRepeatsBlock(kFrameInterval, true, [](NSTimer *) { tick(); });
    NSRunLoop::mainRunLoop()->addTimerForMode(t, NSRunLoopCommonModes);
    timer() = static_cast<NSTimer *>(t->retain());
  }

  static void stopAnimating(CALayer *layer) {
    auto &layers = animating();
    layers.erase(std::remove(layers.begin(), layers.end(), layer), layers.end());
    if (layers.empty() && timer()) {
      timer()->invalidate();
      timer()->release();
      timer() = nullptr;
    }
  }

  // Runs a frame in two halves: first the layers drop finished animations and invalidate, then the
  // collected delegates are called. A delegate can thus add or remove animations without
  // disturbing the loop over them.
  static void tick() {
    frameTime() = CACurrentMediaTime();
    ++frameCount();
    // A copy is walked because stopAnimating edits the list during the loop. The layers are
    // retained so that a delegate cannot cause one to be freed before tick is done with it.
    std::vector<CALayer *> layers = animating();
    for (CALayer *layer : layers) layer->retain();
    std::vector<CAAnimation *> starts;
    std::vector<Stop> stops;
    for (CALayer *layer : layers) {
      auto &running = layer->animations_;
      for (auto it = running.begin(); it != running.end();) {
        Running &r = **it;
        if (!r.started) {
          r.started = true;
          starts.push_back(static_cast<CAAnimation *>(r.animation->retain()));
        }
        // Passing 0 makes an animation without a duration last a quarter second. One that starts
        // and ends in the same tick is in both lists and hears its start first.
        if (frameTime() - r.begin >= r.animation->effectiveDuration(0)) {
          stops.push_back({r.animation, true, std::move(r.completions)});
          it = running.erase(it);
        } else {
          ++it;
        }
      }
      // Measured after finished animations are gone, so the last invalidation covers both the
      // place drawn before and the place the model gives.
      const CGRect extent = layer->drawnExtent();
      layer->invalidateInSuperlayer(unionOf(layer->lastDrawnExtent_, extent));
      layer->lastDrawnExtent_ = extent;
      if (running.empty()) stopAnimating(layer);
    }
    for (CAAnimation *animation : starts) {
      if (CAAnimationDelegate *delegate = animation->delegate()) delegate->animationDidStart(animation);
      animation->release();
    }
    deliver(stops);
    for (CALayer *layer : layers) layer->release();
  }
};

bool CADisplayClockIsRunning() { return CALayer::Private::timer() != nullptr; }
size_t CADisplayClockFrameCount() { return CALayer::Private::frameCount(); }

CALayer *CALayer::layer() { return static_cast<CALayer *>((new CALayer())->autorelease()); }

namespace {

std::atomic<size_t> gLiveLayers{0};

}  // namespace

size_t CALayerLiveCount() { return gLiveLayers.load(std::memory_order_relaxed); }

CALayer::CALayer() { ++gLiveLayers; }

// The animating list holds plain pointers, so a dying layer must take itself out. Transaction
// completions are told here, without a call to the delegates.
CALayer::~CALayer() {
  --gLiveLayers;
  std::vector<Stop> stops;
  for (auto &running : animations_) stops.push_back({running->animation, false, std::move(running->completions)});
  animations_.clear();
  Private::stopAnimating(this);
  for (Stop &stop : stops) {
    for (auto &completion : stop.completions) completion->animationEnded();
    stop.animation->release();
  }
  // The back pointer is cleared before the release, since a sublayer retained elsewhere would
  // otherwise point to freed memory.
  for (CALayer *sublayer : sublayers_) {
    sublayer->superlayer_ = nullptr;
    sublayer->release();
  }
  if (contents_) CGImageRelease(contents_);
  if (backgroundColor_) CGColorRelease(backgroundColor_);
  if (borderColor_) CGColorRelease(borderColor_);
}

CALayer::Geometry CALayer::modelGeometry() const { return {bounds_, position_, anchorPoint_, opacity_}; }

// Overlays what the animations show on the model values. They write into one map in the order they
// were added, so on the same key path the later one wins.
CALayer::Geometry CALayer::drawnGeometry() const {
  Geometry g = modelGeometry();
  if (animations_.empty()) return g;
  std::map<std::string, CAValue> values;
  for (const auto &running : animations_)
    running->animation->applyAtTime(Private::frameTime() - running->begin, 0, values, this);
  // The map yields its keys in alphabetical order: frame comes after bounds and replaces its size,
  // and position comes last and overrides the place derived from frame. A value of the wrong kind
  // is ignored.
  for (const auto &[key, value] : values) {
    if (key == "opacity" && value.kind == CAValue::Kind::Number) g.opacity = float(value.number);
    else if (key == "position" && value.kind == CAValue::Kind::Point) g.position = value.point;
    else if (key == "bounds" && value.kind == CAValue::Kind::Rect) g.bounds = value.rect;
    else if (key == "frame" && value.kind == CAValue::Kind::Rect) {
      g.bounds.size = value.rect.size;
      g.position = CGPointMake(value.rect.origin.x + g.anchorPoint.x * value.rect.size.width,
                               value.rect.origin.y + g.anchorPoint.y * value.rect.size.height);
    }
  }
  return g;
}

CAValue CALayer::modelValueForKeyPath(const std::string &keyPath) const {
  if (keyPath == "opacity") return CAValue(CGFloat(opacity_));
  if (keyPath == "position") return CAValue(position_);
  if (keyPath == "bounds") return CAValue(bounds_);
  if (keyPath == "frame") return CAValue(frame());
  return CAValue();
}

CAValue CALayer::presentationValueForKeyPath(const std::string &keyPath) const {
  const Geometry g = drawnGeometry();
  if (keyPath == "opacity") return CAValue(CGFloat(g.opacity));
  if (keyPath == "position") return CAValue(g.position);
  if (keyPath == "bounds") return CAValue(g.bounds);
  if (keyPath == "frame") return CAValue(frameOf(g.bounds, g.position, g.anchorPoint));
  return CAValue();
}

// Answers nullptr when nothing animates. Otherwise the result is an autoreleased snapshot of
// geometry, opacity, visibility and z position, without contents, colours or sublayers; it does
// not follow later frames.
CALayer *CALayer::presentationLayer() const {
  if (animations_.empty()) return nullptr;
  const Geometry g = drawnGeometry();
  CALayer *snapshot = layer();
  snapshot->bounds_ = g.bounds;
  snapshot->position_ = g.position;
  snapshot->anchorPoint_ = g.anchorPoint;
  snapshot->opacity_ = g.opacity;
  snapshot->hidden_ = hidden_;
  snapshot->zPosition_ = zPosition_;
  return snapshot;
}

CGRect CALayer::frame() const { return frameOf(bounds_, position_, anchorPoint_); }

CGRect CALayer::withShadow(CGRect frame) const {
  // Without a background no shadow is drawn, so the frame stands. Frame (0, 0, 100, 50) with
  // radius 4 and offset (0, -2) grows to (-4, -6, 108, 58).
  if (shadowOpacity_ <= 0 || !backgroundColor_) return frame;
  const CGFloat blur = std::max<CGFloat>(shadowRadius_, 0);
  const CGRect shadow = CGRectInset(CGRectOffset(frame, shadowOffset_.width, shadowOffset_.height), -blur, -blur);
  return CGRectIntegral(CGRectUnion(frame, shadow));
}

// The result is in the superlayer's coordinates and takes in the subtree, since drawing does not
// clip sublayers to their parent. Hidden layers count too, so that hiding one still invalidates
// the area it occupied.
CGRect CALayer::drawnExtent() const {
  const Geometry g = drawnGeometry();
  const CGRect frame = frameOf(g.bounds, g.position, g.anchorPoint);
  CGRect extent = withShadow(frame);
  const CGFloat dx = frame.origin.x - g.bounds.origin.x, dy = frame.origin.y - g.bounds.origin.y;
  for (const CALayer *sublayer : sublayers_) extent = unionOf(extent, CGRectOffset(sublayer->drawnExtent(), dx, dy));
  return extent;
}

// Takes a rectangle in the superlayer's coordinates and climbs, adding the offset of each parent
// passed, until the parent is the root, whose own coordinates the host is given. For example, a
// parent framed at (40, 30) with bounds starting at (10, 0) shifts it by (30, 30).
void CALayer::invalidateInSuperlayer(CGRect rect) const {
  if (CGRectIsNull(rect) || CGRectIsEmpty(rect)) return;
  const CALayer *layer = this;
  while (CALayer *parent = layer->superlayer_) {
    if (!parent->superlayer_) {
      if (parent->host_) parent->host_->layerTreeNeedsDisplayInRect(parent, rect);
      return;
    }
    const Geometry g = parent->drawnGeometry();
    const CGRect frame = frameOf(g.bounds, g.position, g.anchorPoint);
    rect = CGRectOffset(rect, frame.origin.x - g.bounds.origin.x, frame.origin.y - g.bounds.origin.y);
    layer = parent;
  }
  // A change of the root itself: its host works in the root's own coordinates.
  if (host_) {
    const Geometry g = drawnGeometry();
    const CGRect frame = frameOf(g.bounds, g.position, g.anchorPoint);
    host_->layerTreeNeedsDisplayInRect(const_cast<CALayer *>(this),
                                       CGRectOffset(rect, g.bounds.origin.x - frame.origin.x,
                                                    g.bounds.origin.y - frame.origin.y));
  }
}

// Runs the change between two measurements of the extent, so that the area the layer leaves is
// redrawn as well as the one it enters. Differing areas are reported separately, not as one union
// spanning the gap.
template <class Change>
void CALayer::changeGeometry(Change change) {
  const CGRect before = drawnExtent();
  change();
  const CGRect after = drawnExtent();
  if (CGRectEqualToRect(before, after)) {
    invalidateInSuperlayer(after);
  } else {
    invalidateInSuperlayer(before);
    invalidateInSuperlayer(after);
  }
  // The next frame invalidates lastDrawnExtent_, so it has to include the place this change moved
  // the layer to.
  if (!animations_.empty()) lastDrawnExtent_ = unionOf(lastDrawnExtent_, after);
}

void CALayer::setBounds(CGRect bounds) {
  if (CGRectEqualToRect(bounds, bounds_)) return;
  changeGeometry([&] { bounds_ = bounds; });
}

void CALayer::setPosition(CGPoint position) {
  if (CGPointEqualToPoint(position, position_)) return;
  changeGeometry([&] { position_ = position; });
}

void CALayer::setAnchorPoint(CGPoint anchorPoint) {
  if (CGPointEqualToPoint(anchorPoint, anchorPoint_)) return;
  changeGeometry([&] { anchorPoint_ = anchorPoint; });
}

void CALayer::setFrame(CGRect frame) {
  // Standardizing turns a negative size positive and moves the origin to match. The bounds' origin
  // is kept, so setting a frame does not scroll the content.
  frame = CGRectStandardize(frame);
  const CGRect bounds = CGRectMake(bounds_.origin.x, bounds_.origin.y, frame.size.width, frame.size.height);
  const CGPoint position = CGPointMake(frame.origin.x + anchorPoint_.x * frame.size.width,
                                       frame.origin.y + anchorPoint_.y * frame.size.height);
  if (CGRectEqualToRect(bounds, bounds_) && CGPointEqualToPoint(position, position_)) return;
  changeGeometry([&] {
    bounds_ = bounds;
    position_ = position;
  });
}

void CALayer::setZPosition(CGFloat z) {
  if (z == zPosition_) return;
  changeGeometry([&] { zPosition_ = z; });
}

void CALayer::setOpacity(float opacity) {
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  if (opacity == opacity_) return;
  changeGeometry([&] { opacity_ = opacity; });
}

void CALayer::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  changeGeometry([&] { hidden_ = hidden; });
}

void CALayer::setContents(CGImageRef image) {
  if (image == contents_) return;
  if (image) CGImageRetain(image);
  if (contents_) CGImageRelease(contents_);
  contents_ = image;
  setNeedsDisplay();
}

void CALayer::setContentsScale(CGFloat scale) {
  if (scale <= 0 || scale == contentsScale_) return;
  contentsScale_ = scale;
  setNeedsDisplay();
}

void CALayer::setBackgroundColor(CGColorRef color) {
  if (color == backgroundColor_) return;
  if (color) CGColorRetain(color);
  if (backgroundColor_) CGColorRelease(backgroundColor_);
  backgroundColor_ = color;
  setNeedsDisplay();
}

void CALayer::setCornerRadius(CGFloat radius) {
  if (radius == cornerRadius_) return;
  cornerRadius_ = std::max<CGFloat>(radius, 0);
  setNeedsDisplay();
}

void CALayer::setBorderWidth(CGFloat width) {
  if (width == borderWidth_) return;
  borderWidth_ = std::max<CGFloat>(width, 0);
  setNeedsDisplay();
}

void CALayer::setBorderColor(CGColorRef color) {
  if (color == borderColor_) return;
  if (color) CGColorRetain(color);
  if (borderColor_) CGColorRelease(borderColor_);
  borderColor_ = color;
  setNeedsDisplay();
}

void CALayer::setShadowOpacity(float opacity) {
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  if (opacity == shadowOpacity_) return;
  changeGeometry([&] { shadowOpacity_ = opacity; });
}

void CALayer::setShadowRadius(CGFloat radius) {
  if (radius == shadowRadius_) return;
  changeGeometry([&] { shadowRadius_ = radius; });
}

void CALayer::setShadowOffset(CGSize offset) {
  if (offset.width == shadowOffset_.width && offset.height == shadowOffset_.height) return;
  changeGeometry([&] { shadowOffset_ = offset; });
}

void CALayer::layoutIfNeeded() {
  if (!needsLayout_) return;
  // Cleared first, so that a flag set again during layoutSublayers is kept for the next call.
  needsLayout_ = false;
  layoutSublayers();
}

void CALayer::setNeedsDisplay() {
  const Geometry g = drawnGeometry();
  invalidateInSuperlayer(withShadow(frameOf(g.bounds, g.position, g.anchorPoint)));
}

void CALayer::addSublayer(CALayer *layer) { insertSublayerAtIndex(layer, unsigned(sublayers_.size())); }

void CALayer::insertSublayerAtIndex(CALayer *layer, unsigned index) {
  if (!layer) return;
  for (const CALayer *ancestor = this; ancestor; ancestor = ancestor->superlayer_)
    if (ancestor == layer) return;  // a tree never holds itself
  // A layer that moves within the tree keeps its animations.
  if (layer->superlayer_) layer->detachFromSuperlayer();
  else layer->retain();
  // Clamped only now, because detaching the layer from this same parent shortens the list. The
  // parent's one reference was either carried over from the old parent or taken just above.
  index = std::min<unsigned>(index, unsigned(sublayers_.size()));
  sublayers_.insert(sublayers_.begin() + index, layer);
  layer->superlayer_ = this;
  layer->invalidateInSuperlayer(layer->drawnExtent());
}

// Needs a superlayer. The reference the parent held passes to the caller, who gives it to a new
// parent or releases it. The area is invalidated first, while the path to the host still exists.
void CALayer::detachFromSuperlayer() {
  CALayer *parent = superlayer_;
  invalidateInSuperlayer(drawnExtent());
  parent->sublayers_.erase(std::remove(parent->sublayers_.begin(), parent->sublayers_.end(), this),
                           parent->sublayers_.end());
  superlayer_ = nullptr;
}

void CALayer::removeFromSuperlayer() {
  if (!superlayer_) return;
  stopAnimations(true);
  if (!superlayer_) return;  // a stop callback took it out already
  detachFromSuperlayer();
  release();
}

void CALayer::setValueForKey(NSObject *value, const std::string &key) { values_.set(value, key); }

NSObject *CALayer::valueForKey(const std::string &key) const { return values_.get(key); }

void CALayer::addAnimationForKey(CAAnimation *animation, const std::string &key) {
  if (!animation) return;
  // Taken before the removal below, which could otherwise free an animation already running under
  // the same key.
  animation->retain();
  if (!key.empty()) removeAnimationForKey(key);
  // Must come before the new entry is added, as it records the area drawn from the model alone.
  // With others running, the extent is already being tracked.
  if (animations_.empty()) lastDrawnExtent_ = drawnExtent();
  // The shared frame time moves to now, so the new animation is first drawn at elapsed time 0 and
  // not at a negative time measured from an older frame.
  Private::frameTime() = CACurrentMediaTime();
  auto running = std::make_unique<Running>();
  running->key = key;
  running->animation = animation;
  running->begin = Private::frameTime();
  running->completions = CATransactionRetainCompletionsForNewAnimation();
  animations_.push_back(std::move(running));
  Private::startAnimating(this);
  const CGRect extent = drawnExtent();
  invalidateInSuperlayer(unionOf(lastDrawnExtent_, extent));
  lastDrawnExtent_ = unionOf(lastDrawnExtent_, extent);
}

// Animations added without a key carry the empty one, and passing that stops the earliest of them.
// Delegates are told only after the entry is gone and the area invalidated.
void CALayer::removeAnimationForKey(const std::string &key) {
  auto found = std::find_if(animations_.begin(), animations_.end(),
                            [&](const auto &running) { return running->key == key; });
  if (found == animations_.end()) return;
  std::vector<Stop> stops{{(*found)->animation, false, std::move((*found)->completions)}};
  const CGRect before = drawnExtent();
  animations_.erase(found);
  if (animations_.empty()) Private::stopAnimating(this);
  invalidateInSuperlayer(unionOf(before, drawnExtent()));
  deliver(stops);
}

void CALayer::removeAllAnimations() { stopAnimations(false); }

void CALayer::stopAnimations(bool recursive) {
  // A delegate called in deliver may drop the last other reference to this layer, so it holds
  // itself until the end.
  retain();
  std::vector<Stop> stops;
  if (!animations_.empty()) {
    const CGRect before = drawnExtent();
    for (auto &running : animations_) stops.push_back({running->animation, false, std::move(running->completions)});
    animations_.clear();
    Private::stopAnimating(this);
    invalidateInSuperlayer(unionOf(before, drawnExtent()));
  }
  deliver(stops);
  if (recursive) {
    std::vector<CALayer *> sublayers = sublayers_;
    for (CALayer *sublayer : sublayers) sublayer->stopAnimations(true);
  }
  release();
}

CAAnimation *CALayer::animationForKey(const std::string &key) const {
  for (const auto &running : animations_)
    if (running->key == key) return running->animation;
  return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto &running : animations_)
    if (!running->key.empty()) keys.push_back(running->key);
  return keys;
}

void CALayer::drawInContext(CGContextRef) {}

void CALayer::renderInContext(CGContextRef context) { draw(context, CGRectInfinite); }

// The dirty rectangle is in this layer's own coordinates. It both clips the output and lets draw
// skip sublayers that do not touch it.
void CALayer::renderInContextDirtyRect(CGContextRef context, CGRect dirty) {
  CGContextSaveGState(context);
  CGContextClipToRect(context, dirty);
  draw(context, dirty);
  CGContextRestoreGState(context);
}

void CALayer::drawBackground(CGContextRef context, CGRect bounds) {
  const bool border = borderColor_ && borderWidth_ > 0;
  if (!backgroundColor_ && !border) return;
  const CGFloat radius = std::min({cornerRadius_, bounds.size.width / 2, bounds.size.height / 2});
  if (backgroundColor_ && shadowOpacity_ > 0) {
    const ShadowedBackground look{bounds.size, radius, {}, 0, shadowOpacity_, shadowRadius_, shadowOffset_, 1, 0, 0, 0};
    if (!DrawKeptShadowedBackground(context, bounds, look, backgroundColor_))
      FillShadowedBackground(context, bounds, look, backgroundColor_);
  } else if (backgroundColor_) {
    CGContextSaveGState(context);
    CGPathRef path = CGPathCreateWithRoundedRect(bounds, radius, radius, nullptr);
    CGContextAddPath(context, path);
    CGContextSetFillColorWithColor(context, backgroundColor_);
    CGContextFillPath(context);
    CGPathRelease(path);
    CGContextRestoreGState(context);
  }
  if (border) {
    // A stroke lies half on each side of its path, so the inset keeps the border inside the
    // bounds. With radius 8 and width 2 the path has radius 7 and the outer edge 8.
    const CGFloat half = borderWidth_ / 2;
    const CGFloat inner = std::max<CGFloat>(radius - half, 0);
    CGPathRef path = CGPathCreateWithRoundedRect(CGRectInset(bounds, half, half), inner, inner, nullptr);
    CGContextAddPath(context, path);
    CGContextSetStrokeColorWithColor(context, borderColor_);
    CGContextSetLineWidth(context, borderWidth_);
    CGContextStrokePath(context);
    CGPathRelease(path);
  }
}

// Works in the layer's own coordinates, dirty included: background, then contents, drawInContext
// and sublayers on top. The early return comes before the first save, so saves and restores stay
// paired.
void CALayer::draw(CGContextRef context, CGRect dirty) {
  const Geometry g = drawnGeometry();
  if (hidden_ || g.opacity <= 0) return;
  CGContextSaveGState(context);
  const bool group = g.opacity < 1;
  // The transparency layer fades the subtree as one picture; fading the pieces singly would let
  // overlapped parts show through.
  if (group) {
    CGContextSetAlpha(context, g.opacity);
    CGContextBeginTransparencyLayer(context, nullptr);
  }
  drawBackground(context, g.bounds);
  if (contents_) CGContextDrawImage(context, g.bounds, contents_);
  drawInContext(context);

  std::vector<CALayer *> ordered = sublayers_;
  // The sort is stable so that sublayers of equal zPosition_ keep their order in the list, and it
  // works on a copy so that sublayers_ stays as arranged.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const CALayer *a, const CALayer *b) { return a->zPosition_ < b->zPosition_; });
  for (CALayer *sublayer : ordered) {
    if (!CGRectIntersectsRect(sublayer->drawnExtent(), dirty)) continue;
    const Geometry s = sublayer->drawnGeometry();
    const CGRect frame = frameOf(s.bounds, s.position, s.anchorPoint);
    const CGFloat dx = frame.origin.x - s.bounds.origin.x, dy = frame.origin.y - s.bounds.origin.y;
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, dx, dy);
    // The rectangle shifts opposite to the context, into the sublayer's coordinates. An infinite
    // one is passed on unshifted, so that it is still recognized as infinite further down.
    sublayer->draw(context, CGRectIsInfinite(dirty) ? dirty : CGRectOffset(dirty, -dx, -dy));
    CGContextRestoreGState(context);
  }
  if (group) CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}
