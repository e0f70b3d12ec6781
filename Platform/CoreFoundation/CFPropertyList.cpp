// Property lists: read by our own readers (XML through expat, binary over the
// format's offset table), written as XML by our own serializer in exactly the
// published format. Nothing here depends on the process locale.
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"
#include "CFPropertyListBinaryWriting.h"
#include "CFPropertyListReading.h"
#include "CFUnicode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace cfprivate;
using cfplist::kMaxDepth;

namespace {

CFErrorRef MakeError(CFIndex code, const std::string &message) {
  CFStringRef text = CFStringCreateWithStdString(message);
  const void *keys[] = {kCFErrorDebugDescriptionKey};
  const void *values[] = {text};
  CFDictionaryRef info =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFErrorRef error = CFErrorCreate(nullptr, kCFErrorDomainCocoa, code, info);
  CFRelease(info);
  CFRelease(text);
  return error;
}

void Fail(CFErrorRef *error, CFIndex code, const std::string &message) {
  if (error) *error = MakeError(code, message);
}

// Writing -------------------------------------------------------------------------

// The XML text, made straight into the bytes of the data that is answered (so
// that a large list is never copied whole), or handed on a piece at a time,
// through raw room asked for ahead: a value's text is written with plain
// stores, not a byte at a time through a growing container.
class Output {
 public:
  // Expecting about `expected` bytes: the text is made in one piece of memory
  // unless the estimate falls short.
  explicit Output(size_t expected) : Output(std::max<size_t>(expected, 256), nullptr) {}
  // The text handed to `write` in pieces of about kPieceBytes.
  explicit Output(const CFPropertyListWriteFunction &write) : Output(kPieceBytes, &write) {}

  // The pieces not handed on yet go; 0, or the error of the first write
  // that failed (nothing is handed on after it).
  int Finish() {
    Pass();
    return writeError_;
  }
  // Whether a write failed: nothing more is handed on, and so nothing more
  // need be made.
  bool Failed() const { return writeError_ != 0; }

  // Room for `count` more bytes; they are taken by Took with where the
  // writing ended.
  UInt8 *Room(size_t count) {
    if (static_cast<size_t>(end_ - at_) < count) Grow(count);
    return at_;
  }
  void Took(UInt8 *end) { at_ = end; }

  void Put(std::string_view text) {
    UInt8 *into = Room(text.size());
    std::memcpy(into, text.data(), text.size());
    at_ = into + text.size();
  }
  void Tabs(int count) {
    UInt8 *into = Room(static_cast<size_t>(count));
    std::memset(into, '\t', static_cast<size_t>(count));
    at_ = into + count;
  }

  // The text, which is taken.
  std::vector<UInt8> Take() {
    bytes_.resize(Used());
    return std::move(bytes_);
  }

  // A dictionary's entries in key order; one vector per depth (up to the
  // deepest written), reused, and never moved while a deeper one is in use.
  std::vector<const CFHashTable::Entry *> &Order(int depth) { return order_[static_cast<size_t>(depth)]; }

 private:
  static constexpr size_t kPieceBytes = 1 << 20;

  Output(size_t size, const CFPropertyListWriteFunction *write) : write_(write) {
    bytes_.resize(size);
    at_ = bytes_.data();
    end_ = at_ + bytes_.size();
  }

  size_t Used() const { return static_cast<size_t>(at_ - bytes_.data()); }

  // Hands the text made so far on and starts again at the beginning.
  void Pass() {
    if (!write_) return;
    if (!writeError_ && Used() > 0) writeError_ = (*write_)(bytes_.data(), Used());
    at_ = bytes_.data();
  }

  [[gnu::noinline]] void Grow(size_t count) {
    Pass();
    if (static_cast<size_t>(end_ - at_) >= count) return;
    const size_t used = Used();
    bytes_.resize(std::max(bytes_.size() * 2, used + count));
    at_ = bytes_.data() + used;
    end_ = bytes_.data() + bytes_.size();
  }

