// The dock's hand-over end to end, under a private X server: this test plays
// the dock and asks for a folder's desktop; the built desktop program starts,
// its popover maps next to the rectangle with an icon per file of the folder,
// the four notifications come from it in order, a click outside closes the popover, the document is written with
// a 512 by 512 icon, and a second request reuses the running program. While
// other programs flood the desktop program's bus name, the dock's requests
// still open desktops. A popover on a display that goes closes.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>
#include <AppKit/NSImage.h>
#include <LaunchServices/IconServices.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BusFlood.h"
#include "IconProbe.h"
#include "LightShapes.h"
#include "DesktopsChildSession.h"
#include "OwnSessionBus.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "App/DesktopProgramLauncher.h"
#include "XProbe.h"
#include "XRandR.h"
#include "XScreenshot.h"
#include "XServer.h"
#include "TestStrings.h"

namespace {

namespace fs = std::filesystem;

class DesktopPopoverEndToEnd : public DesktopsEndToEndTest {
 protected:
  void PopoverOnTheRightDisplayClosesWhenItGoes(bool screenStays);
};

TEST_F(DesktopPopoverEndToEnd, TheDockShowsAFoldersDesktopInThePopoverAndKeepsItsDocument) {
  std::vector<std::string> &heard = session->heard;

  const std::string folder = testsupport::MakeScratchFolder("shown") + "/Tom & Jerry";
  fs::create_directories(folder);
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) testsupport::WriteFile(folder + "/" + name, name);

  // What the dock makes of the child's notifications.
  std::vector<std::string> local;
  int observer = 0;
  struct StopObserving {
    int *observer;
    ~StopObserving() { NSNotificationCenter::defaultCenter()->removeObserver(observer); }
  } stopObserving{&observer};
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &observer, [&](NSNotification *n) { local.push_back(n->name()->UTF8String()); }, nullptr, nullptr);

  // The item: 48 points square, 100 points from the bottom left of the screen.
  const CGRect item = CGRectMake(100, 100, 48, 48);
  ASSERT_TRUE(Vururere::LaunchDesktops(S(folder), "E2E-ITEM", nullptr, item, 3));
  ASSERT_NE(Vururere::DesktopTask, nullptr);
  const pid_t child = Vururere::DesktopTask->processIdentifier();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard.size() >= 2; }, 20000)) << "the popover never showed";
  EXPECT_EQ(heard, (std::vector<std::string>{"popoverWillShow", "popoverDidShow"}));
  EXPECT_EQ(local, std::vector<std::string>{"NSPopoverWillShowNotification"});

  // The popover stands above the item (X counts from the top: the item's top
  // is at 600 - 148 = 452), its arrow's side over the item's middle.
  std::vector<MappedWindow> windows;
  ASSERT_TRUE(
      testsupport::ServeEventsUntil([&] { return !(windows = MappedWindows(server->Display(), 200)).empty(); }));
  const MappedWindow popover = windows.front();
  EXPECT_NEAR(popover.y + popover.height, 452, 2);
  EXPECT_LE(popover.x, 124);
  EXPECT_GE(popover.x + popover.width, 124);
  // Drawn: the popover's panel covers the middle of its window, and on it
  // lies an icon per file of the folder.
  QImage screen;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    screen = xscreenshot::Capture(server->Display());
    return !screen.isNull() && qGray(screen.pixel(popover.x + popover.width / 2, popover.y + popover.height / 2)) > 20;
  })) << "the popover shows nothing";
  // (Counted where the icon theme has a picture for text files; the
  // document below lists the files in any case.)
  if (!testsupport::IconImageFile(folder + "/one.txt").empty()) {
    int icons = 0;
    testsupport::ServeEventsUntil([&] {
      screen = xscreenshot::Capture(server->Display());
      return (icons = int(LightShapes(screen, popover).size())) >= 3;
    });
    EXPECT_EQ(icons, 3);
  }
  const std::string shot = testsupport::TemporaryRoot() + "/desktop-popover.png";
  screen.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());

  // A click inside, on the desktop's canvas, leaves it open (and the next
  // click elsewhere is still told as one).
  XProbe probe;
  probe.Click(popover.x + 40, popover.y + popover.height / 2);
  EXPECT_FALSE(testsupport::ServeEventsUntil([&] { return heard.size() > 2; }, 1000))
      << "a click inside closed the popover";

  // A click outside closes it.
  // Below the popover and beside the item: the popover is as large as the
  // desktop's stored frame, so a point above the item may well be inside it.
  const int clickX = 700, clickY = 560;
  ASSERT_FALSE(clickX >= popover.x && clickX < popover.x + popover.width && clickY >= popover.y &&
               clickY < popover.y + popover.height);
  probe.Click(clickX, clickY);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard.size() >= 4; }, 10000)) << "the popover did not close";
  EXPECT_EQ(heard, (std::vector<std::string>{"popoverWillShow", "popoverDidShow", "popoverWillClose",
                                             "popoverDidClose"}));
  const std::string document = std::string(std::getenv("XDG_DATA_HOME")) + "/Varnel/Vururere/E2E-ITEM.qvdesktop";
  ASSERT_TRUE(fs::exists(document));
  const std::string written = testsupport::ReadFile(document);
  EXPECT_NE(written.find("TDesktop"), std::string::npos);
  for (const char *name : {"one.txt", "two.txt", "three.txt"}) EXPECT_NE(written.find(name), std::string::npos) << name;
  EXPECT_EQ(testsupport::IconImageWidth(document), 512);

  // A second request goes to the running program.
  ASSERT_TRUE(Vururere::LaunchDesktops(S(folder), "E2E-ITEM", nullptr, item, 3));
  EXPECT_EQ(Vururere::DesktopTask->processIdentifier(), child);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard.size() >= 6; }, 10000))
      << "the second request showed nothing";
  EXPECT_EQ(heard[4], "popoverWillShow");
}

