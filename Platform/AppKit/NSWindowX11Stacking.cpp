// The program's ordinary windows among its unmanaged ones, on X11.
//
// A popover stands outside the window manager's stacking, above every
// window the manager maps: a panel, a preview or a file chooser that the
// popover's user opens would come up under it, partly or wholly hidden. A
// window of the program that the manager handles and that maps while such a
// window (a popover, its in-place editor: one that takes the keyboard) shows
// stands over it: those unmanaged windows go directly under the lowest such
// window's frame, in their own order, each time the manager restacks the
// screen's windows, until that window goes or a popover shows anew. They stay
// above every other window. Menus, tool tips and overlays (the dock, drag
// images) keep their places.
//
// A window the manager maps keeps its frame (title bar, borders) on the
// screen: a window placed at the top of the screen, as a preview above the
// pointer may be, had its title bar and close button above it, out of
// reach. Once the manager tells the frame's size, a window whose frame
// reaches out of the screen's free area moves inside it, and one the user
// may resize shrinks to fit it where it is larger.

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"

namespace {

NSWindow *OwnerOf(const QWindow *window) {
  NSArray *windows = NSApp ? NSApp->windows() : nullptr;
  for (NSUInteger i = 0; windows && i < windows->count(); ++i) {
    auto *candidate = static_cast<NSWindow *>(windows->objectAtIndex(i));
    auto *widget = static_cast<QWidget *>(candidate->platformWidget());
    if (widget && widget->windowHandle() == window) return candidate;
  }
  return nullptr;
}

// A top-level window of the program that the window manager handles: not
// unmanaged, no menu or tool tip, no overlay (those stand in the manager's
// dock layer on purpose).
bool IsManaged(QWindow *window) {
  if (!window->isTopLevel() || (window->flags() & Qt::BypassWindowManagerHint)) return false;
  const Qt::WindowType type = window->type();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen) return false;
  NSWindow *owner = OwnerOf(window);
  return !owner || !owner->isOverlay();
}

// The program's shown unmanaged windows that take the keyboard.
std::vector<xcb_window_t> UnmanagedKeyWindows() {
  std::vector<xcb_window_t> ids;
  NSArray *windows = NSApp ? NSApp->windows() : nullptr;
  for (NSUInteger i = 0; windows && i < windows->count(); ++i) {
    auto *window = static_cast<NSWindow *>(windows->objectAtIndex(i));
    auto *widget = static_cast<QWidget *>(window->platformWidget());
    if (!window->isVisible() || !window->canBecomeKeyWindow() || !widget || !widget->windowHandle() ||
        !widget->windowHandle()->handle() || !(widget->windowFlags() & Qt::BypassWindowManagerHint))
      continue;
    ids.push_back(xcb_window_t(widget->winId()));
  }
  return ids;
}

xcb_window_t RootOf(xcb_connection_t *c, xcb_window_t window, std::vector<xcb_window_t> *ancestry = nullptr) {
  xcb_window_t root = XCB_NONE;
  for (xcb_window_t at = window; at != XCB_NONE;) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
    if (!tree) return XCB_NONE;
    root = tree->root;
    const xcb_window_t parent = tree->parent;
    free(tree);
    if (ancestry) ancestry->push_back(at);
    if (parent == root || parent == XCB_NONE) break;
    at = parent;
  }
  return root;
}

// The children of the root, from the bottom of the stacking to its top.
std::vector<xcb_window_t> Stacking(xcb_connection_t *c, xcb_window_t root) {
  std::vector<xcb_window_t> children;
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return children;
  const xcb_window_t *list = xcb_query_tree_children(tree);
  children.assign(list, list + xcb_query_tree_children_length(tree));
  free(tree);
  return children;
}

