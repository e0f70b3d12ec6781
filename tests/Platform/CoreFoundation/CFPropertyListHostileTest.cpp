// Property lists from outside: hostile, damaged or merely foreign files are
// read exactly or refused with an error, never a crash, a hang or a value
// made up.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <time.h>

#include <CoreFoundation/CFClasses.h>

#include "BinaryPlist.h"
#include "CFTestSupport.h"
#include "TestFolder.h"

namespace {

using namespace std::string_literals;

const char *const kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The body must supply the one value inside the plist element. Xml() checks nothing, so the tests
// can also pass unclosed tags, two values or none.
std::string Xml(const std::string &body) { return kHeader + body + "</plist>\n"; }

std::string Fixture(const std::string &name) {
  return testsupport::ReadFile(std::filesystem::path(testsupport::SourceFolderOf(__FILE__)) / "fixtures" / name);
}

// The length is passed explicitly, so bytes after an embedded NUL still reach the reader. Binary
// lists need this.
Owned<CFDataRef> DataOf(const std::string &bytes) {
  return Owned<CFDataRef>(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

// Parses the bytes; the list (owned) or NULL, and the error's text.
Owned<CFPropertyListRef> Parse(const std::string &bytes, CFOptionFlags options, std::string *problem = nullptr) {
  // The reader must return either a list or an error. Both or neither is recorded as a test
  // failure here, so every test that calls Parse checks this rule too. The failures do not stop
  // the test, and the error is released here because the caller of a Create function owns it.
  CFErrorRef error = nullptr;
  // The temporary from DataOf lives until the end of this full expression, so the data outlasts
  // the call.
  CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, DataOf(bytes), options, nullptr, &error);
  if (plist != nullptr && error != nullptr) ADD_FAILURE() << "a list and an error at once";
  if (plist == nullptr && error == nullptr) ADD_FAILURE() << "refused without an error";
  if (error) {
    // The caller's string is written only on an error. After a successful reading it keeps
    // whatever it held before.
    if (problem) *problem = Describe(error);
    CFRelease(error);
  }
  return Owned<CFPropertyListRef>(plist);
}

std::string Write(CFPropertyListRef plist) {
  Owned<CFDataRef> data(CFPropertyListCreateXMLData(nullptr, plist));
  // A list that cannot be written gives an empty string, so a later search for expected text fails
  // instead of reading through a null pointer.
  if (!data) return {};
  return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), CFDataGetLength(data));
}

