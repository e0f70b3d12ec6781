/*
 * Answers questions about screen geometry, builds and takes apart colours, stores fonts and
 * colours in user defaults, and wraps small conversions for numbers, dictionaries, shadows, timers
 * and objects. The screen routines read NSScreen::screens() afresh on each search, and the two
 * frame routines ask baseScreen whether the menu bar counts. Colours reach the defaults as arrays
 * of four numbers: setColor stores what components builds, and colorForKey reads it back through
 * colorWithComponents, which refuses malformed values. The dictionary readers share Lookup, which
 * turns the Pascal key into a string, and then convert by the kind of object found. No state is
 * kept here between calls.
 */
#include "CocoaScreenUtilities.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>

#include "CocoaImageUtilities.h"
#include "CocoaUtilities.h"
#include "PascalStringUtilities.h"

// Screens ----------------------------------------------------------------

namespace NSScreenUtilities {

namespace {
// Holds plain pointers and retains nothing, so the list is for immediate use within one call. The
// cast relies on the array containing screens alone.
std::vector<NSScreen *> Screens() {
  std::vector<NSScreen *> list;
  for (NSObject *object : *NSScreen::screens()) list.push_back(static_cast<NSScreen *>(object));
  return list;
}
}  // namespace

NSRect boundingFrameForDevices() {
  // The null rectangle is the neutral start for a union. Starting from the zero rect would pull in
  // the origin: one screen at (100, 100) of 800 by 600 would then give (0, 0) and 900 by 700
  // instead of its own frame.
  NSRect bounds = CGRectNull;
  for (NSScreen *screen : Screens()) bounds = CGRectUnion(bounds, screen->frame());
  return CGRectIsNull(bounds) ? NSZeroRect : bounds;
}

// Compares the origin with exactly zero, and the first match in list order wins. The fallback can
// itself be nullptr, which is why localFrame tests the result before it reads a height.
NSScreen *baseScreen() {
  for (NSScreen *screen : Screens()) {
    const NSRect frame = screen->frame();
    if (frame.origin.x == 0 && frame.origin.y == 0) return screen;
  }
  return NSScreen::mainScreen();
}

CGFloat menuBarHeight() { return NSScreen::menuBarHeight(); }

// The screen is read at once and must not be nullptr. Here y grows upward, so cutting the menu bar
// off the top shortens the height and leaves the bottom edge alone: 900 high with a bar of 25
// becomes y 0, height 875.
NSRect frameExcludingMenuBar(const NSScreen *screen) {
  NSRect frame = screen->frame();
  if (screen == baseScreen()) {
    frame.origin.y = 0;
    frame.size.height -= menuBarHeight();
  }
  return frame;
}

NSRect localFrame(const NSScreen *screen) {
  NSRect frame = screen->frame();
  const CGFloat menuBar = menuBarHeight();
  NSScreen *base = baseScreen();
  // With y growing downward the menu bar lies at the start of the base screen, so the frame moves
  // down by its height as well as shrinking: 900 high with a bar of 25 gives y 25, height 875.
  if (screen == base) {
    frame.origin.y += menuBar;
    frame.size.height -= menuBar;
    return frame;
  }
  const CGFloat baseHeight = base ? base->frame().size.height : 0;
  // Flips the frame by measuring from the base screen's top edge to this screen's top edge. With a
  // base height of 900, a screen at y -100 that is 1080 high has its top at 980, so its new y is
  // -80, which is above the base screen.
  frame.origin.y = baseHeight - (frame.origin.y + frame.size.height);
  return frame;
}

uint32_t displayID(const NSScreen *screen) { return screen ? screen->displayNumber() : 0; }

// Gives nullptr when no current screen carries the number, for instance after a display has been
// disconnected. Callers need a fallback for that.
NSScreen *screenForDisplay(uint32_t id) {
  for (NSScreen *screen : Screens()) {
    if (displayID(screen) == id) return screen;
  }
  return nullptr;
}

NSRect availablePositioningBounds(const NSScreen *) {
  NSScreen *main = NSScreen::mainScreen();
  return main ? main->visibleFrame() : NSZeroRect;
}

}  // namespace NSScreenUtilities

// The given screen supplies just its display number; the name is read from the matching object in
// the current list.
NSString *NSIOKitUtilities::localizedScreenName(const NSScreen *screen) {
  if (!screen) return nullptr;
  // Only a display that is there now has a name.
  NSScreen *active = NSScreenUtilities::screenForDisplay(NSScreenUtilities::displayID(screen));
  return active ? active->productName() : nullptr;
}

// Colours ----------------------------------------------------------------

