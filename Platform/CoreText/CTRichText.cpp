/*
 * Reads RTF into runs of equally formatted text, and measures and draws such runs with Pango. The
 * reader goes over the bytes once, keeping a stack of group states; each character passes through
 * text(), which resolves font and color from the tables read so far and extends the last run or
 * starts a new one. The tables therefore have to come before the text that uses them. Measuring
 * and drawing build their layout with the same function, each for one call.
 */
#include "Private/CTRichText.h"

#include <CoreFoundation/CFStringStd.h>
#include <CoreGraphics/Private/CGInternal.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Private/CTFontPrivate.h"

namespace {

// Small enough for the int fields that control() stores parameters in.
constexpr long kMaxParameter = 1L << 30;

// Windows Latin 1 bytes 0x80 to 0x9F; the rest of the upper half is Latin 1.
constexpr uint16_t kCP1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};


// The formatting that an opening brace saves and its closing brace brings back. Sizes are in half
// points, so 24 means 12 points. kind says where the plain characters of the group go.
struct GroupState {
  int font = 0;
  int halfPoints = 24;
  bool bold = false, italic = false, underline = false;
  int color = 0;
  int unicodeSkip = 1;
  enum class Kind { Text, Skip, FontTable, ColorTable } kind = Kind::Text;
};

// Points into the caller's bytes and writes to the caller's CTRichText, so both must outlive it.
// One reader serves one read().
class RTFReader {
 public:
  RTFReader(const uint8_t *bytes, size_t length, CTRichText &out) : p_(bytes), end_(bytes + length), out_(out) {}

  bool read() {
    // The signature is only looked at, not consumed: the loop starts at the brace itself, which
    // pushes the default state, and \rtf then passes as a word that control() does not know.
    if (end_ - p_ < 5 || std::memcmp(p_, "{\\rtf", 5) != 0) return false;
    std::vector<GroupState> stack;
    GroupState state;
    bool firstParagraph = true;
    int skipChars = 0;
    while (p_ < end_) {
      const uint8_t c = *p_++;
      if (c == '{') {
        stack.push_back(state);
        // A group inside the font table starts a new entry, free of what was collected before it.
        if (state.kind == GroupState::Kind::FontTable) fontEntry_.clear(), fontNumber_ = -1;
      } else if (c == '}') {
        // Adds an entry that ended without a semicolon. After one that had its semicolon the
        // number is already -1, and nothing is added twice.
        if (state.kind == GroupState::Kind::FontTable) finishFont();
        // A closing brace too many ends the reading; the text up to there is kept.
        if (stack.empty()) break;
        // This also restores kind, which is how a table or a skipped group comes to its end.
        state = stack.back();
        stack.pop_back();
      } else if (c == '\\') {
        if (p_ >= end_) break;
        const uint8_t next = *p_;
        if (next == '\'') {
          ++p_;
          const int byte = hex();
          if (skipChars > 0) {
            --skipChars;
          } else if (byte >= 0) {
            text(state, fromCodePage(uint8_t(byte)));
          }
        } else if (!std::isalpha(next)) {
          ++p_;
          // \* marks a group that a reader may ignore when it does not know it, so its text is
          // left out.
          if (next == '*') {
            state.kind = GroupState::Kind::Skip;
          } else if (next == '~') {
            text(state, 0xA0);
          } else if (next == '_') {
            text(state, 0x2011);
          } else if (next == '\n' || next == '\r') {
            // A backslash before a line break is a paragraph break, while a bare line break in the
            // file is dropped further down.
            text(state, '\n');
          } else if (next == '\\' || next == '{' || next == '}') {
            text(state, next);
          }
        } else {
          std::string word;
          while (p_ < end_ && std::isalpha(*p_)) word += char(*p_++);
          bool hasNumber = false;
          long number = 0;
          bool negative = false;
          if (p_ < end_ && *p_ == '-') negative = true, ++p_;
          // Parameters are small; longer digit runs saturate instead of overflowing.
          while (p_ < end_ && std::isdigit(*p_)) {
            hasNumber = true;
            number = std::min(number * 10 + (*p_++ - '0'), kMaxParameter);
          }
          if (negative) number = -number;
          // One space after a control word belongs to the word. Of two spaces after \b, the second
          // is text.
          if (p_ < end_ && *p_ == ' ') ++p_;
          control(state, word, hasNumber, number, firstParagraph, skipChars);
        }
      } else if (c == '\r' || c == '\n') {
        // Line breaks only lay out the file, so they are neither text nor counted as fallback
        // characters.
        continue;
      } else if (skipChars > 0) {
        --skipChars;
      } else {
        if (state.kind == GroupState::Kind::FontTable) {
          fontChar(c);
        } else if (state.kind == GroupState::Kind::ColorTable) {
          if (c == ';') finishColor();
        } else if (state.kind == GroupState::Kind::Text) {
          text(state, fromCodePage(c));
        }
      }
    }
    // Input that breaks off in the middle still succeeds with what was read; only a missing
    // signature fails.
    return true;
  }

