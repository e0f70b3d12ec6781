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

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DesktopProgramX11.h"
#include "DropSourceSupport.h"

namespace desktopdropx11test {

namespace fs = std::filesystem;
using namespace desktopprogram;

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
    if (const char *text = std::getenv("VURURERE_DROP_TEXT"))
      mime->setText(QString::fromUtf8(text));
    else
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

// What the source hears while its drag runs, on standard output: each
// pointer motion it handles and each answer (XdndStatus) of the window under
// the pointer. The source tells that window the pointer's next place only
// once it has answered the last; the test learns from these lines when the
// window has been told the place where the button goes up.
class DragEvents : public QAbstractNativeEventFilter {
 public:
  // The toolkit takes the pointer's motions as core events or as events of
  // the input extension (whose major opcode is `input`).
  DragEvents(xcb_atom_t status, uint8_t input) : status_(status), input_(input) {}
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    const auto *extended = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (kind == XCB_MOTION_NOTIFY) {
      const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
      std::printf("drag-motion %d,%d\n", motion->root_x, motion->root_y);
    } else if (kind == XCB_GE_GENERIC && input_ && extended->extension == input_ &&
               extended->event_type == XCB_INPUT_MOTION) {
      const auto *motion = reinterpret_cast<const xcb_input_motion_event_t *>(event);
      std::printf("drag-motion %d,%d\n", int(motion->root_x >> 16), int(motion->root_y >> 16));
    } else if (kind == XCB_CLIENT_MESSAGE && reinterpret_cast<const xcb_client_message_event_t *>(event)->type == status_) {
      std::printf("drag-status\n");
    } else {
      return false;
    }
    std::fflush(stdout);
    return false;
  }

 private:
  xcb_atom_t status_;
  uint8_t input_;
};

// The source has handled the pointer's motion to the point and heard an
// answer since.
bool AnsweredAfterMotionTo(testsupport::Child &source, int x, int y) {
  const std::string motion = "drag-motion " + std::to_string(x) + "," + std::to_string(y) + "\n";
  return WaitUntil([&] {
    source.WaitForOutput("\x01", 0);  // reads what has come, without waiting
    const size_t at = source.Output().rfind(motion);
    return at != std::string::npos && source.Output().find("drag-status\n", at) != std::string::npos;
  });
}

// The pointer carried to the point, one pixel further, and the window under
// it told of that last place: once the source has handled the motion to the
// point and heard an answer since, it sends the next place at once, and the
// answer to that one comes last.
bool CarryTo(testsupport::Child &source, Input &pointer, int x, int y) {
  pointer.Glide(x, y);
  if (!AnsweredAfterMotionTo(source, x, y)) return false;
  pointer.MoveTo(x + 1, y);
  return AnsweredAfterMotionTo(source, x + 1, y);
}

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

// On a smaller screen, the popover above an item near its right edge.
class DesktopDropX11 : public DesktopProgramX11 {
 protected:
  DesktopDropX11() : DesktopProgramX11("x11drop", "800x600x24", "{{560, 20}, {48, 48}}") {}

  // The pointer presses in the other program's window and moves: its drag
  // starts.
  void StartDrag(testsupport::Child &source, Input &pointer) {
    int sourceX = 0, sourceY = 0;
    ASSERT_TRUE(dropsource::WaitForPlace(source, sourceX, sourceY)) << source.Output();
    pointer.MoveTo(sourceX, sourceY);
    ASSERT_TRUE(pointer.WaitForPointerAt(sourceX, sourceY));
    pointer.Button(1, true);
    ASSERT_TRUE(pointer.WaitForButton(1, true));
    pointer.Glide(sourceX + 30, sourceY + 20);
    ASSERT_TRUE(source.WaitForOutput("drag-started", 30000)) << source.Output();
  }
};

// The child's part: the source window, until its drag has ended.
TEST(DropSourceX11, ChildRun) {
  const char *file = std::getenv("VURURERE_DROP_FILE");
  if (!std::getenv("VURURERE_DROP_X11_ON") || !file) GTEST_SKIP() << "runs as the drop test's child";
  Source source{QString::fromUtf8(file)};
  source.setWindowTitle("Drag source");
  source.setGeometry(40, 60, 160, 120);
  xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  xcb_intern_atom_reply_t *status = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 10, "XdndStatus"), nullptr);
  ASSERT_NE(status, nullptr);
  xcb_query_extension_reply_t *input =
      xcb_query_extension_reply(c, xcb_query_extension(c, 15, "XInputExtension"), nullptr);
  DragEvents heard(status->atom, input && input->present ? input->major_opcode : 0);
  free(status);
  free(input);
  qApp->installNativeEventFilter(&heard);
  source.show();
  // Its place is told once the window shows on the screen: a press there now
  // reaches it (on a busy machine the window manager maps it a while later).
  const auto shownBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(source.windowHandle() && source.windowHandle()->isExposed()) && std::chrono::steady_clock::now() < shownBy)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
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

