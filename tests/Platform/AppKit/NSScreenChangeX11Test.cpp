// A display that changes its size while the program runs: the application
// tells of it as of a display that comes or goes, once the screens show the
// new rectangles; and displays laid over parts of the screen still come and
// go as screens of their own; a popover on a display that goes closes. Qt's platform is chosen once per
// process, so the program is a child run of this executable on a private X
// server with RandR.

#include <AppKit/NSApplication.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSScreen.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "XProbe.h"
#include "XRandR.h"
#include "XServer.h"

namespace {

// The screens' frames as the observers see them, one list per notification.
struct Heard {
  std::vector<std::vector<NSRect>> frames;
};

std::vector<NSRect> Frames() {
  std::vector<NSRect> frames;
  for (NSObject *object : *NSScreen::screens()) frames.push_back(static_cast<NSScreen *>(object)->frame());
  return frames;
}

bool Same(const std::vector<NSRect> &frames, const std::vector<NSRect> &expected) {
  if (frames.size() != expected.size()) return false;
  for (size_t i = 0; i < frames.size(); ++i)
    if (!NSEqualRects(frames[i], expected[i])) return false;
  return true;
}

std::string Describe(const std::vector<NSRect> &frames) {
  std::string text;
  for (const NSRect &r : frames)
    text += "{" + std::to_string(int(r.origin.x)) + "," + std::to_string(int(r.origin.y)) + " " +
            std::to_string(int(r.size.width)) + "x" + std::to_string(int(r.size.height)) + "} ";
  return text;
}

TEST(ScreenChangeX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_SCREEN_CHANGE")) GTEST_SKIP() << "only in the child run";
  const std::string display = std::getenv("DISPLAY");
  NSApplication::sharedApplication();
  Heard heard;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &heard, [&](NSNotification *) { heard.frames.push_back(Frames()); },
      NSApplicationDidChangeScreenParametersNotification, nullptr);
  ASSERT_TRUE(Same(Frames(), {NSMakeRect(0, 0, 1024, 600)})) << Describe(Frames());

  // The rows of the table follow one another on the same server.
  struct Step {
    const char *what;
    std::function<bool()> change;
    std::vector<NSRect> screens;  // the primary first
  };
  const Step steps[] = {
      {"a smaller resolution", [&] { return xrandr::SetScreenSize(display, 640, 480); }, {NSMakeRect(0, 0, 640, 480)}},
      {"the first resolution again", [&] { return xrandr::SetScreenSize(display, 1024, 600); },
       {NSMakeRect(0, 0, 1024, 600)}},
      {"two displays side by side",
       [&] {
         return xrandr::SetMonitors(display, {{"L", 0, 0, 400, 600, true}, {"R", 400, 0, 624, 600, false}});
       },
       {NSMakeRect(0, 0, 400, 600), NSMakeRect(400, 0, 624, 600)}},
      {"the right display taken away", [&] { return xrandr::DeleteMonitor(display, "R"); },
       {NSMakeRect(0, 0, 400, 600)}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    heard.frames.clear();
    ASSERT_TRUE(step.change());
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
      return !heard.frames.empty() && Same(heard.frames.back(), step.screens);
    })) << "heard "
        << heard.frames.size() << " times; the screens now: " << Describe(Frames());
    EXPECT_TRUE(Same(Frames(), step.screens)) << Describe(Frames());
  }

  NSNotificationCenter::defaultCenter()->removeObserver(&heard);
  std::puts("screen change child done");
  std::fflush(stdout);
}

