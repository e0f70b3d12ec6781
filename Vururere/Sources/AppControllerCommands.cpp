// The application's commands: the menus (code, never shown, acting through
// their key equivalents), the actions on the shown desktop and its canvas,
// the validation of their items, the displays menu and the notifications
// passed on under the program's own names.

#include "AppController.h"

#include <AppKit/CGWindowList.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "CocoaScreenUtilities.h"
#include "DesktopList.h"
#include "FSUtilities.h"
#include "Globals.h"
#include "NSEditableImageView.h"
#include "NSStringFileObjectUtilities.h"
#include "StandAlone.h"
#include "TDesktopInfoController.h"
#include "TMainWindowController.h"
#include "TTitleBarViewController.h"
#include "TQuickFindController.h"
#include "UFolderObject.h"
#include "TPreferenceWindowController.h"
#include "TPreferencesUnit.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"

namespace {

// The action with its name: the canvas and the objects look commands up by it.
#define ACTION(method, name) SEL(&TAppController::method, name)

// The window mode in which the program shows itself as the desktop's icons.
constexpr int32_t kWindowModeDesktop = 3;
// This value and kWindowModeStatusItem below are what the "WindowMode" preference stores and what
// the View menu's mode items carry as tags. Changing one here means changing viewTags in
// buildMainMenu too, and preferences already saved would still hold the old number.
constexpr int32_t kWindowModeFloating = 1;
constexpr int32_t kWindowModeStatusItem = 4;

// One row of a menu table. An empty key gives an item without a key equivalent, and a row that
// leaves out the modifiers gets plain Command, so only the other combinations are spelled out. An
// upper-case key stands for Shift as well: "N" is Command-Shift-N while "n" is Command-N.
struct MenuEntry {
  const char *title;
  SEL action;
  const char *key;
  NSEventModifierFlags modifiers = NSEventModifierFlagCommand;
};

// Builds one menu from its table and hangs it under a new item of the main menu. The entries get
// no target, so their actions are looked up along the responder chain, which ends at the
// application's delegate. The returned pointer is borrowed: it lasts as long as the main menu
// does.
NSMenu *AddMenu(NSMenu *main, const char *title, std::initializer_list<MenuEntry> entries) {
  auto *menu = new NSMenu(NSString::stringWithUTF8String(title));
  for (const MenuEntry &entry : entries) {
    NSMenuItem *item = menu->addItemWithTitle(NSString::stringWithUTF8String(entry.title), entry.action,
                                              NSString::stringWithUTF8String(entry.key));
    // A new item starts with Command alone, so the mask is set for each entry to let rows with
    // Option or Control take effect.
    item->setKeyEquivalentModifierMask(entry.modifiers);
  }
  // The holder has no action of its own; it exists to carry the submenu.
  NSMenuItem *holder = main->addItemWithTitle(NSString::stringWithUTF8String(title), SEL(), NSString::string());
  holder->setSubmenu(menu);
  // The holder retains its submenu, so the reference from new is given up here and the pointer can
  // still be returned. Releasing before setSubmenu would destroy the menu.
  menu->release();
  return menu;
}

// The shortest decimal text of the value ("1920", "1366.5").
std::string ShortestDecimal(float value) {
  // The longest shortest form of a float is well under 32 characters, so the conversion cannot run
  // out of room and its error code is not looked at.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the string is made from the range up to result.ptr and
  // not from text alone.
  return std::string(text, result.ptr);
}

// Titles one entry of the displays menu. A screen with a name gives "Name (1920x1080)", its size
// cut to whole numbers. A screen without one is told apart by its running number, as in "2
// (1366.5x768)", where a fraction is kept.
NSString *DisplayTitle(NSScreen *screen, int number) {
  const NSRect frame = screen->frame();
  if (NSString *name = NSIOKitUtilities::localizedScreenName(screen)) {
    return NSString::stringWithFormat(NSSTR("%@ (%dx%d)"), name, int(frame.size.width), int(frame.size.height));
  }
  // The size is narrowed to float first, so the shortest text that reads back as the same float is
  // used and no long tail of double digits appears.
  const std::string title = std::to_string(number) + " (" + ShortestDecimal(float(frame.size.width)) + "x" +
                            ShortestDecimal(float(frame.size.height)) + ")";
  return NSString::stringWithUTF8String(title.c_str());
}

// Items are recognised by their action and not by their title, because validation rewrites some
// titles and several items share one action.
bool IsAction(const NSMenuItem *item, const SEL &action) { return item->action() == action; }

// True when the item has one of the given actions. The fold stops at the first match, and an empty
// list of actions gives false.
template <class... Actions>
bool IsAnyAction(const NSMenuItem *item, const Actions &...actions) {
  return (IsAction(item, actions) || ...);
}

// Looks only at the menu that holds the item directly, so an item of a submenu does not count. A
// menu that has not been built yet contains nothing.
bool Contains(NSMenu *menu, NSMenuItem *item) { return menu && item->menu() == menu; }

// The number a menu item was given in buildMainMenu. Any other sender, null included, yields 0,
// which windowModeChanged refuses but favoriteBarDisplayModeChanged takes as its first mode.
NSInteger TagOf(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  return item ? item->tag() : 0;
}

// An integer preference, or 0 while there is no preference handler. Callers cannot tell that 0
// from a stored one: for "WindowMode" it matches none of the mode constants, while for
// "BrowserMode" it is a real mode.
int32_t Preference(const char *key) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  return prefs ? prefs->GetIntegerValue(key) : 0;
}

}  // namespace

// ---- The menus ----

