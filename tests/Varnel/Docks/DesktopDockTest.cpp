// Desktop docks: a new one is a collapsed tab at the default edge whose
// desktop is named by its own uuid; a click without the desktop program says
// so; the archive keeps the folder under "~" and the uuid, refuses a uuid that
// is no UUID, and a grouped desktop dock is in its group after a load; files
// dropped on the tab move into the folder, never over a file; deleting the
// dock trashes its desktop document.

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSApplicationTesting.h>
#include <AppKit/Testing/NSEventTesting.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFUUID.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <vector>

#include "CocoaViewUtilities.h"
#include "DockFixture.h"
#include "Docks/DockTestAccess.h"
#include "Docks/DropTransferTestAccess.h"
#include "FaultInjection.h"
#include "HeldTransfer.h"
#include "PrivateMounts.h"
#include "RunLoopSteps.h"
#include "App/Globals.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"
#include "TestFolder.h"
#include "Docks/UDesktopDock.h"
#include "DockSupport/UScreen.h"
#include "App/DesktopProgramLauncher.h"
#include "WorkspaceFixture.h"

// A desktop dock's document name and whether it shows, which its own code alone uses otherwise.
class TDesktopDockTestAccess {
 public:
  static const ShortString &GetDesktopName(const TDesktopDock *dock) { return dock->desktopName_; }
  static bool IsDesktopShown(const TDesktopDock *dock) { return dock->desktopShown_; }
  static void SetDesktopShown(TDesktopDock *dock) { dock->desktopShown_ = true; }
};

namespace fs = std::filesystem;

namespace desktopdocktest {

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }
std::string Text(CFStringRef text) { return text ? NSString::fromCF(text)->UTF8String() : ""; }

bool IsUUID(const std::string &text) {
  CFUUIDRef uuid = CFUUIDCreateFromString(nullptr, S(text)->cf());
  if (uuid) CFRelease(uuid);
  return uuid != nullptr;
}

// A drag of the files at the paths, in order.
NSPasteboard *FileDrag(std::initializer_list<std::string> paths) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  NSMutableArray *entries = NSMutableArray::array();
  for (const std::string &path : paths) {
    NSPasteboardItem *entry = NSPasteboardItem::item();
    entry->setStringForType(NSURL::fileURLWithPath(S(path))->absoluteString(), NSString::fromCF(kUTTypeFileURL));
    entries->addObject(entry);
  }
  board->writeObjects(entries);
  return board;
}

NSPasteboard *FileDrag(const std::string &path) { return FileDrag({path}); }

// Waits for the drop's files to have moved (each on a thread of its own).
bool Moved() {
  return testsupport::ServeMainThreadUntil([] { return TDropTransferTestAccess::Running() == 0; });
}

class DesktopDockTest : public docktest::DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    folder = fs::canonical(testsupport::MakeScratchFolder("desktop")).string();
    TScreen::Preferences()->SetIntegerValue("defaultDockEdge", 2);
  }
  void TearDown() override {
    TScreen::Preferences()->RemoveValue("defaultDockEdge");
    Globals::DesktopsAvailable = true;
    DockTest::TearDown();
  }
  TDesktopDock *MakeDesktopDock(const std::string &path) {
    TDesktopDock *dock = TDesktopDock::Create(S(path));
    docks.push_back(dock);
    dock->SetLayer(layer);
    dock->Center();
    dock->Reposition();
    return dock;
  }
  std::string folder;
};

