/*
 * Runs the dock program from launch to exit as the application's delegate. Main makes the
 * controller; the launch callbacks then bring the preferences up to date, load the themes, open
 * the main window and register the observers, in that order, because later steps use what earlier
 * ones set up. While the program runs, outside events arrive here: workspace notifications are
 * reposted inside the program, URL requests are parsed and carried out, and opened theme bundles
 * are copied in by a worker and then loaded. Termination stops that work before it saves, and
 * stopObserving undoes the registrations made in the controller's name.
 */
#include "App/TAppController.h"
#include "App/UThemeInstall.h"

#include <AppKit/NSAppKitVersion.h>
#include <AppKit/NSApplicationSignals.h>
#include <AppKit/NSEventMonitor.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/CarbonEvents.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFURL.h>
#include <CoreText/CTFontManager.h>
#include <Foundation/AXIsProcessTrusted.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNull.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSUserDefaults.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "BackgroundWork.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "App/Globals.h"
#include "SandboxUtilities.h"
#include "Windows/TMainWindowController.h"
#include "Windows/TPreferenceWindowController.h"
#include "TPreferencesUnit.h"
#include "Windows/TWebPortalWindowController.h"
#include "TTaskUnit.h"
#include "TTimerUnit.h"
#include "TUserNotificationUnit.h"
#include "Items/UApplicationItem.h"
#include "StartupTrace.h"
#include "Docks/UDropTransfer.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UWorkspace.h"
#include "App/DesktopProgramLauncher.h"

namespace {

// The user-interface notifications of the popovers, as the platform posts them.
const char *const kPopoverNotifications[] = {"NSPopoverDidShowNotification", "NSPopoverWillShowNotification",
                                             "NSPopoverWillCloseNotification", "NSPopoverDidCloseNotification"};

// All four names lead to the one handler desktopsNotification, so their order carries no meaning,
// unlike that of the popover names above. They share the prefix of the sender that
// observeNotifications lets through; a name posted by another program would not be delivered.
const char *const kDesktopsNotifications[] = {
    "com.quorvane.desktops.popoverWillShow", "com.quorvane.desktops.popoverWillClose",
    "com.quorvane.desktops.popoverDidShow", "com.quorvane.desktops.popoverDidClose"};

// One callback, observeValueForKeyPath, serves all of these and gets the key with the new value. A
// key added here is observed and later removed with no other change, since registration loops over
// the table and removal goes by observer.
const char *const kObservedDefaults[] = {"showHidingAnimation", "minimumHidingOpacity", "sortProcessDockByName",
                                         "showDockInfoButton"};

// The menu bar shown and hidden events: the main window's business.
// The menu bar shown (kind 2000) or hidden (any other kind): the docks follow,
// and other handlers still see the event.
OSStatus MenuBarEventHandler(EventHandlerCallRef, EventRef event, void *) {
  // The controller is found through the application at each event, not through the user data given
  // at installation, so an event that comes without an application or with some other delegate is
  // simply passed on.
  if (auto *controller = NSApp ? dynamic_cast<TAppController *>(NSApp->delegate()) : nullptr) {
    CGRect bounds = CGRectZero;
    // The result is not looked at: bounds starts as the zero rectangle, so the controller gets a
    // defined value when the event carries no bounds.
    GetEventParameter(event, kEventParamBounds, typeHIRect, nullptr, sizeof bounds, nullptr, &bounds);
    controller->menuBarChanged(GetEventKind(event), bounds);
  }
  return eventNotHandledErr;
}

// ---- Get-URL requests ----

// Percent-unescapes text as UTF-8; nullptr when an escape is malformed, the
// bytes are not UTF-8 or they hold a NUL character.
NSString *Unescape(std::string_view text) {
  // This fails for raw bytes that are not UTF-8, before any escape is decoded. The text is a view
  // without a terminating NUL, so its length has to be passed along.
  CFStringRef raw = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()), CFIndex(text.size()),
                                            kCFStringEncodingUTF8, false);
  if (!raw) return nullptr;
  CFStringRef decoded = CFURLCreateStringByReplacingPercentEscapes(nullptr, raw, CFSTR(""));
  CFRelease(raw);
  if (!decoded) return nullptr;
  // Callers go on to read the result as a C string, which ends at the first NUL: a name such as
  // "Work%00x" would quietly turn into "Work". Such text is refused instead.
  for (CFIndex i = 0; i < CFStringGetLength(decoded); ++i)
    if (CFStringGetCharacterAtIndex(decoded, i) == 0) {
      CFRelease(decoded);
      return nullptr;
    }
  // The autorelease balances the reference that the CFURL Create call handed over, so callers must
  // not release the result.
  return static_cast<NSString *>(NSString::fromCF(decoded)->autorelease());
}

}  // namespace

// ---------------------------------------------------------------------------
// Running

TAppController::~TAppController() {
  // Nothing registered with the controller may call it once it is gone, and
  // its main window goes with it.
  stopObserving();
  // This observer was registered under the address of hidingCacheValid_, not under the controller,
  // so stopObserving does not reach it and it needs a removal of its own.
  if (hidingCachePrefs_) NSUserDefaults::standardUserDefaults()->removeObserver(&hidingCacheValid_);
  // The handler set in applicationWillFinishLaunching captures this controller and would be called
  // on a deleted object if it stayed.
  NSAppleEventManager::sharedAppleEventManager()->removeEventHandler(kInternetEventClass, kAEGetURL);
  if (dockHidingTimer_) {
    // Invalidating comes first because a run loop holds its own reference to a scheduled timer: a
    // release alone would leave it firing at the deleted controller.
    dockHidingTimer_->invalidate();
    dockHidingTimer_->release();
  }
  if (statusItem_) NSStatusBar::systemStatusBar()->removeStatusItem(static_cast<NSStatusItem *>(statusItem_));
  // Menus that were never built are null and are skipped. The status item goes before them, so
  // that it is off the status bar when its menu is released.
  for (NSMenu *menu : {statusMenu_, workspaceMenu_, dockMenu_, displaysMenu_})
    if (menu) menu->release();
  if (mainWindowController_) {
    mainWindowController_->closeWithDuration(0);
    mainWindowController_->release();
  }
}

