/*
 * Converts text between byte encodings and UTF-16 and maps single characters for case, accents and
 * width. UTF-8 is decoded through one shared sequence check: the strict decoder fails on a bad
 * sequence, while the file-name decoder keeps its bytes as lone low surrogates that the lenient
 * encoder turns back into bytes. Decoding appends to the caller's string; encoding goes one
 * character at a time and reports how far it came, so a caller can continue from there. The only
 * lasting state is a locale and a reverse table, each built on first use and then only read.
 */
#include "CFUnicode.h"

#include <CoreFoundation/CFStringStd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace cfunicode {

namespace {

// Indexed by byte - 0x80: byte 0x8E is entry 14, U+00E9. UnicodeToMacRoman builds its reverse
// table from this one, so an edit changes both directions, and entries must stay distinct for a
// round trip.
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Windows code page 1252 at 0x80-0x9F (0 where the byte is undefined).
const char16_t kWindowsLatin1High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Base letters of U+00C0..U+017F ('.' where the character has none).
const char kLatinBases[] =
    "AAAAAA.CEEEEIIII.NOOOOO..UUUUY..aaaaaa.ceeeeiiii.nooooo..uuuuy.yAaAaAaCcCcCcCcDd..EeEeEeEeEeGgGgGgGgHh.."
    "IiIiIiIiI...JjKk.LlLlLl....NnNnNn...OoOoOo..RrRrRrSsSsSsSsTtTt..UuUuUuUuUuUuWwYyYZzZzZz.";

// Made once and kept for the life of the process. It covers character types only and leaves the
// process's own locale alone. The result is null when neither locale is installed, which callers
// must check.
locale_t UnicodeLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// Plain UTF-16 and UTF-32 answer false here, which makes Encode write them little-endian.
bool IsBigEndianEncoding(CFStringEncoding encoding) {
  return encoding == kCFStringEncodingUTF16BE || encoding == kCFStringEncodingUTF32BE;
}

int UnicodeToWindowsLatin1(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // Only 0x80-0x9F need the table: U+2026 is entry 5 and gives 0x85. A code point such as U+0085
  // is not in it and has no byte.
  for (int i = 0; i < 32; ++i)
    if (kWindowsLatin1High[i] && kWindowsLatin1High[i] == c) return 0x80 + i;
  return -1;
}

// The byte of a single-byte encoding for c, -1 when there is none.
int SingleByte(CFStringEncoding encoding, char32_t c) {
  switch (encoding) {
    case kCFStringEncodingASCII: return c < 0x80 ? static_cast<int>(c) : -1;
    case kCFStringEncodingISOLatin1: return c < 0x100 ? static_cast<int>(c) : -1;
    case kCFStringEncodingWindowsLatin1: return UnicodeToWindowsLatin1(c);
    case kCFStringEncodingMacRoman: return UnicodeToMacRoman(c);
    default: return -1;
  }
}

// Encode asks this before calling SingleByte, so both must cover the same encodings.
bool IsSingleByteEncoding(CFStringEncoding encoding) {
  return encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1 ||
         encoding == kCFStringEncodingWindowsLatin1 || encoding == kCFStringEncodingMacRoman;
}

// U+FEFF is written as FE FF when big-endian and as FF FE otherwise.
void PutUnit16(UInt8 *out, char16_t unit, bool bigEndian) {
  out[bigEndian ? 0 : 1] = static_cast<UInt8>(unit >> 8);
  out[bigEndian ? 1 : 0] = static_cast<UInt8>(unit & 0xFF);
}

void PutUnit32(UInt8 *out, char32_t unit, bool bigEndian) {
  // i counts from the most significant byte, which lands at out[0] when big-endian and at out[3]
  // otherwise.
  for (int i = 0; i < 4; ++i) out[bigEndian ? i : 3 - i] = static_cast<UInt8>(unit >> (24 - 8 * i));
}

}  // namespace

