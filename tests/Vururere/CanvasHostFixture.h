#pragma once

// A fixture for tests of desktop objects on a real canvas: the program
// started plainly, a desktop over a scratch folder shown in an off-screen
// window, animations off and the virtual clock running.

#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Application.h"
#include "DesktopModelSupport.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"

namespace desktoptest {

class CanvasHostTest : public ::testing::Test {
 protected:
  // Starts the program with disk operations on and object animations off.
  void StartProgram() {
    application = StartPlainProgram();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    CFClockSetVirtual(true);
    TPreferenceHandler *prefs = TApplication::Prefs();
    prefs->SetBooleanValue("DisableDiskOperations", false);
    prefs->SetBooleanValue("FadeObjectAnimations", false);
    prefs->SetBooleanValue("FolderMoveAnimations", false);
  }
  // An empty desktop folder in a scratch folder of that name.
  void MakeFolder(const char *scratch) {
    root = std::filesystem::canonical(testsupport::MakeScratchFolder(scratch)).string();
    folder = root + "/Desktop";
    std::filesystem::create_directories(folder);
  }
  // Shows the folder's desktop, or one read from a document.
  void Open(TDesktop *made = nullptr) {
    window = new NSWindow(NSMakeRect(0, 0, 1000, 800), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    view = new TScreenView(NSMakeRect(0, 0, 1000, 800));
    window->contentView()->addSubview(view);
    screen = TScreen::Create(view, CanvasOptionSet(kCanvasOptionViewBoundsChangeDestRect));
    desktop = made ? made : TDesktop::Create(NSString::stringWithUTF8String(folder.c_str()));
    desktop->SetScreen(screen);
    screen->SetDesktop(desktop);
    desktop->Load();
    // A desktop read from a document places its objects when it opens.
    if (made) desktop->Open();
    window->makeKeyAndOrderFront(nullptr);
  }
  void Close() {
    NSMainThreadServeCalls();
    TFileSystemObject::CancelPreviewOperations();
    if (!window) return;
    window->close();
    desktop->Close();
    desktop->Release();
    screen->Release();
    view->removeFromSuperview();
    view->release();
    window->release();
    window = nullptr;
    pool.drain();
  }
  void TearDown() override {
    Close();
    CFClockSetVirtual(false);
    StopPlainProgram(application);
  }

  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  std::string root, folder;
  NSWindow *window = nullptr;
  TScreenView *view = nullptr;
  TScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
};

}  // namespace desktoptest