int TAppController::Main(int argc, const char **argv) {
  NSAutoreleasePool *pool = new NSAutoreleasePool;
  NSApplication *application = NSApplication::sharedApplication();
  TAppController *controller = TApplication::create<TAppController>();
  // The delegate has to be in place before NSApplicationMain, which is what sends it the launch
  // callbacks.
  application->setDelegate(controller);
  // A termination request from the session (SIGTERM) quits as the Quit
  // command does, so that the final save runs.
  NSApplicationTerminateOnSignal(SIGTERM);
  // A popover or stack viewer shown again draws into the memory of the one
  // before (its frame, grid and scroller at a large popover's size), not
  // into fresh memory whose every page the system maps on first touch.
  NSView::setKeptDrawingMemory(16 << 20);
  const int result = NSApplicationMain(argc, argv);
  delete pool;
  return result;
}

// ---------------------------------------------------------------------------
// Launch

void TAppController::applicationWillFinishLaunching(NSNotification *) {
  // Set here and not in applicationDidFinishLaunching, because the request that started the
  // program is delivered between the two callbacks and would otherwise find no handler.
  NSAppleEventManager::sharedAppleEventManager()->setEventHandler(
      [this](NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply) { applicationGetURLEvent(event, reply); },
      kInternetEventClass, kAEGetURL);

  // The rest is the reset. It runs before applicationDidFinishLaunching reads a preference or
  // loads a theme, so the start that follows works from a cleared domain and a cleared data
  // folder.
  if (!Globals::ResetPreferences) return;
  CFStringRef identifier = CFBundleGetIdentifier(CFBundleGetMainBundle());
  NSString *domain = identifier ? NSString::fromCF(identifier) : NSSTR("Varnel");
  diagnostics::Output(std::string("Resetting preferences ") + domain->UTF8String());
  NSUserDefaults::standardUserDefaults()->removePersistentDomainForName(domain);
  NSString *folder = NSApplicationUtilities::libraryFolder();
  // In the sandbox the whole container goes, not the library folder. The path is built beside that
  // folder: for a library folder "/L/Varnel" the parent is "/L", which gives "/L/Containers/"
  // followed by the domain.
  if (NSApplicationUtilities::isSandboxed()) {
    folder = NSString::stringWithFormat("%s/Containers/%s", NSApplicationUtilities::libraryFolder()
                                                                 ->stringByDeletingLastPathComponent()
                                                                 ->UTF8String(),
                                        domain->UTF8String());
    diagnostics::Output(std::string("Trash container \"") + folder->UTF8String() + "\"");
  } else {
    diagnostics::Output(std::string("Trash user data \"") + folder->UTF8String() + "\"");
  }
  // A failed move is ignored: start-up goes on with whatever remains.
  if (NSFileManager::defaultManager()->fileExistsAtPath(folder))
    NSFileManager::defaultManager()->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(folder), nullptr,
                                                                         nullptr);
  Globals::ResetPreferences = false;
}

