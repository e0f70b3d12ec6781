#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSWindowTesting.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFClock.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Private/AppKitQt.h"


NSString *const NSWindowDidBecomeKeyNotification = NSString::fromCF(CFSTR("NSWindowDidBecomeKeyNotification"));
NSString *const NSWindowDidResignKeyNotification = NSString::fromCF(CFSTR("NSWindowDidResignKeyNotification"));
NSString *const NSWindowDidBecomeMainNotification = NSString::fromCF(CFSTR("NSWindowDidBecomeMainNotification"));
NSString *const NSWindowDidResignMainNotification = NSString::fromCF(CFSTR("NSWindowDidResignMainNotification"));
NSString *const NSWindowWillCloseNotification = NSString::fromCF(CFSTR("NSWindowWillCloseNotification"));
NSString *const NSWindowDidMoveNotification = NSString::fromCF(CFSTR("NSWindowDidMoveNotification"));
NSString *const NSWindowDidResizeNotification = NSString::fromCF(CFSTR("NSWindowDidResizeNotification"));
NSString *const NSWindowDidChangeScreenNotification =
    NSString::fromCF(CFSTR("NSWindowDidChangeScreenNotification"));
NSString *const NSWindowWillBeginSheetNotification =
    NSString::fromCF(CFSTR("NSWindowWillBeginSheetNotification"));
NSString *const NSWindowDidEndSheetNotification = NSString::fromCF(CFSTR("NSWindowDidEndSheetNotification"));

namespace {

NSInteger NextWindowNumber() {
  static NSInteger number = 0;
  return ++number;
}

}  // namespace

// The Qt side ------------------------------------------------------------

NSWindowPrivate::NSWindowPrivate(NSWindow *window) : q(window) {}

void NSWindowPrivate::applyWindowFlags() {
  Qt::WindowFlags flags = Qt::Window;
  if (style == NSWindowStyleMaskBorderless) flags |= Qt::FramelessWindowHint;
  // A titled window's frame offers what its style says: a close button only
  // where it closes, a minimize button where it minimizes, a maximize
  // button only where it resizes (its size is fixed otherwise, see
  // syncQtGeometry).
  if (style & NSWindowStyleMaskTitled) {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (style & NSWindowStyleMaskClosable) flags |= Qt::WindowCloseButtonHint;
    if (style & NSWindowStyleMaskMiniaturizable) flags |= Qt::WindowMinimizeButtonHint;
    if (style & NSWindowStyleMaskResizable) flags |= Qt::WindowMaximizeButtonHint;
  }
  if (!hasShadow) flags |= Qt::NoDropShadowWindowHint;
  if (keptAbove()) flags |= Qt::WindowStaysOnTopHint;
  if (level < NSNormalWindowLevel) flags |= Qt::WindowStaysOnBottomHint;
  // An overlay's input shape already says where it takes clicks.
  if (ignoresMouse && !isOverlay) flags |= Qt::WindowTransparentForInput;
  // Only a window without a title stands outside the window manager at the
  // menus' level: a titled one (a panel over a popover) needs its frame, and
  // comes up above the popover anyway (NSWindowX11Stacking.cpp).
  if (isUnmanaged()) flags |= Qt::BypassWindowManagerHint;
  if (parent) flags |= Qt::Tool;
  const Qt::WindowFlags old = widget->windowFlags();
  if (old != flags) {
    QWindow *handle = widget->windowHandle();
    const bool wasVisible = widget->isVisible();
    if (wasVisible && handle && !((old ^ flags) & Qt::BypassWindowManagerHint)) {
      // A shown window takes its new hints where it stands. Qt would unmap it
      // and map it again: the window manager then gives the keyboard to
      // another window, and a popup that becomes its target's child after
      // fading in lost the keyboard and closed.
      widget->overrideWindowFlags(flags);
      handle->setFlags(flags);
      transientParentChanged();
      if ((old ^ flags) & Qt::WindowStaysOnTopHint) keptAboveChanged();
    } else {
      // Whether the window manager sees the window at all changes only with
      // a new mapping; a key window asks for the keyboard again afterwards.
      const bool wasKey = wasVisible && NSApp && NSApp->keyWindow() == q;
      remapping = true;
      widget->setWindowFlags(flags);
      syncQtGeometry();
      if (wasVisible) widget->show();
      remapping = false;
      if (wasKey) widget->activateWindow();
    }
  }
  overlayChanged();
}

// A window above the normal level stands above other programs' windows
// only while the program is active: once the user has gone to another
// program, a window kept above its windows would cover what the user works
// in there (its files, under a chooser of ours), while that program has the
// keys. Unmanaged windows (popovers, title fields) go or step back on their
// own; overlays (a dock) stand beside the others by their kind.
bool NSWindowPrivate::keptAbove() const {
  if (level <= NSNormalWindowLevel) return false;
  return isOverlay || isUnmanaged() || !NSApp || NSApp->isActive();
}

void NSWindowPrivate::syncQtGeometry() {
  const QRect r = appkit::QtRectFromScreenRect(frame).toRect();
  movingFromQt = true;
  // A titled window the user may not resize tells the window manager its
  // size is fixed: no handle to drag, no maximizing into a layout made for
  // one size.
  if ((style & NSWindowStyleMaskTitled) && !(style & NSWindowStyleMaskResizable)) widget->setFixedSize(r.size());
  widget->setGeometry(r);
  movingFromQt = false;
  if (contentView) {
    contentView->d_->syncWidgetGeometry();
  }
}

// The window manager moved or resized the window.
void NSWindowPrivate::frameChangedByQt() {
  if (movingFromQt) return;
  const NSRect now = appkit::ScreenRectFromQtRect(QRectF(widget->geometry()));
  if (NSEqualRects(now, frame)) return;
  const bool resized = !NSEqualSizes(now.size, frame.size);
  NSScreen *oldScreen = q->screen();
  frame = now;
  if (resized && contentView) contentView->setFrameSize(now.size);
  postNotification(resized ? NSWindowDidResizeNotification : NSWindowDidMoveNotification);
  // A window taken to another display, in one step or two (resized where it
  // stood, then moved), hears so once it is there, as from setFrame.
  if (q->screen() != oldScreen) postNotification(NSWindowDidChangeScreenNotification);
}

NSPoint NSWindowPrivate::baseFromWidget(const QWidget *source, const QPointF &position) const {
  const QPointF p = source == widget ? position : source->mapTo(widget, position);
  return NSMakePoint(p.x(), frame.size.height - p.y());
}

