#pragma once

// Rich text read from RTF: runs of text with their own font, colour and
// underline, laid out and drawn together.

#include <CoreGraphics/CGContext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CTTextLayout.h"

struct CTRichRun {
  std::string text;  // UTF-8
  std::string family = "Helvetica";
  CGFloat size = 12;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool hasColor = false;
  CGFloat color[4] = {0, 0, 0, 1};
};

struct CTRichText {
  std::vector<CTRichRun> runs;
  CTTextAlignment alignment = CTTextAlignment::Natural;
  // The document held pictures or embedded objects, which are not read (and
  // so not written back).
  bool skippedPictures = false;
};

// Reads RTF: text, paragraphs and line breaks, tabs, fonts by the font table,
// sizes, bold, italic, underline, colours by the colour table, alignment of
// the first paragraph, hexadecimal escapes (Windows Latin 1, or Mac Roman for
// \mac and code page 10000) and Unicode escapes with surrogate pairs; field
// results are text; field instructions, pictures, embedded objects and
// unknown destinations are skipped.
// False when the data is not RTF.
bool CTRichTextReadRTF(const uint8_t *bytes, size_t length, CTRichText &text);

// The laid-out size at the width (0 or less: no wrapping).
CGSize CTRichTextMeasure(const CTRichText &text, CGFloat width);

// Draws the text into rect as CTTextDraw does, wrapped at its width and clipped
// to it. The characters of the selected range (UTF-16 positions) get the
// selection's background.
void CTRichTextDraw(CGContextRef context, const CTRichText &text, CGRect rect, bool flipped,
                    long selectionLocation = 0, long selectionLength = 0);

// Writes RTF that CTRichTextReadRTF reads back as the same runs: a font
// table and a colour table of what the runs use, the alignment, and the text
// with "\n" as paragraphs; characters outside ASCII as Unicode escapes with
// a "?" for readers that do not know them.
std::string CTRichTextWriteRTF(const CTRichText &text);
