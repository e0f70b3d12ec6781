#include "Private/CTTextLayout.h"

#include <CoreGraphics/Private/CGInternal.h>
#include <pango/pangocairo.h>

#include "Private/CTFontPrivate.h"

namespace {

CTFontRef DefaultFont() {
  static CTFontRef font = CTFontCreateUIFontForLanguage(kCTFontUIFontSystem, 12, nullptr);
  return font;
}

PangoLayout *MakeLayout(PangoContext *context, const std::string &text, const CTTextStyle &style,
                        CGFloat width, bool multiLine) {
  PangoLayout *layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.c_str(), int(text.size()));
  const CTFontRef font = style.font ? style.font : DefaultFont();
  pango_layout_set_font_description(layout, font->description);
  if (!multiLine) {
    pango_layout_set_single_paragraph_mode(layout, true);
    return layout;
  }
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

}

CGSize CTTextMeasure(const std::string &text, const CTTextStyle &style, CGFloat width, bool multiLine) {
  PangoContext *context = cttext::CreateContext();
  PangoLayout *layout = MakeLayout(context, text, style, width, multiLine);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  g_object_unref(context);
  return CGSizeMake(CGFloat(logical.width) / PANGO_SCALE, CGFloat(logical.height) / PANGO_SCALE);
}

void CTTextDraw(CGContextRef c, const std::string &text, const CTTextStyle &style, CGRect rect,
                bool flipped) {
  if (!c || text.empty() || c->gs.singular) return;
  rect = CGRectStandardize(rect);
  PangoContext *context = cttext::CreateContext();
  PangoLayout *layout = MakeLayout(context, text, style, rect.size.width, true);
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
    const double extents[4] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                               rect.origin.y + rect.size.height};
    c->render([&](cairo_t *cr) {
      cairo_new_path(cr);
      if (flipped) {
        cairo_translate(cr, rect.origin.x, rect.origin.y);
      } else {
        // Glyphs stand upright in a y-up space: lay the text out downward from the top.
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        cairo_scale(cr, 1, -1);
      }
      cairo_set_source_rgba(cr, style.color[0], style.color[1], style.color[2],
                            style.color[3] * c->gs.alpha);
      pango_cairo_update_context(cr, context);
      pango_layout_context_changed(layout);
      cairo_move_to(cr, 0, 0);
      pango_cairo_show_layout(cr, layout);
    }, extents);
  }
  CGContextRestoreGState(c);
  g_object_unref(layout);
  g_object_unref(context);
}
