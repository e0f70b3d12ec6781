/*
 * File and folder helpers that mostly forward to the given manager, adding full paths to listings
 * and an error to file creation. The directory listings all end in
 * directoryContentsRecursiveError, and volumeForPath asks the Carbon File Manager instead. The
 * manager is used unchecked, so it must not be null wherever it is called.
 */
#include "NSFileManagerUtilities.h"

#include <Carbon/Files.h>
#include <CoreFoundation/CFUUID.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <cstring>
#include <string>

namespace NSFileManagerUtilities {

bool createFileAtPathError(NSFileManager *manager, const NSString *path, NSError **error) {
  // A null path fails without setting the error.
  if (!path) return false;
  if (manager->createFileAtPathContentsAttributes(path, nullptr, nullptr)) return true;
  // The manager answers only true or false here, so a general I/O error stands for whatever the
  // cause was.
  if (error) *error = NSError::errorWithPOSIXCodePath(EIO, path);
  return false;
}

bool createDirectoryAtPathError(NSFileManager *manager, const NSString *path, NSError **error) {
  // The false means missing parent folders are not created.
  return manager->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path, false, nullptr, error);
}

bool directoryExistsAtPath(NSFileManager *manager, const NSString *path) {
  bool directory = false;
  return manager->fileExistsAtPathIsDirectory(path, &directory) && directory;
}

NSArray *directoryContentsRecursiveError(NSFileManager *manager, const NSString *path, bool recursive,
                                         NSError **error) {
  NSArray *entries = recursive ? manager->subpathsOfDirectoryAtPathError(path, error)
                               : manager->contentsOfDirectoryAtPathError(path, error);
  NSMutableArray *paths = NSMutableArray::array();
  // Entries come relative to path and are made full paths. A failed listing gives an empty array,
  // not nullptr, so only the error tells it from an empty folder.
  for (NSUInteger i = 0; entries && i < entries->count(); ++i)
    paths->addObject(path->stringByAppendingPathComponent(static_cast<NSString *>(entries->objectAtIndex(i))));
  return paths;
}

NSArray *directoryContents(NSFileManager *manager, const NSString *path) {
  return directoryContentsRecursiveError(manager, path, false, nullptr);
}

NSArray *directoryContentsError(NSFileManager *manager, const NSString *path, NSError **error) {
  return directoryContentsRecursiveError(manager, path, false, error);
}

NSArray *resourceDirectoryContents(NSFileManager *manager, const NSString *subFolder) {
  NSBundle *main = NSBundle::mainBundle();
  NSString *resources = main ? main->resourcePath() : nullptr;
  if (!resources) return NSArray::array();
  // Without a sub-folder the resource folder itself is listed.
  if (subFolder) resources = resources->stringByAppendingPathComponent(subFolder);
  return directoryContents(manager, resources);
}

bool moveItemAtPathToDirectoryError(NSFileManager *manager, const NSString *path, const NSString *folder,
                                    NSError **error) {
  if (!path || !folder) return false;
  // The item keeps its last component: /a/b.txt moved to /c becomes /c/b.txt.
  return manager->moveItemAtPathToPathError(path, folder->stringByAppendingPathComponent(path->lastPathComponent()),
                                            error);
}

NSString *volumeForPath(NSFileManager *, const NSString *path) {
  FSRef ref, root;
  FSCatalogInfo info;
  std::string rootPath;
  // Each call fills what the next one reads: path to reference, reference to volume, volume to
  // root folder, root to path. The order therefore matters, and the first failure ends the chain
  // with nullptr.
  if (!path || FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->fileSystemRepresentation()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr ||
      FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root) != noErr ||
      !FSRefCopyPathString(&root, rootPath))
    return nullptr;
  return NSString::stringWithUTF8String(rootPath.c_str());
}

NSString *pathForTemporaryFile(NSFileManager *manager) {
  CFUUIDRef uuid = CFUUIDCreate(nullptr);
  CFStringRef text = CFUUIDCreateString(nullptr, uuid);
  // Only a name is made, unique through the UUID; no file is created. The path is built before the
  // text it uses is released.
  NSString *path = manager->temporaryDirectory()->stringByAppendingPathComponent(NSString::fromCF(text));
  CFRelease(text);
  CFRelease(uuid);
  return path;
}

}
