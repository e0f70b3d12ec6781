#include "Private/AppKitDrawing.h"

#include <vector>

#include <AppKit/NSGraphicsContext.h>

namespace appkit {

namespace {
thread_local std::vector<CGContextRef> scopes;
}

DrawingScope::DrawingScope(CGContextRef context, bool flipped) {
  scopes.push_back(context);
  previous_ = NSGraphicsContext::currentContext();
  if (previous_) previous_->retain();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context, flipped));
}

DrawingScope::~DrawingScope() {
  NSGraphicsContext::setCurrentContext(previous_);
  if (previous_) previous_->release();
  scopes.pop_back();
}

CGContextRef CurrentDrawingCGContext() { return scopes.empty() ? nullptr : scopes.back(); }

}  // namespace appkit
