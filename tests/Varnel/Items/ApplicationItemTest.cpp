// Application items: the running indicator follows a real process that the
// workspace sees start and end; its place beside the icon for each edge; the
// menu by running state (scripts sorted, invisible ones left out, Show/Hide
// and Quit, none of the bundle's scripts or Quit in the sandbox); which drops
// it takes with and without the services list; files dropped on it open with
// it; and the Finder item's short menu.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <Foundation/ProcessSpawn.h>
#include <LaunchServices/UTType.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "CocoaViewUtilities.h"
#include "Items/ApplicationItemTestAccess.h"
#include "NSStringUtilities.h"
#include "DockTestSupport.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "Items/UApplicationItem.h"
#include "Items/UApplicationItemInternal.h"
#include "Items/UFinderItem.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"
#include "VarnelTestSupport.h"
#include "TestStrings.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {


// Separators become "-", so a menu's order and its grouping can be compared as one plain list of
// strings.
std::vector<std::string> Titles(NSMenu *menu) {
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : menu->itemAtIndex(i)->title()->UTF8String());
  return titles;
}

bool Contains(const std::vector<std::string> &titles, const std::string &title) {
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// Waits up to 10 s for the child to end; false (and the child killed) when it
// does not.
bool EndedBySigterm(pid_t pid) {
  int status = 0;
  // WNOHANG lets the wait poll instead of blocking, and the successful call also reaps the child.
  // A child that exits by itself or dies of another signal gives false too, so a true result
  // proves that SIGTERM ended it.
  if (testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000))
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  // The blocking wait after SIGKILL leaves neither a running child nor a zombie behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// An application bundle whose executable is a copy of the program given.
std::string MakeBundle(const std::string &folder, const std::string &name, const std::string &identifier,
                       const std::string &program) {
  const std::string bundle = folder + "/" + name + ".app";
  fs::create_directories(bundle + "/Contents/MacOS");
  // CFBundleExecutable has to equal the file name used for the copy below, as both come from the
  // name given.
  testsupport::WriteFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
                         "<key>CFBundleExecutable</key><string>" + name + "</string>"
                         "<key>CFBundleName</key><string>" + name + "</string></dict></plist>\n");
  // A copy rather than a link, so that the running process's executable lies inside the bundle.
  // The copy throws if the target exists, so a name can be used once per scratch folder.
  fs::copy_file(program, bundle + "/Contents/MacOS/" + name);
  // Replaces the copied mode with read, write and execute for the owner; a script made by
  // WriteFile need not be executable beforehand.
  fs::permissions(bundle + "/Contents/MacOS/" + name, fs::perms::owner_all);
  return bundle;
}

// The item as the dock makes it for a path.
TApplicationItem *ItemFor(const std::string &path) {
  // The path is set before Initialize. The caller owns the item and gives it back with Release.
  TApplicationItem *item = TApplicationItem::Allocate();
  item->SetPath(S(path));
  item->Initialize();
  return item;
}

// Hands the workspace's application notifications on under the program's
// names, as the application controller does.
class Relay {
 public:
  // Both observers are registered under this object, so one removeObserver call in the destructor
  // drops the two together. The items see a launch or an end through this relay, so a test that
  // needs them to must create it before it reports a process.
  Relay() {
    NSNotificationCenter *center = NSWorkspace::sharedWorkspace()->notificationCenter();
    center->addObserverHandlerNameObject(
        this, [](NSNotification *n) { Repost("kNotificationDidLaunchApplication", n); },
        NSWorkspaceDidLaunchApplicationNotification, nullptr);
    center->addObserverHandlerNameObject(
        this, [](NSNotification *n) { Repost("kNotificationDidTerminateApplication", n); },
        NSWorkspaceDidTerminateApplicationNotification, nullptr);
  }
  // Observers go first, so that emptying the process list afterwards is not reposted to items. The
  // empty list keeps this test's processes out of the next one.
  ~Relay() {
    NSWorkspace::sharedWorkspace()->notificationCenter()->removeObserver(this);
    NSWorkspace::sharedWorkspace()->noteClientProcesses(nullptr, 0, 0);
  }

 private:
  static void Repost(const char *name, NSNotification *n) {
    // The user info passes through unchanged, while the sender is dropped: observers get a null
    // object.
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(S(name), nullptr, n->userInfo());
  }
};