namespace ColorUtilities {

namespace {

// True when the colour's space has either of the two names. A nullptr colour or a missing name
// gives false, so the space tests built on this accept nullptr.
bool SpaceIs(const NSColor *color, NSString *calibrated, NSString *device) {
  NSString *name = color ? color->colorSpaceName() : nullptr;
  return name && (name->isEqualToString(calibrated) || name->isEqualToString(device));
}

// Narrows to single precision, the same precision in which colorWithComponents reads the numbers
// back.
NSNumber *Float(CGFloat value) { return NSNumber::numberWithFloat(float(value)); }

}  // namespace

NSColor *colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return NSColor::colorWithCalibratedRedGreenBlueAlpha(red, green, blue, alpha);
}

NSColor *colorWithCGRGB(ATSURGBAlphaColor c) { return colorWithRedGreenBlueAlpha(c.red, c.green, c.blue, c.alpha); }
NSColor *blackColorWithAlpha(CGFloat alpha) { return colorWithRedGreenBlueAlpha(0, 0, 0, alpha); }
NSColor *whiteColorWithAlpha(CGFloat alpha) { return colorWithRedGreenBlueAlpha(1, 1, 1, alpha); }

ATSURGBAlphaColor cgRGB(const NSColor *color) { return CGUtilities::CGColorGetRGBA(color->CGColor()); }

// The opacity replaces the colour's own alpha and is not multiplied with it: alpha 0.5 with
// opacity 0.8 gives 0.8.
ATSURGBAlphaColor cgRGBWithOpacity(const NSColor *color, CGFloat opacity) {
  ATSURGBAlphaColor c = cgRGB(color);
  c.alpha = float(opacity);
  return c;
}

// Both colours are first reduced to four RGBA floats, so the comparison works on those numbers and
// not on the colour objects. Neither may be nullptr.
bool compareByRGBComponents(const NSColor *color, const NSColor *other) {
  return CGUtilities::CGRGBColorCompare(cgRGB(color), cgRGB(other));
}

bool isWhiteColorSpace(const NSColor *color) {
  return SpaceIs(color, NSCalibratedWhiteColorSpace, NSDeviceWhiteColorSpace);
}
bool isBlackColorSpace(const NSColor *color) {
  return SpaceIs(color, NSCalibratedBlackColorSpace, NSDeviceBlackColorSpace);
}
bool isRGBColorSpace(const NSColor *color) { return SpaceIs(color, NSCalibratedRGBColorSpace, NSDeviceRGBColorSpace); }

// The space names are compared before the white component is read, because AppKit gives that
// component only for grey colours. A colour in another space than NSColor::whiteColor() is
// therefore not white here, however it looks. The component tests are exact, without tolerance.
bool isWhite(const NSColor *color) {
  NSColor *white = NSColor::whiteColor();
  return color && color->colorSpaceName()->isEqualToString(white->colorSpaceName()) &&
         color->whiteComponent() == white->whiteComponent() && color->alphaComponent() == white->alphaComponent();
}

// The sums are handed on without clamping at this point: red 0.9 with amount 0.2 asks for 1.1.
// Alpha keeps its value. A device RGB colour comes back as a calibrated one, while nullptr comes
// back as it is.
NSColor *colorWithAdjustedRGBValues(NSColor *color, CGFloat amount) {
  if (!isRGBColorSpace(color)) return color;
  return colorWithRedGreenBlueAlpha(color->redComponent() + amount, color->greenComponent() + amount,
                                    color->blueComponent() + amount, color->alphaComponent());
}

// A nullptr colour matches none of the space tests and so also gives four zeros, alpha included.
NSArray *components(const NSColor *color) {
  CGFloat r = 0, g = 0, b = 0, a = 0;
  if (isWhiteColorSpace(color) || isBlackColorSpace(color)) {
    r = g = b = color->whiteComponent();
    a = color->alphaComponent();
  } else if (isRGBColorSpace(color)) {
    r = color->redComponent(), g = color->greenComponent(), b = color->blueComponent();
    a = color->alphaComponent();
  }
  return NSArray::arrayWithObjects({Float(r), Float(g), Float(b), Float(a)});
}

// Checks the container and each element before casting, since the value may come from a defaults
// file. Elements after the fourth are ignored, and one wrong element among the first four rejects
// the whole array, so no half-read colour gets out.
NSColor *colorWithComponents(const NSObject *object) {
  if (!object || !object->isKindOfClass<NSArray>()) return nullptr;
  auto *array = static_cast<const NSArray *>(object);
  if (array->count() < 4) return nullptr;
  float values[4];
  for (NSUInteger i = 0; i < 4; ++i) {
    NSObject *element = array->objectAtIndex(i);
    if (!element || !element->isKindOfClass<NSNumber>()) return nullptr;
    values[i] = static_cast<NSNumber *>(element)->floatValue();
  }
  return colorWithRedGreenBlueAlpha(values[0], values[1], values[2], values[3]);
}

