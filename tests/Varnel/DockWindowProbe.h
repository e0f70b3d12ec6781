#pragma once

// What the end-to-end tests of the dock program ask of its windows on a
// private X server: whether the dock window takes input at a point, whether
// what it shows there is drawn, and the real pointer moved or clicked there
// with XTest.

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "XDragAndDrop.h"
#include "XScreenshot.h"

// A press and release with XTest of a pointer button (where the pointer
// is) or of a key (by its keycode) on the display.
inline void Press(const std::string &display, uint8_t type, uint8_t detail) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, uint8_t(type + 1), detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Moves the pointer with XTest on the display, and clicks there as many
// times as asked (true is one click). The server holds each click after the
// first for `gapMs` (XTest's delay), so the clicks' server times stand that
// far apart however soon the program handles them.
inline void Pointer(const std::string &display, int x, int y, int clicks, uint32_t gapMs = 0) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  for (int i = 0; i < clicks; ++i) {
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, i ? gapMs : XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // A round trip before leaving: requests of a connection that closes at
  // once were seen to get lost on a busy server.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// The dock-type windows: children of the root or of a window manager's
// frame.
inline std::vector<xcb_window_t> DockTypeWindows(xcb_connection_t *c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto atom = [&](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), dockType = atom("_NET_WM_WINDOW_TYPE_DOCK");
  auto children = [&](xcb_window_t w) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (r) out.assign(xcb_query_tree_children(r), xcb_query_tree_children(r) + xcb_query_tree_children_length(r));
    free(r);
    return out;
  };
  auto isDock = [&](xcb_window_t w) {
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, type, XCB_ATOM_ATOM, 0, 8), nullptr);
    bool found = false;
    if (r && r->format == 32) {
      const auto *v = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
      for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) found = found || v[i] == dockType;
    }
    free(r);
    return found;
  };
  std::vector<xcb_window_t> docks;
  for (xcb_window_t top : children(root)) {
    std::vector<xcb_window_t> candidates = children(top);
    candidates.push_back(top);
    for (xcb_window_t w : candidates)
      if (isDock(w)) docks.push_back(w);
  }
  return docks;
}

// The rectangles where the dock-type windows take input, in root
// coordinates: those of the viewable ones' input shapes. A window not mapped
// yet has the whole window as its input shape.
inline std::vector<QRect> DockInputRects(const std::string &display) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::vector<QRect> taking;
  for (xcb_window_t w : DockTypeWindows(c)) {
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!viewable) continue;
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    xcb_shape_get_rectangles_reply_t *shape =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
    if (origin && shape) {
      const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(shape);
      for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
        taking.emplace_back(origin->dst_x + rects[i].x, origin->dst_y + rects[i].y, rects[i].width, rects[i].height);
    }
    free(origin);
    free(shape);
  }
  xcb_disconnect(c);
  return taking;
}

// Whether the dock-type window takes input at the point.
inline bool DockWindowTakesInputAt(const std::string &display, int x, int y) {
  for (const QRect &rect : DockInputRects(display))
    if (rect.contains(x, y)) return true;
  return false;
}

// Moves the pointer onto a dock at the point, and waits until the server
// takes the pointer to be in a dock window there. A dock's shape follows its
// drawing, and the server looks again at which window the pointer is in
// when the pointer moves, not when a shape grows under it: a pointer that
// came before the dock was drawn there stays over the root window, and a
// press goes to the desktop (the window manager's root menu). So the pointer
// is moved aside and back, as a hand would, until the server says it is in
// a dock. Answers whether it came to be.
inline bool PointerOntoDock(const std::string &display, int x, int y, int milliseconds = 10000) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto inDock = [&] {
    const std::vector<xcb_window_t> docks = DockTypeWindows(c);
    xcb_window_t w = root;
    for (int depth = 0; w != XCB_NONE && depth < 8; ++depth) {
      xcb_query_pointer_reply_t *p = xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
      w = p && p->same_screen ? p->child : xcb_window_t(XCB_NONE);
      free(p);
      if (std::find(docks.begin(), docks.end(), w) != docks.end()) return true;
    }
    return false;
  };
  bool aside = false;
  const bool in = testsupport::WaitUntil(
      [&] {
        Pointer(display, aside ? x + 1 : x, y, 0);
        aside = !aside;
        return inDock();
      },
      milliseconds);
  xcb_disconnect(c);
  return in;
}

// Waits up to ten seconds for the dock window to take input at the point.
inline bool WaitForDockInputAt(const std::string &display, int x, int y) {
  return testsupport::WaitUntil([&] { return DockWindowTakesInputAt(display, x, y); }, 10000);
}

