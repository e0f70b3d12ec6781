// Conversions between short strings and platform strings: UTF-8 both ways,
// Mac Roman only for bytes that are not UTF-8, cuts on character boundaries.
#include <gtest/gtest.h>

#include "PascalStringUtilities.h"
#include "StringTestSupport.h"

using namespace PascalStringUtilities;
using namespace stringtest;

namespace {

// Holds one text written out in both encodings, so a conversion is compared with a literal and not
// with the result of the opposite conversion.
struct TextCase {
  const char *name;
  std::string utf8;
  std::u16string utf16;
};

const TextCase kTexts[] = {
    {"ascii", "Docks and workspaces", u"Docks and workspaces"},
    {"latin", "Grüße, café déjà vu", u"Grüße, café déjà vu"},
    {"greek", "Καλημέρα κόσμε", u"Καλημέρα κόσμε"},
    {"cjk", "日本語のテキスト 和 中文", u"日本語のテキスト 和 中文"},
    {"emoji", "👍🏽 party 🎉!", u"👍🏽 party 🎉!"},
    {"empty", "", u""},
};

TEST(PascalStringConversion, NonLatinTextSurvivesBothWays) {
  for (const TextCase &c : kTexts) {
    SCOPED_TRACE(c.name);
    const ShortString s(c.utf8);
    // The constant is not released, in contrast to the strings from NewUtf16 and
    // initWithPascalString, which belong to the test.
    CFStringRef constant = PascalStringUtilities::CFSTR(s);
    EXPECT_EQ(Utf16(constant), c.utf16);

    CFStringRef platform = NewUtf16(c.utf16);
    EXPECT_EQ(PCFSTR(platform), c.utf8);
    EXPECT_EQ(NSStringPascalUtilities::pascalString(platform), c.utf8);
    CFRelease(platform);

    CFStringRef owned = NSStringPascalUtilities::initWithPascalString(s);
    EXPECT_EQ(Utf16(owned), c.utf16);
    CFRelease(owned);
  }
}

TEST(PascalStringConversion, ConstantStringsAreInterned) {
  // The two strings are separate objects built in different ways, so equal pointers below show
  // that the lookup goes by content.
  const ShortString a("Καλημέρα"), b(std::string("Καλημέρα"));
  EXPECT_EQ(PascalStringUtilities::CFSTR(a), PascalStringUtilities::CFSTR(b));
  EXPECT_NE(PascalStringUtilities::CFSTR(a), PascalStringUtilities::CFSTR(ShortString("Καλημέρα!")));
  EXPECT_EQ(NSStringPascalUtilities::stringWithPascalString(a), PascalStringUtilities::CFSTR(a));
  // The layer's own CFSTR and the unit's share one table of constants.
  EXPECT_EQ(::CFSTR("plain key"), PascalStringUtilities::CFSTR(ShortString("plain key")));
}

TEST(PascalStringConversion, FullShortStringConvertsWithoutTerminator) {
  // 255 bytes leave no room for a terminating zero; the conversion must take
  // exactly the string's bytes, whatever follows them in memory.
  struct {
    // The X bytes follow the string in the same struct. A conversion that searched for a
    // terminating zero would run into them and return more than 255 characters.
    ShortString s;
    char after[8] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
  } padded;
  padded.s = ShortString(Repeat("a", 255));
  CFStringRef str = PascalStringUtilities::CFSTR(padded.s);
  EXPECT_EQ(CFStringGetLength(str), 255);
  EXPECT_EQ(Utf8(str), Repeat("a", 255));

  // Each "αβγ" takes 6 bytes, so 42 of them make 252, and "abc" fills the string to exactly 255.
  const std::string text = Repeat("αβγ", 42) + "abc";  // 252 + 3 bytes
  const ShortString greek(text);
  ASSERT_EQ(greek.length(), 255);
  EXPECT_EQ(Utf8(PascalStringUtilities::CFSTR(greek)), greek.str());
}

TEST(PascalStringConversion, InvalidUtf8BytesReadAsMacRoman) {
  // The fallback applies to the offending bytes and not to the whole string: in the third row "Ω"
  // is still read as UTF-8 while the 8E after it becomes "é". A broken sequence yields one
  // character per byte, so E6 97 gives two.
  const struct {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"caf\x8E", u"café"},
      {"\xA5 item", u"• item"},
      {"Ω\x8E", u"Ωé"},             // valid UTF-8 next to a stray byte
      {"\x80", u"Ä"},                // a lone continuation byte
      {"\xE6\x97", u"Êó"},           // the start of a three-byte character, cut short
      {"\xC0\xAF", u"¿Ø"},           // an overlong form is not UTF-8
      {"\xED\xA0\x80", u"Ì†Ä"},      // neither is an encoded surrogate
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    const ShortString s(c.bytes);
    EXPECT_EQ(Utf16(PascalStringUtilities::CFSTR(s)), c.expected);
    CFStringRef owned = NSStringPascalUtilities::initWithPascalString(s);
    EXPECT_EQ(Utf16(owned), c.expected);
    CFRelease(owned);
  }
}

