// Start-up of the desktop program in this process, on a preference domain of
// its own: first-run defaults, the values every start forces, the default
// desktop's positioning window, requests and the parent's end; quitting
// waits for the thumbnail being made.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSApplicationSignals.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Carbon.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/CFNotificationCenter.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "AppController.h"
#include "CGUtilities.h"
#include "Testing/CGUtilitiesTesting.h"
#include "ApplicationTestAccess.h"
#include "DesktopModelSupport.h"
#include "FileOperationSupport.h"
#include "Globals.h"
#include "ProgramDomain.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TTaskUnit.h"
#include <utility>
#include <vector>

#include "TestFolder.h"
#include "UFileOperation.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// A file whose thumbnail is made only while the main thread waits for it: the
// work asks the main thread something before it ends.
class MainThreadBoundPreview : public TFileSystemObject {
  TOBJECT_CLASS(MainThreadBoundPreview, TFileSystemObject)
 public:
  CGImageRef HandleGeneratePreview(CFURLRef, CGSize) override {
    ++started;
    NSPerformOnMainThread([] {}, true);
    ++finished;
    return nullptr;
  }
  static inline std::atomic<int> started{0}, finished{0};
};
TOBJECT_IMPLEMENT(MainThreadBoundPreview)

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    UseProgramDomain();
    unsetenv("path");
    ApplicationTerminating = false;
  }
  void TearDown() override {
    Quit();
    ClosePositioningWindow();
    LeaveProgramDomain();
    ApplicationController::UserAgentParent = 0;
    diagnostics::SetTracing(false);
  }

  // One run of the program up to its idle state; answers what it wrote.
  std::string Start() {
    StdoutCapture capture;
    controller_ = TApplication::create<TAppController>([this] { return running_; });
    controller_->applicationWillFinishLaunching(nullptr);
    controller_->applicationDidFinishLaunching(nullptr);
    return capture.Text();
  }
  // The end of that run: what it saves when it quits.
  void Quit() {
    if (!controller_) return;
    controller_->applicationWillTerminate(nullptr);
    ApplicationTerminating = false;  // for the tests that follow in this process
    TApplicationTestAccess::ResetSharedApplication();
    controller_->release();
    controller_ = nullptr;
    CFPreferencesDiscardDomainsForTesting();
  }
  static void ClosePositioningWindow() {
    if (NSWindow *window = DocumentPopover::PopoverPositioningWindow) {
      DocumentPopover::PopoverPositioningWindow = nullptr;
      window->close();
      window->release();
    }
  }
  TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

  NSAutoreleasePool pool_;
  TAppController *controller_ = nullptr;
  int32_t running_ = 0;  // the file operations alive, as the controller counts them
};

TEST_F(StartupTest, FirstAndSecondStart) {
  const std::string first = Start();
  EXPECT_NE(first.find("Not launched in sandbox\nUpdated preferences to version 1\nLaunched in user agent mode\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("root path"), std::string::npos) << "no diagnostic lines beyond the start-up's own";
  EXPECT_EQ(Prefs()->GetIntegerValue("Version"), 1);
  EXPECT_FLOAT_EQ(Prefs()->GetFloatValue("DesktopTransitionDuration"), 0.25f);
  EXPECT_FLOAT_EQ(Prefs()->GetFloatValue("ObjectAnimationDuration"), 0.0f);
  EXPECT_EQ(Prefs()->GetIntegerValue("popoverAppearance"), 1);
  EXPECT_TRUE(Prefs()->ContainsValue("popoverAnimates"));
  EXPECT_FALSE(Prefs()->GetBooleanValue("popoverAnimates"));
  EXPECT_EQ(Prefs()->GetIntegerValue("WindowMode"), 3);
  EXPECT_EQ(Prefs()->GetIntegerValue("ContainerStyle"), 4);
  EXPECT_FLOAT_EQ(Prefs()->GetFloatValue("SpringLoadedFolderDelay"), 1.5f);
  NSArray *favorites = NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("Favorites"));
  ASSERT_NE(favorites, nullptr);
  ASSERT_EQ(favorites->count(), 2u);
  EXPECT_EQ(std::string(static_cast<NSString *>(favorites->objectAtIndex(1))->UTF8String()),
            std::string(std::getenv("HOME")) + "/Downloads");
  Prefs()->SetIntegerValue("ContainerStyle", 2);  // the user's own choice
  Quit();

  const std::string second = Start();
  EXPECT_EQ(second.find("Updated preferences"), std::string::npos) << second;
  EXPECT_FLOAT_EQ(Prefs()->GetFloatValue("DesktopTransitionDuration"), 0.0f);
  EXPECT_FLOAT_EQ(Prefs()->GetFloatValue("ObjectAnimationDuration"), 0.0f);
  EXPECT_EQ(Prefs()->GetIntegerValue("ContainerStyle"), 2);
}

// The first start decodes the icons of a new desktop's first frame on a
// worker while it starts, at the size the first-run defaults give, so that
// its first frame finds them ready.
TEST_F(StartupTest, TheFirstStartDecodesTheGenericIconsAtTheDefaultSizeMeanwhile) {
  CGUtilities::ForgetDecodedIconsForTesting();
  Start();
  const CGFloat size = Prefs()->GetIntegerValue("DefaultIconSize");
  ASSERT_GT(size, 0);
  IconRef generic = nullptr;
  ASSERT_EQ(GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &generic), noErr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, size_t(size), size_t(size), 8, 0, space,
                                               kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return CGUtilities::CGContextDrawIconIfDecoded(context, CGRectMake(0, 0, size, size), generic, false);
  }));
  CGContextRelease(context);
  ReleaseIconRef(generic);
}

