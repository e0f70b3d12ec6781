// Font names through fontconfig: the PostScript name and the display name of
// the font a name resolves to, and the font that a PostScript name names.

#include "Private/NSFontNames.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <mutex>
#include <unordered_map>

namespace appkit {

namespace {

std::string String(FcPattern *pattern, const char *object) {
  FcChar8 *value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char *>(value);
}

// The fontconfig pattern of the font that pango picks for the description
// (owned by the caller; nullptr when none).
FcPattern *ResolvedPattern(const std::string &description) {
  PangoFontDescription *desc = pango_font_description_from_string(description.c_str());
  PangoContext *context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoFont *font = pango_context_load_font(context, desc);
  FcPattern *pattern = nullptr;
  if (font && PANGO_IS_FC_FONT(font)) {
    pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
    if (pattern) FcPatternReference(pattern);
  }
  if (font) g_object_unref(font);
  g_object_unref(context);
  pango_font_description_free(desc);
  return pattern;
}

}  // namespace

FontNames NamesOfResolvedFont(const std::string &description) {
  // Resolving loads the font through pango and fontconfig (a good part of a
  // millisecond), and a tag asks for its font's name each time it shows:
  // the answers are kept while fontconfig's configuration and the fonts the
  // program added to it stay as they were.
  static std::mutex mutex;
  static std::unordered_map<std::string, FontNames> known;
  static FcConfig *config = nullptr;
  static int added = 0;
  std::lock_guard<std::mutex> lock(mutex);
  FcConfig *current = FcConfigGetCurrent();
  FcFontSet *application = FcConfigGetFonts(current, FcSetApplication);
  const int nowAdded = application ? application->nfont : 0;
  if (current != config || nowAdded != added || known.size() >= 256) {
    known.clear();
    config = current;
    added = nowAdded;
  }
  if (auto it = known.find(description); it != known.end()) return it->second;
  FontNames names;
  if (FcPattern *pattern = ResolvedPattern(description)) {
    names.postScript = String(pattern, FC_POSTSCRIPT_NAME);
    names.full = String(pattern, FC_FULLNAME);
    if (names.full.empty()) names.full = String(pattern, FC_FAMILY) + " " + String(pattern, FC_STYLE);
    FcPatternDestroy(pattern);
  }
  known.emplace(description, names);
  return names;
}

std::string DescriptionForPostScriptName(const std::string &postScriptName) {
  FcPattern *query = FcPatternCreate();
  FcPatternAddString(query, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(postScriptName.c_str()));
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
  FcFontSet *fonts = FcFontList(nullptr, query, objects);
  std::string description;
  if (fonts && fonts->nfont > 0) {
    const std::string family = String(fonts->fonts[0], FC_FAMILY);
    const std::string style = String(fonts->fonts[0], FC_STYLE);
    // Pango reads "Family, Style" as a family list; "Family Style" with the
    // family quoted keeps the two apart.
    if (!family.empty()) description = family + ", " + style;
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(query);
  return description;
}

}  // namespace appkit
