#include <Carbon/Private/AppleDouble.h>
#include <Carbon/Testing/AppleDoubleTesting.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Transfer.h>
#include <Carbon/Resources.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace carbon {

namespace {

constexpr UInt32 kAppleDoubleMagic = 0x00051607;
constexpr UInt32 kAppleDoubleVersion = 0x00020000;
constexpr UInt32 kResourceForkEntry = 2;
constexpr UInt32 kFinderInfoEntry = 9;
constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 12;

UInt32 ReadBE32(const std::string &s, size_t at) {
  return (UInt32(UInt8(s[at])) << 24) | (UInt32(UInt8(s[at + 1])) << 16) | (UInt32(UInt8(s[at + 2])) << 8) |
         UInt32(UInt8(s[at + 3]));
}
UInt16 ReadBE16(const std::string &s, size_t at) {
  return UInt16((UInt16(UInt8(s[at])) << 8) | UInt8(s[at + 1]));
}
void AppendBE32(std::string &s, UInt32 v) {
  s += char(v >> 24);
  s += char(v >> 16);
  s += char(v >> 8);
  s += char(v);
}

// A sidecar holds a resource fork of at most kResourceForkSizeLimit bytes and
// Finder information; the header and entries of a sidecar made elsewhere
// (extended attributes beside the Finder information) fit in the room above.
constexpr size_t kSidecarLimit = kResourceForkSizeLimit + (size_t(64) << 10);

// A sidecar is the item's own file beside it: one that is a link (to a file
// elsewhere, a device, a FIFO) is none, never read nor written through.
bool ReadSidecar(const std::string &path, std::string &bytes) {
  return CFFileReadRegularNotLink(path, kSidecarLimit, bytes) == 0;
}

}

bool IsSidecarName(const std::string &name) { return name.size() > 2 && name[0] == '.' && name[1] == '_'; }

std::string SidecarPath(const std::string &path) { return JoinPath(ParentPath(path), "._" + LastComponent(path)); }

bool ParseAppleDouble(const std::string &file, std::string *resourceFork, std::string *finderInfo) {
  if (file.size() < kHeaderSize || ReadBE32(file, 0) != kAppleDoubleMagic) return false;
  const UInt16 count = ReadBE16(file, 24);
  if (kHeaderSize + size_t(count) * kEntrySize > file.size()) return false;
  bool found = false;
  for (UInt16 i = 0; i < count; ++i) {
    const size_t at = kHeaderSize + size_t(i) * kEntrySize;
    const UInt32 id = ReadBE32(file, at);
    const UInt64 offset = ReadBE32(file, at + 4);
    const UInt64 length = ReadBE32(file, at + 8);
    if (offset + length > file.size()) return false;
    if (id == kResourceForkEntry) {
      if (resourceFork) resourceFork->assign(file, size_t(offset), size_t(length));
      found = true;
    } else if (id == kFinderInfoEntry && finderInfo) {
      finderInfo->assign(file, size_t(offset), size_t(length));
    }
  }
  return found;
}

std::string BuildAppleDouble(const std::string &resourceFork, const std::string &finderInfo) {
  std::string info = finderInfo;
  info.resize(32, '\0');
  std::string file;
  AppendBE32(file, kAppleDoubleMagic);
  AppendBE32(file, kAppleDoubleVersion);
  file.append(16, '\0');
  file += char(0);
  file += char(2);
  const UInt32 infoOffset = UInt32(kHeaderSize + 2 * kEntrySize);
  const UInt32 forkOffset = infoOffset + UInt32(info.size());
  AppendBE32(file, kFinderInfoEntry);
  AppendBE32(file, infoOffset);
  AppendBE32(file, UInt32(info.size()));
  AppendBE32(file, kResourceForkEntry);
  AppendBE32(file, forkOffset);
  AppendBE32(file, UInt32(resourceFork.size()));
  file += info;
  file += resourceFork;
  return file;
}

bool ReadResourceFork(const std::string &path, std::string &bytes) {
  bytes.clear();
  std::string file;
  if (!ReadSidecar(SidecarPath(path), file)) return false;
  return ParseAppleDouble(file, &bytes, nullptr);
}

UInt64 ResourceForkLength(const std::string &path) {
  // Only the header and entry table are needed. Opened without waiting and
  // read only when it is a regular file of its own (see ReadSidecar).
  const int fd = open(SidecarPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat status;
  std::string head(kHeaderSize + 16 * kEntrySize, '\0');
  const ssize_t n = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? read(fd, head.data(), head.size()) : -1;
  close(fd);
  if (n < ssize_t(kHeaderSize)) return 0;
  head.resize(size_t(n));
  if (ReadBE32(head, 0) != kAppleDoubleMagic) return 0;
  const UInt16 count = ReadBE16(head, 24);
  for (UInt16 i = 0; i < count && kHeaderSize + (i + 1) * kEntrySize <= head.size(); ++i) {
    const size_t at = kHeaderSize + size_t(i) * kEntrySize;
    if (ReadBE32(head, at) == kResourceForkEntry) return ReadBE32(head, at + 8);
  }
  return 0;
}

OSErr WriteResourceFork(const std::string &path, const std::string &bytes) {
  // A fork larger than a sidecar is read could never be read back: refused
  // before anything is written, the sidecar left as it was.
  if (bytes.size() > kResourceForkSizeLimit) return errFSQuotaExceeded;
  std::string old, finderInfo;
  if (ReadSidecar(SidecarPath(path), old)) ParseAppleDouble(old, nullptr, &finderInfo);
  return WriteFileAtomically(SidecarPath(path), BuildAppleDouble(bytes, finderInfo));
}

OSErr DeleteResourceFork(const std::string &path) {
  const std::string sidecar = SidecarPath(path);
  std::string file, finderInfo;
  if (!ReadSidecar(sidecar, file)) return errFSForkNotFound;
  ParseAppleDouble(file, nullptr, &finderInfo);
  if (finderInfo.find_first_not_of('\0') != std::string::npos)
    return WriteFileAtomically(sidecar, BuildAppleDouble(std::string(), finderInfo));
  if (unlink(sidecar.c_str()) != 0) return ErrnoToOSErr(errno);
  return noErr;
}

OSErr WriteFileAtomically(const std::string &path, const std::string &bytes, unsigned mode) {
  if (const int error =
          CFFileWriteAtomically(path, bytes.data(), bytes.size(), kCFFileReplaceLink, static_cast<int>(mode)))
    return ErrnoToOSErr(error);
  NoteReplaced(path);
  return noErr;
}

OSErr CopyFileData(int from, int to, TransferObserver *observer) {
  // Small enough that progress and a cancel are seen a few times a second on
  // a slow disk, large enough to keep the copy in the kernel.
  const size_t piece = observer ? size_t(8) << 20 : size_t(1) << 30;
  const int error = CFFileCopyData(from, to, piece, [observer](size_t copied) {
    if (!observer) return true;
    if (copied) observer->DidCopyBytes(UInt64(copied));
    return !observer->Canceled();
  });
  return error == ECANCELED ? OSErr(userCanceledErr) : ErrnoToOSErr(error);
}

}
