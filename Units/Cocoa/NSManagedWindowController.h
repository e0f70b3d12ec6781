#pragma once

// A window controller that owns itself: its creator makes it and never
// releases it; it becomes its window's delegate and gives itself up when the
// window closes.

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/NSArray.h>

class NSNotification;
class NSViewController;

class NSManagedWindowController : public NSWindowController, public NSWindowDelegate {
 public:
  // initWithWindow: the controller becomes the window's controller and delegate.
  explicit NSManagedWindowController(NSWindow *window);
  // initWithWindow:contentViewController: the controller's view becomes the
  // window's content, and the controller is kept as long as this one.
  NSManagedWindowController(NSWindow *window, NSViewController *contentViewController);
  NSViewController *contentViewController() const { return contentViewController_; }

  void windowWillClose(NSNotification *notification) override;

  // The controller of the first visible window of the application, in the
  // order of its window list, that is a T; nullptr when none is open.
  template <class T>
  static T *findController() {
    if (!NSApp) return nullptr;
    for (NSObject *object : *NSApp->windows()) {
      auto *window = static_cast<NSWindow *>(object);
      if (!window->isVisible()) continue;
      if (T *controller = dynamic_cast<T *>(window->windowController())) return controller;
    }
    return nullptr;
  }

 protected:
  ~NSManagedWindowController() override;

 private:
  bool gaveUp_ = false;
  NSViewController *contentViewController_ = nullptr;  // retained
};