 private:
  // A byte of the document's code page: Windows Latin 1 in ANSI RTF, Mac
  // Roman for \mac and code page 10000.
  uint32_t fromCodePage(uint8_t byte) const {
    if (byte < 0x80) return byte;
    // From 0xA0 on, Latin 1 bytes equal their Unicode values, so 0xE9 is U+00E9.
    if (!macRoman_) return byte < 0xA0 ? kCP1252High[byte - 0x80] : uint32_t(byte);
    CFStringRef one = CFStringCreateWithBytes(nullptr, &byte, 1, kCFStringEncodingMacRoman, false);
    if (!one) return 0xFFFD;
    const uint32_t c = CFStringGetLength(one) ? CFStringGetCharacterAtIndex(one, 0) : 0xFFFD;
    CFRelease(one);
    return c;
  }

  // Reads two digits, the high one first: e9 gives 14 * 16 + 9 = 233. At anything else it returns
  // -1 and leaves that byte for the main loop.
  int hex() {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
      if (p_ >= end_ || !std::isxdigit(*p_)) return -1;
      const char d = char(*p_++);
      value = value * 16 + (std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
    }
    return value;
  }

  void control(GroupState &state, const std::string &w, bool hasNumber, long n, bool &firstParagraph,
               int &skipChars) {
    // The tables come first because they give words another meaning: \f numbers an entry in the
    // font table but selects a font in text. Words a table does not use are ignored there.
    if (state.kind == GroupState::Kind::ColorTable) {
      if (w == "red") red_ = int(n);
      else if (w == "green") green_ = int(n);
      else if (w == "blue") blue_ = int(n);
      return;
    }
    if (state.kind == GroupState::Kind::FontTable) {
      if (w == "f") fontNumber_ = int(n);
      return;
    }
    if (w == "mac" || (w == "ansicpg" && hasNumber)) {
      macRoman_ = w == "mac" || n == 10000;
    } else if (w == "ansi") {
      macRoman_ = false;
    } else if (w == "fonttbl") {
      state.kind = GroupState::Kind::FontTable;
      fontEntry_.clear(), fontNumber_ = -1;
    } else if (w == "colortbl") {
      state.kind = GroupState::Kind::ColorTable;
      colors_.clear();
      // -1 stands for a component not given, which finishColor() needs to tell an automatic color
      // from black.
      red_ = green_ = blue_ = -1;
    } else if (w == "pict" || w == "object" || w == "NeXTGraphic") {
      // Tells the caller that the result lacks something the document had.
      out_.skippedPictures = true;
      state.kind = GroupState::Kind::Skip;
    } else if (w == "stylesheet" || w == "info" || w == "header" || w == "footer" || w == "listtable" ||
               w == "listoverridetable" || w == "expandedcolortbl" || w == "fldinst") {
      state.kind = GroupState::Kind::Skip;
    } else if (state.kind != GroupState::Kind::Text) {
      // Everything below formats or adds text, so it has no effect in a skipped group.
      return;
    } else if (w == "par" || w == "line") {
      // \line breaks the line but stays in the paragraph, so an alignment word after it still
      // counts.
      if (w == "par") firstParagraph = false;
      text(state, '\n');
    } else if (w == "tab") {
      text(state, '\t');
    } else if (w == "emdash") {
      text(state, 0x2014);
    } else if (w == "endash") {
      text(state, 0x2013);
    } else if (w == "bullet") {
      text(state, 0x2022);
    } else if (w == "u" && hasNumber && n >= -32768 && n <= 65535) {
      // The parameter is a signed 16-bit number, so units from 0x8000 up are written as negatives:
      // -10179 becomes 55357, which is 0xD83D.
      text(state, uint32_t(n < 0 ? n + 65536 : n));
      skipChars = state.unicodeSkip;
    } else if (w == "uc") {
      state.unicodeSkip = int(n);
    } else if (w == "b") {
      state.bold = !hasNumber || n != 0;
    } else if (w == "i") {
      state.italic = !hasNumber || n != 0;
    } else if (w == "ul") {
      state.underline = !hasNumber || n != 0;
    } else if (w == "ulnone") {
      state.underline = false;
    } else if (w == "f") {
      state.font = int(n);
    } else if (w == "fs") {
      // The cap is doubled because the value is in half points. \fs without a positive number
      // gives 12 points.
      state.halfPoints = n > 0 ? int(std::min<long>(n, long(2 * cttext::kMaxFontSize))) : 24;
    } else if (w == "cf") {
      state.color = int(n);
    } else if (w == "plain") {
      state.bold = state.italic = state.underline = false;
      state.halfPoints = 24;
      state.font = 0;
    } else if (firstParagraph && (w == "qc" || w == "qr" || w == "ql" || w == "qj")) {
      // The result has a single alignment for all its text, taken from the first paragraph; the
      // last such word before the first \par wins.
      out_.alignment = w == "qc"   ? CTTextAlignment::Center
                       : w == "qr" ? CTTextAlignment::Right
                       : w == "qj" ? CTTextAlignment::Justified
                                   : CTTextAlignment::Left;
    }
  }

