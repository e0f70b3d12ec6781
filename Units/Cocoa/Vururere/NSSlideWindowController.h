#pragma once

// A window kept at one edge of the screen: collapsed, only a strip of it
// (the exposed edge) stays on screen; expanded, all of it. It slides between
// the two in steps of a repeating timer, each a fixed fraction of a distance
// that depends on the edge, with at most fifteen steps. Its content view, an
// NSSlideWindowBackgroundView, slides it out once the pointer rests over it
// and back in a while after the pointer has left.

#include <AppKit/NSDragging.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

#include <optional>

class NSTimer;
class NSTrackingArea;

// Told of the slides; each with the controller's window.
class NSSlideWindowDelegate {
 public:
  virtual ~NSSlideWindowDelegate() = default;
  virtual void slideWindowWillExpand(NSWindow *) {}
  virtual void slideWindowDidExpand(NSWindow *) {}
  virtual void slideWindowWillCollapse(NSWindow *) {}
  virtual void slideWindowDidCollapse(NSWindow *) {}
  // Whether the window may slide in now; no opinion by default.
  virtual std::optional<bool> slideWindowShouldClose(NSWindow *) { return std::nullopt; }
};

// Reaches what only its tests and benches use (defined with them).
class NSSlideWindowControllerTestAccess;

class NSSlideWindowController : public NSWindowController, public NSWindowDelegate {
 public:
  enum : int32_t { kEdgeLeft = 0, kEdgeRight = 1, kEdgeTop = 2 };

  // initWithWindow: the window (retained) rests collapsed; the controller
  // becomes its delegate.
  explicit NSSlideWindowController(NSWindow *window);
  void setup();

  int32_t slideEdge() const { return slideEdge_; }
  // Neither setter moves the window.
  void setSlideEdge(int32_t edge) { slideEdge_ = edge; }
  CGFloat exposedEdge() const { return exposedEdge_; }
  NSSlideWindowDelegate *delegate() const { return delegate_; }
  void setDelegate(NSSlideWindowDelegate *delegate) { delegate_ = delegate; }
  void setReleaseWhenCollapsed(bool flag) { releaseWhenCollapsed_ = flag; }

  bool isCollapsed() const { return collapsed_; }
  bool isSlidingEnabled() const { return slidingEnabled_; }

  // Animated expand and collapse.
  void slideOut();
  void slideIn();
  // The window at its resting place.
  void reposition();
  bool shouldClose();

  // The geometry of the edge: the step's floor, the distance a step is a
  // fraction of, and the coordinate on the axis when expanded and collapsed.
  CGFloat minimumSlideAmount() const;
  CGFloat exposedAmount() const;
  CGFloat destinationLocation() const;
  CGFloat startLocation() const;

  void slideOutAnimation(NSTimer *timer);
  void slideInAnimation(NSTimer *timer);
  void windowWillClose(NSNotification *notification) override;

 protected:
  ~NSSlideWindowController() override;

 private:
  friend class NSSlideWindowControllerTestAccess;

  // Under the menu bar at the top edge.
  static constexpr CGFloat kMenuBarHeight = 22;
  // The timer's interval is the duration divided by 60.
  void setAnimationDuration(double seconds) { animationDuration_ = seconds / 60; }
  // Stores the flag; with display, a change collapses (enabled) or expands.
  void setSlidingEnabled(bool enabled, bool display, bool animation);
  void toggle();
  // Immediate ones.
  void expand();
  void collapse();
  void invalidateTimer();

  bool onXAxis() const { return slideEdge_ != kEdgeTop; }
  CGFloat axisOrigin() const;
  void setAxisOrigin(CGFloat value, bool keepOther);
  CGFloat step() const;

  NSTimer *slideTimer_ = nullptr;  // retained
  bool expanded_ = false;
  bool collapsed_ = false;
  bool didSlideFirstTime_ = false;
  bool releaseWhenCollapsed_ = false;
  CGFloat exposedEdge_ = 0;
  int32_t slideEdge_ = kEdgeLeft;
  NSSlideWindowDelegate *delegate_ = nullptr;  // not retained
  CGFloat slideRatio_ = 6;
  bool slidingIn_ = false;
  bool slidingOut_ = false;
  bool slidingEnabled_ = true;
  double animationDuration_ = 0;
  bool didSetup_ = false;
};

// The slide window's content: slides it out when the pointer rests over it
// (two ticks 0.2 s apart at the same place), back in when the pointer has
// left it (checked every 0.7 s); a drag over it likewise, every second.
class NSSlideWindowBackgroundView : public NSView, public NSDraggingDestination {
 public:
  using NSView::NSView;

  void setSlideWindow(NSSlideWindowController *controller);
  NSSlideWindowController *slideWindow() const { return slideWindow_; }
  int32_t edge() const { return slideWindow_ ? slideWindow_->slideEdge() : 0; }
  static double mouseEnteredDelay() { return 0.2; }
  static double mouseExitedDelay() { return 0.7; }
  bool hasMouseTimer() const { return mouseTimer_ != nullptr; }

  void updateTrackingAreas() override;
  void mouseEntered(NSEvent *event) override;
  void mouseExited(NSEvent *event) override;
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  void draggingExited(NSDraggingInfo *info) override;
  void draggingEnded(NSDraggingInfo *info) override;
  void mouseEnteredAfterDelay(NSTimer *timer);
  void mouseExitedAfterDelay(NSTimer *timer);

 protected:
  ~NSSlideWindowBackgroundView() override;

 private:
  void startMouseTimer(double interval, void (NSSlideWindowBackgroundView::*action)(NSTimer *));
  void stopMouseTimer();

  NSTrackingArea *trackingArea_ = nullptr;            // retained
  NSSlideWindowController *slideWindow_ = nullptr;    // retained
  NSTimer *mouseTimer_ = nullptr;                     // retained
  NSPoint mouseLocation_{0, 0};
};
