// The application controller's menus: the status item and its menu, the
// lists of workspaces, docks and displays it holds, the validation of its
// items, and their actions.

#include <AppKit/NSAlert.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <LaunchServices/LSOpen.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "CocoaScreenUtilities.h"
#include "App/Globals.h"
#include "NSObjectWrapper.h"
#include "SCCanvas.h"
#include "App/TAppController.h"
#include "Windows/TDockMenuViewController.h"
#include "Windows/TMainWindowController.h"
#include "Windows/TPreferenceWindowController.h"
#include "TPreferencesUnit.h"
#include "Windows/TWebPortalWindowController.h"
#include "NSStringFileObjectUtilities.h"
#include "Docks/UDesktopDock.h"
#include "Docks/UDeviceDock.h"
#include "Docks/UDock.h"
#include "Docks/UFolderDock.h"
#include "Docks/UProcessDock.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UWorkspace.h"

namespace {

// The target is set explicitly, so the action goes to the controller and not along the responder
// chain. The empty key string means no shortcut. The menu keeps the item; the returned pointer is
// for callers that change the item later, as workspaceLoaded does for "Restore Default".
template <class Action>
NSMenuItem *AddItem(NSMenu *menu, const char *title, Action action, const char *name, NSObject *target) {
  NSMenuItem *item = menu->addItemWithTitle(NSString::stringWithUTF8String(title), SEL(action, name), NSSTR(""));
  item->setTarget(target);
  return item;
}

// Consumes one reference to `submenu`: once the item holds it, the caller's reference is released.
// A caller that wants to go on using the submenu must pass a retained pointer.
NSMenuItem *AddSubmenu(NSMenu *menu, const char *title, NSMenu *submenu) {
  NSMenuItem *item = menu->addItemWithTitle(NSString::stringWithUTF8String(title), SEL(), NSSTR(""));
  item->setSubmenu(submenu);
  submenu->release();
  return item;
}

// Each failed step gives null: a sender that is no menu item, an item without a represented
// object, or one that is not a wrapper. Callers can cast the result without a test, since
// dynamic_cast of null is null.
TObject *Wrapped(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  auto *wrapper = item ? dynamic_cast<NSObjectWrapper *>(item->representedObject()) : nullptr;
  return wrapper ? wrapper->wrappedObject() : nullptr;
}

// The elements are TObject addresses behind void pointers, so each goes back to TObject first and
// only then down to TWorkspace. A direct cast from void would skip any address adjustment between
// base and derived class.
CFComparisonResult CompareTitles(const void *a, const void *b, void *) {
  return AppController::SortWorkspaces(static_cast<TWorkspace *>(const_cast<TObject *>(static_cast<const TObject *>(a))),
                                       static_cast<TWorkspace *>(const_cast<TObject *>(static_cast<const TObject *>(b))));
}

// Can be null; the callers here test the result before they read or write a preference.
TPreferenceHandler *Preferences() { return TApplication::Prefs(); }

}  // namespace

// A missing workspace or title counts as the empty string, because CFStringCompare does not accept
// null; such entries sort first. With options 0 "Zebra" comes before "apple", as 'Z' (0x5A) is
// less than 'a' (0x61).
CFComparisonResult AppController::SortWorkspaces(TWorkspace *a, TWorkspace *b) {
  CFStringRef first = a ? a->GetTitle() : nullptr, second = b ? b->GetTitle() : nullptr;
  return CFStringCompare(first ? first : CFSTR(""), second ? second : CFSTR(""), 0);
}

// ---- The menus --------------------------------------------------------------------------------------

