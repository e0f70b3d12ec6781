#include <LaunchServices/IconTheme.h>
#include <LaunchServices/Testing/IconThemeTesting.h>
#include <CoreFoundation/CFFileReading.h>
#include <Foundation/Diagnostics.h>

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace launchservices {

namespace {

struct Directory {
  std::string name;
  int size = 48, scale = 1, minSize = 48, maxSize = 48, threshold = 2;
  enum { Fixed, Scalable, Threshold } type = Threshold;
};

struct Theme {
  std::vector<std::string> roots;  // <base>/<theme> folders that exist
  std::vector<Directory> directories;
  std::vector<std::string> inherits;
};

bool IsFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool IsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> BaseFolders() {
  std::vector<std::string> bases;
  const char *home = getenv("HOME");
  const char *dataHome = getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome)
    bases.push_back(std::string(dataHome) + "/icons");
  else if (home)
    bases.push_back(std::string(home) + "/.local/share/icons");
  if (home) bases.push_back(std::string(home) + "/.icons");
  const char *dirs = getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) bases.push_back(list.substr(start, end - start) + "/icons");
    start = end + 1;
  }
  return bases;
}

// A theme's index.theme, read as a key file: "[Group]" lines, "Key=Value"
// lines (the key without trailing and the value without leading white
// space; a later key wins), comments and blank lines; any other line, or a
// key before the first group, makes the file damaged. Read by hand: a
// theme like hicolor lists thousands of lines, and the general key file
// reader spends several times as long on them at every start.
using KeyFile = std::map<std::string, std::map<std::string, std::string>, std::less<>>;
constexpr size_t kMostIndexBytes = 4 << 20;

// A read that failed for a passing cause (no descriptor, no memory, an I/O
// error) is no damaged index: it is tried again.
enum class IndexRead { kRead, kDamaged, kFailed };

IndexRead ReadThemeIndex(const std::string &path, KeyFile &groups) {
  std::string text;
  if (const int error = CFFileReadRegular(path, kMostIndexBytes, text)) {
    const bool gone = error == ENOENT || error == EACCES || error == ENOTDIR || error == ELOOP;
    const bool bad = error == EINVAL || error == EFBIG;  // no regular file, or too large
    return gone || bad ? IndexRead::kDamaged : IndexRead::kFailed;
  }
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  std::map<std::string, std::string> *group = nullptr;
  for (size_t at = 0; at < text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + at, eol - at);
    at = eol + 1;
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
      if (line.size() < 3 || line.back() != ']') return IndexRead::kDamaged;
      group = &groups[std::string(line.substr(1, line.size() - 2))];
      continue;
    }
    const size_t equals = line.find('=');
    if (!group || equals == std::string_view::npos || equals == 0) return IndexRead::kDamaged;
    std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    while (!key.empty() && isSpace(key.back())) key.remove_suffix(1);
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    if (key.empty()) return IndexRead::kDamaged;
    (*group)[std::string(key)] = std::string(value);
  }
  return IndexRead::kRead;
}

const std::string *KeyValue(const KeyFile &groups, std::string_view group, const char *key) {
  const auto found = groups.find(group);
  if (found == groups.end()) return nullptr;
  const auto value = found->second.find(key);
  return value == found->second.end() ? nullptr : &value->second;
}

// A string value with the key file's escapes (\s \n \t \r \\) undone; a
// list splits at unescaped commas, a last empty item left out.
std::vector<std::string> KeyStrings(const KeyFile &groups, std::string_view group, const char *key, bool list) {
  std::vector<std::string> values;
  const std::string *raw = KeyValue(groups, group, key);
  if (!raw) return values;
  std::string item;
  bool pending = false;
  for (size_t i = 0; i < raw->size(); ++i) {
    char c = (*raw)[i];
    pending = true;
    if (c == '\\' && i + 1 < raw->size()) {
      const char next = (*raw)[++i];
      switch (next) {
        case 's': c = ' '; break;
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case 'r': c = '\r'; break;
        default: c = next; break;  // \\ and, in lists, \,
      }
    } else if (list && c == ',') {
      values.push_back(std::move(item));
      item.clear();
      pending = false;
      continue;
    }
    item += c;
  }
  if (pending || !list) values.push_back(std::move(item));
  return values;
}

