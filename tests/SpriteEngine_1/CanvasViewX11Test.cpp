// End to end on a real X server: a window with a canvas host view under a
// private Xvfb receives a click made with the XTest extension, and the click
// reaches the sprite under the pointer. Qt's platform is chosen once per
// process, so the window lives in a child run of this executable on the xcb
// platform while the test itself stays on the offscreen one.

#include <AppKit/NSScreen.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <AppKit/NSWindow.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QCursor>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "CanvasRouterSupport.h"
#include "SCCanvasView.h"
#include "XProbe.h"
#include "XServer.h"

namespace x11test {

// A route sprite with a drag image, so that StartDrag starts a drag.
class DragSprite : public routertest::RouteSprite {
  TOBJECT_CLASS(DragSprite, routertest::RouteSprite)
 public:
  CGImageRef CopyDragImage() override {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(nullptr, 8, 8, 8, 32, space, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
    CGContextSetRGBFillColor(context, 0, 0, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 8, 8));
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
  }
};
TOBJECT_IMPLEMENT(DragSprite)

// Counts the calls of a drag's moved and ended actions.
class DragWatcher : public TResponder {
  TOBJECT_CLASS(DragWatcher, TResponder)
 public:
  void Moved(void *) { ++moves; }
  void Ended(void *info) {
    ++ends;
    operation = static_cast<CanvasDragInfo *>(info)->operation;
  }
  int moves = 0, ends = 0;
  uint64_t operation = 0;
};
TOBJECT_IMPLEMENT(DragWatcher)

}  // namespace x11test

namespace {

using namespace routertest;
using x11test::DragSprite;
using x11test::DragWatcher;


// A borderless window whose canvas view holds two sprites of the class:
// a at (20, 20) and b at (150, 100), both 60 points square.
template <class SpriteClass>
struct TwoSpriteWindow {
  explicit TwoSpriteWindow(Log &log) {
    window->setReleasedWhenClosed(false);
    window->contentView()->addSubview(view);
    canvas->AppendLayer(layer);
    a = MakeSprite(CGRectMake(20, 20, 60, 60), "a", log);
    b = MakeSprite(CGRectMake(150, 100, 60, 60), "b", log);
  }
  ~TwoSpriteWindow() {
    a->Release();
    b->Release();
    layer->Release();
    canvas->Release();
    window->close();
    view->release();
    window->release();
  }
  // Shows the window and waits until the X server has exposed it.
  bool Show() {
    window->makeKeyAndOrderFront(nullptr);
    QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
    return testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); });
  }
  // A point of the view in X's root coordinates (y down from the top of the screen).
  QPoint RootPoint(CGFloat x, CGFloat y) const {
    const NSPoint screen = window->convertPointToScreen(view->convertPointToView(NSMakePoint(x, y), nullptr));
    return QPoint(int(screen.x), int(NSMaxY(NSScreen::mainScreen()->frame()) - screen.y));
  }

  NSWindow *window = new NSWindow(NSMakeRect(40, 60, 300, 200), NSWindowStyleMaskBorderless);
  TSpriteCanvasView *view = new TSpriteCanvasView(NSMakeRect(0, 0, 300, 200));
  RouteCanvas *canvas = TSpriteCanvas::CreateWith<RouteCanvas>(view, 0);
  RouteLayer *layer = RouteLayer::Create();
  SpriteClass *a = nullptr;
  SpriteClass *b = nullptr;

 private:
  SpriteClass *MakeSprite(CGRect frame, const char *name, Log &log) {
    SpriteClass *sprite = TSprite::CreateIn<SpriteClass>(layer);
    sprite->SetFrame(frame);
    sprite->UpdateViewTable();
    sprite->name = name;
    sprite->log = &log;
    return sprite;
  }
};

