/*
 * Carries out File Manager calls on a POSIX file system. Calls that take a reference turn it into
 * a current path with ResolveRef, work on that path, and make references to new items with
 * MakeRef. Open forks sit in one process-wide table under reference numbers; reads and writes move
 * an entry's mark, and what was written takes effect in FSCloseFork, so the original stays as it
 * was until then. Copies and moves to a named destination pass through PrepareTransfer and then
 * CopyPath or MovePath, which apply the overwrite and volume options.
 */
#include <Carbon/Files.h>
#include <Carbon/Private/AppleDouble.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Transfer.h>
#include <Carbon/Private/Trash.h>
#include <Carbon/Private/Volumes.h>
#include <CoreFoundation/CFStringStd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace carbon;

// Linux lets ordinary processes store attributes under the user. prefix. Information already
// stored is found by this exact name, so changing it would orphan that information.
const char *const kFinderInfoAttributeName = "user.varnel.FinderInfo";

// ---- Text ----

std::string UniCharsToUTF8(const UniChar *chars, UniCharCount count) { return CFUTF16ToStdString(chars, count); }

std::string HFSUniStr255ToUTF8(const HFSUniStr255 &name) {
  // The length field can hold more than the 255 units the array has, so it is capped before the
  // read.
  return UniCharsToUTF8(name.unicode, std::min<UniCharCount>(name.length, 255));
}

