#pragma once

// Base of every drawing-layer object: an atomic reference count; the object is
// deleted when the last reference goes.

#include <atomic>

struct CGObjectBase {
  CGObjectBase() = default;
  CGObjectBase(const CGObjectBase &) = delete;
  CGObjectBase &operator=(const CGObjectBase &) = delete;
  virtual ~CGObjectBase() = default;

  void retain() const { count_.fetch_add(1, std::memory_order_relaxed); }
  void release() const {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  long retainCount() const { return count_.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<long> count_{1};
};

template <typename T>
T *CGObjectRetain(T *object) {
  if (object) object->retain();
  return object;
}

template <typename T>
void CGObjectRelease(T *object) {
  if (object) object->release();
}
