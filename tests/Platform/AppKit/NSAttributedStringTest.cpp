/*
 * Follows rich text from RTF bytes to pixels: the plain text read out of a document, the size of a
 * string whose parts differ in font, and the drawing of those parts into a small bitmap. Mixed
 * strings are made by giving the whole text one set of attributes and then overwriting a range, so
 * expected widths and colours follow from where that range starts and ends. The drawing tests make
 * the bitmap the current graphics context, draw, clear the current context again and then count
 * pixels by colour and position.
 */
#include <AppKit/AppKit.h>
#include <AppKit/NSAttributedString.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "../CoreGraphics/PixelProbe.h"

namespace {

// A refused document becomes "(nil)", which keeps it apart from a document that was read but holds
// no text. The characters are copied into a std::string before the release, because the C string
// belongs to the document's own string.
std::string TextOfRTF(const std::string &rtf) {
  NSAttributedString *document = NSAttributedString::allocInitWithRTF(NSData::dataWithBytesLength(rtf.data(), rtf.size()));
  if (!document) return "(nil)";
  std::string text = document->string()->UTF8String();
  document->release();
  return text;
}

TEST(RTFReaderTest, TextOfDocumentsTable) {
  const struct {
    std::string rtf, text;
  } cases[] = {
      {"{\\rtf1\\ansi Hello}", "Hello"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\cf1 Red\\par Two}",
       "Red\nTwo"},
      {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93quoted\\'94}", "café “quoted”"},
      {"{\\rtf1\\mac caf\\'8e}", "café"},
      {"{\\rtf1 \\uc1\\u8364?5 and \\u-10179?\\u-8704?}", "€5 and 😀"},
      {"{\\rtf1 a\\tab b\\line c\\{d\\}\\\\e}", "a\tb\nc{d}\\e"},
      {"{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}Body{\\*\\unknown skipped}}", "Body"},
      {"{\\rtf1 Split\nacross\r\nlines}", "Splitacrosslines"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} text}", "link text"},
      {"{\\rtf1 unclosed {\\b bold", "unclosed bold"},
      {"plain text", "(nil)"},
  };
  for (const auto &c : cases) EXPECT_EQ(TextOfRTF(c.rtf), c.text) << c.rtf;
}

TEST(NSAttributedStringTest, RunsAreMeasuredOneAfterAnother) {
  NSFont *small = NSFont::systemFontOfSize(10);
  NSFont *large = NSFont::systemFontOfSize(30);
  NSString *text = NSSTR("small LARGE");
  NSAttributedString *string = NSAttributedString::allocInitWithStringAttributes(
      text, NSDictionary::dictionaryWithObjectForKey(small, NSFontAttributeName));
  const CGSize before = string->size();
  // "small " takes indexes 0 to 5 and "LARGE" 6 to 10, so the space stays in the small font.
  string->setAttributesRange(NSDictionary::dictionaryWithObjectForKey(large, NSFontAttributeName), NSMakeRange(6, 5));
  NSRange run;
  // Index 7 lies inside the run, so the effective range has to reach back to 6 and not start at
  // the index asked for.
  EXPECT_EQ(string->attributesAtIndexEffectiveRange(7, &run)->objectForKey(NSFontAttributeName), large);
  EXPECT_EQ(run.location, 6u);
  EXPECT_EQ(run.length, 5u);
  string->attributesAtIndexEffectiveRange(0, &run);
  EXPECT_EQ(run.length, 6u);
  const CGSize after = string->size();
  const CGSize smallPart = NSStringDrawing::sizeWithAttributes(
      NSSTR("small "), NSDictionary::dictionaryWithObjectForKey(small, NSFontAttributeName));
  const CGSize largePart = NSStringDrawing::sizeWithAttributes(
      NSSTR("LARGE"), NSDictionary::dictionaryWithObjectForKey(large, NSFontAttributeName));
  // The sum holds only if the trailing space of "small " counts in its width.
  EXPECT_DOUBLE_EQ(after.width, smallPart.width + largePart.width);
  EXPECT_DOUBLE_EQ(after.height, largePart.height);
  EXPECT_GT(after.width, before.width);
  string->release();
}