// The flooding program (BusFlood.h).
TEST(FloodHelper, FloodsFromManyConnections) {
  const char *plan = getenv(testsupport::kFloodVariable);
  if (!plan) GTEST_SKIP() << "runs only as the flooding program";
  EXPECT_TRUE(testsupport::FloodFromManyConnections(plan));
}

// Twenty connections of another program send the desktop program request
// after request without waiting, far more than the bus can hand it while the
// flood lasts. The dock's request, sent meanwhile, goes to the program's
// peer line, past them: the new desktop shows before the flood is over.
TEST_F(DesktopPopoverEndToEnd, TheDocksRequestOpensTheDesktopWhileOtherProgramsFloodIt) {
  std::vector<std::string> &heard = session->heard;
  const std::string first = testsupport::MakeScratchFolder("before") + "/Before";
  const std::string second = testsupport::MakeScratchFolder("during") + "/During";
  for (const std::string &folder : {first, second}) {
    fs::create_directories(folder);
    testsupport::WriteFile(folder + "/one.txt", "one");
  }
  ASSERT_TRUE(Vururere::LaunchDesktops(S(first), "FLOOD-BEFORE", nullptr, CGRectMake(100, 100, 48, 48), 3));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard.size() >= 2; }, 20000)) << "the popover never showed";

  std::unique_ptr<testsupport::Child> flood = testsupport::StartFlood("com.quorvane.desktops", 20, 5000, "requests");
  // Under way once the program turns requests away.
  ASSERT_TRUE(testsupport::ServeEventsUntil(
      [&] {
        flood->WaitForOutput("(reads what came)", 0);
        const std::string &told = flood->Output();
        const size_t denied = told.rfind(" denied ");
        return denied != std::string::npos && std::atoi(told.c_str() + denied + 8) > 0;
      },
      30000))
      << flood->Output();

  // A desktop at another item: the popover moves there.
  const size_t before = heard.size();
  ASSERT_TRUE(Vururere::LaunchDesktops(S(second), "FLOOD-DURING", nullptr, CGRectMake(500, 100, 48, 48), 3));
  const bool shown = testsupport::ServeEventsUntil(
      [&] { return std::count(heard.begin() + ptrdiff_t(before), heard.end(), "popoverDidShow") > 0; }, 30000);
  const bool flooding = flood->WaitWithin(0) == -2;
  std::vector<MappedWindow> windows = MappedWindows(server->Display(), 200);
  const QImage screen = xscreenshot::Capture(server->Display());
  const std::string shot = testsupport::TemporaryRoot() + "/desktop-during-flood.png";
  screen.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());
  kill(flood->Pid(), SIGKILL);
  flood->Wait();
  ASSERT_TRUE(shown) << "the desktop did not show";
  EXPECT_TRUE(flooding) << "the desktop showed only once the flood was over";
  ASSERT_FALSE(windows.empty());
  // Over the second item (X counts from the top: its top is at 452).
  const MappedWindow &popover = windows.back();
  EXPECT_LE(popover.x, 524);
  EXPECT_GE(popover.x + popover.width, 524);
  EXPECT_NEAR(popover.y + popover.height, 452, 2);
}