// The theme, or null when it is missing or its index damaged; failed tells
// a read that failed for a passing cause.
std::unique_ptr<Theme> LoadTheme(const std::string &name, bool &failed) {
  failed = false;
  auto theme = std::make_unique<Theme>();
  std::string index;
  for (const std::string &base : BaseFolders()) {
    const std::string root = base + "/" + name;
    if (!IsFolder(root)) continue;
    theme->roots.push_back(root);
    if (index.empty() && IsFile(root + "/index.theme")) index = root + "/index.theme";
  }
  if (index.empty()) return nullptr;
  KeyFile file;
  switch (ReadThemeIndex(index, file)) {
    case IndexRead::kRead: break;
    case IndexRead::kDamaged:
      diagnostics::WarningFormat("the icon theme index %s cannot be read; the theme's icons are not used.", index.c_str());
      return nullptr;
    case IndexRead::kFailed:
      failed = true;
      return nullptr;
  }
  // Integers as a key file reads them: digits, then only white space;
  // anything else is the fallback.
  auto integer = [&](std::string_view group, const char *key, int fallback) {
    const std::string *text = KeyValue(file, group, key);
    if (!text) return fallback;
    char *stop = nullptr;
    errno = 0;
    const long value = std::strtol(text->c_str(), &stop, 10);
    const char *end = stop;
    const bool whole = end != text->c_str() && errno == 0 && value >= INT_MIN && value <= INT_MAX &&
                       std::all_of(end, text->c_str() + text->size(),
                                   [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    return whole ? int(value) : fallback;
  };
  theme->inherits = KeyStrings(file, "Icon Theme", "Inherits", true);
  for (std::string &name : KeyStrings(file, "Icon Theme", "Directories", true)) {
    Directory d;
    d.name = std::move(name);
    const std::string_view group = d.name;
    d.size = integer(group, "Size", 48);
    d.scale = integer(group, "Scale", 1);
    d.minSize = integer(group, "MinSize", d.size);
    d.maxSize = integer(group, "MaxSize", d.size);
    d.threshold = integer(group, "Threshold", 2);
    const std::vector<std::string> type = KeyStrings(file, group, "Type", false);
    if (!type.empty() && type[0] == "Fixed") d.type = Directory::Fixed;
    else if (!type.empty() && type[0] == "Scalable") d.type = Directory::Scalable;
    theme->directories.push_back(d);
  }
  return theme;
}

// Theme loads that failed for a passing cause on this thread: an answer
// found meanwhile is not kept.
unsigned &FailedThemeLoads() {
  thread_local unsigned failed = 0;
  return failed;
}

const Theme *GetTheme(const std::string &name) {
  // Icons are looked up from workers that may still run while the program
  // ends: the tables live as long as the process and are never destroyed.
  struct Themes {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Theme>> byName;
  };
  static Themes &themes = *new Themes;
  std::lock_guard guard(themes.lock);
  auto found = themes.byName.find(name);
  if (found == themes.byName.end()) {
    bool failed = false;
    std::unique_ptr<Theme> theme = LoadTheme(name, failed);
    if (failed) {  // asked again next time
      ++FailedThemeLoads();
      return nullptr;
    }
    found = themes.byName.emplace(name, std::move(theme)).first;
  }
  return found->second.get();
}

int Distance(const Directory &d, int size) {
  switch (d.type) {
    case Directory::Fixed: return std::abs(d.size * d.scale - size);
    case Directory::Scalable:
      if (size < d.minSize * d.scale) return d.minSize * d.scale - size;
      if (size > d.maxSize * d.scale) return size - d.maxSize * d.scale;
      return 0;
    case Directory::Threshold:
      if (size < (d.size - d.threshold) * d.scale) return d.minSize * d.scale - size;
      if (size > (d.size + d.threshold) * d.scale) return size - d.maxSize * d.scale;
      return 0;
  }
  return INT_MAX;
}

// A theme folder's own index of its icons ("icon-theme.cache", which the
// theme's installer writes): which of its folders hold a name, and with
// which extensions. A search over it makes no system call, where probing
// makes three stats per folder and name (a theme has over a hundred
// folders). The file is mapped, so it costs the pages a search reads and is
// shared with every other program that reads it.
class IconIndex {
public:
  enum : uint16_t { kXPM = 1, kSVG = 2, kPNG = 4 };

  // The index of root, made for the theme's directories; null when there is
  // none, it is malformed, or any of the folders changed after it was
  // written (it would miss their new icons).
  static std::shared_ptr<const IconIndex> Open(const std::string &root, const std::vector<Directory> &directories) {
    const int file = open((root + "/icon-theme.cache").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return nullptr;
    struct stat st;
    void *data = MAP_FAILED;
    if (fstat(file, &st) == 0 && st.st_size >= 12 && uint64_t(st.st_size) <= UINT32_MAX)
      data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, file, 0);
    close(file);
    if (data == MAP_FAILED) return nullptr;
    auto index = std::shared_ptr<IconIndex>(new IconIndex(static_cast<const uint8_t *>(data), size_t(st.st_size)));
    if (!index->mapDirectories(directories) || NewerThan(root, st.st_mtim) ||
        std::any_of(directories.begin(), directories.end(),
                    [&](const Directory &d) { return NewerThan(root + "/" + d.name, st.st_mtim); }))
      return nullptr;
    return index;
  }

  ~IconIndex() { munmap(const_cast<uint8_t *>(data_), size_); }

  // For each of the theme's directories, the extensions of name's files in it.
  std::vector<uint16_t> Lookup(const std::string &name) const {
    std::vector<uint16_t> found(directoryOf_.size(), 0);
    uint32_t chain = 0;
    if (!U32(hashOffset_ + 4 + 4 * uint64_t(Hash(name) % buckets_), chain)) return found;
    // A chain that loops in a damaged file ends after as many steps as the
    // file has words.
    for (size_t steps = 0; chain != 0xffffffff && steps < size_ / 4; ++steps) {
      uint32_t next = 0, nameOffset = 0, images = 0, count = 0;
      if (!U32(chain, next) || !U32(chain + 4, nameOffset) || !U32(chain + 8, images)) break;
      if (String(nameOffset) == name) {
        if (!U32(images, count)) break;
        for (uint64_t i = 0; i < count; ++i) {
          uint16_t directory = 0, flags = 0;
          if (!U16(images + 4 + 8 * i, directory) || !U16(images + 6 + 8 * i, flags)) break;
          for (size_t ours = 0; ours < directoryOf_.size(); ++ours)
            if (directoryOf_[ours] == directory) found[ours] |= flags;
        }
        break;
      }
      chain = next;
    }
    return found;
  }

private:
  IconIndex(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  static bool NewerThan(const std::string &path, const timespec &time) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;  // a folder that is not there holds nothing
    return st.st_mtim.tv_sec > time.tv_sec || (st.st_mtim.tv_sec == time.tv_sec && st.st_mtim.tv_nsec > time.tv_nsec);
  }

  // The index's hash of a name: its bytes as signed characters.
  static uint32_t Hash(const std::string &name) {
    if (name.empty()) return 0;
    uint32_t h = uint32_t(int32_t(static_cast<signed char>(name[0])));
    for (size_t i = 1; i < name.size(); ++i) h = (h << 5) - h + uint32_t(int32_t(static_cast<signed char>(name[i])));
    return h;
  }

  bool U16(uint64_t offset, uint16_t &value) const {
    if (offset + 2 > size_) return false;
    value = uint16_t(data_[offset] << 8 | data_[offset + 1]);
    return true;
  }
  bool U32(uint64_t offset, uint32_t &value) const {
    if (offset + 4 > size_) return false;
    value = uint32_t(data_[offset]) << 24 | uint32_t(data_[offset + 1]) << 16 | uint32_t(data_[offset + 2]) << 8 |
            uint32_t(data_[offset + 3]);
    return true;
  }
  // The text at offset, up to its terminating zero; empty past the end.
  std::string_view String(uint32_t offset) const {
    if (offset >= size_) return {};
    const auto *start = reinterpret_cast<const char *>(data_ + offset);
    const void *end = memchr(start, 0, size_ - offset);
    return end ? std::string_view(start, size_t(static_cast<const char *>(end) - start)) : std::string_view();
  }

  bool mapDirectories(const std::vector<Directory> &directories) {
    uint16_t major = 0, minor = 0;
    uint32_t listOffset = 0, count = 0;
    if (!U16(0, major) || !U16(2, minor) || major != 1 || minor != 0 || !U32(4, hashOffset_) || !U32(8, listOffset) ||
        !U32(listOffset, count) || !U32(hashOffset_, buckets_) || buckets_ == 0 ||
        hashOffset_ + 4 + 4 * uint64_t(buckets_) > size_)
      return false;
    std::map<std::string_view, uint16_t> positions;
    for (uint32_t i = 0; i < count && i <= UINT16_MAX; ++i) {
      uint32_t nameOffset = 0;
      if (!U32(listOffset + 4 + 4 * uint64_t(i), nameOffset)) return false;
      positions.emplace(String(nameOffset), uint16_t(i));
    }
    for (const Directory &d : directories) {
      auto found = positions.find(d.name);
      // A directory the index does not know is one it says nothing of.
      directoryOf_.push_back(found == positions.end() ? -1 : found->second);
    }
    return true;
  }

  const uint8_t *data_;
  size_t size_;
  uint32_t hashOffset_ = 0, buckets_ = 0;
  std::vector<int> directoryOf_;  // the index's number of each of the theme's directories
};

// The indexes of the theme folders, opened again whenever their folders
// are found changed.
struct Indexes {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const IconIndex>> byRoot;
};

Indexes &ThemeIndexes() {
  static Indexes &indexes = *new Indexes;  // never destroyed, as the themes
  return indexes;
}

std::shared_ptr<const IconIndex> IndexOf(const std::string &root) {
  Indexes &indexes = ThemeIndexes();
  std::lock_guard guard(indexes.lock);
  auto found = indexes.byRoot.find(root);
  return found == indexes.byRoot.end() ? nullptr : found->second;
}

void ReopenIndexes(const Theme &theme) {
  for (const std::string &root : theme.roots) {
    std::shared_ptr<const IconIndex> index = IconIndex::Open(root, theme.directories);
    Indexes &indexes = ThemeIndexes();
    std::lock_guard guard(indexes.lock);
    indexes.byRoot[root] = std::move(index);
  }
}

std::string FindInTheme(const Theme &theme, const std::string &name, int size) {
  std::vector<std::shared_ptr<const IconIndex>> indexes;
  std::vector<std::vector<uint16_t>> listed;
  for (const std::string &root : theme.roots) {
    indexes.push_back(IndexOf(root));
    listed.push_back(indexes.back() ? indexes.back()->Lookup(name) : std::vector<uint16_t>());
  }
  static constexpr std::pair<const char *, uint16_t> kExtensions[] = {
      {".png", IconIndex::kPNG}, {".svg", IconIndex::kSVG}, {".xpm", IconIndex::kXPM}};
  std::string best;
  int bestDistance = INT_MAX;
  for (size_t i = 0; i < theme.directories.size(); ++i) {
    const Directory &d = theme.directories[i];
    const int distance = Distance(d, size);
    if (distance >= bestDistance) continue;
    for (size_t r = 0; r < theme.roots.size(); ++r) {
      for (const auto &[extension, flag] : kExtensions) {
        // What an index leaves out is not there; what it lists is looked
        // at all the same (the file may have gone since).
        if (indexes[r] && !(listed[r][i] & flag)) continue;
        const std::string path = theme.roots[r] + "/" + d.name + "/" + name + extension;
        if (IsFile(path)) {
          best = path;
          bestDistance = distance;
          break;
        }
      }
      if (bestDistance == distance) break;
    }
    if (bestDistance == 0) break;
  }
  return best;
}

std::string FindWithInheritance(const std::string &themeName, const std::string &name, int size, int depth) {
  const Theme *theme = depth < 8 ? GetTheme(themeName) : nullptr;
  if (!theme) return "";
  std::string found = FindInTheme(*theme, name, size);
  for (size_t i = 0; found.empty() && i < theme->inherits.size(); ++i)
    if (theme->inherits[i] != "hicolor") found = FindWithInheritance(theme->inherits[i], name, size, depth + 1);
  return found;
}

}

std::string CurrentIconTheme() {
  if (const char *theme = getenv("VARNEL_ICON_THEME"); theme && *theme) return theme;
  static const std::string &desktopTheme = *new std::string([] {
    std::string name;
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", true) : nullptr;
    if (schema) {
      if (g_settings_schema_has_key(schema, "icon-theme")) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar *value = g_settings_get_string(settings, "icon-theme");
        if (value) name = value;
        g_free(value);
        g_object_unref(settings);
      }
      g_settings_schema_unref(schema);
    }
    return name.empty() ? std::string("Adwaita") : name;
  }());  // never destroyed, as the themes
  return desktopTheme;
}

