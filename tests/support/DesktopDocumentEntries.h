// What a desktop document on disk holds in its objects archive, read back
// with the platform's property-list reader: one path per entry, in order
// ("" for an entry that names none).
#pragma once

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFStringStd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> DocumentObjectPaths(const std::string &document) {
  std::ifstream in(document, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
  CFPropertyListRef root = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
  CFRelease(data);
  std::vector<std::string> paths;
  auto valueOf = [](CFTypeRef dictionary, const char *key) -> CFTypeRef {
    if (!dictionary || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) return nullptr;
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), CFSTR(key));
  };
  CFTypeRef entries = valueOf(valueOf(root, "objects"), "system.objects");
  if (entries && CFGetTypeID(entries) == CFArrayGetTypeID()) {
    for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(entries)); ++i) {
      CFTypeRef path = valueOf(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(entries), i), "path");
      paths.push_back(path && CFGetTypeID(path) == CFStringGetTypeID() ? CFStringToStdString(static_cast<CFStringRef>(path))
                                                                        : std::string());
    }
  }
  if (root) CFRelease(root);
  return paths;
}

}  // namespace testsupport
