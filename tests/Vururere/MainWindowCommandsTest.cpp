// The application's commands on the stand-alone main window: off without the
// window (the dock's agent), and in the window mode 3 acting on the window's
// side bar, favourites bar, mode and welcome page, with the items' titles
// and checks following what they act on; the desktop list's commands, keys
// and hot keys, its browser cards' menu and the application's activation.

#include <gtest/gtest.h>

#include <AppKit/NSStatusItem.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <AppKit/CGWindowList.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppController.h"
#include "DesktopList.h"
#include "DesktopModelSupport.h"
#include "StandAlone.h"
#include "TDesktopBrowserController.h"
#include "TMainWindowController.h"
#include "TPreferenceWindowController.h"
#include "TQuickFindController.h"
#include "TPreferencesUnit.h"
#include "TTitleBarViewController.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UItemBar.h"
#include "MainWindowControllerTestAccess.h"

namespace mainwindowcommandstest {

namespace fs = std::filesystem;

// Commands and tests meet in these preferences: a test sends a menu action and then reads back the
// key that the command wrote.
TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

// The items of the menu (and its submenus) whose action has the name.
void CollectItems(NSMenu *menu, const std::string &action, std::vector<NSMenuItem *> &items) {
  // A null menu ends the loop at once, so a caller may pass a menu that does not exist and simply
  // gets no items.
  for (NSInteger i = 0; menu && i < menu->numberOfItems(); ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    // An item with a submenu is only descended into. Its own action is not compared, so it is not
    // collected even if the name matches.
    if (item->hasSubmenu())
      CollectItems(item->submenu(), action, items);
    else if (item->action().name() == action)
      items.push_back(item);
  }
}

// Runs the application controller with its real menus but leaves the main window to the tests: it
// exists only after a test calls Start(), which lets the same fixture check the commands with and
// without it. Item finds a menu item and Perform sends it the way a user's choice would go,
// validation first.
class MainWindowCommands : public ::testing::Test {
 protected:
  // The program is started first, since the preferences, the controller and the menus need it. The
  // preferences are written before Start() can run, so the window is built from them: mode 3, side
  // bar on the right (orientation 2), browser mode 1, favourites bar shown. The expected values in
  // the tests count from this state.
  void SetUp() override {
    application = desktoptest::StartPlainProgram();
    CFClockSetVirtual(true);
    pool.emplace();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    Prefs()->SetStringValue("DataFolderLocation", ShortString(testsupport::MakeScratchFolder("data") + "/Vururere"));
    Prefs()->SetIntegerValue("WindowMode", 3);
    // No test here moves the virtual clock on, so a transition with a duration could still be
    // unfinished when the expectations are checked.
    Prefs()->SetFloatValue("DesktopTransitionDuration", 0);
    Prefs()->SetBooleanValue("loadedFirstTime", true);
    Prefs()->SetBooleanValue("EnableFavoritesBar", true);
    Prefs()->SetIntegerValue("BrowserMode", 1);
    Prefs()->SetIntegerValue("DesktopBrowserOrientation", 2);
    controller = TApplication::create<TAppController>();
    controller->buildMainMenu();
    // The delegate belongs to the shared NSApp, which outlasts one test, so the earlier one is
    // kept for TearDown to put back.
    previousDelegate = NSApp->delegate();
    NSApp->setDelegate(controller);
  }
  // Undoes SetUp from the top down. The stand-alone window and list stop while their controller
  // still exists, and NSApp gets its earlier delegate back before the controller is released, so
  // it does not keep a pointer to a released object. The pool is emptied before the autorelease
  // table, and the program stops last because the steps before it still use it.
  void TearDown() override {
    StandAlone::Stop();
    NSApp->setDelegate(previousDelegate);
    controller->release();
    TFileSystemObject::CancelPreviewOperations();
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    CFClockSetVirtual(false);
    desktoptest::StopPlainProgram(application);
  }
  // The scripted presenter answers for user notifications during the start only. It is gone when
  // Start returns, so a test that causes one later sets up its own. The window is made key and
  // ordered front because the commands are validated against a visible window, and the key events
  // are addressed to it.
  TMainWindowController *Start() {
    CFUserNotificationScriptedPresenter quiet;
    TMainWindowController *main = StandAlone::Start();
    main->window()->makeKeyAndOrderFront(nullptr);
    return main;
  }
  // Searches the view menu only. A tag of 0 or more picks one item among those sharing an action,
  // as with the window modes; the default of -1 takes the first found. A missing item is recorded
  // as a failure and gives null, but does not end the test.
  NSMenuItem *Item(const std::string &action, NSInteger tag = -1) {
    std::vector<NSMenuItem *> items;
    CollectItems(controller->viewMenu(), action, items);
    for (NSMenuItem *item : items)
      if (tag < 0 || item->tag() == tag) return item;
    ADD_FAILURE() << "no item for " << action << " tag " << tag;
    return nullptr;
  }
  // Validates the item and, when it is enabled, sends its action.
  bool Perform(NSMenuItem *item) {
    // Validation does more than answer: it also refreshes the item's title and check mark. A
    // refused item sends nothing, so false here means that the command did not run.
    if (!controller->validateMenuItem(item)) return false;
    // The item itself goes along as the sender. Items that share an action differ by their tag,
    // and the sender is how the command can tell which was chosen.
    return NSApp->sendActionToFrom(item->action(), controller, item);
  }