void TAppController::buildMainMenu() {
  constexpr NSEventModifierFlags kCommandOption = NSEventModifierFlagCommand | NSEventModifierFlagOption;
  constexpr NSEventModifierFlags kCommandControl = NSEventModifierFlagCommand | NSEventModifierFlagControl;
  // Makes a second call possible. The old menu's borrowed pointers (fileMenu_, viewMenu_ and the
  // others) may dangle from here on, so each of them has to be assigned again before it is used
  // below.
  if (mainMenu_) mainMenu_->release();
  // The controller keeps the reference from new; the submenus and their items live through this
  // one.
  mainMenu_ = new NSMenu(NSSTR("Main Menu"));
  // The result is dropped because validation never asks whether an item belongs to this menu. The
  // Edit menu is treated the same way.
  AddMenu(mainMenu_, "Vururere", {{"Preferences...", ACTION(orderFrontPreferences, "orderFrontPreferences:"), ","}});
  // The canvas keeps Return, Space, the arrows, Delete, Command-Backspace and
  // plain letters (type to select): no key equivalent takes those.
  fileMenu_ = AddMenu(mainMenu_, "File",
                      {
                          {"New File Manager Window", ACTION(newFinderWindow, "newFinderWindow:"), "n"},
                          {"New Folder", ACTION(newFolder, "newFolder:"), "N"},
                          {"New Folder with Selection", ACTION(newFolderWithSelection, "newFolderWithSelection:"), "n",
                           kCommandControl},
                          {"New Group with Selection", ACTION(newGroupWithSelection, "newGroupWithSelection:"), "g"},
                          {"Open", ACTION(openDocument, "openDocument:"), "o"},
                          {"Get Info", ACTION(getFileInfo, "getFileInfo:"), "i"},
                          {"Rename Documents", ACTION(renameDocuments, "renameDocuments:"), ""},
                          {"Compress", ACTION(compress, "compress:"), ""},
                          {"Duplicate", ACTION(duplicate, "duplicate:"), "d"},
                          {"Make Alias", ACTION(makeAlias, "makeAlias:"), "l"},
                          {"Quick Look", ACTION(quickLook, "quickLook:"), "y"},
                          {"Show Original", ACTION(showOriginal, "showOriginal:"), "r"},
                          {"Move to Trash", ACTION(moveToTrash, "moveToTrash:"), ""},
                          {"Eject", ACTION(eject, "eject:"), "e"},
                          {"Find...", ACTION(quickFind, "quickFind:"), "f"},
                          {"Find in Folder", ACTION(quickFindInFolder, "quickFindInFolder:"), "F"},
                          {"Find in File Manager", ACTION(findInFinder, "findInFinder:"), "f", kCommandOption},
                      });
  // These three have no place in the desktop-mode check of validateMenuItem, which covers the
  // File, Desktop and View menus only.
  AddMenu(mainMenu_, "Edit",
          {
              {"Copy", ACTION(copy, "copy:"), "c"},
              {"Paste", ACTION(paste, "paste:"), "v"},
              {"Select All", ACTION(selectAll, "selectAll:"), "a"},
          });
  // The stand-alone list's desktops; the item's submenu is the list's own
  // ("No Vururere" while empty), with Command and each desktop's number.
  NSMenu *desktops = AddMenu(mainMenu_, "Desktops",
                             {
                                 {"New Desktop...", ACTION(newDesktop, "newDesktop:"), "n", kCommandOption},
                                 {"Delete Desktop", ACTION(deleteDesktop, "deleteDesktop:"), ""},
                                 {"Next Desktop", ACTION(nextDesktop, "nextDesktop:"), "]"},
                                 {"Previous Desktop", ACTION(previousDesktop, "previousDesktop:"), "["},
                             });
  // Has neither action nor key: it is the anchor for the list's submenu. It is added after the
  // table's entries, so it stands last in the menu.
  desktopsMenuItem_ = desktops->addItemWithTitle(NSSTR("Vururere"), SEL(), NSString::string());
  // Without a list the item stays without a submenu. With one, the item is handed over first, so
  // that the update that follows has somewhere to put the desktops.
  if (TDesktopList *list = TDesktopList::sharedList()) {
    list->setDesktopsMenuItem(desktopsMenuItem_);
    list->updateDesktopMenu();
  }
  // Option is added to the digits because Command with a number belongs to the list's desktops and
  // Control with a number to the displays, so the three sets of digits do not collide.
  desktopMenu_ = AddMenu(mainMenu_, "Desktop",
                         {
                             {"Arrange by Name", ACTION(arrangeByName, "arrangeByName:"), "1", kCommandOption},
                             {"Arrange by Kind", ACTION(arrangeByKind, "arrangeByKind:"), "2", kCommandOption},
                             {"Arrange by Date Created", ACTION(arrangeByDateCreated, "arrangeByDateCreated:"), "3",
                              kCommandOption},
                             {"Arrange by Date Modified", ACTION(arrangeByDateModified, "arrangeByDateModified:"),
                              "4", kCommandOption},
                             {"Arrange by Size", ACTION(arrangeBySize, "arrangeBySize:"), "5", kCommandOption},
                             {"Clean Up", ACTION(cleanUpDesktop, "cleanUpDesktop:"), ""},
                             {"Reset Object Positions", ACTION(resetObjectFrames, "resetObjectFrames:"), ""},
                             {"Edit Desktop...", ACTION(editDesktop, "editDesktop:"), "j"},
                             {"Change Desktop Picture...", ACTION(changeDesktopPicture, "changeDesktopPicture:"), ""},
                             {"Open Desktop in File Manager", ACTION(openDesktopInFinder, "openDesktopInFinder:"),
                              "O"},
                         });
  // The stand-alone main window's commands: disabled without it.
  viewMenu_ = AddMenu(mainMenu_, "View",
                      {
                          {"Side Bar on the Left", ACTION(sideBarPositionLeft, "sideBarPositionLeft:"), ""},
                          {"Side Bar on the Right", ACTION(sideBarPositionRight, "sideBarPositionRight:"), ""},
                          {"Show Side Bar as List", ACTION(showSideBarAsList, "showSideBarAsList:"), ""},
                          {"Hide Side Bar", ACTION(toggleSideBar, "toggleSideBar:"), "s", kCommandOption},
                          {"Hide Favorites Bar", ACTION(toggleFavoritesBar, "toggleFavoritesBar:"), "b",
                           kCommandOption},
                          {"Favorites Icon and Text",
                           ACTION(favoriteBarDisplayModeChanged, "favoriteBarDisplayModeChanged:"), ""},
                          {"Favorites Icon Only", ACTION(favoriteBarDisplayModeChanged, "favoriteBarDisplayModeChanged:"),
                           ""},
                          {"Favorites Text Only", ACTION(favoriteBarDisplayModeChanged, "favoriteBarDisplayModeChanged:"),
                           ""},
                          {"Add Separator to Favorites", ACTION(addSeparatorItem, "addSeparatorItem:"), ""},
                          {"Desktop Window Above the Icons", ACTION(windowModeChanged, "windowModeChanged:"), ""},
                          {"Desktop in a Window", ACTION(windowModeChanged, "windowModeChanged:"), ""},
                          {"Desktop in the Tray", ACTION(windowModeChanged, "windowModeChanged:"), ""},
                          {"Welcome Page", ACTION(showWelcomeView, "showWelcomeView:"), ""},
                      });
  // Tags: the favourites bar's display modes 0 to 2, the window modes 1, 3 and 4.
  const NSInteger viewTags[] = {0, 0, 0, 0, 0, 0, 1, 2, 0, 1, 3, 4, 0};
  // Tags go by position: itemAtIndex(6), "Favorites Icon Only", gets 1 and itemAtIndex(10),
  // "Desktop in a Window", gets 3. The array needs one number for each row of the View table, in
  // the same order, so a row added or moved there must be matched here or the loop reads wrong
  // tags or past the end.
  for (NSInteger i = 0; i < viewMenu_->numberOfItems(); ++i) viewMenu_->itemAtIndex(i)->setTag(viewTags[i]);
  // Starts empty, since its items depend on the screens connected; updateDisplaysMenu fills it now
  // and again after each change.
  displayMenu_ = AddMenu(mainMenu_, "Display", {});
  updateDisplaysMenu();
  // Installed last, when the submenus are complete. From here on the key equivalents can act.
  NSApplication::sharedApplication()->setMainMenu(mainMenu_);
}