// How many pixels of the square around the point differ between the images.
inline int ChangedPixels(const QImage &a, const QImage &b, int cx, int cy, int half) {
  int changed = 0;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x)
      if (a.valid(x, y) && b.valid(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++changed;
  return changed;
}

// Waits up to the time until the screen has stayed the same for a while:
// whatever moved (a dock sliding) has come to rest. Two screenshots in a
// row are not enough: on a busy machine a slide may show no new frame for a
// few of them. Answers whether it came to rest.
inline bool WaitUntilStill(const std::string &display, int milliseconds = 10000, int stillFor = 400) {
  QImage last;
  auto since = std::chrono::steady_clock::now();
  return testsupport::WaitUntil(
      [&] {
        QImage now = xscreenshot::Capture(display);
        const auto at = std::chrono::steady_clock::now();
        if (now.isNull() || last.isNull() || now != last) {
          last = now;
          since = at;
          return false;
        }
        return at - since >= std::chrono::milliseconds(stillFor);
      },
      milliseconds);
}

// Waits up to the time until the squares around the points differ from the
// picture of the screen before (the empty desktop) in more than `pixels`
// pixels each, and two screenshots in a row agree there: what a user sees
// is drawn and has settled. Answers the last screenshot, or a null image
// when the time ran out.
inline QImage WaitUntilDrawn(const std::string &display, const QImage &before, const std::vector<QPoint> &points,
                             int half, int pixels, int milliseconds = 10000) {
  QImage last, now;
  const bool drawn = testsupport::WaitUntil(
      [&] {
        now = xscreenshot::Capture(display);
        if (now.isNull()) return false;
        bool settled = !last.isNull();
        for (const QPoint &p : points) {
          if (ChangedPixels(before, now, p.x(), p.y(), half) <= pixels) settled = false;
          if (settled && ChangedPixels(last, now, p.x(), p.y(), half) != 0) settled = false;
        }
        last = now;
        return settled;
      },
      milliseconds);
  return drawn ? now : QImage();
}

// Drags with the real pointer: a press on the item (or the view the drag
// starts from), short steps inside it until the program has started its
// drag (it takes the drag selection, also when it held it already from a
// drag before), steps to the end of the way, where the
// pointer wiggles until another program's target window (when one is given)
// hears of the drag, and the release. Each wait is for
// something the test sees, under a deadline; the target answers the drag's
// questions between the steps. One step is a flick: the pointer jumps to the
// end and lets go at once.
inline void DragWithPointer(const std::string &display, QPoint from, QPoint to, testsupport::XDndTarget *target,
                            int steps = 16) {
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "XdndSelection"), nullptr);
  const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(atom);
  auto owner = [&] {
    xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t window = r ? r->owner : xcb_window_t(XCB_NONE);
    free(r);
    return window;
  };
  auto move = [&](int x, int y) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (target) target->Serve(30);
  };
  // The server tells of every taking of the selection, by a new owner or the same.
  const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  xcb_xfixes_select_selection_input(c, root, selection, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  const xcb_window_t before = owner();
  bool taken = false;
  auto started = [&] {
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
      if (xfixes && xfixes->present && (event->response_type & 0x7f) == xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY)
        taken = true;
      free(event);
    }
    return taken || owner() != before;
  };
  move(from.x(), from.y());
  started();  // what came before the press
  taken = false;
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (int i = 0; !started() && std::chrono::steady_clock::now() < deadline; ++i)
    testsupport::WaitUntil([&] { move(from.x() + 2 + (i % 5) * 3, from.y()); return started(); }, 100);
  for (int i = 1; i <= steps; ++i)
    move(from.x() + (to.x() - from.x()) * i / steps, from.y() + (to.y() - from.y()) * i / steps);
  for (int i = 0; target && !target->Entered() && std::chrono::steady_clock::now() < deadline; ++i)
    move(to.x() + (i % 2 ? 2 : -2), to.y());
  move(to.x(), to.y());
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  if (target) target->Serve(10000);
}

// The settings popover of a dock at the bottom of the screen, as a
// screenshot shows it above the dock: the top of its frame and its left edge
// on the row 20 below, once the frame itself is drawn (light grey inside its
// edge), not only the title field that may be drawn first. `bodyRow` is a
// row through the dock's body, below which the popover never reaches.
struct SettingsPopoverShot {
  int top = 0, left = 0;
  bool Find(const QImage &screen, int bodyRow) {
    if (screen.isNull()) return false;
    const auto differs = [&](int x, int y) {
      return std::abs(qGray(screen.pixel(x, y)) - qGray(screen.pixel(2, 2))) > 40;
    };
    const int middle = screen.width() / 2;
    for (top = 0; top < bodyRow - 60 && !differs(middle, top); ++top) {
    }
    const int row = top + 20;
    for (left = 0; left < middle && !differs(left, row); ++left) {
    }
    const int inside = qGray(screen.pixel(std::min(left + 3, screen.width() - 1), row));
    return top < 200 && left > 0 && left < middle - 20 && inside >= 235 && inside <= 250;
  }
  // The edge menu, on the popover's second row.
  QPoint EdgeMenu() const { return QPoint(left + 6 + 14 + 56 + 60, top + 6 + 14 + 30 + 12); }
};