void TAppController::applicationDidFinishLaunching(NSNotification *notification) {
  // 1. The shared application: from here Prefs answers.
  StartupTrace::Mark("launched");
  TApplication::applicationDidFinishLaunching(notification);
  // 2-4.
  diagnostics::Output(NSApplicationUtilities::isSandboxed() ? "Launched in sandbox" : "Not launched in sandbox");
  // The bundle's information dictionary can hold a value of any type, so the type is checked
  // before the cast; a missing or non-string version is logged as empty.
  CFTypeRef version = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), kCFBundleVersionKey);
  diagnostics::Output(std::string("Bundle version: ") +
      (version && CFGetTypeID(version) == CFStringGetTypeID()
           ? NSString::fromCF(static_cast<CFStringRef>(version))->UTF8String()
           : ""));
  char appKit[64];
  snprintf(appKit, sizeof appKit, "AppKit Version: %.1f", NSAppKitVersionNumber());
  diagnostics::Output(appKit);
  // 5.
  Globals::DesktopsAvailable = std::floor(NSAppKitVersionNumber()) >= NSAppKitVersionNumber10_10;
  if (!Globals::DesktopsAvailable) diagnostics::Output("Vururere is not available below system 10.10.");
  // 6. Still under the prefix "user." here, which step 8 clears. The
  // welcome window sets the flag when it shows, so a start that could not
  // show it tries again the next time. It opens once the docks are laid
  // out (after step 17), so that it comes up clear of them, not under them
  // nor moving once shown.
  TPreferenceHandler *prefs = Prefs();
  const bool welcome = !prefs->GetBooleanValue("presentedWelcomeScreen");
  // 7.
  TTask::SetRetainTargetOwnership(true);
  TTimer::SetRetainTargetOwnership(false);
  // 8-9.
  prefs->SetDomain("");
  // Has to follow the clearing of the prefix, so that the defaults are stored under their plain
  // keys, and to precede the themes and windows, so that they read values already brought up to
  // date.
  updatePreferenceVersion();
  StartupTrace::Mark("preferences read");
  // 10-11.
  loadStandardThemes();
  SandboxUtilities::StartAccessingBookmarks();
  StartupTrace::Mark("themes loaded");
  // 12. Missing fonts are no error.
  for (const char *font : {"myriad-set-pro_thin.ttf", "myriad-set-pro_text.ttf", "myriad-set-pro_semibold.ttf"}) {
    CFStringRef name = CFStringCreateWithCString(nullptr, font, kCFStringEncodingUTF8);
    // A font the bundle lacks gives no URL and is passed over. The scope is this process, so
    // nothing is installed for the user, and the registration ends with the program.
    if (CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), name, nullptr, nullptr)) {
      CTFontManagerRegisterFontsForURL(url, kCTFontManagerScopeProcess, nullptr);
      CFRelease(url);
    }
    CFRelease(name);
  }
  // 13.
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  CFBundleRef bundle = CFBundleGetMainBundle();
  for (auto [defaultsKey, infoKey] : {std::pair{"bundleName", "CFBundleName"},
                                      std::pair{"bundleVersion", "CFBundleShortVersionString"}}) {
    CFStringRef key = CFStringCreateWithCString(nullptr, infoKey, kCFStringEncodingUTF8);
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, key);
    CFRelease(key);
    // Written again at each start, so the stored name and version follow the bundle after an
    // update. A key the bundle lacks leaves the value of an earlier run in place.
    if (value) defaults->setObjectForKey(NSBridgeObject(value), NSString::stringWithUTF8String(defaultsKey));
  }
  defaults->setObjectForKey(NSSTR("https://www.quorvane.com/redirect.php?where=home&sender=varnel"),
                            NSSTR("websiteURL"));
  // 14.
  prefs->SetBooleanValue("requestTermination", false);
  prefs->SetBooleanValue("coreAnimation", true);
  StartupTrace::Mark("defaults set");
  // 15-17.
  interfaceThemeChanged(nullptr);
  // The direct call above has already taken in the desktop's style, as the observer for later
  // changes is only added in observeNotifications. Without that call the window would open before
  // the style was first looked at.
  openMainWindow();
  if (welcome) openWelcomeWindowInBackground();
  registerIcon(FOUR_CHAR_CODE("APPL"), "app.icns", "");
  StartupTrace::Mark("main window open");
  // 18.
  const EventTypeSpec menuBarEvents[] = {{FOUR_CHAR_CODE("menu"), 2000}, {FOUR_CHAR_CODE("menu"), 2001}};
  // The count 2 has to match the length of menuBarEvents. No reference to the handler is kept, so
  // it stays installed until the process ends; it therefore has to cope with the controller being
  // gone.
  InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(MenuBarEventHandler), 2, menuBarEvents, this,
                      nullptr);
  // 19-21.
  observeNotifications();
  // 22. The status menu's "Check for Updates..." item comes with the menus.
  // 23. The login-item question, once per preference domain.
  if (!NSApplicationUtilities::isSandboxed() && !prefs->GetBooleanValue("launchedFirstTime")) {
    if (askToLaunchAtLogin()) {
      FSRef app = FSUtilities::FSGetPathRef(std::string(NSBundle::mainBundle()->bundlePath()->UTF8String()));
      FSUtilities::FSOpenAtLogin(app);
    }
    // Set whatever the answer, so a "No" is not asked about again, but only after the answer has
    // come: a program ended while the question is up asks at its next start. In the sandbox the
    // question is skipped and the flag stays as it was.
    prefs->SetBooleanValue("launchedFirstTime", true);
  }
  StartupTrace::Mark("notifications observed");
  // 24-26.
  updateDisplaysMenu();
  reloadStatusMenu();
  // Follows reloadStatusMenu because it sets the visibility of the update item that comes with the
  // menus.
  loadUpdateFramework();
  if (!NSApplicationUtilities::isSandboxed()) generateApplicationServices();
  StartupTrace::Mark("services generated");
  // 27.
  checkAccessibility();
  // 28.
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  showMainWindow();
  StartupTrace::Mark("main window shown");
  // 29.
  observeDefaults();
}

// Called as the last step of the launch, so the values that updatePreferenceVersion writes to
// these same keys do not come back as changes while the windows and menus are still being set up.
void TAppController::observeDefaults() {
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  for (const char *key : kObservedDefaults)
    defaults->addObserverForKey(this, NSString::stringWithUTF8String(key),
                                [this](NSString *keyPath, NSObject *value) { observeValueForKeyPath(keyPath, value); });
}

// Runs in applicationWillTerminate and again in the destructor, so it has to bear a second call:
// the monitor's handle is cleared once removed, and removing an observer that is no longer
// registered does nothing. A registration made with this controller as observer in one of these
// centres needs no line of its own here; one in another centre does.
void TAppController::stopObserving() {
  if (dragMonitor_) {
    NSEventRemoveMonitor(dragMonitor_);
    dragMonitor_ = nullptr;
  }
  NSUserDefaults::standardUserDefaults()->removeObserver(this);
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  NSDistributedNotificationCenter::defaultCenter()->removeObserver(this);
  NSWorkspace::sharedWorkspace()->notificationCenter()->removeObserver(this);
}

// Every registration passes the controller as its observer, which is what lets stopObserving undo
// them with one call for each centre. The null object means that the sender does not matter.
void TAppController::observeNotifications() {
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // 19.
  center->addObserverSelectorNameObject(this, &TAppController::dockAdded, NSSTR("TWorkspace.dockAdded"), nullptr);
  center->addObserverSelectorNameObject(this, &TAppController::dockRemoved, NSSTR("TWorkspace.dockRemoved"), nullptr);
  // Paired by index with kPopoverNotifications, so both tables must keep the same order: index 1
  // is the "will show" notification there and popoverWillShow here. Swapping entries in one table
  // alone would still compile and call the wrong handlers.
  void (TAppController::*popover[])(NSNotification *) = {&TAppController::popoverDidShow,
                                                          &TAppController::popoverWillShow,
                                                          &TAppController::popoverWillClose,
                                                          &TAppController::popoverDidClose};
  for (int i = 0; i < 4; ++i)
    center->addObserverSelectorNameObject(this, popover[i], NSString::stringWithUTF8String(kPopoverNotifications[i]),
                                          nullptr);
  // 20. Delivered at once, even while the program is in the background.
  NSDistributedNotificationCenter *distributed = NSDistributedNotificationCenter::defaultCenter();
  for (const char *name : kDesktopsNotifications)
    distributed->addObserverSelectorNameObject(this, &TAppController::desktopsNotification,
                                               NSString::stringWithUTF8String(name), nullptr);
  distributed->addObserverSelectorNameObject(this, &TAppController::interfaceThemeChanged,
                                             NSSTR("AppleInterfaceThemeChangedNotification"), nullptr);
  // Only the desktop program this one starts sends what it observes (the
  // desktop's change of style is told here directly): any other program's
  // notifications are left out by the bus itself.
  distributed->setDeliversOnlyFrom(NSSTR("com.quorvane.desktops"));
  // 21.
  NSNotificationCenter *workspace = NSWorkspace::sharedWorkspace()->notificationCenter();
  // The workspace posts these to a centre of its own; registered with the default centre, the
  // handlers would not be called. Most of them only repost the event under a program name, so that
  // other objects can listen on the default centre.
  const std::pair<NSString *, void (TAppController::*)(NSNotification *)> handlers[] = {
      {NSWorkspaceWillPowerOffNotification, &TAppController::computerWillPowerOff},
      {NSWorkspaceActiveSpaceDidChangeNotification, &TAppController::activeSpaceDidChange},
      {NSWorkspaceDidLaunchApplicationNotification, &TAppController::applicationLaunched},
      {NSWorkspaceDidActivateApplicationNotification, &TAppController::applicationChanged},
      {NSWorkspaceDidDeactivateApplicationNotification, &TAppController::applicationDeactivated},
      {NSWorkspaceDidTerminateApplicationNotification, &TAppController::applicationTerminated},
      {NSWorkspaceDidMountNotification, &TAppController::mountedVolume},
      {NSWorkspaceWillUnmountNotification, &TAppController::unmountedVolume},
  };
  for (const auto &[name, handler] : handlers)
    workspace->addObserverSelectorNameObject(this, handler, name, nullptr);
}

