/*
 * Thin wrappers over POSIX and Linux calls that open, inspect, list, create, rename, copy and
 * remove files. Most functions that answer an int give 0 or an errno value at once, while those
 * that answer a descriptor give -1 and leave the reason in errno. Work inside a folder takes an
 * open descriptor and a name, so it stays in that folder even if its path is renamed. A status
 * taken earlier is what removal later compares with the entry.
 */
#include <CoreFoundation/CFFileOperations.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Closes the held descriptor before taking the new one, so the argument must not be the descriptor
// already held. The destructor calls this with the default -1, which only closes.
void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int CFFileOpenFolder(const std::string &path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int CFFileOpenEntry(int folder, const std::string &name, bool isFolder, struct stat &status) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0);
  const int fd = openat(folder, name.c_str(), flags);
  if (fd < 0 || fstat(fd, &status) == 0) return fd;
  // close may overwrite errno, so the error of fstat is kept across it for the caller.
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

int CFFileOpenForAppending(const std::string &path, mode_t mode) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
}

int CFFileGetStatus(const std::string &path, struct stat &status) {
  return stat(path.c_str(), &status) == 0 ? 0 : errno;
}

int CFFileGetLinkStatus(const std::string &path, struct stat &status) {
  return lstat(path.c_str(), &status) == 0 ? 0 : errno;
}

int CFFileGetEntryStatus(int folder, const std::string &name, struct stat &status) {
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool CFFileEntryExists(const std::string &path) {
  struct stat status;
  return CFFileGetLinkStatus(path, status) == 0;
}

int CFFileGetDates(const std::string &path, CFFileDates &dates) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return errno;
  const auto seconds = [](const struct statx_timestamp &t) { return double(t.tv_sec) + t.tv_nsec / 1e9; };
  dates.size = static_cast<long long>(info.stx_size);
  dates.modified = seconds(info.stx_mtime);
  // The kernel sets this bit in the answer only when it filled in a birth time; asking for it
  // above is no guarantee.
  dates.created = (info.stx_mask & STATX_BTIME) ? seconds(info.stx_btime) : dates.modified;
  return 0;
}

std::string CFFileResolvedPath(const std::string &path) {
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  free(resolved);
  return result;
}

bool CFFileSameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool CFFileUnchanged(const struct stat &now, const struct stat &then) {
  const auto same = [](const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return CFFileSameFile(now, then) && (now.st_mode & S_IFMT) == (then.st_mode & S_IFMT) && now.st_size == then.st_size &&
         same(now.st_mtim, then.st_mtim) && same(now.st_ctim, then.st_ctim);
}

namespace {

// The entries of the folder in turn, "." and ".." left out, until `each`
// answers false; false with errno when the listing fails.
bool ForEachListed(int folder, const std::function<bool(const struct dirent &entry)> &each) {
  // A listing of its own: reading moves a descriptor's position, which the
  // caller's must keep.
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the stream owns the descriptor and closedir closes it; it is closed by hand only
  // when fdopendir failed.
  DIR *dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) close(listed);
    return false;
  }
  int error = 0;
  for (;;) {
    // readdir answers null both at the end and on failure. Only errno tells them apart, and it is
    // cleared each round because `each` may have set it.
    errno = 0;
    const struct dirent *entry = readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 && !each(*entry)) break;
  }
  closedir(dir);
  // Set after closedir, which may change errno. When `each` stopped the listing, error is still 0,
  // so stopping early counts as success.
  errno = error;
  return error == 0;
}

}  // namespace

bool CFFileForEachEntry(int folder, const std::function<bool(const std::string &name)> &each) {
  return ForEachListed(folder, [&each](const struct dirent &entry) { return each(entry.d_name); });
}

bool CFFileForEachEntryWithKind(int folder, const std::function<bool(const std::string &name, bool isFolder)> &each) {
  return ForEachListed(folder, [folder, &each](const struct dirent &entry) {
    // Looked at only where the listing does not tell the kind.
    struct stat status;
    const bool looked = entry.d_type == DT_UNKNOWN && CFFileGetEntryStatus(folder, entry.d_name, status) == 0;
    return each(entry.d_name, entry.d_type == DT_DIR || (looked && S_ISDIR(status.st_mode)));
  });
}

std::vector<std::string> CFFileFolderEntries(int folder) {
  std::vector<std::string> names;
  const bool listed = CFFileForEachEntry(folder, [&names](const std::string &name) {
    names.push_back(name);
    return true;
  });
  // A listing that failed part way would look complete, so the names gathered so far are dropped.
  if (!listed) names.clear();
  return names;
}

int CFFileMakeFolders(const std::string &path, mode_t mode) {
  // Makes each leading part in turn: "/a/b" gives "/a" with the slash at 2, then the whole path
  // once no slash is left. The search starts at 1 to pass over a leading slash.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat status;
  // EEXIST was let through above without knowing what has the name. stat follows links, so a link
  // to a folder is accepted here.
  if (stat(path.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : EEXIST;
}

int CFFileMakeFolder(int parent, const std::string &name, mode_t mode, FileDescriptor &made) {
  if (mkdirat(parent, name.c_str(), mode) != 0) return errno;
  // When this open fails, the folder just made stays on disk although an error is answered.
  made.reset(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return made ? 0 : errno;
}

int CFFileMakeFile(int parent, const std::string &name, mode_t mode, FileDescriptor &made) {
  made.reset(openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  return made ? 0 : errno;
}

// Unlike the mode given when a file or folder is made, this one is not reduced by the umask.
int CFFileSetMode(int fd, mode_t mode) { return fchmod(fd, mode) == 0 ? 0 : errno; }

int CFFileRenameNoReplace(int fromFolder, const std::string &from, int toFolder, const std::string &to) {
  if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot refuse in the rename itself (network file
  // systems): looked at just before instead.
  struct stat status;
  if (fstatat(toFolder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

int CFFileCopyData(int from, int to, size_t piece, const std::function<bool(size_t copied)> &goOn) {
  if (!goOn(0)) return ECANCELED;
  for (;;) {
    // Null offsets make the call use and advance both descriptors' own positions, so the loop
    // further down can carry on where this one stopped. A piece of 0 would copy nothing and pass
    // for the end of the data.
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, piece, 0);
    if (n == 0) return 0;
    if (n > 0) {
      if (!goOn(size_t(n))) return ECANCELED;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;
  }
  // Between file systems that cannot copy within the kernel.
  char buffer[1 << 16];
  for (;;) {
    // The buffer caps the piece: with a piece of 1048576, goOn hears of at most 65536 bytes at a
    // time here.
    const ssize_t n = read(from, buffer, std::min(sizeof buffer, piece));
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take less than asked: if 40000 of 65536 bytes go, the next round writes the
    // remaining 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
    if (!goOn(size_t(n))) return ECANCELED;
  }
}

bool CFFileRemoveEntry(int folder, const std::string &name, const struct stat &expected) {
  struct stat now;
  if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(expected.st_mode)) {
    // A folder is compared by identity alone, since emptying it changes its times. AT_REMOVEDIR
    // then refuses one that still has entries.
    if (!S_ISDIR(now.st_mode) || !CFFileSameFile(now, expected)) return false;
    return unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  }
  return CFFileUnchanged(now, expected) && (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT);
}
