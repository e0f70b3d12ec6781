// Overlay windows on a real X server with a window manager, with and without
// a compositing manager: the window-manager hints, the input shape that lets
// XTest clicks through to the window below, and the bounding shape that
// follows what was drawn when nothing composites. Qt's platform is chosen
// once per process, so the windows live in a child run of this executable on
// the xcb platform.

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSAutoreleasePool.h>
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "XProbe.h"
#include "XPrograms.h"
#include "XServer.h"

namespace {


// Counts its mouse downs; fills rectangles in red at their alphas.
class ClickView : public NSView {
 public:
  struct Fill {
    NSRect rect;
    CGFloat alpha;
  };
  ClickView(NSRect frame, std::vector<Fill> fills) : NSView(frame), fills_(std::move(fills)) {}
  void drawRect(NSRect) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    for (const Fill &fill : fills_) {
      CGContextSetRGBFillColor(context, 1, 0, 0, fill.alpha);
      CGContextFillRect(context, fill.rect);
    }
  }
  void mouseDown(NSEvent *) override { ++clicks; }
  int clicks = 0;

 private:
  std::vector<Fill> fills_;
};


xcb_window_t NativeWindow(NSWindow *window) { return xcb_window_t(window->platformWindowID()); }

// Pages of an image's rows [from, to) that are in memory.
size_t ResidentPages(const QImage &image, int from, int to) {
  const long page = sysconf(_SC_PAGESIZE);
  const auto start = (reinterpret_cast<uintptr_t>(image.constBits()) + uintptr_t(from) * image.bytesPerLine() + page - 1) /
                     page * page;
  const auto end = (reinterpret_cast<uintptr_t>(image.constBits()) + uintptr_t(to) * image.bytesPerLine()) / page * page;
  if (end <= start) return 0;
  std::vector<unsigned char> present((end - start) / page);
  if (mincore(reinterpret_cast<void *>(start), end - start, present.data()) != 0) return size_t(-1);
  return size_t(std::count_if(present.begin(), present.end(), [](unsigned char p) { return p & 1; }));
}

bool OverlayExposed(NSWindow *window) {
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  return handle && handle->isExposed();
}

// The display is 640 x 480; the overlay covers it and draws a red
// rectangle at (100, 100, 80, 40) of its base coordinates, which is
// (100, 340) from the top in X's terms, and a faint one (alpha 0.25) at
// (300, 100, 40, 40).
struct OverlayScene {
  OverlayScene() {
    below->setReleasedWhenClosed(false);
    below->setContentView(belowView);
    overlay->setReleasedWhenClosed(false);
    overlay->setOpaque(false);
    overlay->setBackgroundColor(NSColor::clearColor());
    overlay->setHasShadow(false);
    overlay->setLevel(NSDockWindowLevel);
    overlay->setContentView(overlayView);
    overlay->setOverlay(true);
    overlay->setInputShape({NSMakeRect(100, 100, 80, 40)});
  }
  ~OverlayScene() {
    overlay->close();
    below->close();
    overlay->release();
    below->release();
    overlayView->release();
    belowView->release();
  }
  bool Show() {
    below->orderFront(nullptr);
    overlay->orderFront(nullptr);
    return testsupport::ServeEventsUntil([&] { return OverlayExposed(below) && OverlayExposed(overlay); });
  }
  // Clicks at a point of the root window and waits until one of the views took it.
  std::string ClickAt(int x, int y) {
    const int a = overlayView->clicks, b = belowView->clicks;
    probe.Click(x, y);
    testsupport::ServeEventsUntil([&] { return overlayView->clicks != a || belowView->clicks != b; });
    if (overlayView->clicks != a) return "overlay";
    return belowView->clicks != b ? "below" : "nobody";
  }

  XProbe probe;
  // One point narrower than the display: window managers raise an undecorated
  // window that fills a display above everything, as they would a game.
  ClickView *belowView = new ClickView(NSMakeRect(0, 0, 639, 480), {});
  ClickView *overlayView =
      new ClickView(NSMakeRect(0, 0, 640, 480), {{NSMakeRect(100, 100, 80, 40), 1}, {NSMakeRect(300, 100, 40, 40), 0.25}});
  NSWindow *below = new NSWindow(NSMakeRect(0, 0, 639, 480), NSWindowStyleMaskBorderless);
  NSWindow *overlay = new NSWindow(NSMakeRect(0, 0, 640, 480), NSWindowStyleMaskBorderless);
};

