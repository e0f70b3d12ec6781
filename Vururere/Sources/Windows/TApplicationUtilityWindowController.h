#pragma once

// The base of the file operations' small windows: their window floats above
// other windows while the program is active and drops to the normal level
// while another program is.

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

class NSNotification;
class NSString;
class NSTextField;

class TApplicationUtilityWindowController : public NSWindowController, public NSWindowDelegate {
 public:
  // Starts following the program's activation and raises the window to the
  // utility level.
  virtual void loadWindow();
  void applicationWillBecomeActive(NSNotification *notification);
  void applicationWillResignActive(NSNotification *notification);

 protected:
  // The window is the controller's (retained); the controller is its delegate.
  explicit TApplicationUtilityWindowController(NSWindow *window);
  ~TApplicationUtilityWindowController() override;
  // Puts the window in the middle of the main screen's visible frame.
  void centerWindow();
  // Adds the new view to the window's content (which keeps it) and answers it.
  template <class View>
  View *addView(View *view) {
    window()->contentView()->addSubview(view);
    view->release();
    return view;
  }
  // Adds a label: a text field that can be neither edited nor framed.
  NSTextField *addLabel(NSRect frame, const NSString *text);
};
