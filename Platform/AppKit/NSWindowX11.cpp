// Overlay windows on X11: the window-manager hints that keep a transparent
// window over a display out of the way of ordinary windows, the input shape
// that lets clicks through everywhere but where it can be clicked, and,
// without a compositing manager, a bounding shape that follows the alpha of
// what was drawn (the X server would show transparent pixels as black);
// with one, the bounding shape still leaves out what is fully transparent.
//
// Requests go out on Qt's own connection, so that they reach the server
// before Qt maps the window.

#include <AppKit/NSWindow.h>

#include <QAbstractNativeEventFilter>
#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTimer>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"

namespace {

using appkit::QtConnection;

// How long after a full repaint the pages it cleared and nothing drew on are
// let go.
constexpr int kReleaseDelayMs = 250;

xcb_atom_t Atom(xcb_connection_t *c, const std::string &name) {
  static std::map<std::string, xcb_atom_t> cache;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  if (atom != XCB_ATOM_NONE) cache[name] = atom;
  return atom;
}

void SetCardinals(xcb_connection_t *c, xcb_window_t window, const char *name, const uint32_t *values, uint32_t count) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, name), XCB_ATOM_CARDINAL, 32, count, values);
}

// The index of the X screen whose root holds the window, -1 when unknown.
int ScreenOf(xcb_connection_t *c, xcb_window_t window) {
  xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geometry) return -1;
  const xcb_window_t root = geometry->root;
  free(geometry);
  int index = 0;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++index)
    if (it.data->root == root) return index;
  return -1;
}

int DepthOf(xcb_connection_t *c, xcb_window_t window) {
  xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  const int depth = geometry ? geometry->depth : 0;
  free(geometry);
  return depth;
}

xcb_window_t RootOf(xcb_connection_t *c, int screen) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  return it.rem ? it.data->root : XCB_NONE;
}

// Puts the window on every workspace (when asked) and adds the states: as
// properties before the window manager maps it, which reads them then, or
// as requests to the window manager once it is mapped.
void SetWindowStates(xcb_connection_t *c, xcb_window_t window, int screen, bool allDesktops,
                     const xcb_atom_t *states, uint32_t count) {
  const uint32_t everyDesktop = 0xFFFFFFFF;
  if (allDesktops) SetCardinals(c, window, "_NET_WM_DESKTOP", &everyDesktop, 1);
  xcb_get_window_attributes_reply_t *attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  free(attributes);
  if (!mapped) {
    // Qt adds its own states to what is there.
    if (count) xcb_change_property(c, XCB_PROP_MODE_APPEND, window, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, count, states);
    return;
  }
  const xcb_window_t root = RootOf(c, std::max(screen, 0));
  auto ask = [&](const char *property, uint32_t a, uint32_t b, uint32_t d) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(c, property);
    message.data.data32[0] = a;
    message.data.data32[1] = b;
    message.data.data32[2] = d;
    message.data.data32[3] = 1;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
  };
  if (allDesktops) ask("_NET_WM_DESKTOP", everyDesktop, 1, 0);
  for (uint32_t i = 0; i < count; ++i) ask("_NET_WM_STATE", 1, states[i], 0);
}

std::vector<xcb_rectangle_t> XRectangles(const QRegion &region) {
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(region.rectCount());
  for (const QRect &r : region)
    rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
  return rects;
}

void SetShape(xcb_connection_t *c, xcb_window_t window, xcb_shape_kind_t kind, const QRegion &region) {
  const std::vector<xcb_rectangle_t> rects = XRectangles(region);
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, uint32_t(rects.size()),
                       rects.data());
}

