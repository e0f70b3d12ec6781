// A property list holding every kind of value the XML writer meets, in the
// forms that make writers go wrong: escapes and characters XML cannot carry,
// non-ASCII text and lone surrogates, integers and reals at their limits,
// dates before the year 1 and fractions of seconds, data of every length
// around a line of base64, deep nesting, keys that sort by UTF-16 units, and
// long strings whose special characters fall on every offset. Its written
// form is kept as a fixture (tests/Platform/CoreFoundation/fixtures/
// rich-written.plist): the writer must give it byte for byte.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace testsupport {

namespace richplist {

// Small deterministic numbers, the same with every standard library.
struct Sequence {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t Below(uint32_t bound) { return Next() % bound; }
};

inline CFStringRef Units(const std::u16string &units) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(units.data()),
                                      static_cast<CFIndex>(units.size()));
}

// Puts the value (owned) under the key.
inline void Put(CFMutableDictionaryRef dictionary, CFStringRef key, CFTypeRef value) {
  CFDictionarySetValue(dictionary, key, value);
  CFRelease(value);
}

inline void PutUnits(CFMutableDictionaryRef dictionary, const std::u16string &key, CFTypeRef value) {
  CFStringRef name = Units(key);
  Put(dictionary, name, value);
  CFRelease(name);
}

// Appends the value (owned).
inline void Add(CFMutableArrayRef array, CFTypeRef value) {
  CFArrayAppendValue(array, value);
  CFRelease(value);
}

inline CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

inline CFMutableArrayRef NewArray() { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); }

template <typename T>
CFNumberRef Number(CFNumberType type, T value) {
  return CFNumberCreate(nullptr, type, &value);
}

inline CFDataRef Bytes(size_t length, uint32_t seed) {
  Sequence sequence{seed};
  std::vector<UInt8> bytes(length);
  for (UInt8 &byte : bytes) byte = static_cast<UInt8>(sequence.Next());
  return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(length));
}

// Code units that each take a different road through the writer.
constexpr char16_t kPalette[] = {
    u'a',    u'Z',    u'0',    u' ',    u'&',    u'<',    u'>',    u'"',    u'\'',   u']',    u'\t',
    u'\n',   u'\r',   0x0001,  0x001F,  0x007F,  0x0080,  0x00E9,  0x07FF,  0x0800,  0x2028,  0x3042,
    0xD7FF,  0xE000,  0xFFFD,  0xFFFE,  0xFFFF,  0xD83D,  0xDE80,  u';',    u'#',    u'x',    u'/'};

inline std::u16string Scattered(Sequence &sequence, size_t length) {
  std::u16string units;
  while (units.size() < length) {
    const uint32_t pick = sequence.Below(4);
    if (pick == 0) {
      units += kPalette[sequence.Below(sizeof kPalette / sizeof kPalette[0])];
    } else if (pick == 1) {
      units += u"\xD83D\xDE80";  // a pair: one character beyond the BMP
    } else {
      units += static_cast<char16_t>(u'a' + sequence.Below(26));
    }
  }
  return units;
}

// The writer's pieces by depth: containers of every kind down to `levels`.
inline CFTypeRef Nested(int levels, uint32_t seed) {
  Sequence sequence{seed};
  CFMutableDictionaryRef dictionary = NewDictionary();
  Put(dictionary, CFSTR("depth"), Number(kCFNumberSInt32Type, levels));
  Put(dictionary, CFSTR("data"), Bytes(sequence.Below(130), seed));
  Put(dictionary, CFSTR("text"), Units(Scattered(sequence, sequence.Below(40))));
  if (levels > 0) {
    CFMutableArrayRef array = NewArray();
    Add(array, Nested(levels - 1, seed + 1));
    Add(array, NewArray());
    Add(array, NewDictionary());
    Put(dictionary, CFSTR("inner"), array);
  }
  return dictionary;
}

}  // namespace richplist