  TApplication *application = nullptr;
  // Optional so that the pool can open after the program has started and close at a fixed point in
  // TearDown, before the program stops, and not when the fixture is destroyed.
  std::optional<NSAutoreleasePool> pool;
  NSApplicationDelegate *previousDelegate = nullptr;
  TAppController *controller = nullptr;
};

// Actions that need the main window. Each must have an item in the view menu; where several items
// share one, as for the window modes, each of them is checked.
const char *const kMainWindowActions[] = {
    "sideBarPositionLeft:", "sideBarPositionRight:", "showSideBarAsList:", "toggleSideBar:",
    "windowModeChanged:",   "showWelcomeView:",      "toggleFavoritesBar:", "favoriteBarDisplayModeChanged:",
    "addSeparatorItem:",
};

TEST_F(MainWindowCommands, WithoutTheMainWindowEveryItemIsOff) {
  ASSERT_EQ(TMainWindowController::sharedController(), nullptr);
  for (const char *action : kMainWindowActions) {
    std::vector<NSMenuItem *> items;
    CollectItems(controller->viewMenu(), action, items);
    // Without this check an action missing from the menu would pass, as the loop below would have
    // nothing to look at.
    ASSERT_FALSE(items.empty()) << action;
    for (NSMenuItem *item : items) EXPECT_FALSE(controller->validateMenuItem(item)) << action;
  }
  EXPECT_EQ(Prefs()->GetIntegerValue("DesktopBrowserOrientation"), 2);
}

// The same item pointer is used throughout, because validation rewrites the title in place: "Hide
// Side Bar" while the bar shows, "Show Side Bar" once it is hidden.
TEST_F(MainWindowCommands, TheSideBarCommandsActOnTheWindowAndTheirItemsFollow) {
  TMainWindowController *main = Start();
  ASSERT_TRUE(main->window()->isVisible());
  NSMenuItem *toggle = Item("toggleSideBar:");
  ASSERT_TRUE(controller->validateMenuItem(toggle));
  EXPECT_STREQ(toggle->title()->UTF8String(), "Hide Side Bar");
  ASSERT_TRUE(Perform(toggle));
  EXPECT_TRUE(main->isSideBarHidden());
  EXPECT_TRUE(Prefs()->GetBooleanValue("MainSplitViewHidden"));
  // Called for its effect on the title; the answer was already checked above.
  controller->validateMenuItem(toggle);
  EXPECT_STREQ(toggle->title()->UTF8String(), "Show Side Bar");
  ASSERT_TRUE(Perform(toggle));
  EXPECT_FALSE(main->isSideBarHidden());

  // The steps build on each other, starting from orientation 2 and browser mode 1. "Left" changes
  // only the orientation to 1, and the list command flips the mode from 1 to 0. "Right" brings
  // back 2 and keeps the list, and the second list command flips 0 back to 1. Reordering the rows
  // would change the expected values.
  struct Step {
    const char *action;
    int32_t orientation, browserMode;
  } steps[] = {
      {"sideBarPositionLeft:", 1, 1},
      {"showSideBarAsList:", 1, 0},
      {"sideBarPositionRight:", 2, 0},
      {"showSideBarAsList:", 2, 1},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.action);
    ASSERT_TRUE(Perform(Item(step.action)));
    EXPECT_EQ(Prefs()->GetIntegerValue("DesktopBrowserOrientation"), step.orientation);
    EXPECT_EQ(Prefs()->GetIntegerValue("BrowserMode"), step.browserMode);
    const struct {
      const char *action;
      bool checked;
    } checks[] = {{"sideBarPositionLeft:", step.orientation == 1},
                  {"sideBarPositionRight:", step.orientation == 2},
                  {"showSideBarAsList:", step.browserMode == 0}};
    // The check marks are read after validating each item anew, since a command does not have to
    // touch the items of the others.
    for (const auto &check : checks) {
      NSMenuItem *item = Item(check.action);
      EXPECT_TRUE(controller->validateMenuItem(item));
      EXPECT_EQ(item->state() == NSControlStateValueOn, check.checked) << check.action;
    }
  }
  // The side pane stands on the side the preference names.
  Perform(Item("sideBarPositionLeft:"));
  // On the left the pane starts at the split view's edge, so x is about 0. On the right the other
  // pane lies before it, so x is well above 1.
  EXPECT_LT(TMainWindowControllerTestAccess::sidePane(main)->frame().origin.x, 1);
  Perform(Item("sideBarPositionRight:"));
  EXPECT_GT(TMainWindowControllerTestAccess::sidePane(main)->frame().origin.x, 1);
}

