/*
 * Draws a window's close, miniaturize and zoom buttons as coloured discs and turns a click on one
 * into a call on the window that holds it. A mouse-down only sets the pressed state and asks for a
 * repaint; the mouse-up clears it and decides whether to act. Highlighting is separate state: it
 * adds the sign on the disc and plays no part in clicks.
 */
#include <AppKit/NSWindowButton.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSString.h>

#include <algorithm>

NSWindowButtonControl::NSWindowButtonControl(NSWindowButton kind, NSWindowStyleMask styleMask)
    : NSControl(NSMakeRect(0, 0, sizeForStyleMask(styleMask), sizeForStyleMask(styleMask))), kind_(kind) {}

CGFloat NSWindowButtonControl::sizeForStyleMask(NSWindowStyleMask styleMask) {
  return (styleMask & NSWindowStyleMaskUtilityWindow) ? 14 : 16;
}

// The caller gets an autoreleased button and must retain it, or add it to a view that does, to
// keep it.
NSControl *NSWindow::standardWindowButton(NSWindowButton button, NSWindowStyleMask styleMask) {
  auto *control = new NSWindowButtonControl(button, styleMask);
  control->autorelease();
  return control;
}

void NSWindowButtonControl::highlight(bool flag) {
  if (highlighted_ == flag) return;
  highlighted_ = flag;
  setNeedsDisplay(true);
}

void NSWindowButtonControl::drawRect(NSRect) {
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  const NSRect b = bounds();
  // Leaves a 1-point margin on each side: a 16-point button gets a 14-point disc, a utility
  // window's 14-point one a 12-point disc.
  const CGFloat d = std::min(b.size.width, b.size.height) - 2;
  const CGRect circle = CGRectMake(NSMidX(b) - d / 2, NSMidY(b) - d / 2, d, d);
  // Close, miniaturize, zoom: red, amber, green grounds; darker while pressed.
  static const CGFloat grounds[3][3] = {{0.93, 0.33, 0.31}, {0.96, 0.71, 0.21}, {0.35, 0.76, 0.29}};
  // A kind beyond zoom takes the close colours rather than reading past the table.
  const CGFloat *g = grounds[kind_ <= NSWindowZoomButton ? int(kind_) : 0];
  const CGFloat shade = pressed_ ? 0.75 : 1;
  CGContextSetRGBFillColor(c, g[0] * shade, g[1] * shade, g[2] * shade, isEnabled() ? 1 : 0.4);
  CGContextFillEllipseInRect(c, circle);
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.35);
  CGContextSetLineWidth(c, 1);
  // Inset by half the line width, so the 1-point outline stays inside the disc.
  CGContextStrokeEllipseInRect(c, CGRectInset(circle, 0.5, 0.5));
  if (!highlighted_) return;
  // The sign of what the button does.
  const CGFloat r = d * 0.25, x = NSMidX(b), y = NSMidY(b);
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.6);
  CGContextSetLineWidth(c, 1.5);
  CGContextBeginPath(c);
  if (kind_ == NSWindowCloseButton) {
    CGContextMoveToPoint(c, x - r, y - r), CGContextAddLineToPoint(c, x + r, y + r);
    CGContextMoveToPoint(c, x - r, y + r), CGContextAddLineToPoint(c, x + r, y - r);
  } else {
    CGContextMoveToPoint(c, x - r, y), CGContextAddLineToPoint(c, x + r, y);
    if (kind_ == NSWindowZoomButton) CGContextMoveToPoint(c, x, y - r), CGContextAddLineToPoint(c, x, y + r);
  }
  CGContextStrokePath(c);
}

void NSWindowButtonControl::mouseDown(NSEvent *) {
  if (!isEnabled()) return;
  pressed_ = true;
  setNeedsDisplay(true);
}

void NSWindowButtonControl::mouseUp(NSEvent *event) {
  if (!pressed_) return;
  pressed_ = false;
  setNeedsDisplay(true);
  const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  NSWindow *w = window();
  // The mouse-up comes here even when the pointer has left the button, so releasing outside the
  // bounds cancels the click.
  if (!w || !NSPointInRect(p, bounds())) return;
  switch (kind_) {
    case NSWindowCloseButton: w->performClose(this); break;
    case NSWindowMiniaturizeButton: w->miniaturize(this); break;
    case NSWindowZoomButton: w->zoom(this); break;
  }
}
