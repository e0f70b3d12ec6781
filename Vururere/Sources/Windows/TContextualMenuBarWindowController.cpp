/*
 * Draws and places a borderless, transparent window that can hang from a view with an arrow
 * pointing at it. The window paints its own surface inside one outline; the controller decides
 * where the window stands and tells it which side the arrow is on. Attaching retains the
 * controller, watches the view's frame and shows the window. After that, parent frame changes,
 * resizes and requests to center or constrain end in realign, which gets the new frame from
 * alignedFrame and reports a change of side through hangingSideChanged. Window and controller both
 * point at the parent view, so the controller's setParentEdge must be the one to change it.
 */
#include "TContextualMenuBarWindowController.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <CoreGraphics/CGPath.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "CGUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "Globals.h"

namespace {

ATSURGBAlphaColor Colour(const CGFloat rgba[4]) {
  ATSURGBAlphaColor c;
  c.red = float(rgba[0]), c.green = float(rgba[1]), c.blue = float(rgba[2]), c.alpha = float(rgba[3]);
  return c;
}

// Sets alpha alone, so the result is black as long as the type's default construction zeroes red,
// green and blue.
ATSURGBAlphaColor Black(float alpha) {
  ATSURGBAlphaColor c;
  c.alpha = alpha;
  return c;
}

// The outline of the window's surface in flipped coordinates: rounded top
// corners, square bottom ones, and the arrow when tipX is given, at the top
// pointing up or, when below is set, at the bottom pointing down.
CGMutablePathRef OutlinePath(CGRect r, const CGFloat *tipX, bool below) {
  // The path runs along the bottom to the right, up the right side, back over the top and down the
  // left side. The caller owns the result and has to release it.
  CGMutablePathRef path = CGPathCreateMutable();
  const CGFloat minX = CGRectGetMinX(r), maxX = CGRectGetMaxX(r), minY = CGRectGetMinY(r), maxY = CGRectGetMaxY(r);
  // 15.5 is half the box, which puts the tip exactly on tipX. A tip at 100 gives a box from 84.5
  // to 115.5 and, 6.5 in from both ends, an arrow base from 91 to 109.
  const CGFloat ax = tipX ? *tipX - 15.5 : 0;  // the arrow's box, 31 wide and 14 high
  // The body starts below the arrow when it points up, and ends above it
  // when it points down.
  const CGFloat top = tipX && !below ? 9 : 0;
  // With the arrow below, the body ends 9.5 above the rectangle's bottom and the tip 0.5 above it,
  // so the arrow is 9 high.
  const CGFloat bottom = tipX && below ? maxY - 9.5 : maxY - 0.5;
  CGPathMoveToPoint(path, nullptr, minX + 0.5, bottom);
  if (tipX && below) {
    CGPathAddLineToPoint(path, nullptr, ax + 6.5, bottom);
    CGPathAddLineToPoint(path, nullptr, ax + 15.5, maxY - 0.5);
    CGPathAddLineToPoint(path, nullptr, ax + 31 - 6.5, bottom);
  }
  CGPathAddLineToPoint(path, nullptr, maxX - 0.5, bottom);
  CGPathAddLineToPoint(path, nullptr, maxX - 0.5, minY + top + 8.76);
  CGPathAddCurveToPoint(path, nullptr, maxX - 0.5, minY + top + 4.28, maxX - 4.11, minY + top + 0.65, maxX - 8.56,
                        minY + top + 0.65);
  // The path is travelling right to left here, so the arrow's right foot comes first; the other
  // order would make the outline cross itself.
  if (tipX && !below) {
    CGPathAddLineToPoint(path, nullptr, ax + 31 - 6.5, minY + 9.5);
    CGPathAddLineToPoint(path, nullptr, ax + 15.5, minY + 0.5);
    CGPathAddLineToPoint(path, nullptr, ax + 6.5, minY + 9.5);
  }
  CGPathAddLineToPoint(path, nullptr, minX + 8.56, minY + top + 0.65);
  CGPathAddCurveToPoint(path, nullptr, minX + 4.11, minY + top + 0.65, minX + 0.5, minY + top + 4.28, minX + 0.5,
                        minY + top + 8.76);
  CGPathAddLineToPoint(path, nullptr, minX + 0.5, bottom);
  CGPathCloseSubpath(path);
  return path;
}

}  // namespace

