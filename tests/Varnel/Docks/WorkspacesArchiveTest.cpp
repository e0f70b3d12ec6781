// The workspaces archive: recovery from damaged archives through the backup,
// the debounced save on the virtual clock, saves that wait for a display,
// failed saves, and saves killed at random moments.

#include <AppKit/NSApplication.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSNotification.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StdoutCapture.h"
#include "TResponderUnit.h"
#include "Docks/UDock.h"
#include "WorkspaceFixture.h"
#include "DockSupport/UThemeInternal.h"

using namespace workspacetest;

namespace {

// A screen whose display comes and goes as the test says, and whose error
// alerts are lines.
class DisplayScreen : public TScreen {
  TOBJECT_CLASS(DisplayScreen, TScreen)
 public:
  static bool connected;
  bool IsDisplayConnected() override { return connected; }

 protected:
  void PresentError(NSError *) override { printf("(alert)\n"); }
};
bool DisplayScreen::connected = true;
TOBJECT_IMPLEMENT(DisplayScreen)

void DockModified() { TResponder::PostNotification(ShortString("Globals.dockModified")); }

bool StartsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// The file of the data folder whose name starts with the prefix: its bytes,
// and how many there are.
std::pair<std::string, int> FileWithPrefix(const std::map<std::string, std::string> &files, const std::string &prefix) {
  std::pair<std::string, int> found{"", 0};
  for (const auto &[name, bytes] : files)
    if (StartsWith(name, prefix)) found = {bytes, found.second + 1};
  return found;
}

std::string AlertText(CFDictionaryRef shown, CFStringRef key) {
  auto text = static_cast<CFStringRef>(CFDictionaryGetValue(shown, key));
  return text ? NSString::fromCF(text)->UTF8String() : "";
}

class WorkspacesArchiveTest : public WorkspaceFixture {
 protected:
  void ClearDataFolder() {
    for (const auto &entry : fs::directory_iterator(dataFolder))
      if (!entry.is_directory()) fs::remove(entry.path());
  }
  std::string Saved() { return testsupport::ReadFile(archive); }
};

// ---- Recovery ---------------------------------------------------------------------------

struct Damage {
  const char *name;
  std::string bytes;
  OSStatus code;
};

std::vector<Damage> Damages() {
  const std::string good = TitlesArchiveXML({"Mine", "Work"});
  return {
      {"broken XML", PlistXML("<dict><key>workspaces</key><dict><key>system.class</key><string>TObjectArray</strin"),
       UWorkspacesArchive::kUnreadable},
      {"truncated", good.substr(0, good.size() / 2), UWorkspacesArchive::kUnreadable},
      {"0 bytes", "", UWorkspacesArchive::kUnreadable},
      {"array root", PlistXML("<array><string>workspaces</string></array>"), UWorkspacesArchive::kUnreadable},
      {"unknown class",
       PlistXML("<dict><key>workspaces</key><dict><key>system.class</key><string>TNoSuchClass</string></dict></dict>"),
       UWorkspacesArchive::kNoWorkspaces},
      {"no workspaces key", PlistXML("<dict><key>other</key><string>x</string></dict>"),
       UWorkspacesArchive::kNoWorkspaces},
      {"a workspace instead of the list", PlistXML("<dict><key>workspaces</key>" + WorkspaceXML({"Lone"}) + "</dict>"),
       UWorkspacesArchive::kNoWorkspaces},
      {"empty array", TitlesArchiveXML({}), UWorkspacesArchive::kEmpty},
  };
}

// Each damaged archive is renamed aside byte for byte, never overwritten;
// the backup is read instead when it can be, and the first save writes the
// archive and the backup anew.
TEST_F(WorkspacesArchiveTest, ADamagedArchiveIsSetAsideAndTheBackupOrTheDefaultLoads) {
  const std::string goodBackup = TitlesArchiveXML({"Backup", "Other"});
  const std::string brokenBackup = "not a property list";
  enum BackupState { kGood, kBroken, kMissing };
  for (const Damage &damage : Damages()) {
    for (BackupState state : {kGood, kBroken, kMissing}) {
      SCOPED_TRACE(std::string(damage.name) + (state == kGood ? ", good backup" : state == kBroken ? ", broken backup" : ", no backup"));
      ClearDataFolder();
      testsupport::WriteFile(archive, damage.bytes);
      if (state == kGood) testsupport::WriteFile(backup, goodBackup);
      if (state == kBroken) testsupport::WriteFile(backup, brokenBackup);

      CFUserNotificationScriptedPresenter presenter;
      StdoutCapture out;
      MakeScreen();
      const std::string log = out.Text();
      EXPECT_NE(log.find("Warning: There was an error loading the workspaces file " + std::to_string(damage.code) + "\n"),
                std::string::npos)
          << log;
      // The user is told, not only the log: where the file went, and
      // whether the backup brought the docks back.
      ASSERT_EQ(presenter.shown.size(), 1u);
      EXPECT_EQ(AlertText(presenter.shown[0], kCFUserNotificationAlertHeaderKey), "Your docks were set aside");
      const std::string notice = AlertText(presenter.shown[0], kCFUserNotificationAlertMessageKey);
      EXPECT_NE(notice.find("has been set aside as " + archive + ".damaged-"), std::string::npos) << notice;
      EXPECT_NE(notice.find(state == kGood ? "brought back from the backup " + backup : "No backup could bring them back"),
                std::string::npos)
          << notice;
      EXPECT_EQ(log.find("empty workspaces were loaded") != std::string::npos, damage.code == UWorkspacesArchive::kEmpty);
      EXPECT_EQ(Titles(), state == kGood ? "Backup*,Other" : "Untitled*");
      // Recovered from the backup, the archive is back at once.
      if (state == kGood) {
        EXPECT_EQ(testsupport::ReadFile(archive), goodBackup);
      }

      screen->SaveWorkspaces();
      std::map<std::string, std::string> files = Files();
      const std::string saved = files[UWorkspacesArchive::kFileName];
      EXPECT_NE(saved.find(state == kGood ? "<string>Backup</string>" : "<string>Untitled</string>"), std::string::npos);
      EXPECT_EQ(files[std::string(UWorkspacesArchive::kFileName) + ".backup"], saved);
      EXPECT_EQ(FileWithPrefix(files, "workspaces.vlworkspaces.damaged-"), std::make_pair(damage.bytes, 1));
      EXPECT_EQ(FileWithPrefix(files, "workspaces.vlworkspaces.backup.damaged-"),
                state == kBroken ? std::make_pair(brokenBackup, 1) : std::make_pair(std::string(), 0));
      EXPECT_EQ(files.size(), 3u + (state == kBroken ? 1 : 0));
      ReleaseScreen();
    }
  }
}

// An archive that cannot be read for a passing cause (here no descriptor
// left) reads as such, not as a damaged one, so that the start neither sets
// it aside nor saves over it.
TEST_F(WorkspacesArchiveTest, AnArchiveThatCannotBeReadForNowIsKeptAsItIs) {
  const std::string bytes = TitlesArchiveXML({"Mine", "Work"});
  testsupport::WriteFile(archive, bytes);
  // The lowest free descriptor becomes the limit: the next open finds none.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  auto lowerLimit = [&] {
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  };
  OSStatus error = 0;
  CFIndex dropped = 0;
  int readError = 0;
  lowerLimit();
  TObjectArray *read = UWorkspacesArchive::Read(archive, error, dropped, &readError);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(error, UWorkspacesArchive::kReadFailed);
  EXPECT_EQ(readError, EMFILE);

