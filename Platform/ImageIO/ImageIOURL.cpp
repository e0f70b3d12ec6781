// The file forms of image sources and destinations.
#include "Private/ImageIOPrivate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Refuse(const std::string &path, const char *why) {
  std::fprintf(stderr, "Warning: image file \"%s\" not read: %s\n", path.c_str(), why);
}

// Reads up to count bytes, through interrupted calls; false on an error.
bool ReadFully(int fd, char *into, size_t count, size_t &got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, into + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
  }
  return true;
}

}  // namespace

namespace imageio {

QByteArray ReadImageFile(const std::string &path, std::string *why, bool *refused) {
  *refused = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return {};
  }
  QByteArray bytes;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *why = "not a regular file";
    *refused = true;
  } else if (info.st_size > imageio::kMaxImageBytes) {
    *why = "larger than 64 MiB";
    *refused = true;
  } else {
    // One byte more than the size seen, to notice a file that grew meanwhile.
    bytes.resize(qsizetype(info.st_size) + 1);
    size_t got = 0;
    const size_t head = std::min<size_t>(imageio::kSignatureBytes, size_t(info.st_size));
    if (!ReadFully(fd, bytes.data(), head, got)) {
      *why = std::strerror(errno);
      bytes.clear();
    } else if (!imageio::HasImageSignature(bytes.constData(), got)) {
      *why = "not an image";
      *refused = true;
      bytes.clear();
    } else {
      size_t rest = 0;
      if (!ReadFully(fd, bytes.data() + got, bytes.size() - qsizetype(got), rest)) {
        *why = std::strerror(errno);
        bytes.clear();
      } else if (got + rest > size_t(imageio::kMaxImageBytes)) {
        *why = "larger than 64 MiB";
        bytes.clear();
      } else if (got + rest == 0) {
        *why = "empty";
        bytes.clear();
      } else {
        bytes.resize(qsizetype(got + rest));
      }
    }
  }
  ::close(fd);
  return bytes;
}

std::string PathOfURL(CFURLRef url) {
  if (!url) return {};
  std::vector<UInt8> buffer(4096);
  if (!CFURLGetFileSystemRepresentation(url, true, buffer.data(), CFIndex(buffer.size()))) return {};
  return reinterpret_cast<const char *>(buffer.data());
}

}  // namespace imageio

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef) {
  const std::string path = imageio::PathOfURL(url);
  if (path.empty()) return nullptr;
  std::string why;
  bool refused = false;
  QByteArray bytes = imageio::ReadImageFile(path, &why, &refused);
  if (refused) Refuse(path, why.c_str());
  if (bytes.isEmpty()) return nullptr;
  return imageio::SourceWithBytes(std::move(bytes));
}

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t,
                                                      CFDictionaryRef) {
  const imageio::FormatName *format = imageio::WritableFormat(type);
  std::string path = imageio::PathOfURL(url);
  if (!format || path.empty()) return nullptr;
  auto *destination = new CGImageDestination;
  destination->path = std::move(path);
  destination->format = format;
  return destination;
}
