// Smart folder items: their defaults and archive, the search command's
// argument vector for the criteria, the bundled command run for real on a
// query with quotes, and the result popover on the virtual clock with the
// command's lines written by the test (reload pacing, the 10,000 cap, no
// results, closing during a silent search), its categories and list style,
// and the criteria popover.

#include <gtest/gtest.h>

#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTokenField.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <AppKit/Testing/NSProgressIndicatorTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "GridViewTestAccess.h"
#include "PopoverDockFixture.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "Popovers/TSmartFolderViewerController.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "UNIXUtilities.h"
#include "Items/USmartFolderItem.h"

// The folders a smart folder searches, which its own code alone uses
// otherwise.
class TSmartFolderItemTestAccess {
 public:
  static std::vector<std::string> GetSearchLocations(TSmartFolderItem *item) { return item->GetSearchLocations(); }
};

// The result popover's grid, controls and query state, and the criteria
// popover's controls, which their own code alone uses otherwise.
class TSmartFolderViewerControllerTestAccess {
 public:
  using Viewer = TSmartFolderViewerController;
  static constexpr int kMaximumResults = Viewer::kMaximumResults;
  static int32_t convertedShowMatches(int32_t value) { return Viewer::convertedShowMatches(value); }
  static TFileGridView *fileGridView(Viewer *v) { v->view(); return v->fileGridView_; }
  static NSPopover *popover(const Viewer *v) { return v->popover_; }
  static NSSegmentedControl *iconStyleControl(Viewer *v) { v->view(); return v->iconStyleControl_; }
  static CGSize gridSize(const Viewer *v) { return v->gridSize_; }
  static bool isQueryFinished(const Viewer *v) { return v->queryFinished_; }
  static bool isShowingResults(const Viewer *v) { return v->showingResults_; }
  static int importTotal(const Viewer *v) { return v->importTotal_.load(); }
  // Results the query thread found that the main thread has not taken yet.
  static size_t queuedCount(Viewer *v) {
    std::lock_guard guard(v->queueLock_);
    return v->queue_.size();
  }
  static int reloadCount(const Viewer *v) { return v->reloadCount_; }
  static pid_t queryProcess(const Viewer *v) { return v->queryPid_; }
  // Whether a timer waits for the next reload of the results.
  static bool isReloadPending(const Viewer *v) { return v->reloadTimer_ != nullptr; }
  static TLoadingProgressViewController *loading(const Viewer *v) { return v->loading_; }
  // Imports the path as the query thread would, on the calling thread.
  static void importFile(Viewer *v, NSString *path) { v->importFile(path); }
};

class TSmartFolderInfoControllerTestAccess {
 public:
  using Info = TSmartFolderInfoController;
  static NSTextField *nameField(Info *i) { i->view(); return i->nameField_; }
  static NSTextField *searchField(Info *i) { i->view(); return i->searchField_; }
  static NSPopUpButton *whereButton(Info *i) { i->view(); return i->whereButton_; }
  static NSPopUpButton *kindButton(Info *i) { i->view(); return i->kindButton_; }
  static NSTokenField *extensionsTokenField(Info *i) { i->view(); return i->extensionsTokenField_; }
  static NSPopUpButton *matchesButton(Info *i) { i->view(); return i->matchesButton_; }
  static NSPopUpButton *modifiedTimeButton(Info *i) { i->view(); return i->modifiedTimeButton_; }
  static NSTextField *modifiedIntervalsField(Info *i) { i->view(); return i->modifiedIntervalsField_; }
};

namespace fs = std::filesystem;

namespace smartfoldertest {

using ViewerAccess = TSmartFolderViewerControllerTestAccess;
using InfoAccess = TSmartFolderInfoControllerTestAccess;

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }
std::string SmartText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

NSArray *Strings(std::initializer_list<const char *> texts) {
  NSMutableArray *array = NSMutableArray::array();
  for (const char *text : texts) array->addObject(S(text));
  return array;
}

// A smart folder whose search runs the command the test gives.
class ScriptedSmartFolder : public TSmartFolderItem {
  TOBJECT_CLASS(ScriptedSmartFolder, TSmartFolderItem)
 public:
  std::vector<std::string> command;
  std::vector<std::string> GetSearchCommand() override { return command; }
};
TOBJECT_IMPLEMENT(ScriptedSmartFolder)

bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// ---- The item and its command --------------------------------------------------------------------------

TEST(SmartFolderItems, ANewFolderAndDecodedStylesTakeTheirDefaults) {
  NSAutoreleasePool pool;
  TSmartFolderItem *item = TSmartFolderItem::Create();
  EXPECT_EQ(item->GetStyle(), 2);
  EXPECT_EQ(item->GetShowMatches(), 6);
  EXPECT_EQ(item->GetIconSize(), 32);
  EXPECT_EQ(SmartText(item->GetPath()), "/");
  EXPECT_EQ(SmartText(item->GetDisplayName()), "Untitled");
  EXPECT_FALSE(item->IsCommandValid());
  EXPECT_FALSE(item->HandleAcceptDrag(nullptr));
  item->SetQuery(S("it's"));
  item->SetExtensions(Strings({"pdf"}));
  item->SetSearchDirectory(S("/srv/files"));
  item->SetLocation(100);
  item->SetModificationDateUnit(3);
  item->SetModificationDateValue(2);
  item->SetName(S("Papers"));
  TArchiver *archive = item->CopyArchive();
  item->Release();
  for (int style : {1, 2, 5}) {
    archive->SetIntegerValue("style", style);
    archive->SetIntegerValue("iconSize", 0);
    auto *back = dynamic_cast<TSmartFolderItem *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetStyle(), style == 5 ? 2 : style) << style;
    EXPECT_EQ(back->GetIconSize(), 32);
    EXPECT_EQ(SmartText(back->GetQuery()), "it's");
    EXPECT_EQ(SmartText(back->GetDisplayName()), "Papers");
    EXPECT_EQ(SmartText(back->GetSearchDirectory()), "/srv/files");
    EXPECT_EQ(back->GetLocation(), 100);
    EXPECT_EQ(back->GetModificationDateUnit(), 3);
    EXPECT_EQ(back->GetModificationDateValue(), 2);
    ASSERT_EQ(back->GetExtensions()->count(), 1u);
    back->Release();
  }
  archive->Release();
}