NSColor *invertedColor(NSColor *color) {
  diagnostics::Output("warning: ColorUtilities.invertedColor is broken.");
  return color;
}

}  // namespace ColorUtilities

// User defaults ------------------------------------------------------------

namespace NSUserDefaultsUtilities {

// fontInfo hands over a dictionary that this routine owns, hence the release once the defaults
// have been given it.
void setFont(NSUserDefaults *defaults, const NSFont *font, const NSString *key) {
  NSMutableDictionary *info = NSFontUtilities::fontInfo(font);
  defaults->setObjectForKey(info, key);
  info->release();
}

NSFont *fontForKey(NSUserDefaults *defaults, const NSString *key) {
  NSObject *stored = defaults->objectForKey(key);
  // A hand-edited value of another kind reads as no font.
  if (!stored || !stored->isKindOfClass<NSDictionary>()) return nullptr;
  return NSFontUtilities::fontWithInfo(static_cast<NSDictionary *>(stored));
}

// A nullptr colour is stored as four zeros and is later read back as a fully transparent black,
// not as a missing colour.
void setColor(NSUserDefaults *defaults, const NSColor *color, const NSString *key) {
  defaults->setObjectForKey(ColorUtilities::components(color), key);
}

// A missing key and a malformed value both read as nullptr, so a caller can apply one default to
// both.
NSColor *colorForKey(NSUserDefaults *defaults, const NSString *key) {
  NSObject *stored = defaults->objectForKey(key);
  return stored ? ColorUtilities::colorWithComponents(stored) : nullptr;
}

NSMutableArray *mutableArrayForKey(NSUserDefaults *, const NSString *key) {
  NSArray *array = NSUserDefaults::standardUserDefaults()->arrayForKey(key);
  if (!array) return NSMutableArray::array();
  // mutableCopy gives an owned object, and the autorelease makes this path match the empty array
  // above. Changes to the copy do not reach the defaults until the caller stores it again.
  NSMutableArray *copy = array->mutableCopy();
  return copy->autorelease();
}

}  // namespace NSUserDefaultsUtilities

// Numbers, dictionaries, shadows, timers and objects -------------------------

CFNumberRef NSNumberUtilities::cfType(const NSNumber *number) { return number ? number->cf() : nullptr; }
// Core Foundation numbers hold signed 64-bit integers at most: values past
// the signed range travel as the same 64 bits.
uint64_t NSNumberUtilities::uint64Value(const NSNumber *number) {
  return number ? static_cast<uint64_t>(number->longLongValue()) : 0;
}
// The largest value, 18446744073709551615, is held as -1, and uint64Value casts it back to the
// same bits. Read such numbers through uint64Value, as longLongValue shows the negative form.
NSNumber *NSNumberUtilities::numberWithUInt64(uint64_t value) {
  return NSNumber::numberWithLongLong(static_cast<long long>(value));
}