TEST_F(StartupTest, WithoutPathTheDefaultDesktopOpensAtItsPlace) {
  Start();
  EXPECT_TRUE(Prefs()->GetBooleanValue("DisableDiskOperations"));
  NSWindow *window = DocumentPopover::PopoverPositioningWindow;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(NSEqualRects(window->frame(), NSMakeRect(400, 0, 50, 50)));
  EXPECT_TRUE(window->ignoresMouseEvents());
  EXPECT_FALSE(window->isOpaque());
  EXPECT_FALSE(window->hasShadow());
  EXPECT_EQ(window->level(), NSModalPanelWindowLevel);
  EXPECT_EQ(window->styleMask(), NSWindowStyleMaskBorderless);
  EXPECT_EQ(ApplicationController::UserAgentParent, 0);  // nothing read, no parent watched
}

TEST_F(StartupTest, ARequestReplacesThePositioningWindowAndClosesTheOldOne) {
  Start();
  NSWindow *first = DocumentPopover::PopoverPositioningWindow;
  ASSERT_NE(first, nullptr);
  first->retain();
  const std::string folder = testsupport::MakeScratchFolder("folder");
  ApplicationController::UserAgentParent = getpid();
  const std::string url = "desktops://open?path=" + folder + "&document=" + folder +
                          "/d.qvdesktop&x=10.9&y=20&width=30&height=40&edge=3";
  EXPECT_TRUE(controller_->applicationGetURLEvent(NSString::stringWithUTF8String(url.c_str()), getpid()));
  NSWindow *second = DocumentPopover::PopoverPositioningWindow;
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(NSEqualRects(second->frame(), NSMakeRect(10, 20, 30, 40)));
  first->release();
}

