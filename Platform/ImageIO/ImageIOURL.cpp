// The file forms of image sources and destinations.
#include "Private/ImageIOPrivate.h"

#include <CoreFoundation/CFFileReading.h>
#include <Foundation/Diagnostics.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

void Refuse(const std::string &path, const char *why) {
  diagnostics::WarningFormat("image file \"%s\" not read: %s", path.c_str(), why);
}

// Why a file was not read, and whether it is there but not one to read
// (a pipe, a device, a folder, too large).
void Why(int error, std::string *why, bool *refused) {
  *refused = error == EINVAL || error == EFBIG;
  *why = error == EINVAL ? "not a regular file" : error == EFBIG ? "larger than 64 MiB" : std::strerror(error);
}

}  // namespace

namespace imageio {

// Through the layer's reader of outside files: its head first, so that a
// large file that is no image is not read whole.
QByteArray ReadImageFile(const std::string &path, std::string *why, bool *refused) {
  *refused = false;
  std::string bytes;
  bool whole = false;
  unsigned long long size = 0;
  int error = CFFileReadRegularPrefix(path, kSignatureBytes, bytes, &whole, &size);
  if (!error && size > static_cast<unsigned long long>(kMaxImageBytes)) error = EFBIG;
  if (error) {
    Why(error, why, refused);
    return {};
  }
  if (!HasImageSignature(bytes.data(), bytes.size())) {
    *why = "not an image";
    *refused = true;
    return {};
  }
  if (!whole && (error = CFFileReadRegular(path, size_t(kMaxImageBytes), bytes)) != 0) {
    Why(error, why, refused);
    return {};
  }
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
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
  CGImageSourceRef source = imageio::SourceWithBytes(std::move(bytes));
  if (source->refusal) Refuse(path, source->refusal);
  return source;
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