// Whether anything is drawn in the indicator's rectangle.
int PaintedIn(const varneltest::CanvasBitmap &bitmap, CGRect rect) {
  // Counts the pixels that are not fully transparent, the right and bottom edges excluded; an 8 by
  // 8 indicator gives at most 64.
  int painted = 0;
  for (int y = int(rect.origin.y); y < int(CGRectGetMaxY(rect)); ++y)
    for (int x = int(rect.origin.x); x < int(CGRectGetMaxX(rect)); ++x) painted += bitmap.at(x, y).a > 0;
  return painted;
}

class ApplicationItems : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("application items");
    UTheme::LoadThemeTable({std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/Themes"});
    dock = docktest::EdgeDock::Create();
    // The services list is set on the class, not on an item, so it would outlast a test. It is
    // cleared here and again in TearDown.
    UApplicationItem::SetApplicationServices(nullptr);
  }
  void TearDown() override {
    dock->Release();
    UApplicationItem::SetApplicationServices(nullptr);
    // Undone here rather than in the test that sets it, so that a failed assertion there cannot
    // leave later tests in the sandbox.
    unsetenv("APP_SANDBOX_CONTAINER_ID");
  }
  // Declared first and so destroyed last: autoreleased objects stay valid through the test body,
  // TearDown and the end of the other members.
  NSAutoreleasePool pool;
  std::string folder;
  docktest::EdgeDock *dock = nullptr;
};

// Takes one item through not running, running and ended, drawing each state into a fresh bitmap so
// that no pixels carry over.
TEST_F(ApplicationItems, TheIndicatorFollowsTheApplicationsProcess) {
  Relay relay;
  const std::string bundle = MakeBundle(folder, "Sleeper", "com.example.sleeper", "/bin/sleep");
  TApplicationItem *item = ItemFor(bundle);
  dock->AppendView(item);
  item->SetFrame(CGRectMake(20, 10, 48, 48));
  // Orientation 3 puts the indicator below the icon: x = 20 + (48 - 8) / 2 = 40 and y = 10 + 48 +
  // 1 = 59. It ends at (48, 67), inside the 100 by 80 bitmap.
  const CGRect indicator = TApplicationItemTestAccess::ProcessIndicatorRect(item->GetFrame(), 3);
  EXPECT_FALSE(item->IsProcessActive());
  EXPECT_EQ(std::string(item->GetBundleIdentifier()->UTF8String()), "com.example.sleeper");
  {
    varneltest::CanvasBitmap bitmap(100, 80);
    item->HandleDraw(bitmap.context());
    EXPECT_EQ(PaintedIn(bitmap, indicator), 0) << "not running: no indicator";
  }

  pid_t pid = 0;
  ASSERT_EQ(ProcessSpawn({bundle + "/Contents/MacOS/Sleeper", "60"}, {}, pid), 0);
  // The item's process number is checked right after this call with no run loop served between, so
  // the launch has to travel through the relay to the item before the call returns.
  NSWorkspace::sharedWorkspace()->noteClientProcesses(&pid, 1, pid);
  EXPECT_EQ(item->GetPID(), pid) << "learnt from the launch";
  ASSERT_TRUE(item->IsProcessActive());
  {
    varneltest::CanvasBitmap bitmap(100, 80);
    item->HandleDraw(bitmap.context());
    // A threshold well below the full 64 pixels leaves room for transparent parts of the
    // indicator's image.
    EXPECT_GT(PaintedIn(bitmap, indicator), 4) << "the indicator under the icon";
    EXPECT_EQ(PaintedIn(bitmap, CGRectMake(0, 0, 100, 8)), 0) << "nothing above the item";
  }

  kill(pid, SIGTERM);
  // Reaped before the workspace is told, so the process is really gone, not a zombie, when the
  // empty list is reported.
  waitpid(pid, nullptr, 0);
  NSWorkspace::sharedWorkspace()->noteClientProcesses(nullptr, 0, 0);
  EXPECT_EQ(item->GetPID(), 0);
  EXPECT_FALSE(item->IsProcessActive());
  {
    varneltest::CanvasBitmap bitmap(100, 80);
    item->HandleDraw(bitmap.context());
    EXPECT_EQ(PaintedIn(bitmap, indicator), 0) << "ended: gone";
  }
  item->SetDrawsProcessIndicator(false);
  EXPECT_FALSE(TApplicationItemTestAccess::DrawsProcessIndicator(item));
  item->Release();
}

