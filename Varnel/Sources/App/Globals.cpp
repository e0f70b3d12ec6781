/*
 * Gives the rest of the program its shared flags, its one sprite overlay and a set of small
 * services: scaled sizes, icon tables, colour menus, opening documents and web addresses, and
 * showing or emptying the trash. A document or address that fails to open is reported in an alert
 * here and its status is still returned, while the trash actions hand an error text to their
 * caller. Questions about visibility and drags go to the application's delegate at each call and
 * have a fixed answer when there is no TAppController.
 */
#include "App/Globals.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSColorList.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSSound.h>
#include <AppKit/NSWindow.h>
#include <Carbon/Folders.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <strings.h>

#include <cstdio>
#include <string>

#include "CGUtilities.h"
#include "CarbonUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "NSStringUtilities.h"
#include "App/TAppController.h"
#include "TResponderUnit.h"
#include "TUserNotificationUnit.h"
#include "DockSupport/USpriteCoreAnimation.h"

namespace Globals {

bool ResetPreferences = false;
bool DesktopsAvailable = true;
bool ApplicationTerminating = false;
bool ApplicationHidden = false;
bool DebugDockFrames = false;
bool DebugItemFrames = false;
// Null until the first SetupSpriteAnimation, which makes the object; later calls hand out the same
// one.
TSpriteCoreAnimation *SpriteAnimation = nullptr;

// The first call makes the overlay and shows its window. Later calls only switch the canvas, and a
// null canvas then leaves the current one in place.
TSpriteCoreAnimation *SetupSpriteAnimation(TSpriteCanvasProtocol *canvas) {
  if (SpriteAnimation) {
    // The overlay outlives canvases: conversions go through the one in use.
    if (canvas) SpriteAnimation->setCanvas(canvas);
    return SpriteAnimation;
  }
  SpriteAnimation = new TSpriteCoreAnimation(canvas);
  NSWindow *overlay = SpriteAnimation->window();
  // An overlay made while the application is not visible starts fully transparent. This is decided
  // only here: a later call returns early and leaves the alpha as it is.
  if (!NSApplicationUtilities::isVisible()) overlay->setAlphaValue(0);
  // It keeps the overlay level it was made with: on X11 that leaves it to no
  // window manager, which would put a managed window in a frame that takes
  // every click over the display. Unmapped while empty, it covers nothing
  // at rest, and mapped again above the dock window whenever it shows.
  SpriteAnimation->showWindow(nullptr);
  return SpriteAnimation;
}

void PlaySound(const ShortString &name) {
  NSSound *sound = NSSound::soundNamed(NSString::stringWithUTF8String(name.str().c_str()));
  sound->setVolume(1.0f);
  sound->play();
}

void Beep() { NSBeep(); }

// Turns points into pixels of the main screen: 22 by 14 at a scale of 2 gives 44 by 28. Without a
// main screen the scale is 1 and the size comes back unchanged.
CGSize CGSizeForBackingScaleFactor(CGFloat width, CGFloat height) {
  const double scale = NSApplicationUtilities::backingScaleFactor();
  return CGSizeMake(width * scale, height * scale);
}

CGSize CGSizeForBackingScaleFactor(CGSize size) { return CGSizeForBackingScaleFactor(size.width, size.height); }

int CGRectEdgeForOrientation(int orientation) {
  // The values are CGRectEdge numbers: 0 and 2 are the minimum and maximum x edges, 1 and 3 the
  // same for y. Orientation 0 thus gives 2, the maximum x edge, and a number outside 0 to 3 gives
  // the same edge as orientation 3.
  static const int kEdges[] = {2, 0, 3, 1};
  return orientation >= 0 && orientation < 4 ? kEdges[orientation] : 1;
}

void DockModified() { TResponder::PostNotification(ShortString("Globals.dockModified")); }

// Makes a saved path absolute. The tilde is expanded first, so "~/a" is already absolute at the
// check, while "a/b" is placed under the library folder. An empty path is returned empty, as
// joining it would name the library folder itself.
NSString *ExpandArchivedPath(NSString *path) {
  if (!path) return nullptr;
  NSString *expanded = path->stringByExpandingTildeInPath();
  if (expanded->isAbsolutePath() || expanded->length() == 0) return expanded;
  return NSApplicationUtilities::libraryFolder()->stringByAppendingPathComponent(expanded);
}

namespace {

// One row of an icon table. Either imageName or type has to be set: type is read whenever
// imageName is null, and imageName wins if both are given.
struct IconEntry {
  const char *name;
  const char *imageName;  // a named image, or nullptr
  const char *type;       // or a four-character file type
};

NSDictionary *IconTable(std::initializer_list<IconEntry> entries) {
  NSMutableDictionary *table = NSMutableDictionary::dictionary();
  for (const IconEntry &e : entries) {
    NSImage *image = nullptr;
    if (e.imageName) {
      image = NSImage::imageNamed(NSString::stringWithUTF8String(e.imageName));
    } else if (NSImage *owned = NSImageUtilities::imageWithSystemIcon(CarbonUtilities::FCC(e.type))) {
      // The system icon arrives owned by this function, unlike the named image above, so it goes
      // to the autorelease pool; the table retains it on insertion.
      image = static_cast<NSImage *>(owned->autorelease());
    }
    // A dictionary cannot hold null, so an icon that was not found leaves its name out of the
    // table. Callers must expect a lookup to give nothing.
    if (image) table->setObjectForKey(image, NSString::stringWithUTF8String(e.name));
  }
  return table;
}

}  // namespace

NSDictionary *DefaultSystemFolderIcons() {
  return IconTable({{"Generic Folder", "NSFolder", nullptr},
                    {"Smart Folder", "NSFolderSmart", nullptr},
                    {"Applications", nullptr, "tAps"},
                    {"Documents", nullptr, "tDoc"},
                    {"Movies", nullptr, "tMov"},
                    {"Music", nullptr, "tMus"},
                    {"Pictures", nullptr, "tPic"},
                    {"Public", nullptr, "tPub"},
                    {"Desktop", nullptr, "tDsk"},
                    {"Library", nullptr, "tLib"},
                    {"Utilities", nullptr, "tUtl"},
                    {"Sites", nullptr, "tSts"}});
}

NSDictionary *DefaultSystemIcons() {
  return IconTable({{"Favorites", nullptr, "tfav"},
                    {"Home", nullptr, "thom"},
                    {"Advanced", nullptr, "tbav"},
                    {"Network", "NSNetwork", nullptr},
                    {"Mutiple Documents", "NSMultipleDocuments", nullptr},
                    {"User", "NSUser", nullptr},
                    {"Group", "NSUserGroup", nullptr},
                    {"Everyone", "NSEveryone", nullptr},
                    {"Guest", "NSUserGuest", nullptr},
                    {"Computer", "NSComputer", nullptr},
                    {"Available", "NSStatusAvailable", nullptr},
                    {"Partially Available", "NSStatusPartiallyAvailable", nullptr},
                    {"Unavailable", "NSStatusUnavailable", nullptr},
                    {"No Status", "NSStatusNone", nullptr}});
}

// The alert that says why a document did not open in its application: an
// application that runs in a terminal needs one, any other failure is told
// as such.
static const char *OpenFailureAlert(OSStatus status) {
  return status == kLSNoTerminalErr ? "kLSNoTerminalErr" : "kLSUnknownErr";
}

// Opens the file and, on failure, asks or informs the user before returning. The result is the
// status of the last attempt, so choosing an application that then opens the file turns a first
// failure into noErr.
OSStatus OpenDocument(const FSRef &file) {
  OSStatus status = LSOpenFSRef(&file, nullptr);
  if (status == noErr) return status;
  CFStringRef path = FSUtilities::FSCopyPath(file);
  NSString *displayName = path ? NSStringPathUtilities::displayName(NSString::fromCF(path)) : nullptr;
  NSString *kind = path ? NSStringPathUtilities::fileKind(NSString::fromCF(path)) : nullptr;
  // The arrays retain their elements through kCFTypeArrayCallBacks, which does not allow null,
  // hence the empty strings for a missing name or kind.
  const void *names[] = {displayName ? displayName->cf() : CFSTR("")};
  // The order matters to the alert texts that take these arguments: the kind comes first, then the
  // name.
  const void *kindAndName[] = {kind ? kind->cf() : CFSTR(""), names[0]};
  CFArrayRef nameArgument = CFArrayCreate(nullptr, names, 1, &kCFTypeArrayCallBacks);
  CFArrayRef unknownArguments = CFArrayCreate(nullptr, kindAndName, 2, &kCFTypeArrayCallBacks);
  if (status == kLSAppInTrashErr) {
    TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "kLSAppInTrashErr")->GetResponse();
  } else if (status == kLSApplicationNotFoundErr) {
    TUserNotification *question = TUserNotification::CreateWithLocalized(
        kCFUserNotificationNoteAlertLevel, "kLSApplicationNotFoundErr", CFSTR("Choose Application..."),
        CFSTR("Cancel"), nameArgument);
    // Any answer but the default button skips the panel and leaves kLSApplicationNotFoundErr as
    // the result.
    if (question->GetResponse() == kCFUserNotificationDefaultResponse) {
      NSOpenPanel *panel = NSOpenPanel::openPanel();
      panel->setCanChooseFiles(true);
      panel->setCanChooseDirectories(false);
      panel->setCanCreateDirectories(false);
      panel->setAllowsMultipleSelection(false);
      panel->setDirectoryURL(NSURL::fileURLWithPath(NSSTR("/usr/share/applications")));
      // Cancelling the panel also keeps the first status, and no second alert follows.
      if (panel->runModal() == NSModalResponseOK && panel->URL()) {
        FSRef application = FSUtilities::FSGetPathRef(std::string(panel->URL()->path()->UTF8String()));
        // Names the chosen application and exactly one document. The spec only points at
        // application and file, so both must live until the call below is done.
        const LSLaunchFSRefSpec spec = {&application, 1, &file, nullptr, 0, nullptr};
        status = LSOpenFromRefSpec(&spec, nullptr);
        if (status != noErr)
          TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, OpenFailureAlert(status),
                                                 unknownArguments)
              ->GetResponse();
      }
    }
  } else {
    const CFOptionFlags answer =
        TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, OpenFailureAlert(status), CFSTR("Ok"),
                                               CFSTR("Show In File Manager..."), unknownArguments)
            ->GetResponse();
    // Revealing the file does not count as opening it: the failure status is still returned.
    if (answer == kCFUserNotificationAlternateResponse) LSRevealItems(&file, 1);
  }
  CFRelease(nameArgument);
  CFRelease(unknownArguments);
  if (path) CFRelease(path);
  return status;
}

