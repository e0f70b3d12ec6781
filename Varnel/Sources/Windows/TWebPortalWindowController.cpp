/*
 * Fetches a page with a loader that sits in no window and shows its HTML as rich text in a window
 * that stays hidden until there is something to show. requestWithMode builds the address,
 * processRequest starts the load, and one of the two load delegate methods ends it in answerShown
 * or requestFailed, which the welcome controller overrides to fall back on the bundled page. The
 * controller keeps the reference it was made with until windowWillClose gives it up, so closing
 * the window is what ends it, even when nothing was shown.
 */
#include "Windows/TWebPortalWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <LaunchServices/LSOpen.h>

#include <cmath>
#include <cstdio>

#include "App/Globals.h"
#include "Docks/UDock.h"
#include "NSFormRows.h"

namespace {

// Not retained. The controller made last takes the place, and one that goes clears it only when it
// still stands there itself.
TWebPortalWindowController *GlobalSharedController = nullptr;
const char *const kPreferenceKeyPortalLevel = "portalLevel";

constexpr CGFloat kButtonHeight = 30;

}  // namespace

// ---- The request ----

std::string TWebPortalWindowController::ServerAddress() {
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("VLPortalServer"));
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "";
  // Slashes at the end go because requestWithMode adds its path with a leading slash; an address
  // of nothing but slashes becomes empty, which means no server.
  std::string address = NSString::fromCF(static_cast<CFStringRef>(value))->UTF8String();
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

NSURL *TWebPortalWindowController::requestWithMode(const char *mode, NSSize size) {
  const std::string server = ServerAddress();
  if (server.empty()) return nullptr;
  CFTypeRef name = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), kCFBundleNameKey);
  std::string sender = name && CFGetTypeID(name) == CFStringGetTypeID()
                           ? NSString::fromCF(static_cast<CFStringRef>(name))->lowercaseString()->UTF8String()
                           : "";
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  std::string text =
      server + "/portal/portal.php?sender=" + sender + "&mode=" + mode + "&size=" + std::to_string(long(size.width)) +
      "x" + std::to_string(long(size.height)) + "&appstore=0&level=" +
      std::to_string(long(defaults->integerForKey(NSString::stringWithUTF8String(kPreferenceKeyPortalLevel))));
  NSObject *previous = defaults->objectForKey(NSSTR("previousPortalRequest"));
  if (previous && CFGetTypeID(previous->cfType()) == CFDateGetTypeID()) {
    // A CFDate counts from the start of 2001, while the request carries seconds since 1970: an
    // absolute time of 0.7 plus 978307200, with the fraction dropped, is sent as 978307200.
    const double seconds = CFDateGetAbsoluteTime(static_cast<CFDateRef>(previous->cfType())) +
                           kCFAbsoluteTimeIntervalSince1970;
    text += "&previousRequest=" + std::to_string((long long)std::trunc(seconds));
  }
  if (text.size() > 255) text.resize(255);
  return NSURL::URLWithString(NSString::stringWithUTF8String(text.c_str()));
}

// ---- Making ----

TWebPortalWindowController *TWebPortalWindowController::sharedController() { return GlobalSharedController; }

namespace {

// The portal's window: "Done" is its default button, which Return clicks;
// Escape answers Done too, the window having no button that cancels.
class TWebPortalWindow : public NSWindow {
 public:
  TWebPortalWindow()
      : NSWindow(NSMakeRect(60, 50, 520, 380), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                 NSBackingStoreBuffered, false) {}
  // Escape closes through done() only without a modifier; other keys take the usual way. The cast
  // gives null once the destructor has cleared the delegate, and then Escape takes that way too.
  void keyDown(NSEvent *event) override {
    auto *controller = dynamic_cast<TWebPortalWindowController *>(delegate());
    const bool plain = (event->modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagOption |
                                                  NSEventModifierFlagControl | NSEventModifierFlagShift)) == 0;
    if (controller && plain && event->keyCode() == kEscapeKeyCode) return controller->done(nullptr);
    NSWindow::keyDown(event);
  }
};

NSWindow *MakePortalWindow(const char *title) {
  NSWindow *window = new TWebPortalWindow();
  window->setTitle(NSString::stringWithUTF8String(title));
  // The controller holds the window, so the window must not release itself on closing as well. The
  // caller gets a reference of its own to release.
  window->setReleasedWhenClosed(false);
  return window;
}
}  // namespace