// Throws the old items away and makes one for each screen, so it can be called at any time after
// the menu exists: at start-up, when the screens change and after a display was chosen.
void TAppController::updateDisplaysMenu() {
  // A change of screens can be reported before buildMainMenu has run; there is nothing to rebuild
  // then.
  if (!displayMenu_) return;
  displayMenu_->removeAllItems();
  TPreferenceHandler *prefs = Prefs();
  // Seeds the preference with the main screen's id when none is stored. A stored id is left alone,
  // even if no connected screen has it.
  if (prefs && !prefs->ContainsValue("CurrentDisplayID"))
    prefs->SetIntegerValue("CurrentDisplayID", int32_t(NSScreenUtilities::displayID(NSScreen::mainScreen())));
  NSWindow *window = mainWindow();
  // The check mark follows the screen the main window is on, not the stored "CurrentDisplayID". As
  // the dock's agent there is no main window, so no item is checked.
  NSScreen *windowScreen = window ? window->screen() : nullptr;
  NSArray *screens = NSScreen::screens();
  for (NSUInteger i = 0; i < screens->count(); ++i) {
    auto *screen = static_cast<NSScreen *>(screens->objectAtIndex(i));
    // Counts from 1 for the user: the second screen, i = 1, gets the number 2 in its title and
    // Control-2 as its key.
    const int number = int(i) + 1;
    NSMenuItem *item = displayMenu_->addItemWithTitle(DisplayTitle(screen, number),
                                                      ACTION(changeDisplay, "changeDisplay:"),
                                                      NSString::stringWithUTF8String(std::to_string(number).c_str()));
    item->setKeyEquivalentModifierMask(NSEventModifierFlagControl);
    // Sent straight to this controller, unlike the table-made items, which have no target.
    item->setTarget(this);
    // changeDisplay reads the screen back from the item, so it needs neither the title nor the
    // position, both of which can change with the next rebuild.
    item->setRepresentedObject(screen);
    // Compares display ids and not pointers, so the match does not depend on both calls handing
    // out the same NSScreen object.
    if (windowScreen && NSScreenUtilities::displayID(windowScreen) == NSScreenUtilities::displayID(screen))
      item->setState(NSControlStateValueOn);
  }
}

// The delegate's own callback, which brings the menu up to date. The similarly named method ending
// in Notification only passes the event on to other observers.
void TAppController::applicationDidChangeScreenParameters(NSNotification *) {
  updateDisplaysMenu();
  // The main window keeps to the screens and fades in again with it.
}

// ---- Accessors ----

TDesktop *TAppController::activeDesktop() const { return TDesktop::SharedDesktop(); }

// The canvas commands call this each time instead of keeping the pointer, because the shown
// desktop and its canvas can come and go between two commands.
TScreen *TAppController::screen() const { return TScreen::SharedScreen(); }

// A controller that was set wins over the shared one. As the dock's agent neither exists and the
// result is null, which is how the rest of the code recognises that case.
NSWindowController *TAppController::windowController() const {
  return windowController_ ? windowController_ : TMainWindowController::sharedController();
}

// Gives null both when there is no controller and when the one set is of another class, so callers
// need a single test.
TMainWindowController *TAppController::mainWindowController() const {
  return dynamic_cast<TMainWindowController *>(windowController());
}

TTitleBarViewController *TAppController::titleBarViewController() const {
  TMainWindowController *main = mainWindowController();
  return main ? main->titleBarViewController() : nullptr;
}

