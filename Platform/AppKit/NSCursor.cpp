#include <AppKit/NSCursor.h>
#include <AppKit/Testing/NSCursorTesting.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>
#include <QuartzCore/CAMediaTimingFunction.h>

#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Private/AppKitQt.h"

namespace {

NSCursor *gCurrent = nullptr;
bool gOverridden = false;

}  // namespace

NSCursor *NSCursor::arrowCursor() {
  static NSCursor *cursor = new NSCursor(Qt::ArrowCursor);
  return cursor;
}

NSCursor *NSCursor::dragCopyCursor() {
  static NSCursor *cursor = new NSCursor(Qt::DragCopyCursor);
  return cursor;
}

NSCursor *NSCursor::disappearingItemCursor() {
  static NSCursor *cursor = new NSCursor(Qt::ForbiddenCursor, "disappearing-item");
  return cursor;
}

NSCursor *NSCursor::operationNotAllowedCursor() {
  static NSCursor *cursor = new NSCursor(Qt::ForbiddenCursor);
  return cursor;
}

NSCursor *NSCursor::currentCursor() { return gCurrent ? gCurrent : arrowCursor(); }

namespace {

// The bundle's picture as a cursor, its hot spot at the top left; the shape
// when the picture is missing.
QCursor CursorFor(int shape, const char *image) {
  if (image) {
    const std::string path = appkit::BundleResourcePath(image);
    QPixmap pixmap;
    if (!path.empty() && pixmap.load(QString::fromStdString(path))) return QCursor(pixmap, 0, 0);
  }
  return QCursor(Qt::CursorShape(shape));
}

}  // namespace

void NSCursor::set() {
  if (currentCursor() == this) return;
  gCurrent = this;
  appkit::EnsureQtApplication();
  if (this == arrowCursor()) {
    if (gOverridden) QGuiApplication::restoreOverrideCursor();
    gOverridden = false;
  } else if (gOverridden) {
    QGuiApplication::changeOverrideCursor(CursorFor(shape_, image_));
  } else {
    QGuiApplication::setOverrideCursor(CursorFor(shape_, image_));
    gOverridden = true;
  }
}

// The puff: a click-through window over everything at the point that plays
// the bundle's frames over a third of a second, then closes itself. Without
// the frames it draws grey clouds that grow and fade.
namespace {

constexpr CFTimeInterval kPoofDuration = 0.35;
constexpr int kPoofSize = 48;
constexpr int kPoofFrames = 5;
NSUInteger gEffects = 0;

// The bundle's frames, read once for each bundle.
const std::vector<QImage> &PoofFrames() {
  static std::string readFrom;
  static std::vector<QImage> frames;
  const std::string first = appkit::BundleResourcePath("poof-1");
  if (!frames.empty() && first == readFrom) return frames;
  readFrom = first;
  frames.clear();
  for (int i = 1; i <= kPoofFrames; ++i) {
    QImage frame;
    const std::string path = appkit::BundleResourcePath("poof-" + std::to_string(i));
    if (path.empty() || !frame.load(QString::fromStdString(path))) {
      frames.clear();
      break;
    }
    frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  return frames;
}

class PoofWidget : public QWidget {
public:
  explicit PoofWidget(int side)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint),
        composited_(appkit::ScreenComposited()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(side, side);
    advance();
  }
  // Fraction of the effect done; 1 and more: over. The time counts from the
  // first step, when the program is back to drawing: work that follows the
  // effect's start (the item's removal, a save) does not eat it up.
  double progress() const { return begin_ < 0 ? 0 : (CACurrentMediaTime() - begin_) / kPoofDuration; }
  // Whether every frame was shown and the time is up.
  bool over() const { return progress() >= 1 && (PoofFrames().empty() || shown_ == int(PoofFrames().size()) - 1); }
  // Shows the frame of the moment, one frame a step at most, so that every
  // frame shows however late the steps come; without a compositor the
  // window takes the frame's shape.
  void step() {
    if (begin_ < 0) begin_ = CACurrentMediaTime();
    advance();
  }
  void advance() {
    const std::vector<QImage> &frames = PoofFrames();
    if (frames.empty()) {
      update();
      return;
    }
    const int last = int(frames.size()) - 1;
    const int index = std::min({std::clamp(int(progress() * kPoofFrames), 0, last), shown_ + 1, last});
    if (index == shown_) return;
    shown_ = index;
    frame_ = frames[size_t(index)].scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!composited_) setMask(QBitmap::fromImage(frame_.createAlphaMask()));
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (!frame_.isNull()) {
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(QPointF((width() - frame_.width()) / 2.0, (height() - frame_.height()) / 2.0), frame_);
      return;
    }
    const double f = std::clamp(progress(), 0.0, 1.0);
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
  CFTimeInterval begin_ = -1;
  bool composited_;
  int shown_ = -1;
  QImage frame_;
};

}  // namespace

void NSShowAnimationEffect(NSAnimationEffect, NSPoint centerLocation, NSSize size) {
  ++gEffects;
  appkit::EnsureQtApplication();
  const std::vector<QImage> &frames = PoofFrames();
  const int side = size.width > 0 ? int(size.width) : frames.empty() ? kPoofSize : frames.front().width();
  // Whoever closes the window first (the effect's end, or all windows closing)
  // deletes it: the timer follows it by a guarded pointer.
  QPointer<PoofWidget> widget = new PoofWidget(side);
  const QPointF centre = appkit::QtPointFromScreenPoint(centerLocation);
  widget->move(int(centre.x()) - side / 2, int(centre.y()) - side / 2);
  widget->show();
  NSTimer *timer = NSTimer::timerWithTimeIntervalRepeatsBlock(1.0 / 60.0, true, [widget](NSTimer *t) {
    if (!widget) {
      t->invalidate();
    } else if (widget->over()) {
      t->invalidate();
      widget->close();
    } else {
      widget->step();
    }
  });
  NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
}

NSUInteger NSAnimationEffectCount() { return gEffects; }