// The list (owned).
inline CFDictionaryRef CreateRichPropertyList() {
  using namespace richplist;
  CFMutableDictionaryRef root = NewDictionary();

  // Strings.
  CFMutableDictionaryRef strings = NewDictionary();
  Put(strings, CFSTR("empty"), Units(u""));
  Put(strings, CFSTR("ascii"), Units(u"The quick brown fox jumps over the lazy dog 0123456789"));
  Put(strings, CFSTR("escapes"), Units(u"a < b & c > d; \"quoted\" 'single' ]]> &amp; &#13;"));
  Put(strings, CFSTR("whitespace"), Units(u"tab\there, line\nfeed, return\rand\r\nboth  "));
  Put(strings, CFSTR("controls"), Units(std::u16string{0x0000, 0x0001, 0x0008, 0x000B, 0x000C, 0x000E, 0x001F,
                                                       0x007F, 0x0080, 0x009F, u'.'}));
  Put(strings, CFSTR("noncharacters"), Units(std::u16string{0xFFFE, u'-', 0xFFFF, u'-', 0xFFFD, u'-', 0xFDD0}));
  Put(strings, CFSTR("accents"), Units(u"Grüße – café naïve Ångström e\u0301"));
  Put(strings, CFSTR("scripts"), Units(u"日本語 中文 한국어 العربية עברית Ελληνικά Русский ไทย"));
  Put(strings, CFSTR("beyond the BMP"), Units(u"🚀 𝄞 😀 \U0010FFFD"));
  Put(strings, CFSTR("boundaries"), Units(std::u16string{0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xE000, 0xFFFD}));
  Put(strings, CFSTR("lone high"), Units(std::u16string{u'a', 0xD800, u'b'}));
  Put(strings, CFSTR("lone low"), Units(std::u16string{u'a', 0xDC00, u'b'}));
  Put(strings, CFSTR("high at the end"), Units(std::u16string{u'a', 0xDBFF}));
  Put(strings, CFSTR("low first"), Units(std::u16string{0xDFFF, u'a'}));
  Put(strings, CFSTR("pair reversed"), Units(std::u16string{0xDE80, 0xD83D}));
  Put(strings, CFSTR("two highs and a low"), Units(std::u16string{0xD83D, 0xD83D, 0xDE80}));
  CFMutableStringRef changing = CFStringCreateMutable(nullptr, 0);
  CFStringAppend(changing, CFSTR("a mutable string & more"));
  Put(strings, CFSTR("mutable"), changing);
  CFDictionarySetValue(strings, CFSTR("constant"), CFSTR("a constant string <here>"));
  // Long strings with their special characters at every offset, so that
  // no piece the writer cuts a string into hides one.
  Sequence sequence{20240611};
  for (size_t length : {1000u, 4095u, 4096u, 4097u, 9000u, 20000u})
  {
    const std::string digits = std::to_string(length);
    PutUnits(strings, u"long " + std::u16string(digits.begin(), digits.end()), Units(Scattered(sequence, length)));
  }
  std::u16string everyOffset;
  for (size_t i = 0; i < 300; ++i) everyOffset += std::u16string(i % 7, u'x') + u"\xD83D\xDE80&\r\x0001é";
  Put(strings, CFSTR("every offset"), Units(everyOffset));
  Put(root, CFSTR("strings"), strings);

  // Numbers.
  CFMutableArrayRef integers = NewArray();
  Add(integers, Number(kCFNumberSInt32Type, int32_t(0)));
  Add(integers, Number(kCFNumberSInt32Type, int32_t(-1)));
  Add(integers, Number(kCFNumberSInt32Type, std::numeric_limits<int32_t>::max()));
  Add(integers, Number(kCFNumberSInt32Type, std::numeric_limits<int32_t>::min()));
  Add(integers, Number(kCFNumberSInt64Type, std::numeric_limits<int64_t>::max()));
  Add(integers, Number(kCFNumberSInt64Type, std::numeric_limits<int64_t>::min()));
  Add(integers, CFNumberCreateWithUInt64(nullptr, std::numeric_limits<uint64_t>::max()));
  Add(integers, Number(kCFNumberSInt8Type, int8_t(-128)));
  Add(integers, Number(kCFNumberSInt16Type, int16_t(12345)));
  Add(integers, Number(kCFNumberSInt64Type, int64_t(1000000000000)));
  Put(root, CFSTR("integers"), integers);
  CFMutableArrayRef reals = NewArray();
  for (float value : {0.0f, -0.0f, 0.1f, 1.0f / 3.0f, 5.0f, -2.5f, 16777216.0f, 123.456f, 1e-45f, 1.17549435e-38f,
                      3.4028235e38f, 1e21f, 1e-7f, 640.0f, 63.999996f})
    Add(reals, Number(kCFNumberFloat32Type, value));
  for (double value : {0.1, 1.0 / 3.0, 1e300, -1e-300, 5e-324, 1e22, 1e21, 123456789012345680000.0, 0.000001,
                       1e-7, std::numeric_limits<double>::max(), 2.0, -0.5})
    Add(reals, Number(kCFNumberFloat64Type, value));
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
    Add(reals, Number(kCFNumberFloat64Type, value));
  Put(root, CFSTR("reals"), reals);

  // Booleans.
  CFMutableArrayRef booleans = NewArray();
  CFArrayAppendValue(booleans, kCFBooleanTrue);
  CFArrayAppendValue(booleans, kCFBooleanFalse);
  Put(root, CFSTR("booleans"), booleans);

  // Dates: whole seconds in UTC, fractions dropped downwards.
  CFMutableArrayRef dates = NewArray();
  for (CFAbsoluteTime at : {0.0, 86400.75, -0.25, -1.0, 757382400.0, 1e9 + 0.999, -63114076800.0, -63200000000.0,
                            252423993600.0, 3e11, -4e11})
    Add(dates, CFDateCreate(nullptr, at));
  Put(root, CFSTR("dates"), dates);

  // Data of every length around a base64 line (57 bytes), at two depths.
  CFMutableDictionaryRef data = NewDictionary();
  CFMutableArrayRef deeper = NewArray();
  for (size_t length : {0u, 1u, 2u, 3u, 4u, 56u, 57u, 58u, 113u, 114u, 115u, 171u, 1000u}) {
    char name[24];
    std::snprintf(name, sizeof name, "%04zu bytes", length);
    CFStringRef key = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    Put(data, key, Bytes(length, uint32_t(length)));
    CFRelease(key);
    Add(deeper, Bytes(length, uint32_t(length + 7)));
  }
  Put(data, CFSTR("deeper"), deeper);
  Put(root, CFSTR("data"), data);

  // Keys that sort by their UTF-16 units: case, accents, beyond the BMP
  // (surrogates sort below U+E000 and above U+D7FF), escapes, the empty key.
  CFMutableDictionaryRef keys = NewDictionary();
  for (const std::u16string &key : std::vector<std::u16string>{
           u"", u"a", u"A", u"B", u"b", u"ab", u"a b", u"é", u"e", u"z", u"\uFF21", u"\U0001F680", u"\uE000",
           u"\uD7FF", u"<key>", u"&", u"a\r", u"system.class", u"system.objects", u"10", u"9", std::u16string{0x0001}})
    PutUnits(keys, key, Units(u"value of " + key));
  Put(root, CFSTR("keys"), keys);

  // Nesting: 12 levels of dictionaries and arrays, then a deep chain of
  // arrays down to the writer's limit's neighbourhood.
  Put(root, CFSTR("nested"), Nested(12, 99));
  CFMutableArrayRef chain = NewArray();
  CFMutableArrayRef link = chain;
  for (int level = 0; level < 60; ++level) {
    CFMutableArrayRef inner = NewArray();
    Add(link, Units(std::u16string(1, static_cast<char16_t>(u'A' + level % 26))));
    CFArrayAppendValue(link, inner);
    CFRelease(inner);
    link = inner;
  }
  Add(link, Bytes(61, 3));
  Put(root, CFSTR("chain"), chain);

  // Immutable containers beside the mutable ones.
  const void *items[] = {CFSTR("one"), CFSTR("two")};
  Put(root, CFSTR("immutable array"), CFArrayCreate(nullptr, items, 2, &kCFTypeArrayCallBacks));
  const void *dictionaryKeys[] = {CFSTR("k2"), CFSTR("k1")};
  Put(root, CFSTR("immutable dictionary"),
      CFDictionaryCreate(nullptr, dictionaryKeys, items, 2, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks));

  // Objects as an archive holds them, many alike.
  CFMutableArrayRef objects = NewArray();
  for (int i = 0; i < 200; ++i) {
    CFMutableDictionaryRef object = NewDictionary();
    Put(object, CFSTR("system.class"), Units(i % 3 ? u"TFileSystemObject" : u"TContainerObject"));
    Put(object, CFSTR("path"), Units(u"/home/user/Desktop/file " + Scattered(sequence, i % 17)));
    Put(object, CFSTR("location.x"), Number(kCFNumberFloat32Type, float(i) * 10.25f));
    Put(object, CFSTR("location.y"), Number(kCFNumberFloat32Type, -float(i) / 3.0f));
    Put(object, CFSTR("label"), Number(kCFNumberSInt32Type, i % 8));
    CFDictionarySetValue(object, CFSTR("hidden"), i % 2 ? kCFBooleanTrue : kCFBooleanFalse);
    Add(objects, object);
  }
  Put(root, CFSTR("objects"), objects);
  return root;
}

// An archive's shape at a size (owned): many objects that repeat their keys
// and some values, each holding a few of its own. Its XML text is several
// times as long as its binary form.
inline CFArrayRef CreateArchiveLikeList(int objects) {
  using namespace richplist;
  CFMutableArrayRef list = NewArray();
  for (int i = 0; i < objects; ++i) {
    CFMutableDictionaryRef object = NewDictionary();
    CFDictionarySetValue(object, CFSTR("system.class"), CFSTR("TFileSystemObject"));
    const std::string path = "/home/user/Desktop/file " + std::to_string(i) + ".txt";
    Put(object, CFSTR("path"), Units(std::u16string(path.begin(), path.end())));
    Put(object, CFSTR("location.x"), Number(kCFNumberSInt32Type, int32_t(i % 640)));
    Put(object, CFSTR("location.y"), Number(kCFNumberSInt32Type, int32_t(i / 640)));
    CFDictionarySetValue(object, CFSTR("locked"), i % 3 ? kCFBooleanFalse : kCFBooleanTrue);
    Add(list, object);
  }
  return list;
}

}  // namespace testsupport