void NSWindowPrivate::handleMouse(QMouseEvent *event, QWidget *source) {
  if (event->type() == QEvent::MouseButtonDblClick && event->button() == Qt::NoButton) return;
  NSEvent *e = appkit::MouseEventFromQt(event, q, baseFromWidget(source, event->position()));
  event->accept();
  NSApp->sendEvent(e);
}

void NSWindowPrivate::handleWheel(QWheelEvent *event, QWidget *source) {
  NSEvent *e = appkit::WheelEventFromQt(event, q, baseFromWidget(source, event->position()));
  event->accept();
  NSApp->sendEvent(e);
}

void NSWindowPrivate::handleKey(QKeyEvent *event) {
  const NSPoint base = q->mouseLocationOutsideOfEventStream();
  NSEvent *e = appkit::FlagsChangedEventFromQt(event, q, base);
  if (!e) e = appkit::KeyEventFromQt(event, q, base);
  if (!e) return;
  event->accept();
  NSApp->sendEvent(e);
}

void NSWindowPrivate::pointerLeft() {
  appkit::NotePointerLeft();
  const NSPoint outside = NSMakePoint(-1e9, -1e9);
  NSEvent *e = NSEvent::mouseEventWithType(NSEventTypeMouseMoved, outside, NSEvent::modifierFlagsNow(),
                                           CFClockGetMonotonicTime(), number, nullptr, 0, 0, 0);
  updateTrackingAreas(e);
}

namespace {

void CollectTracking(NSView *view, std::vector<std::pair<NSView *, NSTrackingArea *>> &out) {
  if (view->isHidden()) return;
  for (NSTrackingArea *area : view->trackingAreaList()) out.emplace_back(view, area);
  for (NSView *sub : view->subviewList()) CollectTracking(sub, out);
}

}  // namespace

// Sends entered and exited events for the areas the pointer crossed, and
// moved events to the areas that ask for them.
void NSWindowPrivate::updateTrackingAreas(NSEvent *event) {
  if (!contentView) return;
  std::vector<std::pair<NSView *, NSTrackingArea *>> areas;
  CollectTracking(contentView, areas);
  const bool dragging = event->type() == NSEventTypeLeftMouseDragged ||
                        event->type() == NSEventTypeRightMouseDragged ||
                        event->type() == NSEventTypeOtherMouseDragged;
  for (auto &[view, area] : areas) {
    view->retain();
    area->retain();
    const NSTrackingAreaOptions options = area->options();
    const bool active = (options & NSTrackingActiveAlways) ||
                        ((options & NSTrackingActiveInActiveApp) && NSApp->isActive()) ||
                        ((options & NSTrackingActiveInKeyWindow) && q->isKeyWindow()) ||
                        ((options & NSTrackingActiveWhenFirstResponder) && firstResponder == view);
    const NSRect rect = (options & NSTrackingInVisibleRect) ? view->visibleRect() : area->rect();
    const NSPoint local = view->convertPointFromView(event->locationInWindow(), nullptr);
    const bool inside = active && view->mouseInRect(local, rect);
    const bool reports = !dragging || (options & NSTrackingEnabledDuringMouseDrag);
    NSResponder *owner = area->owner();
    if (inside != area->inside_ && (reports || !inside)) {
      area->inside_ = inside;
      if (owner && (options & NSTrackingMouseEnteredAndExited)) {
        NSEvent *crossing = NSEvent::enterExitEventWithType(
            inside ? NSEventTypeMouseEntered : NSEventTypeMouseExited, event->locationInWindow(),
            event->modifierFlags(), event->timestamp(), number, nullptr, 0, area, nullptr);
        if (inside) {
          owner->mouseEntered(crossing);
        } else {
          owner->mouseExited(crossing);
        }
      }
    } else if (inside && reports && owner && (options & NSTrackingMouseMoved) &&
               event->type() == NSEventTypeMouseMoved) {
      owner->mouseMoved(event);
    }
    area->release();
    view->release();
  }
}

void NSWindowPrivate::postNotification(NSString *name) {
  NSNotification *n = NSNotification::notificationWithNameObject(name, q);
  if (delegate) {
    if (name == NSWindowDidBecomeKeyNotification) delegate->windowDidBecomeKey(n);
    if (name == NSWindowDidResignKeyNotification) delegate->windowDidResignKey(n);
    if (name == NSWindowDidBecomeMainNotification) delegate->windowDidBecomeMain(n);
    if (name == NSWindowDidResignMainNotification) delegate->windowDidResignMain(n);
    if (name == NSWindowWillCloseNotification) delegate->windowWillClose(n);
    if (name == NSWindowDidMoveNotification) delegate->windowDidMove(n);
    if (name == NSWindowDidResizeNotification) delegate->windowDidResize(n);
    if (name == NSWindowDidChangeScreenNotification) delegate->windowDidChangeScreen(n);
  }
  NSNotificationCenter::defaultCenter()->postNotification(n);
}

void NSWindowPrivate::show(bool activate) {
  const bool wasVisible = visible;
  appkit::StackManagedWindowsAboveUnmanagedOnes();
  if (!visible) {
    visible = true;
    syncQtGeometry();
    if (contentView) contentView->setNeedsDisplay(true);
    if (collectionBehavior) {
      widget->winId();
      applyCollectionHints();
    }
    if (activate) {
      widget->show();
    } else {
      widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
      widget->show();
      widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    for (NSWindow *child : children) {
      if (child->d_->visible) child->d_->widget->raise();
    }
  }
  // A window just shown is already in front.
  if (wasVisible) widget->raise();
}

QColor NSWindowPrivate::backgroundColor() const {
  QColor color = opaque ? QColor(236, 236, 236) : QColor(Qt::transparent);
  if (background) {
    CGColorRef c = background->CGColor();
    const size_t n = CGColorGetNumberOfComponents(c);
    const CGFloat *v = CGColorGetComponents(c);
    if (n == 4) color = QColor::fromRgbF(v[0], v[1], v[2], v[3]);
    if (n == 2) color = QColor::fromRgbF(v[0], v[0], v[0], v[1]);
  }
  return color;
}

void NSWindowPrivate::paintBackground(QWidget *w) {
  const QColor color = backgroundColor();
  // A clear window over a backing store with alpha: Qt has cleared what is
  // about to be painted already (an overlay repaints small parts often).
  if (color.alpha() == 0 && w->testAttribute(Qt::WA_TranslucentBackground)) {
    QBackingStore *store = w->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image && static_cast<QImage *>(device)->hasAlphaChannel()) return;
  }
  QPainter painter(w);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // Rectangle by rectangle, each clipped to itself: a fill clipped to a
  // region of several rectangles costs the toolkit a pass over every line
  // the region spans (a thin frame line beside a list made a tall one). The
  // region painted is the engine's, in device pixels.
  const QPaintEngine *engine = painter.paintEngine();
  const QRegion painted = engine ? engine->systemClip() : QRegion();
  if (painted.rectCount() <= 1) {
    painter.fillRect(w->rect(), color);
    return;
  }
  const QTransform toWidget = painter.deviceTransform().inverted();
  for (const QRect &rect : painted) {
    const QRectF area = toWidget.mapRect(QRectF(rect));
    painter.setClipRect(area);
    painter.fillRect(area, color);
  }
}

