/*
 * Checks that NSUserDefaults and the CFPreferences functions work on one store for the current
 * application. The fixture discards the loaded domains before and after each test, so that values
 * left in memory by one test do not reach the next. DomainFile returns the raw text of the saved
 * file, which lets a test tell what is stored on disk from what is only held in memory. The test
 * of the delayed save runs on virtual time and moves the clock by hand.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/Foundation.h>
#include <Foundation/NSUserDefaults.h>

#include <string>

#include "TestFolder.h"

namespace {

class NSUserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { CFPreferencesDiscardDomainsForTesting(); }
  // Runs also when a fatal assertion ended the test early, so the virtual clock cannot leak into
  // the next one.
  void TearDown() override {
    CFClockSetVirtual(false);
    defaults->removePersistentDomainForName(nullptr);
    CFPreferencesDiscardDomainsForTesting();
  }
  std::string DomainFile() {
    CFStringRef path = CFPreferencesCopyDomainPath(kCFPreferencesCurrentApplication);
    char buffer[1024] = {};
    CFStringGetCString(path, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(path);
    return testsupport::ReadFile(buffer);
  }

  // Declared before defaults, so a pool is in place when the shared object is fetched, and it
  // lasts until the fixture is destroyed, after TearDown.
  NSAutoreleasePool pool;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
};

TEST_F(NSUserDefaultsTest, OneStoreWithCorePreferences) {
  defaults->setBoolForKey(true, NSSTR("launchFirstTime"));
  EXPECT_TRUE(CFPreferencesGetAppBooleanValue(CFSTR("launchFirstTime"), kCFPreferencesCurrentApplication, nullptr));
  int five = 5;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &five);
  // The reverse direction of the check above: stored through the C functions, read through the
  // class.
  CFPreferencesSetAppValue(CFSTR("count"), number, kCFPreferencesCurrentApplication);
  CFRelease(number);
  EXPECT_EQ(defaults->integerForKey(NSSTR("count")), 5);
  EXPECT_EQ(defaults->stringForKey(NSSTR("count")), nullptr) << "a number is not a string";
  defaults->setObjectForKey(NSSTR("text"), NSSTR("name"));
  NSString *name = defaults->stringForKey(NSSTR("name"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->isEqual(NSSTR("text")));

  ASSERT_TRUE(defaults->synchronize());
  // With the loaded domain gone, the value read next has to come from the file that synchronize
  // wrote.
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_TRUE(defaults->boolForKey(NSSTR("launchFirstTime")));
  defaults->removeObjectForKey(NSSTR("launchFirstTime"));
  EXPECT_FALSE(defaults->boolForKey(NSSTR("launchFirstTime")));
}

TEST_F(NSUserDefaultsTest, RegisteredDefaultsAreFallbacksThatCoreReadsDoNotSee) {
  NSDictionary *registered = NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithInt(30), NSSTR("size"));
  defaults->registerDefaults(registered);
  EXPECT_EQ(defaults->integerForKey(NSSTR("size")), 30);
  EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("size"), kCFPreferencesCurrentApplication), nullptr);
  defaults->setIntegerForKey(12, NSSTR("size"));
  EXPECT_EQ(defaults->integerForKey(NSSTR("size")), 12);
  // Removing the stored 12 uncovers the registered 30 again; the key does not fall to 0.
  defaults->removeObjectForKey(NSSTR("size"));
  EXPECT_EQ(defaults->integerForKey(NSSTR("size")), 30);
  EXPECT_EQ(DomainFile().find("size"), std::string::npos);
}

TEST_F(NSUserDefaultsTest, SavedByTheRunLoopAMomentAfterAChange) {
  CFClockSetVirtual(true);
  defaults->setDoubleForKey(1.5, NSSTR("later"));
  // No virtual time has passed since the change, so this pass of the run loop must not save yet.
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  EXPECT_EQ(DomainFile().find("later"), std::string::npos);
  CFClockAdvance(kCFPreferencesSaveDelay);
  // Also while a modal panel runs its loop.
  NSRunLoop::mainRunLoop()->limitDateForMode(NSModalPanelRunLoopMode);
  EXPECT_NE(DomainFile().find("<key>later</key>"), std::string::npos);
}

}  // namespace