// Device pixels covering a rectangle of Qt's logical coordinates.
QRect DeviceRect(const QRectF &r, qreal scale) {
  const int x0 = int(std::floor(r.left() * scale)), y0 = int(std::floor(r.top() * scale));
  const int x1 = int(std::ceil(r.right() * scale)), y1 = int(std::ceil(r.bottom() * scale));
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Where the image's alpha reaches the threshold, inside the rectangle, as
// bands sorted as QRegion::setRects wants them: the runs of pixels of a row,
// and rows whose runs are the same as the row above's joined to its band (a
// drawing is mostly rows alike; fewer rectangles make lighter regions and
// shape requests).
QRegion OpaqueRuns(const QImage &image, const QRect &area, int threshold) {
  const QRect r = area & image.rect();
  std::vector<QRect> runs;
  std::vector<int> row;  // this row's runs: start, end (exclusive), ...
  size_t band = 0;       // where the last band's rectangles start in runs
  const bool fast = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32;
  const uint32_t least = uint32_t(std::max(threshold, 0));
  for (int y = r.top(); y <= r.bottom(); ++y) {
    row.clear();
    if (fast) {
      const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      int x = r.left();
      const int end = r.right() + 1;
      while (x < end) {
        while (x < end && (pixels[x] >> 24) < least) ++x;
        if (x == end) break;
        const int first = x;
        while (x < end && (pixels[x] >> 24) >= least) ++x;
        row.push_back(first);
        row.push_back(x);
      }
    } else {
      int start = -1;
      for (int x = r.left(); x <= r.right() + 1; ++x) {
        const bool drawn = x <= r.right() && qAlpha(image.pixel(x, y)) >= threshold;
        if (drawn && start < 0) start = x;
        if (!drawn && start >= 0) {
          row.push_back(start);
          row.push_back(x);
          start = -1;
        }
      }
    }
    if (row.empty()) continue;
    // The same runs as the band that ends on the row above: that band grows.
    bool same = band < runs.size() && runs.size() - band == row.size() / 2 && runs[band].bottom() == y - 1;
    for (size_t i = 0; same && i < row.size() / 2; ++i)
      same = runs[band + i].left() == row[2 * i] && runs[band + i].right() + 1 == row[2 * i + 1];
    if (same) {
      for (size_t i = band; i < runs.size(); ++i) runs[i].setBottom(y);
      continue;
    }
    band = runs.size();
    for (size_t i = 0; i < row.size(); i += 2) runs.emplace_back(row[i], y, row[i + 1] - row[i], 1);
  }
  QRegion region;
  if (!runs.empty()) region.setRects(runs.data(), int(runs.size()));
  return region;
}

}  // namespace

// One overlay window's X11 side: a child of the window's widget, watching it
// for a new native window, showing, resizing and repainting.
class X11Overlay : public QObject {
 public:
  explicit X11Overlay(NSWindowPrivate *window);
  ~X11Overlay() override;
  void update();
  void compositorChanged(int screen, bool compositing);
  void remove();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  xcb_window_t nativeWindow() const;
  qreal scale() const { return w_->widget->devicePixelRatioF(); }
  QRect deviceBounds() const;
  QRegion inputRegion() const;
  void applyHints(xcb_connection_t *c, xcb_window_t window);
  void applyShapes(xcb_connection_t *c, xcb_window_t window);
  void applyBackground(xcb_connection_t *c, xcb_window_t window);
  bool shapedByDrawing() const;
  void scheduleRead(const QRegion &logical);
  void readDrawn();
  void releaseUndrawn();
  void prepareBuffer();

  NSWindowPrivate *w_;
  xcb_window_t hinted_ = XCB_NONE;
  Qt::WindowFlags hintedFlags_;
  int screen_ = -1;
  bool compositing_ = true;
  bool alpha_ = false;  // the native window has an alpha channel
  QRegion drawn_;    // device pixels
  QRegion pending_;  // logical, repainted since the last read
  // What the server has, for the window shaped last.
  xcb_window_t shaped_ = XCB_NONE;
  QRegion appliedInput_;
  QRegion appliedBounding_;
  bool readScheduled_ = false;
  bool releaseScheduled_ = false;
  bool keepsShape_ = false;  // shown at this size, its shape sent: it only grows
};

