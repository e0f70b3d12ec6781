#include "StandAlone.h"

#include <AppKit/NSWindow.h>

#include "Application.h"
#include "DesktopList.h"
#include "TMainWindowController.h"
#include "TPreferencesUnit.h"

namespace {
TMainWindowController *gWindow = nullptr;  // owned
TDesktopList *gList = nullptr;             // owned
}  // namespace

namespace StandAlone {

TMainWindowController *Start() {
  if (gWindow) return gWindow;
  gWindow = new TMainWindowController();
  gList = new TDesktopList(gWindow);
  gWindow->setSideBarHidden(TApplication::Prefs()->GetBooleanValue("MainSplitViewHidden"));
  gList->reload();
  gWindow->showWindow(nullptr);
  return gWindow;
}

void Stop() {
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

TMainWindowController *MainWindow() { return gWindow; }
TDesktopList *List() { return gList; }

}  // namespace StandAlone
