// The desktop environment's wallpaper: where each environment keeps it.
//  - GNOME and its kin: GSettings "org.gnome.desktop.background"
//    "picture-uri", or "picture-uri-dark" under the dark colour scheme; the
//    schema is looked up first, so that a system without it is no error.
//  - Xfce: its settings daemon over D-Bus, channel "xfce4-desktop",
//    "/backdrop/screen0/monitor<connector>/workspace0/last-image", asked
//    without waiting and then followed through its PropertyChanged signal:
//    nil until the daemon answered, and the workspace's center posts
//    NSWorkspaceDesktopImageDidChangeNotification when the answer comes or
//    the picture changes.
//  - Plasma: "plasma-org.kde.plasma.desktop-appletsrc", the "Image" of the
//    wallpaper of the containment on the main screen.
// A setting that names no local file gives nothing, with one warning.
// GLib's headers first: they name fields "signals", which Qt defines away.
#include <gio/gio.h>

#include <AppKit/NSScreen.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Diagnostics.h>

#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

std::string Lower(std::string text) {
  for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The desktop environments named by XDG_CURRENT_DESKTOP (a colon-separated
// list), in lower case.
bool DesktopIs(const char *name) {
  const char *current = std::getenv("XDG_CURRENT_DESKTOP");
  if (!current) return false;
  const std::string list = ":" + Lower(current) + ":";
  return list.find(":" + Lower(name) + ":") != std::string::npos;
}

// The string of a GSettings key; empty when the schema or key is not
// installed.
std::string SettingsString(const char *schemaId, const char *key) {
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, schemaId, true) : nullptr;
  if (!schema) return {};
  std::string value;
  if (g_settings_schema_has_key(schema, key)) {
    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar *text = g_settings_get_string(settings, key);
    value = text ? text : "";
    g_free(text);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return value;
}

std::string GnomePicture() {
  const bool dark = SettingsString("org.gnome.desktop.interface", "color-scheme") == "prefer-dark";
  std::string uri = dark ? SettingsString("org.gnome.desktop.background", "picture-uri-dark") : std::string();
  if (uri.empty()) uri = SettingsString("org.gnome.desktop.background", "picture-uri");
  return uri;
}

// What Xfce's settings daemon said of each monitor's picture, kept current
// by its PropertyChanged signal; the main thread's alone.
struct XfcePictures {
  std::map<std::string, std::string> byProperty;  // property -> setting, once answered
  std::map<std::string, bool> asked;
  bool subscribed = false;
};

XfcePictures &Xfce() {
  static XfcePictures pictures;
  return pictures;
}

GDBusConnection *SessionBus() {
  // The shared connection, made once; nullptr without a session bus.
  static GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

void PostPictureChanged() {
  NSWorkspace::sharedWorkspace()->notificationCenter()->postNotificationNameObjectUserInfo(
      NSWorkspaceDesktopImageDidChangeNotification, NSWorkspace::sharedWorkspace(), nullptr);
}

// Takes the property's new setting; tells of a change.
void TakeXfceSetting(const std::string &property, GVariant *value) {
  std::string setting;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) setting = g_variant_get_string(value, nullptr);
  auto &known = Xfce().byProperty;
  const auto found = known.find(property);
  if (found != known.end() && found->second == setting) return;
  known[property] = setting;
  PostPictureChanged();
}

void XfcePropertyChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                         GVariant *parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *channel = nullptr, *property = nullptr;
  GVariant *value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &channel, &property, &value);
  if (strcmp(channel, "xfce4-desktop") == 0 && Xfce().byProperty.count(property)) TakeXfceSetting(property, value);
  g_variant_unref(value);
}

void XfceAnswered(GObject *bus, GAsyncResult *result, gpointer data) {
  std::unique_ptr<std::string> property(static_cast<std::string *>(data));
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!reply) return;  // no daemon, or no such property: still nothing
  GVariant *boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  TakeXfceSetting(*property, boxed);
  if (boxed) g_variant_unref(boxed);
  g_variant_unref(reply);
}