NSWindowWidget::NSWindowWidget(NSWindowPrivate *window) : window_(window) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
}

namespace {
// Set while the window system's own activation of a window makes it key.
bool gActivatedBySystem = false;
// Set while a window comes up at the program's request, and while a press
// of the user's in a window of the program is handled.
bool gTakesKeyboard = false;

// The windows in the order they last became key, the latest last.
std::vector<NSWindow *> gKeyOrder;

// Before a window of the program that has the keyboard leaves the screen,
// the keyboard is asked for the window it goes back to. Asked only after the
// window went, the request came after the window manager's own choice (it
// sees the window go and hands the keyboard on at once, knowing nothing of
// an unmanaged window such as a popover): a window of another program got
// the keys meant for the popover. Every top-level window counts, the
// toolkit's dialogs (alerts, file choosers) too; menus give the keyboard
// back themselves.
class KeyboardReturn : public QObject {
 public:
  static void Install() {
    static KeyboardReturn *hook = nullptr;
    if (hook || !qApp) return;
    hook = new KeyboardReturn;
    qApp->installEventFilter(hook);
  }

 protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() != QEvent::Show) return false;
    auto *window = qobject_cast<QWindow *>(object);
    if (!window || !window->isTopLevel() || window->property(kWatched).toBool()) return false;
    window->setProperty(kWatched, true);
    // The signal comes before the window leaves the screen.
    connect(window, &QWindow::visibleChanged, this, [window](bool visible) {
      if (!visible) Leaving(window);
    });
    return false;
  }

 private:
  static constexpr const char *kWatched = "appkitKeyboardReturn";

  static void Leaving(QWindow *window) {
    if (window->type() == Qt::Popup || window->type() == Qt::ToolTip) return;
    if (QGuiApplication::focusWindow() != window || !NSWindowPrivate::asksForKeyboard()) return;
    NSWindowPrivate::returnKeyboard(window);
  }
};
}  // namespace

bool appkit::IsWorkingWindow(const QWidget *window) {
  if (!window || !window->isWindow()) return false;
  const Qt::WindowType type = window->windowType();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
  if (window->windowFlags() & (Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus)) return false;
  if (auto *own = dynamic_cast<const NSWindowWidget *>(window))
    return !own->nsWindow()->isOverlay() && own->nsWindow()->canBecomeKeyWindow();
  return true;
}

void appkit::StandAboveOwnWindows(QWidget *dialog) {
  // Over the window the user works in, as its transient: the window manager
  // keeps it above that window (in that window's layer, a floating one's
  // too), never above another program's windows, which the user may go to
  // while it waits. Above an unmanaged window (a popover) it comes up anyway.
  if (!dialog) return;
  NSWindow *owner = nullptr;
  if (NSApp) {
    auto managed = [](NSWindow *w) {
      auto *widget = static_cast<QWidget *>(w->platformWidget());
      return w->isVisible() && widget && appkit::IsWorkingWindow(widget) &&
             !(widget->windowFlags() & Qt::BypassWindowManagerHint);
    };
    if (NSWindow *key = NSApp->keyWindow(); key && managed(key)) owner = key;
    // Else the highest of the program's shown windows (a floating one, such
    // as the welcome window, stands above the rest).
    NSArray *windows = NSApp->windows();
    for (NSUInteger i = 0; !owner && windows && i < windows->count(); ++i) {
      auto *w = static_cast<NSWindow *>(windows->objectAtIndex(i));
      if (managed(w) && (!owner || w->level() > owner->level())) owner = w;
    }
  }
  if (!owner) return;
  auto *widget = static_cast<QWidget *>(owner->platformWidget());
  dialog->winId();
  if (QWindow *handle = dialog->windowHandle()) handle->setTransientParent(widget->windowHandle());
}

void NSWindowPrivate::programActivityChanged() {
  NSArray *windows = NSApp ? NSApp->windows() : nullptr;
  for (NSUInteger i = 0; windows && i < windows->count(); ++i)
    static_cast<NSWindow *>(windows->objectAtIndex(i))->d_->applyWindowFlags();
}

// A window made key asks for the keyboard while the program is active (it
// has the keyboard, or the keyboard rests nowhere), as it comes up at the
// program's request, and for the user's press in it. Otherwise the user works
// in another program, and the keyboard stays there.
bool NSWindowPrivate::asksForKeyboard() {
  return gTakesKeyboard || !NSApp || (NSApp->isActive() && !appkit::ApplicationResigning());
}

void NSWindowPrivate::keyboardCameBack() {
  if (NSApp) NSApp->setActive(true);
}

void NSWindowPrivate::returnKeyboard(const QWindow *leaving) {
  if (NSWindow *next = keyboardReturn(leaving)) next->d_->requestKeyboard();
}

bool NSWindowPrivate::hasKeyboard() const { return appkit::HasKeyboard(widget->windowHandle()); }

void NSWindowPrivate::requestKeyboard() {
  // Asked of the window itself: the widget asks only while the toolkit takes
  // the window for inactive, and it hears of a loss of the keyboard a moment
  // late (it waits for a gain that may follow).
  if (QWindow *handle = widget->windowHandle())
    handle->requestActivate();
  else
    widget->activateWindow();
}

NSWindow *NSWindowPrivate::keyboardReturn(const QWindow *leaving) {
  for (auto it = gKeyOrder.rbegin(); it != gKeyOrder.rend(); ++it) {
    NSWindow *w = *it;
    // A dock's window made key by a click on its item is no place to type.
    if (w->d_->visible && !w->d_->closing && !w->d_->remapping && w->d_->widget->windowHandle() != leaving &&
        w->canBecomeKeyWindow() && !w->d_->isDockKind())
      return w;
  }
  return nullptr;
}