  const CFPropertyListWriteFunction *write_;  // nil: the text is kept whole
  int writeError_ = 0;
  std::vector<UInt8> bytes_;  // in use up to at_
  UInt8 *at_ = nullptr, *end_ = nullptr;
  std::vector<std::vector<const CFHashTable::Entry *>> order_ =
      std::vector<std::vector<const CFHashTable::Entry *>>(kMaxDepth + 1);
};

// ASCII characters written as they are: all but the controls other than tab
// and line feed, and the three that markup needs escaped.
constexpr std::array<bool, 128> kPlainASCII = [] {
  std::array<bool, 128> plain{};
  for (int c = 0; c < 128; ++c) plain[c] = (c >= 0x20 || c == '\t' || c == '\n') && c != '&' && c != '<' && c != '>';
  return plain;
}();

// The most bytes one UTF-16 unit becomes ("&#xFFFE;"), and how many units are
// escaped into one room.
constexpr size_t kMostBytesPerUnit = 8;
constexpr size_t kUnitsAtOnce = 4096;

// Writes the character (not plain ASCII) at text[i], escaped where XML needs
// it; answers where the next one starts.
[[gnu::noinline]] UInt8 *WriteEscapedCharacter(UInt8 *into, const char16_t *text, size_t length, size_t &i) {
  char32_t c = text[i];
  if (cfunicode::IsHighSurrogate(c) && i + 1 < length && cfunicode::IsLowSurrogate(text[i + 1])) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
  } else if (cfunicode::IsHighSurrogate(c) || cfunicode::IsLowSurrogate(c)) {
    c = 0xFFFD;  // a lone surrogate has no UTF-8 form
  }
  ++i;
  const auto put = [&into](std::string_view text) {
    std::memcpy(into, text.data(), text.size());
    into += text.size();
  };
  switch (c) {
    case '&': put("&amp;"); return into;
    case '<': put("&lt;"); return into;
    case '>': put("&gt;"); return into;
    // Conforming readers turn a raw carriage return into a line feed.
    case '\r': put("&#13;"); return into;
    default: break;
  }
  if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) {
    // Not allowed raw in XML; a character reference keeps it.
    static const char kHex[] = "0123456789ABCDEF";
    put("&#x");
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (static_cast<unsigned>(c) >> shift) & 0xF;
      if (digit || started || shift == 0) *into++ = static_cast<UInt8>(kHex[digit]), started = true;
    }
    *into++ = ';';
  } else if (c < 0x80) {
    *into++ = static_cast<UInt8>(c);
  } else if (c < 0x800) {
    *into++ = static_cast<UInt8>(0xC0 | (c >> 6));
    *into++ = static_cast<UInt8>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *into++ = static_cast<UInt8>(0xE0 | (c >> 12));
    *into++ = static_cast<UInt8>(0x80 | ((c >> 6) & 0x3F));
    *into++ = static_cast<UInt8>(0x80 | (c & 0x3F));
  } else {
    *into++ = static_cast<UInt8>(0xF0 | (c >> 18));
    *into++ = static_cast<UInt8>(0x80 | ((c >> 12) & 0x3F));
    *into++ = static_cast<UInt8>(0x80 | ((c >> 6) & 0x3F));
    *into++ = static_cast<UInt8>(0x80 | (c & 0x3F));
  }
  return into;
}

// The string as UTF-8 character data: plain ASCII is copied as it is, the
// rest goes through WriteEscapedCharacter. A long string is written a few
// thousand units at a time, so that the room asked for stays small.
void AppendEscaped(Output &out, CFStringRef string) {
  const std::u16string &text = Text(string);
  const char16_t *units = text.data();
  const size_t length = text.size();
  for (size_t i = 0; i < length;) {
    // A pair that starts at the last unit of a run ends in the next unit:
    // its four bytes fit in the room of the one unit.
    const size_t stop = std::min(length, i + kUnitsAtOnce);
    UInt8 *into = out.Room((stop - i) * kMostBytesPerUnit);
    while (i < stop) {
      const char16_t c = units[i];
      if (c < 0x80 && kPlainASCII[c]) {
        *into++ = static_cast<UInt8>(c);
        ++i;
      } else {
        into = WriteEscapedCharacter(into, units, length, i);
      }
    }
    out.Took(into);
  }
}

