/*
 * Sorts the entries of an archived desktop into file entries, found by path, and the positions of
 * the first other entries, so later lookups need not walk the whole document. Prepare makes the
 * single pass, judging entries with ClassOfEntry and IsListedFileClass, and hands the result out
 * as const. The lookups then work with positions in the entry array, which lives inside the
 * archive copy the object owns.
 */
#include "DesktopDocumentObjects.h"

#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSAutoreleasePool.h>

#include <functional>

#include "CFUtilities.h"
#include "TObjectUnit.h"
#include "UFileSystemObject.h"

namespace {

// How often the pass looks whether it is still wanted.
constexpr CFIndex kStopCheckInterval = 4096;

size_t PathHash(const std::string &path) { return std::hash<std::string>()(path); }

}  // namespace

const TObjectClass *DesktopDocumentObjects::ClassOfEntry(CFTypeRef entry) {
  // The type is checked before each cast, so a malformed entry ends as nil here and callers may
  // pass whatever the array holds.
  if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) return nullptr;
  CFTypeRef name = CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("system.class"));
  if (!name || CFGetTypeID(name) != CFStringGetTypeID()) return nullptr;
  const ShortString className = CFUtilities::PCFStr(static_cast<CFStringRef>(name));
  if (!TObjectUnit::ClassRegistered(className)) return nullptr;
  const TObjectClass *cls = TObjectUnit::FindClass(className);
  return cls && cls->InheritsFrom(TDesktopObject::StaticClass()) ? cls : nullptr;
}

bool DesktopDocumentObjects::IsListedFileClass(const TObjectClass &cls) {
  if (!cls.InheritsFrom(TFileSystemObject::StaticClass())) return false;
  // With no TDeviceObject registered there is no volume class to rule out, so being a file-system
  // class is enough.
  if (!TObjectUnit::ClassRegistered("TDeviceObject")) return true;
  const TObjectClass *device = TObjectUnit::FindClass("TDeviceObject");
  return !device || !cls.InheritsFrom(*device);
}

std::shared_ptr<const DesktopDocumentObjects> DesktopDocumentObjects::Prepare(CFTypeRef objectsArchive,
                                                                               const std::atomic<bool> *stop) {
  if (!objectsArchive || CFGetTypeID(objectsArchive) != CFDictionaryGetTypeID()) return nullptr;
  // The paths are made with the platform's strings, which may autorelease.
  NSAutoreleasePool pool;
  // Plain new, because std::make_shared cannot reach the private constructor.
  std::shared_ptr<DesktopDocumentObjects> objects(new DesktopDocumentObjects);
  // A document as read is immutable already, and kept without a copy.
  objects->archive_ = static_cast<CFDictionaryRef>(
      CFPropertyListCreateDeepCopy(nullptr, objectsArchive, kCFPropertyListImmutable));
  CFTypeRef entries = CFDictionaryGetValue(objects->archive_, CFSTR("system.objects"));
  if (!entries || CFGetTypeID(entries) != CFArrayGetTypeID()) return objects;
  objects->entries_ = static_cast<CFArrayRef>(entries);
  // The entries of a document name a few classes many times over (and one
  // read name is one string): each name is looked up once.
  CFTypeRef lastName = nullptr;
  const TObjectClass *lastClass = nullptr;
  bool lastIsFile = false;
  const CFIndex count = objects->Count();
  for (CFIndex i = 0; i < count; ++i) {
    // The flag is read at entries 0, 4096, 8192 and so on; a stopped pass gives up its half-filled
    // result.
    if (stop && i % kStopCheckInterval == 0 && stop->load()) return nullptr;
    CFTypeRef entry = CFArrayGetValueAtIndex(objects->entries_, i);
    CFTypeRef name = entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()
                         ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(entry), CFSTR("system.class"))
                         : nullptr;
    // Names are compared by pointer: equal text in two strings only costs another lookup. The
    // archive keeps the strings alive, so a pointer cannot come to stand for another name.
    if (!name || name != lastName) {
      lastName = name;
      lastClass = ClassOfEntry(entry);
      lastIsFile = lastClass && IsListedFileClass(*lastClass);
    }
    CFStringRef path = lastIsFile ? TFileSystemObject::CopyArchivedPath(static_cast<CFDictionaryRef>(entry)) : nullptr;
    if (path) {
      objects->files_.emplace(PathHash(CFStringToStdString(path)), i);
      CFRelease(path);
    } else if (!lastIsFile && CFIndex(objects->others_.size()) < kHeldObjects) {
      // A file entry without a path gets into neither index, but it stays in entries_, where
      // AppendEntriesBut still finds it.
      objects->others_.push_back(i);
    }
  }
  return objects;
}

DesktopDocumentObjects::~DesktopDocumentObjects() {
  if (archive_) CFRelease(archive_);
}

CFIndex DesktopDocumentObjects::IndexOfPath(const std::string &path) const {
  CFIndex first = -1;
  const auto [begin, end] = files_.equal_range(PathHash(path));
  for (auto at = begin; at != end; ++at) {
    // Paths can share a hash, and the map keeps no order by index, so the path itself is compared
    // and the lowest index wins: after a match at 3, an entry at 7 is passed over.
    if (first >= 0 && at->second > first) continue;
    auto *entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(entries_, at->second));
    CFStringRef named = TFileSystemObject::CopyArchivedPath(entry);
    if (named && CFStringToStdString(named) == path) first = at->second;
    if (named) CFRelease(named);
  }
  return first;
}

void DesktopDocumentObjects::AppendEntriesBut(CFMutableArrayRef into, const std::vector<CFIndex> &skipped) const {
  // One cursor serves the whole walk, so the indices must ascend without repeats: {2, 5} leaves
  // out both, while {5, 2} leaves out only 5.
  auto next = skipped.begin();
  for (CFIndex i = 0; i < Count(); ++i) {
    if (next != skipped.end() && *next == i) {
      ++next;
      continue;
    }
    CFArrayAppendValue(into, CFArrayGetValueAtIndex(entries_, i));
  }
}
