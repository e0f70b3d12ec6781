/*
 * Parses, resolves and edits URLs, converts them to and from POSIX paths, and reads and writes the
 * files they name. URL text is checked and then cut up by Split, while paths are percent-encoded
 * into a path part; both end in an object holding the parts, a retained base and the joined
 * string. Path, query and fragment accessors read the URL's own parts, whereas scheme, host and
 * port first go through AbsoluteParts, which folds the chain of bases with Resolve. Edits copy the
 * parts into a new object and leave the old one as it was. Parts stay escaped, so decoding comes
 * after cutting.
 */
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"
#include "CFUnicode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <CoreFoundation/CFPercentEscapes.h>
#include <unistd.h>

using namespace cfprivate;

// A URL string split into its parts (RFC 3986); the parts keep their escapes.
struct URLParts {
  std::string scheme;
  // The flags keep an empty part apart from an absent one: "a?" has an empty query, "a" has none,
  // and Join must write the "?" back for the first. The scheme needs no flag, because Split does
  // not accept an empty one.
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
  bool hasFragment = false;
  std::string fragment;

  // Puts back the delimiters that Split dropped. The path carries its own leading slash, so
  // nothing is added before it.
  std::string Join() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (hasAuthority) out += "//" + authority;
    out += path;
    if (hasQuery) out += "?" + query;
    if (hasFragment) out += "#" + fragment;
    return out;
  }
};

// The string is built once from the parts, in the constructor. Changing the parts afterwards would
// leave the string, and with it Equal and Hash, out of step, so edits go through a new object.
class CFURL : public CFRuntimeBase {
public:
  CFURL(URLParts parts, CFURLRef base)
      : parts(std::move(parts)), base(base ? static_cast<CFURLRef>(CFRetain(base)) : nullptr) {
    // The parameter has been moved from by now, hence the explicit member access.
    string = CFStringCreateWithStdString(this->parts.Join());
  }
  ~CFURL() override {
    CFRelease(string);
    if (base) CFRelease(base);
  }
  CFTypeID GetTypeID() const override { return kCFURLTypeID; }
  bool Equal(const CFRuntimeBase *other) const override {
    auto *that = static_cast<const CFURL *>(other);
    return CFEqual(string, that->string) && CFEqual(base, that->base);
  }
  // Leaving out the base is allowed: equal URLs have equal strings and so equal hashes, while URLs
  // that differ in the base alone merely collide.
  CFHashCode Hash() const override { return CFHash(string); }
  CFStringRef CopyDescription() const override {
    if (!base) return CFStringCreateCopy(nullptr, string);
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ -- %@"), string, base);
  }

  URLParts parts;
  // An owned reference taken in the constructor, or NULL if the URL stands alone.
  CFURLRef base;
  CFStringRef string;
};

namespace {

URLParts Split(const std::string &s) {
  URLParts parts;
  size_t i = 0;
  // A scheme is letters, digits, "+", "-" and "." before the first ":",
  // starting with a letter.
  size_t colon = s.find(':');
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0]))) {
    // One character outside the set means that the colon is not a scheme's. "a/b:c" fails on the
    // slash and stays a path as a whole.
    bool scheme = true;
    for (size_t k = 0; k < colon; ++k) {
      char c = s[k];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') scheme = false;
    }
    if (scheme) {
      parts.scheme = s.substr(0, colon);
      i = colon + 1;
    }
  }
  // For "file:" i equals the size, the last position that compare accepts without throwing.
  if (s.compare(i, 2, "//") == 0) {
    parts.hasAuthority = true;
    size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string::npos) end = s.size();
    parts.authority = s.substr(i + 2, end - i - 2);
    i = end;
  }
  // Whichever delimiter comes first ends the path. In "a#b?c" that is "#", so there is no query
  // and the fragment is "b?c".
  size_t end = s.find_first_of("?#", i);
  if (end == std::string::npos) end = s.size();
  parts.path = s.substr(i, end - i);
  i = end;
  if (i < s.size() && s[i] == '?') {
    parts.hasQuery = true;
    end = s.find('#', i);
    if (end == std::string::npos) end = s.size();
    parts.query = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && s[i] == '#') {
    parts.hasFragment = true;
    parts.fragment = s.substr(i + 1);
  }
  return parts;
}

