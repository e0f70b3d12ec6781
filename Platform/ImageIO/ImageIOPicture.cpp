// The one reader of outside pictures: sizes first, then one image decoded
// reduced (see CGImageSource.h).
#include "Private/ImageIOPrivate.h"

#include <Foundation/Diagnostics.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <sched.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The images looked at in one file.
constexpr int kMostImages = 32;
// How long an ending program waits for pictures being decoded.
constexpr int kEndingWaitMilliseconds = 3000;

// An image of the file: its index for the reader, its size as the file
// tells it (invalid when it tells none), and for a PNG inside an icon file
// that PNG's own bytes.
struct Image {
  int index = 0;
  QSize size;
  QByteArray png;
};

uint32_t Little16(const uchar *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Little32(const uchar *p) { return Little16(p) | Little16(p + 2) << 16; }
uint32_t Big32(const uchar *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A side as large as a file may claim, kept where sums cannot overflow.
int Side(uint64_t side) { return int(std::min<uint64_t>(side, uint64_t(1) << 20)); }

// The images of an icon file with their true sizes. Its directory says at
// most 256 for any image; a PNG inside says its own size, a bitmap inside
// its own too.
std::vector<Image> IconImages(const QByteArray &bytes) {
  std::vector<Image> images;
  const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
  const size_t n = size_t(bytes.size());
  if (n < 6) return images;
  const int count = int(std::min<uint32_t>(Little16(d + 4), kMostImages));
  for (int i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * size_t(i);
    if (entry + 16 > n) break;
    const size_t length = Little32(d + entry + 8), offset = Little32(d + entry + 12);
    if (offset >= n || length > n - offset) continue;
    Image image;
    image.index = i;
    const uchar *data = d + offset;
    int width = d[entry] ? d[entry] : 256, height = d[entry + 1] ? d[entry + 1] : 256;
    if (length >= 24 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
      width = Side(Big32(data + 16));
      height = Side(Big32(data + 20));
      image.png = bytes.mid(qsizetype(offset), qsizetype(length));
    } else if (length >= 12) {
      // A bitmap's height counts its mask too.
      width = std::max(width, Side(uint32_t(std::abs(int32_t(Little32(data + 4))))));
      height = std::max(height, Side(uint32_t(std::abs(int32_t(Little32(data + 8)))) / 2));
    }
    image.size = QSize(width, height);
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<Image> ImagesOf(CGImageSourceRef source) {
  const std::string_view format = source->format->qt;
  if (format == "ico") return IconImages(source->bytes);
  std::vector<Image> images;
  QBuffer buffer;
  QImageReader reader;
  imageio::OpenReader(source, buffer, reader);
  // Only the first frame of an animation shows; its frames are reached by
  // decoding those before them.
  const int count = format == "gif" ? 1 : std::clamp(reader.imageCount(), 1, kMostImages);
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    images.push_back({i, reader.size(), {}});
  }
  return images;
}

bool Fits(const QSize &size, size_t maxPixels) {
  return size.isValid() && !size.isEmpty() && uint64_t(size.width()) * uint64_t(size.height()) <= maxPixels;
}

int Longer(const QSize &size) { return std::max(size.width(), size.height()); }

// The smallest that reaches the side, else the largest; an image of no
// told size only when no other fits (the allocation limit holds it then).
const Image *Choose(const std::vector<Image> &images, size_t maxPixels, size_t maxSide) {
  const Image *best = nullptr;
  for (const Image &image : images) {
    if (!Fits(image.size, maxPixels)) continue;
    if (!best) {
      best = &image;
      continue;
    }
    const int side = Longer(image.size), bestSide = Longer(best->size);
    const bool reaches = size_t(side) >= maxSide, bestReaches = size_t(bestSide) >= maxSide;
    if ((reaches && (!bestReaches || side < bestSide)) || (!reaches && !bestReaches && side > bestSide)) best = &image;
  }
  if (best) return best;
  for (const Image &image : images)
    if (!image.size.isValid()) return &image;
  return nullptr;
}

QImage Decode(CGImageSourceRef source, const Image &image, size_t maxPixels, size_t maxSide) {
  QBuffer buffer;
  QImageReader reader;
  QByteArray png = image.png;
  if (!png.isEmpty()) {
    buffer.setBuffer(&png);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
  } else {
    imageio::OpenReader(source, buffer, reader);
    if (image.index > 0 && !reader.jumpToImage(image.index)) return QImage();
  }
  reader.setAutoTransform(true);
  const int side = int(std::min<size_t>(maxSide, 1 << 20));
  if (image.size.isValid() && Longer(image.size) > side)
    reader.setScaledSize(image.size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  // Sizes a file does not tell, or tells wrong, are held to the same amount.
  reader.setAllocationLimit(int(std::min<uint64_t>((uint64_t(maxPixels) * 4 >> 20) + 1, 1 << 30)));
  QImage decoded = reader.read();
  if (!decoded.isNull() && Longer(decoded.size()) > side)
    decoded = decoded.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return decoded;
}

// The workers: few, waited for as the program ends (before the libraries'
// exit-time destructors), since work left running would use what they free.
QThreadPool *OutsideContentWorkers() {
  static QThreadPool *workers = [] {
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(2);
    pool->setExpiryTimeout(5000);
    qAddPostRoutine([] {
      workers->clear();
      if (!workers->waitForDone(kEndingWaitMilliseconds))
        diagnostics::Warning("a picture or page was still being read as the program ended");
    });
    return pool;
  }();
  return workers;
}

// The longer side of the image reduced no further than to cover the place
// (both its sides at least the place's), at most maxSide.
size_t SideToCover(const QSize &size, const QSize &cover, size_t maxSide) {
  if (!size.isValid() || size.isEmpty() || cover.isEmpty()) return maxSide;
  const double scale = std::min(1.0, std::max(double(cover.width()) / size.width(),
                                               double(cover.height()) / size.height()));
  return std::min<size_t>(maxSide, size_t(std::ceil(Longer(size) * scale)));
}

// The picture of the source; nullptr with why in a few words when none.
// With stretched, a picture at least stretchFrom pixels wide also comes as
// a copy scaled to exactly the place.
CGImageRef Picture(CGImageSourceRef source, size_t maxPixels, size_t maxSide, const QSize &cover, QSize *own,
                   std::string *why, CGImageRef *stretched = nullptr, size_t stretchFrom = 0) {
  if (!source || !source->format || maxSide == 0) {
    *why = source && source->refusal ? source->refusal : "not an image";
    return nullptr;
  }
  const std::vector<Image> images = ImagesOf(source);
  const Image *chosen = Choose(images, maxPixels, maxSide);
  if (!chosen) {
    char text[160];
    if (images.empty())
      std::snprintf(text, sizeof text, "no image in it");
    else
      std::snprintf(text, sizeof text, "no image in it has %zu pixels or fewer (the first is %d by %d)", maxPixels,
                    images[0].size.width(), images[0].size.height());
    *why = text;
    return nullptr;
  }
  *own = chosen->size;
  QImage decoded = Decode(source, *chosen, maxPixels, SideToCover(chosen->size, cover, maxSide));
  if (decoded.isNull()) {
    *why = "its data is damaged or too large";
    return nullptr;
  }
  if (!own->isValid()) *own = decoded.size();
  // One narrower is drawn at its own size: its stretched copy would be let go unseen.
  if (stretched && !cover.isEmpty() && stretchFrom > 0 && size_t(own->width()) >= stretchFrom)
    *stretched = imageio::ImageFromQImage(
        decoded.size() == cover ? decoded : decoded.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return imageio::ImageFromQImage(std::move(decoded));
}

}  // namespace

CGImageRef CGImageSourceCreatePicture(CGImageSourceRef source, size_t maxPixels, size_t maxSide) {
  if (!source || !source->format || maxSide == 0) return nullptr;
  QSize own;
  std::string why;
  CGImageRef picture = Picture(source, maxPixels, maxSide, QSize(), &own, &why);
  if (!picture) diagnostics::WarningFormat("picture not decoded: %s", why.c_str());
  return picture;
}

void imageio::InBackground(std::function<void()> work, std::function<void()> then) {
  QObject *main = QCoreApplication::instance();
  OutsideContentWorkers()->start([work = std::move(work), then = std::move(then), main] {
    // Background work: it never takes the processor from the main thread
    // when that wakes (to draw, to answer).
    static thread_local bool batch = [] {
      const sched_param none{};
      return sched_setscheduler(0, SCHED_BATCH, &none) == 0;
    }();
    (void)batch;
    work();
    if (main) QMetaObject::invokeMethod(main, then, Qt::QueuedConnection);
  });
}

void CGImageSourceCreatePictureInBackground(CFDataRef data, size_t maxPixels, size_t maxSide,
                                            std::function<void(CGImageRef picture)> done) {
  // The bytes are looked at on the worker too: an SVG document is read
  // through before it is decoded.
  if (data) CFRetain(data);
  auto picture = std::make_shared<CGImageRef>(nullptr);
  imageio::InBackground(
      [data, picture, maxPixels, maxSide] {
        CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
        if (data) CFRelease(data);
        *picture = CGImageSourceCreatePicture(source, maxPixels, maxSide);
        if (source) CFRelease(source);
      },
      [picture, done = std::move(done)] {
        done(*picture);
        CGImageRelease(*picture);
      });
}

void CGImageSourceCreatePictureOfFileInBackground(CFURLRef url, size_t maxPixels, CGSize cover, size_t maxSide,
                                                  size_t stretchFrom,
                                                  std::function<void(const CGPictureOfFile &result)> done) {
  const std::string path = imageio::PathOfURL(url);
  auto result = std::make_shared<CGPictureOfFile>();
  auto why = std::make_shared<std::string>();
  const QSize place(int(std::clamp<CGFloat>(std::ceil(cover.width), 0, 1 << 20)),
                    int(std::clamp<CGFloat>(std::ceil(cover.height), 0, 1 << 20)));
  imageio::InBackground(
      [path, maxPixels, maxSide, place, stretchFrom, result, why] {
        if (path.empty()) {
          *why = "not a file";
          return;
        }
        bool refused = false;
        QByteArray bytes = imageio::ReadImageFile(path, why.get(), &refused);
        if (bytes.isEmpty()) return;
        CGImageSourceRef source = imageio::SourceWithBytes(std::move(bytes));
        QSize own;
        result->picture =
            Picture(source, maxPixels, maxSide, place, &own, why.get(), &result->stretched, stretchFrom);
        if (own.isValid()) result->size = CGSizeMake(own.width(), own.height());
        CFRelease(source);
      },
      [result, why, done = std::move(done)] {
        result->why = result->picture ? nullptr : why->c_str();
        done(*result);
        CGImageRelease(result->picture);
        CGImageRelease(result->stretched);
      });
}