// Retains the new controller before releasing the old one. In the other order, setting the same
// controller again could destroy it in between. Null clears the member, and windowController then
// falls back to the shared one.
void TAppController::setWindowController(NSWindowController *controller) {
  if (controller) controller->retain();
  if (windowController_) windowController_->release();
  windowController_ = controller;
}

NSWindow *TAppController::mainWindow() const {
  NSWindowController *controller = windowController();
  return controller ? controller->window() : nullptr;
}

// ---- Commands on the canvas ----

void TAppController::runCanvasCommand(const char *name) {
  if (TScreen *canvas = screen()) canvas->ProcessSelectionCommand(name);
}

void TAppController::renameDocuments(NSObject *) {
  if (TScreen *canvas = screen()) canvas->RenameSelection();
}

void TAppController::openDocument(NSObject *) {
  if (TScreen *canvas = screen()) canvas->OpenSelection(1);
}

void TAppController::copy(NSObject *) {
  if (TScreen *canvas = screen()) canvas->CopySelection();
}

void TAppController::paste(NSObject *) {
  // The canvas places what it pastes in grid cells once the clipboard is read.
  if (TScreen *canvas = screen()) canvas->Paste();
}

void TAppController::selectAll(NSObject *) {
  if (TScreen *canvas = screen()) canvas->SelectAll();
}

// The place for new objects is a setting shared by all of TDesktop and not an argument, so it is
// switched to a grid cell just for this call. A menu or key command has no meaningful mouse
// position to place by.
void TAppController::newFolderWithSelection(NSObject *) {
  TScreen *canvas = screen();
  if (!canvas) return;
  TDesktop::SetCurrentDropLocation(kDropLocationInCell);
  canvas->NewFolderWithSelection(nullptr);
  // Puts back the fixed at-mouse setting, not whatever was set before. Leaving the cell setting in
  // force would carry over to later drops, so an early return must not be added between the two
  // calls.
  TDesktop::SetCurrentDropLocation(kDropLocationAtMouse);
}

// Switches the drop location around the call in the same way as newFolderWithSelection.
void TAppController::newGroupWithSelection(NSObject *) {
  TScreen *canvas = screen();
  if (!canvas) return;
  TDesktop::SetCurrentDropLocation(kDropLocationInCell);
  canvas->NewGroupWithSelection(nullptr);
  TDesktop::SetCurrentDropLocation(kDropLocationAtMouse);
}

void TAppController::getFileInfo(NSObject *) { runCanvasCommand("getFileInfo:"); }
void TAppController::compress(NSObject *) { runCanvasCommand("compress:"); }
void TAppController::duplicate(NSObject *) { runCanvasCommand("duplicate:"); }
void TAppController::makeAlias(NSObject *) { runCanvasCommand("makeAlias:"); }
void TAppController::quickLook(NSObject *) { runCanvasCommand("quickLook:"); }
void TAppController::showOriginal(NSObject *) { runCanvasCommand("showOriginal:"); }
void TAppController::moveToTrash(NSObject *) { runCanvasCommand("moveToTrash:"); }
void TAppController::eject(NSObject *) { runCanvasCommand("eject:"); }

void TAppController::cleanUpDesktop(NSObject *) {
  TScreen *canvas = screen();
  if (!canvas) return;
  // With objects selected the selection is passed on; with none, null is passed and not an empty
  // array.
  canvas->CleanUp(canvas->IsSelectionEmpty() ? nullptr : canvas->GetSelection());
}

// Goes through the whole object table, whatever is selected, and sends each file system object to
// (0, 0). Objects of other classes are passed over.
void TAppController::resetObjectFrames(NSObject *) {
  TScreen *canvas = screen();
  if (!canvas) return;
  TArray *objects = canvas->GetObjectTable();
  // The test for a null table sits in the loop condition, so a canvas without one simply gives no
  // passes.
  for (CFIndex i = 0; objects && i < objects->Count(); ++i) {
    // The table hands out untyped pointers, which dynamic_cast does not accept. The cast to
    // TObject has to come first, and it relies on the table holding TObject pointers and nothing
    // else.
    if (auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(objects->GetValue(i)))))
      file->MoveTo(CGPointMake(0, 0), true);
  }
}

// Takes the first selected object and ignores the rest. The menu item is stricter, being enabled
// for exactly one selected folder, but the method can also be called without that validation and
// therefore checks again.
void TAppController::quickFindInFolder(NSObject *) {
  TScreen *canvas = screen();
  TArray *selection = canvas ? canvas->GetSelection() : nullptr;
  auto *first = selection && selection->Count() > 0
                    ? dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(selection->GetValue(0))))
                    : nullptr;
  // Stops for an empty selection, for a first object that is no file system object and for one
  // without a path.
  if (!first || !first->GetPath()) return;
  TQuickFindController::open(NSString::fromCF(first->GetPath()))->setSpotlightSearch(false);
}

// ---- Commands on the shared desktop ----

void TAppController::quickFind(NSObject *) {
  // Needs the folder and not the canvas, so it works from the shared desktop alone and does
  // nothing while no desktop has a folder.
  if (CFStringRef folder = TDesktop::SharedDesktopFolder())
    TQuickFindController::open(NSString::fromCF(folder))->setSpotlightSearch(false);
}

void TAppController::openDesktopInFinder(NSObject *) {
  if (TDesktop *desktop = activeDesktop()) desktop->OpenInFinder();
}

void TAppController::findInFinder(NSObject *) {
  // The file manager shows the folder; its own search is a key away there.
  openDesktopInFinder(nullptr);
}

void TAppController::newFinderWindow(NSObject *) {
  FSRef home;
  const char *path = std::getenv("HOME");
  // Ends without a window when HOME is unset or its path cannot be turned into a file reference;
  // home is filled in only by a successful call.
  if (!path || !FSUtilities::FSGetPathRef(std::string(path), home)) return;
  LSShowFolders(&home, 1);
}

