/*
 * Lays out uniformly styled text with Pango, to measure it or to draw it through Cairo. Both entry
 * points borrow their layout from a per-thread cache, which builds missing ones with MakeLayout
 * and drops the least recently used when full. A borrowed layout must be finished with before the
 * same thread asks for another. Colour, shadow and position are applied only while drawing, so
 * they play no part in the lookup.
 */
#include "Private/CTTextLayout.h"

#include <CoreGraphics/Private/CGInternal.h>
#include <pango/pangocairo.h>

#include <vector>

#include "Private/CTFontPrivate.h"

namespace {

CTFontRef DefaultFont() {
  static CTFontRef font = CTFontCreateUIFontForLanguage(kCTFontUIFontSystem, 12, nullptr);
  return font;
}

// The caller owns the returned layout. Without multiLine, the width, line break and alignment are
// all ignored.
PangoLayout *MakeLayout(PangoContext *context, const std::string &text, const CTTextStyle &style,
                        CGFloat width, bool multiLine) {
  PangoLayout *layout = pango_layout_new(context);
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
  } else {
    // A file name's bytes that are no UTF-8 show as replacement characters.
    gchar *valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    // The repaired text is measured afresh (-1), as it can be longer than the input: a replacement
    // character takes three bytes.
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
  }
  const CTFontRef font = style.font ? style.font : DefaultFont();
  pango_layout_set_font_description(layout, font->description);
  if (!multiLine) {
    pango_layout_set_single_paragraph_mode(layout, true);
    return layout;
  }
  // Pango counts in 1/PANGO_SCALE units. Unset, the width stays at Pango's default of no wrapping.
  if (width > 0) pango_layout_set_width(layout, int(width * PANGO_SCALE));
  switch (style.lineBreak) {
    case CTTextLineBreak::CharWrap:
      pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
      break;
    case CTTextLineBreak::TruncateHead:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START);
      break;
    case CTTextLineBreak::TruncateTail:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      break;
    case CTTextLineBreak::TruncateMiddle:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
      break;
    case CTTextLineBreak::Clip:
      // Takes back the width set above, so long lines run on and the clip in CTTextDraw cuts them.
      pango_layout_set_width(layout, -1);
      break;
    default:
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      break;
  }
  switch (style.alignment) {
    case CTTextAlignment::Right:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    case CTTextAlignment::Center:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case CTTextAlignment::Justified:
      pango_layout_set_justify(layout, true);
      break;
    default:
      pango_layout_set_auto_dir(layout, true);
      break;
  }
  return layout;
}

// Laid-out text kept per thread, keyed by text, font, width and paragraph
// settings: a title or label drawn every frame is shaped once. Measuring and
// drawing keep separate contexts, as drawing follows the target's transform.
class LayoutCache {
 public:
  ~LayoutCache() {
    for (Entry &e : entries_) Free(e);
    for (PangoContext *context : contexts_)
      if (context) g_object_unref(context);
  }
  // The layout, owned by the cache and valid until the next call.
  PangoLayout *get(const std::string &text, const CTTextStyle &style, CGFloat width, bool multiLine,
                   bool drawing) {
    // The same fallback as in MakeLayout: a null font and the default font passed explicitly share
    // an entry.
    const CTFontRef font = style.font ? style.font : DefaultFont();
    PangoContext *&context = contexts_[drawing ? 1 : 0];
    if (!context) context = cttext::CreateContext();
    // Searches from the back, where the most recently used entries are.
    for (size_t i = entries_.size(); i-- > 0;) {
      Entry &e = entries_[i];
      if (e.drawing != drawing || e.width != width || e.multiLine != multiLine ||
          e.alignment != style.alignment || e.lineBreak != style.lineBreak || e.text != text ||
          !pango_font_description_equal(e.font, font->description))
        continue;
      // A hit moves to the back, which keeps the front the least recently used and so the next to
      // go.
      Entry found = std::move(e);
      entries_.erase(entries_.begin() + long(i));
      entries_.push_back(std::move(found));
      return entries_.back().layout;
    }
    if (entries_.size() >= kMaxEntries) {
      Free(entries_.front());
      entries_.erase(entries_.begin());
    }
    // The entry needs its own copy of the description, since it can outlive the caller's font.
    Entry e{text, pango_font_description_copy(font->description), width, multiLine, style.alignment,
            style.lineBreak, drawing, MakeLayout(context, text, style, width, multiLine)};
    entries_.push_back(std::move(e));
    return entries_.back().layout;
  }
  // Null until get has been called with the same drawing flag, so CTTextDraw fetches its layout
  // first.
  PangoContext *context(bool drawing) const { return contexts_[drawing ? 1 : 0]; }