TEST_F(DesktopDockTest, ANewDesktopDockIsACollapsedTabAtTheDefaultEdgeNamedByItsUuid) {
  TDesktopDock *dock = MakeDesktopDock(folder);
  EXPECT_EQ(dock->GetOrientation(), 2);
  EXPECT_TRUE(dock->IsCollapsed());
  EXPECT_TRUE(dock->GetPrefersTab());
  EXPECT_FALSE(dock->IsAutoHiding());
  EXPECT_EQ(dock->GetItemSize(), 32);
  EXPECT_EQ(Text(dock->GetTitle()), "Untitled");
  EXPECT_STREQ(dock->GetPath()->UTF8String(), folder.c_str());
  EXPECT_EQ(TDesktopDockTestAccess::GetDesktopName(dock).str(), Text(dock->GetUUID()));
  EXPECT_TRUE(IsUUID(TDesktopDockTestAccess::GetDesktopName(dock).str()));
  EXPECT_STREQ(dock->GetInfoNibName()->UTF8String(), "DesktopDockInfo");
  EXPECT_FALSE(dock->RequestAddItems(1));
  // Without a folder it shows the home folder; the settings replace it.
  TDesktopDock *home = MakeDesktopDock("");
  TDesktopDock *unnamed = TDesktopDock::Create(nullptr);
  docks.push_back(unnamed);
  EXPECT_STREQ(unnamed->GetPath()->UTF8String(), "~");
  home->InvokeMethod(ShortString("SetPath"), S(folder));
  EXPECT_STREQ(static_cast<NSString *>(home->InvokeMethod(ShortString("GetPath")))->UTF8String(), folder.c_str());
}

// The desktop program is not available (too old a platform, or missing from
// the bundle, as in the empty bundle here): the click says so, opens nothing
// and is not taken.
TEST_F(DesktopDockTest, AClickWithoutTheDesktopProgramSaysSoAndOpensNothing) {
  const std::string bundle = testsupport::MakeScratchFolder("bundle") + "/Empty.app";
  fs::create_directories(bundle + "/Contents/SharedSupport");
  CFBundleSetMainBundlePath(bundle.c_str());
  struct Restore {
    ~Restore() { CFBundleSetMainBundlePath(nullptr); }
  } restore;
  TDesktopDock *dock = MakeDesktopDock(folder);
  for (const bool available : {false, true}) {
    Globals::DesktopsAvailable = available;
    StdoutCapture output;
    int32_t status = kSpriteEventNotHandled;
    dock->HandleMouseClicked(CGPointMake(10, 2), status);
    EXPECT_NE(output.Text().find("Vururere is not available.\n"), std::string::npos) << available;
    EXPECT_EQ(status, kSpriteEventNotHandled) << available;
    EXPECT_FALSE(TDesktopDockTestAccess::IsDesktopShown(dock)) << available;
    EXPECT_TRUE(dock->IsCollapsed()) << "a desktop dock never expands by a click";
  }
}

// A click on the tab of the shown desktop hides it: the desktop program
// closes its popover at the press. On a busy machine that news can come
// before this program reads the press; the press, made before it, still
// came while the desktop showed, and the click shows nothing again. A press
// made after the news shows the desktop (here, without the desktop program,
// it says so).
TEST_F(DesktopDockTest, AClickWhosePressCameBeforeTheDesktopClosedShowsItNotAgain) {
  Globals::DesktopsAvailable = false;
  NSEventTestAccess::SetServerClock([] { return uint32_t(5000); });
  struct Restore {
    ~Restore() { NSEventTestAccess::SetServerClock(nullptr); }
  } restore;
  TDesktopDock *dock = MakeDesktopDock(folder);
  struct Case {
    uint32_t pressedAt;  // the server's time of the press; the close is learned at 5000
    bool showsAgain;
  };
  for (const Case c : {Case{4990, false}, Case{5000, false}, Case{5010, true}}) {
    SCOPED_TRACE(c.pressedAt);
    TDesktopDockTestAccess::SetDesktopShown(dock);
    dock->HandlePopoverWillClose(NSNotification::notificationWithNameObjectUserInfo(
        NSSTR("NSPopoverWillCloseNotification"), nullptr, nullptr));
    ASSERT_FALSE(TDesktopDockTestAccess::IsDesktopShown(dock));
    NSEvent *press = NSEvent::mouseEventWithType(NSEventTypeLeftMouseDown, NSMakePoint(10, 2), 0, 0, 0, nullptr, 0, 1, 1);
    press->setServerTime(c.pressedAt);
    StdoutCapture output;
    int32_t status = kSpriteEventNotHandled;
    NSApplicationTestAccess::WithCurrentEvent(NSApplication::sharedApplication(), press, [&] {
      int32_t down = kSpriteEventNotHandled;
      dock->HandleMouseDown(CGPointMake(10, 2), 1, down);
    });
    dock->HandleMouseClicked(CGPointMake(10, 2), status);
    EXPECT_EQ(output.Text().find("Vururere is not available.") != std::string::npos, c.showsAgain);
    EXPECT_EQ(status, c.showsAgain ? kSpriteEventNotHandled : kSpriteEventHandled);
  }
}