TEST_F(ApplicationItems, TheIndicatorStandsOnTheDocksSideOfTheIcon) {
  const CGRect frame = CGRectMake(100, 200, 48, 48);
  const struct {
    int32_t orientation;
    // The 8 point square is centred along the edge and stands 1 point off the icon: 100 - 8 - 1 =
    // 91 on the left, 100 + 48 + 1 = 149 on the right, 200 + (48 - 8) / 2 = 220 down the side. The
    // unknown orientation 9 falls back to the frame's own origin.
    double x, y;
  } cases[] = {{0, 91, 220}, {1, 149, 220}, {2, 120, 191}, {3, 120, 249}, {9, 100, 200}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.orientation);
    const CGRect rect = TApplicationItemTestAccess::ProcessIndicatorRect(frame, c.orientation);
    EXPECT_EQ(rect.origin.x, c.x);
    EXPECT_EQ(rect.origin.y, c.y);
    EXPECT_EQ(rect.size.width, 8);
    EXPECT_EQ(rect.size.height, 8);
  }
}

TEST_F(ApplicationItems, TheMenuFollowsTheRunningStateAndTheSandbox) {
  // The bundle's scripts come from the main bundle's resources, the user's
  // from the data folder.
  const std::string mainBundle = folder + "/Varnel.app";
  fs::create_directories(mainBundle + "/Contents/Resources/Scripts/Sleeper");
  testsupport::WriteFile(mainBundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>com.quorvane.Varnel</string></dict></plist>\n");
  // The main bundle is a setting of the whole process, so its path is kept as a string here and
  // put back at the end of the test. Without a main bundle, the built one is used.
  NSString *previousMain = NSBundle::mainBundle() ? NSBundle::mainBundle()->bundlePath() : nullptr;
  std::string previous = previousMain ? previousMain->UTF8String() : std::string(VARNEL_BUNDLE_PATH);
  CFBundleSetMainBundlePath(mainBundle.c_str());
  // Both script folders bear the application's name, Sleeper; the item merges their contents into
  // one list.
  const std::string user = std::string(NSApplicationUtilities::libraryFolder()->UTF8String()) + "/Scripts/Sleeper";
  fs::create_directories(user);
  // Three visible scripts and one dot file. "alpha" has no extension, while the others show that
  // ".sh" is dropped from the menu title.
  testsupport::WriteFile(mainBundle + "/Contents/Resources/Scripts/Sleeper/beta.sh", "");
  testsupport::WriteFile(user + "/Gamma.sh", "");
  testsupport::WriteFile(user + "/alpha", "");
  testsupport::WriteFile(user + "/.hidden.sh", "");

  Relay relay;
  const std::string bundle = MakeBundle(folder, "Sleeper", "com.example.sleeper2", "/bin/sleep");
  TApplicationItem *item = ItemFor(bundle);
  ASSERT_NE(item->GetScripts(), nullptr);
  EXPECT_EQ(item->GetScripts()->count(), 3u) << "the invisible one is left out";

  NSMenu *idle = item->AllocateContextualMenu();
  // While the application is not running, the scripts are left out of the menu although the item
  // already holds them.
  for (const char *title : {"alpha", "beta", "Hide", "Show", "Quit"}) EXPECT_FALSE(Contains(Titles(idle), title));
  idle->release();

  pid_t pid = 0;
  ASSERT_EQ(ProcessSpawn({bundle + "/Contents/MacOS/Sleeper", "60"}, {}, pid), 0);
  NSWorkspace::sharedWorkspace()->noteClientProcesses(&pid, 1, pid);
  NSMenu *running = item->AllocateContextualMenu();
  std::vector<std::string> titles = Titles(running);
  // Guards the iterator arithmetic below, which takes the first four and the last three titles.
  ASSERT_GE(titles.size(), 6u);
  // Sorted by full path without regard to case: the user's "alpha" before
  // "Gamma", the bundle's folder where its path falls.
  std::vector<std::string> expected = {"alpha", "Gamma"};
  const std::string bundleScript = mainBundle + "/Contents/Resources/Scripts/Sleeper/beta.sh";
  // Where "beta" falls depends on where the two folders lie on this machine, so the place is
  // worked out by the same comparison. With the scratch folder under /tmp and the user's under
  // /home, "/t" sorts after "/h" and the order is alpha, Gamma, beta.
  expected.insert(strcasecmp(bundleScript.c_str(), (user + "/alpha").c_str()) < 0 ? expected.begin()
                  : strcasecmp(bundleScript.c_str(), (user + "/Gamma.sh").c_str()) < 0 ? expected.begin() + 1
                                                                                       : expected.end(),
                  "beta");
  expected.push_back("-");
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4), expected);
  // Hide appears rather than Show, so the application counts as visible here.
  EXPECT_EQ(std::vector<std::string>(titles.end() - 3, titles.end()), (std::vector<std::string>{"-", "Hide", "Quit"}));
  EXPECT_TRUE(Contains(titles, "Show in File Manager")) << "the file item's entries between";
  running->release();

  // Quit asks the application to end.
  auto *menu = static_cast<TContextualApplicationMenu *>(item->AllocateContextualMenu());
  // The action is called directly, with no sender and no click. The menu is a new one, made while
  // the process still runs.
  menu->quit(nullptr);
  EXPECT_TRUE(EndedBySigterm(pid));
  menu->release();
  item->Release();

  // In the sandbox: no bundle scripts, no Quit.
  setenv("APP_SANDBOX_CONTAINER_ID", "test", 1);
  // A fresh item is made once the variable is set, so its scripts are gathered under the sandbox:
  // alpha and Gamma stay, beta goes, 2 of the 3.
  TApplicationItem *sandboxed = ItemFor(bundle);
  EXPECT_EQ(sandboxed->GetScripts()->count(), 2u);
  pid_t again = 0;
  ASSERT_EQ(ProcessSpawn({bundle + "/Contents/MacOS/Sleeper", "60"}, {}, again), 0);
  NSWorkspace::sharedWorkspace()->noteClientProcesses(&again, 1, again);
  NSMenu *boxed = sandboxed->AllocateContextualMenu();
  titles = Titles(boxed);
  EXPECT_FALSE(Contains(titles, "beta"));
  EXPECT_TRUE(Contains(titles, "alpha"));
  EXPECT_TRUE(Contains(titles, "Hide"));
  EXPECT_FALSE(Contains(titles, "Quit"));
  boxed->release();
  sandboxed->Release();
  // Nothing in the sandboxed menu can end this process, so the test kills and reaps it itself.
  kill(again, SIGKILL);
  waitpid(again, nullptr, 0);
  CFBundleSetMainBundlePath(previous.c_str());
}

