// End to end on a private X server: the desktop canvas in a real window with
// four files; XTest clicks one, drags a rubber band over two others, presses
// the right arrow and types a title's first letters. Qt's platform is chosen
// once per process, so the window lives in a child run of this executable on
// the xcb platform while the test itself stays on the offscreen one.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Foundation.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>


#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Application.h"
#include "ApplicationTestAccess.h"
#include "DesktopModelSupport.h"
#include "ProgramDomain.h"
#include "TDragSelectionWindowController.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UScreen.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "XServer.h"
#include "XTestInput.h"
#include "XWindowPlaced.h"

namespace {

namespace fs = std::filesystem;
using namespace desktoptest;

class TScreenTestApplication : public TApplication {};

// X key codes of the server's default map.
constexpr uint8_t kXKeyA = 38;
// B then A spells "ba", which only banana.txt begins with among the four titles; beta.txt shares
// just the first letter, so the second one has to count too.
constexpr uint8_t kXKeyB = 56;
constexpr uint8_t kXKeyRight = 114;

// Joins the titles in selection order with commas. A null selection and an empty one both give an
// empty string, which the step after the click takes as nothing selected yet. The casts are
// unchecked, so whatever is selected must be a TDesktopObject.
std::string Titles(TScreen *screen) {
  std::string titles;
  TArray *selection = screen->GetSelection();
  for (CFIndex i = 0; selection && i < selection->Count(); ++i) {
    auto *object = static_cast<TDesktopObject *>(static_cast<TObject *>(selection->GetValue(i)));
    if (!titles.empty()) titles += ",";
    titles += NSString::fromCF(object->GetTitle())->UTF8String();
  }
  return titles;
}

// Runs only where VURURERE_SCREEN_X11 names the folder for the pictures. Its printed lines are
// what the parent test reads, so a changed key or order of titles has to be changed there as well.
TEST(ScreenX11, CanvasForChildRun) {
  const char *shots = std::getenv("VURURERE_SCREEN_X11");
  if (!shots) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  NSApplication::sharedApplication();
  UseProgramDomain();
  TScreenTestApplication *application = TApplication::create<TScreenTestApplication>();
  application->applicationDidFinishLaunching(nullptr);

  UsePlainIconTheme(0.2, 0.4, 0.9);
  const std::string folder = testsupport::MakeScratchFolder("canvas");
  for (const char *name : {"alpha.txt", "beta.txt", "banana.txt", "gamma.txt"})
    testsupport::WriteFile(folder + "/" + name, name);

  NSWindow *window = new NSWindow(NSMakeRect(20, 100, 600, 300), NSWindowStyleMaskBorderless);
  // The window is closed and then released by hand at the end; released by its own closing, it
  // would get one release too many.
  window->setReleasedWhenClosed(false);
  TScreenView *view = new TScreenView(NSMakeRect(0, 0, 600, 300));
  window->contentView()->addSubview(view);
  TScreen *screen = TScreen::Create(view, CanvasOptionSet(kCanvasOptionViewBoundsChangeDestRect) |
                                              CanvasOptionSet(kCanvasOptionTruncatePoints));
  TDesktop *desktop = TDesktop::Create();
  desktop->SetScreen(screen);
  screen->SetDesktop(desktop);
  desktop->SetIconSize(CGSizeMake(64, 64));
  std::vector<TFileSystemObject *> objects;
  // One row, 140 points apart. A band from x 150 to x 400 therefore meets beta at 160 and banana
  // at 300, and passes by gamma at 440.
  const std::vector<std::pair<const char *, CGPoint>> placed = {
      {"alpha.txt", {20, 20}}, {"beta.txt", {160, 20}}, {"banana.txt", {300, 20}}, {"gamma.txt", {440, 20}}};
  for (const auto &[name, at] : placed) {
    TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(folder + "/" + name), screen, false);
    // Balanced by the Release after Remove at the end, so the pointers in the vector stay good for
    // all the steps.
    object->Retain();
    object->SetLocation(at);
    object->UpdateViewTable();
    objects.push_back(object);
  }
  window->makeKeyAndOrderFront(nullptr);
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  // The pointer positions below are computed from the window's place on the screen, so the window
  // must be exposed and in its final place first.
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); }));
  ASSERT_TRUE(testsupport::ServeEventsUntilPlaced(window));

  // Turns a canvas point into a root window position. AppKit counts y up from the bottom of the
  // screen and X down from the top, hence the subtraction: on a screen 768 high, a y of 700
  // becomes 68.
  auto root = [&](CGPoint p) {
    const NSPoint screenPoint = window->convertPointToScreen(view->convertPointToView(NSMakePoint(p.x, p.y), nullptr));
    return QPoint(int(screenPoint.x), int(NSMaxY(NSScreen::mainScreen()->frame()) - screenPoint.y));
  };
  auto centre = [&](TFileSystemObject *object) {
    const CGRect frame = object->GetNavigationFrame();
    return root(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
  };
  auto shoot = [&](const char *name) {
    xscreenshot::Capture("").copy(0, 0, 640, 480).save(QString::fromUtf8(shots) + "/" + name + ".png");
  };
  testsupport::XTestInput input;
  std::string afterClick, duringBand, afterBand, afterArrow, afterTyping;
  bool banding = false;
  // Both corners are fixed here, after the window has been placed. The band starts at y 285, far
  // below the row of icons at y 20, because a press on an icon would not begin a band.
  const QPoint bandStart = root(CGPointMake(150, 285));
  const QPoint bandEnd = root(CGPointMake(400, 40));
  // Steps that send input return true at once, and steps that look return whether the expected
  // state is there. The two are kept apart, so that looking never sends a click or a key.
  const std::vector<std::function<bool()>> steps = {
      [&] { input.moveTo(centre(objects[0])); return true; },
      [&] { input.button(true); input.button(false); return true; },
      [&] { afterClick = Titles(screen); return !afterClick.empty(); },
      // The band from empty space up over beta and banana.
      [&] { input.moveTo(bandStart); return true; },
      [&] { input.button(true); return true; },
      [&] { input.moveTo(bandStart + QPoint(10, -10)); return true; },
      [&] { input.moveTo(bandEnd); return true; },
      [&] {
        // Read while the button is still down; the release two steps later ends the tracking.
        banding = screen->IsTrackingSelection();
        duringBand = Titles(screen);
        return duringBand == "beta.txt,banana.txt";
      },
      [&] { shoot("band"); return true; },
      [&] { input.button(false); return true; },
      [&] { afterBand = Titles(screen); return !screen->IsTrackingSelection(); },
      [&] { input.moveTo(root(CGPointMake(300, 250))); input.key(kXKeyRight); return true; },
      [&] { afterArrow = Titles(screen); return afterArrow == "gamma.txt"; },
      [&] { input.key(kXKeyB); input.key(kXKeyA); return true; },
      [&] { afterTyping = Titles(screen); return afterTyping == "banana.txt"; },
      [&] { shoot("typed"); return true; },
  };
  // An EXPECT and not an ASSERT, so that the lines below are printed and the cleanup runs even
  // when a step was not reached.
  EXPECT_EQ(testsupport::RunSteps(steps), steps.size());
  printf("click=%s\nbanding=%d\nband=%s\nafter-band=%s\narrow=%s\ntyped=%s\n", afterClick.c_str(), int(banding),
         duringBand.c_str(), afterBand.c_str(), afterArrow.c_str(), afterTyping.c_str());

  for (TFileSystemObject *object : objects) {
    object->Remove();
    object->Release();
  }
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

TEST(ScreenX11, CanvasTakesClicksTheBandArrowsAndTyping) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string shots = testsupport::MakeScratchFolder("screen-shots");
  // The folder's name is also the switch that lets the child test run. It is unset after the run,
  // so that the child test goes on being skipped in this process.
  qputenv("VURURERE_SCREEN_X11", QByteArray::fromStdString(shots));
  const std::string out = RunTestChild(server.Display(), "VURURERE_SCREEN_X11_ON", "ScreenX11.CanvasForChildRun");
  qunsetenv("VURURERE_SCREEN_X11");
  // The newline belongs to what is searched for: "click=alpha.txt" followed by a further title
  // would not match. The whole output is shown on failure.
  EXPECT_NE(out.find("click=alpha.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("banding=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("after-band=beta.txt,banana.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("arrow=gamma.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("typed=banana.txt\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(shots + "/band.png"));
  // To look at them: VURURERE_KEEP_SHOTS names a folder that receives a copy.
  if (const char *keep = std::getenv("VURURERE_KEEP_SHOTS"))
    for (const char *name : {"band.png", "typed.png"})
      fs::copy_file(shots + "/" + name, std::string(keep) + "/" + name, fs::copy_options::overwrite_existing);
}

}  // namespace
