#include <AppKit/NSGraphicsContext.h>

namespace {

// Holds the thread's current context and releases it when the thread ends.
struct CurrentContextHolder {
  NSGraphicsContext *context = nullptr;
  ~CurrentContextHolder() {
    if (context) context->release();
  }
};

CurrentContextHolder &Current() {
  thread_local CurrentContextHolder holder;
  return holder;
}

}

NSGraphicsContext::NSGraphicsContext(CGContextRef context, bool flipped)
    : context_(CGContextRetain(context)), flipped_(flipped) {}

NSGraphicsContext::~NSGraphicsContext() { CGContextRelease(context_); }

NSGraphicsContext *NSGraphicsContext::graphicsContextWithCGContextFlipped(CGContextRef context,
                                                                          bool flipped) {
  if (!context) return nullptr;
  return static_cast<NSGraphicsContext *>((new NSGraphicsContext(context, flipped))->autorelease());
}

NSGraphicsContext *NSGraphicsContext::currentContext() { return Current().context; }

void NSGraphicsContext::setCurrentContext(NSGraphicsContext *context) {
  CurrentContextHolder &holder = Current();
  if (holder.context == context) return;
  if (context) context->retain();
  if (holder.context) holder.context->release();
  holder.context = context;
}

void NSGraphicsContext::saveGraphicsState() { CGContextSaveGState(context_); }
void NSGraphicsContext::restoreGraphicsState() { CGContextRestoreGState(context_); }
void NSGraphicsContext::flushGraphics() { CGContextFlush(context_); }
