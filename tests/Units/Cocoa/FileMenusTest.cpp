// The menus that list the file system: "Open With" over desktop entries in
// temporary XDG folders (the default once on top, the two-of-three rule,
// case-sensitive order, twins with versions, "Other..." and opening with
// hostile names), the folder menu (root, empty, hidden and excluded entries,
// filled once, an unreadable folder's alert after the menu) and the path
// menu.

#include <AppKit/NSApplication.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "NSPathComponentMenu.h"
#include "TFolderMenu.h"
#include "TOpenWithApplicationMenu.h"
#include "AlertAnswerer.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// A missing string becomes visible text, so a comparison fails with a readable difference instead
// of crashing on null.
std::string MenuText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// The menu as lines: "-" for a separator, else the title, with "> path"
// for the represented path when asked.
std::vector<std::string> Lines(NSMenu *menu, bool paths = false) {
  std::vector<std::string> lines;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    if (item->isSeparatorItem()) {
      lines.push_back("-");
      continue;
    }
    std::string line = MenuText(item->title());
    // An item without a represented object gives a null path and is listed by its title alone,
    // even when paths are asked for.
    auto *path = item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
    if (paths && path) line += " > " + MenuText(path);
    lines.push_back(line);
  }
  return lines;
}

// The arguments of the opener's runs, each ended by "|", sorted: each file
// opens in a run of its own, in no fixed order.
std::multiset<std::string> Runs(const std::string &text) {
  // A multiset keeps duplicates, so a file opened twice shows up as two runs.
  std::multiset<std::string> runs;
  // Text behind the last bar is left out: "a|b|c" gives a and b. An argument that is still being
  // written is therefore not counted yet.
  for (size_t start = 0, bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    runs.insert(text.substr(start, bar - start));
  return runs;
}

// Waits until the opener has written the arguments (launched programs run on
// their own) and answers what it wrote.
std::multiset<std::string> WaitForRuns(const std::string &path, const std::multiset<std::string> &expected) {
  std::multiset<std::string> runs;
  // The predicate stores what it read, so after a timeout the caller gets the last state seen and
  // its comparison shows what was missing.
  testsupport::WaitUntil([&] { return (runs = Runs(testsupport::ReadFile(path))) == expected; }, 10000);
  return runs;
}

// Builds a small desktop of its own: five entries that all start the same script, the associations
// between them and three file types, and one file of each type. The script appends its arguments
// to a log, which tells a test what was opened.
class OpenWithMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both XDG variables have to be set before the tests run, as a string cannot be made from the
    // null that getenv gives otherwise.
    apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
    folder = testsupport::MakeScratchFolder("openwith");
    fs::create_directories(apps);
    log = folder + "/opened.txt";
    // Writes each argument on a line.
    testsupport::WriteFile(folder + "/opener", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '" + log +
                                                   "'; done\n");
    // The entries start the script by its path, so it needs the executable bit.
    chmod((folder + "/opener").c_str(), 0755);
    // The menu orders by these ids and not by the names shown: by name, All would stand before
    // Writer. That is why this id alone has a capital after the prefix.
    Entry("vtest-Writer", "Writer", "text/plain;");
    Entry("vtest-editor", "Editor", "text/plain;application/pdf;");
    Entry("vtest-coder", "Coder", "application/pdf;");
    Entry("vtest-viewer", "Viewer", "image/png;");
    Entry("vtest-all", "All", "text/plain;application/pdf;image/png;");
    // The associations as the desktop database's cache states them.
    testsupport::WriteFile(apps + "/mimeinfo.cache",
                           "[MIME Cache]\n"
                           "text/plain=vtest-Writer.desktop;vtest-editor.desktop;vtest-all.desktop;\n"
                           "application/pdf=vtest-editor.desktop;vtest-coder.desktop;vtest-all.desktop;\n"
                           "image/png=vtest-viewer.desktop;vtest-all.desktop;\n");
    // Gives a default to plain text alone, which makes Editor the default for the note.
    testsupport::WriteFile(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                           "[Default Applications]\ntext/plain=vtest-editor.desktop\n");
    // A hostile name: a leading dash that could pass for an option, and a newline that would split
    // the name in anything that works by lines.
    text = folder + "/-n\nnote.txt";
    testsupport::WriteFile(text, "hello\n");
    testsupport::WriteFile(folder + "/paper.pdf", "%PDF-1.4\n");
    testsupport::WriteFile(folder + "/picture.png", std::string("\x89PNG\r\n\x1a\n", 8));
    // Comes last, when the entries, the associations and the probed file are all in place.
    WaitForApplications();
  }
  void TearDown() override {
    // Deletes the whole applications folder and not just the five entries, so XDG_DATA_HOME has to
    // name a folder kept for the tests.
    fs::remove_all(apps);
    fs::remove(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list");
    // A responder refers to locals of the test that set it, so it must not stay behind for the
    // next one.
    NSOpenPanelSetResponderForTesting(nullptr);
  }
  void Entry(const std::string &id, const std::string &name, const std::string &types) {
    // Writes both apps and folder into paths, so SetUp has to fill them before it calls this.
    testsupport::WriteFile(apps + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + name +
                                                             "\nMimeType=" + types + "\nExec=" + folder +
                                                             "/opener %F\n");
  }
  // The application cache notices new entries through its own file monitor.
  void WaitForApplications() {
    NSURL *probe = NSURL::fileURLWithPath(S(folder + "/paper.pdf"));
    testsupport::WaitUntil([&] {
      // The result is the caller's to release, and it may be null while nothing is known for the
      // file, which counts as 0.
      CFArrayRef list = LSCopyApplicationURLsForURL(probe->cf(), TOpenWithApplicationMenu::kApplicationRoles);
      const CFIndex count = list ? CFArrayGetCount(list) : 0;
      if (list) CFRelease(list);
      // Three of the entries above open PDF files: Editor, Coder and All.
      return count >= 3;
    });
  }
  // The lines of our own entries and the structure around them (the
  // machine's own applications may stand between).
  std::vector<std::string> Ours(NSMenu *menu) {
    std::vector<std::string> lines;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      NSMenuItem *item = menu->itemAtIndex(i);
      auto *path = item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
      // Keeps items without a path, such as "Other...", and those whose path begins with the
      // test's applications folder; rfind from position 0 tests for that prefix.
      if (item->isSeparatorItem()) lines.push_back("-");
      else if (!path || MenuText(path).rfind(apps, 0) == 0) lines.push_back(MenuText(item->title()));
    }
    return lines;
  }
  TOpenWithApplicationMenu *MenuFor(std::initializer_list<std::string> paths) {
    NSMutableArray *array = NSMutableArray::array();
    for (const std::string &p : paths) array->addObject(S(p));
    TOpenWithApplicationMenu *menu = nullptr;
    // The call gives back the item and, through the last argument, the menu hanging from it; the
    // checks below tie the two together.
    NSMenuItem *item = TOpenWithApplicationMenu::menuItemWithItemPaths(array, nullptr, &menu);
    EXPECT_EQ(MenuText(item->title()), "Open With");
    EXPECT_EQ(item->submenu(), menu);
    EXPECT_EQ(menu->delegate(), menu);
    // No menu is shown on screen, so the call that fills it on opening is made by hand.
    menu->menuWillOpen(menu);
    return menu;
  }

  NSAutoreleasePool pool;
  std::string apps, folder, log, text;
};

