#include <QuickLook/QLThumbnailImage.h>

#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/ProcessSpawn.h>

#include <gio/gio.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string_view>
#include <vector>

// After GLib: the image sources' private header brings Qt's keywords.
#include <ImageIO/Private/ImageIOPrivate.h>


const CFStringRef kQLThumbnailOptionIconModeKey = CFSTR("IconMode");
const CFStringRef kQLThumbnailOptionScaleFactorKey = CFSTR("QLThumbnailOptionScaleFactor");

namespace {

struct Flavour {
  const char *name;
  int size;
};
constexpr Flavour kFlavours[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
constexpr int kFlavourCount = int(sizeof kFlavours / sizeof kFlavours[0]);
// Encoded files larger than this are left to their icons.
constexpr qint64 kMaxSourceBytes = qint64(256) << 20;
const char *const kFailureFolder = "fail/varnel-1.0";

std::string CacheRoot() {
  const char *cache = getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return std::string(cache) + "/thumbnails";
  const char *home = getenv("HOME");
  return std::string(home ? home : "") + "/.cache/thumbnails";
}

std::string FileURI(const std::string &path) {
  gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

std::string CacheName(const std::string &uri) {
  return QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex().toStdString() +
         ".png";
}

int FlavourFor(int pixels) {
  for (int i = 0; i < kFlavourCount; ++i)
    if (kFlavours[i].size >= pixels) return i;
  return kFlavourCount - 1;
}

// The file as a Qt device, opened by its bytes (names need not be UTF-8).
std::unique_ptr<QFile> OpenFile(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return nullptr;
  }
  return file;
}

// A cache entry, when its tags name the file as it is now.
QImage ReadEntry(const std::string &entry, const std::string &uri, const std::string &mtime) {
  std::unique_ptr<QFile> file = OpenFile(entry);
  if (!file) return QImage();
  QImageReader reader(file.get(), "png");
  reader.setAutoDetectImageFormat(false);  // else every image plugin is asked about PNG first
  const QImage image = reader.read();
  if (image.isNull() || image.text("Thumb::URI").toStdString() != uri ||
      image.text("Thumb::MTime").toStdString() != mtime)
    return QImage();
  return image;
}

bool MakeFolders(const std::string &folder) {
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = folder.find('/', slash + 1);
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteEntry(const QImage &image, const std::string &entry, const std::string &uri, const std::string &mtime,
                const char *mimeType) {
  std::vector<std::pair<std::string, std::string>> text = {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}};
  if (mimeType && *mimeType && strcmp(mimeType, "application/octet-stream") != 0)
    text.emplace_back("Thumb::Mimetype", mimeType);
  text.emplace_back("Software", "Varnel");
  const QByteArray bytes = imageio::EncodePNG(image, text);
  if (bytes.isEmpty()) return false;
  if (!MakeFolders(entry.substr(0, entry.rfind('/')))) return false;
  return CFFileWriteAtomically(entry, bytes.constData(), size_t(bytes.size()), 0600) == 0;
}

// The format the file's first bytes name, else its suffix. Qt's own guess
// from the contents loads every installed image plugin (a PDF engine among
// them) to ask each, for every file that is no picture at all.
QByteArray ReaderFormat(QFile &file, const std::string &path) {
  char head[imageio::kSignatureBytes];
  const qint64 got = file.peek(head, qint64(sizeof head));
  if (got > 0) {
    if (const imageio::FormatName *format = imageio::FormatOfSignature(head, size_t(got))) return format->qt;
    if (std::string_view(head, size_t(got)).substr(0, 5) == "%PDF-") return "pdf";
  }
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return QByteArray::fromStdString(path.substr(dot + 1)).toLower();
}

// The image readers, reduced to the flavour's size as they decode (JPEG
// decodes at the smaller size directly); never enlarged.
QImage ReadWithImageReaders(const std::string &path, int side) {
  std::unique_ptr<QFile> file = OpenFile(path);
  if (!file || file->size() > kMaxSourceBytes) return QImage();
  QImageReader reader(file.get(), ReaderFormat(*file, path));
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return QImage();
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > side || size.height() > side))
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  if (image.width() > side || image.height() > side)
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

std::string ContentType(const std::string &path) {
  GFile *file = g_file_new_for_path(path.c_str());
  GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, nullptr);
  std::string type;
  if (info && g_file_info_get_content_type(info)) {
    gchar *mime = g_content_type_get_mime_type(g_file_info_get_content_type(info));
    if (mime) type = mime;
    g_free(mime);
  }
  if (info) g_object_unref(info);
  g_object_unref(file);
  return type;
}