bool NSWindowWidget::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      // The system made the window active: it becomes key without asking for
      // the activation again. The server reports focus changes after the
      // requests that caused them, so answering a late report of an earlier
      // window with a new request handed the focus back and forth between two
      // windows for as long as both stood.
      if (window_->q->canBecomeKeyWindow()) {
        gActivatedBySystem = true;
        window_->q->makeKeyWindow();
        gActivatedBySystem = false;
      }
      if (NSApp) NSApp->setActive(true);
      break;
    case QEvent::WindowDeactivate:
      // Qt deactivates a window it maps again for new hints; it stays key.
      if (window_->remapping) break;
      if (NSApp && NSApp->keyWindow() == window_->q) NSApp->setKeyWindow(nullptr);
      break;
    case QEvent::Leave:
      window_->pointerLeft();
      break;
    case QEvent::Enter:
      // A window that comes to lie under a pointer at rest (shown there, or
      // uncovered when a window over it closes) gets only this from the
      // server, no motion: it counts as a move to where the pointer entered.
      // A held button means a grab, whose motions come anyway.
      if (QGuiApplication::mouseButtons() == Qt::NoButton) {
        const auto *enter = static_cast<QEnterEvent *>(event);
        QMouseEvent moved(QEvent::MouseMove, enter->position(), enter->scenePosition(), enter->globalPosition(),
                          Qt::NoButton, Qt::NoButton, QGuiApplication::keyboardModifiers());
        window_->handleMouse(&moved, this);
      }
      break;
    case QEvent::ShortcutOverride:
      // Keys reach the first responder before any shortcut sees them.
      event->accept();
      return true;
    case QEvent::UpdateRequest:
      // Held while flushing is disabled; flushWindowIfNeeded asks again.
      if (window_->flushDisabled > 0) {
        window_->flushHeld = true;
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void NSWindowWidget::paintEvent(QPaintEvent *) { window_->paintBackground(this); }
void NSWindowWidget::mousePressEvent(QMouseEvent *event) { window_->handleMouse(event, this); }
void NSWindowWidget::mouseReleaseEvent(QMouseEvent *event) { window_->handleMouse(event, this); }
void NSWindowWidget::mouseDoubleClickEvent(QMouseEvent *event) { window_->handleMouse(event, this); }
void NSWindowWidget::mouseMoveEvent(QMouseEvent *event) { window_->handleMouse(event, this); }
void NSWindowWidget::wheelEvent(QWheelEvent *event) { window_->handleWheel(event, this); }
void NSWindowWidget::keyPressEvent(QKeyEvent *event) { window_->handleKey(event); }
void NSWindowWidget::keyReleaseEvent(QKeyEvent *event) { window_->handleKey(event); }
void NSWindowWidget::moveEvent(QMoveEvent *) { window_->frameChangedByQt(); }
void NSWindowWidget::resizeEvent(QResizeEvent *) { window_->frameChangedByQt(); }

void NSWindowWidget::closeEvent(QCloseEvent *event) {
  // The window manager's close button goes through performClose; our own
  // close has already decided.
  if (!window_->closing) {
    event->ignore();
    window_->q->performClose(nullptr);
  }
}

// NSWindow ---------------------------------------------------------------

namespace {

// The heads-up look: every control of the window draws light on dark.
void ApplyHUDPalette(QWidget *widget) {
  QPalette palette = widget->palette();
  const QColor ground(38, 38, 40), field(58, 58, 62), text(235, 235, 235), muted(140, 140, 140);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, ground);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, field);
    palette.setColor(group, QPalette::AlternateBase, ground);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, field);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::PlaceholderText, muted);
  }
  palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
  palette.setColor(QPalette::Disabled, QPalette::Text, muted);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
  widget->setPalette(palette);
}

}  // namespace

NSWindow::NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType, bool)
    : d_(std::make_unique<NSWindowPrivate>(this)) {
  NSApplication::sharedApplication();
  KeyboardReturn::Install();
  d_->frame = CGRectStandardize(contentRect);
  d_->style = style;
  d_->number = NextWindowNumber();
  d_->widget = new NSWindowWidget(d_.get());
  d_->applyWindowFlags();
  d_->syncQtGeometry();
  NSView *content = new NSView(NSMakeRect(0, 0, d_->frame.size.width, d_->frame.size.height));
  content->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  setContentView(content);
  content->release();
  if (style & NSWindowStyleMaskHUDWindow) {
    ApplyHUDPalette(d_->widget);
    setBackgroundColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(38 / 255.0, 38 / 255.0, 40 / 255.0, 1));
  }
  NSApp->addWindow(this);
}

NSWindow::~NSWindow() {
  std::erase(gKeyOrder, this);
  if (representedURL_) representedURL_->release();
  if (NSApp) NSApp->removeWindow(this);
  if (d_->parent) d_->parent->removeChildWindow(this);
  for (NSWindow *child : std::vector<NSWindow *>(d_->children)) removeChildWindow(child);
  if (d_->mouseDownView) d_->mouseDownView->release();
  if (d_->contentView) {
    d_->contentView->d_->setWindow(nullptr);
    d_->contentView->setNextResponder(nullptr);
    if (QWidget *w = static_cast<QWidget *>(d_->contentView->platformWidget())) w->setParent(nullptr);
    d_->contentView->release();
  }
  if (d_->title) d_->title->release();
  if (d_->background) d_->background->release();
  delete d_->widget;
}

NSWindow *NSWindow::windowWithNumber(NSInteger number) {
  return NSApp ? NSApp->windowWithWindowNumber(number) : nullptr;
}

NSInteger NSWindow::windowNumber() const { return d_->number; }
NSWindowStyleMask NSWindow::styleMask() const { return d_->style; }
void NSWindow::setRepresentedURL(NSURL *url) {
  if (url) url->retain();
  if (representedURL_) representedURL_->release();
  representedURL_ = url;
}

NSString *NSWindow::title() const { return d_->title ? d_->title : NSString::string(); }

void NSWindow::setTitle(const NSString *title) {
  NSString *copy = title ? title->copy() : nullptr;
  if (d_->title) d_->title->release();
  d_->title = copy;
  d_->widget->setWindowTitle(QString::fromUtf8(copy ? copy->UTF8String() : ""));
}

NSView *NSWindow::contentView() const { return d_->contentView; }

