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

#include <cstdio>
#include <string>
#include <string_view>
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

bool HasImageSignature(const char *bytes, size_t length) {
  const std::string_view head(bytes, length);
  auto startsWith = [&](std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  return startsWith("\x89PNG\r\n\x1a\n"sv) || startsWith("\xff\xd8\xff"sv) || startsWith("GIF87a"sv) ||
         startsWith("GIF89a"sv) || startsWith("BM"sv) || startsWith("II*\0"sv) || startsWith("MM\0*"sv) ||
         startsWith("icns"sv) || startsWith("\0\0\1\0"sv) ||
         (startsWith("RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv);
}

CGImageSourceRef SourceWithBytes(QByteArray bytes) {
  auto *source = new CGImageSource;
  if (bytes.size() > kMaxImageBytes || !HasImageSignature(bytes.constData(), size_t(bytes.size()))) {
    if (bytes.size() > kMaxImageBytes) std::fprintf(stderr, "Warning: image data larger than 64 MiB not read\n");
    return source;
  }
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
  if (!source || source->bytes.isEmpty()) return nullptr;
  QBuffer buffer(&source->bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (index > 0 && !reader.jumpToImage(int(index))) return nullptr;
  // The declared size is checked before any pixel is decoded; formats that
  // declare none are held to the same amount by the reader's allocation limit.
  const QSize size = reader.size();
  if (size.isValid() && qint64(size.width()) * size.height() > imageio::kMaxImagePixels) {
    std::fprintf(stderr, "Warning: image of %d by %d pixels not decoded: too large\n", size.width(),
                 size.height());
    return nullptr;
  }
  reader.setAllocationLimit(int((imageio::kMaxImagePixels * 4) >> 20));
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
