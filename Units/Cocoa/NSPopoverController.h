#pragma once

// Shows any view controller in a popover without the caller keeping
// anything: the controller makes the popover on first use, keeps itself alive
// while the popover shows, passes the popover's calls on to the shown view
// controller (when it is a popover delegate) and then to a delegate of its
// own, and gives the popover and itself up once the popover has closed.

#include <AppKit/NSPopover.h>
#include <AppKit/NSResponder.h>
#include <AppKit/NSViewController.h>

#include <optional>

class NSPopoverController;

// A shown view controller that is one of these hears of the controller
// before the popover shows; it does not own it, and drops it when the popover
// has closed.
class NSPopoverControllerViewDelegate {
 public:
  virtual ~NSPopoverControllerViewDelegate() = default;
  virtual void setPopoverController(NSPopoverController *controller) = 0;
};

// Optional calls to the controller's delegate (an NSObject that is also one
// of these); popoverControllerShouldClose answers std::nullopt when not
// implemented.
class NSPopoverControllerDelegate {
 public:
  virtual ~NSPopoverControllerDelegate() = default;
  virtual std::optional<bool> popoverControllerShouldClose(NSPopoverController *) { return std::nullopt; }
  virtual void popoverControllerWillShow(NSPopoverController *) {}
  virtual void popoverControllerDidShow(NSPopoverController *) {}
  virtual void popoverControllerWillClose(NSPopoverController *) {}
  virtual void popoverControllerDidClose(NSPopoverController *) {}
};

class NSPopoverController : public NSResponder, public NSPopoverDelegate {
 public:
  // initWithContentViewController: (owned by the caller); retains the controller.
  explicit NSPopoverController(NSViewController *contentViewController);

  // Made on the first call by loadPopover.
  NSPopover *popover();
  NSViewController *contentViewController() const { return contentViewController_; }

  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge);
  bool isShown() const { return popover_ && popover_->isShown(); }
  void performClose(NSObject *sender) { popover()->performClose(sender); }
  void close() { popover()->close(); }
  void setContentSize(NSSize size) { popover()->setContentSize(size); }
  void setAnimates(bool flag) { popover()->setAnimates(flag); }
  void setAppearance(NSPopoverAppearance appearance) { popover()->setAppearance(appearance); }
  void setBehavior(NSPopoverBehavior behavior) { popover()->setBehavior(behavior); }

  NSObject *delegate() const { return delegate_; }
  void setDelegate(NSObject *delegate);  // retained
  NSRectEdge preferredEdge() const { return preferredEdge_; }

  // NSPopoverDelegate
  std::optional<bool> popoverShouldClose(NSPopover *popover) override;
  void popoverWillShow(NSNotification *notification) override;
  void popoverDidShow(NSNotification *notification) override;
  void popoverWillClose(NSNotification *notification) override;
  void popoverDidClose(NSNotification *notification) override;

 protected:
  ~NSPopoverController() override;
  // A new popover (owned) with this controller as delegate, animating, the
  // minimal appearance, transient, showing the content view controller at
  // the size its view has now.
  virtual NSPopover *loadPopover();

 private:
  NSPopoverControllerDelegate *controllerDelegate() const;
  void forward(void (NSPopoverDelegate::*call)(NSNotification *), NSNotification *notification,
               void (NSPopoverControllerDelegate::*delegateCall)(NSPopoverController *));

  NSPopover *popover_ = nullptr;
  NSObject *delegate_ = nullptr;
  NSViewController *contentViewController_ = nullptr;
  NSRectEdge preferredEdge_ = NSMinXEdge;
};

// The view controller's helpers (showRelativeToRect:ofView:preferredEdge: and
// its longer forms): show the controller in a new popover controller, which
// keeps itself alive while shown, and answer its popover.
namespace NSPopoverControllerViewHelpers {
NSPopover *showRelativeToRect(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge preferredEdge);
NSPopover *showRelativeToRect(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge preferredEdge,
                              NSPopoverAppearance appearance);
NSPopover *showRelativeToRect(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge preferredEdge,
                              NSPopoverAppearance appearance, NSPopoverBehavior behavior, bool animates);
}  // namespace NSPopoverControllerViewHelpers