void TAppController::loadMenus() {
  // The status menu doubles as the "already built" mark. The methods that refill or show a menu
  // call this first, and the early return keeps the menus that the fields and the status item
  // already point to.
  if (statusMenu_) return;
  statusMenu_ = new NSMenu(NSSTR("Varnel"));
  workspaceMenu_ = new NSMenu(NSSTR("Workspaces"));
  dockMenu_ = new NSMenu(NSSTR("Docks"));
  displaysMenu_ = new NSMenu(NSSTR("Displays"));
  NSMenu *menu = statusMenu_;
  // The field keeps the reference from `new`, and the extra retain is the one AddSubmenu releases.
  // Without it the field would point at a menu owned by its item alone. The same holds for the
  // docks and displays menus.
  AddSubmenu(menu, "Workspaces", static_cast<NSMenu *>(workspaceMenu_->retain()));
  AddSubmenu(menu, "Docks", static_cast<NSMenu *>(dockMenu_->retain()));
  menu->addItem(NSMenuItem::separatorItem());
  AddItem(menu, "Add Dock", &TAppController::addDock, "addDock:", this);
  AddItem(menu, "Add Folder Dock...", &TAppController::addFolderDock, "addFolderDock:", this);
  AddItem(menu, "Add Desktop Dock...", &TAppController::addDesktopDock, "addDesktopDock:", this);
  AddItem(menu, "Add Devices Dock", &TAppController::addDeviceDock, "addDeviceDock:", this);
  AddItem(menu, "Add Processes Dock", &TAppController::addProcessDock, "addProcessDock:", this);
  AddItem(menu, "Add Workspace", &TAppController::addWorkspace, "addWorkspace:", this);
  AddItem(menu, "Edit Workspace...", &TAppController::editWorkspace, "editWorkspace:", this);
  menu->addItem(NSMenuItem::separatorItem());
  // This title and "Don't Show" below are only starting values; validateMenuItem rewrites them
  // from the preferences and the application in front.
  AddItem(menu, "Turn On Hiding", &TAppController::toggleHiding, "toggleHiding:", this);
  AddItem(menu, "Don't Show", &TAppController::toggleDontShow, "toggleDontShow:", this);
  AddSubmenu(menu, "Display", static_cast<NSMenu *>(displaysMenu_->retain()));
  menu->addItem(NSMenuItem::separatorItem());
  AddItem(menu, "Preferences...", &TAppController::orderFrontPreferences, "orderFrontPreferences:", this);
  AddItem(menu, "Visit Website", &TAppController::visitWebsite, "visitWebsite:", this);
  // Updates can be checked only where the bundle names the makers' server.
  if (!TWebPortalWindowController::ServerAddress().empty())
    checkUpdateMenuItem_ = AddItem(menu, "Check for Updates...", &TAppController::checkForUpdate, "checkForUpdate:", this);
  AddItem(menu, "Quit Varnel", &TAppController::quit, "terminate:", this);
}

// Makes the status item on the first call only, but chooses its images on each call. That is why
// interfaceThemeChanged can call it again to switch icons without a second item appearing.
void TAppController::reloadStatusMenu() {
  loadMenus();
  if (!statusItem_) {
    NSStatusItem *item = NSStatusBar::systemStatusBar()->statusItemWithLength(NSVariableStatusItemLength);
    item->setHighlightMode(true);
    item->setMenu(statusMenu_);
    item->setToolTip(NSSTR("Varnel"));
    statusItem_ = item;
    // Tested only when the item is made, so later theme changes do not repeat the warning. The
    // item is kept even without a tray.
    if (!NSStatusBar::isAvailable()) {
      diagnostics::Warning("no system tray is running; the status menu opens from each dock's settings");
    }
  }
  auto *item = static_cast<NSStatusItem *>(statusItem_);
  // The selected icon is the alternate image in both styles, and in the dark style it serves as
  // the normal image too.
  NSImage *selected = NSImage::imageNamed(NSSTR("MenuBarIcon_selected.png"));
  item->setAlternateImage(selected);
  item->setImage(NSApplicationUtilities::isInterfaceStyleDark() ? selected
                                                                : NSImage::imageNamed(NSSTR("MenuBarIcon.png")));
}

void TAppController::interfaceThemeChanged(NSNotification *) {
  TPreferenceHandler *prefs = Preferences();
  // The popover look is overwritten (1 dark, 0 light) only while it is set to follow the system;
  // otherwise the stored choice stays. The status icon is refreshed in either case.
  if (prefs && prefs->GetBooleanValue("systemPopoverStyle"))
    prefs->SetIntegerValue("popoverAppearance", NSApplicationUtilities::isInterfaceStyleDark() ? 1 : 0);
  reloadStatusMenu();
}

