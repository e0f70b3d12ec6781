// End to end on a real X server: another X client copies our board's private
// clipboard format and offers the same bytes as its own; the general
// pasteboard reads them, but never as ours. Qt's platform is chosen once per
// process, so the pasteboard lives in a child run of this executable on the
// xcb platform while the test itself stays on the offscreen one.

#include <AppKit/NSPasteboard.h>
#include <Foundation/Foundation.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "XServer.h"

namespace {

const char kPrivateFormat[] = "application/x-varnel-pasteboard";

// Serves Qt's events until the condition holds or ten seconds have passed.
bool ServePasteboardUntil(const std::function<bool()> &condition) {
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// Another X client: it reads our private format from the clipboard, then takes
// the clipboard and offers the very same bytes, as a replaying peer would.
class ReplayingPeer {
public:
  ReplayingPeer() : thread_([this] { Run(); }) {}
  ~ReplayingPeer() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<bool> owns{false};
  std::atomic<bool> failed{false};
  std::atomic<int> requests{0};

private:
  void Run() {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      failed = true;
      xcb_disconnect(c);
      return;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD"), targets = Atom(c, "TARGETS"),
                     format = Atom(c, kPrivateFormat), property = Atom(c, "VARNEL_REPLAY");
    xcb_convert_selection(c, window, clipboard, format, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::string bytes;
    if (!Wait(c, [&](xcb_generic_event_t *event) {
          if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
          xcb_get_property_reply_t *reply = xcb_get_property_reply(
              c, xcb_get_property(c, true, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
          if (reply) bytes.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                                  size_t(xcb_get_property_value_length(reply)));
          free(reply);
          return true;
        }) ||
        bytes.empty()) {
      failed = true;
      xcb_disconnect(c);
      return;
    }
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    owns = true;
    Wait(c, [&](xcb_generic_event_t *event) {
      if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) return false;
      auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
      xcb_atom_t answered = request->property;
      if (request->target == targets) {
        const xcb_atom_t offered[] = {targets, format};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2,
                            offered);
      } else if (request->target == format) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, format, 8,
                            uint32_t(bytes.size()), bytes.data());
      } else {
        answered = XCB_ATOM_NONE;
      }
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = answered;
      xcb_send_event(c, false, request->requestor, 0, reinterpret_cast<const char *>(&notify));
      xcb_flush(c);
      ++requests;
      return false;  // serve until stopped
    });
    xcb_disconnect(c);
  }

  // Hands events to the handler until it answers true or the peer is stopped.
  bool Wait(xcb_connection_t *c, const std::function<bool(xcb_generic_event_t *)> &handle) {
    const QDeadlineTimer deadline(20000);
    while (!stop_ && !deadline.hasExpired()) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const bool done = handle(event);
        free(event);
        if (done) return true;
      }
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, 50);
    }
    return false;
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The child run: publish a board, let the peer replay it, then ask the board.
TEST(NSPasteboardX11, ReplayForChildRun) {
  if (!std::getenv("VARNEL_X11_REPLAY")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  board->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::item();
  item->setStringForType(NSString::stringWithUTF8String("token"), NSString::stringWithUTF8String("com.example.sprite"));
  ASSERT_TRUE(board->writeObjects(NSArray::arrayWithObject(item)));
  QClipboard *clipboard = QGuiApplication::clipboard();
  ASSERT_TRUE(ServePasteboardUntil([&] { return clipboard->ownsClipboard(); }));
  const bool oursBefore = board->isWrittenByThisProcess();

  ReplayingPeer peer;
  ASSERT_TRUE(ServePasteboardUntil([&] { return peer.owns || peer.failed; }));
  ASSERT_FALSE(peer.failed) << "the peer could not read the private format";
  ASSERT_TRUE(ServePasteboardUntil([&] { return !clipboard->ownsClipboard(); }));
  const bool oursAfter = board->isWrittenByThisProcess();
  NSString *token = board->stringForType(NSString::stringWithUTF8String("com.example.sprite"));
  printf("replay before=%d after=%d items=%u token=%s served=%d\n", int(oursBefore), int(oursAfter),
         unsigned(board->pasteboardItems()->count()), token ? token->UTF8String() : "(nil)", int(peer.requests > 0));
}

TEST(NSPasteboardX11, ABoardReplayedByAnotherXClientIsNotOurs) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VARNEL_X11_REPLAY", "1");
  env.insert("DISPLAY", QString::fromStdString(server.Display()));
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  child.setProcessEnvironment(env);
  child.start("/proc/self/exe", {"--gtest_filter=NSPasteboardX11.ReplayForChildRun", "-platform", "xcb"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string out = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out << child.readAllStandardError().toStdString();
  EXPECT_NE(out.find("replay before=1 after=0 items=1 token=token served=1"), std::string::npos) << out;
}

}  // namespace
