// The base class of every Core Foundation object. Other frameworks derive
// their own classes from it (single inheritance) so that CFRetain, CFRelease,
// CFEqual, CFHash and CFCopyDescription work on their objects too.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>

class CFRuntimeBase {
public:
  // A fresh object has one owner, its creator.
  constexpr CFRuntimeBase() = default;
  // Immortal objects (constant strings, the booleans, kCFNull) ignore retain
  // and release.
  struct Immortal {};
  constexpr explicit CFRuntimeBase(Immortal) : immortal_(true) {}

  CFRuntimeBase(const CFRuntimeBase &) = delete;
  CFRuntimeBase &operator=(const CFRuntimeBase &) = delete;
  virtual ~CFRuntimeBase() = default;

  virtual CFTypeID GetTypeID() const = 0;
  // Called by CFEqual only when both objects have the same type id and are
  // not the same object. The default is identity.
  virtual bool Equal(const CFRuntimeBase *other) const;
  // Objects that compare equal must hash alike. The default is the address.
  virtual CFHashCode Hash() const;
  // A new string owned by the caller. The default is "<TypeName 0xADDRESS>".
  virtual CFStringRef CopyDescription() const;

  void Retain() const;
  // Drops one ownership; the last one calls Deallocate.
  void Release() const;
  CFIndex RetainCount() const;
  bool IsImmortal() const { return immortal_; }
  // Makes the object ignore retain and release from now on (interned
  // constants). Call before the object is shared between threads.
  void MakeImmortal() { immortal_ = true; }

protected:
  // Runs when the last owner releases the object; the default deletes it.
  // Subclasses with their own teardown protocol override it.
  virtual void Deallocate() const;

private:
  mutable std::atomic<long> retainCount_{1};
  bool immortal_ = false;
};

// Registers a class of another framework and answers its type id; the name
// is what CFCopyTypeIDDescription answers for it. Thread-safe.
CFTypeID CFRuntimeRegisterClass(const char *name);

// The object behind a CFTypeRef (NULL for NULL).
inline const CFRuntimeBase *CFRuntimeObject(CFTypeRef cf) {
  return static_cast<const CFRuntimeBase *>(cf);
}