// The item for checking by hand is hidden while automatic updates are on. Without such an item
// there is nothing to do.
void TAppController::loadUpdateFramework() {
  // 25. The item exists only where the bundle names an update server.
  if (checkUpdateMenuItem_) checkUpdateMenuItem_->setHidden(Prefs()->GetBooleanValue("autoUpdate"));
}

// Installs the monitor that reports mouse drags and releases over other applications, which needs
// the user's trust. Trust granted after this has run takes effect at the next call.
void TAppController::checkAccessibility() {
  // 27.
  if (std::floor(NSAppKitVersionNumber()) < NSAppKitVersionNumber10_9) {
    diagnostics::Output("Not Trusted (not supported below 10.9)");
    return;
  }
  TPreferenceHandler *prefs = Prefs();
  // The flag records that the first untrusted start has happened; it does not affect the monitor,
  // which depends on the trust asked for again below.
  if (!prefs->GetBooleanValue("requestUniversalAccess") && !AXIsProcessTrusted()) {
    // The helper window that explains the trust setting belongs with the
    // other windows; the question is asked once per preference domain.
    prefs->SetBooleanValue("requestUniversalAccess", true);
  }
  if (AXIsProcessTrusted()) {
    diagnostics::Output("Trusted");
    // A second call must not add a second monitor: each drag would be reported twice, and the
    // handle of the first would be lost, so that stopObserving could not remove it.
    if (!dragMonitor_)
      dragMonitor_ = NSEventAddGlobalMonitorForEventsMatchingMask(
          NSEventMaskFromType(NSEventTypeLeftMouseUp) | NSEventMaskFromType(NSEventTypeLeftMouseDragged), [this](NSEvent *event) { monitorDragging(event); });
  } else {
    diagnostics::Output("Not Trusted");
  }
}

// ---------------------------------------------------------------------------
// Preferences

void TAppController::updatePreferenceVersion() {
  TPreferenceHandler *prefs = Prefs();
  // Kept for the comparison at the end, because the steps below overwrite the stored number as
  // they go.
  const int32_t old = prefs->GetIntegerValue("preferenceVersion");
  // Each step reads the stored version afresh and writes the number it has reached, so the steps
  // chain: a domain at 0 passes through all seven, one at 4 takes only steps 5, 6 and 7, and one
  // at 7 is left alone. New defaults belong in a new step with the next number; added to an old
  // step, they would not reach a domain already past it.
  if (prefs->GetIntegerValue("preferenceVersion") < 1) {
    prefs->SetFloatValue("autoHideDelay", 0.3f);
    prefs->SetFloatValue("documentPreviewSize", 256);
    prefs->SetIntegerValue("defaultDockEdge", 2);
    prefs->SetIntegerValue("defaultDockSize", 1);
    prefs->SetBooleanValue("defaultDockAutoHiding", false);
    prefs->SetBooleanValue("defaultDockShowAsTab", true);
    prefs->SetColorValue("defaultDockColor", ATSURGBAlphaColor{0, 0, 0, 1});
    prefs->SetFontValue("titleFont", NSFont::systemFontOfSize(11));
    prefs->SetIntegerValue("titleFontSize", 11);
    prefs->SetBooleanValue("showDocumentPreviews", true);
    prefs->SetBooleanValue("tooltipPreviews", false);
    prefs->SetIntegerValue("openingFilesAction", 1);
    prefs->SetFloatValue("magnification", 0.7f);
    prefs->SetFloatValue("previewDelay", 0.4f);
    prefs->SetBooleanValue("mouseHoverAutoHide", true);
    prefs->SetBooleanValue("autoUpdate", true);
    prefs->SetFloatValue("tabOpacity", 1.0f);
    prefs->SetIntegerValue("preferenceVersion", 1);
    prefs->SetBooleanValue("snapToGrid", true);
    prefs->SetStringValue("defaultDockTheme", "Default");
    prefs->SetBooleanValue("useFinderIconForInternetLocation", false);
    prefs->SetBooleanValue("disableDockAnimations", false);
    prefs->SetBooleanValue("loadFavoriteIconsForWebLocations", true);
  }
  if (prefs->GetIntegerValue("preferenceVersion") < 2) {
    // Step 1 writes this value too. A domain that already stood at 1 skips that step and gets it
    // here, whatever it held before; the repeated values in steps 3, 4 and 7 work the same way.
    prefs->SetBooleanValue("snapToGrid", true);
    prefs->SetIntegerValue("preferenceVersion", 2);
  }
  if (prefs->GetIntegerValue("preferenceVersion") < 3) {
    prefs->SetIntegerValue("openingFilesAction", 1);
    prefs->SetIntegerValue("preferenceVersion", 3);
  }
  if (prefs->GetIntegerValue("preferenceVersion") < 4) {
    prefs->SetStringValue("defaultDockTheme", "Default");
    prefs->SetIntegerValue("preferenceVersion", 4);
  }
  if (prefs->GetIntegerValue("preferenceVersion") < 5) {
    prefs->SetIntegerValue("popoverAppearance", 0);
    prefs->SetBooleanValue("popoverTranslucency", true);
    prefs->SetBooleanValue("showPersistentTags", false);
    prefs->SetFloatValue("minimumHidingOpacity", 0.0f);
    prefs->SetBooleanValue("showHidingAnimation", true);
    prefs->SetBooleanValue("systemPopoverStyle", true);
    prefs->SetBooleanValue("sortProcessDockByName", false);
    prefs->SetBooleanValue("basicDockColorPalette", false);
    prefs->SetIntegerValue("tagFontSize", 13);
    prefs->SetIntegerValue("interruptHidingKeyModifier", 0);
    prefs->SetIntegerValue("preferenceVersion", 5);
  }
  if (prefs->GetIntegerValue("preferenceVersion") < 6) {
    prefs->SetBooleanValue("usePreviewIconForDesktop", true);
    prefs->SetBooleanValue("showDesktopFiles", false);
    prefs->SetBooleanValue("deleteDesktopFiles", true);
    prefs->SetIntegerValue("preferenceVersion", 6);
  }
  if (prefs->GetIntegerValue("preferenceVersion") < 7) {
    prefs->SetBooleanValue("showDockInfoButton", true);
    prefs->SetBooleanValue("noteEditorFloatsAboveOtherWindows", false);
    prefs->SetBooleanValue("noteEditorHasInspectorBar", true);
    prefs->SetBooleanValue("loadFavoriteIconsForWebLocations", true);
    prefs->SetIntegerValue("preferenceVersion", 7);
  }
  const int32_t now = prefs->GetIntegerValue("preferenceVersion");
  // Only a real change is written out and logged, and only once: a domain going from 4 to 7
  // reports version 7, not each step.
  if (now != old) {
    prefs->Synchronize();
    diagnostics::Output("Updated preferences to version " + std::to_string(now));
  }
}

