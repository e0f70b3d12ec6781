// Timing curves of animations: a cubic Bézier from (0, 0) to (1, 1) through
// two control points, mapping the fraction of time elapsed to the fraction of
// the change made.
#pragma once

#include <CoreFoundation/CFDate.h>
#include <CoreGraphics/CGBase.h>
#include <Foundation/NSObject.h>

extern const char *const kCAMediaTimingFunctionLinear;
extern const char *const kCAMediaTimingFunctionEaseIn;
extern const char *const kCAMediaTimingFunctionEaseOut;
extern const char *const kCAMediaTimingFunctionEaseInEaseOut;
extern const char *const kCAMediaTimingFunctionDefault;

// Seconds on the one clock that every timer reads (CFClock), so animations
// follow the virtual clock of the tests.
CFTimeInterval CACurrentMediaTime();

class CAMediaTimingFunction : public NSObject {
public:
  // Autoreleased. An unknown name answers the linear curve.
  static CAMediaTimingFunction *functionWithName(const char *name);
  static CAMediaTimingFunction *functionWithControlPoints(float c1x, float c1y, float c2x, float c2y);

  // The fraction of the change made after the fraction of time t (0 to 1).
  CGFloat valueAtTime(CGFloat t) const;
  void getControlPointAtIndex(size_t index, float point[2]) const;

protected:
  CAMediaTimingFunction(float c1x, float c1y, float c2x, float c2y);
  ~CAMediaTimingFunction() override = default;

private:
  float c1x_, c1y_, c2x_, c2y_;
};
