// The desktop's colour scheme. Where the desktop portal runs on the session
// bus, its setting "color-scheme" of "org.freedesktop.appearance" decides (1
// prefers dark; 0, no preference, and 2 are light) and its SettingChanged
// signal tells of changes. Elsewhere it is read where the desktop keeps it:
// GSettings' interface schema (color-scheme "prefer-dark", or a GTK theme
// whose name ends in "-dark"), and watched there for changes.
#include <CoreFoundation/CFString.h>
#include <Foundation/NSFoundationPrivate.h>

#include <gio/gio.h>

#include <strings.h>
#include <atomic>
#include <cstring>
#include <optional>

namespace foundation {

namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *kAppearance = "org.freedesktop.appearance";
constexpr const char *kColorScheme = "color-scheme";
// A portal that is there answers at once; one that hangs does not hold the
// start for long.
constexpr int kPortalTimeout = 1000;

bool HasKey(GSettingsSchema *schema, const char *key) { return schema && g_settings_schema_has_key(schema, key); }

GSettingsSchema *InterfaceSchema() {
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
}

bool IsDark(GSettings *settings, GSettingsSchema *schema) {
  bool dark = false;
  if (HasKey(schema, "color-scheme")) {
    gchar *scheme = g_settings_get_string(settings, "color-scheme");
    dark = scheme && strcmp(scheme, "prefer-dark") == 0;
    g_free(scheme);
  }
  if (!dark && HasKey(schema, "gtk-theme")) {
    gchar *theme = g_settings_get_string(settings, "gtk-theme");
    const size_t length = theme ? strlen(theme) : 0;
    dark = length >= 5 && strcasecmp(theme + length - 5, "-dark") == 0;
    g_free(theme);
  }
  return dark;
}

// The portal's value, unwrapped from the variants around it (the first
// version of the interface wraps it twice); nullopt when it is no scheme.
std::optional<bool> SchemeIsDark(GVariant *value) {
  GVariant *inner = value ? g_variant_ref(value) : nullptr;
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant *next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) dark = g_variant_get_uint32(inner) == 1;
  if (inner) g_variant_unref(inner);
  return dark;
}

GDBusConnection *SessionBus() {
  // The shared connection, made once; nullptr without a session bus.
  static GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

// Asks a running portal (never one that would have to be started) for the
// scheme: ReadOne, else Read of older portals. nullopt without a portal or
// without the setting.
std::optional<bool> ReadPortalScheme() {
  GDBusConnection *bus = SessionBus();
  if (!bus) return std::nullopt;
  for (const char *method : {"ReadOne", "Read"}) {
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, kSettingsInterface, method, g_variant_new("(ss)", kAppearance, kColorScheme),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeout, nullptr, &error);
    if (reply) {
      GVariant *value = nullptr;
      g_variant_get(reply, "(v)", &value);
      const std::optional<bool> dark = SchemeIsDark(value);
      g_variant_unref(value);
      g_variant_unref(reply);
      return dark;
    }
    const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (!older) break;
  }
  return std::nullopt;
}

struct StyleWatch {
  GSettings *settings = nullptr;
  GSettingsSchema *schema = nullptr;
  guint subscription = 0;  // the portal's signal, while the portal decides
  std::atomic<bool> dark{false};
  void (*changed)() = nullptr;

  void set(bool now) {
    if (dark.exchange(now) == now) return;  // another light theme, say
    if (changed) changed();
  }
};

StyleWatch *gWatch = nullptr;  // as long as the process

void KeyChanged(GSettings *settings, const gchar *key, gpointer data) {
  auto *watch = static_cast<StyleWatch *>(data);
  if (strcmp(key, "color-scheme") != 0 && strcmp(key, "gtk-theme") != 0) return;
  watch->set(IsDark(settings, watch->schema));
}

void SettingChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                    GVariant *parameters, gpointer data) {
  auto *watch = static_cast<StyleWatch *>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *space = nullptr, *key = nullptr;
  GVariant *value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  const std::optional<bool> dark =
      strcmp(space, kAppearance) == 0 && strcmp(key, kColorScheme) == 0 ? SchemeIsDark(value) : std::nullopt;
  g_variant_unref(value);
  if (dark) watch->set(*dark);
}

}  // namespace

bool WatchDesktopInterfaceStyle(void (*changed)());

CFStringRef CopyDesktopInterfaceStyle() {
  // The first read on the main thread starts watching the style: later reads
  // (drawing asks for it often) come from memory instead of asking the portal
  // and GSettings each time.
  if (!gWatch && NSFoundationIsMainThread()) WatchDesktopInterfaceStyle(nullptr);
  std::optional<bool> dark;
  if (gWatch) {
    dark = gWatch->dark.load();
  } else if (!(dark = ReadPortalScheme())) {
    GSettingsSchema *schema = InterfaceSchema();
    if (!schema) return nullptr;
    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
    dark = IsDark(settings, schema);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  return *dark ? CFStringCreateWithCString(nullptr, "Dark", kCFStringEncodingUTF8) : nullptr;
}

bool WatchDesktopInterfaceStyle(void (*changed)()) {
  if (gWatch) {
    // Started by a read: changes are told from now on.
    if (!gWatch->changed) gWatch->changed = changed;
    return true;
  }
  // The signal is listened to before the portal is asked, so that no change
  // falls between the two.
  if (GDBusConnection *bus = SessionBus()) {
    auto *watch = new StyleWatch;
    watch->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        SettingChanged, watch, [](gpointer data) { delete static_cast<StyleWatch *>(data); });
    if (const std::optional<bool> dark = ReadPortalScheme()) {
      watch->dark = *dark;
      watch->changed = changed;
      gWatch = watch;
      return true;
    }
    // The watch goes with the subscription.
    g_dbus_connection_signal_unsubscribe(bus, watch->subscription);
  }
  GSettingsSchema *schema = InterfaceSchema();
  if (!schema) return false;
  auto *watch = new StyleWatch;
  watch->schema = schema;
  watch->settings = g_settings_new_full(schema, nullptr, nullptr);
  // Reading the keys also makes GSettings report their later changes.
  watch->dark = IsDark(watch->settings, schema);
  watch->changed = changed;
  g_signal_connect(watch->settings, "changed", G_CALLBACK(KeyChanged), watch);
  gWatch = watch;
  return true;
}

}  // namespace foundation
