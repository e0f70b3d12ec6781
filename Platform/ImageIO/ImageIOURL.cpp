// The file forms of image sources and destinations.
#include "Private/ImageIOPrivate.h"

#include <QFile>

#include <vector>

namespace {

std::string PathOfURL(CFURLRef url) {
  if (!url) return {};
  std::vector<UInt8> buffer(4096);
  if (!CFURLGetFileSystemRepresentation(url, true, buffer.data(), CFIndex(buffer.size()))) return {};
  return reinterpret_cast<const char *>(buffer.data());
}

}

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef) {
  QFile file(QString::fromStdString(PathOfURL(url)));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  return imageio::SourceWithBytes(file.readAll());
}

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t,
                                                      CFDictionaryRef) {
  const imageio::FormatName *format = imageio::WritableFormat(type);
  std::string path = PathOfURL(url);
  if (!format || path.empty()) return nullptr;
  auto *destination = new CGImageDestination;
  destination->path = std::move(path);
  destination->format = format;
  return destination;
}

