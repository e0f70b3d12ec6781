/*
 * Holds the program's global flags and small helpers for sound, screen scale, dock edges and user
 * defaults. The size helpers take their scale from the main screen at each call, so a result
 * should not be kept across a change of screen.
 */
#include "Globals.h"

#include <AppKit/NSScreen.h>
#include <AppKit/NSSound.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <strings.h>

#include "TResponderUnit.h"

namespace Globals {

bool ResetPreferences = false;
bool DesktopsAvailable = true;
bool ApplicationTerminating = false;
bool ApplicationHidden = false;
bool DebugDockFrames = false;
bool DebugItemFrames = false;

void PlaySound(const ShortString &name) {
  NSSound *sound = NSSound::soundNamed(NSString::stringWithUTF8String(name.str().c_str()));
  sound->setVolume(1.0f);
  sound->play();
}

void Beep() { NSBeep(); }

CGSize CGSizeForBackingScaleFactor(CGFloat width, CGFloat height) {
  const double scale = NSApplicationUtilities::backingScaleFactor();
  return CGSizeMake(width * scale, height * scale);
}

CGSize CGSizeForBackingScaleFactor(CGSize size) { return CGSizeForBackingScaleFactor(size.width, size.height); }

int CGRectEdgeForOrientation(int orientation) {
  // Orientations 0 to 3 give the maximum x, minimum x, maximum y and minimum y edges of
  // CGRectEdge. Anything else, such as -1 or 4, gives 1, the minimum y edge.
  static const int kEdges[] = {2, 0, 3, 1};
  return orientation >= 0 && orientation < 4 ? kEdges[orientation] : 1;
}

void DockModified() { TResponder::PostNotification(ShortString("Globals.dockModified")); }

}  // namespace Globals

namespace NSApplicationUtilities {

double backingScaleFactor() {
  NSScreen *screen = NSScreen::mainScreen();
  // Without a screen the scale is 1, so sizes pass unchanged; at scale 2, 16 by 16 becomes 32 by
  // 32.
  return screen ? screen->backingScaleFactor() : 1.0;
}

NSArray *hideApplications() {
  NSMutableArray *paths = NSMutableArray::array();
  if (NSArray *stored = NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications")))
    paths->addObjectsFromArray(stored);
  // Added after the stored paths, so it is in the list even when the user default is unset.
  paths->addObject(NSSTR("/System/Library/Frameworks/WebKit.framework/Versions/A/XPCServices/com.apple.WebKit.Plugin.64.xpc"));
  return paths;
}

bool isAppleScriptEntitlementEnabled() {
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("NSAppleScriptEntitlement"));
  // Only a real boolean counts: the string "true" in the property list gives false.
  return value && CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

bool isInterfaceStyleDark() {
  NSString *style = NSUserDefaults::standardUserDefaults()->stringForKey(NSSTR("AppleInterfaceStyle"));
  return style && strcasecmp(style->UTF8String(), "dark") == 0;
}

}  // namespace NSApplicationUtilities
