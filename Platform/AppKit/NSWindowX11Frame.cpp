// The frame the window manager puts around a window (title bar, borders), known
// before the window first shows.
//
// A window placed among things it must not cover (docks at the screen's
// edges, another window of the program) is placed by its frame: placed by its
// own rectangle, its title bar stood over a dock at the top. The toolkit knows
// the frame only once the manager has framed the shown window; before that
// the manager is asked (_NET_REQUEST_FRAME_EXTENTS), as it tells the frame of
// a window not mapped yet by the window's hints, and its answer is waited for
// a moment at most.

#include <AppKit/NSWindow.h>

#include <QMargins>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"

namespace {

// How long the window manager may take to answer.
constexpr std::chrono::milliseconds kAnswerTime(250);

xcb_atom_t InternAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
  free(reply);
  return atom;
}

// The window's _NET_FRAME_EXTENTS (device pixels), once the manager set it.
std::optional<QMargins> FrameExtents(xcb_connection_t *c, xcb_window_t window, xcb_atom_t extents) {
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
  std::optional<QMargins> margins;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    margins = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));  // left, right, top, bottom
  }
  free(reply);
  return margins;
}

// Whether the window manager says it answers the request.
bool Answers(xcb_connection_t *c, xcb_window_t root, xcb_atom_t request) {
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, InternAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024), nullptr);
  bool found = false;
  if (reply && reply->format == 32) {
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4 && !found; ++i) found = atoms[i] == request;
  }
  free(reply);
  return found;
}

// Asks the manager for the frame of the native window, on a connection of
// this module's own (its events are not the toolkit's), and waits for the
// answer; nothing when none came.
std::optional<QMargins> AskFrameExtents(xcb_window_t window) {
  const char *display = std::getenv("DISPLAY");
  xcb_connection_t *c = xcb_connect(display, nullptr);
  std::optional<QMargins> margins;
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return margins;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t extents = InternAtom(c, "_NET_FRAME_EXTENTS"), request = InternAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
  // Told of the property's change before it is read: an answer between the
  // read and the wait is not missed.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
  margins = FrameExtents(c, window, extents);
  if (!margins && Answers(c, root, request)) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    bool answered = false;
    while (!answered && !xcb_connection_has_error(c)) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
          answered = answered || (property->window == window && property->atom == extents);
        }
        free(event);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (answered || left.count() <= 0) break;
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, int(left.count()));
    }
    if (answered) margins = FrameExtents(c, window, extents);
  }
  xcb_disconnect(c);
  return margins;
}

}  // namespace

QMargins appkit::DecorationMargins(QWidget *widget) {
  QWidget *top = widget ? widget->window() : nullptr;
  if (!top) return QMargins();
  const Qt::WindowFlags flags = top->windowFlags();
  if ((flags & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)) || top->windowType() == Qt::Popup ||
      top->windowType() == Qt::ToolTip)
    return QMargins();
  // Windows of one type get one frame: what was learnt of one holds for the
  // others, and for the window itself once it shows (the manager answers
  // only for windows it has not framed yet).
  static std::map<Qt::WindowType, QMargins> known;
  const Qt::WindowType type = top->windowType();
  if (top->isVisible() && top->windowHandle()) {
    const QMargins shown = top->windowHandle()->frameMargins();
    if (!shown.isNull()) return known[type] = shown;
  }
  if (auto it = known.find(type); it != known.end()) return it->second;
  xcb_connection_t *qt = QtConnection();
  if (!qt) return QMargins();
  // The native window with the toolkit's hints on it (its type, whether it
  // has a title bar), on the server before the manager hears of it.
  const xcb_window_t window = xcb_window_t(top->winId());
  free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
  const std::optional<QMargins> device = AskFrameExtents(window);
  if (!device) return QMargins();
  const qreal scale = top->devicePixelRatioF();
  return known[type] = QMargins(qRound(device->left() / scale), qRound(device->top() / scale),
                          qRound(device->right() / scale), qRound(device->bottom() / scale));
}

NSEdgeInsets NSWindow::decorationInsets() const {
  const QMargins margins = appkit::DecorationMargins(static_cast<QWidget *>(platformWidget()));
  return NSEdgeInsetsMake(margins.top(), margins.left(), margins.bottom(), margins.right());
}

void NSWindow::placeAgainWhenFramed(std::function<void()> place) { d_->placeWhenFramed = std::move(place); }

std::function<void()> NSWindowPrivate::takePlacementWhenFramed(NSWindow *window) {
  std::function<void()> place = std::move(window->d_->placeWhenFramed);
  window->d_->placeWhenFramed = nullptr;
  return place;
}
