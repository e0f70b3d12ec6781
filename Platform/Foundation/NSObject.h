// The root class. Every NSObject is a Core Foundation object (it derives from
// CFRuntimeBase), so CFRetain, CFRelease, CFEqual, CFHash and CFShow work on it
// and the collections hold it like any other CF value.
//
// The toll-free bridged value classes (NSString, NSArray, ...) derive from
// NSObject but add no data and no virtual functions: an NSString * is a
// CFStringRef. NSObject therefore adds no data and no virtual functions of its
// own either; subclasses customise equality, hash, description and teardown by
// overriding CFRuntimeBase's Equal, Hash, CopyDescription and their destructor.
#pragma once

#include <CoreFoundation/CFRuntime.h>
#include <Foundation/NSObjCRuntime.h>

#include <type_traits>

class NSString;

class NSObject : public CFRuntimeBase {
public:
  NSObject(const NSObject &) = delete;
  NSObject &operator=(const NSObject &) = delete;

  // Ownership, as in the original: new objects belong to their creator;
  // autorelease defers one release to the drain of the innermost pool of the
  // calling thread (NSAutoreleasePool.h).
  NSObject *retain();
  void release();
  NSObject *autorelease();
  NSUInteger retainCount() const;

  bool isEqual(const NSObject *other) const;
  NSUInteger hash() const;
  // Autoreleased.
  NSString *description() const;

  CFTypeRef cfType() const { return this; }

  // True when the object is a T: C++ inheritance for classes derived from
  // NSObject, the Core Foundation type for the bridged value classes.
  template <class T>
  bool isKindOfClass() const {
    if constexpr (std::is_same_v<T, NSObject>) {
      return true;
    } else if constexpr (requires { T::isBridgedInstance(CFTypeRef()); }) {
      return T::isBridgedInstance(this);
    } else {
      return dynamic_cast<const T *>(static_cast<const CFRuntimeBase *>(this)) != nullptr;
    }
  }

  // The object as a T, or nullptr when it is not one.
  template <class T>
  T *as() {
    return isKindOfClass<T>() ? static_cast<T *>(this) : nullptr;
  }

  // The type id of objects of classes derived from NSObject (the bridged
  // classes answer their Core Foundation type id).
  static CFTypeID typeID();

protected:
  NSObject() = default;
  ~NSObject() override = default;
  CFTypeID GetTypeID() const override;
};

// A Core Foundation value seen as a Foundation object (toll-free bridging).
inline NSObject *NSBridgeObject(CFTypeRef cf) { return static_cast<NSObject *>(const_cast<CFRuntimeBase *>(CFRuntimeObject(cf))); }

// Defines the lifetime calls of a bridged class so that they answer its own
// type, and its bridging to and from its Core Foundation type.
#define NS_BRIDGED_CLASS(Class, Ref)                                                   \
public:                                                                                \
  Class() = delete;                                                                    \
  Class *retain() { return static_cast<Class *>(NSObject::retain()); }                 \
  Class *autorelease() { return static_cast<Class *>(NSObject::autorelease()); }       \
  Ref cf() const { return reinterpret_cast<Ref>(const_cast<Class *>(this)); }         \
  static Class *fromCF(Ref ref) { return static_cast<Class *>(NSBridgeObject(ref)); } \
                                                                                       \
private:
