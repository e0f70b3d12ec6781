// PNG files written by our own encoder. Qt writes PNG only after asking every
// installed image plugin whether it would rather write it, which loads them
// all, with their libraries, into the program for good; a program that saves
// one thumbnail or one picture would carry a PDF engine from then on.
#include "Private/ImageIOPrivate.h"

#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

void PutUInt32(QByteArray &out, uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

void PutChunk(QByteArray &out, const char type[4], const QByteArray &data) {
  PutUInt32(out, uint32_t(data.size()));
  const qsizetype start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto *typed = reinterpret_cast<const Bytef *>(out.constData() + start);
  PutUInt32(out, uint32_t(crc32(0, typed, uInt(out.size() - start))));
}

// Rows of straight (not premultiplied) RGBA or RGB bytes, each after the
// filter byte 0. Converted a band of rows at a time: the toolkit hands the
// conversion of a larger picture to a pool of threads, and starting those
// costs more than the conversion.
QByteArray Scanlines(const QImage &image, bool alpha) {
  const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  const qsizetype row = qsizetype(image.width()) * (alpha ? 4 : 3);
  QByteArray lines(qsizetype(row + 1) * image.height(), Qt::Uninitialized);
  char *out = lines.data();
  // Pixels of their own, without a colour table: a band is the rows as they are.
  const int band = image.depth() == 32 ? std::max(1, (1 << 16) / std::max(1, image.width())) : image.height();
  for (int top = 0; top < image.height(); top += band) {
    const int rows = std::min(band, image.height() - top);
    const QImage part = band == image.height() ? image
                                               : QImage(image.constScanLine(top), image.width(), rows,
                                                        image.bytesPerLine(), image.format());
    const QImage straight = part.convertToFormat(format);
    for (int y = 0; y < rows; ++y) {
      *out++ = 0;
      std::memcpy(out, straight.constScanLine(y), size_t(row));
      out += row;
    }
  }
  return lines;
}

}  // namespace

namespace imageio {

QByteArray EncodePNG(const QImage &image, const std::vector<std::pair<std::string, std::string>> &text,
                     PNGPacking packing) {
  if (image.isNull()) return {};
  const bool alpha = image.hasAlphaChannel();
  const QByteArray lines = Scanlines(image, alpha);
  uLongf packedSize = compressBound(uLong(lines.size()));
  QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef *>(lines.constData()), uLong(lines.size()),
                packing == PNGPacking::Quick ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  packed.resize(qsizetype(packedSize));

  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  PutUInt32(header, uint32_t(image.width()));
  PutUInt32(header, uint32_t(image.height()));
  const char depthAndKind[5] = {8, char(alpha ? 6 : 2), 0, 0, 0};  // RGBA or RGB, 8 bits, no interlace
  header.append(depthAndKind, 5);
  PutChunk(out, "IHDR", header);
  for (const auto &[key, value] : text) {
    // Keywords are 1 to 79 Latin-1 bytes with no zero byte; values have no
    // zero byte. Values that need more than Latin-1 go as UTF-8 in iTXt.
    if (key.empty() || key.size() > 79 || key.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
      continue;
    QByteArray entry = QByteArray::fromStdString(key);
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) {
      entry.append('\0');
      entry.append(QByteArray::fromStdString(value));
      PutChunk(out, "tEXt", entry);
    } else {
      entry.append("\0\0\0\0\0", 5);  // end of keyword, not compressed, method, no language, no translation
      entry.append(QByteArray::fromStdString(value));
      PutChunk(out, "iTXt", entry);
    }
  }
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", QByteArray());
  return out;
}

}  // namespace imageio
