#include <CoreFoundation/CFFileOperations.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int CFFileOpenFolder(const std::string &path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool CFFileSameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool CFFileUnchanged(const struct stat &now, const struct stat &then) {
  const auto same = [](const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return CFFileSameFile(now, then) && (now.st_mode & S_IFMT) == (then.st_mode & S_IFMT) && now.st_size == then.st_size &&
         same(now.st_mtim, then.st_mtim) && same(now.st_ctim, then.st_ctim);
}

bool CFFileForEachEntry(int folder, const std::function<bool(const std::string &name)> &each) {
  // A listing of its own: reading moves a descriptor's position, which the
  // caller's must keep.
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) close(listed);
    return false;
  }
  while (const struct dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 && !each(entry->d_name)) break;
  }
  closedir(dir);
  return true;
}

std::vector<std::string> CFFileFolderEntries(int folder) {
  std::vector<std::string> names;
  CFFileForEachEntry(folder, [&names](const std::string &name) {
    names.push_back(name);
    return true;
  });
  return names;
}

int CFFileMakeFolders(const std::string &path, mode_t mode) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : EEXIST;
}

int CFFileMakeFolder(int parent, const std::string &name, mode_t mode, FileDescriptor &made) {
  if (mkdirat(parent, name.c_str(), mode) != 0) return errno;
  made.reset(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return made ? 0 : errno;
}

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
    const ssize_t n = read(from, buffer, std::min(sizeof buffer, piece));
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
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
    if (!S_ISDIR(now.st_mode) || !CFFileSameFile(now, expected)) return false;
    return unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
  }
  return CFFileUnchanged(now, expected) && (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT);
}