// ---- The window ----

TContextualMenuBarWindow::TContextualMenuBarWindow()
    : NSThemeWindow(NSZeroRect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false) {
  // The corners outside the rounded outline and the strips beside the arrow belong to the window's
  // rectangle but are not painted. Without a clear, non-opaque window they would show as a solid
  // box.
  setBackgroundColor(NSColor::clearColor());
  setOpaque(false);
}

// The parent lives in another window, so its bounds go through that window, the screen and this
// window before they reach the content view. The answer is the zero rectangle when the parent is
// in no window or there is no content view.
NSRect TContextualMenuBarWindow::localParentFrame() const {
  if (!parentView_ || !parentView_->window() || !contentView()) return NSZeroRect;
  const NSRect onScreen = parentView_->window()->convertRectToScreen(parentView_->convertRectToView(parentView_->bounds(), nullptr));
  return contentView()->convertRectFromView(convertRectFromScreen(onScreen), nullptr);
}

void TContextualMenuBarWindow::startGradientColor(CGFloat rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = 0.641, rgba[3] = 1;
}

void TContextualMenuBarWindow::endGradientColor(CGFloat rgba[4]) {
  rgba[0] = 0.138, rgba[1] = 0.136, rgba[2] = 0.136, rgba[3] = 1;
}

void TContextualMenuBarWindow::draw(NSRect rect) { drawContextualTitleBar(rect); }

void TContextualMenuBarWindow::setParentEdge(NSView *parent, int32_t edge) {
  parentView_ = parent;
  attachEdge_ = edge;
  if (themeView()) themeView()->setNeedsDisplay(true);
}

// Changes the arrow's side and the drawing alone. Moving the window and laying out its content
// again is left to the controller's realign.
void TContextualMenuBarWindow::setHangsAbove(bool flag) {
  if (hangsAbove_ == flag) return;
  hangsAbove_ = flag;
  if (themeView()) themeView()->setNeedsDisplay(true);
}

bool TContextualMenuBarWindow::drawsArrow() const { return TDesktopApplication::mode() == 4 && parentView_; }

// Uses the parent's real position and not the window's middle, so the arrow still points at the
// parent after the window was pushed sideways to stay on the screen.
CGFloat TContextualMenuBarWindow::arrowTipX(NSRect rect) const {
  const NSRect parent = localParentFrame();
  return NSMidX(parent) + NSMinX(rect);
}

