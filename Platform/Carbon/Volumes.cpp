/*
 * Answers which mounted volume holds a path, and gives a volume's name, sizes and URL, all from
 * the kernel's mount table. A path leads through ReadMounts and MountForPath to a mount point,
 * which VolumeRefNumForMountPoint turns into a negative number; MountPointForVolume goes the other
 * way. The numbers belong to this process and are given out in the order in which mount points are
 * first asked for. The mount table and the number table each have a mutex, and neither is held
 * while the other is taken.
 */
#include <Carbon/Files.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Volumes.h>
#include <CoreFoundation/CFPercentEscapes.h>

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace carbon;

namespace carbon {

namespace {

// Mount info escapes blanks, tabs, newlines and backslashes as octal.
std::string Unescape(const std::string &field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash. In "My\040Disk" the digits 040 are octal for 32,
    // a blank, giving "My Disk"; anything else is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

struct VolumeTable {
  std::mutex lock;
  std::vector<std::string> mountPoints;
};

VolumeTable &Volumes() {
  // Never deleted, so the table can still be used while static objects are destroyed at exit.
  static VolumeTable *table = new VolumeTable;
  return *table;
}

}

namespace {

std::vector<MountEntry> ParseMounts(std::istream &in) {
  std::vector<MountEntry> mounts;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint;
    fields >> id >> parent >> majorMinor >> root >> mountPoint;
    std::string field;
    // The number of optional fields varies from line to line, so the file system and source are
    // found by the lone dash before them.
    while (fields >> field && field != "-") {
    }
    MountEntry entry;
    fields >> entry.fileSystem >> entry.source;
    // Unescaping waits until the line is split, or a blank in a mount point would end the field
    // early.
    entry.mountPoint = Unescape(mountPoint);
    entry.source = Unescape(entry.source);
    const auto colon = majorMinor.find(':');
    // The major number fills the upper 32 bits: 8:1 becomes 34359738369. MountForPath tests for
    // equality, so the device given to it must be packed the same way.
    if (colon != std::string::npos)
      entry.device = (UInt64(std::stoul(majorMinor.substr(0, colon))) << 32) | std::stoul(majorMinor.substr(colon + 1));
    mounts.push_back(entry);
  }
  return mounts;
}

// The mount table as last read, and the open table that tells when it
// changed: the kernel flags an open mountinfo file with POLLPRI after every
// mount and unmount in its namespace. Looking up the volume of every file
// shown must not parse the whole table each time. A process that moved to
// another mount namespace, or a child after fork (which shares the open
// file, and so its change flag, with its parent), opens the table again.
struct MountTable {
  std::mutex lock;
  int fd = -1;
  pid_t pid = 0;
  ino_t ns = 0;
  dev_t nsDevice = 0;
  std::vector<MountEntry> mounts;
};

MountTable &Mounts() {
  static auto *table = new MountTable;
  return *table;
}

}

// Returns a copy made under the lock, so a caller can walk it while another thread reads the table
// anew.
std::vector<MountEntry> ReadMounts() {
  MountTable &table = Mounts();
  std::lock_guard guard(table.lock);
  struct stat ns {};
  const bool knowsNamespace = stat("/proc/self/ns/mnt", &ns) == 0;
  const pid_t pid = getpid();
  if (table.fd >= 0 && (!knowsNamespace || ns.st_ino != table.ns || ns.st_dev != table.nsDevice || pid != table.pid)) {
    close(table.fd);
    table.fd = -1;
  }
  if (table.fd >= 0) {
    pollfd changed{table.fd, POLLPRI, 0};
    // With a timeout of 0 this only asks. No event means the stored list still holds; a change, or
    // a failing poll, leads to a new reading.
    if (poll(&changed, 1, 0) == 0) return table.mounts;
  } else {
    table.fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    table.pid = pid;
    table.ns = knowsNamespace ? ns.st_ino : 0;
    table.nsDevice = knowsNamespace ? ns.st_dev : 0;
  }
  std::string text;
  // The same open file is read again from its start, because it is the one that carries the change
  // flag.
  if (table.fd >= 0 && lseek(table.fd, 0, SEEK_SET) == 0) {
    char buffer[16384];
    ssize_t n;
    while ((n = read(table.fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    // A list cut short by an error would hide volumes. It is emptied instead, which also closes
    // the file below, so the next call starts afresh.
    if (n < 0) text.clear();
  }
  std::istringstream in(text);
  table.mounts = ParseMounts(in);
  // Without a namespace to compare or a table to watch, nothing is kept.
  if (!knowsNamespace || table.mounts.empty()) {
    if (table.fd >= 0) close(table.fd);
    table.fd = -1;
  }
  return table.mounts;
}

// Expects a path without "." or ".." parts, since mount points are compared as text. mount is left
// untouched when nothing matches.
bool MountForPath(const std::string &path, UInt64 device, MountEntry &mount) {
  bool found = false;
  size_t best = 0;
  bool bestOnDevice = false;
  for (const MountEntry &entry : ReadMounts()) {
    const std::string &point = entry.mountPoint;
    // The slash is part of the comparison: "/mnt/a" is above "/mnt/a/x" but not above "/mnt/ab".
    const bool above = point == "/" || path == point || path.compare(0, point.size() + 1, point + "/") == 0;
    if (!above) continue;
    const bool onDevice = entry.device == device;
    // Prefer a mount on the item's own device; among those, the deepest (the
    // later line wins a tie, as it is mounted over the earlier one).
    if (!found || (onDevice && !bestOnDevice) || (onDevice == bestOnDevice && point.size() >= best)) {
      mount = entry;
      best = point.size();
      bestOnDevice = onDevice;
      found = true;
    }
  }
  return found;
}

// The first mount point gets -1, the second -2. Entries are not removed after an unmount, so a
// number keeps its meaning as long as the process runs.
FSVolumeRefNum VolumeRefNumForMountPoint(const std::string &mountPoint) {
  VolumeTable &table = Volumes();
  std::lock_guard guard(table.lock);
  for (size_t i = 0; i < table.mountPoints.size(); ++i)
    if (table.mountPoints[i] == mountPoint) return FSVolumeRefNum(-SInt32(i) - 1);
  // The limit keeps the numbers at -32000 or above, clear of -32768, which MountPointForVolume
  // reads as the system disk.
  if (table.mountPoints.size() >= 32000) return kFSInvalidVolumeRefNum;
  table.mountPoints.push_back(mountPoint);
  return FSVolumeRefNum(-SInt32(table.mountPoints.size()));
}

FSVolumeRefNum VolumeRefNumForPath(const std::string &path, UInt64 device) {
  MountEntry mount;
  return MountForPath(path, device, mount) ? VolumeRefNumForMountPoint(mount.mountPoint) : FSVolumeRefNum(kFSInvalidVolumeRefNum);
}

bool MountPointForVolume(FSVolumeRefNum volume, std::string &mountPoint) {
  // The system disk is the volume that holds the user's home folder.
  if (volume == -32768) {
    const char *home = getenv("HOME");
    struct statx st;
    MountEntry mount;
    if (!home || !StatPath(home, st) || !MountForPath(NormalisePath(home), IdentityOf(st).device, mount)) return false;
    mountPoint = mount.mountPoint;
    return true;
  }
  VolumeTable &table = Volumes();
  std::lock_guard guard(table.lock);
  // Undoes the numbering: -3 gives index 2. Zero and positive numbers give a negative index and
  // are refused.
  const SInt32 index = -SInt32(volume) - 1;
  if (index < 0 || size_t(index) >= table.mountPoints.size()) return false;
  mountPoint = table.mountPoints[size_t(index)];
  return true;
}

}

bool FSVolumeCopyMountPoint(FSVolumeRefNum volume, std::string &mountPoint) {
  return MountPointForVolume(volume, mountPoint);
}

bool FSVolumeCopyURLString(FSVolumeRefNum volume, std::string &url) {
  std::string mountPoint;
  if (!MountPointForVolume(volume, mountPoint)) return false;
  MountEntry mount;
  // The last matching line wins, as it is mounted over earlier ones. When none matches, mount
  // stays empty and the result is a file URL.
  for (const MountEntry &entry : ReadMounts())
    if (entry.mountPoint == mountPoint) mount = entry;
  const std::string &fs = mount.fileSystem;
  const std::string &source = mount.source;
  if ((fs == "cifs" || fs == "smb3" || fs == "smbfs") && source.compare(0, 2, "//") == 0) {
    url = "smb:" + CFPercentEncode(source, CFPercentSafeSet::kURLPath) + "/";
  } else if ((fs == "nfs" || fs == "nfs4") && source.find(':') != std::string::npos) {
    const auto colon = source.find(':');
    url = "nfs://" + source.substr(0, colon) + CFPercentEncode(source.substr(colon + 1), CFPercentSafeSet::kURLPath) + "/";
  } else if (fs.find("afp") != std::string::npos && source.compare(0, 6, "afp://") == 0) {
    url = source.back() == '/' ? source : source + "/";
  } else {
    url = "file://" + CFPercentEncode(mountPoint == "/" ? "/" : mountPoint + "/", CFPercentSafeSet::kURLPath);
  }
  return true;
}

// Finds the volume by number, or by index when volume is kFSInvalidVolumeRefNum. Each result
// pointer may be null.
OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum *actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo *info, HFSUniStr255 *volumeName,
                      FSRef *rootDirectory) {
  std::string mountPoint;
  if (volume == kFSInvalidVolumeRefNum) {
    // The mounted volumes in mount order, without the kernel's own file systems.
    std::vector<MountEntry> mounts;
    // The root is kept whatever its source, which need not be a device; the prefix "nfs" takes in
    // nfs4 as well.
    for (const MountEntry &entry : ReadMounts())
      if (entry.source.compare(0, 5, "/dev/") == 0 || entry.mountPoint == "/" || entry.fileSystem == "cifs" ||
          entry.fileSystem.compare(0, 3, "nfs") == 0 || entry.fileSystem.compare(0, 5, "fuse.") == 0)
        mounts.push_back(entry);
    // Indexes count from 1. One past the last volume gives nsvErr, which ends a caller's loop.
    if (volumeIndex == 0 || volumeIndex > mounts.size()) return nsvErr;
    mountPoint = mounts[volumeIndex - 1].mountPoint;
    volume = VolumeRefNumForMountPoint(mountPoint);
  } else if (!MountPointForVolume(volume, mountPoint)) {
    return nsvErr;
  }
  if (actualVolume) *actualVolume = volume;
  if (info) {
    // Cleared first, so fields not asked for read 0, as do all of them when statvfs fails; the
    // call still succeeds then.
    std::memset(info, 0, sizeof *info);
    struct statvfs fs;
    if (statvfs(mountPoint.c_str(), &fs) == 0) {
      if (whichInfo & kFSVolInfoSizes) {
        info->totalBytes = UInt64(fs.f_blocks) * fs.f_frsize;
        // f_bavail leaves out the blocks reserved for root, so this is the space an ordinary user
        // can fill.
        info->freeBytes = UInt64(fs.f_bavail) * fs.f_frsize;
      }
      if (whichInfo & kFSVolInfoBlocks) {
        info->blockSize = UInt32(fs.f_frsize);
        // Block counts have 32 bits here and stop at 4294967295 instead of wrapping round; the
        // byte sizes above have 64.
        info->totalBlocks = UInt32(std::min<UInt64>(fs.f_blocks, 0xFFFFFFFFu));
        info->freeBlocks = UInt32(std::min<UInt64>(fs.f_bavail, 0xFFFFFFFFu));
      }
      if ((whichInfo & kFSVolInfoFlags) && (fs.f_flag & ST_RDONLY)) info->flags |= kFSVolFlagSoftwareLockedMask;
    }
  }
  if (volumeName) UTF8ToHFSUniStr255(mountPoint == "/" ? "File System" : LastComponent(mountPoint), volumeName);
  if (rootDirectory && MakeRef(mountPoint, rootDirectory) != noErr) return nsvErr;
  return noErr;
}