// An application that ran before its item was made never announces its
// launch to it: the item knows it by its bundle, and Quit still ends it.
TEST_F(ApplicationItems, QuitEndsAnApplicationThatRanBeforeTheItem) {
  const std::string bundle = MakeBundle(folder, "Early", "com.example.early", "/bin/sleep");
  pid_t pid = 0;
  ASSERT_EQ(ProcessSpawn({bundle + "/Contents/MacOS/Early", "60"}, {}, pid), 0);
  NSWorkspace::sharedWorkspace()->noteClientProcesses(&pid, 1, pid);
  TApplicationItem *item = ItemFor(bundle);
  // The number is 0 because no launch reached the item: the process was reported before the item
  // existed, and this test has no relay. IsProcessActive must therefore not rest on GetPID alone,
  // and neither may Quit.
  EXPECT_EQ(item->GetPID(), 0);
  ASSERT_TRUE(item->IsProcessActive());
  auto *menu = static_cast<TContextualApplicationMenu *>(item->AllocateContextualMenu());
  EXPECT_TRUE(Contains(Titles(menu), "Quit"));
  menu->quit(nullptr);
  EXPECT_TRUE(EndedBySigterm(pid));
  // There is no relay here whose destructor would empty the process list, so the test does it.
  NSWorkspace::sharedWorkspace()->noteClientProcesses(nullptr, 0, 0);
  menu->release();
  item->Release();
}

