/*
 * Closes a contextual window by itself when it loses the keyboard or the application goes
 * inactive. The constructor makes the controller the window's delegate and registers its
 * notification handlers; after that behavior_ decides which of the events closes the window. While
 * a sheet is open behavior_ is swapped for kCloseNever, and the saved value comes back when the
 * sheet ends. The end of the fade is tracked too, because a close can be asked for before the
 * window has fully appeared.
 */
#include "UContextualWindow.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <Foundation/NSNotification.h>

namespace {

NSWindow *NewContextualWindow() {
  auto *window = new NSContextualWindow(NSMakeRect(0, 0, 0, 0), NSWindowStyleMaskBorderless,
                                        NSBackingStoreBuffered, false);
  window->setBackgroundColor(NSColor::clearColor());
  window->setOpaque(false);
  window->setHasShadow(false);
  return static_cast<NSWindow *>(window->autorelease());
}

}  // namespace

NSContextualWindowController::NSContextualWindowController() : NSContextualWindowController(NewContextualWindow()) {}

NSContextualWindowController::NSContextualWindowController(NSWindow *window) : NSFadeWindowController(window) {
  if (window) window->setDelegate(this);
  setReleasedWhenClosed(true);
  behavior_ = kCloseOnResignation;
  setFadeDuration(0);
  observe();
}

NSContextualWindowController::~NSContextualWindowController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  // The window may have been given another delegate since; that one must stay in place.
  if (window() && window()->delegate() == this) window()->setDelegate(nullptr);
}

void NSContextualWindowController::observe() {
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // Without a window only the application's deactivation is observed.
  if (NSWindow *w = window()) {
    center->addObserverSelectorNameObject(this, &NSContextualWindowController::windowWillBeginSheet,
                                          NSWindowWillBeginSheetNotification, w);
    center->addObserverSelectorNameObject(this, &NSContextualWindowController::windowDidEndSheet,
                                          NSWindowDidEndSheetNotification, w);
  }
  center->addObserverSelectorNameObject(this, &NSContextualWindowController::applicationWillResignActive,
                                        NSApplicationWillResignActiveNotification, nullptr);
}

bool NSContextualWindowController::shouldCloseForWindowResignation() {
  auto *answering = dynamic_cast<NSContextualWindowDelegate *>(delegate());
  if (!answering) return true;
  // An answer of false keeps the window open; std::nullopt counts as true.
  return answering->shouldCloseForWindowResignation(window()).value_or(true);
}

void NSContextualWindowController::windowDidResignKey(NSNotification *) {
  if (behavior_ != kCloseOnResignation) return;
  // Losing the keyboard while fading in closes once the fade has ended.
  wantsCloseAfterFadedIn_ = !didFadeIn_;
  if (shouldCloseForWindowResignation()) close();
}

void NSContextualWindowController::windowDidFadeIn() {
  NSFadeWindowController::windowDidFadeIn();
  didFadeIn_ = true;
  if (wantsCloseAfterFadedIn_) {
    // Cleared before close(), so that the request is served once.
    wantsCloseAfterFadedIn_ = false;
    close();
  }
}

void NSContextualWindowController::applicationWillResignActive(NSNotification *) {
  if (behavior_ == kCloseOnResignation || behavior_ == kCloseOnDeactivation) close();
}

void NSContextualWindowController::windowWillBeginSheet(NSNotification *) {
  // A behaviour set while the sheet is open lasts until the sheet ends, when the value saved here
  // replaces it.
  savedSheetBehavior_ = behavior_;
  behavior_ = kCloseNever;
}

void NSContextualWindowController::windowDidEndSheet(NSNotification *) { behavior_ = savedSheetBehavior_; }