// index must be inside the text; count may be null. A surrogate without its partner is returned as
// it is, with a count of 1.
char32_t CodePointAt(const std::u16string &text, size_t index, size_t *count) {
  char32_t c = text[index];
  if (IsHighSurrogate(c) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])) {
    if (count) *count = 2;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (text[index + 1] - 0xDC00);
  }
  if (count) *count = 1;
  return c;
}

// The reverse of CodePointAt: U+1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200, so
// D83D DE00. c must not exceed 0x10FFFF; the decoders check that before calling.
void AppendCodePoint(std::u16string &out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

namespace {

// The length of the valid UTF-8 sequence at p[i] (not ASCII) and its code
// point; 0 when the bytes there are no valid sequence.
size_t SequenceAt(const unsigned char *p, size_t n, size_t i, char32_t &c) {
  const unsigned char b = p[i];
  size_t extra;
  // The smallest code point that really needs this many bytes, used below to reject overlong
  // forms.
  char32_t minimum;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (0x80-0xBF) or 0xF8 and above cannot start a sequence.
    return 0;
  }
  // i + extra is the index of the last byte needed, so a sequence cut off by the end of the input
  // fails before anything past it is read.
  if (i + extra >= n) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (p[i + k] & 0x3F);
  }
  // C0 AF, for example, yields 0x2F, below the minimum of 0x80. Rejecting encoded surrogates also
  // matters to DecodeFileSystemName: a lone surrogate in its result can then only be a kept byte.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return extra + 1;
}

}  // namespace

std::u16string DecodeFileSystemName(std::string_view bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      out.push_back(p[i++]);
      continue;
    }
    char32_t c = 0;
    const size_t length = SequenceAt(p, n, i, c);
    if (length == 0) {
      // The byte is at least 0x80 here, so the unit falls in U+DC80..U+DCFF. Only one byte is
      // consumed, so decoding resumes at the very next one: C3 28 becomes U+DCC3 and "(".
      out.push_back(static_cast<char16_t>(0xDC00 + p[i++]));
      continue;
    }
    AppendCodePoint(out, c);
    i += length;
  }
  return out;
}

std::u16string ReplaceKeptNameBytes(std::u16string text) {
  for (char16_t &unit : text)
    if (IsKeptNameByte(unit)) unit = 0xFFFD;
  return text;
}

// Appends to out. On failure out is cut back to its former length, so the caller's earlier text
// survives and no partial result is left.
bool DecodeUTF8(std::string_view bytes, std::u16string &out) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  // Written in place: never more units than bytes.
  const size_t start = out.size();
  out.resize(start + n);
  // Taken after the resize, which may move the string's storage.
  char16_t *w = out.data() + start;
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      *w++ = p[i++];
      continue;
    }
    char32_t c = 0;
    const size_t length = SequenceAt(p, n, i, c);
    if (length == 0) {
      out.resize(start);
      return false;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *w++ = static_cast<char16_t>(c);
    }
    i += length;
  }
  // Drops the unused tail: a three-byte sequence, for example, filled only one of the three units
  // set aside for it.
  out.resize(static_cast<size_t>(w - out.data()));
  return true;
}

// Cannot fail, since each of the 256 byte values has a character; this is what makes it usable as
// a fallback.
void DecodeMacRoman(std::string_view bytes, std::u16string &out) {
  out.reserve(out.size() + bytes.size());
  for (unsigned char b : bytes) out.push_back(static_cast<char16_t>(MacRomanToUnicode(b)));
}

// The choice is made for the whole text: one invalid sequence makes everything read as Mac Roman.
// C3 A9 is valid UTF-8 for U+00E9, while a lone 8E is not and reaches the same character through
// Mac Roman.
std::u16string DecodeUTF8OrMacRoman(std::string_view bytes) {
  std::u16string text;
  if (DecodeUTF8(bytes, text)) return text;
  text.clear();
  DecodeMacRoman(bytes, text);
  return text;
}

