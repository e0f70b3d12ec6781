// Conversions between CFString and standard C++ strings, for the platform
// layer's own use.
#pragma once

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

// The UTF-8 text ("" for NULL). Lone surrogates become U+FFFD.
std::string CFStringToStdString(CFStringRef string);
// A new string (owned) from UTF-8 text; invalid bytes are read as Mac Roman.
CFStringRef CFStringCreateWithStdString(std::string_view utf8);

// Appends one code point as UTF-8.
inline void CFAppendUTF8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// UTF-16 units as UTF-8; lone surrogates become U+FFFD.
std::string CFUTF16ToStdString(const UniChar *units, size_t length);
