#pragma once

// The windows a window manager manages on a private X server, looked up by
// their titles (_NET_CLIENT_LIST and _NET_WM_NAME), with their places on
// the screen.

#include <xcb/xcb.h>

#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class XClients {
 public:
  explicit XClients(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XClients() { xcb_disconnect(c_); }
  XClients(const XClients &) = delete;
  XClients &operator=(const XClients &) = delete;

  // The first managed window whose title holds the text, or none.
  xcb_window_t Titled(const std::string &text) {
    for (uint32_t window : Cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
      if (Title(window).find(text) != std::string::npos) return window;
    return XCB_NONE;
  }

  // The managed windows of exactly that title.
  std::vector<xcb_window_t> AllTitled(const std::string &text) {
    std::vector<xcb_window_t> windows;
    for (uint32_t window : Cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
      if (Title(window) == text) windows.push_back(window);
    return windows;
  }

  std::string Title(xcb_window_t window) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr);
    std::string title = reply ? std::string(static_cast<const char *>(xcb_get_property_value(reply)),
                                            size_t(xcb_get_property_value_length(reply)))
                              : std::string();
    free(reply);
    return title;
  }

  // The window's rectangle on the screen (without the manager's frame).
  QRect Rect(xcb_window_t window) {
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
    const QRect rect = geometry && origin ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                                          : QRect();
    free(geometry);
    free(origin);
    return rect;
  }

  // The window's rectangle with the window manager's frame around it (its
  // title bar and borders): the window's ancestor that is a child of the
  // root; the window's own rectangle where nothing frames it.
  QRect Frame(xcb_window_t window) {
    xcb_window_t top = window;
    for (;;) {
      xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
      const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
      free(tree);
      if (parent == XCB_NONE || parent == root_) break;
      top = parent;
    }
    return Rect(top);
  }

 private:
  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
  }
  std::vector<uint32_t> Cardinals(xcb_window_t window, const char *property, xcb_atom_t type) {
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, Atom(property), type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
      const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
  }

  xcb_connection_t *c_;
  xcb_window_t root_;
};

}  // namespace testsupport
