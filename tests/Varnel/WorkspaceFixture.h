#pragma once

// A dock canvas on a view with the bundle's themes, a fresh data folder and
// a delegate that logs what the workspaces ask of the application; archives
// written as text for the fixtures.

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DockDataFixture.h"
#include "App/Globals.h"
#include "SCCanvasView.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "DockSupport/UWorkspace.h"
#include "DockSupport/UWorkspacesArchive.h"

// The workspaces' hot key numbering, which their own code alone uses
// otherwise.
class TWorkspaceTestAccess {
 public:
  // The workspace ids are counted from 100 again.
  static void ResetHotKeyCounter() { TWorkspace::ResetHotKeyCounter(); }
};

namespace workspacetest {

namespace fs = std::filesystem;

inline NSString *NS(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Answers the canvas's and the workspaces' calls in a log.
struct LoggingDelegate : NSApplicationDelegate, IDockVisibility {
  std::string log;
  void fadeIn(NSObject *) override { log += "in "; }
  void fadeOut(NSObject *) override { log += "out "; }
  void trackDockHiding() override {}
  void workspaceLoaded() override { log += "loaded "; }
};

// One workspace of an archive fixture.
struct WorkspaceText {
  WorkspaceText(std::string title) : title(std::move(title)) {}
  std::string title;
  bool switching = false;
  std::vector<std::string> applications;
  std::string docks = "<array/>";  // the docks' "system.objects"
};

using dockfixture::Escape;

inline std::string WorkspaceXML(const WorkspaceText &w) {
  std::string apps;
  for (const std::string &a : w.applications) apps += "<string>" + Escape(a) + "</string>";
  return "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>" + Escape(w.title) +
         "</string><key>applicationSwitching</key>" + (w.switching ? "<true/>" : "<false/>") +
         "<key>applications</key><dict><key>system.class</key><string>TTypeArray</string><key>system.objects</key>"
         "<array>" + apps + "</array></dict><key>docks</key><dict><key>system.class</key><string>TObjectArray</string>"
         "<key>system.objects</key>" + w.docks + "</dict></dict>";
}

inline std::string PlistXML(const std::string &root) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + root + "</plist>\n";
}

inline std::string ArchiveXML(const std::vector<WorkspaceText> &workspaces) {
  std::string items;
  for (const WorkspaceText &w : workspaces) items += WorkspaceXML(w);
  return PlistXML("<dict><key>workspaces</key><dict><key>system.class</key><string>TObjectArray</string>"
                  "<key>system.objects</key><array>" + items + "</array></dict></dict>");
}

inline std::string TitlesArchiveXML(const std::vector<std::string> &titles) {
  std::vector<WorkspaceText> workspaces;
  for (const std::string &t : titles) workspaces.emplace_back(t);
  return ArchiveXML(workspaces);
}

class WorkspaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    previous_ = NSApp->delegate();
    NSApp->setDelegate(&delegate);
    dataFolder = fs::path(getenv("XDG_DATA_HOME")) / "Varnel";
    fs::remove_all(dataFolder);
    fs::create_directories(dataFolder / "Dock Containers");
    fs::create_directories(dataFolder / "Vururere");
    archive = (dataFolder / UWorkspacesArchive::kFileName).string();
    backup = UWorkspacesArchive::BackupPath(archive);
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
    UTheme::LoadThemeTable({std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/Themes"});
    NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(NS("currentWorkspace"));
    defaults->setObjectForKey(NSArray::array(), NS("hideApplications"));
    TScreen::Preferences()->SetBooleanValue("autoHiding", false);
    Globals::ApplicationTerminating = false;
    TWorkspaceTestAccess::ResetHotKeyCounter();
    // Nothing of an earlier test is on screen.
    TWorkspaceProtocol::SetSharedWorkspace(nullptr);
  }
  void TearDown() override {
    ReleaseScreen();
    CFClockSetVirtual(false);
    UTheme::UnloadStandardThemes();
    NSApp->setDelegate(previous_);
    CFBundleSetMainBundlePath(nullptr);
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(NS("currentWorkspace"));
    // A test that chose where new docks go does not choose for the next one.
    TScreen::Preferences()->RemoveValue("defaultDockEdge");
    Globals::ApplicationTerminating = false;
    fs::remove_all(dataFolder);
  }

  TScreen *MakeScreen() {
    view = new TSpriteCanvasView(NSMakeRect(0, 0, 800, 600));
    screen = TScreen::Create(view, 0);
    return screen;
  }
  void ReleaseScreen() {
    if (screen) screen->Release();
    if (view) view->release();
    screen = nullptr;
    view = nullptr;
  }

  // The titles of the workspaces in order; "*" marks the one on screen.
  std::string Titles() {
    std::string text;
    TObjectArray *workspaces = TWorkspace::AvailableWorkspaces();
    for (CFIndex i = 0; workspaces && i < workspaces->Count(); ++i) {
      auto *w = static_cast<TWorkspace *>(workspaces->GetObjectValue(i));
      if (!text.empty()) text += ",";
      text += std::string(NSString::fromCF(w->GetTitle())->UTF8String()) + (w->IsActive() ? "*" : "");
    }
    return text;
  }
  TWorkspace *Workspace(CFIndex index) {
    return static_cast<TWorkspace *>(TWorkspace::AvailableWorkspaces()->GetObjectValue(index));
  }

  // The data folder's files beside the two folders, name to bytes.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(dataFolder)) {
      if (entry.is_directory()) continue;
      files[entry.path().filename().string()] = testsupport::ReadFile(entry.path().string());
    }
    return files;
  }

  // Moves the virtual clock, letting the run loop fire what became due.
  void Wait(double seconds) {
    const int steps = int(std::lround(seconds * 100));
    for (int i = 0; i < steps; ++i) {
      CFClockAdvance(0.01);
      NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    }
  }

  NSAutoreleasePool pool;
  LoggingDelegate delegate;
  fs::path dataFolder;
  std::string archive, backup;
  TSpriteCanvasView *view = nullptr;
  TScreen *screen = nullptr;

 private:
  NSApplicationDelegate *previous_ = nullptr;
};

}  // namespace workspacetest
