// A window controller: owns its window and shows and closes it.
#pragma once

#include <AppKit/NSResponder.h>

class NSWindow;

class NSWindowController : public NSResponder {
public:
  // initWithWindow: (owned by the caller); the window is retained.
  explicit NSWindowController(NSWindow *window);

  NSWindow *window() const { return window_; }
  void setWindow(NSWindow *window);
  // Shows the window in front, key when it can be.
  virtual void showWindow(NSObject *sender);
  virtual void close();

protected:
  ~NSWindowController() override;

private:
  NSWindow *window_ = nullptr;
};