// ---------------------------------------------------------------------------
// Workspace notifications

namespace {
// The user info is passed on unchanged, as it says which application or volume is meant. The
// sender becomes the controller, so a listener cannot take the workspace from the notification's
// object. A null notification is posted without user info.
void Repost(TAppController *controller, const char *name, NSNotification *notification) {
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
      NSString::stringWithUTF8String(name), controller, notification ? notification->userInfo() : nullptr);
}
}  // namespace

void TAppController::applicationLaunched(NSNotification *n) { Repost(this, "kNotificationDidLaunchApplication", n); }
void TAppController::applicationChanged(NSNotification *n) { Repost(this, "kNotificationDidActivateApplication", n); }
void TAppController::applicationDeactivated(NSNotification *n) {
  Repost(this, "kNotificationDidDeactivateApplication", n);
}
void TAppController::applicationTerminated(NSNotification *n) {
  // The previous application may be the one that ended: its bundle is gone.
  hidingCacheValid_ = false;
  // The centre calls its listeners before the post returns, so the cache has to be marked stale
  // first: a listener that asks about hiding during the post would otherwise get the old answer.
  Repost(this, "kNotificationDidTerminateApplication", n);
}
void TAppController::mountedVolume(NSNotification *n) { Repost(this, "kNotificationDidMount", n); }
// The volume is still mounted at this point, and posting is synchronous, so listeners have their
// turn before this handler returns.
void TAppController::unmountedVolume(NSNotification *n) { Repost(this, "kNotificationWillUnmount", n); }

void TAppController::computerWillPowerOff(NSNotification *) {
  // The flag is set near the end of applicationWillTerminate; a power-off notice that comes after
  // that must not start a second termination.
  if (Globals::ApplicationTerminating) return;
  NSLog(NSSTR("Mac powering off, manually terminate."));
  // Takes the ordinary way out, so applicationShouldTerminate and applicationWillTerminate both
  // run and the docks are prepared and the preferences written as for a quit by the user.
  NSApplication::sharedApplication()->terminate(nullptr);
}

// A dock that comes or goes gets the same follow-up as a whole workspace loaded by name in
// loadWorkspaceNamed.
void TAppController::dockAdded(NSNotification *) { workspaceLoaded(); }
void TAppController::dockRemoved(NSNotification *) { workspaceLoaded(); }

// ---------------------------------------------------------------------------
// Get-URL requests