TEST_F(DesktopDockTest, TheArchiveKeepsTheFolderUnderTheHomeFolderAndTheUuid) {
  const std::string home = getenv("HOME");
  TDesktopDock *dock = MakeDesktopDock(home + "/Desk");
  TArchiver *archive = nullptr;
  TDock *back = docktest::RoundTrip(dock, layer, &archive);
  docks.push_back(back);
  EXPECT_EQ(Text(static_cast<CFStringRef>(archive->GetValue("path"))), "~/Desk");
  EXPECT_EQ(Text(static_cast<CFStringRef>(archive->GetValue("uuid"))),
            TDesktopDockTestAccess::GetDesktopName(dock).str());
  archive->Release();
  auto *copy = dynamic_cast<TDesktopDock *>(back);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetPath()->UTF8String(), (home + "/Desk").c_str());
  EXPECT_EQ(TDesktopDockTestAccess::GetDesktopName(copy), TDesktopDockTestAccess::GetDesktopName(dock));
  EXPECT_EQ(Text(copy->GetUUID()), TDesktopDockTestAccess::GetDesktopName(dock).str());
  EXPECT_TRUE(copy->IsCollapsed()) << "as it was saved";

  // A uuid that is no UUID would name a document anywhere: a new one, told.
  for (const char *bad : {"../../Documents/notes", ""}) {
    TArchiver *edited = dock->CopyArchive();
    edited->SetValue("uuid", S(bad)->cf());
    StdoutCapture output;
    auto *decoded = static_cast<TDesktopDock *>(TObjectUnit::AllocateFromArchive(edited, static_cast<void *>(nullptr)));
    edited->Release();
    ASSERT_NE(decoded, nullptr);
    docks.push_back(decoded);
    EXPECT_NE(output.Text().find("Warning: a desktop dock of the archive has no UUID (\"" + std::string(bad) + "\")"),
              std::string::npos);
    EXPECT_TRUE(IsUUID(TDesktopDockTestAccess::GetDesktopName(decoded).str())) << bad;
    EXPECT_EQ(Text(decoded->GetUUID()), TDesktopDockTestAccess::GetDesktopName(decoded).str()) << bad;
    EXPECT_NE(TDesktopDockTestAccess::GetDesktopName(decoded), TDesktopDockTestAccess::GetDesktopName(dock)) << bad;
  }
}

TEST_F(DesktopDockTest, FilesDroppedOnTheTabMoveIntoTheFolderButNeverOverAFile) {
  TDesktopDock *dock = MakeDesktopDock(folder);
  const std::string source = testsupport::MakeScratchFolder("source");
  testsupport::WriteFile(source + "/letter.txt", "new");
  NSPasteboard *board = FileDrag(source + "/letter.txt");
  EXPECT_TRUE(dock->HandleAcceptDrag(board));
  EXPECT_TRUE(dock->HandleReceiveDrag(board));
  ASSERT_TRUE(Moved());
  EXPECT_FALSE(fs::exists(source + "/letter.txt"));
  EXPECT_EQ(testsupport::ReadFile(folder + "/letter.txt"), "new");
  // The same name again: the file stays where it is, and so does the old one.
  testsupport::WriteFile(source + "/letter.txt", "newer");
  EXPECT_FALSE(dock->HandleReceiveDrag(board));
  EXPECT_EQ(testsupport::ReadFile(source + "/letter.txt"), "newer");
  EXPECT_EQ(testsupport::ReadFile(folder + "/letter.txt"), "new");
  // Text is no file.
  NSPasteboard *text = NSPasteboard::pasteboardWithUniqueName();
  NSPasteboardItem *entry = NSPasteboardItem::item();
  entry->setStringForType(S("words"), NSString::fromCF(kUTTypeUTF8PlainText));
  text->writeObjects(NSArray::arrayWithObject(entry));
  EXPECT_FALSE(dock->HandleAcceptDrag(text));
}