  // The next read, with descriptors to spare, finds the file as it was.
  read = UWorkspacesArchive::Read(archive, error, dropped, &readError);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(error, 0);
  read->Release();
  EXPECT_EQ(testsupport::ReadFile(archive), bytes);
}

// Without any theme no dock can be drawn and the program ends with a
// failure status, but what the user changed is saved first.
TEST_F(WorkspacesArchiveTest, NoThemeAtAllSavesBeforeTheProgramEnds) {
  // The death test runs this test again in a new process, which makes its
  // temporary folder under TMPDIR: here, where this process finds it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string shared = testsupport::MakeScratchFolder("child temporaries");
  const char *previous = getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  testsupport::WriteFile(archive, TitlesArchiveXML({"Mine", "Work"}));
  CFUserNotificationScriptedPresenter presenter;
  MakeScreen();
  ASSERT_EQ(Titles(), "Mine*,Work");
  Workspace(1)->SetTitle(CFSTR("Changed"));
  UTheme::LoadThemeTable({testsupport::MakeScratchFolder("no themes")});
  setenv("TMPDIR", shared.c_str(), 1);
  EXPECT_EXIT(TDock::EmptyDock(false), ::testing::ExitedWithCode(1), "Varnel ends: no theme");
  if (previous) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  std::string written;
  for (const auto &entry : fs::recursive_directory_iterator(shared))
    if (entry.path().filename() == UWorkspacesArchive::kFileName) written = testsupport::ReadFile(entry.path());
  EXPECT_NE(written.find("<string>Changed</string>"), std::string::npos) << written;
  EXPECT_EQ(Saved().find("<string>Changed</string>"), std::string::npos) << "this process saved nothing";
}