// The monitor's picture as last heard; the first call asks the daemon and
// answers nothing yet.
std::string XfcePicture(const std::string &connector) {
  GDBusConnection *bus = SessionBus();
  if (!bus) return {};
  XfcePictures &xfce = Xfce();
  const std::string property = "/backdrop/screen0/monitor" + connector + "/workspace0/last-image";
  if (!xfce.subscribed) {
    xfce.subscribed = true;
    g_dbus_connection_signal_subscribe(bus, "org.xfce.Xfconf", "org.xfce.Xfconf", "PropertyChanged",
                                       "/org/xfce/Xfconf", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, XfcePropertyChanged,
                                       nullptr, nullptr);
  }
  const auto known = xfce.byProperty.find(property);
  if (known != xfce.byProperty.end()) return known->second;
  if (!xfce.asked[property]) {
    xfce.asked[property] = true;
    g_dbus_connection_call(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetProperty",
                           g_variant_new("(ss)", "xfce4-desktop", property.c_str()), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, XfceAnswered, new std::string(property));
  }
  return {};
}

// The groups of an ini file as "[a][b]" headers to their keys.
using IniGroups = std::map<std::string, std::map<std::string, std::string>>;

IniGroups ReadIni(const std::string &path) {
  IniGroups groups;
  std::ifstream file(path);
  std::string line, group;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      group = line;
      continue;
    }
    const auto equals = line.find('=');
    if (equals != std::string::npos) groups[group][line.substr(0, equals)] = line.substr(equals + 1);
  }
  return groups;
}

std::string PlasmaPicture() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  const char *home = std::getenv("HOME");
  const std::string folder = config && *config ? config : std::string(home ? home : "") + "/.config";
  const IniGroups groups = ReadIni(folder + "/plasma-org.kde.plasma.desktop-appletsrc");
  // The desktop containment of the main screen carries the wallpaper.
  for (const auto &[header, keys] : groups) {
    if (header.rfind("[Containments][", 0) != 0 || std::count(header.begin(), header.end(), '[') != 2) continue;
    const auto screen = keys.find("lastScreen");
    if (screen == keys.end() || screen->second != "0") continue;
    const auto image = groups.find(header + "[Wallpaper][org.kde.image][General]");
    if (image == groups.end()) continue;
    const auto value = image->second.find("Image");
    if (value != image->second.end()) return value->second;
  }
  return {};
}

// The local file a setting names (a file URI or an absolute path), or
// nothing with a warning.
NSURL *LocalPicture(const std::string &setting, const char *source) {
  if (setting.empty()) return nullptr;
  std::string path = setting;
  if (setting.rfind("file:", 0) == 0) {
    gchar *local = g_filename_from_uri(setting.c_str(), nullptr, nullptr);
    path = local ? local : "";
    g_free(local);
  }
  struct stat info {};
  if (path.empty() || path[0] != '/' || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    diagnostics::WarningFormat("the desktop picture \"%s\" of %s names no local file", setting.c_str(), source);
    return nullptr;
  }
  return NSURL::fileURLWithPath(NSString::stringWithUTF8String(path.c_str()));
}

}  // namespace

NSString *const NSWorkspaceDesktopImageDidChangeNotification = NSSTR("NSWorkspaceDesktopImageDidChangeNotification");

NSURL *NSWorkspace::desktopImageURLForScreen(NSScreen *screen) {
  if (DesktopIs("GNOME") || DesktopIs("Unity") || DesktopIs("Budgie") || DesktopIs("Pantheon"))
    return LocalPicture(GnomePicture(), "GSettings");
  if (DesktopIs("XFCE")) {
    auto *qscreen = screen ? static_cast<QScreen *>(screen->platformScreen()) : nullptr;
    const std::string connector = qscreen ? qscreen->name().toStdString() : std::string();
    return connector.empty() ? nullptr : LocalPicture(XfcePicture(connector), "xfce4-desktop");
  }
  if (DesktopIs("KDE")) return LocalPicture(PlasmaPicture(), "Plasma");
  return nullptr;
}