// Empties and refills both lists in the existing menus, so their parent items stay valid. The
// actions here that load a workspace or hide a dock call it last, because the marks and rows are
// read from the state at this moment. During termination it does nothing.
void TAppController::workspaceLoaded() {
  if (Globals::ApplicationTerminating) return;
  loadMenus();
  // 1-3.
  workspaceMenu_->removeAllItems();
  TObjectArray *workspaces = TWorkspace::AvailableWorkspaces();
  // Sorted in place before the rows are made, so the menu order is the array order.
  if (workspaces) workspaces->Sort(CompareTitles, nullptr);
  if (!workspaces || workspaces->Count() == 0) {
    workspaceMenu_->addItemWithTitle(NSSTR("No Workspace Available"), SEL(), NSSTR(""))->setEnabled(false);
  }
  // The shown workspace gets the check mark and the key workspace, when it is another one, the
  // mixed mark. The loop tests `shown` first, so a workspace that is both is simply checked. With
  // no shown workspace the docks menu gets its disabled placeholder row.
  TWorkspace *shown = dynamic_cast<TWorkspace *>(TWorkspaceProtocol::SharedWorkspace());
  TWorkspace *key = TWorkspace::KeyWorkspace();
  for (CFIndex i = 0; workspaces && i < workspaces->Count(); ++i) {
    auto *workspace = static_cast<TWorkspace *>(workspaces->GetObjectValue(i));
    NSMenuItem *item = workspaceMenu_->addItemWithTitle(
        NSString::fromCF(workspace->GetTitle()), SEL(&TAppController::changeWorkspace, "changeWorkspace:"), NSSTR(""));
    item->setTarget(this);
    // The workspace travels in a wrapper because a represented object must be an NSObject;
    // changeWorkspace takes it out again with Wrapped.
    item->setRepresentedObject(NSObjectWrapper::wrapperWithObject(workspace));
    if (workspace == shown)
      item->setState(NSOnState);
    else if (workspace == key)
      item->setState(NSMixedState);
  }
  // 4.
  if (key && key->IsApplicationSwitching() && key->IsManuallyLoaded()) {
    // Offered only when the key workspace switches with applications and was loaded by hand, which
    // is the mark changeWorkspace sets. The item carries that same workspace, so the action clears
    // the mark on the right one.
    workspaceMenu_->addItem(NSMenuItem::separatorItem());
    NSMenuItem *item =
        AddItem(workspaceMenu_, "Restore Default", &TAppController::restoreApplicationSwitching,
                "restoreApplicationSwitching:", this);
    item->setRepresentedObject(NSObjectWrapper::wrapperWithObject(key));
  }
  // 5-7. Each dock is a submenu of its controls.
  dockMenu_->removeAllItems();
  // Stays null without a shown workspace, which also ends the loop below at once. A workspace that
  // has no docks leaves the menu empty, with no placeholder.
  TArray *docks = shown ? shown->GetDocks() : nullptr;
  if (!shown) dockMenu_->addItemWithTitle(NSSTR("No Workspace Available"), SEL(), NSSTR(""))->setEnabled(false);
  for (CFIndex i = 0; docks && i < docks->Count(); ++i) {
    auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(const_cast<void *>(docks->GetValue(i))));
    if (!dock) continue;
    // The row supplies the submenu and is stored as the item's represented object. That reference
    // keeps it alive after the release below, until removeAllItems drops the item on the next
    // refill.
    auto *row = new TDockMenuViewController(dock);
    NSMenuItem *item = dockMenu_->addItemWithTitle(NSString::fromCF(dock->GetTitle()), SEL(), NSSTR(""));
    item->setRepresentedObject(row);
    item->setSubmenu(row->menu());
    row->release();
  }
  // 8.
  if (TScreen *screen = dockScreen()) screen->ReloadTrackingAreas();
  // A workspace loaded shows its docks: with hiding on they go again once
  // the pointer is away.
  if (mainWindowController_ && mainWindowController_->isFadedIn()) hideAfterShowing();
}

