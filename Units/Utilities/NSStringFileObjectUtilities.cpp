#include "NSStringFileObjectUtilities.h"

#include <AppKit/NSImage.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>

#include <CoreFoundation/CFStringStd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace NSStringFileObjectUtilities {

namespace {

bool BasicFlag(const NSString *path, LSItemInfoFlags flag) {
  FSRef ref = fsRef(path);
  LSItemInfoRecord info;
  return LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) == noErr && (info.flags & flag);
}

bool BooleanAttribute(const NSString *path, NSString *key, bool followLinks) {
  NSString *target = followLinks ? pathWithResolvedAlias(path) : const_cast<NSString *>(path);
  NSDictionary *attributes = NSFileManager::defaultManager()->attributesOfItemAtPathError(target, nullptr);
  auto *value = attributes ? static_cast<NSNumber *>(attributes->objectForKey(key)) : nullptr;
  return value && value->boolValue();
}

}

bool conformsToUTIdentifier(const NSString *path, const NSString *typeIdentifier) {
  if (!path || !typeIdentifier) return false;
  NSString *extension = path->pathExtension();
  if (!extension || extension->length() == 0) return false;
  CFStringRef type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, extension->cf(), nullptr);
  if (!type) return false;
  const bool conforms = UTTypeConformsTo(type, typeIdentifier->cf());
  CFRelease(type);
  return conforms;
}

bool conformsToUTIdentifiersMatchAll(const NSString *path, const NSArray *typeIdentifiers, bool all) {
  const NSUInteger total = typeIdentifiers ? typeIdentifiers->count() : 0;
  NSUInteger matched = 0;
  for (NSUInteger i = 0; i < total; ++i)
    if (conformsToUTIdentifier(path, static_cast<NSString *>(typeIdentifiers->objectAtIndex(i)))) ++matched;
  return all ? matched == total : matched > 0;
}

bool isFound(const NSString *path) { return NSFileManager::defaultManager()->fileExistsAtPath(path); }

bool isDirectory(const NSString *path) {
  bool directory = false;
  return NSFileManager::defaultManager()->fileExistsAtPathIsDirectory(path, &directory) && directory;
}

bool isPackage(const NSString *path) { return BasicFlag(path, kLSItemInfoIsPackage); }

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
  return NSString::stringWithCharactersLength(name.unicode, name.length);
}

IconRef copyFileIcon(const NSString *path) {
  FSRef ref = fsRef(path);
  FSCatalogInfo info;
  if (FSGetCatalogInfo(&ref, 0x81C5E, &info, nullptr, nullptr, nullptr) != noErr) return nullptr;
  IconRef icon = nullptr;
  if (GetIconRefFromFileInfo(&ref, 0, nullptr, 0x81C5E, &info, kIconServicesNormalUsageFlag, &icon, nullptr) != noErr)
    return nullptr;
  return icon;
}

NSImage *fileImage(const NSString *path, CGFloat size) {
  if (size <= 0) return nullptr;
  NSString *file = fileImagePath(path, int(std::ceil(size)));
  NSImage *icon = file ? NSImage::createWithContentsOfFile(file) : nullptr;
  if (!icon) return nullptr;
  // The icon fitted into the square, centred, on a clear background.
  const NSSize natural = icon->size();
  const CGFloat scale = natural.width > 0 && natural.height > 0 ? std::min(size / natural.width, size / natural.height) : 1;
  const NSSize fitted = NSMakeSize(natural.width * scale, natural.height * scale);
  auto *image = new NSImage(NSMakeSize(size, size));
  image->lockFocus();
  icon->drawInRect(NSMakeRect((size - fitted.width) / 2, (size - fitted.height) / 2, fitted.width, fitted.height),
                   NSZeroRect, NSCompositingOperationSourceOver, 1);
  image->unlockFocus();
  icon->release();
  return static_cast<NSImage *>(image->autorelease());
}

NSString *fileImagePath(const NSString *path, int size) {
  IconRef icon = copyFileIcon(path);
  if (!icon) return nullptr;
  std::string file;
  const bool found = IconRefCopyImagePath(icon, size, file);
  ReleaseIconRef(icon);
  return found ? NSString::stringWithUTF8String(file.c_str()) : nullptr;
}

}