// Attributes of a drawing test's run: the font and the colour.
NSDictionary *DrawnRunAttributes(NSFont *font, NSColor *color) {
  NSMutableDictionary *values = NSMutableDictionary::dictionary();
  values->setObjectForKey(font, NSFontAttributeName);
  values->setObjectForKey(color, NSForegroundColorAttributeName);
  return values;
}

// Each run is drawn with its own attributes, one after the other on the line.
TEST(NSAttributedStringTest, RunsAreDrawnInTheirOwnColours) {
  NSAutoreleasePool pool;
  NSFont *font = NSFont::boldSystemFontOfSize(14);
  NSAttributedString *string = NSAttributedString::allocInitWithStringAttributes(NSSTR("MMMM"), DrawnRunAttributes(font, NSColor::redColor()));
  // Two red letters and two blue ones in the same font are equally wide, so the colours meet at
  // half the string's width.
  string->setAttributesRange(DrawnRunAttributes(font, NSColor::blueColor()), NSMakeRange(2, 2));
  Bitmap b(120, 30);
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(b.context(), false));
  string->drawAtPoint(CGPointMake(2, 5));
  // The context wraps the local bitmap, so it must not stay current once the test returns.
  NSGraphicsContext::setCurrentContext(nullptr);
  const int middle = 2 + static_cast<int>(string->size().width / 2);
  int redLeft = 0, redRight = 0, blueLeft = 0, blueRight = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      // Only pixels of the full colour count; blended glyph edges match neither and cannot upset
      // the zero checks.
      if (b.at(x, y) == kRed) (x < middle ? redLeft : redRight)++;
      if (b.at(x, y) == kBlue) (x < middle ? blueLeft : blueRight)++;
    }
  EXPECT_GT(redLeft, 10);
  EXPECT_GT(blueRight, 10);
  EXPECT_EQ(redRight, 0);
  EXPECT_EQ(blueLeft, 0);
  string->release();
}

// Without line fragment origin the rectangle's origin is the baseline's
// start: in a flipped context the line stands above it, run after run, and
// nothing is drawn past the rectangle's width.
TEST(NSAttributedStringTest, OneLineStandsOnTheRectanglesOriginAndIsCutAtItsWidth) {
  NSAutoreleasePool pool;
  NSFont *font = NSFont::boldSystemFontOfSize(14);
  NSAttributedString *string = NSAttributedString::allocInitWithStringAttributes(NSSTR("MMMMMMMM"), DrawnRunAttributes(font, NSColor::redColor()));
  string->setAttributesRange(DrawnRunAttributes(font, NSColor::blueColor()), NSMakeRange(2, 2));
  // Three quarters of eight equal letters is about six, so the cut falls well past the blue run at
  // letters 2 and 3.
  const int baseline = 30, cut = 2 + static_cast<int>(string->size().width * 3 / 4);
  Bitmap b(200, 50);
  // y down from the top, as a flipped view has it.
  CGContextTranslateCTM(b.context(), 0, 50);
  // Together with the translation this maps y to 50 - y, so y in the drawing matches the row
  // number counted below.
  CGContextScaleCTM(b.context(), 1, -1);
  NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(b.context(), true));
  // The rectangle spans y 30 to 34 while the text is expected above 30, so its height does not
  // bound the line.
  string->drawWithRectOptions(CGRectMake(2, baseline, cut - 2, 4), 0);
  NSGraphicsContext::setCurrentContext(nullptr);
  int above = 0, below = 0, past = 0, blue = 0, top = b.height();
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      // Here faint edge pixels count too, so even a blended mark below the baseline or past the
      // cut fails the test.
      if (b.at(x, y).a == 0) continue;
      (y <= baseline ? above : below)++;
      past += x > cut;
      blue += b.at(x, y) == kBlue;
      top = std::min(top, y);
    }
  EXPECT_GT(above, 100);
  EXPECT_EQ(below, 0) << "capitals end on the baseline";
  // One row of slack covers rounding. An empty bitmap would pass this check, as top starts at the
  // height; the count above the baseline rules that out.
  EXPECT_GE(top, baseline - static_cast<int>(font->ascender()) - 1);
  EXPECT_EQ(past, 0) << "cut at the rectangle's width";
  EXPECT_GT(blue, 10) << "the second run in its own colour";
  string->release();
}

}  // namespace
