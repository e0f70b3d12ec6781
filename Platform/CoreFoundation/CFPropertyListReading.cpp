// Values and leaf readings shared by the XML and binary property-list readers.
#include "CFPropertyListReading.h"

#include <CoreFoundation/CFPropertyList.h>

#include "CFPrivate.h"
#include "CFUnicode.h"

#include <charconv>
#include <cmath>
#include <limits>

using namespace cfprivate;

namespace cfplist {

namespace {

// Texts up to this long are shared when immutable: keys, class names, flags.
constexpr size_t kSharedTextLength = 64;

// The four characters XML counts as white space, compared directly so that the process locale has
// no say as it would in isspace.
bool IsXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into the caller's own text, so it must not outlive it. Text that is all
// white space comes back empty, which the number and date readers then refuse as malformed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Only `text` is folded, and only its ASCII letters, so `lower` has to be given in lower case
// already: "INF" matches "inf", but nothing would match "Inf".
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The cut at 40 bytes keeps a huge malformed text from being copied whole into the problem
// message.
std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

// Reads exactly `digits` decimal digits at text[at].
bool Digits(std::string_view text, size_t &at, size_t digits, int &value) {
  // When there are too few characters or one is no digit, `at` stays where it was. The callers ask
  // for at most 9 digits, so the value, at most 999999999, fits an int.
  if (at + digits > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return true;
}

// Steps over `c` only when it is there, so it serves both for required separators and, with the
// answer kept instead of checked, for the optional minus sign in ReadDate.
bool Expect(std::string_view text, size_t &at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

ReadContext::ReadContext(CFOptionFlags options, size_t length)
    : options_(options > kCFPropertyListMutableContainersAndLeaves ? kCFPropertyListMutableContainersAndLeaves
                                                                   : options),
      maxNodes_(std::max(kMinNodeLimit, length)) {}

// `shared_` owns one reference to each string. `sharedUTF8_` merely borrows the same pointers, so
// releasing through it as well would release them twice.
ReadContext::~ReadContext() {
  for (auto &[text, string] : shared_) CFRelease(string);
}

// Counting comes before comparing, so exactly maxNodes_ values pass: with the minimum limit, value
// 1048576 is accepted and the next one fails.
bool ReadContext::CountNode() {
  if (++nodes_ <= maxNodes_) return true;
  return Fail("more values than the file can hold (shared references expanded past " + std::to_string(maxNodes_) +
              " values)");
}

// The shared strings and the raised limit are kept, since both hold for a second pass over the
// same document.
void ReadContext::Restart() {
  problem_.clear();
  located_ = false;
  nodes_ = 0;
}

bool ReadContext::Fail(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
  return false;
}

// A call made before there is a problem changes nothing, so it does not use up the one location
// that a later problem may be given.
void ReadContext::AddLocation(const std::string &where) {
  if (located_ || problem_.empty()) return;
  located_ = true;
  problem_ += " " + where;
}

CFStringRef ReadContext::StringFromUTF8(std::string_view utf8) {
  std::u16string text;
  if (!cfunicode::DecodeUTF8(utf8, text)) {
    Fail("invalid UTF-8 in a string");
    return nullptr;
  }
  return String(std::move(text));
}

// Mutable leaves each need an object of their own: with a shared one, changing one value would
// change all its equals.
CFStringRef ReadContext::String(std::u16string text) {
  if (mutableLeaves()) return MakeMutableString(std::move(text));
  return Key(std::move(text));
}

CFStringRef ReadContext::Key(std::u16string text) {
  // Longer texts get a new object at each call, so equal keys can't be told by comparing pointers
  // alone.
  if (text.size() > kSharedTextLength) return MakeString(std::move(text));
  auto found = shared_.find(text);
  if (found == shared_.end()) {
    // MakeString gets a copy because `text` itself is moved into the map below. The reference made
    // here stays with the map, and the caller gets another from CFRetain.
    CFStringRef string = MakeString(text);
    found = shared_.emplace(std::move(text), string).first;
  }
  return static_cast<CFStringRef>(CFRetain(found->second));
}

CFStringRef ReadContext::KeyFromUTF8(std::string_view utf8) {
  if (utf8.size() <= kSharedTextLength) {
    // The transparent hash lets the lookup take the view as it is, so a hit builds no std::string.
    if (auto found = sharedUTF8_.find(utf8); found != sharedUTF8_.end())
      return static_cast<CFStringRef>(CFRetain(found->second));
  }
  std::u16string text;
  if (!cfunicode::DecodeUTF8(utf8, text)) {
    Fail("invalid UTF-8 in a key");
    return nullptr;
  }
  CFStringRef key = Key(std::move(text));
  // The UTF-8 form is never shorter than the UTF-16 one, so whatever fits
  // here was shared by Key.
  if (utf8.size() <= kSharedTextLength) sharedUTF8_.emplace(std::string(utf8), key);
  return key;
}

CFDataRef ReadContext::Data(std::vector<UInt8> bytes) {
  auto *data = new CFData;
  data->bytes = std::move(bytes);
  data->isMutable = mutableLeaves();
  return data;
}

CFTypeRef ReadContext::MakeArray(const Item *items, size_t count) const {
  auto *array = new CFArray(&kCFTypeArrayCallBacks, mutableContainers());
  array->values.reserve(count);
  // The array's callbacks retain; the references taken over stand for that.
  for (size_t i = 0; i < count; ++i) array->values.push_back(items[i].value);
  return array;
}

CFTypeRef ReadContext::MakeDictionary(const Item *items, size_t count) const {
  auto *dictionary =
      new CFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks, mutableContainers());
  CFHashTable &table = dictionary->table;
  table.Reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // A negative index means the key is not in the table yet; Insert then takes over both
    // references of the item.
    const CFIndex existing = table.Find(items[i].key);
    if (existing < 0) {
      table.Insert(items[i].key, items[i].value);
      continue;
    }
    // For a repeated key the entry keeps its first key object and takes the new value. The old
    // value and the second key are released, as nothing else would own them: a=1, b=2, a=3 ends as
    // a=3, b=2.
    CFHashTable::Entry &entry = table.Entries()[static_cast<size_t>(existing)];
    CFRelease(entry.value);
    entry.value = items[i].value;
    CFRelease(items[i].key);
  }
  return dictionary;
}

// For items that never reached a container. MakeArray and MakeDictionary take the references over,
// so calling this after them would release the values twice. Array items may have a null key.
void ReadContext::ReleaseItems(const Item *items, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (items[i].key) CFRelease(items[i].key);
    if (items[i].value) CFRelease(items[i].value);
  }
}

CFNumberRef ReadInteger(std::string_view raw, ReadContext &context) {
  std::string_view text = Trim(raw);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    // The sign is taken off by hand because from_chars accepts no sign for an unsigned type. A
    // second one, as in "+-5", therefore ends up malformed.
    text.remove_prefix(1);
  }
  int base = 10;
  // from_chars doesn't know the 0x prefix, so it is removed here. A bare "0x" stays decimal, stops
  // at the x and is malformed; "010" is plain ten.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  UInt64 magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // On overflow from_chars still moves `end` past all the digits, so twenty nines count as out of
  // range, while the same digits followed by a letter are malformed.
  if (text.empty() || end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range)) {
    context.Fail("malformed integer " + Quoted(raw));
    return nullptr;
  }
  const UInt64 kSignedLimit = static_cast<UInt64>(std::numeric_limits<SInt64>::max());
  // The negative side reaches one further than the positive: -9223372036854775808 is accepted,
  // -9223372036854775809 is not.
  if (error == std::errc::result_out_of_range || (negative && magnitude > kSignedLimit + 1)) {
    context.Fail("integer out of the 64-bit range " + Quoted(raw));
    return nullptr;
  }
  if (!negative && magnitude > kSignedLimit) return CFNumberCreateWithUInt64(nullptr, magnitude);
  // Subtracting in unsigned arithmetic wraps instead of overflowing, so a magnitude of 2^63
  // becomes the smallest SInt64, which negating a signed value could not give.
  const SInt64 value = negative ? static_cast<SInt64>(0 - magnitude) : static_cast<SInt64>(magnitude);
  return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

