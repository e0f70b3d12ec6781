/*
 * Opens bundle folders, reads their Info.plist, locates resources and looks up translated strings.
 * OpenBundle reads the information once, and the accessors answer from that dictionary or build
 * URLs from the path. The main bundle is made on first request under a process-wide lock; it may
 * have an empty path, in which case the URL and resource lookups answer NULL. Localized lookups go
 * through CFBundle::Table, which on first use of a table reads its strings file, has it decoded to
 * UTF-16 and parsed by StringsParser, and caches the result under the bundle's own lock.
 */
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/Diagnostics.h>

#include "CFPrivate.h"
#include "CFUnicode.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace cfprivate;

class CFBundle : public CFRuntimeBase {
public:
  // Takes over the caller's reference to info without retaining it; the destructor releases it.
  // OpenBundle passes NULL and must fill the field before handing the bundle out.
  CFBundle(std::string path, CFDictionaryRef info) : path(std::move(path)), info(info) {}
  ~CFBundle() override {
    CFRelease(info);
    for (auto &[name, table] : tables)
      if (table) CFRelease(table);
  }
  CFTypeID GetTypeID() const override { return kCFBundleTypeID; }
  bool Equal(const CFRuntimeBase *other) const override {
    auto *that = static_cast<const CFBundle *>(other);
    // Paths are compared as text, so two spellings of one folder, such as through a symbolic link,
    // differ. An empty path equals nothing here.
    return !path.empty() && path == that->path;
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(path); }
  CFStringRef CopyDescription() const override {
    return CFStringCreateWithStdString("CFBundle <" + (path.empty() ? std::string("no bundle") : path) + ">");
  }

  // The folder that holds Info.plist, MacOS and Resources.
  std::string Contents() const;
  // A strings table of Resources/en.lproj, read once (NULL when absent).
  CFDictionaryRef Table(const std::string &name);

  std::string path;  // empty for the bundle-less main bundle
  // Owned, and set before the bundle is handed out, so it is read without the lock.
  CFDictionaryRef info;
  // Guards tables only.
  std::mutex mutex;
  // A NULL entry records a table that was absent or unreadable, so the disk is not searched again
  // for it. Non-NULL entries are owned by the bundle.
  std::map<std::string, CFDictionaryRef> tables;
};

namespace {

bool IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything that exists and is not a folder counts as a file; stat follows symbolic links, so a
// link is judged by its target.
bool IsFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The caller releases the data. NULL means there was nothing to read, which callers treat as an
// absent file.
CFDataRef ReadFile(const std::string &path) {
  CFStringRef string = CFStringCreateWithStdString(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, string, kCFURLPOSIXPathStyle, false);
  CFRelease(string);
  CFDataRef data = nullptr;
  if (url) {
    CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, nullptr);
    CFRelease(url);
  }
  return data;
}

CFDictionaryRef EmptyDictionary() {
  return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

CFURLRef DirectoryURL(const std::string &path) {
  CFStringRef string = CFStringCreateWithStdString(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, string, kCFURLPOSIXPathStyle, true);
  CFRelease(string);
  return url;
}

CFBundle *OpenBundle(const std::string &folder) {
  // Trailing slashes are dropped so that /A.app/ and /A.app compare and hash alike; a lone / is
  // kept.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Made before its information is known, because Contents needs the path to find Info.plist.
  auto *bundle = new CFBundle(path, nullptr);
  CFDictionaryRef info = nullptr;
  if (CFDataRef data = ReadFile(bundle->Contents() + "/Info.plist")) {
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    // The root must be a dictionary. If it is, its reference passes to the bundle; any other root
    // is released below.
    if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
      info = static_cast<CFDictionaryRef>(plist);
    } else {
      diagnostics::WarningFormat("the bundle information in %s/Info.plist could not be read",
                                 bundle->Contents().c_str());
      if (plist) CFRelease(plist);
    }
  }
  // A missing or unreadable Info.plist still gives a usable bundle, with an empty dictionary so
  // that key lookups need no NULL test on info.
  bundle->info = info ? info : EmptyDictionary();
  return bundle;
}

// The bundle whose Contents/MacOS holds the running executable, if any.
std::string BundleOfExecutable() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string exe(buffer, static_cast<size_t>(n));
  const std::string marker = "/Contents/MacOS/";
  // Searching from the end picks the innermost bundle when bundles are nested.
  size_t at = exe.rfind(marker);
  // The executable must sit directly in the MacOS folder: /opt/Game.app/Contents/MacOS/Game gives
  // /opt/Game.app, while /opt/Game.app/Contents/MacOS/tools/run gives no bundle. A marker at 0
  // would leave an empty path.
  if (at == std::string::npos || at == 0 || exe.find('/', at + marker.size()) != std::string::npos) return std::string();
  return exe.substr(0, at);
}