TEST(PascalStringConversion, LongStringsAreCutOnACharacterBoundary) {
  // The limit is 255 bytes, not characters. A 2-byte "λ" fits 127 times, since one more would need
  // 256 bytes. In the last row 251 + 4 is exactly 255, so the emoji stays and the "x" is dropped.
  const struct {
    const char *name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"ascii 200 fits", Repeat("a", 200), Repeat("a", 200)},
      {"ascii 255 fits", Repeat("b", 255), Repeat("b", 255)},
      {"ascii 300", Repeat("c", 300), Repeat("c", 255)},
      {"greek", Repeat("λ", 200), Repeat("λ", 127)},          // 2 bytes each: 254
      {"cjk", Repeat("語", 100), Repeat("語", 85)},            // 3 bytes each: 255
      {"emoji", Repeat("🎉", 70), Repeat("🎉", 63)},           // 4 bytes each: 252
      {"accent after 254", Repeat("d", 254) + "é", Repeat("d", 254)},
      {"emoji after 254", Repeat("e", 254) + "🎉", Repeat("e", 254)},
      {"emoji after 251", Repeat("f", 251) + "🎉x", Repeat("f", 251) + "🎉"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CFStringRef str = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(c.text.data()),
                                              static_cast<CFIndex>(c.text.size()), kCFStringEncodingUTF8, false);
    ASSERT_NE(str, nullptr);
    const ShortString s = PCFSTR(str);
    EXPECT_EQ(s, c.expected);
    // Half a character left at the cut would make the result invalid UTF-8.
    EXPECT_TRUE(IsValidUtf8(s.view()));
    CFRelease(str);
  }
  // A null platform string converts to an empty short string.
  EXPECT_TRUE(PCFSTR(nullptr).empty());
}

TEST(PascalStringConversion, UnpairedSurrogateBecomesReplacementCharacter) {
  // 0xD83C is the first half of a surrogate pair and "b" is not a second half. UTF-8 has no form
  // for a lone half, so U+FFFD takes its place and the text around it is kept.
  CFStringRef str = NewUtf16(std::u16string(u"a") + char16_t(0xD83C) + u"b");
  EXPECT_EQ(PCFSTR(str), "a\uFFFDb");
  CFRelease(str);
}

TEST(NSStringPascalUtilities, ComparesAndInspectsPlatformStrings) {
  CFStringRef greek = NewUtf16(u"Ωmega é");
  CFStringRef empty = NewUtf16(u"");
  EXPECT_TRUE(NSStringPascalUtilities::compareWithPascal(greek, ShortString("Ωmega é")));
  EXPECT_FALSE(NSStringPascalUtilities::compareWithPascal(greek, ShortString("Ωmega e")));
  // Null is distinct from the empty string: it does not compare equal to "", and isEmpty below is
  // false for it.
  EXPECT_FALSE(NSStringPascalUtilities::compareWithPascal(nullptr, ShortString("")));

  EXPECT_TRUE(NSStringPascalUtilities::isEmpty(empty));
  EXPECT_FALSE(NSStringPascalUtilities::isEmpty(greek));
  EXPECT_FALSE(NSStringPascalUtilities::isEmpty(nullptr));

  // The result is the low byte of the UTF-16 unit: "Ω" is U+03A9 and gives A9, "é" is U+00E9 and
  // gives E9. Index 7 equals the length, so like -1 it is out of range and gives 0.
  const struct {
    CFIndex index;
    unsigned char expected;
  } chars[] = {{0, 0xA9}, {1, 'm'}, {6, 0xE9}, {7, 0}, {-1, 0}};
  for (const auto &c : chars) EXPECT_EQ(NSStringPascalUtilities::charAtIndex(greek, c.index), c.expected) << c.index;
  CFRelease(greek);
  CFRelease(empty);
}

TEST(PascalStringConversion, WriteLnAsciiShowsInvisibleCharacters) {
  testing::internal::CaptureStdout();
  WriteLn_ASCII(ShortString("a b\tc\r\n"));
  // A space is written as /s and a tab as /t, while the return and the line feed appear as # with
  // their decimal codes. The final newline is the one WriteLn_ASCII adds itself.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a/sb/tc#13#10\n");
}

}  // namespace