std::string Repeat(const std::string &text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// The depth counts containers only, not the value in the middle: depth 2 with array tags gives two
// arrays around one true. For dictionaries the opening text includes a key, which makes the next
// level that key's value.
std::string NestedXml(const std::string &open, const std::string &close, size_t depth) {
  return Xml(Repeat(open, depth) + "<true/>" + Repeat(close, depth));
}

// Containers nested `depth` deep in binary form, each holding the next.
std::string NestedBinary(bool dictionaries, size_t depth) {
  // References are four bytes wide because the deepest case has 100,000 containers, more objects
  // than a two-byte reference can number.
  BinaryPlist plist(4);
  const uint64_t key = plist.Add(BinaryPlist::Ascii("k"));
  // Add returns the index of the object, so the key is 0 and the outermost container is 1. With
  // depth 2, object 1 refers to 2, object 2 refers to 3, and 3 is the leaf added after the loop.
  // For arrays the key stays in the file unreferenced, which keeps the numbering the same.
  const uint64_t first = key + 1;
  for (size_t i = 0; i < depth; ++i) {
    const uint64_t next = first + i + 1;
    plist.Add(dictionaries ? plist.Dictionary({key}, {next}) : plist.Array({next}));
  }
  plist.Add("\x09");
  return plist.Build(first);
}

// Each level holds the next one twice: 2^levels values once expanded.
std::string SharedReferences(size_t levels) {
  // Object i refers twice to object i + 1. With three levels the file has four objects, yet
  // following every reference reaches the leaf eight times. One-byte references are enough, since
  // 60 levels need only 61 objects.
  BinaryPlist plist(1);
  for (size_t i = 0; i < levels; ++i) plist.Add(plist.Array({i + 1, i + 1}));
  plist.Add(BinaryPlist::Ascii("leaf"));
  return plist.Build(0);
}

// Builds a small list, an array holding one string, and passes the given trailer fields to Build.
// Cases name just the field they falsify. An empty initializer gives the base file that the offset
// and version cases then damage themselves.
std::string WithTrailer(BinaryPlist::Trailer lie) {
  BinaryPlist plist(1);
  plist.Add(plist.Array({1}));
  plist.Add(BinaryPlist::Ascii("x"));
  return plist.Build(0, lie);
}

// The bytes go in as object 0 and become the root, so a case can supply a marker with a false
// length and nothing behind it.
std::string OneObject(const std::string &object) {
  BinaryPlist plist(1);
  plist.Add(object);
  return plist.Build(0);
}

// Beyond any exponential blow-up, and far above what a linear reader needs.
// Counted in the processor time of this thread, not on the wall clock: a
// machine loaded by parallel builds (or a sanitized build) stretches the
// wall clock, not the work a reading does.
constexpr auto kWorkBound = std::chrono::seconds(10);

// This clock advances only for the calling thread, so both readings must be taken on the thread
// that parses.
std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // The two fields are added as durations: 3 s and 500 ns become 3,000,000,500 ns.
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

enum class Outcome { kRead, kRefused };

struct HostileCase {
  const char *name;
  // A function rather than a string, so a large input is built only when its case runs and is
  // freed before the next one.
  std::function<std::string()> bytes;
  // Two expectations, because the same bytes may be readable as an immutable list and still be
  // refused when every container must be a separate mutable copy.
  Outcome immutable, mutableLeaves;
};

TEST(CFPropertyListHostileTest, HostileFilesAreRefusedOrReadWithinABound) {
  using B = BinaryPlist;
  const auto R = Outcome::kRead, X = Outcome::kRefused;
  // The nesting cases pin the limit from both sides: 512 containers are read and 513 refused, for
  // arrays in XML and in binary. A change to the limit in either reader has to be matched here.
  // The much deeper cases must also end in an error rather than exhaust the stack.
  const HostileCase cases[] = {
      {"xml arrays 512 deep", [] { return NestedXml("<array>", "</array>", 512); }, R, R},
      {"xml arrays 513 deep", [] { return NestedXml("<array>", "</array>", 513); }, X, X},
      {"xml arrays 100,000 deep", [] { return NestedXml("<array>", "</array>", 100000); }, X, X},
      {"xml arrays 300,000 deep, unclosed", [] { return Xml(Repeat("<array>", 300000)); }, X, X},
      {"xml dictionaries 512 deep", [] { return NestedXml("<dict><key>k</key>", "</dict>", 512); }, R, R},
      {"xml dictionaries 100,000 deep", [] { return NestedXml("<dict><key>k</key>", "</dict>", 100000); }, X, X},
      {"binary arrays 512 deep", [] { return NestedBinary(false, 512); }, R, R},
      {"binary arrays 513 deep", [] { return NestedBinary(false, 513); }, X, X},
      {"binary arrays 100,000 deep", [] { return NestedBinary(false, 100000); }, X, X},
      {"binary dictionaries 512 deep", [] { return NestedBinary(true, 512); }, R, R},
      {"binary dictionaries 100,000 deep", [] { return NestedBinary(true, 100000); }, X, X},
      {"binary array holding itself",
       [] {
         // Object 0 lists itself, so a reader that follows references without noticing the cycle
         // would never finish.
         BinaryPlist p(1);
         p.Add(p.Array({0}));
         return p.Build(0);
       },
       X, X},
      {"binary dictionary holding itself",
       [] {
         // The key is a proper string in object 1, so the value's reference back to object 0 is
         // the only thing wrong.
         BinaryPlist p(1);
         p.Add(p.Dictionary({1}, {0}));
         p.Add(B::Ascii("k"));
         return p.Build(0);
       },
       X, X},
      // Shared once, read once; mutable containers cannot be shared, and
      // 2^60 copies pass the value limit long before memory runs out.
      {"binary references shared 2^60 times", [] { return SharedReferences(60); }, R, X},
      {"xml entity expansion",
       [] {
         // Each entity multiplies the one before it by 16, so the string would expand to 4 x 16 x
         // 16 x 16 = 16,384 characters. That is modest, and the file is still expected to be
         // refused.
         return std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaaaaaaaa\">\n"
                            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                            "<plist><string>&c;&c;&c;&c;</string></plist>");
       },
       X, X},
      {"xml external entity",
       [] {
         // The entity names another file. The list must be refused, not filled with that file's
         // text.
         return std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY secret SYSTEM \"/etc/passwd\">]>\n"
                            "<plist><string>&secret;</string></plist>");
       },
       X, X},
      {"xml undefined entity", [] { return Xml("<string>a&nbsp;b</string>"); }, X, X},
      {"binary data claiming 2^62 bytes", [] { return OneObject("\x4F\x13" + B::BigEndian(1ULL << 62, 8)); }, X, X},
      {"binary data claiming a negative length",
       [] { return OneObject("\x4F\x13" + B::BigEndian(~0ULL, 8)); }, X, X},
      {"binary string claiming 2^40 characters", [] { return OneObject("\x5F\x13" + B::BigEndian(1ULL << 40, 8)); }, X, X},
      {"binary UTF-16 string claiming 2^62 units",
       [] { return OneObject("\x6F\x13" + B::BigEndian(1ULL << 62, 8)); }, X, X},
      {"binary array claiming 2^60 references",
       [] { return OneObject("\xAF\x13" + B::BigEndian(1ULL << 60, 8)); }, X, X},
      {"binary dictionary claiming 2^62 entries",
       [] { return OneObject("\xDF\x13" + B::BigEndian(1ULL << 62, 8)); }, X, X},
      {"binary count with a bad integer marker", [] { return OneObject("\x4F\x23\x01\x02"); }, X, X},
      {"binary trailer claiming 2^62 objects", [] { return WithTrailer({.count = 1LL << 62}); }, X, X},
      {"binary trailer with its table past the end", [] { return WithTrailer({.table = 1LL << 40}); }, X, X},
      {"binary trailer with its root past the objects", [] { return WithTrailer({.top = 7}); }, X, X},
      {"binary trailer with no reference size", [] { return WithTrailer({.referenceSize = 0}); }, X, X},
      {"binary trailer with 9-byte offsets", [] { return WithTrailer({.offsetSize = 9}); }, X, X},
      {"binary reference past the objects",
       [] {
         // 200 fits in a one-byte reference, but the file holds a single object, so only a check
         // against the object count can catch it.
         BinaryPlist p(1);
         p.Add(p.Array({200}));
         return p.Build(0);
       },
       X, X},
      {"binary offset outside the file",
       [] {
         std::string file = WithTrailer({});
         // The trailer takes the last 32 bytes and the offset table ends just before it, so this
         // is the lowest byte of the last offset. 0x7F is 127, beyond the end of a file with two
         // tiny objects.
         file[file.size() - 32 - 1] = '\x7F';  // the last offset
         return file;
       },
       X, X},
      {"binary 128-bit integer beyond 64 bits", [] { return OneObject(B::Integer128(1, 5)); }, X, X},
      {"binary null object", [] { return OneObject(std::string(1, '\0')); }, X, X},
      {"binary set", [] { return OneObject("\xC0"); }, X, X},
      {"binary unknown type", [] { return OneObject("\x70"); }, X, X},
      {"binary dictionary key that is a number",
       [] {
         // Object 1 serves as both key and value. A number is allowed as a value, so the refusal
         // has to come from its use as a key.
         BinaryPlist p(1);
         p.Add(p.Dictionary({1}, {1}));
         p.Add(B::Integer(4));
         return p.Build(0);
       },
       X, X},
      {"binary version 01", [] { return std::string("bplist01") + WithTrailer({}).substr(8); }, X, X},
  };
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Built once per case, so both runs read the same bytes, and before the clock starts, so
    // building is not counted as reading.
    const std::string bytes = c.bytes();
    const std::pair<CFOptionFlags, Outcome> runs[] = {{kCFPropertyListImmutable, c.immutable},
                                                      {kCFPropertyListMutableContainersAndLeaves, c.mutableLeaves}};
    for (const auto &[options, expected] : runs) {
      SCOPED_TRACE(options);
      const auto start = ThreadProcessorTime();
      std::string problem;
      auto plist = Parse(bytes, options, &problem);
      EXPECT_LT(ThreadProcessorTime() - start, kWorkBound);
      // The error's text is printed on a mismatch, which tells why a file expected to be read was
      // refused.
      EXPECT_EQ(plist.get() != nullptr, expected == Outcome::kRead) << problem;
      if (!plist) {
        // Whatever the cause, the refusal must speak of a property list, so a reader's error text
        // has to keep these words.
        EXPECT_NE(problem.find("property list"), std::string::npos) << problem;
      }
    }
  }
}

