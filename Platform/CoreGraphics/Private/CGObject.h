#pragma once

// Base of every drawing-layer object: a Core Foundation object, so CFRetain,
// CFRelease and CFEqual work on images, colours, paths and contexts and the
// collections hold them.

#include <CoreFoundation/CFRuntime.h>

// One type id per drawing-layer class, registered on first use.
template <typename Tag>
struct CGTypeRegistration {
  static CFTypeID id(const char *name) {
    static const CFTypeID registered = CFRuntimeRegisterClass(name);
    return registered;
  }
};

#define CG_OBJECT_TYPE(Class)                                                     \
 public:                                                                         \
  static CFTypeID typeID() { return CGTypeRegistration<Class>::id(#Class); }     \
  CFTypeID GetTypeID() const override { return typeID(); }

using CGObjectBase = CFRuntimeBase;

template <typename T>
T *CGObjectRetain(T *object) {
  if (object) object->Retain();
  return object;
}

template <typename T>
void CGObjectRelease(T *object) {
  if (object) object->Release();
}
