#include <CoreFoundation/CFFileReading.h>

#include <CoreFoundation/CFClasses.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Opens the regular file at the path; with followLink false, a link there
// is refused (ELOOP), also one swapped in after the first look.
int OpenRegular(const std::string &path, size_t maxLength, int &fd, size_t &size, bool followLink = true) {
  // Looked at before opening: opening a device may already do something.
  struct stat status;
  if ((followLink ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0) return errno;
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  do fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENXIO ? EINVAL : errno;
  // And again on what was opened, which may have been swapped in meanwhile.
  if (fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > maxLength) return EFBIG;
  size = static_cast<size_t>(status.st_size);
  return 0;
}

// Reads to the end, never more than maxLength bytes plus the one that tells
// that the file grew past it.
template <class Bytes>
int ReadAll(int fd, size_t expected, size_t maxLength, Bytes &bytes) {
  const size_t cap = maxLength == SIZE_MAX ? maxLength : maxLength + 1;
  bytes.reserve(std::min(cap, expected + 1));
  while (true) {
    if (bytes.size() == bytes.capacity())
      bytes.reserve(std::min(cap, std::max<size_t>(65536, bytes.capacity() * 2)));
    const size_t used = bytes.size();
    if (used >= cap) return EFBIG;
    bytes.resize(bytes.capacity());
    const ssize_t n = read(fd, bytes.data() + used, std::min(bytes.size(), cap) - used);
    const int readError = errno;
    bytes.resize(used + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      if (readError == EINTR) continue;
      return readError;
    }
    if (n == 0) return bytes.size() > maxLength ? EFBIG : 0;
  }
}

// Reads up to the length, fewer only at the end of the file; -1 on an error.
ssize_t ReadPiece(int fd, char *buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = read(fd, buffer + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

}  // namespace

bool CFFileSameContent(const std::string &one, const std::string &other) {
  if (one.empty() || other.empty()) return false;
  int a = -1, b = -1;
  size_t sizeA = 0, sizeB = 0;
  bool same = OpenRegular(one, SIZE_MAX - 1, a, sizeA) == 0 && OpenRegular(other, SIZE_MAX - 1, b, sizeB) == 0 &&
              sizeA == sizeB;
  std::vector<char> left(size_t(1) << 16), right(left.size());
  while (same) {
    const ssize_t got = ReadPiece(a, left.data(), left.size());
    same = got >= 0 && ReadPiece(b, right.data(), right.size()) == got &&
           std::equal(left.begin(), left.begin() + got, right.begin());
    if (got < ssize_t(left.size())) break;
  }
  if (a >= 0) close(a);
  if (b >= 0) close(b);
  return same;
}

int CFFileReadRegular(const std::string &path, size_t maxLength, std::string &bytes) {
  bytes.clear();
  if (path.empty()) return ENOENT;
  int fd = -1;
  size_t size = 0;
  int error = OpenRegular(path, maxLength, fd, size);
  if (!error) error = ReadAll(fd, size, maxLength, bytes);
  if (fd >= 0) close(fd);
  if (error) bytes.clear();
  return error;
}

int CFFileReadRegularNotLink(const std::string &path, size_t maxLength, std::string &bytes) {
  bytes.clear();
  if (path.empty()) return ENOENT;
  int fd = -1;
  size_t size = 0;
  int error = OpenRegular(path, maxLength, fd, size, false);
  if (!error) error = ReadAll(fd, size, maxLength, bytes);
  if (fd >= 0) close(fd);
  if (error) bytes.clear();
  return error;
}

int CFFileReadRegular(const std::string &path, size_t maxLength, CFDataRef *data) {
  if (data) *data = nullptr;
  if (path.empty()) return ENOENT;
  int fd = -1;
  size_t size = 0;
  int error = OpenRegular(path, maxLength, fd, size);
  // Read straight into the data's own bytes: a large file is not copied.
  auto *result = new CFData;
  if (!error) error = ReadAll(fd, size, maxLength, result->bytes);
  if (fd >= 0) close(fd);
  if (error || !data) {
    CFRelease(result);
    return error;
  }
  *data = result;
  return 0;
}

int CFFileReadRegularPrefix(const std::string &path, size_t maxLength, std::string &bytes, bool *whole,
                            unsigned long long *size) {
  bytes.clear();
  if (whole) *whole = false;
  if (path.empty()) return ENOENT;
  int fd = -1;
  size_t length = 0;
  int error = OpenRegular(path, SIZE_MAX - 1, fd, length);
  if (!error) {
    if (size) *size = length;
    // One byte past the prefix tells whether there is more.
    error = ReadAll(fd, std::min(length, maxLength), maxLength, bytes);
    if (error == EFBIG) {
      bytes.resize(maxLength);
      error = 0;
    } else if (!error && whole) {
      *whole = true;
    }
  }
  if (fd >= 0) close(fd);
  if (error) bytes.clear();
  return error;
}
