/*
 * Fills a dock's submenu and carries out its two items, both of which lead to segmentChanged. The
 * weak dock is looked up again on each use, so one that has gone leaves the items without effect.
 */
#include "Windows/TDockMenuViewController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <Foundation/NSString.h>

#include "Docks/UDock.h"

TDockMenuViewController::TDockMenuViewController(TDock *dock) : dock_(dock) {
  menu_ = new NSMenu(dock ? NSString::fromCF(dock->GetTitle()) : NSSTR(""));
  visibilityItem_ = menu_->addItemWithTitle(
      NSSTR("Hide"), SEL(&TDockMenuViewController::toggleVisibility, "toggleVisibility:"), NSSTR(""));
  visibilityItem_->setTarget(this);
  settingsItem_ = menu_->addItemWithTitle(NSSTR("Settings"),
                                          SEL(&TDockMenuViewController::openSettings, "openSettings:"), NSSTR(""));
  settingsItem_->setTarget(this);
  updateVisibilityTitle();
}

TDockMenuViewController::~TDockMenuViewController() {
  // The items may outlive the row in a menu being shown: they call nothing.
  visibilityItem_->setTarget(nullptr);
  settingsItem_->setTarget(nullptr);
  // Comes last, since the two item pointers are not retained here and the items may go with the
  // menu.
  menu_->release();
}

void TDockMenuViewController::updateVisibilityTitle() {
  TDock *dock = dock_.Get();
  visibilityItem_->setTitle(NSSTR(dock && dock->IsHidden() ? "Show" : "Hide"));
}

void TDockMenuViewController::segmentChanged(NSInteger segment) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  if (segment == 0) {
    dock->SetHidden(!dock->IsHidden());
    dock->SetNeedsDisplay();
    // The item names the next action, so it is renamed after each switch: a hidden dock gives
    // "Show".
    updateVisibilityTitle();
  } else if (segment == 1) {
    NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
    dock->Edit(dock->GetTargetFrame());
  }
}
