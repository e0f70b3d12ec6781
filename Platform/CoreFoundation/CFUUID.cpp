/*
 * Holds 16-byte identifiers and converts them to and from raw bytes and the 36-character text
 * form. Every creation path, random, from bytes or from text, fills a 16-byte array and passes it
 * to the one constructor, which copies it. Nothing here changes the bytes afterwards, so equality,
 * hash and text stay consistent for the life of an object.
 */
#include "CFPrivate.h"

#include <cstdio>
#include <cstring>
#include <random>

using namespace cfprivate;

class CFUUID : public CFRuntimeBase {
public:
  // b must point to at least 16 readable bytes; they are copied, so a caller's stack array will
  // do.
  explicit CFUUID(const UInt8 *b) { std::memcpy(bytes, b, 16); }
  CFTypeID GetTypeID() const override { return kCFUUIDTypeID; }
  // The cast has no type check of its own, so other must already be known to be a CFUUID.
  bool Equal(const CFRuntimeBase *other) const override {
    return std::memcmp(bytes, static_cast<const CFUUID *>(other)->bytes, 16) == 0;
  }
  CFHashCode Hash() const override {
    CFHashCode hash;
    // Only the leading bytes are hashed. Equal identifiers share them, so they hash alike; memcpy
    // avoids an unaligned read.
    std::memcpy(&hash, bytes, sizeof hash);
    return hash;
  }
  CFStringRef CopyDescription() const override { return CFUUIDCreateString(nullptr, this); }
  // Kept in text order: bytes[0] supplies the first two hex digits.
  UInt8 bytes[16];
};

CFTypeID CFUUIDGetTypeID(void) {
  return kCFUUIDTypeID;
}

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  // One engine per thread, seeded on that thread's first call, so no lock is needed.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  UInt8 bytes[16];
  for (int i = 0; i < 16; i += 8) {
    UInt64 r = generator();
    std::memcpy(bytes + i, &r, 8);
  }
  // Keeps the low four bits: 0xAB becomes 0x4B, so the third text group starts with 4.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  // Forces the top two bits to 10: 0xFF becomes 0xBF, so the fourth group starts with 8, 9, A or
  // B.
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  return new CFUUID(bytes);
}

CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3, UInt8 byte4,
                                UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10,
                                UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14, UInt8 byte15) {
  const UInt8 bytes[16] = {byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                           byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
  return new CFUUID(bytes);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes b) {
  UInt8 bytes[16];
  // Relies on CFUUIDBytes being exactly 16 bytes without padding.
  std::memcpy(bytes, &b, 16);
  return new CFUUID(bytes);
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
  const std::u16string &text = Text(uuidStr);
  if (text.size() != 36) return nullptr;
  UInt8 bytes[16];
  size_t b = 0;
  for (size_t i = 0; i < 36;) {
    // Hyphens are required at these positions. The groups between them have even lengths, so a
    // digit pair cannot straddle one, and the remaining 32 digits fill exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return nullptr;
      ++i;
      continue;
    }
    int digits[2];
    for (int k = 0; k < 2; ++k) {
      char16_t c = text[i + k];
      if (c >= '0' && c <= '9') digits[k] = c - '0';
      else if (c >= 'a' && c <= 'f') digits[k] = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digits[k] = c - 'A' + 10;
      else return nullptr;
    }
    // "7f" gives 7 << 4 | 15, which is 0x7F.
    bytes[b++] = static_cast<UInt8>(digits[0] << 4 | digits[1]);
    i += 2;
  }
  return new CFUUID(bytes);
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  if (!uuid) return nullptr;
  const UInt8 *b = uuid->bytes;
  // The text needs 37 bytes with its NUL.
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return MakeStringUTF8(text);
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  // Zeroed first, so a NULL uuid answers sixteen zero bytes.
  CFUUIDBytes result{};
  if (uuid) std::memcpy(&result, uuid->bytes, 16);
  return result;
}