const std::vector<std::string> kRedRectangle = {"100,340 80x40"};
const std::vector<std::string> kBothRectangles = {"100,340 80x40", "300,340 40x40"};


// Checks the hints and the input; the bounding shape is as shown while the
// overlay is opaque.
void ExpectOverlayHintsAndInput(OverlayScene &scene, const std::vector<std::string> &shown) {
  const xcb_window_t w = NativeWindow(scene.overlay);
  XProbe &x = scene.probe;
  EXPECT_EQ(x.Property(w, "_NET_WM_WINDOW_TYPE"), std::vector<uint32_t>{x.Atom("_NET_WM_WINDOW_TYPE_DOCK")});
  // On every desktop: window managers say so with the desktop number alone.
  for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"})
    EXPECT_TRUE(x.HasAtom(w, "_NET_WM_STATE", state)) << state;
  EXPECT_EQ(x.Property(w, "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFF});
  EXPECT_EQ(x.Property(w, "_NET_WM_STRUT_PARTIAL"), std::vector<uint32_t>(12, 0));
  EXPECT_EQ(x.RootOrigin(w), std::make_pair(0, 0));
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, kRedRectangle);
  x.ShapeBecomes(x.Frame(w), XCB_SHAPE_SK_BOUNDING, shown);

  // Beside the rectangles the click reaches the window below; on the red
  // one, the overlay.
  EXPECT_EQ(scene.ClickAt(50, 50), "below");
  EXPECT_EQ(scene.ClickAt(140, 360), "overlay");
  EXPECT_EQ(scene.ClickAt(250, 360), "below");

  // Faded out, a line along the bottom edge is all that takes input.
  const std::vector<std::string> line = {"0,479 640x1"};
  scene.overlay->setAlphaValue(0);
  scene.overlay->setInputShape({NSMakeRect(0, 0, 640, 1)});
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, line);
  x.ShapeBecomes(x.Frame(w), XCB_SHAPE_SK_BOUNDING, line);
  EXPECT_EQ(scene.ClickAt(140, 360), "below");
  EXPECT_EQ(scene.ClickAt(320, 479), "overlay");

  // Ignoring mouse events empties the input shape, and gives it back.
  scene.overlay->setIgnoresMouseEvents(true);
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, {});
  x.ShapeBecomes(x.Frame(w), XCB_SHAPE_SK_BOUNDING, {});
  EXPECT_EQ(scene.ClickAt(320, 479), "below");
  scene.overlay->setIgnoresMouseEvents(false);
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, line);
  scene.overlay->setAlphaValue(1);
  scene.overlay->setInputShape({NSMakeRect(100, 100, 80, 40)});
}

TEST(OverlayWindowX11, WithoutCompositorForChildRun) {
  if (!std::getenv("VARNEL_X11_OVERLAY_PLAIN")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  OverlayScene scene;
  ASSERT_TRUE(scene.Show());
  const xcb_window_t w = NativeWindow(scene.overlay);
  XProbe &x = scene.probe;
  ExpectOverlayHintsAndInput(scene, kRedRectangle);

  // The window shows only what it drew at half opacity or more; faded to
  // nothing, only its input.
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kRedRectangle);
  scene.overlay->setAlphaValue(0);
  scene.overlay->setInputShape({NSMakeRect(0, 0, 640, 1)});
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, {"0,479 640x1"});
  scene.overlay->setInputShape({});
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, {});
  scene.overlay->setAlphaValue(1);
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kRedRectangle);

  // A compositor that starts shows the faint drawing too; when it stops, the
  // shape is back to what shows without one.
  const std::string display = std::getenv("DISPLAY");
  {
    XProgram compositor(display, {"/usr/bin/xcompmgr"});
    ASSERT_TRUE(WaitForSelection(display, "_NET_WM_CM_S0"));
    x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kBothRectangles);
  }
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kRedRectangle);

  // A plain window that ignores the mouse takes no clicks either.
  NSWindow *plain = new NSWindow(NSMakeRect(0, 0, 200, 200), NSWindowStyleMaskBorderless);
  plain->setReleasedWhenClosed(false);
  plain->setIgnoresMouseEvents(true);
  plain->orderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return OverlayExposed(plain); }));
  x.ShapeBecomes(NativeWindow(plain), XCB_SHAPE_SK_INPUT, {});
  plain->close();
  plain->release();
  printf("overlay child done\n");
}