TWebPortalWindowController *TWebPortalWindowController::create() {
  NSWindow *window = MakePortalWindow("Varnel Updates");
  auto *controller = new TWebPortalWindowController(window);
  // Only the window's reference is given back here; the controller's own stays until
  // windowWillClose.
  window->release();
  return controller;
}

TWebPortalWindowController::TWebPortalWindowController(NSWindow *window) : NSWindowController(window) {
  window->setDelegate(this);
  window->setLevel(NSModalPanelWindowLevel);
  NSView *content = window->contentView();
  const NSSize size = content->frame().size;
  // With 520 by 380 points of content the text starts at y 50 and is 330 high; the buttons below
  // it reach from 10 to 40.
  portalView_ = new NSTextView(NSMakeRect(0, kButtonHeight + 20, size.width, size.height - kButtonHeight - 20));
  portalView_->setEditable(false);
  portalView_->setDrawsBackground(true);
  // The page reads as a page: it keeps clear of the window's edges.
  portalView_->setTextContainerInset(NSMakeSize(14, 10));
  content->addSubview(portalView_);
  portalView_->release();
  // Here right is the distance from the window's right edge to the button's left edge: "Done" with
  // 100 and 90 covers x 420 to 510, the next 280 to 410, the last 140 to 270. The content view
  // holds the button after the release, so the returned pointer is not owned.
  auto button = [&](const char *title, CGFloat right, CGFloat width, void (TWebPortalWindowController::*action)(NSObject *),
                    const char *name) {
    NSButton *made = NSFormRows::Button(title, SEL(action, name), this);
    made->setFrame(NSMakeRect(size.width - right, 10, width, kButtonHeight));
    content->addSubview(made);
    made->release();
    return made;
  };
  doneButton_ = button("Done", 100, 90, &TWebPortalWindowController::done, "done:");
  doneButton_->setKeyEquivalent(NSSTR("\r"));
  button("Remind Me Later", 240, 130, &TWebPortalWindowController::remindLater, "remindLater:");
  browserButton_ = button("Open in Browser", 380, 130, &TWebPortalWindowController::openInBrowser, "openInBrowser:");
  browserButton_->setEnabled(false);
  GlobalSharedController = this;
}

TWebPortalWindowController::~TWebPortalWindowController() {
  if (loader_) {
    // The delegate goes first, so that stopping the load cannot call back into a controller that
    // is being destroyed.
    loader_->setFrameLoadDelegate(nullptr);
    loader_->mainFrame()->stopLoading();
    loader_->release();
  }
  if (pageURL_) pageURL_->release();
  if (window()) window()->setDelegate(nullptr);
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
}

// ---- Loading ----

bool TWebPortalWindowController::processRequest(NSURL *url) {
  // True means only that a load has begun; the outcome arrives in the delegate methods. The loader
  // is made at the first request and kept for later ones, without a size since only its HTML is
  // used.
  if (!url || !WebView::canLoadURL(url)) return false;
  if (!loader_) loader_ = new WebView(NSZeroRect);
  requestedAddress_ = url->absoluteString()->UTF8String();
  loader_->setFrameLoadDelegate(this);
  loader_->mainFrame()->loadRequest(NSURLRequest::requestWithURL(url));
  return true;
}

bool TWebPortalWindowController::checkForUpdates() {
  if (NSUserDefaults::standardUserDefaults()->integerForKey(
          NSString::stringWithUTF8String(kPreferenceKeyPortalLevel)) == 0)
    return false;
  return processRequest(requestWithMode("update", NSMakeSize(500, 300)));
}

bool TWebPortalWindowController::loadRequestWithName(const char *name) {
  NSString *path = NSBundle::mainBundle()->pathForResourceOfType(NSString::stringWithUTF8String(name), NSSTR("html"));
  NSString *html = path ? NSString::stringWithContentsOfFile(path) : nullptr;
  if (!html) {
    diagnostics::WarningFormat("the bundle has no page \"%s.html\"", name);
    return false;
  }
  // The bundled page gets no address, which leaves "Open in Browser" disabled. The window is not
  // shown here; the caller does that with answerShown.
  showHTML(html, nullptr);
  return true;
}

