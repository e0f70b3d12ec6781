// Core Foundation helpers: conversions, numbers, searching, line endings,
// byte copies, collections, ranges and release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <Foundation/NSAutoreleasePool.h>

#include "CFUtilities.h"
#include "StringTestSupport.h"

using namespace stringtest;

namespace {

// Owns one Core Foundation object for the length of a test.
template <typename Ref>
struct Owned {
  // One reference, taken over and not retained, so only an object the test itself owns belongs
  // here.
  Ref ref;
  explicit Owned(Ref r) : ref(r) {}
  ~Owned() {
    if (ref) CFRelease(ref);
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  operator Ref() const { return ref; }
};

// CFNumberCreate copies the value through the pointer, so the address of a parameter is enough.
// The caller owns the new number and has to release it.
CFNumberRef NewInt64(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFNumberRef NewDouble(double v) { return CFNumberCreate(nullptr, kCFNumberDoubleType, &v); }

TEST(CFUtilitiesStrings, ThreeConstantStringRoutinesAgree) {
  // The layer's CFSTR and the two units' CFSTR routines live side by side and
  // answer the same interned constant.
  CFStringRef layer = ::CFSTR("Workspaces");
  // Compares addresses, not text: they match only because the routines answer one shared constant,
  // which nobody here releases.
  EXPECT_EQ(CFUtilities::CFSTR(ShortString("Workspaces")), layer);
  EXPECT_EQ(PascalStringUtilities::CFSTR(ShortString("Workspaces")), layer);
  EXPECT_EQ(CFUtilities::CFStr(ShortString("Workspaces")), layer);
  EXPECT_EQ(CFUtilities::CFNStr(-42), ::CFSTR("-42"));
  EXPECT_EQ(CFUtilities::CFNSTR(2147483647), ::CFSTR("2147483647"));
}

TEST(CFUtilitiesStrings, ToShortStringAndBack) {
  Owned<CFStringRef> greek(NewUtf16(u"Ελληνικά 日本 🎉"));
  EXPECT_EQ(CFUtilities::CFStringToPascal(greek), "Ελληνικά 日本 🎉");
  EXPECT_EQ(CFUtilities::PCFStr(greek), "Ελληνικά 日本 🎉");
  EXPECT_EQ(CFUtilities::PCFSTR(nullptr), "");

  // The byte 0x8E is not valid UTF-8 on its own. It comes out as é, its Mac Roman meaning, while
  // the Greek beside it is still read as UTF-8.
  Owned<CFStringRef> made(CFUtilities::CFStringCreateWithPascalString(ShortString("Ελληνικά caf\x8E")));
  EXPECT_EQ(Utf16(made), u"Ελληνικά café");
  Owned<CFStringRef> negative(CFUtilities::CFStringCreateWithInteger(-7));
  EXPECT_EQ(Utf8(negative), "-7");
  Owned<CFStringRef> large(CFUtilities::CFStringCreateWithInteger(int64_t(1) << 40));
  EXPECT_EQ(Utf8(large), "1099511627776");
}

TEST(CFUtilitiesStrings, RangeConversionTakesFirstToLast) {
  Owned<CFStringRef> ascii(NewUtf16(u"abcdefgh"));
  Owned<CFStringRef> greek(NewUtf16(u"αβγδ"));
  Owned<CFStringRef> emoji(NewUtf16(u"a🎉b"));
  // The range is read as first and last position, counted from 1 and both included, not as
  // location and length: {2, 4} of abcdefgh gives bcd. A first position of 0 starts at 1, a last
  // one past the end stops there, and last before first gives nothing. Positions count UTF-16
  // units, so the emoji in a🎉b fills 2 and 3, and cutting between them leaves a replacement
  // character.
  const struct {
    CFStringRef str;
    CFRange range;
    const char *expected;
  } cases[] = {
      {ascii, {2, 4}, "bcd"},
      {ascii, {1, 3}, "abc"},  // a string longer than the last position
      {ascii, {0, 3}, "abc"},
      {ascii, {6, 100}, "fgh"},
      {ascii, {4, 2}, ""},
      {greek, {2, 3}, "βγ"},
      {emoji, {2, 3}, "🎉"},
      {emoji, {1, 2}, "a\uFFFD"},  // a cut through a surrogate pair
      {nullptr, {1, 3}, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CFUtilities::CFStringToPascalRange(c.str, c.range), c.expected)
        << c.range.location << ".." << c.range.length;

  // A short string holds at most 255 bytes and λ takes two in UTF-8, so 127 letters make 254 bytes
  // and a 128th would not fit. The cut falls between characters.
  std::u16string longText(600, u'λ');
  Owned<CFStringRef> lambdas(NewUtf16(longText));
  EXPECT_EQ(CFUtilities::CFStringToPascalRange(lambdas, CFRangeMake(1, 600)), Repeat("λ", 127));
}

TEST(CFUtilitiesNumbers, ValuesAndText) {
  Owned<CFNumberRef> small(NewInt64(42)), negative(NewInt64(-5)), big(NewInt64(int64_t(1) << 40));
  Owned<CFNumberRef> whole(NewDouble(3.0)), fraction(NewDouble(1.5));
  // A value that int32_t cannot hold exactly answers 0 and is not rounded: 1.5 gives 0, while 3.0
  // gives 3. Null gives 0 too, so the answer 0 does not tell a failure from a real zero.
  const struct {
    CFNumberRef number;
    int32_t expected;
  } values[] = {{small, 42}, {negative, -5}, {big, 0}, {whole, 3}, {fraction, 0}, {nullptr, 0}};
  for (const auto &c : values) EXPECT_EQ(CFUtilities::CFNumberGetValue(c.number), c.expected);
  // The object's real type counts, not the type it was cast to: a string answers 0 even though its
  // text reads 42.
  EXPECT_EQ(CFUtilities::CFNumberGetValue(reinterpret_cast<CFNumberRef>(::CFSTR("42"))), 0);

  Owned<CFStringRef> text(CFUtilities::CFStringCreateFromNumber(small));
  EXPECT_EQ(Utf8(text), "42");
  Owned<CFStringRef> half(CFUtilities::CFStringCreateFromNumber(fraction));
  EXPECT_EQ(Utf8(half), "1.5");
  EXPECT_EQ(CFUtilities::CFStringCreateFromNumber(nullptr), nullptr);
}

TEST(CFUtilitiesSearching, FindReplaceAndCompare) {
  Owned<CFStringRef> text(NewUtf16(u"Dock of Ελληνικά items"));
  // Matching is case-sensitive, and an empty search text or a null string counts as not found.
  EXPECT_TRUE(CFUtilities::CFStringFind(text, ::CFSTR("of")));
  EXPECT_FALSE(CFUtilities::CFStringFind(text, ::CFSTR("OF")));
  EXPECT_FALSE(CFUtilities::CFStringFind(text, ::CFSTR("")));
  EXPECT_FALSE(CFUtilities::CFStringFind(nullptr, ::CFSTR("of")));
  EXPECT_TRUE(CFUtilities::CFStringFind(text, ShortString("Ελληνικά")));
  EXPECT_TRUE(CFUtilities::CFStringFind(text, {::CFSTR("x"), ::CFSTR("items")}));
  EXPECT_FALSE(CFUtilities::CFStringFind(text, {::CFSTR("x"), ::CFSTR("y")}));
  // The list type is spelled out because a bare {} could also initialise the string argument of
  // another overload. Nothing to look for gives false.
  EXPECT_FALSE(CFUtilities::CFStringFind(text, std::initializer_list<CFStringRef>{}));

  Owned<CFMutableStringRef> edit(CFStringCreateMutableCopy(nullptr, 0, ::CFSTR("a-b-c")));
  EXPECT_EQ(CFUtilities::CFStringFindAndReplace(edit, ::CFSTR("-"), ::CFSTR("––")), 2);
  EXPECT_EQ(Utf16(edit), u"a––b––c");
  EXPECT_EQ(CFUtilities::CFStringFindAndReplace(edit, ::CFSTR("x"), ::CFSTR("y")), 0);

  // A separate object with equal text, so the true case proves comparison by content. Two nulls do
  // not count as equal.
  Owned<CFStringRef> same(NewUtf16(u"Dock of Ελληνικά items"));
  const struct {
    CFStringRef a, b;
    bool expected;
  } compares[] = {{text, same, true},
                  {text, ::CFSTR("dock of ελληνικά items"), false},
                  {nullptr, nullptr, false},
                  {text, nullptr, false}};
  for (const auto &c : compares) EXPECT_EQ(CFUtilities::CFStringCompare(c.a, c.b), c.expected);

  Owned<CFURLRef> a(CFURLCreateWithString(nullptr, ::CFSTR("file:///tmp/a"), nullptr));
  Owned<CFURLRef> a2(CFURLCreateWithString(nullptr, ::CFSTR("file:///tmp/a"), nullptr));
  Owned<CFURLRef> b(CFURLCreateWithString(nullptr, ::CFSTR("file:///tmp/b"), nullptr));
  EXPECT_TRUE(CFUtilities::CFURLCompareCFURLRefs(a, a2));
  EXPECT_FALSE(CFUtilities::CFURLCompareCFURLRefs(a, b));
  EXPECT_FALSE(CFUtilities::CFURLCompareCFURLRefs(a, nullptr));
}

TEST(CFUtilitiesPaths, AppendPathComponent) {
  // One slash ends up between the parts, whether the path, the component or neither brings it. An
  // empty component adds nothing, and an empty path gains no leading slash: "" and b give b.
  const struct {
    const char *path, *component, *expected;
  } cases[] = {
      {"/a", "b", "/a/b"},        {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"}, {"/a", "", "/a"},
      {"/", "b", "/b"},           {"", "b", "b"},       {"/Έγγραφα", "語.txt", "/Έγγραφα/語.txt"},
  };
  // Outlives the whole loop, so each borrowed result is still valid when its text is read.
  NSAutoreleasePool pool;
  for (const auto &c : cases) {
    CFStringRef path = CFUtilities::CFSTR(ShortString(c.path));
    const NSUInteger pending = NSAutoreleasePool::pendingObjectCount();
    CFStringRef joined = CFUtilities::CFStringAppendPathComponent(path, ShortString(c.component));
    EXPECT_EQ(Utf8(joined), c.expected) << c.path << " + " << c.component;
    EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), pending + 1);  // borrowed: the pool releases it
  }
}

TEST(CFUtilitiesSearching, AlphaOrderComparator) {
  Owned<CFNumberRef> number(NewInt64(1));
  EXPECT_EQ(CFUtilities::CFArrayCompareAlphaOrder(::CFSTR("a"), ::CFSTR("b"), nullptr), kCFCompareLessThan);
  EXPECT_EQ(CFUtilities::CFArrayCompareAlphaOrder(::CFSTR("b"), ::CFSTR("a"), nullptr), kCFCompareGreaterThan);
  EXPECT_EQ(CFUtilities::CFArrayCompareAlphaOrder(::CFSTR("a"), ::CFSTR("a"), nullptr), kCFCompareEqualTo);
  // A value that is not a string answers less than on either side, so a meaningful order needs an
  // array of strings alone.
  EXPECT_EQ(CFUtilities::CFArrayCompareAlphaOrder(number, ::CFSTR("a"), nullptr), kCFCompareLessThan);
  EXPECT_EQ(CFUtilities::CFArrayCompareAlphaOrder(::CFSTR("a"), number, nullptr), kCFCompareLessThan);

  Owned<CFMutableArrayRef> names(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (const char *name : {"pear", "apple", "fig"}) CFArrayAppendValue(names, ::CFSTR(name));
  CFArraySortValues(names, CFRangeMake(0, 3), CFUtilities::CFArrayCompareAlphaOrder, nullptr);
  EXPECT_EQ(Strings(names), (std::vector<std::string>{"apple", "fig", "pear"}));
}

TEST(CFUtilitiesLines, LineEndingsAndIndexes) {
  // Two questions for each text: whether it starts with a line break, where the empty text counts
  // as yes, and which break character comes first anywhere in it, 0 if none. In "ab\ncd\r" that is
  // the line feed, and "\r\n" answers just its carriage return.
  const struct {
    std::u16string text;
    bool isLineEnding;
    UniChar ending;
  } cases[] = {
      {u"", true, 0}, {u"\nabc", true, '\n'}, {u"\r\n", true, '\r'}, {u"ab\ncd\r", false, '\n'},
      {u"ab\rcd\n", false, '\r'}, {u"abc", false, 0},
  };
  for (const auto &c : cases) {
    Owned<CFStringRef> str(NewUtf16(c.text));
    EXPECT_EQ(CFUtilities::CFStringIsLineEnding(str), c.isLineEnding);
    EXPECT_EQ(CFUtilities::CFStringGetLineEnding(str), c.ending);
  }

  Owned<CFStringRef> lines(NewUtf16(u"a\nb\rc"));
  // Asks about the character at one index: the breaks in "a\nb\rc" sit at 1 and 3. Indexes before
  // the start or past the end answer false.
  const struct {
    CFIndex index;
    bool expected;
  } breaks[] = {{0, false}, {1, true}, {3, true}, {4, false}, {5, false}, {-1, false}};
  for (const auto &c : breaks) EXPECT_EQ(CFUtilities::CFStringLineBreakOffset(lines, c.index), c.expected) << c.index;

  Owned<CFStringRef> abc(NewUtf16(u"abc")), empty(NewUtf16(u""));
  // Clamps to the last valid index, not to the length: 5 in abc becomes 2. An empty or null string
  // gives 0 although it has no character there, so callers must still check the length before
  // reading.
  const struct {
    CFStringRef str;
    CFIndex index, expected;
  } constrain[] = {{empty, 5, 0}, {empty, -1, 0}, {abc, 5, 2}, {abc, -1, 0}, {abc, 1, 1}, {nullptr, 3, 0}};
  for (const auto &c : constrain) {
    CFIndex index = c.index;
    EXPECT_EQ(CFUtilities::CFStringConstrainIndex(c.str, index), c.expected);
    EXPECT_EQ(index, c.expected);
  }

  EXPECT_EQ(CFUtilities::CFStringGetRange(abc).length, 3);
  Owned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("12345"), 5));
  EXPECT_EQ(CFUtilities::CFDataGetRange(data).length, 5);
  EXPECT_EQ(CFUtilities::CFDataGetRange(data).location, 0);

  Owned<CFMutableStringRef> out(CFStringCreateMutable(nullptr, 0));
  CFUtilities::CFStringAppendLine(out, ::CFSTR("first"));
  CFUtilities::CFStringWriteLn(out, ShortString("δεύτερη"));
  EXPECT_EQ(Utf8(out), "first\nδεύτερη\n");
}

TEST(CFUtilitiesCopies, StringBlocks) {
  Owned<CFStringRef> text(NewUtf16(u"aΩ🎉"));
  // The caller owns the block and frees it with std::free. It holds four units: one each for a and
  // Ω, two for the emoji's surrogate pair.
  UniChar *units = CFUtilities::CFStringCopyUnicodeString(text);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(units), 4), u"aΩ🎉");
  std::free(units);
  EXPECT_EQ(CFUtilities::CFStringCopyUnicodeString(nullptr), nullptr);

