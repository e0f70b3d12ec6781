// The application's commands on a desktop shown in a popover, as the dock's
// agent shows it: the validation of their items, their key equivalents
// reaching the popover's desktop, the desktop picture command telling the
// popover, and the notifications passed on under the program's own names.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/Testing/NSSoundTesting.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSSound.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <AppKit/Testing/NSApplicationTesting.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AppController.h"
#include "CocoaScreenUtilities.h"
#include "DesktopModelSupport.h"
#include "DocumentPopoverController.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TQuickFindController.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"
#include "DesktopTestAccess.h"

namespace appcommandstest {

namespace fs = std::filesystem;

// Drives the application's menu commands against a scratch folder holding three files and one
// subfolder, and checks what they leave in menu items, selection, clipboard, disk and preferences.
// The fixture starts a program, builds the controller's main menu and makes the controller NSApp's
// delegate. Tests that need a desktop call Show first, because Object, Select and Press go through
// the shared screen it brings up. Menu items are found by action name, while typed keys travel as
// events through NSApp. Work that finishes later is waited for, by stepping the virtual clock or
// by serving main-thread calls.
NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// The item of the menu or its submenus whose action has the name.
NSMenuItem *ItemNamed(NSMenu *menu, const std::string &action) {
  // A null menu ends the loop before its first step, so the caller gets nullptr, as it does when
  // no item matches.
  for (NSInteger i = 0; menu && i < menu->numberOfItems(); ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    // An item with a submenu is not compared itself; its children are searched instead, depth
    // first, and the first match wins.
    if (item->hasSubmenu()) {
      if (NSMenuItem *found = ItemNamed(item->submenu(), action)) return found;
    } else if (item->action().name() == action) {
      return item;
    }
  }
  return nullptr;
}

// State shared by the tests: the running program, the controller with its menu, and the folder on
// disk. TearDown works without regard to whether a test called Show or has hidden the popover
// already, because Hide checks what is left.
class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock turns virtual before the program starts and real again after it has stopped, so
    // the program's whole run is on one clock.
    CFClockSetVirtual(true);
    application = desktoptest::StartPlainProgram();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    TPreferenceHandler *prefs = TApplication::Prefs();
    prefs->SetIntegerValue("DefaultIconSize", 64);
    prefs->SetIntegerValue("DefaultGridSpacing", 64);
    prefs->SetIntegerValue("DefaultTextSize", 12);
    prefs->SetIntegerValue("DefaultLabelPosition", 1);
    // Mode 3 is the starting point the menu checks rely on: changeDisplay: is disabled in it and
    // enabled in mode 1. A test that switches modes for a while puts 3 back before going on.
    prefs->SetIntegerValue("WindowMode", 3);
    prefs->SetBooleanValue("FadeObjectAnimations", false);
    // fs::canonical needs an existing path, so it resolves the scratch folder first and "/Work" is
    // appended afterwards. Resolved paths matter because Object and the clipboard checks compare
    // them as plain strings.
    folder = fs::canonical(testsupport::MakeScratchFolder("commands")).string() + "/Work";
    fs::create_directories(folder + "/Sub");
    // The sizes 300, 1 and 30 give the size order small, middle, large, the exact reverse of the
    // files' name order. An arrangement by one therefore cannot pass for the other.
    testsupport::WriteFile(folder + "/large.txt", std::string(300, 'x'));
    testsupport::WriteFile(folder + "/small.txt", "x");
    testsupport::WriteFile(folder + "/middle.txt", std::string(30, 'x'));
    document = testsupport::MakeScratchFolder("documents") + "/ITEM.qvdesktop";
    controller = TApplication::create<TAppController>();
    controller->buildMainMenu();
    // Kept so that TearDown can put it back before it releases the controller; NSApp is then not
    // left with a delegate this fixture has given up.
    previousDelegate = NSApp->delegate();
    NSApp->setDelegate(controller);
  }
  void TearDown() override {
    // The picture test's responder captures that test's local variables by reference. Clearing it
    // here keeps a later open panel from calling into variables that are gone.
    NSOpenPanelSetResponderForTesting(nullptr);
    // The popover closes while the controller is still the delegate and the program still runs;
    // the steps below take both away.
    Hide();
    NSApp->setDelegate(previousDelegate);
    controller->release();
    { NSAutoreleasePool drain; }
    desktoptest::StopPlainProgram(application);
    CFClockSetVirtual(false);
  }

  // The folder's desktop in a popover, as a request shows it.
  void Show() {
    anchor = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
    // Closing must not drop a reference here, since the one from new is given up by an explicit
    // release: the popover's when it closes, or the one in Hide.
    anchor->setReleasedWhenClosed(false);
    anchor->orderFront(nullptr);
    DocumentPopover::PopoverPositioningWindow = anchor;  // the popover closes and releases it
    popover = TDocumentPopoverController::create(S(folder), S(document));
    // Without animation a test can look at the shown desktop at once, and Hide can close it
    // without stepping the clock.
    popover->setAnimates(false);
    NSView *anchorView = anchor->contentView();
    popover->showRelativeToRect(anchorView->bounds(), anchorView, NSMaxYEdge);
    popover->release();  // it keeps itself while shown
    ASSERT_NE(TDesktop::SharedDesktop(), nullptr);
    ASSERT_NE(TScreen::SharedScreen(), nullptr);
  }
  // Safe to call repeatedly: the pointers are cleared on the way, so TearDown's call after a
  // test's own Hide does nothing more.
  void Hide() {
    if (popover) {
      StdoutCapture quiet;
      popover->close();
      popover = nullptr;
      // Calls that closing left queued for the main thread run now, before the fixture goes on to
      // take down what they may use.
      NSMainThreadServeCalls();
      TFileSystemObject::CancelPreviewOperations();
    }
    // Tells who still owns the anchor. If the global still points at it, the popover has not taken
    // it and it is released here; otherwise the pointer is merely forgotten. The null test covers
    // a test that never called Show, where both sides are null and would compare equal.
    if (DocumentPopover::PopoverPositioningWindow == anchor && anchor) {
      DocumentPopover::PopoverPositioningWindow = nullptr;
      anchor->release();
    }
    anchor = nullptr;
  }

  // Looks an object up by its full path below the folder, so "Sub" means the folder itself and not
  // something inside it. A missing name is reported as a failure and returned as nullptr.
  TFileSystemObject *Object(const std::string &name) {
    TArray *objects = TScreen::SharedScreen()->GetObjectTable();
    for (CFIndex i = 0; i < objects->Count(); ++i) {
      // The table hands out const void pointers, and dynamic_cast cannot start from void. The
      // value is therefore cast to TObject first, and the dynamic_cast then passes over entries
      // that are not file system objects.
      auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(objects->GetValue(i))));
      if (file && file->GetPath() && CFStringToStdString(file->GetPath()) == folder + "/" + name) return file;
    }
    // The ASSERT macros return without a value and so fit only void functions; this one returns a
    // pointer and records its failure with ADD_FAILURE.
    ADD_FAILURE() << "no object for " << name;
    return nullptr;
  }
  // Replaces the selection with the named objects in the order given; an empty list selects
  // nothing. The order counts, because the copy test expects its URLs in the same sequence.
  void Select(std::initializer_list<const char *> names) {
    TObjectArray *selection = TObjectArray::Create();
    for (const char *name : names) selection->AppendValue(Object(name));
    TScreen::SharedScreen()->SetSelection(selection);
    selection->Release();
  }
  // A key typed into the popover's desktop.
  void Press(const char *key, NSEventModifierFlags flags) {
    // The window number taken from here addresses the event to the popover's window, so the key
    // goes through the application's event handling instead of calling a command directly.
    NSWindow *window = TScreen::SharedScreen()->GetView()->window();
    ASSERT_NE(window, nullptr);
    NSString *text = S(key);
    // The same text serves as the characters with and without modifiers, and the key code is 0 for
    // every key. The text alone tells keys apart, so a caller that adds Shift passes the capital
    // letter itself, as with "F".
    NSApp->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, window->windowNumber(),
                                               nullptr, text, text, false, 0));
  }

  TApplication *application = nullptr;
  NSApplicationDelegate *previousDelegate = nullptr;
  TAppController *controller = nullptr;
  // Not an owning pointer: Show gives up its reference once the popover is on screen, and Hide
  // clears the pointer right after closing.
  TDocumentPopoverController *popover = nullptr;
  // Also held in DocumentPopover::PopoverPositioningWindow while shown; comparing the two is how
  // Hide settles ownership.
  NSWindow *anchor = nullptr;
  std::string folder, document;
};

