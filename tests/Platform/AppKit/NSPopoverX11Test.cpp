// A popover on a real X server with a window manager: it stands above a
// dock-type overlay, takes the keyboard, draws its frame and content where
// its arrow points, keeps the keyboard while a transparent overlay shows over
// it, and a transient one closes on an XTest click outside,
// in one of our windows and on the bare root window (another application's
// ground), and when another program's window takes the keyboard (one its
// delegate keeps steps behind that window instead). A screenshot of it shown
// is left in the run's temporary folder.

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSAutoreleasePool.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "StillScreen.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XOtherProgram.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace {

class SolidView : public NSView {
 public:
  SolidView(NSRect frame, CGFloat r, CGFloat g, CGFloat b) : NSView(frame), rgb_{r, g, b} {}
  void drawRect(NSRect) override {
    CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(c, rgb_[0], rgb_[1], rgb_[2], 1);
    CGContextFillRect(c, bounds());
  }

 private:
  CGFloat rgb_[3];
};

class GreenContent : public NSViewController {
 protected:
  void loadView() override {
    NSView *view = new SolidView(NSMakeRect(0, 0, 160, 80), 0, 0.8, 0);
    setView(view);
    view->release();
  }
};

// A delegate that keeps the popover open, as the desktop's does while
// another window of its program shows.
class Keeper : public NSPopoverDelegate {
 public:
  std::optional<bool> popoverShouldClose(NSPopover *) override { return false; }
};

xcb_window_t Native(NSWindow *window) { return xcb_window_t(window->platformWindowID()); }

bool Exposed(NSWindow *window) {
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  return handle && handle->isExposed();
}

// The index of the window (or the frame holding it) among the root's
// children, bottom first.
int StackingIndex(xcb_connection_t *c, xcb_window_t root, xcb_window_t w) {
  for (;;) {
    xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    const xcb_window_t parent = r ? r->parent : XCB_NONE;
    free(r);
    if (parent == XCB_NONE || parent == root) break;
    w = parent;
  }
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  int index = -1;
  xcb_window_t *children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
    if (children[i] == w) index = i;
  free(tree);
  return index;
}

