/*
 * Draws a popup's bubble: an outline with an optional arrow, filled, shadowed, given a light inner
 * edge and stroked. The window passes DrawPopupBubble its colour and itself as the user pointer;
 * DrawPopupBubble builds the path, clips to it and calls back through FillPopupBubble to
 * fillBackground. Four builders make the outlines, chosen by arrow edge: 1 left, 2 right, 3 top, 4
 * bottom, and 0 for none. Their offsets take y as growing downward, and the arrow rectangle is
 * measured from the frame's origin.
 */
#include "UBubblePopupWindow.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGColor.h>

#include <cmath>

namespace {

// One step of an outline: a move, a line or a curve (end point, then the two
// control points).
struct Step {
  enum Kind { kMove, kLine, kCurve } kind;
  CGPoint p, c1, c2;
};

Step Move(CGFloat x, CGFloat y) { return {Step::kMove, {x, y}, {}, {}}; }
Step Line(CGFloat x, CGFloat y) { return {Step::kLine, {x, y}, {}, {}}; }
Step Curve(CGPoint p, CGPoint c1, CGPoint c2) { return {Step::kCurve, p, c1, c2}; }

// An outline must begin with a move, since lines and curves go on from the path's current point.
// AppendBody relies on that to build one outline in several calls.
void Append(CGMutablePathRef path, std::initializer_list<Step> steps) {
  for (const Step &s : steps) {
    switch (s.kind) {
      case Step::kMove: CGPathMoveToPoint(path, nullptr, s.p.x, s.p.y); break;
      case Step::kLine: CGPathAddLineToPoint(path, nullptr, s.p.x, s.p.y); break;
      // Core Graphics takes the control points first and the end point last, unlike Step.
      case Step::kCurve: CGPathAddCurveToPoint(path, nullptr, s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.p.x, s.p.y); break;
    }
  }
}

// The body without an arrow, and with the pointer at the bottom between its
// bottom right corner and its bottom edge.
void AppendBody(CGMutablePathRef path, CGRect f, bool bottomArrow, CGRect a) {
  // The body stops short of the frame, which leaves room for the shadow and the arrow: in a frame
  // 200 by 100 at the origin it runs from 9.5 to 192.5 across and from 10.5 to 84.69 down.
  const CGFloat L = CGRectGetMinX(f), R = CGRectGetMaxX(f), T = CGRectGetMinY(f), B = CGRectGetMaxY(f);
  Append(path, {Move(L + 9.5, T + 15.41), Curve({L + 14.5, T + 10.5}, {L + 9.5, T + 12.7}, {L + 11.74, T + 10.5}),
                Line(R - 12.5, T + 10.5), Curve({R - 7.5, T + 15.41}, {R - 9.74, T + 10.5}, {R - 7.5, T + 12.7}),
                Line(R - 7.5, B - 20.22), Curve({R - 12.5, B - 15.31}, {R - 7.5, B - 17.51}, {R - 9.74, B - 15.31})});
  if (bottomArrow) {
    // With the arrow's middle at 100 in that frame, the box spans 88 to 113 across and 80 to 96
    // down. The tip lands at (100.5, 94.5) and the base corners at y 84.69, level with the bottom
    // edge, so the lines join without a step.
    const CGRect k = CGRectMake(L + CGRectGetMidX(a) - 12, B - 20, 25, 16);
    Append(path, {Line(CGRectGetMaxX(k) - 2.5, CGRectGetMaxY(k) - 11.31),
                  Line(CGRectGetMidX(k), CGRectGetMaxY(k) - 1.5),
                  Line(CGRectGetMinX(k) + 2.5, CGRectGetMaxY(k) - 11.31)});
  }
  Append(path, {Line(L + 14.5, B - 15.31), Curve({L + 9.5, B - 20.22}, {L + 11.74, B - 15.31}, {L + 9.5, B - 17.51}),
                Line(L + 9.5, T + 15.41)});
}

void AppendTopArrow(CGMutablePathRef path, CGRect f, CGRect a) {
  const CGFloat L = CGRectGetMinX(f), R = CGRectGetMaxX(f), T = CGRectGetMinY(f), B = CGRectGetMaxY(f);
  // The box starts 2 below the frame's top, so the arrow's base lies at T + 2 + 12.31, the same
  // 14.31 as the body's top edge. Change one and the other must follow.
  const CGRect k = CGRectMake(L + CGRectGetMidX(a) - 12, T + 2, 25, 16);
  Append(path, {Move(L + 9.5, B - 16.41), Curve({L + 14.5, B - 11.5}, {L + 9.5, B - 13.7}, {L + 11.74, B - 11.5}),
                Line(R - 12.5, B - 11.5), Curve({R - 7.5, B - 16.41}, {R - 9.74, B - 11.5}, {R - 7.5, B - 13.7}),
                Line(R - 7.5, T + 19.22), Curve({R - 12.5, T + 14.31}, {R - 7.5, T + 16.51}, {R - 9.74, T + 14.31}),
                Line(CGRectGetMaxX(k) - 2.5, CGRectGetMinY(k) + 12.31), Line(CGRectGetMidX(k), CGRectGetMinY(k) + 2.5),
                Line(CGRectGetMinX(k) + 2.5, CGRectGetMinY(k) + 12.31), Line(L + 14.5, T + 14.31),
                Curve({L + 9.5, T + 19.22}, {L + 11.74, T + 14.31}, {L + 9.5, T + 16.51}), Line(L + 9.5, B - 16.41)});
}

void AppendLeftArrow(CGMutablePathRef path, CGRect f, CGRect a) {
  const CGFloat L = CGRectGetMinX(f), R = CGRectGetMaxX(f), T = CGRectGetMinY(f), B = CGRectGetMaxY(f);
  // The base sits at L + 3 + 12.21, on the body's left edge at 15.21. For an arrow middle of 50 in
  // a frame at the origin, the base runs from y 39.59 to 61.59 and the tip is halfway, at 50.59.
  const CGRect k = CGRectMake(L + 3, T + CGRectGetMidY(a) - 12, 19, 24.5);
  const CGFloat kx = CGRectGetMinX(k), ky = CGRectGetMinY(k);
  Append(path, {Move(kx + 12.21, CGRectGetMaxY(k) - 0.91), Line(kx + 2.5, ky + 0.51394 * k.size.height),
                Line(kx + 12.21, ky + 1.59), Line(L + 15.21, T + 10.9),
                Curve({L + 20.06, T + 5.5}, {L + 15.21, T + 7.92}, {L + 17.38, T + 5.5}), Line(R - 13.35, T + 5.5),
                Curve({R - 8.5, T + 10.9}, {R - 10.67, T + 5.5}, {R - 8.5, T + 7.92}), Line(R - 8.5, B - 16.71),
                Curve({R - 13.35, B - 11.31}, {R - 8.5, B - 13.73}, {R - 10.67, B - 11.31}), Line(L + 20.06, B - 11.31),
                Curve({L + 15.21, B - 16.71}, {L + 17.38, B - 11.31}, {L + 15.21, B - 13.73}),
                Line(kx + 12.21, CGRectGetMaxY(k) - 0.91)});
}

void AppendRightArrow(CGMutablePathRef path, CGRect f, CGRect a) {
  const CGFloat L = CGRectGetMinX(f), R = CGRectGetMaxX(f), T = CGRectGetMinY(f), B = CGRectGetMaxY(f);
  // The box ends 2 short of the frame's right side, which puts the tip 6.5 inside it. The vertical
  // numbers are those of the left arrow, so both tips take the same height for the same arrow
  // rectangle.
  const CGRect k = CGRectMake(R - 21, T + CGRectGetMidY(a) - 12, 19, 24.5);
  const CGFloat xb = CGRectGetMinX(k) + 0.25226 * k.size.width, ky = CGRectGetMinY(k);
  Append(path, {Move(xb, CGRectGetMaxY(k) - 0.91), Line(CGRectGetMaxX(k) - 4.5, ky + 0.51394 * k.size.height),
                Line(xb, ky + 1.59), Line(R - 14.21, T + 10.9),
                Curve({R - 19.06, T + 5.5}, {R - 14.21, T + 7.92}, {R - 16.38, T + 5.5}), Line(L + 14.35, T + 5.5),
                Curve({L + 9.5, T + 10.9}, {L + 11.67, T + 5.5}, {L + 9.5, T + 7.92}), Line(L + 9.5, B - 16.71),
                Curve({L + 14.35, B - 11.31}, {L + 9.5, B - 13.73}, {L + 11.67, B - 11.31}), Line(R - 19.06, B - 11.31),
                Curve({R - 14.21, B - 16.71}, {R - 16.38, B - 11.31}, {R - 14.21, B - 13.73}),
                Line(xb, CGRectGetMaxY(k) - 0.91)});
}

// The caller owns the result and releases it; the colour keeps its own hold on the space.
CGColorRef White(CGFloat white, CGFloat alpha) {
  const CGFloat components[] = {white, white, white, alpha};
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGColorRef color = CGColorCreate(space, components);
  CGColorSpaceRelease(space);
  return color;
}

// The light edge inside the bubble: the shadow that the area outside the
// bubble casts into it. With a hard shadow (no blur) that is the outside
// area itself, moved by the shadow's offset and kept to the bubble: the
// offset is in the base space, so it is taken into the user space first.
void DrawInnerShadow(CGContextRef context, CGPathRef bubble, CGColorRef color, CGSize offset) {
  CGContextSaveGState(context);
  const CGRect bounds = CGPathGetBoundingBox(bubble);
  const CGRect border = CGRectInset(CGRectUnion(CGRectOffset(bounds, -offset.width, -offset.height), bounds), -1, -1);
  // In a flipped view at scale 2, the offset (0.1, -1.1) becomes (0.05, 0.55).
  const CGSize moved = CGSizeApplyAffineTransform(offset, CGAffineTransformInvert(CGContextGetCTM(context)));
  CGContextAddPath(context, bubble);
  CGContextClip(context);
  CGMutablePathRef outside = CGPathCreateMutable();
  const CGAffineTransform shift = CGAffineTransformMakeTranslation(moved.width, moved.height);
  // Grown by the shift so that, once moved, the rectangle still reaches past the bubble on each
  // side.
  CGPathAddRect(outside, &shift, CGRectInset(border, -std::fabs(moved.width), -std::fabs(moved.height)));
  CGPathAddPath(outside, &shift, bubble);
  CGContextSetFillColorWithColor(context, color);
  CGContextAddPath(context, outside);
  // The even-odd rule leaves the bubble inside the rectangle as a hole. The hole has moved while
  // the clip has not, so only a thin strip along the bubble's edge is painted.
  CGContextEOFillPath(context);
  CGPathRelease(outside);
  CGContextRestoreGState(context);
}

}  // namespace