TEST_F(AppCommands, ItemsFollowTheShownDesktopAndItsSelection) {
  // Enabled and hidden are separate answers: with one file selected, renameDocuments: validates as
  // enabled and is hidden all the same. A null title means the title is not compared.
  struct Expect {
    const char *action;
    bool enabled;
    bool hidden;
    const char *title = nullptr;  // the title it is given, when it is retitled
  };
  auto check = [&](const char *what, std::initializer_list<Expect> expectations) {
    for (const Expect &e : expectations) {
      NSMenuItem *item = ItemNamed(NSApp->mainMenu(), e.action);
      ASSERT_NE(item, nullptr) << e.action;
      // Shown again before validating, so an item hidden by an earlier check cannot satisfy this
      // one; the hidden state read below comes from this validation.
      item->setHidden(false);
      // Validation has to come before the two checks below, since it sets the hidden state and the
      // title as well as returning whether the item is enabled.
      EXPECT_EQ(NSMenu::validateItem(item), e.enabled) << what << ": " << e.action;
      EXPECT_EQ(item->isHidden(), e.hidden) << what << ": " << e.action;
      if (e.title) {
        EXPECT_STREQ(item->title()->UTF8String(), e.title) << what;
      }
    }
  };
  check("no desktop shown", {
                                {"arrangeBySize:", false, false},
                                {"arrangeByName:", false, false},
                                {"editDesktop:", false, false},
                                {"changeDesktopPicture:", false, false},
                                {"getFileInfo:", false, false},
                                {"renameDocuments:", true, true},
                                {"showOriginal:", true, true},
                            });
  Show();
  // The program's default window mode without a main window: the commands
  // act on the popover.
  check("popover, nothing selected", {
                                         {"arrangeBySize:", true, false},
                                         {"cleanUpDesktop:", true, false},
                                         {"selectAll:", true, false},
                                         {"getFileInfo:", false, false},
                                         {"openDocument:", false, false},
                                         // The shown desktop's own commands act on
                                         // the popover; copying waits for a selection.
                                         {"copy:", false, false},
                                         {"paste:", true, false},
                                         {"newFolder:", true, false},
                                         {"findInFinder:", true, false},
                                         {"quickFind:", true, false},
                                         {"quickFindInFolder:", false, true},
                                         {"changeDisplay:", false, false},
                                     });
  // Two objects are the smallest selection that brings out the rename command and enables the
  // commands that gather a selection; the single file further down turns both off again.
  Select({"small.txt", "large.txt"});
  check("two files", {
                         {"copy:", true, false},
                         {"renameDocuments:", true, false, "Rename 2 Documents"},
                         {"getFileInfo:", true, false},
                         {"newFolderWithSelection:", true, false},
                         {"newGroupWithSelection:", true, false},
                         {"showOriginal:", true, true},
                         {"quickFindInFolder:", false, true},
                     });
  Select({"small.txt"});
  check("one file", {
                        {"renameDocuments:", true, true},
                        {"getFileInfo:", true, false},
                        {"newFolderWithSelection:", false, false},
                        {"newGroupWithSelection:", false, false},
                        {"quickFindInFolder:", false, true},
                    });
  Select({"Sub"});
  check("one folder", {{"quickFindInFolder:", true, false, "Find in \"Sub\""}});
  // A folder counts towards the rename title just as a file does: one of each still reads "Rename
  // 2 Documents".
  Select({"small.txt", "Sub"});
  check("a file and a folder", {{"renameDocuments:", true, false, "Rename 2 Documents"}});

  TApplication::Prefs()->SetIntegerValue("WindowMode", 1);
  check("floating window mode", {{"changeDisplay:", true, false}});
  TApplication::Prefs()->SetIntegerValue("WindowMode", 3);

  // With a main window, hidden in the desktop window mode, its file, desktop
  // and view commands wait for it; the others do not.
  auto *main = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
  // The test keeps its own reference past close() and drops it with the release at the end.
  main->setReleasedWhenClosed(false);
  auto *windowController = new NSWindowController(main);
  controller->setWindowController(windowController);
  // The window exists but has not been ordered front. The popover is still up, yet arrangeBySize:
  // goes from enabled to disabled, so a main window takes precedence over the popover even while
  // hidden.
  check("hidden main window", {
                                  {"arrangeBySize:", false, false},
                                  {"getFileInfo:", false, false},
                                  {"selectAll:", true, false},
                                  {"orderFrontPreferences:", true, false},
                              });
  main->orderFront(nullptr);
  check("main window shown", {{"arrangeBySize:", true, false}, {"getFileInfo:", true, false}});
  // Detached before it is released, so the controller is not left holding a window controller the
  // test has let go.
  controller->setWindowController(nullptr);
  windowController->release();
  main->close();
  main->release();
}