TEST(PopoverX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_POPOVER")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string display = std::getenv("DISPLAY");
  XProbe probe;
  // A plain window on the left half and a dock-type overlay along the bottom.
  NSWindow *plain = new NSWindow(NSMakeRect(0, 200, 300, 280), NSWindowStyleMaskBorderless);
  plain->setReleasedWhenClosed(false);
  NSView *plainView = new SolidView(NSMakeRect(0, 0, 300, 280), 0.2, 0.3, 0.8);
  plain->setContentView(plainView);
  NSWindow *dock = new NSWindow(NSMakeRect(0, 0, 640, 480), NSWindowStyleMaskBorderless);
  dock->setReleasedWhenClosed(false);
  dock->setOpaque(false);
  dock->setBackgroundColor(NSColor::clearColor());
  dock->setHasShadow(false);
  dock->setLevel(NSDockWindowLevel);
  NSView *dockView = new NSView(NSMakeRect(0, 0, 640, 480));
  NSView *strip = new SolidView(NSMakeRect(200, 0, 240, 60), 0.9, 0.5, 0.1);
  dockView->addSubview(strip);
  strip->release();
  dock->setContentView(dockView);
  dock->setOverlay(true);
  dock->setInputShape({NSMakeRect(200, 0, 240, 60)});
  plain->orderFront(nullptr);
  dock->orderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Exposed(plain) && Exposed(dock); }));

  NSPopover *popover = new NSPopover();
  GreenContent *content = new GreenContent();
  popover->setContentViewController(content);
  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->setAnimates(false);
  // Above an item of the dock at (300, 10, 40, 40).
  popover->showRelativeToRect(NSMakeRect(300, 10, 40, 40), dockView, NSMaxYEdge);
  NSWindow *window = popover->popoverWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Exposed(window); }));

  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // A popover is a popup, not a part of a dock.
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    return probe.HasAtom(Native(window), "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU");
  })) << "window type "
      << ::testing::PrintToString(probe.Property(Native(window), "_NET_WM_WINDOW_TYPE"));
  EXPECT_TRUE(probe.HasAtom(Native(dock), "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"));
  // Above the dock, and the keyboard goes to it.
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] { return StackingIndex(c, root, Native(window)) > StackingIndex(c, root, Native(dock)); }));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ours = focus && focus->focus == Native(window);
    free(focus);
    return ours;
  }));

  // A window that cannot become key, shown over it for a moment (a rubber
  // band, a tag), even through makeKeyAndOrderFront: the keyboard stays with
  // the popover, which stays shown.
  NSWindow *band = new NSWindow(NSMakeRect(290, 150, 60, 40), NSWindowStyleMaskBorderless);
  band->setReleasedWhenClosed(false);
  band->setHasShadow(false);
  band->setLevel(window->level() + 1);
  band->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return Exposed(band); }));
  // Never, while it shows: the window manager's answer to a new window
  // comes a moment after it maps.
  EXPECT_FALSE(testsupport::ServeEventsUntil(
      [&] {
        xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool ours = focus && focus->focus == Native(window);
        free(focus);
        return !ours;
      },
      500))
      << "the band took the keyboard";
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(popover->isShown());
  band->close();
  band->release();
  testsupport::ServeEventsUntil([] { return false; }, 100);  // in which the popover must stay key
  EXPECT_TRUE(window->isKeyWindow());

  // The picture: the green content above the item, the arrow's tip just
  // above the item's top (y 50 from the bottom: row 429 from the top).
  const QImage shot = testsupport::StillScreen(display);
  ASSERT_FALSE(shot.isNull());
  const std::string png = testsupport::TemporaryRoot() + "/../varnel-popover-x11.png";
  shot.save(QString::fromStdString(png));
  printf("screenshot %s\n", png.c_str());
  const QColor middle = shot.pixelColor(320, 480 - 50 - 12 - 6 - 40);
  EXPECT_TRUE(middle.green() > 180 && middle.red() < 60) << middle.name().toStdString();
  const QColor tip = shot.pixelColor(320, 480 - 50 - 3);
  EXPECT_GT(tip.red(), 200) << "the light frame's arrow: " << tip.name().toStdString();

  // A click in our own plain window closes it...
  probe.Click(100, 100);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !popover->isShown(); }));
  // ...and so does one on the root window, outside every window of ours.
  popover->showRelativeToRect(NSMakeRect(300, 10, 40, 40), dockView, NSMaxYEdge);
  ASSERT_TRUE(popover->isShown());
  // Shown, with the keyboard, as the first time.
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    if (!Exposed(popover->popoverWindow())) return false;
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ours = focus && focus->focus == Native(popover->popoverWindow());
    free(focus);
    return ours;
  }));
  probe.Click(600, 100);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !popover->isShown(); }));

  // Another program's window takes the keyboard: the transient popover
  // closes; one its delegate keeps open steps behind that window until the
  // program has the keyboard again.
  testsupport::XOtherProgram other(display);
  auto showAndHandOver = [&](xcb_window_t &window) {
    popover->showRelativeToRect(NSMakeRect(300, 10, 40, 40), dockView, NSMaxYEdge);
    // Shown and holding the keyboard: the other program's window takes it
    // from there (not before the popover took it, on a busy machine).
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
      if (!Exposed(popover->popoverWindow()) || !NSApp->isActive()) return false;
      xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
      const bool ours = focus && focus->focus == Native(popover->popoverWindow());
      free(focus);
      return ours;
    }));
    window = other.Open("Other", QRect(250, 250, 200, 150));
    if (testsupport::ServeEventsUntil([&] { return other.HasKeyboard(window); })) return true;
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    ADD_FAILURE() << "the other program's window " << window << " never had the keyboard: it is on "
                  << (focus ? focus->focus : 0) << "; the popover " << Native(popover->popoverWindow())
                  << ", our plain window " << Native(plain) << ", the program " << (NSApp->isActive() ? "active" : "inactive");
    free(focus);
    return false;
  };
  xcb_window_t first = XCB_NONE;
  ASSERT_TRUE(showAndHandOver(first));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !popover->isShown(); }))
      << "the popover stays over another program's window";
  other.Close(first);

  Keeper keeper;
  popover->setDelegate(&keeper);
  xcb_window_t second = XCB_NONE;
  ASSERT_TRUE(showAndHandOver(second));
  NSWindow *kept = popover->popoverWindow();
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    return StackingIndex(c, root, Native(kept)) < StackingIndex(c, root, second);
  })) << "the kept popover stands over the window that has the keyboard";
  EXPECT_TRUE(popover->isShown());
  // A click on the part of it that shows beside that window.
  probe.Click(240, 380);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    return NSApp->isActive() && StackingIndex(c, root, Native(kept)) > StackingIndex(c, root, second);
  })) << "the program active again, the popover is in front again";
  popover->setDelegate(nullptr);
  popover->close();
  other.Close(second);

  xcb_disconnect(c);
  popover->release();
  content->release();
  for (NSWindow *w : {plain, dock}) {
    w->close();
    w->release();
  }
  plainView->release();
  dockView->release();
  printf("popover child done\n");
}