void TContextualMenuBarWindow::drawContextualTitleBar(NSRect rect) {
  CGContextRef c = context();
  if (!c) return;
  if (TDesktopApplication::mode() == 1) {
    drawTitleBar(rect);
    return;
  }
  const bool arrow = drawsArrow();
  const bool below = arrow && hangsAbove_;
  const CGFloat tip = arrow ? arrowTipX(rect) : 0;
  CGMutablePathRef path = OutlinePath(CGRectInset(rect, 0.5, 0.5), arrow ? &tip : nullptr, below);
  CGFloat start[4], end[4];
  startGradientColor(start);
  endGradientColor(end);
  CGContextSaveGState(c);
  CGContextAddPath(c, path);
  CGContextClip(c);
  // Light at the top, dark at the bottom (the view is flipped).
  CGUtilities::CGContextDrawRGBGradient(c, false, Colour(start), Colour(end), rect);
  // The lower band, then the bottom line (the body's, beside the arrow's
  // base when the arrow points down).
  const CGFloat bandTop = NSMidY(rect) + (arrow ? (below ? -5 : 5) : 0);
  // The 5 point shift brings the band's top close to the middle of the body, leaving the arrow
  // out. For a surface 43 high with the arrow on top, 21.5 + 5 gives 26.5, and the body from 9 to
  // 43 has its middle at 26. With the arrow below, 16.5 stands against 17.
  CGContextSetRGBFillColor(c, 0, 0, 0, 0.24);
  CGContextFillRect(c, CGRectMake(NSMinX(rect), bandTop, rect.size.width, NSMaxY(rect) - bandTop));
  CGContextSetRGBFillColor(c, 0, 0, 0, 0.6);
  if (below) {
    // The outline's body ends 10 above the rectangle's bottom, so a line at 11 lies just inside
    // it. The gap of 9 to both sides of the tip is the arrow's base. The max keeps a width from
    // going negative when the tip is near an edge: a tip at 5 gives left -4, hence width 0, where
    // a negative width would paint on the other side.
    const CGFloat lineY = NSMaxY(rect) - 11, left = tip - 9, right = tip + 9;
    CGContextFillRect(c, CGRectMake(NSMinX(rect), lineY, std::max<CGFloat>(0, left - NSMinX(rect)), 1));
    CGContextFillRect(c, CGRectMake(right, lineY, std::max<CGFloat>(0, NSMaxX(rect) - right), 1));
  } else {
    CGContextFillRect(c, CGRectMake(NSMinX(rect), NSMaxY(rect) - 1, rect.size.width, 1));
  }
  // Restoring the state lifts the clip, which would cut away the outer half of the border.
  // Clipping also used up the current path, so it is added again before the stroke.
  CGContextRestoreGState(c);
  CGContextAddPath(c, path);
  CGContextSetRGBStrokeColor(c, 0.28, 0.28, 0.28, 1);
  CGContextSetLineWidth(c, 1);
  CGContextStrokePath(c);
  CGPathRelease(path);
}

// The content border of edge 1 gives the bar's height. With a border of 24, the extra shading
// covers y 12 to 24 and the dark line lies at 23.
void TContextualMenuBarWindow::drawTitleBar(NSRect rect) {
  CGContextRef c = context();
  if (!c) return;
  const CGFloat border = contentBorderThicknessForEdge(1);
  CGFloat start[4], end[4];
  startGradientColor(start);
  endGradientColor(end);
  CGUtilities::CGContextFillRectWithGradient(c, false, Colour(start), Colour(end), rect);
  CGUtilities::CGContextFillRectWithGradient(c, false, Black(0.15f), Black(0),
                                CGRectMake(NSMinX(rect), NSMinY(rect) + border / 2, rect.size.width, border / 2));
  CGContextSetRGBFillColor(c, 0, 0, 0, 0.55);
  CGContextFillRect(c, CGRectMake(NSMinX(rect), border - 1, rect.size.width, 1));
}

void TTitleBarShadowView::drawRect(NSRect) {
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  const NSRect b = bounds();
  // Unflipped: the top is the maximum y.
  CGUtilities::CGContextFillRectWithGradient(c, false, Black(0), Black(0.25f), b);
  // Drawn after the gradient, whose dark end lies at the top and would otherwise dim this faint
  // light line.
  CGContextSetRGBFillColor(c, 1, 1, 1, 0.1);
  CGContextFillRect(c, CGRectMake(NSMinX(b), NSMaxY(b) - 1, b.size.width, 1));
}

// ---- The controller ----

TContextualMenuBarWindowController::TContextualMenuBarWindowController()
    : NSContextualWindowController(static_cast<NSWindow *>(new TContextualMenuBarWindow())) {
  NSWindow *w = window();
  w->release();  // the controller holds it
  // These are starting values: TMainWindowController::updateMode sets level, shadow and collection
  // behaviour again for its window modes.
  w->setMovableByWindowBackground(false);
  w->setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorTransient);
  w->setLevel(NSFloatingWindowLevel);
  w->setHasShadow(true);
}