  Owned<CFDataRef> data(CFUtilities::CFStringCopyData(text));
  EXPECT_EQ(CFDataGetLength(data), 8);

  // The copy is all or nothing: one character the encoding lacks gives null, as does the empty
  // text. The expected Mac Roman bytes are split before the e because the hex escape would
  // otherwise swallow it as another digit.
  const struct {
    const char16_t *text;
    CFStringEncoding encoding;
    const char *expected;  // nullptr: no copy
  } cases[] = {
      {u"", kCFStringEncodingUTF8, nullptr},
      {u"plain", kCFStringEncodingMacRoman, "plain"},
      {u"Grüße", kCFStringEncodingMacRoman, "Gr\x9F\xA7" "e"},
      {u"κόσμε", kCFStringEncodingMacRoman, nullptr},
      {u"é", kCFStringEncodingASCII, nullptr},
      {u"日本語", kCFStringEncodingUTF8, "日本語"},  // more bytes than characters
  };
  for (const auto &c : cases) {
    Owned<CFStringRef> str(NewUtf16(c.text));
    char *copy = CFUtilities::CFStringCopyCString(str, c.encoding);
    if (!c.expected) {
      EXPECT_EQ(copy, nullptr) << Utf8(str);
    } else {
      ASSERT_NE(copy, nullptr) << Utf8(str);
      EXPECT_STREQ(copy, c.expected);
    }
    std::free(copy);
  }
  Owned<CFStringRef> path(NewUtf16(u"/home/ο χρήστης/文件"));
  char *utf8 = CFUtilities::CFStringCopyCString(path);
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, "/home/ο χρήστης/文件");
  std::free(utf8);
  EXPECT_EQ(CFUtilities::CFStringCopyCString(nullptr), nullptr);
}

