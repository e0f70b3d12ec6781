#include <AppKit/NSSlider.h>

#include <AppKit/NSWindow.h>
#include <Foundation/NSNumber.h>

#include <QEvent>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFineSteps = 1000;

// The keyboard the user gives the slider makes it its window's first
// responder. Left to the toolkit alone, the window still took the view it
// had before (the first field of a popover) for the one with the keys, and
// gave the keys to that view whenever it became key again: a window that
// lost the keyboard for a moment while the dock resized under it took the
// keys away from the slider being used.
class TakesFirstResponder : public QObject {
 public:
  explicit TakesFirstResponder(NSSlider *slider) : slider_(slider) {}

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::FocusIn) return false;
    if (NSWindow *window = slider_->window(); window && window->firstResponder() != slider_)
      window->makeFirstResponder(slider_);
    return false;
  }

 private:
  NSSlider *slider_;
};

}  // namespace

NSSlider::NSSlider(NSRect frame) : NSControl(frame) {
  auto *slider = new QSlider(Qt::Horizontal);
  QObject::connect(slider, &QSlider::valueChanged, [this](int position) { moved(position); });
  // As a continuous slider does, the action comes once more as the knob is
  // let go: the target hears where the drag ended.
  QObject::connect(slider, &QSlider::sliderReleased, [this] { userChangedValue(); });
  auto *focus = new TakesFirstResponder(this);
  focus->setParent(slider);
  slider->installEventFilter(focus);
  setPlatformWidget(slider);
  show();
}

NSSlider::~NSSlider() = default;

bool NSSlider::isTracking() const { return static_cast<QSlider *>(platformWidget())->isSliderDown(); }

int NSSlider::steps() const { return tickValuesOnly_ && tickMarks_ > 1 ? int(tickMarks_ - 1) : kFineSteps; }

void NSSlider::setMinValue(double value) {
  minimum_ = value;
  setDoubleValue(value_);
}

void NSSlider::setMaxValue(double value) {
  maximum_ = value;
  setDoubleValue(value_);
}

void NSSlider::setNumberOfTickMarks(NSInteger count) {
  tickMarks_ = std::max<NSInteger>(0, count);
  show();
}

void NSSlider::setAllowsTickMarkValuesOnly(bool flag) {
  tickValuesOnly_ = flag;
  setDoubleValue(value_);
}

void NSSlider::setDoubleValue(double value) {
  value_ = std::clamp(value, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
  if (tickValuesOnly_ && tickMarks_ > 1 && maximum_ != minimum_) {
    const double step = (maximum_ - minimum_) / double(tickMarks_ - 1);
    value_ = minimum_ + std::round((value_ - minimum_) / step) * step;
  }
  setObjectValue(NSNumber::numberWithDouble(value_));
  show();
}

void NSSlider::show() {
  auto *slider = static_cast<QSlider *>(platformWidget());
  showing_ = true;
  slider->setRange(0, steps());
  slider->setTickPosition(tickMarks_ > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
  slider->setTickInterval(tickMarks_ > 1 ? std::max(1, steps() / int(tickMarks_ - 1)) : 0);
  const double span = maximum_ - minimum_;
  slider->setValue(span == 0 ? 0 : int(std::lround((value_ - minimum_) / span * steps())));
  showing_ = false;
}

void NSSlider::moved(int position) {
  if (showing_) return;
  value_ = minimum_ + (maximum_ - minimum_) * double(position) / double(steps());
  setObjectValue(NSNumber::numberWithDouble(value_));
  userChangedValue();
}
