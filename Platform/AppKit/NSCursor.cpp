#include <AppKit/NSCursor.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>
#include <QuartzCore/CAMediaTimingFunction.h>

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Private/AppKitQt.h"

namespace {

NSCursor *gCurrent = nullptr;
bool gOverridden = false;

}  // namespace

NSCursor *NSCursor::arrowCursor() {
  static NSCursor *cursor = new NSCursor(Qt::ArrowCursor);
  return cursor;
}

NSCursor *NSCursor::disappearingItemCursor() {
  static NSCursor *cursor = new NSCursor(Qt::ForbiddenCursor);
  return cursor;
}

NSCursor *NSCursor::operationNotAllowedCursor() {
  static NSCursor *cursor = new NSCursor(Qt::ForbiddenCursor);
  return cursor;
}

NSCursor *NSCursor::currentCursor() { return gCurrent ? gCurrent : arrowCursor(); }

void NSCursor::set() {
  if (currentCursor() == this) return;
  gCurrent = this;
  appkit::EnsureQtApplication();
  if (this == arrowCursor()) {
    if (gOverridden) QGuiApplication::restoreOverrideCursor();
    gOverridden = false;
  } else if (gOverridden) {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::CursorShape(shape_)));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(Qt::CursorShape(shape_)));
    gOverridden = true;
  }
}

// The puff: a click-through window at the point in which grey clouds grow
// and fade over a third of a second, then it closes itself.
namespace {

constexpr CFTimeInterval kPoofDuration = 0.35;
constexpr int kPoofSize = 48;
NSUInteger gEffects = 0;

class PoofWidget : public QWidget {
public:
  explicit PoofWidget(int side)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), begin_(CACurrentMediaTime()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(side, side);
  }
  // Fraction of the effect done; 1 and more: over.
  double progress() const { return (CACurrentMediaTime() - begin_) / kPoofDuration; }

protected:
  void paintEvent(QPaintEvent *) override {
    const double f = std::clamp(progress(), 0.0, 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double spread = width() * (0.12 + 0.22 * f);
    const double radius = width() * (0.14 + 0.1 * f);
    painter.setBrush(QColor::fromRgbF(0.92, 0.92, 0.92, 0.9 * (1 - f)));
    for (int i = 0; i < 6; ++i) {
      const double angle = i * M_PI / 3 + f;
      painter.drawEllipse(centre + QPointF(std::cos(angle) * spread, std::sin(angle) * spread), radius, radius);
    }
    painter.drawEllipse(centre, radius * 1.2, radius * 1.2);
  }

private:
  CFTimeInterval begin_;
};

}  // namespace

void NSShowAnimationEffect(NSAnimationEffect, NSPoint centerLocation, NSSize size) {
  ++gEffects;
  appkit::EnsureQtApplication();
  const int side = size.width > 0 ? int(size.width) : kPoofSize;
  auto *widget = new PoofWidget(side);
  const QPointF centre = appkit::QtPointFromScreenPoint(centerLocation);
  widget->move(int(centre.x()) - side / 2, int(centre.y()) - side / 2);
  widget->show();
  NSTimer *timer = NSTimer::timerWithTimeIntervalRepeatsBlock(1.0 / 60.0, true, [widget](NSTimer *t) {
    if (widget->progress() >= 1) {
      t->invalidate();
      widget->close();
    } else {
      widget->update();
    }
  });
  NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
}

NSUInteger NSAnimationEffectCount() { return gEffects; }