void AppendBase64(Output &out, const UInt8 *bytes, size_t length, int depth) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLineBytes = 57;  // 76 characters a line
  for (size_t line = 0; line < length; line += kLineBytes) {
    const size_t end = std::min(length, line + kLineBytes);
    UInt8 *into = out.Room(static_cast<size_t>(depth) + 1 + 76);
    if (line) *into++ = '\n';
    std::memset(into, '\t', static_cast<size_t>(depth));
    into += depth;
    for (size_t i = line; i < end; i += 3) {
      UInt32 chunk = static_cast<UInt32>(bytes[i]) << 16;
      if (i + 1 < end) chunk |= static_cast<UInt32>(bytes[i + 1]) << 8;
      if (i + 2 < end) chunk |= bytes[i + 2];
      into[0] = static_cast<UInt8>(kAlphabet[(chunk >> 18) & 63]);
      into[1] = static_cast<UInt8>(kAlphabet[(chunk >> 12) & 63]);
      into[2] = static_cast<UInt8>(i + 1 < end ? kAlphabet[(chunk >> 6) & 63] : '=');
      into[3] = static_cast<UInt8>(i + 2 < end ? kAlphabet[chunk & 63] : '=');
      into += 4;
    }
    out.Took(into);
  }
  if (length) out.Put("\n");
}

// The number's decimal text, in the C locale's form whatever the process's.
template <typename Number>
void AppendNumber(Output &out, Number value) {
  constexpr size_t kRoom = 32;  // the longest integer or shortest double text
  char *into = reinterpret_cast<char *>(out.Room(kRoom));
  out.Took(reinterpret_cast<UInt8 *>(std::to_chars(into, into + kRoom, value).ptr));
}

// <date>: whole seconds in UTC; years before 1 and after 9999 keep their sign
// and all their digits.
bool AppendDate(Output &out, CFAbsoluteTime at, std::string &problem) {
  // Beyond a billion years the calendar arithmetic leaves its integers.
  if (!std::isfinite(at) || std::fabs(at) > 3e16) {
    problem = "date out of range";
    return false;
  }
  const CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(std::floor(at), nullptr);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "<date>%s%04d-%02d-%02dT%02d:%02d:%02dZ</date>\n",
                                   d.year < 0 ? "-" : "", static_cast<int>(d.year < 0 ? -d.year : d.year), d.month,
                                   d.day, d.hour, d.minute, static_cast<int>(d.second));
  out.Put(std::string_view(text, static_cast<size_t>(length)));
  return true;
}

// About the size of the XML text of the value, so that the text is made in one
// piece of memory rather than grown (and copied) step by step.
size_t EstimatedSize(CFTypeRef value, int depth) {
  if (!value || depth > kMaxDepth) return 0;
  const size_t indent = static_cast<size_t>(depth) + 1;
  switch (CFGetTypeID(value)) {
    case kCFStringTypeID: return indent + 18 + Text(static_cast<CFStringRef>(value)).size() * 11 / 10;
    case kCFDataTypeID: return indent * 3 + 16 + static_cast<size_t>(CFDataGetLength(static_cast<CFDataRef>(value))) * 139 / 100;
    case kCFArrayTypeID: {
      size_t size = indent * 2 + 16;
      for (const void *item : static_cast<CFArrayRef>(value)->values) size += EstimatedSize(item, depth + 1);
      return size;
    }
    case kCFDictionaryTypeID: {
      size_t size = indent * 2 + 14;
      for (const auto &entry : static_cast<CFDictionaryRef>(value)->table.Entries())
        size += EstimatedSize(entry.key, depth + 1) - 5 + EstimatedSize(entry.value, depth + 1);
      return size;
    }
    default: return indent + 30;
  }
}

// Writes a value that holds no other: apart from the containers, so that
// the containers' recursion keeps small frames however deep it goes.
[[gnu::noinline]] bool WriteLeaf(Output &out, CFTypeRef value, CFTypeID type, int depth, std::string &problem) {
  if (type == kCFStringTypeID) {
    out.Put("<string>");
    AppendEscaped(out, static_cast<CFStringRef>(value));
    out.Put("</string>\n");
  } else if (type == kCFBooleanTypeID) {
    out.Put(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n");
  } else if (type == kCFNumberTypeID) {
    auto number = static_cast<CFNumberRef>(value);
    if (number->kind == CFNumber::kReal) {
      out.Put("<real>");
      if (std::isnan(number->d)) {
        out.Put("nan");
      } else if (std::isinf(number->d)) {
        out.Put(number->d > 0 ? "+infinity" : "-infinity");
      } else {
        // The shortest text that reads back exactly.
        AppendNumber(out, number->d);
      }
      out.Put("</real>\n");
    } else {
      out.Put("<integer>");
      if (number->kind == CFNumber::kSigned) AppendNumber(out, number->i);
      else AppendNumber(out, number->u);
      out.Put("</integer>\n");
    }
  } else if (type == kCFDateTypeID) {
    return AppendDate(out, CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)), problem);
  } else if (type == kCFDataTypeID) {
    auto data = static_cast<CFDataRef>(value);
    out.Put("<data>\n");
    AppendBase64(out, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), depth);
    out.Tabs(depth);
    out.Put("</data>\n");
  } else {
    CFStringRef name = CFCopyTypeIDDescription(type);
    problem = "value of type " + CFStringToStdString(name) + " is not a property-list type";
    if (name) CFRelease(name);
    return false;
  }
  return true;
}

