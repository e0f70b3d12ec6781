/*
 * Builds a metadata item from a path and answers attribute requests on it with new Core Foundation
 * values. Creation takes a snapshot of the stat data, creation time and type facts, so sizes,
 * dates and types stay as they were then. Display name, kind and download origin are looked up
 * from the stored path at each request. The dictionary call goes through the single-attribute
 * call, so both give the same answers.
 */
#include <Metadata/MDItem.h>

#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRuntime.h>
#include <LaunchServices/ItemInfo.h>
#include <LaunchServices/TypeTable.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <vector>

struct MDItem : CFRuntimeBase {
  CFTypeID GetTypeID() const override {
    // The static makes registration happen once, on first use, and all items then share the
    // identifier.
    static const CFTypeID id = CFRuntimeRegisterClass("MDItem");
    return id;
  }
  std::string path;
  struct stat info {};
  timespec created{};  // the birth time where the file system keeps one, else the modification time
  launchservices::ItemFacts facts;
};

namespace {

CFStringRef Text(const std::string &text) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()), static_cast<CFIndex>(text.size()),
                                 kCFStringEncodingUTF8, false);
}

CFDateRef Date(const timespec &at) {
  // Unix time counts from 1970 and Core Foundation time from 2001, so 978307200 seconds are taken
  // off: a file stamped exactly 978307200 gives 0.
  return CFDateCreate(nullptr, double(at.tv_sec) + at.tv_nsec / 1e9 - kCFAbsoluteTimeIntervalSince1970);
}

// The type and every type it conforms to in the type table, most specific first.
CFArrayRef TypeTree(const std::string &type) {
  CFMutableArrayRef tree = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const std::string &conformance : launchservices::TypeConformances(type)) {
    CFStringRef name = Text(conformance);
    CFArrayAppendValue(tree, name);
    // The array retained the name, so the local reference is dropped here.
    CFRelease(name);
  }
  return tree;
}

CFTypeRef WhereFroms(const std::string &path) {
  char buffer[4096];
  // The value comes without a terminating NUL, so its length is taken from the result. A missing
  // attribute, or one longer than the buffer, gives -1, and an empty one gives 0; all end as NULL.
  const ssize_t size = getxattr(path.c_str(), "user.xdg.origin.url", buffer, sizeof buffer);
  if (size <= 0) return nullptr;
  CFStringRef url = Text(std::string(buffer, static_cast<size_t>(size)));
  CFArrayRef froms = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&url), 1, &kCFTypeArrayCallBacks);
  CFRelease(url);
  return froms;
}

}  // namespace

MDItemRef MDItemCreate(CFAllocatorRef, CFStringRef path) {
  if (!path) return nullptr;
  char bytes[4096];
  if (!CFStringGetFileSystemRepresentation(path, bytes, sizeof bytes)) return nullptr;
  auto *item = new MDItem;
  item->path = bytes;
  // The facts are read only when stat succeeds. On either failure the half-filled item is
  // released, so callers never see one.
  if (::stat(bytes, &item->info) != 0 || !launchservices::ReadItemFacts(item->path, item->facts)) {
    CFRelease(item);
    return nullptr;
  }
  // With no flags statx follows symbolic links as stat does, so both describe the same target. The
  // mask is tested because a successful call may still carry no birth time.
  struct statx birth;
  item->created = item->info.st_mtim;
  if (statx(AT_FDCWD, bytes, 0, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME))
    item->created = {birth.stx_btime.tv_sec, birth.stx_btime.tv_nsec};
  return item;
}

CFTypeRef MDItemCopyAttribute(MDItemRef item, CFStringRef name) {
  if (!item || !name) return nullptr;
  const std::string &path = item->path;
  const struct stat &info = item->info;
  if (CFEqual(name, kMDItemPath)) return Text(path);
  // For "/a/b.txt" this gives "b.txt". Without a slash, npos + 1 wraps to 0 and the whole path is
  // the name.
  if (CFEqual(name, kMDItemFSName)) return Text(path.substr(path.find_last_of('/') + 1));
  if (CFEqual(name, kMDItemDisplayName)) return Text(launchservices::ItemDisplayName(path));
  if (CFEqual(name, kMDItemKind)) return Text(launchservices::ItemKind(path));
  if (CFEqual(name, kMDItemFSSize)) {
    // CFNumberCreate reads through the pointer as the stated type, so the size is first copied
    // into a real long long.
    const long long size = info.st_size;
    return CFNumberCreate(nullptr, kCFNumberLongLongType, &size);
  }
  if (CFEqual(name, kMDItemFSCreationDate) || CFEqual(name, kMDItemContentCreationDate)) return Date(item->created);
  if (CFEqual(name, kMDItemFSContentChangeDate) || CFEqual(name, kMDItemContentModificationDate))
    return Date(info.st_mtim);
  if (CFEqual(name, kMDItemLastUsedDate)) return Date(info.st_atim);
  if (CFEqual(name, kMDItemContentType)) return Text(item->facts.type);
  if (CFEqual(name, kMDItemContentTypeTree)) return TypeTree(item->facts.type);
  if (CFEqual(name, kMDItemWhereFroms)) return WhereFroms(path);
  return nullptr;
}

CFDictionaryRef MDItemCopyAttributes(MDItemRef item, CFArrayRef names) {
  if (!item || !names) return nullptr;
  CFMutableDictionaryRef values =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (CFIndex i = 0; i < CFArrayGetCount(names); ++i) {
    auto name = static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, i));
    // Attributes without a value are left out, so the result may hold fewer entries than names, or
    // none.
    if (CFTypeRef value = MDItemCopyAttribute(item, name)) {
      CFDictionarySetValue(values, name, value);
      CFRelease(value);
    }
  }
  return values;
}

std::string MDItemContentTypeOfPath(const std::string &path) {
  launchservices::ItemFacts facts;
  return launchservices::ReadItemFacts(path, facts) ? facts.type : std::string();
}
