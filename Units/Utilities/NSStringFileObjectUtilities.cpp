/*
 * Answers questions about the item at a path and produces its icon as an image. Several queries
 * turn the path into an FSRef first; a missing item gives a zeroed one, the system call on it
 * fails, and the answer becomes false or null. Other queries ask NSFileManager, and type
 * conformance uses the extension alone. For icons, fileImage finds an image file through
 * fileImagePath, and fittedImage draws it into a square and keeps the bitmap in a cache shared by
 * all callers and guarded by a mutex.
 */
#include "NSStringFileObjectUtilities.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSScreen.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>

#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/FileStamp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

namespace NSStringFileObjectUtilities {

namespace {

bool BasicFlag(const NSString *path, LSItemInfoFlags flag) {
  FSRef ref = fsRef(path);
  LSItemInfoRecord info;
  // The status is tested first because info is filled in only on success.
  return LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) == noErr && (info.flags & flag);
}

bool BooleanAttribute(const NSString *path, NSString *key, bool followLinks) {
  // isBusy follows an alias to its target, while isExtensionHidden asks about the alias file
  // itself.
  NSString *target = followLinks ? pathWithResolvedAlias(path) : const_cast<NSString *>(path);
  NSDictionary *attributes = NSFileManager::defaultManager()->attributesOfItemAtPathError(target, nullptr);
  auto *value = attributes ? static_cast<NSNumber *>(attributes->objectForKey(key)) : nullptr;
  return value && value->boolValue();
}

}

bool conformsToUTIdentifier(const NSString *path, const NSString *typeIdentifier) {
  if (!path || !typeIdentifier) return false;
  NSString *extension = path->pathExtension();
  // A path such as /a/README has no extension and so matches no identifier at all.
  if (!extension || extension->length() == 0) return false;
  CFStringRef type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, extension->cf(), nullptr);
  if (!type) return false;
  // The result is kept in a local so that the created type can be released before returning.
  const bool conforms = UTTypeConformsTo(type, typeIdentifier->cf());
  CFRelease(type);
  return conforms;
}

bool conformsToUTIdentifiersMatchAll(const NSString *path, const NSArray *typeIdentifiers, bool all) {
  const NSUInteger total = typeIdentifiers ? typeIdentifiers->count() : 0;
  NSUInteger matched = 0;
  for (NSUInteger i = 0; i < total; ++i)
    if (conformsToUTIdentifier(path, static_cast<NSString *>(typeIdentifiers->objectAtIndex(i)))) ++matched;
  // With one match among three identifiers, all gives false (1 against 3) and any gives true. A
  // null array behaves like an empty one: true for all, false for any.
  return all ? matched == total : matched > 0;
}

bool isFound(const NSString *path) { return NSFileManager::defaultManager()->fileExistsAtPath(path); }

bool isDirectory(const NSString *path) {
  bool directory = false;
  return NSFileManager::defaultManager()->fileExistsAtPathIsDirectory(path, &directory) && directory;
}

bool isPackage(const NSString *path) { return BasicFlag(path, kLSItemInfoIsPackage); }

// An application bundle is a directory on disk but also a package, so isDirectory accepts it and
// this does not.
bool isFolder(const NSString *path) { return isDirectory(path) && !isPackage(path); }

bool isHidden(const NSString *path) { return BasicFlag(path, kLSItemInfoIsInvisible); }

bool isBusy(const NSString *path) { return BooleanAttribute(path, NSFileBusy, true); }

bool isAlias(const NSString *path) {
  FSRef ref = fsRef(path);
  Boolean alias = false, folder = false;
  return FSIsAliasFile(&ref, &alias, &folder) == noErr && alias;
}

NSString *pathWithResolvedAlias(const NSString *path) {
  FSRef ref = fsRef(path);
  Boolean folder = false, aliased = false;
  // On success ref is overwritten with the target, following the whole chain. A path that is no
  // alias is returned as given rather than rebuilt from the reference, which keeps its spelling.
  if (FSResolveAliasFile(&ref, true, &folder, &aliased) != noErr || !aliased) return const_cast<NSString *>(path);
  NSString *resolved = stringWithFSRef(ref);
  return resolved ? resolved : const_cast<NSString *>(path);
}

bool isExtensionHidden(const NSString *path) { return BooleanAttribute(path, NSFileExtensionHidden, false); }

void setExtensionHidden(const NSString *path, bool flag) {
  FSRef ref = fsRef(path);
  LSSetExtensionHiddenForRef(&ref, flag);
}

FSRef fsRef(const NSString *path) {
  FSRef ref;
  // The status of FSPathMakeRef is not looked at, so the reference has to be zeroed beforehand for
  // a failure to show.
  std::memset(&ref, 0, sizeof ref);
  if (path) FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->fileSystemRepresentation()), &ref, nullptr);
  return ref;
}

NSString *stringWithFSRef(const FSRef &ref) {
  std::string path;
  return FSRefCopyPathString(&ref, path) ? NSString::stringWithUTF8String(path.c_str()) : nullptr;
}

NSString *stringWithFSObjectName(const FSRef &ref) {
  HFSUniStr255 name;
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr) return nullptr;
  // The name is UTF-16 with a separate length and no terminator, so the length must be passed
  // along.
  return NSString::stringWithCharactersLength(name.unicode, name.length);
}

IconRef copyFileIcon(const NSString *path) {
  FSRef ref = fsRef(path);
  FSCatalogInfo info;
  // Both calls must use the same mask: info holds only the fields requested here, and the icon
  // lookup is told which ones it may rely on.
  if (FSGetCatalogInfo(&ref, 0x81C5E, &info, nullptr, nullptr, nullptr) != noErr) return nullptr;
  IconRef icon = nullptr;
  if (GetIconRefFromFileInfo(&ref, 0, nullptr, 0x81C5E, &info, kIconServicesNormalUsageFlag, &icon, nullptr) != noErr)
    return nullptr;
  return icon;
}