void TAppController::updateDisplaysMenu() {
  loadMenus();
  displaysMenu_->removeAllItems();
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // Written only when no display was ever stored, so a chosen display that is unplugged for a
  // while is not replaced. The object is asked for, since an integer read would give 0 for a
  // missing key.
  if (!defaults->objectForKey(NSSTR("currentDisplayID")))
    defaults->setIntegerForKey(NSScreenUtilities::displayID(NSScreen::mainScreen()), NSSTR("currentDisplayID"));
  // A display without a name is known by its number, which stays its own
  // while others come and go (and is its own again when it comes back); the
  // menu lists them by their numbers.
  std::vector<std::pair<long, NSScreen *>> numbered;
  for (NSObject *object : *NSScreen::screens()) {
    auto *screen = static_cast<NSScreen *>(object);
    const uint32_t display = NSScreenUtilities::displayID(screen);
    auto listed = std::find(listedDisplays_.begin(), listedDisplays_.end(), display);
    // New displays go to the end and nothing is removed here, so position plus one is a lasting
    // number. With {7, 9} listed, display 12 becomes number 3; if 7 is unplugged, 9 is still
    // number 2. The iterator is taken from insert because growing the vector invalidates the old
    // one.
    if (listed == listedDisplays_.end()) listed = listedDisplays_.insert(listedDisplays_.end(), display);
    numbered.emplace_back(long(listed - listedDisplays_.begin()) + 1, screen);
  }
  // The system may report the screens in another order than their numbers, so the rows are sorted
  // before they are made.
  std::sort(numbered.begin(), numbered.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &[number, screen] : numbered) {
    // The size a user knows the display by: its pixels, however the
    // desktop scales what it shows.
    const NSRect frame = screen->frame();
    // The frame is in points: 1440x900 at scale 2 is listed as 2880x1800. A scale that is zero or
    // negative counts as 1, so the size never shows as 0x0 for that reason.
    const CGFloat scale = screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1;
    const int width = int(frame.size.width * scale), height = int(frame.size.height * scale);
    NSString *name = NSIOKitUtilities::localizedScreenName(screen);
    NSString *title = name && name->length() > 0
                          ? NSString::stringWithFormat("%s (%dx%d)", name->UTF8String(), width, height)
                          : NSString::stringWithFormat("%ld (%dx%d)", number, width, height);
    NSMenuItem *item =
        displaysMenu_->addItemWithTitle(title, SEL(&TAppController::changeDisplay, "changeDisplay:"), NSSTR(""));
    item->setTarget(this);
    // The screen itself is the payload: changeDisplay stores its ID, and validateMenuItem compares
    // it with the window's screen.
    item->setRepresentedObject(screen);
  }
}

// The items hold screen objects and show sizes in their titles, so the whole list is made anew
// when a display comes, goes or changes its resolution.
void TAppController::applicationDidChangeScreenParameters(NSNotification *) { updateDisplaysMenu(); }

// ---- Validation -------------------------------------------------------------------------------------

bool TAppController::validateMenuItem(NSMenuItem *item) {
  bool result = true;
  const SEL &action = item->action();
  const bool autoHiding = Preferences() && Preferences()->GetBooleanValue("autoHiding");
  if (action == SEL(&TAppController::toggleHiding)) {
    // The title names what a click will do, not the present state.
    item->setTitle(NSSTR(autoHiding ? "Turn Off Hiding" : "Turn On Hiding"));
  } else if (action == SEL(&TAppController::toggleDontShow)) {
    // The row stays where it is, greyed where it does not apply: rows that
    // came and went with the application in front moved "Quit" under the
    // pointer.
    if (autoHiding) {
      // Title and mark are reset as well as greyed, because an earlier validation may have left an
      // application's name and a check mark on the row.
      item->setTitle(NSSTR("Don't Show"));
      item->setState(NSOffState);
      result = false;
    } else {
      result = updateDontShowMenuItem(item);
    }
  } else if (action == SEL(&TAppController::addDesktopDock)) {
    // Visibility and enabling are separate here: this hides the row where desktops are not
    // available, and the test at the end still decides whether it is enabled.
    item->setHidden(!Globals::DesktopsAvailable);
  } else if (action == SEL(&TAppController::changeDisplay)) {
    // Checked where the docks stand as the menu shows: they follow a
    // display that comes back only after the menu was listed anew.
    auto *screen = dynamic_cast<NSScreen *>(item->representedObject());
    NSWindow *window = mainWindowController_ ? mainWindowController_->window() : nullptr;
    NSScreen *current = window ? window->screen() : nullptr;
    // Compared by display ID, so two screen objects for the same display still match. Without a
    // window no display is checked.
    const bool here = screen && current && NSScreenUtilities::displayID(screen) == NSScreenUtilities::displayID(current);
    item->setState(here ? NSOnState : NSOffState);
  }
  // Every new dock goes into the workspace on show.
  if (action == SEL(&TAppController::addDock) || action == SEL(&TAppController::editWorkspace) ||
      action == SEL(&TAppController::addDeviceDock) || action == SEL(&TAppController::addProcessDock) ||
      action == SEL(&TAppController::addFolderDock) || action == SEL(&TAppController::addDesktopDock))
    result = TWorkspaceProtocol::SharedWorkspace() != nullptr;
  return result;
}