TEST_F(DesktopDockTest, ADropIsTakenWhenAnyOfItsFilesMoves) {
  TDesktopDock *dock = MakeDesktopDock(folder);
  const std::string source = testsupport::MakeScratchFolder("several");
  testsupport::WriteFile(folder + "/taken.txt", "there already");
  struct Case {
    std::vector<std::string> names;  // "gone" names nothing, "taken.txt" is in the folder
    bool taken;
  } cases[] = {
      {{"gone", "one.txt"}, true},
      {{"two.txt", "gone"}, true},
      {{"three.txt", "taken.txt", "four.txt"}, true},
      {{"gone", "taken.txt"}, false},
  };
  for (const Case &c : cases) {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    NSMutableArray *entries = NSMutableArray::array();
    for (const std::string &name : c.names) {
      if (name != "gone") testsupport::WriteFile(source + "/" + name, name);
      NSPasteboardItem *entry = NSPasteboardItem::item();
      entry->setStringForType(NSURL::fileURLWithPath(S(source + "/" + name))->absoluteString(),
                              NSString::fromCF(kUTTypeFileURL));
      entries->addObject(entry);
    }
    board->writeObjects(entries);
    EXPECT_EQ(dock->HandleReceiveDrag(board), c.taken) << c.names.front() << ", " << c.names.back();
    ASSERT_TRUE(Moved());
    for (const std::string &name : c.names) {
      if (name == "gone" || name == "taken.txt") continue;
      EXPECT_EQ(testsupport::ReadFile(folder + "/" + name), name) << "moved";
    }
  }
  EXPECT_EQ(testsupport::ReadFile(folder + "/taken.txt"), "there already");
  EXPECT_EQ(testsupport::ReadFile(source + "/taken.txt"), "taken.txt") << "never moved over a file";
}

// Another volume: a small file system of the test's own, in a mount
// namespace of its own (the test runs as root, as CI does).
class DesktopDockVolumeTest : public DesktopDockTest {
 protected:
  void SetUp() override {
    DesktopDockTest::SetUp();
    ASSERT_OWN_MOUNTS();
    volume = fs::canonical(testsupport::MakeScratchFolder("volume")).string();
    ASSERT_EQ(mount("varnel-volume", volume.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    mounted = true;
    source = testsupport::MakeScratchFolder("tree");
    fs::create_directories(source + "/Photos/2026");
    for (int i = 0; i < 4; ++i)
      testsupport::WriteFile(source + "/Photos/2026/picture " + std::to_string(i) + ".raw", std::string(200000, 'p'));
  }
  void TearDown() override {
    TDropTransferTestAccess::SetItemHook(nullptr, nullptr);
    if (mounted) testsupport::SetImmutable(volume, false);
    if (mounted) umount2(volume.c_str(), MNT_DETACH);
    DesktopDockTest::TearDown();
  }
  // The names in the volume (hidden ones too: a partial copy would be one).
  std::vector<std::string> VolumeNames() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(volume)) names.push_back(entry.path().filename().string());
    return names;
  }
  bool SourceWhole() const {
    for (int i = 0; i < 4; ++i)
      if (testsupport::ReadFile(source + "/Photos/2026/picture " + std::to_string(i) + ".raw") !=
          std::string(200000, 'p'))
        return false;
    return true;
  }
  std::string volume, source;
  bool mounted = false;
};