// Removes "." and ".." segments (RFC 3986, 5.2.4).
std::string RemoveDotSegments(std::string input) {
  // Segments move from input to output one at a time, each with its leading slash. For "/a/b/../c"
  // the output grows to "/a/b", the ".." cuts it back to "/a", and "/c" follows, giving "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.compare(0, 3, "../") == 0) input.erase(0, 3);
    else if (input.compare(0, 2, "./") == 0) input.erase(0, 2);
    else if (input.compare(0, 3, "/./") == 0) input.erase(0, 2);
    else if (input == "/.") input = "/";
    else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
      // The slash after the ".." stays in the input to lead the next segment. With an empty output
      // there is nothing to cut, so a ".." above the root just vanishes.
      input = input.size() == 3 ? "/" : input.substr(3);
      size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search skips the segment's own leading slash. At least one character is therefore
      // consumed on each pass, which lets the loop end.
      size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = input.size();
      output += input.substr(0, next);
      input.erase(0, next);
    }
  }
  return output;
}

// Works out the reference r against base, which should already be absolute if the result is to be.
// Parts are inherited from the left until r supplies one of its own; from there on r's parts
// count, even where they are absent.
URLParts Resolve(const URLParts &r, const URLParts &base) {
  URLParts t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = RemoveDotSegments(r.path);
    return t;
  }
  t.scheme = base.scheme;
  if (r.hasAuthority) {
    t.hasAuthority = true;
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.hasQuery = r.hasQuery, t.query = r.query;
  } else {
    t.hasAuthority = base.hasAuthority;
    t.authority = base.authority;
    if (r.path.empty()) {
      t.path = base.path;
      t.hasQuery = r.hasQuery || base.hasQuery;
      t.query = r.hasQuery ? r.query : base.query;
    } else {
      if (r.path[0] == '/') {
        t.path = RemoveDotSegments(r.path);
      } else {
        // The base's last segment is replaced: "c" on "/a/b" merges to "/a/c". If the base path
        // has no slash, rfind gives npos, and adding 1 wraps to 0, so nothing of the base path is
        // kept.
        std::string merged;
        if (base.hasAuthority && base.path.empty()) merged = "/" + r.path;
        else merged = base.path.substr(0, base.path.rfind('/') + 1) + r.path;
        t.path = RemoveDotSegments(merged);
      }
      t.hasQuery = r.hasQuery, t.query = r.query;
    }
  }
  // The fragment comes from the reference alone; a base's fragment is not inherited.
  t.hasFragment = r.hasFragment, t.fragment = r.fragment;
  return t;
}

// Recurses to the outermost base first and resolves outwards from there. If no URL in the chain
// has a scheme, the result has none either.
URLParts AbsoluteParts(CFURLRef url) {
  if (!url->base) return url->parts;
  return Resolve(url->parts, AbsoluteParts(url->base));
}

// Characters that may stand in a URL string as they are.
bool IsLegalURLCharacter(char16_t c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  // strchr would also match the terminating zero, but the range check above has already turned
  // away zero.
  return !std::strchr("\"<>\\^`{|}", static_cast<char>(c));
}

// Makes an absolute file URL, putting the working directory before a relative path. Returns NULL
// for an empty path or if the working directory can't be had. Trailing slashes are first stripped
// and then one is set for a directory, so "/tmp//" becomes "/tmp/" or "/tmp" according to
// isDirectory.
CFURLRef MakeFileURL(const std::string &pathBytes, bool isDirectory) {
  std::string path = pathBytes;
  if (path.empty()) return nullptr;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    std::string prefix = cwd;
    // The working directory may be "/", which already ends in a slash.
    if (prefix.back() != '/') prefix += '/';
    path = prefix + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (isDirectory && path.back() != '/') path += '/';
  URLParts parts;
  parts.scheme = "file";
  parts.hasAuthority = true;
  parts.path = CFPercentEncode(path, CFPercentSafeSet::kURLObjectPath);
  return new CFURL(std::move(parts), nullptr);
}