// Common path of the five arrange commands, which differ only in the sort constant they pass.
void TAppController::arrange(int32_t order) {
  if (TDesktop *desktop = activeDesktop()) desktop->SortBy(order, true);
}

void TAppController::arrangeByName(NSObject *) { arrange(kSortByName); }
void TAppController::arrangeByKind(NSObject *) { arrange(kSortByKind); }
void TAppController::arrangeByDateCreated(NSObject *) { arrange(kSortByDateCreated); }
void TAppController::arrangeByDateModified(NSObject *) { arrange(kSortByDateModified); }
void TAppController::arrangeBySize(NSObject *) { arrange(kSortBySize); }

// The counterpart of newFolderWithSelection for the desktop itself: same switch of the drop
// location, but no canvas or selection is needed.
void TAppController::newFolder(NSObject *) {
  TDesktop *desktop = activeDesktop();
  if (!desktop) return;
  TDesktop::SetCurrentDropLocation(kDropLocationInCell);
  desktop->NewFolder();
  TDesktop::SetCurrentDropLocation(kDropLocationAtMouse);
}

void TAppController::editDesktop(NSObject *) {
  if (TDesktop *desktop = activeDesktop()) TDesktopInfoController::openWithDesktopAsWindow(desktop);
}

void TAppController::changeDesktopPicture(NSObject *) {
  TDesktop *desktop = activeDesktop();
  if (!desktop) return;
  // runModal below handles events while the panel is open, so the shown desktop may be replaced in
  // the meantime. This reference keeps the object alive until the matching Release at the end; a
  // return added in between would leak it.
  desktop->Retain();
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  // Limits the choice to the same types the editable image view lists, so both ways of picking a
  // picture accept the same files.
  panel->setAllowedFileTypes(NSEditableImageView::imageFileTypes());
  panel->setDirectoryURL(NSURL::fileURLWithPath(DesktopInfo::DesktopPicturesFolder()));
  panel->setTitle(NSSTR("Choose Desktop Picture"));
  // Held across the modal run, because the chosen URL and its path are still read from the panel's
  // result afterwards.
  panel->retain();
  // Canceling gives null, which carries through path, so the picture stays as it was.
  NSURL *chosen = panel->runModal() == NSModalResponseOK ? panel->URL() : nullptr;
  NSString *path = chosen ? chosen->path() : nullptr;
  // Checked after the panel closes, since the file may have been moved or deleted while it was
  // open.
  if (path && NSStringFileObjectUtilities::isFound(path)) {
    // The result may come after this method has dropped its own reference, so the callback holds
    // the desktop weakly: it neither keeps a closed desktop alive nor touches a destroyed one.
    TWeak<TDesktop> weak(desktop);
    DesktopInfo::SetDesktopPicture(desktop, path, [this, weak](bool changed) {
      // Null once the desktop is gone; the callback then does nothing.
      TDesktop *still = weak.Get();
      // Told only while this is still the program's controller.
      if (!changed || !still || !NSApp || NSApp->delegate() != this) return;
      // Redraws the stand-alone window if there is one. As the dock's agent this finds none and
      // the delegate call below does the work.
      if (NSWindow *window = mainWindow()) window->contentView()->setNeedsDisplay(true);
      // The popover shows the desktop as the dock's agent: it draws the new
      // picture once told, as the desktop's settings panel tells it.
      if (auto *delegate = dynamic_cast<TDesktopInfoDelegate *>(still->GetUIDelegate()))
        delegate->desktopInfoBackgroundChanged(still->GetCocoaObject());
    });
  }
  // Only now, after path has been used, may the panel and the URL it handed out go away.
  panel->release();
  desktop->Release();
}

// ---- The stand-alone desktop list ----

void TAppController::newDesktop(NSObject *sender) {
  // Like the four commands after it, this forwards to the stand-alone list and does nothing as the
  // dock's agent, which has none. The sender is passed along unchanged because the list may need
  // to know which desktop it stands for.
  if (TDesktopList *list = TDesktopList::sharedList()) list->newDesktop(sender);
}

void TAppController::deleteDesktop(NSObject *sender) {
  if (TDesktopList *list = TDesktopList::sharedList()) list->deleteDesktop(sender);
}

void TAppController::removeDesktop(NSObject *sender) {
  if (TDesktopList *list = TDesktopList::sharedList()) list->removeDesktop(sender);
}

void TAppController::nextDesktop(NSObject *sender) {
  if (TDesktopList *list = TDesktopList::sharedList()) list->nextDesktop(sender);
}

void TAppController::previousDesktop(NSObject *sender) {
  if (TDesktopList *list = TDesktopList::sharedList()) list->previousDesktop(sender);
}


// ---- Hot keys and activation ----

void TAppController::hotKeyPressed(int32_t hotKeyID) {
  // Fetched before the test because the application's own key needs a window to act on. Without
  // one the key goes on to the list like any other.
  NSWindow *main = mainWindow();
  // A negative ApplicationHotKeyID matches nothing. All the conditions must hold: in another
  // window mode even the application's own id falls through to the list.
  if (ApplicationHotKeyID >= 0 && ApplicationHotKeyID == hotKeyID && Preference("WindowMode") == kWindowModeFloating &&
      main) {
    // Each press flips the state. From false, the first press raises the window and activates the
    // program; the second lowers it and gives activation back.
    hotKeyActived_ = !hotKeyActived_;
    if (hotKeyActived_) {
      main->setLevel(CGWindowLevelForKey(kCGFloatingWindowLevelKey));
      NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
    } else {
      // One level above the desktop's icons puts the window over them but still under the normal
      // windows of other programs.
      main->setLevel(kCGDesktopIconWindowLevel + 1);
      NSApplication::sharedApplication()->deactivate();
    }
    return;
  }
  if (TDesktopList *list = TDesktopList::sharedList()) list->hotKeyPressed(hotKeyID);
}