// A script runs as the program it is, with no arguments.
TEST_F(ApplicationItems, AScriptOfTheMenuRuns) {
  const std::string mark = folder + "/ran";
  // The space in the name checks that the path reaches the system whole, not split into words.
  const std::string script = folder + "/Say Hello.sh";
  testsupport::WriteFile(script, "#!/bin/sh\necho \"$#\" > '" + mark + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  TApplicationItem *item = ItemFor(MakeBundle(folder, "Tool", "com.example.tool", "/bin/true"));
  auto *menu = static_cast<TContextualApplicationMenu *>(item->AllocateContextualMenu());
  // The selector is empty because executeScript is called directly. The script's path travels in
  // the represented object; the title plays no part in finding the file.
  NSMenuItem *entry = new NSMenuItem(S("Say Hello"), SEL(), NSString::string());
  entry->setRepresentedObject(S(script));
  menu->executeScript(entry);
  // Waits for content, not just for the file: the shell creates the file for the redirection
  // before echo writes to it, so a bare existence check could read it empty.
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return fs::exists(mark) && fs::file_size(mark) > 0; }));
  EXPECT_EQ(testsupport::ReadFile(mark), "0\n");
  entry->release();
  menu->release();
  item->Release();
}

// Builds a pasteboard with one item per entry, each holding a single type, as a drag of several
// things does. The unique name keeps it apart from the general pasteboard and from those of other
// tests.
NSPasteboard *Pasteboard(const std::vector<std::pair<CFStringRef, std::string>> &entries) {
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithUniqueName();
  NSMutableArray *items = NSMutableArray::array();
  for (const auto &[type, value] : entries) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    item->setStringForType(S(value), NSString::fromCF(type));
    items->addObject(item);
  }
  pasteboard->clearContents();
  pasteboard->writeObjects(items);
  return pasteboard;
}

// Builds a list of one service in the form the item reads: the owning bundle's identifier, the
// types it accepts, and the menu title under "default". The caller owns the array and must release
// it.
CFArrayRef Services(const std::string &identifier, CFStringRef sendType) {
  const void *types[] = {sendType};
  CFArrayRef sendTypes = CFArrayCreate(nullptr, types, 1, &kCFTypeArrayCallBacks);
  const void *menuKeys[] = {CFSTR("default")};
  const void *menuValues[] = {CFSTR("Make Note")};
  CFDictionaryRef menuItem = CFDictionaryCreate(nullptr, menuKeys, menuValues, 1, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks);
  CFStringRef bundle = CFStringCreateWithCString(nullptr, identifier.c_str(), kCFStringEncodingUTF8);
  const void *keys[] = {CFSTR("NSBundleIdentifier"), CFSTR("NSSendTypes"), CFSTR("NSMenuItem")};
  const void *values[] = {bundle, sendTypes, menuItem};
  CFDictionaryRef service =
      CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const void *list[] = {service};
  CFArrayRef services = CFArrayCreate(nullptr, list, 1, &kCFTypeArrayCallBacks);
  // The type callbacks make each collection retain what it holds, so these local references can
  // go; the returned array keeps the whole tree alive.
  for (CFTypeRef value : {CFTypeRef(sendTypes), CFTypeRef(menuItem), CFTypeRef(bundle), CFTypeRef(service)})
    CFRelease(value);
  return services;
}

