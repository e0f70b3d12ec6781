// The desktop's colour scheme, read where the desktop keeps it: GSettings'
// interface schema (color-scheme "prefer-dark", or a GTK theme whose name
// ends in "-dark"), and watched there for changes.
#include <CoreFoundation/CFString.h>

#include <gio/gio.h>

#include <strings.h>
#include <cstring>

namespace foundation {

namespace {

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

struct StyleWatch {
  GSettings *settings;
  GSettingsSchema *schema;
  bool dark;
  void (*changed)();
};

void KeyChanged(GSettings *settings, const gchar *key, gpointer data) {
  auto *watch = static_cast<StyleWatch *>(data);
  if (strcmp(key, "color-scheme") != 0 && strcmp(key, "gtk-theme") != 0) return;
  const bool dark = IsDark(settings, watch->schema);
  if (dark == watch->dark) return;  // another light theme, say
  watch->dark = dark;
  watch->changed();
}

}  // namespace

CFStringRef CopyDesktopInterfaceStyle() {
  GSettingsSchema *schema = InterfaceSchema();
  if (!schema) return nullptr;
  GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
  const bool dark = IsDark(settings, schema);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return dark ? CFStringCreateWithCString(nullptr, "Dark", kCFStringEncodingUTF8) : nullptr;
}

bool WatchDesktopInterfaceStyle(void (*changed)()) {
  static StyleWatch *watch = nullptr;  // as long as the process
  if (watch) return true;
  GSettingsSchema *schema = InterfaceSchema();
  if (!schema) return false;
  GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
  // Reading the keys also makes GSettings report their later changes.
  watch = new StyleWatch{settings, schema, IsDark(settings, schema), changed};
  g_signal_connect(settings, "changed", G_CALLBACK(KeyChanged), watch);
  return true;
}

}  // namespace foundation