bool TAppController::ParseRequest(NSString *url, ShortString &command, NSDictionary **options) {
  command = ShortString();
  NSMutableDictionary *parsed = NSMutableDictionary::dictionary();
  if (options) *options = parsed;
  const char *bytes = url ? url->UTF8String() : "";
  // The pieces cut out below are views into these bytes, not copies, so the URL's string has to
  // stay alive until the parsing is done. A null URL is treated as empty text.
  const std::string_view text(bytes);
  if (!appkit::IsAcceptableRequestURL(text.data(), text.size())) {
    diagnostics::Warning("the request \"" + std::string(text.substr(0, 80)) + "\" is not a URL");
    return false;
  }
  std::string_view rest = text.substr(text.find(':') + 1);
  // The fragment is cut off before the query is looked for, since a "?" after the "#" belongs to
  // the fragment: "//dump#a?b" has no query at all.
  const size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  std::string_view query;
  if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  // The host: the authority after "//", without user information and port.
  if (rest.substr(0, 2) == "//") {
    // For "//user@dump:80/x" the next slash is at index 14, so 14 - 2 = 12 characters are taken,
    // "user@dump:80"; cutting up to the last "@" and then from the colon leaves "dump". The path
    // after the host is ignored.
    std::string_view authority = rest.substr(2, rest.find('/', 2) == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : rest.find('/', 2) - 2);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (const size_t colon = authority.find(':'); colon != std::string_view::npos)
      authority = authority.substr(0, colon);
    // A host that does not decode leaves the command empty, as does a URL without "//". The parse
    // still succeeds, and it is up to the callers to turn down an empty command.
    if (NSString *host = Unescape(authority)) command = ShortString(host->UTF8String());
  }
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Doubled, leading or trailing "&" signs give empty parts, which are no options.
    if (part.empty()) continue;
    const size_t equals = part.find('=');
    NSString *key = Unescape(part.substr(0, equals));
    // Tells a bare key from an empty value: "x" gives the null object, "x=" an empty string.
    // Readers of the options therefore have to check the class before they use a value as text.
    NSObject *value = NSNull::null();
    if (equals != std::string_view::npos) {
      // Only the first "=" splits: a value may hold more of them.
      value = Unescape(part.substr(equals + 1));
    }
    // Only the part that does not decode is lost; the other options and the command still count.
    // The warning quotes at most 80 bytes, since the text comes from outside and can be long.
    if (!key || !value) {
      diagnostics::Warning("dropped the request's query part \"" + std::string(part.substr(0, 80)) +
                           "\": its escapes do not decode as UTF-8");
      continue;
    }
    // A key given twice keeps its last value: "name=a&name=b" gives "b".
    parsed->setObjectForKey(value, key);
  }
  return true;
}

void TAppController::applicationGetURLEvent(NSAppleEventDescriptor *event, NSAppleEventDescriptor *) {
  // An event without a direct object is handed on as a null URL, which ParseRequest reads as empty
  // text.
  NSAppleEventDescriptor *direct = event ? event->paramDescriptorForKeyword(keyDirectObject) : nullptr;
  ShortString command;
  NSDictionary *options = nullptr;
  if (!ParseRequest(direct ? direct->stringValue() : nullptr, command, &options)) return;
  processCommand(command, options);
}

// Carries out a parsed request. The sender gets no answer, so a command that fails beeps; a
// command not known here is logged and otherwise ignored. CanHandleRequest repeats the list of
// commands and has to be kept in step with it.
void TAppController::processCommand(const ShortString &command, NSDictionary *options) {
  diagnostics::Output("--- do " + command.str());
  if (options && options->count() > 0) diagnostics::Note(options->description()->UTF8String());
  if (command == "dump") {
    NSMutableArray *quoted = NSMutableArray::array();
    // Titles Home and Work come out as "Home","Work", quotes included, on one line.
    for (NSObject *title : *availableWorkspaceTitles())
      quoted->addObject(NSString::stringWithFormat("\"%s\"", static_cast<NSString *>(title)->UTF8String()));
    NSString *text = quoted->componentsJoinedByString(NSSTR(","));
    NSString *path =
        NSApplicationUtilities::libraryFolder()->stringByAppendingPathComponent(NSSTR("workspaces_dump.txt"));
    // Written atomically, so that a reader never sees half a dump.
    if (!text->writeToFileAtomicallyEncoding(path, true, NSUTF8StringEncoding)) Globals::Beep();
  } else if (command == "workspace") {
    NSObject *name = options ? options->objectForKey(NSSTR("name")) : nullptr;
    // The name can be missing, or be the null object when the request says just "name", so its
    // class is checked before the cast. The tests run left to right, and a workspace is loaded
    // only when the earlier ones pass; a title that is not found beeps as well.
    if (!name || !name->isKindOfClass<NSString>() || !loadWorkspaceNamed(static_cast<NSString *>(name)))
      Globals::Beep();
  }
}

// Judges a request without carrying it out and gives the reason when it is refused. It does not
// look the workspace up, so a request accepted here can still end in a beep when no workspace has
// that title.
bool TAppController::CanHandleRequest(NSString *url, std::string &reason) {
  ShortString command;
  NSDictionary *options = nullptr;
  if (!ParseRequest(url, command, &options)) {
    reason = "it is not a request URL";
    return false;
  }
  if (command == "dump") return true;
  if (command == "workspace") {
    NSObject *name = options ? options->objectForKey(NSSTR("name")) : nullptr;
    if (name && name->isKindOfClass<NSString>() && static_cast<NSString *>(name)->length() > 0) return true;
    reason = "it names no workspace (add ?name=<title>)";
    return false;
  }
  reason = (command.empty() ? std::string("it names no command") : "\"" + command.str() + "\" is no command") +
           " (the commands are dump and workspace)";
  return false;
}

// ---------------------------------------------------------------------------
// Themes opened with the program

bool TAppController::CanOpenFile(NSString *path, std::string &reason) {
  // The comparison heeds case: "Blue.vltheme" passes, "Blue.VLTHEME" does not.
  if (!path || !path->pathExtension()->isEqualToString(NSSTR("vltheme"))) {
    reason = "only theme bundles can be opened";
    return false;
  }
  struct stat status;
  if (const int error = CFFileGetLinkStatus(path->fileSystemRepresentation(), status)) {
    reason = std::strerror(error);
    return false;
  }
  return true;
}

std::optional<bool> TAppController::applicationOpenFile(NSApplication *, NSString *filename) {
  return openThemes({filename});
}

std::optional<bool> TAppController::applicationOpenFiles(NSApplication *, NSArray *filenames) {
  std::vector<NSString *> bundles;
  for (NSObject *filename : *filenames) bundles.push_back(static_cast<NSString *>(filename));
  return openThemes(bundles);
}

