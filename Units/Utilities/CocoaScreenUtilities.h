#pragma once

// The Cocoa unit's extensions of screens, colours, timers, user defaults,
// numbers, dictionaries, shadows and objects: the geometry that windows and
// the sprite canvas place themselves in, the four-number colour form and
// the font and colour forms that user defaults store, and small
// conveniences. Each category is a namespace whose routines take the
// receiver first.

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSShadow.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSUserDefaults.h>

#include <cstdint>

#include "CGUtilities.h"
#include "ShortString.h"

class NSArray;
class NSDictionary;
class NSMutableArray;
class NSNumber;
class NSObject;
class NSString;

namespace NSScreenUtilities {
// The union of all screens' frames; the zero rect when there are none.
NSRect boundingFrameForDevices();
// The first screen whose frame origin is (0, 0); the main screen when none is.
NSScreen *baseScreen();
// The space the base screen reserves at its top ("menu bar"): the primary
// screen's geometry minus its available geometry, 0 where none is reserved.
CGFloat menuBarHeight();
// The frame; for the base screen without the menu bar at its top.
NSRect frameExcludingMenuBar(const NSScreen *screen);
// The frame in a space with its origin at the base screen's top left and y
// growing downward.
NSRect localFrame(const NSScreen *screen);
uint32_t displayID(const NSScreen *screen);
NSScreen *screenForDisplay(uint32_t displayID);
// The visible frame of the main screen, whatever the receiver.
NSRect availablePositioningBounds(const NSScreen *screen);
}  // namespace NSScreenUtilities

namespace NSIOKitUtilities {
// The display's product name; nullptr when the display is not active or
// gives none.
NSString *localizedScreenName(const NSScreen *screen);
}  // namespace NSIOKitUtilities

namespace ColorUtilities {
// Calibrated RGB colours (autoreleased).
NSColor *colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
NSColor *colorWithCGRGB(ATSURGBAlphaColor color);
NSColor *blackColorWithAlpha(CGFloat alpha);
NSColor *whiteColorWithAlpha(CGFloat alpha);
ATSURGBAlphaColor cgRGB(const NSColor *color);
ATSURGBAlphaColor cgRGBWithOpacity(const NSColor *color, CGFloat opacity);
bool compareByRGBComponents(const NSColor *color, const NSColor *other);
bool isWhiteColorSpace(const NSColor *color);
bool isBlackColorSpace(const NSColor *color);
bool isRGBColorSpace(const NSColor *color);
bool isWhite(const NSColor *color);
// RGB colours with the amount added to red, green and blue; others unchanged.
NSColor *colorWithAdjustedRGBValues(NSColor *color, CGFloat amount);
// The colour form: four single-precision numbers, red, green, blue, alpha
// (grey spaces repeat their grey; other spaces give four zeros). Autoreleased.
NSArray *components(const NSColor *color);
// nullptr for nullptr, for anything but an array, and for an array of fewer
// than four numbers (defaults files are edited by hand).
NSColor *colorWithComponents(const NSObject *components);
// Writes "warning: ColorUtilities.invertedColor is broken." and answers the receiver.
NSColor *invertedColor(NSColor *color);
}  // namespace ColorUtilities

namespace NSUserDefaultsUtilities {
void setFont(NSUserDefaults *defaults, const NSFont *font, const NSString *key);
NSFont *fontForKey(NSUserDefaults *defaults, const NSString *key);
void setColor(NSUserDefaults *defaults, const NSColor *color, const NSString *key);
NSColor *colorForKey(NSUserDefaults *defaults, const NSString *key);
// An autoreleased mutable copy of the standard defaults' array under the key
// (whatever the receiver), or a new empty one.
NSMutableArray *mutableArrayForKey(NSUserDefaults *defaults, const NSString *key);
}  // namespace NSUserDefaultsUtilities

namespace NSNumberUtilities {
CFNumberRef cfType(const NSNumber *number);
uint64_t uint64Value(const NSNumber *number);
NSNumber *numberWithUInt64(uint64_t value);
}  // namespace NSNumberUtilities

namespace NSDictionaryPascalHelpers {
bool isSet(const NSDictionary *dictionary, const ShortString &key);
int32_t NSDictionaryPascalHelpers_intForKey(const NSDictionary *dictionary, const ShortString &key);
float NSDictionaryPascalHelpers_floatForKey(const NSDictionary *dictionary, const ShortString &key);
bool NSDictionaryPascalHelpers_boolForKey(const NSDictionary *dictionary, const ShortString &key);
NSObject *NSDictionaryPascalHelpers_objForKey(const NSDictionary *dictionary, const ShortString &key);
NSArray *NSDictionaryPascalHelpers_arrayForKey(const NSDictionary *dictionary, const ShortString &key);
ShortString NSDictionaryPascalHelpers_stringForKey(const NSDictionary *dictionary, const ShortString &key);
}  // namespace NSDictionaryPascalHelpers

namespace NSShadowUtilities {
NSShadow *shadowWithBlurRadius(CGFloat radius);  // autoreleased
}  // namespace NSShadowUtilities

namespace NSTimerUtilities {
// The fire date becomes now plus the timer's interval.
void reschedule(NSTimer *timer);
// Invalidates and releases the timer in the variable and sets it to nullptr.
void invalidateAndRelease(NSTimer **timer);
}  // namespace NSTimerUtilities

namespace NSObjectUtilities {
void stopObservingNotifications(const void *observer);
void showDescription(const NSObject *object);
ShortString pascalClassName(const NSObject *object);
ShortString pascalDescription(const NSObject *object);
ShortString pointerAddressString(const void *pointer);
}  // namespace NSObjectUtilities