// Two damaged starts in the same second keep both damaged files.
TEST_F(WorkspacesArchiveTest, DamagedFilesNeverReplaceEachOther) {
  for (const char *bytes : {"first", "second"}) {
    testsupport::WriteFile(archive, bytes);
    MakeScreen();
    ReleaseScreen();
  }
  std::map<std::string, std::string> files = Files();
  std::multiset<std::string> damaged;
  for (const auto &[name, content] : files)
    if (StartsWith(name, "workspaces.vlworkspaces.damaged-")) damaged.insert(content);
  EXPECT_EQ(damaged, (std::multiset<std::string>{"first", "second"}));
}

// Entries that are not of the kind their list holds are left out, and the
// file as it was is kept beside it before any save can drop them. A
// workspace among a dock's items used to crash every start.
TEST_F(WorkspacesArchiveTest, EntriesOfTheWrongKindAreLeftOutAndTheFileIsCopied) {
  const std::string list = "<key>system.class</key><string>TObjectArray</string><key>system.objects</key>";
  const std::string fileItem = "<dict><key>system.class</key><string>TFileItem</string><key>path</key><string>" +
                               testsupport::TemporaryRoot() + "</string></dict>";
  auto withItems = [&](const std::string &items) {
    WorkspaceText kept("Kept");
    kept.docks = "<array><dict><key>system.class</key><string>TDock</string><key>title</key><string>Dock</string>"
                 "<key>orientation</key><integer>3</integer><key>itemSize</key><integer>32</integer>"
                 "<key>items</key><dict>" + list + "<array>" + items + fileItem + "</array></dict></dict></array>";
    return WorkspaceXML(kept);
  };
  struct Case {
    const char *name;
    std::string workspaces;
    int leftOut;
    CFIndex items;  // of the first dock, -1 for no dock
  } cases[] = {
      {"a type array among the workspaces",
       WorkspaceXML({"Kept"}) + "<dict><key>system.class</key><string>TTypeArray</string>" + list + "<array/></dict>",
       1, -1},
      {"a string among the workspaces", WorkspaceXML({"Kept"}) + "<string>Kept</string>", 1, -1},
      {"a workspace among a dock's items", withItems(WorkspaceXML({"Inner"})), 1, 1},
      {"a dock among a dock's items",
       withItems("<dict><key>system.class</key><string>TDock</string><key>title</key><string>Inner</string></dict>"),
       1, 1},
      {"a string, a number and a dictionary without a class among the items",
       withItems("<string>x</string><integer>3</integer><dict><key>path</key><string>/</string></dict>"), 3, 1},
      {"an unknown class among the items",
       withItems("<dict><key>system.class</key><string>TNoSuchItem</string></dict>"), 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes =
        PlistXML("<dict><key>workspaces</key><dict>" + list + "<array>" + c.workspaces + "</array></dict></dict>");
    testsupport::WriteFile(archive, bytes);
    StdoutCapture out;
    MakeScreen();
    const std::string text = out.Text();
    EXPECT_NE(text.find("Warning: " + std::to_string(c.leftOut) + " entries of the workspaces archive are not of "
                        "the kind their list holds and were left out; the file was copied to " + archive +
                        ".damaged-"),
              std::string::npos)
        << text;
    EXPECT_EQ(Titles(), "Kept*");
    if (c.items >= 0) {
      ASSERT_EQ(Workspace(0)->GetDocks()->Count(), 1);
      auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(Workspace(0)->GetDocks()->GetValue(0)));
      ASSERT_NE(dock, nullptr);
      EXPECT_EQ(dock->GetItems()->Count(), c.items);
    }
    std::map<std::string, std::string> files = Files();
    EXPECT_EQ(files[UWorkspacesArchive::kFileName], bytes);
    EXPECT_EQ(FileWithPrefix(files, "workspaces.vlworkspaces.damaged-"), std::make_pair(bytes, 1));
    ReleaseScreen();
    for (const auto &entry : fs::directory_iterator(dataFolder))
      if (StartsWith(entry.path().filename().string(), "workspaces.vlworkspaces")) fs::remove(entry.path());
  }
}