// The dictionary's entries sorted by key: a stable order keeps saved files
// diffable. False when a key is not a string.
[[gnu::noinline]] bool SortEntries(CFDictionaryRef dictionary, std::vector<const CFHashTable::Entry *> &order,
                                   std::string &problem) {
  order.clear();
  for (const auto &entry : dictionary->table.Entries()) {
    if (!entry.key || CFGetTypeID(entry.key) != kCFStringTypeID) {
      problem = "dictionary key that is not a string";
      return false;
    }
    order.push_back(&entry);
  }
  std::sort(order.begin(), order.end(), [](const CFHashTable::Entry *a, const CFHashTable::Entry *b) {
    return Text(static_cast<CFStringRef>(a->key)) < Text(static_cast<CFStringRef>(b->key));
  });
  return true;
}

bool WriteValue(Output &out, CFTypeRef value, int depth, std::string &problem) {
  if (out.Failed()) return true;
  if (!value) {
    problem = "NULL value";
    return false;
  }
  if (depth > kMaxDepth) {
    problem = "too deeply nested (a container that holds itself?)";
    return false;
  }
  out.Tabs(depth);
  const CFTypeID type = CFGetTypeID(value);
  if (type == kCFArrayTypeID) {
    auto array = static_cast<CFArrayRef>(value);
    if (array->values.empty()) {
      out.Put("<array/>\n");
      return true;
    }
    out.Put("<array>\n");
    for (const void *item : array->values)
      if (!WriteValue(out, item, depth + 1, problem)) return false;
    out.Tabs(depth);
    out.Put("</array>\n");
  } else if (type == kCFDictionaryTypeID) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    if (dictionary->table.Entries().empty()) {
      out.Put("<dict/>\n");
      return true;
    }
    std::vector<const CFHashTable::Entry *> &order = out.Order(depth);
    if (!SortEntries(dictionary, order, problem)) return false;
    out.Put("<dict>\n");
    for (const CFHashTable::Entry *entry : order) {
      out.Tabs(depth + 1);
      out.Put("<key>");
      AppendEscaped(out, static_cast<CFStringRef>(entry->key));
      out.Put("</key>\n");
      if (!WriteValue(out, entry->value, depth + 1, problem)) return false;
    }
    out.Tabs(depth);
    out.Put("</dict>\n");
  } else {
    return WriteLeaf(out, value, type, depth, problem);
  }
  return true;
}

// The whole text: the declarations, the value and the end.
bool WriteDocument(Output &out, CFPropertyListRef propertyList, CFErrorRef *error) {
  out.Put(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n");
  std::string problem;
  if (!WriteValue(out, propertyList, 0, problem)) {
    Fail(error, kCFPropertyListWriteStreamError, "Cannot write the property list: " + problem);
    return false;
  }
  out.Put("</plist>\n");
  return true;
}

bool IsValid(CFTypeRef value, int depth) {
  if (!value || depth > kMaxDepth) return false;
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID() || type == CFBooleanGetTypeID() || type == CFNumberGetTypeID() ||
      type == CFDateGetTypeID() || type == CFDataGetTypeID())
    return true;
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
      if (!IsValid(CFArrayGetValueAtIndex(array, i), depth + 1)) return false;
    return true;
  }
  if (type == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    for (const auto &entry : dictionary->table.Entries())
      if (!entry.key || CFGetTypeID(entry.key) != CFStringGetTypeID() || !IsValid(entry.value, depth + 1)) return false;
    return true;
  }
  return false;
}

// A property list with no mutable container or leaf anywhere in it.
bool IsDeeplyImmutable(CFTypeRef value, int depth) {
  if (!value || depth > kMaxDepth) return false;
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return !static_cast<CFStringRef>(value)->isMutable;
  if (type == CFDataGetTypeID()) return !static_cast<CFDataRef>(value)->isMutable;
  if (type == CFBooleanGetTypeID() || type == CFNumberGetTypeID() || type == CFDateGetTypeID()) return true;
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    if (array->isMutable) return false;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
      if (!IsDeeplyImmutable(CFArrayGetValueAtIndex(array, i), depth + 1)) return false;
    return true;
  }
  if (type == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    if (dictionary->isMutable) return false;
    for (const auto &entry : dictionary->table.Entries())
      if (!IsDeeplyImmutable(entry.key, depth + 1) || !IsDeeplyImmutable(entry.value, depth + 1)) return false;
    return true;
  }
  return false;
}