// The observations go first, so no notification can reach a controller that is being taken apart.
// A parent can still be set here if setParentEdge was called directly, without the self-retain of
// attachToViewEdge.
TContextualMenuBarWindowController::~TContextualMenuBarWindowController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (titleBarShadowView_) titleBarShadowView_->release();
  if (parentView_) parentView_->release();
}

// The cast is unchecked; it holds because the constructor installs a window of this class.
TContextualMenuBarWindow *TContextualMenuBarWindowController::themeWindow() const {
  return static_cast<TContextualMenuBarWindow *>(window());
}

void TContextualMenuBarWindowController::attachToViewEdge(NSView *view, int32_t edge) {
  if (!view)
    throw std::invalid_argument("TContextualMenuBarWindowController.attachToView_edge must specify a valid view.");
  // Attaching again to another view must not retain twice, since detach gives back a single
  // reference.
  if (!selfRetained_) {
    retain();
    selfRetained_ = true;
  }
  setParentEdge(view, edge);
  // The null object drops the observation of whichever view was watched before. Without this, a
  // second attach would leave the old view's moves arriving too.
  NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, NSViewFrameDidChangeNotification, nullptr);
  view->setPostsFrameChangedNotifications(true);
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &TContextualMenuBarWindowController::parentFrameChanged, NSViewFrameDidChangeNotification, view);
  // The parent is set by now, so showWindow aligns the window under it before it appears.
  showWindow(nullptr);
}

// The new view is retained before the old one is released, so passing the current parent again
// cannot destroy it in between. A null view clears the attachment.
void TContextualMenuBarWindowController::setParentEdge(NSView *view, int32_t edge) {
  if (view) view->retain();
  if (parentView_) parentView_->release();
  parentView_ = view;
  attachEdge_ = edge;
  themeWindow()->setParentEdge(view, edge);
}

void TContextualMenuBarWindowController::detach() {
  // The parent's frame is not watched any more and the controller stops
  // keeping itself alive: a detached window follows nothing.
  NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, NSViewFrameDidChangeNotification, nullptr);
  // The parent is cleared before the side is reset, so isAttached already answers false when
  // hangingSideChanged runs.
  setParentEdge(nullptr, 0);
  if (themeWindow()->hangsAbove()) {
    themeWindow()->setHangsAbove(false);
    hangingSideChanged();
  }
  // Autorelease and not release, because this may be the last reference while callers such as
  // updateMode go on using the controller after detach returns.
  if (selfRetained_) {
    selfRetained_ = false;
    autorelease();
  }
}