namespace {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string UTF8ToUTF16(const std::string &text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    // The lead byte tells how many continuation bytes follow, each adding six bits. For C3 A9 the
    // lead gives 3 with one extra byte, and (3 << 6) | 0x29 is U+00E9.
    const UInt8 b = UInt8(text[i]);
    UInt32 c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += char16_t(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + size_t(k) >= text.size() || (UInt8(text[i + k]) & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (UInt8(text[i + k]) & 0x3F);
    }
    // Only the lead byte is given up, so decoding resumes at the very next byte: E2 41 becomes
    // U+FFFD followed by A.
    if (!ok) { out += char16_t(0xFFFD); ++i; continue; }
    i += size_t(extra) + 1;
    // Code points beyond 16 bits become a surrogate pair. U+1F600 less 0x10000 is 0xF600, whose
    // upper and lower ten bits give D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// A catalog name as a POSIX file name: a slash in a name is a colon on disk.
OSErr NameFromUnicode(UniCharCount length, const UniChar *chars, std::string &name) {
  if (length == 0 || !chars) return errFSMissingName;
  // Two limits apply: 255 UTF-16 units here, and 255 bytes on disk below. A name of 100 three-byte
  // characters passes this test but fails the later one with 300 bytes.
  if (length > 255) return errFSNameTooLong;
  name = UniCharsToUTF8(chars, length);
  std::replace(name.begin(), name.end(), '/', ':');
  // The dot names would lead to the folder itself or its parent, and a zero byte would cut the
  // path short in the C calls.
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) return bdNamErr;
  if (name.size() > 255) return errFSNameTooLong;
  return noErr;
}

// The reverse of the replacement in NameFromUnicode: a:b on disk is shown as a/b.
std::string DisplayNameOnDisk(const std::string &fileName) {
  std::string name = fileName;
  std::replace(name.begin(), name.end(), ':', '/');
  return name;
}

}

void UTF8ToHFSUniStr255(const std::string &text, HFSUniStr255 *name) {
  const std::u16string wide = UTF8ToUTF16(text);
  // Names are cut at 255 units. No terminator is written, so readers must go by length.
  name->length = UInt16(std::min<size_t>(wide.size(), 255));
  std::copy_n(wide.begin(), name->length, name->unicode);
}

// ---- Dates ----

namespace {
// 66 years with 17 leap days are 24107 days of 86400 seconds.
constexpr double kSecondsFrom1904To1970 = 2082844800.0;
}

double UTCDateTimeToUnixTime(const UTCDateTime &date) {
  // The seconds are a 48-bit count split into 16 high and 32 low bits; the fraction is in 1/65536
  // s, so 32768 means half a second.
  const double seconds = double((UInt64(date.highSeconds) << 32) | date.lowSeconds);
  return seconds + date.fraction / 65536.0 - kSecondsFrom1904To1970;
}

UTCDateTime UnixTimeToUTCDateTime(double unixSeconds) {
  UTCDateTime date{};
  double seconds = unixSeconds + kSecondsFrom1904To1970;
  // The format is unsigned, so times before 1904 come back as the zero date.
  if (seconds < 0) return date;
  const UInt64 whole = UInt64(seconds);
  date.highSeconds = UInt16(whole >> 32);
  date.lowSeconds = UInt32(whole);
  // Unix time 0.5 gives lowSeconds 2082844800 and fraction 32768. Steps of about 15 microseconds
  // mean that a file's nanoseconds don't survive a round trip.
  date.fraction = UInt16((seconds - double(whole)) * 65536.0);
  return date;
}

namespace {

UTCDateTime FromTimestamp(const struct statx_timestamp &t) {
  return UnixTimeToUTCDateTime(double(t.tv_sec) + t.tv_nsec / 1e9);
}

struct timespec ToTimespec(const UTCDateTime &date) {
  const double unix = UTCDateTimeToUnixTime(date);
  struct timespec ts;
  ts.tv_sec = time_t(unix);
  ts.tv_nsec = long((unix - double(ts.tv_sec)) * 1e9);
  // The cast to time_t rounds toward zero, so -1.5 gives -1 with a negative remainder, which
  // utimensat would refuse. Such dates keep whole seconds only.
  if (ts.tv_nsec < 0) ts.tv_nsec = 0;
  return ts;
}

// ---- Finder information in an extended attribute ----

OSErr WriteFinderInfo(const std::string &path, const UInt8 info[32]) {
  ForgetLooks();
  static const UInt8 zero[32] = {};
  // Information that is all zero is stored as no attribute at all. Removing one that isn't there,
  // or that the file system can't hold, counts as success.
  if (std::memcmp(info, zero, 32) == 0) {
    if (lremovexattr(path.c_str(), kFinderInfoAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP)
      return ErrnoToOSErr(errno);
    return noErr;
  }
  // The l forms of the attribute calls act on a symbolic link itself, not on its target.
  if (lsetxattr(path.c_str(), kFinderInfoAttributeName, info, 32, 0) != 0) {
    // File systems without user attributes lose the information quietly.
    if (errno == ENOTSUP || errno == EPERM) return noErr;
    return ErrnoToOSErr(errno);
  }
  return noErr;
}

UInt32 CountItems(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return 0;
  UInt32 count = 0;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Sidecars are left out, as in FSOpenIterator, so the count agrees with what an iteration
    // lists. An unreadable folder counts as 0.
    if (name != "." && name != ".." && !IsSidecarName(name)) ++count;
  }
  closedir(dir);
  return count;
}

UInt32 NodeIDOf(const std::string &path) {
  struct statx st;
  // Inode numbers are cut to 32 bits, and 0 stands for an item that can't be looked at.
  return StatPath(path, st) ? UInt32(st.stx_ino) : 0;
}

void FillCatalogInfo(const std::string &path, const struct statx &st, FSCatalogInfoBitmap which,
                     FSCatalogInfo *info) {
  // Fields that were not asked for read as zero, not as leftovers from the caller's memory.
  std::memset(info, 0, sizeof *info);
  const bool isDirectory = S_ISDIR(st.stx_mode);
  if (which & kFSCatInfoNodeFlags) info->nodeFlags = isDirectory ? kFSNodeIsDirectoryMask : 0;
  if (which & kFSCatInfoVolume) info->volume = VolumeRefNumForPath(path, IdentityOf(st).device);
  // The root has no parent folder, so its parent is reported as the fixed number 1.
  if (which & kFSCatInfoParentDirID) info->parentDirID = path == "/" ? 1 : NodeIDOf(ParentPath(path));
  if (which & kFSCatInfoNodeID) info->nodeID = UInt32(st.stx_ino);
  // File systems that record no birth time leave STATX_BTIME out of the mask; the modification
  // time then stands in.
  if (which & kFSCatInfoCreateDate)
    info->createDate = FromTimestamp((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
  if (which & kFSCatInfoContentMod) info->contentModDate = FromTimestamp(st.stx_mtime);
  if (which & kFSCatInfoAttrMod) info->attributeModDate = FromTimestamp(st.stx_ctime);
  if (which & kFSCatInfoAccessDate) info->accessDate = FromTimestamp(st.stx_atime);
  if (which & kFSCatInfoPermissions) {
    info->permissions.userID = st.stx_uid;
    info->permissions.groupID = st.stx_gid;
    info->permissions.mode = UInt16(st.stx_mode);
    // Rights of the calling process, as opposed to the mode bits above: a file it can read and
    // write but not run gives 0x02 | 0x04 = 6.
    UInt8 access = 0;
    if (::access(path.c_str(), R_OK) == 0) access |= 0x02;
    if (::access(path.c_str(), W_OK) == 0) access |= 0x04;
    if (::access(path.c_str(), X_OK) == 0) access |= 0x01;
    info->permissions.userAccess = access;
  }
  if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
    // One 32-byte block holds both parts: the first 16 bytes are finderInfo, the rest
    // extFinderInfo.
    UInt8 finder[32];
    ReadFinderInfo(path, finder);
    if (which & kFSCatInfoFinderInfo) std::memcpy(info->finderInfo, finder, 16);
    if (which & kFSCatInfoFinderXInfo) std::memcpy(info->extFinderInfo, finder + 16, 16);
  }
  // This reads the whole folder, so asking for the valence of many folders is costly.
  if (which & kFSCatInfoValence) info->valence = isDirectory ? CountItems(path) : 0;
  if ((which & kFSCatInfoDataSizes) && S_ISREG(st.stx_mode)) {
    info->dataLogicalSize = st.stx_size;
    // Blocks are counted in units of 512 bytes whatever the file system's own block size; a sparse
    // file can show less here than its logical size.
    info->dataPhysicalSize = st.stx_blocks * 512;
  }
  if (which & kFSCatInfoRsrcSizes) {
    info->rsrcLogicalSize = ResourceForkLength(path);
    // Rounded up to whole 4096-byte units: 0 stays 0, 1 gives 4096 and 4097 gives 8192.
    info->rsrcPhysicalSize = (info->rsrcLogicalSize + 4095) / 4096 * 4096;
  }
}

void FillSpec(const std::string &path, const struct statx &st, FSSpec *spec) {
  std::memset(spec, 0, sizeof *spec);
  spec->vRefNum = VolumeRefNumForPath(path, IdentityOf(st).device);
  spec->parID = SInt32(path == "/" ? 1 : NodeIDOf(ParentPath(path)));
  std::string name = DisplayNameOnDisk(LastComponent(path));
  // The name has room for 63 bytes, and the loop below steps back so that no UTF-8 character is
  // split. With 62 ASCII letters and a two-byte character, n starts at 63, finds a continuation
  // byte there and ends at 62.
  size_t n = std::min<size_t>(name.size(), 63);
  while (n > 0 && n < name.size() && (UInt8(name[n]) & 0xC0) == 0x80) --n;
  // A Pascal string: the length comes first and there is no terminator.
  spec->name[0] = UInt8(n);
  std::memcpy(spec->name + 1, name.data(), n);
}

}

// ---- References and paths ----

OSStatus FSPathMakeRefFromString(const std::string &path, FSRef *ref) {
  // An empty path is answered here and never reaches MakeRef; the reference is cleared so that no
  // old value survives.
  if (path.empty()) {
    if (ref) std::memset(ref, 0, sizeof *ref);
    return fnfErr;
  }
  return MakeRef(path, ref);
}

OSStatus FSPathMakeRefWithOptions(const UInt8 *path, OptionBits, FSRef *ref, Boolean *isDirectory) {
  if (!path || !ref) return paramErr;
  const OSStatus status = FSPathMakeRefFromString(reinterpret_cast<const char *>(path), ref);
  // isDirectory is written only on success. If the item vanishes between the two lookups it
  // becomes false and the status stays noErr.
  if (status == noErr && isDirectory) {
    std::string resolved;
    struct statx st;
    *isDirectory = ResolveRef(ref, resolved, st) == noErr && S_ISDIR(st.stx_mode);
  }
  return status;
}

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
  return FSPathMakeRefWithOptions(path, kFSPathMakeRefDefaultOptions, ref, isDirectory);
}

bool FSRefCopyPathString(const FSRef *ref, std::string &path) { return ResolveRef(ref, path) == noErr; }

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) {
  if (!path || maxPathSize == 0) return paramErr;
  std::string resolved;
  const OSErr err = ResolveRef(ref, resolved);
  if (err != noErr) return err;
  // The terminator needs a byte too: a path of 10 bytes requires maxPathSize 11. Nothing is
  // written when it doesn't fit.
  if (resolved.size() + 1 > maxPathSize) return errFSPathTooLong;
  std::memcpy(path, resolved.c_str(), resolved.size() + 1);
  return noErr;
}