// Answers false only when none of the bundles can be opened. A user who says no, or a theme whose
// name is taken, still counts as handled and gives true. The answer also does not wait for the
// copying, whose outcome finishThemeInstall reports later.
bool TAppController::openThemes(const std::vector<NSString *> &bundles) {
  std::vector<NSString *> themes;
  for (NSString *filename : bundles) {
    std::string reason;
    if (CanOpenFile(filename, reason))
      themes.push_back(filename);
    else
      diagnostics::Warning("cannot open " + std::string(filename ? filename->UTF8String() : "") + ": " + reason);
  }
  if (themes.empty()) return false;
  NSFileManager *files = NSFileManager::defaultManager();
  NSString *folder = NSApplicationUtilities::libraryFolder()->stringByAppendingPathComponent(NSSTR("Themes"));
  NSError *error = nullptr;
  // Intermediate folders are not made, so the library folder itself has to exist already.
  if (!files->fileExistsAtPath(folder) &&
      !files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(folder, false, nullptr, &error))
    TUserNotification::Create(kCFUserNotificationStopAlertLevel, CFSTR("Theme Error"),
                              error ? error->localizedDescription()->cf() : CFSTR("The Themes folder could not be made."))
        ->GetResponse();
  // The whole paths: the bundles are moved from there, and a request may
  // come from any program of the session.
  std::string listed;
  constexpr size_t kListed = 20;
  // Keeps the question readable however many bundles come in: with 23 themes it lists 20 paths,
  // one on each line, then "… and 3 more".
  for (size_t i = 0; i < themes.size() && i < kListed; ++i) listed += std::string(i ? "\n" : "") + themes[i]->UTF8String();
  if (themes.size() > kListed) listed += "\n… and " + std::to_string(themes.size() - kListed) + " more";
  CFStringRef count = CFStringCreateWithStdString(std::to_string(themes.size()));
  CFStringRef names = CFStringCreateWithStdString(listed);
  // The order matters: the question for one theme takes just the first entry, the names, while the
  // one for several takes the names and then the count.
  const void *values[] = {names, count};
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  CFArrayRef many = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  const bool yes = themes.size() == 1
                       ? TUserNotification::CreateWithQuestion("LoadTheme", "", arguments)->GetQuestionResponse()
                       : TUserNotification::CreateWithQuestion("LoadThemes", many)->GetQuestionResponse();
  // The arrays hold references of their own to the two strings, so the four can be released in any
  // order, but only after the question has been answered.
  for (CFTypeRef value : {static_cast<CFTypeRef>(arguments), static_cast<CFTypeRef>(many),
                          static_cast<CFTypeRef>(count), static_cast<CFTypeRef>(names)})
    CFRelease(value);
  if (!yes) return true;
  for (NSString *theme : themes) {
    // The check below only spares a needless copy. Two bundles of the same file name from
    // different folders can both pass it while the first is still being copied, which is why
    // finishThemeInstall also handles a name that is already taken.
    NSString *destination = folder->stringByAppendingPathComponent(theme->lastPathComponent());
    // An existing theme of that file name makes the move fail: nothing is replaced.
    if (files->fileExistsAtPath(destination)) {
      TUserNotification::Create(kCFUserNotificationStopAlertLevel, CFSTR("Theme Error"),
                                NSString::stringWithFormat("A theme named \"%s\" is already installed.",
                                                           theme->lastPathComponent()->UTF8String())
                                    ->cf())
          ->GetResponse();
    } else {
      installTheme(theme, destination);
    }
  }
  return true;
}

void TAppController::installTheme(NSString *bundle, NSString *destination) {
  // Only the bundle's regular files and folders are installed: copied, and
  // then taken from where they were, as a move would. A large bundle copies
  // on a worker, the program answering meanwhile.
  const std::string source = bundle->fileSystemRepresentation(), installed = destination->fileSystemRepresentation();
  // The name shown to the user, without folder or extension: "/a/Blue.vltheme" gives "Blue". Like
  // the two paths it is copied into a std::string, because the blocks below run after the
  // autoreleased strings may be gone.
  const std::string name = bundle->lastPathComponent()->stringByDeletingPathExtension()->UTF8String();
  retain();  // until the install is heard of
  // Ended installs are cleared out when the next one starts, so the list does not grow with each
  // theme. Those still running have to stay in it, as applicationWillTerminate cancels what it
  // finds there.
  std::erase_if(themeInstalls_, [](const auto &install) { return install->Ended(); });
  themeInstalls_.push_back(BackgroundWork<UThemeInstall::Result>::Start(
      [source, installed](const std::atomic<bool> &cancelled) {
        // Runs on the worker, so it uses just its own copies of the paths and the cancel flag, not
        // the controller.
        return UThemeInstall::Install(source, installed, cancelled);
      },
      [this, source, installed, name](UThemeInstall::Result &result) {
        finishThemeInstall(source, installed, name, result);
        // Balances the retain made before the start. It has to come last, since it may be what
        // deletes the controller.
        release();
      }));
}

// Ends an install in one of three ways: a failure is reported and nothing is loaded, a full copy
// is loaded without a word, and a copy with parts left out is loaded and the user is told which.
void TAppController::finishThemeInstall(const std::string &source, const std::string &installed,
                                        const std::string &name, const UThemeInstall::Result &result) {
  if (result.error) {
    // A file the copy stopped at is looked for first, because the error then concerns that file:
    // an EEXIST there must not be reported as a theme of the same name.
    const std::string why =
        !result.stoppedAt.empty()
            ? "The theme could not be installed: \"" + result.stoppedAt +
                  "\" could not be copied (" + std::string(std::strerror(result.error)) + ")."
        : result.error == EEXIST  ? "A theme named \"" + name + "\" is already installed."
        : result.error == ENOTDIR ? "The theme " + source + " is not a folder."
                                  : "The theme could not be installed: " + std::string(std::strerror(result.error)) + ".";
    diagnostics::Warning("cannot install " + source + ": " + why);
    TUserNotification::Create(kCFUserNotificationStopAlertLevel, CFSTR("Theme Error"),
                              NSString::stringWithUTF8String(why.c_str())->cf())
        ->GetResponse();
    return;
  }
  // Loaded before the notice about parts left out, so that the theme does not have to wait until
  // the user closes it.
  loadTheme(NSString::stringWithUTF8String(installed.c_str()));
  if (result.leftOut.empty()) return;
  const std::string message = UThemeInstall::LeftOutMessage(name, result, source);
  diagnostics::Warning(message);
  TUserNotification::Create(kCFUserNotificationCautionAlertLevel, CFSTR("Theme Installed"),
                            NSString::stringWithUTF8String(message.c_str())->cf())
      ->GetResponse();
}

