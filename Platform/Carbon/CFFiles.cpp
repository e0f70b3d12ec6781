/*
 * Adapts File Manager calls to Core Foundation values by converting the argument and passing on to
 * the path and name functions of Files.h. References become paths before they become URLs, and
 * dates pass through Unix time.
 */
#include <Carbon/CFFiles.h>

#include <CoreFoundation/CFStringStd.h>

#include <cstring>
#include <sys/stat.h>

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *fsRef) {
  std::string path;
  if (!FSRefCopyPathString(fsRef, path)) return nullptr;
  struct stat st;
  // stat follows symbolic links, so a link to a folder yields a folder URL.
  const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8 *>(path.data()),
                                                 CFIndex(path.size()), folder);
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef) {
  // Cleared first, so a caller that ignores a failure holds a zeroed reference.
  if (fsRef) std::memset(fsRef, 0, sizeof *fsRef);
  if (!url || !fsRef) return false;
  UInt8 path[8192];
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return false;
  return FSPathMakeRef(path, fsRef, nullptr) == noErr;
}

OSStatus FSCopyObjectSync(const FSRef *source, const FSRef *destDir, CFStringRef destName, FSRef *target,
                          OptionBits options) {
  // A null name becomes the empty string, which PrepareTransfer takes as the source's own name.
  return FSCopyObjectSyncNamed(source, destDir, destName ? CFStringToStdString(destName) : "", target, options);
}

OSStatus FSMoveObjectSync(const FSRef *source, const FSRef *destDir, CFStringRef destName, FSRef *target,
                          OptionBits options) {
  return FSMoveObjectSyncNamed(source, destDir, destName ? CFStringToStdString(destName) : "", target, options);
}

CFStringRef FSCopyPathString(const FSRef *ref) {
  std::string path;
  return FSRefCopyPathString(ref, path) ? CFStringCreateWithFileSystemRepresentation(nullptr, path.c_str()) : nullptr;
}

// Absolute time counts from 2001, so Unix time 978307200 becomes 0.
OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime *iUTCDate, CFAbsoluteTime *oCFTime) {
  if (!iUTCDate || !oCFTime) return paramErr;
  *oCFTime = UTCDateTimeToUnixTime(*iUTCDate) - kCFAbsoluteTimeIntervalSince1970;
  return noErr;
}

OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime iCFTime, UTCDateTime *oUTCDate) {
  if (!oUTCDate) return paramErr;
  *oUTCDate = UnixTimeToUTCDateTime(iCFTime + kCFAbsoluteTimeIntervalSince1970);
  return noErr;
}
