/*
 * Checks that rich text survives the way from RTF to runs, from runs to pixels, and from runs back
 * to RTF. A document is read into runs of text with one style each, and these are compared field
 * by field, drawn into a small bitmap whose pixels are counted, or written out and read again.
 * Malformed input gets the same treatment: plain text must be refused, while cut or absurd RTF
 * must be read without harming later drawing.
 */
#include <CoreText/Private/CTRichText.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../CoreGraphics/PixelProbe.h"

namespace {

CTRichText ReadRTF(const std::string &rtf) {
  CTRichText text;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can't be used in a function that
  // returns a value. On failure the caller goes on with whatever was read, and the source is
  // printed.
  EXPECT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(rtf.data()), rtf.size(), text)) << rtf;
  return text;
}

std::string Plain(const CTRichText &text) {
  std::string all;
  for (const auto &run : text.runs) all += run.text;
  return all;
}

// As a word processor writes it: font and colour tables, an expanded colour
// table to skip, styles switched on and off.
const char *kDocument =
    "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n"
    "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil\\fcharset0 Menlo-Regular;}\n"
    "{\\colortbl;\\red255\\green255\\blue255;\\red255\\green0\\blue0;}\n"
    "{\\*\\expandedcolortbl;;\\csgenericrgb\\c100000\\c0\\c0;}\n"
    "\\pard\\qc\\f0\\fs24 \\cf0 Plain \\b bold\\b0  {\\i italic} \\cf2 red\\cf0 \\par\n"
    "\\f1\\fs48 Big caf\\'e9 \\u8364 ? \\{braces\\}\\line end}";

TEST(CTRichText, ReadsRunsFontsColoursAndEscapes) {
  const CTRichText text = ReadRTF(kDocument);
  EXPECT_EQ(Plain(text), "Plain bold italic red\nBig caf\xC3\xA9 \xE2\x82\xAC {braces}\nend");
  EXPECT_EQ(text.alignment, CTTextAlignment::Center);
  // Stops the test here if runs are missing, because the lines below index the first two directly.
  ASSERT_GE(text.runs.size(), 5u);
  EXPECT_EQ(text.runs[0].text, "Plain ");
  EXPECT_FALSE(text.runs[0].bold);
  EXPECT_EQ(text.runs[0].family, "Helvetica");
  // RTF gives sizes in half points, so \fs24 is 12 points and \fs48 further down is 24.
  EXPECT_EQ(text.runs[0].size, 12);
  EXPECT_EQ(text.runs[1].text, "bold");
  EXPECT_TRUE(text.runs[1].bold);
  bool sawItalic = false, sawRed = false, sawBig = false;
  for (const auto &run : text.runs) {
    sawItalic = sawItalic || (run.italic && run.text == "italic");
    // The colour table opens with an empty entry, number 0, so white is 1 and red is 2, the one
    // \cf2 picks. The text is compared by its start, which leaves room for a trailing space or
    // newline in the run.
    sawRed = sawRed || (run.hasColor && run.color[0] == 1 && run.color[1] == 0 && run.text.find("red") == 0);
    sawBig = sawBig || (run.family == "Menlo-Regular" && run.size == 24 && run.text.find("Big") == 0);
  }
  EXPECT_TRUE(sawItalic);
  EXPECT_TRUE(sawRed);
  EXPECT_TRUE(sawBig);

  CTRichText none;
  const char plain[] = "just text";
  EXPECT_FALSE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(plain), std::strlen(plain), none));
  // Truncated data reads what is there without running past the end.
  const std::string cut = std::string(kDocument).substr(0, 120);
  // 120 bytes end in the middle of the word \colortbl, with both its group and the outer one still
  // open.
  CTRichText partial;
  EXPECT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(cut.data()), cut.size(), partial));
}

TEST(CTRichText, DrawsColouredWrappedTextInsideTheRect) {
  const CTRichText text = ReadRTF("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\fs40\\b WWW WWW WWW WWW}");
  Bitmap b(80, 100);
  // The rectangle covers x from 10 to 69 and y from 10 to 89, in a bitmap that leaves a margin of
  // 10 pixels on each side to catch stray paint. At \fs40, 20 points, the four words are too wide
  // for one line of 60.
  CTRichTextDraw(b.context(), text, CGRectMake(10, 10, 60, 80), false);
  int red = 0, outside = 0, lowest = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 80; ++x) {
      const Pixel p = b.at(x, y);
      // The thresholds take nearly solid red only, so the blended pixels at glyph edges don't
      // count.
      if (p.a > 200 && p.r > 200 && p.g < 60) ++red;
      if (p.a > 0 && (x < 10 || x >= 70 || y < 10 || y >= 90)) ++outside;
      // Rows are visited in rising order, so the last assignment leaves the largest painted y.
      if (p.a > 0) lowest = y;
    }
  EXPECT_GT(red, 50);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(lowest, 40);  // wrapped onto several lines
  // Width 0 measures without wrapping, which gives the height of one line. More than twice that
  // height at width 60 means the text took at least three lines.
  const CGSize wide = CTRichTextMeasure(text, 0), narrow = CTRichTextMeasure(text, 60);
  EXPECT_GT(narrow.height, 2 * wide.height);
}

}

