// Moves that arrive only as crossings, on X11. Each rectangle is covered by
// an input-only child of the window's X window that selects the pointer's
// enter and leave and keeps its moves from propagating: the server stops a
// move inside it there, without sending anything to anyone (no wake-up, no
// event through Qt's reader thread), while clicks and the wheel, selected by
// no one on the child, go on up to the window as before. A button press
// grabs the pointer for the window, so drags keep every move.
//
// The child's enter and leave reach Qt's connection (same client, so
// requests and events stay in order with Qt's); a native event filter turns
// each into one mouse-moved at the crossing point, sent down the window's
// normal path. The window itself sees the pointer go into a child as a leave
// of detail "inferior", which Qt would take for the pointer leaving: that
// one is dropped. Leaving the whole window from inside a child gives the
// window a leave of detail "virtual", which Qt ignores: that one tells the
// window the pointer left.

#include <AppKit/NSWindow.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointingDevice>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"

class X11Crossings : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit X11Crossings(NSWindowPrivate *window);
  ~X11Crossings() override;
  // Brings the child windows in line with the window's crossing rectangles.
  void update();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

 private:
  struct Child {
    xcb_window_t id;
    QRect rect;  // device pixels in the window
  };
  std::vector<QRect> wantedRects() const;
  // What the window sees of the pointer crossing into or out of itself while
  // children exist: true to drop the event before Qt reads it.
  bool windowCrossing(uint8_t mode, uint8_t detail, bool leave);
  void childCrossing(const Child &child, const xcb_enter_notify_event_t *event, bool leave);

  NSWindowPrivate *w_;
  xcb_window_t parent_ = XCB_NONE;
  std::vector<Child> children_;
  uint8_t xinput_ = 0;  // the input extension's major opcode, 0 without it
  // The crossing sent last: a move from one child straight into another
  // leaves one and enters the other at the same time and place.
  xcb_timestamp_t lastTime_ = 0;
  int16_t lastX_ = 0, lastY_ = 0;
};

X11Crossings::X11Crossings(NSWindowPrivate *window) : QObject(window->widget), w_(window) {
  w_->widget->installEventFilter(this);
  if (xcb_connection_t *c = appkit::QtConnection()) {
    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput && xinput->present) xinput_ = xinput->major_opcode;
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Crossings::~X11Crossings() {
  QCoreApplication::instance()->removeNativeEventFilter(this);
  xcb_connection_t *c = appkit::QtConnection();
  if (!c || children_.empty()) return;
  for (const Child &child : children_) xcb_destroy_window(c, child.id);
  xcb_flush(c);
}

// Device pixels, rounded inwards: a pixel shared with what lies around a
// rectangle must keep its moves.
std::vector<QRect> X11Crossings::wantedRects() const {
  std::vector<QRect> rects;
  const qreal scale = w_->widget->devicePixelRatioF();
  const CGFloat height = w_->frame.size.height;
  const QRect window(QPoint(0, 0), w_->widget->size() * scale);
  for (const NSRect &r : w_->crossingRects) {
    const NSRect s = CGRectStandardize(r);
    const int x0 = int(std::ceil(s.origin.x * scale)), x1 = int(std::floor(NSMaxX(s) * scale));
    const int y0 = int(std::ceil((height - NSMaxY(s)) * scale)), y1 = int(std::floor((height - s.origin.y) * scale));
    const QRect device = QRect(x0, y0, x1 - x0, y1 - y0) & window;
    if (!device.isEmpty()) rects.push_back(device);
  }
  return rects;
}

void X11Crossings::update() {
  xcb_connection_t *c = appkit::QtConnection();
  const xcb_window_t parent = w_->widget->windowHandle() ? xcb_window_t(w_->widget->winId()) : XCB_NONE;
  if (!c) return;
  // A new native window took its children with the old one.
  if (parent != parent_) children_.clear();
  parent_ = parent;
  if (parent_ == XCB_NONE) return;
  const std::vector<QRect> wanted = wantedRects();
  size_t i = 0;
  for (; i < wanted.size() && i < children_.size(); ++i) {
    const QRect &r = wanted[i];
    if (children_[i].rect == r) continue;
    const uint32_t geometry[] = {uint32_t(r.x()), uint32_t(r.y()), uint32_t(r.width()), uint32_t(r.height())};
    xcb_configure_window(c, children_[i].id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    children_[i].rect = r;
  }
  for (; i < wanted.size(); ++i) {
    const QRect &r = wanted[i];
    const xcb_window_t id = xcb_generate_id(c);
    // Event mask, then the do-not-propagate mask.
    const uint32_t values[] = {XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW,
                               XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(c, 0, id, parent_, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()),
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK | XCB_CW_DONT_PROPAGATE, values);
    xcb_map_window(c, id);
    children_.push_back({id, r});
  }
  while (children_.size() > wanted.size()) {
    xcb_destroy_window(c, children_.back().id);
    children_.pop_back();
  }
  xcb_flush(c);
}

bool X11Crossings::eventFilter(QObject *watched, QEvent *event) {
  if (watched != w_->widget) return false;
  switch (event->type()) {
    case QEvent::WinIdChange:
    case QEvent::Show:
    case QEvent::Resize:
      update();
      break;
    default:
      break;
  }
  return false;
}

bool X11Crossings::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
  if (parent_ == XCB_NONE || children_.empty() || type != "xcb_generic_event_t") return false;
  auto *event = static_cast<xcb_generic_event_t *>(message);
  const uint8_t kind = event->response_type & 0x7f;
  if (kind == XCB_ENTER_NOTIFY || kind == XCB_LEAVE_NOTIFY) {
    auto *crossing = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
    const bool leave = kind == XCB_LEAVE_NOTIFY;
    if (crossing->event == parent_) return windowCrossing(crossing->mode, crossing->detail, leave);
    for (const Child &child : children_) {
      if (child.id != crossing->event) continue;
      childCrossing(child, crossing, leave);
      return true;
    }
    return false;
  }
  if (kind == XCB_GE_GENERIC && xinput_) {
    auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != xinput_ ||
        (generic->event_type != XCB_INPUT_ENTER && generic->event_type != XCB_INPUT_LEAVE))
      return false;
    auto *crossing = reinterpret_cast<const xcb_input_enter_event_t *>(event);
    if (crossing->event != parent_) return false;
    return windowCrossing(crossing->mode, crossing->detail, generic->event_type == XCB_INPUT_LEAVE);
  }
  return false;
}