TEST_F(MainWindowCommands, TheFavouritesCommandsActOnTheTitleBar) {
  TMainWindowController *main = Start();
  TTitleBarViewController *bar = main->titleBarViewController();
  ASSERT_NE(bar, nullptr);
  NSMenuItem *toggle = Item("toggleFavoritesBar:");
  ASSERT_TRUE(controller->validateMenuItem(toggle));
  EXPECT_STREQ(toggle->title()->UTF8String(), "Hide Favorites Bar");
  ASSERT_TRUE(Perform(toggle));
  EXPECT_FALSE(Prefs()->GetBooleanValue("EnableFavoritesBar"));
  EXPECT_TRUE(bar->isFavoritesBarHidden());
  controller->validateMenuItem(toggle);
  EXPECT_STREQ(toggle->title()->UTF8String(), "Show Favorites Bar");
  ASSERT_TRUE(Perform(toggle));
  EXPECT_FALSE(bar->isFavoritesBarHidden());

  // For each mode chosen, the three items are validated in turn and exactly one may be checked,
  // the one whose tag equals the mode.
  for (NSInteger mode : {2, 1, 0}) {
    ASSERT_TRUE(Perform(Item("favoriteBarDisplayModeChanged:", mode)));
    EXPECT_EQ(bar->favoritesDisplayMode(), mode);
    for (NSInteger other : {0, 1, 2}) {
      NSMenuItem *item = Item("favoriteBarDisplayModeChanged:", other);
      controller->validateMenuItem(item);
      EXPECT_EQ(item->state() == NSControlStateValueOn, other == mode) << mode << " " << other;
    }
  }
  // Counted beforehand because the bar may start with items of its own; only the growth by one
  // matters.
  const NSUInteger before = bar->itemBar()->items()->count();
  ASSERT_TRUE(Perform(Item("addSeparatorItem:")));
  EXPECT_EQ(bar->itemBar()->items()->count(), before + 1);
}