TEST_F(OpenWithMenus, OneFileListsItsDefaultOnceOnTopAndTheRestByCaseSensitiveName) {
  TOpenWithApplicationMenu *menu = MenuFor({text});
  // "vtest-Writer" sorts before "vtest-all": upper case first.
  EXPECT_EQ(Ours(menu), (std::vector<std::string>{"Editor (default)", "-", "Writer", "All", "-", "Other..."}));
  // Refilled, not doubled, when it opens again.
  menu->menuWillOpen(menu);
  EXPECT_EQ(Ours(menu), (std::vector<std::string>{"Editor (default)", "-", "Writer", "All", "-", "Other..."}));
  NSMenuItem *first = menu->itemAtIndex(0);
  // An item carries the path of its desktop entry, which tells entries apart even where their
  // titles are equal.
  EXPECT_EQ(MenuText(first->representedObject()->as<NSString>()), apps + "/vtest-editor.desktop");
  EXPECT_EQ(first->target(), menu);

  // Choosing an application opens the file, whatever its name, as one argument.
  first->performAction();
  // One run with the whole path shows that neither the dash nor the newline broke the argument.
  EXPECT_EQ(WaitForRuns(log, {text}), std::multiset<std::string>{text});
}

TEST_F(OpenWithMenus, SeveralFilesOfferWhatOpensAtLeastTwoOfThem) {
  TOpenWithApplicationMenu *menu = MenuFor({text, folder + "/paper.pdf", folder + "/picture.png"});
  // Editor opens two of three, All three; Coder, Writer and Viewer one each.
  // No default for several files.
  EXPECT_EQ(Ours(menu), (std::vector<std::string>{"All", "Editor", "-", "Other..."}));
  // Looked up by path, because applications of the machine itself may shift the positions.
  menu->itemAtIndex(menu->indexOfItemWithRepresentedObject(S(apps + "/vtest-all.desktop")))->performAction();
  const std::multiset<std::string> all = {text, folder + "/paper.pdf", folder + "/picture.png"};
  EXPECT_EQ(WaitForRuns(log, all), all);
}