void NSWindow::setContentView(NSView *view) {
  if (view == d_->contentView) return;
  if (view) {
    view->retain();
    view->removeFromSuperview();
  }
  if (NSView *old = d_->contentView) {
    old->d_->setWindow(nullptr);
    old->setNextResponder(nullptr);
    if (QWidget *w = static_cast<QWidget *>(old->platformWidget())) {
      w->hide();
      w->setParent(nullptr);
    }
    d_->contentView = nullptr;
    old->release();
  }
  d_->contentView = view;
  if (!view) return;
  view->setFrame(NSMakeRect(0, 0, d_->frame.size.width, d_->frame.size.height));
  view->setNextResponder(this);
  view->d_->setWindow(this);
  view->d_->attachWidget();
}

NSRect NSWindow::frame() const { return d_->frame; }

void NSWindow::setFrame(NSRect frame, bool display) {
  const NSRect old = d_->frame;
  const NSRect f = CGRectStandardize(frame);
  if (NSEqualRects(old, f)) return;
  NSScreen *oldScreen = screen();
  d_->frame = f;
  d_->syncQtGeometry();
  const bool resized = !NSEqualSizes(old.size, f.size);
  if (resized && d_->contentView) d_->contentView->setFrameSize(f.size);
  // Children keep their place relative to the parent.
  const CGFloat dx = f.origin.x - old.origin.x, dy = f.origin.y - old.origin.y;
  if (dx != 0 || dy != 0) {
    for (NSWindow *child : d_->children) {
      NSRect c = child->frame();
      c.origin.x += dx;
      c.origin.y += dy;
      child->setFrame(c, false);
    }
  }
  if (display) displayIfNeeded();
  d_->postNotification(resized ? NSWindowDidResizeNotification : NSWindowDidMoveNotification);
  if (screen() != oldScreen) d_->postNotification(NSWindowDidChangeScreenNotification);
}

void NSWindow::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, d_->frame.size}, false); }

void NSWindow::setFrameTopLeftPoint(NSPoint point) {
  setFrameOrigin(NSMakePoint(point.x, point.y - d_->frame.size.height));
}

void NSWindow::setContentSize(NSSize size) {
  // The top edge stays where it is, as on the original platform.
  setFrame(NSMakeRect(d_->frame.origin.x, NSMaxY(d_->frame) - size.height, size.width, size.height), true);
}

NSSize NSWindow::minSize() const {
  const QSize s = d_->widget->minimumSize();
  return NSMakeSize(s.width(), s.height());
}

void NSWindow::setMinSize(NSSize size) {
  d_->widget->setMinimumSize(int(std::max<CGFloat>(0, size.width)), int(std::max<CGFloat>(0, size.height)));
}

NSSize NSWindow::maxSize() const {
  const QSize s = d_->widget->maximumSize();
  return NSMakeSize(s.width() >= QWIDGETSIZE_MAX ? std::numeric_limits<CGFloat>::max() : s.width(),
                    s.height() >= QWIDGETSIZE_MAX ? std::numeric_limits<CGFloat>::max() : s.height());
}

void NSWindow::setMaxSize(NSSize size) {
  auto limit = [](CGFloat v) { return v >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : int(std::max<CGFloat>(0, v)); };
  d_->widget->setMaximumSize(limit(size.width), limit(size.height));
}

void NSWindow::center() {
  NSScreen *on = screen() ? screen() : NSScreen::mainScreen();
  if (!on) return;
  const NSRect area = on->visibleFrame();
  const NSRect f = d_->frame;
  // A third of the free height lies above, two thirds below.
  const CGFloat x = NSMinX(area) + std::floor((area.size.width - f.size.width) / 2);
  const CGFloat y = NSMinY(area) + std::floor((area.size.height - f.size.height) * 2 / 3);
  setFrameOrigin(NSMakePoint(x, y));
}

NSScreen *NSWindow::screen() const {
  NSScreen *best = nullptr;
  CGFloat bestArea = 0, bestScreenArea = 0;
  for (NSObject *object : *NSScreen::screens()) {
    auto *s = static_cast<NSScreen *>(object);
    const NSRect frame = s->frame();
    const NSRect overlap = CGRectIntersection(frame, d_->frame);
    const CGFloat area = CGRectIsNull(overlap) ? 0 : overlap.size.width * overlap.size.height;
    const CGFloat screenArea = frame.size.width * frame.size.height;
    // Displays may overlap (one laid over the whole screen, others over its
    // parts): of those the window covers as much of, the one it fills most,
    // whatever their order.
    if (area > bestArea || (area > 0 && area == bestArea && screenArea < bestScreenArea)) {
      best = s;
      bestArea = area;
      bestScreenArea = screenArea;
    }
  }
  return best;
}

CGFloat NSWindow::backingScaleFactor() const {
  if (NSScreen *s = screen()) return s->backingScaleFactor();
  QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? primary->devicePixelRatio() : 1;
}

NSRect NSWindow::convertRectToScreen(NSRect rect) const {
  return NSOffsetRect(CGRectStandardize(rect), d_->frame.origin.x, d_->frame.origin.y);
}

NSRect NSWindow::convertRectFromScreen(NSRect rect) const {
  return NSOffsetRect(CGRectStandardize(rect), -d_->frame.origin.x, -d_->frame.origin.y);
}

NSPoint NSWindow::convertPointToScreen(NSPoint p) const {
  return NSMakePoint(p.x + d_->frame.origin.x, p.y + d_->frame.origin.y);
}

NSPoint NSWindow::convertPointFromScreen(NSPoint p) const {
  return NSMakePoint(p.x - d_->frame.origin.x, p.y - d_->frame.origin.y);
}

NSPoint NSWindow::mouseLocationOutsideOfEventStream() const { return convertPointFromScreen(appkit::PointerLocationNow()); }

bool NSWindow::isOpaque() const { return d_->opaque; }

void NSWindow::setOpaque(bool opaque) {
  if (d_->opaque == opaque) return;
  d_->opaque = opaque;
  // Qt decides on an alpha channel when the native window is made.
  const bool wasVisible = d_->widget->isVisible();
  if (wasVisible) d_->widget->hide();
  d_->widget->setAttribute(Qt::WA_TranslucentBackground, !opaque);
  if (wasVisible) d_->widget->show();
  d_->widget->update();
}

NSColor *NSWindow::backgroundColor() const { return d_->background; }

void NSWindow::setBackgroundColor(NSColor *color) {
  if (color) color->retain();
  if (d_->background) d_->background->release();
  d_->background = color;
  d_->widget->update();
}

bool NSWindow::hasShadow() const { return d_->hasShadow; }

void NSWindow::setHasShadow(bool flag) {
  d_->hasShadow = flag;
  d_->applyWindowFlags();
}

