// Files promised by another program's drag (an archive manager's entries,
// written only where the drop asks: the direct-save protocol), dropped on
// the desktop canvas in a real window on a private X server, the pointer
// moved there with XTest: a file dropped on the background comes into the
// desktop's folder and its object stands at the drop point; one dropped on a
// folder object comes into that folder; with disk operations switched off (as
// every request of the dock does) the drop is refused and the source never
// asked. Qt's platform is chosen once per process, so the window lives in a
// child run of this executable on the xcb platform; the source is another X
// client on a thread of that child.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Foundation.h>

#include <QCursor>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Application.h"
#include "ApplicationTestAccess.h"
#include "DesktopModelSupport.h"
#include "ProgramDomain.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "StillScreen.h"
#include "XScreenshot.h"
#include "XServer.h"
#include "XTestInput.h"
#include "FileSystemObjectTestAccess.h"

namespace desktoppromisedfilesx11 {

namespace fs = std::filesystem;
using namespace desktoptest;
using Save = testsupport::XDndSource::Save;

class TPromiseTestApplication : public TApplication {};

TEST(DesktopPromisedFilesX11, ChildRun) {
  const char *shots = std::getenv("VURURERE_PROMISED_X11");
  if (!shots) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  NSApplication::sharedApplication();
  UseProgramDomain();
  TPromiseTestApplication *application = TApplication::create<TPromiseTestApplication>();
  application->applicationDidFinishLaunching(nullptr);
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
  // A drag resting on a folder object opens it only after a while.
  TApplication::Prefs()->SetFloatValue("SpringLoadedFolderDelay", 60);
  UsePlainIconTheme(0.2, 0.4, 0.9);

  const std::string folder = fs::canonical(testsupport::MakeScratchFolder("promised")).string() + "/Desktop";
  fs::create_directories(folder + "/Inbox");
  NSWindow *window = new NSWindow(NSMakeRect(20, 100, 600, 300), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  TScreenView *view = new TScreenView(NSMakeRect(0, 0, 600, 300));
  window->contentView()->addSubview(view);
  TScreen *screen = TScreen::Create(view, CanvasOptionSet(kCanvasOptionViewBoundsChangeDestRect) |
                                              CanvasOptionSet(kCanvasOptionTruncatePoints));
  TDesktop *desktop = TDesktop::Create(S(folder));
  desktop->SetScreen(screen);
  screen->SetDesktop(desktop);
  desktop->SetSnapToGrid(false);
  desktop->Load();
  desktop->SetIconSize(CGSizeMake(64, 64));
  window->makeKeyAndOrderFront(nullptr);
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); }));
  auto objectFor = [&](const std::string &path) {
    return dynamic_cast<TFileSystemObject *>(desktop->FindObject(S(path)->cf()));
  };
  TFileSystemObject *inbox = nullptr;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return (inbox = objectFor(folder + "/Inbox")) != nullptr; }));

  // Root coordinates of a canvas point, and the canvas point under one.
  auto root = [&](CGPoint p) {
    const NSPoint screenPoint = window->convertPointToScreen(view->convertPointToView(NSMakePoint(p.x, p.y), nullptr));
    return QPoint(int(screenPoint.x), int(NSMaxY(NSScreen::mainScreen()->frame()) - screenPoint.y));
  };
  const std::string display = std::getenv("DISPLAY");
  testsupport::XTestInput input;
  testsupport::XDndSource source(display);
  // The pointer goes to the point as a hand would, then the other program drops there.
  auto drop = [&](QPoint at, const char *name, std::string *asked) {
    for (const QPoint &to : {at - QPoint(30, 20), at}) {
      input.moveTo(to);
      EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return QCursor::pos() == to; }));
    }
    std::atomic<bool> done{false};
    bool taken = false;
    std::thread drag([&] {
      taken = source.DropDirectSave(at.x(), at.y(), name, std::string("The content of ") + name, Save::Write, asked);
      done = true;
    });
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 30000));
    drag.join();
    return taken;
  };

  // On the background, away from the folder object.
  const CGRect inboxFrame = inbox->GetFrame();
  const CGPoint background = CGPointMake(inboxFrame.origin.x < 300 ? 450 : 120, 150);
  std::string asked;
  EXPECT_TRUE(drop(root(background), "Minutes.txt", &asked));
  EXPECT_EQ(testsupport::ReadFile(folder + "/Minutes.txt"), "The content of Minutes.txt");
  TFileSystemObject *minutes = nullptr;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    return (minutes = objectFor(folder + "/Minutes.txt")) && !TFileSystemObjectTestAccess::IsPromised(minutes);
  }));
  if (minutes) {
    const CGRect frame = minutes->GetFrame();
    printf("dropped at %.0f,%.0f: object at %.0f,%.0f %.0fx%.0f\n", background.x, background.y, frame.origin.x,
           frame.origin.y, frame.size.width, frame.size.height);
    EXPECT_LT(std::abs(CGRectGetMinX(frame) - background.x), 80);
    EXPECT_LT(std::abs(CGRectGetMinY(frame) - background.y), 80);
  }

  // On the folder object: into that folder.
  const CGPoint onInbox = CGPointMake(CGRectGetMidX(inbox->GetNavigationFrame()), CGRectGetMidY(inbox->GetNavigationFrame()));
  EXPECT_TRUE(drop(root(onInbox), "Plan.txt", &asked));
  EXPECT_EQ(testsupport::ReadFile(folder + "/Inbox/Plan.txt"), "The content of Plan.txt");
  EXPECT_FALSE(fs::exists(folder + "/Plan.txt"));
  WaitForPreviews();
  testsupport::StillScreen("").copy(0, 0, 640, 480).save(QString::fromUtf8(shots) + "/promised.png");

  // With disk operations off the drop would copy: refused, never asked.
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", true);
  asked = "not asked";
  EXPECT_FALSE(drop(root(background), "Blocked.txt", &asked));
  EXPECT_EQ(asked, "");
  EXPECT_FALSE(fs::exists(folder + "/Blocked.txt"));
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);

  printf("promised child done\n");
  fflush(stdout);
  TFileSystemObject::CancelPreviewOperations();
  window->close();
  screen->Release();
  desktop->Release();
  view->removeFromSuperview();
  view->release();
  window->release();
  unsetenv("VARNEL_ICON_THEME");
  TApplicationTestAccess::ResetSharedApplication();
  application->release();
  LeaveProgramDomain();
}

TEST(DesktopPromisedFilesX11, AFilePromisedByAnotherProgramLandsWhereItIsDropped) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string shots = testsupport::MakeScratchFolder("promised-shots");
  qputenv("VURURERE_PROMISED_X11", QByteArray::fromStdString(shots));
  const std::string out =
      RunTestChild(server.Display(), "VURURERE_PROMISED_X11_ON", "DesktopPromisedFilesX11.ChildRun");
  qunsetenv("VURURERE_PROMISED_X11");
  EXPECT_NE(out.find("promised child done"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(shots + "/promised.png"));
  if (const char *keep = std::getenv("VURURERE_KEEP_SHOTS"))
    fs::copy_file(shots + "/promised.png", std::string(keep) + "/promised.png", fs::copy_options::overwrite_existing);
}

}  // namespace desktoppromisedfilesx11