// A null address gives paramErr without an alert, since there is no text to show. Other failures
// are shown with the address and then returned.
OSStatus OpenWebAddress(CFURLRef address) {
  const OSStatus status = address ? LSOpenCFURLRef(address, nullptr) : OSStatus(paramErr);
  if (status == noErr || !address) return status;
  // The string is borrowed from the address, so only the array made below is released.
  const void *text[] = {CFURLGetString(address)};
  CFArrayRef arguments = CFArrayCreate(nullptr, text, 1, &kCFTypeArrayCallBacks);
  TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel,
                                         status == kLSApplicationNotFoundErr ? "NoBrowser" : "BrowserFailed",
                                         arguments)
      ->GetResponse();
  CFRelease(arguments);
  return status;
}

namespace {

// 22 by 14 points of the colour in a faint black frame; nullptr when no
// bitmap could be made.
NSImage *ColorSwatch(NSColor *color) {
  const CGSize size = CGSizeMake(22, 14);
  CGCompositingContext compositing;
  if (!CGUtilities::CGContextBeginCompositing(size, kCGCompositingOptionRetinaCompatible, compositing)) return nullptr;
  CGContextRef c = compositing.context;
  CGContextSetFillColorWithColor(c, color->CGColor());
  CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
  // The frame runs along whole coordinates, where a smoothed line one point wide would spread over
  // the pixels on both sides.
  CGContextSetShouldAntialias(c, false);
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.3);
  CGContextSetLineWidth(c, 1);
  // One point less than the 22 by 14 area each way: the far sides lie at 21 and 13, inside the
  // bitmap, where lines at 22 and 14 would be partly cut off.
  CGContextStrokeRect(c, CGRectMake(0, 0, 21, 13));
  CGImageRef image = CGUtilities::CGContextEndCompositing(compositing);
  if (!image) return nullptr;
  // The size is given in points because the bitmap, made with the retina option, may hold more
  // pixels than that.
  auto *swatch = new NSImage(image, NSMakeSize(size.width, size.height));
  CGImageRelease(image);
  return static_cast<NSImage *>(swatch->autorelease());
}

