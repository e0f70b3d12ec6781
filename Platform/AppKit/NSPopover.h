// Popovers: a content view controller's view in a borderless window with an
// arrow that points at a rectangle of a view. The window stands above the
// dock and overlay windows (an override-redirect window on X11) and takes the
// keyboard while it shows, so that its text fields can be typed into.
//
// A transient popover closes when the user clicks outside it, in this
// application or any other, or presses Escape in it, unless its delegate
// answers false to popoverShouldClose. It also closes when the application
// is deactivated (the keyboard went to another program's window); a press
// in another program deactivates it first, so that the windows that hide
// then (panels) do not keep the popover. One whose delegate keeps it open
// steps behind every other window until the application is active again,
// or the user clicks it, so that it never stands above a window that takes
// the keys, nor takes them where it is not seen. An animated popover fades in and out; the did-show and
// did-close calls come when the fade has ended.
//
// The popover lies on the screen of the rectangle it points at, and closes
// when that display goes (shown again, it moves to where the rectangle is
// then). Content too large for the room beside the rectangle shows reduced
// to that room (the content view gets the smaller frame; contentSize stays
// as it was set).
//
// The four notifications go to the default center with the popover as object;
// the delegate hears of them first. A shown popover keeps itself alive until
// it has closed.
#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSResponder.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGPath.h>

#include <cstdint>
#include <memory>
#include <optional>

class NSEvent;
class NSNotification;
class NSPopover;
class NSString;
class NSTimer;
class NSView;
class NSViewController;
class NSWindow;

extern NSString *const NSPopoverWillShowNotification;
extern NSString *const NSPopoverDidShowNotification;
extern NSString *const NSPopoverWillCloseNotification;
extern NSString *const NSPopoverDidCloseNotification;
// The close notifications' user info: why the popover closes.
extern NSString *const NSPopoverCloseReasonKey;
extern NSString *const NSPopoverCloseReasonStandard;

typedef NSInteger NSPopoverAppearance;
enum : NSPopoverAppearance { NSPopoverAppearanceMinimal = 0, NSPopoverAppearanceHUD = 1 };

typedef NSInteger NSPopoverBehavior;
enum : NSPopoverBehavior {
  NSPopoverBehaviorApplicationDefined = 0,
  NSPopoverBehaviorTransient = 1,
  NSPopoverBehaviorSemitransient = 2,
};

typedef CGRectEdge NSRectEdge;
constexpr NSRectEdge NSMinXEdge = CGRectMinXEdge;
constexpr NSRectEdge NSMinYEdge = CGRectMinYEdge;
constexpr NSRectEdge NSMaxXEdge = CGRectMaxXEdge;
constexpr NSRectEdge NSMaxYEdge = CGRectMaxYEdge;

// Optional calls: popoverShouldClose answers std::nullopt when not implemented.
class NSPopoverDelegate {
public:
  virtual ~NSPopoverDelegate() = default;
  virtual std::optional<bool> popoverShouldClose(NSPopover *) { return std::nullopt; }
  virtual void popoverWillShow(NSNotification *) {}
  virtual void popoverDidShow(NSNotification *) {}
  virtual void popoverWillClose(NSNotification *) {}
  virtual void popoverDidClose(NSNotification *) {}
};

class NSPopover : public NSResponder {
public:
  // init (owned by the caller).
  NSPopover();

  NSPopoverDelegate *delegate() const { return delegate_; }
  void setDelegate(NSPopoverDelegate *delegate) { delegate_ = delegate; }  // not retained
  NSViewController *contentViewController() const { return contentViewController_; }
  void setContentViewController(NSViewController *controller);  // retained
  // The size of the content view; the window adds the frame and the arrow.
  NSSize contentSize() const { return contentSize_; }
  void setContentSize(NSSize size);
  bool animates() const { return animates_; }
  void setAnimates(bool flag) { animates_ = flag; }
  NSPopoverAppearance appearance() const { return appearance_; }
  void setAppearance(NSPopoverAppearance appearance);
  NSPopoverBehavior behavior() const { return behavior_; }
  void setBehavior(NSPopoverBehavior behavior) { behavior_ = behavior; }

