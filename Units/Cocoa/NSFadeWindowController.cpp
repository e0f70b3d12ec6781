/*
 * Fades a window in when shown and out when closed, by changing its alpha from a repeating timer.
 * showWindow and close lead to fadeIn and fadeOut, which notify, note what to do at the end and
 * start the timer; each tick computes the alpha from the elapsed time. The last tick calls
 * animationDidStop, which picks the matching end step. That step orders the window, tells the
 * delegate and, after a fade-out, carries out a close that was waiting. A new fade replaces the
 * running one, so there is at most one timer.
 */
#include "NSFadeWindowController.h"

#include <CoreFoundation/CFClock.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

namespace {
// A frame of a fade.
constexpr double kFadeStep = 1.0 / 60;
}  // namespace

NSFadeWindowController::NSFadeWindowController(NSWindow *window) : NSWindowController(window) {
  if (window) {
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, &NSFadeWindowController::windowWillClose, NSWindowWillCloseNotification, window);
  }
  setFadeDuration(0.15);
  minimumOpacity_ = 0;
  maximumOpacity_ = 1;
}

NSFadeWindowController::~NSFadeWindowController() {
  stopFade();
  if (delegate_) delegate_->release();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void NSFadeWindowController::setFadeDuration(double seconds) {
  fadeInDuration_ = seconds;
  fadeOutDuration_ = seconds;
}

void NSFadeWindowController::setDelegate(NSResponder *delegate) {
  if (delegate) delegate->retain();
  if (delegate_) delegate_->release();
  delegate_ = delegate;
}

NSFadeWindowDelegate *NSFadeWindowController::fadeDelegate() const {
  // The delegate may be any responder; one that doesn't also implement the fade interface gives
  // nullptr here and simply isn't told.
  return dynamic_cast<NSFadeWindowDelegate *>(delegate_);
}

// A fade is what runs between the two opacities; a window that rests between
// them (its limits changed under it) is not fading.
bool NSFadeWindowController::isAnimating() const { return fadeTimer_ != nullptr; }
bool NSFadeWindowController::isFadedIn() const { return window() && window()->alphaValue() == maximumOpacity_; }
bool NSFadeWindowController::isFadedOut() const { return window() && window()->alphaValue() == minimumOpacity_; }

void NSFadeWindowController::showWindow(NSObject *sender) {
  NSWindow *w = window();
  if (!w) return;
  // Showing again forgets a close that waited for a fade-out.
  wantsClose_ = false;
  if (fadeInDuration_ != 0) {
    // Starts from the minimum even if the window was partly visible, so showing runs the whole
    // range.
    w->setAlphaValue(minimumOpacity_);
    fadeIn(true);
  } else {
    stopFade();
    w->setAlphaValue(maximumOpacity_);
    windowDidFadeIn();
  }
  NSWindowController::showWindow(sender);
}

void NSFadeWindowController::showWindowWithDuration(double seconds) {
  const double stored = fadeInDuration_;
  // The swap can be undone straight after showWindow, because startFade copies the duration into
  // fadeDuration_ for the fade that is running.
  fadeInDuration_ = seconds;
  showWindow(nullptr);
  fadeInDuration_ = stored;
}

void NSFadeWindowController::closeWithDuration(double seconds) {
  const double stored = fadeOutDuration_;
  fadeOutDuration_ = seconds;
  close();
  fadeOutDuration_ = stored;
}

void NSFadeWindowController::fadeIn(bool orderFront) {
  windowWillFadeIn();
  if (NSFadeWindowDelegate *d = fadeDelegate()) d->windowWillFadeIn(window());
  wantsOrderFront_ = orderFront;
  if (fadeInDuration_ <= 0) {
    stopFade();
    if (window()) window()->setAlphaValue(maximumOpacity_);
    windowDidFadeIn();
    return;
  }
  startFade(maximumOpacity_, fadeInDuration_);
}

void NSFadeWindowController::fadeOut(bool orderOut) {
  windowWillFadeOut();
  if (NSFadeWindowDelegate *d = fadeDelegate()) d->windowWillFadeOut(window());
  wantsOrderOut_ = orderOut;
  if (fadeOutDuration_ <= 0) {
    stopFade();
    if (window()) window()->setAlphaValue(minimumOpacity_);
    windowDidFadeOut();
    return;
  }
  startFade(minimumOpacity_, fadeOutDuration_);
}

void NSFadeWindowController::windowWillFadeIn() {}
void NSFadeWindowController::windowWillFadeOut() {}

void NSFadeWindowController::windowDidFadeIn() {
  if (wantsOrderFront_ && window()) {
    wantsOrderFront_ = false;
    window()->makeKeyAndOrderFront(nullptr);
  }
  if (NSFadeWindowDelegate *d = fadeDelegate()) d->windowDidFadeIn(window());
}

void NSFadeWindowController::windowDidFadeOut() {
  if (wantsOrderOut_ && window()) {
    wantsOrderOut_ = false;
    window()->orderOut(nullptr);
  }
  if (NSFadeWindowDelegate *d = fadeDelegate()) d->windowDidFadeOut(window());
  // Second half of a close that waited. The timer has stopped and the alpha is no longer at the
  // maximum, so after a timed fade with a positive duration close goes on to closeNow.
  if (wantsClose_) close();
}

void NSFadeWindowController::animationDidStop(bool) {
  // The direction is read from the alpha, which stepFade has just set to the end value; there is
  // no separate flag for it.
  if (window() && window()->alphaValue() == minimumOpacity_) {
    windowDidFadeOut();
  } else {
    windowDidFadeIn();
  }
}

void NSFadeWindowController::close() {
  if (fadeOutDuration_ > 0 && isAnimating() && !releasedWhenClosed_) {
    // The close waits for the window to have faded out; a fade-in that runs
    // turns round. (A controller released when closed closes at once.)
    wantsClose_ = true;
    // A fade-out already running is left alone. Turning a fade-in round starts from the alpha it
    // had reached, say 0.4, and takes the full fade-out duration down to the minimum.
    if (fadeTo_ != minimumOpacity_) fadeOut(false);
    return;
  }
  if (fadeOutDuration_ <= 0) {
    // Cleared first: the fade's end must not close a second time.
    wantsClose_ = false;
    windowDidFadeOut();
    closeNow();
    return;
  }
  wantsClose_ = true;
  // Only a window resting at full opacity gets a closing fade; one that is already faded out, or
  // rests in between, closes at once.
  if (window() && window()->alphaValue() == maximumOpacity_ && minimumOpacity_ != maximumOpacity_) {
    fadeOut(false);
  } else {
    closeNow();
  }
}

void NSFadeWindowController::closeNow() {
  stopFade();
  wantsClose_ = false;
  // Closing can lead to the controller's own release, so it is held until the inherited close has
  // returned.
  retain();
  NSWindowController::close();
  release();
}

void NSFadeWindowController::windowWillClose(NSNotification *) {
  // Gives up the controller's reference at most once, however many close notifications arrive.
  // Autorelease postpones it, so the callers still on the stack can finish.
  if (!releasedWhenClosed_ || didReleaseAfterClosing_) return;
  stopFade();
  didReleaseAfterClosing_ = true;
  autorelease();
}

void NSFadeWindowController::startFade(double target, double duration) {
  stopFade();
  // Starting at the present alpha avoids a jump when one fade interrupts another.
  fadeFrom_ = window() ? window()->alphaValue() : target;
  fadeTo_ = target;
  fadeStart_ = CFClockGetMonotonicTime();
  fadeDuration_ = duration;
  // The block holds a bare pointer to the controller, which is why the destructor has to stop the
  // timer. The common modes keep the fade moving during event tracking too.
  fadeTimer_ = NSTimer::timerWithTimeIntervalRepeatsBlock(kFadeStep, true, [this](NSTimer *) { stepFade(); });
  fadeTimer_->retain();
  NSRunLoop::mainRunLoop()->addTimerForMode(fadeTimer_, NSRunLoopCommonModes);
}

void NSFadeWindowController::stopFade() {
  if (!fadeTimer_) return;
  fadeTimer_->invalidate();
  fadeTimer_->release();
  fadeTimer_ = nullptr;
}

void NSFadeWindowController::stepFade() {
  // Progress follows the clock, not the number of ticks, so late ticks make the fade coarser but
  // not longer. From 0 to 1 in 0.15 seconds, a tick at 0.06 gives t = 0.4 and an alpha of 0.4.
  const double t = (CFClockGetMonotonicTime() - fadeStart_) / fadeDuration_;
  if (t < 1) {
    if (window()) window()->setAlphaValue(fadeFrom_ + (fadeTo_ - fadeFrom_) * t);
    return;
  }
  if (window()) window()->setAlphaValue(fadeTo_);
  // Stopped before the end step, so a close made from there no longer sees a running fade and
  // doesn't wait for it. The retain covers that same close, which may release the controller.
  stopFade();
  retain();
  animationDidStop(true);
  release();
}
