// The desktop's colour scheme. Where the desktop portal runs on the session
// bus, its setting "color-scheme" of "org.freedesktop.appearance" decides (1
// prefers dark; 0, no preference, and 2 are light) and its SettingChanged
// signal tells of changes. Elsewhere it is read where the desktop keeps it:
// GSettings' interface schema (color-scheme "prefer-dark", or a GTK theme
// whose name ends in "-dark"), and watched there for changes. The portal is
// asked without waiting: GSettings answers until the portal does, and its
// answer is told as a change when it differs.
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
// A portal that is there answers at once; one that hangs is given up on
// after a while (nothing waits for it meanwhile).
constexpr int kPortalTimeout = 10000;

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

struct StyleWatch {
  GSettings *settings = nullptr;
  GSettingsSchema *schema = nullptr;
  bool portalDecides = false;  // the portal answered or signalled: GSettings no longer counts
  std::atomic<bool> dark{false};
  void (*changed)() = nullptr;

  void set(bool now) {
    if (dark.exchange(now) == now) return;  // another light theme, say
    if (changed) changed();
  }
};

// Made once on the main thread, then kept as long as the process.
std::atomic<StyleWatch *> gWatch{nullptr};

void KeyChanged(GSettings *settings, const gchar *key, gpointer data) {
  auto *watch = static_cast<StyleWatch *>(data);
  if (watch->portalDecides) return;
  if (strcmp(key, "color-scheme") != 0 && strcmp(key, "gtk-theme") != 0) return;
  watch->set(IsDark(settings, watch->schema));
}

void TakePortalScheme(StyleWatch *watch, const std::optional<bool> &dark) {
  if (!dark) return;
  watch->portalDecides = true;
  watch->set(*dark);
}

void SettingChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                    GVariant *parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *space = nullptr, *key = nullptr;
  GVariant *value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  const std::optional<bool> dark =
      strcmp(space, kAppearance) == 0 && strcmp(key, kColorScheme) == 0 ? SchemeIsDark(value) : std::nullopt;
  g_variant_unref(value);
  TakePortalScheme(static_cast<StyleWatch *>(data), dark);
}

void AskPortal(StyleWatch *watch, const char *method);

// The portal's answer, whenever it comes: ReadOne, else Read of older
// portals; no portal, or no setting, leaves GSettings deciding.
void PortalAnswered(GObject *bus, GAsyncResult *result, gpointer data) {
  auto *watch = static_cast<StyleWatch *>(data);
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    TakePortalScheme(watch, SchemeIsDark(value));
    g_variant_unref(value);
    g_variant_unref(reply);
    return;
  }
  const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
  g_error_free(error);
  // A signal may have decided meanwhile; the answer of an older call says no more.
  if (older && !watch->portalDecides) AskPortal(watch, "Read");
}

// Asks a running portal (never one that would have to be started), without
// waiting: a portal that hangs never holds the program.
void AskPortal(StyleWatch *watch, const char *method) {
  g_dbus_connection_call(SessionBus(), kPortalName, kPortalPath, kSettingsInterface, method,
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeout, nullptr, PortalAnswered, watch);
}

}  // namespace

bool WatchDesktopInterfaceStyle(void (*changed)());

CFStringRef CopyDesktopInterfaceStyle() {
  // The first read on the main thread starts watching the style: later reads
  // (drawing asks for it often) come from memory.
  if (!gWatch && NSFoundationIsMainThread()) WatchDesktopInterfaceStyle(nullptr);
  bool dark = false;
  if (StyleWatch *watch = gWatch) {
    dark = watch->dark.load();
  } else {
    // Another thread first, or no desktop to watch: GSettings alone, which
    // never waits on another program.
    GSettingsSchema *schema = InterfaceSchema();
    if (!schema) return nullptr;
    GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
    dark = IsDark(settings, schema);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  return dark ? CFStringCreateWithCString(nullptr, "Dark", kCFStringEncodingUTF8) : nullptr;
}

bool WatchDesktopInterfaceStyle(void (*changed)()) {
  if (StyleWatch *watch = gWatch) {
    // Started by a read: changes are told from now on.
    if (!watch->changed) watch->changed = changed;
    return true;
  }
  GSettingsSchema *schema = InterfaceSchema();
  GDBusConnection *bus = SessionBus();
  if (!schema && !bus) return false;
  auto *watch = new StyleWatch;
  watch->changed = changed;
  // GSettings answers at once; a portal that runs decides when it answers.
  if (schema) {
    watch->schema = schema;
    watch->settings = g_settings_new_full(schema, nullptr, nullptr);
    // Reading the keys also makes GSettings report their later changes.
    watch->dark = IsDark(watch->settings, schema);
    g_signal_connect(watch->settings, "changed", G_CALLBACK(KeyChanged), watch);
  }
  if (bus) {
    // The signal is listened to before the portal is asked, so that no
    // change falls between the two.
    g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, SettingChanged, watch, nullptr);
    AskPortal(watch, "ReadOne");
  }
  gWatch = watch;
  return true;
}

}  // namespace foundation