// A dock at no edge or with items of no size could not be seen or used, and
// would be saved back so: such values are brought into range on reading.
TEST_F(WorkspacesArchiveTest, ADockAtNoEdgeOrOfNoItemSizeIsBroughtIntoRange) {
  TScreen::Preferences()->RemoveValue("defaultDockEdge");
  const struct {
    int orientation, itemSize;
    int wantOrientation, wantItemSize;
    int warnings;
  } cases[] = {
      {99, 48, kDockOrientationTop, 48, 1},
      {-1, 48, kDockOrientationTop, 48, 1},
      {1, 0, 1, 32, 1},
      {3, -5, 3, 32, 1},
      {7, -2147483647 - 1, kDockOrientationTop, 32, 2},
      {0, 64, 0, 64, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.itemSize));
    WorkspaceText kept("Kept");
    kept.docks = "<array><dict><key>system.class</key><string>TDock</string><key>title</key><string>Dock</string>"
                 "<key>orientation</key><integer>" + std::to_string(c.orientation) + "</integer><key>itemSize</key>"
                 "<integer>" + std::to_string(c.itemSize) + "</integer></dict></array>";
    testsupport::WriteFile(archive, ArchiveXML({kept}));
    StdoutCapture out;
    MakeScreen();
    const std::string text = out.Text();
    size_t warnings = 0;
    for (size_t at = text.find("Warning: a dock of the archive"); at != std::string::npos;
         at = text.find("Warning: a dock of the archive", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, size_t(c.warnings)) << text;
    auto *dock = dynamic_cast<TDock *>(static_cast<TObject *>(Workspace(0)->GetDocks()->GetValue(0)));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetOrientation(), c.wantOrientation);
    EXPECT_EQ(dock->GetItemSize(), c.wantItemSize);
    // Saved in range: the next start reads it without a word.
    screen->SaveWorkspaces();
    ReleaseScreen();
    StdoutCapture again;
    MakeScreen();
    EXPECT_EQ(again.Text().find("Warning: a dock of the archive"), std::string::npos);
    dock = dynamic_cast<TDock *>(static_cast<TObject *>(Workspace(0)->GetDocks()->GetValue(0)));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->GetOrientation(), c.wantOrientation);
    ReleaseScreen();
  }
}