namespace {

std::set<X11Overlay *> &Overlays() {
  static auto *overlays = new std::set<X11Overlay *>;
  return *overlays;
}

// Follows each X screen's compositing manager: the owner of the selection
// _NET_WM_CM_S<n>, which comes and goes as compositors start and stop.
class CompositorWatch : public QAbstractNativeEventFilter {
 public:
  static CompositorWatch &Shared() {
    static auto *watch = new CompositorWatch;
    return *watch;
  }

  bool compositing(xcb_connection_t *c, int screen) {
    if (auto it = screens_.find(screen); it != screens_.end()) return it->second.compositing;
    if (screens_.empty()) start(c);
    Screen &s = screens_[screen];
    s.atom = Atom(c, "_NET_WM_CM_S" + std::to_string(screen));
    const xcb_window_t root = RootOf(c, screen);
    if (xfixesEvent_ && root != XCB_NONE)
      xcb_xfixes_select_selection_input(c, root, s.atom,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, s.atom), nullptr);
    s.compositing = owner && owner->owner != XCB_NONE;
    free(owner);
    return s.compositing;
  }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (!xfixesEvent_ || type != "xcb_generic_event_t") return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
    auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
    for (auto &[screen, s] : screens_) {
      if (s.atom != notify->selection) continue;
      const bool now = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
      if (now == s.compositing) continue;
      s.compositing = now;
      for (X11Overlay *overlay : std::set<X11Overlay *>(Overlays())) overlay->compositorChanged(screen, now);
    }
    return false;
  }

 private:
  struct Screen {
    xcb_atom_t atom = XCB_ATOM_NONE;
    bool compositing = false;
  };

  void start(xcb_connection_t *c) {
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return;
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION,
                                                                        XCB_XFIXES_MINOR_VERSION),
                                        nullptr));
    xfixesEvent_ = xfixes->first_event;
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  std::map<int, Screen> screens_;
  uint8_t xfixesEvent_ = 0;
};

}  // namespace

X11Overlay::X11Overlay(NSWindowPrivate *window) : QObject(window->widget), w_(window) {
  Overlays().insert(this);
  w_->widget->installEventFilter(this);
}

X11Overlay::~X11Overlay() { Overlays().erase(this); }

xcb_window_t X11Overlay::nativeWindow() const {
  return w_->widget->windowHandle() ? xcb_window_t(w_->widget->winId()) : XCB_NONE;
}

QRect X11Overlay::deviceBounds() const { return DeviceRect(QRectF(QPointF(0, 0), w_->widget->size()), scale()); }

// The input rectangles, from base coordinates (y up from the bottom of the
// window) to X's device pixels (y down from the top).
QRegion X11Overlay::inputRegion() const {
  QRegion region;
  if (w_->ignoresMouse) return region;
  const CGFloat height = w_->frame.size.height;
  for (const NSRect &r : w_->inputShape) {
    const NSRect s = CGRectStandardize(r);
    region += DeviceRect(QRectF(s.origin.x, height - NSMaxY(s), s.size.width, s.size.height), scale());
  }
  return region & deviceBounds();
}

bool appkit::ScreenComposited(int screen) {
  xcb_connection_t *c = QtConnection();
  return !c || CompositorWatch::Shared().compositing(c, screen);
}

void X11Overlay::update() {
  xcb_connection_t *c = QtConnection();
  const xcb_window_t window = nativeWindow();
  if (!c || window == XCB_NONE) return;
  applyHints(c, window);
  applyShapes(c, window);
  xcb_flush(c);
}

