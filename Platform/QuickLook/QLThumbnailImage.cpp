#include <QuickLook/QLThumbnailImage.h>

#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/FileStamp.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/ProcessSpawn.h>

#include <gio/gio.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string_view>
#include <unordered_map>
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
// Only a regular file, opened without blocking: a pipe put in its place
// after it was looked at is never waited on.
std::unique_ptr<QFile> OpenFile(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  auto file = std::make_unique<QFile>();
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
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

bool WriteEntry(const QImage &image, const std::string &entry, const std::string &uri, const std::string &mtime,
                const char *mimeType) {
  std::vector<std::pair<std::string, std::string>> text = {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}};
  if (mimeType && *mimeType && strcmp(mimeType, "application/octet-stream") != 0)
    text.emplace_back("Thumb::Mimetype", mimeType);
  text.emplace_back("Software", "Varnel");
  // Made for the next look at the folder, by this program or another:
  // quick to write matters more than a few bytes of the cache.
  const QByteArray bytes = imageio::EncodePNG(image, text, imageio::PNGPacking::Quick);
  if (bytes.isEmpty()) return false;
  if (CFFileMakeFolders(entry.substr(0, entry.rfind('/')), 0700) != 0) return false;
  // The cache is shared with every other program of the user's: a link
  // found there is replaced, never written through.
  return CFFileWriteAtomically(entry, bytes.constData(), size_t(bytes.size()), kCFFileReplaceLink, 0600) == 0;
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
// decodes at the smaller size directly); never enlarged. `readable` (when
// given) says whether a reader takes the file's format, decoded or not;
// `refused` whether the file is an SVG document that the layer does not
// read (one that refers to files or pages outside itself): nothing else
// may draw it either.
QImage ReadWithImageReaders(const std::string &path, int side, bool *readable = nullptr, bool *refused = nullptr) {
  if (readable) *readable = false;
  if (refused) *refused = false;
  std::unique_ptr<QFile> file = OpenFile(path);
  if (!file || file->size() > kMaxSourceBytes) return QImage();
  const QByteArray format = ReaderFormat(*file, path);
  // An SVG document reaches the SVG reader only as the layer's image
  // sources give it one: looked through first.
  std::unique_ptr<CGImageSource, void (*)(CFTypeRef)> svg(nullptr, CFRelease);
  QBuffer buffer;
  QImageReader reader;
  if (format == "svg" || format == "svgz") {
    if (readable) *readable = true;
    svg.reset(imageio::SourceWithBytes(file->read(imageio::kMaxImageBytes + 1)));
    if (!svg->format) {
      if (refused) *refused = true;
      return QImage();
    }
    imageio::OpenReader(svg.get(), buffer, reader);
  } else {
    reader.setDevice(file.get());
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
  }
  reader.setAutoTransform(true);
  if (!reader.canRead()) return QImage();
  if (readable) *readable = true;
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > side || size.height() > side))
    reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage image = reader.read();
  if (image.width() > side || image.height() > side)
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (format == "pdf" && !image.isNull()) {
    // A page has no ground of its own: white, as printed (a page of text
    // alone would be black letters on nothing).
    QImage page(image.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(0, 0, image);
    image = page;
  }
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

// The installed thumbnailers, read once and read again only where a folder
// or one of its files has changed: a folder of many files asks for many
// thumbnails, and each asked the whole list anew (every file opened and
// parsed, every program looked up in the path).
struct Thumbnailer {
  std::vector<std::string> types;
  std::string tryExec;
  std::string exec;
};

FileStamp StampOf(const std::string &path) { return FileStamp::Of(path, FileStamp::kModifiedAndChanged); }

Thumbnailer ReadThumbnailer(const std::string &file) {
  Thumbnailer thumbnailer;
  GKeyFile *keys = g_key_file_new();
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar **types = g_key_file_get_string_list(keys, "Thumbnailer Entry", "MimeType", nullptr, nullptr);
    for (gchar **t = types; t && *t; ++t) thumbnailer.types.emplace_back(*t);
    g_strfreev(types);
    gchar *tryExec = g_key_file_get_string(keys, "Thumbnailer Entry", "TryExec", nullptr);
    if (tryExec) thumbnailer.tryExec = tryExec;
    g_free(tryExec);
    gchar *exec = g_key_file_get_string(keys, "Thumbnailer Entry", "Exec", nullptr);
    if (exec) thumbnailer.exec = exec;
    g_free(exec);
  }
  g_key_file_free(keys);
  return thumbnailer;
}

