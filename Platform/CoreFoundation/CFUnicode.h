// Text encodings and character properties behind CFString.
#pragma once

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

namespace cfunicode {

inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at index (a pair counts once); count receives 1 or 2.
char32_t CodePointAt(const std::u16string &text, size_t index, size_t *count);
void AppendCodePoint(std::u16string &out, char32_t c);

// Strict UTF-8: overlong forms, encoded surrogates, values above U+10FFFF and
// truncated sequences fail.
bool DecodeUTF8(std::string_view bytes, std::u16string &out);
void DecodeMacRoman(std::string_view bytes, std::u16string &out);
// UTF-8, or Mac Roman when the bytes are not valid UTF-8.
std::u16string DecodeUTF8OrMacRoman(std::string_view bytes);
// UTF-8 of the text; a lone surrogate becomes U+FFFD, except a byte of a
// file name kept by DecodeFileSystemName, which becomes that byte again.
std::string EncodeUTF8Lenient(const char16_t *text, size_t length);

// A file name (or path) of the file system, which may be any bytes: UTF-8
// where the bytes are valid UTF-8, and each byte of an invalid sequence kept
// as a lone surrogate U+DC80..U+DCFF, so that the name reaches the same file
// again through EncodeUTF8Lenient.
std::u16string DecodeFileSystemName(std::string_view bytes);
inline bool IsKeptNameByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
// The text with kept bytes shown as U+FFFD, for display.
std::u16string ReplaceKeptNameBytes(std::u16string text);

// Bytes in an encoding into UTF-16; false when they are not valid in it or
// the encoding is not supported.
bool Decode(const UInt8 *bytes, size_t length, CFStringEncoding encoding, bool isExternalRepresentation,
            std::u16string &out);
bool IsSupportedEncoding(CFStringEncoding encoding);

// Encodes the characters of text[start, end) one character at a time. Stops
// at a character that the encoding cannot represent (when lossByte is 0) or
// that does not fit in maxBytes (when buffer is not NULL). Answers the number
// of UTF-16 units consumed; *usedBytes receives the bytes produced. With
// isExternalRepresentation a byte-order mark is written first for UTF-16 and
// UTF-32.
size_t Encode(const std::u16string &text, size_t start, size_t end, CFStringEncoding encoding, UInt8 lossByte,
              bool isExternalRepresentation, UInt8 *buffer, size_t maxBytes, size_t *usedBytes);

// Single-byte tables (-1 when the character has no byte).
char32_t MacRomanToUnicode(UInt8 byte);
int UnicodeToMacRoman(char32_t c);

// Simple one-to-one case mappings.
char32_t ToLower(char32_t c);
char32_t ToUpper(char32_t c);
// The base letter of a precomposed Latin letter with a diacritic (c itself
// when there is none).
char32_t StripDiacritic(char32_t c);
// The ASCII character of a full-width form (c itself when there is none).
char32_t NarrowWidth(char32_t c);
bool IsWhiteSpace(char32_t c);
bool IsDecimalDigit(char32_t c);

}  // namespace cfunicode
