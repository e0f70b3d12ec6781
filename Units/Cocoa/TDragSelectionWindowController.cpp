/*
 * Shows a selection drag as a rectangle in an overlay window of its own, and reports that
 * rectangle to the view being dragged in. startDrag makes the window, records the starting point
 * and publishes the controller in a global; trackDrag then resizes the window for each event, and
 * endDrag closes it. The starting point is kept in screen coordinates, the space in which the
 * window's frame is set. The global is cleared by the controller's destructor, so isTracking
 * answers true until the controller is destroyed.
 */
#include "TDragSelectionWindowController.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSView.h>
#include <CoreGraphics/CGContext.h>

#include <algorithm>

#include "NSTransparentWindow.h"

namespace {

TDragSelectionWindowController *GlobalSharedDragControler = nullptr;

// The band: its fill with a one-point border, in the colours it was made with.
class TDragSelectionView : public NSView {
 public:
  TDragSelectionView(NSRect frame, NSColor *fill, NSColor *stroke) : NSView(frame), fill_(fill), stroke_(stroke) {
    // The view keeps its own references, so its colours stay valid whatever the controller later
    // does with its own.
    fill_->retain();
    stroke_->retain();
  }
  void drawRect(NSRect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    const NSRect b = bounds();
    CGContextSetFillColorWithColor(context, fill_->CGColor());
    CGContextFillRect(context, b);
    CGContextSetStrokeColorWithColor(context, stroke_->CGColor());
    CGContextSetLineWidth(context, 1);
    // A stroke lies half on each side of its path, so the half-point inset keeps the whole line
    // inside: in a band 100 wide the sides cover 0 to 1 and 99 to 100.
    CGContextStrokeRect(context, CGRectInset(b, 0.5, 0.5));
  }

 protected:
  ~TDragSelectionView() override {
    fill_->release();
    stroke_->release();
  }

 private:
  NSColor *fill_;
  NSColor *stroke_;
};

// The band's window: a transparent window that never becomes key or main,
// so the window dragged in keeps the keyboard (and its active look) while the
// band shows over it and after it closes.
class TDragSelectionWindow : public NSTransparentWindow {
 public:
  TDragSelectionWindow() : NSTransparentWindow(NSZeroRect) {}
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
};

}  // namespace

TDragSelectionWindowController *TDragSelectionWindowController::startDrag(NSEvent *event) {
  NSWindow *window = static_cast<NSWindow *>((new TDragSelectionWindow())->autorelease());
  auto *controller = new TDragSelectionWindowController(window);
  GlobalSharedDragControler = controller;
  // Set before the window is shown, so that the band first appears above the source window. An
  // event without a window leaves the level as it was.
  if (NSWindow *source = event->window()) window->setLevel(source->level() + 1);
  controller->dragOrigin_ = controller->screenPointFromEvent(event);
  controller->showWindow(nullptr);
  return controller;
}

TDragSelectionWindowController *TDragSelectionWindowController::sharedDragController() {
  return GlobalSharedDragControler;
}

bool TDragSelectionWindowController::isTracking() { return GlobalSharedDragControler != nullptr; }

TDragSelectionWindowController::TDragSelectionWindowController(NSWindow *window) : NSFadeWindowController(window) {
  fillColor_ = NSColor::colorWithCalibratedWhiteAlpha(1, 0.25);
  fillColor_->retain();
  strokeColor_ = NSColor::colorWithCalibratedWhiteAlpha(1, 0.75);
  strokeColor_->retain();
  setFadeDuration(0);
  setReleasedWhenClosed(true);
  if (window) {
    NSView *band = new TDragSelectionView(window->contentView()->frame(), fillColor_, strokeColor_);
    // The window starts with an empty frame and trackDrag changes nothing but that frame; this
    // mask is what makes the band grow with it.
    band->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    window->setContentView(band);
    // The window holds the view from here on, so the reference from new is given up.
    band->release();
  }
}

TDragSelectionWindowController::~TDragSelectionWindowController() {
  fillColor_->release();
  strokeColor_->release();
  // Checked because a later startDrag may have replaced the global; an older controller that goes
  // away must not erase the newer one.
  if (GlobalSharedDragControler == this) GlobalSharedDragControler = nullptr;
}

void TDragSelectionWindowController::setSelectionFillColor(NSColor *color) {
  // Retaining first keeps the colour alive when the same one is set again.
  if (color) color->retain();
  if (fillColor_) fillColor_->release();
  fillColor_ = color;
}

void TDragSelectionWindowController::setSelectionStrokeColor(NSColor *color) {
  if (color) color->retain();
  if (strokeColor_) strokeColor_->release();
  strokeColor_ = color;
}

NSPoint TDragSelectionWindowController::screenPointFromEvent(NSEvent *event) const {
  const NSPoint p = event->locationInWindow();
  NSWindow *window = event->window();
  // A point is converted as a rectangle of no size. Without a window, the event's location is
  // already in screen coordinates.
  return window ? window->convertRectToScreen(NSMakeRect(p.x, p.y, 0, 0)).origin : p;
}

// Takes the pointer from window to container coordinates, clamps it there, and goes back through
// the window to the screen. In a container 300 wide, x 340 becomes 300 and x -15 becomes 0. A drag
// may run in any direction: from (200, 150) to (120, 210) the band starts at (120, 150) and
// measures 80 by 60.
NSRect TDragSelectionWindowController::trackDrag(NSEvent *event, NSView *container) {
  NSWindow *source = event->window();
  NSPoint p = container->convertPointFromView(event->locationInWindow(), nullptr);
  const NSSize size = container->frame().size;
  p.x = std::min(std::max<CGFloat>(p.x, 0), size.width);
  p.y = std::min(std::max<CGFloat>(p.y, 0), size.height);
  const NSPoint base = container->convertPointToView(p, nullptr);
  const NSPoint screen = source ? source->convertRectToScreen(NSMakeRect(base.x, base.y, 0, 0)).origin : base;
  // The rectangle between the two points (a union that counts empty rectangles).
  const NSRect band = NSMakeRect(std::min(dragOrigin_.x, screen.x), std::min(dragOrigin_.y, screen.y),
                                 std::abs(screen.x - dragOrigin_.x), std::abs(screen.y - dragOrigin_.y));
  if (window()) window()->setFrame(band, true);
  // The way back goes through the source window, since the container converts from window
  // coordinates and not from the screen's.
  const NSRect inSource = source ? source->convertRectFromScreen(band) : band;
  return container->convertRectFromView(inSource, nullptr);
}

void TDragSelectionWindowController::endDrag() { close(); }