struct ThumbnailerFile {
  std::string name;
  FileStamp stamp;
  Thumbnailer thumbnailer;
};

struct ThumbnailerFolder {
  std::string path;
  FileStamp stamp;
  std::vector<ThumbnailerFile> files;  // by name
};

// The folders the thumbnailers are looked for in, the user's first.
std::vector<std::string> ThumbnailerFolders() {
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
  for (std::string &folder : folders) folder += "/thumbnailers";
  return folders;
}

// True when anything of the folder changed.
bool RefreshFolder(ThumbnailerFolder &folder) {
  bool changed = false;
  const FileStamp stamp = StampOf(folder.path);
  if (!(stamp == folder.stamp)) {
    changed = true;
    // Files came or went: the names are listed again, and what was read of
    // the files still there is kept while they are unchanged.
    folder.stamp = stamp;
    std::vector<ThumbnailerFile> files;
    if (GDir *dir = stamp.exists ? g_dir_open(folder.path.c_str(), 0, nullptr) : nullptr) {
      while (const gchar *name = g_dir_read_name(dir))
        if (g_str_has_suffix(name, ".thumbnailer")) files.push_back({name, {}, {}});
      g_dir_close(dir);
    }
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    for (ThumbnailerFile &file : files)
      for (ThumbnailerFile &old : folder.files)
        if (old.name == file.name) file = std::move(old);
    folder.files = std::move(files);
  }
  // A file rewritten in place leaves its folder as it was.
  for (ThumbnailerFile &file : folder.files) {
    const FileStamp fileStamp = StampOf(folder.path + "/" + file.name);
    if (fileStamp == file.stamp) continue;
    changed = true;
    file.stamp = fileStamp;
    file.thumbnailer = fileStamp.exists ? ReadThumbnailer(folder.path + "/" + file.name) : Thumbnailer();
  }
  return changed;
}

// What is installed, as last looked at, and a count of the changes seen.
struct Installed {
  std::mutex mutex;
  std::vector<ThumbnailerFolder> folders;
  uint64_t generation = 0;

  // Looks again (the caller holds the mutex).
  void Refresh() {
    const std::vector<std::string> paths = ThumbnailerFolders();
    bool same = paths.size() == folders.size();
    for (size_t i = 0; same && i < paths.size(); ++i) same = paths[i] == folders[i].path;
    if (!same) {
      folders.clear();
      for (const std::string &path : paths) folders.push_back({path, {}, {}});
      ++generation;
    }
    for (ThumbnailerFolder &folder : folders)
      if (RefreshFolder(folder)) ++generation;
  }
};

Installed &TheInstalled() {
  static Installed installed;
  return installed;
}

// Files that no reader or thumbnailer took, by path: the version of the file
// and the generation of the thumbnailers it was tried with. Kept in memory
// only, so that opening the same folder again costs no content sniffing for
// each of its text files, and no mark is written for them.
class Untaken {
 public:
  // `generation` receives the thumbnailers' generation now: the one to
  // record the file with after trying it.
  bool Holds(const std::string &path, const std::string &version, uint64_t &generation) {
    Installed &installed = TheInstalled();
    {
      std::lock_guard<std::mutex> lock(installed.mutex);
      installed.Refresh();
      generation = installed.generation;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    return found != entries_.end() && found->second.first == version && found->second.second == generation;
  }
  void Add(const std::string &path, const std::string &version, uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kMaximumEntries) entries_.clear();
    entries_[path] = {version, generation};
  }

 private:
  static constexpr size_t kMaximumEntries = 100000;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<std::string, uint64_t>> entries_;
};

Untaken &TheUntaken() {
  static Untaken untaken;
  return untaken;
}

// The Exec line of the first installed thumbnailer for the type, or empty.
std::string ThumbnailerFor(const std::string &mimeType) {
  std::vector<std::string> exec;
  std::vector<std::string> tryExec;
  {
    Installed &installed = TheInstalled();
    std::lock_guard<std::mutex> lock(installed.mutex);
    installed.Refresh();
    for (const ThumbnailerFolder &folder : installed.folders) {
      for (const ThumbnailerFile &file : folder.files) {
        const Thumbnailer &t = file.thumbnailer;
        bool handles = false;
        for (size_t i = 0; i < t.types.size() && !handles; ++i)
          handles = mimeType == t.types[i] || g_content_type_is_a(mimeType.c_str(), t.types[i].c_str());
        if (handles && !t.exec.empty()) {
          exec.push_back(t.exec);
          tryExec.push_back(t.tryExec);
        }
      }
    }
  }
  // The programs are looked up (outside the lock) only for thumbnailers of
  // the type.
  for (size_t i = 0; i < exec.size(); ++i) {
    if (!tryExec[i].empty()) {
      gchar *found = g_find_program_in_path(tryExec[i].c_str());
      const bool installed = found != nullptr;
      g_free(found);
      if (!installed) continue;
    }
    return exec[i];
  }
  return {};
}