  void fontChar(uint8_t c) {
    if (c == ';') {
      finishFont();
    } else {
      fontEntry_ += char(c);
    }
  }

  // Called at the semicolon and again at the closing brace, so it resets the entry each time. An
  // entry without a number or a name is dropped.
  void finishFont() {
    if (fontNumber_ >= 0) {
      std::string name = fontEntry_;
      while (!name.empty() && name.front() == ' ') name.erase(name.begin());
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (!name.empty()) fonts_.push_back({fontNumber_, name});
    }
    fontEntry_.clear();
    fontNumber_ = -1;
  }

  void finishColor() {
    Color color;
    // A color table usually opens with a bare semicolon. That makes entry 0 automatic, and \cf1
    // selects the first color that is spelled out.
    color.automatic = red_ < 0 && green_ < 0 && blue_ < 0;
    color.rgb[0] = std::max(red_, 0) / 255.0;
    color.rgb[1] = std::max(green_, 0) / 255.0;
    color.rgb[2] = std::max(blue_, 0) / 255.0;
    colors_.push_back(color);
    red_ = green_ = blue_ = -1;
  }

  void text(const GroupState &state, uint32_t c) {
    if (state.kind != GroupState::Kind::Text) return;
    // \uN gives UTF-16 units: a pair of surrogates is one character.
    if (c >= 0xD800 && c < 0xDC00) {
      highSurrogate_ = c;
      return;
    }
    if (c >= 0xDC00 && c < 0xE000) {
      if (!highSurrogate_) return;
      // For 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00);
    }
    highSurrogate_ = 0;
    CTRichRun run;
    run.size = state.halfPoints / 2.0;
    run.bold = state.bold;
    run.italic = state.italic;
    run.underline = state.underline;
    // The search runs to the end, so the last of several entries with the same number wins. An
    // unknown number leaves the run's default family.
    for (const auto &[number, name] : fonts_)
      if (number == state.font) run.family = name;
    // Index 0, an index past the table and an automatic entry leave the run without a color, and
    // drawing then uses its black.
    if (state.color > 0 && size_t(state.color) < colors_.size() && !colors_[size_t(state.color)].automatic) {
      run.hasColor = true;
      for (int i = 0; i < 3; ++i) run.color[i] = colors_[size_t(state.color)].rgb[i];
    }
    auto &runs = out_.runs;
    // Joining equal neighbors keeps a run from being made for each character.
    const bool same = !runs.empty() && runs.back().family == run.family && runs.back().size == run.size &&
                      runs.back().bold == run.bold && runs.back().italic == run.italic &&
                      runs.back().underline == run.underline && runs.back().hasColor == run.hasColor &&
                      std::memcmp(runs.back().color, run.color, sizeof run.color) == 0;
    if (!same) runs.push_back(run);
    CFAppendUTF8(runs.back().text, c);
  }