// Puts the row in its plain, unchecked state first, so each early `return false` leaves nothing of
// the previous application behind. Returns true only when there is an application to which the row
// applies.
bool TAppController::updateDontShowMenuItem(NSMenuItem *item) {
  item->setHidden(false);
  item->setState(NSOffState);
  item->setTitle(NSSTR("Don't Show"));
  NSRunningApplication *application = NSRunningApplication::runningApplicationWithProcessIdentifier(
      TScreen::PreviousActiveProcess());
  if (application && application->bundleIdentifier() &&
      application->bundleIdentifier()->isEqualToString(NSSTR("com.quorvane.desktops")))
    return false;
  NSURL *bundle = application ? application->bundleURL() : nullptr;
  NSString *path = bundle ? bundle->path() : nullptr;
  NSString *own = NSBundle::mainBundle()->bundlePath();
  // No path means no application or one without a bundle, and the dock program itself is left out.
  // Past this point `application` cannot be null, since a path was found through it.
  if (!path || (own && path->isEqualToString(own))) return false;
  NSString *name = application->localizedName() ? application->localizedName() : path->lastPathComponent();
  item->setTitle(NSString::stringWithFormat("Don't Show in %s", name->UTF8String()));
  // The list holds bundle paths, the same form toggleDontShow stores; the check mark means the
  // docks are not shown for this application.
  NSArray *hidden = NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications"));
  if (hidden && hidden->containsObject(path)) item->setState(NSOnState);
  return true;
}

// ---- Actions ----------------------------------------------------------------------------------------

void TAppController::addDock(NSObject *) {
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  if (!workspace) return;
  if (TDock *dock = TDock::EmptyDock(true)) {
    // The workspace keeps it; appending posts "TWorkspace.dockAdded".
    workspace->AppendDock(dock);
    dock->Release();
  }
}

namespace {

// The workspace keeps the new dock; appending posts "TWorkspace.dockAdded".
void KeepInWorkspace(TWorkspaceProtocol *workspace, TDock *dock) {
  // Takes over the caller's reference, so the dock must not be used after the call. Null is
  // accepted, which lets callers pass on a dock that could not be made.
  if (!dock) return;
  workspace->AppendDock(dock);
  dock->Release();
}

// The folder the user picks for a dock's contents; nil when cancelled.
NSString *ChooseFolder(const char *title, const char *message, bool createFolders) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setTitle(NSString::stringWithUTF8String(title));
  panel->setCanChooseFiles(false);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(createFolders);
  panel->setMessage(NSString::stringWithUTF8String(message));
  panel->setPrompt(NSSTR("Choose"));
  // Blocks until the panel is closed. Confirming without a URL counts as cancelling, so callers
  // need only the null test.
  return panel->runModal() == NSModalResponseOK && panel->URL() ? panel->URL()->path() : nullptr;
}

// A dock of a folder is named after it and shows its icon as its badge.
void NameAfterFolder(TDock *dock, NSString *folder) {
  dock->SetTitle(folder->lastPathComponent()->cf());
  TTheme *theme = dock->GetTheme();
  CGSize badge = theme ? theme->GetSizeProperty(ShortString("badgeSize")) : CGSizeZero;
  // Without a theme, or when either side is not positive, 32x32 is used. The icon is asked for in
  // pixels by the longer side: a 48x32 badge at scale 2 gives a 96 pixel icon.
  if (badge.width <= 0 || badge.height <= 0) badge = CGSizeMake(32, 32);
  const double scale = NSApplicationUtilities::backingScaleFactor();
  dock->SetBadgeImage(NSStringFileObjectUtilities::fileImage(folder, std::max(badge.width, badge.height) * scale));
}

}  // namespace

