// Builds binary property lists object by object, the way another writer lays
// them out, so that tests can state exactly which bytes a reader meets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Trailer fields that override the true ones (-1 keeps the true value).
struct BinaryPlistTrailer {
  int64_t offsetSize = -1, referenceSize = -1;
  int64_t count = -1, top = -1, table = -1;
};

class BinaryPlist {
 public:
  explicit BinaryPlist(size_t referenceSize = 1) : referenceSize_(referenceSize) {}

  // Adds an object's bytes; answers its index.
  uint64_t Add(std::string object) {
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
  }
  // Replaces an object added before (to make references point forward).
  void Set(uint64_t index, std::string object) { objects_[index] = std::move(object); }

  // The file, with the object at `top` as its root. The trailer's fields may
  // be overridden to make it lie.
  using Trailer = BinaryPlistTrailer;
  std::string Build(uint64_t top, Trailer lie = {}) const {
    std::string file = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string &object : objects_) {
      offsets.push_back(file.size());
      file += object;
    }
    const uint64_t table = file.size();
    size_t offsetSize = 1;
    while (offsetSize < 8 && (table >> (8 * offsetSize)) != 0) ++offsetSize;
    for (uint64_t offset : offsets) file += BigEndian(offset, offsetSize);
    file += std::string(6, '\0');
    file.push_back(static_cast<char>(lie.offsetSize >= 0 ? lie.offsetSize : int64_t(offsetSize)));
    file.push_back(static_cast<char>(lie.referenceSize >= 0 ? lie.referenceSize : int64_t(referenceSize_)));
    file += BigEndian(lie.count >= 0 ? uint64_t(lie.count) : objects_.size(), 8);
    file += BigEndian(lie.top >= 0 ? uint64_t(lie.top) : top, 8);
    file += BigEndian(lie.table >= 0 ? uint64_t(lie.table) : table, 8);
    return file;
  }

  // Object encodings.
  static std::string BigEndian(uint64_t value, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<char>(value >> (8 * i));
    return bytes;
  }
  // A marker with a count in its low nibble, or followed by an integer.
  static std::string Marker(uint8_t kind, uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
    return std::string(1, static_cast<char>(kind << 4 | 0xF)) + Integer(static_cast<int64_t>(count));
  }
  static std::string Integer(int64_t value) {
    if (value >= 0 && value <= 0xFF) return "\x10" + BigEndian(uint64_t(value), 1);
    if (value >= 0 && value <= 0xFFFF) return "\x11" + BigEndian(uint64_t(value), 2);
    if (value >= 0 && value <= 0xFFFFFFFFLL) return "\x12" + BigEndian(uint64_t(value), 4);
    return "\x13" + BigEndian(uint64_t(value), 8);
  }
  static std::string Integer128(uint64_t high, uint64_t low) { return "\x14" + BigEndian(high, 8) + BigEndian(low, 8); }
  static std::string Real(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return "\x23" + BigEndian(bits, 8);
  }
  static std::string Real32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return "\x22" + BigEndian(bits, 4);
  }
  static std::string Date(double seconds) { return "\x33" + Real(seconds).substr(1); }
  static std::string Ascii(const std::string &text) { return Marker(0x5, text.size()) + text; }
  static std::string Utf16(const std::u16string &text) {
    std::string bytes = Marker(0x6, text.size());
    for (char16_t unit : text) bytes += BigEndian(unit, 2);
    return bytes;
  }
  static std::string Data(const std::string &bytes) { return Marker(0x4, bytes.size()) + bytes; }
  static std::string Uid(uint64_t value, size_t size) {
    return std::string(1, static_cast<char>(0x80 | (size - 1))) + BigEndian(value, size);
  }
  std::string Array(const std::vector<uint64_t> &references) const {
    std::string bytes = Marker(0xA, references.size());
    for (uint64_t reference : references) bytes += BigEndian(reference, referenceSize_);
    return bytes;
  }
  std::string Dictionary(const std::vector<uint64_t> &keys, const std::vector<uint64_t> &values) const {
    std::string bytes = Marker(0xD, keys.size());
    for (uint64_t key : keys) bytes += BigEndian(key, referenceSize_);
    for (uint64_t value : values) bytes += BigEndian(value, referenceSize_);
    return bytes;
  }

 private:
  size_t referenceSize_;
  std::vector<std::string> objects_;
};