class X11Stacking : public QAbstractNativeEventFilter {
 public:
  X11Stacking() {
    QCoreApplication::instance()->installNativeEventFilter(this);
    WatchRoot();
  }
  ~X11Stacking() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    delete watcher_;
    if (watch_) xcb_disconnect(watch_);
  }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_MAP_NOTIFY) {
      const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
      if (map->event == map->window) Mapped(map->window);
    } else if (kind == XCB_PROPERTY_NOTIFY) {
      const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
      if (justMapped_.count(property->window) && property->atom == FrameExtentsAtom()) {
        justMapped_.erase(property->window);
        KeepOnScreenLater(property->window);
      }
    } else if (kind == XCB_UNMAP_NOTIFY) {
      const xcb_window_t window = reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window;
      justMapped_.erase(window);
      over_.erase(window);
    }
    return false;
  }

 private:
  void Mapped(xcb_window_t id) {
    QWindow *window = appkit::OwnWindow(id);
    if (!window) return;
    const std::vector<xcb_window_t> unmanaged = UnmanagedKeyWindows();
    if (std::find(unmanaged.begin(), unmanaged.end(), id) != unmanaged.end()) {
      // A popover that shows now is the newest: nothing stands over it yet.
      over_.clear();
      return;
    }
    if (!IsManaged(window)) return;
    justMapped_.insert(id);
    KeepOnScreenLater(id);
    if (unmanaged.empty()) return;
    over_.insert(id);
    ArrangeLater();
  }

  // Once the events at hand are read: the window manager restacks a frame a
  // moment after it maps it (and again as the user raises one).
  void ArrangeLater() {
    if (arranging_ || over_.empty()) return;
    arranging_ = true;
    QTimer::singleShot(0, [this] {
      arranging_ = false;
      Arrange();
    });
  }

  // The program's unmanaged key windows go directly under the lowest frame
  // of the windows that came up over them, in their own order.
  void Arrange() {
    xcb_connection_t *c = appkit::QtConnection();
    if (!c || over_.empty()) return;
    xcb_window_t root = XCB_NONE;
    std::vector<xcb_window_t> frames;
    for (xcb_window_t window : over_) {
      std::vector<xcb_window_t> ancestry;
      root = RootOf(c, window, &ancestry);
      if (!ancestry.empty()) frames.push_back(ancestry.back());  // the manager's frame, or the window itself
    }
    if (root == XCB_NONE || frames.empty()) return;
    const std::vector<xcb_window_t> stacking = Stacking(c, root);
    auto lowest = stacking.end();
    for (xcb_window_t frame : frames) {
      const auto at = std::find(stacking.begin(), stacking.end(), frame);
      if (at != stacking.end() && (lowest == stacking.end() || at < lowest)) lowest = at;
    }
    if (lowest == stacking.end()) return;
    const std::vector<xcb_window_t> unmanaged = UnmanagedKeyWindows();
    // From the lowest up: each goes directly under the frame, above the one
    // moved before it.
    bool moved = false;
    for (auto it = lowest + 1; it != stacking.end(); ++it) {
      if (std::find(unmanaged.begin(), unmanaged.end(), *it) == unmanaged.end()) continue;
      const uint32_t values[] = {*lowest, XCB_STACK_MODE_BELOW};
      xcb_configure_window(c, *it, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
      moved = true;
    }
    if (moved) xcb_flush(c);
  }

  // Restackings of the screen's windows (frames the manager raises) come on
  // a connection of this module's own, so that the toolkit's connection
  // hears nothing of windows that are not its own.
  void WatchRoot() {
    const char *display = std::getenv("DISPLAY");
    watch_ = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(watch_)) {
      xcb_disconnect(watch_);
      watch_ = nullptr;
      return;
    }
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(watch_)); it.rem; xcb_screen_next(&it)) {
      const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
      xcb_change_window_attributes(watch_, it.data->root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(watch_);
    watcher_ = new QSocketNotifier(xcb_get_file_descriptor(watch_), QSocketNotifier::Read);
    QObject::connect(watcher_, &QSocketNotifier::activated, [this] {
      bool restacked = false;
      while (xcb_generic_event_t *event = xcb_poll_for_event(watch_)) {
        const uint8_t kind = event->response_type & 0x7f;
        restacked = restacked || kind == XCB_CONFIGURE_NOTIFY || kind == XCB_MAP_NOTIFY || kind == XCB_CIRCULATE_NOTIFY;
        free(event);
      }
      if (restacked) ArrangeLater();
    });
  }

  // After the toolkit has read what the event tells (the frame's size).
  static void KeepOnScreenLater(xcb_window_t id) {
    QPointer<QWindow> window = appkit::OwnWindow(id);
    if (!window) return;
    QTimer::singleShot(0, [window] {
      if (window && window->isVisible()) KeepOnScreen(window);
    });
  }

  static void KeepOnScreen(QWindow *window) {
    const QMargins margins = window->frameMargins();
    QScreen *screen = window->screen();
    if (margins.isNull() || !screen) return;
    // The window's own placement first, now that the frame is known.
    if (NSWindow *owner = OwnerOf(window))
      if (const std::function<void()> place = NSWindowPrivate::takePlacementWhenFramed(owner)) place();
    const QRect area = screen->availableGeometry();
    // A window the user may resize and that is larger than the area (a
    // preview on a small screen) shrinks to it, its top where it was.
    NSWindow *resizable = OwnerOf(window);
    if (resizable && !(resizable->styleMask() & NSWindowStyleMaskResizable)) resizable = nullptr;
    const QSize over = window->frameGeometry().size() - area.size();
    if (resizable && (over.width() > 0 || over.height() > 0)) {
      NSRect f = resizable->frame();
      const CGFloat narrower = std::max(0, over.width()), shorter = std::max(0, over.height());
      resizable->setFrame(NSMakeRect(f.origin.x, f.origin.y + shorter, f.size.width - narrower, f.size.height - shorter),
                          true);
    }
    const QRect frame = window->frameGeometry();
    // The top left corner (title bar, close button) first, where the frame
    // is larger than the area.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    const QPoint by(x - frame.left(), y - frame.top());
    if (by.isNull()) return;
    if (NSWindow *owner = OwnerOf(window)) {
      // Screen coordinates count upwards.
      const NSRect f = owner->frame();
      owner->setFrameOrigin(NSMakePoint(f.origin.x + by.x(), f.origin.y - by.y()));
    } else {
      window->setPosition(window->position() + by);
    }
  }

  xcb_atom_t FrameExtentsAtom() {
    if (frameExtents_ != XCB_NONE) return frameExtents_;
    xcb_connection_t *c = appkit::QtConnection();
    static const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t *reply = c ? xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)
                                       : nullptr;
    frameExtents_ = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    free(reply);
    return frameExtents_;
  }

  std::set<xcb_window_t> justMapped_;  // the frame's size may still change
  std::set<xcb_window_t> over_;        // managed windows that came up over the unmanaged ones
  bool arranging_ = false;
  xcb_atom_t frameExtents_ = XCB_NONE;
  xcb_connection_t *watch_ = nullptr;
  QSocketNotifier *watcher_ = nullptr;
};

}  // namespace

void appkit::FlushWindowRequests() {
  if (xcb_connection_t *c = appkit::QtConnection()) xcb_flush(c);
}

void appkit::StackManagedWindowsAboveUnmanagedOnes() {
  if (!appkit::QtConnection()) return;
  static X11Stacking *stacking = new X11Stacking;  // lives as long as the program
  (void)stacking;
}
