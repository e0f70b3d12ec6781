// A horizontal slider over QSlider, with a floating-point value between its
// minimum and maximum (in steps of a thousandth of the range, or on its tick
// marks when it allows only those).
#pragma once

#include <AppKit/NSControl.h>

class NSSlider : public NSControl {
public:
  explicit NSSlider(NSRect frame = NSZeroRect);

  double minValue() const { return minimum_; }
  void setMinValue(double value);
  double maxValue() const { return maximum_; }
  void setMaxValue(double value);
  // Clamped to the range.
  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  float floatValue() const { return static_cast<float>(value_); }
  void setFloatValue(float value) { setDoubleValue(value); }
  NSInteger numberOfTickMarks() const { return tickMarks_; }
  void setNumberOfTickMarks(NSInteger count);
  bool allowsTickMarkValuesOnly() const { return tickValuesOnly_; }
  void setAllowsTickMarkValuesOnly(bool flag);
  // Whether the user holds the knob now, dragging it: its action then comes
  // at every step of the drag, and once more as the knob is let go.
  bool isTracking() const;

  // A slider takes keys (arrows, Home, End): once the user gave it the
  // keyboard (a click, the tab key), it is its window's first responder, so
  // the window gives the keyboard back to it whenever it becomes key again.
  bool acceptsFirstResponder() override { return true; }

protected:
  ~NSSlider() override;

private:
  int steps() const;
  void show();
  void moved(int position);

  double minimum_ = 0;
  double maximum_ = 1;
  double value_ = 0;
  NSInteger tickMarks_ = 0;
  bool tickValuesOnly_ = false;
  bool showing_ = false;
};