TEST_F(OpenWithMenus, AFileNoApplicationOpensGetsOnlyOther) {
  const std::string odd = folder + "/data.vtest-unknown-kind";
  // The length is given because the first byte is zero: taken as a plain C string, the content
  // would be empty.
  testsupport::WriteFile(odd, std::string("\x00\x01\x02", 3));
  TOpenWithApplicationMenu *menu = MenuFor({odd});
  EXPECT_EQ(Ours(menu), std::vector<std::string>{"Other..."});
}

TEST_F(OpenWithMenus, OtherAsksForADesktopEntryWithTheCountAndOpensEveryFileWithIt) {
  std::string message;
  // Stands in for the user: it runs while the item's action has the panel open, checks how the
  // panel was set up and answers it.
  NSOpenPanelSetResponderForTesting([&](NSOpenPanel *panel) {
    message = MenuText(panel->message());
    EXPECT_FALSE(panel->canChooseDirectories());
    EXPECT_FALSE(panel->allowsMultipleSelection());
    EXPECT_EQ(MenuText(static_cast<NSString *>(panel->allowedFileTypes()->objectAtIndex(0))), "desktop");
    // Viewer claims PNG files only, yet it is chosen for a PDF as well. The user's choice counts,
    // not the types the entry lists.
    panel->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(S(apps + "/vtest-viewer.desktop"))));
    return NSModalResponseOK;
  });
  TOpenWithApplicationMenu *two = MenuFor({folder + "/paper.pdf", folder + "/picture.png"});
  // "Other..." is the last item, wherever the machine's own applications stand.
  two->itemAtIndex(two->numberOfItems() - 1)->performAction();
  EXPECT_EQ(message, "Choose an application to open 2 documents");
  const std::multiset<std::string> both = {folder + "/paper.pdf", folder + "/picture.png"};
  EXPECT_EQ(WaitForRuns(log, both), both);

  NSOpenPanelSetResponderForTesting([&](NSOpenPanel *panel) {
    message = MenuText(panel->message());
    return NSModalResponseCancel;
  });
  TOpenWithApplicationMenu *one = MenuFor({text});
  one->itemAtIndex(one->numberOfItems() - 1)->performAction();
  EXPECT_EQ(message, "Choose an application to open the document \"-n\nnote.txt\"");
  usleep(100000);  // nothing to wait on: a moment in which a run would show
  // The log still holds the two runs from the first half, so an unchanged set means that
  // cancelling added none.
  EXPECT_EQ(Runs(testsupport::ReadFile(log)), both) << "a cancelled panel opens nothing";
}

