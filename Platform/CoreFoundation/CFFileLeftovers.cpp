#include <CoreFoundation/CFFileLeftovers.h>
#include <CoreFoundation/Testing/CFFileWritingTesting.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

const char *const kCFFileBeingMadeAttribute = "user.varnel.being-made";

namespace {

// Folders inside a leftover folder are removed this deep at most (an
// install's copy is never deeper); what is deeper stays, and its folders
// with it.
constexpr int kDeepestRemoved = 64;

// Where an opened file or folder lies: its file system, and the mount it is
// reached through. A mount of the same file system (a bind mount) differs
// from its surroundings by the mount alone.
struct Place {
  dev_t device = 0;
  uint64_t mount = 0;
  bool operator==(const Place &) const = default;
};

bool gStatxMountOff = false;  // as on kernels before 5.8

// False where the kernel does not tell the mount: then nothing is entered.
// Kernels before 5.8 tell it with a file handle's request instead (whether
// the handle fits or not), on every file system that makes handles.
bool PlaceOf(int fd, Place &place) {
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID | STATX_BASIC_STATS, &status) != 0) return false;
  place.device = makedev(status.stx_dev_major, status.stx_dev_minor);
  if ((status.stx_mask & STATX_MNT_ID) && !gStatxMountOff) {
    place.mount = status.stx_mnt_id;
    return true;
  }
  struct file_handle probe {};
  int mount = -1;
  if (name_to_handle_at(fd, "", &probe, &mount, AT_EMPTY_PATH) != 0 && errno != EOVERFLOW) return false;
  place.mount = uint64_t(mount);
  return mount >= 0;
}

// Whether the opened file or folder lies where `place` says: a mount point
// (of another file system or of the same one) and what is under it are
// another place.
bool LiesIn(int fd, const Place &place) {
  Place own;
  return PlaceOf(fd, own) && own == place;
}

// Empties the opened folder, which lies in the place given, and answers
// whether it is empty now. Links inside are removed, never followed; a mount
// inside is never entered.
bool RemoveInside(int folder, const Place &place, int depth) {
  bool empty = true;
  for (const std::string &name : CFFileFolderEntries(folder)) {
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      empty = errno == ENOENT && empty;
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      const FileDescriptor inner(
          depth < kDeepestRemoved ? openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
      struct stat opened;
      if (!inner || fstat(inner.get(), &opened) != 0 || !CFFileSameFile(opened, status) ||
          !LiesIn(inner.get(), place) || !RemoveInside(inner.get(), place, depth + 1)) {
        empty = false;
        continue;
      }
    }
    if (!CFFileRemoveEntry(folder, name, status)) empty = false;
  }
  return empty;
}

}  // namespace

std::string CFFileLeftoverPrefix(const std::string &name, const char *word) {
  const size_t room = NAME_MAX - 3 - std::strlen(word) - kCFFileLeftoverRandomLength;
  size_t end = std::min(name.size(), room);
  while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return "." + name.substr(0, end) + "." + word + "-";
}

bool CFFileHasLeftoverName(const std::string &entry, const std::string &prefix) {
  return entry.size() == prefix.size() + kCFFileLeftoverRandomLength && entry.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(entry.begin() + long(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool CFFileHasLeftoverShape(const std::string &entry, const char *word) {
  const std::string tail = std::string(".") + word + "-";
  const size_t minimum = 2 + tail.size() + kCFFileLeftoverRandomLength;  // at least one character named
  if (entry.size() < minimum || entry[0] != '.') return false;
  const size_t named = entry.size() - kCFFileLeftoverRandomLength;
  return entry.compare(named - tail.size(), tail.size(), tail) == 0 &&
         CFFileHasLeftoverName(entry, entry.substr(0, named));
}

std::string CFFileNewLeftoverName(const std::string &prefix) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kCFFileLeftoverRandomLength];
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    for (unsigned char &byte : random) byte = static_cast<unsigned char>(std::rand());
  }
  std::string name = prefix;
  for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

bool CFFileMarkAsBeingMade(int fd, const std::string &name) {
  return fsetxattr(fd, kCFFileBeingMadeAttribute, name.data(), name.size(), 0) == 0;
}

void CFFileUnmarkAsBeingMade(int fd) { fremovexattr(fd, kCFFileBeingMadeAttribute); }

bool CFFileMarkedAsBeingMade(int fd, const std::string &name) {
  std::string value(name.size() + 1, '\0');
  const ssize_t length = fgetxattr(fd, kCFFileBeingMadeAttribute, value.data(), value.size());
  return length == ssize_t(name.size()) && value.compare(0, name.size(), name) == 0;
}

int CFFileMakeBeingMade(int parent, const std::string &prefix, bool folder, std::string &name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = CFFileNewLeftoverName(prefix);
    int fd = -1;
    if (!folder)
      fd = openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    else if (mkdirat(parent, name.c_str(), 0700) == 0)
      fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fd;
    // A clean-up that opened it in the moment before takes the lock only
    // long enough to see that it bears no mark yet.
    flock(fd, LOCK_EX);
    CFFileMarkAsBeingMade(fd, name);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool CFFileProvenByMark(int fd, const struct stat &, const std::string &name) {
  return CFFileMarkedAsBeingMade(fd, name);
}

bool CFFileRemoveFolderTree(int parent, const std::string &name) {
  struct stat status, opened;
  if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) return false;
  Place place;
  if (!PlaceOf(parent, place)) return false;
  const FileDescriptor fd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd && fstat(fd.get(), &opened) == 0 && CFFileSameFile(opened, status) && LiesIn(fd.get(), place) &&
         RemoveInside(fd.get(), place, 0) && CFFileRemoveEntry(parent, name, opened);
}

void CFFileLeftoversWithoutStatxMountForTesting(bool without) { gStatxMountOff = without; }

int CFFileRemoveLeftovers(int folder, const CFFileLeftoverKind &kind) {
  int removed = 0;
  Place place;
  if (!PlaceOf(folder, place)) return removed;
  for (const std::string &name : CFFileFolderEntries(folder)) {
    if (!kind.named(name)) continue;
    // Looked at before it is opened, so that a device or a FIFO of that
    // name is never opened.
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != geteuid() ||
        !(kind.folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)))
      continue;
    const FileDescriptor fd(openat(folder, name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (kind.folder ? O_DIRECTORY : 0)));
    struct stat opened;
    // Held by its maker while it is being made; held by us from here on, so
    // that a maker that opens it meanwhile waits and then sees it gone.
    if (fd && fstat(fd.get(), &opened) == 0 && CFFileSameFile(opened, status) && LiesIn(fd.get(), place) &&
        flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && kind.proven(fd.get(), opened, name) &&
        (!kind.folder || RemoveInside(fd.get(), place, 0)) && CFFileRemoveEntry(folder, name, opened))
      ++removed;
  }
  return removed;
}
