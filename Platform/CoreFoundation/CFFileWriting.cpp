#include <CoreFoundation/CFFileWriting.h>

#include <CoreFoundation/CFFileLeftovers.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder opened to write into, and the file's name in it.
struct Place {
  std::string name;
  int folder = -1;
  bool readable = false;  // opened for reading: it can be listed and flushed

  Place() = default;
  Place(const Place &) = delete;
  Place &operator=(const Place &) = delete;
  ~Place() {
    if (folder >= 0) close(folder);
  }
};

// Opens the folder of the path; the name is its last component.
int OpenPlace(const std::string &path, Place &place) {
  const size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (place.name.empty() || place.name == "." || place.name == "..") return EISDIR;
  place.folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  place.readable = place.folder >= 0;
  // A folder we may write into but not list.
  if (place.folder < 0 && errno == EACCES) place.folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return place.folder >= 0 ? 0 : errno;
}

// A write's file is made unnamed in the folder and gets a name only once it
// is whole, for the moment until it is renamed over the target: a write
// killed on the way leaves nothing. Where the file system makes no unnamed
// files, it is made under its name from the start. Either name is "." + the
// target's name + ".varnel-saving-" + random characters, and the file bears
// the mark of something being made (CFFileLeftovers.h) until it is in place,
// so that a clean-up can tell it from anything of the user's.
constexpr const char *kTemporaryWord = "varnel-saving";

std::string TemporaryPrefix(const std::string &name) { return CFFileLeftoverPrefix(name, kTemporaryWord); }

// Removes what earlier writes of the same file left behind when they were
// killed: our own marked temporaries of it that no write holds now.
void RemoveStaleTemporaries(const Place &place) {
  if (!place.readable) return;
  const std::string prefix = TemporaryPrefix(place.name);
  CFFileLeftoverKind temporaries;
  temporaries.named = [&prefix](const std::string &name) { return CFFileHasLeftoverName(name, prefix); };
  temporaries.proven = CFFileProvenByMark;
  CFFileRemoveLeftovers(place.folder, temporaries);
}

bool gUnnamedFilesOff = false;  // for tests: every write as on a file system without them

// Whether unnamed files can be named here: through the process's own view
// of its descriptors, which needs no privilege.
bool CanNameUnnamedFiles() {
  static const bool procMounted = access("/proc/self/fd", X_OK) == 0;
  return procMounted && !gUnnamedFilesOff;
}

