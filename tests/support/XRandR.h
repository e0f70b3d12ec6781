#pragma once

// Changes the displays of a private X server with RandR, as a user's display
// settings do: a new resolution of the screen (its output's mode, in the
// server's own way of the first RandR version, as `xrandr -s` asks) and
// monitors laid over parts of one screen (the way Xvfb shows two displays
// side by side). Each answers whether the server took the change; the server
// tells its clients of it on its own.

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace xrandr {

namespace detail {

struct Connection {
  explicit Connection(const std::string &display) : c(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c)) return;
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_randr_query_version_reply_t *version =
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
    ok = version && (version->major_version > 1 || version->minor_version >= 5);
    free(version);
  }
  ~Connection() {
    if (!xcb_connection_has_error(c)) free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }
  xcb_atom_t Atom(const std::string &name) const {
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
  }
  // The first output of the screen (Xvfb has one, "screen").
  xcb_randr_output_t Output() const {
    xcb_randr_get_screen_resources_reply_t *resources =
        xcb_randr_get_screen_resources_reply(c, xcb_randr_get_screen_resources(c, root), nullptr);
    xcb_randr_output_t output = XCB_NONE;
    if (resources && xcb_randr_get_screen_resources_outputs_length(resources) > 0)
      output = xcb_randr_get_screen_resources_outputs(resources)[0];
    free(resources);
    return output;
  }
  bool Checked(xcb_void_cookie_t cookie) const {
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    free(error);
    return error == nullptr;
  }

  xcb_connection_t *c;
  xcb_window_t root = XCB_NONE;
  bool ok = false;
};

}  // namespace detail

// Gives the screen the size width x height: the output gets a mode of that
// size when it has none, then the screen takes it. The size may not exceed
// the one the server started with.
inline bool SetScreenSize(const std::string &display, int width, int height) {
  detail::Connection x(display);
  if (!x.ok) return false;
  xcb_randr_get_screen_info_reply_t *info =
      xcb_randr_get_screen_info_reply(x.c, xcb_randr_get_screen_info(x.c, x.root), nullptr);
  auto find = [&] {
    int index = -1;
    if (!info) return index;
    const xcb_randr_screen_size_t *sizes = xcb_randr_get_screen_info_sizes(info);
    for (int i = 0; i < xcb_randr_get_screen_info_sizes_length(info); ++i)
      if (sizes[i].width == width && sizes[i].height == height) index = i;
    return index;
  };
  if (find() < 0) {
    const std::string name = std::to_string(width) + "x" + std::to_string(height);
    xcb_randr_mode_info_t mode{};
    mode.width = uint16_t(width);
    mode.height = uint16_t(height);
    mode.hsync_start = uint16_t(width + 16);
    mode.hsync_end = uint16_t(width + 48);
    mode.htotal = uint16_t(width + 160);
    mode.vsync_start = uint16_t(height + 3);
    mode.vsync_end = uint16_t(height + 8);
    mode.vtotal = uint16_t(height + 30);
    mode.dot_clock = uint32_t(mode.htotal) * mode.vtotal * 60;
    mode.name_len = uint16_t(name.size());
    xcb_randr_create_mode_reply_t *created = xcb_randr_create_mode_reply(
        x.c, xcb_randr_create_mode(x.c, x.root, mode, uint32_t(name.size()), name.c_str()), nullptr);
    const bool added = created && x.Checked(xcb_randr_add_output_mode_checked(x.c, x.Output(), created->mode));
    free(created);
    free(info);
    if (!added) return false;
    info = xcb_randr_get_screen_info_reply(x.c, xcb_randr_get_screen_info(x.c, x.root), nullptr);
  }
  const int index = find();
  bool done = false;
  if (index >= 0) {
    xcb_randr_set_screen_config_reply_t *set = xcb_randr_set_screen_config_reply(
        x.c,
        xcb_randr_set_screen_config(x.c, x.root, XCB_CURRENT_TIME, info->config_timestamp, uint16_t(index),
                                    XCB_RANDR_ROTATION_ROTATE_0, 0),
        nullptr);
    done = set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    free(set);
  }
  free(info);
  return done;
}

// A monitor laid over a part of the screen.
struct Monitor {
  std::string name;
  int x, y, width, height;
  bool withOutput;  // it shows the screen's output (one monitor of a layout has it)
};

// Lays the monitors over the screen in place of the ones there (those of the
// same name are replaced).
inline bool SetMonitors(const std::string &display, const std::vector<Monitor> &monitors) {
  detail::Connection x(display);
  if (!x.ok) return false;
  bool done = true;
  for (const Monitor &m : monitors) {
    // The request goes out as the protocol lays it: libxcb's own maker of it
    // leaves the length of its last part unset and sends garbage or nothing.
    struct Request {
      uint8_t major, minor;
      uint16_t length;
      xcb_window_t window;
      xcb_randr_monitor_info_t info;
      xcb_randr_output_t output;
    } request{};
    static_assert(sizeof(Request) == 36);
    request.window = x.root;
    request.info.name = x.Atom(m.name);
    request.info.nOutput = m.withOutput ? 1 : 0;
    request.info.x = int16_t(m.x);
    request.info.y = int16_t(m.y);
    request.info.width = uint16_t(m.width);
    request.info.height = uint16_t(m.height);
    // About 96 dots an inch.
    request.info.width_in_millimeters = uint32_t(m.width * 254 / 960);
    request.info.height_in_millimeters = uint32_t(m.height * 254 / 960);
    request.output = x.Output();
    // The server refuses to lay one over another of the same name.
    x.Checked(xcb_randr_delete_monitor_checked(x.c, x.root, request.info.name));
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = m.withOutput ? sizeof request : sizeof request - sizeof request.output;
    const xcb_protocol_request_t kind = {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie = {xcb_send_request(x.c, XCB_REQUEST_CHECKED, parts + 2, &kind)};
    done = x.Checked(cookie) && done;
  }
  return done;
}

// Takes the monitor of that name away.
inline bool DeleteMonitor(const std::string &display, const std::string &name) {
  detail::Connection x(display);
  return x.ok && x.Checked(xcb_randr_delete_monitor_checked(x.c, x.root, x.Atom(name)));
}

}  // namespace xrandr
