#pragma once

// Shared between the image source and destination sources of this folder.

#include <ImageIO/ImageIO.h>
#include <CoreGraphics/Private/CGObject.h>

#include <QByteArray>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QBuffer;
class QImage;
class QImageReader;

namespace imageio {

struct FormatName {
  const char *type;  // uniform type identifier
  const char *qt;    // Qt's format name
  bool writable;
};

// Limits on what is decoded: encoded bytes, and pixels of one image (a small
// file can declare a huge image).
constexpr qint64 kMaxImageBytes = qint64(64) << 20;
constexpr qint64 kMaxImagePixels = qint64(64) << 20;
// Bytes enough to recognise every format read (an SVG document names its
// root element after an XML declaration, a comment or a document type).
constexpr size_t kSignatureBytes = 1024;
// The format read whose signature the bytes start with; nullptr for none.
const FormatName *FormatOfSignature(const char *bytes, size_t length);
// Whether the bytes start as one of the formats read does.
bool HasImageSignature(const char *bytes, size_t length);

// The first bytes of what a gzip stream packs, as many as the head gives
// (at most kSignatureBytes); empty when the head is no gzip stream.
std::string InflatedHead(std::string_view head);
// The SVG document (plain or gzip-packed) as the SVG reader may be given
// it: plain text that refers to nothing outside itself. Empty, with why in
// a few words, when it is not one.
QByteArray SelfContainedSVG(QByteArray document, const char **why);

// A source over the bytes, the one way bytes reach an image reader; bytes
// that are too many or do not start like an image give a source of no
// images, and so does an SVG document that is not self-contained (the
// source then says why).
CGImageSourceRef SourceWithBytes(QByteArray bytes);
// A PNG file of the image (8 bits a channel, straight alpha when the image has
// any), with text entries (tEXt, or iTXt for text beyond ASCII); empty when
// the image is null or compression fails. Quick files (a cache's, read
// back by the machine) are compressed at the fastest level, others at the
// usual one.
enum class PNGPacking { Usual, Quick };
QByteArray EncodePNG(const QImage &image, const std::vector<std::pair<std::string, std::string>> &text = {},
                     PNGPacking packing = PNGPacking::Usual);
// The format for a type that can be written; nullptr otherwise.
const FormatName *WritableFormat(CFStringRef type);
// Sets the reader to read the source's bytes through the buffer, in the
// format the source's signature named (and no other).
void OpenReader(CGImageSourceRef source, QBuffer &buffer, QImageReader &reader);
// A new image of the pixels; nullptr for a null image.
CGImageRef ImageFromQImage(QImage decoded);

// The file's bytes when it is a regular file of at most kMaxImageBytes that
// starts like an image; empty otherwise, with why in a few words, and
// refused set when the file is there but not one to read (a pipe, a device,
// a folder, too large, not an image). Read by the layer's reader of outside
// files (CFFileReadRegular): a pipe or device is refused, never waited on.
QByteArray ReadImageFile(const std::string &path, std::string *why, bool *refused);
// The file system path of a file URL; empty for none.
std::string PathOfURL(CFURLRef url);

// Runs `work` on one of the few workers that read outside content (pictures,
// pages), then `then` on the main thread's event loop. An ending program
// waits for the work under way, a few seconds at most.
void InBackground(std::function<void()> work, std::function<void()> then);

}

struct CGImageSource : CGObjectBase {
  CG_OBJECT_TYPE(CGImageSource)

 public:
  QByteArray bytes;
  const imageio::FormatName *format = nullptr;  // from the signature; nullptr: no image
  CFStringRef type = nullptr;
  // Why bytes that may be an image are not read (too many of them, an SVG
  // document that is not self-contained); nullptr otherwise.
  const char *refusal = nullptr;

  ~CGImageSource() override {
    if (type) CFRelease(type);
  }
};

struct CGImageDestination : CGObjectBase {
  CG_OBJECT_TYPE(CGImageDestination)

 public:
  CFMutableDataRef data = nullptr;
  std::string path;
  const imageio::FormatName *format = nullptr;
  CGImageRef image = nullptr;

  ~CGImageDestination() override {
    if (data) CFRelease(data);
    CGImageRelease(image);
  }
};