TEST(CFPropertyListHostileTest, SharedReferencesStaySharedOnlyWhenImmutable) {
  BinaryPlist plist(1);
  // Object 0 holds object 1 twice, and object 1 is an array around the string in object 2. The
  // shared object has to be a container, because this option makes only containers mutable.
  plist.Add(plist.Array({1, 1}));
  plist.Add(plist.Array({2}));
  plist.Add(BinaryPlist::Ascii("shared"));
  const std::string bytes = plist.Build(0);
  auto immutable = Parse(bytes, kCFPropertyListImmutable);
  ASSERT_TRUE(immutable);
  auto outer = static_cast<CFArrayRef>(immutable.get());
  // Compares addresses, not contents: both elements must be the very same array.
  EXPECT_EQ(CFArrayGetValueAtIndex(outer, 0), CFArrayGetValueAtIndex(outer, 1));
  auto mutableList = Parse(bytes, kCFPropertyListMutableContainers);
  ASSERT_TRUE(mutableList);
  outer = static_cast<CFArrayRef>(mutableList.get());
  EXPECT_NE(CFArrayGetValueAtIndex(outer, 0), CFArrayGetValueAtIndex(outer, 1))
      << "a mutable container changed through one reference must not change the other";
  // Separate copies must still have equal contents, so the check above cannot pass because one
  // copy was read wrongly.
  EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(outer, 0), CFArrayGetValueAtIndex(outer, 1)));
}

