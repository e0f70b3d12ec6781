/*
 * Writes styled runs as an RTF document in two passes. The first collects the distinct font names
 * and colours into tables; the second writes one group per run that refers to them by index. Both
 * passes must derive names and colours through the same helpers, because the second looks them up
 * by value and counts on finding them. Text leaves as ASCII, with everything beyond it as UTF-16
 * escapes.
 */
#include "Private/CTRichText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The colour table entry of a run's colour in 0 to 255.
struct RGB {
  int r, g, b;
  bool operator==(const RGB &) const = default;
};

// Clamping comes before scaling, so 1.2 gives 255, and 0.5 gives 127.5, rounded to 128. Alpha is
// not carried over.
RGB ToRGB(const CGFloat color[4]) {
  auto channel = [](CGFloat v) { return int(std::lround(std::clamp<CGFloat>(v, 0, 1) * 255)); };
  return {channel(color[0]), channel(color[1]), channel(color[2])};
}

// Font names end at ";" in the table, and braces or backslashes would end
// the group: such characters are left out of the name.
std::string TableName(const std::string &family) {
  std::string name;
  for (char c : family)
    if (c != ';' && c != '{' && c != '}' && c != '\\') name += c;
  return name.empty() ? std::string("Helvetica") : name;
}

// Decodes one UTF-8 character at i, moving i past it; U+FFFD for a bad byte.
uint32_t NextCharacter(const std::string &s, size_t &i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
  // byte matches no pattern and gets 0.
  int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + size_t(length) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t value = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + size_t(k)) & 0xC0) != 0x80) {
      // Only the lead byte is passed over, so a valid character right after a broken sequence is
      // still decoded.
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(i + size_t(k)) & 0x3F);
  }
  i += size_t(length);
  return value;
}

void AppendUnicode(std::string &out, uint32_t unit) {
  // \u takes a signed 16-bit number.
  const int value = unit > 0x7FFF ? int(unit) - 0x10000 : int(unit);
  out += "\\u" + std::to_string(value) + "?";
}

void AppendText(std::string &out, const std::string &text) {
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = NextCharacter(text, i);
    if (c == '\n') {
      out += "\\par\n";
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else if (c == '\r') {
      // Dropped so that CR LF makes one paragraph, not two.
      continue;
    } else if (c < 0x20) {
      continue;  // other control characters have no place in RTF text
    } else if (c < 0x80) {
      out += char(c);
    } else if (c < 0x10000) {
      AppendUnicode(out, c);
    } else {
      // U+1F600 leaves v = 0xF600, giving the pair 0xD83D and 0xDE00.
      const uint32_t v = c - 0x10000;
      AppendUnicode(out, 0xD800 + (v >> 10));
      AppendUnicode(out, 0xDC00 + (v & 0x3FF));
    }
  }
}

}  // namespace

std::string CTRichTextWriteRTF(const CTRichText &text) {
  std::vector<std::string> fonts;
  std::vector<RGB> colors;
  for (const CTRichRun &run : text.runs) {
    const std::string name = TableName(run.family);
    if (std::find(fonts.begin(), fonts.end(), name) == fonts.end()) fonts.push_back(name);
    if (run.hasColor) {
      const RGB rgb = ToRGB(run.color);
      if (std::find(colors.begin(), colors.end(), rgb) == colors.end()) colors.push_back(rgb);
    }
  }
  // \deff0 names font 0, so the table needs an entry even without runs.
  if (fonts.empty()) fonts.push_back("Helvetica");
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) out += "\\f" + std::to_string(i) + "\\fnil " + fonts[i] + ";";
  out += "}\n";
  if (!colors.empty()) {
    // Entry 0 is the automatic colour.
    out += "{\\colortbl;";
    for (const RGB &c : colors)
      out += "\\red" + std::to_string(c.r) + "\\green" + std::to_string(c.g) + "\\blue" + std::to_string(c.b) + ";";
    out += "}\n";
  }
  switch (text.alignment) {
    case CTTextAlignment::Center: out += "\\qc"; break;
    case CTTextAlignment::Right: out += "\\qr"; break;
    case CTTextAlignment::Justified: out += "\\qj"; break;
    default: out += "\\ql"; break;
  }
  out += "\n";
  for (const CTRichRun &run : text.runs) {
    const std::string name = TableName(run.family);
    const size_t font = size_t(std::find(fonts.begin(), fonts.end(), name) - fonts.begin());
    size_t color = 0;
    // The + 1 skips the automatic entry; runs without a colour stay at 0.
    if (run.hasColor) color = size_t(std::find(colors.begin(), colors.end(), ToRGB(run.color)) - colors.begin()) + 1;
    // \fs counts half points: size 10.5 gives 21.
    const long halfPoints = std::max(1L, std::lround(run.size * 2));
    out += "{\\f" + std::to_string(font) + "\\fs" + std::to_string(halfPoints) + "\\cf" + std::to_string(color);
    out += run.bold ? "\\b" : "\\b0";
    out += run.italic ? "\\i" : "\\i0";
    out += run.underline ? "\\ul" : "\\ulnone";
    // Ends the last control word; otherwise text starting with a letter or digit would be read as
    // part of it.
    out += " ";
    AppendText(out, run.text);
    out += "}";
  }
  out += "}\n";
  return out;
}
