#pragma once

// A sliding window's animation steps and state, which its own code alone
// uses otherwise.

#include "NSSlideWindowController.h"

class NSSlideWindowControllerTestAccess {
 public:
  static double animationInterval(const NSSlideWindowController *o) { return o->animationDuration_; }
  static void invalidateTimer(NSSlideWindowController *o) { o->invalidateTimer(); }
  static bool isExpanded(const NSSlideWindowController *o) { return o->expanded_; }
  static bool isSlidingIn(const NSSlideWindowController *o) { return o->slidingIn_; }
  static bool isSlidingOut(const NSSlideWindowController *o) { return o->slidingOut_; }
  // Under the menu bar at the top edge.
  static constexpr auto kMenuBarHeight = NSSlideWindowController::kMenuBarHeight;
  static void setExposedEdge(NSSlideWindowController *o, CGFloat depth) { o->exposedEdge_ = depth; }
  // Stores the flag; with display, a change collapses (enabled) or expands.
  static void setSlidingEnabled(NSSlideWindowController *o, bool enabled, bool display, bool animation) { o->setSlidingEnabled(enabled, display, animation); }
  static void toggle(NSSlideWindowController *o) { o->toggle(); }
  // Immediate ones.
  static void expand(NSSlideWindowController *o) { o->expand(); }
  static void collapse(NSSlideWindowController *o) { o->collapse(); }
  static bool isAnimating(const NSSlideWindowController *o) { return o->slideTimer_ != nullptr; }
  // The timer's interval is the duration divided by 60.
  static void setAnimationDuration(NSSlideWindowController *o, double seconds) { o->setAnimationDuration(seconds); }
};