TEST(SmartFolderItems, TheCommandIsAnArgumentVectorOfTheCriteria) {
  NSAutoreleasePool pool;
  const std::string any = "(kMDItemDisplayName == \"*\"c)";
  const std::string week = "(kMDItemDateAdded >= $time.this_week(-1) || kMDItemContentModificationDate >= "
                           "$time.this_week(-1) || kMDItemLastUsedDate >= $time.this_week(-1))";
  const struct {
    const char *what;
    std::function<void(TSmartFolderItem *)> set;
    bool valid;
    std::string expression;
  } cases[] = {
      {"nothing", [](TSmartFolderItem *) {}, false, any},
      {"words", [](TSmartFolderItem *i) { i->SetQuery(S("report")); }, true, "(kMDItemDisplayName == \"*report*\"c)"},
      {"two extensions",
       [](TSmartFolderItem *i) { i->SetExtensions(Strings({"pdf", "txt"})); }, true,
       "((kMDItemDisplayName == \"*.pdf\"c) || (kMDItemDisplayName == \"*.txt\"c))"},
      {"words and an extension",
       [](TSmartFolderItem *i) {
         i->SetQuery(S("tax"));
         i->SetExtensions(Strings({"pdf"}));
       },
       true, "(kMDItemDisplayName == \"*tax*.pdf\"c)"},
      {"a kind of two types", [](TSmartFolderItem *i) { i->SetKind(3); }, true,
       any + " && ((kMDItemContentTypeTree == \"public.text\") || (kMDItemContentTypeTree == \"com.apple.rtfd\"))"},
      {"a date", [](TSmartFolderItem *i) {
         i->SetModificationDateUnit(2);
         i->SetModificationDateValue(1);
       },
       true, any + " && " + week},
      {"a date of no units", [](TSmartFolderItem *i) { i->SetModificationDateUnit(2); }, false, any},
      {"units without a unit", [](TSmartFolderItem *i) { i->SetModificationDateValue(3); }, true, any},
      {"everything",
       [](TSmartFolderItem *i) {
         i->SetQuery(S("a"));
         i->SetKind(8);
         i->SetModificationDateUnit(2);
         i->SetModificationDateValue(1);
       },
       true, "(kMDItemDisplayName == \"*a*\"c) && ((kMDItemContentTypeTree == \"public.movie\")) && " + week},
      {"extensions and a date",
       [](TSmartFolderItem *i) {
         i->SetExtensions(Strings({"png", "jpg"}));
         i->SetModificationDateUnit(1);
         i->SetModificationDateValue(2);
       },
       true,
       "((kMDItemDisplayName == \"*.png\"c) || (kMDItemDisplayName == \"*.jpg\"c)) && (kMDItemDateAdded >= "
       "$time.today(-2) || kMDItemContentModificationDate >= $time.today(-2) || kMDItemLastUsedDate >= "
       "$time.today(-2))"},
      {"quotes and a command", [](TSmartFolderItem *i) { i->SetQuery(S("a'b\"c $(touch x)\\")); }, true,
       "(kMDItemDisplayName == \"*a'b\\\"c $(touch x)\\\\*\"c)"},
  };
  for (const auto &c : cases) {
    TSmartFolderItem *item = TSmartFolderItem::Create();
    item->SetLocation(100);
    item->SetSearchDirectory(S("/srv/my \"files\""));
    c.set(item);
    EXPECT_EQ(item->IsCommandValid(), c.valid) << c.what;
    const std::vector<std::string> command = item->GetSearchCommand();
    ASSERT_EQ(command.size(), 5u) << c.what;
    EXPECT_EQ(fs::path(command[0]).filename(), "mdfind");
    EXPECT_EQ(command[1], "-0") << "paths end in NUL bytes";
    EXPECT_EQ(command[2], "-onlyin");
    EXPECT_EQ(command[3], "/srv/my \"files\"") << "the folder as it is";
    EXPECT_EQ(command[4], c.expression) << c.what;
    item->Release();
  }
}