TEST_F(DesktopDropX11, AFileDraggedFromAnotherProgramMovesIntoTheFolderWhereItIsDropped) {
  fs::create_directories(root + "/Elsewhere");
  testsupport::WriteFile(folder + "/already.txt", "already");
  const std::string dropped = root + "/Elsewhere/dropped.txt";
  testsupport::WriteFile(dropped, "dropped");

  // The other program and its window, where the drag starts.
  testsupport::Child source(dropsource::Arguments(), dropsource::Environment(desktop.Display(), dropped));
  Input pointer(desktop.Display());
  ASSERT_NO_FATAL_FAILURE(StartDrag(source, pointer));

  // The desktop program shows the folder above an item at the bottom right,
  // as the dock starts it.
  Program program = Start();
  MappedWindow popover;
  ASSERT_TRUE(program.WaitForPopover(popover)) << "the popover shows nothing; " << program.Child().Output();
  QImage before = StillScreen(desktop.Display());

  // Carried over the popover's right half and let go there once the
  // popover knows the place.
  const int dropX = popover.x + popover.width * 2 / 3, dropY = popover.y + popover.height / 2;
  ASSERT_TRUE(CarryTo(source, pointer, dropX, dropY)) << source.Output() << program.Child().Output();
  pointer.Button(1, false);
  ASSERT_TRUE(source.WaitForOutput("drop-result=")) << source.Output();

  EXPECT_TRUE(WaitUntil([&] { return fs::exists(folder + "/dropped.txt"); })) << program.Child().Output();
  EXPECT_FALSE(fs::exists(dropped)) << "moved, not copied";
  EXPECT_EQ(testsupport::ReadFile(folder + "/dropped.txt"), "dropped");
  EXPECT_TRUE(fs::exists(folder + "/already.txt"));

  // Its icon stands where it was dropped.
  QImage after;
  EXPECT_TRUE(WaitUntil([&] {
    after = xscreenshot::Capture(desktop.Display());
    return Changed(before, after, dropX, dropY, 24) > 100;
  }, 5000)) << "nothing appeared at the drop point";
  // Kept where the environment asks, to be looked at; else with the test's files.
  const char *keep = std::getenv("VURURERE_DROP_SHOTS");
  const std::string shots = keep ? keep : testsupport::TemporaryRoot();
  before.save(QString::fromStdString(shots + "/desktop-drop-before.png"), "PNG");
  after.save(QString::fromStdString(shots + "/desktop-drop-after.png"), "PNG");
  std::printf("screenshots: %s/desktop-drop-{before,after}.png drop at %d,%d\n", shots.c_str(), dropX, dropY);
  program.End();
}

// Text dragged from another program is content to copy, which the desktop
// does not make while disk operations are off (the dock asks for every
// folder so): over the popover the help tag says why, whole, and the drop
// writes nothing.
TEST_F(DesktopDropX11, TextFromAnotherProgramIsRefusedWithTheWholeReasonInTheHelpTag) {
  auto names = [&] {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> before = names();
  std::vector<std::string> environment = dropsource::Environment(desktop.Display(), "");
  environment.push_back("VURURERE_DROP_TEXT=Dear reader, these words are dragged onto the desktop");
  testsupport::Child source(dropsource::Arguments(), environment);
  Input pointer(desktop.Display());
  ASSERT_NO_FATAL_FAILURE(StartDrag(source, pointer));

  Program program = Start();
  MappedWindow popover;
  ASSERT_TRUE(program.WaitForPopover(popover)) << "the popover shows nothing; " << program.Child().Output();
  // Over the popover's left part, so that the tag beside the pointer has
  // the popover's width to show in.
  const int overX = popover.x + 30, overY = popover.y + popover.height / 2;
  ASSERT_TRUE(CarryTo(source, pointer, overX, overY)) << source.Output() << program.Child().Output();
  QImage shown;
  // The tag: white text on its dark background, right of the pointer, in
  // two lines.
  auto textRows = [&](const QImage &shot) {
    int rows = 0;
    for (int y = std::max(0, overY - 40); y < std::min(shot.height(), overY + 60); ++y) {
      bool text = false;
      for (int x = overX + 20; x < std::min(shot.width(), overX + 360) && !text; ++x)
        text = qRed(shot.pixel(x, y)) > 220 && qGreen(shot.pixel(x, y)) > 220 && qBlue(shot.pixel(x, y)) > 220;
      rows += text;
    }
    return rows;
  };
  EXPECT_TRUE(WaitUntil([&] { return textRows(shown = xscreenshot::Capture(desktop.Display())) > 14; }, 10000))
      << "no help tag of two lines beside the pointer";
  const char *keep = std::getenv("VURURERE_DROP_SHOTS");
  const std::string shots = keep ? keep : testsupport::TemporaryRoot();
  shown.save(QString::fromStdString(shots + "/desktop-drop-refused.png"), "PNG");
  std::printf("screenshot: %s/desktop-drop-refused.png\n", shots.c_str());
  pointer.Button(1, false);
  ASSERT_TRUE(source.WaitForOutput("drop-result=")) << source.Output();
  // Nothing to wait on: a moment passes in which a refused drop must write
  // nothing.
  Pause(500);
  EXPECT_EQ(names(), before) << "the refused drop wrote something";
  program.End();
}

}  // namespace desktopdropx11test
