#pragma once

// Small views and helpers shared by the AppKit tests.

#include <AppKit/AppKit.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CoreGraphics.h>

#include <QCoreApplication>

#include <vector>

// A view that fills what it is asked to draw with its colour and records the
// rectangles it was given.
class FillView : public NSView {
 public:
  FillView(NSRect frame, bool flipped, CGFloat r, CGFloat g, CGFloat b)
      : NSView(frame), flipped_(flipped), rgb_{r, g, b} {}

  bool isFlipped() const override { return flipped_; }
  bool isOpaque() const override { return opaque; }
  void setColor(CGFloat r, CGFloat g, CGFloat b) { rgb_[0] = r, rgb_[1] = g, rgb_[2] = b; }

  void drawRect(NSRect dirty) override {
    dirtyRects.push_back(dirty);
    const NSRect *rects = nullptr;
    NSInteger count = 0;
    getRectsBeingDrawn(&rects, &count);
    lastRectsBeingDrawn.assign(rects, rects + count);
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    CGContextSetRGBFillColor(context, rgb_[0], rgb_[1], rgb_[2], 1);
    CGContextFillRect(context, bounds());
    if (marker) {
      // A black square at the view's origin corner shows its orientation.
      CGContextSetRGBFillColor(context, 0, 0, 0, 1);
      CGContextFillRect(context, NSMakeRect(0, 0, 4, 4));
    }
  }

  std::vector<NSRect> dirtyRects;
  std::vector<NSRect> lastRectsBeingDrawn;
  bool marker = false;
  bool opaque = false;  // it fills its bounds, so isOpaque may say so

 private:
  bool flipped_;
  CGFloat rgb_[3];
};

// Lets Qt deliver posted events and paint.
inline void ProcessQtEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}
