#pragma once

// The built program's bundle as the main bundle, so that the preferences go
// to its domain ("com.quorvane.desktops") inside the test's temporary home;
// each test starts from an empty domain, as on a first start.

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

inline void ForgetProgramDomain() {
  NSUserDefaults::standardUserDefaults()->removePersistentDomainForName(NSSTR("com.quorvane.desktops"));
  NSUserDefaults::standardUserDefaults()->synchronize();
  CFPreferencesDiscardDomainsForTesting();
}

inline void UseProgramDomain() {
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
  ForgetProgramDomain();
}

inline void LeaveProgramDomain() {
  ForgetProgramDomain();
  CFBundleSetMainBundlePath(nullptr);
}
