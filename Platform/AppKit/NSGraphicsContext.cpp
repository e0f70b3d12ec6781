/*
 * Wraps a Quartz context and keeps, for each thread, the current wrapper and a stack of saved
 * ones. Both thread-local holders own a reference to what they store and release it when the
 * thread ends. The instance save and restore touch only the wrapped context's state, while the
 * class-level pair also brings back which context was current.
 */
#include <AppKit/NSGraphicsContext.h>

#include <vector>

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

// The contexts saved by the class-level save, each retained.
struct SavedContexts {
  std::vector<NSGraphicsContext *> contexts;
  ~SavedContexts() {
    for (NSGraphicsContext *c : contexts) {
      if (c) c->release();
    }
  }
};

SavedContexts &Saved() {
  thread_local SavedContexts saved;
  return saved;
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
  // Retained before the old context is released, in case the old one held the last other reference
  // to the new one.
  if (context) context->retain();
  if (holder.context) holder.context->release();
  holder.context = context;
}

void NSGraphicsContext::saveGraphicsState() { CGContextSaveGState(context_); }
void NSGraphicsContext::restoreGraphicsState() { CGContextRestoreGState(context_); }
void NSGraphicsContext::flushGraphics() { CGContextFlush(context_); }

void NSGraphicsContext::saveCurrentGraphicsState() {
  NSGraphicsContext *current = currentContext();
  if (current) {
    current->retain();
    current->saveGraphicsState();
  }
  // A null entry is pushed when no context is current, so saves and restores still pair up;
  // restoring it clears the current context.
  Saved().contexts.push_back(current);
}

void NSGraphicsContext::restoreCurrentGraphicsState() {
  auto &contexts = Saved().contexts;
  if (contexts.empty()) return;
  NSGraphicsContext *saved = contexts.back();
  contexts.pop_back();
  // Takes its own reference, which lets the stack's reference be released below.
  setCurrentContext(saved);
  if (saved) {
    saved->restoreGraphicsState();
    saved->release();
  }
}
