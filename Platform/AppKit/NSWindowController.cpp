/*
 * Holds one retained window and keeps its back pointer to the controller in step, with setWindow
 * serving construction, replacement and destruction alike.
 */
#include <AppKit/NSWindowController.h>

#include <AppKit/NSWindow.h>

NSWindowController::NSWindowController(NSWindow *window) { setWindow(window); }

NSWindowController::~NSWindowController() { setWindow(nullptr); }

void NSWindowController::setWindow(NSWindow *window) {
  // Also ends the null case, at construction or when already empty.
  if (window == window_) return;
  if (window) {
    window->retain();
    // The controller holds the window; closing must not free it under it.
    window->setReleasedWhenClosed(false);
  }
  if (window_) {
    // A window since given to another controller keeps that newer link.
    if (window_->windowController() == this) window_->setWindowController(nullptr);
    window_->release();
  }
  window_ = window;
  if (window_) window_->setWindowController(this);
}

void NSWindowController::showWindow(NSObject *) {
  if (!window_) return;
  if (window_->canBecomeKeyWindow()) {
    window_->makeKeyAndOrderFront(this);
  } else {
    window_->orderFront(this);
  }
}

void NSWindowController::close() {
  if (window_) window_->close();
}
