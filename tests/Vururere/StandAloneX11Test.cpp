// End to end on a private X server with a window manager: the stand-alone
// main window in window mode 3 shows a desktop beside the browser's cards;
// an XTest click on a card switches desktops; the list file is written two
// seconds after the last input; a drag on the drawn title bar hands the
// frameless window to the window manager, which moves it, and the window's
// recorded frame follows (the screenshot "mode3-moved" shows where it went);
// with more desktops than the window shows, the wheel scrolls the browser
// and the cards that come into view show their own desktops
// ("mode3-scrolled").
// Qt's platform is chosen once per process, so the program runs in a child
// run of this executable on the xcb platform, with the built bundle as its
// main bundle.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/Foundation.h>

#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DesktopList.h"
#include "DesktopListTestAccess.h"
#include "DesktopModelSupport.h"
#include "StandAlone.h"
#include "TArrayUnit.h"
#include "TDesktopBrowserController.h"
#include "TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "TTitleBarViewController.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "StillScreen.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "XTestInput.h"
#include "XWindowPlaced.h"

namespace standalonex11test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::RunSteps;

std::string TitleOf(TDesktop *desktop) {
  return desktop && desktop->GetTitle() ? NSString::fromCF(desktop->GetTitle())->UTF8String() : "";
}

TEST(StandAloneX11, SceneForChildRun) {
  const char *shots = std::getenv("VURURERE_STANDALONE_SHOTS");
  if (!std::getenv("VURURERE_STANDALONE_X11") || !shots) GTEST_SKIP() << "only in the child run";
  TApplication *application = desktoptest::StartPlainProgram();
  TPreferenceHandler *prefs = TApplication::Prefs();
  prefs->SetIntegerValue("WindowMode", 3);
  prefs->SetBooleanValue("loadedFirstTime", true);
  prefs->SetFloatValue("DesktopTransitionDuration", 0.25f);
  prefs->SetIntegerValue("BrowserMode", 1);
  prefs->SetIntegerValue("DesktopBrowserOrientation", 2);
  prefs->SetBooleanValue("EnableFavoritesBar", false);
  // What the program's first start sets.
  prefs->SetIntegerValue("DefaultIconSize", 64);
  prefs->SetIntegerValue("DefaultGridSpacing", 64);
  prefs->SetIntegerValue("DefaultTextSize", 12);
  prefs->SetIntegerValue("DefaultLabelPosition", 1);
  const std::string folders = testsupport::MakeScratchFolder("standalone");
  for (const char *name : {"Alpha", "Beta"}) {
    fs::create_directories(folders + "/" + name);
    for (const char *file : {"plan.txt", "notes.txt", "budget.ods"})
      testsupport::WriteFile(folders + "/" + name + "/" + name + " " + file, file);
  }
  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter quiet;
  TMainWindowController *controller = StandAlone::Start();
  TDesktopList *list = StandAlone::List();
  list->openFiles(NSArray::arrayWithObjects({NSString::stringWithUTF8String((folders + "/Alpha").c_str()),
                                             NSString::stringWithUTF8String((folders + "/Beta").c_str())}));
  NSWindow *window = controller->window();
  window->setFrame(NSMakeRect(60, 60, 1100, 660), true);
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); }));
  // Where the window manager put it, drawn.
  ASSERT_TRUE(testsupport::ServeEventsUntilPlaced(window));
  testsupport::StillScreen("");
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  auto root = [&](NSView *view, CGFloat x, CGFloat y) {
    const NSPoint screen = window->convertPointToScreen(view->convertPointToView(NSMakePoint(x, y), nullptr));
    return QPoint(int(screen.x), int(screenTop - screen.y));
  };
  auto shoot = [&](const char *name) {
    xscreenshot::Capture("").save(QString::fromUtf8(shots) + "/" + name + ".png");
  };
  std::printf("shown-first=%s\n", TitleOf(controller->activeDesktop()).c_str());
  std::printf("cards=%ld\n", long(controller->browser()->desktopTableView()->numberOfRows()));
  shoot("mode3");

  // A click on Alpha's card switches to it.
  TDesktopBrowserController *browser = controller->browser();
  NSInteger alphaRow = -1;
  for (NSInteger row = 0; row < browser->numberOfRowsInTableView(); ++row)
    if (TitleOf(browser->desktopForRow(row)) == "Alpha") alphaRow = row;
  ASSERT_GE(alphaRow, 0);
  TDesktopCellView *card = browser->desktopTableView()->cellAtRow(alphaRow);
  const NSRect cardBounds = card->bounds();
  testsupport::XTestInput input;
  Clock::time_point lastInput;
  RunSteps({
      [&] { input.moveTo(root(card, NSMidX(cardBounds), NSMidY(cardBounds))); return true; },
      [&] { input.button(true); return true; },
      [&] { input.button(false); lastInput = Clock::now(); return true; },
      [&] { return TitleOf(controller->activeDesktop()) == "Alpha"; },
  });
  std::printf("shown-after-click=%s\n", TitleOf(controller->activeDesktop()).c_str());
  testsupport::StillScreen("");  // the switch's transition done
  shoot("mode3-switched");

  // The list is written once the user has rested for two seconds.
  const std::string file = list->desktopsPath() ? std::string(list->desktopsPath()->UTF8String()) : "";
  testsupport::ServeEventsUntil(
      [&] { return !TDesktopListTestAccess::isDataDirty(list) && !TDesktopListTestAccess::isSaving(list); }, 8000);
  const auto rested = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastInput).count();
  const std::string written = fs::exists(file) ? testsupport::ReadFile(file) : "";
  std::printf("saved-after-ms=%ld\n", long(rested));
  std::printf("list-has-both=%d\n",
              written.find("Alpha") != std::string::npos && written.find("Beta") != std::string::npos ? 1 : 0);

  // A drag on the title bar moves the frameless window through the window
  // manager. The manager takes the pointer some time after the program asks
  // it to (and counts the move from where the pointer is then): until the
  // window follows the pointer, the pointer is moved on (a point aside and
  // back); the button is let go of only once the window stands still, or the
  // manager would be left moving the window after the button was up.
  NSView *bar = controller->titleBarViewController()->view();
  const NSRect before = window->frame();
  const QPoint grab = root(bar, NSMidX(bar->bounds()) + 120, NSMidY(bar->bounds()));
  const QPoint by(120, 60);
  XProbe probe;
  const auto xid = xcb_window_t(static_cast<QWidget *>(window->platformWidget())->winId());
  const std::pair<int, int> xBefore = probe.RootOrigin(xid);
  auto xMoved = [&] {
    const std::pair<int, int> now = probe.RootOrigin(xid);
    return QPoint(now.first - xBefore.first, now.second - xBefore.second);
  };
  bool aside = false;
  QPoint last(-1, -1);
  RunSteps({
      [&] { input.moveTo(grab); return true; },
      [&] { input.button(true); return true; },
      [&] { input.moveTo(grab + QPoint(20, 10)); return true; },
      [&] {
        aside = !aside;
        input.moveTo(grab + by + QPoint(aside ? 1 : 0, 0));
        return xMoved().x() > 20;
      },
      [&] { input.moveTo(grab + by); return true; },
      [&] {
        const QPoint now = xMoved();
        const bool still = now == last;
        last = now;
        return still;
      },
      [&] { input.button(false); return true; },
  });
  const QPoint server = xMoved();
  auto recorded = [&] {
    return QPoint(int(window->frame().origin.x - before.origin.x), int(before.origin.y - window->frame().origin.y));
  };
  const QPoint soon = recorded();
  testsupport::ServeEventsUntil([&] { return recorded() == server; }, 5000);
  std::printf("x-moved-by=%d,%d\n", server.x(), server.y());
  std::printf("moved-at-release=%d,%d\n", soon.x(), soon.y());
  std::printf("moved-by=%d,%d\n", recorded().x(), recorded().y());
  shoot("mode3-moved");

  // More desktops than the window shows: the wheel scrolls the browser up
  // from the last (the one shown), and the rows that come into view take
  // the cards the rows that left put aside.
  std::vector<NSObject *> extra;
  for (int i = 1; i <= 8; ++i) {
    const std::string folder = folders + "/Extra " + std::to_string(i);
    fs::create_directories(folder);
    testsupport::WriteFile(folder + "/note " + std::to_string(i) + ".txt", "note");
    extra.push_back(NSString::stringWithUTF8String(folder.c_str()));
  }
  list->openFiles(NSArray::arrayWithObjectsCount(extra.data(), extra.size()));
  TDesktopTableView *table = browser->desktopTableView();
  testsupport::ServeEventsUntil([&] { return TitleOf(controller->activeDesktop()) == "Extra 8"; }, 5000);
  testsupport::StillScreen("");  // the browser has scrolled to the last and drawn it
  const std::pair<NSInteger, NSInteger> rowsBefore = table->rowsWithViews();
  std::map<TDesktopCellView *, TDesktop *> cardsBefore;
  for (NSInteger row = rowsBefore.first; row >= 0 && row <= rowsBefore.second; ++row)
    cardsBefore[table->cellAtRow(row)] = table->cellAtRow(row)->desktop();
  NSView *sidebar = browser->view();
  RunSteps({
      [&] { input.moveTo(root(sidebar, NSMidX(sidebar->bounds()), NSMidY(sidebar->bounds()))); return true; },
      [&] {
        input.wheel(true);
        return table->rowsWithViews().first + 3 <= rowsBefore.first || table->rowsWithViews().first == 0;
      },
  });
  testsupport::StillScreen("");  // scrolled and drawn
  const std::pair<NSInteger, NSInteger> after = table->rowsWithViews();
  bool match = after.first >= 0, reused = false;
  for (NSInteger row = after.first; row >= 0 && row <= after.second; ++row) {
    TDesktopCellView *card = table->cellAtRow(row);
    // Drawn where it shows (rows prepared beyond the view draw as they come in).
    const bool shows = NSIntersectsRect(table->rectOfRow(row), table->visibleRect());
    match = match && card && card->desktop() == browser->desktopForRow(row) && !(shows && card->needsDisplay());
    const auto known = cardsBefore.find(card);
    if (known != cardsBefore.end() && known->second != card->desktop()) reused = true;
  }
  std::printf("scrolled-rows=%ld-%ld from %ld-%ld\n", long(after.first), long(after.second), long(rowsBefore.first),
              long(rowsBefore.second));
  std::printf("scrolled-cards-match=%d\n", match ? 1 : 0);
  std::printf("scrolled-reused=%d\n", reused ? 1 : 0);
  shoot("mode3-scrolled");
  std::printf("scene-done\n");
  std::fflush(stdout);
  StandAlone::Stop();
  desktoptest::StopPlainProgram(application);
}