TEST(SmartFolderItems, LocationsNameTheFoldersSearched) {
  NSAutoreleasePool pool;
  const char *saved = getenv("XDG_DATA_DIRS");
  const std::string keep = saved ? saved : "";
  setenv("XDG_DATA_DIRS", "/opt/apps/share:/usr/share/", 1);
  TSmartFolderItem *item = TSmartFolderItem::Create();
  const struct {
    int32_t location;
    std::vector<std::string> folders;
  } cases[] = {
      {0, {"/"}},
      {1, {getenv("HOME")}},
      {2, {"/opt/apps/share/applications", "/usr/share/applications"}},
      {100, {"/chosen"}},
      {-1, {"/chosen"}},
  };
  item->SetSearchDirectory(S("/chosen"));
  for (const auto &c : cases) {
    item->SetLocation(c.location);
    EXPECT_EQ(TSmartFolderItemTestAccess::GetSearchLocations(item), c.folders) << c.location;
  }
  item->SetSearchDirectory(nullptr);
  for (int32_t location : {100, -1}) {
    item->SetLocation(location);
    EXPECT_TRUE(TSmartFolderItemTestAccess::GetSearchLocations(item).empty())
        << "no folder chosen: nothing to search, not \"\"";
  }
  item->SetLocation(2);
  const std::vector<std::string> command = item->GetSearchCommand();
  EXPECT_EQ(std::vector<std::string>(command.begin() + 2, command.end() - 1),
            (std::vector<std::string>{"-onlyin", "/opt/apps/share/applications", "-onlyin", "/usr/share/applications"}));
  for (int32_t location = 3; location <= 8; ++location) {
    item->SetLocation(location);
    ASSERT_EQ(TSmartFolderItemTestAccess::GetSearchLocations(item).size(), 1u);
    EXPECT_EQ(TSmartFolderItemTestAccess::GetSearchLocations(item)[0].rfind(getenv("HOME"), 0), 0u) << location;
  }
  item->Release();
  if (saved) setenv("XDG_DATA_DIRS", keep.c_str(), 1);
  else unsetenv("XDG_DATA_DIRS");
}

// The paths the command prints, each ending in a NUL byte.
std::vector<std::string> FoundPaths(const std::vector<std::string> &command, const std::string &folder) {
  const std::string cwd = fs::current_path();
  fs::current_path(folder);
  UNIXUtilities::ProcessStream stream = UNIXUtilities::ProcessOpenStream(command);
  std::vector<std::string> found;
  for (std::string path; UNIXUtilities::ProcessReadStreamRecord(stream, '\0', path);) found.push_back(path);
  UNIXUtilities::ProcessCloseStream(stream);
  fs::current_path(cwd);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(SmartFolderItems, TheBundledCommandFindsQuotesAndLineFeedsInNamesAndRunsNothing) {
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  const std::string folder = testsupport::MakeScratchFolder("quoted");
  const std::string tricky = "a'b\"c $(touch x)";
  testsupport::WriteFile(folder + "/" + tricky + ".txt", "x\n");
  testsupport::WriteFile(folder + "/two\nlines.txt", "x\n");
  testsupport::WriteFile(folder + "/other.txt", "x\n");
  TSmartFolderItem *item = TSmartFolderItem::Create();
  item->SetLocation(100);
  item->SetSearchDirectory(S(folder));
  item->SetQuery(S(tricky));
  const std::vector<std::string> quoted = item->GetSearchCommand();
  item->SetQuery(S("lines"));
  const std::vector<std::string> lineFeed = item->GetSearchCommand();
  item->Release();
  ASSERT_EQ(access(quoted[0].c_str(), X_OK), 0) << quoted[0];
  EXPECT_EQ(FoundPaths(quoted, folder), (std::vector<std::string>{folder + "/" + tricky + ".txt"}));
  EXPECT_FALSE(fs::exists(folder + "/x")) << "no shell ran the query";
  EXPECT_EQ(FoundPaths(lineFeed, folder), (std::vector<std::string>{folder + "/two\nlines.txt"}))
      << "a line feed is part of the name";
  CFBundleSetMainBundlePath(nullptr);
}

// A search of nothing is no search that found nothing: the command fails
// when it could search none of its folders, not when one of several is
// missing (an applications folder of a data folder that has none).
TEST(SmartFolderItems, TheBundledCommandFailsOnlyWhenItCouldSearchNoFolder) {
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  const std::string folder = testsupport::MakeScratchFolder("searched");
  testsupport::WriteFile(folder + "/report.txt", "x\n");
  const std::string missing = folder + "/missing";
  const struct {
    std::vector<std::string> folders;
    int status;
    size_t found;
  } cases[] = {{{folder}, 0, 1}, {{missing, folder}, 0, 1}, {{missing}, 1, 0}, {{folder + "/report.txt"}, 1, 0}};
  for (const auto &c : cases) {
    std::vector<std::string> command{TSmartFolderItem::SearchCommandPath(), "-0"};
    for (const std::string &searched : c.folders) command.insert(command.end(), {"-onlyin", searched});
    command.push_back("(kMDItemDisplayName == \"*report*\"c)");
    UNIXUtilities::ProcessStream stream = UNIXUtilities::ProcessOpenStream(command);
    size_t found = 0;
    for (std::string path; UNIXUtilities::ProcessReadStreamRecord(stream, '\0', path);) ++found;
    const int32_t status = UNIXUtilities::ProcessCloseStream(stream);
    EXPECT_TRUE(WIFEXITED(status)) << c.folders.front();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.folders.front();
    EXPECT_EQ(found, c.found) << c.folders.front();
  }
  CFBundleSetMainBundlePath(nullptr);
}

// ---- The result popover -------------------------------------------------------------------------------------

class SmartFolderViewers : public popoverdock::PopoverDockTest {
 protected:
  void SetUp() override {
    PopoverDockTest::SetUp();
    folder = testsupport::MakeScratchFolder("found");
    item = ScriptedSmartFolder::Create();
    item->SetQuery(S("x"));
    dock->AppendItem(item);
    item->Release();
    dock->Reposition();
  }
  void TearDown() override {
    if (writer >= 0) close(writer);
    if (TSmartFolderViewerController *viewer = item->GetViewer())
      if (ViewerAccess::popover(viewer)) ViewerAccess::popover(viewer)->close();
    Pass();
    PopoverDockTest::TearDown();
  }
  std::string Write(const std::string &name) {
    testsupport::WriteFile(folder + "/" + name, "x\n");
    return folder + "/" + name;
  }
  // The command reads the lines the test writes into a pipe.
  TSmartFolderViewerController *RunScripted() {
    const std::string fifo = folder + "/lines";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    item->command = {"/bin/cat", fifo};
    TSmartFolderViewerController *viewer = Run();
    writer = open(fifo.c_str(), O_RDWR);
    return viewer;
  }
  TSmartFolderViewerController *Run() {
    item->OpenPopup();
    return item->GetViewer();
  }
  // One path as the search command prints it, ending in a NUL byte.
  void Say(const std::string &line) {
    const std::string text = line + std::string(1, '\0');
    ASSERT_EQ(write(writer, text.data(), text.size()), ssize_t(text.size()));
  }
  // Takes in what the query thread handed over, and runs the timers due.
  static void Serve() {
    NSMainThreadServeCalls();
    Pass();
  }
  // Waits, on the real clock, until the query thread has imported that many
  // and the main thread has taken them in: the thread counts a result before
  // it hands it over, and the reload delays run from the hand-over.
  static bool WaitForImports(TSmartFolderViewerController *viewer, int count) {
    // Generous: a sanitized build on a loaded machine takes seconds per thousand.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    const auto taken = [&] {
      return ViewerAccess::importTotal(viewer) >= count && ViewerAccess::queuedCount(viewer) == 0;
    };
    while (!taken() && std::chrono::steady_clock::now() < deadline) Serve();
    Serve();
    return taken();
  }
  // Moves the virtual clock by ticks of 1/60 s, firing the timers.
  static void Ticks(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      CFClockAdvance(1.0 / 60);
      Serve();
    }
  }
  static int CellCount(TSmartFolderViewerController *viewer, const char *category) {
    TObjectArray *cells = ViewerAccess::fileGridView(viewer)->cellsForCategory(S(category));
    return cells ? int(cells->Count()) : 0;
  }

  std::string folder;
  ScriptedSmartFolder *item = nullptr;
  int writer = -1;
};