void TAppController::applicationDidBecomeActive(NSNotification *notification) {
  // The base class handles the event first, so the work below runs on top of its state.
  TApplication::applicationDidBecomeActive(notification);
  TMainWindowController *main = mainWindowController();
  // Covers the dock's agent, which has no main window controller, and an event that arrives
  // without a preference handler.
  if (!Prefs() || !main) return;
  // In desktop mode the window is brought out by activation. It is shown before activationChanged,
  // which can then rely on it being there.
  if (Preference("WindowMode") == kWindowModeDesktop) main->showWindow(nullptr);
  main->activationChanged();
}

void TAppController::applicationDidResignActive(NSNotification *notification) {
  TApplication::applicationDidResignActive(notification);
  TMainWindowController *main = mainWindowController();
  if (!Prefs() || !main) return;
  // Activation can also be lost without the hot key, for example by a click in another program.
  // The window raised by the key would otherwise stay floating above that program.
  if (hotKeyActived_) {
    if (NSWindow *window = mainWindow()) window->setLevel(kCGDesktopIconWindowLevel + 1);
  }
  main->activationChanged();
}

// ---- Commands on the main window ----

void TAppController::sideBarPositionLeft(NSObject *) {
  TMainWindowController *main = mainWindowController();
  if (!main) return;
  // The side is stored as 1 for left and 2 for right, the same numbers validateMainWindowItem
  // compares for the check marks. It is stored before the update, which is given no side of its
  // own.
  Prefs()->SetIntegerValue("DesktopBrowserOrientation", 1);
  main->updateBrowserPosition();
}

void TAppController::sideBarPositionRight(NSObject *) {
  TMainWindowController *main = mainWindowController();
  if (!main) return;
  Prefs()->SetIntegerValue("DesktopBrowserOrientation", 2);
  main->updateBrowserPosition();
}

void TAppController::showSideBarAsList(NSObject *) {
  TMainWindowController *main = mainWindowController();
  if (!main) return;
  // Switches between two modes: 0 becomes 1, and anything else becomes 0. The item is checked
  // while the value is 0.
  Prefs()->SetIntegerValue("BrowserMode", Preference("BrowserMode") == 0 ? 1 : 0);
  main->updateMode();
  main->reloadBrowser();
}

void TAppController::toggleSideBar(NSObject *) {
  // Asks the controller for the present state instead of reading a preference, so the toggle
  // always turns around what is really shown.
  if (TMainWindowController *main = mainWindowController()) main->setSideBarHidden(!main->isSideBarHidden());
}

void TAppController::windowModeChanged(NSObject *sender) {
  TMainWindowController *main = mainWindowController();
  const NSInteger mode = TagOf(sender);
  // A sender without a tag gives 0, which is no window mode, so it cannot overwrite the
  // preference.
  if (!main || mode <= 0) return;
  // Stored first because the two calls below receive no mode. For the tray item, tag 4, the status
  // item is updated before the window changes over.
  Prefs()->SetIntegerValue("WindowMode", int32_t(mode));
  StandAlone::updateStatusItem();
  main->updateMode();
}

void TAppController::showWelcomeView(NSObject *) {
  if (TMainWindowController *main = mainWindowController()) main->setWelcomeScreenVisibility(true);
}

void TAppController::toggleFavoritesBar(NSObject *) {
  TMainWindowController *main = mainWindowController();
  if (!main) return;
  // Flips the stored value and then has the title bar updated. The item's title is taken from the
  // bar's own state at the next validation.
  Prefs()->SetBooleanValue("EnableFavoritesBar", !Prefs()->GetBooleanValue("EnableFavoritesBar"));
  main->updateTitleBar();
}

void TAppController::favoriteBarDisplayModeChanged(NSObject *sender) {
  // The tag is the display mode itself, 0 to 2, so no translation is needed. Without a title bar
  // nothing is changed.
  if (TTitleBarViewController *bar = titleBarViewController()) bar->setDisplayMode(TagOf(sender));
}

void TAppController::addSeparatorItem(NSObject *) {
  if (TTitleBarViewController *bar = titleBarViewController()) bar->addSeparatorItem();
}

// ---- Preference commands ----

void TAppController::changeDisplay(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  // Null when the sender is no menu item or the item carries no screen, as for items other than
  // those made by updateDisplaysMenu.
  auto *screen = item ? dynamic_cast<NSScreen *>(item->representedObject()) : nullptr;
  if (!screen) return;
  if (TPreferenceHandler *prefs = Prefs())
    prefs->SetIntegerValue("CurrentDisplayID", int32_t(NSScreenUtilities::displayID(screen)));
  // Removes all the display items, the sender's among them, so neither item nor screen may be used
  // after this call.
  updateDisplaysMenu();
}

void TAppController::orderFrontPreferences(NSObject *) { TPreferenceWindowController::openPreferences(); }

// ---- Validation ----