CGFloat NSWindow::alphaValue() const { return d_->alpha; }

void NSWindow::setAlphaValue(CGFloat alpha) {
  d_->alpha = std::clamp<CGFloat>(alpha, 0, 1);
  d_->widget->setWindowOpacity(d_->alpha);
  d_->overlayChanged();
}

NSWindowLevel NSWindow::level() const { return d_->level; }

void NSWindow::setLevel(NSWindowLevel level) {
  d_->level = level;
  d_->applyWindowFlags();
}

bool NSWindow::ignoresMouseEvents() const { return d_->ignoresMouse; }

void NSWindow::setIgnoresMouseEvents(bool flag) {
  d_->ignoresMouse = flag;
  d_->applyWindowFlags();
}

bool NSWindow::acceptsMouseMovedEvents() const { return d_->acceptsMouseMoved; }
void NSWindow::setAcceptsMouseMovedEvents(bool flag) { d_->acceptsMouseMoved = flag; }
bool NSWindow::isReleasedWhenClosed() const { return d_->releasedWhenClosed; }
void NSWindow::setReleasedWhenClosed(bool flag) { d_->releasedWhenClosed = flag; }
NSWindowCollectionBehavior NSWindow::collectionBehavior() const { return d_->collectionBehavior; }

void NSWindow::setCollectionBehavior(NSWindowCollectionBehavior behavior) {
  if (d_->collectionBehavior == behavior) return;
  d_->collectionBehavior = behavior;
  d_->applyCollectionHints();
}

bool NSWindow::isMovableByWindowBackground() const { return d_->movableByBackground; }
void NSWindow::setMovableByWindowBackground(bool flag) { d_->movableByBackground = flag; }

void NSWindow::mouseDown(NSEvent *event) {
  if (d_->movableByBackground && startSystemMove()) return;
  NSResponder::mouseDown(event);
}

namespace {

// The shown, enabled button under the view that the key clicks.
NSButton *ButtonForKey(NSView *view, const NSString *key) {
  if (!view || view->isHidden()) return nullptr;
  if (auto *button = dynamic_cast<NSButton *>(view))
    if (button->isEnabled() && button->keyEquivalent() && button->keyEquivalent()->isEqualToString(key)) return button;
  NSArray *subviews = view->subviews();
  for (NSUInteger i = 0; subviews && i < subviews->count(); ++i)
    if (NSButton *found = ButtonForKey(static_cast<NSView *>(subviews->objectAtIndex(i)), key)) return found;
  return nullptr;
}

}  // namespace

void NSWindow::keyDown(NSEvent *event) {
  constexpr NSEventModifierFlags kHeld = NSEventModifierFlagCommand | NSEventModifierFlagOption |
                                         NSEventModifierFlagControl | NSEventModifierFlagShift;
  // Return and Enter click the default button, Escape the one it names.
  if ((event->modifierFlags() & kHeld) == 0) {
    const unsigned short code = event->keyCode();
    const char *equivalent = code == kReturnKeyCode || code == kEnterKeyCode ? "\r" : code == kEscapeKeyCode ? "\x1b" : nullptr;
    if (NSButton *button = equivalent ? ButtonForKey(contentView(), NSSTR(equivalent)) : nullptr) {
      button->performClick(nullptr);
      return;
    }
  }
  NSString *key = event->charactersIgnoringModifiers();
  const bool closeKey = (event->modifierFlags() & kHeld) == NSEventModifierFlagCommand && key &&
                        key->lowercaseString()->isEqualToString(NSString::stringWithUTF8String("w"));
  const bool closable = (d_->style & NSWindowStyleMaskTitled) && (d_->style & NSWindowStyleMaskClosable);
  if (closeKey && closable && !(NSApp && NSApp->modalWindow() == this)) {
    performClose(nullptr);
    return;
  }
  NSResponder::keyDown(event);
}

namespace {

// Where the left button went down, in Qt's global coordinates, while this
// window handles that press (or a drag after it).
std::optional<QPoint> PressPoint(const NSWindow *window) {
  NSEvent *event = NSApp ? NSApp->currentEvent() : nullptr;
  if (!event || event->window() != window) return std::nullopt;
  if (event->type() != NSEventTypeLeftMouseDown && event->type() != NSEventTypeLeftMouseDragged) return std::nullopt;
  const NSRect frame = window->frame();
  const NSPoint local = event->locationInWindow();
  return appkit::QtPointFromScreenPoint(NSMakePoint(NSMinX(frame) + local.x, NSMinY(frame) + local.y)).toPoint();
}

}  // namespace

bool NSWindow::startSystemMove() {
  const std::optional<QPoint> press = PressPoint(this);
  if (d_->startMoveResize(8, press ? &*press : nullptr)) return true;
  QWindow *handle = d_->widget->windowHandle();
  return d_->visible && handle && QGuiApplication::platformName() != "xcb" && handle->startSystemMove();
}

bool NSWindow::startSystemResize(NSWindowResizeEdges edges) {
  QWindow *handle = d_->widget->windowHandle();
  Qt::Edges qtEdges;
  if (edges & NSWindowResizeEdgeLeft) qtEdges |= Qt::LeftEdge;
  if (edges & NSWindowResizeEdgeTop) qtEdges |= Qt::TopEdge;
  if (edges & NSWindowResizeEdgeRight) qtEdges |= Qt::RightEdge;
  if (edges & NSWindowResizeEdgeBottom) qtEdges |= Qt::BottomEdge;
  if (!qtEdges) return false;
  // _NET_WM_MOVERESIZE's numbering: from the top left corner clockwise.
  const bool top = qtEdges & Qt::TopEdge, bottom = qtEdges & Qt::BottomEdge;
  const bool left = qtEdges & Qt::LeftEdge, right = qtEdges & Qt::RightEdge;
  const uint32_t direction = top ? (left ? 0 : right ? 2 : 1) : bottom ? (left ? 6 : right ? 4 : 5) : left ? 7 : 3;
  const std::optional<QPoint> press = PressPoint(this);
  if (d_->startMoveResize(direction, press ? &*press : nullptr)) return true;
  return d_->visible && handle && QGuiApplication::platformName() != "xcb" && handle->startSystemResize(qtEdges);
}

void NSWindow::miniaturize(NSObject *) {
  if (d_->visible) d_->widget->showMinimized();
}

bool NSWindow::isMiniaturized() const { return d_->widget->isMinimized(); }

