/*
 * Turns bytes into percent-escaped text and back, one byte at a time; the caller's set decides
 * which bytes stay as they are.
 */
#include <CoreFoundation/CFPercentEscapes.h>

#include <cstring>

namespace {

// Fixed ASCII ranges give the same answer in every locale, which isalnum would not.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool IsSafe(unsigned char c, CFPercentSafeSet safe) {
  if (IsUnreserved(c)) return true;
  switch (safe) {
    case CFPercentSafeSet::kUnreserved: return false;
    case CFPercentSafeSet::kFileURIPath: return c == '/';
    // strchr also finds the terminator, so a zero byte would pass without the first test.
    case CFPercentSafeSet::kURLPath: return c != 0 && std::strchr("!$&'()*+,;=:@/", c) != nullptr;
    case CFPercentSafeSet::kURLObjectPath: return c != 0 && std::strchr("!$&'()*+,=:@/", c) != nullptr;
  }
  return false;
}

}  // namespace

int CFPercentHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string CFPercentEncode(std::string_view bytes, CFPercentSafeSet safe) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // A plain char may be negative and would then index outside hex. Byte 0xC3 gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (IsSafe(byte, safe)) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

// The text must not view into bytes, which is cleared first. After a false answer bytes holds what
// was decoded before the bad escape.
bool CFPercentDecode(std::string_view text, std::string &bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = CFPercentHexValue(text[i + 1]), lo = CFPercentHexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi << 4 | lo));
    // The loop's own step passes the third character.
    i += 2;
  }
  return true;
}
