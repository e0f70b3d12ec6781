/*
 * Runs the folder-access requests against scripted answers, so no panel or alert waits for a user.
 * The fixture marks the process as sandboxed, clears the stored bookmarks and installs a panel
 * responder and an alert runner that take their answers from two queues and record what was shown.
 * The tests then check three kinds of result: the returned success, the bookmarks kept in the user
 * defaults, and the access counts. Bookmarks live either in a registry keyed by path or under a
 * defaults key that the caller names. Tests fill the queues before the request that uses them.
 */
#include "SandboxUtilities.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <Foundation/NSUserDefaults.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>

#include "NSStringUtilities.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "Testing/SandboxUtilitiesTesting.h"

using namespace SandboxUtilities;

namespace {

// The cast is unchecked, so only strings may be passed. A null object becomes visible text, which
// makes a failed comparison readable instead of crashing.
std::string SandboxText(const NSObject *text) {
  return text ? std::string(static_cast<const NSString *>(text)->UTF8String()) : std::string("(nil)");
}

NSUserDefaults *Defaults() { return NSUserDefaults::standardUserDefaults(); }

// Answers the panels and alerts that the requests show, in order.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The requests take the process as sandboxed while this variable is set. Without it they
    // succeed at once and store nothing, and most tests here would check nothing.
    setenv("APP_SANDBOX_CONTAINER_ID", "test", 1);
    // The standard defaults are shared by the tests in this process, so entries from an earlier
    // test would answer a request before any panel is shown.
    Defaults()->removeObjectForKey(S("ApplicationBookmarks"));
    Defaults()->removeObjectForKey(S("DataFolder"));
    root = testsupport::MakeScratchFolder("sandbox");
    NSOpenPanelSetResponderForTesting([this](NSOpenPanel *panel) -> NSModalResponse {
      // The panel is retained because tests read its title and message after the request has
      // returned. TearDown releases it.
      panels.push_back(static_cast<NSOpenPanel *>(panel->retain()));
      // An empty queue cancels, so a panel that a test did not expect ends at once and still shows
      // up in the recorded list.
      if (choices.empty()) return NSModalResponseCancel;
      const std::string choice = choices.front();
      choices.pop_front();
      if (choice.empty()) return NSModalResponseCancel;
      // The chosen folder is made only now, so a test can choose one that did not exist when the
      // request began. If it already exists, mkdir fails and the folder is used as it is.
      mkdir(choice.c_str(), 0755);
      panel->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(S(choice))));
      return NSModalResponseOK;
    });
    SetAlertRunner([this](NSAlert *alert) {
      alerts.push_back(SandboxText(alert->messageText()));
      // Without a queued answer the second button is pressed, which gives up. The first button
      // asks for another try, so a test that wants one must queue it.
      const NSModalResponse answer = alertAnswers.empty() ? NSAlertSecondButtonReturn : alertAnswers.front();
      if (!alertAnswers.empty()) alertAnswers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    // Both handlers capture this fixture, so they must be removed before it is destroyed, or a
    // later panel or alert would call into a dead object.
    NSOpenPanelSetResponderForTesting(nullptr);
    SetAlertRunner(nullptr);
    for (NSOpenPanel *panel : panels) panel->release();
  }
  std::string Folder(const std::string &name) {
    const std::string path = root + "/" + name;
    mkdir(path.c_str(), 0755);
    return path;
  }
  NSDictionary *Registry() { return Defaults()->dictionaryForKey(S("ApplicationBookmarks")); }

  std::string root;
  std::deque<std::string> choices;  // "" cancels
  std::deque<NSModalResponse> alertAnswers;
  std::vector<NSOpenPanel *> panels;
  std::vector<std::string> alerts;
};

// The folder does not exist, so success here comes only from being outside the sandbox and not
// from finding the folder.
TEST_F(SandboxTest, OutsideTheSandboxEveryRequestSucceedsAndNothingIsStored) {
  unsetenv("APP_SANDBOX_CONTAINER_ID");
  const std::string missing = root + "/missing";
  EXPECT_TRUE(StartAccessingBookmark(S(missing)));
  EXPECT_TRUE(StartAccessingBookmark(S(missing), true));
  EXPECT_TRUE(StartAccessingBookmark(S(missing), "DataFolder"));
  EXPECT_TRUE(RequestDirectoryAccessOutsideContainer(S(missing)));
  EXPECT_TRUE(RequestDirectoryAccessOutsideContainer(S(missing), "DataFolder", true));
  EXPECT_EQ(Registry(), nullptr);
  EXPECT_EQ(Defaults()->objectForKey(S("DataFolder")), nullptr);
  EXPECT_TRUE(panels.empty());
}

