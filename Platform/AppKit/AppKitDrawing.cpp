/*
 * Makes a CGContext the current AppKit drawing context for a scope's lifetime, then puts the
 * earlier one back.
 */
#include "Private/AppKitDrawing.h"

#include <AppKit/NSGraphicsContext.h>

namespace appkit {

DrawingScope::DrawingScope(CGContextRef context, bool flipped) {
  previous_ = NSGraphicsContext::currentContext();
  // Keeps the earlier context valid until the destructor restores it.
  if (previous_) previous_->retain();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context, flipped));
}

DrawingScope::~DrawingScope() {
  NSGraphicsContext::setCurrentContext(previous_);
  if (previous_) previous_->release();
}

}  // namespace appkit