TEST_F(MainWindowCommands, TheWindowModeAndTheWelcomePage) {
  TMainWindowController *main = Start();
  EXPECT_FALSE(main->isWelcomeScreenVisible());
  ASSERT_TRUE(Perform(Item("showWelcomeView:")));
  EXPECT_TRUE(main->isWelcomeScreenVisible());

  NSMenuItem *window = Item("windowModeChanged:", 3);
  NSMenuItem *desktop = Item("windowModeChanged:", 1);
  // Both items are validated before their states are read, as a state is up to date only after
  // validation.
  controller->validateMenuItem(window);
  controller->validateMenuItem(desktop);
  EXPECT_EQ(window->state(), NSControlStateValueOn);
  EXPECT_EQ(desktop->state(), NSControlStateValueOff);
  ASSERT_TRUE(Perform(desktop));
  EXPECT_EQ(Prefs()->GetIntegerValue("WindowMode"), 1);
  EXPECT_FALSE(main->window()->hasShadow()) << "mode 1 is the window above the desktop icons";
  controller->validateMenuItem(desktop);
  EXPECT_EQ(desktop->state(), NSControlStateValueOn);
  ASSERT_TRUE(Perform(window));
  EXPECT_EQ(Prefs()->GetIntegerValue("WindowMode"), 3);
  EXPECT_TRUE(main->window()->hasShadow());
}

// The tray's mode hangs the window under an icon in the tray: offered only
// with the main window and a tray that shows icons.
TEST_F(MainWindowCommands, TheTrayModeIsOfferedWhereATrayShowsIcons) {
  NSMenuItem *tray = Item("windowModeChanged:", 4);
  ASSERT_NE(tray, nullptr);
  EXPECT_STREQ(tray->title()->UTF8String(), "Desktop in the Tray");
  EXPECT_FALSE(controller->validateMenuItem(tray)) << "no main window";
  TMainWindowController *main = Start();
  // The result depends on the machine running the test. Without a tray, Perform stops at
  // validation, so the mode must still be 3 and the window still visible. With one, the rest of
  // the test runs.
  if (!NSStatusBar::isAvailable()) {
    EXPECT_FALSE(Perform(tray)) << "no tray to hang the window from";
    EXPECT_EQ(Prefs()->GetIntegerValue("WindowMode"), 3);
    EXPECT_TRUE(main->window()->isVisible());
    return;
  }
  ASSERT_TRUE(Perform(tray));
  EXPECT_EQ(Prefs()->GetIntegerValue("WindowMode"), 4);
  EXPECT_FALSE(main->window()->isVisible()) << "it waits for a click on the icon";
  controller->validateMenuItem(tray);
  EXPECT_EQ(tray->state(), NSControlStateValueOn);
  // Going back to mode 3 must show the window again without a click on the icon.
  ASSERT_TRUE(Perform(Item("windowModeChanged:", 3)));
  EXPECT_TRUE(main->window()->isVisible());
}

TEST_F(MainWindowCommands, AKeyEquivalentTogglesTheSideBarWhileTheWindowIsKey) {
  TMainWindowController *main = Start();
  NSWindow *window = main->window();
  NSString *key = NSSTR("s");
  // The event carries the window's number and goes through NSApp, so the key takes the real path
  // to the menu item and not a direct call of the command.
  NSApp->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint,
                                             NSEventModifierFlagCommand | NSEventModifierFlagOption, 0,
                                             window->windowNumber(), nullptr, key, key, false, 0));
  EXPECT_TRUE(main->isSideBarHidden());
  // Hidden in the window mode 3, the window's commands wait for it.
  window->orderOut(nullptr);
  // The controller still exists here; the hidden window alone turns the item off.
  EXPECT_FALSE(controller->validateMenuItem(Item("toggleSideBar:")));
}

// A missing desktop or title gives an empty string, so a comparison fails with readable names and
// does not crash.
std::string TitleOf(TDesktop *desktop) {
  return desktop && desktop->GetTitle() ? CFStringToStdString(desktop->GetTitle()) : "";
}

