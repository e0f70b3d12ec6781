/*
 * Builds, combines and inverts affine transforms and applies them to points, sizes and rectangles.
 * Points are treated as row vectors multiplied from the left, which decides the order of arguments
 * throughout: Translate, Scale and Rotate put their new step first in Concat, and rectangles are
 * mapped corner by corner through the point function.
 */
#include <CoreGraphics/CGAffineTransform.h>

#include <algorithm>
#include <cmath>

const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                        CGFloat ty) {
  return CGAffineTransform{a, b, c, d, tx, ty};
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return CGAffineTransform{1, 0, 0, 1, tx, ty};
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
  return CGAffineTransform{sx, 0, 0, sy, 0, 0};
}

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  const CGFloat s = std::sin(angle), c = std::cos(angle);
  return CGAffineTransform{c, s, -s, c, 0, 0};
}

CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  // The translation of t1 passes through t2 as well. Scaling by 2 and then moving by 10 gives tx =
  // 10, so x = 3 becomes 16.
  return CGAffineTransform{t1.a * t2.a + t1.b * t2.c,
                           t1.a * t2.b + t1.b * t2.d,
                           t1.c * t2.a + t1.d * t2.c,
                           t1.c * t2.b + t1.d * t2.d,
                           t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                           t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
  // The new step comes first, so the existing transform acts on the offset too: translating a
  // scale of 2 by 10 gives tx = 20, and x = 3 becomes 26.
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  const CGFloat det = t.a * t.d - t.b * t.c;
  // A zero determinant, as from a scale of 0, would divide by zero; infinite and NaN ones are
  // turned away as well.
  if (det == 0 || !std::isfinite(det)) return t;
  const CGFloat a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
  // The offset is undone in inverted space. For scale 2 and tx 10, a is 0.5 and tx is -5, which
  // takes 16 back to 3.
  return CGAffineTransform{a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2) {
  // Exact comparison without tolerance, so rounding can make transforms differ, and one holding a
  // NaN does not even equal itself.
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx &&
         t1.ty == t2.ty;
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) {
  return CGAffineTransformEqualToTransform(t, CGAffineTransformIdentity);
}

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return CGPoint{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  // A size has no position, so tx and ty are left out; a flip or rotation can make the result
  // negative.
  return CGSize{t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  if (CGRectIsNull(r)) return CGRectNull;
  r = CGRectStandardize(r);
  // All four corners are needed because rotation or shear can make any of them the extreme. A
  // quarter turn (a 0, b 1, c -1, d 0) takes the rectangle at 0,0 of size 2 by 1 to origin -1,0
  // and size 1 by 2.
  const CGPoint corners[4] = {
      CGPointApplyAffineTransform(r.origin, t),
      CGPointApplyAffineTransform(CGPointMake(r.origin.x + r.size.width, r.origin.y), t),
      CGPointApplyAffineTransform(CGPointMake(r.origin.x, r.origin.y + r.size.height), t),
      CGPointApplyAffineTransform(
          CGPointMake(r.origin.x + r.size.width, r.origin.y + r.size.height), t)};
  CGFloat minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const CGPoint &p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
