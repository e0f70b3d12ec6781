// A view's animator: a proxy whose setters move the view's frame or alpha to
// the new value over time instead of at once. The animation used for a key
// ("frame", "alphaValue") is the one the view was given with setAnimations,
// else a basic animation of a quarter second. The values are stepped on a
// run-loop timer that reads the one clock (CACurrentMediaTime), in every run
// loop mode so that a drag or a menu does not freeze a move half-way, and the
// timer runs only while something animates.
//
// Setting a key again through the animator replaces its running animation;
// setting it directly on the view stops it. A stopped animation tells its
// delegate animationDidStop with finished false, one that reached its end
// with finished true, after the final value was set. A running animation
// keeps its view alive.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSView;

class NSViewAnimator : public NSObject {
public:
  NSView *view() const { return view_; }

  void setFrame(NSRect frame);
  void setFrameOrigin(NSPoint origin);
  void setFrameSize(NSSize size);
  void setAlphaValue(CGFloat alpha);
  // Adds or removes a subview of the view with the view's transition for
  // "subviews" (a CATransition): the added view fades in or pushes in from
  // the side; a removed one pushes out (and leaves at the end) or goes at
  // once for a fade. Without a transition they happen at once.
  void addSubview(NSView *subview);
  void removeFromSuperview();

  // Whether an animation of the key runs on the view now.
  static bool isAnimating(const NSView *view, const char *key);
  // Whether the stepping timer runs: some animation has frames to come.
  static bool isRunning();

private:
  friend class NSView;
  explicit NSViewAnimator(NSView *view) : view_(view) {}
  NSView *view_;  // the owner; not retained
};
