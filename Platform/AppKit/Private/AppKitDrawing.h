// Internal to the AppKit library: makes a Quartz context the current
// graphics context while a view draws, and restores the previous one.
#pragma once

#include <CoreGraphics/CGContext.h>

class NSGraphicsContext;

namespace appkit {

class DrawingScope {
public:
  DrawingScope(CGContextRef context, bool flipped);
  ~DrawingScope();
  DrawingScope(const DrawingScope &) = delete;
  DrawingScope &operator=(const DrawingScope &) = delete;

private:
  NSGraphicsContext *previous_ = nullptr;
};

}  // namespace appkit