void NSWindow::zoom(NSObject *) {
  if (isZoomed()) {
    const NSRect back = d_->unzoomedFrame;
    d_->unzoomedFrame = NSZeroRect;
    setFrame(back, true);
    return;
  }
  NSScreen *on = screen() ? screen() : NSScreen::mainScreen();
  if (!on) return;
  const NSRect before = d_->frame;
  setFrame(on->visibleFrame(), true);
  d_->unzoomedFrame = before;
}

bool NSWindow::isZoomed() const { return !NSIsEmptyRect(d_->unzoomedFrame); }

bool NSWindow::hidesOnDeactivate() const { return d_->hidesOnDeactivate; }
void NSWindow::setHidesOnDeactivate(bool flag) { d_->hidesOnDeactivate = flag; }

bool NSWindow::isVisible() const { return d_->visible; }

void NSWindow::makeKeyAndOrderFront(NSObject *) {
  // A window that cannot become key shows without taking the keyboard (the
  // window manager would otherwise focus it as it maps).
  const bool comingUp = !d_->visible;
  d_->show(canBecomeKeyWindow());
  if (canBecomeKeyWindow()) {
    const bool taking = gTakesKeyboard;
    gTakesKeyboard = taking || comingUp;
    makeKeyWindow();
    gTakesKeyboard = taking;
  }
  if (canBecomeMainWindow()) makeMainWindow();
}

void NSWindow::orderFront(NSObject *) { d_->show(false); }
void NSWindow::orderFrontRegardless() { d_->show(false); }

void NSWindow::orderBack(NSObject *) {
  d_->show(false);
  d_->widget->lower();
  // Nothing of this program may follow to send the request on (a popover
  // stepping back as the keyboard goes to another program's window).
  appkit::FlushWindowRequests();
}

void NSWindow::orderOut(NSObject *) {
  if (!d_->visible) return;
  // Read before hiding: Qt deactivates a window as it hides it.
  const bool wasKey = NSApp->keyWindow() == this;
  d_->visible = false;
  d_->widget->hide();
  for (NSWindow *child : d_->children) child->orderOut(nullptr);
  if (NSApp->keyWindow() == this) NSApp->setKeyWindow(nullptr);
  if (NSApp->mainWindow() == this) NSApp->setMainWindow(nullptr);
  // The keyboard goes back to the window of the program that had it before,
  // as a user expects when a panel or a document window goes away; without a
  // window manager nothing else would give it to any window.
  if (wasKey && !NSApp->keyWindow() && NSWindowPrivate::asksForKeyboard())
    if (NSWindow *next = NSWindowPrivate::keyboardReturn(d_->widget->windowHandle())) next->makeKeyWindow();
}

void NSWindow::orderWindowRelativeTo(NSWindowOrderingMode place, NSInteger otherWindowNumber) {
  if (place == NSWindowOut) {
    orderOut(nullptr);
    return;
  }
  d_->show(false);
  NSWindow *other = windowWithNumber(otherWindowNumber);
  if (place == NSWindowBelow) {
    if (other) {
      d_->widget->stackUnder(other->d_->widget);
    } else {
      d_->widget->lower();
    }
  }
}

bool NSWindow::isKeyWindow() const { return NSApp && NSApp->keyWindow() == this; }
bool NSWindow::isMainWindow() const { return NSApp && NSApp->mainWindow() == this; }

// Borderless windows do not become key on the original platform unless a
// subclass says so.
bool NSWindow::canBecomeKeyWindow() const { return d_->style != NSWindowStyleMaskBorderless; }
bool NSWindow::canBecomeMainWindow() const { return d_->visible && d_->style != NSWindowStyleMaskBorderless; }