// The child run: a window with two sprites; XTest moves the pointer over the
// second and clicks.
TEST(CanvasViewX11, ClickWithXTestForChildRun) {
  if (!std::getenv("VARNEL_X11_CLICK")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  Log log;
  TwoSpriteWindow<RouteSprite> scene(log);
  ASSERT_TRUE(scene.Show());

  const QPoint middleOfB = scene.RootPoint(180, 130);
  xcb_connection_t *input = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(input));
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(input)).data->root;
  xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(middleOfB.x()),
                      int16_t(middleOfB.y()), 0);
  xcb_test_fake_input(input, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(input, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(input);
  const bool clicked = testsupport::ServeEventsUntil([&] { return scene.b->clicks > 0; });
  xcb_disconnect(input);

  std::string seen;
  for (const std::string &entry : log) seen += entry + " ";
  printf("clicked=%d a=%d b=%d log=%s\n", int(clicked), scene.a->clicks, scene.b->clicks, seen.c_str());
}

// The child run: XTest presses on the first sprite, the sprite starts a real
// platform drag, and XTest moves the pointer over the second sprite and lets
// go there while the drag runs.
TEST(CanvasViewX11, DragWithXTestForChildRun) {
  if (!std::getenv("VARNEL_X11_DRAG")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  Log log;
  TwoSpriteWindow<DragSprite> scene(log);
  scene.canvas->log = &log;
  ASSERT_TRUE(scene.Show());
  DragSprite *a = scene.a;
  xcb_connection_t *input = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(input));
  xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(input)).data->root;
  auto moveTo = [&](QPoint p) {
    xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow, int16_t(p.x()), int16_t(p.y()), 0);
    xcb_flush(input);
  };
  auto button = [&](bool down) {
    xcb_test_fake_input(input, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(input);
  };
  moveTo(scene.RootPoint(50, 50));
  button(true);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return a->IsFocused(); }));

  // Steps taken from inside the drag's own event loop.
  DragWatcher *watcher = DragWatcher::Create();
  int step = 0;
  QDeadlineTimer deadline(10000);
  QTimer steps;
  QObject::connect(&steps, &QTimer::timeout, [&] {
    const bool overB = std::find(log.begin(), log.end(), "b:drag-updated") != log.end();
    if (step == 0) {
      moveTo(scene.RootPoint(120, 90));
      step = 1;
    } else if (step == 1) {
      moveTo(scene.RootPoint(180, 130));
      step = 2;
    } else if (step == 2 && ((overB && watcher->moves > 0) || deadline.hasExpired())) {
      button(false);
      step = 3;
    }
  });
  steps.start(20);
  a->StartDrag(false, TResponder::DefineAction(TMethod(&DragWatcher::Ended), watcher),
               TResponder::DefineAction(TMethod(&DragWatcher::Moved), watcher));
  steps.stop();
  xcb_disconnect(input);

  auto has = [&](const char *entry) { return int(std::find(log.begin(), log.end(), entry) != log.end()); };
  printf("drag moves=%d ends=%d entered=%d performed=%d source-ended=%d operation=%llu\n", watcher->moves > 0,
         watcher->ends, has("b:drag-entered"), has("b:perform"), has("canvas:source-ended"),
         (unsigned long long)watcher->operation);
  watcher->Release();
}


TEST(CanvasViewX11, ARealWindowRoutesAnXTestClickToTheSpriteUnderThePointer) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_CLICK", "CanvasViewX11.ClickWithXTestForChildRun");
  EXPECT_NE(out.find("clicked=1 a=0 b=1 log=b:selected b:down b:up b:deselected"), std::string::npos) << out;
}

TEST(CanvasViewX11, ARealDragFollowsThePointerAndDropsOnTheOtherSprite) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_DRAG", "CanvasViewX11.DragWithXTestForChildRun");
  EXPECT_NE(out.find("drag moves=1 ends=1 entered=1 performed=1 source-ended=1 operation=1"), std::string::npos)
      << out;
}

}  // namespace