// Removing the last workspace is saved like any other removal: a new
// default stands in for it, as at a start without an archive, and the
// removed one does not come back at the next start.
TEST_F(WorkspacesArchiveTest, RemovingTheLastWorkspaceSurvivesARestart) {
  testsupport::WriteFile(archive, TitlesArchiveXML({"Only"}));
  MakeScreen();
  ASSERT_EQ(Titles(), "Only*");
  screen->RemoveWorkspace(Workspace(0));
  EXPECT_EQ(Titles(), "Untitled*");
  EXPECT_TRUE(screen->IsSavingWorkspaces()) << "the removal is due to be saved";
  screen->SaveWorkspaces();
  ReleaseScreen();
  MakeScreen();
  EXPECT_EQ(Titles(), "Untitled*");
  EXPECT_EQ(Saved().find("<string>Only</string>"), std::string::npos) << Saved();
}

// Values of the wrong kind read as missing: nothing in an archive ends the
// program, and what loads saves again.
TEST_F(WorkspacesArchiveTest, HostileValuesLoadAsMissingOnes) {
  const std::string list = "<key>system.class</key><string>TObjectArray</string><key>system.objects</key>";
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"title a number", "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><integer>7</integer>"
                         "<key>docks</key><dict>" + list + "<array/></dict></dict>"},
      {"applications a string", "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>A</string>"
                                "<key>applications</key><string>/x</string><key>docks</key><dict>" + list + "<array/></dict></dict>"},
      {"applications of another class",
       "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>B</string>"
       "<key>applications</key><dict>" + list + "<array/></dict><key>docks</key><dict>" + list + "<array/></dict></dict>"},
      {"docks a type array", "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>C</string>"
                             "<key>docks</key><dict><key>system.class</key><string>TTypeArray</string></dict></dict>"},
      {"a workspace among the docks",
       "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>D</string><key>docks</key><dict>" +
           list + "<array>" + WorkspaceXML({"Inner"}) + "</array></dict></dict>"},
      {"hot key an array", "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>E</string>"
                           "<key>hotKey</key><array/><key>docks</key><dict>" + list + "<array/></dict></dict>"},
      {"hot key with strings", "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>F</string>"
                               "<key>hotKey</key><dict><key>keyCode</key><string>x</string></dict><key>docks</key><dict>" +
                                   list + "<array/></dict></dict>"},
  };
  for (const auto &[name, workspace] : cases) {
    SCOPED_TRACE(name);
    testsupport::WriteFile(archive, PlistXML("<dict><key>workspaces</key><dict>" + list + "<array>" + workspace +
                                             "</array></dict></dict>"));
    MakeScreen();
    ASSERT_EQ(TWorkspace::AvailableWorkspaces()->Count(), 1);
    TWorkspace *loaded = Workspace(0);
    EXPECT_NE(loaded->GetTitle(), nullptr);
    EXPECT_NE(loaded->GetApplications(), nullptr);
    for (CFIndex i = 0; i < loaded->GetDocks()->Count(); ++i)
      EXPECT_NE(dynamic_cast<TDockProtocol *>(static_cast<TObject *>(loaded->GetDocks()->GetValue(i))), nullptr);
    screen->SaveWorkspaces();
    OSStatus error = 0;
    CFIndex dropped = 0;
    TObjectArray *again = UWorkspacesArchive::Read(archive, error, dropped);
    EXPECT_EQ(error, 0);
    if (again) again->Release();
    ReleaseScreen();
  }
}

// A missing archive (the first start could not copy one) gives the default,
// and saves do not make the file again; nor when it goes while running.
TEST_F(WorkspacesArchiveTest, AMissingArchiveGivesTheDefaultAndIsNotMadeAgain) {
  const std::string empty = testsupport::MakeScratchFolder("empty-bundle") + "/Varnel.app";
  fs::create_directories(empty + "/Contents/Resources");
  CFBundleSetMainBundlePath(empty.c_str());
  StdoutCapture out;
  view = new TSpriteCanvasView(NSMakeRect(0, 0, 800, 600));
  screen = TScreen::CreateWith<DisplayScreen>(view, 0);
  screen->SaveWorkspaces();
  EXPECT_EQ(out.Text(), "(alert)\nCreated default workspace.\nWarning: Workspace file is missing.\n");
  EXPECT_EQ(Titles(), "Untitled*");
  EXPECT_TRUE(Files().empty());
  ReleaseScreen();

  testsupport::WriteFile(archive, TitlesArchiveXML({"One"}));
  MakeScreen();
  fs::remove(archive);
  StdoutCapture later;
  screen->SaveWorkspaces();
  EXPECT_EQ(later.Text(), "Warning: Workspace file is missing.\n");
  EXPECT_TRUE(Files().empty());
}