TEST_F(StartupTest, RequestsThatAreRefusedChangeNothing) {
  Start();
  Prefs()->SetBooleanValue("DisableDiskOperations", false);
  NSWindow *window = DocumentPopover::PopoverPositioningWindow;
  ApplicationController::UserAgentParent = getpid();
  const std::string folder = testsupport::MakeScratchFolder("folder");
  struct Case {
    std::string url;
    pid_t caller;
    std::string line;
  } cases[] = {
      {"desktops://open?path=" + folder + "&document=/d.qvdesktop", getpid() + 1,
       "Warning: refused a desktops request from process"},
      {"desktops://open?path=" + folder, getpid(), "Warning: refused a desktops request: no \"document\""},
      {"desktops://open?path=" + folder + "&document=/d.qvdesktop&edge=9", getpid(),
       "Warning: refused a desktops request: the edge 9"},
      {"desktops://open?path=" + folder + "/missing&document=/d.qvdesktop", getpid(),
       "desktop path doesn't exist."},
  };
  for (const Case &c : cases) {
    StdoutCapture capture;
    controller_->applicationGetURLEvent(NSString::stringWithUTF8String(c.url.c_str()), c.caller);
    const std::string output = capture.Text();
    EXPECT_EQ(output.rfind(c.line, 0), 0u) << output;
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    EXPECT_EQ(DocumentPopover::PopoverPositioningWindow, window);
    EXPECT_FALSE(Prefs()->GetBooleanValue("DisableDiskOperations"));
  }
  // A request of another command is ignored without a word.
  StdoutCapture capture;
  controller_->applicationGetURLEvent(NSSTR("desktops://close?path=/tmp"), getpid());
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(StartupTest, WithoutAParentOnlyTheBundlesDockMaySend) {
  Start();
  ApplicationController::UserAgentParent = 0;
  EXPECT_FALSE(controller_->isParentProcess(getpid()));  // the test runner is not the dock
  EXPECT_FALSE(controller_->isParentProcess(0));
  ApplicationController::UserAgentParent = 4321;
  EXPECT_TRUE(controller_->isParentProcess(4321));
  EXPECT_FALSE(controller_->isParentProcess(getpid()));
}

// The parent went away while files were moving: one line, and the quit waits
// for the last operation.
TEST_F(StartupTest, ParentGoneWhileFilesMoveQuitsAfterTheLastOperation) {
  Start();
  running_ = 2;
  bool terminated = false;
  StdoutCapture capture;
  controller_->parentDidTerminate();
  controller_->parentDidTerminate();
  EXPECT_EQ(capture.Text(), "parent is not available - terminating.\n");
  running_ = 1;
  controller_->fileOperationEnded();
  EXPECT_FALSE(ApplicationTerminating);
  running_ = 0;
  NSApp->setDelegate(controller_);
  controller_->fileOperationEnded();
  terminated = ApplicationTerminating;
  NSApp->setDelegate(nullptr);
  EXPECT_TRUE(terminated);
  ApplicationTerminating = false;
}

// A quit the user asks for while files move is answered with the note and
// cancelled. A signal (the session ending) cannot wait for an answer: the
// program ends. Ending, it stops the copy under way where it is, its hidden
// partial copy gone and its source whole, before the program is gone.
TEST_F(StartupTest, ASignalWhileFilesMoveEndsTheProgramAndLeavesNoPartialCopy) {
  Start();
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);  // the note's text
  const std::string source = testsupport::MakeScratchFolder("signal-source") + "/Folder";
  const std::string into = testsupport::MakeScratchFolder("signal-into");
  fs::create_directories(source);
  for (const char *name : {"a", "b", "c"}) testsupport::WriteFile(source + "/" + name, std::string(20000, *name));
  fileoperationtest::Gate gate;
  TCopyFileOperation *copy = gate.Holding([&] {
    return TCopyFileOperation::Create(fileoperationtest::Ref(source), fileoperationtest::Ref(into));
  });
  copy->Run();
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  ASSERT_FALSE(fs::is_empty(into)) << "the copy grows there";
  running_ = 1;
  NSApp->setDelegate(controller_);
  {
    CFUserNotificationScriptedPresenter presenter;
    NSApp->terminate(nullptr);
    EXPECT_FALSE(ApplicationTerminating) << "a quit asked for waits for the files";
    EXPECT_EQ(presenter.shown.size(), 1u) << "the note that files are moving";
  }
  // Ending, the program stops the copy: what it had copied goes (the held
  // copy goes on once the ending program waits for it).
  NSPerformOnMainThread([&] { gate.Open(); }, false);
  controller_->applicationWillTerminate(nullptr);
  EXPECT_TRUE(fs::is_empty(into)) << "nothing of the copy is left";
  for (const char *name : {"a", "b", "c"})
    EXPECT_EQ(testsupport::ReadFile(source + "/" + name), std::string(20000, *name));
  copy->Cancel();
  copy->Release();
  // A signal ends the program whatever moves.
  ApplicationTerminating = false;
  NSApplicationTerminateOnSignal(SIGUSR2);
  raise(SIGUSR2);
  EXPECT_TRUE(testsupport::ServeEventsUntil([] { return ApplicationTerminating; })) << "the signal ended the program";
  NSApp->setDelegate(nullptr);
  signal(SIGUSR2, SIG_DFL);
  running_ = 0;
}

// Records which of the observed notifications reached it.
class RecordingController : public TAppController {
 public:
  std::vector<std::string> heard;
  void Heard(const char *handler) { heard.push_back(handler); }
  void popupWindowWillShowNotification(NSNotification *) override { Heard("popupWindowWillShow"); }
  void popupWindowDidShowNotification(NSNotification *) override { Heard("popupWindowDidShow"); }
  void popupWindowDidHideNotification(NSNotification *) override { Heard("popupWindowDidHide"); }
  void desktopLoaded(NSNotification *) override { Heard("desktopLoaded"); }
  void applicationWillBecomeActiveNotification(NSNotification *) override { Heard("willBecomeActive"); }
  void windowDidChangeBackingPropertiesNotification(NSNotification *) override { Heard("backingProperties"); }
  void applicationDidChangeScreenParametersNotification(NSNotification *) override { Heard("screenParameters"); }
  void popoverDidShow(NSNotification *) override { Heard("popoverDidShow"); }
  void popoverWillShow(NSNotification *) override { Heard("popoverWillShow"); }
  void popoverWillClose(NSNotification *) override { Heard("popoverWillClose"); }
  void popoverDidClose(NSNotification *) override { Heard("popoverDidClose"); }
  void mountedVolumeNotification(NSNotification *) override { Heard("mounted"); }
  void unmountedVolumeNotification(NSNotification *) override { Heard("unmounted"); }