// The colour travels as the item's represented object, so the action can read it from the chosen
// item instead of from its title. The menu retains the item, which is why it can be released here.
void AddColorItem(NSMenu *menu, NSString *title, NSColor *color, NSImage *image, const SEL &action,
                  NSObject *target) {
  auto *item = new NSMenuItem(title, action, NSString::string());
  item->setTarget(target);
  item->setRepresentedObject(color);
  if (image) item->setImage(image);
  menu->addItem(item);
  item->release();
}

}  // namespace

namespace {

// Shows the trash in the file manager: its "trash:" location where the
// desktop offers one, else the folder that holds the trashed files.
bool ShowUserTrash(std::string *error) {
  CFURLRef location = CFURLCreateWithString(nullptr, CFSTR("trash:///"), nullptr);
  OSStatus status = LSOpenCFURLRef(location, nullptr);
  CFRelease(location);
  if (status == noErr) return true;
  std::string files;
  if (FSFindFolderPath(kUserDomain, kTrashFolderType, true, files)) {
    NSString *path = NSString::stringWithUTF8String(files.c_str());
    CFURLRef folder = path ? CFURLCreateWithFileSystemPath(nullptr, path->cf(), kCFURLPOSIXPathStyle, true) : nullptr;
    if (folder) {
      status = LSOpenCFURLRef(folder, nullptr);
      CFRelease(folder);
    }
  }
  // When no folder could be tried, status still holds the failure of the "trash:" location, and
  // that number goes into the text.
  if (status != noErr && error) *error = "the trash could not be shown (" + std::to_string(status) + ")";
  return status == noErr;
}

}  // namespace