// The argument vector of the first installed thumbnailer for the type, with
// its field codes replaced; empty when there is none.
std::vector<std::string> ThumbnailerCommand(const std::string &mimeType, const std::string &path,
                                            const std::string &uri, const std::string &output, int side) {
  std::vector<std::string> folders;
  const char *dataHome = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  folders.push_back(dataHome && *dataHome == '/' ? dataHome : std::string(home ? home : "") + "/.local/share");
  const char *dataDirs = getenv("XDG_DATA_DIRS");
  const std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) folders.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string &folder : folders) {
    GDir *dir = g_dir_open((folder + "/thumbnailers").c_str(), 0, nullptr);
    if (!dir) continue;
    std::vector<std::string> names;
    while (const gchar *name = g_dir_read_name(dir))
      if (g_str_has_suffix(name, ".thumbnailer")) names.push_back(name);
    g_dir_close(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      GKeyFile *keys = g_key_file_new();
      std::vector<std::string> argv;
      const std::string file = folder + "/thumbnailers/" + name;
      if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar **types = g_key_file_get_string_list(keys, "Thumbnailer Entry", "MimeType", nullptr, nullptr);
        bool handles = false;
        for (gchar **t = types; t && *t && !handles; ++t)
          handles = mimeType == *t || g_content_type_is_a(mimeType.c_str(), *t);
        g_strfreev(types);
        gchar *tryExec = g_key_file_get_string(keys, "Thumbnailer Entry", "TryExec", nullptr);
        if (tryExec) {
          gchar *found = g_find_program_in_path(tryExec);
          handles = handles && found;
          g_free(found);
          g_free(tryExec);
        }
        gchar *exec = handles ? g_key_file_get_string(keys, "Thumbnailer Entry", "Exec", nullptr) : nullptr;
        gchar **words = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &words, nullptr)) {
          for (gchar **w = words; *w; ++w) {
            std::string arg;
            for (const char *c = *w; *c; ++c) {
              if (*c != '%' || !c[1]) {
                arg += *c;
                continue;
              }
              switch (*++c) {
                case 'u': arg += uri; break;
                case 'i': arg += path; break;
                case 'o': arg += output; break;
                case 's': arg += std::to_string(side); break;
                case '%': arg += '%'; break;
                default: break;
              }
            }
            argv.push_back(arg);
          }
          g_strfreev(words);
        }
        g_free(exec);
      }
      g_key_file_free(keys);
      if (!argv.empty()) return argv;
    }
  }
  return {};
}

// Runs the command in a process group of its own, with nothing on its
// standard streams, and kills the group when it runs too long. True when it
// ended by itself with status 0.
bool RunThumbnailer(const std::vector<std::string> &argv) {
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return false;
  ProcessSpawnOptions options;
  options.input = options.output = options.error = nothing;
  options.searchPath = true;
  options.newProcessGroup = true;
  pid_t pid = -1;
  const int spawned = ProcessSpawn(argv, options, pid);
  ::close(nothing);
  if (spawned != 0) return false;

  // The end of the child wakes a poll on its pidfd; without pidfds, a
  // short sleep between looks.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < quicklook::kThumbnailerTimeout * 1000 && !ended;) {
    const int step = 100;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, step);
    } else {
      usleep(step * 1000);
    }
    waited += step;
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (pidfd >= 0) close(pidfd);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QImage MakeWithThumbnailer(const std::string &path, const std::string &uri, const std::string &mimeType,
                           const std::string &folder, int side) {
  if (mimeType.empty() || !MakeFolders(folder)) return QImage();
  std::string output = folder + "/.varnel-XXXXXX.png";
  const int fd = mkstemps(output.data(), 4);
  if (fd < 0) return QImage();
  close(fd);
  QImage image;
  const std::vector<std::string> argv = ThumbnailerCommand(mimeType, path, uri, output, side);
  if (!argv.empty() && RunThumbnailer(argv)) image = ReadWithImageReaders(output, side);
  unlink(output.c_str());
  return image;
}

}  // namespace