 protected:
  RecordingController() = default;
  friend class TApplication;
};

TEST_F(StartupTest, TheControllerObservesItsNotificationsFromStartUpUntilItGoes) {
  setenv("path", "/nonexistent-folder", 1);
  RecordingController *controller = TApplication::create<RecordingController>();
  {
    StdoutCapture capture;
    controller->applicationWillFinishLaunching(nullptr);
    controller->applicationDidFinishLaunching(nullptr);
    controller->applicationDidFinishLaunching(nullptr);  // a second launch does not observe twice
  }
  unsetenv("path");
  const std::pair<const char *, const char *> local[] = {
      {"NSPopupWindowWillShowNotification", "popupWindowWillShow"},
      {"NSPopupWindowDidShowNotification", "popupWindowDidShow"},
      {"NSPopupWindowDidHideNotification", "popupWindowDidHide"},
      {"TDesktop.DesktopLoaded", "desktopLoaded"},
      {"NSApplicationWillBecomeActiveNotification", "willBecomeActive"},
      {"NSWindowDidChangeBackingPropertiesNotification", "backingProperties"},
      {"NSApplicationDidChangeScreenParametersNotification", "screenParameters"},
      {"NSPopoverDidShowNotification", "popoverDidShow"},
      {"NSPopoverWillShowNotification", "popoverWillShow"},
      {"NSPopoverWillCloseNotification", "popoverWillClose"},
      {"NSPopoverDidCloseNotification", "popoverDidClose"},
  };
  std::vector<std::string> expected;
  NSString *sender = NSString::stringWithUTF8String("any sender");  // the controller observes every object
  for (const auto &[name, handler] : local) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSSTR(name), sender);
    expected.push_back(handler);
  }
  NSNotificationCenter *workspace = NSWorkspace::sharedWorkspace()->notificationCenter();
  workspace->postNotificationNameObject(NSWorkspaceDidMountNotification, nullptr);
  workspace->postNotificationNameObject(NSWorkspaceDidUnmountNotification, nullptr);
  workspace->postNotificationNameObject(NSWorkspaceWillUnmountNotification, nullptr);  // not observed
  expected.push_back("mounted");
  expected.push_back("unmounted");
  EXPECT_EQ(controller->heard, expected);

  // Gone with the controller: a later post reaches nobody.
  controller->applicationWillTerminate(nullptr);
  ApplicationTerminating = false;
  TApplicationTestAccess::ResetSharedApplication();
  controller->release();
  CFPreferencesDiscardDomainsForTesting();
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSSTR("TDesktop.DesktopLoaded"), nullptr);
  workspace->postNotificationNameObject(NSWorkspaceDidMountNotification, nullptr);
}

// What a desktop hears of a relayed mount or unmount, through the local
// centre it observes: the notification's name, its sender, and the
// volume's details from the user info.
struct RelayedVolume {
  std::string name;
  const void *sender = nullptr;
  std::string path, url, title;
};

void HearVolume(CFNotificationCenterRef, void *observer, CFNotificationName name, const void *object,
                CFDictionaryRef info) {
  auto *heard = static_cast<std::vector<RelayedVolume> *>(observer);
  auto text = [info](const char *key) -> std::string {
    NSDictionary *dictionary = info ? NSDictionary::fromCF(info) : nullptr;
    NSObject *value = dictionary ? dictionary->objectForKey(NSSTR(key)) : nullptr;
    if (value && value->isKindOfClass<NSURL>()) return static_cast<NSURL *>(value)->absoluteString()->UTF8String();
    return value && value->isKindOfClass<NSString>() ? static_cast<NSString *>(value)->UTF8String() : "";
  };
  heard->push_back({NSString::fromCF(name)->UTF8String(), object, text("NSDevicePath"),
                    text("NSWorkspaceVolumeURLKey"), text("NSWorkspaceVolumeLocalizedNameKey")});
}

