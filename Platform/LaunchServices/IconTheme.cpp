#include <LaunchServices/IconTheme.h>

#include <gio/gio.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <time.h>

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

std::unique_ptr<Theme> LoadTheme(const std::string &name) {
  auto theme = std::make_unique<Theme>();
  std::string index;
  for (const std::string &base : BaseFolders()) {
    const std::string root = base + "/" + name;
    if (!IsFolder(root)) continue;
    theme->roots.push_back(root);
    if (index.empty() && IsFile(root + "/index.theme")) index = root + "/index.theme";
  }
  if (index.empty()) return nullptr;
  GKeyFile *file = g_key_file_new();
  g_key_file_set_list_separator(file, ',');  // theme indexes separate lists with commas
  if (!g_key_file_load_from_file(file, index.c_str(), G_KEY_FILE_NONE, nullptr)) {
    g_key_file_free(file);
    return nullptr;
  }
  auto strings = [&](const char *group, const char *key) {
    std::vector<std::string> values;
    gsize count = 0;
    if (gchar **list = g_key_file_get_string_list(file, group, key, &count, nullptr)) {
      for (gsize i = 0; i < count; ++i) values.push_back(list[i]);
      g_strfreev(list);
    }
    return values;
  };
  auto integer = [&](const char *group, const char *key, int fallback) {
    GError *error = nullptr;
    const int value = g_key_file_get_integer(file, group, key, &error);
    if (error) {
      g_error_free(error);
      return fallback;
    }
    return value;
  };
  theme->inherits = strings("Icon Theme", "Inherits");
  for (const std::string &name : strings("Icon Theme", "Directories")) {
    Directory d;
    d.name = name;
    const char *group = name.c_str();
    d.size = integer(group, "Size", 48);
    d.scale = integer(group, "Scale", 1);
    d.minSize = integer(group, "MinSize", d.size);
    d.maxSize = integer(group, "MaxSize", d.size);
    d.threshold = integer(group, "Threshold", 2);
    gchar *type = g_key_file_get_string(file, group, "Type", nullptr);
    if (type && std::string(type) == "Fixed") d.type = Directory::Fixed;
    else if (type && std::string(type) == "Scalable") d.type = Directory::Scalable;
    g_free(type);
    theme->directories.push_back(d);
  }
  g_key_file_free(file);
  return theme;
}

const Theme *GetTheme(const std::string &name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Theme>> themes;
  std::lock_guard guard(lock);
  auto found = themes.find(name);
  if (found == themes.end()) found = themes.emplace(name, LoadTheme(name)).first;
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

std::string FindInTheme(const Theme &theme, const std::string &name, int size) {
  std::string best;
  int bestDistance = INT_MAX;
  for (const Directory &d : theme.directories) {
    const int distance = Distance(d, size);
    if (distance >= bestDistance) continue;
    for (const std::string &root : theme.roots) {
      for (const char *extension : {".png", ".svg", ".xpm"}) {
        const std::string path = root + "/" + d.name + "/" + name + extension;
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
  static const std::string desktopTheme = [] {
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
  }();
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

// The state of every folder a search of theme may look into.
std::string ThemeFoldersStamp(const std::string &theme) {
  std::string stamp;
  std::vector<std::string> seen;
  auto add = [&](auto &&self, const std::string &name, int depth) -> void {
    if (depth >= 8 || std::find(seen.begin(), seen.end(), name) != seen.end()) return;
    seen.push_back(name);
    const Theme *found = GetTheme(name);
    if (!found) return;
    for (const std::string &root : found->roots) {
      StampFolder(root, stamp);
      for (const Directory &d : found->directories) StampFolder(root + "/" + d.name, stamp);
    }
    for (const std::string &parent : found->inherits) self(self, parent, depth + 1);
  };
  add(add, theme, 0);
  add(add, "hicolor", 0);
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
  static FoundAnswers answers;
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
      }
      answers.checked[theme] = now;
    }
    auto entry = answers.paths.find(key);
    if (entry != answers.paths.end() && (entry->second.empty() || IsFile(entry->second))) return entry->second;
  }
  std::string path = FindIconFileUncached(theme, names, pixelSize);
  std::lock_guard guard(answers.lock);
  ++answers.searches;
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
