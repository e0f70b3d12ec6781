// Draws the first page of a PDF into a PNG file, for the preview panel,
// which runs it as a process of its own: a page that never finishes drawing
// then ends with its process, and takes nothing of the program with it.
//
//   VarnelPageRenderer <pdf> <longer side in pixels> <png>
//
// Exits 0 when the picture is written, 3 when there is no plugin for PDFs,
// 1 otherwise. Only a regular file is read, opened without blocking.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4) return 1;
  QCoreApplication application(argc, argv);
  if (!QImageReader::supportedImageFormats().contains("pdf")) return 3;
  const int side = std::atoi(argv[2]);
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat info {};
  if (side <= 0 || fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 1;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return 1;
  QImageReader reader(&file, "pdf");
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (size.isValid() && !size.isEmpty()) reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
  const QImage page = reader.read();
  if (page.isNull()) return 1;
  // Pages have no ground of their own: white, as printed.
  QImage white(page.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  QPainter(&white).drawImage(0, 0, page);
  return white.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