void TAppController::addDeviceDock(NSObject *) {
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  if (!workspace) return;
  TDeviceDock *dock = TDock::EmptyDockOf<TDeviceDock>(true);
  // Named before it is appended, so whoever receives the notification of the new dock already
  // finds its title.
  if (dock) dock->SetTitle(CFSTR("Devices"));
  KeepInWorkspace(workspace, dock);
}

void TAppController::addProcessDock(NSObject *) {
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  if (!workspace) return;
  TProcessDock *dock = TDock::EmptyDockOf<TProcessDock>(true);
  if (dock) dock->SetTitle(CFSTR("Processes"));
  KeepInWorkspace(workspace, dock);
}

void TAppController::addFolderDock(NSObject *) {
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  // The panel opens only when there is a workspace to receive the dock, so the user is not asked
  // for a folder in vain.
  NSString *folder =
      workspace ? ChooseFolder("Add Folder Dock", "Choose a folder for the dock's contents.", false) : nullptr;
  if (!folder) return;
  TFolderDock *dock = TDock::EmptyDockOf<TFolderDock>(false);
  if (!dock) return;
  {
    // Its items make it longer than the empty dock that found its place:
    // it takes another, the others stay.
    TDock::PlacementBatch batch(dock->GetLayer(), dock);
    // The path comes first because the contents decide the length, and the search for a free place
    // must see the final size. The closing brace ends the batch before the dock is handed to the
    // workspace.
    dock->SetPath(folder);
    NameAfterFolder(dock, folder);
    dock->TakeFreePlace();
  }
  KeepInWorkspace(workspace, dock);
}

void TAppController::addDesktopDock(NSObject *) {
  TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
  TSpriteLayerProtocol *layer = TDock::SharedMainLayer();
  if (!workspace || !layer) return;
  // The program may be in the background when its status menu is used, so it is brought forward
  // before the modal panel opens.
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  NSString *folder = ChooseFolder("Add Desktop Dock", "Choose a folder for the desktop's contents.", true);
  if (!folder) return;
  TDesktopDock *dock = TDesktopDock::Create(folder);
  NameAfterFolder(dock, folder);
  {
    // Laid out in the middle first, where it may stand over a dock: it
    // takes a free place, the others stay.
    TDock::PlacementBatch batch(layer, dock);
    // The layer is set before the dock is centred and laid out, and the free place is looked for
    // last, from that layout.
    dock->SetLayer(layer);
    dock->Center();
    dock->Reposition();
    dock->TakeFreePlace();
  }
  // Editing starts after the batch has ended, with the frame of the place that was found. It must
  // also come before KeepInWorkspace, which gives up this method's reference.
  dock->Edit(dock->GetTargetFrame());
  KeepInWorkspace(workspace, dock);
}

void TAppController::addWorkspace(NSObject *) {
  TScreen *screen = dockScreen();
  if (!screen) return;
  TWorkspace *workspace = TWorkspace::Create(CFSTR("Untitled"));
  // The screen gets the workspace before it is loaded and edited, and this method's own reference
  // is released only after its last use. The manual mark is not set here, unlike in
  // changeWorkspace.
  screen->AppendWorkspace(workspace);
  workspace->Load(false);
  workspace->Edit();
  workspace->Release();
  workspaceLoaded();
}

void TAppController::editWorkspace(NSObject *) {
  if (TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace()) workspace->Edit();
}

void TAppController::changeWorkspace(NSObject *sender) {
  auto *workspace = dynamic_cast<TWorkspace *>(Wrapped(sender));
  if (!workspace) return;
  workspace->Load(false);
  // Marked before the menus are refilled, since workspaceLoaded reads this mark to decide whether
  // "Restore Default" appears.
  workspace->SetManuallyLoaded(true);
  workspaceLoaded();
}

void TAppController::restoreApplicationSwitching(NSObject *sender) {
  auto *workspace = dynamic_cast<TWorkspace *>(Wrapped(sender));
  if (!workspace) return;
  // Cleared before the screen updates its state, so that update no longer finds the workspace
  // loaded by hand.
  workspace->SetManuallyLoaded(false);
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->UpdateWorkspaceState();
}

void TAppController::toggleDockVisibility(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  auto *row = item ? dynamic_cast<TDockMenuViewController *>(item->representedObject()) : nullptr;
  // Accepts two kinds of sender: an item that represents a dock's menu row, or one that holds the
  // dock in a wrapper.
  TDock *dock = row ? row->dock() : dynamic_cast<TDock *>(Wrapped(sender));
  if (!dock) return;
  dock->SetHidden(!dock->IsHidden());
  dock->SetNeedsDisplay();
  workspaceLoaded();
}

