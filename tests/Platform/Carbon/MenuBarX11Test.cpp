// The menu bar's events on X11: an active window that goes full screen under
// a window manager hides the menu bar (kind 2001, with the window's frame),
// and leaving full screen shows it again (kind 2000).

#include <Carbon/CarbonEvents.h>
#include <Carbon/Testing/CarbonEventsTesting.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <vector>

#include "XProbe.h"
#include "XPrograms.h"
#include "XServer.h"

namespace {

// The two vectors grow together, one entry each per event, so the same index in both describes the
// same event. The handler reaches this through its user data pointer, so it must outlive the
// handler's installation.
struct MenuBarEvents {
  std::vector<UInt32> kinds;
  std::vector<std::vector<double>> bounds;
};

OSStatus MenuBarChanged(EventHandlerCallRef, EventRef event, void *data) {
  auto *seen = static_cast<MenuBarEvents *>(data);
  // No real frame has a width or height of -1, so a parameter that is not filled in cannot pass
  // for the expected frame.
  double bounds[4] = {-1, -1, -1, -1};
  GetEventParameter(event, kEventParamBounds, typeHIRect, nullptr, sizeof bounds, nullptr, bounds);
  seen->kinds.push_back(GetEventKind(event));
  seen->bounds.emplace_back(bounds, bounds + 4);
  // The handler only records; this result lets the event go on to other handlers.
  return eventNotHandledErr;
}

// Under EWMH a client asks for a state change of a mapped window by a message to the root window,
// which the window manager acts on. In the data, 1 adds the state and 0 removes it, the zero left
// at index 2 means no second state, and the 1 at index 3 names a normal application as the source.
void AskForFullScreen(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, bool on, xcb_atom_t state,
                      xcb_atom_t fullScreen) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = state;
  message.data.data32[0] = on ? 1 : 0;
  message.data.data32[1] = fullScreen;
  message.data.data32[3] = 1;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
  // xcb buffers requests, so without the flush the message could stay in this process while the
  // test waits for its effect.
  xcb_flush(c);
}

TEST(MenuBarX11, AFullScreenActiveWindowHidesTheMenuBarUntilItLeavesFullScreen) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  XProgram wm(server.Display(), {"/usr/bin/openbox", "--sm-disable"});
  if (!wm.Started()) GTEST_SKIP() << "no openbox";
  ASSERT_TRUE(WaitForWindowManager(server.Display()));
  CarbonEventsSetX11Display(server.Display().c_str());
  MenuBarEvents seen;
  const EventTypeSpec types[] = {{FOUR_CHAR_CODE("menu"), 2000}, {FOUR_CHAR_CODE("menu"), 2001}};
  EventHandlerRef handler = nullptr;
  InstallEventHandler(GetApplicationEventTarget(), MenuBarChanged, 2, types, &seen, &handler);

  // The test window lives on a connection of its own, made with plain xcb calls. xcb_connect does
  // not return null on failure, hence the separate error check.
  xcb_connection_t *c = xcb_connect(server.Display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // The 0 makes the server create a name it does not know yet. Replies are allocated by xcb and
  // freed by the caller.
  auto atom = [&](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  // The window manager has finished starting once it names its check window.
  const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // One window id is 4 bytes; a property that is not set yet has length 0.
    const bool named = r && xcb_get_property_value_length(r) == 4;
    free(r);
    return named;
  }));
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  // A window manager that is still starting may drop a map request: ask
  // again until the window shows.
  auto viewable = [&] {
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return shown;
  };
  // At most ten map requests, each followed by a bounded wait; the loop ends early once the window
  // shows.
  for (int attempt = 0; attempt < 10 && !viewable(); ++attempt) {
    xcb_map_window(c, window);
    xcb_flush(c);
    testsupport::ServeEventsUntil([&] { return viewable(); }, 500);
  }
  ASSERT_TRUE(viewable());
  const xcb_atom_t state = atom("_NET_WM_STATE"), fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
  // The window becomes the active one.
  xcb_client_message_event_t activate{};
  activate.response_type = XCB_CLIENT_MESSAGE;
  activate.format = 32;
  activate.window = window;
  activate.type = atom("_NET_ACTIVE_WINDOW");
  // In EWMH, source 2 means a pager or similar tool acting for the user, while 1 would mean an
  // ordinary application.
  activate.data.data32[0] = 2;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&activate));
  xcb_flush(c);
  auto active = [&] {
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, activate.type, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool is = r && xcb_get_property_value_length(r) == 4 &&
                    *static_cast<const xcb_window_t *>(xcb_get_property_value(r)) == window;
    free(r);
    return is;
  };
  ASSERT_TRUE(testsupport::ServeEventsUntil(active));
  // Becoming active at 200 by 100 must not touch the menu bar. This also ensures that the first
  // recorded event below comes from the full screen request.
  EXPECT_TRUE(seen.kinds.empty());

  AskForFullScreen(c, screen->root, window, true, state, fullScreen);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !seen.kinds.empty(); }));
  EXPECT_EQ(seen.kinds[0], 2001u);
  // The frame is that of the whole screen, no longer the 200 by 100 the window was created with.
  EXPECT_EQ(seen.bounds[0], (std::vector<double>{0, 0, 640, 480}));

  AskForFullScreen(c, screen->root, window, false, state, fullScreen);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return seen.kinds.size() >= 2; }));
  EXPECT_EQ(seen.kinds[1], 2000u);
  EXPECT_EQ(seen.kinds.size(), 2u);

  xcb_disconnect(c);
  // Handler data points at a local variable, so the handler goes before the test returns.
  RemoveEventHandler(handler);
  CarbonEventsSetX11Display(nullptr);
}

}  // namespace
