#include "NSManagedWindowController.h"

NSManagedWindowController::NSManagedWindowController(NSWindow *window) : NSWindowController(window) {
  if (window) window->setDelegate(this);
}

NSManagedWindowController::~NSManagedWindowController() {
  if (window() && window()->delegate() == this) window()->setDelegate(nullptr);
}

void NSManagedWindowController::windowWillClose(NSNotification *) {
  if (gaveUp_) return;
  gaveUp_ = true;
  autorelease();
}
