/*
 * Recognises saved web links and pulls the address out of them. Link entries go through
 * ReadLinkEntry, which loads a small file and has EntryValue scan its text once for each key
 * wanted. ReadAddress tries that route first and otherwise parses the file as a property list,
 * whatever its extension. Nothing is cached, so a caller that checks a link entry and then reads
 * it loads the file twice.
 */
#include <WebKit/WebLocationFile.h>

#include <CoreFoundation/CFPropertyList.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <string>

namespace {

// A link entry is a few lines; a property list of one address is small too.
constexpr NSUInteger kMaxEntryBytes = 64 * 1024;
constexpr NSUInteger kMaxListBytes = 1024 * 1024;

// The value of a key of the "[Desktop Entry]" group with its escapes read;
// empty when missing.
std::string EntryValue(const std::string &text, const std::string &key) {
  bool inGroup = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the end of the text; start then passes the size and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The whole name must match, so a localised key such as "URL[de]" is not taken for "URL". The
    // first match wins.
    if (name != key) continue;
    size_t v = equals + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    std::string value;
    for (size_t i = v; i < line.size(); ++i) {
      // The text a\sb gives "a b"; an unknown escape gives its second character, and a lone
      // backslash at the end of the line stays.
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char c = line[++i];
        value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      } else {
        value += line[i];
      }
    }
    return value;
  }
  return {};
}

// Whether the path is a link entry, and its "URL" when asked.
bool ReadLinkEntry(const NSString *path, std::string *url) {
  // This suffix test is case-sensitive, unlike the "webloc" one, and spares other files from being
  // opened.
  if (!path || !path->hasSuffix(NSSTR(".desktop"))) return false;
  NSData *data = NSData::dataWithContentsOfRegularFile(path, kMaxEntryBytes);
  if (!data) return false;
  const std::string text(static_cast<const char *>(data->bytes()), data->length());
  if (EntryValue(text, "Type") != "Link") return false;
  if (url) *url = EntryValue(text, "URL");
  return true;
}

}  // namespace

namespace WebLocationFile {

bool IsLinkEntry(const NSString *path) { return ReadLinkEntry(path, nullptr); }

bool IsWebLocationFile(const NSString *path) {
  if (!path) return false;
  NSString *extension = path->pathExtension();
  return (extension && extension->lowercaseString()->isEqualToString(NSSTR("webloc"))) || IsLinkEntry(path);
}

NSString *ReadAddress(const NSString *path) {
  if (!path) return nullptr;
  std::string link;
  // A link entry without an address ends here with nullptr; it is not tried as a property list.
  if (ReadLinkEntry(path, &link)) return link.empty() ? nullptr : NSString::stringWithUTF8String(link.c_str());
  NSData *data = NSData::dataWithContentsOfRegularFile(path, kMaxListBytes);
  if (!data) return nullptr;
  CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data->cf(), kCFPropertyListImmutable, nullptr, nullptr);
  if (!list) return nullptr;
  // The created list is owned here; autoreleasing it keeps the string found inside it alive for
  // the caller.
  NSObject *object = NSBridgeObject(list)->autorelease();
  auto *dictionary = object->isKindOfClass<NSDictionary>() ? static_cast<NSDictionary *>(object) : nullptr;
  NSObject *value = dictionary ? dictionary->objectForKey(NSSTR("URL")) : nullptr;
  auto *url = value && value->isKindOfClass<NSString>() ? static_cast<NSString *>(value) : nullptr;
  return url && url->length() > 0 ? url : nullptr;
}

}  // namespace WebLocationFile