std::string EncodeUTF8Lenient(const char16_t *text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    // Pairs must be tested first: the low half of a real pair may also lie in U+DC80..U+DCFF and
    // would otherwise be taken for a kept byte.
    if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsKeptNameByte(c)) {
      // Writes the raw byte, U+DCC3 as C3, so the result need not be valid UTF-8.
      out.push_back(static_cast<char>(c - 0xDC00));
      continue;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    CFAppendUTF8(out, c);
  }
  return out;
}

// Lists the same encodings as the switch in Decode; a new one has to be added to both.
bool IsSupportedEncoding(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingWindowsLatin1:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF8:
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
      return true;
    default:
      return false;
  }
}

// Appends to out. After false, out may already hold the characters before the bad one (ASCII,
// Windows Latin-1, UTF-32), so the caller must not use it; only the UTF-8 case restores it.
bool Decode(const UInt8 *bytes, size_t length, CFStringEncoding encoding, bool isExternalRepresentation,
            std::u16string &out) {
  switch (encoding) {
    case kCFStringEncodingUTF8: {
      std::string_view view(reinterpret_cast<const char *>(bytes), length);
      // A leading UTF-8 byte-order mark is dropped whatever isExternalRepresentation says.
      if (view.size() >= 3 && std::memcmp(view.data(), "\xEF\xBB\xBF", 3) == 0) view.remove_prefix(3);
      return DecodeUTF8(view, out);
    }
    case kCFStringEncodingMacRoman:
      DecodeMacRoman(std::string_view(reinterpret_cast<const char *>(bytes), length), out);
      return true;
    case kCFStringEncodingASCII:
      for (size_t i = 0; i < length; ++i) {
        if (bytes[i] >= 0x80) return false;
        out.push_back(bytes[i]);
      }
      return true;
    case kCFStringEncodingISOLatin1:
      for (size_t i = 0; i < length; ++i) out.push_back(bytes[i]);
      return true;
    case kCFStringEncodingWindowsLatin1:
      for (size_t i = 0; i < length; ++i) {
        char16_t c = bytes[i];
        // Outside 0x80-0x9F the byte equals the code point, as in ISO Latin-1.
        if (c >= 0x80 && c < 0xA0) {
          c = kWindowsLatin1High[c - 0x80];
          if (!c) return false;
        }
        out.push_back(c);
      }
      return true;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
      if (length % 2) return false;
      // With an explicit byte order the bytes are not searched for a mark, so a leading one stays
      // in the text as U+FEFF.
      bool bigEndian = encoding == kCFStringEncodingUTF16BE;
      size_t i = 0;
      if (encoding == kCFStringEncodingUTF16) {
        // A byte-order mark decides and is dropped; without one, an external
        // representation is big-endian and an internal one in host order.
        if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
          bigEndian = true, i = 2;
        } else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
          bigEndian = false, i = 2;
        } else {
          bigEndian = isExternalRepresentation;
        }
      }
      // The even length checked above keeps i + 1 in range. Units are not checked for pairing, so
      // lone surrogates pass through.
      for (; i < length; i += 2)
        out.push_back(bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                                : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]));
      return true;
    }
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE: {
      if (length % 4) return false;
      bool bigEndian = encoding == kCFStringEncodingUTF32BE;
      size_t i = 0;
      if (encoding == kCFStringEncodingUTF32) {
        // Compared by explicit length because the marks contain zero bytes.
        if (length >= 4 && std::memcmp(bytes, "\x00\x00\xFE\xFF", 4) == 0) {
          bigEndian = true, i = 4;
        } else if (length >= 4 && std::memcmp(bytes, "\xFF\xFE\x00\x00", 4) == 0) {
          bigEndian = false, i = 4;
        } else {
          bigEndian = isExternalRepresentation;
        }
      }
      for (; i < length; i += 4) {
        // Bytes are widened before shifting, since a byte of 0x80 or more shifted by 24 would not
        // fit in a signed int.
        char32_t c = bigEndian ? (char32_t(bytes[i]) << 24 | char32_t(bytes[i + 1]) << 16 |
                                  char32_t(bytes[i + 2]) << 8 | bytes[i + 3])
                               : (char32_t(bytes[i + 3]) << 24 | char32_t(bytes[i + 2]) << 16 |
                                  char32_t(bytes[i + 1]) << 8 | bytes[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        AppendCodePoint(out, c);
      }
      return true;
    }
    default:
      return false;
  }
}

