/*
 * Wraps a popover in a controller whose life follows the showing: showRelativeToRect takes a
 * reference to itself once the popover is up, and popoverDidClose gives it back after dropping the
 * popover. The popover is made on demand by popover(), which the setters also go through, so it
 * can be set up before it shows. Its notifications pass through forward, to the shown view
 * controller first and the delegate second.
 */
#include "NSPopoverController.h"

#include <AppKit/NSView.h>

NSPopoverController::NSPopoverController(NSViewController *contentViewController)
    : contentViewController_(contentViewController) {
  if (contentViewController_) contentViewController_->retain();
}

NSPopoverController::~NSPopoverController() {
  if (popover_) {
    // Cleared before the release, since the popover may outlive this controller if something else
    // holds it, and would then call a destroyed delegate.
    popover_->setDelegate(nullptr);
    popover_->release();
  }
  if (delegate_) delegate_->release();
  if (contentViewController_) contentViewController_->release();
}

NSPopover *NSPopoverController::popover() {
  // popoverDidClose resets popover_, so a later call makes a new popover with loadPopover's
  // settings; those made on the earlier one do not carry over.
  if (!popover_) popover_ = loadPopover();
  return popover_;
}

NSPopover *NSPopoverController::loadPopover() {
  NSPopover *popover = new NSPopover();
  popover->setDelegate(this);
  popover->setAnimates(true);
  popover->setAppearance(NSPopoverAppearanceMinimal);
  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->setContentViewController(contentViewController_);
  if (contentViewController_) popover->setContentSize(contentViewController_->view()->frame().size);
  return popover;
}

void NSPopoverController::showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) {
  preferredEdge_ = preferredEdge;
  popover()->showRelativeToRect(rect, view, preferredEdge);
  // Alive while the popover shows; popoverDidClose balances it. A popover
  // that could not show (a view outside any window) never closes.
  if (popover_->isShown()) retain();
}

void NSPopoverController::setDelegate(NSObject *delegate) {
  // Retained before the old one is released, so that setting the same delegate again cannot
  // destroy it.
  if (delegate) delegate->retain();
  if (delegate_) delegate_->release();
  delegate_ = delegate;
}

NSPopoverControllerDelegate *NSPopoverController::controllerDelegate() const {
  // NSObject and the delegate interface are unrelated types, so the object's runtime type decides.
  // A delegate of another kind is still retained but gets no calls.
  return delegate_ ? dynamic_cast<NSPopoverControllerDelegate *>(static_cast<CFRuntimeBase *>(delegate_)) : nullptr;
}

std::optional<bool> NSPopoverController::popoverShouldClose(NSPopover *) {
  if (NSPopoverControllerDelegate *d = controllerDelegate()) {
    // Without a delegate, or with one that gives no answer, the popover may close. Unlike the
    // notifications, this question does not go to the shown view controller.
    if (std::optional<bool> answer = d->popoverControllerShouldClose(this)) return answer;
  }
  return true;
}

void NSPopoverController::forward(void (NSPopoverDelegate::*call)(NSNotification *), NSNotification *notification,
                                  void (NSPopoverControllerDelegate::*delegateCall)(NSPopoverController *)) {
  // A missing view controller, or one that is no popover delegate, casts to null and is skipped;
  // the controller's own delegate is called either way.
  if (auto *shown = dynamic_cast<NSPopoverDelegate *>(static_cast<CFRuntimeBase *>(contentViewController_)))
    (shown->*call)(notification);
  if (NSPopoverControllerDelegate *d = controllerDelegate()) (d->*delegateCall)(this);
}

void NSPopoverController::popoverWillShow(NSNotification *n) {
  forward(&NSPopoverDelegate::popoverWillShow, n, &NSPopoverControllerDelegate::popoverControllerWillShow);
}

void NSPopoverController::popoverDidShow(NSNotification *n) {
  forward(&NSPopoverDelegate::popoverDidShow, n, &NSPopoverControllerDelegate::popoverControllerDidShow);
}

void NSPopoverController::popoverWillClose(NSNotification *n) {
  forward(&NSPopoverDelegate::popoverWillClose, n, &NSPopoverControllerDelegate::popoverControllerWillClose);
}

void NSPopoverController::popoverDidClose(NSNotification *n) {
  // Forwarded while popover_ is still set, so both listeners can reach the closed popover through
  // this controller.
  forward(&NSPopoverDelegate::popoverDidClose, n, &NSPopoverControllerDelegate::popoverControllerDidClose);
  if (popover_) {
    popover_->setDelegate(nullptr);
    popover_->release();
    popover_ = nullptr;
  }
  // A plain release could destroy the controller while the popover's call is still running in it.
  autorelease();  // balances the show
}

namespace NSPopoverControllerViewHelpers {

namespace {

// Makes the controller, hands it to a view controller that wants it, lets
// the caller set it up, shows it and gives it up to its own keeping.
template <class Setup>
NSPopover *Show(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge edge, Setup setup) {
  auto *popoverController = new NSPopoverController(controller);
  // Done before the showing, so the view controller already has the pointer when popoverWillShow
  // reaches it.
  if (auto *wants = dynamic_cast<NSPopoverControllerViewDelegate *>(static_cast<CFRuntimeBase *>(controller)))
    wants->setPopoverController(popoverController);
  setup(popoverController);
  NSPopover *popover = popoverController->popover();
  popoverController->showRelativeToRect(rect, view, edge);
  // Drops the creator's reference; while the popover shows, the one taken in showRelativeToRect
  // keeps the controller alive.
  popoverController->release();
  return popover;
}

}  // namespace

NSPopover *showRelativeToRect(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge preferredEdge) {
  // With nothing to set up, loadPopover's choices stand: animated, minimal and transient.
  return Show(controller, rect, view, preferredEdge, [](NSPopoverController *) {});
}

NSPopover *showRelativeToRect(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge preferredEdge,
                              NSPopoverAppearance appearance) {
  return Show(controller, rect, view, preferredEdge,
              [appearance](NSPopoverController *c) { c->setAppearance(appearance); });
}

NSPopover *showRelativeToRect(NSViewController *controller, NSRect rect, NSView *view, NSRectEdge preferredEdge,
                              NSPopoverAppearance appearance, NSPopoverBehavior behavior, bool animates) {
  // The first setter makes the popover, so these values replace loadPopover's defaults before it
  // shows.
  return Show(controller, rect, view, preferredEdge, [=](NSPopoverController *c) {
    c->setAnimates(animates);
    c->setAppearance(appearance);
    c->setBehavior(behavior);
  });
}

}  // namespace NSPopoverControllerViewHelpers
