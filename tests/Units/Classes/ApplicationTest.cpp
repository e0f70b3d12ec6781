/*
 * Plays the life of an application by calling the delegate methods of TApplication by hand:
 * create, applicationDidFinishLaunching, activation changes, applicationWillTerminate, release. A
 * subclass logs the hooks it is called on, and a responder logs the notifications posted. The
 * shared application, the main bundle path, the preference domains and the clock are global to the
 * process, so SetUp points them at a scratch bundle and TearDown puts them back for the next test.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "Application.h"
#include "ApplicationTestAccess.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"
#include "TestFolder.h"

namespace {

class TTestApplication : public TApplication {
 public:
  std::vector<std::string> log;
  void populateDefaultPreferences() override {
    // Records whether the shared preferences can be reached yet while the defaults are being
    // filled in.
    log.push_back(std::string("populate, prefs ") + (TApplication::Prefs() ? "set" : "nil"));
  }
  void performFirstTimeLaunch() override { log.push_back("first launch"); }
  void hotKeyPressed(int32_t id) override { log.push_back("hot key " + std::to_string(id)); }
};

class TActivationListener : public TResponder {
  TOBJECT_CLASS(TActivationListener, TResponder)
 public:
  std::vector<std::string> names;
  void Got(TNotification *n) { names.push_back(n->GetName().str()); }
};
TOBJECT_IMPLEMENT(TActivationListener)

// A bundle with an image, and a preference domain of its own.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = testsupport::MakeScratchFolder("app") + "/Test.app";
    std::filesystem::create_directories(root + "/Contents/Resources/Images");
    testsupport::WriteFile(root + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>invalid.varnel.application</string></dict></plist>");
    // The size of 2 by 2 is what NamedImages later checks to know that this file was loaded.
    QImage dot(2, 2, QImage::Format_ARGB32);
    dot.fill(QColor(255, 0, 0));
    dot.save(QString::fromStdString(root + "/Contents/Resources/Images/dot.png"));
    // Has to come before an application is created, as its identifier and images are looked up in
    // the main bundle.
    CFBundleSetMainBundlePath(root.c_str());
    CFClockSetVirtual(true);
    CFPreferencesDiscardDomainsForTesting();
  }
  void TearDown() override {
    TApplicationTestAccess::ResetSharedApplication();
    // Removes what was stored while the test bundle is still the main one; left behind, it would
    // make the next run look like a second launch.
    NSUserDefaults::standardUserDefaults()->removePersistentDomainForName(nullptr);
    CFPreferencesDiscardDomainsForTesting();
    CFClockSetVirtual(false);
    CFBundleSetMainBundlePath(nullptr);
  }

  NSAutoreleasePool pool;
};

TEST_F(ApplicationTest, FirstLaunchHooksRunOnlyOnTheFirstLaunch) {
  auto *first = TApplication::create<TTestApplication>();
  // Creating the application doesn't make the preferences; they appear with
  // applicationDidFinishLaunching.
  EXPECT_EQ(TApplication::Prefs(), nullptr);
  EXPECT_TRUE(TApplication::FirstTimeLaunch());
  first->applicationDidFinishLaunching(nullptr);
  EXPECT_EQ(TApplication::SharedApplication(), first);
  ASSERT_EQ(TApplication::Prefs(), first->preferences());
  EXPECT_EQ(first->preferences()->GetDomain(), "user.");
  // The defaults are filled in before Prefs() is set, so an override of populateDefaultPreferences
  // can't go through it. The first-launch hook comes after.
  EXPECT_EQ(first->log, std::vector<std::string>({"populate, prefs nil", "first launch"}));
  EXPECT_TRUE(first->didLaunchFirstTime());
  first->preferences()->SetIntegerValue("x", 5);
  first->applicationWillTerminate(nullptr);
  first->release();

  // The next run, in a fresh process as far as the preferences know.
  TApplicationTestAccess::ResetSharedApplication();
  // Drops the values held in memory, so the 5 read below must have come from storage.
  CFPreferencesDiscardDomainsForTesting();
  auto *second = TApplication::create<TTestApplication>();
  second->applicationDidFinishLaunching(nullptr);
  EXPECT_FALSE(TApplication::FirstTimeLaunch());
  EXPECT_TRUE(second->log.empty());
  EXPECT_EQ(TApplication::Prefs()->GetIntegerValue("x"), 5);
  // Reads past the wrapper to show the stored key: the domain "user." is put in front of "x".
  CFPropertyListRef raw = CFPreferencesCopyAppValue(CFSTR("user.x"), kCFPreferencesCurrentApplication);
  EXPECT_NE(raw, nullptr);
  // A copied value is owned here and must be released, but CFRelease doesn't accept null, and
  // EXPECT_NE lets the test run on after a failure.
  if (raw) CFRelease(raw);
  second->release();
}

TEST_F(ApplicationTest, ActivationChangesArePostedAndHotKeysForwarded) {
  auto *application = TApplication::create<TTestApplication>();
  application->applicationDidFinishLaunching(nullptr);
  TActivationListener *listener = TActivationListener::Create();
  listener->ObserveNotification("application.activated", &TActivationListener::Got);
  listener->ObserveNotification("application.deactivated", &TActivationListener::Got);
  application->applicationDidBecomeActive(nullptr);
  application->applicationDidResignActive(nullptr);
  EXPECT_EQ(listener->names, std::vector<std::string>({"application.activated", "application.deactivated"}));
  listener->Release();

  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kEventHotKeyPressed, 0, 0, &event);
  const EventHotKeyID id = {FOUR_CHAR_CODE("thtk"), 3};
  SetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
  // The hook has run, yet the event is reported as not handled, which leaves it open to other
  // handlers.
  EXPECT_EQ(SendEventToEventTarget(event, GetApplicationEventTarget()), eventNotHandledErr);
  ReleaseEvent(event);
  // Of the hot key's signature and number just the number, 3, reaches the hook. The last entry is
  // taken because the launch hooks logged theirs before it.
  EXPECT_EQ(application->log.back(), "hot key 3");
  EXPECT_EQ(application->getCreator(), FOUR_CHAR_CODE("APPL"));
  application->release();
}

TEST_F(ApplicationTest, NamedImages) {
  auto *application = TApplication::create<TTestApplication>();
  application->registerImage("dot", "Images/dot.png");
  CGImageRef dot = application->getImage("dot");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(CGImageGetWidth(dot), 2u);
  application->registerImage("dot", "Images/missing.png");
  // Compares pointers: registering a known name again neither replaces the image nor drops it,
  // even though the new path leads nowhere.
  EXPECT_EQ(application->getImage("dot"), dot) << "the first registration stays";
  CGImageRef copy = application->copyImage("dot");
  EXPECT_EQ(copy, dot);
  // copyImage hands out the same image with a reference to give back, whereas the result of
  // getImage is borrowed and isn't released.
  CGImageRelease(copy);

  // Capturing starts here so that the text compared holds the warning for "gone" alone.
  StdoutCapture out;
  application->registerImage("gone", "Images/missing.png");
  EXPECT_EQ(out.Text(), "Warning: the image gone can't be found and will not be registered.\n");
  // A failed registration leaves the name unknown, so both lookups give null.
  EXPECT_EQ(application->getImage("gone"), nullptr);
  EXPECT_EQ(application->copyImage("gone"), nullptr);
  EXPECT_EQ(application->registerIcon(FOUR_CHAR_CODE("ICN#"), "nothing", "Images"), nullptr);
  application->release();
}

}  // namespace