// The running program passes the workspace's mounts and unmounts on to its
// desktops under the names they observe, with the volume's details as the
// workspace gave them; a mount without details passes on without any.
TEST_F(StartupTest, MountsAndUnmountsReachTheDesktopsWithTheVolumesDetails) {
  setenv("path", "/nonexistent-folder", 1);
  Start();
  unsetenv("path");
  std::vector<RelayedVolume> heard;
  CFNotificationCenterRef local = CFNotificationCenterGetLocalCenter();
  for (const char *name : {"kNotificationDidMountVolume", "kNotificationDidUnmountVolume"})
    CFNotificationCenterAddObserver(local, &heard, HearVolume, NSSTR(name)->cf(), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);

  struct Case {
    NSString *posted;
    const char *relayed;
    const char *path, *title;
  } cases[] = {
      {NSWorkspaceDidMountNotification, "kNotificationDidMountVolume", "/media/someone/CARD", "CARD"},
      {NSWorkspaceDidUnmountNotification, "kNotificationDidUnmountVolume", "/media/someone/CARD", "CARD"},
      {NSWorkspaceDidMountNotification, "kNotificationDidMountVolume", nullptr, nullptr},
  };
  NSNotificationCenter *workspace = NSWorkspace::sharedWorkspace()->notificationCenter();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.relayed);
    heard.clear();
    NSMutableDictionary *info = nullptr;
    if (c.path) {
      info = NSMutableDictionary::dictionary();
      NSString *path = NSString::stringWithUTF8String(c.path);
      info->setObjectForKey(path, NSWorkspaceVolumePathKey);
      info->setObjectForKey(NSURL::fileURLWithPathIsDirectory(path, true), NSWorkspaceVolumeURLKey);
      info->setObjectForKey(NSString::stringWithUTF8String(c.title), NSWorkspaceVolumeLocalizedNameKey);
    }
    workspace->postNotificationNameObjectUserInfo(c.posted, nullptr, info);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].name, c.relayed);
    EXPECT_EQ(heard[0].sender, controller_);
    EXPECT_EQ(heard[0].path, c.path ? c.path : "");
    EXPECT_EQ(heard[0].url, c.path ? std::string("file://") + c.path + "/" : "");
    EXPECT_EQ(heard[0].title, c.title ? c.title : "");
  }
  CFNotificationCenterRemoveEveryObserver(local, &heard);
}

// The program quits while a thumbnail is being made and another waits: the
// preview task must have stopped working before the process goes on to exit,
// or it writes into objects (and a process) on their way out.
TEST_F(StartupTest, QuittingWaitsForThePreviewBeingMadeAndDropsTheRest) {
  Start();
  const std::string folder = testsupport::MakeScratchFolder("quit-preview");
  testsupport::WriteFile(folder + "/first.txt", "words");
  testsupport::WriteFile(folder + "/second.txt", "more words");
  auto *host = new desktoptest::TestHost(CGSizeMake(400, 300));
  auto *screen = TSpriteCanvas::CreateWith<desktoptest::TestScreen>(host, 0);
  auto *desktop = desktoptest::TestDesktop::Create();
  screen->SetDesktop(desktop);
  std::vector<TFileSystemObject *> objects;
  for (const char *name : {"first.txt", "second.txt"}) {
    objects.push_back(TFileSystemObject::CreateOfClass(MainThreadBoundPreview::StaticClass(),
                                                       desktoptest::Path(folder + "/" + name), screen));
    ASSERT_NE(objects.back(), nullptr);
  }
  // The thumbnails of the desktop that opened at the start are made first.
  desktoptest::WaitForPreviews();
  MainThreadBoundPreview::started = 0;
  MainThreadBoundPreview::finished = 0;
  // Both files ask for their thumbnails; the main thread does not serve the
  // work meanwhile, so the first is being made and the second waits.
  for (TFileSystemObject *object : objects) object->ReloadIcon();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (MainThreadBoundPreview::started == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_EQ(MainThreadBoundPreview::started, 1);

  controller_->applicationWillTerminate(nullptr);
  EXPECT_EQ(MainThreadBoundPreview::finished, 1) << "the program quit while the preview task still worked";
  EXPECT_EQ(MainThreadBoundPreview::started, 1) << "a thumbnail was begun after the program quit";
  TTask *task = TTask::FindTask("GenerateFileImage");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->QueueCount(), 0);

  Quit();
  TFileSystemObject::CancelPreviewOperations();
  for (TFileSystemObject *object : objects) {
    object->Remove();
    object->Release();
  }
  screen->Release();
  desktop->Release();
  delete host;
}

}  // namespace
