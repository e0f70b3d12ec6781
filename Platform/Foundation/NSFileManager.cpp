/*
 * Answers questions about files and changes them by path, partly with POSIX calls and partly
 * through the Carbon layer, which does the copying, moving, removing, trashing and Finder info.
 * Paths come in as NSString and are turned into bytes for those calls; names found in folders go
 * back out through FileName. Failures that are reported as an NSError end as an errno: Carbon
 * results pass through ErrnoOf, and Fail wraps the number with the path. Folder listings share
 * NSFileManagerFolderNames as their one reader, so sidecar names are left out of each of them.
 */
#include <Foundation/NSFileManager.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <Carbon/Files.h>
#include <Carbon/Private/AppleDouble.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Trash.h>
#include <CoreFoundation/CFFileOperations.h>
#include <LaunchServices/ItemInfo.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A null path becomes an empty string, so callers that must tell the two apart test for null
// first.
std::string PathOf(const NSString *path) { return path ? std::string(path->UTF8String()) : std::string(); }

// A name as the folder holds it, whatever its bytes (see
// CFStringCreateWithFileSystemRepresentation).
NSString *FileName(const std::string &name) {
  CFStringRef string = CFStringCreateWithFileSystemRepresentation(nullptr, name.c_str());
  return static_cast<NSString *>(NSString::fromCF(string)->autorelease());
}

// Answers false in every case, so a caller can report and return in one statement. An errno passed
// in is copied before the error object is built, so calls made while building it cannot change the
// code.
bool Fail(NSError **error, int code, const NSString *path) {
  if (error) *error = NSError::errorWithPOSIXCodePath(code, path);
  return false;
}

// Carbon codes as errno values for the error objects.
int ErrnoOf(OSErr err) {
  switch (err) {
    case fnfErr: return ENOENT;
    case dupFNErr: return EEXIST;
    case fBsyErr: return ENOTEMPTY;
    case afpAccessDenied: return EACCES;
    case dskFulErr: return ENOSPC;
    case dirNFErr: return ENOTDIR;
    case diffVolErr: return EXDEV;
    case wPrErr: return EROFS;
    case errFSQuotaExceeded: return EDQUOT;
    case errFSNameTooLong: return ENAMETOOLONG;
    case memFullErr: return ENOMEM;
    case tmfoErr: return EMFILE;
    case paramErr: return EINVAL;
    case afpObjectTypeErr: return EISDIR;
    // Whatever has no case above comes out as EIO, and that includes noErr, so callers compare
    // with noErr before they ask.
    default: return EIO;
  }
}

// Sorts by byte value, not by language: "Zebra" (0x5A) comes before "apple" (0x61). The error is 0
// on success; on failure the list is empty.
std::vector<std::string> Names(const std::string &folder, int &error) {
  std::vector<std::string> names;
  error = NSFileManagerFolderNames(folder, names);
  std::sort(names.begin(), names.end());
  return names;
}

// Walks depth first, putting a folder before what it holds: a folder b with a file c inside gives
// "b", then "b/c". A subfolder that cannot be read keeps its own entry and adds nothing below it.
void Subpaths(const std::string &folder, const std::string &prefix, NSMutableArray *into) {
  int error;
  for (const std::string &name : Names(folder, error)) {
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    into->addObject(FileName(relative));
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is listed but not entered; a
    // link pointing back up the tree would otherwise make the recursion run in circles.
    if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Subpaths(folder + "/" + name, relative, into);
  }
}

// The info may be used only when this answers true; both the lookup of the path and the read of
// the catalog have to succeed.
bool ReadFinderInfo(const std::string &path, FSCatalogInfo &info) {
  FSRef ref;
  return FSPathMakeRefFromString(path, &ref) == noErr &&
         FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &info, nullptr, nullptr, nullptr) == noErr;
}

