/*
 * Makes fonts out of a requested name, a clamped size and a Pango description, and answers their
 * metrics and family from that description. Creation turns the name into description text, copies
 * the parsed description from a cache and sets the size on the copy. Ascent and descent come from
 * a second cache, keyed by the finished description. Each cache lives as long as the process, has
 * its own mutex, owns the descriptions it holds and is emptied whole when a new entry finds 64 in
 * it.
 */
#include "Private/CTFontPrivate.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Null and a string that cannot be converted both give an empty result, which CTFontCreateWithName
// answers with a null font. The buffer holds the longest possible UTF-8 form plus the terminator.
std::string Text(CFStringRef s) {
  if (!s) return {};
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> out(size_t(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
  return out.data();
}

// PostScript-style names ("Helvetica-Bold") become family and style words.
std::string DescriptionText(std::string name) {
  // Only the last hyphen is replaced, so "A-B-Bold" becomes "A-B Bold"; a hyphen at the very start
  // stays.
  const auto dash = name.rfind('-');
  if (dash != std::string::npos && dash > 0) name[dash] = ' ';
  return name;
}

// name is kept as it was asked for, for CTFontCopyFullName to return; descriptionText alone
// decides which font is matched. A size of 0 or less becomes 12.
CTFontRef MakeFont(const std::string &name, const std::string &descriptionText, CGFloat size) {
  auto *font = new CTFont;
  font->name = name;
  font->size = cttext::ClampedFontSize(size, 12);
  // Parsing the description is a good share of making a font, and the same
  // few (the system font at one or two sizes) are made over and over.
  static std::mutex mutex;
  // Keyed by the text without the size, so one entry serves a font at every size.
  static std::unordered_map<std::string, PangoFontDescription *> parsed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = parsed.find(descriptionText);
    if (it == parsed.end()) {
      if (parsed.size() >= 64) {
        for (auto &[text, description] : parsed) pango_font_description_free(description);
        parsed.clear();
      }
      it = parsed.emplace(descriptionText, pango_font_description_from_string(descriptionText.c_str())).first;
    }
    // The font owns a copy: the size set below stays out of the cached entry, and emptying the
    // cache leaves living fonts valid.
    font->description = pango_font_description_copy(it->second);
  }
  // An absolute size is not scaled by the resolution of the context, which keeps one point equal
  // to one unit. Size 13 is stored as 13 * 1024 = 13312.
  pango_font_description_set_absolute_size(font->description, font->size * PANGO_SCALE);
  return font;
}

PangoFontMetrics *MetricsOf(CTFontRef font) {
  PangoContext *context = cttext::CreateContext();
  PangoFontMetrics *metrics = pango_context_get_metrics(context, font->description, nullptr);
  g_object_unref(context);
  return metrics;
}

}

namespace cttext {

// The cap applies to size only; the fallback is returned as it is.
CGFloat ClampedFontSize(CGFloat size, CGFloat fallback) {
  if (!(size > 0)) return fallback;  // also not a number
  return std::min(size, kMaxFontSize);
}

void StartFontSystem() {
  // The thread's font map starts reading the font configuration on a worker
  // of its own and answers at once; the first text waits for what is left.
  pango_cairo_font_map_get_default();
}

// The caller owns the context. With hinting off, glyph shapes and advances are not fitted to whole
// pixels, so text keeps its proportions at any scale. CTRichText.cpp measures and draws with
// contexts made here too.
PangoContext *CreateContext() {
  PangoContext *context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  return context;
}

}

CFTypeID CTFontGetTypeID() { return CTFont::typeID(); }

CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform *) {
  const std::string text = Text(name);
  if (text.empty()) return nullptr;
  return MakeFont(text, DescriptionText(text), size);
}

