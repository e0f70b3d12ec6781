#include <AppKit/NSProgressIndicator.h>

#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {
// The bar's own integer range: fine enough for any fraction shown.
constexpr int kSteps = 10000;
}

NSProgressIndicator::NSProgressIndicator(NSRect frame) : NSView(frame) {
  auto *bar = new QProgressBar();
  bar->setTextVisible(false);
  setPlatformWidget(bar);
  show();
}

NSProgressIndicator::~NSProgressIndicator() = default;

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

void NSProgressIndicator::show() {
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