CFTypeRef DeepCopy(CFTypeRef value, CFOptionFlags options, int depth) {
  if (!value || depth > kMaxDepth) return nullptr;
  const CFTypeID type = CFGetTypeID(value);
  const bool leaves = options == kCFPropertyListMutableContainersAndLeaves;
  const bool containers = options != kCFPropertyListImmutable;
  // An immutable leaf is its own copy, as CFStringCreateCopy and
  // CFDataCreateCopy have it.
  if (type == CFStringGetTypeID()) {
    auto string = static_cast<CFStringRef>(value);
    return leaves ? static_cast<CFTypeRef>(CFStringCreateMutableCopy(nullptr, 0, string))
                  : static_cast<CFTypeRef>(CFStringCreateCopy(nullptr, string));
  }
  if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(value);
    return leaves ? CFDataCreateMutableCopy(nullptr, 0, data) : CFDataCreateCopy(nullptr, data);
  }
  if (type == CFBooleanGetTypeID() || type == CFNumberGetTypeID() || type == CFDateGetTypeID())
    return CFRetain(value);
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      CFTypeRef item = DeepCopy(CFArrayGetValueAtIndex(array, i), options, depth + 1);
      if (!item) {
        CFRelease(copy);
        return nullptr;
      }
      CFArrayAppendValue(copy, item);
      CFRelease(item);
    }
    copy->isMutable = containers;
    return copy;
  }
  if (type == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto &entry : dictionary->table.Entries()) {
      CFTypeRef key = DeepCopy(entry.key, kCFPropertyListImmutable, depth + 1);
      CFTypeRef item = key ? DeepCopy(entry.value, options, depth + 1) : nullptr;
      if (!item) {
        if (key) CFRelease(key);
        CFRelease(copy);
        return nullptr;
      }
      CFDictionarySetValue(copy, key, item);
      CFRelease(key);
      CFRelease(item);
    }
    copy->isMutable = containers;
    return copy;
  }
  return nullptr;
}

// What a reader gave: the list with its format, or NULL with an error that
// says why.
CFPropertyListRef Answer(CFTypeRef result, bool binary, bool readFailed, const cfplist::ReadContext &context,
                         CFPropertyListFormat *format, CFErrorRef *error) {
  if (!result) {
    if (readFailed)
      Fail(error, kCFPropertyListReadStreamError, "Cannot read the property list: " + context.problem());
    else
      Fail(error, kCFPropertyListReadCorruptError,
           std::string(binary ? "Malformed binary property list: " : "Malformed XML property list: ") +
               context.problem());
    return nullptr;
  }
  if (format) *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
  return result;
}

}  // namespace

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat *format, CFErrorRef *error) {
  if (error) *error = nullptr;
  const CFIndex length = data ? CFDataGetLength(data) : 0;
  if (length <= 0) {
    Fail(error, kCFPropertyListReadCorruptError, "Cannot parse a NULL or zero-length data");
    return nullptr;
  }
  const UInt8 *bytes = CFDataGetBytePtr(data);
  const auto size = static_cast<size_t>(length);
  cfplist::ReadContext context(options, size);
  const bool binary = cfplist::IsBinary(bytes, size);
  CFTypeRef result = binary ? cfplist::ReadBinary(bytes, size, context) : cfplist::ReadXML(bytes, size, context);
  return Answer(result, binary, false, context, format, error);
}