TEST_F(OpenWithMenus, TwinsShowTheirVersionsAndASingleCopyItsNameAlone) {
  for (const char *place : {"first", "second", "third"}) {
    // The first two bundles share the name Tool.app in different folders, and the third is the
    // only Solo.app. Each gets its folder's name as its version, so a title shows which bundle it
    // was made for.
    const std::string bundle = folder + "/" + place + (std::string(place) == "third" ? "/Solo.app" : "/Tool.app");
    fs::create_directories(bundle + "/Contents");
    testsupport::WriteFile(bundle + "/Contents/Info.plist",
                           std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>CFBundleShortVersionString</key><string>") +
                               place + "</string></dict></plist>\n");
  }
  NSURL *first = NSURL::fileURLWithPath(S(folder + "/first/Tool.app"));
  NSURL *second = NSURL::fileURLWithPath(S(folder + "/second/Tool.app"));
  NSURL *solo = NSURL::fileURLWithPath(S(folder + "/third/Solo.app"));
  NSArray *offered = NSArray::arrayWithObjects({first, second, solo});
  // Whether a version is added depends on the other URLs offered: for this one, second/Tool.app
  // makes it a twin.
  const std::string a = MenuText(TOpenWithApplicationMenu::titleStringForURL(first, offered));
  const std::string b = MenuText(TOpenWithApplicationMenu::titleStringForURL(second, offered));
  const std::string c = MenuText(TOpenWithApplicationMenu::titleStringForURL(solo, offered));
  EXPECT_NE(a.find(" (first)"), std::string::npos) << a;
  EXPECT_NE(b.find(" (second)"), std::string::npos) << b;
  EXPECT_EQ(c.find('('), std::string::npos) << c;
  // Desktop entries carry no version: twins show their names alone.
  fs::create_directories(folder + "/copy");
  fs::copy_file(apps + "/vtest-coder.desktop", folder + "/copy/vtest-coder.desktop");
  NSURL *entry = NSURL::fileURLWithPath(S(apps + "/vtest-coder.desktop"));
  NSArray *twins = NSArray::arrayWithObjects({entry, NSURL::fileURLWithPath(S(folder + "/copy/vtest-coder.desktop"))});
  EXPECT_EQ(MenuText(TOpenWithApplicationMenu::titleStringForURL(entry, twins)), "Coder");
}

// An application whose delegate leaves some paths out of folder menus.
class ExcludingDelegate : public NSApplicationDelegate, public TFileSystemExcludePaths {
 public:
  NSArray *fileSystemExcludePaths() override { return excluded; }
  // Held as a bare pointer; the array comes from a convenience constructor, so the fixture's pool
  // has to outlast its use.
  NSArray *excluded = nullptr;
};

// The scratch folder has three entries a menu may show: b.txt, the file with a dash and a newline
// in its name, and sub. The hidden file and secret.txt, excluded through the delegate, have to
// stay out of every listing.
class FolderMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::MakeScratchFolder("folder menu");
    testsupport::WriteFile(root + "/b.txt", "b");
    testsupport::WriteFile(root + "/.hidden", "h");
    testsupport::WriteFile(root + "/-dash\nline.txt", "d");
    testsupport::WriteFile(root + "/secret.txt", "s");
    fs::create_directories(root + "/sub/deeper");
    testsupport::WriteFile(root + "/sub/inner.txt", "i");
    // The application object is shared by all tests, so its delegate is remembered here and put
    // back in TearDown.
    previous = NSApplication::sharedApplication()->delegate();
    delegate.excluded = NSArray::arrayWithObject(S(root + "/secret.txt"));
    NSApp->setDelegate(&delegate);
  }
  void TearDown() override { NSApp->setDelegate(previous); }

  NSAutoreleasePool pool;
  std::string root;
  ExcludingDelegate delegate;
  NSApplicationDelegate *previous = nullptr;
};

// Opens the menu and waits for the listing the worker makes.
void Open(TFolderMenu *menu) {
  // Opening merely starts the listing. The main thread has to be served until isListing turns
  // false, and before that the menu holds just its placeholder.
  menu->menuWillOpen(menu);
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([menu] { return !menu->isListing(); }));
}

