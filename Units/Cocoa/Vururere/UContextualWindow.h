#pragma once

// A fading window controller whose borderless window goes away by itself
// when it loses the keyboard or when the application is deactivated, unless
// a sheet is open on it. Popups and the in-place editor derive from it.

#include <optional>

#include "NSFadeWindowController.h"

// A borderless window that can always take the keyboard.
class NSContextualWindow : public NSWindow {
 public:
  using NSWindow::NSWindow;
  bool canBecomeKeyWindow() const override { return true; }

 protected:
  ~NSContextualWindow() override = default;
};

// Optional question to a contextual window controller's delegate.
class NSContextualWindowDelegate {
 public:
  virtual ~NSContextualWindowDelegate() = default;
  // Whether the window closes now that it lost the keyboard; std::nullopt
  // when the delegate has no opinion.
  virtual std::optional<bool> shouldCloseForWindowResignation(NSWindow *window) {
    (void)window;
    return std::nullopt;
  }
};

class NSContextualWindowController : public NSFadeWindowController {
 public:
  // When the window closes by itself.
  enum : int32_t {
    // On losing the keyboard (when the delegate agrees) and on deactivation.
    kCloseOnResignation = 0,
    // Never: the behaviour while a sheet is open.
    kCloseNever = 1,
    // Only when the application is deactivated.
    kCloseOnDeactivation = 2,
  };

  // init: a new borderless, clear, shadowless contextual window of no size;
  // owned by the caller.
  NSContextualWindowController();
  // initWithWindow:
  explicit NSContextualWindowController(NSWindow *window);

  int32_t behavior() const { return behavior_; }
  void setBehavior(int32_t behavior) { behavior_ = behavior; }
  // Yes without a delegate or when the delegate has no opinion.
  bool shouldCloseForWindowResignation();

  void windowDidResignKey(NSNotification *notification) override;
  void windowDidFadeIn() override;

 protected:
  ~NSContextualWindowController() override;

 private:
  void observe();
  void applicationWillResignActive(NSNotification *notification);
  void windowWillBeginSheet(NSNotification *notification);
  void windowDidEndSheet(NSNotification *notification);

  int32_t behavior_ = kCloseOnResignation;
  bool wantsCloseAfterFadedIn_ = false;
  bool didFadeIn_ = false;
  int32_t savedSheetBehavior_ = kCloseOnResignation;
};
