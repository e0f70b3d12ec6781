/*
 * Moves a window in and out at a screen edge and decides from the pointer when to do so. Mouse and
 * drag events start the background view's timer, whose ticks call slideOut() or slideIn() on the
 * controller. These start the slide timer, whose ticks move the window by step() until it reaches
 * destinationLocation() or startLocation(). A slide started the other way takes over from the one
 * running. setup() links the view to the controller.
 */
#include "NSSlideWindowController.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTrackingArea.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSTimer.h>

#include <cmath>
#include <cstdio>

NSSlideWindowController::NSSlideWindowController(NSWindow *window) : NSWindowController(window) {
  setup();
  if (window) window->setDelegate(this);
}

NSSlideWindowController::~NSSlideWindowController() {
  invalidateTimer();
  if (window() && window()->delegate() == this) window()->setDelegate(nullptr);
}

void NSSlideWindowController::setup() {
  // The defaults are set and the window placed once; a later call only links the content view, for
  // one put in after construction. The half second gives a timer interval of 0.5 / 60, about
  // 0.0083 s.
  if (!didSetup_) {
    slideRatio_ = 6;
    setAnimationDuration(0.5);
    setSlidingEnabled(true, false, false);
    collapsed_ = true;
    expanded_ = false;
    reposition();
    didSetup_ = true;
  }
  NSView *content = window() ? window()->contentView() : nullptr;
  if (auto *background = content ? content->as<NSSlideWindowBackgroundView>() : nullptr)
    background->setSlideWindow(this);
}

void NSSlideWindowController::setSlidingEnabled(bool enabled, bool display, bool) {
  const bool changed = enabled != slidingEnabled_;
  // Stored before the move, as reposition() reads the flag: with it still false, collapse() would
  // end up expanded.
  slidingEnabled_ = enabled;
  if (!display || !changed) return;
  if (enabled) collapse();
  else expand();
}

// ---- Geometry ----

CGFloat NSSlideWindowController::minimumSlideAmount() const {
  const NSRect frame = window()->frame();
  return (onXAxis() ? frame.size.width : frame.size.height) / 15;
}

CGFloat NSSlideWindowController::exposedAmount() const {
  const NSRect frame = window()->frame();
  NSScreen *screen = window()->screen() ? window()->screen() : NSScreen::mainScreen();
  const NSRect main = NSScreen::mainScreen() ? NSScreen::mainScreen()->frame() : NSZeroRect;
  // At the left edge this is the distance still to go to x = 0, so the steps shrink while sliding
  // out: 300 at x = -300, 250 at x = -250. At the other edges it is the part in view, so they
  // grow.
  switch (slideEdge_) {
    case kEdgeLeft: return std::fabs(NSMinX(frame));
    case kEdgeRight: return NSMaxX(screen ? screen->frame() : main) - NSMinX(frame);
    default: return NSMaxY(main) - kMenuBarHeight - NSMinY(frame);
  }
}

CGFloat NSSlideWindowController::destinationLocation() const {
  const NSRect frame = window()->frame();
  NSScreen *screen = window()->screen() ? window()->screen() : NSScreen::mainScreen();
  const NSRect main = NSScreen::mainScreen() ? NSScreen::mainScreen()->frame() : NSZeroRect;
  switch (slideEdge_) {
    case kEdgeLeft: return 0;
    case kEdgeRight: return NSMaxX(screen ? screen->frame() : main) - frame.size.width;
    default: return NSMaxY(main) - kMenuBarHeight - frame.size.height;
  }
}

CGFloat NSSlideWindowController::startLocation() const {
  const NSRect frame = window()->frame();
  const NSRect main = NSScreen::mainScreen() ? NSScreen::mainScreen()->frame() : NSZeroRect;
  // The exposed strip stays in view: with a strip of 10, a window 300 wide starts at x = -290 on
  // the left and, on a main screen ending at 1440, at 1430 on the right.
  switch (slideEdge_) {
    case kEdgeLeft: return exposedEdge_ - frame.size.width;
    case kEdgeRight: return NSMaxX(main) - exposedEdge_;
    default: return NSMaxY(main) - kMenuBarHeight - exposedEdge_;
  }
}

CGFloat NSSlideWindowController::axisOrigin() const {
  const NSPoint origin = window()->frame().origin;
  return onXAxis() ? origin.x : origin.y;
}

void NSSlideWindowController::setAxisOrigin(CGFloat value, bool keepOther) {
  const NSPoint origin = window()->frame().origin;
  // An animated slide keeps the coordinate along the edge; reposition() passes false and puts it
  // at 0.
  const CGFloat other = keepOther ? (onXAxis() ? origin.y : origin.x) : 0;
  window()->setFrameOrigin(onXAxis() ? NSMakePoint(value, other) : NSMakePoint(other, value));
}