// ---------------------------------------------------------------------------
// Termination

std::optional<NSApplicationTerminateReply> TAppController::applicationShouldTerminate(NSApplication *) {
  // The launch sets this preference to false, so the question comes only when it has been turned
  // on during the run. Prefs can still be null when the quit comes early in the launch.
  if (Prefs() && Prefs()->GetBooleanValue("requestTermination")) {
    // The question is put off to a later pass of the run loop because its answer goes through
    // replyToApplicationShouldTerminate, which is meant for a termination already answered with
    // "later".
    NSPerformAfterDelay([this] { requestTerminate(); }, 0);
    return NSTerminateLater;
  }
  // A pending workspaces save is written now, and the quit goes ahead: a
  // termination left waiting for it would never be answered.
  if (isSavingWorkspaces()) prepareScreenForTermination();
  return NSTerminateNow;
}

void TAppController::requestTerminate() {
  const bool quit = TUserNotification::CreateWithQuestion(CFSTR("Quit"), CFSTR("Are you sure you want to quit?"),
                                                          CFSTR("Quit"), CFSTR("Cancel"))
                        ->GetQuestionResponse();
  // Has to be reached for either answer: the application waits for this reply after
  // NSTerminateLater, and a "Cancel" is what lets it carry on.
  NSApplication::sharedApplication()->replyToApplicationShouldTerminate(quit);
}

void TAppController::applicationWillTerminate(NSNotification *) {
  NSLog(NSSTR("Terminating."));
  // Files still moving from a drop stop where they are and what was copied
  // of them goes: the program ends at once after this (quick_exit), and a
  // hidden partial copy would stay in the destination for good.
  TDropTransfer::StopAll();
  // The same for a theme being installed: its hidden copy goes.
  for (const auto &install : themeInstalls_) install->CancelAndWait(std::chrono::seconds(5));
  // The wait is per install and one after another, so two that do not stop hold up the quit for at
  // most 2 × 5 = 10 seconds.
  themeInstalls_.clear();
  prepareScreenForTermination();
  // Comes before the windows are closed, so that notifications posted while they close no longer
  // reach the controller.
  stopObserving();
  if (TWebPortalWindowController *portal = TWebPortalWindowController::sharedController()) portal->close();
  if (PreferenceController) PreferenceController->close();
  // From here on computerWillPowerOff does nothing, as the termination it would ask for is under
  // way.
  Globals::ApplicationTerminating = true;
  // The preferences written during this run reach the disk before the exit.
  if (Prefs()) Prefs()->Synchronize();
  // Comes after the docks are prepared and the windows closed, so that preferences changed by
  // those steps are written too.
  NSUserDefaults::standardUserDefaults()->synchronize();
  // Icons still being read for a grid: the one in hand is finished, the
  // rest let go, so that no reader works while the program ends.
  TTask::CancelGlobalQueues();
}

// ---------------------------------------------------------------------------
// Later parts of the program

void TAppController::desktopsNotification(NSNotification *notification) {
  Vururere::DesktopsNotification(notification);
}
void TAppController::openWelcomeWindowInBackground() { TWelcomeWindowController::openInBackground(); }
void TAppController::loadStandardThemes() {
  // What an install cut short by the program's end left beside the themes.
  if (NSString *library = NSApplicationUtilities::libraryFolder())
    UThemeInstall::RemoveLeftovers(std::string(library->UTF8String()) + "/Themes");
  // The leftovers are removed first, so that a half-made copy is not there when the themes are
  // loaded.
  UTheme::LoadStandardThemes();
}
void TAppController::generateApplicationServices() { UApplicationItem::GenerateApplicationServices(); }
// Without a dock screen, as early in the launch, nothing can be waiting to be saved.
bool TAppController::isSavingWorkspaces() { return dockScreen() && dockScreen()->IsSavingWorkspaces(); }

void TAppController::prepareScreenForTermination() {
  if (TScreen *screen = dockScreen()) screen->PrepareForTermination();
}

// Gives an empty array, not null, when there are no workspaces; the dump command walks the result
// without checking it. The array is autoreleased.
NSArray *TAppController::availableWorkspaceTitles() {
  NSMutableArray *titles = NSMutableArray::array();
  if (TObjectArray *workspaces = TWorkspace::AvailableWorkspaces())
    for (CFIndex i = 0; i < workspaces->Count(); ++i)
      if (auto *workspace = dynamic_cast<TWorkspace *>(workspaces->GetObjectValue(i)))
        titles->addObject(NSString::fromCF(workspace->GetTitle()));
  return titles;
}

// A null or unknown name answers false and leaves the current docks alone. Otherwise
// workspaceLoaded comes last, so that what it updates finds the workspace loaded and already
// marked as loaded by hand.
bool TAppController::loadWorkspaceNamed(NSString *name) {
  TWorkspace *workspace = name ? TWorkspace::WorkspaceNamed(name->cf()) : nullptr;
  if (!workspace) return false;
  workspace->Load(false);
  workspace->SetManuallyLoaded(true);
  workspaceLoaded();
  return true;
}
// The path must not be null. The answer tells only whether a theme came of it; finishThemeInstall
// does not look at it.
bool TAppController::loadTheme(NSString *path) { return TTheme::LoadTheme(path->cf()) != nullptr; }

// Waits for the user's answer and changes nothing itself: the caller adds the login item and
// records that the question was asked.
bool TAppController::askToLaunchAtLogin() {
  return TUserNotification::CreateWithQuestion(
             CFSTR("Would you like Varnel to launch when you login?"),
             CFSTR("You can always change this later in your desktop's autostart settings (Startup Applications)"),
             CFSTR("Yes"), CFSTR("No"))
      ->GetQuestionResponse();
}
