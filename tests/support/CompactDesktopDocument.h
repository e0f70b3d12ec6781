// A desktop document as another program may write one: a document the
// program saved, grown by entries after its own and written in the compact
// binary form.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <string>

#include "TestFolder.h"

namespace testsupport {

// A document of the folder's desktop as it was saved, with `count` entries
// set aside after its own, each made by `entry` (owned) from its first
// object and the entry's number, written in the compact binary form as
// another writer may. Empty when the saved document holds no object.
inline std::string WriteCompactDesktopDocument(const std::string &saved, const std::string &document, int count,
                                               const std::function<CFDictionaryRef(CFDictionaryRef, int)> &entry) {
  const std::string text = ReadFile(saved);
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(text.data()), CFIndex(text.size()));
  auto root = static_cast<CFMutableDictionaryRef>(const_cast<void *>(
      CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainersAndLeaves, nullptr, nullptr)));
  CFRelease(data);
  if (!root) return std::string();
  auto objects = static_cast<CFMutableDictionaryRef>(const_cast<void *>(CFDictionaryGetValue(root, CFSTR("objects"))));
  auto entries = objects ? static_cast<CFMutableArrayRef>(
                               const_cast<void *>(CFDictionaryGetValue(objects, CFSTR("system.objects"))))
                         : nullptr;
  if (!entries || CFGetTypeID(entries) != CFArrayGetTypeID() || CFArrayGetCount(entries) == 0) {
    CFRelease(root);
    return std::string();
  }
  const auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(entries, 0));
  for (int i = 0; i < count; ++i) {
    CFDictionaryRef made = entry(first, i);
    CFArrayAppendValue(entries, made);
    CFRelease(made);
  }
  CFDataRef binary = CFPropertyListCreateData(nullptr, root, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
  const std::string bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(binary)), size_t(CFDataGetLength(binary)));
  CFRelease(binary);
  CFRelease(root);
  WriteFile(document, bytes);
  return bytes;
}

}  // namespace testsupport
