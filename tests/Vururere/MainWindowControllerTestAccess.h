/*
 * Lets tests read and drive the inner parts of a TMainWindowController through static functions
 * that take the controller as first argument and hold nothing themselves. It compiles only while
 * the controller grants this class access to its private members. Renaming one of them there means
 * changing the matching line here.
 */
#pragma once

// The main window's panes, transition, welcome view and saved frame, which
// its own code alone uses otherwise.

#include "TMainWindowController.h"

class TMainWindowControllerTestAccess {
 public:
  static NSSize defaultContentSize(const TMainWindowController *o) { return o->defaultContentSize(); }
  // The functions that return a view or controller pass on the member's pointer as it is at that
  // moment. They add no reference, so the caller must not release it.
  static NSScrollView *desktopScrollView(const TMainWindowController *o) { return o->desktopScrollView_; }
  static bool didRestorePreferences(const TMainWindowController *o) { return o->didRestorePreferences_; }
  static bool layerBackedViews(const TMainWindowController *o) { return o->layerBackedViews_; }
  static bool loadedFirstTime(const TMainWindowController *o) { return o->loadedFirstTime(); }
  static TMainSplitView *mainSplitView(const TMainWindowController *o) { return o->mainSplitView_; }
  static NSString *mainWindowFrameKey(const TMainWindowController *o) { return o->mainWindowFrameKey(); }
  // Takes a controller that is not const, as does welcomeViewDone: both run the window's real code
  // and may change it, while the others take it as const.
  static void reorderSplitViewPanes(TMainWindowController *o) { o->reorderSplitViewPanes(); }
  static NSView *sidePane(const TMainWindowController *o) { return o->sidePane_; }
  static NSString *splitViewPositionKey(const TMainWindowController *o) { return o->splitViewPositionKey(); }
  // The stored frame of the mode; nothing when absent, unreadable or on no screen.
  static std::optional<NSRect> storedFrame(const TMainWindowController *o) { return o->storedFrame(); }
  static CATransition *transitionAnimation(const TMainWindowController *o) { return o->transitionAnimation_; }
  static NSView *transitionContainerView(const TMainWindowController *o) { return o->transitionContainerView_; }
  static TWelcomeViewController *welcomeViewController(const TMainWindowController *o) { return o->welcomeViewController_; }
  static void welcomeViewDone(TMainWindowController *o, NSObject *sender) { o->welcomeViewDone(sender); }
};