// The mutex guards both the current bundle and the retired list.
struct MainBundleState {
  std::mutex mutex;
  CFBundle *bundle = nullptr;
  // Main bundles replaced through the test seam; callers may still hold them,
  // as the main bundle is never released.
  std::vector<CFBundle *> retired;
};

MainBundleState &MainState() {
  static MainBundleState *state = new MainBundleState;  // lives as long as the process
  return *state;
}

}  // namespace

// Looks at the disk on each call. Without a Contents folder the bundle folder itself plays that
// part, which supports flat bundles.
std::string CFBundle::Contents() const {
  if (IsDirectory(path + "/Contents")) return path + "/Contents";
  return path;
}

CFDictionaryRef CFBundle::Table(const std::string &name) {
  // Held while the file is read, so two threads asking for the same table do not load it twice or
  // race on the map.
  std::lock_guard lock(mutex);
  auto found = tables.find(name);
  if (found != tables.end()) return found->second;
  CFDictionaryRef table = nullptr;
  const std::string resources = Contents() + "/Resources/";
  // For Localizable the order is en.lproj/Localizable.strings, Base.lproj/Localizable.strings,
  // then Localizable.strings directly in Resources.
  for (const std::string &candidate : {resources + "en.lproj/" + name + ".strings", resources + "Base.lproj/" + name +
                                                                                          ".strings",
                                       resources + name + ".strings"}) {
    CFDataRef data = ReadFile(candidate);
    if (!data) continue;
    table = CFBundleCreateStringsTableFromData(data);
    CFRelease(data);
    if (!table) diagnostics::WarningFormat("the strings file %s could not be read", candidate.c_str());
    // The first file that can be read settles the matter: if it fails to parse, the later
    // candidates are not tried.
    break;
  }
  // Stored even when NULL. The map keeps the reference, so the table returned is borrowed and
  // lasts as long as the bundle.
  tables.emplace(name, table);
  return table;
}

CFTypeID CFBundleGetTypeID(void) {
  return kCFBundleTypeID;
}

namespace {

// Where the main bundle is found at start-up: the bundle of the executable,
// else the one named by VARNEL_MAIN_BUNDLE, else none.
CFBundle *FindMainBundle() {
  std::string path = BundleOfExecutable();
  if (path.empty()) {
    const char *fromEnvironment = std::getenv("VARNEL_MAIN_BUNDLE");
    // An empty variable counts as unset.
    if (fromEnvironment && *fromEnvironment) path = fromEnvironment;
  }
  if (!path.empty() && IsDirectory(path)) return OpenBundle(path);
  // A path that is not a folder ends here too, so the main bundle is never NULL, only without a
  // path.
  return new CFBundle(std::string(), EmptyDictionary());
}

}  // namespace

// The lock makes concurrent first calls share one bundle. The result is not retained for the
// caller.
CFBundleRef CFBundleGetMainBundle(void) {
  MainBundleState &state = MainState();
  std::lock_guard lock(state.mutex);
  if (!state.bundle) state.bundle = FindMainBundle();
  return state.bundle;
}

// NULL repeats the start-up search, and a path that is not a folder installs a main bundle without
// a path. The old bundle is retired rather than released, so pointers already handed out stay
// good.
void CFBundleSetMainBundlePath(const char *path) {
  MainBundleState &state = MainState();
  std::lock_guard lock(state.mutex);
  if (state.bundle) state.retired.push_back(state.bundle);
  if (!path) state.bundle = FindMainBundle();
  else if (IsDirectory(path)) state.bundle = OpenBundle(path);
  else state.bundle = new CFBundle(std::string(), EmptyDictionary());
}

// Each call reads the folder afresh and makes a new object that the caller owns, even for a folder
// already open.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  if (!bundleURL) return nullptr;
  UInt8 path[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(bundleURL, true, path, sizeof path)) return nullptr;
  std::string folder(reinterpret_cast<char *>(path));
  if (!IsDirectory(folder)) return nullptr;
  return OpenBundle(folder);
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  return bundle ? bundle->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  return bundle && key ? CFDictionaryGetValue(bundle->info, key) : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleIdentifierKey);
  // A property list can hold any type under this key, so a value that is not a string is answered
  // as NULL. The string is borrowed from the information dictionary.
  return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  return bundle && !bundle->path.empty() ? DirectoryURL(bundle->path) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  return bundle && !bundle->path.empty() ? DirectoryURL(bundle->Contents() + "/Resources") : nullptr;
}

