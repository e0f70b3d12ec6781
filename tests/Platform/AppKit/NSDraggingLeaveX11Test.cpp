// Another program's drag that leaves a view on a real X server: when the
// pointer still rests on the view the drag was given up there, and the
// destination hears that it ended as well as that it left, so that whatever
// it shows for the drag goes; when the pointer has moved on the drag goes
// on elsewhere, and the destination hears only that it left. Qt's platform
// is chosen once per process, so the window lives in a child run of this
// executable on the xcb platform; the source is another X client on a
// thread of that child.

#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QCursor>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XServer.h"

namespace dragging_leave_x11 {

// Takes text and writes down what it hears of each drag.
class RecordingView : public NSView, public NSDraggingDestination {
 public:
  explicit RecordingView(NSRect frame) : NSView(frame) {
    NSDragging::registerForDraggedTypes(this, this, NSArray::arrayWithObject(NSPasteboardTypeString));
  }
  ~RecordingView() override { NSDragging::unregisterDraggedTypes(this); }
  NSDragOperation draggingEntered(NSDraggingInfo *) override {
    heard += "entered ";
    return NSDragOperationCopy;
  }
  NSDragOperation draggingUpdated(NSDraggingInfo *) override { return NSDragOperationCopy; }
  void draggingExited(NSDraggingInfo *) override { heard += "exited "; }
  void draggingEnded(NSDraggingInfo *) override { heard += "ended "; }
  std::string heard;
};

TEST(DraggingLeaveX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_DRAGGING_LEAVE")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string display = std::getenv("DISPLAY");
  // 200 x 200 points at the top left of a 640 x 480 screen.
  auto *window = new NSWindow(NSMakeRect(0, 280, 200, 200), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *view = new RecordingView(NSMakeRect(0, 0, 200, 200));
  window->setContentView(view);
  window->orderFront(nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
    return handle && handle->isExposed();
  }));

  struct Case {
    const char *name;
    int pointerX, pointerY;  // where the pointer rests when the drag leaves the view
    const char *heard;
  };
  const Case cases[] = {
      {"given up over the view", 100, 100, "entered exited ended "},
      {"moved on beside the view", 400, 300, "entered exited "},
  };
  XProbe pointer;
  testsupport::XDndSource source(display);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pointer.Move(c.pointerX, c.pointerY);
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
      const QPoint at = QCursor::pos();
      return at.x() == c.pointerX && at.y() == c.pointerY;
    }));
    view->heard.clear();
    std::atomic<bool> done{false}, taken{false};
    std::thread drag([&] {
      taken = source.Cancel(100, 100, {{"text/plain", "words"}}, [] {});
      done = true;
    });
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 30000));
    drag.join();
    EXPECT_TRUE(taken) << "the view would have taken the drop";
    // The leave reaches the view after the source is done with it.
    testsupport::ServeEventsUntil([&] { return view->heard.size() >= std::string(c.heard).size(); }, 5000);
    EXPECT_EQ(view->heard, c.heard);
  }
  window->close();
  window->release();
  view->release();
  std::puts("dragging leave child done");
  std::fflush(stdout);
}

TEST(DraggingLeaveX11, ADragGivenUpOverAViewEndsThereAndOneThatMovesOnOnlyLeaves) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_DRAGGING_LEAVE", "DraggingLeaveX11.ChildRun");
  EXPECT_NE(out.find("dragging leave child done"), std::string::npos) << out;
}

}  // namespace dragging_leave_x11
