#pragma once

// The desktop browser in a window of its own that slides out of the left
// edge of the screen: the screen's height, 200 points wide, above ordinary
// windows. It closes (and lets go of itself) once slid back in, and slides
// back in when the program becomes active again.

#include "NSSlideWindowController.h"

class NSNotification;
class TDesktopBrowserController;

class TSlidingDesktopBrowser : public NSSlideWindowController {
 public:
  TSlidingDesktopBrowser();
  TDesktopBrowserController *desktopBrowserController() const { return desktopBrowserController_; }
  void applicationWillBecomeActive(NSNotification *notification);

 protected:
  ~TSlidingDesktopBrowser() override;

 private:
  TDesktopBrowserController *desktopBrowserController_ = nullptr;  // owned
};
