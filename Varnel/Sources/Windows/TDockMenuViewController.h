#pragma once

// A dock's row in the status menu. Tray hosts draw the menu themselves and
// show no custom views, so the row is a submenu titled with the dock's title
// that holds its two controls: "Show" or "Hide", and "Settings". The dock is
// a weak reference: a row of a dock that went away does nothing.

#include <AppKit/NSViewController.h>

#include "TObjectUnit.h"

class NSMenu;
class NSMenuItem;
class TDock;

// Reaches the row's show/hide item for its tests (defined with them).
class TDockMenuViewControllerTestAccess;

class TDockMenuViewController : public NSViewController {
 public:
  // initWithDock: (owned by the caller).
  explicit TDockMenuViewController(TDock *dock);

  TDock *dock() const { return dock_.Get(); }
  // The row's submenu: the show/hide control (segment 0) and the settings
  // (segment 1).
  NSMenu *menu() const { return menu_; }

  // 0 shows or hides the dock, 1 opens its settings popover; anything else
  // does nothing.
  void segmentChanged(NSInteger segment);
  void toggleVisibility(NSObject *sender) { (void)sender, segmentChanged(0); }
  void openSettings(NSObject *sender) { (void)sender, segmentChanged(1); }

 protected:
  ~TDockMenuViewController() override;

 private:
  friend class TDockMenuViewControllerTestAccess;

  void updateVisibilityTitle();

  TWeak<TDock> dock_;
  NSMenu *menu_ = nullptr;
  NSMenuItem *visibilityItem_ = nullptr;  // the menu holds both items
  NSMenuItem *settingsItem_ = nullptr;
};