void TContextualMenuBarWindowController::realign() {
  NSWindow *w = window();
  if (parentView_ && attachEdge_ == 3 && parentView_->window()) {
    const NSRect p =
        parentView_->window()->convertRectToScreen(parentView_->convertRectToView(parentView_->bounds(), nullptr));
    // The screen the parent stands on (a status item's window is never
    // shown, so its own screen may be none).
    NSScreen *screen = NSScreen::screenAtPoint(NSMakePoint(NSMidX(p), NSMidY(p)));
    if (!screen) screen = parentView_->window()->screen();
    if (!screen) screen = NSScreen::mainScreen();
    bool above = false;
    // Constraining is skipped without a screen, as the zero rectangle passed in its place would
    // drag the window to x 0.
    const NSRect f = alignedFrame(p, w->frame(), screen ? screen->frame() : NSZeroRect,
                                  screen ? screen->visibleFrame() : NSZeroRect, needsCenter_, needsConstrain_ && screen,
                                  attachOffset_, &above);
    // Both requests count once. Later calls, from a resize for instance, then keep the x the user
    // chose. They are cleared before setFrame, whose resize can lead back here through
    // windowDidResize.
    needsCenter_ = needsConstrain_ = false;
    if (above != themeWindow()->hangsAbove()) {
      themeWindow()->setHangsAbove(above);
      hangingSideChanged();
    }
    w->setFrame(f, true);
    // Keeps half the minimum width beyond the parent's middle on the side being dragged. With the
    // parent's middle at 500, a frame from 400 to 700 and a minimum of 150, an unmoved left edge
    // gives 100 + 75 = 175, so the right edge stops at 575. A moved left edge gives 200 + 75 = 275
    // and stops at 425.
    const CGFloat width = (NSMinX(f) == NSMinX(startResizeFrame_) ? NSMidX(p) - NSMinX(f) : NSMaxX(f) - NSMidX(p)) +
                          minSize_.width / 2;
    // While the bottom edge is where the resize began, the height may not shrink below its
    // starting value; once it has moved, the ordinary minimum applies.
    const CGFloat height = NSMinY(f) == NSMinY(startResizeFrame_) ? startResizeFrame_.size.height : minSize_.height;
    w->setMinSize(NSMakeSize(std::max<CGFloat>(0, width), std::max<CGFloat>(0, height)));
  }
  if (NSView *content = w->contentView()) content->setNeedsDisplay(true);
  // The surface with the arrow lies under the content view, in a view of its own.
  if (NSView *surface = themeWindow()->themeView()) surface->setNeedsDisplay(true);
}

NSRect TContextualMenuBarWindowController::alignedFrame(NSRect p, NSRect f, NSRect s, NSRect v, bool center,
                                                       bool constrain, CGFloat offset, bool *above) {
  if (NSIsEmptyRect(v)) v = s;
  // With the parent's bottom at 1000, offset 2, height 500 and a visible bottom of 0, 498 remains
  // and the window hangs below at y 498. Two empty screen rectangles also count as room below.
  const bool fitsBelow = NSIsEmptyRect(v) || NSMinY(p) - offset - f.size.height >= NSMinY(v);
  // A parent from 10 to 30 in a bottom panel, with a visible area from 40 to 1080, has 1050 above
  // it against -30 below, so the window stands above at 30 plus the offset. If neither side fits
  // and the room above is not larger, it stays below.
  const bool hangAbove = !fitsBelow && NSMaxY(v) - NSMaxY(p) > NSMinY(p) - NSMinY(v);
  if (above) *above = hangAbove;
  f.origin.y = hangAbove ? NSMaxY(p) + offset : NSMinY(p) - f.size.height - offset;
  if (center) f.origin.x = NSMinX(p) - f.size.width / 2 + p.size.width / 2;
  // The right edge is tested after the left one and on the corrected frame, so it wins for a
  // window wider than the screen: 1200 on a screen from 0 to 1000 ends at x -200.
  if (constrain) {
    if (NSMinX(f) < NSMinX(s)) f.origin.x = NSMinX(s);
    if (NSMaxX(f) > NSMaxX(s)) f.origin.x -= NSMaxX(f) - NSMaxX(s);
  }
  return f;
}

// The request is noted even while detached and is then carried out by the first realign after
// attaching.
void TContextualMenuBarWindowController::center() {
  needsCenter_ = true;
  if (isAttached()) realign();
}

void TContextualMenuBarWindowController::constrainToScreen() {
  needsConstrain_ = true;
  if (isAttached()) realign();
}

// Setting both flags first needs one realign; calling center and constrainToScreen in turn would
// move the window twice.
void TContextualMenuBarWindowController::reposition() {
  needsCenter_ = needsConstrain_ = true;
  if (isAttached()) realign();
}

NSScreen *TContextualMenuBarWindowController::homeScreen() const { return NSScreen::mainScreen(); }

