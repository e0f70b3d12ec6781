#include <LaunchServices/LSOpen.h>
#include <LaunchServices/ItemInfo.h>

#include <Carbon/CFFiles.h>
#include <Carbon/Private/Trash.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/CFNotificationCenter.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace launchservices;

namespace {

std::string URLText(CFURLRef url) { return url ? CFStringToStdString(CFURLGetString(url)) : ""; }

bool URLPath(CFURLRef url, std::string &path) {
  UInt8 buffer[8192];
  if (!url) return false;
  CFStringRef scheme = CFURLCopyScheme(url);
  const bool file = scheme && CFStringToStdString(scheme) == "file";
  if (scheme) CFRelease(scheme);
  if (!file || !CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return false;
  path = reinterpret_cast<const char *>(buffer);
  return true;
}

std::string URIForPath(const std::string &path) {
  gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

bool InTrash(const std::string &path) {
  const std::string trash = carbon::UserTrashFolder() + "/";
  return path.compare(0, trash.size(), trash) == 0;
}

// The executable of an application bundle.
std::string BundleExecutable(const std::string &bundle) {
  std::string executable;
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bundle.data()),
                                                         CFIndex(bundle.size()), true);
  if (CFBundleRef b = url ? CFBundleCreate(nullptr, url) : nullptr) {
    if (CFURLRef exe = CFBundleCopyExecutableURL(b)) {
      UInt8 buffer[8192];
      if (CFURLGetFileSystemRepresentation(exe, true, buffer, sizeof buffer))
        executable = reinterpret_cast<const char *>(buffer);
      CFRelease(exe);
    }
    CFRelease(b);
  }
  if (url) CFRelease(url);
  if (executable.empty()) {
    std::string name = bundle.substr(bundle.rfind('/') + 1);
    executable = bundle + "/Contents/MacOS/" + name.substr(0, name.rfind('.'));
  }
  return g_file_test(executable.c_str(), G_FILE_TEST_IS_EXECUTABLE) ? executable : "";
}

// What a program started from here writes for its standard output goes
// where this program's warnings go, never among the lines of its own
// standard output.
constexpr int kStartedProgramOutput = STDERR_FILENO;

OSStatus Spawn(const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  GError *error = nullptr;
  // Without a child watch the intermediate process reaps the program.
  const bool started = g_spawn_async_with_fds(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                              nullptr, -1, kStartedProgramOutput, -1, &error);
  if (error) g_error_free(error);
  return started ? OSStatus(noErr) : OSStatus(kLSNoExecutableErr);
}

// The terminal program chosen the usual ways: the user's own ($TERMINAL),
// then the system's (x-terminal-emulator); empty when neither is there.
std::string ChosenTerminal() {
  for (const char *name : {static_cast<const char *>(std::getenv("TERMINAL")), "x-terminal-emulator"}) {
    if (!name || !*name) continue;
    gchar *found = g_find_program_in_path(name);
    const std::string program = found ? found : "";
    g_free(found);
    if (!program.empty()) return program;
  }
  return "";
}

// The entry of a program that runs in a terminal, made to run in the
// terminal program: its own command line after the terminal's "-e", so
// that GIO still fills in the files. Null when the entry cannot be read.
GDesktopAppInfo *InTerminal(GDesktopAppInfo *entry, const std::string &terminal) {
  const char *file = g_desktop_app_info_get_filename(entry);
  GKeyFile *keys = g_key_file_new();
  GDesktopAppInfo *made = nullptr;
  if (file && g_key_file_load_from_file(keys, file, G_KEY_FILE_NONE, nullptr)) {
    gchar *exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    gchar *quoted = g_shell_quote(terminal.c_str());
    if (exec) {
      // A percent sign in the terminal's path is its own, not a field code.
      std::string command;
      for (const char *c = quoted; *c; ++c) command += *c == '%' ? std::string("%%") : std::string(1, *c);
      command += std::string(" -e ") + exec;
      g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, command.c_str());
      g_key_file_set_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TERMINAL, false);
      made = g_desktop_app_info_new_from_keyfile(keys);
    }
    g_free(quoted);
    g_free(exec);
  }
  g_key_file_unref(keys);
  return made;
}