TEST(StandAloneX11, WindowModeThreeShowsDesktopAndBrowserAndACardClickSwitches) {
  XDesktop desktop(false, "1280x800x24");
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  const std::string shots = testsupport::MakeScratchFolder("standalone-shots");
  qputenv("VURURERE_STANDALONE_SHOTS", QByteArray::fromStdString(shots));
  const std::string out = RunTestChild(desktop.Display(), "VURURERE_STANDALONE_X11", "StandAloneX11.SceneForChildRun");
  qunsetenv("VURURERE_STANDALONE_SHOTS");
  EXPECT_NE(out.find("shown-first=Beta\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cards=3\n"), std::string::npos) << out;  // the demonstration desktop, Alpha, Beta
  EXPECT_NE(out.find("shown-after-click=Alpha\n"), std::string::npos) << out;
  EXPECT_NE(out.find("list-has-both=1\n"), std::string::npos) << out;
  const size_t at = out.find("saved-after-ms=");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GE(std::atol(out.c_str() + at + 15), 1900) << out;
  EXPECT_NE(out.find("scene-done"), std::string::npos) << out;
  // The title-bar drag moved the window on the server, and the window's
  // frame followed the window manager's move.
  auto pair = [&](const char *key) {
    const size_t at = out.find(std::string(key) + "=");
    int x = -9999, y = -9999;
    if (at != std::string::npos) std::sscanf(out.c_str() + at + std::strlen(key) + 1, "%d,%d", &x, &y);
    return std::make_pair(x, y);
  };
  const std::pair<int, int> server = pair("x-moved-by"), recorded = pair("moved-by");
  // (The manager may count from the pointer's first step, 20 by 10.)
  EXPECT_GE(server.first, 100) << out;
  EXPECT_GE(server.second, 50) << out;
  EXPECT_EQ(recorded, server) << out;
  // The browser scrolled by the wheel: each card in view shows its row's
  // desktop, drawn, and some were cards of rows that scrolled away.
  EXPECT_NE(out.find("scrolled-cards-match=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("scrolled-reused=1\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(shots + "/mode3.png"));
  EXPECT_TRUE(fs::exists(shots + "/mode3-scrolled.png"));
  if (const char *keep = std::getenv("VARNEL_TEST_SHOTS")) {
    for (const char *name : {"mode3", "mode3-switched", "mode3-moved", "mode3-scrolled"})
      fs::copy_file(shots + "/" + name + ".png", std::string(keep) + "/standalone-" + name + ".png",
                    fs::copy_options::overwrite_existing);
  }
}

}  // namespace standalonex11test