OSErr FSCompareFSRefs(const FSRef *ref1, const FSRef *ref2) {
  if (!ref1 || !ref2) return paramErr;
  // Zeroed references have no identity to look up, so they are settled first: two of them are
  // equal, and one differs from any real reference.
  const bool zero1 = IsZeroRef(ref1), zero2 = IsZeroRef(ref2);
  if (zero1 || zero2) return zero1 && zero2 ? noErr : errFSRefsDifferent;
  ItemIdentity a, b;
  if (!RefIdentity(ref1, a) || !RefIdentity(ref2, b)) return paramErr;
  if (a == b) return noErr;
  // Items are compared by identity, not by path; the error tells whether they are at least on the
  // same device.
  return a.device != b.device ? diffVolErr : errFSRefsDifferent;
}

OSErr FSMakeFSRefUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name, TextEncoding,
                         FSRef *newRef) {
  if (newRef) std::memset(newRef, 0, sizeof *newRef);
  std::string parent, fileName;
  OSErr err = ResolveRef(parentRef, parent);
  if (err != noErr) return err;
  if ((err = NameFromUnicode(nameLength, name, fileName)) != noErr) return err;
  // Sidecar files are kept out of the catalog, so asking for one by name answers as if it didn't
  // exist.
  if (IsSidecarName(fileName)) return fnfErr;
  return MakeRef(JoinPath(parent, fileName), newRef);
}

// ---- Catalog information ----

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpecPtr fsSpec, FSRef *parentRef) {
  // One lookup supplies both the path and the status record, so the outputs below describe the
  // item at the same moment.
  std::string path;
  struct statx st;
  const OSErr err = ResolveRef(ref, path, st);
  if (err != noErr) return err;
  if (catalogInfo) FillCatalogInfo(path, st, whichInfo, catalogInfo);
  if (outName) UTF8ToHFSUniStr255(DisplayNameOnDisk(LastComponent(path)), outName);
  if (fsSpec) FillSpec(path, st, fsSpec);
  if (parentRef) {
    // The root, or a parent that can't be referenced, leaves a zeroed parentRef; the call as a
    // whole still succeeds.
    if (path == "/")
      std::memset(parentRef, 0, sizeof *parentRef);
    else if (MakeRef(ParentPath(path), parentRef) != noErr)
      std::memset(parentRef, 0, sizeof *parentRef);
  }
  return noErr;
}

// The groups are applied in the order times, permissions, Finder information. The first failure
// ends the call, and what was applied before it stays.
OSErr FSSetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *info) {
  if (!info) return paramErr;
  std::string path;
  struct statx st;
  OSErr err = ResolveRef(ref, path, st);
  if (err != noErr) return err;
  ForgetLooks();
  if (whichInfo & (kFSCatInfoContentMod | kFSCatInfoAccessDate)) {
    struct timespec times[2];
    // UTIME_OMIT tells utimensat to leave that time alone, so setting one date doesn't disturb the
    // other.
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    if (whichInfo & kFSCatInfoAccessDate) times[0] = ToTimespec(info->accessDate);
    if (whichInfo & kFSCatInfoContentMod) times[1] = ToTimespec(info->contentModDate);
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoToOSErr(errno);
  }
  // chmod follows symbolic links and would change the target's mode, so links are passed over
  // without an error.
  if ((whichInfo & kFSCatInfoPermissions) && !S_ISLNK(st.stx_mode)) {
    if (chmod(path.c_str(), info->permissions.mode & 07777) != 0) return ErrnoToOSErr(errno);
  }
  if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
    UInt8 finder[32];
    // Both halves share one attribute, so the stored block is read first and the half that was not
    // given is written back as it was.
    ReadFinderInfo(path, finder);
    if (whichInfo & kFSCatInfoFinderInfo) std::memcpy(finder, info->finderInfo, 16);
    if (whichInfo & kFSCatInfoFinderXInfo) std::memcpy(finder + 16, info->extFinderInfo, 16);
    if ((err = WriteFinderInfo(path, finder)) != noErr) return err;
  }
  return noErr;
}

