// The dock program's status item on a private X server whose only tray is a
// stand-in that owns the system tray selection (no StatusNotifierItem watcher
// runs on the private session bus): the running dock asks it to dock its
// icon with the tray protocol's request.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "TestFolder.h"
#include "XDesktop.h"

namespace fs = std::filesystem;

namespace {

xcb_atom_t StatusAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return atom;
}

// A tray that owns "_NET_SYSTEM_TRAY_S0", announces itself as the protocol
// asks, and records the windows that ask to be docked.
class StandInTray {
 public:
  explicit StandInTray(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    selection_ = StatusAtom(c_, "_NET_SYSTEM_TRAY_S0");
    opcode_ = StatusAtom(c_, "_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = StatusAtom(c_, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection_;
    manager.data.data32[2] = window_;
    xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
    xcb_flush(c_);
  }
  ~StandInTray() { xcb_disconnect(c_); }

  bool Owns() {
    xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
    const bool owns = r && r->owner == window_;
    free(r);
    return owns;
  }
  // Waits until a window asks to dock (opcode 0); that window, or none.
  xcb_window_t WaitForDockRequest(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
        xcb_window_t docked = XCB_NONE;
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
          if (message->type == opcode_ && message->data.data32[1] == 0) docked = message->data.data32[2];
        }
        free(event);
        if (docked != XCB_NONE) return docked;
      }
      usleep(20000);
    }
    return XCB_NONE;
  }

 private:
  xcb_connection_t *c_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0, opcode_ = 0;
};

TEST(StatusItemEndToEnd, WithoutAWatcherTheDockAsksTheXTrayToDockItsIcon) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  StandInTray tray(desktop.Display());
  ASSERT_TRUE(tray.Owns());

  const std::string home = testsupport::MakeScratchFolder("status-item");
  fs::create_directories(home + "/.config");
  testsupport::WriteFile(home + "/.config/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/></dict></plist>\n");
  RunningDock dock(home, desktop.Display(), bus.Address());
  EXPECT_NE(tray.WaitForDockRequest(std::chrono::seconds(20)), xcb_window_t(XCB_NONE)) << dock.Output();
  // With a tray there, no warning about its absence.
  EXPECT_EQ(dock.Output().find("no system tray"), std::string::npos) << dock.Output();
  kill(dock.Pid(), SIGTERM);
  EXPECT_EQ(dock.Wait(), 0) << dock.Output();
}

}  // namespace