TEST_F(FolderMenus, ARootMenuListsVisibleEntriesBetweenSeparatorsAndFillsOnce) {
  TFolderMenu *menu = new TFolderMenu(S(root), true);
  menu->setShowOpenInFinder(true);
  EXPECT_EQ(menu->numberOfItems(), 0) << "filled when it opens";
  menu->menuWillOpen(menu);
  EXPECT_EQ(Lines(menu), (std::vector<std::string>{"Loading..."})) << "while the worker lists";
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([menu] { return !menu->isListing(); }));
  std::vector<std::string> lines = Lines(menu, true);
  // A separator, three entries, a second separator and the file manager's line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "-");
  EXPECT_EQ(lines[4], "-");
  EXPECT_EQ(lines[5], "Open in File Manager > " + root);
  // Compared as a set, since this test leaves the order of the entries open.
  const std::set<std::string> entries(lines.begin() + 1, lines.begin() + 4);
  EXPECT_EQ(entries, (std::set<std::string>{"b.txt > " + root + "/b.txt", "-dash\nline.txt > " + root +
                                                "/-dash\nline.txt",
                                            "sub > " + root + "/sub"}));

  // Opened again, nothing changes, even when the folder did.
  testsupport::WriteFile(root + "/later.txt", "l");
  menu->menuWillOpen(menu);
  // The new file stays out because a menu is filled the first time it opens and not again.
  EXPECT_EQ(Lines(menu, true), lines);

  // The subfolder is a submenu of the same kind, filled when it opens, with
  // no separators of its own.
  NSMenuItem *sub = menu->itemAtIndex(menu->indexOfItemWithRepresentedObject(S(root + "/sub")));
  auto *submenu = static_cast<TFolderMenu *>(sub->submenu());
  ASSERT_NE(submenu, nullptr);
  EXPECT_FALSE(submenu->isRoot());
  EXPECT_EQ(submenu->numberOfItems(), 0);
  Open(submenu);
  const std::vector<std::string> inner = Lines(submenu);
  EXPECT_EQ(std::set<std::string>(inner.begin(), inner.end()), (std::set<std::string>{"deeper", "inner.txt"}));
  NSMenuItem *file = submenu->itemAtIndex(submenu->indexOfItemWithRepresentedObject(S(root + "/sub/inner.txt")));
  EXPECT_EQ(file->submenu(), nullptr);
  // The menu that lists a file also handles the choice, here the submenu and not its parent.
  EXPECT_EQ(file->target(), submenu);
  menu->release();
}

TEST_F(FolderMenus, AnEmptyFolderAndAMenuItemWithoutOpenInFinder) {
  const std::string empty = testsupport::MakeScratchFolder("empty");
  TFolderMenu *menu = new TFolderMenu(S(empty), true);
  menu->setShowOpenInFinder(true);
  Open(menu);
  // With no entries there is one separator instead of two, so no empty group shows.
  EXPECT_EQ(Lines(menu), (std::vector<std::string>{"-", "Open in File Manager"}));
  menu->release();

  NSMenuItem *item = TFolderMenu::menuItemWithFolder(S(root), S("Stuff"));
  EXPECT_EQ(MenuText(item->title()), "Stuff");
  // The item has nothing to do when chosen; it just carries the submenu.
  EXPECT_TRUE(item->action().isNull());
  auto *submenu = static_cast<TFolderMenu *>(item->submenu());
  EXPECT_TRUE(submenu->isRoot());
  EXPECT_FALSE(submenu->showOpenInFinder());
  Open(submenu);
  // The separators go together with the file manager's line, so even a root menu holds bare
  // entries when that line is switched off.
  EXPECT_EQ(submenu->numberOfItems(), 3) << "the three visible entries, nothing else";
}