void X11Overlay::applyHints(xcb_connection_t *c, xcb_window_t window) {
  const Qt::WindowFlags flags = w_->widget->windowFlags();
  // Qt writes the window type again whenever the window's flags change.
  if (window == hinted_ && flags == hintedFlags_) return;
  const bool fresh = window != hinted_;
  hinted_ = window;
  hintedFlags_ = flags;
  // At the pop-up menu level an overlay pops up beside something (a
  // popover): it is a popup, not a part of a dock.
  const xcb_atom_t type = Atom(c, w_->isDockKind() ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_POPUP_MENU");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
  if (!fresh) return;
  alpha_ = DepthOf(c, window) == 32;
  screen_ = ScreenOf(c, window);
  compositing_ = screen_ >= 0 && CompositorWatch::Shared().compositing(c, screen_);
  applyBackground(c, window);
  // A dock here reserves no space: the windows below keep the whole display.
  const uint32_t noStrut[12] = {};
  SetCardinals(c, window, "_NET_WM_STRUT_PARTIAL", noStrut, 12);
  SetCardinals(c, window, "_NET_WM_STRUT", noStrut, 4);
  const xcb_atom_t states[] = {Atom(c, "_NET_WM_STATE_STICKY"), Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                               Atom(c, "_NET_WM_STATE_SKIP_PAGER"), Atom(c, "_NET_WM_STATE_ABOVE")};
  SetWindowStates(c, window, screen_, true, states, 4);
}

void X11Overlay::applyShapes(xcb_connection_t *c, xcb_window_t window) {
  const QRegion input = inputRegion();
  // A shape sent again exposes the window again, and its repaint would read
  // the drawing and send the shape once more: only changes go out.
  if (window != shaped_ || input != appliedInput_) SetShape(c, window, XCB_SHAPE_SK_INPUT, input);
  // The bounding shape is what shows, even under a compositor: window
  // managers that put the window in a frame give the frame the window's
  // bounding shape, not always its input shape, and a frame without one
  // would take every click. An alpha of 0 shows nothing. Without a
  // compositor the window shows at full opacity or not at all, and what
  // shows is clipped to what was drawn at half opacity or more. The server
  // clips input to the bounding shape, so the input rectangles stay in it;
  // faded to nothing they show in whatever colour the transparent pixels
  // give them when nothing composites, so they had better be thin.
  QRegion bounding = input;
  if (w_->alpha > 0 && !shapedByDrawing()) bounding = QRegion(DeviceRect(w_->drawnContent(), scale())) | input;
  else if (w_->alpha > 0) bounding = compositing_ ? drawn_ | input : drawn_;
  // Under a compositor the shape of a framed window only grows while it is
  // shown at one size. What the window's shape gives up shows the frame
  // under it, which the window manager fills with its background (openbox:
  // opaque black) until it gives the frame the window's new shape, and a
  // compositing manager that shows that moment need not repaint it after
  // (xcompmgr, now and then: a black rectangle where a dock stood before it
  // moved to another edge). The pixels kept are transparent anyway. Hidden
  // or resized, the window starts afresh; faded out, it keeps only what
  // takes input, as ever.
  if (compositing_ && shapedByDrawing() && keepsShape_ && w_->alpha > 0 && window == shaped_) bounding |= appliedBounding_;
  if (window != shaped_ || bounding != appliedBounding_) SetShape(c, window, XCB_SHAPE_SK_BOUNDING, bounding);
  shaped_ = window;
  appliedInput_ = input;
  appliedBounding_ = bounding;
}

// What a window shows where it is newly exposed (mapped, or its shape
// grown) until the program draws there is its background; the toolkit gives
// none, and under a compositor such an area showed opaque black for a frame
// or more: a dock fading in flashed a black block where it stands. A window
// with alpha starts transparent there instead. Without a compositor the
// transparent pixel would show black: no background leaves what was on the
// screen until the drawing comes.
void X11Overlay::applyBackground(xcb_connection_t *c, xcb_window_t window) {
  if (!alpha_) return;
  const uint32_t transparent = 0, none = XCB_BACK_PIXMAP_NONE;
  if (compositing_) xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &transparent);
  else xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &none);
}

void X11Overlay::compositorChanged(int screen, bool compositing) {
  if (screen != screen_) return;
  compositing_ = compositing;
  if (xcb_connection_t *c = QtConnection(); c && nativeWindow() != XCB_NONE && nativeWindow() == hinted_) {
    applyBackground(c, hinted_);
    xcb_flush(c);
  }
  if (!shapedByDrawing()) {
    update();
    return;
  }
  // What counts as drawn changes with the compositor; the backing store
  // still holds the whole drawing.
  scheduleRead(QRegion(w_->widget->rect()));
}