// With a null buffer nothing is written and maxBytes is ignored, so *usedBytes tells the size a
// second call needs. A result smaller than end - start means that encoding stopped early.
size_t Encode(const std::u16string &text, size_t start, size_t end, CFStringEncoding encoding, UInt8 lossByte,
              bool isExternalRepresentation, UInt8 *buffer, size_t maxBytes, size_t *usedBytes) {
  size_t used = 0;
  auto fits = [&](size_t n) { return !buffer || used + n <= maxBytes; };
  const bool utf16 = encoding == kCFStringEncodingUTF16 || encoding == kCFStringEncodingUTF16BE ||
                     encoding == kCFStringEncodingUTF16LE;
  const bool utf32 = encoding == kCFStringEncodingUTF32 || encoding == kCFStringEncodingUTF32BE ||
                     encoding == kCFStringEncodingUTF32LE;
  // Plain UTF-16 and UTF-32 are written in host order (little-endian here).
  const bool bigEndian = IsBigEndianEncoding(encoding);
  // The explicit big- and little-endian encodings get no mark. The mark counts towards *usedBytes
  // but not towards the units consumed; if it does not fit, nothing is encoded at all.
  if (isExternalRepresentation && (encoding == kCFStringEncodingUTF16 || encoding == kCFStringEncodingUTF32)) {
    size_t n = utf16 ? 2 : 4;
    if (!fits(n)) {
      if (usedBytes) *usedBytes = 0;
      return 0;
    }
    if (buffer) utf16 ? PutUnit16(buffer, 0xFEFF, false) : PutUnit32(buffer, 0xFEFF, false);
    used += n;
  }
  size_t i = start;
  while (i < end) {
    size_t units = 1;
    char32_t c = text[i];
    // Compared with end, not the text's length: a range that ends inside a pair leaves its high
    // half alone.
    if (IsHighSurrogate(c) && i + 1 < end && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    // A joined pair is now at least 0x10000, so this is true only for an unpaired surrogate.
    const bool lone = IsHighSurrogate(c) || IsLowSurrogate(c);
    UInt8 bytes[4];
    size_t n = 0;
    // UTF-16 copies the units as they are, lone surrogates included, so lossByte plays no part. A
    // pair is written whole or not at all.
    if (utf16) {
      if (!fits(2 * units)) break;
      if (buffer) {
        PutUnit16(buffer + used, text[i], bigEndian);
        if (units == 2) PutUnit16(buffer + used + 2, text[i + 1], bigEndian);
      }
      used += 2 * units;
      i += units;
      continue;
    }
    if (utf32 && !lone) {
      PutUnit32(bytes, c, bigEndian);
      n = 4;
    } else if (encoding == kCFStringEncodingUTF8 && !lone) {
      // At most four bytes for one character, which is what bytes holds. Lone surrogates are
      // excluded above, so kept file-name bytes are not restored here as they are by
      // EncodeUTF8Lenient itself.
      std::string utf8 = EncodeUTF8Lenient(&text[i], units);
      n = utf8.size();
      std::memcpy(bytes, utf8.data(), n);
    } else if (IsSingleByteEncoding(encoding)) {
      int b = SingleByte(encoding, c);
      if (b >= 0) bytes[0] = static_cast<UInt8>(b), n = 1;
    }
    // No form in this encoding: stop, or put one lossByte for the character. A surrogate pair
    // counts as one character, so it yields one replacement, not two.
    if (n == 0) {
      if (!lossByte) break;
      bytes[0] = lossByte;
      n = 1;
      // In UTF-32 the replacement must be a full four-byte unit to keep the output aligned.
      if (utf32) PutUnit32(bytes, lossByte, bigEndian), n = 4;
    }
    // Checked before copying, so no character is written in part. "a" and U+00E9 as UTF-8 with
    // maxBytes 2: "a" takes one byte, the next needs two, so the result is 1 unit and 1 byte used.
    if (!fits(n)) break;
    if (buffer) std::memcpy(buffer + used, bytes, n);
    used += n;
    i += units;
  }
  if (usedBytes) *usedBytes = used;
  return i - start;
}

char32_t MacRomanToUnicode(UInt8 byte) {
  return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
}

int UnicodeToMacRoman(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // Short strings convert to Mac Roman all the time: a sorted reverse table.
  struct Pair {
    char16_t unit;
    UInt8 byte;
  };
  // Built on the first call with a non-ASCII character; the initialisation of a local static is
  // thread-safe. It must stay sorted by unit for the binary search below.
  static const std::array<Pair, 128> reverse = [] {
    std::array<Pair, 128> table;
    for (int i = 0; i < 128; ++i) table[i] = Pair{kMacRomanHigh[i], static_cast<UInt8>(0x80 + i)};
    std::sort(table.begin(), table.end(), [](const Pair &a, const Pair &b) { return a.unit < b.unit; });
    return table;
  }();
  if (c > 0xFFFF) return -1;
  auto found = std::lower_bound(reverse.begin(), reverse.end(), static_cast<char16_t>(c),
                                [](const Pair &p, char16_t unit) { return p.unit < unit; });
  // lower_bound finds the first unit not below c, which may be a different one: U+00D0 lands on
  // the entry for U+00D1, so equality must be checked.
  return found != reverse.end() && found->unit == c ? found->byte : -1;
}

// ASCII is handled without the locale, so it works even when none could be loaded; other
// characters are then returned unchanged.
char32_t ToLower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t locale = UnicodeLocale();
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

char32_t ToUpper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  locale_t locale = UnicodeLocale();
  return locale ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale)) : c;
}

