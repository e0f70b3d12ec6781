// Explicit animations of layer properties. An animation added to a layer
// changes only what is drawn (the presentation values); the layer's own
// (model) values are whatever the caller set, at once.
#pragma once

#include <CoreFoundation/CFDate.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>
#include <QuartzCore/Private/CAKeyedValues.h>

#include <map>
#include <string>
#include <vector>

class CAAnimation;
class CALayer;
class CAMediaTimingFunction;

// The animatable values: a number ("opacity"), a point ("position") or a
// rectangle ("bounds", "frame").
struct CAValue {
  enum class Kind { None, Number, Point, Rect };
  Kind kind = Kind::None;
  CGFloat number = 0;
  CGPoint point{0, 0};
  CGRect rect{{0, 0}, {0, 0}};

  CAValue() = default;
  CAValue(CGFloat n) : kind(Kind::Number), number(n) {}
  CAValue(CGPoint p) : kind(Kind::Point), point(p) {}
  CAValue(CGRect r) : kind(Kind::Rect), rect(r) {}
  bool isNone() const { return kind == Kind::None; }
};

// The value a fraction f of the way from a to b; b when the kinds differ.
CAValue CAValueInterpolate(const CAValue &a, const CAValue &b, CGFloat f);

// Told on the main thread when an animation starts (on the first frame after
// it was added) and when it stops: finished only when it ran to its end, not
// when it was removed or its layer left the tree.
class CAAnimationDelegate {
public:
  virtual void animationDidStart(CAAnimation *) {}
  virtual void animationDidStop(CAAnimation *, bool finished) { (void)finished; }

protected:
  ~CAAnimationDelegate() = default;
};

class CAAnimation : public NSObject {
public:
  static CAAnimation *animation();  // autoreleased

  CFTimeInterval duration() const { return duration_; }
  // 0 means the default of a quarter second (in a group: the group's duration).
  void setDuration(CFTimeInterval duration) { duration_ = duration; }
  CAMediaTimingFunction *timingFunction() const { return timing_; }
  void setTimingFunction(CAMediaTimingFunction *function);
  // Not retained: the delegate outlives the animations it is given to.
  CAAnimationDelegate *delegate() const { return delegate_; }
  void setDelegate(CAAnimationDelegate *delegate) { delegate_ = delegate; }

  // Key-value coding on the animation object: any object (retained), nil
  // removes the key.
  void setValueForKey(NSObject *value, const std::string &key);
  NSObject *valueForKey(const std::string &key) const;

  // The values this animation shows at local time t (seconds since it began),
  // keyed by property name. Used by the layer when it draws.
  virtual void applyAtTime(CFTimeInterval t, CFTimeInterval parentDuration,
                           std::map<std::string, CAValue> &values, const CALayer *layer) const;
  // Its effective length when it is a child of something lasting parentDuration.
  CFTimeInterval effectiveDuration(CFTimeInterval parentDuration) const;
  // The fraction of the change made at local time t when the animation stands
  // alone: its own duration and timing curve (for views that step values).
  CGFloat fractionAtTime(CFTimeInterval t) const { return progressAtTime(t, 0); }

protected:
  CAAnimation() = default;
  ~CAAnimation() override;
  // The fraction of the change made at local time t.
  CGFloat progressAtTime(CFTimeInterval t, CFTimeInterval parentDuration) const;

private:
  CFTimeInterval duration_ = 0;
  CAMediaTimingFunction *timing_ = nullptr;
  CAAnimationDelegate *delegate_ = nullptr;
  CAKeyedValues values_;
};

class CAPropertyAnimation : public CAAnimation {
public:
  const std::string &keyPath() const { return keyPath_; }
  void setKeyPath(const std::string &keyPath) { keyPath_ = keyPath; }

protected:
  CAPropertyAnimation() = default;

private:
  std::string keyPath_;
};

class CABasicAnimation : public CAPropertyAnimation {
public:
  static CABasicAnimation *animationWithKeyPath(const std::string &keyPath);  // autoreleased

  // A missing from or to value stands for the layer's model value.
  const CAValue &fromValue() const { return from_; }
  void setFromValue(const CAValue &value) { from_ = value; }
  const CAValue &toValue() const { return to_; }
  void setToValue(const CAValue &value) { to_ = value; }

  void applyAtTime(CFTimeInterval t, CFTimeInterval parentDuration, std::map<std::string, CAValue> &values,
                   const CALayer *layer) const override;

protected:
  CABasicAnimation() = default;

private:
  CAValue from_, to_;
};

class CAAnimationGroup : public CAAnimation {
public:
  static CAAnimationGroup *animation();  // autoreleased

  const std::vector<CAAnimation *> &animations() const { return animations_; }
  void setAnimations(const std::vector<CAAnimation *> &animations);  // retained

  void applyAtTime(CFTimeInterval t, CFTimeInterval parentDuration, std::map<std::string, CAValue> &values,
                   const CALayer *layer) const override;

protected:
  CAAnimationGroup() = default;
  ~CAAnimationGroup() override;

private:
  std::vector<CAAnimation *> animations_;
};

// A transition of a layer's (or a view's) content: the new content fades in
// over the old one ("fade"), or pushes in from a side ("push", with the
// subtype "fromLeft", "fromRight", "fromTop" or "fromBottom"). Views play it
// when a subview is added or removed through the animator of a view whose
// animation for "subviews" it is.
extern const char *const kCATransitionFade;
extern const char *const kCATransitionPush;
extern const char *const kCATransitionFromLeft;
extern const char *const kCATransitionFromRight;
extern const char *const kCATransitionFromTop;
extern const char *const kCATransitionFromBottom;

class CATransition : public CAAnimation {
public:
  static CATransition *animation();  // autoreleased
  const std::string &type() const { return type_; }
  void setType(const std::string &type) { type_ = type; }
  const std::string &subtype() const { return subtype_; }
  void setSubtype(const std::string &subtype) { subtype_ = subtype; }

protected:
  CATransition() = default;

private:
  std::string type_ = kCATransitionFade;
  std::string subtype_;
};