CFURLRef CFBundleCopySharedSupportURL(CFBundleRef bundle) {
  return bundle && !bundle->path.empty() ? DirectoryURL(bundle->Contents() + "/SharedSupport") : nullptr;
}

// Builds the URL from the name in Info.plist without checking that the file exists.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  if (!bundle || bundle->path.empty()) return nullptr;
  CFTypeRef name = CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleExecutableKey);
  if (!name || CFGetTypeID(name) != CFStringGetTypeID()) return nullptr;
  std::string path = bundle->Contents() + "/MacOS/" + CFStringToStdString(static_cast<CFStringRef>(name));
  CFStringRef string = CFStringCreateWithStdString(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, string, kCFURLPOSIXPathStyle, false);
  CFRelease(string);
  return url;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  if (!bundle || bundle->path.empty() || !resourceName) return nullptr;
  std::string file = CFStringToStdString(resourceName);
  std::string type = CFStringToStdString(resourceType);
  // The type may come with or without its dot: icon with png or with .png both give icon.png.
  if (!type.empty()) file += (type[0] == '.' ? "" : ".") + type;
  std::string subfolder = CFStringToStdString(subDirName);
  if (!subfolder.empty() && subfolder.back() != '/') subfolder += '/';
  const std::string resources = bundle->Contents() + "/Resources/";
  // The unlocalized place is tried first, the reverse of the order in Table. With subfolder img,
  // icon.png is sought in Resources/img, then Resources/en.lproj/img, then
  // Resources/Base.lproj/img.
  for (const std::string &candidate :
       {resources + subfolder + file, resources + "en.lproj/" + subfolder + file,
        resources + "Base.lproj/" + subfolder + file}) {
    if (IsFile(candidate) || IsDirectory(candidate)) {
      CFStringRef string = CFStringCreateWithStdString(candidate);
      // Resources may themselves be folders, so the URL is marked as a directory when the
      // candidate is one.
      CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, string, kCFURLPOSIXPathStyle, IsDirectory(candidate));
      CFRelease(string);
      return url;
    }
  }
  return nullptr;
}

// Falls back from the translation to a non-empty value, then to the key itself, so a missing
// translation still shows some text. The caller owns the result.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName) {
  if (bundle && !bundle->path.empty() && key) {
    std::string table = CFStringGetLength(tableName) > 0 ? CFStringToStdString(tableName) : "Localizable";
    CFDictionaryRef strings = bundle->Table(table);
    CFTypeRef translation = strings ? CFDictionaryGetValue(strings, key) : nullptr;
    if (translation && CFGetTypeID(translation) == CFStringGetTypeID())
      return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(translation));
  }
  if (CFStringGetLength(value) > 0) return CFStringCreateCopy(nullptr, value);
  return key ? CFStringCreateCopy(nullptr, key) : nullptr;
}

// Strings files -------------------------------------------------------------------

namespace {

// Reads the text of one strings file in a single forward pass. i_ only moves on, so a parser
// serves for one call of Parse.
class StringsParser {
public:
  explicit StringsParser(std::u16string text) : text_(std::move(text)) {}

  // Accepts entries of the form key = value; with optional braces around the whole. Any syntax
  // error discards the entries read so far and answers NULL, while text with no entries gives an
  // empty table.
  CFDictionaryRef Parse() {
    CFMutableDictionaryRef table =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    bool ok = SkipSpace();
    bool braced = ok && Peek() == '{';
    if (braced) ++i_;
    while (ok) {
      ok = SkipSpace();
      if (!ok) break;
      if (AtEnd() || (braced && Peek() == '}')) break;
      std::u16string key, value;
      if (!ReadString(key) || !SkipSpace()) {
        ok = false;
        break;
      }
      if (Peek() == '=') {
        ++i_;
        if (!SkipSpace() || !ReadString(value) || !SkipSpace()) {
          ok = false;
          break;
        }
      } else {
        // A key without a value stands for itself: the entry OK; maps OK to OK.
        value = key;
      }
      // The semicolon is required even after the last entry, since Peek gives 0 at the end of the
      // text.
      if (Peek() != ';') {
        ok = false;
        break;
      }
      ++i_;
      CFStringRef k = MakeString(key), v = MakeString(value);
      // A repeated key replaces the earlier value. The dictionary retains both strings, so the
      // local references are released next.
      CFDictionarySetValue(table, k, v);
      CFRelease(k);
      CFRelease(v);
    }
    if (ok && braced) {
      // If the text ended before the closing brace, Peek gives 0 and the parse fails. After the
      // brace only white space and comments may follow.
      ok = Peek() == '}';
      ++i_;
      ok = ok && SkipSpace() && AtEnd();
    }
    if (!ok) {
      CFRelease(table);
      return nullptr;
    }
    // Built as mutable, then frozen in place, which avoids copying it before it is handed out.
    table->isMutable = false;
    return table;
  }

private:
  bool AtEnd() const { return i_ >= text_.size(); }
  char16_t Peek() const { return AtEnd() ? 0 : text_[i_]; }

