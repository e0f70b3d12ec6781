/*
 * Ties launch, activation, preferences, images, icons and hot keys to one controller object. init
 * runs first and settles whether this is the first launch, but the object becomes the shared
 * application only in applicationDidFinishLaunching, so lookups through the shared pointer give
 * null in between. The first-launch answer is kept outside the object because init has already
 * written the user default by the time performFirstTimeLaunch runs. Hot-key presses come back
 * through the shared pointer to the virtual hotKeyPressed.
 */
#include "Application.h"

#include <Carbon/Processes.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUserDefaults.h>

#include <cstdio>
#include <cstdlib>

#include "CFUtilities.h"
#include "CGUtilities.h"
#include "PascalStringUtilities.h"
#include "TDictionaryUnit.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"

TOBJECT_IMPLEMENT(TApplicationHotKeyHandler)

namespace {

// A borrowed pointer: set by applicationDidFinishLaunching and cleared by that object's
// destructor.
TApplication *GlobalSharedApplication = nullptr;
bool GlobalFirstTimeLaunch = false;

NSString *LaunchFirstTimeKey() { return NSSTR("launchFirstTime"); }

// A failed comparison counts as two different processes.
bool SameProcessAs(const ProcessSerialNumber &a, const ProcessSerialNumber &b) {
  Boolean same = false;
  return SameProcess(&a, &b, &same) == noErr && same;
}

// Applications in the Process Manager's sense: processes that show windows.
bool ShowsWindows(const ProcessSerialNumber &process) {
  CFDictionaryRef info = ProcessInformationCopyDictionary(&process, kProcessDictionaryIncludeAllInformationMask);
  // A process that can't be queried is treated as windowless, so it is neither hidden nor given
  // the focus.
  if (!info) return false;
  CFTypeRef background = CFDictionaryGetValue(info, CFSTR("LSBackgroundOnly"));
  // Only a true CFBoolean rules a process out; a missing entry or one of another type leaves it
  // counted as showing windows. The value is borrowed from info, so it has to be read before the
  // release.
  const bool shows = !(background && CFGetTypeID(background) == CFBooleanGetTypeID() &&
                       CFBooleanGetValue(static_cast<CFBooleanRef>(background)));
  CFRelease(info);
  return shows;
}

// Only the presence of the variable is tested, so an empty DISPLAY counts too.
bool HasWindowManager() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

// A press that arrives while there is no shared application is dropped.
void TApplicationHotKeyHandler::EventHotKeyPressed(EventHotKeyID hotKeyID, OSStatus &) {
  if (TApplication *application = TApplication::SharedApplication()) application->hotKeyPressed(int32_t(hotKeyID.id));
}

TApplication *TApplication::SharedApplication() { return GlobalSharedApplication; }

TPreferenceHandler *TApplication::Prefs() {
  return GlobalSharedApplication ? GlobalSharedApplication->preferences_ : nullptr;
}

bool TApplication::FirstTimeLaunch() { return GlobalFirstTimeLaunch; }

void TApplication::ResetSharedApplication() {
  GlobalSharedApplication = nullptr;
  GlobalFirstTimeLaunch = false;
}

TApplication *TApplication::init() {
  preferences_ = TPreferenceHandler::Create();
  preferences_->SetDomain("user.");
  // The flag and the preference handler are ready before populateDefaultPreferences, so an
  // override can use preferences(); Prefs() still goes through the shared pointer, which this
  // object has not set yet. The user default is written last: a run that ends while populating
  // counts as a first launch again next time.
  if (!didLaunchFirstTime()) {
    GlobalFirstTimeLaunch = true;
    populateDefaultPreferences();
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, LaunchFirstTimeKey());
  }
  hotKeyHandler_ = THotKeyHandler::Create(TApplicationHotKeyHandler::StaticClass());
  return this;
}

TApplication::~TApplication() {
  // Cleared before the members are released, so nothing reached during their release finds this
  // object through the shared pointer. Destroying a controller that is not the shared one leaves
  // the pointer alone.
  if (GlobalSharedApplication == this) GlobalSharedApplication = nullptr;
  TObjectUnit::ReleaseObject(hotKeyHandler_);
  TObjectUnit::ReleaseObject(images_);
  TObjectUnit::ReleaseObject(preferences_);
}

bool TApplication::didLaunchFirstTime() {
  return NSUserDefaults::standardUserDefaults()->boolForKey(LaunchFirstTimeKey());
}

void TApplication::applicationDidFinishLaunching(NSNotification *) {
  // Set before performFirstTimeLaunch, so that overrides can already use SharedApplication and
  // Prefs.
  GlobalSharedApplication = this;
  if (GlobalFirstTimeLaunch) performFirstTimeLaunch();
}

void TApplication::applicationDidBecomeActive(NSNotification *) {
  TResponder::PostNotification(ShortString("application.activated"));
}