// ---- Iteration ----

struct OpaqueFSIterator {
  std::string folder;
  // All names are read when the iterator is opened; items added later are not listed.
  std::vector<std::string> names;
  size_t next = 0;
  // The folder's modification time at opening, compared again at each bulk call.
  struct statx_timestamp modified {};
  // Stays true once set, so every later bulk call reports the change as well.
  bool changed = false;
};

namespace {

bool SameTimestamp(const struct statx_timestamp &a, const struct statx_timestamp &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}

OSErr FSOpenIterator(const FSRef *container, FSIteratorFlags iteratorFlags, FSIterator *iterator) {
  if (!iterator) return paramErr;
  *iterator = nullptr;
  if (iteratorFlags != kFSIterateFlat) return errFSBadIteratorFlags;
  std::string folder;
  struct statx st;
  const OSErr err = ResolveRef(container, folder, st);
  if (err != noErr) return err;
  if (!S_ISDIR(st.stx_mode)) return errFSNotAFolder;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return ErrnoToOSErr(errno);
  auto *it = new OpaqueFSIterator;
  it->folder = folder;
  // Taken before the folder is read, so an item added during the reading also shows as a change.
  it->modified = st.stx_mtime;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !IsSidecarName(name)) it->names.push_back(name);
  }
  closedir(dir);
  // Name order keeps walks repeatable; the directory's own order is arbitrary.
  std::sort(it->names.begin(), it->names.end());
  *iterator = it;
  return noErr;
}

OSErr FSCloseIterator(FSIterator iterator) {
  if (!iterator) return errFSBadIteratorFlags;
  delete iterator;
  return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount *actualObjects,
                           Boolean *containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfos,
                           FSRef *refs, FSSpecPtr specs, HFSUniStr255 *names) {
  if (actualObjects) *actualObjects = 0;
  if (containerChanged) *containerChanged = false;
  if (!iterator) return errFSBadIteratorFlags;
  if (maximumObjects == 0 || !actualObjects) return errFSBadItemCount;
  struct statx folderStat;
  // A folder that can no longer be looked at counts as changed; the names already read are still
  // tried.
  if (!StatPath(iterator->folder, folderStat) || !SameTimestamp(folderStat.stx_mtime, iterator->modified))
    iterator->changed = true;
  if (containerChanged) *containerChanged = iterator->changed;
  ItemCount count = 0;
  while (count < maximumObjects && iterator->next < iterator->names.size()) {
    const std::string path = JoinPath(iterator->folder, iterator->names[iterator->next++]);
    struct statx st;
    FSRef ref;
    // A vanished item takes no slot, so the output arrays stay packed from index 0 and share the
    // same index.
    if (MakeRef(path, &ref) != noErr || !StatPath(path, st)) continue;  // gone since the folder was read
    if (refs) refs[count] = ref;
    if (catalogInfos) FillCatalogInfo(path, st, whichInfo, &catalogInfos[count]);
    if (specs) FillSpec(path, st, &specs[count]);
    if (names) UTF8ToHFSUniStr255(DisplayNameOnDisk(LastComponent(path)), &names[count]);
    ++count;
  }
  *actualObjects = count;
  // The end is reported together with the last items. With five names and room for two, the calls
  // give 2, 2 and then 1 with errFSNoMoreItems, so a caller must use actualObjects before it acts
  // on the status.
  return iterator->next >= iterator->names.size() ? errFSNoMoreItems : noErr;
}

// ---- Forks ----

