/*
 * Creates, shows and tears down the main window and its desktop list, and ties the window to the
 * tray icon in window mode 4. Start makes the pair once, updateStatusItem sets up or removes the
 * icon to suit the mode, and Stop undoes it all. The tray's delegate reaches the window through
 * the same globals, so its calls do nothing while there is none.
 */
#include "StandAlone.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSWindow.h>

#include "AppController.h"
#include "Application.h"
#include "DesktopList.h"
#include "Globals.h"
#include "TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "TStatusItemView.h"

namespace {
TMainWindowController *gWindow = nullptr;  // owned
TDesktopList *gList = nullptr;             // owned

constexpr int32_t kWindowModeStatusItem = 4;

// The tray icon's side of the main window (window mode 4 only).
class StatusItemWindowDelegate : public TStatusItemUIDelegate {
 public:
  void statusItemOpenAnimation(NSStatusItem *item, bool) override {
    if (TDesktopApplication::mode() != kWindowModeStatusItem || !gWindow) return;
    if (NSApp) NSApp->activateIgnoringOtherApps(true);
    if (gWindow->isAttached()) gWindow->showWindow(nullptr);
    else if (item && item->view()) gWindow->attachToViewEdge(item->view(), 3);
  }
  void statusItemCloseAnimation(NSStatusItem *, bool animate) override {
    if (TDesktopApplication::mode() != kWindowModeStatusItem || !gWindow) return;
    if (animate) gWindow->close();
    else gWindow->closeWithDuration(0);
  }
  bool statusItemIsOpenFinishedAnimating(NSStatusItem *, bool *finished) override {
    if (TDesktopApplication::mode() != kWindowModeStatusItem || !gWindow) return false;
    // Full opacity counts as the end of the opening; the answer itself is whether the window is
    // visible.
    if (finished) *finished = gWindow->window()->alphaValue() == 1.0;
    return gWindow->window()->isVisible();
  }
};

StatusItemWindowDelegate gStatusItemDelegate;

}  // namespace

namespace StandAlone {

TMainWindowController *Start() {
  // A second call answers the existing window and sets nothing up again.
  if (gWindow) return gWindow;
  gWindow = new TMainWindowController();
  gList = new TDesktopList(gWindow);
  // The application's menu lists the desktops, with their keys.
  if (auto *application = NSApp ? dynamic_cast<TAppController *>(NSApp->delegate()) : nullptr)
    gList->setDesktopsMenuItem(application->desktopsMenuItem());
  // Set before the window is first shown further down, so it appears with the side bar as the
  // preference has it.
  gWindow->setSideBarHidden(TApplication::Prefs()->GetBooleanValue("MainSplitViewHidden"));
  gList->reload();
  // Needs gWindow to be set, otherwise it would remove the icon instead.
  updateStatusItem();
  // In window mode 4 the window shows only under the tray's icon.
  if (TDesktopApplication::mode() != kWindowModeStatusItem) gWindow->showWindow(nullptr);
  return gWindow;
}

void updateStatusItem() {
  if (gWindow && TDesktopApplication::mode() == kWindowModeStatusItem) StatusItem::SetupStatusBarItem(&gStatusItemDelegate);
  else StatusItem::RemoveStatusBarItem();
}

// The icon goes first, then the list, which was made with the window, and the window last. The
// list's pending save is waited for before it is unloaded. Clearing both pointers makes a second
// Stop harmless and lets Start build a new pair.
void Stop() {
  StatusItem::RemoveStatusBarItem();
  if (gList) {
    gList->waitForSave();
    gList->unload();
    gList->release();
    gList = nullptr;
  }
  if (gWindow) {
    gWindow->window()->orderOut(nullptr);
    gWindow->release();
    gWindow = nullptr;
  }
}

// Null before Start and after Stop; the caller gets no retain of its own.
TMainWindowController *MainWindow() { return gWindow; }
TDesktopList *List() { return gList; }

}  // namespace StandAlone