CFNumberRef ReadReal(std::string_view raw, ReadContext &context) {
  std::string_view text = Trim(raw);
  double value = 0;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (EqualsIgnoringCase(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // from_chars reads the C locale's form whatever the process locale is.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars would itself take a minus sign or forms such as "nan(1)". Asking for a digit or a
    // point first refuses these, and with them a second sign as in "--1".
    const bool startsWell = !text.empty() && ((text.front() >= '0' && text.front() <= '9') || text.front() == '.');
    if (!startsWell || end != text.data() + text.size() || error == std::errc::invalid_argument) {
      context.Fail("malformed real " + Quoted(raw));
      return nullptr;
    }
    if (error == std::errc::result_out_of_range) {
      // Too small to tell from zero reads as zero; too large is an error.
      const size_t e = text.find_first_of("eE");
      // from_chars reports both cases with the same error and leaves `value` alone, so the
      // exponent's sign decides: "1e-400" becomes 0, "1e400" fails.
      if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') {
        context.Fail("real out of range " + Quoted(raw));
        return nullptr;
      }
      value = 0;
    }
  }
  // Negating last gives the sign to infinity and zero too: "-inf" is negative infinity and "-0"
  // stays a negative zero.
  if (negative) value = -value;
  return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
}

CFDateRef ReadDate(std::string_view raw, ReadContext &context) {
  // [-]YYYY-MM-DDTHH:MM:SS[.fraction]Z, in UTC, any year.
  const std::string_view text = Trim(raw);
  size_t at = 0;
  const bool negative = Expect(text, at, '-');
  size_t yearDigits = 0;
  while (at + yearDigits < text.size() && text[at + yearDigits] >= '0' && text[at + yearDigits] <= '9') ++yearDigits;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Each step moves `at` for the next, and the first failure stops the chain. The year's digits
  // are counted beforehand because Digits needs an exact number; nine is the most an int surely
  // holds.
  bool ok = yearDigits >= 4 && yearDigits <= 9 && Digits(text, at, yearDigits, year) && Expect(text, at, '-') &&
            Digits(text, at, 2, month) && Expect(text, at, '-') && Digits(text, at, 2, day) && Expect(text, at, 'T') &&
            Digits(text, at, 2, hour) && Expect(text, at, ':') && Digits(text, at, 2, minute) &&
            Expect(text, at, ':') && Digits(text, at, 2, second);
  double fraction = 0;
  if (ok && at < text.size() && text[at] == '.') {
    // `start` stays on the point, so from_chars reads ".25" as 0.25. A point with no digit after
    // it is refused below.
    const size_t start = at++;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    std::from_chars(text.data() + start, text.data() + at, fraction);
    ok = at > start + 1;
  }
  ok = ok && Expect(text, at, 'Z') && at == text.size();
  CFGregorianDate date{};
  date.year = negative ? -year : year;
  date.month = static_cast<SInt8>(month);
  date.day = static_cast<SInt8>(day);
  date.hour = static_cast<SInt8>(hour);
  date.minute = static_cast<SInt8>(minute);
  date.second = second;
  if (!ok || !CFGregorianDateIsValid(date, 0)) {
    context.Fail("malformed date " + Quoted(raw));
    return nullptr;
  }
  // The null time zone means GMT. The fraction is added to the absolute time, which counts seconds
  // from the start of 2001: 2001-01-01T00:00:00.5Z gives 0.5.
  return CFDateCreate(nullptr, CFGregorianDateGetAbsoluteTime(date, nullptr) + fraction);
}