TEST_F(SandboxTest, TheRegistryKeepsPathsAsGivenAndFirstEntriesWin) {
  const std::string folder = Folder("Stacks");
  const std::string other = Folder("Other");
  EXPECT_EQ(SandboxText(RegisterPath(S(folder + "/"))), folder + "/");
  // The key is the path exactly as given, so the same folder with and without a final slash makes
  // two entries. The third call repeats the first key with a bookmark to another folder and is
  // ignored, which leaves two entries and the first bookmark in place.
  RegisterBookmark(S(folder), NSStringBookmarkUtilities::bookmarkData(S(folder)));
  RegisterBookmark(S(folder + "/"), NSStringBookmarkUtilities::bookmarkData(S(folder)));
  RegisterBookmark(S(folder), NSStringBookmarkUtilities::bookmarkData(S(other)));
  ASSERT_NE(Registry(), nullptr);
  EXPECT_EQ(Registry()->count(), 2u);
  NSURL *url = NSDataBookmarkUtilities::startAccessingBookmarkURL(GetRegisteredBookmark(S(folder)));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(SandboxText(url->path()), folder);
  EXPECT_EQ(GetRegisteredBookmark(S(root + "/none")), nullptr);
}

TEST_F(SandboxTest, StartingAccessRegistersExistingFoldersOnce) {
  const std::string folder = Folder("Documents");
  // Counts are compared with a starting value because only the change matters. Each successful
  // start adds one, even for a folder already registered, and starting all bookmarks adds one more
  // for the single registered folder.
  const int before = NSDataBookmarkUtilities::accessCount(S(folder));
  EXPECT_TRUE(StartAccessingBookmark(S(folder)));
  EXPECT_NE(GetRegisteredBookmark(S(folder)), nullptr);
  EXPECT_TRUE(StartAccessingBookmark(S(folder)));
  EXPECT_EQ(NSDataBookmarkUtilities::accessCount(S(folder)), before + 2);
  StartAccessingBookmarks();
  EXPECT_EQ(NSDataBookmarkUtilities::accessCount(S(folder)), before + 3);
  EXPECT_FALSE(StartAccessingBookmark(nullptr));
  EXPECT_FALSE(RequestDirectoryAccessOutsideContainer(nullptr));
  // Without the flag that allows a panel, a missing folder fails quietly, which the empty panel
  // list confirms.
  EXPECT_FALSE(StartAccessingBookmark(S(root + "/missing")));
  EXPECT_TRUE(panels.empty());
}

// A located folder is accepted only when it is the folder asked for.
TEST_F(SandboxTest, LocatingAnotherFolderShowsTheLocationErrorAndStoresNothing) {
  const std::string wanted = root + "/Wanted";
  // One wrong choice is queued and no alert answer, so the error alert is dismissed and the
  // request fails after a single alert.
  choices = {root + "/Elsewhere"};
  EXPECT_FALSE(StartAccessingBookmark(S(wanted), true));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("The location you selected ("), std::string::npos);
  EXPECT_NE(alerts[0].find("Elsewhere) does the match the folder "), std::string::npos);
  EXPECT_EQ(GetRegisteredBookmark(S(wanted)), nullptr);

  // Try again, and this time the folder asked for.
  alerts.clear();
  // The first panel picks the wrong folder, the alert answers try again, and the second panel
  // picks the right one. One alert in total shows that the second choice was accepted.
  choices = {root + "/Elsewhere", wanted};
  alertAnswers = {NSAlertFirstButtonReturn};
  EXPECT_TRUE(RequestDirectoryAccessOutsideContainer(S(wanted)));
  EXPECT_EQ(alerts.size(), 1u);
  NSURL *url = NSDataBookmarkUtilities::startAccessingBookmarkURL(GetRegisteredBookmark(S(wanted)));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(SandboxText(url->path()), wanted);

  // A cancelled panel answers false.
  choices = {""};
  EXPECT_FALSE(StartAccessingBookmark(S(root + "/Never"), true));
}