// The next timer of the default mode, in seconds from now; a large number
// when none is scheduled.
double NextTimerIn() {
  NSDate *next = NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  return next ? next->timeIntervalSinceNow() : 1e9;
}

TEST_F(SmartFolderViewers, TheFirstResultsShowAfterEightTicksThenEveryThirtyAtMost) {
  // A dock launched by an earlier test of the same process keeps timers of
  // its own; the timers can only tell on the viewer where none run before.
  Ticks(2);
  const bool quietBefore = NextTimerIn() > 0.5;
  TSmartFolderViewerController *viewer = RunScripted();
  ASSERT_NE(viewer, nullptr);
  ASSERT_GE(writer, 0);
  EXPECT_FALSE(ViewerAccess::isShowingResults(viewer)) << "the spinner first";
  // The spinner turns, and shows it; nothing else runs while the search is
  // silent.
  ViewerAccess::loading(viewer)->progressIndicator()->stopAnimation(nullptr);
  Ticks(2);
  if (quietBefore) {
    EXPECT_GT(NextTimerIn(), 0.5) << "nothing polls while the search is silent";
  }
  EXPECT_FALSE(ViewerAccess::isReloadPending(viewer));
  Say(Write("one.txt"));
  ASSERT_TRUE(WaitForImports(viewer, 1));
  Ticks(7);
  EXPECT_EQ(ViewerAccess::reloadCount(viewer), 0) << "not within 8 ticks of the first result";
  Ticks(3);
  EXPECT_EQ(ViewerAccess::reloadCount(viewer), 1);
  EXPECT_TRUE(ViewerAccess::isShowingResults(viewer));
  EXPECT_FALSE(ViewerAccess::isReloadPending(viewer)) << "nothing waits once the results are shown";
  const std::string lineFeed = Write("two\nlines.txt");
  Say(lineFeed);
  ASSERT_TRUE(WaitForImports(viewer, 2));
  Ticks(20);
  EXPECT_EQ(ViewerAccess::reloadCount(viewer), 1) << "the next reload waits for 30 ticks after the last";
  Ticks(12);
  EXPECT_EQ(ViewerAccess::reloadCount(viewer), 2);
  ASSERT_EQ(CellCount(viewer, "Documents"), 2);
  std::vector<std::string> paths;
  for (void *cell : *ViewerAccess::fileGridView(viewer)->cellsForCategory(S("Documents")))
    paths.push_back(SmartText(static_cast<TFileGridCell *>(cell)->GetPath()));
  EXPECT_EQ(paths[1], lineFeed) << "a name with a line feed is found whole";
  const pid_t pid = ViewerAccess::queryProcess(viewer);
  close(writer);
  writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ViewerAccess::isQueryFinished(viewer) && std::chrono::steady_clock::now() < deadline) Ticks(1);
  EXPECT_TRUE(ViewerAccess::isQueryFinished(viewer));
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_TRUE(ViewerAccess::popover(viewer)->isShown());
}

