#include <CoreFoundation/CFFileWriting.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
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

// Temporary files are "." + name + "." + six letters or digits; a name too
// long to leave room for that gives only its beginning (cut between two
// characters), the same for every write of the file.
std::string TemporaryPrefix(const std::string &name) {
  constexpr size_t kRoom = NAME_MAX - 8;
  size_t end = std::min(name.size(), kRoom);
  while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return "." + name.substr(0, end) + ".";
}

// Removes what earlier writes of the same file left behind when they were
// killed: our own temporaries of it that no write holds now (a write holds
// its file, locked, from its making to its rename).
void RemoveStaleTemporaries(const Place &place) {
  if (!place.readable) return;
  const int listed = dup(place.folder);
  DIR *dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) close(listed);
    return;
  }
  const std::string prefix = TemporaryPrefix(place.name);
  while (const struct dirent *entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate.size() != prefix.size() + 6 || candidate.compare(0, prefix.size(), prefix) != 0) continue;
    if (!std::all_of(candidate.begin() + long(prefix.size()), candidate.end(),
                     [](char c) { return std::isalnum(uint8_t(c)); }))
      continue;
    const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirfd(dir), entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

// A new empty file of our own in the folder, made exclusively (whatever is
// at its name is never opened); its descriptor, or -1 with errno.
int CreateTemporary(const Place &place, std::string &name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string prefix = TemporaryPrefix(place.name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
      for (unsigned char &byte : random) byte = static_cast<unsigned char>(std::rand());
    }
    name = prefix;
    for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    const int fd = openat(place.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    // Held until it is renamed, so that nobody takes it for one a killed
    // write left. Taken for one in the moment before it was held (locked by
    // a remover, or already removed), it is left to the remover.
    struct stat made;
    if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || (fstat(fd, &made) == 0 && made.st_nlink == 0)) {
      close(fd);
      continue;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies the user extended attributes of the file being replaced (the entry
// of the place, `existing`) onto the temporary file that replaces it; file
// systems without them, and a file this user cannot read, lose nothing else.
void CopyUserAttributes(const Place &place, const struct stat &existing, int toFd) {
  const int from = openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (from < 0) return;
  struct stat opened;
  const ssize_t size = fstat(from, &opened) == 0 && SameFile(opened, existing) ? flistxattr(from, nullptr, 0) : -1;
  std::vector<char> names(size > 0 ? static_cast<size_t>(size) : 0);
  const ssize_t got = size > 0 ? flistxattr(from, names.data(), names.size()) : -1;
  for (ssize_t i = 0; i < got; i += static_cast<ssize_t>(std::strlen(names.data() + i)) + 1) {
    const char *name = names.data() + i;
    if (std::strncmp(name, "user.", 5) != 0) continue;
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
         SameFile(now, expected);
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
  if (expected && !(regular && SameFile(existing, *expected))) return kCFFileLinkRefused;
  std::string temporary;
  const int fd = CreateTemporary(place, temporary);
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
  if (!error && expected && !StillThere(place, *expected)) error = kCFFileLinkRefused;
  // Renamed while it is still held (see CreateTemporary); its content is on
  // the disk already, which is what closing could still have told of.
  if (!error && renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0) error = errno;
  close(fd);
  if (error) {
    unlinkat(place.folder, temporary.c_str(), 0);
    return error;
  }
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
  }
  Place place;
  if (const int error = OpenPlace(target, place)) return error;
  return Replace(place, produce, newFileMode, follow ? &resolved : nullptr);
}

std::string CFFileWriteErrorText(int error) {
  if (error == kCFFileLinkRefused)
    return "the path is a link to something that is not a regular file of this user; the link and what it leads "
           "to are left as they are";
  return std::strerror(error);
}

void CFFileRemoveTemporaries(const std::string &requestedPath) {
  std::string path = requestedPath;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) path = resolved;
  }
  Place place;
  if (OpenPlace(path, place) == 0) RemoveStaleTemporaries(place);
}