  struct Color {
    bool automatic = true;
    CGFloat rgb[3] = {0, 0, 0};
  };

  // The next unread byte, moved on by both read() and hex().
  const uint8_t *p_;
  const uint8_t *end_;
  CTRichText &out_;
  std::vector<std::pair<int, std::string>> fonts_;
  std::string fontEntry_;
  int fontNumber_ = -1;
  std::vector<Color> colors_;
  bool macRoman_ = false;
  // 0 when no first half of a pair is waiting.
  uint32_t highSurrogate_ = 0;
  int red_ = -1, green_ = -1, blue_ = -1;
};

// Joins the runs into one string and attaches their formatting by range. The caller owns the
// layout. A width of 0 or less means no wrapping, so lines end only at the breaks in the text.
PangoLayout *MakeRichLayout(PangoContext *context, const CTRichText &text, CGFloat width) {
  std::string all;
  PangoAttrList *attributes = pango_attr_list_new();
  for (const CTRichRun &run : text.runs) {
    const guint start = guint(all.size());
    all += run.text;
    const guint end = guint(all.size());
    PangoFontDescription *font = pango_font_description_new();
    pango_font_description_set_family(font, run.family.c_str());
    pango_font_description_set_absolute_size(font, run.size * PANGO_SCALE);
    pango_font_description_set_weight(font, run.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, run.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Attribute ranges count UTF-8 bytes, which is why start and end are taken from the size of
    // the joined string. The list takes over the attribute, so it is not freed here.
    auto add = [&](PangoAttribute *a) {
      a->start_index = start;
      a->end_index = end;
      pango_attr_list_insert(attributes, a);
    };
    add(pango_attr_font_desc_new(font));
    // The attribute holds its own copy of the description.
    pango_font_description_free(font);
    if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (run.hasColor)
      add(pango_attr_foreground_new(guint16(run.color[0] * 65535), guint16(run.color[1] * 65535),
                                    guint16(run.color[2] * 65535)));
  }
  PangoLayout *layout = pango_layout_new(context);
  pango_layout_set_text(layout, all.c_str(), int(all.size()));
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  if (width > 0) {
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    // Breaks between words, and inside a word only when it does not fit on a line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  switch (text.alignment) {
    case CTTextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case CTTextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case CTTextAlignment::Justified: pango_layout_set_justify(layout, true); break;
    default: break;
  }
  return layout;
}

// The byte index in UTF-8 of a UTF-16 position.
int ByteIndexOf(const char *utf8, int bytes, long utf16) {
  // The first byte of a character tells its length. Four-byte characters take two UTF-16 units,
  // the others one: in "é😀x" position 3 is byte 2 + 4 = 6. A position between the two units of a
  // pair moves on to the end of that character.
  int i = 0;
  long units = 0;
  while (i < bytes && units < utf16) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  // A position past the end gives the end of the text.
  return std::min(i, bytes);
}

}