void X11Overlay::remove() {
  if (xcb_connection_t *c = QtConnection(); c && nativeWindow() != XCB_NONE) {
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, nativeWindow(), 0, 0, XCB_NONE);
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, nativeWindow(), 0, 0, XCB_NONE);
    xcb_flush(c);
  }
  deleteLater();
}

bool X11Overlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched != w_->widget) return false;
  switch (event->type()) {
    case QEvent::WinIdChange:
      hinted_ = XCB_NONE;
      drawn_ = QRegion();
      update();
      break;
    case QEvent::Show:
      prepareBuffer();
      update();
      keepsShape_ = true;
      break;
    case QEvent::Hide:
      keepsShape_ = false;
      break;
    case QEvent::Resize:
      keepsShape_ = false;
      update();
      keepsShape_ = w_->widget->isVisible();
      break;
    case QEvent::Paint: {
      const QRegion &region = static_cast<QPaintEvent *>(event)->region();
      scheduleRead(region);
      // Qt clears all it repaints; a repaint of the whole window (as it is
      // shown) touches every page of its buffer. The pages are let go a
      // moment after the frame: the presentation of a window just shown
      // still reads its buffer's last page after the frame's own turn of
      // the event loop, and a page read again after its release comes back.
      qint64 area = 0;
      for (const QRect &r : region) area += qint64(r.width()) * r.height();
      if (!releaseScheduled_ && area * 4 >= qint64(w_->widget->width()) * w_->widget->height()) {
        releaseScheduled_ = true;
        QTimer::singleShot(kReleaseDelayMs, this, [this] { releaseUndrawn(); });
      }
      break;
    }
    default:
      break;
  }
  return false;
}

// A window no manager frames, under a compositor, shows its pixels with
// their alpha and takes input only through its input shape: its bounding
// shape need not follow the drawing exactly. Reading every repaint back and
// reshaping after it would cost each frame, and the server would expose
// what a grown shape uncovers, for a second repaint. Its shape holds what
// its views ever drew instead, which soon stops growing: mapping it again
// exposes only that much, and the compositor repaints only that much.
bool X11Overlay::shapedByDrawing() const {
  return !compositing_ || !(w_->widget->windowFlags() & Qt::BypassWindowManagerHint);
}

// Reads the repainted pixels once Qt has finished the frame.
void X11Overlay::scheduleRead(const QRegion &logical) {
  if (!shapedByDrawing()) {
    // What was drawn is read again in full should it come to matter.
    drawn_ = QRegion();
    pending_ = QRegion();
  } else {
    pending_ += logical;
  }
  if (readScheduled_) return;
  readScheduled_ = true;
  QTimer::singleShot(0, this, [this] { readDrawn(); });
}

void X11Overlay::readDrawn() {
  readScheduled_ = false;
  if (!shapedByDrawing()) {
    update();  // the shape grows with what the views drew
    return;
  }
  if (pending_.isEmpty()) return;
  QRegion dirty;
  for (const QRect &r : pending_) dirty += DeviceRect(QRectF(r), scale());
  dirty &= deviceBounds();
  pending_ = QRegion();
  QBackingStore *store = w_->widget->backingStore();
  QPaintDevice *device = store ? store->paintDevice() : nullptr;
  QRegion found;
  if (device && device->devType() == QInternal::Image && static_cast<QImage *>(device)->hasAlphaChannel()) {
    const QImage &image = *static_cast<QImage *>(device);
    // A compositor shows every pixel with its alpha; without one a pixel
    // shows fully or not at all, and half decides.
    const int threshold = compositing_ ? 1 : 128;
    for (const QRect &r : dirty) found += OpaqueRuns(image, r, threshold);
  } else {
    found = dirty;
  }
  drawn_ = drawn_.subtracted(dirty).united(found);
  update();
}