CFDataRef ReadBase64(std::string_view text, ReadContext &context) {
  std::vector<UInt8> bytes;
  bytes.reserve(text.size() / 4 * 3);
  UInt32 chunk = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') { padding = true; continue; }
    else if (IsXMLSpace(c)) continue;
    else value = -1;
    // Once a '=' has been seen, only more of them and white space may follow.
    if (value < 0 || padding) {
      context.Fail("malformed base64 data");
      return nullptr;
    }
    // Only the low `bits` bits of `chunk` are still wanted; older ones shift out at the top
    // harmlessly. For "TW", 19 and 22 make 1238 in 12 bits; shifting off 4 gives the byte 77, and
    // those 4 wait for the next character.
    chunk = (chunk << 6) | static_cast<UInt32>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<UInt8>(chunk >> bits));
    }
  }
  // Bits short of a whole byte are dropped: "TQ==" gives the single byte 77 and leaves four over.
  return context.Data(std::move(bytes));
}

CFDictionaryRef MakeUID(UInt64 value) {
  CFNumberRef number = value > static_cast<UInt64>(std::numeric_limits<SInt64>::max())
                           ? CFNumberCreateWithUInt64(nullptr, value)
                           : CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
  const void *keys[] = {CFSTR("CF$UID")};
  const void *values[] = {number};
  CFDictionaryRef dictionary =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The dictionary's value callbacks retained the number, so this leaves the dictionary as its
  // owner.
  CFRelease(number);
  return dictionary;
}

}  // namespace cfplist