namespace quicklook {

std::string ThumbnailCachePath(const std::string &path, int pixels) {
  return CacheRoot() + "/" + kFlavours[FlavourFor(pixels)].name + "/" + CacheName(FileURI(path));
}

std::string ThumbnailFailurePath(const std::string &path) {
  return CacheRoot() + "/" + kFailureFolder + "/" + CacheName(FileURI(path));
}

}  // namespace quicklook

CGImageRef QLThumbnailImageCreate(CFAllocatorRef, CFURLRef url, CGSize maxThumbnailSize, CFDictionaryRef options) {
  char buffer[PATH_MAX];
  if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer))
    return nullptr;
  const std::string path = buffer;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;

  double scale = 1;
  if (options) {
    if (auto number = CFNumberRef(CFDictionaryGetValue(options, kQLThumbnailOptionScaleFactorKey)))
      CFNumberGetValue(number, kCFNumberDoubleType, &scale);
  }
  const int pixels = int(std::max(maxThumbnailSize.width, maxThumbnailSize.height) * std::max(scale, 0.1) + 0.5);
  if (pixels < 1) return nullptr;

  const std::string uri = FileURI(path);
  if (uri.empty()) return nullptr;
  const std::string mtime = std::to_string(info.st_mtim.tv_sec);
  const std::string root = CacheRoot();
  const std::string name = CacheName(uri);
  const int flavour = FlavourFor(pixels);

  // A larger flavour serves as well as the right one.
  QImage image;
  for (int i = flavour; i < kFlavourCount && image.isNull(); ++i)
    image = ReadEntry(root + "/" + kFlavours[i].name + "/" + name, uri, mtime);
  const std::string failure = root + "/" + kFailureFolder + "/" + name;
  if (image.isNull() && ReadEntry(failure, uri, mtime).isNull()) {
    const int side = kFlavours[flavour].size;
    image = ReadWithImageReaders(path, side);
    const std::string mimeType = ContentType(path);
    if (image.isNull())
      image = MakeWithThumbnailer(path, uri, mimeType, root + "/" + kFlavours[flavour].name, side);
    // The cache's own files are never thumbnailed into it.
    if (path.compare(0, root.size() + 1, root + "/") != 0) {
      if (!image.isNull()) {
        WriteEntry(image, root + "/" + kFlavours[flavour].name + "/" + name, uri, mtime, mimeType.c_str());
      } else {
        QImage mark(1, 1, QImage::Format_ARGB32);
        mark.fill(Qt::transparent);
        WriteEntry(mark, failure, uri, mtime, nullptr);
      }
    }
  }
  if (image.isNull()) return nullptr;
  if (image.width() > pixels || image.height() > pixels)
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const bool alpha = image.hasAlphaChannel();
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return CGImageCreateWithARGB32(size_t(argb.width()), size_t(argb.height()), argb.constBits(),
                                 size_t(argb.bytesPerLine()), alpha ? CGImagePixelKind::RGBA : CGImagePixelKind::RGBOpaque);
}

bool QLThumbnailImageStore(CFURLRef url, CGImageRef image) {
  char buffer[PATH_MAX];
  if (!url || !image || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer))
    return false;
  const std::string path = buffer;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::string uri = FileURI(path);
  size_t bytesPerRow = 0;
  const uint8_t *rows = CGImageGetARGB32(image, &bytesPerRow);
  if (uri.empty() || !rows) return false;
  const QImage source(rows, int(CGImageGetWidth(image)), int(CGImageGetHeight(image)), qsizetype(bytesPerRow),
                      QImage::Format_ARGB32_Premultiplied);
  const std::string mtime = std::to_string(info.st_mtim.tv_sec);
  const std::string name = CacheName(uri);
  const std::string mimeType = ContentType(path);
  bool stored = true;
  for (const Flavour &flavour : {kFlavours[0], kFlavours[1]}) {
    const int side = flavour.size;
    const QImage fitted = source.width() > side || source.height() > side
                              ? source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : source.copy();
    stored = WriteEntry(fitted, CacheRoot() + "/" + flavour.name + "/" + name, uri, mtime, mimeType.c_str()) && stored;
  }
  return stored;
}