// ---- The window ----

NSBubblePopupWindow::NSBubblePopupWindow() : NSPopupWindow() { setUp(); }

NSBubblePopupWindow::NSBubblePopupWindow(NSView *contentView) : NSPopupWindow(contentView) { setUp(); }

NSBubblePopupWindow::NSBubblePopupWindow(NSViewController *controller) : NSPopupWindow(controller) { setUp(); }

NSBubblePopupWindow::~NSBubblePopupWindow() {
  if (backgroundColor_) backgroundColor_->release();
}

void NSBubblePopupWindow::setUp() {
  setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(0, 0.7));
  setContentInset(NSMakeSize(-24, -24));
}

void NSBubblePopupWindow::setBackgroundColor(NSColor *color) {
  // Retained before the release, so passing the colour already held works. Null is allowed and
  // leaves the bubble undrawn.
  if (color) color->retain();
  if (backgroundColor_) backgroundColor_->release();
  backgroundColor_ = color;
  // The constructors come here through setUp, when there may be no window or content view yet.
  if (window() && window()->contentView()) window()->contentView()->setNeedsDisplay(true);
}

void NSBubblePopupWindow::adjustContentFrameArrowEdge(NSRect &frame, int32_t arrowEdge) {
  if (arrowEdge == 4) frame.origin.y -= 6;
}