// The 13 has to be chosen here, because MakeFont would turn a size of 0 into 12.
CTFontRef CTFontCreateUIFontForLanguage(CTFontUIFontType type, CGFloat size, CFStringRef) {
  const bool bold = type == kCTFontUIFontEmphasizedSystem;
  return MakeFont(bold ? ".SystemFont-Bold" : ".SystemFont", bold ? "Sans Bold" : "Sans",
                  size > 0 ? size : 13);
}

CTFontRef CTFontCreateCopyWithAttributes(CTFontRef font, CGFloat size, const CGAffineTransform *,
                                         void *) {
  if (!font) return nullptr;
  auto *copy = new CTFont;
  copy->name = font->name;
  // A size of 0 or less keeps the size of the original font.
  copy->size = cttext::ClampedFontSize(size, font->size);
  copy->description = pango_font_description_copy(font->description);
  pango_font_description_set_absolute_size(copy->description, copy->size * PANGO_SCALE);
  return copy;
}

CGFloat CTFontGetSize(CTFontRef font) { return font ? font->size : 0; }

CFStringRef CTFontCopyFullName(CTFontRef font) {
  return font ? CFStringCreateWithCString(nullptr, font->name.c_str(), kCFStringEncodingUTF8) : nullptr;
}

CFStringRef CTFontCopyFamilyName(CTFontRef font) {
  if (!font) return nullptr;
  PangoContext *context = cttext::CreateContext();
  // The description only says what was asked for, perhaps an alias such as "Sans". Loading it
  // shows which installed family was matched; if nothing loads, the requested family is returned.
  PangoFont *loaded = pango_context_load_font(context, font->description);
  std::string family = pango_font_description_get_family(font->description)
                           ? pango_font_description_get_family(font->description)
                           : "";
  if (loaded) {
    PangoFontDescription *actual = pango_font_describe(loaded);
    if (pango_font_description_get_family(actual)) family = pango_font_description_get_family(actual);
    pango_font_description_free(actual);
    g_object_unref(loaded);
  }
  g_object_unref(context);
  return CFStringCreateWithCString(nullptr, family.c_str(), kCFStringEncodingUTF8);
}

namespace {

// The cache's keys are pointers, so hash and equality look at the descriptions behind them. Both
// include the size, which gives each size its own entry.
struct DescriptionHash {
  size_t operator()(const PangoFontDescription *d) const { return pango_font_description_hash(d); }
};
struct DescriptionEqual {
  bool operator()(const PangoFontDescription *a, const PangoFontDescription *b) const {
    return pango_font_description_equal(a, b);
  }
};

// Ascent and descent by font description: fonts are made anew for every
// layout of a title, and measuring one loads and shapes with the font.
std::pair<CGFloat, CGFloat> Measure(CTFontRef font) {
  static std::mutex mutex;
  static std::unordered_map<PangoFontDescription *, std::pair<CGFloat, CGFloat>, DescriptionHash, DescriptionEqual>
      measured;
  // Held during the measuring as well, so threads asking for the same font at once measure it
  // once.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = measured.find(font->description);
  if (it != measured.end()) return it->second;
  if (measured.size() >= 64) {
    // Clearing the map drops only the pointers, so the descriptions have to be freed first.
    for (auto &[description, metrics] : measured) pango_font_description_free(description);
    measured.clear();
  }
  PangoFontMetrics *m = MetricsOf(font);
  const std::pair<CGFloat, CGFloat> metrics{CGFloat(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
                                            CGFloat(pango_font_metrics_get_descent(m)) / PANGO_SCALE};
  pango_font_metrics_unref(m);
  // The key is a copy because the font, with its own description, may be gone before the entry is.
  measured.emplace(pango_font_description_copy(font->description), metrics);
  return metrics;
}

}  // namespace

CGFloat CTFontGetAscent(CTFontRef font) { return font ? Measure(font).first : 0; }

CGFloat CTFontGetDescent(CTFontRef font) { return font ? Measure(font).second : 0; }

CGFloat CTFontGetLeading(CTFontRef) { return 0; }