TEST(CFPropertyListHostileTest, StringsKeepEmbeddedNulAndControlCharacters) {
  // The length is given because a string built from the bare pointer would end at the NUL and hold
  // only "a".
  const std::u16string withNul(u"a\0b", 3);
  // Other writers store U+0000 inside UTF-16 and ASCII strings.
  BinaryPlist plist(1);
  plist.Add(plist.Array({1, 2}));
  plist.Add(BinaryPlist::Utf16(withNul));
  plist.Add(BinaryPlist::Ascii(std::string("a\0b", 3)));
  auto binary = Parse(plist.Build(0), kCFPropertyListImmutable);
  ASSERT_TRUE(binary);
  auto array = static_cast<CFArrayRef>(binary.get());
  EXPECT_EQ(Units(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 0))), withNul);
  EXPECT_EQ(Units(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 1))), withNul);

  // Written as XML and read back: NUL, other controls, carriage returns and
  // the non-characters that XML cannot carry raw all survive.
  const std::u16string awkward = u"nul\0 one\x01 cr\r crlf\r\n tab\t ffff\xFFFF fffe\xFFFE end"s;
  Owned<CFStringRef> string(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(awkward.data()),
                                                         static_cast<CFIndex>(awkward.size())));
  const void *items[] = {string.get()};
  // With these callbacks the array retains its items, so the string and the list each release
  // their own reference.
  Owned<CFArrayRef> list(CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks));
  const std::string xml = Write(list);
  EXPECT_NE(xml.find("cr&#13; crlf&#13;\n"), std::string::npos) << "a raw carriage return would read as a line feed";
  // Standard XML does not allow a reference to U+0000, so writer and reader must agree on this
  // form. Changing one without the other breaks the round trip below.
  EXPECT_NE(xml.find("nul&#x0; one&#x1;"), std::string::npos) << xml;
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  auto back = Parse(xml, kCFPropertyListImmutable);
  ASSERT_TRUE(back);
  EXPECT_EQ(Units(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back.get()), 0))), awkward);

  // References of either form, but not inside a CDATA section or a comment.
  auto read = Parse(Xml("<array><string>&#0;&#x1F;&#13;<![CDATA[&#1;]]><!-- &#2; --></string></array>"),
                    kCFPropertyListImmutable);
  // The expected text has three real characters from the decimal and hexadecimal references, then
  // the four characters of "&#1;" kept literally from the CDATA section. The comment adds nothing.
  ASSERT_TRUE(read);
  EXPECT_EQ(Units(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(read.get()), 0))),
            u"\0\x1F\r&#1;"s);
}

