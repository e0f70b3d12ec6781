// Property lists: read through libplist (XML and binary), written as XML by
// our own serializer so that the output is exactly the published format.
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"
#include "CFUnicode.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

using namespace cfprivate;

namespace {

// Deeper structures are refused rather than risking the stack (they are
// either hostile or a container that holds itself).
constexpr int kMaxDepth = 512;

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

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

// Reading -------------------------------------------------------------------------

CFStringRef MakeReadString(const char *utf8, CFOptionFlags options) {
  std::u16string text = cfunicode::DecodeUTF8OrMacRoman(utf8 ? utf8 : "");
  if (options == kCFPropertyListMutableContainersAndLeaves) return MakeMutableString(std::move(text));
  return MakeString(std::move(text));
}

// libplist keeps whether an integer above the signed range is unsigned, but
// shows it only in its own XML output.
bool IsNegativeInteger(plist_t node) {
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  bool negative = xml && std::strstr(xml, "<integer>-") != nullptr;
  std::free(xml);
  return negative;
}

CFTypeRef Convert(plist_t node, CFOptionFlags options, int depth, std::string &problem) {
  if (depth > kMaxDepth) {
    problem = "too deeply nested";
    return nullptr;
  }
  const bool mutableContainers = options != kCFPropertyListImmutable;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value ? kCFBooleanTrue : kCFBooleanFalse;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) && !IsNegativeInteger(node))
        return CFNumberCreateWithUInt64(nullptr, value);
      SInt64 signedValue = static_cast<SInt64>(value);
      return CFNumberCreate(nullptr, kCFNumberSInt64Type, &signedValue);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char *value = nullptr;
      if (plist_get_node_type(node) == PLIST_KEY) plist_get_key_val(node, &value);
      else plist_get_string_val(node, &value);
      CFStringRef string = MakeReadString(value, options);
      std::free(value);
      return string;
    }
    case PLIST_DATE: {
      int32_t seconds = 0, microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return CFDateCreate(nullptr, static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6);
    }
    case PLIST_DATA: {
      char *bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      CFTypeRef data;
      if (options == kCFPropertyListMutableContainersAndLeaves) {
        CFMutableDataRef mutableData = CFDataCreateMutable(nullptr, 0);
        CFDataAppendBytes(mutableData, reinterpret_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
        data = mutableData;
      } else {
        data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
      }
      std::free(bytes);
      return data;
    }
    case PLIST_UID: {
      // Keyed archives' object references, as the XML form writes them.
      uint64_t value = 0;
      plist_get_uid_val(node, &value);
      CFNumberRef number = CFNumberCreateWithUInt64(nullptr, value);
      const void *keys[] = {CFSTR("CF$UID")};
      const void *values[] = {number};
      CFDictionaryRef dictionary =
          CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      CFRelease(number);
      return dictionary;
    }
    case PLIST_ARRAY: {
      CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      uint32_t count = plist_array_get_size(node);
      for (uint32_t i = 0; i < count; ++i) {
        CFTypeRef item = Convert(plist_array_get_item(node, i), options, depth + 1, problem);
        if (!item) {
          CFRelease(array);
          return nullptr;
        }
        CFArrayAppendValue(array, item);
        CFRelease(item);
      }
      array->isMutable = mutableContainers;
      return array;
    }
    case PLIST_DICT: {
      CFMutableDictionaryRef dictionary =
          CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      bool ok = true;
      while (iter) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (!key) break;
        CFTypeRef item = value ? Convert(value, options, depth + 1, problem) : nullptr;
        if (item) {
          CFStringRef keyString = MakeReadString(key, kCFPropertyListImmutable);
          CFDictionarySetValue(dictionary, keyString, item);
          CFRelease(keyString);
          CFRelease(item);
        }
        std::free(key);
        if (!item) {
          ok = false;
          break;
        }
      }
      std::free(iter);
      if (!ok) {
        CFRelease(dictionary);
        return nullptr;
      }
      dictionary->isMutable = mutableContainers;
      return dictionary;
    }
    default:
      problem = "unsupported value";
      return nullptr;
  }
}

