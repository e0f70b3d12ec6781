// Image files through Qt's image readers and writers (the format plugins cover
// TIFF, ICNS and WebP). Pixels cross over as premultiplied ARGB rows, the layout
// Qt and the drawing layer share.
#include "Private/ImageIOPrivate.h"

#include <CoreFoundation/CFString.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <CoreGraphics/Private/CGObject.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <string>
#include <vector>

namespace {

using imageio::FormatName;

// GIF is read only: Qt has no GIF writer.
constexpr FormatName kFormats[] = {
    {"public.png", "png", true},           {"public.jpeg", "jpeg", true},
    {"public.tiff", "tiff", true},         {"com.compuserve.gif", "gif", false},
    {"com.microsoft.bmp", "bmp", true},    {"com.apple.icns", "icns", true},
    {"org.webmproject.webp", "webp", true}, {"com.microsoft.ico", "ico", true},
};

std::string Text(CFStringRef s) {
  if (!s) return {};
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string out(size_t(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

const FormatName *FormatForType(CFStringRef type) {
  const std::string t = Text(type);
  for (const auto &f : kFormats)
    if (t == f.type) return &f;
  return nullptr;
}

const FormatName *FormatForQtName(const QByteArray &name) {
  const QByteArray lower = name.toLower();
  for (const auto &f : kFormats)
    if (lower == f.qt || (lower == "jpg" && std::string(f.qt) == "jpeg") ||
        (lower == "tif" && std::string(f.qt) == "tiff"))
      return &f;
  return nullptr;
}

CGImageRef ImageFromQImage(const QImage &decoded) {
  if (decoded.isNull()) return nullptr;
  CGImagePixelKind kind = CGImagePixelKind::RGBOpaque;
  if (decoded.hasAlphaChannel())
    kind = CGImagePixelKind::RGBA;
  else if (decoded.isGrayscale())
    kind = CGImagePixelKind::Gray;
  const QImage argb = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return CGImageCreateWithARGB32(size_t(argb.width()), size_t(argb.height()), argb.constBits(),
                                 size_t(argb.bytesPerLine()), kind);
}

QImage QImageFromImage(CGImageRef image) {
  size_t stride = 0;
  const uint8_t *rows = CGImageGetARGB32(image, &stride);
  if (!rows) return QImage();
  QImage wrapped(rows, int(CGImageGetWidth(image)), int(CGImageGetHeight(image)), qsizetype(stride),
                 QImage::Format_ARGB32_Premultiplied);
  if (!CGImageHasAlpha(image)) return wrapped.convertToFormat(QImage::Format_RGB32);
  return wrapped.copy();
}

}

// ---- Sources ------------------------------------------------------------------

CFTypeID CGImageSourceGetTypeID() { return CGImageSource::typeID(); }

namespace imageio {

CGImageSourceRef SourceWithBytes(QByteArray bytes) {
  auto *source = new CGImageSource;
  source->bytes = std::move(bytes);
  QBuffer buffer(&source->bytes);
  buffer.open(QIODevice::ReadOnly);
  const FormatName *format = FormatForQtName(QImageReader::imageFormat(&buffer));
  if (format) source->type = CFStringCreateWithCString(nullptr, format->type, kCFStringEncodingUTF8);
  return source;
}

}

CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef) {
  if (!data) return nullptr;
  return imageio::SourceWithBytes(QByteArray(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                                    qsizetype(CFDataGetLength(data))));
}

CFStringRef CGImageSourceGetType(CGImageSourceRef source) { return source ? source->type : nullptr; }

size_t CGImageSourceGetCount(CGImageSourceRef source) {
  if (!source) return 0;
  QBuffer buffer(&source->bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!reader.canRead()) return 0;
  const int count = reader.imageCount();
  return count > 0 ? size_t(count) : 1;
}

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef) {
  if (!source) return nullptr;
  QBuffer buffer(&source->bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (index > 0 && !reader.jumpToImage(int(index))) return nullptr;
  return ImageFromQImage(reader.read());
}

// ---- Destinations ---------------------------------------------------------------

CFTypeID CGImageDestinationGetTypeID() { return CGImageDestination::typeID(); }

CFArrayRef CGImageDestinationCopyTypeIdentifiers() {
  CFMutableArrayRef types = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const auto &f : kFormats) {
    if (!f.writable || !QImageWriter::supportedImageFormats().contains(QByteArray(f.qt))) continue;
    CFStringRef type = CFStringCreateWithCString(nullptr, f.type, kCFStringEncodingUTF8);
    CFArrayAppendValue(types, type);
    CFRelease(type);
  }
  return types;
}

namespace imageio {

const FormatName *WritableFormat(CFStringRef type) {
  const FormatName *format = FormatForType(type);
  if (!format || !format->writable) return nullptr;
  if (!QImageWriter::supportedImageFormats().contains(QByteArray(format->qt))) return nullptr;
  return format;
}

}

CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type,
                                                       size_t, CFDictionaryRef) {
  const imageio::FormatName *format = imageio::WritableFormat(type);
  if (!data || !format) return nullptr;
  auto *destination = new CGImageDestination;
  destination->data = static_cast<CFMutableDataRef>(const_cast<void *>(CFRetain(data)));
  destination->format = format;
  return destination;
}

void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image, CFDictionaryRef) {
  if (!destination || !image || destination->image) return;
  destination->image = CGImageRetain(image);
}

bool CGImageDestinationFinalize(CGImageDestinationRef destination) {
  if (!destination || !destination->image) return false;
  const QImage image = QImageFromImage(destination->image);
  if (image.isNull()) return false;
  if (destination->data) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, destination->format->qt);
    if (!writer.write(image)) return false;
    CFDataSetLength(destination->data, 0);
    CFDataAppendBytes(destination->data, reinterpret_cast<const UInt8 *>(bytes.constData()),
                      CFIndex(bytes.size()));
    return true;
  }
  QSaveFile file(QString::fromStdString(destination->path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, destination->format->qt);
  if (!writer.write(image)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
