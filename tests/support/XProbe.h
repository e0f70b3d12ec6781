#pragma once

// Reading what a private X server knows of windows (properties, shapes,
// stacking frames) and clicking with XTest, for the end-to-end tests of
// windows; Qt's events are served while waiting.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <utility>
#include <vector>

#include "WaitUntil.h"
#include "XDesktop.h"

// A test-side connection that reads what the X server knows of a window.
class XProbe {
 public:
  XProbe() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~XProbe() { DisconnectOnceRead(c_); }

  xcb_window_t Root() const { return root_; }
  // The connection the probe's input goes out on (an InputMark follows it).
  xcb_connection_t *Connection() const { return c_; }

  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
  }
  std::vector<uint32_t> Property(xcb_window_t w, const char *name) {
    std::vector<uint32_t> values;
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom(name), XCB_ATOM_ANY, 0, 64), nullptr);
    if (r && r->format == 32) {
      const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
      values.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return values;
  }
  bool HasAtom(xcb_window_t w, const char *property, const char *value) {
    const std::vector<uint32_t> atoms = Property(w, property);
    return std::find(atoms.begin(), atoms.end(), Atom(value)) != atoms.end();
  }
  // The shape's rectangles as "x,y wxh" strings.
  std::vector<std::string> Shape(xcb_window_t w, xcb_shape_kind_t kind) {
    std::vector<std::string> out;
    xcb_shape_get_rectangles_reply_t *r =
        xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, w, kind), nullptr);
    if (!r) return out;
    const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(r);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i)
      out.push_back(std::to_string(rects[i].x) + "," + std::to_string(rects[i].y) + " " +
                    std::to_string(rects[i].width) + "x" + std::to_string(rects[i].height));
    free(r);
    return out;
  }
  // The server takes requests of Qt's connection and of this one in no fixed
  // order: shapes are read until they are as expected.
  bool ShapeBecomes(xcb_window_t w, xcb_shape_kind_t kind, const std::vector<std::string> &expected) {
    const bool done = testsupport::ServeEventsUntil([&] { return Shape(w, kind) == expected; });
    if (!done) ADD_FAILURE() << "shape " << int(kind) << " is " << ::testing::PrintToString(Shape(w, kind));
    return done;
  }
  xcb_window_t Frame(xcb_window_t w);
  int Depth(xcb_window_t w) {
    xcb_get_geometry_reply_t *r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    const int depth = r ? r->depth : 0;
    free(r);
    return depth;
  }
  // The window's top left corner in root coordinates.
  std::pair<int, int> RootOrigin(xcb_window_t w) {
    xcb_translate_coordinates_reply_t *r =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    std::pair<int, int> origin = r ? std::make_pair(int(r->dst_x), int(r->dst_y)) : std::make_pair(-1, -1);
    free(r);
    return origin;
  }
  void Move(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    xcb_flush(c_);
  }
  // Presses (true) or releases a button where the pointer is.
  void Button(int button, bool press) {
    xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }
  // The same, each step once the server has done it (the pointer there, the
  // button down or up): what is sent next follows it.
  bool MoveTo(int x, int y) {
    Move(x, y);
    return testsupport::WaitUntil([&] { return Pointer().first == x && Pointer().second == y; });
  }
  bool Hold(int button, bool down) {
    Button(button, down);
    return testsupport::WaitUntil([&] { return ButtonHeld(button) == down; });
  }
  // Where the server has the pointer (root coordinates), and whether it
  // holds the button down.
  std::pair<int, int> Pointer() {
    xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const std::pair<int, int> at = r ? std::make_pair(int(r->root_x), int(r->root_y)) : std::make_pair(-1, -1);
    free(r);
    return at;
  }
  bool ButtonHeld(int button) {
    xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const bool held = r && (r->mask & (XCB_BUTTON_MASK_1 << (button - 1)));
    free(r);
    return held;
  }
  void Click(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t *c_;
  xcb_window_t root_;
};

// The window manager's frame around the window, which takes the window's
// bounding shape a moment after the window has it.
inline xcb_window_t XProbe::Frame(xcb_window_t w) {
  for (;;) {
    xcb_query_tree_reply_t *r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
    const xcb_window_t parent = r ? r->parent : XCB_NONE;
    free(r);
    if (parent == XCB_NONE || parent == root_) return w;
    w = parent;
  }
}

// A mapped top-level window and its frame on the root.
struct MappedWindow {
  xcb_window_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Whether the window is the dock's overlay of animated layers: a dock-type
// window that takes no input. It shows magnified items and titles where the
// pointer is, at whatever size they need: never a popup, menu or viewer.
inline bool IsInputlessDockWindow(xcb_connection_t *c, xcb_window_t w) {
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  xcb_get_property_reply_t *type = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 8), nullptr);
  bool dock = false;
  if (type && type->format == 32) {
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(type));
    const xcb_atom_t dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
    dock = std::find(atoms, atoms + xcb_get_property_value_length(type) / 4, dockType) !=
           atoms + xcb_get_property_value_length(type) / 4;
  }
  free(type);
  if (!dock) return false;
  xcb_shape_get_rectangles_reply_t *input =
      xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
  const bool none = input && xcb_shape_get_rectangles_rectangles_length(input) == 0;
  free(input);
  return none;
}