TEST_F(AppCommands, KeyEquivalentsActOnThePopoversDesktop) {
  Show();
  TScreen *screen = TScreen::SharedScreen();
  // At 0.1 seconds an arrangement is well over within the one second of frames stepped after each
  // key.
  TApplication::Prefs()->SetFloatValue("ObjectAnimationDuration", 0.1f);

  // Command-A selects every object.
  Press("a", NSEventModifierFlagCommand);
  // Four objects: the three files and the folder Sub.
  EXPECT_EQ(screen->GetSelectionObjectCount(), 4);

  // Command-Option-5 arranges by size, animated; Command-Option-1 by name.
  Press("5", NSEventModifierFlagCommand | NSEventModifierFlagOption);
  testsupport::AdvanceInFrames(1);
  // Checks that the named objects stand in the given reading order, and attaches their positions
  // to the result so that a failure shows where they were.
  auto order = [&](std::initializer_list<const char *> names) {
    std::vector<CGFloat> positions;
    for (const char *name : names) {
      const CGPoint p = Object(name)->GetLocation();
      // The row outweighs the column as long as x stays below 10000: an object at (100, 20) counts
      // 200100 and one at (20, 30) counts 300020, so the lower row comes later although it starts
      // further left.
      positions.push_back(p.x + p.y * 10000);  // reading order: rows top down (the canvas is flipped), then left to right
    }
    std::string where;
    for (const char *name : names)
      where += std::string(name) + " " + std::to_string(Object(name)->GetLocation().x) + "," +
               std::to_string(Object(name)->GetLocation().y) + "; ";
    return testing::AssertionResult(std::is_sorted(positions.begin(), positions.end())) << where;
  };
  EXPECT_TRUE(order({"small.txt", "middle.txt", "large.txt"}));
  // By name the three files must come out in the reverse of the size order just checked, so
  // positions left from the first arrangement would fail.
  Press("1", NSEventModifierFlagCommand | NSEventModifierFlagOption);
  testsupport::AdvanceInFrames(1);
  EXPECT_TRUE(order({"Sub", "large.txt", "middle.txt", "small.txt"}));

  // Command-C puts the selected files on the clipboard as a file manager
  // reads them; with nothing selected the clipboard keeps what it held.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  Select({});
  Press("c", NSEventModifierFlagCommand);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  Select({"small.txt", "Sub"});
  Press("c", NSEventModifierFlagCommand);
  const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
  // Stops the test on a wrong count, since the lines below index the first two URLs.
  ASSERT_EQ(copied->urls().size(), 2);
  EXPECT_EQ(copied->urls()[0].toLocalFile().toStdString(), folder + "/small.txt");
  EXPECT_EQ(copied->urls()[1].toLocalFile().toStdString(), folder + "/Sub");
  EXPECT_TRUE(copied->data("x-special/gnome-copied-files").startsWith("copy\n"));
  // Command-V of a file manager's cut moves its file in, disk operations
  // off as every request sets them.
  const std::string elsewhere = testsupport::MakeScratchFolder("elsewhere") + "/cut.txt";
  testsupport::WriteFile(elsewhere, "cut");
  const QUrl cut = QUrl::fromLocalFile(QString::fromStdString(elsewhere));
  auto *mime = new QMimeData;
  // The first line names the operation and the file's URL follows, the same layout the copy check
  // above looks for with "copy" in place of "cut".
  mime->setData("x-special/gnome-copied-files", "cut\n" + cut.toEncoded());
  // The clipboard takes ownership of the mime data, so the test does not delete it.
  QGuiApplication::clipboard()->setMimeData(mime);
  NSMainThreadServeCalls();
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", true);
  Press("v", NSEventModifierFlagCommand);
  // The move need not be done when the key press returns, hence the wait. Both conditions are
  // needed: the new file alone would also be there after a copy.
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] {
    return fs::exists(folder + "/cut.txt") && !fs::exists(elsewhere);
  })) << "the cut file moved in";
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
  Select({});
  // Keys without Command or Control stay the canvas's: typing selects by name.
  Press("m", 0);
  // Of the names in the folder, now including cut.txt, just middle.txt starts with "m". The count
  // is asserted first because the next line reads entry 0.
  ASSERT_EQ(screen->GetSelectionObjectCount(), 1);
  EXPECT_EQ(static_cast<TObject *>(const_cast<void *>(screen->GetSelection()->GetValue(0))), Object("middle.txt"));
}