bool TAppController::validateMenuItem(NSMenuItem *item) {
  if (!item) return false;
  // Read once so that the tests below, including those in validateMainWindowItem, judge by the
  // same mode.
  const int32_t mode = Preference("WindowMode");
  // In desktop mode the main window's commands wait for its window to show.
  // Without a main window (the dock's agent) the commands act on the popover.
  if (mode == kWindowModeDesktop && windowController() && !(mainWindow() && mainWindow()->isVisible()) &&
      (Contains(fileMenu_, item) || Contains(desktopMenu_, item) || Contains(viewMenu_, item)))
    return false;
  // Desktops of the stand-alone list: the dock's agent keeps none.
  TDesktopList *list = TDesktopList::sharedList();
  // True only with a list that has at least one desktop. A missing list or table ends the test
  // early.
  const bool desktopsAvailable = list && list->findDesktops() && list->findDesktops()->Count() > 0;
  TScreen *canvas = screen();

  // From here on the first matching action decides, so an action added to two groups follows the
  // earlier one.
  if (IsAction(item, ACTION(changeDisplay, "changeDisplay:"))) return mode != kWindowModeDesktop;
  if (IsAction(item, ACTION(newDesktop, "newDesktop:"))) return list != nullptr;
  // Deleting or stepping through desktops needs at least one of them, while creating one, tested
  // just above, needs only the list.
  if (IsAnyAction(item, ACTION(deleteDesktop, "deleteDesktop:"), ACTION(nextDesktop, "nextDesktop:"),
                  ACTION(previousDesktop, "previousDesktop:")))
    return desktopsAvailable;
  if (IsAnyAction(item, ACTION(sideBarPositionLeft, "sideBarPositionLeft:"),
                  ACTION(sideBarPositionRight, "sideBarPositionRight:"), ACTION(showSideBarAsList, "showSideBarAsList:"),
                  ACTION(toggleSideBar, "toggleSideBar:"), ACTION(windowModeChanged, "windowModeChanged:"),
                  ACTION(showWelcomeView, "showWelcomeView:"), ACTION(toggleFavoritesBar, "toggleFavoritesBar:"),
                  ACTION(favoriteBarDisplayModeChanged, "favoriteBarDisplayModeChanged:"),
                  ACTION(addSeparatorItem, "addSeparatorItem:")))
    return validateMainWindowItem(item, mode);
  if (IsAction(item, ACTION(showOriginal, "showOriginal:"))) {
    // The item is taken out of the menu instead of being disabled: it shows only while the
    // selection contains an alias.
    item->setHidden(!(canvas && canvas->DoesSelectionContainAliases()));
    return true;
  }
  if (IsAction(item, ACTION(renameDocuments, "renameDocuments:"))) {
    if (!canvas) {
      item->setHidden(true);
      return true;
    }
    const int32_t count = canvas->GetSelectionObjectCount();
    // Retitled at each validation, so three selected files give "Rename 3 Documents". The title is
    // set even when the item is then hidden.
    item->setTitle(NSString::stringWithUTF8String(("Rename " + std::to_string(count) + " Documents").c_str()));
    // Shown only for more than one object, and only when they all pass the check for file system
    // objects; a single file is renamed in place instead.
    item->setHidden(!(canvas->IsSelectionConsistentOfClass(TFileSystemObject::StaticClass()) && count > 1));
    return true;
  }
  if (IsAction(item, ACTION(quickFindInFolder, "quickFindInFolder:"))) {
    TArray *selection = canvas ? canvas->GetSelection() : nullptr;
    // Asks for exactly one object, which also guarantees that index 0 exists when it is read
    // below.
    if (!selection || canvas->GetSelectionObjectCount() != 1) {
      item->setHidden(true);
      return false;
    }
    auto *folder = dynamic_cast<TFolderObject *>(static_cast<TObject *>(const_cast<void *>(selection->GetValue(0))));
    // A selected file hides the item; only a folder can be searched in.
    item->setHidden(!folder);
    if (!folder) return false;
    // A folder without a title counts as an empty name, since the conversion is not called on
    // null.
    const std::string title = folder->GetTitle() ? CFStringToStdString(folder->GetTitle()) : "";
    item->setTitle(NSString::stringWithUTF8String(("Find in \"" + title + "\"").c_str()));
    return true;
  }
  // The shown desktop's commands act on the popover too: its keys copy,
  // paste, find and make folders there as in the stand-alone window.
  if (IsAction(item, ACTION(copy, "copy:"))) return canvas && !canvas->IsSelectionEmpty();
  // One source is enough: a desktop in the stand-alone list, or the one shown in the popover,
  // where the list does not exist.
  if (IsAnyAction(item, ACTION(quickFind, "quickFind:"), ACTION(findInFinder, "findInFinder:"),
                  ACTION(newFolder, "newFolder:"), ACTION(paste, "paste:")))
    return desktopsAvailable || activeDesktop() != nullptr;
  if (IsAnyAction(item, ACTION(getFileInfo, "getFileInfo:"), ACTION(compress, "compress:"),
                  ACTION(duplicate, "duplicate:"), ACTION(makeAlias, "makeAlias:"), ACTION(quickLook, "quickLook:"),
                  ACTION(moveToTrash, "moveToTrash:"), ACTION(openDocument, "openDocument:"),
                  ACTION(newFolderWithSelection, "newFolderWithSelection:"),
                  ACTION(newGroupWithSelection, "newGroupWithSelection:"), ACTION(eject, "eject:")))
    return canvas && canvas->ValidateSelectionForMenuItem(item);
  if (IsAnyAction(item, ACTION(cleanUpDesktop, "cleanUpDesktop:"),
                  ACTION(changeDesktopPicture, "changeDesktopPicture:"), ACTION(editDesktop, "editDesktop:"),
                  ACTION(openDesktopInFinder, "openDesktopInFinder:"), ACTION(arrangeByName, "arrangeByName:"),
                  ACTION(arrangeByKind, "arrangeByKind:"), ACTION(arrangeByDateModified, "arrangeByDateModified:"),
                  ACTION(arrangeByDateCreated, "arrangeByDateCreated:"), ACTION(arrangeBySize, "arrangeBySize:")))
    return activeDesktop() != nullptr;
  // Reached by Select All, Reset Object Positions, Preferences and items without an action, such
  // as those that hold a submenu.
  return true;
}