  // Skips white space and comments; false for an unterminated comment.
  bool SkipSpace() {
    while (!AtEnd()) {
      char16_t c = text_[i_];
      if (cfunicode::IsWhiteSpace(c) || c == 0xFEFF) {
        ++i_;
      } else if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '/') {
        while (!AtEnd() && text_[i_] != '\n' && text_[i_] != '\r') ++i_;
      } else if (c == '/' && i_ + 1 < text_.size() && text_[i_ + 1] == '*') {
        size_t end = text_.find(u"*/", i_ + 2);
        if (end == std::u16string::npos) return false;
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // The slash belongs to this set, and ReadString does not look for comments inside a word, so an
  // unquoted a//b is read whole. Between words, // starts a comment.
  static bool IsUnquotedCharacter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  bool ReadString(std::u16string &out) {
    if (Peek() == '"' || Peek() == '\'') return ReadQuoted(out);
    size_t start = i_;
    while (!AtEnd() && IsUnquotedCharacter(text_[i_])) ++i_;
    // An empty unquoted word is an error; an empty string must be written with quotes.
    if (i_ == start) return false;
    out = text_.substr(start, i_ - start);
    return true;
  }

  bool ReadQuoted(std::u16string &out) {
    // Only the same kind of quote ends the string, so a double-quoted string may hold apostrophes
    // unescaped. Line breaks inside are kept.
    const char16_t quote = text_[i_++];
    while (!AtEnd()) {
      char16_t c = text_[i_++];
      if (c == quote) return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (AtEnd()) return false;
      c = text_[i_++];
      switch (c) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'v': out.push_back('\v'); break;
        case 'U':
        case 'u': {
          char32_t value = 0;
          int digits = 0;
          while (digits < 4 && !AtEnd() && std::isxdigit(text_[i_] < 0x80 ? static_cast<int>(text_[i_]) : 0)) {
            char16_t h = text_[i_++];
            // Setting bit 0x20 turns capitals into small letters, so E and e both give 14.
            value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            ++digits;
          }
          if (digits == 0) return false;
          // One escape gives one UTF-16 unit, so a character above U+FFFF takes two escapes, a
          // surrogate pair.
          out.push_back(static_cast<char16_t>(value));
          break;
        }
        default:
          if (c >= '0' && c <= '7') {
            // An octal escape gives one byte, read as Mac Roman.
            unsigned value = c - '0';
            // At most three digits in all: \101 gives 64 + 0 + 1 = 65, the letter A. Three digits
            // can reach 511, so the mask below keeps the low byte.
            for (int k = 0; k < 2 && !AtEnd() && text_[i_] >= '0' && text_[i_] <= '7'; ++k)
              value = value * 8 + (text_[i_++] - '0');
            out.push_back(static_cast<char16_t>(cfunicode::MacRomanToUnicode(static_cast<UInt8>(value & 0xFF))));
          } else {
            out.push_back(c);  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    return false;
  }

  std::u16string text_;
  size_t i_ = 0;
};

std::u16string DecodeStringsFile(const UInt8 *bytes, size_t length) {
  std::u16string text;
  if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    // An odd trailing byte is dropped, as UTF-16 units are two bytes: a length of 7 decodes 6.
    if (cfunicode::Decode(bytes, length & ~size_t(1), kCFStringEncodingUTF16, true, text)) return text;
    // Clears whatever a failed decode may have left before the bytes are read as UTF-8 or Mac
    // Roman instead.
    text.clear();
  }
  return cfunicode::DecodeUTF8OrMacRoman(std::string_view(reinterpret_cast<const char *>(bytes), length));
}

}  // namespace

// The caller owns the table. NULL stands for both missing data and malformed text.
CFDictionaryRef CFBundleCreateStringsTableFromData(CFDataRef data) {
  if (!data) return nullptr;
  StringsParser parser(DecodeStringsFile(CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data))));
  return parser.Parse();
}