TEST(CFUtilitiesCopies, DataBlocks) {
  Owned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("0123456789"), 10));
  // A range has to lie wholly inside the ten bytes: {8, 5} would end at 13, so it gives null and
  // not the two bytes that exist. {10, 0} sits right at the end and gives a block of no bytes,
  // which is not null.
  const struct {
    CFRange range;
    const char *expected;  // nullptr: no copy
  } ranges[] = {{{2, 3}, "234"}, {{0, 10}, "0123456789"}, {{8, 5}, nullptr}, {{-1, 2}, nullptr}, {{10, 0}, ""}};
  for (const auto &c : ranges) {
    UInt8 *copy = CFUtilities::CFDataCopyBytes(data, c.range);
    if (!c.expected) {
      EXPECT_EQ(copy, nullptr) << c.range.location << "," << c.range.length;
    } else {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(copy), c.range.length), c.expected);
    }
    std::free(copy);
    Owned<CFDataRef> part(CFUtilities::CFDataCreateWithDataRange(nullptr, data, c.range));
    EXPECT_EQ(part.ref != nullptr, c.expected != nullptr);
  }
  EXPECT_EQ(CFUtilities::CFDataCopyBytes(reinterpret_cast<CFDataRef>(::CFSTR("not data"))), nullptr);
  UInt8 *all = CFUtilities::CFDataCopyBytes(data);
  EXPECT_EQ(std::memcmp(all, "0123456789", 10), 0);
  std::free(all);

  char buffer[11] = {};
  EXPECT_TRUE(CFUtilities::CFDataGetBytes(data, buffer));
  EXPECT_STREQ(buffer, "0123456789");
  EXPECT_FALSE(CFUtilities::CFDataGetBytes(nullptr, buffer));

  Owned<CFMutableDataRef> grown(CFDataCreateMutable(nullptr, 0));
  CFUtilities::CFDataAppendData(grown, data);
  // Growing the data may move its bytes, so one object as both source and target is a case of its
  // own; the ten bytes must come out doubled.
  CFUtilities::CFDataAppendData(grown, grown);  // onto itself
  CFUtilities::CFDataAppendData(grown, reinterpret_cast<CFDataRef>(::CFSTR("ignored")));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(grown)), CFDataGetLength(grown)),
            "01234567890123456789");
}