TEST(CFPropertyListHostileTest, MalformedValuesRefuseTheFile) {
  // Several bodies sit just outside a limit: 18446744073709551616 is 2^64, one more than an
  // unsigned 64-bit integer holds, -9223372036854775809 is one below the signed minimum, and 2023
  // has no 29 February. The last two break the rule of exactly one root value, with two values and
  // with none.
  const char *const bodies[] = {
      "<integer>abc</integer>",
      "<integer></integer>",
      "<integer>1.5</integer>",
      "<integer>12abc</integer>",
      "<integer>18446744073709551616</integer>",
      "<integer>-9223372036854775809</integer>",
      "<integer>99999999999999999999999</integer>",
      "<real>x1</real>",
      "<real>1,5</real>",
      "<real></real>",
      "<real>1e999</real>",
      "<real>--1</real>",
      "<date>garbage</date>",
      "<date>2024-13-01T00:00:00Z</date>",
      "<date>2023-02-29T00:00:00Z</date>",
      "<date>2024-01-01T24:00:00Z</date>",
      "<date>2024-01-01</date>",
      "<date>2024-01-01T00:00:00</date>",
      "<data>!!!!</data>",
      "<data>AAAA=AAA</data>",
      "<true>yes</true>",
      "<string>a<b/></string>",
      "<color>red</color>",
      "<dict><key>a</key></dict>",
      "<dict><string>no key</string></dict>",
      "<dict><key>a</key><key>b</key><true/></dict>",
      "<array>text<true/></array>",
      "<key>outside</key>",
      "<true/><false/>",
      "",
  };
  for (const char *body : bodies) {
    SCOPED_TRACE(body);
    std::string problem;
    EXPECT_FALSE(Parse(Xml(body), kCFPropertyListImmutable, &problem));
    // A refusal of an XML list has to mention a line, even for the empty body.
    EXPECT_NE(problem.find("line"), std::string::npos) << "says where: " << problem;
  }
}

TEST(CFPropertyListHostileTest, EdgeValuesReadExactly) {
  auto plist = Parse(Xml("<array>"
                         "<integer>-9223372036854775808</integer>"
                         "<integer>18446744073709551615</integer>"
                         "<integer> +42 </integer>"
                         "<integer>0x1F</integer>"
                         "<real>+infinity</real>"
                         "<real>-inf</real>"
                         "<real>-1.5E3</real>"
                         "<real>.5</real>"
                         "<real>1e-400</real>"
                         "<date>2001-01-01T00:00:00.5Z</date>"
                         "</array>"),
                     kCFPropertyListImmutable);
  ASSERT_TRUE(plist);
  auto array = static_cast<CFArrayRef>(plist.get());
  // The cast checks no type, so the indexes used below must match the order of the elements in the
  // XML above.
  auto number = [&](CFIndex i) { return static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)); };
  // The variable is reused, but each expected value differs from the one before it, so a call that
  // left it untouched would fail the next comparison. The same holds for the real numbers.
  SInt64 integer = 0;
  CFNumberGetValue(number(0), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, INT64_MIN);
  // 2^64 - 1 does not fit the signed 64-bit type used for the other integers, so it is compared as
  // text.
  EXPECT_EQ(Describe(number(1)), "18446744073709551615");
  CFNumberGetValue(number(2), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, 42);
  CFNumberGetValue(number(3), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, 31);
  double real = 0;
  CFNumberGetValue(number(4), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, INFINITY);
  CFNumberGetValue(number(5), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, -INFINITY);
  CFNumberGetValue(number(6), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, -1500.0);
  CFNumberGetValue(number(7), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, 0.5);
  CFNumberGetValue(number(8), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, 0.0) << "too small to tell from zero";
  // Absolute time counts seconds from the start of 2001 in GMT, so half a second after that moment
  // is 0.5.
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(array, 9))), 0.5);
}