namespace {

const char16_t kResourceForkName[] = u"RESOURCE_FORK";

// State of one open fork. A data fork works through fd, while a resource fork is held whole in
// bytes and has no descriptor.
struct OpenFork {
  std::string path;
  bool resource = false;
  bool writable = false;
  int fd = -1;               // data fork: the file, or its replacement while writing
  std::string temporaryPath;  // data fork opened for writing
  std::string bytes;          // resource fork
  // Set by writes and size changes of a resource fork; without it closing writes nothing back.
  bool dirty = false;
  SInt64 mark = 0;
  // The first failed write or resize. FSCloseFork returns it and then drops the replacement
  // instead of committing half-written data.
  OSErr firstError = noErr;
};

struct ForkTable {
  std::mutex lock;
  std::map<FSIORefNum, OpenFork> forks;
  // Starts at 1 because FSOpenFork leaves 0 in the result when it fails; numbers go up and are not
  // handed out again on closing.
  FSIORefNum next = 1;
};

ForkTable &Forks() {
  // Never destroyed, so forks can still be closed while static objects are torn down at exit.
  static ForkTable *table = new ForkTable;
  return *table;
}

// The lock covers the lookup only. Map entries keep their address while others come and go, but
// the pointer dies when this fork is closed, so one fork must not be used and closed at the same
// time.
OpenFork *FindFork(FSIORefNum refNum) {
  ForkTable &table = Forks();
  std::lock_guard guard(table.lock);
  auto found = table.forks.find(refNum);
  return found == table.forks.end() ? nullptr : &found->second;
}


OSErr OpenDataForWriting(OpenFork &fork) {
  // The file as it was looked at: a link or a FIFO swapped in since is not
  // read through (the replacement takes the entry's place either way).
  const int original = open(fork.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // ELOOP is how O_NOFOLLOW reports a symbolic link. O_NONBLOCK keeps the open from waiting on a
  // FIFO, which the fstat check then turns away.
  if (original < 0) return errno == ELOOP ? OSErr(errFSForkNotFound) : ErrnoToOSErr(errno);
  struct stat st;
  if (fstat(original, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(original);
    return errFSForkNotFound;
  }
  // Made in the same folder so that the final rename stays on one file system and can replace the
  // file in one step. mkostemp fills in the X's in place.
  std::string temp = JoinPath(ParentPath(fork.path), "." + LastComponent(fork.path) + ".XXXXXX");
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const OSErr err = ErrnoToOSErr(errno);
    close(original);
    return err;
  }
  // Writing starts from a full copy, so a caller that changes a few bytes keeps the rest, and
  // other readers see the old contents until the fork is closed.
  OSErr err = CopyFileData(original, fd);
  close(original);
  // mkostemp creates the file for its owner alone, so the original's permission bits have to be
  // put back.
  if (err == noErr && fchmod(fd, st.st_mode & 07777) != 0) err = ErrnoToOSErr(errno);
  if (err != noErr) {
    close(fd);
    unlink(temp.c_str());
    return err;
  }
  fork.fd = fd;
  fork.temporaryPath = temp;
  return noErr;
}

SInt64 ForkLength(const OpenFork &fork) {
  // Both forms include changes not yet committed by FSCloseFork.
  if (fork.resource) return SInt64(fork.bytes.size());
  struct stat st;
  return fstat(fork.fd, &st) == 0 ? SInt64(st.st_size) : 0;
}

OSErr Position(const OpenFork &fork, UInt16 mode, SInt64 offset, SInt64 &position) {
  // Only the two low bits choose the base; other bits are ignored. In a 100-byte fork fsFromLEOF
  // with -10 gives 90. fsAtMark ignores the offset.
  switch (mode & 3) {
    case fsAtMark: position = fork.mark; break;
    case fsFromStart: position = offset; break;
    case fsFromLEOF: position = ForkLength(fork) + offset; break;
    case fsFromMark: position = fork.mark + offset; break;
  }
  // Positions past the end are accepted here; reading there gives eofErr and writing there extends
  // the fork.
  return position < 0 ? posErr : noErr;
}

}

OSErr FSGetDataForkName(HFSUniStr255 *dataForkName) {
  if (!dataForkName) return paramErr;
  // The data fork's name is empty, which is why FSOpenFork takes length 0 to mean the data fork.
  dataForkName->length = 0;
  return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255 *resourceForkName) {
  if (!resourceForkName) return paramErr;
  // sizeof counts the terminating unit, hence the -1; the length comes to 13.
  resourceForkName->length = UInt16(sizeof kResourceForkName / sizeof(char16_t) - 1);
  std::copy_n(kResourceForkName, resourceForkName->length, resourceForkName->unicode);
  return noErr;
}

OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                 FSIORefNum *forkRefNum) {
  if (!forkRefNum) return paramErr;
  *forkRefNum = 0;
  OpenFork fork;
  struct statx st;
  OSErr err = ResolveRef(ref, fork.path, st);
  if (err != noErr) return err;
  if (forkNameLength == 0) {
    fork.resource = false;
  } else if (forkName && UniCharsToUTF8(forkName, forkNameLength) == "RESOURCE_FORK") {
    fork.resource = true;
  } else {
    return errFSBadForkName;
  }
  // Only regular files have forks; folders get an error of their own.
  if (!S_ISREG(st.stx_mode)) return S_ISDIR(st.stx_mode) ? afpObjectTypeErr : errFSForkNotFound;
  fork.writable = (permissions & fsWrPerm) != 0;
  if (fork.resource) {
    // The whole fork is loaded now, so later changes by others are not seen through this
    // reference.
    ReadResourceFork(fork.path, fork.bytes);
    // Checked at opening, because the write itself waits until FSCloseFork, when a refusal would
    // cost the caller its data.
    if (fork.writable && access(fork.path.c_str(), W_OK) != 0) return afpAccessDenied;
  } else if (fork.writable) {
    if ((err = OpenDataForWriting(fork)) != noErr) return err;
  } else {
    fork.fd = open(fork.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fork.fd < 0) return ErrnoToOSErr(errno);
  }
  // The entry is added once everything has succeeded, so a failed open takes no number and leaves
  // *forkRefNum at 0.
  ForkTable &table = Forks();
  std::lock_guard guard(table.lock);
  *forkRefNum = table.next++;
  table.forks.emplace(*forkRefNum, std::move(fork));
  return noErr;
}

OSErr FSDeleteFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName) {
  std::string path;
  struct statx st;
  const OSErr err = ResolveRef(ref, path, st);
  if (err != noErr) return err;
  // The data fork can't be deleted on its own, so an empty name is refused here although
  // FSOpenFork accepts it.
  if (forkNameLength == 0 || !forkName || UniCharsToUTF8(forkName, forkNameLength) != "RESOURCE_FORK")
    return errFSBadForkName;
  ForgetLooks();
  if (!S_ISREG(st.stx_mode)) return S_ISDIR(st.stx_mode) ? afpObjectTypeErr : errFSForkNotFound;
  return DeleteResourceFork(path);
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount) {
  if (actualCount) *actualCount = 0;
  OpenFork *fork = FindFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!buffer && requestCount) return paramErr;
  SInt64 position;
  OSErr err = Position(*fork, positionMode, positionOffset, position);
  if (err != noErr) return err;
  ByteCount done = 0;
  if (fork->resource) {
    if (position < SInt64(fork->bytes.size())) {
      done = std::min<ByteCount>(requestCount, fork->bytes.size() - size_t(position));
      std::memcpy(buffer, fork->bytes.data() + position, done);
    }
  } else {
    while (done < requestCount) {
      // pread takes its position as an argument, so the descriptor's own offset plays no part. It
      // may return fewer bytes than asked for, hence the loop.
      const ssize_t n = pread(fork->fd, static_cast<char *>(buffer) + done, requestCount - done,
                              off_t(position + SInt64(done)));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = ErrnoToOSErr(errno);
        break;
      }
      if (n == 0) break;
      done += ByteCount(n);
    }
  }
  // The mark follows the bytes actually read, even when an error cut the read short.
  fork->mark = position + SInt64(done);
  if (actualCount) *actualCount = done;
  if (err != noErr) return err;
  // A short read still delivers its bytes: 30 requested at position 90 of a 100-byte fork give 10
  // bytes, mark 100 and eofErr.
  return done < requestCount ? eofErr : noErr;
}

OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                  const void *buffer, ByteCount *actualCount) {
  if (actualCount) *actualCount = 0;
  OpenFork *fork = FindFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!fork->writable) return wrPermErr;
  if (!buffer && requestCount) return paramErr;
  ForgetLooks();
  SInt64 position;
  OSErr err = Position(*fork, positionMode, positionOffset, position);
  if (err != noErr) return err;
  ByteCount done = 0;
  if (fork->resource) {
    // Writing beyond the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte fork
    // make it 12 long, with bytes 4 to 9 zero.
    if (fork->bytes.size() < size_t(position) + requestCount) fork->bytes.resize(size_t(position) + requestCount);
    std::memcpy(fork->bytes.data() + position, buffer, requestCount);
    done = requestCount;
    fork->dirty = true;
  } else {
    while (done < requestCount) {
      const ssize_t n = pwrite(fork->fd, static_cast<const char *>(buffer) + done, requestCount - done,
                               off_t(position + SInt64(done)));
      if (n < 0) {
        if (errno == EINTR) continue;
        err = ErrnoToOSErr(errno);
        break;
      }
      done += ByteCount(n);
    }
  }
  fork->mark = position + SInt64(done);
  if (actualCount) *actualCount = done;
  // Kept even if a later write succeeds, so that closing doesn't put an incomplete file in place.
  if (err != noErr && fork->firstError == noErr) fork->firstError = err;
  return err;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize) {
  OpenFork *fork = FindFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!forkSize) return paramErr;
  *forkSize = ForkLength(*fork);
  return noErr;
}

OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  OpenFork *fork = FindFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!fork->writable) return wrPermErr;
  ForgetLooks();
  SInt64 size;
  OSErr err = Position(*fork, positionMode, positionOffset, size);
  if (err != noErr) return err;
  if (fork->resource) {
    // Growing appends zero bytes, as ftruncate does for the data fork.
    fork->bytes.resize(size_t(size));
    fork->dirty = true;
  } else if (ftruncate(fork->fd, off_t(size)) != 0) {
    err = ErrnoToOSErr(errno);
    if (fork->firstError == noErr) fork->firstError = err;
    return err;
  }
  // A mark beyond the new end is pulled back to it; growing the fork doesn't move the mark.
  if (fork->mark > size) fork->mark = size;
  return noErr;
}

OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64 *position) {
  OpenFork *fork = FindFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!position) return paramErr;
  *position = fork->mark;
  return noErr;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  OpenFork *fork = FindFork(forkRefNum);
  if (!fork) return rfNumErr;
  SInt64 position;
  const OSErr err = Position(*fork, positionMode, positionOffset, position);
  // On an error the mark stays where it was.
  if (err == noErr) fork->mark = position;
  return err;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
  // The entry is moved out under the lock and the slow disk work runs after it is released. The
  // number is gone from then on, even when closing reports an error, so a failed close can't be
  // repeated.
  OpenFork fork;
  {
    ForkTable &table = Forks();
    std::lock_guard guard(table.lock);
    auto found = table.forks.find(forkRefNum);
    if (found == table.forks.end()) return rfNumErr;
    fork = std::move(found->second);
    table.forks.erase(found);
  }
  OSErr err = fork.firstError;
  if (fork.resource) {
    if (fork.dirty && err == noErr) err = WriteResourceFork(fork.path, fork.bytes);
    return err;
  }
  if (!fork.writable) return close(fork.fd) == 0 ? OSErr(noErr) : ErrnoToOSErr(errno);
  // Commit the replacement: its bytes reach the disk before it takes the old name.
  if (err == noErr && fdatasync(fork.fd) != 0) err = ErrnoToOSErr(errno);
  // Closed whatever happened before, so no path leaks the descriptor; an earlier error takes
  // precedence over one from close.
  if (close(fork.fd) != 0 && err == noErr) err = ErrnoToOSErr(errno);
  if (err == noErr) {
    CopyAttributes(fork.path, fork.temporaryPath);  // labels, custom icons and such stay with the file
    if (rename(fork.temporaryPath.c_str(), fork.path.c_str()) != 0) err = ErrnoToOSErr(errno);
  }
  if (err != noErr) {
    // Any failure drops the replacement, and the file keeps its old contents.
    unlink(fork.temporaryPath.c_str());
    return err;
  }
  // The path now leads to a different inode, and this is noted only after the rename has
  // succeeded.
  NoteReplaced(fork.path);
  return noErr;
}

// ---- Creating, renaming, moving, copying, deleting ----