void TContextualMenuBarWindowController::keepOnScreen() {
  NSScreen *screen = homeScreen();
  // The test takes the screen's whole frame, so a window under the menu bar stays put, while one
  // with any part outside the screen is brought back. Modes other than 1 and 3 leave the window
  // alone.
  if (!screen || NSContainsRect(screen->frame(), window()->frame())) return;
  const int32_t mode = TDesktopApplication::mode();
  if (mode == 3) {
    NSRect f = window()->frame();
    const NSRect s = screen->visibleFrame();
    // The size is cut to the visible area before centring, or an oversized window would start
    // outside it. A window of 1046 x 586 in a visible area of 1440 x 875 at the origin goes to
    // 197, 144.
    f.size.width = std::min(f.size.width, s.size.width);
    f.size.height = std::min(f.size.height, s.size.height);
    f.origin.x = NSMinX(s) + std::floor((s.size.width - f.size.width) / 2);
    f.origin.y = NSMinY(s) + std::floor((s.size.height - f.size.height) / 2);
    window()->setFrame(f, true);
  } else if (mode == 1) {
    NSWindowUtilities::makeFullScreenInDisplay(window(), NSScreenUtilities::displayID(screen));
  }
}

// Both corrections come before the window is shown, so it appears in its final place instead of
// jumping there.
void TContextualMenuBarWindowController::showWindow(NSObject *sender) {
  if (isAttached()) realign();
  keepOnScreen();
  NSContextualWindowController::showWindow(sender);
}

void TContextualMenuBarWindowController::setContentSize(NSSize size) { themeWindow()->setContentSize(size); }

void TContextualMenuBarWindowController::setMaxSize(NSSize size) { window()->setMaxSize(size); }

void TContextualMenuBarWindowController::setDrawsBackground(bool flag) { themeWindow()->setDrawsBackground(flag); }

// Made on first use, 12 high and directly under the top border: content 600 high with a border of
// 24 puts it from 564 to 576. The flexible bottom margin holds it there in resizes. The caller
// adds it to a view, but the controller keeps its own reference.
TTitleBarShadowView *TContextualMenuBarWindowController::titleBarShadowView() {
  if (!titleBarShadowView_) {
    NSView *content = window()->contentView();
    const NSRect b = content ? content->bounds() : NSZeroRect;
    const CGFloat top = themeWindow()->contentBorderThicknessForEdge(1);
    titleBarShadowView_ = new TTitleBarShadowView(NSMakeRect(0, NSMaxY(b) - (top + 12), b.size.width, 12));
    titleBarShadowView_->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
  }
  return titleBarShadowView_;
}

void TContextualMenuBarWindowController::windowWillStartLiveResize(NSNotification *) {
  NSWindow *w = window();
  if (isAttached()) {
    // Saved because realign rewrites the window's minimum size during the drag;
    // windowDidEndLiveResize puts both limits back.
    restoreMinSize_ = w->minSize();
    restoreMaxSize_ = w->maxSize();
    // A drag from the bottom edge keeps the top under the parent: the
    // height stays while the width follows.
    if (attachEdge_ == 3 && w->mouseLocationOutsideOfEventStream().y >= 0) {
      const CGFloat h = w->frame().size.height;
      w->setMinSize(NSMakeSize(w->minSize().width, h));
      w->setMaxSize(NSMakeSize(w->maxSize().width, h));
    }
  }
  // realign compares new frames with this one to tell which edges have moved.
  startResizeFrame_ = w->frame();
}

void TContextualMenuBarWindowController::windowDidEndLiveResize(NSNotification *) {
  if (!isAttached()) return;
  window()->setMinSize(restoreMinSize_);
  window()->setMaxSize(restoreMaxSize_);
}

void TContextualMenuBarWindowController::windowDidResize(NSNotification *notification) {
  NSContextualWindowController::windowDidResize(notification);
  if (isAttached()) realign();
}

// With no request to center or constrain pending, x stays as it is: the window follows the parent
// up and down, and the redrawn arrow follows it sideways.
void TContextualMenuBarWindowController::parentFrameChanged(NSNotification *) {
  if (isAttached()) realign();
}