// A drop that does not fit says so where it was made: one alert names the
// folder that did not go and that there is not enough room, and the file
// that did go is not named.
TEST_F(DesktopDockVolumeTest, ADropThatDoesNotFitLeavesTheSourceWholeAndSaysSo) {
  testsupport::WriteFile(source + "/Photos/large.raw", std::string(2 << 20, 'l'));
  testsupport::WriteFile(source + "/small.txt", "small");
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);  // the alert's texts
  TDesktopDock *dock = MakeDesktopDock(volume);
  CFUserNotificationScriptedPresenter presenter;
  EXPECT_TRUE(dock->HandleReceiveDrag(FileDrag({source + "/Photos", source + "/small.txt"})))
      << "taken: it fails on the way";
  ASSERT_TRUE(Moved());
  EXPECT_TRUE(SourceWhole());
  EXPECT_EQ(testsupport::ReadFile(source + "/Photos/large.raw").size(), size_t(2 << 20));
  EXPECT_EQ(VolumeNames(), std::vector<std::string>{"small.txt"}) << "no partial copy";
  ASSERT_EQ(presenter.shown.size(), 1u) << "the user is told";
  const std::string header = Text(static_cast<CFStringRef>(
      CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertHeaderKey)));
  const std::string message = Text(static_cast<CFStringRef>(
      CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertMessageKey)));
  EXPECT_NE(header.find(fs::path(volume).filename().string()), std::string::npos) << header;
  EXPECT_NE(message.find("\u201cPhotos\u201d"), std::string::npos) << message;
  EXPECT_NE(message.find("not enough room"), std::string::npos) << message;
  EXPECT_EQ(message.find("small.txt"), std::string::npos) << message;
}

// Files dropped on the Trash from a volume that keeps no trash of its own
// are copied into the user's trash on the transfers' worker, never on the
// main thread: the drop returns while the copy is under way, a transfer
// that takes a while shows its window, and Stop leaves the folder whole and
// the trash without any of it.
TEST_F(DesktopDockVolumeTest, ATrashAcrossVolumesRunsOnTheWorkerAndStops) {
  const std::string photos = volume + "/Holiday/Photos";
  fs::create_directories(photos);
  for (int i = 0; i < 3; ++i)
    testsupport::WriteFile(photos + "/picture " + std::to_string(i) + ".raw", std::string(200000, 'p'));
  ASSERT_TRUE(testsupport::SetImmutable(volume, true)) << "its top takes no trash";
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  fs::remove_all(trash);
  testsupport::TransferGate gate;
  TDropTransferTestAccess::SetItemHook(&testsupport::TransferGate::Hook, &gate);
  ASSERT_TRUE(TDropTransfer::MoveToTrash({photos}));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return gate.Reached(); }))
      << "held on the worker after one picture";
  testsupport::AdvanceInFrames(TDropTransferTestAccess::kProgressDelay + 0.1);
  TDropTransfer *shown = TDropTransferTestAccess::Shown();
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(shown->GetWindow()->title()->UTF8String(), "Moving to the Trash");
  TDropTransferTestAccess::GetStopButton(shown)->performClick(nullptr);
  gate.Open();
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] {
    return !fs::exists(trash + "/files") || fs::is_empty(trash + "/files");
  })) << "what was copied goes";
  EXPECT_TRUE(!fs::exists(trash + "/info") || fs::is_empty(trash + "/info"));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(testsupport::ReadFile(photos + "/picture " + std::to_string(i) + ".raw").size(), 200000u);

  // Left to run, it is whole in the trash and gone from the volume.
  TDropTransferTestAccess::SetItemHook(nullptr, nullptr);
  ASSERT_TRUE(TDropTransfer::MoveToTrash({photos}));
  ASSERT_TRUE(Moved());
  EXPECT_FALSE(fs::exists(photos));
  EXPECT_EQ(testsupport::ReadFile(trash + "/files/Photos/picture 2.raw").size(), 200000u);
}

