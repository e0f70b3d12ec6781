/*
 * Shows a page from the bundle in a web view that the constructor creates, makes the controller's
 * view and loads at once.
 */
#include "TWelcomeViewController.h"

#include <AppKit/NSHTMLPageView.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>

#include <cstdio>

TWelcomeViewController::TWelcomeViewController() {
  webView_ = new NSHTMLPageView(NSMakeRect(0, 0, 600, 400));
  webView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  setView(webView_);
  // setView holds the view, so webView_ stays usable for as long as the controller keeps it.
  webView_->release();
  NSString *path = pagePath();
  // A missing path and a failed load end in the same warning; the controller is still built, with
  // its view in place.
  if (!path || !webView_->loadFile(path)) {
    diagnostics::Warning("the welcome page \"welcome/index.html\" is missing from the bundle.");
  }
}

NSString *TWelcomeViewController::pagePath() {
  return NSBundle::mainBundle()->pathForResourceOfTypeInDirectory(NSString::stringWithUTF8String("index"),
                                                                  NSString::stringWithUTF8String("html"),
                                                                  NSString::stringWithUTF8String("welcome"));
}

void TWelcomeViewController::reload() { webView_->reload(); }
