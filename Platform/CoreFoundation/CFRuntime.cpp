/*
 * Carries the lifetime, identity and type naming shared by Core Foundation objects, and holds the
 * allocator and null singletons. The C functions turn a reference into a CFRuntimeBase, deal with
 * NULL, and forward to the object's methods, so a class changes what CFEqual, CFHash or
 * CFCopyDescription answers by overriding the matching virtual. Type ids of other frameworks are
 * handed out from one mutex-guarded list, whose order fixes the ids. The allocators are identity
 * tokens: the allocation functions compare against kCFAllocatorNull and otherwise use the C heap.
 */
#include <CoreFoundation/CFClasses.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Retain and release --------------------------------------------------------

bool CFRuntimeBase::Equal(const CFRuntimeBase *other) const {
  return this == other;
}

// Shifts out the low four bits, which vary little between aligned objects; an object at 0x1230
// hashes to 0x123. A class that overrides Equal must override this too, or equal objects would
// hash differently.
CFHashCode CFRuntimeBase::Hash() const {
  return reinterpret_cast<CFHashCode>(this) >> 4;
}

// An unregistered type id gives a NULL name, which CFStringToStdString turns into empty text and
// CFRelease ignores, so the result is then just the address in brackets.
CFStringRef CFRuntimeBase::CopyDescription() const {
  CFStringRef name = CFCopyTypeIDDescription(GetTypeID());
  char text[64];
  std::snprintf(text, sizeof text, " %p>", static_cast<const void *>(this));
  std::string description = "<" + CFStringToStdString(name) + text;
  CFRelease(name);
  return CFStringCreateWithStdString(description);
}

void CFRuntimeBase::Retain() const {
  // Relaxed order is enough because the caller already holds a reference, so the object cannot die
  // during the increment.
  if (!immortal_) retainCount_.fetch_add(1, std::memory_order_relaxed);
}

void CFRuntimeBase::Release() const {
  if (immortal_) return;
  // fetch_sub answers the count before the decrement, so 1 means this was the last owner. The
  // acquire-release order makes writes by the other former owners visible before the object is
  // torn down.
  if (retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) Deallocate();
}

CFIndex CFRuntimeBase::RetainCount() const {
  // Objects that never die answer a count that no balance of retains and
  // releases can bring to zero.
  return immortal_ ? 0x7fffffffffffffffL : retainCount_.load(std::memory_order_relaxed);
}

// The object must have come from new. One with static storage has to be immortal, so that Release
// returns before reaching this.
void CFRuntimeBase::Deallocate() const {
  delete this;
}

// Class registry --------------------------------------------------------------

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::vector<std::string> names;  // index = type id - kCFFirstRegisteredTypeID
};

// Built on first use, so a class can register from a static initializer in another source file
// whatever the initialization order.
ClassRegistry &Registry() {
  static ClassRegistry registry;
  return registry;
}

const char *BuiltInName(CFTypeID type) {
  switch (type) {
    case kCFAllocatorTypeID: return "CFAllocator";
    case kCFNullTypeID: return "CFNull";
    case kCFBooleanTypeID: return "CFBoolean";
    case kCFNumberTypeID: return "CFNumber";
    case kCFStringTypeID: return "CFString";
    case kCFDataTypeID: return "CFData";
    case kCFDateTypeID: return "CFDate";
    case kCFArrayTypeID: return "CFArray";
    case kCFDictionaryTypeID: return "CFDictionary";
    case kCFSetTypeID: return "CFSet";
    case kCFURLTypeID: return "CFURL";
    case kCFUUIDTypeID: return "CFUUID";
    case kCFTimeZoneTypeID: return "CFTimeZone";
    case kCFErrorTypeID: return "CFError";
    case kCFBundleTypeID: return "CFBundle";
    default: return nullptr;
  }
}

}  // namespace

CFTypeID CFRuntimeRegisterClass(const char *name) {
  ClassRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.names.emplace_back(name ? name : "");
  // The lock is still held, so the size matches the entry just added: the first class gets
  // kCFFirstRegisteredTypeID + 1 - 1, the second one more. Entries must stay in place, since an id
  // is a position in the list.
  return kCFFirstRegisteredTypeID + registry.names.size() - 1;
}