TEST_F(FolderMenus, AnUnreadableFolderListsNothingAndAlertsOnceTheMenuHasClosed) {
  // This folder was not created, so the listing fails whatever rights the user running the tests
  // has.
  TFolderMenu *menu = new TFolderMenu(S(root + "/gone"), true);
  menu->setShowOpenInFinder(true);
  // In place before the menu opens, so that an alert is counted whenever it comes.
  testsupport::AlertAnswerer alerts;
  menu->menuWillOpen(menu);
  EXPECT_EQ(alerts.shown, 0) << "no alert while the menu opens";
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([menu] { return !menu->isListing(); }));
  // A failed listing still ends and removes the placeholder, leaving the same lines as an empty
  // folder.
  EXPECT_EQ(Lines(menu), (std::vector<std::string>{"-", "Open in File Manager"}));
  // One pass in the default mode lets the waiting alert appear.
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  EXPECT_EQ(alerts.shown, 1) << "the alert came after the listing, in the default mode (a menu's tracking holds it)";
  EXPECT_NE(alerts.lastText.find("No such file"), std::string::npos) << alerts.lastText;
  menu->release();
}

TEST_F(FolderMenus, AFolderOfManyEntriesListsTheFirstAndSaysHowManyMore) {
  const std::string many = testsupport::MakeScratchFolder("many");
  // The maximum is 100, as the last name shown is "file 0099", so this makes 250 files and leaves
  // 150 unlisted.
  const int count = int(TFolderMenu::kMaximumEntries) + 150;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The leading zeros make the order by name the same as the order by number.
    std::snprintf(name, sizeof name, "file %04d", i);
    testsupport::WriteFile(many + "/" + name, "");
  }
  for (bool root : {true, false}) {
    SCOPED_TRACE(root ? "root" : "submenu");
    TFolderMenu *menu = new TFolderMenu(S(many), root);
    menu->setShowOpenInFinder(root);
    Open(menu);
    const std::vector<std::string> lines = Lines(menu);
    // A root menu opens with a separator, which moves its first entry to index 1.
    const size_t first = root ? 1 : 0;
    // The 3 are a separator, the line with the count and the file manager's line: 104 lines for a
    // root menu and 103 for a submenu.
    ASSERT_EQ(lines.size(), first + TFolderMenu::kMaximumEntries + 3);
    EXPECT_EQ(lines[first], "file 0000");
    EXPECT_EQ(lines[first + TFolderMenu::kMaximumEntries - 1], "file 0099") << "the first in name order";
    EXPECT_EQ(lines[lines.size() - 3], "-");
    EXPECT_EQ(lines[lines.size() - 2], "...and 150 other items");
    EXPECT_FALSE(menu->itemAtIndex(NSInteger(lines.size() - 2))->isEnabled());
    // Present in the submenu too, where showOpenInFinder is false: a cut-off list adds the line
    // regardless, as the way to the remaining files.
    EXPECT_EQ(lines.back(), "Open in File Manager") << "the rest is for the file manager";
    EXPECT_EQ(MenuText(menu->itemAtIndex(NSInteger(lines.size() - 1))->representedObject()->as<NSString>()), many);
    menu->release();
  }
}

TEST(PathComponentMenu, ListsTheFoldersOfAPathDeepestFirst) {
  NSAutoreleasePool pool;
  const std::string root = testsupport::MakeScratchFolder("path menu");
  fs::create_directories(root + "/a/b");
  // Unlike the folder menu, this one has its items as soon as it is constructed.
  NSPathComponentMenu *menu = new NSPathComponentMenu(S(root + "/a/b"));
  std::vector<std::string> paths;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    paths.push_back(MenuText(menu->itemAtIndex(i)->representedObject()->as<NSString>()));
  // At least b, a, the scratch folder and "/"; the folders between those last two depend on where
  // the scratch folder lies.
  ASSERT_GE(paths.size(), 4u);
  EXPECT_EQ(paths[0], root + "/a/b");
  EXPECT_EQ(paths[1], root + "/a");
  EXPECT_EQ(paths.back(), "/");
  EXPECT_EQ(MenuText(menu->itemAtIndex(0)->title()), "b");
  EXPECT_EQ(menu->itemAtIndex(0)->target(), menu);
  menu->release();
}

}  // namespace