// Starts a desktop entry's program with the URIs: noErr, kLSNoTerminalErr
// when it runs in a terminal and there is none, kLSLaunchInProgressErr when
// it did not start for another cause.
OSStatus LaunchEntry(GAppInfo *info, GList *uris) {
  GError *error = nullptr;
  bool launched = false, needsTerminal = false;
  if (G_IS_DESKTOP_APP_INFO(info)) {
    GDesktopAppInfo *entry = G_DESKTOP_APP_INFO(info);
    needsTerminal = g_desktop_app_info_get_boolean(entry, G_KEY_FILE_DESKTOP_KEY_TERMINAL);
    const std::string terminal = needsTerminal ? ChosenTerminal() : "";
    GDesktopAppInfo *inTerminal = terminal.empty() ? nullptr : InTerminal(entry, terminal);
    launched = g_desktop_app_info_launch_uris_as_manager_with_fds(inTerminal ? inTerminal : entry, uris, nullptr,
                                                                   G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                                                   nullptr, -1, kStartedProgramOutput, -1, &error);
    if (inTerminal) g_object_unref(inTerminal);
  } else {
    launched = g_app_info_launch_uris(info, uris, nullptr, &error);
  }
  // GIO's own search for a terminal fails with an error of its own domain;
  // the program's start fails with one of the spawn domain.
  const bool noTerminal = !launched && needsTerminal && error && error->domain == G_IO_ERROR;
  if (error) g_error_free(error);
  if (launched) return noErr;
  return noTerminal ? OSStatus(kLSNoTerminalErr) : OSStatus(kLSLaunchInProgressErr);
}

// Runs the application with the items (file URIs or other URIs).
OSStatus LaunchApplication(const std::string &app, const std::vector<std::string> &uris) {
  if (InTrash(app)) return kLSAppInTrashErr;
  ItemFacts facts;
  if (!ReadItemFacts(app, facts)) return fnfErr;
  if (facts.desktopEntry) {
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(app.c_str());
    if (!info) return kLSApplicationNotFoundErr;
    GList *list = nullptr;
    for (auto it = uris.rbegin(); it != uris.rend(); ++it) list = g_list_prepend(list, const_cast<char *>(it->c_str()));
    const OSStatus status = LaunchEntry(G_APP_INFO(info), list);
    g_list_free(list);
    g_object_unref(info);
    return status;
  }
  std::string executable;
  if (facts.application && facts.package) executable = BundleExecutable(app);
  else if (facts.executable) executable = app;
  if (executable.empty()) return facts.application ? OSStatus(kLSNoExecutableErr) : OSStatus(kLSNotAnApplicationErr);
  std::vector<std::string> arguments = {executable};
  for (const std::string &uri : uris) {
    gchar *path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    arguments.push_back(path ? path : uri);
    g_free(path);
  }
  return Spawn(arguments);
}

// No application for the type is one failure; an application that does not
// start (a terminal program without a terminal, a missing executable) is
// another, which the caller reports as such.
OSStatus OpenWithDefault(const std::string &uri) {
  // The handler as the system would choose it: of the file's type, or of
  // the address's scheme.
  gchar *scheme = g_uri_parse_scheme(uri.c_str());
  if (!scheme) return kLSApplicationNotFoundErr;
  GAppInfo *handler =
      g_ascii_strcasecmp(scheme, "file") == 0 ? nullptr : g_app_info_get_default_for_uri_scheme(scheme);
  g_free(scheme);
  if (!handler) {
    GFile *file = g_file_new_for_uri(uri.c_str());
    handler = g_file_query_default_handler(file, nullptr, nullptr);
    g_object_unref(file);
  }
  if (!handler) return kLSApplicationNotFoundErr;
  GList list = {const_cast<char *>(uri.c_str()), nullptr, nullptr};
  const OSStatus status = LaunchEntry(handler, &list);
  g_object_unref(handler);
  return status == kLSLaunchInProgressErr ? OSStatus(kLSUnknownErr) : status;
}

// A launcher file nobody trusted opens in the text editor: the default
// handler of launcher files may well be something that runs them.
OSStatus OpenAsText(const std::string &uri) {
  GAppInfo *editor = g_app_info_get_default_for_type("text/plain", false);
  if (!editor) return kLSApplicationNotFoundErr;
  GList list = {const_cast<char *>(uri.c_str()), nullptr, nullptr};
  const OSStatus status = LaunchEntry(editor, &list);
  g_object_unref(editor);
  return status;
}

