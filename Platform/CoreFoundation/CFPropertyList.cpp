// Property lists: read by our own readers (XML through expat, binary over the
// format's offset table), written as XML by our own serializer in exactly the
// published format. Nothing here depends on the process locale.
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"
#include "CFPropertyListReading.h"
#include "CFUnicode.h"

#include <algorithm>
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

// The XML text, built straight into the bytes of the data that is answered, so
// that a large list is never copied whole.
class Output {
 public:
  Output &operator+=(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  void push_back(char c) { bytes_.push_back(static_cast<UInt8>(c)); }
  void append(size_t count, char c) { bytes_.insert(bytes_.end(), count, static_cast<UInt8>(c)); }
  std::vector<UInt8> &bytes() { return bytes_; }
  void reserve(size_t size) { bytes_.reserve(size); }
  // A dictionary's entries in key order; one vector per depth (up to the
  // deepest written), reused, and never moved while a deeper one is in use.
  std::vector<const CFHashTable::Entry *> &Order(int depth) { return order_[static_cast<size_t>(depth)]; }

 private:
  std::vector<UInt8> bytes_;
  std::vector<std::vector<const CFHashTable::Entry *>> order_ =
      std::vector<std::vector<const CFHashTable::Entry *>>(kMaxDepth + 1);
};

void AppendUTF8(Output &out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendEscaped(Output &out, CFStringRef string) {
  const std::u16string &text = Text(string);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (cfunicode::IsHighSurrogate(c) && i + 1 < text.size() && cfunicode::IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cfunicode::IsHighSurrogate(c) || cfunicode::IsLowSurrogate(c)) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Conforming readers turn a raw carriage return into a line feed.
      case '\r': out += "&#13;"; break;
      default:
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) {
          // Not allowed raw in XML; a character reference keeps it.
          char reference[12];
          std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
          out += reference;
        } else {
          AppendUTF8(out, c);
        }
    }
  }
}

void AppendBase64(Output &out, const UInt8 *bytes, size_t length, int depth) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLineGroups = 19;  // 76 characters a line
  for (size_t i = 0, group = 0; i < length; i += 3, ++group) {
    if (group % kLineGroups == 0) {
      if (group) out.push_back('\n');
      out.append(static_cast<size_t>(depth), '\t');
    }
    UInt32 chunk = static_cast<UInt32>(bytes[i]) << 16;
    if (i + 1 < length) chunk |= static_cast<UInt32>(bytes[i + 1]) << 8;
    if (i + 2 < length) chunk |= bytes[i + 2];
    out.push_back(kAlphabet[(chunk >> 18) & 63]);
    out.push_back(kAlphabet[(chunk >> 12) & 63]);
    out.push_back(i + 1 < length ? kAlphabet[(chunk >> 6) & 63] : '=');
    out.push_back(i + 2 < length ? kAlphabet[chunk & 63] : '=');
  }
  if (length) out.push_back('\n');
}

template <typename Integer>
void AppendInteger(Output &out, Integer value) {
  char text[24];
  out += std::string_view(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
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
  std::snprintf(text, sizeof text, "<date>%s%04d-%02d-%02dT%02d:%02d:%02dZ</date>\n", d.year < 0 ? "-" : "",
                static_cast<int>(d.year < 0 ? -d.year : d.year), d.month, d.day, d.hour, d.minute,
                static_cast<int>(d.second));
  out += text;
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
  if (type == CFStringGetTypeID()) {
    out += "<string>";
    AppendEscaped(out, static_cast<CFStringRef>(value));
    out += "</string>\n";
  } else if (type == CFBooleanGetTypeID()) {
    out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n";
  } else if (type == CFNumberGetTypeID()) {
    auto number = static_cast<CFNumberRef>(value);
    if (number->kind == CFNumber::kReal) {
      out += "<real>";
      if (std::isnan(number->d)) {
        out += "nan";
      } else if (std::isinf(number->d)) {
        out += number->d > 0 ? "+infinity" : "-infinity";
      } else {
        // The shortest text that reads back exactly, in the C locale's form.
        char text[32];
        out += std::string_view(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, number->d).ptr - text));
      }
      out += "</real>\n";
    } else {
      out += "<integer>";
      if (number->kind == CFNumber::kSigned) AppendInteger(out, number->i);
      else AppendInteger(out, number->u);
      out += "</integer>\n";
    }
  } else if (type == CFDateGetTypeID()) {
    return AppendDate(out, CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)), problem);
  } else if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(value);
    out += "<data>\n";
    AppendBase64(out, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), depth);
    out.append(static_cast<size_t>(depth), '\t');
    out += "</data>\n";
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
    if (!entry.key || CFGetTypeID(entry.key) != CFStringGetTypeID()) {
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
  if (!value) {
    problem = "NULL value";
    return false;
  }
  if (depth > kMaxDepth) {
    problem = "too deeply nested (a container that holds itself?)";
    return false;
  }
  const auto indent = [&](int level) { out.append(static_cast<size_t>(level), '\t'); };
  indent(depth);
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    if (array->values.empty()) {
      out += "<array/>\n";
      return true;
    }
    out += "<array>\n";
    for (const void *item : array->values)
      if (!WriteValue(out, item, depth + 1, problem)) return false;
    indent(depth);
    out += "</array>\n";
  } else if (type == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    const auto &entries = dictionary->table.Entries();
    if (entries.empty()) {
      out += "<dict/>\n";
      return true;
    }
    std::vector<const CFHashTable::Entry *> &order = out.Order(depth);
    if (!SortEntries(dictionary, order, problem)) return false;
    out += "<dict>\n";
    for (const CFHashTable::Entry *entry : order) {
      indent(depth + 1);
      out += "<key>";
      AppendEscaped(out, static_cast<CFStringRef>(entry->key));
      out += "</key>\n";
      if (!WriteValue(out, entry->value, depth + 1, problem)) return false;
    }
    indent(depth);
    out += "</dict>\n";
  } else {
    return WriteLeaf(out, value, type, depth, problem);
  }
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
  if (format != kCFPropertyListXMLFormat_v1_0) {
    Fail(error, kCFPropertyListWriteStreamError, "Only the XML property-list format is written");
    return nullptr;
  }
  Output out;
  out.reserve(EstimatedSize(propertyList, 0) + 256);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  std::string problem;
  if (!WriteValue(out, propertyList, 0, problem)) {
    Fail(error, kCFPropertyListWriteStreamError, "Cannot write the property list: " + problem);
    return nullptr;
  }
  out += "</plist>\n";
  auto *data = new CFData;
  data->bytes = std::move(out.bytes());
  return data;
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