TEST_F(SandboxTest, LocatePanelSettingsAndMessage) {
  NSOpenPanel *panel = LocateDirectoryPanel(S(root + "/Pictures"));
  EXPECT_FALSE(panel->canChooseFiles());
  EXPECT_TRUE(panel->canChooseDirectories());
  EXPECT_FALSE(panel->allowsMultipleSelection());
  EXPECT_FALSE(panel->canCreateDirectories());
  EXPECT_TRUE(panel->treatsFilePackagesAsDirectories());
  EXPECT_EQ(SandboxText(panel->title()), "Locate Folder");
  EXPECT_EQ(SandboxText(panel->prompt()), "Choose");
  // Only this part of the message is searched for, because other text comes before it.
  EXPECT_NE(SandboxText(panel->message()).find(" doesn't have access to the folder \"Pictures\" which is outside the sandbox. "
                                       "You will only need to locate the folder once."),
            std::string::npos);
  // The panel opens in the parent of the folder asked for, so the user sees that folder as an item
  // to choose.
  EXPECT_EQ(SandboxText(panel->directoryURL()->path()), root);
}

TEST_F(SandboxTest, KeyedAccessStoresRelinquishesAndAsks) {
  const std::string folder = Folder("Data");
  EXPECT_TRUE(StartAccessingBookmark(S(folder), "DataFolder"));
  ASSERT_NE(Defaults()->dataForKey(S("DataFolder")), nullptr);
  // The count is read after the first start. Asking again for the same key must leave it
  // unchanged, and giving up access must lower it by one and remove the stored bookmark.
  const int started = NSDataBookmarkUtilities::accessCount(S(folder));
  EXPECT_TRUE(RequestDirectoryAccessOutsideContainer(S(folder), "DataFolder", true));
  EXPECT_EQ(NSDataBookmarkUtilities::accessCount(S(folder)), started);  // one stopped, one started
  RelinquishDirectoryAccess("DataFolder");
  EXPECT_EQ(Defaults()->dataForKey(S("DataFolder")), nullptr);
  EXPECT_EQ(NSDataBookmarkUtilities::accessCount(S(folder)), started - 1);

  // Without a folder at the path the user is asked; cancelling stores nothing.
  choices = {""};
  EXPECT_FALSE(RequestDirectoryAccessOutsideContainer(S(root + "/Gone"), "DataFolder"));
  EXPECT_EQ(Defaults()->dataForKey(S("DataFolder")), nullptr);
  // This one panel is the only one in the whole test: the requests for the existing folder did not
  // ask.
  EXPECT_EQ(panels.size(), 1u);
}

TEST_F(SandboxTest, TitledRequestAsksOnceAndKeepsTheChoice) {
  const std::string start = Folder("Start");
  choices = {""};
  EXPECT_FALSE(RequestDirectoryAccess(S(start), S("Desktop Pictures"), S("Choose the pictures folder"), "DataFolder"));
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(SandboxText(panels[0]->title()), "Desktop Pictures");
  EXPECT_EQ(SandboxText(panels[0]->message()), "Choose the pictures folder");
  // This panel opens in the start folder itself, unlike the locate panel, which opens in the
  // parent.
  EXPECT_EQ(SandboxText(panels[0]->directoryURL()->path()), start);
  choices = {root + "/Pictures"};
  EXPECT_TRUE(RequestDirectoryAccess(S(start), S("Desktop Pictures"), S("m"), "DataFolder"));
  // The queue is empty by now, so another panel would cancel and make this request fail. It
  // succeeds from the bookmark stored by the call before, and the panel count stays at 2.
  EXPECT_TRUE(RequestDirectoryAccess(S(start), S("Desktop Pictures"), S("m"), "DataFolder"));
  EXPECT_EQ(panels.size(), 2u);
  NSURL *url = NSDataBookmarkUtilities::startAccessingBookmarkURL(Defaults()->dataForKey(S("DataFolder")));
  EXPECT_EQ(SandboxText(url->path()), root + "/Pictures");
}

TEST(SandboxPaths, TildeExpandsToThePasswordDatabaseHomeOnlyAtTheStart) {
  // The home folder comes from the password database because HOME can point into the container of
  // a sandboxed process.
  const std::string home = getpwuid(getuid())->pw_dir;
  const struct {
    std::string in, out;
  } cases[] = {
      {"~/Library/Data", home + "/Library/Data"},
      {"~", home},
      {"/tmp/~odd/~", "/tmp/~odd/~"},
      {"~other/x", "~other/x"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(SandboxText(ExpandTildeInPathForSystemUser(S(c.in))), c.out) << c.in;
  // Paths are compared after ".." and a final slash are resolved, so two spellings of one folder
  // match. A null path does not match a real one.
  EXPECT_TRUE(ComparePathsForSandbox(S("/a/b/../c/"), S("/a/c")));
  EXPECT_FALSE(ComparePathsForSandbox(S("/a/b"), S("/a/c")));
  EXPECT_FALSE(ComparePathsForSandbox(nullptr, S("/a/c")));
}

}  // namespace
