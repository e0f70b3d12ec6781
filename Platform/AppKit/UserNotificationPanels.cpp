#include <AppKit/UserNotificationPanels.h>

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
#include <QWindow>
#include <QTimer>

#include <algorithm>
#include <map>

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

// A panel comes up centred on the screen, unless it would cover another
// window of the program there (a first start's question over the welcome
// page): then above the program's framed windows, or below, or beside them,
// where the screen has room. Frameless windows (the dock, popovers) stand
// where they must and are not avoided.
void PlaceClearOfOwnWindows(QWidget *box) {
  QRect taken;
  QMargins frame;
  for (QWidget *window : QApplication::topLevelWidgets()) {
    const Qt::WindowFlags flags = window->windowFlags();
    if (window == box || !window->isVisible() || (flags & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)) ||
        window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
      continue;
    taken = taken.united(window->frameGeometry());
    if (frame.isNull() && window->windowHandle()) frame = window->windowHandle()->frameMargins();
  }
  QScreen *screen = taken.isNull() ? nullptr : QGuiApplication::screenAt(taken.center());
  if (!screen) return;
  box->adjustSize();
  const QRect area = screen->availableGeometry();
  // The panel's own frame is like the others'.
  const QSize size = box->size().grownBy(frame);
  QRect centred(QPoint(0, 0), size);
  centred.moveCenter(area.center());
  if (!centred.intersects(taken)) return;
  constexpr int kGap = 12;
  const int middleX = std::clamp(taken.center().x() - size.width() / 2, area.left(), area.right() + 1 - size.width());
  const int middleY = std::clamp(taken.center().y() - size.height() / 2, area.top(), area.bottom() + 1 - size.height());
  const QPoint candidates[] = {
      {middleX, taken.top() - kGap - size.height()},
      {middleX, taken.bottom() + 1 + kGap},
      {taken.right() + 1 + kGap, middleY},
      {taken.left() - kGap - size.width(), middleY},
  };
  for (const QPoint &at : candidates) {
    if (!area.contains(QRect(at, size))) continue;
    box->move(at);  // the frame's corner
    return;
  }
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
    appkit::StandAboveWorkingWindow(box);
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