TEST_F(SmartFolderViewers, TwelveThousandMatchesGiveTenThousandCellsAndLeaveNoProcess) {
  item->command = {"/bin/sh", "-c", "while printf '%s\\0' \"$0\"; do :; done", Write("many.txt")};
  TSmartFolderViewerController *viewer = Run();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(WaitForImports(viewer, ViewerAccess::kMaximumResults));
  const pid_t pid = ViewerAccess::queryProcess(viewer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ViewerAccess::isQueryFinished(viewer) && std::chrono::steady_clock::now() < deadline) Ticks(1);
  ASSERT_TRUE(ViewerAccess::isQueryFinished(viewer));
  EXPECT_EQ(ViewerAccess::importTotal(viewer), 10000);
  EXPECT_EQ(CellCount(viewer, "Documents"), 10000);
  EXPECT_TRUE(ProcessGone(pid)) << "the endless command was ended";
}

TEST_F(SmartFolderViewers, OtherWithoutAFolderSaysSoInsteadOfSearching) {
  item->SetLocation(100);
  item->SetSearchDirectory(nullptr);
  CFUserNotificationScriptedPresenter alerts;
  alerts.responses = {kCFUserNotificationDefaultResponse};
  EXPECT_TRUE(item->HandleOpen());
  ASSERT_EQ(alerts.shown.size(), 1u);
  CFStringRef header =
      static_cast<CFStringRef>(CFDictionaryGetValue(alerts.shown[0], kCFUserNotificationAlertHeaderKey));
  EXPECT_EQ(SmartText(NSString::fromCF(header)), "No Folder to Search");
  EXPECT_EQ(item->GetViewer(), nullptr) << "no search of nothing";
}

TEST_F(SmartFolderViewers, ClosingDuringASilentSearchEndsItsCommand) {
  item->command = {"/bin/sleep", "1000"};
  TSmartFolderViewerController *viewer = Run();
  ASSERT_NE(viewer, nullptr);
  const pid_t pid = ViewerAccess::queryProcess(viewer);
  ASSERT_GT(pid, 0);
  Ticks(2);
  {
    NSAutoreleasePool turn;  // the closed viewer goes with it
    ViewerAccess::popover(viewer)->close();
    EXPECT_TRUE(ProcessGone(pid));
  }
  EXPECT_EQ(item->GetViewer(), nullptr) << "the viewer went with its popover";
}

