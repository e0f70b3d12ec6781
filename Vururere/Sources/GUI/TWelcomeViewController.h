#pragma once

// The first-run welcome page of the stand-alone main window: the bundle's
// "welcome/index.html", read-only, without scrolling, selection or menu.

#include <AppKit/NSViewController.h>

class NSHTMLPageView;

class TWelcomeViewController : public NSViewController {
 public:
  // The controller as the interface file "Welcome" makes it (owned by the caller).
  TWelcomeViewController();
  NSHTMLPageView *webView() const { return webView_; }
  void reload();
  // The page's file in the bundle; nil when the bundle has none.
  static NSString *pagePath();

 protected:
  ~TWelcomeViewController() override = default;

 private:
  NSHTMLPageView *webView_ = nullptr;  // the view
};