// An overlay covers a display and draws a little of it. Qt clears what it
// repaints, and a full repaint (as the window is shown) makes every page of
// the buffer resident, in this process and in the X server. The rows above
// and below all that the views drew hold nothing but transparent pixels:
// their pages go back to the system, and read as zeros (transparent) should
// they be read again, which is what they held.
void X11Overlay::releaseUndrawn() {
  releaseScheduled_ = false;
  if (w_->opaque || w_->backgroundColor().alpha() != 0) return;
  // Qt's own controls draw outside the views' drawings.
  for (const QWidget *child : w_->widget->findChildren<QWidget *>())
    if (!dynamic_cast<const NSViewWidget *>(child)) return;
  QBackingStore *store = w_->widget->backingStore();
  QPaintDevice *device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return;
  const QImage &image = *static_cast<QImage *>(device);
  if (!image.hasAlphaChannel() || image.isNull()) return;
  // A pixel of margin for what antialiasing reached.
  const QRect kept = DeviceRect(w_->drawnContent(), scale()).adjusted(-1, -1, 1, 1) & image.rect();
  const long page = sysconf(_SC_PAGESIZE);
  const auto base = reinterpret_cast<uintptr_t>(image.constBits());
  const uintptr_t stride = uintptr_t(image.bytesPerLine());
  auto release = [&](int fromRow, int toRow) {
    const uintptr_t start = (base + uintptr_t(fromRow) * stride + page - 1) / page * page;
    const uintptr_t end = (base + uintptr_t(toRow) * stride) / page * page;
    // Shared memory only (the buffer the X server reads): other memory is
    // left as it is.
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_REMOVE);
  };
  if (kept.isEmpty()) {
    release(0, image.height());
    return;
  }
  release(0, kept.top());
  release(kept.bottom() + 1, image.height());
}

// The first paint of a window shown repaints all of it, and Qt clears all of
// its buffer first: memory shared with the X server that the kernel hands
// out a page per fault as it is first written, about a thousand faults for a
// window over a display, each far dearer than the clearing of its page.
// Sized here before the first paint and made resident in one call, the
// buffer takes that clear at the speed of memory; what the views leave
// clear goes back to the system after the paint (releaseUndrawn).
void X11Overlay::prepareBuffer() {
  QBackingStore *store = w_->widget->backingStore();
  if (!store || w_->widget->size().isEmpty() || store->size() == w_->widget->size()) return;
  store->resize(w_->widget->size());
  QPaintDevice *device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return;
  const QImage &image = *static_cast<QImage *>(device);
  if (image.isNull()) return;
  const long page = sysconf(_SC_PAGESIZE);
  const auto base = reinterpret_cast<uintptr_t>(image.constBits());
  const uintptr_t start = base / page * page;
  const uintptr_t end = base + uintptr_t(image.sizeInBytes());
  // Kernels before 5.14 refuse the advice: the pages then come as written.
  madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
}

// NSWindow -----------------------------------------------------------------

bool NSWindowPrivate::startMoveResize(uint32_t direction, const QPoint *from) {
  xcb_connection_t *c = QtConnection();
  if (!c || !widget->windowHandle() || !visible) return false;
  const auto window = xcb_window_t(widget->winId());
  const int screen = ScreenOf(c, window);
  const xcb_window_t root = RootOf(c, std::max(screen, 0));
  xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  if (!pointer) return false;
  // The press's place, not the pointer's now: a program that takes the
  // press late would otherwise start the move from wherever the pointer
  // has gone meanwhile, and the window would miss that part of the drag.
  const int16_t x = from ? int16_t(from->x()) : pointer->root_x, y = from ? int16_t(from->y()) : pointer->root_y;
  const bool held = pointer->mask & XCB_BUTTON_MASK_1;
  free(pointer);
  if (!held) return false;
  // The window manager grabs the pointer for the move: the grab the press
  // gave this program (a core one, or an XInput 2 one on the master
  // pointer) must end first.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_input_xi_ungrab_device(c, XCB_CURRENT_TIME, 2);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom(c, "_NET_WM_MOVERESIZE");
  message.data.data32[0] = uint32_t(x);
  message.data.data32[1] = uint32_t(y);
  message.data.data32[2] = direction;
  message.data.data32[3] = 1;  // the first button
  message.data.data32[4] = 1;  // asked by an application
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
  xcb_flush(c);
  return true;
}

