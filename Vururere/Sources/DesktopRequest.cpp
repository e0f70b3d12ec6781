/*
 * Turns a request to open a desktop, which arrives either as a URL or as start-up variables, into
 * a checked DesktopRequest. For a URL, ParseURL splits the text into a command and a dictionary of
 * decoded options, and ReadOpenOptions then reads the dictionary. ReadEnvironment does the whole
 * job for the start-up form. Both readers fill a local request first and finish with the same
 * check of document and edge. They differ on bad numbers: the URL form refuses the request, while
 * the start-up form warns and carries on with 0.
 */
#include "DesktopRequest.h"

#include <CoreFoundation/CFURL.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNull.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace DesktopRequests {

// The same eight names that ReadEnvironment looks up. It spells them out itself, so a name changed
// in one place must be changed in the other.
const char *const kEnvironmentVariables[8] = {"debug", "sandbox", "parent", "peerline", "where", "edge", "document", "path"};
const char kDesktopDocumentExtension[] = ".qvdesktop";

namespace {

void Warn(const char *source, const std::string &reason) {
  diagnostics::WarningFormat("refused %s: %s", source, reason.c_str());
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The casts matter: isspace is undefined for a negative char, which a byte of a non-ASCII UTF-8
// character can be.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The whole part of a decimal number ("412.75" gives 412), clamped to 32 bits;
// false for anything that is not one number.
bool WholeNumber(std::string_view text, bool allowFraction, int32_t &value) {
  text = Trimmed(text);
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const size_t digitsStart = at;
  long long whole = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    // Stops growing once past INT_MAX, so a long run of digits cannot overflow the long long, yet
    // the value stays large enough for the clamp below. "99999999999" stops at 9999999999 and ends
    // as 2147483647.
    if (whole <= INT_MAX) whole = whole * 10 + (text[at] - '0');
    ++at;
  }
  // At least one digit must come before any point, so "", "-" and ".5" are refused, while "5."
  // passes where fractions are allowed.
  if (at == digitsStart) return false;
  if (allowFraction && at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  // Anything left over, as in "12px", or "1.5" where fractions are not allowed, makes the text no
  // number; value is then left untouched.
  if (at != text.size()) return false;
  if (negative) whole = -whole;
  value = static_cast<int32_t>(whole < INT_MIN ? INT_MIN : whole > INT_MAX ? INT_MAX : whole);
  return true;
}

// Null when the escapes do not form valid UTF-8, which ParseURL takes as a reason to refuse the
// request. The created string is owned here, so it is autoreleased for the caller.
NSString *Decoded(const NSString *piece) {
  CFStringRef decoded = CFURLCreateStringByReplacingPercentEscapesUsingEncoding(nullptr, piece->cf(), CFSTR(""),
                                                                               kCFStringEncodingUTF8);
  return decoded ? static_cast<NSString *>(NSString::fromCF(decoded)->autorelease()) : nullptr;
}

// The option as text; empty when missing or given without "=".
std::string Text(const NSDictionary *options, const char *key) {
  NSObject *value = options ? options->objectForKey(NSSTR(key)) : nullptr;
  // An option given without "=" is stored as NSNull, so the class test is what makes it read as
  // empty.
  if (!value || !value->isKindOfClass<NSString>()) return std::string();
  return NSStringToStdString(static_cast<NSString *>(value));
}

// The match is case-sensitive and needs a file name before the extension: "/a/b.qvdesktop" passes,
// "/a/.qvdesktop" does not. The size test comes first because the later index arithmetic relies on
// it.
bool IsDesktopDocument(const std::string &document) {
  const std::string_view extension = kDesktopDocumentExtension;
  return document.size() > extension.size() &&
         document.compare(document.size() - extension.size(), extension.size(), extension) == 0 &&
         document[document.size() - extension.size() - 1] != '/';
}

std::string ExpandedTilde(const std::string &path) {
  NSString *text = NSString::stringWithUTF8String(path.c_str());
  // Text that makes no NSString is kept as it came.
  return text ? NSStringToStdString(text->stringByExpandingTildeInPath()) : path;
}

// Checks what both forms share; false after the warning.
bool CheckDocumentAndEdge(const char *source, const DesktopRequest &request) {
  if (request.document.empty()) {
    Warn(source, "no \"document\" names its desktop document");
    return false;
  }
  if (!IsDesktopDocument(request.document)) {
    Warn(source, "the document " + Quoted(request.document) + " is not a desktop document (" +
                     kDesktopDocumentExtension + ")");
    return false;
  }
  if (request.edge < 0 || request.edge > 3) {
    Warn(source, "the edge " + std::to_string(request.edge) + " is not 0 to 3");
    return false;
  }
  return true;
}

// "{{x, y}, {width, height}}", the platform's rectangle text form.
bool ParseRect(std::string_view text, NSRect &rect) {
  double numbers[4];
  int count = 0;
  std::string buffer(text);
  const char *at = buffer.c_str();
  while (*at) {
    // Braces and commas only separate the numbers; their nesting is not checked. "{{10, 20}, {300,
    // 400}}" gives 10, 20, 300, 400.
    if (*at == '{' || *at == '}' || *at == ',' || std::isspace(static_cast<unsigned char>(*at))) {
      ++at;
      continue;
    }
    // Read without the locale: the dock writes a decimal point whatever the user's locale.
    const char *begin = *at == '+' ? at + 1 : at;
    double number = 0;
    const auto [end, error] = std::from_chars(begin, buffer.c_str() + buffer.size(), number);
    // The count test also guards the array: a fifth number fails here before it could be stored.
    if (error != std::errc() || count == 4) return false;
    numbers[count++] = number;
    at = end;
  }
  if (count != 4) return false;
  rect = NSMakeRect(numbers[0], numbers[1], numbers[2], numbers[3]);
  return true;
}

}  // namespace

bool ParseURL(const NSString *text, ShortString &command, NSDictionary *&options) {
  const char *source = "a desktops request";
  NSURL *url = text ? NSURL::URLWithString(text) : nullptr;
  if (!url) {
    Warn(source, "it is no URL: " + Quoted(NSStringToStdString(text)));
    return false;
  }
  command = ShortString(NSStringToStdString(url->host()));
  // Stays null for a URL without a query, which still succeeds, and after a part that fails to
  // decode.
  options = nullptr;
  NSString *query = url->query();
  if (!query) return true;

  NSMutableDictionary *parsed = NSMutableDictionary::dictionary();
  // Splitting comes before decoding, so an escaped separator stays inside its value: "path=/a%26b"
  // gives "/a&b".
  NSArray *parts = query->componentsSeparatedByString(NSSTR("&"));
  for (NSUInteger i = 0; i < parts->count(); ++i) {
    NSString *part = static_cast<NSString *>(parts->objectAtIndex(i));
    NSArray *pieces = part->componentsSeparatedByString(NSSTR("="));
    NSString *key = Decoded(static_cast<NSString *>(pieces->objectAtIndex(0)));
    NSObject *value = NSNull::null();
    if (pieces->count() > 1) value = Decoded(static_cast<NSString *>(pieces->objectAtIndex(1)));
    if (!key || !value) {
      Warn(source, "the query part " + Quoted(NSStringToStdString(part)) + " does not decode as UTF-8");
      return false;
    }
    // A key given twice keeps its last value.
    parsed->setObjectForKey(value, key);
  }
  options = parsed->copy();
  options->autorelease();
  return true;
}

bool ReadOpenOptions(const NSDictionary *options, DesktopRequest &request) {
  const char *source = "a desktops request";
  DesktopRequest read;
  const std::string path = Text(options, "path");
  if (path.empty()) {
    Warn(source, "no \"path\" names its folder");
    return false;
  }
  read.path = ExpandedTilde(path);
  read.document = Text(options, "document");

  // The order of these keys fixes the indexes used below; a missing or empty option leaves its 0.
  int32_t numbers[7] = {};
  const char *numberKeys[7] = {"x", "y", "width", "height", "edge", "debug", "sandbox"};
  for (int i = 0; i < 7; ++i) {
    const std::string value = Text(options, numberKeys[i]);
    if (value.empty()) continue;
    if (!WholeNumber(value, true, numbers[i])) {
      Warn(source, Quoted(numberKeys[i]) + " is no number: " + Quoted(value));
      return false;
    }
  }
  read.rect = NSMakeRect(numbers[0], numbers[1], numbers[2], numbers[3]);
  read.edge = numbers[4];
  // Only 1 switches the flag on; a fraction is dropped first, so "1.0" counts too.
  read.debug = numbers[5] == 1;
  read.sandbox = numbers[6] == 1;
  const std::string animates = Text(options, "animates");
  read.animates = !animates.empty() && NSString::stringWithUTF8String(animates.c_str())->boolValue();
  if (!CheckDocumentAndEdge(source, read)) return false;
  // Reached only when every check has passed, so a refused request leaves the caller's one
  // unchanged.
  request = read;
  return true;
}

bool ReadEnvironment(DesktopRequest &request, const EnvironmentLookup &lookup) {
  auto get = [&](const char *name) -> std::string {
    // A given lookup replaces the process environment entirely. Unset and empty variables both
    // come out as an empty string.
    const char *value = lookup ? lookup(name) : std::getenv(name);
    return value ? std::string(value) : std::string();
  };
  DesktopRequest read;
  read.path = get("path");
  if (read.path.empty()) {
    // Without a path there is no start-up request: the caller gets a default one and false, with
    // no warning.
    request = read;
    return false;
  }

  auto number = [&](const char *name) -> int32_t {
    const std::string text = get(name);
    int32_t value = 0;
    if (!text.empty() && !WholeNumber(text, false, value)) {
      diagnostics::WarningFormat("the start-up variable \"%s\" is not a whole number (\"%s\"); read as 0", name,
                                 text.c_str());
      value = 0;
    }
    return value;
  };
  read.debug = number("debug") == 1;
  read.sandbox = number("sandbox") == 1;
  read.parent = number("parent");
  read.peerLine = get("peerline");
  const std::string where = get("where");
  if (!where.empty() && !ParseRect(where, read.rect)) {
    diagnostics::WarningFormat("the start-up variable \"where\" is not a rectangle (\"%s\"); read as 0", where.c_str());
    read.rect = NSZeroRect;
  }
  read.edge = number("edge");
  read.document = get("document");
  // Assigned before the check, unlike in ReadOpenOptions, so the caller sees the values read even
  // when the result is false.
  request = read;
  return CheckDocumentAndEdge("the start-up request", read);
}

}  // namespace DesktopRequests
