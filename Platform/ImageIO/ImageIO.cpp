// Image files through Qt's image readers and writers (the format plugins cover
// TIFF, ICNS and WebP). Pixels cross over as premultiplied ARGB rows, the layout
// Qt and the drawing layer share.
#include "Private/ImageIOPrivate.h"

#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFString.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <CoreGraphics/Private/CGObject.h>
#include <Foundation/Diagnostics.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using imageio::FormatName;

// GIF is read only: Qt has no GIF writer.
constexpr FormatName kFormats[] = {
    {"public.png", "png", true},           {"public.jpeg", "jpeg", true},
    {"public.tiff", "tiff", true},         {"com.compuserve.gif", "gif", false},
    {"com.microsoft.bmp", "bmp", true},    {"com.apple.icns", "icns", true},
    {"org.webmproject.webp", "webp", true}, {"com.microsoft.ico", "ico", true},
    {"public.svg-image", "svg", false},
};

// The side of the square that a drawing without pixels of its own (SVG) is
// rendered into: crisp at the largest icon sizes on a doubled display.
constexpr int kRenderedSide = 256;

// An SVG document: an XML document (after a byte order mark and blanks) whose
// first bytes hold its <svg> root element.
bool LooksLikeSVG(std::string_view head) {
  head = head.substr(0, imageio::kSignatureBytes);
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' || head.front() == '\n'))
    head.remove_prefix(1);
  if (head.substr(0, 4) == "<svg") return true;
  const bool xml = head.substr(0, 5) == "<?xml" || head.substr(0, 4) == "<!--" || head.substr(0, 9) == "<!DOCTYPE";
  return xml && head.find("<svg") != std::string_view::npos;
}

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

}  // namespace

namespace imageio {

namespace {

// The pixels as the drawing takes them (premultiplied ARGB), converted in
// their own memory where the image holds it alone. Done here for the common
// kinds: the toolkit's conversion of a large picture hands its parts to a
// pool of threads, and starting those costs more than the conversion.
QImage Premultiplied(QImage image) {
  switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
      return image;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
      const bool opaque = image.format() == QImage::Format_RGB32;
      for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (opaque) {
          for (int x = 0; x < image.width(); ++x) row[x] |= 0xff000000u;
          continue;
        }
        // Most of an icon is clear or opaque: only its edges are computed.
        for (int x = 0; x < image.width(); ++x) {
          const uint alpha = qAlpha(row[x]);
          if (alpha != 255) row[x] = alpha ? qPremultiply(row[x]) : 0;
        }
      }
      image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
      return image;
    }
    default:
      return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
}

}  // namespace

CGImageRef ImageFromQImage(QImage decoded) {
  if (decoded.isNull()) return nullptr;
  CGImagePixelKind kind = CGImagePixelKind::RGBOpaque;
  if (decoded.hasAlphaChannel())
    kind = CGImagePixelKind::RGBA;
  else if (decoded.isGrayscale())
    kind = CGImagePixelKind::Gray;
  // Drawn from the memory it was decoded into: a large picture (an icon
  // theme's 512-pixel one) is neither allocated nor copied again.
  auto *pixels = new QImage(Premultiplied(std::move(decoded)));
  return CGImageCreateAdoptingARGB32(size_t(pixels->width()), size_t(pixels->height()), pixels->constBits(),
                                     size_t(pixels->bytesPerLine()), kind,
                                     [](void *owner) { delete static_cast<QImage *>(owner); }, pixels);
}

}  // namespace imageio

namespace {

// The image's pixels as the toolkit's image; one with alpha over the image's
// own memory, valid while the image lives.
QImage QImageFromImage(CGImageRef image) {
  size_t stride = 0;
  const uint8_t *rows = CGImageGetARGB32(image, &stride);
  if (!rows) return QImage();
  QImage wrapped(rows, int(CGImageGetWidth(image)), int(CGImageGetHeight(image)), qsizetype(stride),
                 QImage::Format_ARGB32_Premultiplied);
  if (!CGImageHasAlpha(image)) return wrapped.convertToFormat(QImage::Format_RGB32);
  return wrapped;
}

}

// ---- Sources ------------------------------------------------------------------

CFTypeID CGImageSourceGetTypeID() { return CGImageSource::typeID(); }