CFPropertyListRef CFPropertyListCreateWithStream(CFAllocatorRef, CFReadStreamRef stream, CFIndex streamLength,
                                                 CFOptionFlags options, CFPropertyListFormat *format,
                                                 CFErrorRef *error) {
  if (error) *error = nullptr;
  if (!stream || streamLength < 0 || CFReadStreamGetStatus(stream) != kCFStreamStatusOpen) {
    Fail(error, kCFPropertyListReadStreamError, "The stream is not open");
    return nullptr;
  }
  cfplist::ReadContext context(options, 0);
  const size_t length = streamLength ? static_cast<size_t>(streamLength) : SIZE_MAX;
  size_t left = length, total = 0;
  bool readFailed = false;
  const cfplist::MoreBytes more = [&](UInt8 *into, size_t capacity) -> long {
    const CFIndex n =
        left ? CFReadStreamRead(stream, into, static_cast<CFIndex>(std::min({capacity, left, size_t(1) << 30}))) : 0;
    if (n < 0) {
      readFailed = true;
      context.Fail("the stream could not be read");
      return -1;
    }
    left -= static_cast<size_t>(n);
    total += static_cast<size_t>(n);
    context.AllowFor(total);
    return n;
  };
  // The first piece tells the format.
  std::vector<UInt8> buffer(cfplist::kChunk);
  size_t filled = 0;
  for (long n = 1; n > 0 && filled < buffer.size(); filled += static_cast<size_t>(std::max(n, 0L)))
    n = more(buffer.data() + filled, buffer.size() - filled);
  const bool binary = !readFailed && cfplist::IsBinary(buffer.data(), filled);
  CFTypeRef result = nullptr;
  if (readFailed) {
  } else if (binary) {
    for (long n = 1; n > 0; filled += static_cast<size_t>(std::max(n, 0L))) {
      if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
      n = more(buffer.data() + filled, buffer.size() - filled);
    }
    if (!readFailed) result = cfplist::ReadBinary(buffer.data(), filled, context);
  } else if (filled == 0) {
    Fail(error, kCFPropertyListReadCorruptError, "Cannot parse an empty stream");
    return nullptr;
  } else {
    // A stream that can go back to where the document starts lets the
    // quick reading try first.
    uint64_t start = 0;
    cfplist::Rewind rewind;
    if (cfprivate::ReadStreamPosition(stream, start) && start >= total) {
      start -= total;
      rewind = [&, start] {
        if (!cfprivate::ReadStreamSeek(stream, start)) return false;
        left = length;
        total = 0;
        return true;
      };
    }
    result = cfplist::ReadXML(buffer, filled, more, rewind, context);
  }
  return Answer(result, binary, readFailed, context, format, error);
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef *errorString) {
  CFErrorRef error = nullptr;
  CFPropertyListRef result = CFPropertyListCreateWithData(allocator, xmlData, mutabilityOption, nullptr, &error);
  if (errorString) *errorString = error ? CFErrorCopyDescription(error) : nullptr;
  if (error) CFRelease(error);
  return result;
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef *error) {
  if (error) *error = nullptr;
  if (format == kCFPropertyListBinaryFormat_v1_0) {
    auto *data = new CFData;
    const int written =
        CFPropertyListWriteBinary(propertyList, std::numeric_limits<size_t>::max(), [data](const void *bytes, size_t length) {
          const auto *from = static_cast<const UInt8 *>(bytes);
          data->bytes.insert(data->bytes.end(), from, from + length);
          return 0;
        }, error);
    if (written == 0) return data;
    CFRelease(data);
    return nullptr;
  }
  if (format != kCFPropertyListXMLFormat_v1_0) {
    Fail(error, kCFPropertyListWriteStreamError, "Only the XML and binary property-list formats are written");
    return nullptr;
  }
  Output out(EstimatedSize(propertyList, 0) + 256);
  if (!WriteDocument(out, propertyList, error)) return nullptr;
  auto *data = new CFData;
  data->bytes = out.Take();
  return data;
}

int CFPropertyListWriteXML(CFPropertyListRef propertyList, const CFPropertyListWriteFunction &write,
                           CFErrorRef *error) {
  if (error) *error = nullptr;
  Output out(write);
  if (!WriteDocument(out, propertyList, error)) return -1;
  return out.Finish();
}

int CFPropertyListWriteBinary(CFPropertyListRef propertyList, size_t maxLength,
                              const CFPropertyListWriteFunction &write, CFErrorRef *error) {
  if (error) *error = nullptr;
  std::string problem;
  const int written = cfplist::WriteBinary(propertyList, maxLength, write, problem);
  if (written == -1) Fail(error, kCFPropertyListWriteStreamError, "Cannot write the property list: " + problem);
  return written;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList) {
  return CFPropertyListCreateData(allocator, propertyList, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
}

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
  if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return false;
  return IsValid(plist, 0);
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption) {
  // An immutable copy of what nothing can change is the same list.
  if (mutabilityOption == kCFPropertyListImmutable && IsDeeplyImmutable(propertyList, 0))
    return CFRetain(propertyList);
  return DeepCopy(propertyList, mutabilityOption, 0);
}