void NSBubblePopupWindow::adjustBackgrondFrameBackgroundOffsetArrowEdge(NSRect &frame, CGFloat offset,
                                                                       int32_t arrowEdge) {
  if (arrowEdge == 1 || arrowEdge == 2) frame.origin.y += offset;
}

bool NSBubblePopupWindow::drawBackgroundContentFrameArrowRectArrowEdge(NSRect background, NSRect, NSRect arrow,
                                                                      int32_t arrowEdge) {
  if (backgroundColor_ && backgroundColor_->alphaComponent() > 0) {
    // The window travels as a void pointer, so FillPopupBubble must cast back to exactly this
    // class.
    DrawPopupBubble(background, arrowEdge, arrow, backgroundColor_, FillPopupBubble, this);
  }
  return false;
}

void NSBubblePopupWindow::fillBackground(NSRect rect) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  // The fill colour and the clip are those DrawPopupBubble has set, so a plain rectangle comes out
  // in the bubble's shape.
  if (current && current->CGContext()) CGContextFillRect(current->CGContext(), rect);
}

// ---- Drawing ----

void FillPopupBubble(CGRect rect, void *user) {
  if (user) static_cast<NSBubblePopupWindow *>(user)->fillBackground(rect);
}

// The caller releases the path. An edge outside 0 to 4 gives an empty one, unless the arrow has no
// width.
CGPathRef CreatePopupBubblePath(CGRect frame, int32_t arrowEdge, CGRect arrow) {
  CGMutablePathRef path = CGPathCreateMutable();
  // An arrow without width means the plain body, whatever edge was asked for.
  if (arrow.size.width == 0) arrowEdge = 0;
  switch (arrowEdge) {
    case 0: AppendBody(path, frame, false, arrow); break;
    case 4: AppendBody(path, frame, true, arrow); break;
    case 3: AppendTopArrow(path, frame, arrow); break;
    case 1: AppendLeftArrow(path, frame, arrow); break;
    case 2: AppendRightArrow(path, frame, arrow); break;
    default: return path;
  }
  // Joins the last point to the first, so the stroke turns a corner there instead of ending twice.
  CGPathCloseSubpath(path);
  return path;
}