// A popover pointing at a rectangle on a display that goes closes; one on a
// display that stays stays shown.
TEST(ScreenChangeX11, PopoverChildRun) {
  if (!std::getenv("VARNEL_X11_SCREEN_POPOVER")) GTEST_SKIP() << "only in the child run";
  const std::string display = std::getenv("DISPLAY");
  NSApplication::sharedApplication();
  ASSERT_TRUE(xrandr::SetMonitors(display, {{"L", 0, 0, 400, 600, true}, {"R", 400, 0, 624, 600, false}}));
  ASSERT_TRUE(testsupport::ServeEventsUntil([] { return NSScreen::screens()->count() == 2; }));
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 1024, 600), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  NSView *view = new NSView(NSMakeRect(0, 0, 1024, 600));
  window->setContentView(view);
  window->orderFront(nullptr);
  // Both the application's to close (not transient): only a display's
  // going closes one.
  struct Shown {
    const char *what;
    NSRect rect;
    NSPopover *popover = nullptr;
  } shown[] = {{"on the display that goes", NSMakeRect(700, 20, 40, 40)},
               {"on the display that stays", NSMakeRect(200, 20, 40, 40)}};
  for (Shown &s : shown) {
    s.popover = new NSPopover();
    NSViewController *content = new NSViewController();
    NSView *contentView = new NSView(NSMakeRect(0, 0, 120, 60));
    content->setView(contentView);
    contentView->release();
    s.popover->setContentViewController(content);
    content->release();
    s.popover->setBehavior(NSPopoverBehaviorApplicationDefined);
    s.popover->setAnimates(false);
    s.popover->showRelativeToRect(s.rect, view, NSMaxYEdge);
    ASSERT_TRUE(s.popover->isShown()) << s.what;
  }
  ASSERT_TRUE(xrandr::DeleteMonitor(display, "R"));
  ASSERT_TRUE(testsupport::ServeEventsUntil([] { return NSScreen::screens()->count() == 1; }));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !shown[0].popover->isShown(); })) << shown[0].what;
  EXPECT_TRUE(shown[1].popover->isShown()) << shown[1].what;
  for (Shown &s : shown) {
    s.popover->close();
    s.popover->release();
  }
  window->close();
  window->release();
  view->release();
  std::puts("screen popover child done");
  std::fflush(stdout);
}

TEST(ScreenChangeX11, APopoverOnADisplayThatGoesCloses) {
  XServer server("1024x600x24");
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_SCREEN_POPOVER", "ScreenChangeX11.PopoverChildRun");
  EXPECT_NE(out.find("screen popover child done"), std::string::npos) << out;
}

// A window that another program (a window manager) moves onto another
// display hears that it is there; of displays that overlap it is on the one
// it fills, a display laid over the whole screen beside them or not.
TEST(ScreenChangeX11, WindowChildRun) {
  if (!std::getenv("VARNEL_X11_WINDOW_SCREEN")) GTEST_SKIP() << "only in the child run";
  const std::string display = std::getenv("DISPLAY");
  NSApplication::sharedApplication();
  ASSERT_TRUE(xrandr::SetMonitors(display, {{"L", 0, 0, 400, 600, false}, {"R", 400, 0, 624, 600, false}}));
  ASSERT_TRUE(testsupport::ServeEventsUntil([] { return NSScreen::screens()->count() == 3; }))
      << "the screen's own display and the two laid over it";
  NSScreen *left = nullptr, *right = nullptr;
  for (NSObject *object : *NSScreen::screens()) {
    auto *screen = static_cast<NSScreen *>(object);
    if (NSEqualRects(screen->frame(), NSMakeRect(0, 0, 400, 600))) left = screen;
    if (NSEqualRects(screen->frame(), NSMakeRect(400, 0, 624, 600))) right = screen;
  }
  ASSERT_TRUE(left && right) << Describe(Frames());
  NSWindow *window = new NSWindow(NSMakeRect(0, 0, 400, 600), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  window->orderFront(nullptr);
  EXPECT_EQ(window->screen(), left);
  int changed = 0;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &changed, [&](NSNotification *) { ++changed; }, NSWindowDidChangeScreenNotification, window);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return window->isVisible(); }));

  // Another connection moves and sizes it over the right display.
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const uint32_t place[] = {400, 0, 624, 600};
  xcb_configure_window(c, xcb_window_t(window->platformWindowID()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       place);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return changed > 0; })) << "not told it changed displays";
  EXPECT_EQ(window->screen(), right) << "on the display it fills, not the one over the whole screen";
  NSNotificationCenter::defaultCenter()->removeObserver(&changed);
  window->close();
  window->release();
  std::puts("window screen child done");
  std::fflush(stdout);
}

TEST(ScreenChangeX11, AWindowMovedOntoAnotherDisplayHearsSoAndIsOnTheOneItFills) {
  XServer server("1024x600x24");
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_WINDOW_SCREEN", "ScreenChangeX11.WindowChildRun");
  EXPECT_NE(out.find("window screen child done"), std::string::npos) << out;
}

TEST(ScreenChangeX11, TheApplicationTellsOfEveryChangeOfADisplaysSizeOrPlace) {
  XServer server("1024x600x24");
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_SCREEN_CHANGE", "ScreenChangeX11.ChildRun");
  EXPECT_NE(out.find("screen change child done"), std::string::npos) << out;
}

}  // namespace