void TWebPortalWindowController::showHTML(NSString *html, NSURL *base) {
  portalView_->setHTMLString(html);
  if (pageURL_) pageURL_->release();
  pageURL_ = base ? static_cast<NSURL *>(base->retain()) : nullptr;
  browserButton_->setEnabled(pageURL_ != nullptr);
}

void TWebPortalWindowController::webViewDidFinishLoadForFrame(WebView *sender, WebFrame *) {
  NSString *html = sender->mainFrameHTML();
  if (!html || html->length() == 0) {
    requestFailed();
    return;
  }
  showHTML(html, sender->mainFrameURL());
  answerShown();
}

void TWebPortalWindowController::webViewDidFailLoadWithErrorForFrame(WebView *sender, NSError *error, WebFrame *) {
  diagnostics::Output("web portal failed to load with error:");
  (void)sender;
  diagnostics::Note(
      requestedAddress_ + ": " +
      (error && error->localizedDescription() ? error->localizedDescription()->UTF8String() : "unknown error"));
  requestFailed();
}

void TWebPortalWindowController::requestFailed() { close(); }
void TWebPortalWindowController::answerShown() { beginModalSession(); }

void TWebPortalWindowController::beginModalSession() {
  // Once closing has begun, shown_ stays as it was, which TWelcomeWindowController::answerShown
  // looks at. No modal loop is started here, despite the method's name.
  if (closing_) return;
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  shown_ = true;
  showWindow(nullptr);
  window()->makeKeyAndOrderFront(nullptr);
}

// ---- Buttons and closing ----

void TWebPortalWindowController::done(NSObject *) {
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // Only this button moves the time that the next request sends as "previousRequest"; "Remind Me
  // Later" and the close box leave the old one.
  defaults->setObjectForKey(NSDate::date(), NSSTR("previousPortalRequest"));
  defaults->synchronize();
  close();
}

void TWebPortalWindowController::remindLater(NSObject *) { close(); }

void TWebPortalWindowController::openInBrowser(NSObject *) {
  if (!pageURL_ || !WebView::canLoadURL(pageURL_)) return;
  CFURLRef url = CFURLCreateWithString(nullptr, pageURL_->absoluteString()->cf(), nullptr);
  if (!url) return;
  Globals::OpenWebAddress(url);
  CFRelease(url);
}

void TWebPortalWindowController::windowWillClose(NSNotification *notification) {
  if (!notification || notification->object() != window() || closing_) return;
  // Set before the rest, so that a second notification cannot give up the reference twice.
  closing_ = true;
  if (loader_) {
    loader_->setFrameLoadDelegate(nullptr);
    loader_->mainFrame()->stopLoading();
  }
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
  // Not release(): done(), requestFailed() and others call close() and are still running in this
  // object when control gets here.
  autorelease();
}

// ---- The welcome window ----

namespace {
// Stored under the prefix that the program's first launch step still uses.
NSString *WelcomeKey() { return NSSTR("user.presentedWelcomeScreen"); }
}  // namespace

TWelcomeWindowController *TWelcomeWindowController::openInBackground() {
  NSWindow *window = MakePortalWindow("Welcome to Varnel");
  TDock::PlaceWindowClearOfDocks(window);
  auto *controller = new TWelcomeWindowController(window);
  window->release();
  // A controller returned from here may have no window on screen yet: it shows once the load ends.
  if (controller->processRequest(requestWithMode("welcome", NSMakeSize(0, 0)))) return controller;
  // No server: the page in the bundle, at once.
  if (controller->loadRequestWithName("welcome")) {
    controller->answerShown();
    return controller;
  }
  controller->close();
  return nullptr;
}

void TWelcomeWindowController::requestFailed() {
  // The welcome page works without the network.
  if (loadRequestWithName("welcome")) {
    answerShown();
    return;
  }
  TWebPortalWindowController::requestFailed();
}

void TWelcomeWindowController::answerShown() {
  TWebPortalWindowController::answerShown();
  // When the base class showed nothing because the window was closing, the preference stays unset,
  // so a welcome that was not seen does not count.
  if (!shown_) return;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  defaults->setBoolForKey(true, WelcomeKey());
  defaults->synchronize();
}