// The first item of the application's menus with the action.
NSMenuItem *MenuItem(const std::string &action) {
  // Unlike Item, this searches the whole main menu and leaves a missing item to the caller, who
  // gets null.
  std::vector<NSMenuItem *> items;
  CollectItems(NSApp->mainMenu(), action, items);
  return items.empty() ? nullptr : items.front();
}

// The desktop list's commands: offered with the stand-alone list only, and
// then walking it by Command-] and Command-[, showing a desktop by its number
// in the desktops menu (Command-1 the first), and a desktop's hot key shows it.
TEST_F(MainWindowCommands, TheDesktopListsCommandsKeysAndHotKeysReachTheList) {
  for (const char *action : {"newDesktop:", "deleteDesktop:", "nextDesktop:", "previousDesktop:"}) {
    NSMenuItem *item = MenuItem(action);
    ASSERT_NE(item, nullptr) << action;
    EXPECT_FALSE(controller->validateMenuItem(item)) << action << " without the list";
  }
  TMainWindowController *main = Start();
  TDesktopList *list = StandAlone::List();
  {
    CFUserNotificationScriptedPresenter quiet;
    for (const char *name : {"One", "Two"}) {
      const std::string folder = testsupport::MakeScratchFolder("desktops") + "/" + name;
      fs::create_directories(folder);
      list->addDesktopFromPath(NSString::stringWithUTF8String(folder.c_str()));
    }
  }
  for (const char *action : {"newDesktop:", "deleteDesktop:", "nextDesktop:", "previousDesktop:"})
    EXPECT_TRUE(controller->validateMenuItem(MenuItem(action))) << action << " with the list";
  TObjectArray *desktops = list->findDesktops();
  ASSERT_GE(desktops->Count(), 2);
  // The array hands out untyped const pointers, so the casts are needed to reach the desktop. They
  // take no ownership.
  auto at = [&](CFIndex i) { return static_cast<TDesktop *>(const_cast<void *>(desktops->GetValue(i))); };
  const CFIndex last = desktops->Count() - 1;
  // The walk below depends on this start: one step forward from the last desktop reaches index 0
  // only by wrapping round.
  ASSERT_EQ(TDesktop::SharedDesktop(), at(last)) << "the one added last shows";
  NSWindow *window = main->window();
  // Sends Command and the key through NSApp to the main window, the path of a real key press.
  auto press = [&](const char *key) {
    NSString *text = NSString::stringWithUTF8String(key);
    NSApp->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, NSEventModifierFlagCommand, 0,
                                               window->windowNumber(), nullptr, text, text, false, 0));
  };
  press("]");
  EXPECT_EQ(TitleOf(TDesktop::SharedDesktop()), TitleOf(at(0))) << "next from the last: the first";
  press("[");
  EXPECT_EQ(TitleOf(TDesktop::SharedDesktop()), TitleOf(at(last))) << "previous from the first: the last";
  press("1");
  EXPECT_EQ(TitleOf(TDesktop::SharedDesktop()), TitleOf(at(0))) << "the desktops menu's first";
  ASSERT_NE(controller->desktopsMenuItem()->submenu(), nullptr);
  EXPECT_EQ(controller->desktopsMenuItem()->submenu()->numberOfItems(), NSInteger(desktops->Count()));

  // A desktop's hot key shows it; another id shows nothing new.
  at(last)->SetHotKeyID(7);
  controller->hotKeyPressed(7);
  EXPECT_EQ(TDesktop::SharedDesktop(), at(last));
  controller->hotKeyPressed(8);
  EXPECT_EQ(TDesktop::SharedDesktop(), at(last));
}