TEST_F(WorkspacesArchiveTest, TheRememberedWorkspaceLoadsByExactTitle) {
  struct Case {
    const char *preference;
    std::vector<std::string> titles;
    std::string shown;
  } cases[] = {
      {"Work", {"work", "Work"}, "work,Work*"},
      {"Work", {"work", "Home"}, "work*,Home"},
      {nullptr, {"One", "Two"}, "One*,Two"},
      {"Two", {"One", "Two"}, "One,Two*"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    testsupport::WriteFile(archive, TitlesArchiveXML(c.titles));
    NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
    if (c.preference) {
      defaults->setObjectForKey(NS(c.preference), NS("currentWorkspace"));
    } else {
      defaults->removeObjectForKey(NS("currentWorkspace"));
    }
    MakeScreen();
    EXPECT_EQ(Titles(), c.shown);
    ReleaseScreen();
  }
}

// ---- Saving -----------------------------------------------------------------------------

TEST_F(WorkspacesArchiveTest, ASaveWritesTheArchiveAndAnEqualBackupAndRemembersTheKeyWorkspace) {
  testsupport::WriteFile(archive, TitlesArchiveXML({"One", "Two"}));
  testsupport::WriteFile(backup, "an older backup");
  MakeScreen();
  Workspace(1)->Load(false);  // closing "One" saves
  screen->SaveWorkspaces();
  EXPECT_EQ(testsupport::ReadFile(backup), Saved());
  EXPECT_STREQ(NSUserDefaults::standardUserDefaults()->stringForKey(NS("currentWorkspace"))->UTF8String(), "Two");
  std::map<std::string, std::string> files = Files();
  EXPECT_EQ(files.size(), 2u) << "no temporary file is left";
}

// A burst of changes is saved once, a second after the last; a quit while a
// save is pending saves at once.
TEST_F(WorkspacesArchiveTest, OneSavePerBurstOnTheVirtualClock) {
  testsupport::WriteFile(archive, TitlesArchiveXML({"One"}));
  CFClockSetVirtual(true);
  MakeScreen();
  ASSERT_FALSE(fs::exists(backup));
  DockModified();
  Wait(0.6);
  DockModified();
  EXPECT_TRUE(screen->IsSavingWorkspaces());
  Wait(0.98);
  EXPECT_FALSE(fs::exists(backup)) << "1.58 s after the first, 0.98 s after the second";
  Wait(0.04);
  EXPECT_TRUE(fs::exists(backup)) << "1.0 s after the second";
  EXPECT_FALSE(screen->IsSavingWorkspaces());
  fs::remove(backup);
  Wait(3);
  EXPECT_FALSE(fs::exists(backup)) << "one save for the burst";

  DockModified();
  Wait(0.2);
  EXPECT_TRUE(screen->IsSavingWorkspaces());
  StdoutCapture out;
  screen->PrepareForTermination();
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_EQ(out.Text(), "Workspace data fork size is " + std::to_string(Saved().size()) + " bytes before termination.\n");
  EXPECT_FALSE(screen->IsSavingWorkspaces());
  Globals::ApplicationTerminating = true;
  fs::remove(backup);
  Wait(2);
  screen->SaveWorkspaces();
  EXPECT_FALSE(fs::exists(backup)) << "nothing is saved once terminating";
}

// Without a display a due save waits for one; the final save writes anyway.
TEST_F(WorkspacesArchiveTest, SavesWaitForADisplayButTheFinalSaveDoesNot) {
  testsupport::WriteFile(archive, TitlesArchiveXML({"One"}));
  CFClockSetVirtual(true);
  DisplayScreen::connected = false;
  view = new TSpriteCanvasView(NSMakeRect(0, 0, 800, 600));
  screen = TScreen::CreateWith<DisplayScreen>(view, 0);
  DockModified();
  Wait(1.5);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(screen->IsSavingWorkspaces());
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSApplicationDidChangeScreenParametersNotification,
                                                                    nullptr);
  EXPECT_FALSE(fs::exists(backup)) << "still no display";
  DisplayScreen::connected = true;
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSApplicationDidChangeScreenParametersNotification,
                                                                    nullptr);
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_FALSE(screen->IsSavingWorkspaces());

  fs::remove(backup);
  DisplayScreen::connected = false;
  DockModified();
  screen->PrepareForTermination();
  EXPECT_TRUE(fs::exists(backup));
  DisplayScreen::connected = true;
}