bool X11Crossings::windowCrossing(uint8_t mode, uint8_t detail, bool leave) {
  if (!leave || mode != XCB_NOTIFY_MODE_NORMAL) return false;
  if (detail == XCB_NOTIFY_DETAIL_INFERIOR) return true;
  if (detail == XCB_NOTIFY_DETAIL_VIRTUAL || detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL) w_->pointerLeft();
  return false;
}

void X11Crossings::childCrossing(const Child &child, const xcb_enter_notify_event_t *event, bool leave) {
  // Leaving for a grab, or entering for one, is no move: the press that
  // grabbed says where the pointer is. Entering as a grab ends is: the moves
  // of the drag went to the window, and where it ended is news.
  if (event->mode != XCB_NOTIFY_MODE_NORMAL && !(event->mode == XCB_NOTIFY_MODE_UNGRAB && !leave)) return;
  if (event->time == lastTime_ && event->root_x == lastX_ && event->root_y == lastY_) return;
  lastTime_ = event->time;
  lastX_ = event->root_x;
  lastY_ = event->root_y;
  const qreal scale = w_->widget->devicePixelRatioF();
  const QPointF local = QPointF(child.rect.x() + event->event_x, child.rect.y() + event->event_y) / scale;
  const QPointF global = QPointF(event->root_x, event->root_y) / scale;
  // No button is held: a held button grabs the pointer for the window, and
  // the state of an entry as a grab ends may still show the released one.
  Qt::KeyboardModifiers modifiers;
  if (event->state & XCB_MOD_MASK_SHIFT) modifiers |= Qt::ShiftModifier;
  if (event->state & XCB_MOD_MASK_CONTROL) modifiers |= Qt::ControlModifier;
  if (event->state & XCB_MOD_MASK_1) modifiers |= Qt::AltModifier;
  if (event->state & XCB_MOD_MASK_4) modifiers |= Qt::MetaModifier;
  QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton, modifiers,
                   QPointingDevice::primaryPointingDevice());
  w_->handleMouse(&move, w_->widget);
}

// NSWindow -----------------------------------------------------------------

std::vector<NSRect> NSWindow::crossingRects() const { return d_->crossingRects; }

void NSWindow::setCrossingRects(const std::vector<NSRect> &rects) {
  d_->crossingRects = rects;
  if (!d_->crossings) {
    if (rects.empty() || !appkit::QtConnection()) return;
    d_->crossings = new X11Crossings(d_.get());
  }
  d_->crossings->update();
}
