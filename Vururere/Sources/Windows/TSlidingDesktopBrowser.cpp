/*
 * Builds a borderless strip of a window, hands it to the slide controller it derives from and
 * fills it with a desktop browser controller's view. The constructor does all the wiring: view
 * into pane, pane into window, desktops loaded, edge and position set, observer added last. The
 * destructor takes the observer back and gives up the browser controller.
 */
#include "TSlidingDesktopBrowser.h"

#include <AppKit/CGWindowList.h>
#include <AppKit/NSApplication.h>
#include <Foundation/NSNotification.h>

#include "CocoaViewUtilities.h"
#include "TDesktopBrowserController.h"
#include "TMainWindowController.h"

namespace {

NSWindow *NewBrowserWindow() {
  auto *window = new NSWindow(NSMakeRect(0, 0, 200, 400), NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
  // The full-screen size comes first and the width second; the other way round, the 200 points
  // would be overwritten.
  NSWindowUtilities::makeFullScreen(window);
  NSWindowUtilities::setContentWidth(window, 200);
  window->setLevel(CGWindowLevelForKey(kCGUtilityWindowLevelKey));
  window->setReleasedWhenClosed(false);  // the controller holds it
  return window;
}

}  // namespace

TSlidingDesktopBrowser::TSlidingDesktopBrowser() : NSSlideWindowController(NewBrowserWindow()) {
  window()->release();  // the controller holds it
  desktopBrowserController_ = new TDesktopBrowserController();
  auto *pane = new TSidePaneView(window()->contentView() ? window()->contentView()->frame()
                                                          : NSMakeRect(0, 0, 200, window()->frame().size.height));
  NSView *browser = desktopBrowserController_->view();
  browser->setFrame(pane->bounds());
  browser->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  pane->addSubview(browser);
  window()->setContentView(pane);
  pane->release();
  desktopBrowserController_->reloadDesktops();
  setReleaseWhenCollapsed(true);
  setSlideEdge(kEdgeLeft);
  reposition();
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, &TSlidingDesktopBrowser::applicationWillBecomeActive, NSApplicationWillBecomeActiveNotification, nullptr);
}

TSlidingDesktopBrowser::~TSlidingDesktopBrowser() {
  // The notification centre does not retain its observers, so the registration must end before
  // this object does.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  desktopBrowserController_->release();
}

void TSlidingDesktopBrowser::applicationWillBecomeActive(NSNotification *) {
  if (!isCollapsed()) slideIn();
}