namespace {

// Icons fitted to their squares, by image file, size and scale: a folder of
// documents shows the same few icons over and over, and decoding a theme's
// image anew for each item costs more than all the rest of an item. An
// image file that changed (its identity, length or times) is decoded again.
class FittedIconCache {
 public:
  // Retained for the caller; nullptr when not cached.
  CGImageRef Find(const std::string &key) {
    std::lock_guard guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      // Moves the entry to the front, which marks it as the most recently used. Splicing relinks
      // the node without copying, so the iterator stays valid.
      entries_.splice(entries_.begin(), entries_, it);
      // Retained while the lock is held; otherwise another thread's Add could evict and release
      // the image first.
      return CGImageRetain(it->image);
    }
    return nullptr;
  }

  void Add(const std::string &key, CGImageRef image) {
    // Counts four bytes a pixel: 128 by 128 pixels take 65,536 bytes, so 64 such icons fill the
    // budget.
    const size_t bytes = CGImageGetWidth(image) * CGImageGetHeight(image) * 4;
    // An image larger than the whole budget is turned away, as the loop below would otherwise
    // evict everything, including the new entry.
    if (bytes > kBudget) return;
    std::lock_guard guard(mutex_);
    // Existing keys are not looked for. If two threads miss and both add, Find returns the newer
    // entry and the older one drifts to the end.
    entries_.push_front({key, CGImageRetain(image), bytes});
    bytes_ += bytes;
    // The least recently used go first.
    while (bytes_ > kBudget) {
      bytes_ -= entries_.back().bytes;
      CGImageRelease(entries_.back().image);
      entries_.pop_back();
    }
  }

 private:
  // About sixty icons at the dock's 128 points.
  static constexpr size_t kBudget = 4u << 20;
  // The entry owns one reference to its image. Its size is stored so that eviction subtracts
  // exactly what Add counted.
  struct Entry {
    std::string key;
    CGImageRef image;
    size_t bytes;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
  // The sum of all entries' bytes, changed only under the mutex and within kBudget whenever Add
  // returns.
  size_t bytes_ = 0;
};

FittedIconCache &FittedIcons() {
  // Never destroyed, so the cache stays usable while other static objects are torn down at exit.
  static auto *cache = new FittedIconCache;
  return *cache;
}

// Empty when the file cannot be read.
std::string FittedIconKey(const NSString *file, CGFloat size, CGFloat scale) {
  const char *path = file->fileSystemRepresentation();
  const FileStamp stamp = FileStamp::Of(path, FileStamp::kModifiedAndChanged);
  if (!stamp.exists) return "";
  // A path cannot contain a zero byte, so with it as separator the parts cannot run into each
  // other.
  return std::string(path) + '\0' + std::to_string(size) + '\0' + std::to_string(scale) + '\0' + stamp.Text();
}

}  // namespace

NSImage *fileImage(const NSString *path, CGFloat size) {
  if (size <= 0) return nullptr;
  // Rounded up, so a 31.5 point square asks for 32 rather than a smaller image.
  NSString *file = fileImagePath(path, int(std::ceil(size)));
  return file ? fittedImage(file, size) : nullptr;
}

NSImage *fittedImage(const NSString *file, CGFloat size) {
  if (!file || size <= 0) return nullptr;
  NSScreen *screen = NSScreen::mainScreen();
  // The backing scale belongs in the key because the same size in points is drawn with more pixels
  // on a denser screen. An empty key bypasses the cache for both reading and adding.
  const std::string key = FittedIconKey(file, size, screen ? screen->backingScaleFactor() : 1);
  if (CGImageRef cached = key.empty() ? nullptr : FittedIcons().Find(key)) {
    auto *image = new NSImage(cached, NSMakeSize(size, size));
    // Gives back the reference that Find retained.
    CGImageRelease(cached);
    return static_cast<NSImage *>(image->autorelease());
  }
  NSImage *icon = NSImage::createWithContentsOfFile(file);
  if (!icon) return nullptr;
  // The icon fitted into the square, centred, on a clear background.
  const NSSize natural = icon->size();
  // A 64 by 32 icon in a 32 point square gets min(0.5, 1) = 0.5, so it is drawn 32 by 16 with 8
  // points free above and below. An image without a width or height keeps scale 1, which avoids
  // dividing by zero.
  const CGFloat scale = natural.width > 0 && natural.height > 0 ? std::min(size / natural.width, size / natural.height) : 1;
  const NSSize fitted = NSMakeSize(natural.width * scale, natural.height * scale);
  auto *image = new NSImage(NSMakeSize(size, size));
  image->lockFocus();
  icon->drawInRect(NSMakeRect((size - fitted.width) / 2, (size - fitted.height) / 2, fitted.width, fitted.height),
                   NSZeroRect, NSCompositingOperationSourceOver, 1);
  image->unlockFocus();
  icon->release();
  // The bitmap is not owned here; Add takes its own reference.
  if (CGImageRef drawn = key.empty() ? nullptr : image->CGImageForProposedRect(nullptr, nullptr, nullptr))
    FittedIcons().Add(key, drawn);
  return static_cast<NSImage *>(image->autorelease());
}

NSString *fileImagePath(const NSString *path, int size) {
  IconRef icon = copyFileIcon(path);
  if (!icon) return nullptr;
  std::string file;
  const bool found = IconRefCopyImagePath(icon, size, file);
  // Released before the result is examined, so both outcomes free the icon; the file name is
  // already held in the string.
  ReleaseIconRef(icon);
  return found ? NSString::stringWithUTF8String(file.c_str()) : nullptr;
}

}