// Qt writes a window's states as it maps it; the window manager takes a
// change of a mapped window's only as a request.
void NSWindowPrivate::keptAboveChanged() {
  xcb_connection_t *c = QtConnection();
  if (!c || !widget->windowHandle() || !visible || isOverlay) return;
  const auto window = xcb_window_t(widget->winId());
  const xcb_window_t root = RootOf(c, std::max(ScreenOf(c, window), 0));
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom(c, "_NET_WM_STATE");
  message.data.data32[0] = keptAbove() ? 1 : 0;  // add, remove
  message.data.data32[1] = Atom(c, "_NET_WM_STATE_ABOVE");
  message.data.data32[2] = Atom(c, "_NET_WM_STATE_STAYS_ON_TOP");  // Qt's older name for it
  message.data.data32[3] = 1;                                      // asked by an application
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
  xcb_flush(c);
}

void NSWindowPrivate::applyCollectionHints() {
  xcb_connection_t *c = QtConnection();
  if (!c || !widget->windowHandle() || isOverlay) return;
  const auto window = xcb_window_t(widget->winId());
  std::vector<xcb_atom_t> states;
  const bool sticky = collectionBehavior & NSWindowCollectionBehaviorCanJoinAllSpaces;
  if (sticky) states.push_back(Atom(c, "_NET_WM_STATE_STICKY"));
  if (collectionBehavior & NSWindowCollectionBehaviorTransient) {
    states.push_back(Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
    states.push_back(Atom(c, "_NET_WM_STATE_SKIP_PAGER"));
  }
  SetWindowStates(c, window, ScreenOf(c, window), sticky, states.data(), uint32_t(states.size()));
  xcb_flush(c);
}

QRectF NSWindowPrivate::drawnContent() const {
  QRectF drawn;
  std::vector<NSView *> views;
  if (contentView) views.push_back(contentView);
  while (!views.empty()) {
    NSView *view = views.back();
    views.pop_back();
    const NSViewPrivate *v = view->d_.get();
    if (!v->cacheDrawn.isEmpty() && v->widget)
      drawn |= QRectF(v->cacheDrawn.translated(v->widget->mapTo(widget, QPoint(0, 0))));
    views.insert(views.end(), v->subviews.begin(), v->subviews.end());
  }
  return drawn;
}

void NSWindowPrivate::overlayChanged() {
  if (overlay) overlay->update();
}

// Qt writes WM_TRANSIENT_FOR only as it maps a window; a child window that
// gets or loses its parent while shown is told here, so that the window
// manager keeps it above the parent (or lets it stand alone).
void NSWindowPrivate::transientParentChanged() {
  xcb_connection_t *c = QtConnection();
  if (!c || !widget->windowHandle()) return;
  const auto window = xcb_window_t(widget->winId());
  QWidget *above = parent ? parent->d_->widget : nullptr;
  if (above && above->windowHandle()) {
    const auto owner = xcb_window_t(above->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
  } else {
    xcb_delete_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
  }
  xcb_flush(c);
}

bool NSWindow::isOverlay() const { return d_->isOverlay; }

void NSWindow::setOverlay(bool flag) {
  if (d_->isOverlay == flag) return;
  d_->isOverlay = flag;
  if (flag && QtConnection()) {
    d_->overlay = new X11Overlay(d_.get());
  } else if (!flag && d_->overlay) {
    d_->overlay->remove();
    d_->overlay = nullptr;
  }
  // Qt's own input transparency gives way to the input shape, and back.
  d_->applyWindowFlags();
}

std::vector<NSRect> NSWindow::inputShape() const { return d_->inputShape; }

void NSWindow::setInputShape(const std::vector<NSRect> &rects) {
  d_->inputShape = rects;
  d_->overlayChanged();
}