// The flags are stored high byte first: bytes 0x80 and 0x00 give 0x8000 on any processor.
UInt16 ExtendedFlags(const FSCatalogInfo &info) { return UInt16(info.extFinderInfo[8] << 8 | info.extFinderInfo[9]); }

// Seconds and nanoseconds are joined into one fraction: 10 s and 500000000 ns give 10.5.
NSDate *DateOf(const struct timespec &t) {
  return NSDate::dateWithTimeIntervalSince1970(double(t.tv_sec) + t.tv_nsec / 1e9);
}

}

NSString *NSFileSystemPathString(const std::string &bytes) {
  return NSFileManager::defaultManager()->stringWithFileSystemRepresentationLength(bytes.data(), bytes.size());
}

// Tests many paths while holding their folder open, so neighbours in one folder need only a lookup
// of their last name. Only the latest folder is remembered: the answers do not depend on the order
// of the paths, but grouping them by folder saves opens.
std::vector<bool> NSFileManagerExistAtFileSystemPaths(const std::vector<std::string> &paths) {
  std::vector<bool> found(paths.size(), false);
  std::string folder, leaf;
  int folderFd = -1;
  bool folderOpened = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string &path = paths[i];
    struct stat st;
    const size_t slash = path.rfind('/');
    // Without both a folder part and a last name there is nothing to split, so such paths go to
    // stat whole. An empty path stays false.
    if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) {
      found[i] = !path.empty() && stat(path.c_str(), &st) == 0;
      continue;
    }
    // The root keeps its slash: "/etc" has its slash at 0 and gives "/", while "/usr/lib" has it
    // at 4 and gives "/usr".
    const size_t folderLength = slash == 0 ? 1 : slash;
    // The lengths are compared as well as the characters, or a remembered "/usr" would pass for
    // the folder of "/usr/lib/x". folderOpened records that an open was tried, so a folder that
    // failed is not tried again for each of its paths.
    if (!folderOpened || folder.size() != folderLength || path.compare(0, folderLength, folder) != 0) {
      if (folderFd >= 0) close(folderFd);
      folder.assign(path, 0, folderLength);
      // O_PATH gives a descriptor that serves as a starting point for fstatat and needs no read
      // right on the folder itself.
      folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      folderOpened = true;
    }
    if (folderFd < 0) {
      // A folder that would not open (no search right, gone): each path on its own.
      found[i] = stat(path.c_str(), &st) == 0;
      continue;
    }
    leaf.assign(path, slash + 1, std::string::npos);
    // With flags 0 the last name is followed if it is a link, as stat does in the other branches;
    // a link to nothing counts as absent.
    found[i] = fstatat(folderFd, leaf.c_str(), &st, 0) == 0;
  }
  if (folderFd >= 0) close(folderFd);
  return found;
}

// Answers 0 or an errno, and the names are in the order the folder gives them. An empty list with
// 0 is a folder with nothing to show.
int NSFileManagerFolderNames(const std::string &folder, std::vector<std::string> &names) {
  names.clear();
  DIR *dir = opendir(folder.c_str());
  if (!dir) return errno;
  // A read that fails midway (an I/O error, a stalled network folder) is no
  // shorter folder: the caller hears of it.
  errno = 0;
  // readdir answers null both at the end and on a failure; only errno, cleared beforehand, tells
  // the two apart.
  while (struct dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    // Only "." and ".." are skipped here; other names with a leading dot, such as ".profile", go
    // on to the sidecar test.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    std::string text = name;
    if (!carbon::IsSidecarName(text)) names.push_back(std::move(text));
  }
  // Taken before closedir, which may set errno itself.
  const int error = errno;
  closedir(dir);
  // Names gathered before the failure are dropped, so a caller cannot take a partial list for the
  // whole folder.
  if (error) names.clear();
  return error;
}

// Made at the first call and kept for the life of the process; callers share it and do not own it.
NSFileManager *NSFileManager::defaultManager() {
  static NSFileManager *manager = new NSFileManager;
  return manager;
}