// Built-in ids are answered without the lock. An id that is neither built in nor registered yields
// NULL, otherwise the caller owns the string.
CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  if (const char *name = BuiltInName(type_id)) return CFStringCreateWithStdString(name);
  ClassRegistry &registry = Registry();
  std::lock_guard lock(registry.mutex);
  // The lower bound is tested first so that the subtraction gives a real index.
  if (type_id >= kCFFirstRegisteredTypeID && type_id - kCFFirstRegisteredTypeID < registry.names.size())
    return CFStringCreateWithStdString(registry.names[type_id - kCFFirstRegisteredTypeID]);
  return nullptr;
}

// Polymorphic functions -------------------------------------------------------

CFTypeID CFGetTypeID(CFTypeRef cf) {
  return cf ? CFRuntimeObject(cf)->GetTypeID() : 0;
}

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) CFRuntimeObject(cf)->Retain();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf) CFRuntimeObject(cf)->Release();
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  return cf ? CFRuntimeObject(cf)->RetainCount() : 0;
}

CFTypeRef CFMakeCollectable(CFTypeRef cf) {
  return cf;
}

// Identity, NULL and type id are settled before the virtual call. Equal overrides rely on the type
// check when they cast other to their own class without testing it.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == cf2) return true;
  if (!cf1 || !cf2) return false;
  const CFRuntimeBase *a = CFRuntimeObject(cf1);
  const CFRuntimeBase *b = CFRuntimeObject(cf2);
  if (a->GetTypeID() != b->GetTypeID()) return false;
  return a->Equal(b);
}

CFHashCode CFHash(CFTypeRef cf) {
  return cf ? CFRuntimeObject(cf)->Hash() : 0;
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
  return cf ? CFRuntimeObject(cf)->CopyDescription() : nullptr;
}

CFAllocatorRef CFGetAllocator(CFTypeRef) {
  return kCFAllocatorSystemDefault;
}

void CFShow(CFTypeRef obj) {
  std::string text = "(null)";
  if (obj) {
    CFStringRef description = CFCopyDescription(obj);
    text = CFStringToStdString(description);
    CFRelease(description);
  }
  diagnostics::Note(text);
}

// Allocators ------------------------------------------------------------------

namespace {
// constinit demands constant initialization, so these objects exist before dynamic initializers
// run and may be used from them.
constinit const CFAllocator gSystemAllocator(CFAllocator::kDefault);
constinit const CFAllocator gMallocAllocator(CFAllocator::kMalloc);
constinit const CFAllocator gNullAllocator(CFAllocator::kNull);
constinit const CFNull gNull;
}  // namespace

// NULL stands for the default allocator; the allocation functions below treat it like the system
// one because it differs from kCFAllocatorNull.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &gSystemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &gMallocAllocator;
const CFAllocatorRef kCFAllocatorMallocZone = &gMallocAllocator;
const CFAllocatorRef kCFAllocatorNull = &gNullAllocator;
const CFAllocatorRef kCFAllocatorUseContext = &gSystemAllocator;

CFTypeID CFAllocatorGetTypeID(void) {
  return kCFAllocatorTypeID;
}

CFAllocatorRef CFAllocatorGetDefault(void) {
  return kCFAllocatorSystemDefault;
}

void *CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags) {
  if (allocator == kCFAllocatorNull || size <= 0) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void *CFAllocatorReallocate(CFAllocatorRef allocator, void *ptr, CFIndex newsize, CFOptionFlags) {
  if (allocator == kCFAllocatorNull) return nullptr;
  // Shrinking to nothing frees the block, so a NULL result here means ptr is gone.
  if (newsize <= 0) {
    std::free(ptr);
    return nullptr;
  }
  // When realloc fails it leaves the old block allocated, so the caller must keep ptr until the
  // result is known to be non-NULL.
  return std::realloc(ptr, static_cast<size_t>(newsize));
}

// With kCFAllocatorNull this does nothing, which lets callers pass it as a deallocator for memory
// that must stay. Any other allocator, NULL included, calls free, so ptr must come from malloc.
void CFAllocatorDeallocate(CFAllocatorRef allocator, void *ptr) {
  if (allocator != kCFAllocatorNull) std::free(ptr);
}

// Null ------------------------------------------------------------------------

const CFNullRef kCFNull = &gNull;

CFTypeID CFNullGetTypeID(void) {
  return kCFNullTypeID;
}

CFStringRef CFNull::CopyDescription() const {
  return CFStringCreateWithStdString("<null>");
}