// For a window 300 wide at x = -300 on the left edge this is max(300 / 6, 300 / 15) = 50. Near x =
// 0 the floor of 20 takes over, without which the steps would shrink toward nothing.
CGFloat NSSlideWindowController::step() const { return std::max(exposedAmount() / slideRatio_, minimumSlideAmount()); }

void NSSlideWindowController::reposition() {
  if (!window()) return;
  if (!slidingEnabled_) {
    expanded_ = true;
    collapsed_ = false;
  }
  setAxisOrigin(collapsed_ ? startLocation() : destinationLocation(), false);
}

// ---- Slides ----

void NSSlideWindowController::slideOut() {
  if (slidingOut_ || !slidingEnabled_) return;
  slidingOut_ = animationDuration_ > 0;
  if (delegate_) delegate_->slideWindowWillExpand(window());
  // A timer here belongs to a slide-in, as a running slide-out returned above; it is stopped and
  // the window goes on from where it is. Otherwise the first slide calls reposition(), which takes
  // up an edge set after construction.
  if (slideTimer_) {
    invalidateTimer();
    slidingIn_ = false;
  } else if (!didSlideFirstTime_) {
    reposition();
  }
  if (animationDuration_ > 0) {
    slideTimer_ = static_cast<NSTimer *>(NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
                                             animationDuration_, this, &NSSlideWindowController::slideOutAnimation,
                                             nullptr, true)
                                             ->retain());
  } else {
    setAxisOrigin(destinationLocation(), true);
    expanded_ = true;
    collapsed_ = false;
  }
  didSlideFirstTime_ = true;
}

void NSSlideWindowController::slideOutAnimation(NSTimer *) {
  const CGFloat amount = step();
  collapsed_ = false;
  const CGFloat at = axisOrigin(), destination = destinationLocation();
  // Left: rightward; right and top: toward smaller coordinates.
  const CGFloat next = slideEdge_ == kEdgeLeft ? at + amount : at - amount;
  // A step that would reach or pass the destination ends the slide exactly on it. On the way there
  // both expanded_ and collapsed_ are false.
  const bool moving = slideEdge_ == kEdgeLeft ? next < destination : next > destination;
  if (moving) {
    setAxisOrigin(next, true);
    return;
  }
  expanded_ = true;
  slidingOut_ = false;
  setAxisOrigin(destination, true);
  if (delegate_) delegate_->slideWindowDidExpand(window());
  invalidateTimer();
}

void NSSlideWindowController::slideIn() {
  if (slidingIn_ || !slidingEnabled_) return;
  slidingIn_ = animationDuration_ > 0;
  if (delegate_) delegate_->slideWindowWillCollapse(window());
  if (slideTimer_) {
    invalidateTimer();
    slidingOut_ = false;
  } else if (!didSlideFirstTime_) {
    reposition();
  }
  if (animationDuration_ > 0) {
    slideTimer_ = static_cast<NSTimer *>(NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
                                             animationDuration_, this, &NSSlideWindowController::slideInAnimation,
                                             nullptr, true)
                                             ->retain());
  } else {
    expanded_ = false;
    collapsed_ = true;
    reposition();
  }
  didSlideFirstTime_ = true;
}

void NSSlideWindowController::slideInAnimation(NSTimer *) {
  const CGFloat amount = step();
  expanded_ = false;
  const CGFloat at = axisOrigin(), start = startLocation();
  const CGFloat next = slideEdge_ == kEdgeLeft ? at - amount : at + amount;
  const bool moving = slideEdge_ == kEdgeLeft ? next > start : next < start;
  if (moving) {
    setAxisOrigin(next, true);
    return;
  }
  collapsed_ = true;
  slidingIn_ = false;
  setAxisOrigin(start, true);
  if (delegate_) delegate_->slideWindowDidCollapse(window());
  invalidateTimer();
  // Comes last: closing leads to windowWillClose(), which gives up a reference to this controller,
  // by autorelease so that the calls in progress can finish.
  if (releaseWhenCollapsed_) close();
}

void NSSlideWindowController::toggle() {
  // In mid-slide expanded_ is false, so this turns a slide-in round and leaves a slide-out
  // running.
  if (expanded_) slideIn();
  else slideOut();
}

void NSSlideWindowController::expand() {
  diagnostics::Output("expand");
  invalidateTimer();
  expanded_ = true;
  collapsed_ = false;
  reposition();
}

void NSSlideWindowController::collapse() {
  diagnostics::Output("collapse");
  invalidateTimer();
  expanded_ = false;
  collapsed_ = true;
  reposition();
}