bool NSFileManager::fileExistsAtPath(const NSString *path) const { return fileExistsAtPathIsDirectory(path, nullptr); }

bool NSFileManager::fileExistsAtPathIsDirectory(const NSString *path, bool *isDirectory) const {
  struct stat st;
  // Symbolic links are followed, as the original does.
  if (!path || stat(path->fileSystemRepresentation(), &st) != 0) return false;
  // Written only when the item exists; after an answer of false the caller's variable holds what
  // it held before.
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool NSFileManager::isReadableFileAtPath(const NSString *path) const {
  return path && access(path->fileSystemRepresentation(), R_OK) == 0;
}
bool NSFileManager::isWritableFileAtPath(const NSString *path) const {
  return path && access(path->fileSystemRepresentation(), W_OK) == 0;
}
bool NSFileManager::isExecutableFileAtPath(const NSString *path) const {
  return path && access(path->fileSystemRepresentation(), X_OK) == 0;
}
// Removing a name changes its folder, so the rights asked for are write and search on the parent.
// The item's own permissions, and whether it exists at all, play no part in the answer.
bool NSFileManager::isDeletableFileAtPath(const NSString *path) const {
  if (!path) return false;
  const std::string parent = carbon::ParentPath(carbon::NormalisePath(PathOf(path)));
  return access(parent.c_str(), W_OK | X_OK) == 0;
}

NSArray *NSFileManager::contentsOfDirectoryAtPathError(const NSString *path, NSError **error) const {
  // This value stands only for a null path; otherwise Names replaces it with 0 or the errno of the
  // listing.
  int code = EINVAL;
  const std::vector<std::string> names = path ? Names(PathOf(path), code) : std::vector<std::string>{};
  if (!path || code) {
    Fail(error, code, path);
    return nullptr;
  }
  NSMutableArray *array = NSMutableArray::array();
  for (const std::string &name : names) array->addObject(FileName(name));
  return array;
}

NSArray *NSFileManager::subpathsOfDirectoryAtPathError(const NSString *path, NSError **error) const {
  struct stat st;
  // stat follows a link here, so the walk may start at a link to a folder, although links met
  // further down are not entered.
  if (!path || stat(path->fileSystemRepresentation(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Fail(error, path && errno != 0 && !S_ISDIR(st.st_mode) ? ENOTDIR : ENOENT, path);
    return nullptr;
  }
  NSMutableArray *array = NSMutableArray::array();
  Subpaths(PathOf(path), "", array);
  return array;
}

// Describes a symbolic link itself, not its target. Only a failed lstat fails the call: a creation
// date or Finder info that cannot be had just leaves its keys out, so callers must expect them to
// be absent.
NSDictionary *NSFileManager::attributesOfItemAtPathError(const NSString *path, NSError **error) const {
  struct stat st;
  if (!path || lstat(path->fileSystemRepresentation(), &st) != 0) {
    Fail(error, path ? errno : EINVAL, path);
    return nullptr;
  }
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(S_ISDIR(st.st_mode)   ? NSFileTypeDirectory
                              : S_ISREG(st.st_mode) ? NSFileTypeRegular
                              : S_ISLNK(st.st_mode) ? NSFileTypeSymbolicLink
                                                    : NSFileTypeUnknown,
                              NSFileType);
  attributes->setObjectForKey(NSNumber::numberWithUnsignedLongLong(uint64_t(st.st_size)), NSFileSize);
  attributes->setObjectForKey(DateOf(st.st_mtim), NSFileModificationDate);
  struct statx sx;
  // The mask tells whether the file system supplied a birth time; without that bit the field has
  // no meaning.
  if (carbon::StatPath(PathOf(path), sx) && (sx.stx_mask & STATX_BTIME))
    attributes->setObjectForKey(NSDate::dateWithTimeIntervalSince1970(double(sx.stx_btime.tv_sec) +
                                                                      sx.stx_btime.tv_nsec / 1e9),
                                NSFileCreationDate);
  // The mask drops the file type and keeps the permissions with the set-id and sticky bits:
  // 0100644 becomes 0644.
  attributes->setObjectForKey(NSNumber::numberWithUnsignedLong(st.st_mode & 07777), NSFilePosixPermissions);
  attributes->setObjectForKey(NSNumber::numberWithUnsignedLong(st.st_uid), NSFileOwnerAccountID);
  attributes->setObjectForKey(NSNumber::numberWithUnsignedLong(st.st_gid), NSFileGroupOwnerAccountID);
  attributes->setObjectForKey(NSNumber::numberWithUnsignedLongLong(st.st_ino), NSFileSystemFileNumber);
  FSCatalogInfo info;
  if (ReadFinderInfo(PathOf(path), info)) {
    const UInt16 flags = ExtendedFlags(info);
    // When the flags declare themselves invalid, the other bits mean nothing: the extension is
    // then told as not hidden, and the busy key is left out.
    const bool valid = !(flags & kExtendedFlagsAreInvalid);
    attributes->setObjectForKey(NSNumber::numberWithBool(valid && (flags & kExtendedFlagExtensionIsHidden)),
                                NSFileExtensionHidden);
    if (valid && (flags & kExtendedFlagObjectIsBusy)) attributes->setObjectForKey(NSNumber::numberWithBool(true), NSFileBusy);
    // Joins four bytes, the first one highest: 0x54 0x45 0x58 0x54 give 0x54455854. The type
    // begins at byte 0 and the creator at byte 4.
    auto code = [&](int at) {
      return UInt32(info.finderInfo[at]) << 24 | UInt32(info.finderInfo[at + 1]) << 16 |
             UInt32(info.finderInfo[at + 2]) << 8 | info.finderInfo[at + 3];
    };
    attributes->setObjectForKey(NSNumber::numberWithUnsignedLong(code(0)), NSFileHFSTypeCode);
    attributes->setObjectForKey(NSNumber::numberWithUnsignedLong(code(4)), NSFileHFSCreatorCode);
  }
  return attributes;
}

// Applies the attributes it knows one after another and stops at the first reported failure,
// without undoing those already applied. Keys it does not look up are ignored.
bool NSFileManager::setAttributesOfItemAtPathError(const NSDictionary *attributes, const NSString *path,
                                                   NSError **error) {
  if (!path || !attributes) return Fail(error, EINVAL, path);
  const std::string p = PathOf(path);
  struct stat st;
  // Makes a missing item an error even when the dictionary holds nothing that would touch it.
  if (lstat(p.c_str(), &st) != 0) return Fail(error, errno, path);
  if (auto *mode = static_cast<NSNumber *>(attributes->objectForKey(NSFilePosixPermissions))) {
    if (chmod(p.c_str(), mode_t(mode->unsignedLongValue() & 07777)) != 0) return Fail(error, errno, path);
  }
  if (auto *date = static_cast<NSDate *>(attributes->objectForKey(NSFileModificationDate))) {
    const double seconds = date->timeIntervalSince1970();
    // UTIME_OMIT leaves the access time alone. The date is split into whole seconds and the rest:
    // 12.25 gives 12 s and 250000000 ns.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)}};
    if (utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return Fail(error, errno, path);
  }
  auto *hidden = static_cast<NSNumber *>(attributes->objectForKey(NSFileExtensionHidden));
  auto *type = static_cast<NSNumber *>(attributes->objectForKey(NSFileHFSTypeCode));
  auto *creator = static_cast<NSNumber *>(attributes->objectForKey(NSFileHFSCreatorCode));
  if (hidden || type || creator) {
    FSRef ref;
    FSCatalogInfo info;
    if (FSPathMakeRefFromString(p, &ref) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &info, nullptr, nullptr, nullptr) != noErr)
      return Fail(error, ENOENT, path);
    if (hidden) launchservices::SetItemExtensionHidden(p, hidden->boolValue());
    if (type || creator) {
      // Read afresh because the step above may have changed the item's Finder info; the write
      // below puts back the whole field, and the bytes not set here must be the current ones.
      FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
      auto put = [&](int at, UInt32 code) {
        // The reverse of the joining in attributesOfItemAtPathError: i = 0 shifts by 24 and stores
        // the highest byte first, so 0x54455854 is written as 0x54 0x45 0x58 0x54.
        for (int i = 0; i < 4; ++i) info.finderInfo[at + i] = UInt8(code >> (24 - 8 * i));
      };
      if (type) put(0, UInt32(type->unsignedLongValue()));
      if (creator) put(4, UInt32(creator->unsignedLongValue()));
      const OSErr err = FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
      if (err != noErr) return Fail(error, ErrnoOf(err), path);
    }
  }
  return true;
}

NSData *NSFileManager::contentsAtPath(const NSString *path) const { return path ? NSData::dataWithContentsOfFile(path) : nullptr; }

NSString *NSFileManager::displayNameAtPath(const NSString *path) const {
  if (!path) return nullptr;
  const std::string name = launchservices::ItemDisplayName(carbon::NormalisePath(PathOf(path)));
  // An empty display name means none was found, and the last part of the path as given is shown in
  // its place.
  return name.empty() ? path->lastPathComponent() : NSStringFromStdString(name);
}

// The bytes need no terminating zero, as the length decides how many are copied.
NSString *NSFileManager::stringWithFileSystemRepresentationLength(const char *bytes, NSUInteger length) const {
  return bytes ? FileName(std::string(bytes, length)) : nullptr;
}

bool NSFileManager::createDirectoryAtPathWithIntermediateDirectoriesAttributesError(const NSString *path,
                                                                                   bool intermediates,
                                                                                   const NSDictionary *attributes,
                                                                                   NSError **error) {
  if (!path) return Fail(error, EINVAL, path);
  const std::string p = PathOf(path);
  // Both ways yield 0 for success or an errno, which is read only after mkdir has failed. Without
  // intermediates an existing folder is a failure with EEXIST. The process's umask narrows the
  // 0777.
  if (const int failed = intermediates ? CFFileMakeFolders(p, 0777) : mkdir(p.c_str(), 0777) == 0 ? 0 : errno)
    return Fail(error, failed, path);
  // The folder exists by now, and it stays if setting the attributes fails and the answer is
  // false.
  return attributes ? setAttributesOfItemAtPathError(attributes, path, error) : true;
}

// Null contents make an empty file. No error object is passed on, so a caller learns only that
// something failed, not whether it was the writing or the attributes.
bool NSFileManager::createFileAtPathContentsAttributes(const NSString *path, const NSData *contents,
                                                       const NSDictionary *attributes) {
  if (!path) return false;
  std::string bytes;
  if (contents) bytes.assign(static_cast<const char *>(contents->bytes()), contents->length());
  const std::string p = carbon::NormalisePath(PathOf(path));
  if (carbon::WriteFileAtomically(p, bytes, 0644) != noErr) return false;
  return attributes ? setAttributesOfItemAtPathError(attributes, path, nullptr) : true;
}

bool NSFileManager::createSymbolicLinkAtPathWithDestinationPathError(const NSString *path, const NSString *destination,
                                                                     NSError **error) {
  if (!path || !destination) return Fail(error, EINVAL, path);
  // The destination is stored as the link's text and is not looked up, so a link to something that
  // does not exist can be made.
  if (symlink(destination->fileSystemRepresentation(), path->fileSystemRepresentation()) != 0)
    return Fail(error, errno, path);
  return true;
}

NSString *NSFileManager::destinationOfSymbolicLinkAtPathError(const NSString *path, NSError **error) const {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the count it answers.
  const ssize_t n = path ? readlink(path->fileSystemRepresentation(), buffer, sizeof buffer - 1) : -1;
  if (n < 0) {
    Fail(error, path ? errno : EINVAL, path);
    return nullptr;
  }
  return NSStringFromStdString(std::string(buffer, size_t(n)));
}

bool NSFileManager::copyItemAtPathToPathError(const NSString *source, const NSString *destination, NSError **error) {
  if (!source || !destination) return Fail(error, EINVAL, source);
  const OSErr err = carbon::CopyItem(carbon::NormalisePath(PathOf(source)), carbon::NormalisePath(PathOf(destination)));
  // A name already taken is the destination's trouble, so the error carries that path; other
  // failures are told with the source.
  return err == noErr || Fail(error, ErrnoOf(err), err == dupFNErr ? destination : source);
}

bool NSFileManager::moveItemAtPathToPathError(const NSString *source, const NSString *destination, NSError **error) {
  if (!source || !destination) return Fail(error, EINVAL, source);
  const OSErr err =
      carbon::MoveItem(carbon::NormalisePath(PathOf(source)), carbon::NormalisePath(PathOf(destination)), true);
  return err == noErr || Fail(error, ErrnoOf(err), err == dupFNErr ? destination : source);
}

bool NSFileManager::removeItemAtPathError(const NSString *path, NSError **error) {
  if (!path) return Fail(error, EINVAL, path);
  // The Carbon result is mapped through ErrnoOf, so a code without its own case there reaches the
  // caller as EIO.
  const OSErr err = carbon::RemoveTree(carbon::NormalisePath(PathOf(path)));
  return err == noErr || Fail(error, ErrnoOf(err), path);
}

bool NSFileManager::trashItemAtURLResultingItemURLError(const NSURL *url, NSURL **resultingURL, NSError **error) {
  // Cleared first, so after any failure the caller finds null there and not an older pointer.
  if (resultingURL) *resultingURL = nullptr;
  if (!url || !url->isFileURL()) return Fail(error, EINVAL, nullptr);
  // The path's own bytes: a name that is not UTF-8 stays the name it is.
  std::vector<UInt8> bytes(PATH_MAX + 1);
  // The true resolves a relative URL against its base, so the bytes form a complete path. A path
  // that does not fit the buffer makes the call fail.
  if (!CFURLGetFileSystemRepresentation(url->cf(), true, bytes.data(), CFIndex(bytes.size())))
    return Fail(error, ENAMETOOLONG, url->path());
  std::string trashed;
  const OSErr err = carbon::TrashItem(carbon::NormalisePath(reinterpret_cast<const char *>(bytes.data())), trashed);
  if (err != noErr) return Fail(error, ErrnoOf(err), url->path());
  if (resultingURL) {
    // Built from the bytes TrashItem gave back, so a name that is not UTF-8 survives this way too.
    // If no URL can be made the result is null, yet the call still answers true, as the item has
    // been moved.
    CFURLRef at = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(trashed.data()),
                                                          CFIndex(trashed.size()), false);
    *resultingURL = at ? NSURL::fromCF(at)->autorelease() : nullptr;
  }
  return true;
}

NSString *NSFileManager::currentDirectoryPath() const {
  char buffer[PATH_MAX];
  // getcwd fails when the folder has been removed, for one; the answer is then null, not an empty
  // string.
  return getcwd(buffer, sizeof buffer) ? NSStringFromStdString(buffer) : nullptr;
}

// The current folder belongs to the whole process, so this changes what relative paths mean in
// every thread.
bool NSFileManager::changeCurrentDirectoryPath(const NSString *path) {
  return path && chdir(path->fileSystemRepresentation()) == 0;
}

NSString *NSFileManager::temporaryDirectory() const {
  const char *tmp = getenv("TMPDIR");
  // Only an absolute TMPDIR is taken; an unset, empty or relative one gives "/tmp", so the answer
  // does not depend on the current folder.
  return NSStringFromStdString(tmp && tmp[0] == '/' ? tmp : "/tmp");
}
