#pragma once

// Pictures as the bytes of their files, for tests and benches that serve or
// write them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string>

namespace testsupport {

inline std::string Encoded(const QImage &image, const char *format = "png") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A picture of many pixels in few bytes: one bit a pixel, all alike.
inline std::string MonoPng(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.fill(0);
  return Encoded(image);
}

}  // namespace testsupport