// The last segment of a non-empty path without its trailing slashes, as a
// [start, end) pair; the root is its own last segment.
std::pair<size_t, size_t> LastSegment(const std::string &path) {
  // For "/a/b.txt/" the end moves from 9 to 8 and the slash before it is at 2, so the pair is {3,
  // 8}, "b.txt". An empty path gives the empty pair {0, 0}.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return {0, 1};
  size_t slash = path.rfind('/', end - 1);
  return {slash == std::string::npos ? 0 : slash + 1, end};
}

CFURLRef WithPath(CFURLRef url, std::string path) {
  URLParts parts = url->parts;
  parts.path = std::move(path);
  // Clearing the flags is enough, since the stored text is used only where its flag is set.
  parts.hasQuery = parts.hasFragment = false;
  return new CFURL(std::move(parts), url->base);
}

// The position of the extension's dot in the last segment, or npos.
size_t ExtensionDot(const std::string &path, std::pair<size_t, size_t> segment) {
  // A dot that starts the segment marks no extension, and neither does one that ends it:
  // ".profile" and "a." both give npos. For "/a/b.txt/" with {3, 8} the dot is at 4.
  size_t dot = path.rfind('.', segment.second == 0 ? 0 : segment.second - 1);
  if (dot == std::string::npos || dot <= segment.first || dot + 1 >= segment.second) return std::string::npos;
  return dot;
}

}  // namespace

