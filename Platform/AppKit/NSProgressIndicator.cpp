#include <AppKit/NSProgressIndicator.h>
#include <AppKit/Testing/NSProgressIndicatorTesting.h>

#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <QPainter>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The bar's own integer range: fine enough for any fraction shown.
constexpr int kSteps = 10000;
// Spokes of the spinner, and how often the darkest moves on: a turn a second.
constexpr int kSpokes = 12;
constexpr double kSpinInterval = 1.0 / kSpokes;

// Spokes around the middle, the one at the phase darkest and those behind
// it fading, in the text colour of the widget's palette.
class SpinnerWidget : public QWidget {
 public:
  int phase = 0;
  std::function<void()> visibilityChanged;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
      const int behind = (phase - i + kSpokes) % kSpokes;
      color.setAlphaF(1.0 - 0.8 * behind / (kSpokes - 1));
      painter.setPen(QPen(color, radius * 0.16, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.88));
      painter.rotate(360.0 / kSpokes);
    }
  }
  void showEvent(QShowEvent *) override {
    if (visibilityChanged) visibilityChanged();
  }
  void hideEvent(QHideEvent *) override {
    if (visibilityChanged) visibilityChanged();
  }
};

}  // namespace

NSProgressIndicator::NSProgressIndicator(NSRect frame) : NSView(frame) {
  auto *bar = new QProgressBar();
  bar->setTextVisible(false);
  setPlatformWidget(bar);
  show();
}

NSProgressIndicator::~NSProgressIndicator() {
  if (spinTimer_) {
    spinTimer_->invalidate();
    spinTimer_->release();
  }
  // The widget may be told it hides as it goes: nothing is left to tell.
  if (auto *spinner = dynamic_cast<SpinnerWidget *>(static_cast<QWidget *>(platformWidget())))
    spinner->visibilityChanged = nullptr;
}

void NSProgressIndicator::setDoubleValue(double value) {
  value_ = value;
  show();
}

void NSProgressIndicator::setMinValue(double value) {
  minimum_ = value;
  show();
}

void NSProgressIndicator::setMaxValue(double value) {
  maximum_ = value;
  show();
}

void NSProgressIndicator::setIndeterminate(bool flag) {
  indeterminate_ = flag;
  show();
}

void NSProgressIndicator::startAnimation(NSObject *) {
  animating_ = true;
  show();
}

void NSProgressIndicator::stopAnimation(NSObject *) {
  animating_ = false;
  show();
}

void NSProgressIndicator::setStyle(NSProgressIndicatorStyle style) {
  if (style == style_) return;
  // The old widget goes: nothing of it may be called any more.
  if (auto *spinner = dynamic_cast<SpinnerWidget *>(static_cast<QWidget *>(platformWidget())))
    spinner->visibilityChanged = nullptr;
  if (spinTimer_) {
    spinTimer_->invalidate();
    spinTimer_->release();
    spinTimer_ = nullptr;
  }
  style_ = style;
  if (style_ == NSProgressIndicatorStyleSpinning) {
    auto *spinner = new SpinnerWidget();
    spinner->visibilityChanged = [this] { updateTicking(); };
    setPlatformWidget(spinner);
  } else {
    auto *bar = new QProgressBar();
    bar->setTextVisible(false);
    setPlatformWidget(bar);
  }
  show();
}

void NSProgressIndicator::show() {
  updateTicking();
  if (style_ == NSProgressIndicatorStyleSpinning) {
    static_cast<QWidget *>(platformWidget())->update();
    return;
  }
  auto *bar = static_cast<QProgressBar *>(platformWidget());
  if (indeterminate_) {
    // Qt's busy bar is a range of zero; a still one shows empty.
    bar->setRange(0, animating_ ? 0 : 1);
    bar->setValue(0);
    return;
  }
  bar->setRange(0, kSteps);
  const double span = maximum_ - minimum_;
  const double fraction = span > 0 ? std::clamp((value_ - minimum_) / span, 0.0, 1.0) : 0.0;
  bar->setValue(int(std::lround(fraction * kSteps)));
}

void NSProgressIndicator::updateTicking() {
  auto *spinner = dynamic_cast<SpinnerWidget *>(static_cast<QWidget *>(platformWidget()));
  const bool turns = spinner && animating_ && spinner->isVisible();
  if (turns == (spinTimer_ != nullptr)) return;
  if (!turns) {
    spinTimer_->invalidate();
    spinTimer_->release();
    spinTimer_ = nullptr;
    return;
  }
  spinTimer_ = NSTimer::timerWithTimeIntervalRepeatsBlock(kSpinInterval, true, [spinner](NSTimer *) {
    spinner->phase = (spinner->phase + 1) % kSpokes;
    spinner->update();
  });
  spinTimer_->retain();
  // It turns while a menu or a drag runs its own loop too.
  NSRunLoop::mainRunLoop()->addTimerForMode(spinTimer_, NSRunLoopCommonModes);
}

bool NSProgressIndicatorIsTicking(NSProgressIndicator *indicator) { return indicator->spinTimer_ != nullptr; }

int NSProgressIndicatorSpinnerPhase(NSProgressIndicator *indicator) {
  auto *spinner = dynamic_cast<SpinnerWidget *>(static_cast<QWidget *>(indicator->platformWidget()));
  return spinner ? spinner->phase : -1;
}