// The mapped top-level windows (override-redirect ones included) whose sides
// are at least the given length, bottom first; the dock's overlay of animated
// layers is left out.
inline std::vector<MappedWindow> MappedWindows(const std::string &display, int minimumSide) {
  std::vector<MappedWindow> found;
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return found;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree) {
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t *a =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
      xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
      // A window the window manager took into its frame since the list was
      // read has its place in the frame's terms: it is the frame that shows.
      xcb_query_tree_reply_t *now = xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr);
      if (a && g && now && now->parent == root && a->map_state == XCB_MAP_STATE_VIEWABLE &&
          g->width >= minimumSide && g->height >= minimumSide && !IsInputlessDockWindow(c, children[i]))
        found.push_back({children[i], g->x, g->y, g->width, g->height});
      free(a);
      free(g);
      free(now);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return found;
}

// Whether the process answers the window manager's ping (_NET_WM_PING) on
// one of its top-level windows within the time. The toolkit answers it from
// the main thread's event handling, so an answer tells that the program is
// not stuck in something long.
inline bool AnswersPing(const std::string &display, pid_t pid, int milliseconds) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  auto atom = [&](const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
  };
  const xcb_atom_t protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING"), wmPid = atom("_NET_WM_PID");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The answer goes to the root window.
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &structure);
  auto pinged = [&](xcb_window_t w) {
    xcb_get_property_reply_t *owner =
        xcb_get_property_reply(c, xcb_get_property(c, false, w, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    bool ours = owner && xcb_get_property_value_length(owner) == 4 &&
                *static_cast<const uint32_t *>(xcb_get_property_value(owner)) == uint32_t(pid);
    free(owner);
    xcb_get_property_reply_t *list =
        xcb_get_property_reply(c, xcb_get_property(c, false, w, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool answers = false;
    for (int i = 0; list && i < xcb_get_property_value_length(list) / 4; ++i)
      answers = answers || static_cast<const xcb_atom_t *>(xcb_get_property_value(list))[i] == ping;
    free(list);
    return ours && answers;
  };
  // Top-level windows are children of the root or of a window manager's frame.
  xcb_window_t target = XCB_NONE;
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  for (int i = 0; tree && target == XCB_NONE && i < xcb_query_tree_children_length(tree); ++i) {
    const xcb_window_t child = xcb_query_tree_children(tree)[i];
    if (pinged(child)) target = child;
    xcb_query_tree_reply_t *inner = xcb_query_tree_reply(c, xcb_query_tree(c, child), nullptr);
    for (int k = 0; inner && target == XCB_NONE && k < xcb_query_tree_children_length(inner); ++k)
      if (pinged(xcb_query_tree_children(inner)[k])) target = xcb_query_tree_children(inner)[k];
    free(inner);
  }
  free(tree);
  bool answered = false;
  if (target != XCB_NONE) {
    static uint32_t serial = 0x5EED;
    const uint32_t token = ++serial;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = token;
    message.data.data32[2] = target;
    xcb_send_event(c, false, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!answered && std::chrono::steady_clock::now() < end && !xcb_connection_has_error(c)) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          const auto *reply = reinterpret_cast<const xcb_client_message_event_t *>(event);
          answered = answered || (reply->type == protocols && reply->data.data32[0] == ping &&
                                  reply->data.data32[1] == token);
        }
        free(event);
      }
      pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
      if (!answered) poll(&readable, 1, 20);
    }
  }
  xcb_disconnect(c);
  return answered;
}

// Runs the tests of the filter in a child of this executable, on the xcb
// platform of the display, with the variable set; its standard output.
inline std::string RunTestChild(const std::string &display, const char *variable, const char *filter) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(variable, "1");
  env.insert("DISPLAY", QString::fromStdString(display));
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  child.setProcessEnvironment(env);
  child.start("/proc/self/exe", {QString("--gtest_filter=") + filter, "-platform", "xcb"});
  EXPECT_TRUE(child.waitForFinished(60000));
  const std::string out = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out << child.readAllStandardError().toStdString();
  return out;
}

// Runs the tests of the filter in a child of this executable on a private
// desktop of the screen's size (see RunTestChild) and expects the line the
// child prints once its scene is done. Skips the calling test when a program
// of the desktop is missing: call it last.
inline void RunSceneOnDesktop(bool composited, const char *variable, const char *filter, const char *doneLine,
                              const char *screen = "640x480x24") {
  XDesktop desktop(composited, screen);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  const std::string out = RunTestChild(desktop.Display(), variable, filter);
  EXPECT_NE(out.find(doneLine), std::string::npos) << out;
}