TEST(CFPropertyListHostileTest, DatesOfAnyYearRoundTrip) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char *text;
  } cases[] = {
      {1900, 1, 1, 0, 0, 0, "1900-01-01T00:00:00Z"},   {1600, 2, 29, 12, 30, 15, "1600-02-29T12:30:15Z"},
      {2500, 12, 31, 23, 59, 59, "2500-12-31T23:59:59Z"}, {2101, 7, 4, 8, 0, 1, "2101-07-04T08:00:01Z"},
      {1, 1, 1, 0, 0, 0, "0001-01-01T00:00:00Z"},         {9999, 12, 31, 23, 59, 59, "9999-12-31T23:59:59Z"},
      {-44, 3, 15, 11, 0, 0, "-0044-03-15T11:00:00Z"},    {12345, 6, 7, 8, 9, 10, "12345-06-07T08:09:10Z"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Braces forbid narrowing, so the int fields need explicit casts to the one-byte members.
    CFGregorianDate gregorian{c.year, static_cast<SInt8>(c.month), static_cast<SInt8>(c.day),
                              static_cast<SInt8>(c.hour), static_cast<SInt8>(c.minute), double(c.second)};
    // A null time zone means GMT, which matches the Z at the end of each expected text.
    const CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(gregorian, nullptr);
    Owned<CFDateRef> date(CFDateCreate(nullptr, at));
    const void *items[] = {date.get()};
    Owned<CFArrayRef> list(CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks));
    const std::string xml = Write(list);
    // Years are padded to at least four digits with the sign in front: 1 becomes 0001, -44 becomes
    // -0044, and 12345 keeps its five digits.
    EXPECT_NE(xml.find(std::string("<date>") + c.text + "</date>"), std::string::npos) << xml;
    auto back = Parse(xml, kCFPropertyListImmutable);
    ASSERT_TRUE(back);
    // Exact comparison is right here, because whole seconds of this size are represented exactly
    // in a double.
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back.get()), 0))),
              at);
    // The binary form stores the seconds since 2001 as a double.
    auto binary = Parse(OneObject(BinaryPlist::Date(at)), kCFPropertyListImmutable);
    ASSERT_TRUE(binary);
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(binary.get())), at);
  }
  // NaN names no moment, so there is no date text for it, and the writer must return nothing.
  Owned<CFDateRef> never(CFDateCreate(nullptr, NAN));
  EXPECT_FALSE(Owned<CFDataRef>(CFPropertyListCreateXMLData(nullptr, never)));
}

// A binary file as another writer lays it out: two-byte references, every
// object kind, counts and lengths past the marker's nibble, a 128-bit
// integer, a single-precision real, keyed-archive references and an object
// that two containers share.
TEST(CFPropertyListHostileTest, ReadsAnotherWritersBinaryFileExactly) {
  using B = BinaryPlist;
  BinaryPlist plist(2);
  std::vector<uint64_t> keys, values;
  // Keys and values are added in pairs, and their indexes go into two parallel vectors. Dictionary
  // later matches them by position, so the vectors must stay equally long.
  auto entry = [&](const std::string &key, const std::string &value) {
    keys.push_back(plist.Add(B::Ascii(key)));
    values.push_back(plist.Add(value));
  };
  // An empty placeholder reserves the root's index before its children exist. Set replaces it once
  // all keys and values are known, so the file's first object refers forward to the others.
  const uint64_t root = plist.Add("");
  // The upper half is zero, so the value fits in 64 bits and must be read. The hostile case with
  // an upper half of 1 must be refused.
  entry("huge", B::Integer128(0, UINT64_MAX));
  entry("negative", B::Integer(-5));
  entry("small", "\x10\xFF");
  entry("single", B::Real32(0.1f));
  entry("double", B::Real(-2.75));
  // This is 36,890 days before 2001, the start of 1900, so the date is negative in absolute time.
  entry("when", B::Date(-3187296000.0));
  entry("uid", B::Uid(0x1234, 2));
  entry("greek", B::Utf16(u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \U0001F600"));
  entry("no", "\x08");
  entry("blob", B::Data(std::string(300, '\x5A')));
  std::vector<uint64_t> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(plist.Add(B::Integer(i * 1000)));
  entry("twenty", plist.Array(twenty));
  const uint64_t shared = plist.Add(B::Ascii("shared"));
  entry("first", plist.Array({shared}));
  entry("second", plist.Array({shared, shared}));
  entry("empty", plist.Dictionary({}, {}));
  plist.Set(root, plist.Dictionary(keys, values));
  // Starts at zero so that the check below shows the reader stored the format. Parse does not ask
  // for the format, which is why this test calls the reader directly.
  CFPropertyListFormat format = 0;
  CFErrorRef error = nullptr;
  Owned<CFPropertyListRef> read(CFPropertyListCreateWithData(nullptr, DataOf(plist.Build(root)),
                                                             kCFPropertyListImmutable, &format, &error));
  ASSERT_TRUE(read) << (error ? Describe(error) : "");
  EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
  auto get = [&](const char *key) { return CFDictionaryGetValue(static_cast<CFDictionaryRef>(read.get()), CFSTR(key)); };
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(read.get())), 14);
  EXPECT_EQ(Describe(get("huge")), "18446744073709551615");
  SInt64 integer = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(get("negative")), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, -5);
  CFNumberGetValue(static_cast<CFNumberRef>(get("small")), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, 255) << "one-byte integers are unsigned";
  float single = 0;
  // The call returns true only for a conversion without loss, so the number must still be exactly
  // the single-precision 0.1f.
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(get("single")), kCFNumberFloat32Type, &single));
  EXPECT_EQ(single, 0.1f);
  double real = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(get("double")), kCFNumberFloat64Type, &real);
  EXPECT_EQ(real, -2.75);
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(get("when"))), -3187296000.0);
  auto uid = static_cast<CFDictionaryRef>(get("uid"));
  ASSERT_TRUE(uid);
  // A keyed-archive reference has no type of its own in the list. It arrives as a dictionary with
  // its number under this key.
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(uid, CFSTR("CF$UID"))), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, 0x1234);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("greek"))), "Καλημέρα 😀");
  // Booleans are shared constants, so comparing addresses is enough.
  EXPECT_EQ(get("no"), kCFBooleanFalse);
  EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(get("blob"))), 300);
  auto list = static_cast<CFArrayRef>(get("twenty"));
  ASSERT_EQ(CFArrayGetCount(list), 20);
  CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, 19)), kCFNumberSInt64Type, &integer);
  EXPECT_EQ(integer, 19000);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(get("second")), 1))), "shared");
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(get("empty"))), 0);
}