void NSWindow::makeKeyWindow() {
  if (!canBecomeKeyWindow()) return;
  appkit::HoldKeyboardInUnmanagedKeyWindows();
  NSApp->setKeyWindow(this);
  std::erase(gKeyOrder, this);
  gKeyOrder.push_back(this);
  if (d_->visible) {
    if (!gActivatedBySystem && NSWindowPrivate::asksForKeyboard()) d_->requestKeyboard();
    // Keys go to the first responder: a control of the toolkit (a text view)
    // takes them itself, every other responder through the window.
    QWidget *target = d_->widget;
    if (auto *view = dynamic_cast<NSView *>(d_->firstResponder)) {
      auto *control = static_cast<QWidget *>(view->platformWidget());
      if (control && control->focusPolicy() != Qt::NoFocus && control->window() == d_->widget) target = control;
    }
    target->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void NSWindow::makeMainWindow() {
  if (canBecomeMainWindow()) NSApp->setMainWindow(this);
}

void NSWindow::becomeKeyWindow() { d_->postNotification(NSWindowDidBecomeKeyNotification); }
void NSWindow::resignKeyWindow() { d_->postNotification(NSWindowDidResignKeyNotification); }
void NSWindow::becomeMainWindow() { d_->postNotification(NSWindowDidBecomeMainNotification); }
void NSWindow::resignMainWindow() { d_->postNotification(NSWindowDidResignMainNotification); }

NSResponder *NSWindow::firstResponder() const {
  return d_->firstResponder ? d_->firstResponder : const_cast<NSWindow *>(this);
}

bool NSWindow::makeFirstResponder(NSResponder *responder) {
  NSResponder *current = d_->firstResponder;
  if (responder == this) responder = nullptr;
  if (current == responder) return true;
  if (current && !current->resignFirstResponder()) return false;
  d_->firstResponder = nullptr;
  if (responder && (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder())) return false;
  d_->firstResponder = responder;
  return true;
}

void NSWindow::addChildWindow(NSWindow *child, NSWindowOrderingMode place) {
  if (!child || child == this || child->d_->parent == this) return;
  if (child->d_->parent) child->d_->parent->removeChildWindow(child);
  child->d_->parent = this;
  d_->children.push_back(child);
  child->d_->applyWindowFlags();
  if (d_->visible) {
    child->d_->show(false);
    if (place == NSWindowBelow) child->d_->widget->stackUnder(d_->widget);
  }
}

void NSWindow::removeChildWindow(NSWindow *child) {
  auto &list = d_->children;
  auto it = std::find(list.begin(), list.end(), child);
  if (it == list.end()) return;
  list.erase(it);
  child->d_->parent = nullptr;
  child->d_->applyWindowFlags();
}

NSArray *NSWindow::childWindows() const {
  return appkit::ArrayOf(d_->children);
}

NSWindow *NSWindow::parentWindow() const { return d_->parent; }

void NSWindow::performClose(NSObject *) {
  if (d_->delegate) {
    if (auto answer = d_->delegate->windowShouldClose(this); answer && !*answer) return;
  }
  close();
}

void NSWindow::close() {
  if (d_->closing) return;
  d_->closing = true;
  retain();
  d_->postNotification(NSWindowWillCloseNotification);
  for (NSWindow *child : std::vector<NSWindow *>(d_->children)) removeChildWindow(child);
  if (d_->parent) d_->parent->removeChildWindow(this);
  orderOut(nullptr);
  d_->closing = false;
  const bool releaseNow = d_->releasedWhenClosed;
  release();
  if (releaseNow) release();
}

NSWindowDelegate *NSWindow::delegate() const { return d_->delegate; }
void NSWindow::setDelegate(NSWindowDelegate *delegate) { d_->delegate = delegate; }
NSWindowController *NSWindow::windowController() const { return d_->windowController; }
void NSWindow::setWindowController(NSWindowController *controller) { d_->windowController = controller; }

NSView *NSWindow::mouseDownView() const { return d_->mouseDownView; }

void NSWindow::sendEvent(NSEvent *event) {
  NSView *content = d_->contentView;
  if (!content) return;
  const NSEventType type = event->type();
  auto hit = [&]() { return content->hitTest(event->locationInWindow()); };
  auto setDownView = [&](NSView *view) {
    if (view) view->retain();
    if (d_->mouseDownView) d_->mouseDownView->release();
    d_->mouseDownView = view;
  };
  switch (type) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown: {
      // A press starts a gesture of its own: the view that took the last one
      // (whose release a drag or a menu may have taken) hears nothing of it,
      // also when this press reaches no view.
      setDownView(nullptr);
      NSView *view = hit();
      if (!view) return;
      // A click that makes the window key reaches the view only when it
      // accepts the first mouse. A key window that lost the keyboard to
      // another program (no window manager gives an unmanaged window its
      // keyboard back) asks for it again.
      const bool taking = gTakesKeyboard;
      gTakesKeyboard = true;
      if (canBecomeKeyWindow() && !isKeyWindow()) {
        makeKeyWindow();
        gTakesKeyboard = taking;
        if (!view->acceptsFirstMouse(event)) return;
      } else if (canBecomeKeyWindow() && !d_->hasKeyboard()) {
        makeKeyWindow();
      }
      gTakesKeyboard = taking;
      setDownView(view);
      if (type == NSEventTypeLeftMouseDown && view != d_->firstResponder && view->acceptsFirstResponder()) {
        makeFirstResponder(view);
      }
      if (type == NSEventTypeLeftMouseDown) view->mouseDown(event);
      if (type == NSEventTypeRightMouseDown) view->rightMouseDown(event);
      if (type == NSEventTypeOtherMouseDown) view->otherMouseDown(event);
      break;
    }
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged: {
      NSView *view = d_->mouseDownView ? d_->mouseDownView : hit();
      if (view) {
        view->retain();
        if (type == NSEventTypeLeftMouseDragged) view->mouseDragged(event);
        if (type == NSEventTypeRightMouseDragged) view->rightMouseDragged(event);
        if (type == NSEventTypeOtherMouseDragged) view->otherMouseDragged(event);
        view->release();
      }
      d_->updateTrackingAreas(event);
      break;
    }
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp: {
      NSView *view = d_->mouseDownView ? d_->mouseDownView : hit();
      if (view) {
        view->retain();
        if (type == NSEventTypeLeftMouseUp) view->mouseUp(event);
        if (type == NSEventTypeRightMouseUp) view->rightMouseUp(event);
        if (type == NSEventTypeOtherMouseUp) view->otherMouseUp(event);
        view->release();
      }
      if (NSEvent::pressedMouseButtons() == 0) setDownView(nullptr);
      break;
    }
    case NSEventTypeMouseMoved:
      if (d_->acceptsMouseMoved) {
        if (NSView *view = hit()) view->mouseMoved(event);
      }
      d_->updateTrackingAreas(event);
      break;
    case NSEventTypeScrollWheel:
      if (NSView *view = hit()) view->scrollWheel(event);
      break;
    case NSEventTypeKeyDown:
      firstResponder()->keyDown(event);
      break;
    case NSEventTypeKeyUp:
      firstResponder()->keyUp(event);
      break;
    case NSEventTypeFlagsChanged:
      firstResponder()->flagsChanged(event);
      break;
    case NSEventTypeMouseEntered:
      if (NSTrackingArea *area = event->trackingArea(); area && area->owner()) area->owner()->mouseEntered(event);
      break;
    case NSEventTypeMouseExited:
      if (NSTrackingArea *area = event->trackingArea(); area && area->owner()) area->owner()->mouseExited(event);
      break;
    default:
      break;
  }
}

void NSWindow::display() {
  if (d_->contentView) d_->contentView->display();
}

void NSWindow::displayIfNeeded() {
  if (d_->contentView) d_->contentView->displayIfNeeded();
}

void NSWindow::setViewsNeedDisplay(bool flag) {
  if (flag && d_->contentView) d_->contentView->setNeedsDisplay(true);
}

void NSWindow::disableFlushWindow() { ++d_->flushDisabled; }

void NSWindow::enableFlushWindow() {
  if (d_->flushDisabled > 0) --d_->flushDisabled;
}

bool NSWindow::isFlushWindowDisabled() const { return d_->flushDisabled > 0; }

void NSWindow::flushWindowIfNeeded() {
  if (d_->flushDisabled > 0 || !d_->flushHeld) return;
  d_->flushHeld = false;
  // Qt asks no further repaint while the one it asked for is unanswered.
  QCoreApplication::postEvent(d_->widget, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

CGImageRef NSWindowTestAccess::CopyWindowImage(NSWindow *window) {
  window->displayIfNeeded();
  auto *image = new QImage(window->d_->widget->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied));
  if (image->isNull()) {
    delete image;
    return nullptr;
  }
  CGDataProviderRef provider = CGDataProviderCreateWithData(
      image, image->constBits(), image->sizeInBytes(),
      [](void *info, const void *, size_t) { delete static_cast<QImage *>(info); });
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef result = CGImageCreate(image->width(), image->height(), 8, 32, image->bytesPerLine(), space,
                                    kCGImageAlphaPremultipliedLast, provider, nullptr, false,
                                    kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  return result;
}

uintptr_t NSWindow::platformWindowID() const {
  return d_->widget->windowHandle() ? uintptr_t(d_->widget->winId()) : 0;
}

void *NSWindow::platformWidget() const { return d_->widget; }