void DrawPopupBubble(CGRect frame, int32_t arrowEdge, CGRect arrow, NSColor *color, PopupBubbleFillCallback fill,
                     void *user) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  CGContextRef context = current ? current->CGContext() : nullptr;
  if (!context) return;
  CGColorRef outline = White(0, 0.65);
  CGColorRef outerShadow = White(0, 0.577);
  CGColorRef innerShadow = White(1, 0.5);
  CGPathRef bubble = CreatePopupBubblePath(frame, arrowEdge, arrow);

  CGContextSaveGState(context);
  CGContextSetShadowWithColor(context, CGSizeMake(0.1, -6.1), 10, outerShadow);
  // The shadow is cast by the whole fill at once, not piece by piece.
  CGContextBeginTransparencyLayer(context, nullptr);
  // Without a colour the context's own fill colour stays in use. The clip is set inside the layer
  // because ending the layer drops it again; set before, it would cut off the shadow, which falls
  // outside the bubble.
  if (color) CGContextSetFillColorWithColor(context, color->CGColor());
  CGContextAddPath(context, bubble);
  CGContextClip(context);
  if (fill) {
    fill(frame, user);
  } else {
    CGContextFillRect(context, frame);
  }
  CGContextEndTransparencyLayer(context);
  DrawInnerShadow(context, bubble, innerShadow, CGSizeMake(0.1, -1.1));
  CGContextRestoreGState(context);

  // After the restore the shadow setting is gone, so the outline casts none. Its width lies half
  // inside and half outside the path.
  CGContextSaveGState(context);
  CGContextSetStrokeColorWithColor(context, outline);
  CGContextSetLineWidth(context, 1);
  CGContextAddPath(context, bubble);
  CGContextStrokePath(context);
  CGContextRestoreGState(context);

  CGPathRelease(bubble);
  CGColorRelease(outline);
  CGColorRelease(outerShadow);
  CGColorRelease(innerShadow);
}