bool CTRichTextReadRTF(const uint8_t *bytes, size_t length, CTRichText &text) {
  // Cleared first, so a failed read leaves an empty text instead of the previous one.
  text = CTRichText();
  if (!bytes) return false;
  return RTFReader(bytes, length, text).read();
}

CGSize CTRichTextMeasure(const CTRichText &text, CGFloat width) {
  PangoContext *context = cttext::CreateContext();
  PangoLayout *layout = MakeRichLayout(context, text, width);
  PangoRectangle logical;
  // The logical rectangle covers the full line heights, not just the inked part of the glyphs.
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  g_object_unref(context);
  return CGSizeMake(CGFloat(logical.width) / PANGO_SCALE, CGFloat(logical.height) / PANGO_SCALE);
}

void CTRichTextDraw(CGContextRef c, const CTRichText &text, CGRect rect, bool flipped,
                    long selectionLocation, long selectionLength) {
  if (!c || text.runs.empty() || c->gs.singular) return;
  // Makes a negative width or height positive, since the clip, the layout width and the origin
  // below all build on the rectangle.
  rect = CGRectStandardize(rect);
  PangoContext *context = cttext::CreateContext();
  PangoLayout *layout = MakeRichLayout(context, text, rect.size.width);
  CGContextSaveGState(c);
  CGContextClipToRect(c, rect);
  {
    CGDrawScope scope(c);
    const double extents[4] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                               rect.origin.y + rect.size.height};
    c->render([&](cairo_t *cr) {
      cairo_new_path(cr);
      // Pango counts y downward from the top of the text. In a flipped context that is the
      // rectangle's origin; otherwise the origin moves to the upper edge and y is mirrored. With y
      // 10 and height 100, a layout y of 20 lands at 110 - 20 = 90.
      if (flipped) {
        cairo_translate(cr, rect.origin.x, rect.origin.y);
      } else {
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        cairo_scale(cr, 1, -1);
      }
      // Selection and text are drawn opaque into a group, and the alpha is applied once to the
      // whole. Applied to each, it would let the grey show through the letters.
      cairo_push_group(cr);
      if (selectionLength > 0) {
        // The selection of a text view without the focus: light grey behind the characters.
        const char *utf8 = pango_layout_get_text(layout);
        const int bytes = int(std::strlen(utf8));
        const int from = ByteIndexOf(utf8, bytes, selectionLocation);
        const int to = ByteIndexOf(utf8, bytes, selectionLocation + selectionLength);
        cairo_set_source_rgba(cr, 0.85, 0.85, 0.85, 1);
        // Steps by whole characters and collects their boxes in one path, so a selection over
        // several lines is filled in one go.
        for (int i = from; i < to; i = g_utf8_next_char(utf8 + i) - utf8) {
          PangoRectangle box;
          pango_layout_index_to_pos(layout, i, &box);
          cairo_rectangle(cr, double(box.x) / PANGO_SCALE, double(box.y) / PANGO_SCALE,
                          double(box.width) / PANGO_SCALE, double(box.height) / PANGO_SCALE);
        }
        cairo_fill(cr);
      }
      // Sets the color for runs without one of their own, and replaces the grey of the selection.
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      // The context takes over the transformation and font options of the target. The layout has
      // to be told, or it would go on with the lines it computed before.
      pango_cairo_update_context(cr, context);
      pango_layout_context_changed(layout);
      cairo_move_to(cr, 0, 0);
      pango_cairo_show_layout(cr, layout);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, c->gs.alpha);
    }, extents);
  }
  // Also undoes the clip to the rectangle.
  CGContextRestoreGState(c);
  g_object_unref(layout);
  g_object_unref(context);
}