CFTypeID CFURLGetTypeID(void) {
  return kCFURLTypeID;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  if (!filePath || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  return MakeFileURL(CFStringToStdString(filePath), isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef alloc, CFStringRef filePath,
                                                     CFURLPathStyle pathStyle, Boolean isDirectory, CFURLRef baseURL) {
  if (!filePath || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  std::string path = CFStringToStdString(filePath);
  // An absolute path has no use for a base, and without a base the path has to be made absolute.
  if (!baseURL || (!path.empty() && path[0] == '/'))
    return CFURLCreateWithFileSystemPath(alloc, filePath, pathStyle, isDirectory);
  // The slash matters for later resolution, where whatever follows the last slash of a base is
  // dropped.
  if (isDirectory && !path.empty() && path.back() != '/') path += '/';
  URLParts parts;
  parts.path = CFPercentEncode(path, CFPercentSafeSet::kURLObjectPath);
  return new CFURL(std::move(parts), baseURL);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (!buffer || bufLen <= 0) return nullptr;
  // The bytes go in without passing through a CFString, so a name that is not valid UTF-8 is not
  // reinterpreted.
  return MakeFileURL(std::string(reinterpret_cast<const char *>(buffer), static_cast<size_t>(bufLen)), isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  if (!URLString) return nullptr;
  const std::u16string &text = Text(URLString);
  std::string ascii;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (!IsLegalURLCharacter(c)) return nullptr;
    // Both hex digits must exist: "%4" fails because i + 2 reaches the size. The mask only keeps
    // the cast in range; a non-ASCII unit hidden by it is rejected on the next pass by the
    // legality check.
    if (c == '%' && (i + 2 >= text.size() || CFPercentHexValue(static_cast<char>(text[i + 1] & 0x7F)) < 0 ||
                     CFPercentHexValue(static_cast<char>(text[i + 2] & 0x7F)) < 0))
      return nullptr;
    ascii.push_back(static_cast<char>(c));
  }
  URLParts parts = Split(ascii);
  return new CFURL(std::move(parts), parts.scheme.empty() ? baseURL : nullptr);
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8 *URLBytes, CFIndex length, CFStringEncoding encoding,
                              CFURLRef baseURL) {
  CFStringRef string = CFStringCreateWithBytes(alloc, URLBytes, length, encoding, false);
  if (!string) return nullptr;
  CFURLRef url = CFURLCreateWithString(alloc, string, baseURL);
  // The URL builds its own string from the parts, so this one is no longer needed.
  CFRelease(string);
  return url;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  if (!relativeURL) return nullptr;
  if (!relativeURL->base) return static_cast<CFURLRef>(CFRetain(relativeURL));
  return new CFURL(AbsoluteParts(relativeURL), nullptr);
}

CFStringRef CFURLGetString(CFURLRef anURL) {
  // Not retained for the caller, and valid as long as the URL is. For a relative URL this is the
  // relative text alone.
  return anURL ? anURL->string : nullptr;
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
  return anURL ? anURL->base : nullptr;
}

namespace {

// The decoded path bytes, without trailing slashes ("/" stays).
bool FileSystemBytes(CFURLRef url, bool resolve, std::string &out) {
  URLParts parts = resolve ? AbsoluteParts(url) : url->parts;
  if (!CFPercentDecode(parts.path, out)) return false;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return true;
}

}  // namespace

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  if (!anURL || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  std::string bytes;
  if (!FileSystemBytes(anURL, false, bytes)) return nullptr;
  return CFStringCreateWithStdString(bytes);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer, CFIndex maxBufLen) {
  if (!url || !buffer || maxBufLen <= 0) return false;
  std::string bytes;
  if (!FileSystemBytes(url, resolveAgainstBase, bytes)) return false;
  // A "%00" in the URL decodes to a zero byte that would cut the C string short, so it fails. The
  // terminator needs room too: "/tmp" takes a buffer of 5.
  if (bytes.find('\0') != std::string::npos || static_cast<CFIndex>(bytes.size()) + 1 > maxBufLen) return false;
  std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
  return true;
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
  if (!anURL) return nullptr;
  URLParts parts = AbsoluteParts(anURL);
  return parts.scheme.empty() ? nullptr : CFStringCreateWithStdString(parts.scheme);
}

CFStringRef CFURLCopyHostName(CFURLRef anURL) {
  if (!anURL) return nullptr;
  URLParts parts = AbsoluteParts(anURL);
  if (!parts.hasAuthority) return nullptr;
  std::string host = parts.authority;
  // User information goes first, up to the last "@". The last colon then starts a port unless a
  // "]" follows it, so "[::1]:80" loses ":80" while "[::1]" stays whole.
  size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
  if (host.empty()) return nullptr;
  std::string decoded;
  return CFPercentDecode(host, decoded) ? CFStringCreateWithStdString(decoded) : nullptr;
}

SInt32 CFURLGetPortNumber(CFURLRef anURL) {
  if (!anURL) return -1;
  URLParts parts = AbsoluteParts(anURL);
  size_t colon = parts.authority.rfind(':');
  if (!parts.hasAuthority || colon == std::string::npos || parts.authority.find(']', colon) != std::string::npos)
    return -1;
  std::string digits = parts.authority.substr(colon + 1);
  // Five digits at most keep std::stoi from overflowing. The digit test also turns away a colon
  // inside user information: "u:1@h" yields "1@h" and so -1.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

CFStringRef CFURLCopyPath(CFURLRef anURL) {
  return anURL ? CFStringCreateWithStdString(anURL->parts.path) : nullptr;
}

CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef) {
  return anURL && anURL->parts.hasQuery ? CFStringCreateWithStdString(anURL->parts.query) : nullptr;
}

CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef) {
  return anURL && anURL->parts.hasFragment ? CFStringCreateWithStdString(anURL->parts.fragment) : nullptr;
}

CFStringRef CFURLCopyResourceSpecifier(CFURLRef anURL) {
  if (!anURL) return nullptr;
  URLParts parts = anURL->parts;
  parts.scheme.clear();
  return CFStringCreateWithStdString(parts.Join());
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  return anURL && !anURL->parts.path.empty() && anURL->parts.path.back() == '/';
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  if (!url) return nullptr;
  const std::string &path = url->parts.path;
  if (path.empty()) return CFStringCreateWithStdString("");
  auto [start, end] = LastSegment(path);
  std::string decoded;
  // Cutting before decoding keeps an escaped slash inside the name: "/a/b%2Fc" gives "b/c", not
  // "c".
  if (!CFPercentDecode(path.substr(start, end - start), decoded)) return nullptr;
  return CFStringCreateWithStdString(decoded);
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  if (!url || url->parts.path.empty()) return nullptr;
  const std::string &path = url->parts.path;
  auto segment = LastSegment(path);
  size_t dot = ExtensionDot(path, segment);
  if (dot == std::string::npos) return nullptr;
  std::string decoded;
  if (!CFPercentDecode(path.substr(dot + 1, segment.second - dot - 1), decoded)) return nullptr;
  return CFStringCreateWithStdString(decoded);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  if (!url || !pathComponent) return nullptr;
  std::string path = url->parts.path;
  if (!path.empty() && path.back() != '/') path += '/';
  if (path.empty() && url->parts.hasAuthority) path = "/";
  std::string component = CFPercentEncode(CFStringToStdString(pathComponent), CFPercentSafeSet::kURLObjectPath);
  path += component;
  if (isDirectory && path.back() != '/') path += '/';
  return WithPath(url, path);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (!url) return nullptr;
  const std::string &path = url->parts.path;
  if (path.empty() || path == "/") return WithPath(url, path.empty() ? "./" : "/");
  auto [start, end] = LastSegment(path);
  (void)end;
  std::string parent = path.substr(0, start);
  return WithPath(url, parent.empty() ? "./" : parent);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
  if (!url || !extension) return nullptr;
  std::string path = url->parts.path;
  auto [start, end] = LastSegment(path);
  if (end <= start || path == "/") return static_cast<CFURLRef>(CFRetain(url));
  // Inserted before any trailing slash: "/a/b/" with "txt" becomes "/a/b.txt/".
  path.insert(end, "." + CFPercentEncode(CFStringToStdString(extension), CFPercentSafeSet::kURLObjectPath));
  return WithPath(url, path);
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
  if (!url) return nullptr;
  std::string path = url->parts.path;
  auto segment = LastSegment(path);
  size_t dot = ExtensionDot(path, segment);
  if (dot != std::string::npos) path.erase(dot, segment.second - dot);
  return WithPath(url, path);
}

// Percent escapes -----------------------------------------------------------------

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding) {
  if (!originalString) return nullptr;
  const std::u16string &text = Text(originalString);
  const std::u16string &leave = Text(charactersToLeaveUnescaped);
  const std::u16string &escapeToo = Text(legalURLCharactersToBeEscaped);
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    size_t count;
    char32_t c = cfunicode::CodePointAt(text, i, &count);
    // A "%" counts as not legal, so text that is already escaped is escaped again, "%20" to
    // "%2520", unless the caller lists "%" among the characters to leave.
    bool legal = c < 0x80 && IsLegalURLCharacter(static_cast<char16_t>(c)) && c != '%' && c != '[' && c != ']';
    bool escape = !legal || escapeToo.find(static_cast<char16_t>(c)) != std::u16string::npos;
    // This test comes last, so a character in both sets stays as it is. Without the range check
    // the cast would cut U+10041 down to "A" and match it by mistake.
    if (escape && c < 0x10000 && leave.find(static_cast<char16_t>(c)) != std::u16string::npos) escape = false;
    if (!escape) {
      out.append(text, i, count);
    } else {
      std::u16string piece = text.substr(i, count);
      UInt8 bytes[8];
      size_t used = 0;
      // The whole code point is encoded at once, and the result depends on the encoding: U+00E9
      // gives "%C3%A9" in UTF-8 but "%E9" in Latin-1. A character the encoding can't hold fails
      // the entire call.
      if (cfunicode::Encode(piece, 0, piece.size(), encoding, 0, false, bytes, sizeof bytes, &used) != piece.size())
        return nullptr;
      for (size_t b = 0; b < used; ++b) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", bytes[b]);
        out.append(escaped, escaped + 3);
      }
    }
    i += count;
  }
  return MakeString(std::move(out));
}

CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFAllocatorRef, CFStringRef origString,
                                                                    CFStringRef charsToLeaveEscaped,
                                                                    CFStringEncoding encoding) {
  if (!origString) return nullptr;
  // A NULL set means that nothing is to be replaced.
  if (!charsToLeaveEscaped) return CFStringCreateCopy(nullptr, origString);
  const std::u16string &text = Text(origString);
  const std::u16string &leave = Text(charsToLeaveEscaped);
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    // A run of escapes decodes together, as one multi-byte character may span it.
    std::string bytes;
    size_t j = i;
    while (j < text.size() && text[j] == '%') {
      if (j + 2 >= text.size()) return nullptr;
      // The range check comes before the cast, which would otherwise turn U+0141 into the hex
      // digit "A".
      int hi = text[j + 1] < 0x80 ? CFPercentHexValue(static_cast<char>(text[j + 1])) : -1;
      int lo = text[j + 2] < 0x80 ? CFPercentHexValue(static_cast<char>(text[j + 2])) : -1;
      if (hi < 0 || lo < 0) return nullptr;
      bytes.push_back(static_cast<char>(hi << 4 | lo));
      j += 3;
    }
    // ASCII characters of the set keep their escape; runs of other bytes
    // decode together (a multi-byte character spans several escapes).
    for (size_t k = 0; k < bytes.size();) {
      auto byte = static_cast<unsigned char>(bytes[k]);
      if (byte < 0x80) {
        // Byte k came from the three units at i + 3 * k. Copying those keeps the escape exactly as
        // written, including the case of its digits.
        if (leave.find(byte) != std::u16string::npos) out.append(text, i + 3 * k, 3);
        else out.push_back(byte);
        ++k;
        continue;
      }
      size_t m = k;
      while (m < bytes.size() && static_cast<unsigned char>(bytes[m]) >= 0x80) ++m;
      if (!cfunicode::Decode(reinterpret_cast<const UInt8 *>(bytes.data() + k), m - k, encoding, false, out))
        return nullptr;
      k = m;
    }
    i = j;
  }
  return MakeString(std::move(out));
}

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped) {
  return CFURLCreateStringByReplacingPercentEscapesUsingEncoding(allocator, originalString, charactersToLeaveEscaped,
                                                                 kCFStringEncodingUTF8);
}