TEST_F(ApplicationItems, DropsGoToAMatchingServiceElseOpenAsFiles) {
  TApplicationItem *item = ItemFor(MakeBundle(folder, "Notes", "com.example.notes", "/bin/true"));
  NSPasteboard *files = Pasteboard({{kUTTypeFileURL, "file:///tmp/a.txt"}});
  NSPasteboard *text = Pasteboard({{kUTTypeUTF8PlainText, "words"}});
  CFArrayRef textService = Services("com.example.notes", kUTTypeUTF8PlainText);
  CFArrayRef otherApplication = Services("com.example.other", kUTTypeUTF8PlainText);
  CFArrayRef pictureService = Services("com.example.notes", CFSTR("public.png"));
  // Files are accepted in each row that offers them, whatever the list says. Text needs a service
  // with the item's own bundle identifier and a matching send type, which just the last row has.
  const struct {
    const char *what;
    CFArrayRef services;
    NSPasteboard *pasteboard;
    bool accepted;
    const char *service;  // nullptr: opened as files
  } cases[] = {
      {"no list, files", nullptr, files, true, nullptr},
      {"no list, text", nullptr, text, false, nullptr},
      {"another application's service", otherApplication, text, false, nullptr},
      {"another application's service, files", otherApplication, files, true, nullptr},
      {"a service that cannot read it, files", pictureService, files, true, nullptr},
      {"a service that cannot read it, text", pictureService, text, false, nullptr},
      {"a service that reads it", textService, text, true, "Make Note"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    UApplicationItem::SetApplicationServices(c.services);
    // The drag comes before the title is read, because the title tells which service the item
    // chose for this pasteboard.
    EXPECT_EQ(item->HandleAcceptDrag(c.pasteboard), c.accepted);
    NSString *service = TApplicationItemTestAccess::GetServiceTitle(item);
    // A missing title and an expected nullptr both become an empty string, so they compare equal
    // and no null pointer reaches std::string.
    EXPECT_EQ(service ? std::string(service->UTF8String()) : std::string(),
              c.service ? std::string(c.service) : std::string());
  }
  for (CFArrayRef list : {textService, otherApplication, pictureService}) CFRelease(list);
  item->Release();
}

TEST_F(ApplicationItems, DroppedFilesOpenWithTheApplicationOneByOne) {
  const std::string out = folder + "/opened";
  const std::string opener = folder + "/opener.sh";
  // Appends one line per argument, so the result is the same whether the files come in one launch
  // or in several. The quoting keeps a path with a space on one line.
  testsupport::WriteFile(opener, "#!/bin/sh\nfor f in \"$@\"; do printf '%s\\n' \"$f\" >> '" + out + "'; done\n");
  TApplicationItem *item = ItemFor(MakeBundle(folder, "Opener", "com.example.opener", opener));
  // In its file URL the space becomes %20, so the item has to decode the URL before it hands the
  // path on.
  testsupport::WriteFile(folder + "/a b.txt", "a");
  testsupport::WriteFile(folder + "/c.txt", "c");
  NSPasteboard *pasteboard =
      Pasteboard({{kUTTypeFileURL, NSURL::fileURLWithPath(S(folder + "/a b.txt"))->absoluteString()->UTF8String()},
                  {kUTTypeUTF8PlainText, "not a file"},
                  {kUTTypeFileURL, NSURL::fileURLWithPath(S(folder + "/c.txt"))->absoluteString()->UTF8String()}});
  // The text entry between the two files must not spoil the drop: the pasteboard is accepted for
  // its files.
  ASSERT_TRUE(item->HandleAcceptDrag(pasteboard));
  EXPECT_TRUE(item->HandleReceiveDrag(pasteboard));
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] {
    const std::string text = testsupport::ReadFile(out);
    // Two newlines mean that both paths are written in full; the file may be seen earlier with one
    // line or none.
    return std::count(text.begin(), text.end(), '\n') == 2;
  }));
  const std::string text = testsupport::ReadFile(out);
  // Each path is searched for by itself, as separate launches may write their lines in either
  // order.
  EXPECT_NE(text.find(folder + "/a b.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find(folder + "/c.txt\n"), std::string::npos) << text;
  item->Release();
}

TEST_F(ApplicationItems, RunningApplicationItemsNeedALiveProcessWithABundle) {
  EXPECT_EQ(TApplicationItem::RunningApplication(nullptr), nullptr);
  const std::string bundle = MakeBundle(folder, "Runner", "com.example.runner", "/bin/sleep");
  pid_t pid = 0;
  ASSERT_EQ(ProcessSpawn({bundle + "/Contents/MacOS/Runner", "60"}, {}, pid), 0);
  // The process is looked up by its number, with no report to the workspace and no relay, so the
  // item made from it must take the number from the application object.
  NSRunningApplication *application = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
  ASSERT_NE(application, nullptr);
  TApplicationItem *item = TApplicationItem::RunningApplication(application);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(TApplicationItemTestAccess::IsForRunningApplication(item));
  EXPECT_EQ(item->GetPID(), pid);
  // Compared as paths with the bundle's folder: the item stands for the bundle, not for the
  // executable inside it.
  EXPECT_TRUE(NSStringPathUtilities::comparePaths(item->GetPath(), S(bundle)));
  EXPECT_TRUE(item->IsProcessActive());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(ApplicationItems, TheFinderItemIsTheFileManagerWithAShortMenu) {
  TFinderItem *item = TFinderItem::Create();
  ASSERT_NE(item->GetPath(), nullptr);
  // Compares the text, as the two strings may be different objects.
  EXPECT_STREQ(item->GetPath()->UTF8String(), TFinderItem::FinderPath()->UTF8String());
  NSMenu *menu = item->AllocateContextualMenu();
  // The whole list is compared, so an extra entry such as Quit or Hide, or a changed order, fails
  // the test.
  EXPECT_EQ(Titles(menu), varneltest::ItemMenuTitles());
  menu->release();
  item->Release();
}

}  // namespace
