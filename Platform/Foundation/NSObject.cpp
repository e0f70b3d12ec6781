/*
 * Passes ownership, equality, hashing and description to the Core Foundation functions for the
 * same object, so both interfaces share one reference count.
 */
#include <Foundation/NSObject.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

NSObject *NSObject::retain() {
  CFRetain(this);
  return this;
}

void NSObject::release() { CFRelease(this); }

NSObject *NSObject::autorelease() {
  // Takes no extra reference: the pool's later release uses up the one the caller holds.
  NSAutoreleasePool::addObject(this);
  return this;
}

NSUInteger NSObject::retainCount() const { return static_cast<NSUInteger>(CFGetRetainCount(this)); }

bool NSObject::isEqual(const NSObject *other) const { return other && CFEqual(this, other); }

NSUInteger NSObject::hash() const { return CFHash(this); }

NSString *NSObject::description() const {
  return NSString::fromCF(CFCopyDescription(this))->autorelease();
}

CFTypeID NSObject::typeID() {
  // Registered once, at the first call.
  static const CFTypeID type = CFRuntimeRegisterClass("NSObject");
  return type;
}

CFTypeID NSObject::GetTypeID() const { return typeID(); }