namespace {

// Builds the path for a new item without checking whether it exists; the open or mkdir that
// follows finds that out in one step.
OSErr ChildPath(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name, std::string &path) {
  std::string parent, fileName;
  struct statx st;
  OSErr err = ResolveRef(parentRef, parent, st);
  if (err != noErr) return err;
  if (!S_ISDIR(st.stx_mode)) return dirNFErr;
  if ((err = NameFromUnicode(nameLength, name, fileName)) != noErr) return err;
  path = JoinPath(parent, fileName);
  return noErr;
}

OSErr FinishCreate(const std::string &path, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                   FSRef *newRef, FSSpecPtr newSpec) {
  FSRef ref;
  OSErr err = MakeRef(path, &ref);
  if (err != noErr) return err;
  // Bits that can't be set are masked out rather than refused. If setting fails, the error is
  // returned but the new item stays on disk.
  if (catalogInfo && (whichInfo & kFSCatInfoSettableInfo)) {
    if ((err = FSSetCatalogInfo(&ref, whichInfo & kFSCatInfoSettableInfo, catalogInfo)) != noErr) return err;
  }
  if (newRef) *newRef = ref;
  if (newSpec) {
    struct statx st;
    if (StatPath(path, st)) FillSpec(path, st, newSpec);
  }
  return noErr;
}

}

OSErr FSCreateFileUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                          FSSpecPtr newSpec) {
  if (newRef) std::memset(newRef, 0, sizeof *newRef);
  std::string path;
  const OSErr err = ChildPath(parentRef, nameLength, name, path);
  if (err != noErr) return err;
  // O_EXCL makes an existing item, even a dangling link, an error instead of opening it. The
  // process's umask trims the mode.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoToOSErr(errno);
  close(fd);
  return FinishCreate(path, whichInfo, catalogInfo, newRef, newSpec);
}

OSErr FSCreateDirectoryUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                               FSSpecPtr newSpec, UInt32 *newDirID) {
  if (newRef) std::memset(newRef, 0, sizeof *newRef);
  std::string path;
  OSErr err = ChildPath(parentRef, nameLength, name, path);
  if (err != noErr) return err;
  if (mkdir(path.c_str(), 0777) != 0) return ErrnoToOSErr(errno);
  err = FinishCreate(path, whichInfo, catalogInfo, newRef, newSpec);
  if (err == noErr && newDirID) *newDirID = NodeIDOf(path);
  return err;
}

OSErr FSRenameUnicode(const FSRef *ref, UniCharCount nameLength, const UniChar *name, TextEncoding,
                      FSRef *newRef) {
  std::string path, fileName;
  OSErr err = ResolveRef(ref, path);
  if (err != noErr) return err;
  if ((err = NameFromUnicode(nameLength, name, fileName)) != noErr) return err;
  // Comes after the name check, so a bad name for the root reports the name error.
  if (path == "/") return paramErr;
  const std::string target = JoinPath(ParentPath(path), fileName);
  // Renaming to the present name succeeds without touching the disk.
  if (target != path) {
    if ((err = MoveItem(path, target, false)) != noErr) return err;
  }
  // The old reference is returned as the new one, since it stands for the item and not for its
  // path.
  if (newRef) *newRef = *ref;
  return noErr;
}

OSErr FSMoveObject(const FSRef *ref, const FSRef *destDirectory, FSRef *newRef) {
  std::string path, folder;
  struct statx st;
  OSErr err = ResolveRef(ref, path);
  if (err != noErr) return err;
  if ((err = ResolveRef(destDirectory, folder, st)) != noErr) return err;
  if (!S_ISDIR(st.stx_mode)) return dirNFErr;
  // A move into the user's trash goes through TrashItem and not through a plain move. Both
  // branches pass false, which rules out moving across volumes.
  if (IsUserTrashFilesFolder(folder)) {
    std::string trashed;
    if ((err = TrashItem(path, trashed, false)) != noErr) return err;
  } else if ((err = MoveItem(path, JoinPath(folder, LastComponent(path)), false)) != noErr) {
    return err;
  }
  if (newRef) *newRef = *ref;
  return noErr;
}

OSErr FSDeleteObject(const FSRef *ref) {
  std::string path;
  struct statx st;
  const OSErr err = ResolveRef(ref, path, st);
  if (err != noErr) return err;
  ForgetLooks();
  if (S_ISDIR(st.stx_mode)) {
    // rmdir refuses a folder that still has entries, so contents are not deleted along with it.
    if (rmdir(path.c_str()) != 0) return ErrnoToOSErr(errno);
    return noErr;
  }
  if (unlink(path.c_str()) != 0) return ErrnoToOSErr(errno);
  // The sidecar goes only after the file itself is gone. The result is ignored because a file need
  // not have one.
  unlink(SidecarPath(path).c_str());
  return noErr;
}

OSStatus carbon::PrepareTransfer(const FSRef *source, const FSRef *destDir, const std::string &destName, std::string &from,
                         std::string &to) {
  std::string folder;
  struct statx st;
  OSStatus err = ResolveRef(source, from);
  if (err != noErr) return err;
  if ((err = ResolveRef(destDir, folder, st)) != noErr) return err;
  if (!S_ISDIR(st.stx_mode)) return dirNFErr;
  // An empty name keeps the source's own. Slashes in a given name become colons, so it can't reach
  // into another folder.
  std::string name = destName.empty() ? LastComponent(from) : destName;
  std::replace(name.begin(), name.end(), '/', ':');
  if (name == "." || name == "..") return bdNamErr;
  to = JoinPath(folder, name);
  // The added slash keeps the test to whole components: from /a/b, the target /a/b/c is refused
  // but /a/bc is allowed.
  if (to == from || to.compare(0, from.size() + 1, from + "/") == 0) return paramErr;  // into itself
  return noErr;
}