// Brings title and check mark up to date for an item of the main window and then says whether it
// may act. Both are set even when the item ends up disabled, so the menu still reads correctly
// without the window.
bool TAppController::validateMainWindowItem(NSMenuItem *item, int32_t mode) {
  TMainWindowController *main = mainWindowController();
  TTitleBarViewController *bar = titleBarViewController();
  if (IsAction(item, ACTION(toggleFavoritesBar, "toggleFavoritesBar:"))) {
    // A missing bar counts as hidden, so the title is then "Show Favorites Bar".
    const bool shown = bar && !bar->isFavoritesBarHidden();
    item->setTitle(shown ? NSSTR("Hide Favorites Bar") : NSSTR("Show Favorites Bar"));
  } else if (IsAction(item, ACTION(toggleSideBar, "toggleSideBar:"))) {
    const bool shown = main && !main->isSideBarHidden();
    item->setTitle(shown ? NSSTR("Hide Side Bar") : NSSTR("Show Side Bar"));
  }
  // Stays false for commands that have no state, such as the welcome page.
  bool checked = false;
  // Items that share an action are told apart by their tag: in mode 3, of the three window mode
  // items, only the one tagged 3 is checked.
  if (IsAction(item, ACTION(favoriteBarDisplayModeChanged, "favoriteBarDisplayModeChanged:")))
    checked = bar && item->tag() == bar->favoritesDisplayMode();
  else if (IsAction(item, ACTION(sideBarPositionLeft, "sideBarPositionLeft:")))
    checked = Preference("DesktopBrowserOrientation") == 1;
  else if (IsAction(item, ACTION(sideBarPositionRight, "sideBarPositionRight:")))
    checked = Preference("DesktopBrowserOrientation") == 2;
  else if (IsAction(item, ACTION(windowModeChanged, "windowModeChanged:")))
    checked = item->tag() == mode;
  else if (IsAction(item, ACTION(showSideBarAsList, "showSideBarAsList:")))
    checked = Preference("BrowserMode") == 0;
  // Set in both directions, because the item keeps the state it got at the previous validation and
  // an old check mark would remain.
  item->setState(checked ? NSControlStateValueOn : NSControlStateValueOff);
  // The window hangs under the tray's icon only where a tray shows icons.
  if (IsAction(item, ACTION(windowModeChanged, "windowModeChanged:")) && item->tag() == kWindowModeStatusItem &&
      mode != kWindowModeStatusItem && !NSStatusBar::isAvailable())
    return false;
  // Without the main window (the dock's agent) there is nothing to act on.
  return main && (bar || !IsAnyAction(item, ACTION(toggleFavoritesBar, "toggleFavoritesBar:"),
                                      ACTION(favoriteBarDisplayModeChanged, "favoriteBarDisplayModeChanged:"),
                                      ACTION(addSeparatorItem, "addSeparatorItem:")));
}

// ---- Notifications passed on ----

void TAppController::relay(const char *name, NSNotification *notification) {
  // Observers see this controller as the object and not the original sender, which is dropped.
  // Whatever they need must therefore be in the user info; a null notification is passed on
  // without any.
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
      NSString::stringWithUTF8String(name), this, notification ? notification->userInfo() : nullptr);
}

void TAppController::popupWindowWillShowNotification(NSNotification *notification) {
  relay("kNotificationPopupWindowWillShow", notification);
}

void TAppController::popupWindowDidShowNotification(NSNotification *notification) {
  // The program runs as an agent and is not brought forward by showing a window, so it is
  // activated here for the keys to reach the popup.
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  // Done before the relay, so observers find the window at its final level. A notification whose
  // object is not a window leaves the levels alone.
  if (Preference("WindowMode") == kWindowModeFloating) {
    if (auto *window = dynamic_cast<NSWindow *>(notification ? notification->object() : nullptr))
      window->setLevel(CGWindowLevelForKey(kCGUtilityWindowLevelKey));
  }
  relay("kNotificationPopupWindowDidShow", notification);
}

void TAppController::popupWindowDidHideNotification(NSNotification *notification) {
  relay("kNotificationPopupWindowDidHide", notification);
}

void TAppController::desktopLoaded(NSNotification *) {
  // The stand-alone list names the last desktop shown; as the dock's agent
  // only the name is kept.
  TDesktop *desktop = activeDesktop();
  // The notification itself is not read: the name comes from the desktop shown at this moment.
  // Without a title the name stored before is kept.
  TPreferenceHandler *prefs = Prefs();
  if (desktop && prefs && desktop->GetTitle())
    prefs->SetStringValue("CurrentDesktop", CFStringToStdString(desktop->GetTitle()));
}

void TAppController::applicationWillBecomeActiveNotification(NSNotification *notification) {
  relay("kNotificationApplicationWillBecomeActive", notification);
}

void TAppController::windowDidChangeBackingPropertiesNotification(NSNotification *notification) {
  relay("kNotificationWindowDidChangeBackingProperties", notification);
}

void TAppController::applicationDidChangeScreenParametersNotification(NSNotification *notification) {
  relay("kNotificationApplicationDidChangeScreenParameters", notification);
}

void TAppController::popoverDidShow(NSNotification *notification) { relay("kNotificationPopoverDidShow", notification); }
void TAppController::popoverWillShow(NSNotification *notification) {
  relay("kNotificationPopoverWillShow", notification);
}
void TAppController::popoverWillClose(NSNotification *notification) {
  relay("kNotificationPopoverWillClose", notification);
}
void TAppController::popoverDidClose(NSNotification *notification) {
  relay("kNotificationPopoverDidClose", notification);
}

// The workspace's mounts and unmounts, passed on to the desktops (the
// volume's path under "NSDevicePath").
void TAppController::mountedVolumeNotification(NSNotification *notification) {
  relay("kNotificationDidMountVolume", notification);
}

void TAppController::unmountedVolumeNotification(NSNotification *notification) {
  relay("kNotificationDidUnmountVolume", notification);
}

void TAppController::desktopImageChangedNotification(NSNotification *notification) {
  relay("kNotificationDesktopImageChanged", notification);
}
