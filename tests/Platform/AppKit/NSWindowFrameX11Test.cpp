// A titled window's frame, under a window manager, offers what the window's
// style says: closing where it closes, resizing and maximizing only where it
// resizes. Every titled window offered every action:
// a maximize button on a window laid out for one size (the welcome window),
// a handle along its bottom edge, a close button on a progress window. A
// window of fixed size still takes the sizes the program gives it.

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <gtest/gtest.h>

#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "XProbe.h"

namespace {

TEST(WindowFrameX11, StylesChildRun) {
  if (!std::getenv("VARNEL_X11_FRAME_STYLES")) GTEST_SKIP() << "only in the child run";
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  XProbe probe;
  const struct {
    NSWindowStyleMask style;
    bool closes, resizes, minimizes;
  } cases[] = {
      {NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, true, false, false},
      {NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable |
           NSWindowStyleMaskMiniaturizable,
       true, true, true},
      {NSWindowStyleMaskTitled | NSWindowStyleMaskResizable, false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    auto *window = new NSWindow(NSMakeRect(100, 100, 300, 200), c.style);
    window->setReleasedWhenClosed(false);
    window->makeKeyAndOrderFront(nullptr);
    const auto id = xcb_window_t(static_cast<QWidget *>(window->platformWidget())->winId());
    // The window manager lists what it allows once it has taken the window on.
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return probe.HasAtom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE"); }, 5000));
    // What the window tells a window manager of its functions (some, as
    // this one, offer closing whatever a window says).
    const std::vector<uint32_t> motif = probe.Property(id, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 2u);
    constexpr uint32_t kFunctions = 1, kMaximize = 0x10, kClose = 0x20;
    EXPECT_TRUE(motif[0] & kFunctions);
    EXPECT_EQ(bool(motif[1] & kClose), c.closes);
    EXPECT_EQ(bool(motif[1] & kMaximize), c.resizes);
    if (c.closes) {
      EXPECT_TRUE(probe.HasAtom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
    }
    EXPECT_EQ(probe.HasAtom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE"), c.resizes);
    EXPECT_EQ(probe.HasAtom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_HORZ"), c.resizes);
    if (c.minimizes) {
      EXPECT_TRUE(probe.HasAtom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE"));
    }
    // The program sizes it all the same.
    window->setFrame(NSMakeRect(100, 100, 360, 240), true);
    EXPECT_TRUE(testsupport::ServeEventsUntil(
        [&] {
          xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(probe.Connection(), xcb_get_geometry(probe.Connection(), id), nullptr);
          const bool sized = g && g->width == 360 && g->height == 240;
          free(g);
          return sized;
        },
        5000))
        << "the window did not take the size the program gave it";
    window->close();
    window->release();
  }
  std::puts("frame styles child done");
  std::fflush(stdout);
}

TEST(WindowFrameX11, ATitledWindowsFrameOffersWhatItsStyleSays) {
  RunSceneOnDesktop(false, "VARNEL_X11_FRAME_STYLES", "WindowFrameX11.StylesChildRun", "frame styles child done",
                    "1024x768x24");
}

}  // namespace