namespace NSDictionaryPascalHelpers {

namespace {
// The one place where Pascal keys are converted. A nullptr dictionary reads as having no entries,
// so the readers below need no test of their own.
NSObject *Lookup(const NSDictionary *dictionary, const ShortString &key) {
  if (!dictionary) return nullptr;
  return dictionary->objectForKey(NSString::fromCF(PascalStringUtilities::CFSTR(key)));
}
NSNumber *NumberFor(const NSDictionary *dictionary, const ShortString &key) {
  NSObject *object = Lookup(dictionary, key);
  return object && object->isKindOfClass<NSNumber>() ? static_cast<NSNumber *>(object) : nullptr;
}
}  // namespace

bool isSet(const NSDictionary *dictionary, const ShortString &key) { return Lookup(dictionary, key) != nullptr; }

// Text is parsed and a number is converted, so both "42" and 42 give 42. A missing key, a nullptr
// dictionary and a value of another kind all give 0; isSet tells a missing key from a stored 0.
int32_t NSDictionaryPascalHelpers_intForKey(const NSDictionary *dictionary, const ShortString &key) {
  NSObject *object = Lookup(dictionary, key);
  if (!object) return 0;
  if (object->isKindOfClass<NSString>()) return static_cast<NSString *>(object)->intValue();
  NSNumber *number = NumberFor(dictionary, key);
  return number ? number->intValue() : 0;
}

float NSDictionaryPascalHelpers_floatForKey(const NSDictionary *dictionary, const ShortString &key) {
  NSObject *object = Lookup(dictionary, key);
  if (!object) return 0;
  if (object->isKindOfClass<NSString>()) return static_cast<NSString *>(object)->floatValue();
  NSNumber *number = NumberFor(dictionary, key);
  return number ? number->floatValue() : 0;
}

// Follows the same order as the integer reader: text by its boolValue, then numbers, then false
// for anything else.
bool NSDictionaryPascalHelpers_boolForKey(const NSDictionary *dictionary, const ShortString &key) {
  NSObject *object = Lookup(dictionary, key);
  if (!object) return false;
  if (object->isKindOfClass<NSString>()) return static_cast<NSString *>(object)->boolValue();
  NSNumber *number = NumberFor(dictionary, key);
  return number && number->boolValue();
}

NSObject *NSDictionaryPascalHelpers_objForKey(const NSDictionary *dictionary, const ShortString &key) {
  return Lookup(dictionary, key);
}

// Gives the stored array itself, not a copy, and nullptr for a value of another kind.
NSArray *NSDictionaryPascalHelpers_arrayForKey(const NSDictionary *dictionary, const ShortString &key) {
  NSObject *object = Lookup(dictionary, key);
  return object && object->isKindOfClass<NSArray>() ? static_cast<NSArray *>(object) : nullptr;
}

// A number is turned into its text, so a stored 7 reads as "7". Values that are neither number nor
// string read as the empty string, just like a missing key.
ShortString NSDictionaryPascalHelpers_stringForKey(const NSDictionary *dictionary, const ShortString &key) {
  NSObject *object = Lookup(dictionary, key);
  if (!object) return ShortString();
  if (object->isKindOfClass<NSNumber>()) {
    return PascalStringUtilities::PCFSTR(static_cast<NSNumber *>(object)->stringValue()->cf());
  }
  if (object->isKindOfClass<NSString>()) return PascalStringUtilities::PCFSTR(static_cast<NSString *>(object)->cf());
  return ShortString();
}

}  // namespace NSDictionaryPascalHelpers

// Sets the blur radius alone; offset and colour stay as create leaves them.
NSShadow *NSShadowUtilities::shadowWithBlurRadius(CGFloat radius) {
  NSShadow *shadow = NSShadow::create();
  shadow->setShadowBlurRadius(radius);
  return static_cast<NSShadow *>(shadow->autorelease());
}

// Moves the next firing without making a new timer: with an interval of 5 seconds, a call 3
// seconds into the wait makes it fire 5 seconds from now.
void NSTimerUtilities::reschedule(NSTimer *timer) {
  if (!timer) return;
  timer->setFireDate(NSDate::dateWithTimeIntervalSinceNow(timer->timeInterval()));
}

void NSTimerUtilities::invalidateAndRelease(NSTimer **timer) {
  if (!timer || !*timer) return;
  // The variable is cleared before the timer is touched, so code that runs during invalidate or
  // release finds nullptr, and a second call does nothing. The release gives up the variable's own
  // reference, so it must have held one.
  NSTimer *held = *timer;
  *timer = nullptr;
  held->invalidate();
  held->release();
}

namespace NSObjectUtilities {

void stopObservingNotifications(const void *observer) {
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

void showDescription(const NSObject *object) { CocoaUtilities::NSShow(object ? object->description() : nullptr); }

ShortString pascalClassName(const NSObject *object) {
  if (!object) return ShortString();
  // typeid looks up the dynamic type only through a reference to a polymorphic class, so this
  // names the object's real class and not NSObject.
  const CFRuntimeBase &base = *object;
  int status = 0;
  char *name = abi::__cxa_demangle(typeid(base).name(), nullptr, nullptr, &status);
  // When demangling fails, the raw type name is used. The text is copied into the result before
  // the buffer is freed; __cxa_demangle allocates that buffer with malloc, and free accepts
  // nullptr.
  ShortString result(status == 0 && name ? name : typeid(base).name());
  std::free(name);
  return result;
}

ShortString pascalDescription(const NSObject *object) {
  return object ? PascalStringUtilities::PCFSTR(object->description()->cf()) : ShortString();
}

ShortString pointerAddressString(const void *pointer) {
  // A 64-bit address written as 0x and 16 digits takes 21 bytes with the brackets and the
  // terminator, well inside the 40.
  char text[40];
  std::snprintf(text, sizeof text, "<%p>", pointer);
  return ShortString(text);
}

}  // namespace NSObjectUtilities