// A failed save logs its code and leaves the old archive and backup alone.
TEST_F(WorkspacesArchiveTest, AFailedSaveKeepsTheBackup) {
  testsupport::WriteFile(archive, TitlesArchiveXML({"One"}));
  MakeScreen();
  testsupport::WriteFile(backup, "the last good backup");
  // A folder where the archive was: the rename over it fails.
  fs::remove(archive);
  fs::create_directory(archive);
  testsupport::WriteFile(archive + "/keep", "x");
  StdoutCapture out;
  screen->SaveWorkspaces();
  EXPECT_TRUE(StartsWith(out.Text(), "Warning: There was an error saving the workspace file ")) << out.Text();
  EXPECT_EQ(testsupport::ReadFile(backup), "the last good backup");
  EXPECT_EQ(testsupport::ReadFile(archive + "/keep"), "x");
  fs::remove_all(archive);
}

// ---- Saves killed at random moments --------------------------------------------------------

// A child saves large archives in a loop and is killed at random moments:
// archive and backup always hold one of the versions written, whole, and
// the next start leaves no temporary file.
TEST_F(WorkspacesArchiveTest, SavesKilledAtRandomMomentsLeaveWholeFiles) {
  std::vector<std::string> versions;
  for (int v = 0; v < 3; ++v) {
    WorkspaceText w{"Version " + std::to_string(v)};
    for (int i = 0; i < 8000; ++i) w.applications.push_back("/usr/share/applications/app-" + std::to_string(i) + ".desktop");
    versions.push_back(ArchiveXML({w, WorkspaceText("Second")}));
  }
  std::vector<CFDataRef> data;
  for (const std::string &v : versions)
    data.push_back(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(v.data()), CFIndex(v.size())));
  ASSERT_EQ(UWorkspacesArchive::Write(archive, data[0]), 0);

  std::mt19937 random(22);
  std::uniform_int_distribution<int> delay(0, 25000);
  int mixed = 0;
  for (int round = 0; round < 200; ++round) {
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (size_t i = size_t(round);; ++i) UWorkspacesArchive::Write(archive, data[(i + 1) % data.size()]);
    }
    usleep(useconds_t(delay(random)));  // the writer is killed at a moment of chance
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    const std::string a = testsupport::ReadFile(archive), b = testsupport::ReadFile(backup);
    ASSERT_TRUE(std::find(versions.begin(), versions.end(), a) != versions.end()) << "round " << round;
    ASSERT_TRUE(std::find(versions.begin(), versions.end(), b) != versions.end()) << "round " << round;
    mixed += a != b;
    UWorkspacesArchive::RemoveTemporaries(archive);
    for (const auto &entry : fs::directory_iterator(dataFolder))
      ASSERT_FALSE(StartsWith(entry.path().filename().string(), ".")) << entry.path() << " round " << round;
  }
  for (CFDataRef d : data) CFRelease(d);
  RecordProperty("kills between archive and backup", mixed);
}

}  // namespace