namespace {

int PaintedPixels(const Bitmap &b) { return b.paintedCount(); }

// Draws a short text at 12 points, as every later label does.
int PaintedByTwelvePointText() {
  const CTRichText text = ReadRTF("{\\rtf1\\fs24 Label}");
  Bitmap b(80, 30);
  CTRichTextDraw(b.context(), text, CGRectMake(0, 0, 80, 30), false);
  return PaintedPixels(b);
}

TEST(CTRichText, HugeSizesAndNumbersLeaveLaterTextDrawing) {
  // The same label is painted again after each extreme document. An equal pixel count shows that
  // the huge sizes left nothing behind that changes ordinary text.
  const int before = PaintedByTwelvePointText();
  ASSERT_GT(before, 20);
  for (const char *hostile : {"{\\rtf1\\fs200000 W}", "{\\rtf1\\fs99999999999999999999999 W}",
                              "{\\rtf1\\u99999999999999 W\\fs-5 x}"}) {
    CTRichText text;
    ASSERT_TRUE(CTRichTextReadRTF(reinterpret_cast<const uint8_t *>(hostile), std::strlen(hostile), text));
    // \fs200000 would be 100000 points, and the second document's number fits no integer type;
    // either way the run must end up at 1000 or less.
    for (const auto &run : text.runs) EXPECT_LE(run.size, 1000) << hostile;
    Bitmap b(40, 40);
    CTRichTextDraw(b.context(), text, CGRectMake(0, 0, 40, 40), false);
    EXPECT_EQ(PaintedByTwelvePointText(), before) << hostile;
  }
  // A font asked for at a size beyond any screen draws at the largest size.
  CTFontRef huge = CTFontCreateWithName(CFSTR("DejaVu Sans"), 100000, nullptr);
  EXPECT_EQ(CTFontGetSize(huge), 1000);
  // The limit has to hold on the copying path too, not just when a font is created by name.
  CTFontRef copy = CTFontCreateCopyWithAttributes(huge, 1e300, nullptr, nullptr);
  EXPECT_EQ(CTFontGetSize(copy), 1000);
  CFRelease(copy);
  CFRelease(huge);
}

}

namespace {

// What the writer writes, the reader reads back run for run: styles,
// colours, fonts with characters that would break the table, text that
// needs escapes (braces, backslashes, tabs, paragraphs, characters beyond
// ASCII and beyond the first plane), and the alignment.
TEST(CTRichTextWriter, WhatItWritesReadsBackAsTheSameRuns) {
  CTRichText original;
  original.alignment = CTTextAlignment::Right;
  auto add = [&original](const std::string &text, const std::string &family, CGFloat size, bool bold, bool italic,
                         bool underline, const CGFloat *color) {
    CTRichRun run;
    run.text = text;
    run.family = family;
    run.size = size;
    run.bold = bold, run.italic = italic, run.underline = underline;
    // A null colour leaves hasColor false and the run's default components in place; the
    // comparison below covers those as well.
    if (color) {
      run.hasColor = true;
      for (int i = 0; i < 3; ++i) run.color[i] = color[i];
    }
    original.runs.push_back(run);
  };
  // Teal's 0.5019607843 is 128/255, a value that an 8-bit colour table can hold.
  const CGFloat red[3] = {1, 0, 0}, teal[3] = {0, 0.5019607843, 0.5019607843};
  add("Plain {braces} and \\back\\slash\t", "Helvetica", 12, false, false, false, nullptr);
  add("bold\nnext paragraph ", "Helvetica", 18, true, false, false, red);
  add("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ", "Odd;Name{x}", 9.5, false, true, true, teal);
  add("mono", "DejaVu Sans Mono", 11, true, true, false, red);
  const std::string rtf = CTRichTextWriteRTF(original);
  // Taken as unsigned, because where char is signed a byte such as 0xC3 would be negative and pass
  // the comparison.
  for (unsigned char c : rtf) EXPECT_LT(c, 0x80) << "RTF is ASCII";
  const CTRichText back = ReadRTF(rtf);
  EXPECT_EQ(back.alignment, CTTextAlignment::Right);
  // Neighbouring runs differ in size and style, so none may be merged with the next, and the
  // counts must match before the runs are compared by index.
  ASSERT_EQ(back.runs.size(), original.runs.size()) << rtf;
  for (size_t i = 0; i < back.runs.size(); ++i) {
    const CTRichRun &a = original.runs[i], &b = back.runs[i];
    EXPECT_EQ(b.text, a.text) << i;
    // The third family, "Odd;Name{x}", comes back without its semicolon and braces, which would
    // end the entry or the group in the font table.
    EXPECT_EQ(b.family, i == 2 ? "OddNamex" : a.family) << i;
    EXPECT_EQ(b.size, a.size) << i;
    EXPECT_EQ(b.bold, a.bold) << i;
    EXPECT_EQ(b.italic, a.italic) << i;
    EXPECT_EQ(b.underline, a.underline) << i;
    EXPECT_EQ(b.hasColor, a.hasColor) << i;
    // Half of one 8-bit step is the largest error that rounding a component to 0–255 can cause.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.color[k], a.color[k], 0.5 / 255) << i;
  }
  // Nothing at all still makes a document.
  const CTRichText empty = ReadRTF(CTRichTextWriteRTF(CTRichText()));
  EXPECT_TRUE(empty.runs.empty());
}

}  // namespace
