/*
 * Checks that a file holds a readable font, adds it to the process's fontconfig configuration and
 * tells Pango of the change.
 */
#include <CoreText/CTFontManager.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

bool CTFontManagerRegisterFontsForURL(CFURLRef fontURL, CTFontManagerScope, CFErrorRef *error) {
  if (error) *error = nullptr;
  UInt8 path[4096];
  bool ok = fontURL && CFURLGetFileSystemRepresentation(fontURL, true, path, sizeof path);
  if (ok) {
    int count = 0;
    FcBlanks *blanks = nullptr;
    FcPattern *probe = FcFreeTypeQuery(path, 0, blanks, &count);
    ok = probe != nullptr;
    if (probe) FcPatternDestroy(probe);
    ok = ok && FcConfigAppFontAddFile(FcConfigGetCurrent(), path);
  }
  if (ok) {
    // Pango keeps the results of earlier font lookups; without this notice, names it has already
    // matched would go on without the new file.
    PangoFontMap *map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  } else if (error) {
    *error = CFErrorCreate(nullptr, CFSTR("NSCocoaErrorDomain"), 259, nullptr);
  }
  return ok;
}