// A Command key that no command of the desktop takes beeps, and changes
// neither the clipboard nor the files: Command-X above all, since the
// desktop cuts nothing and a file manager would paste the clipboard's
// earlier file. Keys that do something stay silent.
TEST_F(AppCommands, CommandKeysWithoutACommandBeepAndLeaveTheClipboard) {
  Show();
  Select({"small.txt"});
  Press("c", NSEventModifierFlagCommand);
  // One known URL is the baseline each case is compared with; an empty clipboard could not show
  // that an earlier copy survives.
  const QList<QUrl> copied = QGuiApplication::clipboard()->mimeData()->urls();
  ASSERT_EQ(copied.size(), 1);
  const std::set<std::string> files = {"Sub", "large.txt", "middle.txt", "small.txt"};
  struct Case {
    const char *key;
    NSEventModifierFlags flags;
    bool beeps;
  } cases[] = {
      {"x", NSEventModifierFlagCommand, true},
      {"X", NSEventModifierFlagCommand | NSEventModifierFlagShift, true},
      {"z", NSEventModifierFlagCommand, true},
      {"a", NSEventModifierFlagCommand, false},  // selects all
      {"m", 0, false},                           // selects by name
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key + std::string(c.flags ? " with Command" : ""));
    // Selected anew for each case, since Command-A and typing change the selection and would
    // otherwise carry over into the next.
    Select({"middle.txt"});
    // The counter keeps running across cases, so the difference is what counts; two beeps for one
    // key would fail as well.
    const NSUInteger beeps = NSBeepCount();
    Press(c.key, c.flags);
    EXPECT_EQ(NSBeepCount() - beeps, c.beeps ? 1u : 0u);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), copied) << "the clipboard changed";
    // Work the key may have queued for the main thread runs before the folder is listed, so a late
    // change to the files would be seen.
    NSMainThreadServeCalls();
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, files);
  }
}

