/*
 * Ties a controller's life to its window: the constructor makes it the window's delegate, and the
 * close call it receives as such drops the creator's reference.
 */
#include "NSManagedWindowController.h"

#include <AppKit/NSViewController.h>

NSManagedWindowController::NSManagedWindowController(NSWindow *window) : NSWindowController(window) {
  if (window) window->setDelegate(this);
}

NSManagedWindowController::NSManagedWindowController(NSWindow *window, NSViewController *contentViewController)
    : NSManagedWindowController(window) {
  if (!contentViewController) return;
  contentViewController->retain();
  contentViewController_ = contentViewController;
  if (window) window->setContentView(contentViewController->view());
}

NSManagedWindowController::~NSManagedWindowController() {
  if (contentViewController_) contentViewController_->release();
  // A delegate set by others since then is left in place.
  if (window() && window()->delegate() == this) window()->setDelegate(nullptr);
}

void NSManagedWindowController::windowWillClose(NSNotification *) {
  // A second close call must not drop another reference.
  if (gaveUp_) return;
  gaveUp_ = true;
  autorelease();
}