namespace {

// Finding a file in a theme looks at hundreds of folders; a canvas asks for the
// same few names at the same size again and again. Answers are kept while the
// folders they came from stay as they were: every few seconds the theme's
// folders are looked at (one stat each, far fewer than a search makes), and a
// changed one (an icon installed or removed) drops every kept answer.
constexpr long kCheckIntervalSeconds = 10;
constexpr size_t kFoundCapacity = 1024;

long MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return long(now.tv_sec);
}

std::string FindIconFileUncached(const std::string &theme, const std::vector<std::string> &names, int pixelSize);

void StampFolder(const std::string &path, std::string &stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    stamp += "-;";
    return;
  }
  stamp += std::to_string(st.st_ino) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + ';';
}

// Each theme a search of theme may look into: it, those it inherits from, hicolor.
template <class Visit>
void ForEachSearchedTheme(const std::string &theme, Visit visit) {
  std::vector<std::string> seen;
  auto add = [&](auto &&self, const std::string &name, int depth) -> void {
    if (depth >= 8 || std::find(seen.begin(), seen.end(), name) != seen.end()) return;
    seen.push_back(name);
    const Theme *found = GetTheme(name);
    if (!found) return;
    visit(*found);
    for (const std::string &parent : found->inherits) self(self, parent, depth + 1);
  };
  add(add, theme, 0);
  add(add, "hicolor", 0);
}

