// The short-string toolkit: characters, tests, positions, slicing, trimming,
// components and parsing.
#include <gtest/gtest.h>

#include <Carbon/MacTypes.h>  // the platform's raw Str63 must not clash with ShortString63

#include <cstdlib>

#include "PascalStringUtilities.h"
#include "StringTestSupport.h"

using namespace PascalStringUtilities;
using namespace stringtest;

namespace {

using Texts = std::vector<std::string>;

// Takes over an array that a routine answered and gives its elements.
Texts Take(CFMutableArrayRef array) {
  // The texts are copied into std::string before the array is released, so the result does not
  // depend on its lifetime. A NULL array gives no elements, and the guard is needed because
  // CFRelease must not be called with NULL.
  Texts out = Strings(array);
  if (array) CFRelease(array);
  return out;
}

// A short string holds at most 255 bytes. Appending to a full one drops the new character and
// leaves the text as it was.
TEST(PascalStringCharacters, AppendingStopsAtCapacity) {
  ShortString full(Repeat("x", 255));
  AppendStringCharacter(full, 'y');
  EXPECT_EQ(full, Repeat("x", 255));

  // With scroll on, the text is cut from the front to limit - 1 characters before the new one goes
  // in: "abcdef" with limit 3 keeps "ef" and becomes "efx". With scroll off, a text at or over the
  // limit is left alone and is not shortened to it.
  const struct {
    const char *s;
    int limit;
    bool scroll;
    char c;
    const char *expected;
  } cases[] = {
      {"abc", 3, true, 'd', "bcd"},
      {"abc", 3, false, 'd', "abc"},
      {"ab", 3, true, 'c', "abc"},
      {"abcdef", 3, true, 'x', "efx"},
      {"abcdef", 3, false, 'x', "abcdef"},
      {"", 0, false, 'a', "a"},  // limits below 1 count as 1
  };
  for (const auto &c : cases) {
    ShortString s(c.s);
    AppendStringCharacterWithLimit(s, c.limit, c.scroll, c.c);
    EXPECT_EQ(s, c.expected) << c.s << " limit " << c.limit << " scroll " << c.scroll;
  }
}

TEST(PascalStringCharacters, CaseSumsAndShapes) {
  // The number is how many characters to drop from the end, not the length to keep. Dropping 5
  // from the 2 that remain empties the string instead of wrapping its length.
  ShortString s("abc");
  ShrinkString(s, 1);
  EXPECT_EQ(s, "ab");
  ShrinkString(s, 5);
  EXPECT_EQ(s, "");

  EXPECT_EQ(ReverseString(ShortString("abc d")), "d cba");
  EXPECT_EQ(CompactString(ShortString(" a\tb\r\nc d ")), "abcd");
  // Only ASCII letters change case; other bytes stay as they are.
  EXPECT_EQ(LowerCaseString(ShortString("ÄbC Ωx_9")), "Äbc Ωx_9");
  EXPECT_EQ(UpperCaseString(ShortString("äBc ωx_9")), "äBC ωX_9");
  // The value is the sum of the bytes, 65 + 66 = 131 here. The next two cases need bytes read as
  // unsigned, and a full string of 0xFF gives 65025, which is too large for a signed 16-bit
  // result.
  EXPECT_EQ(CalculateStringValue(ShortString("AB")), 131);
  EXPECT_EQ(CalculateStringValue(ShortString("é")), 0xC3 + 0xA9);
  EXPECT_EQ(CalculateStringValue(ShortString(Repeat("\xFF", 255))), 255 * 255);
  // Each tab in the text counts, wherever it stands, so three scattered tabs answer three tabs in
  // a row.
  EXPECT_EQ(GetTabIndent(ShortString("\ta\tb c\t")), "\t\t\t");
}

// Most tables here pair an ordinary input with its edge cases. An empty prefix matches any text
// tried, even an empty one, while a prefix longer than the text does not.
TEST(PascalStringTests, PredicatesOverTables) {
  const struct {
    const char *s, *prefix;
    bool expected;
  } starts[] = {{"abc", "", true}, {"abc", "ab", true}, {"abc", "abcd", false}, {"abc", "b", false}, {"", "", true}};
  for (const auto &c : starts)
    EXPECT_EQ(StringStartsWith(ShortString(c.s), ShortString(c.prefix)), c.expected) << c.s << " / " << c.prefix;

  EXPECT_FALSE(StringContainsCharacters(ShortString(" \t\r\n")));
  EXPECT_FALSE(StringContainsCharacters(ShortString("")));
  EXPECT_TRUE(StringContainsCharacters(ShortString("  x ")));

  EXPECT_TRUE(StringIsWrapped(ShortString("(a)"), '(', ')'));
  // One character may serve as both the opening and the closing mark. The empty text must still
  // fail, even when the marks asked for are zero bytes.
  EXPECT_TRUE(StringIsWrapped(ShortString("\""), '"', '"'));
  EXPECT_FALSE(StringIsWrapped(ShortString("(a"), '(', ')'));
  EXPECT_FALSE(StringIsWrapped(ShortString(""), '\0', '\0'));

  // Digits, a minus sign and a point are accepted, but an exponent or a space is not. An empty
  // text counts as a number, so callers that need a digit must test for emptiness themselves.
  const struct {
    const char *s;
    bool expected;
  } numbers[] = {{"", true}, {"12", true}, {"-1.5", true}, {"1e3", false}, {" 1", false}};
  for (const auto &c : numbers) EXPECT_EQ(StringIsNumber(ShortString(c.s)), c.expected) << c.s;

  // The order ignores ASCII case and is strict, so equal texts answer false both ways. A text and
  // its own prefix also answer false both ways: neither "ab" nor "abc" comes before the other. The
  // last case needs unsigned bytes, since '~' is 0x7E and "é" starts with 0xC3, which would be
  // negative as a signed char.
  const struct {
    const char *a, *b;
    bool expected;
  } order[] = {{"apple", "Banana", true}, {"Banana", "apple", false}, {"abc", "ABC", false},
               {"ab", "abc", false},      {"abc", "ab", false},       {"a~", "aé", true}};
  for (const auto &c : order)
    EXPECT_EQ(CompareStringAlphaOrder(ShortString(c.a), ShortString(c.b)), c.expected) << c.a << " < " << c.b;

  // The fields are judged as a first and an end position, not as a start and a length: {1, 1}
  // fails because the end must lie beyond the start. A start of kCFNotFound fails even though 5 is
  // greater than it.
  const struct {
    CFRange range;
    bool expected;
  } ranges[] = {{{0, 1}, true}, {{1, 1}, false}, {{2, 1}, false}, {{kCFNotFound, 0}, false}, {{kCFNotFound, 5}, false}};
  for (const auto &c : ranges)
    EXPECT_EQ(IsValidRange(c.range), c.expected) << c.range.location << "," << c.range.length;
}

TEST(PascalStringPositions, FirstAndLastCharacters) {
  // The first value is a zero-based offset and the last is the offset just past the final visible
  // character, so "  ab" gives 2 and 4, and last - first is the length of the trimmed text. Empty
  // and blank texts both give 0 and 0, which a caller cannot tell apart.
  const struct {
    const char *s;
    int first, last;
  } cases[] = {{"  ab", 2, 4}, {"ab  ", 0, 2}, {"", 0, 0}, {" \t ", 0, 0}, {"x", 0, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(GetFirstCharacter(ShortString(c.s)), c.first) << '"' << c.s << '"';
    EXPECT_EQ(GetLastCharacter(ShortString(c.s)), c.last) << '"' << c.s << '"';
  }
  // Positions here count from 1, which leaves 0 free to mean not found. The search includes the
  // start position, and a start below 1 searches from the beginning.
  EXPECT_EQ(FindStringCharacter(ShortString("a.b.c"), '.', 1), 2);
  EXPECT_EQ(FindStringCharacter(ShortString("a.b.c"), '.', 3), 4);
  EXPECT_EQ(FindStringCharacter(ShortString("a.b.c"), '.', 5), 0);
  EXPECT_EQ(FindStringCharacter(ShortString("a.b.c"), '.', -3), 2);
}

TEST(PascalStringPositions, StringFindAnswersByteOffsets) {
  // Offsets count from 0 and are in bytes, not in UTF-16 units. In the Greek case the first word
  // takes 8 x 2 bytes and the space one, giving 17, and the five letters found take 10. A miss
  // answers kCFNotFound with length 0.
  const struct {
    const char *s, *find;
    CFStringCompareFlags options;
    CFIndex location, length;
  } cases[] = {
      {"hello world", "world", 0, 6, 5},
      {"hello world", "World", 0, kCFNotFound, 0},
      {"hello world", "World", kCFCompareCaseInsensitive, 6, 5},
      {"Καλημέρα κόσμε", "κόσμε", 0, 17, 10},
      {"🎉ab", "ab", 0, 4, 2},
      {"a🎉b", "🎉", 0, 1, 4},
      {"caf\x8E au lait", "au", 0, 5, 2},  // a Mac Roman byte counts as one byte
  };
  for (const auto &c : cases) {
    const CFRange r = StringFind(ShortString(c.s), ShortString(c.find), c.options);
    EXPECT_EQ(r.location, c.location) << c.s << " / " << c.find;
    EXPECT_EQ(r.length, c.length) << c.s << " / " << c.find;
  }
}

TEST(PascalStringPositions, ReplaceAndDelimiterRange) {
  EXPECT_EQ(StringReplace(ShortString("a-b-c"), ShortString("-"), ShortString("+"), 0), "a+b+c");
  EXPECT_EQ(StringReplace(ShortString("Grüße"), ShortString("ü"), ShortString("ue"), 0), "Grueße");
  EXPECT_EQ(StringReplace(ShortString("Dock DOCK"), ShortString("dock"), ShortString("Bar"),
                          kCFCompareCaseInsensitive),
            "Bar Bar");
  EXPECT_EQ(StringReplace(ShortString("abc"), ShortString("x"), ShortString("y"), 0), "abc");
  // An empty search text matches nothing, so the input comes back as it was.
  EXPECT_EQ(StringReplace(ShortString("abc"), ShortString(""), ShortString("y"), 0), "abc");
  // The result stops at the last whole character that fits: each "語" takes 3 bytes and 255 / 3 =
  // 85, so 85 of the 200 replacements remain.
  EXPECT_EQ(StringReplace(ShortString(Repeat("a", 200)), ShortString("a"), ShortString("語"), 0), Repeat("語", 85));

  // The range carries two positions counted from 1: the first opening at or after the start, and
  // the last closing in the text. Each is found on its own and is 0 when missing, so "a(b)c)" from
  // 3 gives 0 and 6. The closing need not be the partner of the opening.
  const struct {
    const char *s;
    int start;
    CFIndex first, last;
  } cases[] = {{"a(b)c)", 1, 2, 6}, {"a(b)c)", 3, 0, 6}, {"abc", 1, 0, 0}, {"((x", 1, 1, 0}};
  for (const auto &c : cases) {
    const CFRange r = GetStringDelimiterRange(ShortString(c.s), c.start, '(', ')');
    EXPECT_EQ(r.location, c.first) << c.s << " from " << c.start;
    EXPECT_EQ(r.length, c.last) << c.s << " from " << c.start;
  }
}

TEST(PascalStringSlicing, RangesAndTruncation) {
  const ShortString s("abcdef");
  // Both ends count from 1 and are included, so 2 to 4 is "bcd". Ends outside the text are pulled
  // in to it, and a reversed range gives nothing.
  EXPECT_EQ(GetStringRange(s, 2, 4), "bcd");
  EXPECT_EQ(GetStringRange(s, 4, 2), "");
  EXPECT_EQ(GetStringRange(s, 0, 100), "abcdef");

  // SliceString removes the range that GetStringRange would return. A reversed range therefore
  // removes nothing and the whole text comes back.
  EXPECT_EQ(SliceString(s, 2, 4), "aef");
  EXPECT_EQ(SliceString(s, 5, 100), "abcd");
  EXPECT_EQ(SliceString(s, 4, 2), "abcdef");

  // Mode 1 keeps characters from the front and mode 0 from the end. Any other mode tried gives an
  // empty string, not the unchanged text.
  const struct {
    int count, mode;
    const char *expected;
  } truncations[] = {{2, 1, "ab"}, {2, 0, "ef"}, {10, 1, "abcdef"}, {10, 0, "abcdef"}, {2, 2, ""}, {2, 7, ""}};
  for (const auto &c : truncations) EXPECT_EQ(TruncateString(s, c.count, c.mode), c.expected) << c.count << "/" << c.mode;

  // The number is taken from each end, so "abcd" with 2 loses all four characters.
  const struct {
    const char *s;
    int n;
    const char *expected;
  } bounds[] = {{"abcdef", 2, "cd"}, {"abcd", 2, ""}, {"abc", 1, "b"}, {"abc", 0, "abc"}};
  for (const auto &c : bounds) {
    ShortString t(c.s);
    TrimStringBounds(t, c.n);
    EXPECT_EQ(t, c.expected) << c.s << " " << c.n;
  }

  // Extended strings are indexed from 0 with both ends included, unlike GetStringRange, which
  // counts from 1. Index 500 of the repeated digits is '0', so 500 to 504 gives "01234". The
  // result is a short string, so the 990 characters from 10 to 999 are cut to 255.
  const PascalExtendedString ext = Repeat("0123456789", 100);
  EXPECT_EQ(GetExtendedStringRange(ext, 500, 504), "01234");
  EXPECT_EQ(GetExtendedStringRange(ext, 0, 2), "012");
  EXPECT_EQ(GetExtendedStringRange(ext, 995, 2000), "56789");
  EXPECT_EQ(GetExtendedStringRange(ext, 10, 999).length(), 255);
  EXPECT_EQ(GetExtendedStringRange(Repeat("語", 100), 0, 299), Repeat("語", 85));
}

TEST(PascalStringSlicing, PrefixesSuffixesAndWords) {
  // The prefix ends before the first separator and the suffix starts after the last. The sliced
  // forms return what is left: slicing the prefix keeps the separator, as in ".tar.gz", while
  // slicing the suffix drops it, as in "archive.tar". Without a separator, prefix and suffix are
  // empty and the sliced forms return the whole text. An empty suffix, as in "trailing.", also
  // leaves the text whole, final separator included.
  const struct {
    const char *s;
    char c;
    const char *prefix, *suffix, *slicedPrefix, *slicedSuffix;
  } cases[] = {
      {"archive.tar.gz", '.', "archive", "gz", ".tar.gz", "archive.tar"},
      {"a.b.c", '.', "a", "c", ".b.c", "a.b"},
      {"noDot", '.', "", "", "noDot", "noDot"},
      {".hidden", '.', "", "hidden", ".hidden", ""},
      {"trailing.", '.', "trailing", "", ".", "trailing."},
      {"Images/Dock/Tab.png", '/', "Images", "Tab.png", "/Dock/Tab.png", "Images/Dock"},
  };
  for (const auto &c : cases) {
    const ShortString s(c.s);
    EXPECT_EQ(GetStringPrefix(s, c.c), c.prefix) << c.s;
    EXPECT_EQ(GetStringSuffix(s, c.c), c.suffix) << c.s;
    EXPECT_EQ(SliceStringPrefix(s, c.c), c.slicedPrefix) << c.s;
    EXPECT_EQ(SliceStringSuffix(s, c.c), c.slicedSuffix) << c.s;
  }

  EXPECT_EQ(GetRangeAtChar(ShortString("key=a=b"), '=', 1), "a=b");
  // The search starts at position 5, past the '=' at 4, so it finds the one at 6 and answers what
  // follows it.
  EXPECT_EQ(GetRangeAtChar(ShortString("key=a=b"), '=', 5), "b");
  EXPECT_EQ(GetRangeAtChar(ShortString("key"), '=', 1), "");

  // The index is a zero-based split point. The leading word is the first one from there on and the
  // trailing word is the last one before it, with blanks skipped on both sides. A split inside a
  // word cuts it: "ab" at 1 gives "b" and "a".
  const struct {
    const char *s;
    int index;
    const char *leading, *trailing;
  } words[] = {
      {"ab cd  ", 7, "", "cd"},
      {"ab cd  ", 0, "ab", ""},
      {"ab cd  ", 2, "cd", "ab"},
      {"  ab", 0, "ab", ""},
      {"ab", 1, "b", "a"},
      {"   ", 3, "", ""},
  };
  for (const auto &c : words) {
    EXPECT_EQ(GetLeadingWord(ShortString(c.s), c.index), c.leading) << '"' << c.s << "\" at " << c.index;
    EXPECT_EQ(GetTrailingWord(ShortString(c.s), c.index), c.trailing) << '"' << c.s << "\" at " << c.index;
  }
}

TEST(PascalStringTrimming, ReplaceWriteAndTrim) {
  EXPECT_EQ(ReplaceStringCharacter(ShortString("a/b/c"), '/', ShortString("::")), "a::b::c");
  // The 200 separators would grow to 400 characters, so the result is cut at 255.
  EXPECT_EQ(ReplaceStringCharacter(ShortString(Repeat("/", 200)), '/', ShortString("ab")).length(), 255);

  // Characters are overwritten from a position counted from 1, and the target keeps its length.
  // "XYZ" written at 5 of 6 has room for two characters, giving "abcdXY". Position 0 writes from
  // the start.
  EXPECT_EQ(WriteToString(ShortString("abcdef"), ShortString("XY"), 1), "XYcdef");
  EXPECT_EQ(WriteToString(ShortString("abcdef"), ShortString("XY"), 3), "abXYef");
  EXPECT_EQ(WriteToString(ShortString("abcdef"), ShortString("XYZ"), 5), "abcdXY");
  EXPECT_EQ(WriteToString(ShortString("ab"), ShortString("XYZ"), 0), "XY");

  // A text made only of the trimmed character comes back unchanged, not empty, so callers cannot
  // use an empty result to detect blanks.
  const struct {
    const char *s;
    char c;
    const char *expected;
  } trims[] = {{"  a b  ", ' ', "a b"}, {"   ", ' ', "   "}, {"", ' ', ""}, {"--x", '-', "x"}, {"x--", '-', "x"}};
  for (const auto &c : trims) EXPECT_EQ(TrimString(ShortString(c.s), c.c), c.expected) << '"' << c.s << '"';

  // Each kind of white space is trimmed once, in a fixed order, so a kind exposed by a later pass
  // stays. In "\r\n x \n" the carriage return goes, then the line feeds, and the spaces now at the
  // ends remain. Changing the order of the passes changes these results.
  const struct {
    const char *s, *expected;
  } spaces[] = {
      {"\t x", " x"},         // the spaces go before the tab does
      {" \tx\t ", "x"},
      {"\r\n x \n", " x "},   // carriage returns go before line feeds
      {"\n\n\nx", "x"},
      {"x", "x"},
  };
  for (const auto &c : spaces) EXPECT_EQ(TrimWhiteSpace(ShortString(c.s)), c.expected) << '"' << c.s << '"';
}

TEST(PascalStringTrimming, StripsByCharacterClass) {
  // ASCII letters, digits and the underscore are kept. The bytes of "é" are not word characters
  // here and are dropped with the symbols.
  EXPECT_EQ(StripWordSymbolCharacters(ShortString("a-b_c 9!é")), "ab_c9");
  EXPECT_EQ(StripWordAlphaCharacters(ShortString("a-b_c 9!")), "- !");

  // The set holds one-character strings, and kCFTypeSetCallBacks compares them by content, so
  // lookups work with other string objects of equal text. Despite the name, characters in the set
  // are the ones kept, in text order and with repeats. A NULL set keeps nothing.
  const void *vowels[] = {::CFSTR("a"), ::CFSTR("e"), ::CFSTR("o")};
  CFSetRef set = CFSetCreate(nullptr, vowels, 3, &kCFTypeSetCallBacks);
  EXPECT_EQ(StripWordWithCharacterSet(ShortString("workspace dock"), set), "oaeo");
  EXPECT_EQ(StripWordWithCharacterSet(ShortString("xyz"), set), "");
  EXPECT_EQ(StripWordWithCharacterSet(ShortString("abc"), nullptr), "");
  CFRelease(set);
}

TEST(PascalStringComponents, ExplodeAndCount) {
  // Empty pieces from leading, trailing or doubled separators are dropped. A text without any
  // separator gives no components at all, not one, and the count must agree with the array.
  const struct {
    const char *s;
    Texts components;
  } cases[] = {
      {"a", {}},
      {"", {}},
      {"/a//b/", {"a", "b"}},
      {"usr", {}},
      {"/usr/local/bin", {"usr", "local", "bin"}},
      {"Ωμέγα/語", {"Ωμέγα", "語"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Take(ExplodeString(ShortString(c.s), '/')), c.components) << c.s;
    EXPECT_EQ(CountStringComponents(ShortString(c.s), '/'), static_cast<int>(c.components.size())) << c.s;
  }

  CFMutableArrayRef parts = ExplodeString(ShortString("x:y:z"), ':');
  // This compares pointers, not text, so an equal but separate string object would fail.
  EXPECT_EQ(CFArrayGetValueAtIndex(parts, 1), ::CFSTR("y"));  // elements are the interned constants
  // Component indexes count from 1. Indexes outside the array, and a NULL array, answer an empty
  // string.
  const struct {
    int index;
    const char *expected;
  } indexes[] = {{0, ""}, {1, "x"}, {3, "z"}, {4, ""}, {-1, ""}};
  for (const auto &c : indexes) EXPECT_EQ(GetStringAtIndex(parts, c.index), c.expected) << c.index;
  EXPECT_EQ(GetStringAtIndex(nullptr, 1), "");
  CFRelease(parts);

  EXPECT_EQ(GetStringComponentAtIndex(ShortString("x:y:z"), ':', 2), "y");
  EXPECT_EQ(GetStringComponentAtIndex(ShortString("x"), ':', 1), "");
}

TEST(PascalStringComponents, JoinImplodeAndPack) {
  ShortString s;
  // The separator goes in before each piece, even when the target is still empty, so the joined
  // text starts with one.
  JoinStrings(s, ShortString("a"), ShortString63(", "));
  EXPECT_EQ(s, ", a");
  JoinStrings(s, ShortString("b"), ShortString63(", "));
  EXPECT_EQ(s, ", a, b");
  EXPECT_EQ(ShortString63(Repeat("s", 80)).length(), 63);
  // Each "λ" takes 2 bytes, so 31 of them fill 62 of the 63 bytes. The last byte stays unused
  // because half a character may not be stored.
  EXPECT_EQ(ShortString63(Repeat("λ", 40)), Repeat("λ", 31));  // cut on a character boundary
  const ShortString widened = ShortString63("Ωx");
  EXPECT_EQ(widened, "Ωx");

  CFMutableArrayRef parts = ExplodeString(ShortString("usr/local/bin"), '/');
  // First and last count from 1 and are included, and each component is written with the separator
  // in front. An index past the end still writes its separator, so 2 to 4 of three components ends
  // in "/". A first index of 0 or a reversed range gives nothing.
  const struct {
    int first, last;
    const char *expected;
  } implodes[] = {{1, 3, "/usr/local/bin"}, {2, 2, "/local"}, {2, 4, "/local/bin/"}, {0, 2, ""}, {2, 1, ""}};
  for (const auto &c : implodes)
    EXPECT_EQ(ImplodeString(parts, '/', c.first, c.last), c.expected) << c.first << ".." << c.last;
  CFRelease(parts);

  ShortString pack("a.b.c.d");
  // The string is rewritten in place with components 2 to 3. The text without a separator below
  // has no components and is left alone.
  GetStringDelimiterPack(pack, '.', 2, 3);
  EXPECT_EQ(pack, ".b.c");
  ShortString single("abc");
  GetStringDelimiterPack(single, '.', 1, 1);
  EXPECT_EQ(single, "abc");
}

TEST(PascalStringComponents, TrimComponents) {
  // The text is split and rebuilt, so "usr/local" gains a leading separator even when nothing is
  // dropped. Dropping the only component of "/usr" leaves "/", while dropping four of three leaves
  // nothing. "usr" has no separator, hence no components, and stays whole.
  const struct {
    const char *s;
    int dropFirst, dropLast;
    const char *expected;
  } cases[] = {
      {"/usr/local/bin", 0, 1, "/usr/local"},
      {"/usr/local/bin", 1, 0, "/local/bin"},
      {"/usr/local/bin", 1, 1, "/local"},
      {"/usr/local/bin", 2, 2, ""},
      {"usr/local", 0, 0, "/usr/local"},
      {"/usr", 1, 0, "/"},
      {"/usr", 0, 0, "/usr"},
      {"usr", 1, 0, "usr"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TrimStringComponents(ShortString(c.s), c.dropFirst, c.dropLast, '/'), c.expected)
        << c.s << " -" << c.dropFirst << " -" << c.dropLast;
}

TEST(PascalStringComponents, ChunksAndSlicedArrays) {
  EXPECT_EQ(Take(ChunkString(ShortString("abcde"), 2)), (Texts{"ab", "cd", "e"}));
  // A text that fits in one chunk gives no chunks, as does a chunk size of 0. Callers must handle
  // the unsplit text themselves.
  EXPECT_EQ(Take(ChunkString(ShortString("ab"), 2)), Texts{});
  EXPECT_EQ(Take(ChunkString(ShortString("abc"), 0)), Texts{});

  // The elements from first to last, counted from 1, are removed. What stays is the run before
  // first and the run after last, and a last index past the end is accepted. With 3 and 1 those
  // runs are "a b" and "b c d".
  const struct {
    int first, last;
    Texts expected;
  } cases[] = {
      {2, 3, {"a", "d"}},
      {1, 4, {}},
      {4, 9, {"a", "b", "c"}},
      {3, 1, {"a", "b", "b", "c", "d"}},  // last before first: "b" lies in both runs
  };
  for (const auto &c : cases) {
    CFMutableArrayRef array = ExplodeString(ShortString("a b c d"), ' ');
    SliceResultsArray(array, c.first, c.last);
    EXPECT_EQ(Take(array), c.expected) << c.first << ".." << c.last;
  }
  CFMutableArrayRef none = nullptr;
  SliceResultsArray(none, 1, 2);
  EXPECT_EQ(none, nullptr);
}

TEST(PascalStringParsing, NestedDelimiters) {
  // Results come in the order of the openings, so an outer text precedes the ones inside it,
  // although the inner pair closes first. The start counts from 1: position 9 of the first text is
  // the second outer "(". An empty pair still gives an element.
  const struct {
    const char *s;
    int start;
    Texts expected;
  } cases[] = {
      {"x(a(b)c)(d)", 1, {"a(b)c", "b", "d"}},
      {"a(b(c)d)", 1, {"b(c)d", "c"}},
      {"()", 1, {""}},
      {"x(a(b)c)(d)", 9, {"d"}},
      {"no pairs", 1, {}},
      {"(a(b)", 1, {"b"}},               // an opening never closed gives nothing
      {"a)b(c)", 1, {"c"}},              // a closing without an opening is ignored
      {"))(x))", 1, {"x"}},
      {"(x))(y)", 1, {"x", "y"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Take(GetStringNestedDelimiter(ShortString(c.s), c.start, '(', ')')), c.expected) << c.s;
}

TEST(PascalStringParsing, NestingPastThirtyTwoLevelsIsIgnored) {
  // 40 levels around "x": the 8 innermost pairs are past the stack and are
  // skipped together with their closings; the outer 32 stay intact.
  const std::string text = Repeat("(", 40) + "x" + Repeat(")", 40) + "(y)";
  const Texts found = Take(GetStringNestedDelimiter(ShortString(text), 1, '(', ')'));
  // The 32 outer pairs and the later "(y)" make 33. The last stacked opening still has 40 - 32 = 8
  // openings inside it, and "(y)" shows that the stack is usable again afterwards.
  ASSERT_EQ(found.size(), 33u);
  EXPECT_EQ(found[0], Repeat("(", 39) + "x" + Repeat(")", 39));
  EXPECT_EQ(found[31], Repeat("(", 8) + "x" + Repeat(")", 8));
  EXPECT_EQ(found[32], "y");

  // Of the 100 openings, 68 are past the stack, so the first 68 closings are passed over and the
  // next 32 close the stacked pairs. The closings left after that have no opening and add nothing.
  const std::string unbalanced = Repeat("(", 100) + "z" + Repeat(")", 155);
  const Texts deep = Take(GetStringNestedDelimiter(ShortString(unbalanced), 1, '(', ')'));
  ASSERT_EQ(deep.size(), 32u);
  EXPECT_EQ(deep[31], Repeat("(", 68) + "z" + Repeat(")", 68));
}

TEST(PascalStringParsing, WildcardCapture) {
  // Each "*" captures the text up to the next literal part, or up to the end when none follows.
  // The flag chooses whether the expression is matched character by character or word by word.
  // Starting "abbcdd" at 2 skips the "a", so "*c" captures only "bb".
  const struct {
    const char *name, *expression;
    bool byCharacter;
    const char *text;
    int start;
    ParseOptions options;
    Texts expected;
  } cases[] = {
      {"characters", "a*c*", true, "abbcdd", 1, 0, {"bb", "dd"}},
      {"words", "hello * world *", false, "hello big fat world again", 1, 0, {"big fat", "again"}},
      {"no wildcard", "abc", true, "abc", 1, 0, {}},
      {"compacted", "a * c *", true, "a b b c d d", 1, kIgnoreWhiteSpace, {"bb", "dd"}},
      {"from a later start", "*c", true, "abbcdd", 2, 0, {"bb"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Take(GetStringExpression(ShortString(c.expression), c.byCharacter, ShortString(c.text), c.start,
                                       c.options)),
              c.expected)
        << c.name;
}

TEST(PascalStringParsing, WordSearch) {
  const void *letters[] = {::CFSTR("a"), ::CFSTR("b"), ::CFSTR("c")};
  CFSetRef abc = CFSetCreate(nullptr, letters, 3, &kCFTypeSetCallBacks);
  // Both answers count from 1. A match inside a longer text gives the position after its last
  // character, so "ab" in "xabc" is 2 and 4. A text equal to the word answers 1 and its length.
  // Characters outside the chosen set are passed over unless the strict option makes them break
  // the match, and the partial option then answers the part matched so far. No match is 0 and 0.
  const struct {
    const char *text, *word;
    CFSetRef set;
    ParseOptions options;
    CFIndex first, end;
  } cases[] = {
      {"abc", "abc", nullptr, 0, 1, 3},         // the text equal to the word
      {"xa", "a", nullptr, 0, 2, 3},
      {"xabc", "ab", nullptr, 0, 2, 4},
      {"xaxb", "ab", nullptr, 0, 0, 0},          // 'x' counts and breaks the match
      {"a-b", "ab", nullptr, kAlphaCharacterSet, 1, 4},  // '-' is passed over
      {"a-b", "ab", nullptr, kAlphaCharacterSet | kStrictCharacterSet, 0, 0},
      {"a-b", "ab", nullptr, kAlphaCharacterSet | kStrictCharacterSet | kReturnPartialResults, 1, 2},
      {"xa", "ab", nullptr, 0, 0, 0},
      {"xa", "ab", nullptr, kReturnPartialResults, 2, 3},
      {"aab", "ab", nullptr, 0, 2, 4},           // a mismatch may start the next match
      {"a.x.b", "ab", abc, 0, 1, 6},            // only the set's characters count
      {"abc", "", nullptr, 0, 0, 0},
  };
  for (const auto &c : cases) {
    const CFRange r = FindStringWord(ShortString(c.text), ShortString(c.word), c.set, c.options);
    EXPECT_EQ(r.location, c.first) << c.text << " / " << c.word << " options " << c.options;
    EXPECT_EQ(r.length, c.end) << c.text << " / " << c.word << " options " << c.options;
  }
  CFRelease(abc);
}

TEST(PascalStringParsing, PointerBlocksSortAndFree) {
  // The array owns the blocks through its callbacks: the release callback frees each one when the
  // array goes. Blocks must therefore come from malloc and must not be freed by the code that
  // added them.
  CFArrayCallBacks callbacks = {0, CFRetainPointerCallback, CFReleasePointerCallback, nullptr, nullptr};
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &callbacks);
  for (CFIndex first : {7, 2, 5}) {
    auto *pair = static_cast<CFRange *>(std::malloc(sizeof(CFRange)));
    *pair = CFRangeMake(first, first + 1);
    CFArrayAppendValue(list, pair);
  }
  CFArraySortValues(list, CFRangeMake(0, 3), SortNestedResultsToLinear, nullptr);
  std::vector<CFIndex> firsts;
  for (CFIndex i = 0; i < 3; ++i) firsts.push_back(static_cast<const CFRange *>(CFArrayGetValueAtIndex(list, i))->location);
  EXPECT_EQ(firsts, (std::vector<CFIndex>{2, 5, 7}));
  const CFRange same = CFRangeMake(1, 1);
  // A range compared with itself answers greater, not equal, so this function suits sorting but
  // cannot be used to detect equality.
  EXPECT_EQ(SortNestedResultsToLinear(&same, &same, nullptr), kCFCompareGreaterThan);
  CFRelease(list);  // frees the blocks (the sanitizer build checks)
}

}  // namespace
