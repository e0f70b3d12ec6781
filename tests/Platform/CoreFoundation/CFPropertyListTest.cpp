/*
 * Checks how the CoreFoundation layer reads, writes, copies and validates property lists, in XML
 * and in the binary form. Most tests go through Read and Write, which report an error as a test
 * failure and so leave the test bodies to compare values; tests that expect a refusal call the
 * CFPropertyList functions directly and look at the error themselves. Expected results come from
 * three places: exact text, fixture files with known content, and round trips compared with
 * CFEqual. Results of Create calls go into Owned or are released by hand, while values fetched
 * from a container are borrowed and last only as long as it does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include <CoreFoundation/CFClasses.h>

#include "CFTestSupport.h"
#include "CommaLocale.h"
#include "TestFolder.h"

namespace {

// The length is passed explicitly, so bytes after a zero byte still count; the malformed and blob
// tests rely on this.
Owned<CFDataRef> DataOf(const std::string &bytes) {
  return Owned<CFDataRef>(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

// Found beside this source file, so that the tests do not depend on the
// working directory or the environment.
std::string Fixture(const std::string &name) {
  return testsupport::ReadFile(std::filesystem::path(testsupport::SourceFolderOf(__FILE__)) / "fixtures" / name);
}

// The cast is unchecked, so the argument must really be a dictionary. The result is borrowed and
// must not be released, and a missing key comes back as null.
CFTypeRef Get(CFTypeRef dictionary, const char *key) {
  return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), CFSTR(key));
}

// The value under the key has to be a string, since the cast does not look at its type.
std::string StringAt(CFTypeRef dictionary, const char *key) {
  return Utf8(static_cast<CFStringRef>(Get(dictionary, key)));
}

// Reports an error as a non-fatal failure and returns whatever list came back, possibly null, so
// callers assert on the result before looking inside. The temporary data lives until the call is
// over, and format is filled in only for a caller that passes a pointer.
Owned<CFPropertyListRef> Read(const std::string &bytes, CFOptionFlags options = kCFPropertyListImmutable,
                              CFPropertyListFormat *format = nullptr) {
  CFErrorRef error = nullptr;
  CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, DataOf(bytes), options, format, &error);
  if (error) {
    ADD_FAILURE() << Describe(error);
    // An error handed out through the last parameter belongs to the caller, so it is released once
    // it has been described.
    CFRelease(error);
  }
  return Owned<CFPropertyListRef>(plist);
}

// A problem is a non-fatal failure here as well: the test goes on with the text it got, and its
// own comparison then fails too.
std::string Write(CFPropertyListRef plist) {
  std::string problem;
  const std::string text = WriteXML(plist, problem);
  if (!problem.empty()) ADD_FAILURE() << problem;
  return text;
}

// Serves both as the opening that written text must match byte for byte and as the start of
// documents built by hand. It opens the plist element without closing it, so each user adds the
// closing tag.
const char *const kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Keys go in out of order and are expected sorted, capitals before small letters: Alpha, alpha,
// data and so on to zeta. Nothing but this order makes a comparison with one fixed text possible.
TEST(CFPropertyListTest, WritesThePublishedXMLFormat) {
  Owned<CFMutableDictionaryRef> root(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  // A number made from a float is written with the digits of its double value: 0.1f widened is
  // 0.10000000149011612, not 0.1.
  float narrowed = 0.1f;
  Owned<CFNumberRef> real(CFNumberCreate(nullptr, kCFNumberFloat32Type, &narrowed));
  SInt32 minus = -3;
  Owned<CFNumberRef> integer(CFNumberCreate(nullptr, kCFNumberSInt32Type, &minus));
  // This value does not fit a signed 64-bit integer, hence the unsigned constructor; printed as
  // signed it would read -1.
  Owned<CFNumberRef> huge(CFNumberCreateWithUInt64(nullptr, UINT64_MAX));
  // Absolute times count seconds from the start of 2001 in GMT, so this is one day and three
  // quarters of a second later. The expected text, 2001-01-02T00:00:00Z, drops the fraction.
  Owned<CFDateRef> date(CFDateCreate(nullptr, 86400.75));
  // Five bytes leave a last base64 group of two: 00 01 02 gives AAEC, and 03 FF gives A/8= with
  // one padding character.
  const UInt8 bytes[] = {0, 1, 2, 3, 0xFF};
  Owned<CFDataRef> data(CFDataCreate(nullptr, bytes, 5));
  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  Owned<CFArrayRef> emptyArray(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  // Holds the three characters expected as entities in text; the empty array after it is expected
  // as a single self-closing tag.
  CFArrayAppendValue(array, CFSTR("a < b & c > d"));
  CFArrayAppendValue(array, emptyArray);
  CFDictionarySetValue(root, CFSTR("zeta"), real);
  CFDictionarySetValue(root, CFSTR("Alpha"), integer);
  CFDictionarySetValue(root, CFSTR("alpha"), huge);
  CFDictionarySetValue(root, CFSTR("date"), date);
  CFDictionarySetValue(root, CFSTR("data"), data);
  CFDictionarySetValue(root, CFSTR("list"), array);
  CFDictionarySetValue(root, CFSTR("yes"), kCFBooleanTrue);
  CFDictionarySetValue(root, CFSTR("no"), kCFBooleanFalse);
  EXPECT_EQ(Write(root), std::string(kHeader) +
                             "<dict>\n"
                             "\t<key>Alpha</key>\n"
                             "\t<integer>-3</integer>\n"
                             "\t<key>alpha</key>\n"
                             "\t<integer>18446744073709551615</integer>\n"
                             "\t<key>data</key>\n"
                             "\t<data>\n"
                             "\tAAECA/8=\n"
                             "\t</data>\n"
                             "\t<key>date</key>\n"
                             "\t<date>2001-01-02T00:00:00Z</date>\n"
                             "\t<key>list</key>\n"
                             "\t<array>\n"
                             "\t\t<string>a &lt; b &amp; c &gt; d</string>\n"
                             "\t\t<array/>\n"
                             "\t</array>\n"
                             "\t<key>no</key>\n"
                             "\t<false/>\n"
                             "\t<key>yes</key>\n"
                             "\t<true/>\n"
                             "\t<key>zeta</key>\n"
                             "\t<real>0.10000000149011612</real>\n"
                             "</dict>\n"
                             "</plist>\n");
}

TEST(CFPropertyListTest, FloatsWidenedToDoubleReadBackExactly) {
  // Among these are values without a short decimal form (a third), the limit 2^24 up to which a
  // float holds each whole number, and values near the small and large ends of the range.
  const float values[] = {0.1f, 1.0f / 3.0f, 16777216.0f, -2.5f, 1e-30f, 3.4028235e38f, 123.456f};
  for (float value : values) {
    Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberFloat32Type, &value));
    const void *items[] = {n.get()};
    Owned<CFArrayRef> array(CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks));
    auto back = Read(Write(array));
    ASSERT_TRUE(back);
    float read = 0;
    // The text carries the double, and widening a float loses nothing, so narrowing gives the same
    // float back: 0.10000000149011612 becomes 0.1f again. That is why the comparison below is
    // exact and needs no tolerance.
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back.get()), 0)),
                                 kCFNumberFloat32Type, &read));
    EXPECT_EQ(read, value);
  }
}

TEST(CFPropertyListTest, ReadsTheHandWrittenFixture) {
  // Starts at a value that is neither format constant, so the check below shows that the reader
  // set it.
  CFPropertyListFormat format = 0;
  auto plist = Read(Fixture("sample.plist"), kCFPropertyListImmutable, &format);
  ASSERT_TRUE(plist);
  EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
  EXPECT_EQ(StringAt(plist, "system.class"), "TDockItem");
  EXPECT_EQ(StringAt(plist, "label"), "Fish & Chips <σ> ☺");
  EXPECT_EQ(StringAt(plist, "script"), "if a < b && c > d");
  EXPECT_EQ(StringAt(plist, "empty"), "");
  float x = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "frame.origin.x")), kCFNumberFloat32Type, &x));
  EXPECT_EQ(x, 0.1f);
  double scale = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "scale")), kCFNumberFloat64Type, &scale);
  EXPECT_EQ(scale, -1500.0);
  SInt32 count = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "count")), kCFNumberSInt32Type, &count));
  EXPECT_EQ(count, -7);
  // Compared through its description, because the value is above the largest SInt64 and cannot be
  // fetched as one.
  EXPECT_EQ(Describe(Get(plist, "huge")), "18446744073709551615");
  // Booleans are two shared constants, so comparing pointers is enough and also shows that no
  // separate object was made.
  EXPECT_EQ(Get(plist, "visible"), kCFBooleanTrue);
  EXPECT_EQ(Get(plist, "hidden"), kCFBooleanFalse);
  // A null time zone means GMT, so the result does not depend on where the test runs. The date is
  // a leap day, which a wrong month table would move to 1 March.
  CFGregorianDate date = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Get(plist, "created"))), nullptr);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  EXPECT_EQ(date.hour, 12);
  EXPECT_EQ(date.second, 56);
  auto icon = static_cast<CFDataRef>(Get(plist, "icon"));
  // A fatal check, because the next line reads index 4 and needs all five bytes to be there.
  ASSERT_EQ(CFDataGetLength(icon), 5);
  EXPECT_EQ(CFDataGetBytePtr(icon)[4], 0xFF);
  auto children = static_cast<CFArrayRef>(Get(plist, "children"));
  ASSERT_EQ(CFArrayGetCount(children), 3);
  EXPECT_EQ(StringAt(CFArrayGetValueAtIndex(children, 0), "name"), "child");
  // What is read writes back and reads again to an equal value.
  auto again = Read(Write(plist));
  EXPECT_TRUE(CFEqual(again, plist));
}

TEST(CFPropertyListTest, ReadsABinaryPropertyList) {
  CFPropertyListFormat format = 0;
  auto plist = Read(Fixture("sample-binary.plist"), kCFPropertyListImmutable, &format);
  ASSERT_TRUE(plist);
  EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
  // The emoji lies outside the basic plane and takes a surrogate pair in UTF-16, the form in which
  // binary lists store text that is not ASCII.
  EXPECT_EQ(StringAt(plist, "name"), "Καλημέρα 😀");
  SInt64 count = 0, big = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "count")), kCFNumberSInt64Type, &count);
  CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "big")), kCFNumberSInt64Type, &big);
  EXPECT_EQ(count, -42);
  // 2^40 needs more than 32 bits, so an integer cut to four bytes would read as 0.
  EXPECT_EQ(big, 1LL << 40);
  EXPECT_EQ(Get(plist, "enabled"), kCFBooleanTrue);
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Get(plist, "when"))), 86400.0);
  EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(Get(plist, "bytes"))), 4);
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(Get(plist, "list"))), 2);
  // Binary in, XML out.
  EXPECT_NE(Write(plist).find("<string>Καλημέρα 😀</string>"), std::string::npos);
}

// Puts one value of each kind and its edge cases into a single array, writes it and reads it back.
// The strings include an empty one, a control character that XML 1.0 cannot carry as it is, and
// the sequence ]]>, which may not stand unescaped in XML text.
TEST(CFPropertyListTest, RoundTripsEveryValueType) {
  // 5e-324 is the smallest positive double, which comes back only if enough digits are written and
  // the parser handles subnormal numbers; the infinities have no digits at all.
  double reals[] = {0.0, -0.0, 1e300, 5e-324, 0.1, INFINITY, -INFINITY};
  // INT64_MIN has no positive counterpart, so a reader that parsed the digits as signed and then
  // changed the sign would overflow.
  SInt64 integers[] = {0, -1, INT64_MAX, INT64_MIN, 1LL << 40};
  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (double r : reals) {
    Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberFloat64Type, &r));
    CFArrayAppendValue(array, n);
  }
  for (SInt64 i : integers) {
    Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &i));
    CFArrayAppendValue(array, n);
  }
  Owned<CFNumberRef> huge(CFNumberCreateWithUInt64(nullptr, UINT64_MAX - 1));
  CFArrayAppendValue(array, huge);
  for (const char *s : {"", "plain", "Καλημέρα", "漢字", "a😀b", "tab\there\nline", "control\x01char", "]]>"})
    CFArrayAppendValue(array, Str(s));
  std::string blob;
  // 7 is odd, so the first 256 steps of i * 7 meet each byte value once. 300 bytes divide by three
  // and need no base64 padding; the empty data added below covers the other extreme.
  for (int i = 0; i < 300; ++i) blob.push_back(static_cast<char>(i * 7));
  CFArrayAppendValue(array, DataOf(blob));
  CFArrayAppendValue(array, DataOf(""));
  // A negative time lies before 2001: 365 days back is 2 January 2000, since 2000 had 366 days. It
  // is a whole number of seconds because the written form keeps no fraction.
  Owned<CFDateRef> date(CFDateCreate(nullptr, -31536000.0));
  CFArrayAppendValue(array, date);
  CFArrayAppendValue(array, kCFBooleanFalse);
  Owned<CFDictionaryRef> empty(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                  &kCFTypeDictionaryValueCallBacks));
  CFArrayAppendValue(array, empty);
  auto back = Read(Write(array));
  ASSERT_TRUE(back);
  // The counts must agree before the loop, which uses the original's indexes on the list read
  // back. Comparing item by item lets a failure name the value that changed.
  ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(back.get())), CFArrayGetCount(array));
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(array, i), CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back.get()), i)))
        << Describe(CFArrayGetValueAtIndex(array, i));
  }
}

TEST(CFPropertyListTest, MutabilityOptions) {
  const std::string xml = std::string(kHeader) + "<dict><key>a</key><array><string>s</string></array></dict></plist>";
  // Pairs each option with the mutability expected of dictionaries and arrays (containers) and of
  // the string (leaves).
  struct Case {
    CFOptionFlags options;
    bool containers, leaves;
  } cases[] = {{kCFPropertyListImmutable, false, false},
               {kCFPropertyListMutableContainers, true, false},
               {kCFPropertyListMutableContainersAndLeaves, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    auto plist = Read(xml, c.options);
    ASSERT_TRUE(plist);
    auto dictionary = static_cast<CFDictionaryRef>(plist.get());
    auto array = static_cast<CFArrayRef>(Get(plist, "a"));
    auto string = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 0));
    EXPECT_EQ(dictionary->isMutable, c.containers);
    EXPECT_EQ(array->isMutable, c.containers);
    EXPECT_EQ(string->isMutable, c.leaves);
    // Copied with the options it was read with, so the copy should show the same mutability as the
    // original.
    Owned<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, plist, c.options));
    EXPECT_TRUE(CFEqual(copy, plist));
    // An immutable copy of a list that nothing can change is the list itself.
    if (c.options == kCFPropertyListImmutable)
      EXPECT_EQ(Get(copy, "a"), static_cast<CFTypeRef>(array));
    else
      EXPECT_NE(Get(copy, "a"), static_cast<CFTypeRef>(array));
    EXPECT_EQ(static_cast<CFArrayRef>(Get(copy, "a"))->isMutable, c.containers);
  }
}

// An immutable copy of a list with a mutable part anywhere is a copy, and
// immutable all through.
TEST(CFPropertyListTest, AnImmutableCopyOfAPartlyMutableListIsACopy) {
  const std::string xml =
      std::string(kHeader) + "<dict><key>a</key><array><dict><key>b</key><string>s</string></dict></array></dict></plist>";
  auto plist = Read(xml, kCFPropertyListImmutable);
  ASSERT_TRUE(plist);
  auto inner = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(Get(plist, "a")), 0));
  // Puts one changeable dictionary inside, so a copy that looked at less than the whole list could
  // be tempted to share it.
  CFMutableDictionaryRef changeable = CFDictionaryCreateMutableCopy(nullptr, 0, inner);
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(array, changeable);
  // The array holds its own reference to the dictionary, so this leaves the array as its only
  // owner.
  CFRelease(changeable);
  Owned<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, array, kCFPropertyListImmutable));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), static_cast<CFPropertyListRef>(array));
  // Released only after the pointer comparison, and before the copy is looked into: the copy has
  // to stand on its own from here on.
  CFRelease(array);
  auto copied = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(copy.get()), 0));
  EXPECT_FALSE(copied->isMutable);
  EXPECT_FALSE(static_cast<CFArrayRef>(copy.get())->isMutable);
}

TEST(CFPropertyListTest, MalformedInputAnswersNullWithAnError) {
  std::string binary = Fixture("sample-binary.plist");
  // The binary cases are cut from a valid file, so they fail for the damage alone. The last eight
  // bytes of a binary list give the position of its offset table; filled with FF they point far
  // past the end.
  const std::pair<const char *, std::string> cases[] = {
      {"empty", ""},
      {"text", "hello world"},
      {"truncated xml", std::string(kHeader) + "<dict><key>a</key><string>b"},
      {"mismatched tags", std::string(kHeader) + "<array></dict></plist>"},
      {"truncated binary", binary.substr(0, binary.size() / 2)},
      {"binary header only", "bplist00"},
      {"corrupt trailer", binary.substr(0, binary.size() - 8) + std::string(8, '\xFF')},
      {"deep nesting", std::string(kHeader) + std::string(100000, '<') + "array>"},
      {"nul bytes", std::string(64, '\0')},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    CFErrorRef error = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, DataOf(bytes), 0, nullptr, &error);
    EXPECT_EQ(plist, nullptr);
    // Reached with a list only when the check above has failed; the release keeps that failure
    // from leaking as well.
    if (plist) CFRelease(plist);
    // Fatal, because the lines below read the error's code and description.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(CFErrorGetCode(error), kCFPropertyListReadCorruptError);
    EXPECT_FALSE(Describe(error).empty());
    CFRelease(error);
    CFStringRef message = nullptr;
    // The older call reports through a message string instead of an error object, and the caller
    // owns that string too.
    EXPECT_EQ(CFPropertyListCreateFromXMLData(nullptr, DataOf(bytes), 0, &message), nullptr);
    ASSERT_NE(message, nullptr);
    CFRelease(message);
  }
  // Every prefix of a valid list that cuts into its root value is refused
  // without harm. (A list missing only its closing plist tag still reads.)
  const std::string xml = Fixture("sample.plist");
  // Without the closing tag, rfind below would give npos, and the loop over prefixes would run
  // practically without end.
  ASSERT_NE(xml.find("</dict>"), std::string::npos) << "the fixture is missing";
  // Pairs each document with the length below which its prefixes must fail. The binary form needs
  // its last byte; the XML is cut at the start of its last closing dict tag, because text cut
  // later can still be read.
  const std::pair<std::string, size_t> wholes[] = {{binary, binary.size()}, {xml, xml.rfind("</dict>")}};
  for (const auto &[whole, cut] : wholes) {
    for (size_t n = 0; n < cut; ++n) {
      // Passes no error pointer, so refusal is also tried with a caller that does not ask for the
      // reason.
      CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, DataOf(whole.substr(0, n)), 0, nullptr, nullptr);
      ASSERT_EQ(plist, nullptr) << n;
    }
  }
}

TEST(CFPropertyListTest, InvalidValuesAreRefusedWhenWriting) {
  Owned<CFMutableDictionaryRef> dict(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  SInt32 one = 1;
  Owned<CFNumberRef> key(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  // The dictionary itself accepts a number as a key; only a property list demands strings.
  CFDictionarySetValue(dict, key, CFSTR("value"));
  EXPECT_FALSE(CFPropertyListIsValid(dict, kCFPropertyListXMLFormat_v1_0));
  CFErrorRef error = nullptr;
  EXPECT_EQ(CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
  ASSERT_NE(error, nullptr);
  CFRelease(error);
  // A container that holds itself.
  Owned<CFMutableArrayRef> loop(CFArrayCreateMutable(nullptr, 0, nullptr));
  // Made with null callbacks, the array does not retain what it holds, so holding itself makes no
  // reference cycle. The validity check has to notice the loop instead of following it forever.
  CFArrayAppendValue(loop, loop.get());
  EXPECT_FALSE(CFPropertyListIsValid(loop, kCFPropertyListXMLFormat_v1_0));
  EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, loop), nullptr);
  EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, kCFNull), nullptr);
  EXPECT_TRUE(CFPropertyListIsValid(CFSTR("x"), kCFPropertyListXMLFormat_v1_0));
}

// Under a locale that writes 0,5 the layer still reads and writes 0.5: a
// stored 0.5 read as 0 would be lost for good at the next save.
TEST(CFPropertyListTest, NumbersIgnoreACommaLocale) {
  // Named, so that it lives to the end of the test and covers reading, writing and formatting
  // alike.
  testsupport::CommaLocaleScope comma;
  if (!comma.problem().empty()) GTEST_SKIP() << "no comma locale: " << comma.problem();
  auto plist = Read(std::string(kHeader) + "<array><real>0.5</real><real>1.25</real><real>-2e-3</real></array></plist>");
  ASSERT_TRUE(plist);
  // -2e-3 and -0.002 are the same double, so exact comparison works even though the text comes
  // back in the other notation.
  const double expected[] = {0.5, 1.25, -0.002};
  for (CFIndex i = 0; i < 3; ++i) {
    double value = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(plist.get()), i)),
                     kCFNumberFloat64Type, &value);
    EXPECT_EQ(value, expected[i]);
  }
  const std::string xml = Write(plist);
  EXPECT_NE(xml.find("<real>0.5</real>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<real>-0.002</real>"), std::string::npos) << xml;
  // Without a precision %f gives six decimals, so 3.14 becomes 3.140000, and %@ takes the number's
  // description. The temporary number lives until the whole statement ends, which is long enough
  // for the call.
  Owned<CFStringRef> formatted(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%f %.2f %g %e %@"), 3.14, 0.5, 1.5,
                                                        2.5, Owned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &expected[1])).get()));
  EXPECT_EQ(Utf8(formatted), "3.140000 0.50 1.5 2.500000e+00 1.25");
  EXPECT_EQ(CFStringGetDoubleValue(CFSTR("2.5")), 2.5);
}

}  // namespace