void TAppController::toggleHiding(NSObject *) {
  TPreferenceHandler *prefs = Preferences();
  if (!prefs) return;
  prefs->SetBooleanValue("autoHiding", !prefs->GetBooleanValue("autoHiding"));
  // Turning hiding on starts tracking the pointer, so the docks need not vanish at once. Turning
  // it off fades them in directly, or docks already faded out would stay away.
  if (prefs->GetBooleanValue("autoHiding"))
    trackDockHiding();
  else
    fadeIn(nullptr);
}

void TAppController::toggleDontShow(NSObject *) {
  NSRunningApplication *application = NSRunningApplication::runningApplicationWithProcessIdentifier(
      TScreen::PreviousActiveProcess());
  NSURL *bundle = application ? application->bundleURL() : nullptr;
  NSString *path = bundle ? bundle->path() : nullptr;
  if (!path) return;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  NSArray *stored = defaults->arrayForKey(NSSTR("hideApplications"));
  // Copied because the array from the defaults is not to be changed; the edited copy is stored
  // back whole. A missing list starts empty.
  NSMutableArray *list = stored ? NSMutableArray::arrayWithArray(stored) : NSMutableArray::array();
  if (list->containsObject(path))
    list->removeObject(path);
  else
    list->addObject(path);
  defaults->setObjectForKey(list, NSSTR("hideApplications"));
  // The cached answer was worked out from the old list. It is dropped before the screen update, so
  // that a question about hiding asked from there is worked out anew.
  hidingCacheValid_ = false;
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->UpdateWorkspaceState();
}

void TAppController::changeDisplay(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  auto *screen = item ? dynamic_cast<NSScreen *>(item->representedObject()) : nullptr;
  if (!screen) return;
  // Stored before the window is told to update, as updateDisplay is not given the display. The
  // check mark does not come from this value but from where the window stands.
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(NSScreenUtilities::displayID(screen),
                                                           NSSTR("currentDisplayID"));
  if (TMainWindow *window = mainWindowController_ ? mainWindowController_->mainWindow() : nullptr)
    window->updateDisplay();
  updateDisplaysMenu();
}

void TAppController::visitWebsite(NSObject *) {
  NSString *address = NSSTR("https://www.quorvane.com/redirect.php?where=home&sender=varnel");
  CFURLRef url = CFURLCreateWithString(nullptr, address->cf(), nullptr);
  // Text that is no valid URL gives null. A created URL belongs to this method and is released
  // after the call.
  if (!url) return;
  Globals::OpenWebAddress(url);
  CFRelease(url);
}

void TAppController::orderFrontPreferences(NSObject *) { TPreferenceWindowController::openPreferences(); }

void TAppController::checkForUpdate(NSObject *sender) { showUpdatePortal(sender); }

void TAppController::showUpdatePortal(NSObject *) {
  // One portal at a time: a second request brings the open window forward and starts no new check.
  if (TWebPortalWindowController::sharedController()) {
    TWebPortalWindowController::sharedController()->window()->makeKeyAndOrderFront(nullptr);
    return;
  }
  TWebPortalWindowController *portal = TWebPortalWindowController::create();
  // True means the check is under way and the portal stays. Otherwise the portal is closed before
  // the alert, so no idle window waits behind it.
  if (portal->checkForUpdates()) return;
  portal->close();
  // Nothing was asked: say why instead of doing nothing.
  auto *alert = new NSAlert();
  alert->setMessageText(NSSTR("Updates were not checked"));
  // The missing server is tested first, because then the preference makes no difference.
  alert->setInformativeText(NSSTR(TWebPortalWindowController::ServerAddress().empty()
                                      ? "This copy of Varnel names no update server."
                                      : "Update checks are switched off (the preference \"portalLevel\" is 0)."));
  alert->addButtonWithTitle(NSSTR("OK"));
  alert->runModal();
  alert->release();
}

// Goes through the application's terminate, so applicationShouldTerminate is asked before the
// program ends.
void TAppController::quit(NSObject *) { NSApplication::sharedApplication()->terminate(nullptr); }
