/*
 * Evaluates the cubic timing curves that turn elapsed time into progress. A curve is held as its
 * two inner control points, picked by name or passed in. Both x (time) and y (progress) depend on
 * a curve parameter s, so valueAtTime first solves the x cubic for the given time, then evaluates
 * the y cubic at the s it found.
 */
#include <QuartzCore/CAMediaTimingFunction.h>

#include <CoreFoundation/CFClock.h>

#include <cmath>
#include <cstring>

const char *const kCAMediaTimingFunctionLinear = "linear";
const char *const kCAMediaTimingFunctionEaseIn = "easeIn";
const char *const kCAMediaTimingFunctionEaseOut = "easeOut";
const char *const kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
const char *const kCAMediaTimingFunctionDefault = "default";

CFTimeInterval CACurrentMediaTime() { return CFClockGetMonotonicTime(); }

CAMediaTimingFunction::CAMediaTimingFunction(float c1x, float c1y, float c2x, float c2y)
    : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}

CAMediaTimingFunction *CAMediaTimingFunction::functionWithControlPoints(float c1x, float c1y, float c2x, float c2y) {
  return static_cast<CAMediaTimingFunction *>((new CAMediaTimingFunction(c1x, c1y, c2x, c2y))->autorelease());
}

// Names are compared by content, not by pointer. Linear has no row in the table: it reaches the
// last return together with null and unknown names, and control points (0, 0) and (1, 1) make x
// and y the same cubic, so progress equals time.
CAMediaTimingFunction *CAMediaTimingFunction::functionWithName(const char *name) {
  struct Curve { const char *name; float c1x, c1y, c2x, c2y; };
  static const Curve curves[] = {
      {kCAMediaTimingFunctionEaseIn, 0.42f, 0.0f, 1.0f, 1.0f},
      {kCAMediaTimingFunctionEaseOut, 0.0f, 0.0f, 0.58f, 1.0f},
      {kCAMediaTimingFunctionEaseInEaseOut, 0.42f, 0.0f, 0.58f, 1.0f},
      {kCAMediaTimingFunctionDefault, 0.25f, 0.1f, 0.25f, 1.0f},
  };
  for (const Curve &curve : curves)
    if (name && std::strcmp(name, curve.name) == 0)
      return functionWithControlPoints(curve.c1x, curve.c1y, curve.c2x, curve.c2y);
  return functionWithControlPoints(0.0f, 0.0f, 1.0f, 1.0f);
}

void CAMediaTimingFunction::getControlPointAtIndex(size_t index, float point[2]) const {
  const float points[4][2] = {{0, 0}, {c1x_, c1y_}, {c2x_, c2y_}, {1, 1}};
  // 0 and 3 are the fixed ends; a larger index answers the end point (1, 1).
  if (index > 3) index = 3;
  point[0] = points[index][0];
  point[1] = points[index][1];
}

namespace {

// One coordinate of the cubic with end points 0 and 1.
double bezier(double s, double p1, double p2) {
  // The start point is 0, so its term drops out. With s = 0.5, p1 = 0.42 and p2 = 0.58 the sum is
  // 0.1575 + 0.2175 + 0.125 = 0.5.
  const double u = 1 - s;
  return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double bezierSlope(double s, double p1, double p2) {
  const double u = 1 - s;
  return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

}  // namespace

CGFloat CAMediaTimingFunction::valueAtTime(CGFloat t) const {
  // Time is clamped, but the result is not: control points with y outside 0 to 1 can overshoot.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // Find the curve parameter whose x is t: Newton's method, with bisection
  // where the slope is too flat to trust.
  double s = t;
  // For easeInEaseOut at t = 0.25, x(0.25) is 0.2744 and the slope 0.9675, so the first step moves
  // s to about 0.2248.
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(s, c1x_, c2x_) - t;
    if (std::fabs(error) < 1e-7) return bezier(s, c1y_, c2y_);
    const double slope = bezierSlope(s, c1x_, c2x_);
    // Dividing by a slope near zero would throw s far outside 0 to 1.
    if (std::fabs(slope) < 1e-6) break;
    s -= error / slope;
  }
  // Also reached when eight Newton steps did not converge. It starts again from t, since Newton's
  // s may have left the range, and relies on x rising with s, as it does when both control x
  // values lie in 0 to 1.
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(s, c1x_, c2x_);
    if (std::fabs(x - t) < 1e-7) break;
    if (x < t) lo = s;
    else hi = s;
    s = (lo + hi) / 2;
  }
  return bezier(s, c1y_, c2y_);
}