bool TBundleScript::executeAndReturnError(std::string *error) const {
  return kind_ == Kind::EmptyTrash ? FSEmptyTrashFolders(error) : ShowUserTrash(error);
}

// The names select built-in actions; no script file is read here. Any other name gives nullptr,
// and the result is autoreleased, so a caller that keeps it must retain it.
TBundleScript *GetScriptByName(const ShortString &name) {
  TBundleScript *script = nullptr;
  if (name == "Open Trash.scpt") script = new TBundleScript(TBundleScript::Kind::OpenTrash);
  else if (name == "Empty Trash.scpt") script = new TBundleScript(TBundleScript::Kind::EmptyTrash);
  return script ? static_cast<TBundleScript *>(script->autorelease()) : nullptr;
}

// Builds an autoreleased menu with one item for each colour in the list's key order. Without a
// list it holds at most "No Color" and its separator.
NSMenu *DefaultColorMenu(const NSColorList *list, bool noColor, const SEL &action, NSObject *target) {
  auto *menu = static_cast<NSMenu *>((new NSMenu())->autorelease());
  if (noColor) {
    // Clear in RGB: a grey clear colour would read as opaque black, the
    // colour of the list's "Licorice".
    AddColorItem(menu, NSString::stringWithUTF8String("No Color"),
                 NSColor::colorWithCalibratedRedGreenBlueAlpha(0, 0, 0, 0), nullptr, action, target);
    menu->addItem(NSMenuItem::separatorItem());
  }
  if (!list) return menu;
  NSArray *keys = list->allKeys();
  for (NSUInteger i = 0; i < keys->count(); ++i) {
    auto *key = static_cast<NSString *>(keys->objectAtIndex(i));
    NSColor *color = list->colorWithKey(key);
    NSImage *swatch = color ? ColorSwatch(color) : nullptr;
    // A key without a colour, or whose swatch could not be drawn, gets no item at all.
    if (!swatch) continue;
    AddColorItem(menu, key, color, swatch, action, target);
  }
  return menu;
}

}  // namespace Globals

namespace NSTransparentImageHelper {

// Draws into a new image of the same size, so the given one stays unchanged. An empty source
// rectangle stands for the whole image, and the focus must be unlocked before the copy is handed
// out.
NSImage *imageWithOpacity(const NSImage *image, CGFloat opacity) {
  if (!image) return nullptr;
  const NSSize size = image->size();
  NSImage *copy = new NSImage(size);
  copy->lockFocus();
  image->drawInRect(NSMakeRect(0, 0, size.width, size.height), NSZeroRect, NSCompositingOperationCopy, opacity);
  copy->unlockFocus();
  return static_cast<NSImage *>(copy->autorelease());
}

}  // namespace NSTransparentImageHelper

namespace NSApplicationUtilities {

namespace {
// Null while there is no application object, no delegate, or a delegate of another class; the
// callers below check for it.
TAppController *Controller() {
  NSApplicationDelegate *delegate = NSApp ? NSApp->delegate() : nullptr;
  return dynamic_cast<TAppController *>(delegate);
}
}  // namespace

bool isDragTrackingFromSystem() {
  TAppController *controller = Controller();
  return controller && controller->isDragTrackingFromSystem();
}

// Counts as visible without a controller, so that an overlay set up that early is not made
// transparent.
bool isVisible() {
  TAppController *controller = Controller();
  return !controller || controller->isVisible();
}

double backingScaleFactor() {
  NSScreen *screen = NSScreen::mainScreen();
  return screen ? screen->backingScaleFactor() : 1.0;
}

// Returns a new array at each call: the user's stored paths first, then the fixed one, so it is
// not empty even when nothing is stored.
NSArray *hideApplications() {
  NSMutableArray *paths = NSMutableArray::array();
  if (NSArray *stored = NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications")))
    paths->addObjectsFromArray(stored);
  paths->addObject(NSSTR("/System/Library/Frameworks/WebKit.framework/Versions/A/XPCServices/com.apple.WebKit.Plugin.64.xpc"));
  return paths;
}

// The type is checked before the cast, so a missing key or a value such as the string "true"
// counts as disabled.
bool isAppleScriptEntitlementEnabled() {
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("NSAppleScriptEntitlement"));
  return value && CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

// A missing setting means light. Case is ignored, so "Dark" and "dark" both count.
bool isInterfaceStyleDark() {
  NSString *style = NSUserDefaults::standardUserDefaults()->stringForKey(NSSTR("AppleInterfaceStyle"));
  return style && strcasecmp(style->UTF8String(), "dark") == 0;
}

}  // namespace NSApplicationUtilities
