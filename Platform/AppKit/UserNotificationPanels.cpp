#include <AppKit/UserNotificationPanels.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/NSRunLoop.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "Private/AppKitQt.h"

namespace {

QString Text(CFDictionaryRef dictionary, CFStringRef key) {
  CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return QString();
  CFStringRef text = static_cast<CFStringRef>(value);
  const CFIndex length = CFStringGetLength(text);
  QString result(int(length), Qt::Uninitialized);
  CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar *>(result.data()));
  return result;
}

QString IconPath(CFDictionaryRef dictionary) {
  CFTypeRef value = CFDictionaryGetValue(dictionary, kCFUserNotificationIconURLKey);
  if (!value || CFGetTypeID(value) != CFURLGetTypeID()) return QString();
  UInt8 path[4096];
  if (!CFURLGetFileSystemRepresentation(static_cast<CFURLRef>(value), true, path, sizeof path)) return QString();
  return QString::fromUtf8(reinterpret_cast<const char *>(path));
}

QMessageBox::Icon IconOfLevel(CFOptionFlags flags) {
  switch (flags & 3) {
    case kCFUserNotificationStopAlertLevel: return QMessageBox::Critical;
    case kCFUserNotificationNoteAlertLevel: return QMessageBox::Information;
    case kCFUserNotificationCautionAlertLevel: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
  }
}

// Where the program's overlays take clicks (the docks), in Qt's global
// coordinates: a panel there would stand under them.
std::vector<QRect> OverlayInputRects() {
  std::vector<QRect> rects;
  NSArray *windows = NSApp ? NSApp->windows() : nullptr;
  for (NSUInteger i = 0; windows && i < windows->count(); ++i) {
    auto *window = static_cast<NSWindow *>(windows->objectAtIndex(i));
    if (!window->isOverlay() || !window->isVisible()) continue;
    const NSRect frame = window->frame();
    for (const NSRect &r : window->inputShape())
      rects.push_back(appkit::QtRectFromScreenRect(NSOffsetRect(r, frame.origin.x, frame.origin.y)).toAlignedRect());
  }
  return rects;
}

// A panel comes up centred on the screen, unless it would cover another
// window of the program there (a first start's question over the welcome
// page) or the docks: then as near the middle of the screen as it covers
// none of them, where the screen has room; failing that, clear of the
// program's windows at least. Window frames count, title bars included.
// Other frameless windows (popovers) stand where they must and are not
// avoided.
void PlaceClearOfOwnWindows(QWidget *box) {
  constexpr int kGap = 12;
  std::vector<QRect> windows;
  for (QWidget *window : QApplication::topLevelWidgets()) {
    const Qt::WindowFlags flags = window->windowFlags();
    if (window == box || !window->isVisible() || (flags & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)) ||
        window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
      continue;
    windows.push_back(window->geometry().marginsAdded(appkit::DecorationMargins(window)));
  }
  const std::vector<QRect> docks = OverlayInputRects();
  QScreen *screen = QGuiApplication::screenAt(box->geometry().center());
  if (!screen || (windows.empty() && docks.empty())) return;
  box->adjustSize();
  const QRect area = screen->availableGeometry();
  const QMargins frame = appkit::DecorationMargins(box);
  const QSize size = box->size().grownBy(frame);
  if (size.width() > area.width() || size.height() > area.height()) return;
  auto clear = [](const QRect &place, const std::vector<QRect> &of, int gap) {
    for (const QRect &r : of)
      if (place.intersects(r.adjusted(-gap, -gap, gap, gap))) return false;
    return true;
  };
  QRect centred(QPoint(0, 0), size);
  centred.moveCenter(area.center());
  if (clear(centred, windows, kGap) && clear(centred, docks, kGap)) return;
  // The places of the frame's corner in the area, a few pixels apart, and
  // the area's far ends.
  constexpr int kStep = 4;
  std::vector<int> xs, ys;
  for (int x = area.left(); x < area.right() + 1 - size.width(); x += kStep) xs.push_back(x);
  xs.push_back(area.right() + 1 - size.width());
  for (int y = area.top(); y < area.bottom() + 1 - size.height(); y += kStep) ys.push_back(y);
  ys.push_back(area.bottom() + 1 - size.height());
  auto nearest = [&](bool avoidDocks) -> std::optional<QPoint> {
    std::optional<QPoint> best;
    qint64 bestDistance = 0;
    for (int y : ys)
      for (int x : xs) {
        const QRect place(QPoint(x, y), size);
        const QPoint d = place.center() - area.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (best && distance >= bestDistance) continue;
        if (!clear(place, windows, kGap) || (avoidDocks && !clear(place, docks, kGap))) continue;
        best = QPoint(x, y);
        bestDistance = distance;
      }
    return best;
  };
  std::optional<QPoint> at = nearest(true);
  if (!at) at = nearest(false);
  // The frame's corner there: the window's own rectangle inside the frame.
  if (at) box->setGeometry(QRect(*at + QPoint(frame.left(), frame.top()), box->size()));
}