TEST_F(AppCommands, FindInFolderOpensQuickFindOnTheSelectedFolder) {
  testsupport::WriteFile(folder + "/Sub/inside.txt", "");
  Show();
  Select({"Sub"});
  // Shift comes with a capital letter, because Press passes the text on unchanged.
  Press("F", NSEventModifierFlagCommand | NSEventModifierFlagShift);
  TQuickFindController *find = TQuickFindController::sharedController();
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->searchDirectory(), folder + "/Sub");
  // The window's title has the bare folder name, whereas the menu item for the same command puts
  // it in quotes.
  EXPECT_STREQ(find->window()->title()->UTF8String(), "Find in Sub");
  find->close();
}

TEST_F(AppCommands, ANewDesktopPictureShowsInThePopover) {
  Show();
  TDesktop *desktop = TDesktop::SharedDesktop();
  const std::string pictures = testsupport::MakeScratchFolder("pictures");
  desktoptest::WritePNG(pictures + "/dune.png", 8, 8, 0.8, 0.6, 0.2);
  testsupport::WriteFile(pictures + "/broken.png", "not an image");
  struct Case {
    std::string chosen;  // "" cancels
    bool taken;
  };
  // The picture that is taken comes last, so the cancelled and the unreadable choice both run
  // against the original background.
  const Case cases[] = {{"", false}, {pictures + "/broken.png", false}, {pictures + "/dune.png", true}};
  for (const Case &c : cases) {
    std::string title;
    // Plays the user's part in the panel. It refers to this round's title and case, so each round
    // installs its own; the title starts empty, and finding it filled in shows that the panel was
    // really asked.
    NSOpenPanelSetResponderForTesting([&](NSOpenPanel *panel) {
      title = panel->title()->UTF8String();
      if (c.chosen.empty()) return NSModalResponseCancel;
      panel->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(S(c.chosen))));
      return NSModalResponseOK;
    });
    StdoutCapture out;
    const std::string previous = CFStringToStdString(TDesktopTestAccess::GetBackgroundPath(desktop));
    controller->changeDesktopPicture(nullptr);
    // The file is read on a worker: the command returns before it is taken.
    EXPECT_EQ(CFStringToStdString(TDesktopTestAccess::GetBackgroundPath(desktop)), previous) << c.chosen;
    // The captured output is read after this wait, since neither the redraw nor the warning can be
    // expected before the worker's check is finished.
    ASSERT_TRUE(desktoptest::WaitForPictureChecks());
    const std::string said = out.Text();
    EXPECT_EQ(title, "Choose Desktop Picture");
    // The popover redraws its background once told.
    EXPECT_EQ(said.find("background changed") != std::string::npos, c.taken) << c.chosen << ": " << said;
    // Cancelling falls through both branches: no new path and no warning to look for, just the
    // absence of a background change checked above.
    if (c.taken) {
      EXPECT_EQ(CFStringToStdString(TDesktopTestAccess::GetBackgroundPath(desktop)), c.chosen);
    } else if (!c.chosen.empty()) {
      EXPECT_NE(said.find("Warning: the picture"), std::string::npos) << said;
    }
  }
}