// The content type of what the path names, links followed.
std::string TargetContentType(const std::string &path) {
  GFile *file = g_file_new_for_path(path.c_str());
  GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                      nullptr);
  std::string type;
  if (info) {
    if (const char *t = g_file_info_get_content_type(info)) type = t;
    g_object_unref(info);
  }
  g_object_unref(file);
  return type;
}

// A launcher file that is no application here, itself or behind a link: its
// default handler could run it, so it is only ever text.
bool IsUntrustedLauncher(const std::string &path, const ItemFacts &facts) {
  if (facts.application || facts.directory) return false;
  if (facts.regular) return facts.extension == "desktop";
  return facts.symlink && (facts.extension == "desktop" || TargetContentType(path) == "application/x-desktop") &&
         !IsTrustedLauncher(path);
}

// An item opens itself when it is an application.
OSStatus OpenPath(const std::string &path) {
  ItemFacts facts;
  if (!ReadItemFacts(path, facts)) return fnfErr;
  if (facts.application) return LaunchApplication(path, {});
  if (IsUntrustedLauncher(path, facts)) return OpenAsText(URIForPath(path));
  return OpenWithDefault(URIForPath(path));
}

std::string ContentTypeOf(const std::string &path) {
  ItemFacts facts;
  if (ReadItemFacts(path, facts) && !facts.desktopEntry && IsUntrustedLauncher(path, facts)) return "text/plain";
  return TargetContentType(path);
}

CFURLRef URLForPath(const std::string &path) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                 CFIndex(path.size()), false);
}

}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL) {
  if (outLaunchedURL) *outLaunchedURL = nullptr;
  if (!inURL) return paramErr;
  std::string path;
  const OSStatus status = URLPath(inURL, path) ? OpenPath(path) : OpenWithDefault(URLText(inURL));
  if (status == noErr && outLaunchedURL) *outLaunchedURL = static_cast<CFURLRef>(CFRetain(inURL));
  return status;
}

OSStatus LSOpenFSRef(const FSRef *inRef, FSRef *outLaunchedRef) {
  std::string path;
  if (!FSRefCopyPathString(inRef, path)) return fnfErr;
  const OSStatus status = OpenPath(path);
  if (status == noErr && outLaunchedRef) *outLaunchedRef = *inRef;
  return status;
}

OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec *inLaunchSpec, CFURLRef *outLaunchedURL) {
  if (outLaunchedURL) *outLaunchedURL = nullptr;
  if (!inLaunchSpec) return paramErr;
  std::vector<std::string> uris;
  const CFIndex count = inLaunchSpec->itemURLs ? CFArrayGetCount(inLaunchSpec->itemURLs) : 0;
  for (CFIndex i = 0; i < count; ++i)
    uris.push_back(URLText(static_cast<CFURLRef>(CFArrayGetValueAtIndex(inLaunchSpec->itemURLs, i))));
  if (!inLaunchSpec->appURL) {
    for (CFIndex i = 0; i < count; ++i) {
      const OSStatus status = LSOpenCFURLRef(static_cast<CFURLRef>(CFArrayGetValueAtIndex(inLaunchSpec->itemURLs, i)),
                                             nullptr);
      if (status != noErr) return status;
    }
    return noErr;
  }
  std::string app;
  if (!URLPath(inLaunchSpec->appURL, app)) return kLSApplicationNotFoundErr;
  const OSStatus status = LaunchApplication(app, uris);
  if (status == noErr && outLaunchedURL) *outLaunchedURL = static_cast<CFURLRef>(CFRetain(inLaunchSpec->appURL));
  return status;
}

OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec *inLaunchSpec, FSRef *outLaunchedRef) {
  if (!inLaunchSpec) return paramErr;
  std::vector<std::string> uris;
  for (ItemCount i = 0; i < inLaunchSpec->numDocs; ++i) {
    std::string path;
    if (!FSRefCopyPathString(&inLaunchSpec->itemRefs[i], path)) return fnfErr;
    uris.push_back(URIForPath(path));
  }
  if (!inLaunchSpec->appRef) {
    for (ItemCount i = 0; i < inLaunchSpec->numDocs; ++i) {
      const OSStatus status = LSOpenFSRef(&inLaunchSpec->itemRefs[i], nullptr);
      if (status != noErr) return status;
    }
    return noErr;
  }
  std::string app;
  if (!FSRefCopyPathString(inLaunchSpec->appRef, app)) return fnfErr;
  const OSStatus status = LaunchApplication(app, uris);
  if (status == noErr && outLaunchedRef) *outLaunchedRef = *inLaunchSpec->appRef;
  return status;
}