// A folder of more files than the popover shows at once: its canvas grows
// downward, one object to a cell, and the wheel scrolls to the rest and back.
TEST_F(DesktopPopoverEndToEnd, AFolderOfMoreFilesThanFitScrollsToTheRest) {
  const std::string folder = testsupport::MakeScratchFolder("many") + "/Many";
  fs::create_directories(folder);
  for (int i = 0; i < 30; ++i) testsupport::WriteFile(folder + "/note " + std::to_string(100 + i) + ".txt", "x");
  if (testsupport::IconImageFile(folder + "/note 100.txt").empty()) GTEST_SKIP() << "no icon for text files";

  ASSERT_TRUE(Vururere::LaunchDesktops(S(folder), "E2E-MANY", nullptr, CGRectMake(100, 100, 48, 48), 3));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return session->heard.size() >= 2; }, 20000))
      << "the popover never showed";
  std::vector<MappedWindow> windows;
  ASSERT_TRUE(
      testsupport::ServeEventsUntil([&] { return !(windows = MappedWindows(server->Display(), 200)).empty(); }));
  const MappedWindow popover = windows.front();
  // Icons in sight, settled (the rest are made after the first frame).
  QImage screen;
  std::vector<QRect> top;
  // Icons drawn, and the same for half a second (the canvas draws its first
  // frames one after the other).
  auto settle = [&](std::vector<QRect> &icons) {
    std::vector<QRect> previous;
    auto changed = std::chrono::steady_clock::now();
    return testsupport::ServeEventsUntil(
        [&] {
          screen = xscreenshot::Capture(server->Display());
          icons = LightShapes(screen, popover);
          const auto now = std::chrono::steady_clock::now();
          if (icons.empty() || icons != previous) changed = now;
          previous = icons;
          return now - changed >= std::chrono::milliseconds(500);
        },
        10000);
  };
  ASSERT_TRUE(settle(top));
  // The rows in sight, each icon on a cell of its own (none piled).
  EXPECT_GE(top.size(), 6u);
  EXPECT_LT(top.size(), 30u);
  for (size_t i = 0; i < top.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(top[i].intersects(top[j])) << "two icons on one cell";
  screen.save(QString::fromStdString(testsupport::TemporaryRoot() + "/many-top.png"), "PNG");

  XProbe probe;
  probe.Move(popover.x + popover.width / 2, popover.y + popover.height / 2);
  for (int i = 0; i < 150; ++i) {
    probe.Button(5, true);
    probe.Button(5, false);
  }
  std::vector<QRect> bottom;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return settle(bottom) && bottom != top; }, 10000))
      << "the wheel scrolled nothing";
  EXPECT_GE(bottom.size(), 3u) << "the rows below hold no objects";
  const std::string shot = testsupport::TemporaryRoot() + "/many-bottom.png";
  screen.save(QString::fromStdString(shot), "PNG");
  std::printf("screenshot: %s\n", shot.c_str());

  for (int i = 0; i < 150; ++i) {
    probe.Button(4, true);
    probe.Button(4, false);
  }
  std::vector<QRect> back;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return settle(back) && back == top; }, 10000))
      << "scrolling back shows another top";
}

// Two displays side by side; the desktop shows at an item on the right one,
// which then goes (its monitor taken away, as a display unplugged): the
// popover closes rather than stay where nothing shows it, and the dock hears
// that it closed. So too where the two are laid over parts of the screen and
// the screen stays a display of its own beside them, whatever the order in
// which the displays are listed: the popover is on the right display, not on
// the one over the whole screen, which stays.
void DesktopPopoverEndToEnd::PopoverOnTheRightDisplayClosesWhenItGoes(bool screenStays) {
  std::vector<std::string> &heard = session->heard;
  const std::string &display = server->Display();
  ASSERT_TRUE(xrandr::SetMonitors(display, {{"L", 0, 0, 400, 600, !screenStays}, {"R", 400, 0, 400, 600, false}}));
  const std::string folder = testsupport::MakeScratchFolder("display-goes") + "/Right";
  fs::create_directories(folder);
  testsupport::WriteFile(folder + "/one.txt", "one");
  // The item: on the right display, 100 points above the bottom.
  ASSERT_TRUE(Vururere::LaunchDesktops(S(folder), "E2E-GONE", nullptr, CGRectMake(600, 100, 48, 48), 3));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return heard.size() >= 2; }, 20000)) << "the popover never showed";
  std::vector<MappedWindow> windows;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !(windows = MappedWindows(display, 200)).empty(); }));
  const MappedWindow popover = windows.front();
  EXPECT_GE(popover.x + popover.width / 2, 400) << "on the right display";
  QImage shown;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    shown = xscreenshot::Capture(display);
    return !shown.isNull() && qGray(shown.pixel(popover.x + popover.width / 2, popover.y + popover.height / 2)) > 20;
  })) << "the popover shows nothing";
  const std::string name = screenStays ? "-screen-stays" : "";
  testsupport::SaveShot(shown, testsupport::TemporaryRoot(), "desktop-popover-before-display-goes" + name + ".png");

  ASSERT_TRUE(xrandr::DeleteMonitor(display, "R"));
  const bool closed = testsupport::ServeEventsUntil([&] { return heard.size() >= 4; }, 10000);
  const std::string shot = testsupport::SaveShot(xscreenshot::Capture(display), testsupport::TemporaryRoot(),
                                                 "desktop-popover-after-display-went" + name + ".png");
  EXPECT_TRUE(closed) << "the popover stays on the display that went; screenshot " << shot;
  EXPECT_EQ(heard, (std::vector<std::string>{"popoverWillShow", "popoverDidShow", "popoverWillClose",
                                             "popoverDidClose"}));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return MappedWindows(display, 200).empty(); }));
  std::printf("screenshot: %s\n", shot.c_str());
}

TEST_F(DesktopPopoverEndToEnd, APopoverOnADisplayThatGoesCloses) { PopoverOnTheRightDisplayClosesWhenItGoes(false); }

TEST_F(DesktopPopoverEndToEnd, APopoverOnADisplayThatGoesClosesWhileTheScreenStaysADisplay) {
  PopoverOnTheRightDisplayClosesWhenItGoes(true);
}

}  // namespace