// In the floating window mode the application's hot key raises the main
// window above the others and, pressed again, lowers it just above the
// desktop's icons; losing the activation lowers it too.
TEST_F(MainWindowCommands, TheApplicationsHotKeyRaisesAndLowersTheFloatingWindow) {
  TMainWindowController *main = Start();
  Prefs()->SetIntegerValue("WindowMode", 1);
  // A global, not part of the fixture. It is set back to 0 at the end so that the next test does
  // not inherit the hot key. The checks in between do not end the test early, so that line is
  // reached.
  ApplicationHotKeyID = 3;
  controller->hotKeyPressed(3);
  EXPECT_TRUE(controller->isHotKeyActivated());
  EXPECT_EQ(main->window()->level(), CGWindowLevelForKey(kCGFloatingWindowLevelKey));
  controller->hotKeyPressed(3);
  EXPECT_FALSE(controller->isHotKeyActivated());
  EXPECT_EQ(main->window()->level(), kCGDesktopIconWindowLevel + 1);
  // Raises the window a third time so that losing the activation has something to lower.
  controller->hotKeyPressed(3);
  controller->applicationDidResignActive(nullptr);
  EXPECT_EQ(main->window()->level(), kCGDesktopIconWindowLevel + 1);
  // In the other modes the key is the list's.
  Prefs()->SetIntegerValue("WindowMode", 3);
  // The level is compared with its own value just before the key press, as the test is about no
  // change and not about a certain level.
  const NSWindowLevel level = main->window()->level();
  controller->hotKeyPressed(3);
  EXPECT_EQ(main->window()->level(), level);
  ApplicationHotKeyID = 0;
}

// A browser card's menu: "Find..." looks in its desktop's folder, "Delete"
// asks and takes the desktop out of the list (its folder stays).
TEST_F(MainWindowCommands, ABrowserCardsFindAndDeleteReachTheirDesktop) {
  TMainWindowController *main = Start();
  TDesktopList *list = StandAlone::List();
  const std::string folder = testsupport::MakeScratchFolder("desktops") + "/Kept";
  fs::create_directories(folder);
  {
    CFUserNotificationScriptedPresenter quiet;
    list->addDesktopFromPath(NSString::stringWithUTF8String(folder.c_str()));
  }
  // A tall window gives the browser room for its cards, since the test needs the cell of "Kept" in
  // whichever row it stands.
  main->window()->setFrame(NSMakeRect(0, 0, 900, 1800), true);
  main->reloadBrowser();
  TDesktopBrowserController *browser = main->browser();
  TDesktopCellView *card = nullptr;
  // The row is searched by title because the list may hold other desktops, so its position is not
  // fixed.
  for (NSInteger row = 0; row < browser->numberOfRowsInTableView(); ++row)
    if (TitleOf(browser->desktopForRow(row)) == "Kept") card = browser->desktopTableView()->cellAtRow(row);
  ASSERT_NE(card, nullptr);
  NSMenu *menu = card->contextualMenu();
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) titles.push_back(menu->itemAtIndex(i)->title()->UTF8String());
  EXPECT_EQ(titles, (std::vector<std::string>{"Edit...", "Relocate...", "Open In Finder", "", "Find...", "Contents", "",
                                              "Delete"}));

  menu->itemWithTitle(NSSTR("Find..."))->performAction();
  TQuickFindController *find = TQuickFindController::sharedController();
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->searchDirectory(), folder);
  find->close();

  const CFIndex before = list->findDesktops()->Count();
  {
    CFUserNotificationScriptedPresenter answers;
    // Responses are button numbers: 1 declines and leaves the count as it was, 0 further down
    // confirms and lowers it by one.
    answers.responses = {1};  // "No"
    menu->itemWithTitle(NSSTR("Delete"))->performAction();
    EXPECT_EQ(answers.shown.size(), 1u);
  }
  EXPECT_EQ(list->findDesktops()->Count(), before) << "kept on No";
  {
    CFUserNotificationScriptedPresenter answers;
    answers.responses = {0};  // "Yes"
    card->contextualMenu()->itemWithTitle(NSSTR("Delete"))->performAction();
  }
  EXPECT_EQ(list->findDesktops()->Count(), before - 1);
  // Looking the folder up by its path shows that this very desktop left the list, which the count
  // alone would not.
  EXPECT_EQ(list->findDesktop(NSString::stringWithUTF8String(folder.c_str())), nullptr);
  EXPECT_TRUE(fs::exists(folder));
}

}  // namespace mainwindowcommandstest
