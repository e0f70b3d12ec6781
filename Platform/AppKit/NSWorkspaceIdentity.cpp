// Which application a process is, by the one rule of the layer: a program
// running from a bundle (X.app/Contents/MacOS) is that bundle; otherwise its
// desktop entry when one matches (desktop id or executable); otherwise the
// executable itself.
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace appkit {

// Filled by IdentifyProcess. bundlePath holds the .app folder, the .desktop file or, failing both,
// the executable itself; bundleIdentifier stays empty for a bare executable. When the executable
// can't be read, only name is set.
struct ProcessIdentity {
  std::string bundlePath;
  std::string bundleIdentifier;
  std::string executablePath;
  std::string name;
};

namespace {

// Reads the /proc link; empty when the process is gone or the link may not be read. readlink
// writes no terminating zero, so the string is built from the returned length.
std::string Executable(pid_t pid) {
  char buffer[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, size_t(n));
  // A program replaced on disk while it runs still names its file.
  const std::string deleted = " (deleted)";
  // "/usr/bin/foo (deleted)" has 22 characters; dropping the 10 of the suffix leaves
  // "/usr/bin/foo".
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

// The kernel's short name for the process, cut to 15 characters; it can often be read where the
// exe link cannot. Empty when the process is gone.
std::string Command(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::string BaseName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FromBundle(const std::string &executable, ProcessIdentity &identity) {
  const std::string marker = ".app/Contents/MacOS/";
  // The last match picks the innermost of nested bundles. For "/opt/Foo.app/Contents/MacOS/Foo" it
  // is at 8, and the 4 more characters of ".app" give "/opt/Foo.app".
  const size_t at = executable.rfind(marker);
  if (at == std::string::npos) return false;
  identity.bundlePath = executable.substr(0, at + 4);
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(identity.bundlePath.data()), CFIndex(identity.bundlePath.size()), true);
  if (CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr) {
    // Property list values can have any type, so anything but a string counts as empty. The values
    // belong to the bundle: they are copied before it is released, and not released themselves.
    auto text = [](CFTypeRef value) {
      char buffer[1024] = "";
      if (value && CFGetTypeID(value) == CFStringGetTypeID())
        CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8);
      return std::string(buffer);
    };
    identity.bundleIdentifier = text(CFBundleGetIdentifier(bundle));
    identity.name = text(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleName")));
    CFRelease(bundle);
  }
  if (url) CFRelease(url);
  // Also reached when the bundle could not be opened: the path alone still makes it a bundle,
  // named after its folder. The name ends in ".app" by construction, so cutting 4 characters
  // cannot underflow.
  if (identity.name.empty()) {
    identity.name = BaseName(identity.bundlePath);
    identity.name.resize(identity.name.size() - 4);
  }
  return true;
}

bool FromDesktopEntry(const std::string &executable, ProcessIdentity &identity) {
  const std::string base = BaseName(executable);
  bool found = false;
  // The desktop id named after the executable is the usual case; otherwise
  // any entry whose Exec runs this executable.
  if (GDesktopAppInfo *info = g_desktop_app_info_new((base + ".desktop").c_str())) {
    if (const char *file = g_desktop_app_info_get_filename(info)) {
      identity.bundlePath = file;
      identity.bundleIdentifier = base;
      identity.name = g_app_info_get_name(G_APP_INFO(info));
      found = true;
    }
    g_object_unref(info);
  }
  if (found) return true;
  GList *all = g_app_info_get_all();
  for (GList *it = all; it && !found; it = it->next) {
    if (!G_IS_DESKTOP_APP_INFO(it->data)) continue;
    GAppInfo *app = G_APP_INFO(it->data);
    const char *exec = g_app_info_get_executable(app);
    if (!exec || !*exec) continue;
    // A bare command is looked up in PATH, then links are resolved, because the /proc path it is
    // compared with is already resolved.
    gchar *resolved = exec[0] == '/' ? g_strdup(exec) : g_find_program_in_path(exec);
    char real[4096];
    const bool same = resolved && realpath(resolved, real) && executable == real;
    g_free(resolved);
    if (!same) continue;
    const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    const char *id = g_app_info_get_id(app);
    if (!file) continue;
    identity.bundlePath = file;
    identity.bundleIdentifier = id ? id : "";
    const std::string suffix = ".desktop";
    // Cuts the suffix so that both lookups give the same form of identifier: "org.foo.desktop"
    // becomes "org.foo".
    if (identity.bundleIdentifier.size() > suffix.size() &&
        identity.bundleIdentifier.compare(identity.bundleIdentifier.size() - suffix.size(), suffix.size(), suffix) == 0)
      identity.bundleIdentifier.resize(identity.bundleIdentifier.size() - suffix.size());
    identity.name = g_app_info_get_name(app);
    found = true;
  }
  // Frees the entries too; the identity holds its own copies of their strings by now.
  g_list_free_full(all, g_object_unref);
  return found;
}

}  // namespace

// False only when neither the executable nor the command name can be read. Kernel threads, for
// one, have just the latter.
bool IdentifyProcess(pid_t pid, ProcessIdentity &identity) {
  identity = {};
  identity.executablePath = Executable(pid);
  if (identity.executablePath.empty()) {
    identity.name = Command(pid);
    return !identity.name.empty();
  }
  if (FromBundle(identity.executablePath, identity)) return true;
  if (FromDesktopEntry(identity.executablePath, identity)) return true;
  identity.bundlePath = identity.executablePath;
  identity.name = Command(pid);
  if (identity.name.empty()) identity.name = BaseName(identity.executablePath);
  return true;
}

}  // namespace appkit