// Found nothing: the popover goes, and the item says so where the user
// clicked it.
TEST_F(SmartFolderViewers, ASearchThatFindsNothingClosesSaysSoAndGoes) {
  item->command = {"/bin/true"};
  StdoutCapture output;
  TSmartFolderViewerController *viewer = Run();
  ASSERT_NE(viewer, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (item->GetViewer() && std::chrono::steady_clock::now() < deadline) Ticks(1);
  EXPECT_EQ(item->GetViewer(), nullptr) << "closed, and not kept alive by its own start";
  EXPECT_NE(output.Text().find("no results found.\n"), std::string::npos);
  // No popover is left; the overlay of the dock shows the notice.
  std::vector<NSWindow *> left = OtherWindows();
  std::erase(left, Globals::SpriteAnimation ? Globals::SpriteAnimation->window() : nullptr);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(docktest::ShownTagTexts(), "No results");
  Ticks(60 * 10);
  EXPECT_EQ(docktest::ShownTagTexts(), "") << "gone after a few seconds";
}

// However a search ends (results shown and closed, nothing found, closed
// before its first results showed, its command failing), it leaves nothing
// that wakes the dock: no timed redraw of a grid that shows nowhere, no
// spinner turning, no command; and the item says what came of it.
TEST_F(SmartFolderViewers, EveryEndOfASearchLeavesNothingRunningAndSaysWhatCameOfIt) {
  const std::string found = Write("found.txt");
  const struct {
    const char *name;
    std::vector<std::string> command;
    bool closeEarly;       // closed once its first result is in, before it shows
    const char *notice;    // at the item once it ended by itself; empty: results shown
    const char *output;    // the line written
  } cases[] = {
      {"found", {"/bin/sh", "-c", "printf '%s\\0' \"$0\"", found}, false, "", ""},
      {"nothing", {"/bin/true"}, false, "No results", "no results found.\n"},
      {"closed early", {"/bin/sh", "-c", "printf '%s\\0' \"$0\"; exec sleep 1000", found}, true, "", ""},
      {"could not start", {folder + "/no such command"}, false, "The search failed",
       "Warning: the search command failed (status -1)\n"},
      {"failed", {"/bin/sh", "-c", "exit 1"}, false, "The search failed",
       "Warning: the search command failed (status 256)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    item->command = c.command;
    StdoutCapture output;
    TSmartFolderViewerController *viewer = nullptr;
    {
      NSAutoreleasePool turn;  // as the click's turn of the run loop ends
      viewer = Run();
    }
    ASSERT_NE(viewer, nullptr);
    // Kept past the viewer, to look at once it has gone.
    TFileGridView *grid = ViewerAccess::fileGridView(viewer);
    grid->retain();
    NSProgressIndicator *spinner = ViewerAccess::loading(viewer)->progressIndicator();
    spinner->retain();
    const pid_t pid = ViewerAccess::queryProcess(viewer);
    if (c.closeEarly) {
      ASSERT_TRUE(WaitForImports(viewer, 1));
      EXPECT_FALSE(ViewerAccess::isShowingResults(viewer));
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (item->GetViewer() && !ViewerAccess::isQueryFinished(viewer) && std::chrono::steady_clock::now() < deadline)
        Ticks(1);
    }
    const bool showsResults = item->GetViewer() && ViewerAccess::isShowingResults(viewer);
    EXPECT_EQ(showsResults, std::string(c.notice).empty() && !c.closeEarly);
    EXPECT_EQ(docktest::ShownTagTexts(), c.notice);
    if (item->GetViewer()) {
      NSAutoreleasePool turn;  // the closed viewer goes with it
      ViewerAccess::popover(viewer)->close();
    }
    Ticks(1);
    EXPECT_EQ(item->GetViewer(), nullptr) << "the viewer went";
    EXPECT_FALSE(TGridViewTestAccess::IsRedrawing(grid)) << "no timed redraw is left to tick";
    EXPECT_EQ(grid->retainCount(), 1u) << "nothing else holds its grid (a timer would)";
    EXPECT_FALSE(NSProgressIndicatorIsTicking(spinner));
    EXPECT_TRUE(pid <= 0 || ProcessGone(pid));
    if (*c.output) {
      EXPECT_NE(output.Text().find(c.output), std::string::npos) << output.Text();
    }
    if (std::string(c.notice) == "The search failed") {
      EXPECT_EQ(output.Text().find("no results found."), std::string::npos)
          << "a failed search is not told as one that found nothing";
    }
    grid->release();
    spinner->release();
    Ticks(60 * 10);  // the notice goes
  }
}

// Until its first results, the popover says what it does: a turning spinner
// over "Searching…" and the place, as the criteria name it.
TEST_F(SmartFolderViewers, TheSpinnerSaysWhereItSearchesAndStopsWithThePopover) {
  item->command = {"/bin/sleep", "1000"};
  const struct {
    int32_t location;
    std::string directory;
    std::string place;
  } cases[] = {{0, "", "Computer"}, {4, "", "Documents"}, {100, std::string(getenv("HOME")) + "/Projects", "~/Projects"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.place);
    item->SetLocation(c.location);
    item->SetSearchDirectory(c.directory.empty() ? nullptr : S(c.directory));
    TSmartFolderViewerController *viewer = Run();
    ASSERT_NE(viewer, nullptr);
    TLoadingProgressViewController *loading = ViewerAccess::loading(viewer);
    ASSERT_EQ(ViewerAccess::popover(viewer)->contentViewController(), loading);
    EXPECT_EQ(SmartText(loading->titleField()->stringValue()), "Searching…");
    EXPECT_EQ(SmartText(loading->placeField()->stringValue()), c.place);
    for (NSTextField *words : {loading->titleField(), loading->placeField()}) {
      // Whole lines inside the popover, clear of the spinner above them.
      const NSRect frame = words->frame();
      EXPECT_GE(frame.size.height, 12) << SmartText(words->stringValue());
      EXPECT_TRUE(NSContainsRect(loading->view()->bounds(), frame)) << SmartText(words->stringValue());
      EXPECT_LE(NSMaxY(frame), NSMinY(loading->progressIndicator()->frame()));
    }
    NSProgressIndicator *spinner = loading->progressIndicator();
    EXPECT_EQ(spinner->style(), NSProgressIndicatorStyleSpinning);
    EXPECT_TRUE(NSProgressIndicatorIsTicking(spinner)) << "it turns while the popover shows";
    spinner->retain();
    {
      NSAutoreleasePool turn;
      ViewerAccess::popover(viewer)->close();
    }
    Ticks(1);
    EXPECT_FALSE(NSProgressIndicatorIsTicking(spinner)) << "and stops with it";
    spinner->release();
  }
}

// The tag the overlay shows with the text; null when none does.
TCATextTag *ShownTag(const std::string &text) {
  CALayer *main = Globals::SpriteAnimation ? Globals::SpriteAnimation->mainLayer() : nullptr;
  for (CALayer *layer : main ? main->sublayers() : std::vector<CALayer *>())
    if (auto *tag = dynamic_cast<TCATextTag *>(layer); tag && tag->opacity() > 0 && tag->text() == text) return tag;
  return nullptr;
}

// The notice stands where the item's name tag does, beyond its magnified
// icon (not on the item's resting frame, where that icon covers it), and
// the name tag, shown again as the pointer rests there, holds back for it.
TEST_F(SmartFolderViewers, TheNoticeOfNoResultsStandsClearOfTheMagnifiedItemInPlaceOfItsName) {
  const float magnification = TScreen::Preferences()->GetFloatValue("magnification");
  TScreen::Preferences()->SetFloatValue("magnification", 1);
  item->SetName(S("Nothing"));
  item->ShowTag();
  Ticks(1);
  TCATextTag *name = ShownTag("Nothing");
  ASSERT_NE(name, nullptr);
  const CGRect nameFrame = name->frame();
  UDockItem::HideDockTag(false);
  Ticks(1);

  item->command = {"/bin/true"};
  StdoutCapture output;
  ASSERT_NE(Run(), nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (item->GetViewer() && std::chrono::steady_clock::now() < deadline) Ticks(1);
  TCATextTag *notice = ShownTag("No results");
  ASSERT_NE(notice, nullptr) << docktest::ShownTagTexts();
  const CGRect noticeFrame = notice->frame();
  EXPECT_EQ(CGRectGetMidX(noticeFrame), CGRectGetMidX(nameFrame));
  EXPECT_EQ(noticeFrame.origin.y, nameFrame.origin.y) << "the notice stands where the name does";
  item->ShowTag();
  Ticks(1);
  EXPECT_EQ(docktest::ShownTagTexts(), "No results") << "the name held back while the notice stands";
  Ticks(60 * 10);
  item->ShowTag();
  Ticks(1);
  EXPECT_EQ(docktest::ShownTagTexts(), "Nothing") << "and shows again once it has gone";
  TScreen::Preferences()->SetFloatValue("magnification", magnification);
}

TEST_F(SmartFolderViewers, ResultsFallIntoTheirCategoriesAndGonePathsAreSkipped) {
  item->command = {"/bin/sleep", "1000"};
  TSmartFolderViewerController *viewer = Run();
  ASSERT_NE(viewer, nullptr);
  fs::create_directories(folder + "/Notes.rtfd");
  fs::create_directories(folder + "/Plans");
  const struct {
    std::string path;
    const char *category;
  } cases[] = {{Write("letter.txt"), "Documents"}, {folder + "/Notes.rtfd", "Documents"},
               {Write("paper.pdf"), "PDF's"},      {folder + "/Plans", "Folders"},
               {Write("song.mp3"), "Music"},       {Write("film.mkv"), "Videos"},
               {Write("data.qqq"), "Other"}};
  for (const auto &c : cases) ViewerAccess::importFile(viewer, S(c.path));
  ViewerAccess::importFile(viewer, S(folder + "/gone.txt"));
  EXPECT_EQ(ViewerAccess::importTotal(viewer), 7) << "the gone path is not counted";
  Ticks(1);
  for (const char *category : {"Documents", "PDF's", "Folders", "Music", "Videos", "Other"}) {
    int expected = 0;
    for (const auto &c : cases) expected += std::string(c.category) == category;
    EXPECT_EQ(CellCount(viewer, category), expected) << category;
  }
}

TEST_F(SmartFolderViewers, ShowMatchesOfTheOldFormAreConvertedButFiveStays) {
  const struct {
    int32_t stored, shown;
  } cases[] = {{0, 0}, {1, 1}, {2, 5}, {3, 10}, {4, 15}, {5, 5}, {6, 25}, {7, 50}, {8, 100}, {9, 9}, {50, 50}};
  for (const auto &c : cases) EXPECT_EQ(ViewerAccess::convertedShowMatches(c.stored), c.shown) << c.stored;
  item->command = {"/bin/sleep", "1000"};
  TSmartFolderViewerController *viewer = Run();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(item->GetShowMatches(), 25) << "a new folder's 6 is stored as 25";
  EXPECT_EQ(ViewerAccess::fileGridView(viewer)->getMaximumCellsPerCategory(), 25);
}

TEST_F(SmartFolderViewers, TheListStyleIsOneColumnOfWideCells) {
  item->command = {"/bin/sleep", "1000"};
  item->SetStyle(TSmartFolderItem::kStyleList);
  TSmartFolderViewerController *viewer = Run();
  ASSERT_NE(viewer, nullptr);
  for (const char *name : {"a.txt", "b.txt", "c.png"}) ViewerAccess::importFile(viewer, S(Write(name)));
  Ticks(12);
  ASSERT_TRUE(ViewerAccess::isShowingResults(viewer));
  EXPECT_EQ(ViewerAccess::gridSize(viewer).width, 1);
  EXPECT_EQ(ViewerAccess::fileGridView(viewer)->cellSize().width, 270);
  EXPECT_EQ(ViewerAccess::fileGridView(viewer)->cellSize().height, 36);
  ViewerAccess::iconStyleControl(viewer)->setSelectedSegment(0);
  viewer->iconStyleChanged(ViewerAccess::iconStyleControl(viewer));
  EXPECT_EQ(item->GetStyle(), TSmartFolderItem::kStyleGrid);
  EXPECT_GE(ViewerAccess::gridSize(viewer).width, 3);
}

// ---- The criteria popover -------------------------------------------------------------------------------

TEST_F(SmartFolderViewers, TheCriteriaPopoverKeepsKindAndExtensionsApartAndStoresOnClose) {
  item->SetExtensions(Strings({"pdf"}));
  item->SetKind(0);
  auto *info = new TSmartFolderInfoController(item);
  EXPECT_EQ(InfoAccess::kindButton(info)->selectedItem()->tag(), 0);
  EXPECT_TRUE(InfoAccess::extensionsTokenField(info)->isEnabled());
  InfoAccess::kindButton(info)->selectItemWithTag(5);
  info->changedKind(InfoAccess::kindButton(info));
  EXPECT_EQ(InfoAccess::extensionsTokenField(info)->tokens()->count(), 0u) << "a kind empties the extensions";
  EXPECT_FALSE(InfoAccess::extensionsTokenField(info)->isEnabled());
  InfoAccess::extensionsTokenField(info)->setTokens(Strings({"txt"}));
  info->controlTextDidChange(InfoAccess::extensionsTokenField(info));
  EXPECT_EQ(InfoAccess::kindButton(info)->selectedItem()->tag(), 0) << "an extension sets the kind to any";

  // Choose Folder, cancelled: back to the whole computer, no folder.
  item->SetSearchDirectory(S("/srv"));
  info->update();
  EXPECT_EQ(InfoAccess::whereButton(info)->selectedItem()->tag(), 100);
  NSOpenPanelSetResponderForTesting([](NSOpenPanel *panel) {
    EXPECT_EQ(SmartText(panel->title()), "Choose Folder");
    return NSModalResponseCancel;
  });
  InfoAccess::whereButton(info)->selectItemWithTag(9);
  info->changedLocation(InfoAccess::whereButton(info));
  EXPECT_EQ(InfoAccess::whereButton(info)->selectedItem()->tag(), 0);
  EXPECT_EQ(item->GetSearchDirectory(), nullptr);
  NSOpenPanelSetResponderForTesting([this](NSOpenPanel *panel) {
    panel->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(S(folder))));
    return NSModalResponseOK;
  });
  InfoAccess::whereButton(info)->selectItemWithTag(9);
  info->changedLocation(InfoAccess::whereButton(info));
  NSOpenPanelSetResponderForTesting(nullptr);
  EXPECT_EQ(SmartText(item->GetSearchDirectory()), folder);
  EXPECT_EQ(InfoAccess::whereButton(info)->selectedItem()->tag(), 100);

  InfoAccess::modifiedTimeButton(info)->selectItemWithTag(2);
  info->modificationDateUnitChanged(InfoAccess::modifiedTimeButton(info));
  EXPECT_EQ(SmartText(InfoAccess::modifiedIntervalsField(info)->stringValue()), "1");
  InfoAccess::nameField(info)->setStringValue(S("Recent"));
  InfoAccess::searchField(info)->setStringValue(S("plan"));
  InfoAccess::matchesButton(info)->selectItemWithTag(50);
  // Extensions typed apart by spaces, commas or semicolons.
  static_cast<QLineEdit *>(InfoAccess::extensionsTokenField(info)->platformWidget())->setText("txt png,pdf ; rtf");
  info->popoverWillClose(nullptr);
  EXPECT_EQ(SmartText(item->GetDisplayName()), "Recent");
  EXPECT_EQ(SmartText(item->GetQuery()), "plan");
  EXPECT_EQ(item->GetLocation(), 100);
  EXPECT_EQ(item->GetModificationDateUnit(), 2);
  EXPECT_EQ(item->GetModificationDateValue(), 1);
  EXPECT_EQ(item->GetShowMatches(), 50);
  std::vector<std::string> extensions;
  for (NSObject *extension : *item->GetExtensions()) extensions.push_back(SmartText(extension->as<NSString>()));
  EXPECT_EQ(extensions, (std::vector<std::string>{"txt", "png", "pdf", "rtf"}));
  info->release();
}

// A new smart folder's "Results per kind" (6, a value of the older form)
// shows the count it stands for before any search ran, and closing the
// criteria keeps it; every other stored count shows as itself.
TEST_F(SmartFolderViewers, TheCriteriaShowTheResultsPerKindOfANewSmartFolder) {
  const struct {
    int32_t stored, shown;
  } cases[] = {{6, 25}, {2, 5}, {0, 0}, {50, 50}, {100, 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    item->SetShowMatches(c.stored);
    auto *info = new TSmartFolderInfoController(item);
    NSMenuItem *selected = InfoAccess::matchesButton(info)->selectedItem();
    ASSERT_NE(selected, nullptr) << "the box is blank";
    EXPECT_EQ(selected->tag(), c.shown);
    info->popoverWillClose(nullptr);
    EXPECT_EQ(item->GetShowMatches(), c.shown);
    info->release();
  }
}

// Each label of the criteria shows its whole text ("Changed in the last:"
// lost its first letters to a column too narrow for the font).
TEST_F(SmartFolderViewers, TheCriteriaShowEachLabelWhole) {
  auto *info = new TSmartFolderInfoController(item);
  NSView *view = info->view();
  int labels = 0;
  for (NSObject *object : *view->subviews()) {
    auto *label = dynamic_cast<NSTextField *>(static_cast<NSView *>(object));
    if (!label || label->isEditable() || label->isBezeled()) continue;
    ++labels;
    auto *edit = static_cast<QLineEdit *>(label->platformWidget());
    // The text at the label's font, the line edit's inset of it on each side
    // and its caret.
    const qreal needed = QFontMetricsF(edit->font()).horizontalAdvance(edit->text()) + 2 * 2 + 1;
    EXPECT_GE(label->frame().size.width, needed) << edit->text().toStdString() << " is cut";
  }
  EXPECT_EQ(labels, 7);
  auto *root = static_cast<QWidget *>(view->platformWidget());
  testsupport::SaveShot(root->grab().toImage(), testsupport::TemporaryRoot(), "smart-folder-criteria.png");
  info->release();
}

// Return in a field of the criteria closes their popover, as a form's
// default button would, and what was typed is stored.
TEST_F(SmartFolderViewers, ReturnInAFieldOfTheCriteriaClosesThemAndStoresThem) {
  int32_t status = 0;
  const CGRect bounds = item->GetTrackingBounds();
  item->HandleContextualClick(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), status);
  std::vector<NSWindow *> shown = OtherWindows();
  ASSERT_EQ(shown.size(), 1u) << "no criteria popover";
  // The name field has the keyboard as the popover shows.
  auto *field = dynamic_cast<NSTextField *>(shown.front()->firstResponder());
  ASSERT_NE(field, nullptr);
  auto *edit = static_cast<QLineEdit *>(field->platformWidget());
  edit->setText("Plans");
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(edit, &press);
  Pass();
  EXPECT_TRUE(OtherWindows().empty()) << "Return leaves the criteria open";
  EXPECT_EQ(SmartText(item->GetDisplayName()), "Plans");
}

TEST_F(SmartFolderViewers, AnInvalidQueryAlertsInsteadOfSearching) {
  item->SetQuery(S(""));
  EXPECT_TRUE(item->HandleOpen());
  EXPECT_EQ(item->GetViewer(), nullptr);
  ASSERT_EQ(presenter.shown.size(), 1u);
}

}  // namespace smartfoldertest
