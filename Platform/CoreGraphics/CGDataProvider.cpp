/*
 * Wraps a block of bytes in a reference-counted object without copying them. Creation stores the
 * pointer, length and callback; the destructor hands them back through that callback, so the bytes
 * must stay valid until then. Providers built on a CFData take the same route, with the data
 * object itself as the callback's info.
 */
#include "Private/CGInternal.h"

CGDataProvider::~CGDataProvider() {
  if (releaseData) releaseData(info, data, size);
}

CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback release) {
  // Null bytes are accepted only with size 0; on this failure the release callback is not called.
  if (!data && size > 0) return nullptr;
  auto *provider = new CGDataProvider;
  provider->info = info;
  provider->data = data;
  provider->size = size;
  provider->releaseData = release;
  return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  return CGObjectRetain(provider);
}
void CGDataProviderRelease(CGDataProviderRef provider) { CGObjectRelease(provider); }
const void *CGDataProviderGetBytePointer(CGDataProviderRef provider) {
  return provider ? provider->data : nullptr;
}
size_t CGDataProviderGetSize(CGDataProviderRef provider) { return provider ? provider->size : 0; }

CFTypeID CGDataProviderGetTypeID() { return CGDataProvider::typeID(); }

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  if (!data) return nullptr;
  // This retain keeps the borrowed byte pointer valid; the callback below balances it when the
  // provider is destroyed.
  CFRetain(data);
  return CGDataProviderCreateWithData(
      const_cast<void *>(static_cast<const void *>(data)), CFDataGetBytePtr(data),
      size_t(CFDataGetLength(data)),
      [](void *info, const void *, size_t) { CFRelease(static_cast<CFTypeRef>(info)); });
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
  if (!provider) return nullptr;
  return CFDataCreate(nullptr, static_cast<const UInt8 *>(provider->data), CFIndex(provider->size));
}
