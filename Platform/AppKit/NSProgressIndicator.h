// A progress indicator: a bar over QProgressBar (a value between a minimum
// and a maximum, or, while indeterminate, a busy bar that moves only while
// it animates), or a spinner of our own drawing. A spinner turns only while
// it animates and shows on the screen: out of sight it wakes nothing.
#pragma once

#include <AppKit/NSView.h>

class NSTimer;

typedef NSUInteger NSProgressIndicatorStyle;
constexpr NSProgressIndicatorStyle NSProgressIndicatorStyleBar = 0;
constexpr NSProgressIndicatorStyle NSProgressIndicatorStyleSpinning = 1;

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
  NSProgressIndicatorStyle style() const { return style_; }
  void setStyle(NSProgressIndicatorStyle style);

protected:
  ~NSProgressIndicator() override;

private:
  friend bool NSProgressIndicatorIsTicking(NSProgressIndicator *indicator);
  friend int NSProgressIndicatorSpinnerPhase(NSProgressIndicator *indicator);

  void show();
  // Runs the spinner's timer exactly while it animates on the screen.
  void updateTicking();

  double value_ = 0;
  double minimum_ = 0;
  double maximum_ = 100;
  bool indeterminate_ = true;
  bool animating_ = false;
  NSProgressIndicatorStyle style_ = NSProgressIndicatorStyleBar;
  NSTimer *spinTimer_ = nullptr;  // retained; while the spinner turns
};