TEST(CFUtilitiesCopies, PointerValues) {
  int target = 7;
  int *pointer = &target;
  // The data holds the bytes of the pointer itself, not the int it points to, so target has to
  // outlive any use of what is read back.
  Owned<CFDataRef> bytes(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(&pointer), sizeof pointer));
  Owned<CFMutableDictionaryRef> dictionary(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(dictionary, ::CFSTR("object"), bytes);
  CFDictionarySetValue(dictionary, ::CFSTR("text"), ::CFSTR("not data"));

  int *found = nullptr;
  EXPECT_TRUE(CFUtilities::CFDictionaryGetPointerValue(dictionary, ::CFSTR("object"), &found));
  EXPECT_EQ(found, &target);
  int *untouched = nullptr;
  EXPECT_FALSE(CFUtilities::CFDictionaryGetPointerValue(dictionary, ::CFSTR("missing"), &untouched));
  EXPECT_FALSE(CFUtilities::CFDictionaryGetPointerValue(dictionary, ::CFSTR("text"), &untouched));
  EXPECT_EQ(untouched, nullptr);
}

TEST(CFUtilitiesCollections, CopiesBetweenDictionariesArraysAndSets) {
  Owned<CFMutableDictionaryRef> dictionary(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (const char *key : {"a", "b", "c"}) CFDictionarySetValue(dictionary, ::CFSTR(key), CFUtilities::CFSTR(ShortString(std::string(key) + "!")));
  CFMutableArrayRef keys = nullptr, values = nullptr;
  // Hands back two new arrays that the caller releases. Their order is not fixed, so the loop
  // checks only that the key and value at one index belong together.
  CFUtilities::CFDictionaryCreateIndexedCopy(dictionary, keys, values);
  ASSERT_EQ(CFArrayGetCount(keys), 3);
  ASSERT_EQ(CFArrayGetCount(values), 3);
  for (CFIndex i = 0; i < 3; ++i)
    EXPECT_EQ(CFDictionaryGetValue(dictionary, CFArrayGetValueAtIndex(keys, i)), CFArrayGetValueAtIndex(values, i));
  CFRelease(keys);
  CFRelease(values);

  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (const char *name : {"x", "y", "x", "z"}) CFArrayAppendValue(array, ::CFSTR(name));
  Owned<CFMutableSetRef> set(CFUtilities::CFSetCreateCopyFromArray(array));
  EXPECT_EQ(CFSetGetCount(set), 3);
  Owned<CFMutableArrayRef> back(CFUtilities::CFArrayCreateCopyFromSet(set));
  EXPECT_EQ(CFArrayGetCount(back), 3);
  // A set keeps no order, so membership is checked and not position.
  for (const char *name : {"x", "y", "z"})
    EXPECT_TRUE(CFArrayContainsValue(back, CFRangeMake(0, 3), ::CFSTR(name))) << name;

  Owned<CFMutableArrayRef> more(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(more, ::CFSTR("w"));
  CFArrayAppendValue(more, ::CFSTR("x"));
  CFUtilities::CFSetAddArray(set, more);
  EXPECT_EQ(CFSetGetCount(set), 4);

  // No cap on the size of the set.
  Owned<CFMutableSetRef> numbers(CFSetCreateMutable(nullptr, 0, &kCFTypeSetCallBacks));
  for (int64_t i = 0; i < 40000; ++i) {
    CFNumberRef n = NewInt64(i);
    CFSetAddValue(numbers, n);
    // The set keeps its own reference, so this one has to go or each number would leak.
    CFRelease(n);
  }
  Owned<CFMutableArrayRef> all(CFUtilities::CFArrayCreateCopyFromSet(numbers));
  EXPECT_EQ(CFArrayGetCount(all), 40000);
  EXPECT_EQ(CFUtilities::CFArrayCreateCopyFromSet(nullptr), nullptr);
  EXPECT_EQ(CFUtilities::CFSetCreateCopyFromArray(nullptr), nullptr);
}

TEST(CFUtilitiesRanges, RangesAndLimits) {
  // A start past the end stays where it is with length 0: {9, 2} in 8 gives {9, 0}. A negative
  // start moves to 0 without shortening the length, so {-2, 3} becomes {0, 3}. A range running
  // over the end is cut, so {5, 10} in 8 keeps 3.
  const struct {
    CFRange range;
    CFIndex size;
    CFRange expected;
  } constrain[] = {
      {{5, 10}, 8, {5, 3}}, {{9, 2}, 8, {9, 0}}, {{2, 3}, 8, {2, 3}}, {{-2, 3}, 8, {0, 3}}, {{0, 5}, 0, {0, 0}},
  };
  for (const auto &c : constrain) {
    CFRange r = c.range;
    const CFRange answered = CFUtilities::CFRangeConstrain(r, c.size);
    EXPECT_EQ(r.location, c.expected.location) << c.range.location << "," << c.range.length;
    EXPECT_EQ(r.length, c.expected.length) << c.range.location << "," << c.range.length;
    EXPECT_EQ(answered.length, r.length);
  }

  // Go by the pairs and not the name: true comes with a second number that is positive and no
  // smaller than the first, as in {2, 2}, while {0, 0} answers false.
  const struct {
    CFRange range;
    bool expected;
  } empty[] = {{{0, 0}, false}, {{1, 3}, true}, {{3, 1}, false}, {{0, 2}, true}, {{2, 2}, true}, {{-1, -1}, false}};
  for (const auto &c : empty)
    EXPECT_EQ(CFUtilities::CFRangeEmpty(c.range), c.expected) << c.range.location << "," << c.range.length;

  // A range is valid when it starts at 0 or later, has no negative length and ends no later than
  // size. {1, 8} would end at 9 and fails; {8, 0} touches the end and passes.
  const struct {
    CFRange range;
    CFIndex size;
    bool expected;
  } bounds[] = {{{0, 8}, 8, true}, {{1, 8}, 8, false}, {{-1, 1}, 8, false}, {{0, -1}, 8, false}, {{8, 0}, 8, true}};
  for (const auto &c : bounds) EXPECT_EQ(CFUtilities::CFRangeValidBounds(c.range, c.size), c.expected);

  // Standard output is held back until GetCapturedStdout, so the two calls have to stay paired.
  testing::internal::CaptureStdout();
  CFUtilities::CFRangeShow(CFRangeMake(3, 14));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3, 14\n");

  EXPECT_TRUE(CFUtilities::CFLimitEmpty(CFUtilities::CFLimitMake(0, 0)));
  EXPECT_FALSE(CFUtilities::CFLimitEmpty(CFUtilities::CFLimitMake(0, 1)));
  // 0.0 and -0.0 compare equal, so this limit is empty although the bits differ.
  EXPECT_TRUE(CFUtilities::CFLimitFloatEmpty(CFUtilities::CFLimitFloatMake(0.0, -0.0)));
  EXPECT_FALSE(CFUtilities::CFLimitFloatEmpty(CFUtilities::CFLimitFloatMake(0.5, 0)));
}

TEST(CFUtilitiesRelease, SafeReleaseAndExchange) {
  CFMutableArrayRef first = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFMutableArrayRef second = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFRetain(first);  // one count for the test, one for the variable below

  CFMutableArrayRef variable = nullptr;
  CFUtilities::CFRetainAndRelease(variable, first);
  EXPECT_EQ(variable, first);
  EXPECT_EQ(CFGetRetainCount(first), 3);
  // Retaining has to come before releasing here, or an object whose only count is the variable's
  // would be destroyed in between.
  CFUtilities::CFRetainAndRelease(variable, first);  // the same object again stays alive
  EXPECT_EQ(CFGetRetainCount(first), 3);
  // The variable's reference moves over: first drops from 3 to 2 and second rises from 1 to 2.
  CFUtilities::CFRetainAndRelease(variable, second);
  EXPECT_EQ(CFGetRetainCount(first), 2);
  EXPECT_EQ(CFGetRetainCount(second), 2);
  CFUtilities::CFReleaseSafe(variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(CFGetRetainCount(second), 1);
  CFUtilities::CFReleaseSafe(variable);  // nothing left to release

  // The cast gives the null the variable's type. With null on both sides there is nothing to
  // retain or release.
  CFUtilities::CFRetainAndRelease(variable, static_cast<CFMutableArrayRef>(nullptr));
  EXPECT_EQ(variable, nullptr);
  // One release for the creation and one for the CFRetain at the top.
  CFRelease(first);
  CFRelease(first);
  CFRelease(second);
}

}  // namespace