TEST_F(AppCommands, NotificationsArePassedOnUnderTheProgramsNames) {
  // Each pair holds the name posted to the center and the name the controller is expected to post
  // in answer.
  const std::pair<const char *, const char *> relays[] = {
      {"NSPopoverWillShowNotification", "kNotificationPopoverWillShow"},
      {"NSPopoverDidShowNotification", "kNotificationPopoverDidShow"},
      {"NSPopoverWillCloseNotification", "kNotificationPopoverWillClose"},
      {"NSPopoverDidCloseNotification", "kNotificationPopoverDidClose"},
      {"NSPopupWindowWillShowNotification", "kNotificationPopupWindowWillShow"},
      {"NSPopupWindowDidShowNotification", "kNotificationPopupWindowDidShow"},
      {"NSPopupWindowDidHideNotification", "kNotificationPopupWindowDidHide"},
      {"NSWindowDidChangeBackingPropertiesNotification", "kNotificationWindowDidChangeBackingProperties"},
      {"NSApplicationDidChangeScreenParametersNotification", "kNotificationApplicationDidChangeScreenParameters"},
      {"NSApplicationWillBecomeActiveNotification", "kNotificationApplicationWillBecomeActive"},
  };
  // Launched, the controller observes them (a missing folder opens nothing).
  setenv("path", "/nonexistent-folder", 1);
  {
    StdoutCapture quiet;
    controller->applicationWillFinishLaunching(nullptr);
    controller->applicationDidFinishLaunching(nullptr);
  }
  // The environment belongs to the whole process, so the variable is removed before it can reach
  // another test.
  unsetenv("path");
  // Already active: the popup's showing activates the application, which
  // would be heard too.
  NSApplicationTestAccess::SetActive(NSApp, true);
  std::vector<std::pair<std::string, NSObject *>> heard;
  NSDictionary *info = NSDictionary::dictionaryWithObjectForKey(S("value"), S("key"));
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  for (const auto &[incoming, outgoing] : relays) {
    // A copy for the handler to capture: lambdas cannot capture structured bindings in standard
    // C++ before C++20.
    const std::string name = outgoing;
    center->addObserverHandlerNameObject(
        this,
        [&heard, name](NSNotification *n) {
          EXPECT_TRUE(n->userInfo() && n->userInfo()->objectForKey(S("key"))) << name << " keeps the user info";
          heard.emplace_back(name, n->object());
        },
        S(outgoing), nullptr);
  }
  // The sender posted here is a plain string, while the checks below expect the controller: a
  // relay replaces the sender and keeps the user info.
  for (const auto &[incoming, outgoing] : relays)
    center->postNotificationNameObjectUserInfo(S(incoming), S("sender"), info);
  std::string names;
  for (const auto &[name, object] : heard) names += name + " ";
  // Exactly one relay for each post; an equal count also keeps the index into relays in range
  // below. The order is compared too, so relays must arrive in the order of the posts.
  ASSERT_EQ(heard.size(), std::size(relays)) << names;
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].first, relays[i].second);
    EXPECT_EQ(heard[i].second, controller) << "the controller posts them";
  }
  // One call removes the handlers of all the names, as they share this observer. It comes before
  // Show, whose real popover could add notifications to the list.
  center->removeObserver(this);

  // A loaded desktop is remembered by name.
  Show();
  EXPECT_EQ(TApplication::Prefs()->GetStringValue("CurrentDesktop").str(),
            CFStringToStdString(TDesktop::SharedDesktop()->GetTitle()));
  Hide();
  controller->applicationWillTerminate(nullptr);
  // A global that outlives the controller, put back so that later tests in the process do not run
  // as if the program were quitting.
  ApplicationTerminating = false;
}

