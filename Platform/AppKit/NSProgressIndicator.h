// A bar progress indicator over QProgressBar: a value between a minimum and
// a maximum, or, while indeterminate, a busy bar that moves only while it
// animates.
#pragma once

#include <AppKit/NSView.h>

class NSProgressIndicator : public NSView {
public:
  explicit NSProgressIndicator(NSRect frame = NSZeroRect);

  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  double minValue() const { return minimum_; }
  void setMinValue(double value);
  double maxValue() const { return maximum_; }
  void setMaxValue(double value);
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool flag);
  bool isAnimating() const { return animating_; }
  void startAnimation(NSObject *sender);
  void stopAnimation(NSObject *sender);

protected:
  ~NSProgressIndicator() override;

private:
  void show();

  double value_ = 0;
  double minimum_ = 0;
  double maximum_ = 100;
  bool indeterminate_ = true;
  bool animating_ = false;
};
