#pragma once

// The dock program's controller on the built bundle, with a preference domain
// and a data folder inside the test's temporary HOME.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Application.h"
#include "App/Globals.h"
#include "App/TAppController.h"
#include "ApplicationTestAccess.h"
#include "DockSupport/UWorkspace.h"
#include "TPreferencesUnit.h"

// The controller with the later parts of the program recorded instead of run.
class TTestAppController : public TAppController {
 public:
  std::vector<std::string> calls;
  bool savePending = false;
  bool askedToLaunchAtLogin = false;
  // The question itself, as the program asks it.
  bool AskToLaunchAtLogin() { return TAppController::askToLaunchAtLogin(); }

 protected:
  friend class TApplication;
  TTestAppController() = default;

  bool isSavingWorkspaces() override { return savePending; }
  void prepareScreenForTermination() override {
    calls.push_back(savePending ? "save now" : "prepare");
    savePending = false;
  }
  bool loadTheme(NSString *path) override {
    calls.push_back(std::string("load theme ") + path->UTF8String());
    return true;
  }
  bool askToLaunchAtLogin() override {
    askedToLaunchAtLogin = true;
    return false;
  }
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One HOME serves every test of the run: each starts without data.
    std::filesystem::remove_all(DataFolder());
    std::filesystem::remove_all(std::string(getenv("XDG_DATA_HOME")) + "/Trash");
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
    CFPreferencesDiscardDomainsForTesting();
    NSUserDefaults::standardUserDefaults()->removePersistentDomainForName(nullptr);
    controller = TApplication::create<TTestAppController>();
    // A canvas of an earlier test may still be held by its pending save.
    TWorkspace::SetAvailableWorkspaces(nullptr);
  }
  void TearDown() override {
    // The controller goes with the test, and with it its main window: a
    // window left open takes part in the next test's activations.
    if (controller) controller->release();
    controller = nullptr;
    TApplicationTestAccess::ResetSharedApplication();
    NSUserDefaults::standardUserDefaults()->removePersistentDomainForName(nullptr);
    CFPreferencesDiscardDomainsForTesting();
    CFBundleSetMainBundlePath(nullptr);
    Globals::ResetPreferences = false;
    Globals::ApplicationTerminating = false;
  }

  // The controller as the preference handler's owner, with the empty prefix
  // that the dock program uses from launch step 8 on.
  TPreferenceHandler *Launch() {
    controller->TApplication::applicationDidFinishLaunching(nullptr);
    TApplication::Prefs()->SetDomain("");
    return TApplication::Prefs();
  }

  static std::string DataFolder() { return std::string(getenv("XDG_DATA_HOME")) + "/Varnel"; }
  static std::string DomainFile() { return std::string(getenv("XDG_CONFIG_HOME")) + "/com.quorvane.Varnel.plist"; }

  NSAutoreleasePool pool;
  TTestAppController *controller = nullptr;
};