namespace imageio {

const FormatName *FormatOfSignature(const char *bytes, size_t length) {
  const std::string_view head(bytes, length);
  auto startsWith = [&](std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  const char *qt = nullptr;
  if (startsWith("\x89PNG\r\n\x1a\n"sv)) qt = "png";
  else if (startsWith("\xff\xd8\xff"sv)) qt = "jpeg";
  else if (startsWith("GIF87a"sv) || startsWith("GIF89a"sv)) qt = "gif";
  else if (startsWith("BM"sv)) qt = "bmp";
  else if (startsWith("II*\0"sv) || startsWith("MM\0*"sv)) qt = "tiff";
  else if (startsWith("icns"sv)) qt = "icns";
  else if (startsWith("\0\0\1\0"sv)) qt = "ico";
  else if (startsWith("RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv) qt = "webp";
  else if (LooksLikeSVG(head) || LooksLikeSVG(InflatedHead(head))) qt = "svg";
  return qt ? FormatForQtName(qt) : nullptr;
}

bool HasImageSignature(const char *bytes, size_t length) { return FormatOfSignature(bytes, length) != nullptr; }

CGImageSourceRef SourceWithBytes(QByteArray bytes) {
  auto *source = new CGImageSource;
  if (bytes.size() > kMaxImageBytes) {
    source->refusal = "larger than 64 MiB";
    return source;
  }
  const FormatName *format = FormatOfSignature(bytes.constData(), size_t(bytes.size()));
  if (!format) return source;
  if (std::string_view(format->qt) == "svg") {
    bytes = SelfContainedSVG(std::move(bytes), &source->refusal);
    if (source->refusal) return source;
  }
  source->format = format;
  source->bytes = std::move(bytes);
  source->type = CFStringCreateWithCString(nullptr, format->type, kCFStringEncodingUTF8);
  return source;
}

}

CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef) {
  if (!data) return nullptr;
  CGImageSourceRef source = imageio::SourceWithBytes(
      QByteArray(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), qsizetype(CFDataGetLength(data))));
  if (source->refusal) diagnostics::WarningFormat("image data not read: %s", source->refusal);
  return source;
}

CFStringRef CGImageSourceGetType(CGImageSourceRef source) { return source ? source->type : nullptr; }

namespace imageio {

// Qt asks every installed image plugin about data of no named format,
// loading each plugin with its libraries (the PDF plugin brings a whole PDF
// engine) into a program that then keeps them; a named format loads at most
// its own plugin.
void OpenReader(CGImageSourceRef source, QBuffer &buffer, QImageReader &reader) {
  buffer.setBuffer(&source->bytes);
  buffer.open(QIODevice::ReadOnly);
  reader.setDevice(&buffer);
  reader.setFormat(source->format->qt);
  reader.setAutoDetectImageFormat(false);
}

}  // namespace imageio

using imageio::ImageFromQImage;
using imageio::OpenReader;

size_t CGImageSourceGetCount(CGImageSourceRef source) {
  if (!source || !source->format) return 0;
  QBuffer buffer;
  QImageReader reader;
  OpenReader(source, buffer, reader);
  if (!reader.canRead()) return 0;
  const int count = reader.imageCount();
  return count > 0 ? size_t(count) : 1;
}

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, size_t index, CFDictionaryRef) {
  if (!source || !source->format) return nullptr;
  QBuffer buffer;
  QImageReader reader;
  OpenReader(source, buffer, reader);
  if (index > 0 && !reader.jumpToImage(int(index))) return nullptr;
  // The declared size is checked before any pixel is decoded; formats that
  // declare none are held to the same amount by the reader's allocation limit.
  const bool drawing = std::string_view(source->format->qt) == "svg";
  QSize size = reader.size();
  if (drawing) {
    // Drawn at a size fit for icons, whatever size the document declares.
    size = size.isValid() && !size.isEmpty() ? size.scaled(kRenderedSide, kRenderedSide, Qt::KeepAspectRatio)
                                             : QSize(kRenderedSide, kRenderedSide);
    reader.setScaledSize(size.expandedTo(QSize(1, 1)));
  }
  if (size.isValid() && qint64(size.width()) * size.height() > imageio::kMaxImagePixels) {
    diagnostics::WarningFormat("image of %d by %d pixels not decoded: too large", size.width(), size.height());
    return nullptr;
  }
  reader.setAllocationLimit(int((imageio::kMaxImagePixels * 4) >> 20));
  return ImageFromQImage(reader.read());
}

// ---- Destinations ---------------------------------------------------------------

CFTypeID CGImageDestinationGetTypeID() { return CGImageDestination::typeID(); }

namespace {

// Asks for a writer of the one format: Qt's list of every writable format
// loads every installed image plugin to build it.
bool CanWrite(const FormatName &format) {
  if (!format.writable) return false;
  if (std::string_view(format.qt) == "png") return true;  // our own encoder
  QByteArray sink;
  QBuffer buffer(&sink);
  buffer.open(QIODevice::WriteOnly);
  return QImageWriter(&buffer, format.qt).canWrite();
}

}  // namespace

CFArrayRef CGImageDestinationCopyTypeIdentifiers() {
  CFMutableArrayRef types = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const auto &f : kFormats) {
    if (!CanWrite(f)) continue;
    CFStringRef type = CFStringCreateWithCString(nullptr, f.type, kCFStringEncodingUTF8);
    CFArrayAppendValue(types, type);
    CFRelease(type);
  }
  return types;
}

namespace imageio {

const FormatName *WritableFormat(CFStringRef type) {
  const FormatName *format = FormatForType(type);
  return format && CanWrite(*format) ? format : nullptr;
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
  const QImage image = QImageFromImage(destination->image);  // the destination holds the image
  if (image.isNull()) return false;
  QByteArray bytes;
  if (std::string_view(destination->format->qt) == "png") {
    bytes = imageio::EncodePNG(image);
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, destination->format->qt).write(image)) bytes.clear();
  }
  if (bytes.isEmpty()) return false;
  if (destination->data) {
    CFDataSetLength(destination->data, 0);
    CFDataAppendBytes(destination->data, reinterpret_cast<const UInt8 *>(bytes.constData()), CFIndex(bytes.size()));
    return true;
  }
  // An image file has no owner's file to keep: a link at the path is
  // replaced, never written through.
  return CFFileWriteAtomically(destination->path, bytes.constData(), size_t(bytes.size()), kCFFileReplaceLink) == 0;
}
