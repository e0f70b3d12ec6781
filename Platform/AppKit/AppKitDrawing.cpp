#include "Private/AppKitDrawing.h"

#include <vector>

#if __has_include(<AppKit/NSGraphicsContext.h>)
#include <AppKit/NSGraphicsContext.h>
#define APPKIT_HAS_GRAPHICS_CONTEXT 1
#endif

namespace appkit {

namespace {
thread_local std::vector<CGContextRef> scopes;
}

DrawingScope::DrawingScope(CGContextRef context, bool flipped) {
  scopes.push_back(context);
#ifdef APPKIT_HAS_GRAPHICS_CONTEXT
  previous_ = NSGraphicsContext::currentContext();
  if (previous_) previous_->retain();
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context, flipped));
#else
  (void)flipped;
#endif
}

DrawingScope::~DrawingScope() {
#ifdef APPKIT_HAS_GRAPHICS_CONTEXT
  NSGraphicsContext::setCurrentContext(previous_);
  if (previous_) previous_->release();
#endif
  scopes.pop_back();
}

CGContextRef CurrentDrawingCGContext() { return scopes.empty() ? nullptr : scopes.back(); }

}  // namespace appkit
