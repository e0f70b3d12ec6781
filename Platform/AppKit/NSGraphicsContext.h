#pragma once

// A Cocoa drawing context over a Quartz context. The current context is kept
// per thread; string and colour drawing go to it.

#include <CoreGraphics/CGContext.h>
#include <Foundation/NSObject.h>

class NSGraphicsContext : public NSObject {
 public:
  // Autoreleased; flipped tells the drawing code that the context's y axis
  // grows downward (text then stands upright without a flip of its own).
  static NSGraphicsContext *graphicsContextWithCGContextFlipped(CGContextRef context, bool flipped);
  // The calling thread's current context (nullptr when none).
  static NSGraphicsContext *currentContext();
  // Makes the context current on the calling thread (retained; nullptr clears).
  static void setCurrentContext(NSGraphicsContext *context);
  // The class-level save and restore (+saveGraphicsState): pushes the current
  // context with its graphics state on the thread's stack; restoring makes it
  // current again with that state. Restoring an empty stack does nothing.
  static void saveCurrentGraphicsState();
  static void restoreCurrentGraphicsState();

  CGContextRef CGContext() const { return context_; }
  bool isFlipped() const { return flipped_; }
  void saveGraphicsState();
  void restoreGraphicsState();
  void flushGraphics();

 protected:
  NSGraphicsContext(CGContextRef context, bool flipped);
  ~NSGraphicsContext() override;

 private:
  CGContextRef context_;
  bool flipped_;
};