char32_t StripDiacritic(char32_t c) {
  // U+00E9 is entry 41, an "e"; case is kept. The string must cover all 192 characters from U+00C0
  // to U+017F, or later entries shift. A "." falls through and ends up returning c itself.
  if (c >= 0xC0 && c < 0x180 && kLatinBases[c - 0xC0] != '.') return static_cast<char32_t>(kLatinBases[c - 0xC0]);
  // Greek letters with tonos or dialytika.
  static const char16_t kGreek[][2] = {
      {0x0386, 0x0391}, {0x0388, 0x0395}, {0x0389, 0x0397}, {0x038A, 0x0399}, {0x038C, 0x039F}, {0x038E, 0x03A5},
      {0x038F, 0x03A9}, {0x0390, 0x03B9}, {0x03AA, 0x0399}, {0x03AB, 0x03A5}, {0x03AC, 0x03B1}, {0x03AD, 0x03B5},
      {0x03AE, 0x03B7}, {0x03AF, 0x03B9}, {0x03B0, 0x03C5}, {0x03CA, 0x03B9}, {0x03CB, 0x03C5}, {0x03CC, 0x03BF},
      {0x03CD, 0x03C5}, {0x03CE, 0x03C9}};
  // Handles precomposed letters only: U+0390, which carries two marks, goes straight to U+03B9. A
  // separate combining mark is returned unchanged.
  for (const auto &pair : kGreek)
    if (pair[0] == c) return pair[1];
  return c;
}

char32_t NarrowWidth(char32_t c) {
  // The full-width forms run in ASCII order: U+FF21 is 0x20 past the first, so it gives 0x41, "A".
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  if (c == 0x3000) return 0x20;
  return c;
}

// Includes line and paragraph separators and the no-break spaces U+00A0 and U+202F, but not the
// zero-width space U+200B.
bool IsWhiteSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// ASCII digits only; a full-width digit such as U+FF11 counts only after NarrowWidth.
bool IsDecimalDigit(char32_t c) {
  return c >= '0' && c <= '9';
}

}  // namespace cfunicode
