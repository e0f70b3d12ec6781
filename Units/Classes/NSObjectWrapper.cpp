/*
 * Carries a TObject inside a Cocoa object and turns it into a 64-bit handle and back. encodeHandle
 * records the object in a process-wide registry and joins the run's number with a serial;
 * wrapperWithCodedHandle checks the run's number, then looks the serial up. The registry holds
 * weak references, so a handle does not keep its object alive. The notification functions pass an
 * object through user information in a strong wrapper.
 */
#include "NSObjectWrapper.h"

#include <map>
#include <mutex>
#include <random>

#include "CFUtilities.h"
#include "TObjectUnit.h"

namespace {

// Handles this process gave out, to the objects they stand for.
struct HandleRegistry {
  // Guards objects and serial; run is constant after construction and is read without it.
  std::mutex lock;
  std::map<uint32_t, TWeak<TObject>> objects;
  uint32_t serial = 0;
  // Random for each run: a handle written by an earlier process that had the
  // same process id, or by another run of this program, does not match.
  const uint32_t run = [] {
    std::random_device random;
    const uint32_t value = random();
    // Never 0, so the handle 0 that encodeHandle gives for no object can't match. With run 5 and
    // serial 1 the handle is 0x0000000500000001.
    return value ? value : 1;
  }();
};

HandleRegistry &Handles() {
  // Never deleted, so it can still be used while other static objects are being destroyed.
  static HandleRegistry *registry = new HandleRegistry;
  return *registry;
}

}  // namespace

// At most one of the two pointers is set. The flag is kept apart because a weak reference whose
// object is gone reads as null, just like an unused one.
NSObjectWrapper::NSObjectWrapper(TObject *object, bool weak)
    : object_(weak ? nullptr : object), weak_(weak ? object : nullptr), weakReference_(weak) {
  if (object_) object_->Retain();
}

NSObjectWrapper::~NSObjectWrapper() {
  if (object_) object_->Release();
}

NSObjectWrapper *NSObjectWrapper::allocInitWithObject(TObject *object) { return new NSObjectWrapper(object, false); }

NSObjectWrapper *NSObjectWrapper::allocInitWithWeakReferencedObject(TObject *object) {
  return new NSObjectWrapper(object, true);
}

NSObjectWrapper *NSObjectWrapper::wrapperWithObject(TObject *object) {
  return static_cast<NSObjectWrapper *>(allocInitWithObject(object)->autorelease());
}

// A null wrapper gives a wrapper around null, not null; a weak wrapper's object is retained by the
// new one.
NSObjectWrapper *NSObjectWrapper::wrapperWithWrapper(NSObjectWrapper *wrapper) {
  return wrapperWithObject(wrapper ? wrapper->wrappedObject() : nullptr);
}

TObject *NSObjectWrapper::wrappedObject() const { return weakReference_ ? weak_.Get() : object_; }

bool NSObjectWrapper::isWrappedObjectMember(const TObjectClass &cls) const {
  TObject *object = wrappedObject();
  return object && object->IsMember(cls);
}

NSObjectWrapper *NSObjectWrapper::copy() const { return allocInitWithObject(wrappedObject()); }

int64_t NSObjectWrapper::encodeHandle() const {
  TObject *object = wrappedObject();
  if (!object) return 0;
  HandleRegistry &registry = Handles();
  std::lock_guard guard(registry.lock);
  // An object already registered gets its earlier handle again, so equal handles mean the same
  // object.
  for (const auto &[serial, weak] : registry.objects)
    if (weak.Get() == object) return static_cast<int64_t>((uint64_t(registry.run) << 32) | serial);
  // Forget handles of objects that are gone before handing out a new one.
  std::erase_if(registry.objects, [](const auto &entry) { return !entry.second.Get(); });
  const uint32_t serial = ++registry.serial;
  registry.objects.emplace(serial, TWeak<TObject>(object));
  return static_cast<int64_t>((uint64_t(registry.run) << 32) | serial);
}

NSObjectWrapper *NSObjectWrapper::wrapperWithCodedHandle(int64_t handle) {
  HandleRegistry &registry = Handles();
  if ((static_cast<uint64_t>(handle) >> 32) != registry.run) return nullptr;
  TObject *object = nullptr;
  {
    std::lock_guard guard(registry.lock);
    auto found = registry.objects.find(static_cast<uint32_t>(handle & 0xFFFFFFFF));
    if (found != registry.objects.end()) object = found->second.Get();
  }
  return object ? wrapperWithObject(object) : nullptr;
}

namespace NSObjectWrapperNotification {

NSDictionary *pascalUserObjectForKey(TObject *object, const ShortString &key) {
  NSString *name = NSString::fromCF(CFUtilities::CFSTR(key));
  return NSDictionary::dictionaryWithObjectForKey(NSObjectWrapper::wrapperWithObject(object), name);
}

// Any missing link, from the notification down to the wrapper, gives null.
TObject *pascalObjectForKey(NSNotification *notification, const ShortString &key) {
  if (!notification || !notification->userInfo()) return nullptr;
  NSObject *value = notification->userInfo()->objectForKey(NSString::fromCF(CFUtilities::CFSTR(key)));
  NSObjectWrapper *wrapper = value ? value->as<NSObjectWrapper>() : nullptr;
  return wrapper ? wrapper->wrappedObject() : nullptr;
}

}  // namespace NSObjectWrapperNotification
