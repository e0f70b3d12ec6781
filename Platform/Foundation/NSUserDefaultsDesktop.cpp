// The desktop's colour scheme, read where the desktop keeps it: GSettings'
// interface schema (color-scheme "prefer-dark", or a GTK theme whose name
// ends in "-dark").
#include <CoreFoundation/CFString.h>

#include <gio/gio.h>

#include <strings.h>
#include <cstring>

namespace foundation {

namespace {
bool HasKey(GSettingsSchema *schema, const char *key) { return schema && g_settings_schema_has_key(schema, key); }
}  // namespace

CFStringRef CopyDesktopInterfaceStyle() {
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return nullptr;
  bool dark = false;
  GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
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
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return dark ? CFStringCreateWithCString(nullptr, "Dark", kCFStringEncodingUTF8) : nullptr;
}

}  // namespace foundation
