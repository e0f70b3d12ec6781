#pragma once

// A short string: at most 255 bytes that carry their own length, held by value.
// The bytes are UTF-8; whatever shortens a string cuts at a character boundary,
// so a short string never ends inside a multi-byte character.
// Positions are counted from 1, as everywhere the library speaks of short strings.

#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class ShortString {
 public:
  static constexpr int kCapacity = 255;

  constexpr ShortString() = default;
  ShortString(const char *text) { assign(text ? std::string_view(text) : std::string_view()); }
  ShortString(std::string_view text) { assign(text); }
  ShortString(const std::string &text) { assign(std::string_view(text)); }

  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char *data() const { return bytes_; }
  std::string_view view() const { return std::string_view(bytes_, length_); }
  std::string str() const { return std::string(bytes_, length_); }

  // The byte at a position from 1 to length(); 0 outside.
  char at(int position) const {
    return position >= 1 && position <= length_ ? bytes_[position - 1] : '\0';
  }
  void setAt(int position, char c) {
    if (position >= 1 && position <= length_) bytes_[position - 1] = c;
  }

  // Appends one byte unless the string is full (a byte, not a character: the
  // toolkit's routines build results byte by byte and rely on the cut at 255).
  void append(char c) {
    if (length_ < kCapacity) bytes_[length_++] = c;
  }
  // Appends text, cut at 255 bytes on a character boundary.
  void append(std::string_view text) {
    const int room = kCapacity - length_;
    const int n = CutLength(text, room);
    text.copy(bytes_ + length_, n);
    length_ += n;
  }
  // Keeps the first n bytes (n clamped to the length).
  void truncate(int n) {
    if (n < 0) n = 0;
    if (n < length_) length_ = static_cast<uint8_t>(n);
  }
  void clear() { length_ = 0; }

  friend ShortString operator+(const ShortString &a, std::string_view b) {
    ShortString r = a;
    r.append(b);
    return r;
  }
  friend ShortString operator+(const ShortString &a, const ShortString &b) { return a + b.view(); }
  friend ShortString operator+(const ShortString &a, const char *b) { return a + std::string_view(b); }
  friend ShortString operator+(const ShortString &a, const std::string &b) { return a + std::string_view(b); }
  ShortString &operator+=(std::string_view b) {
    append(b);
    return *this;
  }
  ShortString &operator+=(const ShortString &b) { return *this += b.view(); }
  ShortString &operator+=(const char *b) { return *this += std::string_view(b); }
  ShortString &operator+=(const std::string &b) { return *this += std::string_view(b); }
  ShortString &operator+=(char c) {
    append(c);
    return *this;
  }

  friend bool operator==(const ShortString &a, const ShortString &b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString &a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString &a, const std::string &b) { return a.view() == b; }
  friend bool operator==(const ShortString &a, const char *b) { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const ShortString &a, const ShortString &b) {
    return a.view().compare(b.view()) <=> 0;
  }

  // The number of leading bytes of text, at most limit, that end on a UTF-8
  // character boundary.
  static int CutLength(std::string_view text, int limit) {
    if (limit <= 0) return 0;
    if (static_cast<int>(text.size()) <= limit) return static_cast<int>(text.size());
    int n = limit;
    // Step back over continuation bytes so the cut does not split a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
  }

 private:
  void assign(std::string_view text) {
    length_ = static_cast<uint8_t>(CutLength(text, kCapacity));
    text.copy(bytes_, length_);
  }

  uint8_t length_ = 0;
  char bytes_[kCapacity] = {};
};

// A short string of at most 63 bytes (file names and separators), cut at a
// character boundary like ShortString; it widens to a ShortString implicitly.
// (Str63 itself names the platform's raw length-prefixed array.)
class ShortString63 {
 public:
  static constexpr int kCapacity = 63;

  constexpr ShortString63() = default;
  ShortString63(const char *text) { assign(text ? std::string_view(text) : std::string_view()); }
  ShortString63(std::string_view text) { assign(text); }
  ShortString63(const std::string &text) { assign(std::string_view(text)); }
  ShortString63(const ShortString &text) { assign(text.view()); }

  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char *data() const { return bytes_; }
  std::string_view view() const { return std::string_view(bytes_, length_); }
  std::string str() const { return std::string(bytes_, length_); }
  operator ShortString() const { return ShortString(view()); }

  friend bool operator==(const ShortString63 &a, const ShortString63 &b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString63 &a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString63 &a, const std::string &b) { return a.view() == b; }
  friend bool operator==(const ShortString63 &a, const char *b) { return a.view() == std::string_view(b); }

 private:
  void assign(std::string_view text) {
    length_ = static_cast<uint8_t>(ShortString::CutLength(text, kCapacity));
    text.copy(bytes_, length_);
  }

  uint8_t length_ = 0;
  char bytes_[kCapacity] = {};
};