// Files ---------------------------------------------------------------------------

namespace {

bool FilePath(CFURLRef url, std::string &path) {
  URLParts parts = AbsoluteParts(url);
  if (parts.scheme != "file" && !parts.scheme.empty()) return false;
  // The path goes to calls that take C strings, where a zero byte would end it early and name
  // another file.
  return FileSystemBytes(url, true, path) && !path.empty() && path.find('\0') == std::string::npos;
}

SInt32 URLErrorFromErrno(int error) {
  // Meant for real errors: 0 would fall to the default and come out as an unknown error, so
  // callers test for success first.
  switch (error) {
    case ENOENT:
    case ENOTDIR: return kCFURLResourceNotFoundError;
    case EACCES:
    case EPERM:
    case EROFS: return kCFURLResourceAccessViolationError;
    default: return kCFURLUnknownError;
  }
}

}  // namespace

Boolean CFURLResourceIsReachable(CFURLRef resourceURL, void *) {
  std::string path;
  // F_OK asks for existence, not for the right to read. Links are followed, so a dangling one
  // counts as unreachable.
  return resourceURL && FilePath(resourceURL, path) && access(path.c_str(), F_OK) == 0;
}

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url, CFDataRef *resourceData,
                                                 CFDictionaryRef *properties, CFArrayRef, SInt32 *errorCode) {
  // Cleared before anything can fail, so a caller sees NULL after each failure. The properties are
  // not filled in later either.
  if (properties) *properties = nullptr;
  if (resourceData) *resourceData = nullptr;
  std::string path;
  if (!url || !FilePath(url, path)) {
    if (errorCode) *errorCode = url ? kCFURLUnknownSchemeError : kCFURLImproperArgumentsError;
    return false;
  }
  CFDataRef data = nullptr;
  const int error = CFFileReadRegular(path, kCFFileReadDefaultLimit, &data);
  if (error) {
    if (errorCode) *errorCode = URLErrorFromErrno(error);
    return false;
  }
  // The reference passes to the caller, or is dropped here if the caller asked for no data.
  if (resourceData) *resourceData = data;
  else CFRelease(data);
  if (errorCode) *errorCode = 0;
  return true;
}

Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef dataToWrite, CFDictionaryRef,
                                              SInt32 *errorCode) {
  std::string path;
  if (!url || !FilePath(url, path)) {
    if (errorCode) *errorCode = url ? kCFURLUnknownSchemeError : kCFURLImproperArgumentsError;
    return false;
  }
  // Writes that have no owner's file to keep replace a link rather than
  // follow it, as the platform's atomic writes always did.
  int error = CFFileWriteAtomically(path, CFDataGetBytePtr(dataToWrite), static_cast<size_t>(CFDataGetLength(dataToWrite)),
                                    kCFFileReplaceLink);
  if (errorCode) *errorCode = error ? URLErrorFromErrno(error) : 0;
  return error == 0;
}
