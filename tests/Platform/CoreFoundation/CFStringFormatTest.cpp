/*
 * Checks the text built by CFStringCreateWithFormat and CFStringAppendFormat from printf
 * conversions, inserted objects and numbered arguments. Format sends a C format and its arguments
 * through CF and returns the result as UTF-8, so most expectations compare plain text.
 */
#include <gtest/gtest.h>

#include <climits>

#include "CFTestSupport.h"

namespace {

// The arguments go on through a C variadic call, so each must already have the type its conversion
// reads; CF objects are passed as raw pointers from get(), not as Owned wrappers.
template <typename... Args>
std::string Format(const char *format, Args... args) {
  Owned<CFStringRef> s(CFStringCreateWithFormat(nullptr, nullptr, CFSTR(format), args...));
  return Utf8(s);
}

TEST(CFStringFormatTest, PrintfConversions) {
  EXPECT_EQ(Format("%d|%5d|%-5d|%05d", 42, 42, 42, 42), "42|   42|42   |00042");
  EXPECT_EQ(Format("%ld %lld %qd %zu", -5L, LLONG_MIN, 7LL, size_t(9)), "-5 -9223372036854775808 7 9");
  EXPECT_EQ(Format("%u %x %X %o %#x", 4000000000U, 255, 255, 8, 255), "4000000000 ff FF 10 0xff");
  // The length modifiers narrow the value: 300 - 256 = 44 and 70000 - 65536 = 4464.
  EXPECT_EQ(Format("%hhd %hd %hu", 300, 70000, 70000), "44 4464 4464");
  EXPECT_EQ(Format("%.2f %e %g %G", 3.14159, 1234.5, 0.0001, 1e20), "3.14 1.234500e+03 0.0001 1E+20");
  // Each * takes its width or precision from the argument before the value. 2.25 is exact in
  // binary, so the tie goes to the even digit, 2.2.
  EXPECT_EQ(Format("%*d|%-*d|%.*f", 4, 7, 3, 8, 1, 2.25), "   7|8  |2.2");
  EXPECT_EQ(Format("100%% %c", 'x'), "100% x");
  EXPECT_EQ(Format("%s|%.2s|%6s|%-6s|", "abc", "abc", "abc", "abc"), "abc|ab|   abc|abc   |");
  EXPECT_EQ(Format("%s", static_cast<const char *>(nullptr)), "(null)");
  EXPECT_EQ(Format("%s", "Καλή"), "Καλή");
  const UniChar wide[] = {0x03A3, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(Format("%S %C", wide, 0x03C0), "Σ😀 π");
  EXPECT_EQ(Format("trailing %"), "trailing %");
  EXPECT_EQ(Format("unknown %k stays"), "unknown %k stays");
}

TEST(CFStringFormatTest, ObjectsInsertTheirDescription) {
  SInt32 five = 5;
  double half = 0.5;
  Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &five));
  Owned<CFNumberRef> r(CFNumberCreate(nullptr, kCFNumberFloat64Type, &half));
  EXPECT_EQ(Format("%@ and %@", CFSTR("text"), n.get()), "text and 5");
  EXPECT_EQ(Format("[%@]", r.get()), "[0.5]");
  EXPECT_EQ(Format("%@", static_cast<CFTypeRef>(nullptr)), "(null)");
  EXPECT_EQ(Format("%@|%@", kCFBooleanTrue, kCFNull), "true|<null>");
  EXPECT_EQ(Format("%8@|%-6@|", CFSTR("abc"), CFSTR("ab")), "     abc|ab    |");
  const void *values[] = {CFSTR("a"), n.get()};
  Owned<CFArrayRef> array(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
  EXPECT_EQ(Format("%@", array.get()), "(\n    a,\n    5\n)");
}

TEST(CFStringFormatTest, PositionalArguments) {
  EXPECT_EQ(Format("%2$@ %1$@", CFSTR("world"), CFSTR("hello")), "hello world");
  EXPECT_EQ(Format("%2$d-%1$s-%2$d", "x", 3), "3-x-3");
  // The precision comes from argument 2 and the value from argument 1.
  EXPECT_EQ(Format("%1$.*2$f", 1.23456, 2), "1.23");
}

TEST(CFStringFormatTest, AppendFormat) {
  Owned<CFMutableStringRef> s(CFStringCreateMutableCopy(nullptr, 0, CFSTR("count: ")));
  CFStringAppendFormat(s, nullptr, CFSTR("%d %@"), 3, CFSTR("Σ"));
  EXPECT_EQ(Utf8(s), "count: 3 Σ");
  std::string longText(5000, 'z');
  CFStringAppendFormat(s, nullptr, CFSTR("%s%d"), longText.c_str(), 1);
  // "count: 3 Σ" has 10 UTF-16 units, Σ being one unit although it takes two bytes in UTF-8.
  EXPECT_EQ(CFStringGetLength(s), 10 + 5000 + 1);
}

}  // namespace