OSStatus carbon::CopyPath(const std::string &from, const std::string &to, OptionBits options,
                          TransferObserver *observer) {
  struct statx st;
  const bool exists = StatPath(to, st);
  if (exists && !(options & kFSFileOperationOverwrite)) return dupFNErr;
  // With nothing in the way the copy is made directly under its final name.
  if (!exists) return CopyItem(from, to, observer);
  // The copy is made complete beside the old item before it takes its place.
  const std::string temp = TemporarySibling(to, "copy");
  if (temp.empty()) return dupFNErr;
  OSStatus err = CopyItem(from, temp, observer);
  if (err != noErr) return err;
  // ReplaceItem receives the step that puts the finished copy in place. The copy already lies in
  // the target folder, so this move need not cross volumes.
  err = ReplaceItem(to, [&]() -> OSErr { return MoveItem(temp, to, false); });
  // Whether or not the move was reached, the temporary copy must not stay behind after a failure.
  if (err != noErr) RemoveTree(temp);
  return err;
}

OSStatus carbon::MovePath(const std::string &from, const std::string &to, OptionBits options,
                          TransferObserver *observer) {
  const bool acrossVolumes = !(options & kFSFileOperationDoNotMoveAcrossVolumes);
  // Only a move that keeps the name counts as trashing; one that renames on the way is an ordinary
  // move. The test precedes the existence check, so an item of that name already in the trash
  // doesn't give dupFNErr here.
  if (LastComponent(to) == LastComponent(from) && IsUserTrashFilesFolder(ParentPath(to))) {
    std::string trashed;
    return TrashItem(from, trashed, acrossVolumes, observer);
  }
  struct statx st;
  if (!StatPath(to, st)) return MoveItem(from, to, acrossVolumes, observer);
  if (!(options & kFSFileOperationOverwrite)) return dupFNErr;
  return ReplaceItem(to, [&]() -> OSErr { return MoveItem(from, to, acrossVolumes, observer); });
}

OSStatus FSCopyObjectSyncNamed(const FSRef *source, const FSRef *destDir, const std::string &destName, FSRef *target,
                               OptionBits options) {
  if (target) std::memset(target, 0, sizeof *target);
  std::string from, to;
  OSStatus err = PrepareTransfer(source, destDir, destName, from, to);
  if (err == noErr) err = CopyPath(from, to, options, nullptr);
  if (err != noErr) return err;
  // A copy is a new item and needs a reference of its own, unlike a move, which hands back the
  // source's.
  return target ? MakeRef(to, target) : OSErr(noErr);
}

OSStatus FSMoveObjectSyncNamed(const FSRef *source, const FSRef *destDir, const std::string &destName, FSRef *target,
                               OptionBits options) {
  if (target) std::memset(target, 0, sizeof *target);
  std::string from, to;
  OSStatus err = PrepareTransfer(source, destDir, destName, from, to);
  if (err == noErr) err = MovePath(from, to, options, nullptr);
  if (err != noErr) return err;
  if (target) *target = *source;
  return noErr;
}

OSStatus FSMoveObjectToTrashSync(const FSRef *source, FSRef *target, OptionBits options) {
  if (target) std::memset(target, 0, sizeof *target);
  std::string path, trashed;
  OSStatus err = ResolveRef(source, path);
  if (err != noErr) return err;
  // TrashItem fills trashed with a path, but callers here get the source's reference instead.
  if ((err = TrashItem(path, trashed, !(options & kFSFileOperationDoNotMoveAcrossVolumes))) != noErr) return err;
  if (target) *target = *source;
  return noErr;
}

// ---- Aliases ----

OSErr FSIsAliasFile(const FSRef *fileRef, Boolean *aliasFileFlag, Boolean *folderFlag) {
  if (aliasFileFlag) *aliasFileFlag = false;
  if (folderFlag) *folderFlag = false;
  std::string path;
  struct statx st;
  const OSErr err = ResolveRef(fileRef, path, st);
  if (err != noErr) return err;
  // Symbolic links play the part of alias files.
  if (S_ISLNK(st.stx_mode)) {
    if (aliasFileFlag) *aliasFileFlag = true;
    struct stat target;
    // stat follows the link. A dangling one leaves folderFlag false, and the call still succeeds.
    if (folderFlag && stat(path.c_str(), &target) == 0) *folderFlag = S_ISDIR(target.st_mode);
  } else if (folderFlag) {
    *folderFlag = S_ISDIR(st.stx_mode);
  }
  return noErr;
}

OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder, Boolean *wasAliased) {
  if (targetIsFolder) *targetIsFolder = false;
  if (wasAliased) *wasAliased = false;
  std::string path;
  struct statx st;
  OSErr err = ResolveRef(theRef, path, st);
  if (err != noErr) return err;
  bool aliased = false;
  for (int depth = 0; S_ISLNK(st.stx_mode); ++depth) {
    // A chain of 32 links still resolves; a link found after that many steps is taken for a loop.
    if (depth == 32) return fnfErr;  // a loop
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return ErrnoToOSErr(errno);
    std::string target(buffer, size_t(n));
    if (target.empty()) return fnfErr;
    // A relative target counts from the link's own folder: ../b in /a/link is joined to /a/../b
    // before it is normalised.
    if (target[0] != '/') target = JoinPath(ParentPath(path), target);
    path = NormalisePath(target);
    // A missing target ends the call before theRef is changed, so the caller still holds the link.
    if (!StatPath(path, st)) return fnfErr;
    aliased = true;
    // Without chains just one step is taken, so the result may be another link, and targetIsFolder
    // is then false.
    if (!resolveAliasChains) break;
  }
  // theRef is rewritten only if a link was followed; for any other item it stays as passed in.
  if (aliased && (err = MakeRef(path, theRef)) != noErr) return err;
  if (targetIsFolder) *targetIsFolder = S_ISDIR(st.stx_mode);
  if (wasAliased) *wasAliased = aliased;
  return noErr;
}