// Writing -------------------------------------------------------------------------

void AppendEscaped(std::string &out, CFStringRef string) {
  for (char c : CFStringToStdString(string)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          // Not allowed raw in XML; a character reference keeps it.
          char reference[8];
          std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c));
          out += reference;
        } else {
          out.push_back(c);
        }
    }
  }
}

void AppendBase64(std::string &out, const UInt8 *bytes, size_t length, const std::string &indent) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (size_t i = 0; i < length; i += 3) {
    UInt32 chunk = static_cast<UInt32>(bytes[i]) << 16;
    if (i + 1 < length) chunk |= static_cast<UInt32>(bytes[i + 1]) << 8;
    if (i + 2 < length) chunk |= bytes[i + 2];
    encoded.push_back(kAlphabet[(chunk >> 18) & 63]);
    encoded.push_back(kAlphabet[(chunk >> 12) & 63]);
    encoded.push_back(i + 1 < length ? kAlphabet[(chunk >> 6) & 63] : '=');
    encoded.push_back(i + 2 < length ? kAlphabet[chunk & 63] : '=');
  }
  const size_t lineLength = 76;
  for (size_t i = 0; i < encoded.size(); i += lineLength) out += indent + encoded.substr(i, lineLength) + "\n";
}

CFComparisonResult CompareKeys(const void *a, const void *b, void *) {
  return CFStringCompare(static_cast<CFStringRef>(a), static_cast<CFStringRef>(b), 0);
}