 private:
  struct Entry {
    std::string text;
    PangoFontDescription *font;
    CGFloat width;
    bool multiLine;
    CTTextAlignment alignment;
    CTTextLineBreak lineBreak;
    bool drawing;
    PangoLayout *layout;
  };
  // Entry has no destructor, so moving one within the vector just hands its raw pointers on. They
  // are freed here alone, on eviction or with the cache.
  static void Free(Entry &e) {
    pango_font_description_free(e.font);
    g_object_unref(e.layout);
  }
  static constexpr size_t kMaxEntries = 128;
  std::vector<Entry> entries_;
  PangoContext *contexts_[2] = {nullptr, nullptr};
};

// One cache per thread, so lookups need no lock.
thread_local LayoutCache layouts;

}

CGSize CTTextMeasure(const std::string &text, const CTTextStyle &style, CGFloat width, bool multiLine) {
  PangoLayout *layout = layouts.get(text, style, width, multiLine, false);
  // The logical rectangle covers full line heights and spaces, not just the inked pixels; empty
  // text still measures one line high.
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return CGSizeMake(CGFloat(logical.width) / PANGO_SCALE, CGFloat(logical.height) / PANGO_SCALE);
}

void CTTextDraw(CGContextRef c, const std::string &text, const CTTextStyle &style, CGRect rect,
                bool flipped) {
  if (!c || text.empty() || c->gs.singular) return;
  // Must precede the layout: a negative width would turn wrapping off. An x of 10 with width -50
  // becomes x -40 with width 50.
  rect = CGRectStandardize(rect);
  PangoLayout *layout = layouts.get(text, style, rect.size.width, true, true);
  PangoContext *context = layouts.context(true);
  // Keeps the shadow and clip set below from reaching the caller's later drawing.
  CGContextSaveGState(c);
  if (style.hasShadow) {
    CGColorRef color = CGColorCreateGenericRGB(style.shadowColor[0], style.shadowColor[1],
                                               style.shadowColor[2], style.shadowColor[3]);
    CGContextSetShadowWithColor(c, style.shadowOffset, style.shadowBlur, color);
    CGColorRelease(color);
  }
  CGContextClipToRect(c, rect);
  {
    CGDrawScope scope(c);
    // Two corners, not origin and size: x 10, y 20, 100 wide and 50 high gives 10, 20, 110, 70.
    const double extents[4] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                               rect.origin.y + rect.size.height};
    c->render([&](cairo_t *cr) {
      cairo_new_path(cr);
      if (flipped) {
        cairo_translate(cr, rect.origin.x, rect.origin.y);
      } else {
        // Glyphs stand upright in a y-up space: lay the text out downward from the top.
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        // With y 20 and height 50 the origin sits at 70, and a point 15 down the layout lands at
        // 55.
        cairo_scale(cr, 1, -1);
      }
      cairo_set_source_rgba(cr, style.color[0], style.color[1], style.color[2],
                            style.color[3] * c->gs.alpha);
      // A changed transform or target lays the text out again; the same one
      // reuses the layout.
      pango_cairo_update_context(cr, context);
      // Pango puts the layout's top left corner at the current point, here the translated origin.
      cairo_move_to(cr, 0, 0);
      pango_cairo_show_layout(cr, layout);
    }, extents);
  }
  CGContextRestoreGState(c);
}