void TApplication::applicationDidResignActive(NSNotification *) {
  TResponder::PostNotification(ShortString("application.deactivated"));
}

void TApplication::applicationWillTerminate(NSNotification *) { synchronizePreferences(); }

void TApplication::synchronizePreferences() {
  if (preferences_) preferences_->Synchronize();
}

// Activation happens in any case; only the hiding depends on hideOthers and on a display.
void TApplication::bringToFront(bool hideOthers) {
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  if (!hideOthers) return;
  if (!HasWindowManager()) {
    NSLog("Hiding other applications needs an X11 window manager; nothing hidden");
    return;
  }
  // kNoProcess makes GetNextProcess begin at the head of the process list.
  ProcessSerialNumber current = {0, kNoProcess}, process = {0, kNoProcess};
  GetCurrentProcess(&current);
  while (GetNextProcess(&process) == noErr)
    if (!SameProcessAs(process, current) && ShowsWindows(process)) ShowHideProcess(&process, false);
}

void TApplication::deactivate() {
  if (!HasWindowManager()) {
    NSLog("Handing the focus to another application needs an X11 window manager; nothing done");
    return;
  }
  ProcessSerialNumber front = {0, kNoProcess};
  if (GetFrontProcess(&front) != noErr) return;
  // The next process after the front one that shows windows, wrapping around.
  ProcessSerialNumber next = front;
  // The first pass runs from the front process to the end of the list, the second from the head
  // back to the front one. With A, B, C listed and B in front, C is tried first, then A; meeting B
  // again means no other process qualifies, and the focus stays.
  for (int pass = 0; pass < 2; ++pass) {
    while (GetNextProcess(&next) == noErr) {
      if (SameProcessAs(next, front)) return;
      if (ShowsWindows(next)) {
        SetFrontProcess(&next);
        return;
      }
    }
    next = {0, kNoProcess};
  }
}

bool TApplication::isActivated() { return NSApplication::sharedApplication()->isActive(); }

void TApplication::registerImage(const ShortString &name, const ShortString &path) {
  // Made on the first registration; getImage answers null while it does not exist.
  if (!images_) images_ = TTypeDictionary::Create(nullptr, nullptr);
  // A path without a folder names a resource at the top of the resources.
  const bool inFolder = path.view().find('/') != std::string_view::npos;
  const ShortString resource = inFolder ? PascalStringUtilities::GetStringSuffix(path, '/') : path;
  const ShortString folder = inFolder ? PascalStringUtilities::SliceStringSuffix(path, '/') : ShortString();
  CGImageRef image = CGUtilities::CGImageLoadFromResource(resource, folder);
  if (!image) {
    diagnostics::WarningFormat("the image %s can't be found and will not be registered.", name.str().c_str());
    return;
  }
  images_->AddValue(name, image);
  // Gives up the reference from loading; from here on the image lives by the dictionary's hold
  // alone.
  CGImageRelease(image);
}

CGImageRef TApplication::getImage(const ShortString &name) {
  return images_ ? static_cast<CGImageRef>(images_->GetValue(name)) : nullptr;
}

CGImageRef TApplication::copyImage(const ShortString &name) {
  CGImageRef image = getImage(name);
  return image ? CGImageRetain(image) : nullptr;
}

// Goes from bundle URL to path to FSRef, the form the icon registration takes. A missing resource,
// or a path that does not fit the buffer, gives null.
IconRef TApplication::registerIcon(OSType type, const ShortString &name, const ShortString &folder) {
  CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFUtilities::CFSTR(name), nullptr,
                                         folder.empty() ? nullptr : CFUtilities::CFSTR(folder));
  if (!url) return nullptr;
  UInt8 path[4096];
  FSRef file{};
  const bool found = CFURLGetFileSystemRepresentation(url, true, path, sizeof path) &&
                     FSPathMakeRef(path, &file, nullptr) == noErr;
  CFRelease(url);
  IconRef icon = nullptr;
  if (found) RegisterIconRefFromFSRef(getCreator(), type, &file, &icon);
  return icon;
}

IconRef TApplication::getApplicationIcon(OSType type) {
  IconRef icon = nullptr;
  GetIconRef(-32768, getCreator(), type, &icon);
  return icon;
}

void TApplication::registerHotKey(int32_t hotKeyID, UInt32 keyCode, UInt32 keyModifiers) {
  if (!hotKeyHandler_) return;
  // The old key is dropped first so the id is not left on two keys. Note that the id comes last in
  // RegisterHotKey.
  hotKeyHandler_->UnregisterHotKey(hotKeyID);
  hotKeyHandler_->RegisterHotKey(keyCode, keyModifiers, hotKeyID);
}

void TApplication::unregisterHotKey(int32_t hotKeyID) {
  if (hotKeyHandler_) hotKeyHandler_->UnregisterHotKey(hotKeyID);
}