// A panel opens on the display of the program's own windows (the active
// one, else one with a frame that shows, else the dock's), centred there:
// left alone it opens on the display under the pointer, where the user may
// not look, apart from the window it belongs with (a first start's question
// and its welcome page).
void OpenOnTheDisplayOfOwnWindows(QWidget *box) {
  auto counts = [box](QWidget *window) {
    return window && window != box && window->isVisible() && window->windowType() != Qt::Popup &&
           window->windowType() != Qt::ToolTip && !(window->windowFlags() & Qt::WindowTransparentForInput);
  };
  QWidget *owner = counts(QApplication::activeWindow()) ? QApplication::activeWindow() : nullptr;
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (owner) break;
    if (counts(window) && !(window->windowFlags() & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)))
      owner = window;
  }
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (owner) break;
    if (counts(window)) owner = window;
  }
  QScreen *screen = owner ? QGuiApplication::screenAt(owner->frameGeometry().center()) : nullptr;
  if (!screen && owner) screen = owner->screen();
  if (!screen) return;
  box->adjustSize();
  // The frame the window manager adds, as it added it to the owner.
  const QMargins frame = owner->windowHandle() ? owner->windowHandle()->frameMargins() : QMargins();
  QRect placed(QPoint(0, 0), box->size().grownBy(frame));
  placed.moveCenter(screen->availableGeometry().center());
  box->move(placed.topLeft());  // the frame's corner
}

class QtPanels : public CFUserNotificationPresenter {
public:
  bool Show(CFUserNotificationRef notification, CFOptionFlags flags, CFDictionaryRef dictionary) override {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
    auto *box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(IconOfLevel(flags));
    const QIcon icon(IconPath(dictionary));
    if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
    appkit::SetPlainTexts(box, Text(dictionary, kCFUserNotificationAlertHeaderKey),
                          Text(dictionary, kCFUserNotificationAlertMessageKey));

    QString title = Text(dictionary, kCFUserNotificationDefaultButtonTitleKey);
    QPushButton *byDefault = box->addButton(title.isEmpty() ? QStringLiteral("OK") : title, QMessageBox::AcceptRole);
    std::map<QAbstractButton *, CFOptionFlags> responses{{byDefault, kCFUserNotificationDefaultResponse}};
    title = Text(dictionary, kCFUserNotificationAlternateButtonTitleKey);
    if (!title.isEmpty()) responses[box->addButton(title, QMessageBox::RejectRole)] = kCFUserNotificationAlternateResponse;
    title = Text(dictionary, kCFUserNotificationOtherButtonTitleKey);
    if (!title.isEmpty()) responses[box->addButton(title, QMessageBox::DestructiveRole)] = kCFUserNotificationOtherResponse;
    box->setDefaultButton(byDefault);
    appkit::SetEscapeAnswer(box);

    QObject::connect(box, &QMessageBox::buttonClicked, box, [this, notification, responses](QAbstractButton *button) {
      auto it = responses.find(button);
      Answer(notification, it != responses.end() ? it->second : kCFUserNotificationCancelResponse);
    });
    // Closed without a button (Escape, the window's close box).
    QObject::connect(box, &QObject::destroyed, [this, notification] {
      Answer(notification, kCFUserNotificationCancelResponse);
      panels_.erase(notification);
    });
    panels_[notification].box = box;
    appkit::StandAboveOwnWindows(box);
    OpenOnTheDisplayOfOwnWindows(box);
    PlaceClearOfOwnWindows(box);
    box->show();
    return true;
  }

  void Wait(CFUserNotificationRef notification, CFTimeInterval timeout) override {
    auto it = panels_.find(notification);
    if (it == panels_.end() || CFUserNotificationHasResponse(notification)) return;
    NSRunLoop *loop = NSRunLoop::mainRunLoop();
    loop->pushMode(NSModalPanelRunLoopMode);
    QEventLoop nested;
    it->second.waiting = &nested;
    if (timeout > 0) QTimer::singleShot(int(timeout * 1000), &nested, &QEventLoop::quit);
    nested.exec();
    it = panels_.find(notification);
    if (it != panels_.end()) it->second.waiting = nullptr;
    loop->popMode();
  }

  void Dismiss(CFUserNotificationRef notification) override {
    auto it = panels_.find(notification);
    if (it == panels_.end()) return;
    Panel panel = it->second;
    panels_.erase(it);
    if (panel.waiting) panel.waiting->quit();
    if (panel.box) {
      // The notification may be going away: the box must not answer it later.
      QObject::disconnect(panel.box, nullptr, nullptr, nullptr);
      panel.box->close();
    }
  }

private:
  struct Panel {
    QPointer<QMessageBox> box;
    QEventLoop *waiting = nullptr;
  };

  void Answer(CFUserNotificationRef notification, CFOptionFlags response) {
    CFUserNotificationSetResponse(notification, response);
    auto it = panels_.find(notification);
    if (it != panels_.end() && it->second.waiting) it->second.waiting->quit();
  }

  std::map<CFUserNotificationRef, Panel> panels_;
};

}  // namespace

void CFUserNotificationUseQtPanels(void) {
  static QtPanels panels;
  if (!CFUserNotificationGetPresenter()) CFUserNotificationSetPresenter(&panels);
}
