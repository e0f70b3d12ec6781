// A real drop onto the desktop popover, end to end, on a private X server
// with a window manager: another program (a child of this test, on the xcb
// platform) drags a file out of its window with the X drag-and-drop
// protocol; the built desktop program shows its folder in the popover; the
// pointer carries the file over the popover and lets go. The file moves into
// the folder and its icon appears where it was dropped.
//
// The drag starts before the popover shows: the popover closes on any press
// outside it, as a transient popover does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DropSourceSupport.h"
#include "TestFolder.h"
#include "WaitUntil.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kProgram[] = VURURERE_BUNDLE_DIR "/Contents/MacOS/Vururere";

// The drag source: a plain window that drags the file named by the
// environment out as a file URL once the pointer moves with the button held.
class Source : public QWidget {
 public:
  explicit Source(QString file) : file_(std::move(file)) {}

 protected:
  void mousePressEvent(QMouseEvent *) override { pressed_ = true; }
  void mouseMoveEvent(QMouseEvent *) override {
    if (!pressed_ || dragging_) return;
    dragging_ = true;
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file_)});
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    std::printf("drag-started\n");
    std::fflush(stdout);
    const Qt::DropAction result = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    std::printf("drop-result=%d\n", int(result));
    std::fflush(stdout);
    QApplication::quit();
  }

 private:
  QString file_;
  bool pressed_ = false;
  bool dragging_ = false;
};

// Pointer input on the display through XTest, from this process.
class Pointer {
 public:
  explicit Pointer(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Pointer() { DisconnectOnceRead(c_); }
  void MoveTo(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    xcb_flush(c_);
    x_ = x, y_ = y;
  }
  // In small steps, as a hand moves, so that every window on the way hears of it.
  void Glide(int x, int y) {
    const int fromX = x_, fromY = y_;
    for (int step = 1; step <= 20; ++step) {
      MoveTo(fromX + (x - fromX) * step / 20, fromY + (y - fromY) * step / 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  void Button(bool down) {
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t *c_;
  xcb_window_t root_ = 0;
  int x_ = 0, y_ = 0;
};

// Pixels of the box around the point that differ between the two pictures.
int Changed(const QImage &before, const QImage &after, int cx, int cy, int half) {
  int changed = 0;
  for (int y = cy - half; y < cy + half; ++y)
    for (int x = cx - half; x < cx + half; ++x) {
      if (x < 0 || y < 0 || x >= before.width() || y >= before.height() || x >= after.width() || y >= after.height())
        continue;
      const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60) ++changed;
    }
  return changed;
}

}  // namespace

// The child's part: the source window, until its drag has ended.
TEST(DesktopDropX11, SourceForChildRun) {
  const char *file = std::getenv("VURURERE_DROP_FILE");
  if (!std::getenv("VURURERE_DROP_X11_ON") || !file) GTEST_SKIP() << "runs as the drop test's child";
  Source source{QString::fromUtf8(file)};
  source.setWindowTitle("Drag source");
  source.setGeometry(40, 60, 160, 120);
  source.show();
  QApplication::processEvents();
  const QPoint centre = source.mapToGlobal(QPoint(80, 60));
  std::printf("source-at=%d,%d\n", centre.x(), centre.y());
  std::fflush(stdout);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QApplication::quit(); });
  limit.start(45000);
  QApplication::exec();
}

TEST(DesktopDropX11, AFileDraggedFromAnotherProgramMovesIntoTheFolderWhereItIsDropped) {
  XDesktop desktop(false, "800x600x24");
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  testsupport::SessionBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "no dbus-daemon";

  const std::string root = fs::canonical(testsupport::MakeScratchFolder("x11drop")).string();
  const std::string folder = root + "/Desktop";
  fs::create_directories(folder);
  fs::create_directories(root + "/Elsewhere");
  testsupport::WriteFile(folder + "/already.txt", "already");
  const std::string dropped = root + "/Elsewhere/dropped.txt";
  testsupport::WriteFile(dropped, "dropped");

  // The other program and its window.
  testsupport::Child source(dropsource::Arguments(), dropsource::Environment(desktop.Display(), dropped));
  int sourceX = 0, sourceY = 0;
  ASSERT_TRUE(dropsource::WaitForPlace(source, sourceX, sourceY)) << source.Output();

  // The drag starts in the source's window.
  Pointer pointer(desktop.Display());
  pointer.MoveTo(sourceX, sourceY);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pointer.Button(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pointer.Glide(sourceX + 30, sourceY + 20);
  ASSERT_TRUE(source.WaitForOutput("drag-started")) << source.Output();

  // The desktop program shows the folder above an item at the bottom right,
  // as the dock starts it.
  const std::string output = testsupport::MakeScratchFolder("x11drop-output") + "/stdout.txt";
  const std::vector<std::string> programEnvironment = {
      "DISPLAY=" + desktop.Display(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
      "HOME=" + std::string(std::getenv("HOME")),
      "XDG_CONFIG_HOME=" + std::string(std::getenv("XDG_CONFIG_HOME")),
      "XDG_DATA_HOME=" + std::string(std::getenv("XDG_DATA_HOME")),
      "XDG_RUNTIME_DIR=" + std::string(std::getenv("XDG_RUNTIME_DIR")),
      "QT_QPA_PLATFORM=xcb",
      "path=" + folder,
      "document=" + root + "/drop.qvdesktop",
      "where={{560, 20}, {48, 48}}",
      "edge=3",
      "parent=" + std::to_string(getpid()),
  };
  testsupport::Child program({kProgram}, programEnvironment);
  std::vector<MappedWindow> windows;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !(windows = MappedWindows(desktop.Display(), 200)).empty(); }))
      << program.Output();
  const MappedWindow popover = windows.back();
  QImage before;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    before = xscreenshot::Capture(desktop.Display());
    return !before.isNull() && qGray(before.pixel(popover.x + popover.width / 2, popover.y + popover.height / 2)) > 20;
  })) << "the popover shows nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  before = xscreenshot::Capture(desktop.Display());

  // Carried over the popover's right half and let go there.
  const int dropX = popover.x + popover.width * 2 / 3, dropY = popover.y + popover.height / 2;
  pointer.Glide(dropX, dropY);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pointer.Glide(dropX + 2, dropY + 2);
  pointer.Button(false);
  ASSERT_TRUE(source.WaitForOutput("drop-result=")) << source.Output();

  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(folder + "/dropped.txt"); })) << program.Output();
  EXPECT_FALSE(fs::exists(dropped)) << "moved, not copied";
  EXPECT_EQ(testsupport::ReadFile(folder + "/dropped.txt"), "dropped");
  EXPECT_TRUE(fs::exists(folder + "/already.txt"));

  // Its icon stands where it was dropped.
  QImage after;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    after = xscreenshot::Capture(desktop.Display());
    return Changed(before, after, dropX, dropY, 24) > 100;
  }, 5000)) << "nothing appeared at the drop point";
  // Kept where the environment asks, to be looked at; else with the test's files.
  const char *keep = std::getenv("VURURERE_DROP_SHOTS");
  const std::string shots = keep ? keep : testsupport::TemporaryRoot();
  before.save(QString::fromStdString(shots + "/desktop-drop-before.png"), "PNG");
  after.save(QString::fromStdString(shots + "/desktop-drop-after.png"), "PNG");
  std::printf("screenshots: %s/desktop-drop-{before,after}.png drop at %d,%d\n", shots.c_str(), dropX, dropY);
}
