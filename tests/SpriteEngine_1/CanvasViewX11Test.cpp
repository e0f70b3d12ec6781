// End to end on a real X server: a window with a canvas host view under a
// private Xvfb receives a click made with the XTest extension, and the click
// reaches the sprite under the pointer. Qt's platform is chosen once per
// process, so the window lives in a child run of this executable on the xcb
// platform while the test itself stays on the offscreen one.

#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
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

namespace {

using namespace routertest;

// A private X server, ready when it has written its display number and
// answers a connection; it does not reset between clients.
class XServer {
 public:
  XServer() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
      Start();
      if (!display_.empty() && !Answers()) Stop();
    }
  }
  ~XServer() { Stop(); }
  const std::string &Display() const { return display_; }

 private:
  void Start() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
            "640x480x24", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + number;
  }
  bool Answers() const {
    xcb_connection_t *c = xcb_connect(display_.c_str(), nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    display_.clear();
  }

  pid_t pid_ = -1;
  std::string display_;
};

// Serves Qt's events until the condition holds or five seconds have passed.
bool ServeUntil(const std::function<bool()> &condition) {
  QDeadlineTimer deadline(5000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The child run: a window with two sprites; XTest moves the pointer over the
// second and clicks.
TEST(CanvasViewX11, ClickWithXTestForChildRun) {
  if (!std::getenv("VARNEL_X11_CLICK")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  Log log;
  NSWindow *window = new NSWindow(NSMakeRect(40, 60, 300, 200), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  TSpriteCanvasView *view = new TSpriteCanvasView(NSMakeRect(0, 0, 300, 200));
  window->contentView()->addSubview(view);
  RouteCanvas *canvas = TSpriteCanvas::CreateWith<RouteCanvas>(view, 0);
  RouteLayer *layer = RouteLayer::Create();
  canvas->AppendLayer(layer);
  RouteSprite *a = TSprite::CreateIn<RouteSprite>(layer);
  a->SetFrame(CGRectMake(20, 20, 60, 60));
  a->UpdateViewTable();
  a->name = "a";
  a->log = &log;
  RouteSprite *b = TSprite::CreateIn<RouteSprite>(layer);
  b->SetFrame(CGRectMake(150, 100, 60, 60));
  b->UpdateViewTable();
  b->name = "b";
  b->log = &log;
  window->makeKeyAndOrderFront(nullptr);
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  ASSERT_TRUE(ServeUntil([&] { return handle && handle->isExposed(); }));

  // The middle of b in X's root coordinates (y down from the top of the screen).
  const NSPoint base = view->convertPointToView(NSMakePoint(180, 130), nullptr);
  const NSPoint screen = window->convertPointToScreen(base);
  const int x = int(screen.x), y = int(NSMaxY(NSScreen::mainScreen()->frame()) - screen.y);
  xcb_connection_t *input = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(input));
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(input)).data->root;
  xcb_test_fake_input(input, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  xcb_test_fake_input(input, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(input, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(input);
  const bool clicked = ServeUntil([&] { return b->clicks > 0; });
  xcb_disconnect(input);

  std::string seen;
  for (const std::string &entry : log) seen += entry + " ";
  printf("clicked=%d a=%d b=%d log=%s\n", int(clicked), a->clicks, b->clicks, seen.c_str());
  a->Release();
  b->Release();
  layer->Release();
  canvas->Release();
  window->close();
  view->release();
  window->release();
}

TEST(CanvasViewX11, ARealWindowRoutesAnXTestClickToTheSpriteUnderThePointer) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VARNEL_X11_CLICK", "1");
  env.insert("DISPLAY", QString::fromStdString(server.Display()));
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  child.setProcessEnvironment(env);
  child.start("/proc/self/exe", {"--gtest_filter=CanvasViewX11.ClickWithXTestForChildRun", "-platform", "xcb"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string out = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out << child.readAllStandardError().toStdString();
  EXPECT_NE(out.find("clicked=1 a=0 b=1 log=b:selected b:down b:up b:deselected"), std::string::npos) << out;
}

}  // namespace