TEST_F(DesktopDockVolumeTest, AStoppedDropLeavesTheSourceWholeAndNothingBehind) {
  testsupport::WriteFile(source + "/last.txt", "last");
  TDesktopDock *dock = MakeDesktopDock(volume);
  testsupport::TransferGate gate;
  TDropTransferTestAccess::SetItemHook(&testsupport::TransferGate::Hook, &gate);
  EXPECT_TRUE(dock->HandleReceiveDrag(FileDrag({source + "/Photos", source + "/last.txt"})));
  // The tree is held after its first picture.
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return gate.Reached(); }));
  EXPECT_EQ(TDropTransferTestAccess::Shown(), nullptr) << "no window for a moment's work";
  testsupport::AdvanceInFrames(TDropTransferTestAccess::kProgressDelay + 0.1);
  TDropTransfer *shown = TDropTransferTestAccess::Shown();
  ASSERT_NE(shown, nullptr) << "a transfer that takes a while shows its progress";
  TDropTransferTestAccess::GetStopButton(shown)->performClick(nullptr);
  gate.Open();
  EXPECT_EQ(TDropTransferTestAccess::Running(), 0u);
  EXPECT_TRUE(SourceWhole());
  EXPECT_EQ(testsupport::ReadFile(source + "/last.txt"), "last") << "what had not started stays";
  // What was copied of the tree goes (on the transfer's own thread).
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return VolumeNames().empty(); }));
}

TEST_F(DesktopDockTest, DeletingTheDockTrashesItsDesktopDocument) {
  TDesktopDock *dock = MakeDesktopDock(folder);
  NSString *document = Vururere::GetDesktopFile(TDesktopDockTestAccess::GetDesktopName(dock));
  ASSERT_NE(document, nullptr);
  testsupport::WriteFile(document->UTF8String(), "desktop");
  const std::string containers = NSApplicationUtilities::libraryFolder()->UTF8String() + std::string("/Dock Containers");
  const bool hadContainers = fs::exists(containers);
  dock->HandleWillDelete();
  EXPECT_FALSE(fs::exists(document->UTF8String()));
  EXPECT_EQ(fs::exists(containers), hadContainers) << "no data folder is made or trashed";
}

// A group names its members by uuid: a desktop dock's is its desktop's name
// from the start, so the group holds it again after a save and a load.
class DesktopDockGroupTest : public workspacetest::WorkspaceFixture {};

TEST_F(DesktopDockGroupTest, AGroupedDesktopDockKeepsItsGroupAcrossSaveAndLoad) {
  CFClockSetVirtual(true);
  workspacetest::WorkspaceText empty("Desks");
  testsupport::WriteFile(archive, workspacetest::ArchiveXML({empty}));
  MakeScreen();
  TWorkspace *workspace = Workspace(0);
  ShortString names[2];
  for (int i = 0; i < 2; ++i) {
    TDesktopDock *dock = TDesktopDock::Create(S(testsupport::MakeScratchFolder("desk")));
    dock->SetTitle(i == 0 ? CFSTR("Root") : CFSTR("Member"));
    dock->SetLayer(screen->GetMainLayer());
    workspace->AppendDock(dock);
    dock->Release();
    names[i] = TDesktopDockTestAccess::GetDesktopName(dock);
  }
  auto dockAt = [&](CFIndex i) {
    return dynamic_cast<TDesktopDock *>(static_cast<TObject *>(Workspace(0)->GetDocks()->GetValue(i)));
  };
  dockAt(0)->Group(dockAt(1), 1, nullptr);
  ASSERT_EQ(TDockTestAccess::GetGroupParent(dockAt(1)), dockAt(0));
  TResponder::PostNotification(ShortString("Globals.dockModified"));
  Wait(2);
  ReleaseScreen();
  TWorkspaceProtocol::SetSharedWorkspace(nullptr);

  MakeScreen();
  ASSERT_EQ(Workspace(0)->GetDocks()->Count(), 2);
  TDesktopDock *root = dockAt(0), *member = dockAt(1);
  ASSERT_TRUE(root && member);
  EXPECT_EQ(TDesktopDockTestAccess::GetDesktopName(root), names[0]);
  EXPECT_EQ(TDesktopDockTestAccess::GetDesktopName(member), names[1]);
  EXPECT_EQ(TDockTestAccess::GetGroupParent(member), root);
  root->Ungroup();
}

}  // namespace desktopdocktest
