/*
 * Computes what an animation shows at a given moment, without changing the layer. The caller hands
 * applyAtTime the elapsed seconds and a map; progressAtTime turns the time into a clamped, curved
 * fraction, and CAValueInterpolate blends the end values, which land in the map under the key
 * path. A group passes mapped time and its own length to its children, which write to the same
 * map.
 */
#include <QuartzCore/CAAnimation.h>

#include <QuartzCore/CALayer.h>
#include <QuartzCore/CAMediaTimingFunction.h>

#include <algorithm>

namespace {

constexpr CFTimeInterval kDefaultDuration = 0.25;

CGFloat mix(CGFloat a, CGFloat b, CGFloat f) { return a + (b - a) * f; }

}  // namespace

CAValue CAValueInterpolate(const CAValue &a, const CAValue &b, CGFloat f) {
  if (a.kind != b.kind) return b;
  switch (a.kind) {
  case CAValue::Kind::Number:
    return CAValue(mix(a.number, b.number, f));
  case CAValue::Kind::Point:
    return CAValue(CGPointMake(mix(a.point.x, b.point.x, f), mix(a.point.y, b.point.y, f)));
  case CAValue::Kind::Rect:
    return CAValue(CGRectMake(mix(a.rect.origin.x, b.rect.origin.x, f), mix(a.rect.origin.y, b.rect.origin.y, f),
                              mix(a.rect.size.width, b.rect.size.width, f),
                              mix(a.rect.size.height, b.rect.size.height, f)));
  case CAValue::Kind::None:
    break;
  }
  return b;
}

CAAnimation *CAAnimation::animation() { return static_cast<CAAnimation *>((new CAAnimation())->autorelease()); }

CAAnimation::~CAAnimation() {
  if (timing_) timing_->release();
}

void CAAnimation::setTimingFunction(CAMediaTimingFunction *function) {
  // Retaining before releasing keeps the object alive when the same function is set again.
  if (function) function->retain();
  if (timing_) timing_->release();
  timing_ = function;
}

void CAAnimation::setValueForKey(NSObject *value, const std::string &key) { values_.set(value, key); }

NSObject *CAAnimation::valueForKey(const std::string &key) const { return values_.get(key); }

CFTimeInterval CAAnimation::effectiveDuration(CFTimeInterval parentDuration) const {
  // A child without a duration in a two-second group lasts 2 seconds; with parentDuration 0 it
  // lasts 0.25.
  if (duration_ > 0) return duration_;
  return parentDuration > 0 ? parentDuration : kDefaultDuration;
}

CGFloat CAAnimation::progressAtTime(CFTimeInterval t, CFTimeInterval parentDuration) const {
  const CFTimeInterval length = effectiveDuration(parentDuration);
  // Time before the start counts as 0 and time past the end as 1; 0.1 of 0.25 seconds gives 0.4
  // before the curve.
  const CGFloat linear = std::clamp<CGFloat>(length > 0 ? t / length : 1, 0, 1);
  return timing_ ? timing_->valueAtTime(linear) : linear;
}

// Types that do not override this, such as CATransition, add no value to the map.
void CAAnimation::applyAtTime(CFTimeInterval, CFTimeInterval, std::map<std::string, CAValue> &,
                              const CALayer *) const {}

CABasicAnimation *CABasicAnimation::animationWithKeyPath(const std::string &keyPath) {
  auto *animation = new CABasicAnimation();
  animation->setKeyPath(keyPath);
  return static_cast<CABasicAnimation *>(animation->autorelease());
}

void CABasicAnimation::applyAtTime(CFTimeInterval t, CFTimeInterval parentDuration,
                                   std::map<std::string, CAValue> &values, const CALayer *layer) const {
  const CAValue model = layer->modelValueForKeyPath(keyPath());
  // A key path without a model value is skipped, even when from and to are both set.
  if (model.isNone()) return;
  const CAValue &from = from_.isNone() ? model : from_;
  const CAValue &to = to_.isNone() ? model : to_;
  values[keyPath()] = CAValueInterpolate(from, to, progressAtTime(t, parentDuration));
}

CAAnimationGroup *CAAnimationGroup::animation() {
  return static_cast<CAAnimationGroup *>((new CAAnimationGroup())->autorelease());
}

CAAnimationGroup::~CAAnimationGroup() {
  for (CAAnimation *animation : animations_) animation->release();
}

void CAAnimationGroup::setAnimations(const std::vector<CAAnimation *> &animations) {
  // The new ones are retained before the old are released, so an animation in both lists survives
  // the swap.
  for (CAAnimation *animation : animations) animation->retain();
  for (CAAnimation *animation : animations_) animation->release();
  animations_ = animations;
}

void CAAnimationGroup::applyAtTime(CFTimeInterval t, CFTimeInterval parentDuration,
                                   std::map<std::string, CAValue> &values, const CALayer *layer) const {
  // The group's curve maps its own time; its children run on that mapped time.
  const CFTimeInterval length = effectiveDuration(parentDuration);
  // If the curve of a two-second group answers 0.25, its children see 0.5 seconds, and a
  // half-second child is already at its end.
  const CFTimeInterval local = progressAtTime(t, parentDuration) * length;
  for (const CAAnimation *child : animations_) child->applyAtTime(local, length, values, layer);
}

const char *const kCATransitionFade = "fade";
const char *const kCATransitionPush = "push";
const char *const kCATransitionFromLeft = "fromLeft";
const char *const kCATransitionFromRight = "fromRight";
const char *const kCATransitionFromTop = "fromTop";
const char *const kCATransitionFromBottom = "fromBottom";

CATransition *CATransition::animation() { return static_cast<CATransition *>((new CATransition())->autorelease()); }