bool WriteValue(std::string &out, CFTypeRef value, int depth, std::string &problem) {
  if (!value) {
    problem = "NULL value";
    return false;
  }
  if (depth > kMaxDepth) {
    problem = "too deeply nested (a container that holds itself?)";
    return false;
  }
  const std::string indent(static_cast<size_t>(depth), '\t');
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) {
    out += indent + "<string>";
    AppendEscaped(out, static_cast<CFStringRef>(value));
    out += "</string>\n";
  } else if (type == CFBooleanGetTypeID()) {
    out += indent + (CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n");
  } else if (type == CFNumberGetTypeID()) {
    auto number = static_cast<CFNumberRef>(value);
    if (number->kind == CFNumber::kReal) {
      std::string text = ShortestDouble(number->d);
      if (text == "inf") text = "+infinity";
      else if (text == "-inf") text = "-infinity";
      out += indent + "<real>" + text + "</real>\n";
    } else {
      out += indent + "<integer>" + (number->kind == CFNumber::kSigned ? std::to_string(number->i)
                                                                         : std::to_string(number->u)) +
             "</integer>\n";
    }
  } else if (type == CFDateGetTypeID()) {
    CFGregorianDate d = CFAbsoluteTimeGetGregorianDate(std::floor(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value))),
                                                       nullptr);
    char text[64];
    std::snprintf(text, sizeof text, "<date>%04d-%02d-%02dT%02d:%02d:%02dZ</date>\n", static_cast<int>(d.year), d.month,
                  d.day, d.hour, d.minute, static_cast<int>(d.second));
    out += indent + text;
  } else if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(value);
    out += indent + "<data>\n";
    AppendBase64(out, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), indent);
    out += indent + "</data>\n";
  } else if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    CFIndex count = CFArrayGetCount(array);
    if (count == 0) {
      out += indent + "<array/>\n";
      return true;
    }
    out += indent + "<array>\n";
    for (CFIndex i = 0; i < count; ++i)
      if (!WriteValue(out, CFArrayGetValueAtIndex(array, i), depth + 1, problem)) return false;
    out += indent + "</array>\n";
  } else if (type == CFDictionaryGetTypeID()) {
    auto dictionary = static_cast<CFDictionaryRef>(value);
    CFIndex count = CFDictionaryGetCount(dictionary);
    if (count == 0) {
      out += indent + "<dict/>\n";
      return true;
    }
    std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (const void *key : keys) {
      if (!key || CFGetTypeID(key) != CFStringGetTypeID()) {
        problem = "dictionary key that is not a string";
        return false;
      }
    }
    // Keys are written sorted; a stable order also keeps saved files diffable.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return CompareKeys(keys[a], keys[b], nullptr) < 0; });
    out += indent + "<dict>\n";
    for (size_t i : order) {
      out += indent + "\t<key>";
      AppendEscaped(out, static_cast<CFStringRef>(keys[i]));
      out += "</key>\n";
      if (!WriteValue(out, values[i], depth + 1, problem)) return false;
    }
    out += indent + "</dict>\n";
  } else {
    CFStringRef name = CFCopyTypeIDDescription(type);
    problem = "value of type " + CFStringToStdString(name) + " is not a property-list type";
    if (name) CFRelease(name);
    return false;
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

CFTypeRef DeepCopy(CFTypeRef value, CFOptionFlags options, int depth) {
  if (!value || depth > kMaxDepth) return nullptr;
  const CFTypeID type = CFGetTypeID(value);
  const bool leaves = options == kCFPropertyListMutableContainersAndLeaves;
  const bool containers = options != kCFPropertyListImmutable;
  if (type == CFStringGetTypeID()) {
    auto string = static_cast<CFStringRef>(value);
    return leaves ? static_cast<CFTypeRef>(CFStringCreateMutableCopy(nullptr, 0, string))
                  : static_cast<CFTypeRef>(MakeString(string->text));
  }
  if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(value);
    if (leaves) return CFDataCreateMutableCopy(nullptr, 0, data);
    return CFDataCreate(nullptr, CFDataGetBytePtr(data), CFDataGetLength(data));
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

}  // namespace

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat *format, CFErrorRef *error) {
  if (error) *error = nullptr;
  if (options > kCFPropertyListMutableContainersAndLeaves) options = kCFPropertyListMutableContainersAndLeaves;
  const CFIndex length = CFDataGetLength(data);
  if (length <= 0) {
    Fail(error, kCFPropertyListReadCorruptError, "Cannot parse a NULL or zero-length data");
    return nullptr;
  }
  if (static_cast<UInt64>(length) > std::numeric_limits<uint32_t>::max()) {
    Fail(error, kCFPropertyListReadCorruptError, "Property list data is too large");
    return nullptr;
  }
  const char *bytes = reinterpret_cast<const char *>(CFDataGetBytePtr(data));
  uint32_t size = static_cast<uint32_t>(length);
  plist_t root = nullptr;
  CFPropertyListFormat found;
  if (plist_is_binary(bytes, size)) {
    found = kCFPropertyListBinaryFormat_v1_0;
    plist_from_bin(bytes, size, &root);
  } else {
    found = kCFPropertyListXMLFormat_v1_0;
    uint32_t skip = 0;
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) skip = 3;
    while (skip < size && std::strchr(" \t\r\n", bytes[skip]) && bytes[skip]) ++skip;
    if (skip >= size || bytes[skip] != '<') {
      Fail(error, kCFPropertyListReadCorruptError, "The data is not a property list in XML or binary format");
      return nullptr;
    }
    plist_from_xml(bytes + skip, size - skip, &root);
  }
  PlistPtr owner(root);
  if (!root) {
    Fail(error, kCFPropertyListReadCorruptError,
         found == kCFPropertyListBinaryFormat_v1_0 ? "Malformed or truncated binary property list"
                                                   : "Malformed or truncated XML property list");
    return nullptr;
  }
  std::string problem;
  CFTypeRef result = Convert(root, options, 0, problem);
  if (!result) {
    Fail(error, kCFPropertyListReadCorruptError, "Cannot read the property list: " + problem);
    return nullptr;
  }
  if (format) *format = found;
  return result;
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
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  std::string problem;
  if (!WriteValue(out, propertyList, 0, problem)) {
    Fail(error, kCFPropertyListWriteStreamError, "Cannot write the property list: " + problem);
    return nullptr;
  }
  out += "</plist>\n";
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(out.data()), static_cast<CFIndex>(out.size()));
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
  return DeepCopy(propertyList, mutabilityOption, 0);
}