TEST_F(AppCommands, TheDisplaysMenuListsEveryScreenWithItsControlNumber) {
  NSMenu *displays = controller->displayMenu();
  NSArray *screens = NSScreen::screens();
  // Equal counts are required before the loop, which uses one index for both the items and the
  // screens.
  ASSERT_EQ(displays->numberOfItems(), NSInteger(screens->count()));
  for (NSInteger i = 0; i < displays->numberOfItems(); ++i) {
    NSMenuItem *item = displays->itemAtIndex(i);
    const NSRect frame = static_cast<NSScreen *>(screens->objectAtIndex(NSUInteger(i)))->frame();
    // A frame of 1920 by 1080 gives "(1920x1080)". The check below compares just the end of the
    // title, leaving whatever precedes the size open.
    const std::string size = "(" + std::to_string(int(frame.size.width)) + "x" + std::to_string(int(frame.size.height)) + ")";
    const std::string title = item->title()->UTF8String();
    EXPECT_EQ(title.substr(title.size() - size.size()), size) << title;
    // Keys count from 1 while the items count from 0, so the first screen answers to Control-1.
    EXPECT_STREQ(item->keyEquivalent()->UTF8String(), std::to_string(i + 1).c_str());
    EXPECT_EQ(item->keyEquivalentModifierMask(), NSEventModifierFlagControl);
    EXPECT_EQ(item->representedObject(), screens->objectAtIndex(NSUInteger(i)));
  }
  // The display chosen is remembered; rebuilding lists the screens anew.
  TApplication::Prefs()->SetIntegerValue("WindowMode", 1);
  displays->itemAtIndex(0)->performAction();
  EXPECT_EQ(uint32_t(TApplication::Prefs()->GetIntegerValue("CurrentDisplayID")),
            NSScreenUtilities::displayID(NSScreen::mainScreen()));
  // Had the rebuilt items been added to the old ones, the count would now be larger than the
  // number of screens.
  EXPECT_EQ(displays->numberOfItems(), NSInteger(screens->count()));
}

}  // namespace appcommandstest