// The state of every folder a search of theme may look into.
std::string ThemeFoldersStamp(const std::string &theme) {
  std::string stamp;
  ForEachSearchedTheme(theme, [&](const Theme &found) {
    for (const std::string &root : found.roots) {
      StampFolder(root, stamp);
      for (const Directory &d : found.directories) StampFolder(root + "/" + d.name, stamp);
    }
  });
  StampFolder("/usr/share/pixmaps", stamp);
  return stamp;
}

struct FoundAnswers {
  std::mutex lock;
  std::map<std::string, std::string> paths;
  std::map<std::string, std::string> stamps;  // per theme
  std::map<std::string, long> checked;        // per theme
  size_t searches = 0;
};

FoundAnswers &Answers() {
  static FoundAnswers &answers = *new FoundAnswers;  // never destroyed, as the themes
  return answers;
}

}

std::string FindIconFileInTheme(const std::string &theme, const std::vector<std::string> &names, int pixelSize) {
  // Files named by path (custom icons, application icons) are looked at each time.
  for (const std::string &name : names)
    if (!name.empty() && name[0] == '/') return FindIconFileUncached(theme, names, pixelSize);
  std::string key = theme + '\n' + std::to_string(pixelSize);
  for (const std::string &name : names) key += '\n' + name;
  FoundAnswers &answers = Answers();
  const long now = MonotonicSeconds();
  {
    std::lock_guard guard(answers.lock);
    auto checked = answers.checked.find(theme);
    if (checked == answers.checked.end() || now - checked->second >= kCheckIntervalSeconds) {
      std::string stamp = ThemeFoldersStamp(theme);
      std::string &kept = answers.stamps[theme];
      if (stamp != kept) {
        answers.paths.clear();
        kept = std::move(stamp);
        ForEachSearchedTheme(theme, [](const Theme &searched) { ReopenIndexes(searched); });
      }
      answers.checked[theme] = now;
    }
    auto entry = answers.paths.find(key);
    if (entry != answers.paths.end() && (entry->second.empty() || IsFile(entry->second))) return entry->second;
  }
  const unsigned failedBefore = FailedThemeLoads();
  std::string path = FindIconFileUncached(theme, names, pixelSize);
  std::lock_guard guard(answers.lock);
  ++answers.searches;
  if (FailedThemeLoads() != failedBefore) return path;
  if (answers.paths.size() >= kFoundCapacity) answers.paths.clear();
  answers.paths[key] = path;
  return path;
}

std::string FindIconFile(const std::vector<std::string> &names, int pixelSize) {
  return FindIconFileInTheme(CurrentIconTheme(), names, pixelSize);
}

void CheckIconFoldersAgainForTesting() {
  std::lock_guard guard(Answers().lock);
  Answers().checked.clear();
}

size_t IconSearchesForTesting() {
  std::lock_guard guard(Answers().lock);
  return Answers().searches;
}

namespace {

std::string FindIconFileUncached(const std::string &theme, const std::vector<std::string> &names, int pixelSize) {
  for (const std::string &name : names) {
    if (name.empty()) continue;
    if (name[0] == '/') {
      if (IsFile(name)) return name;
      continue;
    }
    std::string found = FindWithInheritance(theme, name, pixelSize, 0);
    if (found.empty()) found = FindWithInheritance("hicolor", name, pixelSize, 0);
    for (const char *extension : {".png", ".svg", ".xpm"}) {
      if (!found.empty()) break;
      if (IsFile("/usr/share/pixmaps/" + name + extension)) found = "/usr/share/pixmaps/" + name + extension;
    }
    if (!found.empty()) return found;
  }
  return "";
}

}

}
