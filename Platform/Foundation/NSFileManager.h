// NSFileManager: items at paths. Copies keep their metadata and resource
// forks; files are written to a temporary file beside the path and renamed
// over it; the trash is the freedesktop trash. Listings are in name order and
// leave out the resource-fork sidecars ("._name"). Errors come back as
// POSIX-domain NSErrors (autoreleased) through the error arguments.
#pragma once

#include <Foundation/NSObject.h>

#include <string>
#include <vector>

class NSArray;
class NSData;
class NSDate;
class NSDictionary;
class NSError;
class NSString;
class NSURL;

// Attribute keys and file types.
#define NSFileType NSString::fromCF(CFSTR("NSFileType"))
#define NSFileTypeDirectory NSString::fromCF(CFSTR("NSFileTypeDirectory"))
#define NSFileTypeRegular NSString::fromCF(CFSTR("NSFileTypeRegular"))
#define NSFileTypeSymbolicLink NSString::fromCF(CFSTR("NSFileTypeSymbolicLink"))
#define NSFileTypeUnknown NSString::fromCF(CFSTR("NSFileTypeUnknown"))
#define NSFileSize NSString::fromCF(CFSTR("NSFileSize"))
#define NSFileModificationDate NSString::fromCF(CFSTR("NSFileModificationDate"))
#define NSFileCreationDate NSString::fromCF(CFSTR("NSFileCreationDate"))
#define NSFilePosixPermissions NSString::fromCF(CFSTR("NSFilePosixPermissions"))
#define NSFileOwnerAccountID NSString::fromCF(CFSTR("NSFileOwnerAccountID"))
#define NSFileGroupOwnerAccountID NSString::fromCF(CFSTR("NSFileGroupOwnerAccountID"))
#define NSFileSystemFileNumber NSString::fromCF(CFSTR("NSFileSystemFileNumber"))
#define NSFileExtensionHidden NSString::fromCF(CFSTR("NSFileExtensionHidden"))
#define NSFileBusy NSString::fromCF(CFSTR("NSFileBusy"))
#define NSFileHFSTypeCode NSString::fromCF(CFSTR("NSFileHFSTypeCode"))
#define NSFileHFSCreatorCode NSString::fromCF(CFSTR("NSFileHFSCreatorCode"))

class NSFileManager : public NSObject {
public:
  static NSFileManager *defaultManager();

  bool fileExistsAtPath(const NSString *path) const;
  bool fileExistsAtPathIsDirectory(const NSString *path, bool *isDirectory) const;
  bool isReadableFileAtPath(const NSString *path) const;
  bool isWritableFileAtPath(const NSString *path) const;
  bool isExecutableFileAtPath(const NSString *path) const;
  bool isDeletableFileAtPath(const NSString *path) const;

  // Names of the folder's items; nullptr (and the error) when it cannot be read.
  NSArray *contentsOfDirectoryAtPathError(const NSString *path, NSError **error) const;
  // Paths relative to the folder of everything below it, a folder before its items.
  NSArray *subpathsOfDirectoryAtPathError(const NSString *path, NSError **error) const;
  NSDictionary *attributesOfItemAtPathError(const NSString *path, NSError **error) const;
  // NSFilePosixPermissions, NSFileModificationDate, NSFileExtensionHidden,
  // NSFileHFSTypeCode and NSFileHFSCreatorCode.
  bool setAttributesOfItemAtPathError(const NSDictionary *attributes, const NSString *path, NSError **error);
  NSData *contentsAtPath(const NSString *path) const;
  NSString *displayNameAtPath(const NSString *path) const;
  // The path whose bytes these are, bytes that are no UTF-8 kept
  // (autoreleased); the reverse of fileSystemRepresentation.
  NSString *stringWithFileSystemRepresentationLength(const char *bytes, NSUInteger length) const;

  bool createDirectoryAtPathWithIntermediateDirectoriesAttributesError(const NSString *path, bool intermediates,
                                                                      const NSDictionary *attributes, NSError **error);
  bool createFileAtPathContentsAttributes(const NSString *path, const NSData *contents, const NSDictionary *attributes);
  bool createSymbolicLinkAtPathWithDestinationPathError(const NSString *path, const NSString *destination,
                                                        NSError **error);
  NSString *destinationOfSymbolicLinkAtPathError(const NSString *path, NSError **error) const;
  // Fails when something is at the destination.
  bool copyItemAtPathToPathError(const NSString *source, const NSString *destination, NSError **error);
  bool moveItemAtPathToPathError(const NSString *source, const NSString *destination, NSError **error);
  bool removeItemAtPathError(const NSString *path, NSError **error);
  // Moves the item into the trash; its new URL through resultingURL.
  bool trashItemAtURLResultingItemURLError(const NSURL *url, NSURL **resultingURL, NSError **error);

  NSString *currentDirectoryPath() const;
  bool changeCurrentDirectoryPath(const NSString *path);
  NSString *temporaryDirectory() const;

private:
  NSFileManager() = default;
};

// The names in a folder as its file system holds them (bytes, not strings),
// in no particular order, without the sidecars: for callers that order or
// filter many names and make strings of a few. Answers 0, or an errno value
// and no names.
int NSFileManagerFolderNames(const std::string &folder, std::vector<std::string> &names);
// Whether something is at each path (bytes), links followed: the test of
// fileExistsAtPath without making a string of each of many paths. Paths of
// one folder in a row are looked up in that folder, opened once, rather
// than each walked from the root.
std::vector<bool> NSFileManagerExistAtFileSystemPaths(const std::vector<std::string> &paths);

// The path whose bytes these are (autoreleased), as
// stringWithFileSystemRepresentationLength makes it.
NSString *NSFileSystemPathString(const std::string &bytes);

// The last component of a path held as bytes ("/" for the root), as
// lastPathComponent gives it, without making a string of it.
std::string NSFileSystemPathLastComponent(const std::string &path);

// The path of the name in the folder, both held as bytes: one slash between
// them, none added after a folder that ends with one (the root gives "/name")
// or is empty.
std::string NSFileSystemPathByJoining(const std::string &folder, const std::string &name);
