/*
 * Checks CF strings from creation to editing: constant strings, conversion between encodings,
 * comparison, searching, replacing, number parsing, splitting and file system names. Most tests
 * build strings from UTF-8 literals with Str, call one CF function and read the result back with
 * Utf8, often over a table of cases whose trace names the failing row. Lengths and ranges count
 * UTF-16 units while buffer sizes count bytes, and many expected numbers follow from that
 * difference. Objects from Create and Copy calls are held in Owned.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "CFTestSupport.h"

namespace {

const std::string kGreek = "Καλημέρα";
const std::string kCJK = "漢字かな";
const std::string kEmoji = "a😀b";  // one surrogate pair

TEST(CFStringTest, ConstantStringsAreInternedAndImmortal) {
  CFStringRef a = CFSTR("hello");
  // Only the first five bytes count, so this is the same text as a and must be the same object.
  CFStringRef b = CFStringMakeConstantString("hello world", 5);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, CFSTR("hello "));
  CFIndex before = CFGetRetainCount(a);
  // One retain stands against three releases; an ordinary object would have lost two references
  // too many.
  CFRetain(a);
  CFRelease(a);
  CFRelease(a);
  CFRelease(a);  // releasing a constant more often than retaining it is harmless
  EXPECT_EQ(CFGetRetainCount(a), before);
  EXPECT_EQ(Utf8(a), "hello");
  EXPECT_STREQ(CFStringGetCStringPtr(a, kCFStringEncodingUTF8), "hello");
  // A full 255-byte text without a terminator reads only its own bytes.
  char bytes[256];
  std::memset(bytes, 'x', sizeof bytes);
  EXPECT_EQ(CFStringGetLength(CFStringMakeConstantString(bytes, 255)), 255);
}

TEST(CFStringTest, ConstantStringsFromManyThreadsAgree) {
  // Each thread writes only its own slot, so no lock is needed, and the slots are read only after
  // every thread has been joined.
  std::vector<CFStringRef> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // All threads intern the same 200 keys, so that creation of equal and of different constants
      // can overlap before the shared one is asked for.
      for (int i = 0; i < 200; ++i) CFSTR(("key" + std::to_string(i)).c_str());
      seen[t] = CFSTR("shared.key");
    });
  for (auto &thread : threads) thread.join();
  for (CFStringRef s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(CFStringTest, ConstantStringReadsMacRomanWhenNotUTF8) {
  // 0x8A is "ä" in Mac Roman and not valid UTF-8 on its own.
  EXPECT_EQ(Utf8(CFSTR("\x8A")), "ä");
}

// One text and one target encoding. When representable is false, the conversion has to refuse the
// text instead of dropping or replacing characters.
struct EncodingCase {
  const char *name;
  CFStringEncoding encoding;
  std::string text;
  bool representable;
};

// Each representable text makes two round trips, one through an external representation held in a
// CFData and one through a raw byte buffer. Both must give back the original text.
TEST(CFStringTest, NonLatinTextThroughEveryEncoding) {
  const EncodingCase cases[] = {
      {"greek utf8", kCFStringEncodingUTF8, kGreek, true},
      {"cjk utf8", kCFStringEncodingUTF8, kCJK, true},
      {"emoji utf8", kCFStringEncodingUTF8, kEmoji, true},
      {"greek utf16", kCFStringEncodingUTF16, kGreek, true},
      {"emoji utf16be", kCFStringEncodingUTF16BE, kEmoji, true},
      {"cjk utf16le", kCFStringEncodingUTF16LE, kCJK, true},
      {"emoji utf32", kCFStringEncodingUTF32, kEmoji, true},
      {"cjk utf32be", kCFStringEncodingUTF32BE, kCJK, true},
      {"latin macroman", kCFStringEncodingMacRoman, "Ærø – “ok” €", true},
      {"greek macroman", kCFStringEncodingMacRoman, kGreek, false},
      {"pi macroman", kCFStringEncodingMacRoman, "π∞Ω", true},
      {"emoji macroman", kCFStringEncodingMacRoman, kEmoji, false},
      {"latin1", kCFStringEncodingISOLatin1, "Ærø ÿ", true},
      {"euro latin1", kCFStringEncodingISOLatin1, "€", false},
      {"euro windows", kCFStringEncodingWindowsLatin1, "€ Ž", true},
      {"ascii", kCFStringEncodingASCII, "plain text", true},
      {"greek ascii", kCFStringEncodingASCII, kGreek, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto original = Str(c.text);
    ASSERT_TRUE(original);
    // The final 0 is the loss byte: with none given, a character missing from the encoding makes
    // the call return null.
    Owned<CFDataRef> external(CFStringCreateExternalRepresentation(nullptr, original, c.encoding, 0));
    if (!c.representable) {
      EXPECT_FALSE(external);
      char buffer[256];
      // The buffer has ample room for these short texts, so a failure here comes from the encoding
      // and not from the size.
      EXPECT_FALSE(CFStringGetCString(original, buffer, sizeof buffer, c.encoding));
      continue;
    }
    ASSERT_TRUE(external);
    Owned<CFStringRef> back(CFStringCreateFromExternalRepresentation(nullptr, external, c.encoding));
    ASSERT_TRUE(back);
    EXPECT_EQ(Utf8(back), c.text);
    // Through GetBytes and CreateWithBytes without the external form as well.
    CFIndex length = CFStringGetLength(original), used = 0;
    // The size is an upper bound for that many UTF-16 units, so the buffer may be larger than
    // needed; only the first used bytes are handed on below.
    std::vector<UInt8> bytes(CFStringGetMaximumSizeForEncoding(length, c.encoding));
    // The return value counts converted UTF-16 units, not bytes, and therefore equals length in
    // every encoding. The byte count arrives in used.
    EXPECT_EQ(CFStringGetBytes(original, CFRangeMake(0, length), c.encoding, 0, false, bytes.data(),
                               static_cast<CFIndex>(bytes.size()), &used),
              length);
    Owned<CFStringRef> again(CFStringCreateWithBytes(nullptr, bytes.data(), used, c.encoding, false));
    ASSERT_TRUE(again);
    EXPECT_TRUE(CFEqual(again, original));
  }
}

TEST(CFStringTest, SurrogatePairsCountAsTwoUnits) {
  auto s = Str(kEmoji);
  EXPECT_EQ(CFStringGetLength(s), 4);
  // The pair encodes U+1F600: less 0x10000 that is 0xF600, whose upper ten bits 0x3D give 0xD800 +
  // 0x3D = 0xD83D and whose lower ten bits 0x200 give 0xDC00 + 0x200 = 0xDE00.
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0xD83D);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 2), 0xDE00);
}

TEST(CFStringTest, InvalidUTF8AnswersNull) {
  // One bad sequence refuses the whole text: "ab\xFF" yields null, not the valid "ab" before the
  // fault.
  const std::string invalid[] = {
      "\xC3",              // truncated
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ab\xFF",
      "\x80",
  };
  for (const auto &bytes : invalid) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                      static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false),
              nullptr);
  }
  // ASCII refuses bytes above 127; Mac Roman accepts every byte.
  const UInt8 high[] = {'a', 0xE9};
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, high, 2, kCFStringEncodingASCII, false), nullptr);
  Owned<CFStringRef> roman(CFStringCreateWithBytes(nullptr, high, 2, kCFStringEncodingMacRoman, false));
  // Byte 0xE9 tells the encodings apart: it is È in Mac Roman but é in Latin-1.
  EXPECT_EQ(Utf8(roman), "aÈ");
}

TEST(CFStringTest, MacRomanTableBothWays) {
  // Every byte decodes to a distinct character that encodes back to it.
  for (int b = 0; b < 256; ++b) {
    UInt8 byte = static_cast<UInt8>(b);
    Owned<CFStringRef> s(CFStringCreateWithBytes(nullptr, &byte, 1, kCFStringEncodingMacRoman, false));
    ASSERT_EQ(CFStringGetLength(s), 1);
    UInt8 out = 0;
    CFIndex used = 0;
    // Getting the same byte back for all 256 also proves the characters distinct, since two bytes
    // sharing one character could not both return to themselves.
    ASSERT_EQ(CFStringGetBytes(s, CFRangeMake(0, 1), kCFStringEncodingMacRoman, 0, false, &out, 1, &used), 1) << b;
    EXPECT_EQ(out, byte);
  }
  // A table with entries swapped would still pass the round trip above, so these fixed pairs tie
  // it to the real characters.
  const std::pair<UInt8, UniChar> known[] = {{0x80, 0x00C4}, {0xA5, 0x2022}, {0xB9, 0x03C0}, {0xCA, 0x00A0},
                                            {0xDB, 0x20AC}, {0xF0, 0xF8FF}, {0xFF, 0x02C7}};
  for (auto [byte, unit] : known) {
    Owned<CFStringRef> s(CFStringCreateWithBytes(nullptr, &byte, 1, kCFStringEncodingMacRoman, false));
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 0), unit);
  }
}

TEST(CFStringTest, GetBytesStopsAtUnrepresentableOrUsesLossByte) {
  auto s = Str("abπ€cd");  // π is in Mac Roman, ∆ too; Greek capital not
  auto t = Str("abΣcd");
  UInt8 buffer[16];
  CFIndex used = 0;
  // Without a loss byte the conversion stops in front of Σ, having converted "ab".
  EXPECT_EQ(CFStringGetBytes(t, CFRangeMake(0, 5), kCFStringEncodingMacRoman, 0, false, buffer, 16, &used), 2);
  EXPECT_EQ(used, 2);
  // With '?' as loss byte the replaced character counts as converted, so all five units are
  // reported.
  EXPECT_EQ(CFStringGetBytes(t, CFRangeMake(0, 5), kCFStringEncodingMacRoman, '?', false, buffer, 16, &used), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), used), "ab?cd");
  // A full buffer stops at a character boundary.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 6), kCFStringEncodingUTF8, 0, false, buffer, 3, &used), 2);
  // "ab" takes two bytes and π needs two more, so the third byte of room stays unused instead of
  // receiving half a character.
  EXPECT_EQ(used, 2);
  // A NULL buffer measures.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 6), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 6);
  // In UTF-8, "ab" takes 2 bytes, π 2, € 3 and "cd" 2, nine in all for six units.
  EXPECT_EQ(used, 2 + 2 + 3 + 2);
  // CFStringGetCString needs room for the terminator.
  char small[3];
  EXPECT_FALSE(CFStringGetCString(CFSTR("abc"), small, 3, kCFStringEncodingASCII));
  char fits[4];
  EXPECT_TRUE(CFStringGetCString(CFSTR("abc"), fits, 4, kCFStringEncodingASCII));
  EXPECT_STREQ(fits, "abc");
}

TEST(CFStringTest, UTF16ByteOrderMarks) {
  const UInt8 big[] = {0xFE, 0xFF, 0x03, 0xA3};
  const UInt8 little[] = {0xFF, 0xFE, 0xA3, 0x03};
  Owned<CFStringRef> a(CFStringCreateWithBytes(nullptr, big, 4, kCFStringEncodingUTF16, false));
  Owned<CFStringRef> b(CFStringCreateWithBytes(nullptr, little, 4, kCFStringEncodingUTF16, false));
  // The mark selects the byte order and is not part of the text, so both arrays give the same
  // single character.
  EXPECT_EQ(Utf8(a), "Σ");
  EXPECT_EQ(Utf8(b), "Σ");
  // UTF-16 needs whole two-byte units; three bytes are refused instead of being cut to one unit.
  const UInt8 odd[] = {0x00, 0x41, 0x00};
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, odd, 3, kCFStringEncodingUTF16BE, false), nullptr);
  const UInt8 utf8Bom[] = {0xEF, 0xBB, 0xBF, 'x'};
  Owned<CFStringRef> c(CFStringCreateWithBytes(nullptr, utf8Bom, 4, kCFStringEncodingUTF8, false));
  EXPECT_EQ(Utf8(c), "x");
}

TEST(CFStringTest, PascalStrings) {
  // The first byte of a Pascal string is its length, and no terminator follows.
  const unsigned char pascal[] = {3, 'a', 0x8A, 'c'};
  Owned<CFStringRef> s(CFStringCreateWithPascalString(nullptr, pascal, kCFStringEncodingMacRoman));
  EXPECT_EQ(Utf8(s), "aäc");
  Str255 out;
  ASSERT_TRUE(CFStringGetPascalString(s, out, sizeof out, kCFStringEncodingMacRoman));
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[2], 0x8A);
  EXPECT_FALSE(CFStringGetPascalString(Str(kGreek), out, sizeof out, kCFStringEncodingMacRoman));
  // A refusal still writes a zero length byte, so the buffer holds an empty string and not the
  // text of the earlier call.
  EXPECT_EQ(out[0], 0);
  // The length byte can express at most 255, so 300 characters cannot fit whatever their encoding.
  std::string longText(300, 'x');
  EXPECT_FALSE(CFStringGetPascalString(Str(longText), out, sizeof out, kCFStringEncodingMacRoman));
}

// The expected result describes a in relation to b: less than means that a sorts first.
struct CompareCase {
  const char *a;
  const char *b;
  CFStringCompareFlags options;
  CFComparisonResult expected;
};

TEST(CFStringTest, CompareOptions) {
  // Without options the units decide: "ABC" sorts before "abc", and "file9" after "file10" because
  // '9' is above '1'. Numeric comparison reads digit runs as numbers, so 9 < 10 and 010 equals 10.
  // The word ending in Σ checks that the final form ς matches the capital as well.
  const CompareCase cases[] = {
      {"abc", "abc", 0, kCFCompareEqualTo},
      {"abc", "abd", 0, kCFCompareLessThan},
      {"abc", "ab", 0, kCFCompareGreaterThan},
      {"ABC", "abc", 0, kCFCompareLessThan},
      {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"ΚΑΛΗΜΈΡΑ", "καλημέρα", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"ΟΔΟΣ", "οδος", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"οδός", "οδος", kCFCompareDiacriticInsensitive, kCFCompareEqualTo},
      {"Éclair", "eclair", kCFCompareCaseInsensitive | kCFCompareDiacriticInsensitive, kCFCompareEqualTo},
      {"Éclair", "eclair", kCFCompareCaseInsensitive, kCFCompareGreaterThan},
      {"ＡＢＣ", "ABC", kCFCompareWidthInsensitive, kCFCompareEqualTo},
      {"file9", "file10", 0, kCFCompareGreaterThan},
      {"file9", "file10", kCFCompareNumerically, kCFCompareLessThan},
      {"file010", "file10", kCFCompareNumerically, kCFCompareEqualTo},
      {"v2.10", "v2.9", kCFCompareNumerically, kCFCompareGreaterThan},
      {"", "", 0, kCFCompareEqualTo},
      {"", "a", 0, kCFCompareLessThan},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CFStringCompare(Str(c.a), Str(c.b), c.options), c.expected);
  }
  // The range applies to the first string only: units 2 to 4 are "abc", compared with the whole
  // second string.
  EXPECT_EQ(CFStringCompareWithOptions(Str("xxabcxx"), Str("ABC"), CFRangeMake(2, 3), kCFCompareCaseInsensitive),
            kCFCompareEqualTo);
}

// A search with the range it should report, counted in UTF-16 units from the start of text, also
// when searching backwards.
struct FindCase {
  const char *text;
  const char *find;
  CFStringCompareFlags options;
  CFIndex location;  // kCFNotFound when absent
  CFIndex length;
};

TEST(CFStringTest, FindOptions) {
  // Anchored allows a match only at the start, or only at the end together with backwards. In
  // "a😀b😀" the units are a at 0, the first pair at 1, b at 3 and the second pair at 4, hence
  // location 4 and length 2. An empty search text is never found.
  const FindCase cases[] = {
      {"one two one", "one", 0, 0, 3},
      {"one two one", "one", kCFCompareBackwards, 8, 3},
      {"one two one", "ONE", 0, kCFNotFound, 0},
      {"one two one", "ONE", kCFCompareCaseInsensitive, 0, 3},
      {"one two one", "two", kCFCompareAnchored, kCFNotFound, 0},
      {"one two one", "one", kCFCompareAnchored | kCFCompareBackwards, 8, 3},
      {"one two one", "two", kCFCompareAnchored | kCFCompareBackwards, kCFNotFound, 0},
      {"a😀b😀", "😀", kCFCompareBackwards, 4, 2},
      {"Καλημέρα κόσμε", "ΚΌΣΜΕ", kCFCompareCaseInsensitive, 9, 5},
      {"abc", "", 0, kCFNotFound, 0},
      {"", "a", 0, kCFNotFound, 0},
      {"ab", "abc", 0, kCFNotFound, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find);
    CFRange r = CFStringFind(Str(c.text), Str(c.find), c.options);
    EXPECT_EQ(r.location, c.location);
    EXPECT_EQ(r.length, c.length);
  }
  CFRange r;
  // A match must lie wholly inside the range. Units 1 to 4 are "bcab", which cuts the second "abc"
  // short; one more unit completes it.
  EXPECT_FALSE(CFStringFindWithOptions(Str("abcabc"), Str("abc"), CFRangeMake(1, 4), 0, &r));
  EXPECT_TRUE(CFStringFindWithOptions(Str("abcabc"), Str("abc"), CFRangeMake(1, 5), 0, &r));
  // The location counts from the start of the string, not of the searched range, where it would be
  // 2.
  EXPECT_EQ(r.location, 3);
  EXPECT_TRUE(CFStringHasPrefix(Str("prefix.rest"), CFSTR("prefix")));
  EXPECT_FALSE(CFStringHasPrefix(Str("prefix.rest"), CFSTR("rest")));
  EXPECT_TRUE(CFStringHasSuffix(Str("prefix.rest"), CFSTR(".rest")));
}

TEST(CFStringTest, FindResultsArray) {
  Owned<CFArrayRef> results(CFStringCreateArrayWithFindResults(nullptr, Str("Aaa aA"), CFSTR("aa"),
                                                               CFRangeMake(0, 6), kCFCompareCaseInsensitive));
  ASSERT_TRUE(results);
  // Matches do not overlap: after "Aa" at 0 the search goes on at 2, so the "aa" at 1 is skipped
  // and the next hit is "aA" at 4.
  ASSERT_EQ(CFArrayGetCount(results), 2);
  // The array's values are pointers to CFRange structures, not CF objects, and are read here while
  // results still holds them.
  auto *first = static_cast<const CFRange *>(CFArrayGetValueAtIndex(results, 0));
  auto *second = static_cast<const CFRange *>(CFArrayGetValueAtIndex(results, 1));
  EXPECT_EQ(first->location, 0);
  EXPECT_EQ(second->location, 4);
  // No match gives null, not an empty array, so a caller must check before counting.
  EXPECT_EQ(CFStringCreateArrayWithFindResults(nullptr, Str("abc"), CFSTR("x"), CFRangeMake(0, 3), 0), nullptr);
}

TEST(CFStringTest, FindAndReplace) {
  // The count is the number of replacements made. For "aaa" the direction decides which pair is
  // taken: forwards the match at 0 leaves "ba", backwards the match at 1 leaves "ab".
  struct Case {
    const char *text, *find, *replacement;
    CFStringCompareFlags options;
    const char *expected;
    CFIndex count;
  } cases[] = {
      {"a-b-c", "-", "--", 0, "a--b--c", 2},  // the replacement is not searched again
      {"Hello hello", "HELLO", "bye", kCFCompareCaseInsensitive, "bye bye", 2},
      {"aaa", "aa", "b", 0, "ba", 1},
      {"aaa", "aa", "b", kCFCompareBackwards, "ab", 1},
      {"x^1 y^1", "^1", "Σ😀", 0, "xΣ😀 yΣ😀", 2},
      {"none", "z", "y", 0, "none", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The replacement happens in place, so each case works on its own mutable copy.
    Owned<CFMutableStringRef> s(CFStringCreateMutableCopy(nullptr, 0, Str(c.text)));
    EXPECT_EQ(CFStringFindAndReplace(s, Str(c.find), Str(c.replacement), CFRangeMake(0, CFStringGetLength(s)),
                                     c.options),
              c.count);
    EXPECT_EQ(Utf8(s), c.expected);
  }
}

TEST(CFStringTest, MutableEditing) {
  // A maximum length of 0 means no limit, so the string can grow with the edits below. Each step
  // starts from the text the step before it left, which makes their order matter.
  Owned<CFMutableStringRef> s(CFStringCreateMutable(nullptr, 0));
  CFStringAppend(s, CFSTR("world"));
  CFStringInsert(s, 0, CFSTR("hello "));
  CFStringAppendCString(s, "!", kCFStringEncodingUTF8);
  EXPECT_EQ(Utf8(s), "hello world!");
  CFStringInsert(s, 0, s);  // inserting into itself
  EXPECT_EQ(Utf8(s), "hello world!hello world!");
  // "hello world!" has 12 units, so this removes the second copy.
  CFStringDelete(s, CFRangeMake(12, 12));
  CFStringReplace(s, CFRangeMake(0, 5), CFSTR("HI"));
  EXPECT_EQ(Utf8(s), "HI world!");
  CFStringUppercase(s, nullptr);
  EXPECT_EQ(Utf8(s), "HI WORLD!");
  CFStringLowercase(s, nullptr);
  EXPECT_EQ(Utf8(s), "hi world!");
  CFStringCapitalize(s, nullptr);
  EXPECT_EQ(Utf8(s), "Hi World!");
  CFStringReplaceAll(s, CFSTR("  \t trim me \n"));
  CFStringTrimWhitespace(s);
  EXPECT_EQ(Utf8(s), "trim me");
  CFStringReplaceAll(s, CFSTR("xxabxx"));
  CFStringTrim(s, CFSTR("x"));
  EXPECT_EQ(Utf8(s), "ab");
  // Padding to 6 units starts at index 1 of the pad text: the four added units are "-.-.", giving
  // "ab-.-.".
  CFStringPad(s, CFSTR(".-"), 6, 1);
  EXPECT_EQ(Utf8(s), "ab-.-.");
  // A length below the present one truncates, and no pad text is needed for that.
  CFStringPad(s, nullptr, 1, 0);
  EXPECT_EQ(Utf8(s), "a");
  Owned<CFMutableStringRef> greek(CFStringCreateMutableCopy(nullptr, 0, Str("καλημέρα")));
  CFStringUppercase(greek, nullptr);
  // Uppercasing keeps the accent: έ becomes Έ.
  EXPECT_EQ(Utf8(greek), "ΚΑΛΗΜΈΡΑ");
}

TEST(CFStringTest, CopiesOfImmutableStringsShareTheObject) {
  auto s = Str("text");
  Owned<CFStringRef> copy(CFStringCreateCopy(nullptr, s));
  // Copying an immutable string returns the same object with a further reference, so both Owned
  // holders release it.
  EXPECT_EQ(copy.get(), s.get());
  Owned<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, s));
  // The source can still change, so this copy has to be a separate object; the append below proves
  // that it keeps the old text.
  Owned<CFStringRef> frozen(CFStringCreateCopy(nullptr, m));
  EXPECT_NE(frozen.get(), static_cast<CFStringRef>(m.get()));
  CFStringAppend(m, CFSTR("more"));
  EXPECT_EQ(Utf8(frozen), "text");
}

TEST(CFStringTest, EqualityAndHash) {
  auto a = Str(kCJK);
  Owned<CFMutableStringRef> b(CFStringCreateMutableCopy(nullptr, 0, a));
  EXPECT_TRUE(CFEqual(a, b));
  // Equal strings must hash alike whether mutable or not, or one could not find the other as a
  // dictionary key.
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_FALSE(CFEqual(a, CFSTR("other")));
  // Comparing with an object of another type is allowed and answers false.
  EXPECT_FALSE(CFEqual(a, kCFBooleanTrue));
}

TEST(CFStringTest, NumericValues) {
  // Both readers skip leading spaces, accept a sign and stop at the first character that does not
  // fit, giving 0 if there is no number. The integer reader stops at the e of "1e3" and returns 1,
  // where the double reader returns 1000. Integers out of range are clamped to the limits of
  // SInt32.
  struct Case {
    const char *text;
    SInt32 integer;
    double real;
  } cases[] = {
      {"42", 42, 42},           {"  -17abc", -17, -17}, {"+5", 5, 5},        {"3.75", 3, 3.75},
      {"abc", 0, 0},            {"", 0, 0},             {"1e3", 1, 1000},    {"99999999999", INT32_MAX, 99999999999.0},
      {"-99999999999", INT32_MIN, -99999999999.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CFStringGetIntValue(Str(c.text)), c.integer);
    EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(Str(c.text)), c.real);
  }
}

TEST(CFStringTest, SeparatingAndCombining) {
  Owned<CFArrayRef> parts(CFStringCreateArrayBySeparatingStrings(nullptr, Str("/a//b"), CFSTR("/")));
  // Every separator splits, also at the start and next to another one: "/a//b" gives "", "a", ""
  // and "b".
  ASSERT_EQ(CFArrayGetCount(parts), 4);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, 0))), "");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, 3))), "b");
  Owned<CFStringRef> joined(CFStringCreateByCombiningStrings(nullptr, parts, CFSTR("::")));
  // The empty parts keep their separators, so four parts are joined by three "::".
  EXPECT_EQ(Utf8(joined), "::a::::b");
}

TEST(CFStringTest, StdStringConversions) {
  Owned<CFStringRef> s(CFStringCreateWithStdString(kEmoji + kGreek));
  EXPECT_EQ(CFStringToStdString(s), kEmoji + kGreek);
  EXPECT_EQ(CFStringToStdString(nullptr), "");
  // A high surrogate without its low half is no valid character, yet a CF string can hold it.
  const UniChar lone[] = {'a', 0xD800, 'b'};
  Owned<CFStringRef> broken(CFStringCreateWithCharacters(nullptr, lone, 3));
  // The lone surrogate becomes U+FFFD, three bytes in UTF-8. The literal is split because the b
  // would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(CFStringToStdString(broken), "a\xEF\xBF\xBD" "b");
  char buffer[16];
  // Unlike the conversion above, this one refuses the text instead of replacing the surrogate.
  EXPECT_FALSE(CFStringGetCString(broken, buffer, sizeof buffer, kCFStringEncodingUTF8));
}

// A file name is whatever bytes the folder holds: bytes that are no UTF-8
// survive the string and come back as they were.
TEST(CFStringTest, FileSystemNamesKeepBytesThatAreNoUTF8) {
  // The names mix valid text with stray bytes, cut and overlong sequences and an encoded
  // surrogate. The last one has a cut sequence right before a complete €, which must not be
  // disturbed by it.
  const std::string names[] = {"plain.txt", "\xff\xfe invalid.txt", "caf\xc3\xa9", "cut \xc3",
                               "\xed\xa0\x80 an encoded surrogate", "overlong \xc0\xaf", "mixed \xe2\x82 \xe2\x82\xac"};
  for (const std::string &bytes : names) {
    Owned<CFStringRef> name(CFStringCreateWithFileSystemRepresentation(nullptr, bytes.c_str()));
    ASSERT_NE(CFStringRef(name), nullptr) << bytes;
    // Here the original bytes must come back, with no U+FFFD in their place.
    EXPECT_EQ(CFStringToStdString(name), bytes);
    char buffer[64];
    ASSERT_TRUE(CFStringGetFileSystemRepresentation(name, buffer, sizeof buffer)) << bytes;
    EXPECT_EQ(std::string(buffer), bytes);
  }
  Owned<CFStringRef> valid(CFStringCreateWithFileSystemRepresentation(nullptr, "caf\xc3\xa9"));
  // é is two bytes in the name but one unit in the string.
  EXPECT_EQ(CFStringGetLength(valid), 4) << "valid UTF-8 reads as its characters";
  char small[4];
  // The name needs five bytes and a terminator, more than the four available.
  EXPECT_FALSE(CFStringGetFileSystemRepresentation(valid, small, sizeof small)) << "no room";
}

}  // namespace