// The keyboard rests nowhere for a while (on the root, then on the window
// manager's own window, as a manager parks it there between windows): no
// program's, and the transient popover stays, however long that lasts. Then
// the window manager gives it to another program's window: the popover goes.
TEST(PopoverX11, NowhereChildRun) {
  if (!std::getenv("VARNEL_X11_POPOVER_NOWHERE")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string display = std::getenv("DISPLAY");
  NSWindow *anchor = new NSWindow(NSMakeRect(200, 0, 240, 60), NSWindowStyleMaskBorderless);
  anchor->setReleasedWhenClosed(false);
  NSView *anchorView = new SolidView(NSMakeRect(0, 0, 240, 60), 0.9, 0.5, 0.1);
  anchor->setContentView(anchorView);
  anchor->orderFront(nullptr);
  NSPopover *popover = new NSPopover();
  GreenContent *content = new GreenContent();
  popover->setContentViewController(content);
  popover->setBehavior(NSPopoverBehaviorTransient);
  popover->setAnimates(false);
  popover->showRelativeToRect(NSMakeRect(100, 10, 40, 40), anchorView, NSMaxYEdge);
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ours = focus && focus->focus == Native(popover->popoverWindow());
    free(focus);
    return ours && NSApp->isActive();
  })) << "the popover never had the keyboard";

  XProbe probe;
  const std::vector<uint32_t> check = probe.Property(root, "_NET_SUPPORTING_WM_CHECK");
  ASSERT_FALSE(check.empty()) << "the window manager names no window of its own";
  for (const xcb_window_t nowhere : {root, xcb_window_t(check.front())}) {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, nowhere, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Longer than a program looking a few times would look.
    testsupport::ServeEventsUntil([] { return false; }, 1500);
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    EXPECT_TRUE(popover->isShown()) << "the popover went while the keyboard rested on " << nowhere << " (it is on "
                                    << (focus ? focus->focus : 0) << ")";
    free(focus);
  }
  testsupport::XOtherProgram other(display);
  const xcb_window_t taking = other.Open("Other", QRect(20, 20, 200, 150));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return other.HasKeyboard(taking); })) << "no other window took it";
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return !popover->isShown(); }))
      << "the popover stays over another program's window";

  xcb_disconnect(c);
  popover->release();
  content->release();
  anchor->close();
  anchor->release();
  anchorView->release();
  printf("popover nowhere child done\n");
}

TEST(PopoverX11, StaysWhileTheKeyboardRestsNowhereAndGoesWithAnotherProgramsWindow) {
  RunSceneOnDesktop(false, "VARNEL_X11_POPOVER_NOWHERE", "PopoverX11.NowhereChildRun", "popover nowhere child done");
}

TEST(PopoverX11, StandsAboveTheDockTakesTheKeyboardAndClosesOnClicksOutside) {
  RunSceneOnDesktop(false, "VARNEL_X11_POPOVER", "PopoverX11.ChildRun", "popover child done");
}

}  // namespace