TEST(OverlayWindowX11, WithCompositorForChildRun) {
  if (!std::getenv("VARNEL_X11_OVERLAY_COMPOSITED")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  OverlayScene scene;
  ASSERT_TRUE(scene.Show());
  const xcb_window_t w = NativeWindow(scene.overlay);
  // An ARGB window whose alpha the compositor shows; its shape leaves out
  // only what is fully transparent.
  EXPECT_EQ(scene.probe.Depth(w), 32);
  scene.probe.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kBothRectangles);
  ExpectOverlayHintsAndInput(scene, kBothRectangles);

  // The buffer's rows above and below the drawing hold no memory once it
  // has been shown; the drawing is still in it.
  auto *widget = static_cast<QWidget *>(scene.overlay->platformWidget());
  const QImage &image = *static_cast<QImage *>(widget->backingStore()->paintDevice());
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return ResidentPages(image, 0, 330) == 0; }))
      << ResidentPages(image, 0, 330) << " pages above the drawing";
  EXPECT_EQ(ResidentPages(image, 390, 480), 0);
  EXPECT_EQ(image.pixel(140, 360), 0xffff0000u);
  printf("overlay child done\n");
}


// A window above every managed one (no manager frames it): without a
// compositor it shows only what it drew at half opacity or more; under one
// its bounding shape holds all it drew, faint or not, and stays as it
// repaints there; its input shape still lets clicks through beside the
// input rectangle.
TEST(OverlayWindowX11, UnmanagedForChildRun) {
  if (!std::getenv("VARNEL_X11_OVERLAY_UNMANAGED")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  OverlayScene scene;
  scene.overlay->setLevel(NSPopUpMenuWindowLevel + 1);
  ASSERT_TRUE(scene.Show());
  const xcb_window_t w = NativeWindow(scene.overlay);
  XProbe &x = scene.probe;
  x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, kRedRectangle);
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kRedRectangle);
  const std::string display = std::getenv("DISPLAY");
  {
    XProgram compositor(display, {"/usr/bin/xcompmgr"});
    ASSERT_TRUE(WaitForSelection(display, "_NET_WM_CM_S0"));
    // Around both rectangles, with the pixel that antialiasing may reach.
    const std::vector<std::string> drawn = {"99,339 242x42"};
    x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, drawn);
    scene.overlayView->setNeedsDisplayInRect(NSMakeRect(300, 100, 40, 40));
    scene.overlay->displayIfNeeded();
    x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, drawn);
    x.ShapeBecomes(w, XCB_SHAPE_SK_INPUT, kRedRectangle);
    EXPECT_EQ(scene.ClickAt(50, 50), "below");
    EXPECT_EQ(scene.ClickAt(320, 360), "below") << "the faint rectangle takes no input";
    EXPECT_EQ(scene.ClickAt(140, 360), "overlay");
  }
  x.ShapeBecomes(w, XCB_SHAPE_SK_BOUNDING, kRedRectangle);
  printf("overlay child done\n");
}

TEST(OverlayWindowX11, ADockTypeOverlayLetsClicksThroughAndShowsOnlyWhatItDrew) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  XProgram wm(server.Display(), {"/usr/bin/openbox", "--sm-disable"});
  if (!wm.Started()) GTEST_SKIP() << "no openbox";
  ASSERT_TRUE(WaitForWindowManager(server.Display()));
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_OVERLAY_PLAIN", "OverlayWindowX11.WithoutCompositorForChildRun");
  EXPECT_NE(out.find("overlay child done"), std::string::npos) << out;
  const std::string unmanaged =
      RunTestChild(server.Display(), "VARNEL_X11_OVERLAY_UNMANAGED", "OverlayWindowX11.UnmanagedForChildRun");
  EXPECT_NE(unmanaged.find("overlay child done"), std::string::npos) << unmanaged;
}

TEST(OverlayWindowX11, UnderACompositorTheOverlayIsTranslucentAndStillLetsClicksThrough) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  XProgram wm(server.Display(), {"/usr/bin/openbox", "--sm-disable"});
  if (!wm.Started()) GTEST_SKIP() << "no openbox";
  ASSERT_TRUE(WaitForWindowManager(server.Display()));
  XProgram compositor(server.Display(), {"/usr/bin/xcompmgr"});
  if (!compositor.Started()) GTEST_SKIP() << "no xcompmgr";
  ASSERT_TRUE(WaitForSelection(server.Display(), "_NET_WM_CM_S0"));
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_OVERLAY_COMPOSITED", "OverlayWindowX11.WithCompositorForChildRun");
  EXPECT_NE(out.find("overlay child done"), std::string::npos) << out;
}

}  // namespace