// A new unnamed file in the folder, held by this write: its descriptor, or
// -1 with errno (EOPNOTSUPP where the file system makes none).
int CreateUnnamed(const Place &place) {
  if (!CanNameUnnamedFiles()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = openat(place.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;  // a kernel without them
  if (fd >= 0) flock(fd, LOCK_EX);
  return fd;
}

// A new file of our own under a temporary name, made exclusively, held by
// this write and marked: its descriptor, or -1 with errno.
int CreateNamed(const Place &place, std::string &name) {
  return CFFileMakeBeingMade(place.folder, TemporaryPrefix(place.name), false, name);
}

// Gives the unnamed file its temporary name, marked before it shows: 0 or
// an errno value.
int NameUnnamed(const Place &place, int fd, std::string &name) {
  const std::string prefix = TemporaryPrefix(place.name);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = CFFileNewLeftoverName(prefix);
    CFFileMarkAsBeingMade(fd, name);
    if (linkat(AT_FDCWD, self.c_str(), place.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Copies the user extended attributes of the file being replaced (the entry
// of the place, `existing`) onto the temporary file that replaces it; file
// systems without them, and a file this user cannot read, lose nothing else.
void CopyUserAttributes(const Place &place, const struct stat &existing, int toFd) {
  const int from = openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) return;
  struct stat opened;
  const ssize_t size = fstat(from, &opened) == 0 && CFFileSameFile(opened, existing) ? flistxattr(from, nullptr, 0) : -1;
  std::vector<char> names(size > 0 ? static_cast<size_t>(size) : 0);
  const ssize_t got = size > 0 ? flistxattr(from, names.data(), names.size()) : -1;
  for (ssize_t i = 0; i < got; i += static_cast<ssize_t>(std::strlen(names.data() + i)) + 1) {
    const char *name = names.data() + i;
    if (std::strncmp(name, "user.", 5) != 0 || std::strcmp(name, kCFFileBeingMadeAttribute) == 0) continue;
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<size_t>(length));
    if (fgetxattr(from, name, value.data(), value.size()) == length) fsetxattr(toFd, name, value.data(), value.size(), 0);
  }
  close(from);
}

// The umask as the process had it when it started, read before any thread
// runs; setting the umask to read it later would briefly make the files that
// other threads create world-writable.
const mode_t gStartUmask = [] {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}();

// The current umask, read without changing it: from the kernel's status
// file, or the one of the start when that cannot be read.
mode_t CurrentUmask() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return gStartUmask;
  char text[4096];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return gStartUmask;
  text[n] = '\0';
  const char *line = std::strstr(text, "\nUmask:");
  if (!line) return gStartUmask;
  return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
}

// Whether the entry of the place is the file that was resolved (not swapped
// for something else since).
bool StillThere(const Place &place, const struct stat &expected) {
  struct stat now;
  return fstatat(place.folder, place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
         CFFileSameFile(now, expected);
}

int WriteAll(int fd, const void *bytes, size_t length) {
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

using Producer = std::function<int(const CFFileWriteFunction &write)>;

// Replaces the entry of the place by a new file holding what `produce`
// writes. With `expected`, only while that entry is still the file resolved
// for it.
int Replace(const Place &place, const Producer &produce, int newFileMode, const struct stat *expected) {
  struct stat existing;
  const bool regular = fstatat(place.folder, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(existing.st_mode);
  if (expected && !(regular && CFFileSameFile(existing, *expected))) return kCFFileLinkRefused;
  // Unnamed until it is whole; named from the start where it cannot be,
  // and then what killed writes of the file left beside it goes first.
  std::string temporary;
  int fd = CreateUnnamed(place);
  const bool unnamed = fd >= 0;
  if (!unnamed && errno == EOPNOTSUPP) {
    RemoveStaleTemporaries(place);
    fd = CreateNamed(place, temporary);
  }
  if (fd < 0) return errno;
  mode_t mode;
  if (regular) {
    mode = existing.st_mode & 07777;
    CopyUserAttributes(place, existing, fd);
  } else if (newFileMode >= 0) {
    mode = static_cast<mode_t>(newFileMode);
  } else {
    mode = 0666 & ~CurrentUmask();
  }
  int error = fchmod(fd, mode) == 0 ? 0 : errno;
  if (!error) error = produce([fd](const void *bytes, size_t length) { return WriteAll(fd, bytes, length); });
  if (!error && fsync(fd) != 0) error = errno;
  if (!error && unnamed) error = NameUnnamed(place, fd, temporary);
  if (!error && expected && !StillThere(place, *expected)) error = kCFFileLinkRefused;
  // Renamed while it is still held; its content is on the disk already,
  // which is what closing could still have told of.
  if (!error && renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) error = errno;
  if (!error) CFFileUnmarkAsBeingMade(fd);
  if (error && !temporary.empty()) unlinkat(place.folder, temporary.c_str(), 0);
  close(fd);
  if (error) return error;
  // The rename itself reaches the disk only with its folder.
  if (place.readable) fsync(place.folder);
  return 0;
}

// The user's own regular file that the link at the path leads to: its real
// path and status; kCFFileLinkRefused for anything else.
int ResolveOwnFile(const std::string &path, std::string &resolved, struct stat &status) {
  // Opened only as a handle, which does nothing to a device or a FIFO.
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? kCFFileLinkRefused : errno;
  const bool own = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
  close(fd);
  if (!own) return kCFFileLinkRefused;
  char *real = realpath(path.c_str(), nullptr);
  if (!real) return kCFFileLinkRefused;
  resolved = real;
  free(real);
  return 0;
}

}  // namespace

int CFFileWriteAtomically(const std::string &path, const void *bytes, size_t length, CFFileLinkPolicy policy,
                          int newFileMode) {
  return CFFileWriteAtomically(
      path, [bytes, length](const CFFileWriteFunction &write) { return write(bytes, length); }, policy, newFileMode);
}

int CFFileWriteAtomically(const std::string &path, const Producer &produce, CFFileLinkPolicy policy,
                          int newFileMode) {
  std::string target = path;
  struct stat entry, resolved;
  const bool follow =
      policy == kCFFileFollowLinkToOwnFile && lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  if (follow) {
    if (const int error = ResolveOwnFile(path, target, resolved)) return error;
  } else if (policy == kCFFileFollowLinkToOwnFile && lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
             entry.st_uid != geteuid()) {
    return kCFFileOwnerRefused;
  }
  Place place;
  if (const int error = OpenPlace(target, place)) return error;
  return Replace(place, produce, newFileMode, follow ? &resolved : nullptr);
}

std::string CFFileWriteErrorText(int error) {
  if (error == kCFFileOwnerRefused) return "the file belongs to another user; it is left as it is";
  if (error == kCFFileLinkRefused)
    return "the path is a link to something that is not a regular file of this user; the link and what it leads "
           "to are left as they are";
  return std::strerror(error);
}

void CFFileRemoveTemporaries(const std::string &requestedPath) {
  // Beside the file that writes replace: a link is followed only as far as
  // the writes follow it, to the user's own regular file.
  std::string path = requestedPath;
  struct stat link, resolved;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ResolveOwnFile(requestedPath, path, resolved) != 0)
    return;
  Place place;
  if (OpenPlace(path, place) == 0) RemoveStaleTemporaries(place);
}

void CFFileWriteWithoutUnnamedFilesForTesting(bool without) { gUnnamedFilesOff = without; }