  bool isShown() const { return shown_; }
  // The rectangle pointed at, in the positioning view's coordinates, and
  // that view while the popover is shown (nullptr otherwise).
  NSRect positioningRect() const { return positioningRect_; }
  NSView *positioningView() const { return shown_ ? positioningView_ : nullptr; }
  // The edge of the rectangle the arrow sits on, in the positioning view's
  // coordinates (so for a flipped view the minimum y edge is its top). When
  // the screen has no room on that side, the popover goes to the other.
  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge);
  // The largest content that fits on the screen beside the rectangle, on
  // the side it would show (the preferred edge's, or the other when that has
  // more room), frame and arrow taken off; content bigger than this would
  // leave the screen.
  NSSize maximumContentSizeRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) const;
  // Asks the delegate, then closes.
  void performClose(NSObject *sender);
  void close();

  // The window that shows the popover while it is shown (nullptr otherwise),
  // and the edge of the window the arrow is on, in screen terms (minimum y
  // is the bottom).
  NSWindow *popoverWindow() const;
  NSRectEdge arrowEdge() const { return arrowEdge_; }
  // The outline of the popover's panel and arrow in the coordinates of a
  // view in its window, for a view that fills the frame and draws within
  // it; owned by the caller, nullptr while the popover is not shown.
  CGPathRef copyFramePath(const NSView *view) const;

  // Length of the arrow, and the frame's margin around the content.
  static constexpr CGFloat kArrowLength = 12;
  static constexpr CGFloat kArrowBase = 24;
  static constexpr CGFloat kMargin = 6;
  static constexpr double kFadeDuration = 0.15;

protected:
  ~NSPopover() override;

private:
  struct Window;
  void post(const NSString *name, void (NSPopoverDelegate::*call)(NSNotification *), bool closing);
  void place(NSRect screenRect, NSRectEdge edge);
  void startFade(bool in);
  void stepFade();
  void finishShow();
  void finishClose();
  void installMonitors();
  void removeMonitors();
  void outsideClick(NSEvent *event);
  void applicationResignedActive();
  void applicationBecameActive();
  void stepBack();
  void workingWindowLeft();
  void windowRequestedForUser();
  // Closes the popover when the display it lies on is gone.
  void screensChanged();
  bool secondClickOfInsideDoubleClick(NSEvent *event) const;
  bool madeBeforeShown(const NSEvent *event) const;

  NSPopoverDelegate *delegate_ = nullptr;
  NSViewController *contentViewController_ = nullptr;
  NSSize contentSize_ = NSZeroSize;
  bool animates_ = true;
  NSPopoverAppearance appearance_ = NSPopoverAppearanceMinimal;
  NSPopoverBehavior behavior_ = NSPopoverBehaviorApplicationDefined;
  bool shown_ = false;
  bool closing_ = false;
  NSRect positioningRect_ = NSZeroRect;
  NSView *positioningView_ = nullptr;  // not retained; read only while shown
  NSRectEdge arrowEdge_ = NSMinYEdge;
  uint32_t displayNumber_ = 0;  // of the display the popover was placed on; 0 for none
  Window *window_ = nullptr;
  NSTimer *fadeTimer_ = nullptr;
  double fadeStart_ = 0;
  bool fadingIn_ = false;
  NSObject *localMonitor_ = nullptr;
  NSObject *globalMonitor_ = nullptr;
  bool observesActivation_ = false;
  bool steppedBack_ = false;  // behind the other windows while the application is inactive
  bool outOfSight_ = false;   // stepped back while a modal window of the program waits: hidden until it goes
  bool userLeft_ = false;  // a press in another program, or a window brought up for the user, since the popover last had a press
  void *workingWindowsWatch_ = nullptr;
  uint32_t keyboardBefore_ = 0;  // the window of another program that had the keyboard as it showed (X11)  // tells of the program's other windows going while shown
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // its end tells a waiting call the popover went
  double lastInsideClick_ = -1;  // when a click inside last came (the platform clock)
  uint32_t lastInsideServerTime_ = 0;  // and the X server's time of it, where it had one
  NSPoint lastInsidePoint_ = NSZeroPoint;  // and where, on the screen
  uint32_t shownAtServerTime_ = 0;  // the X server's time as it last showed; 0 where there is none
};