// Every single-byte change of two small files, in both formats, is read or
// refused; the address sanitizer run of this test shows that no change makes
// the readers touch memory they should not.
TEST(CFPropertyListHostileTest, EverySingleByteMutationIsReadOrRefused) {
  for (const char *name : {"sample-binary.plist", "small.plist"}) {
    SCOPED_TRACE(name);
    const std::string original = Fixture(name);
    ASSERT_FALSE(original.empty());
    // The untouched file must be readable. Otherwise the refusals counted below would say nothing
    // about the changes.
    ASSERT_TRUE(Parse(original, kCFPropertyListImmutable));
    size_t read = 0, refused = 0;
    std::string mutated = original;
    for (size_t at = 0; at < original.size(); ++at) {
      for (int value = 0; value < 256; ++value) {
        if (value == static_cast<unsigned char>(original[at])) continue;
        mutated[at] = static_cast<char>(value);
        // Odd values are read as immutable and even ones as mutable, so both ways of building a
        // list are tried at every position without doubling the runs.
        const CFOptionFlags options = value % 2 ? kCFPropertyListImmutable : kCFPropertyListMutableContainersAndLeaves;
        // No place for an error is given either, so refusals here also take the path of a caller
        // who does not ask for the reason.
        CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, DataOf(mutated), options, nullptr, nullptr);
        if (plist) {
          ++read;
          // What is read is a property list that writes and reads again.
          Owned<CFPropertyListRef> owned(plist);
          // A changed binary file can yield a list that XML cannot express, and such a list is not
          // taken further.
          if (CFPropertyListIsValid(plist, kCFPropertyListXMLFormat_v1_0)) {
            Owned<CFDataRef> again(CFPropertyListCreateXMLData(nullptr, plist));
            // Writing may still fail, for instance when a changed date has become NaN. Whatever is
            // written, though, must be readable again.
            if (again) {
              EXPECT_TRUE(Owned<CFPropertyListRef>(CFPropertyListCreateWithData(nullptr, again, 0, nullptr, nullptr)));
            }
          }
        } else {
          ++refused;
        }
      }
      // Restores the byte before moving on, so each variant differs from the original in exactly
      // one place.
      mutated[at] = original[at];
    }
    // Both counters must have moved. A reader that refused everything, or accepted everything,
    // would otherwise pass.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
  }
}

}  // namespace