// The thumbnailer's argument vector with its field codes replaced; empty when
// the line does not parse.
std::vector<std::string> ThumbnailerCommand(const std::string &exec, const std::string &path, const std::string &uri,
                                            const std::string &output, int side) {
  std::vector<std::string> argv;
  gchar **words = nullptr;
  if (exec.empty() || !g_shell_parse_argv(exec.c_str(), nullptr, &words, nullptr)) return argv;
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
  return argv;
}

// The thumbnailer's picture of the file; `tried` says whether a thumbnailer
// takes its type at all (none is run, and no temporary file made, when none
// does).
QImage MakeWithThumbnailer(const std::string &path, const std::string &uri, const std::string &mimeType,
                           const std::string &folder, int side, bool &tried) {
  tried = false;
  if (mimeType.empty()) return QImage();
  const std::string exec = ThumbnailerFor(mimeType);
  if (exec.empty()) return QImage();
  tried = true;
  if (CFFileMakeFolders(folder, 0700) != 0) return QImage();
  std::string output = folder + "/.varnel-XXXXXX.png";
  const int fd = mkstemps(output.data(), 4);
  if (fd < 0) return QImage();
  close(fd);
  QImage image;
  const std::vector<std::string> argv = ThumbnailerCommand(exec, path, uri, output, side);
  if (!argv.empty() && quicklook::RunWithin(argv, quicklook::kThumbnailerTimeout * 1000, true) == 0)
    image = ReadWithImageReaders(output, side);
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
  const std::string version = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
                              "/" + std::to_string(info.st_size) + "/" + std::to_string(info.st_ino);
  uint64_t generation = 0;
  if (TheUntaken().Holds(path, version, generation)) return nullptr;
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
    bool readable = false, refused = false, tried = false;
    image = ReadWithImageReaders(path, side, &readable, &refused);
    const std::string mimeType = ContentType(path);
    if (image.isNull() && !refused)
      image = MakeWithThumbnailer(path, uri, mimeType, root + "/" + kFlavours[flavour].name, side, tried);
    // The cache's own files are never thumbnailed into it. A file that no
    // reader or thumbnailer takes (plain text, with nothing installed for
    // it) gets no failure mark, a synchronous write for each of a folder's
    // many files: it is remembered in memory until it or the thumbnailers
    // change.
    if (path.compare(0, root.size() + 1, root + "/") != 0) {
      if (!image.isNull()) {
        WriteEntry(image, root + "/" + kFlavours[flavour].name + "/" + name, uri, mtime, mimeType.c_str());
      } else if (!readable && !tried) {
        TheUntaken().Add(path, version, generation);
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

namespace {

// The processor time the process used so far, in milliseconds (-1 when its
// record cannot be read).
long ProcessorMilliseconds(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/stat", int(pid));
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char line[1024];
  const ssize_t length = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (length <= 0) return -1;
  line[length] = 0;
  // The fields after the command's name, which may hold anything but ends at
  // the last parenthesis: state is the 3rd, user and system time the 14th and 15th.
  const char *fields = std::strrchr(line, ')');
  if (!fields) return -1;
  unsigned long user = 0, system = 0;
  if (std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
    return -1;
  static const long ticks = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  return long((user + system) * 1000 / ticks);
}

}  // names

int quicklook::RunWithin(const std::vector<std::string> &argv, int milliseconds, bool searchPath,
                         int processorMilliseconds) {
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return -1;
  ProcessSpawnOptions options;
  options.input = options.output = options.error = nothing;
  options.searchPath = searchPath;
  options.newProcessGroup = true;
  pid_t pid = -1;
  const int spawned = ProcessSpawn(argv, options, pid);
  ::close(nothing);
  if (spawned != 0) return -1;

  // The end of the child wakes a poll on its pidfd; without pidfds, a
  // short sleep between looks.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < milliseconds && !ended;) {
    const int step = 100;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, step);
    } else {
      usleep(step * 1000);
    }
    waited += step;
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && processorMilliseconds > 0 && ProcessorMilliseconds(pid) > processorMilliseconds) break;
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (pidfd >= 0) close(pidfd);
  if (!ended) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