void NSSlideWindowController::invalidateTimer() {
  if (!slideTimer_) return;
  slideTimer_->invalidate();
  slideTimer_->release();
  slideTimer_ = nullptr;
}

bool NSSlideWindowController::shouldClose() {
  if (!slidingEnabled_) return false;
  if (delegate_) {
    // The test asks whether the delegate gave an answer, not whether it was yes; a false is
    // returned as it is.
    if (const std::optional<bool> answer = delegate_->slideWindowShouldClose(window())) return *answer;
  }
  return true;
}

void NSSlideWindowController::windowWillClose(NSNotification *) {
  if (releaseWhenCollapsed_) autorelease();
}

// ---- The background view ----

NSSlideWindowBackgroundView::~NSSlideWindowBackgroundView() {
  stopMouseTimer();
  if (trackingArea_) trackingArea_->release();
  if (slideWindow_) slideWindow_->release();
}

void NSSlideWindowBackgroundView::setSlideWindow(NSSlideWindowController *controller) {
  // Linking the same controller again changes no reference counts, so setup() may be called
  // repeatedly. A new one is retained before the old is released.
  if (controller == slideWindow_) return;
  if (controller) controller->retain();
  if (slideWindow_) slideWindow_->release();
  slideWindow_ = controller;
}

void NSSlideWindowBackgroundView::updateTrackingAreas() {
  // A tracking area keeps the rectangle it was made with, so new bounds need a new one.
  if (trackingArea_) {
    removeTrackingArea(trackingArea_);
    trackingArea_->release();
  }
  trackingArea_ = new NSTrackingArea(
      bounds(), NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways, this, nullptr);
  addTrackingArea(trackingArea_);
}

void NSSlideWindowBackgroundView::startMouseTimer(double interval,
                                                  void (NSSlideWindowBackgroundView::*action)(NSTimer *)) {
  // Entering and leaving share one timer, so coming back over the view cancels a pending slide-in
  // check.
  stopMouseTimer();
  mouseTimer_ = static_cast<NSTimer *>(
      NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(interval, this, action, nullptr, true)
          ->retain());
}

void NSSlideWindowBackgroundView::stopMouseTimer() {
  if (!mouseTimer_) return;
  mouseTimer_->invalidate();
  mouseTimer_->release();
  mouseTimer_ = nullptr;
}

void NSSlideWindowBackgroundView::mouseEntered(NSEvent *) {
  startMouseTimer(mouseEnteredDelay(), &NSSlideWindowBackgroundView::mouseEnteredAfterDelay);
}

void NSSlideWindowBackgroundView::mouseExited(NSEvent *) {
  // The question is put once, on leaving; the ticks do not ask again.
  if (slideWindow_ && slideWindow_->shouldClose())
    startMouseTimer(mouseExitedDelay(), &NSSlideWindowBackgroundView::mouseExitedAfterDelay);
}

NSDragOperation NSSlideWindowBackgroundView::draggingEntered(NSDraggingInfo *) {
  startMouseTimer(1.0, &NSSlideWindowBackgroundView::mouseEnteredAfterDelay);
  return NSDragOperationGeneric;
}

void NSSlideWindowBackgroundView::draggingExited(NSDraggingInfo *) {
  if (slideWindow_ && slideWindow_->shouldClose())
    startMouseTimer(1.0, &NSSlideWindowBackgroundView::mouseExitedAfterDelay);
}

void NSSlideWindowBackgroundView::draggingEnded(NSDraggingInfo *) {
  if (slideWindow_) slideWindow_->slideIn();
  stopMouseTimer();
}

void NSSlideWindowBackgroundView::mouseEnteredAfterDelay(NSTimer *) {
  const NSPoint now = NSEvent::mouseLocation();
  // A moving pointer only updates the remembered place and the timer runs on. If the tick at 0.2 s
  // notes a new place and the one at 0.4 s finds the same, the window slides out; for a drag the
  // ticks are 1 s apart.
  if (NSEqualPoints(now, mouseLocation_)) {
    if (slideWindow_) slideWindow_->slideOut();
    stopMouseTimer();
    return;
  }
  mouseLocation_ = now;
}

void NSSlideWindowBackgroundView::mouseExitedAfterDelay(NSTimer *) {
  // Both are in screen coordinates. While the pointer is back over the window the timer keeps
  // running, and the slide waits for a tick that finds it outside.
  if (window() && NSPointInRect(NSEvent::mouseLocation(), window()->frame())) return;
  if (slideWindow_) slideWindow_->slideIn();
  stopMouseTimer();
}