CFArrayRef LSCopyApplicationURLsForURL(CFURLRef inURL, LSRolesMask) {
  std::string path;
  if (!URLPath(inURL, path)) return nullptr;
  const std::string type = ContentTypeOf(path);
  if (type.empty()) return nullptr;
  CFMutableArrayRef urls = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  GList *apps = g_app_info_get_all_for_type(type.c_str());
  for (GList *it = apps; it; it = it->next) {
    if (!G_IS_DESKTOP_APP_INFO(it->data)) continue;
    const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(it->data));
    if (!file) continue;
    CFURLRef url = URLForPath(file);
    CFArrayAppendValue(urls, url);
    CFRelease(url);
  }
  g_list_free_full(apps, g_object_unref);
  if (CFArrayGetCount(urls) == 0) {
    CFRelease(urls);
    return nullptr;
  }
  return urls;
}

OSStatus LSGetApplicationForURL(CFURLRef inURL, LSRolesMask, FSRef *outAppRef, CFURLRef *outAppURL) {
  if (outAppURL) *outAppURL = nullptr;
  if (outAppRef) std::memset(outAppRef, 0, sizeof *outAppRef);
  std::string path;
  std::string file;
  if (URLPath(inURL, path)) {
    const std::string type = ContentTypeOf(path);
    GAppInfo *app = type.empty() ? nullptr : g_app_info_get_default_for_type(type.c_str(), false);
    if (app && G_IS_DESKTOP_APP_INFO(app) && g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)))
      file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    if (app) g_object_unref(app);
  } else if (CFStringRef scheme = inURL ? CFURLCopyScheme(inURL) : nullptr) {
    GAppInfo *app = g_app_info_get_default_for_uri_scheme(CFStringToStdString(scheme).c_str());
    if (app && G_IS_DESKTOP_APP_INFO(app) && g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)))
      file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    if (app) g_object_unref(app);
    CFRelease(scheme);
  }
  if (file.empty()) return kLSApplicationNotFoundErr;
  if (outAppRef) FSPathMakeRefFromString(file, outAppRef);
  if (outAppURL) *outAppURL = URLForPath(file);
  return noErr;
}

namespace {

// Asks the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus) to act on the items, their URIs going as data; noErr when it
// answered, fnfErr when no item resolves, and -1 without a file manager.
OSStatus CallFileManager(const char *method, const FSRef *items, ItemCount count, std::string &firstPath) {
  std::vector<std::string> uris;
  for (ItemCount i = 0; i < count; ++i) {
    std::string path;
    if (!FSRefCopyPathString(&items[i], path)) continue;
    if (firstPath.empty()) firstPath = path;
    uris.push_back(URIForPath(path));
  }
  if (uris.empty()) return fnfErr;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return -1;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string &uri : uris) g_variant_builder_add(&builder, "s", uri.c_str());
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", method,
                                                g_variant_new("(ass)", &builder, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return -1;
  g_variant_unref(reply);
  return noErr;
}

// Tells the program's windows once the file manager shows a window.
OSStatus FileManagerWindowRequested(OSStatus status) {
  if (status == noErr)
    CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(),
                                         kLSFileManagerWindowRequestedNotification, nullptr, nullptr, true);
  return status;
}

}  // namespace

OSStatus LSRevealItems(const FSRef *items, ItemCount count) {
  std::string firstPath;
  OSStatus status = CallFileManager("ShowItems", items, count, firstPath);
  if (status == -1) {
    const std::string folder = firstPath == "/" ? "/" : firstPath.substr(0, std::max<size_t>(1, firstPath.rfind('/')));
    status = OpenWithDefault(URIForPath(folder));
  }
  return FileManagerWindowRequested(status);
}

OSStatus LSShowFolders(const FSRef *folders, ItemCount count) {
  std::string firstPath;
  const OSStatus status = CallFileManager("ShowFolders", folders, count, firstPath);
  return FileManagerWindowRequested(status == -1 ? OpenWithDefault(URIForPath(firstPath)) : status);
}

OSStatus LSShowItemProperties(const FSRef *items, ItemCount count) {
  std::string firstPath;
  const OSStatus status = CallFileManager("ShowItemProperties", items, count, firstPath);
  return FileManagerWindowRequested(status == -1 ? kLSServerCommunicationErr : status);
}
