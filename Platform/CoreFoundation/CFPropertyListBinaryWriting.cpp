// The binary property-list writer: the compact form the binary reader takes
// back, for lists whose XML text would be too long to be read. A first walk
// counts the objects and their bytes, which gives the size of the references
// and the length of the whole file before a byte of it is made; a second
// walk writes each object after those it refers to, so that every reference
// is known when its container is written and nothing is held whole.
//
// Strings, numbers and dates that come again are written once and referred
// to again (archives repeat their keys in every object): the first walk
// tells them apart and notes, in the order it meets them, which one each
// place holds, which the second walk reads back in the same order.
// Containers are written once for each place they stand in, since a reader
// that makes mutable containers makes each of them anew, and a shared one
// would cost it more values than the file has bytes. Dictionaries keep the
// order of their entries (both walks take it alike).
#include "CFPropertyListBinaryWriting.h"

#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"
#include "CFPropertyListReading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

using namespace cfprivate;

namespace cfplist {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;
constexpr size_t kPieceBytes = 1 << 20;

// The bytes an unsigned value takes in the writer's integers: 1, 2, 4 or 8.
size_t IntegerBytes(UInt64 value) {
  return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFULL ? 4 : 8;
}

// The bytes of a marker that carries a count: its low nibble, or an integer
// object after it.
size_t MarkerBytes(UInt64 count) { return count < 15 ? 1 : 2 + IntegerBytes(count); }

// The fewest bytes that hold every value up to `largest` (references and
// offsets).
size_t FieldBytes(UInt64 largest) {
  size_t bytes = 1;
  while (bytes < 8 && (largest >> (8 * bytes)) != 0) ++bytes;
  return bytes;
}

bool IsASCII(const std::u16string &text) {
  return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
}

// What identifies a number or a date written once: its kind and bits.
struct Scalar {
  CFTypeID type;
  int kind;
  UInt64 bits;
  bool operator==(const Scalar &other) const = default;
};
struct ScalarHash {
  size_t operator()(const Scalar &s) const {
    // The bits mixed (splitmix64), so that neighbouring values spread.
    UInt64 x = s.bits + 0x9E3779B97F4A7C15ULL * (s.type * 4 + UInt64(s.kind) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return size_t(x ^ (x >> 31));
  }
};

constexpr UInt32 kNoLeaf = ~UInt32(0);

// The number of each key as first met: a table of open addressing over the
// keys' hashes, of small slots (a file may hold millions of keys, which a
// table of linked nodes, or of large slots, walks with a cache miss at each
// step); the keys themselves are looked at only when their hashes agree.
template <typename Key, typename Hash>
class LeafTable {
 public:
  // The key's number, and whether it is new (and given `next`).
  std::pair<UInt32, bool> Find(const Key &key, UInt32 next) {
    if ((keys_.size() + 1) * 4 > slots_.size() * 3) Grow();
    const auto hash = UInt32(Hash()(key));
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot &slot = slots_[at];
      if (slot.entry == kEmpty) {
        slot = {hash, UInt32(keys_.size())};
        keys_.push_back(key);
        leaves_.push_back(next);
        return {next, true};
      }
      if (slot.hash == hash && keys_[slot.entry] == key) return {leaves_[slot.entry], false};
    }
  }
  void Clear() {
    std::vector<Slot>().swap(slots_);
    std::vector<Key>().swap(keys_);
    std::vector<UInt32>().swap(leaves_);
  }

 private:
  static constexpr UInt32 kEmpty = ~UInt32(0);
  struct Slot {
    UInt32 hash = 0;
    UInt32 entry = kEmpty;  // of keys_ and leaves_
  };
  void Grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(slots_.size() * 2, 1024)));
    for (const Slot &slot : old) {
      if (slot.entry == kEmpty) continue;
      size_t at = slot.hash & (slots_.size() - 1);
      while (slots_[at].entry != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::vector<Key> keys_;
  std::vector<UInt32> leaves_;
};

Scalar ScalarOf(CFTypeRef value, CFTypeID type) {
  if (type == kCFDateTypeID) {
    const double at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
    UInt64 bits;
    std::memcpy(&bits, &at, 8);
    return {type, 0, bits};
  }
  auto number = static_cast<CFNumberRef>(value);
  UInt64 bits;
  std::memcpy(&bits, &number->u, 8);
  return {type, number->kind, bits};
}

class BinaryWriter {
 public:
  BinaryWriter(size_t maxLength, const BinaryWriteFunction &write) : maxLength_(maxLength), write_(write) {}

  int Write(CFTypeRef root, std::string &problem) {
    if (!Plan(root, 0, problem)) return problem.empty() ? EFBIG : -1;
    referenceSize_ = FieldBytes(objects_ - 1);
    const UInt64 table = kHeaderSize + fixedBytes_ + referenceCount_ * referenceSize_;
    offsetSize_ = FieldBytes(table);
    if (table + objects_ * offsetSize_ + kTrailerSize > maxLength_) return EFBIG;
    strings_.Clear();
    scalars_.Clear();
    indexOfLeaf_.assign(leaves_, kUnwritten);
    offsets_.reserve(objects_);
    buffer_.resize(kPieceBytes);
    Put("bplist00", kHeaderSize);
    const UInt64 top = Object(root, 0);
    for (UInt64 offset : offsets_) PutNumber(offset, offsetSize_);
    const UInt8 sizes[8] = {0, 0, 0, 0, 0, 0, UInt8(offsetSize_), UInt8(referenceSize_)};
    Put(sizes, sizeof sizes);
    PutNumber(objects_, 8);
    PutNumber(top, 8);
    PutNumber(table, 8);
    Pass();
    return error_;
  }

 private:
  // ---- The first walk: what the file holds, and whether it can be written.

  // Counts the value's objects and bytes. False with the problem for a value
  // that is no property list, or with none once the file would pass the
  // longest allowed (known before the walk ends: a file of shared
  // containers would never end it).
  bool Plan(CFTypeRef value, int depth, std::string &problem) {
    if (!value) {
      problem = "NULL value";
      return false;
    }
    const CFTypeID type = CFGetTypeID(value);
    if (type == kCFArrayTypeID || type == kCFDictionaryTypeID) {
      if (depth >= kMaxDepth) {
        problem = "too deeply nested (a container that holds itself?)";
        return false;
      }
      if (type == kCFArrayTypeID) {
        const auto &items = static_cast<CFArrayRef>(value)->values;
        Count(MarkerBytes(items.size()), items.size());
        for (const void *item : items)
          if (!Plan(item, depth + 1, problem)) return false;
      } else {
        const auto &entries = static_cast<CFDictionaryRef>(value)->table.Entries();
        Count(MarkerBytes(entries.size()), 2 * UInt64(entries.size()));
        for (const auto &entry : entries) {
          if (!entry.key || CFGetTypeID(entry.key) != kCFStringTypeID) {
            problem = "dictionary key that is not a string";
            return false;
          }
          if (!Plan(entry.key, depth + 1, problem) || !Plan(entry.value, depth + 1, problem)) return false;
        }
      }
    } else if (type == kCFStringTypeID) {
      const std::u16string &text = Text(static_cast<CFStringRef>(value));
      const auto [leaf, added] = strings_.Find(text, leaves_);
      Meet(leaf, added, StringBytes(text));
    } else if (type == kCFNumberTypeID || type == kCFDateTypeID) {
      const auto [leaf, added] = scalars_.Find(ScalarOf(value, type), leaves_);
      Meet(leaf, added, ScalarBytes(value, type));
    } else if (type == kCFBooleanTypeID) {
      UInt32 &leaf = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? trueLeaf_ : falseLeaf_;
      const bool added = leaf == kNoLeaf;
      if (added) leaf = leaves_;
      Meet(leaf, added, 1);
    } else if (type == kCFDataTypeID) {
      const auto length = UInt64(CFDataGetLength(static_cast<CFDataRef>(value)));
      Count(MarkerBytes(length) + length, 0);
    } else {
      CFStringRef name = CFCopyTypeIDDescription(type);
      problem = "value of type " + CFStringToStdString(name) + " is not a property-list type";
      if (name) CFRelease(name);
      return false;
    }
    // At the least each object's offset and each reference take a byte.
    return kHeaderSize + fixedBytes_ + referenceCount_ + objects_ + kTrailerSize <= maxLength_ && leaves_ < kNoLeaf;
  }

  // A string, number, date or Boolean met at a place: counted when it is
  // new, and noted for the place.
  void Meet(UInt32 leaf, bool added, UInt64 bytes) {
    if (added) {
      ++leaves_;
      Count(bytes, 0);
    }
    leafAt_.push_back(leaf);
  }

  void Count(UInt64 bytes, UInt64 references) {
    ++objects_;
    fixedBytes_ += bytes;
    referenceCount_ += references;
  }

  static size_t StringBytes(const std::u16string &text) {
    return MarkerBytes(text.size()) + text.size() * (IsASCII(text) ? 1 : 2);
  }

  static size_t ScalarBytes(CFTypeRef value, CFTypeID type) {
    if (type == kCFDateTypeID) return 9;
    auto number = static_cast<CFNumberRef>(value);
    if (number->kind == CFNumber::kReal) return 9;
    if (number->kind == CFNumber::kUnsigned && number->u > UInt64(INT64_MAX)) return 17;
    return 1 + SignedBytes(number->i);
  }

  // The bytes of a signed integer: unsigned up to 4 bytes, else 8 bytes
  // signed, as the reader takes them.
  static size_t SignedBytes(SInt64 value) { return value < 0 ? 8 : IntegerBytes(UInt64(value)); }

  // ---- The second walk: each object after those it refers to.

  // Writes the value (once, for a value written before) and answers its index.
  UInt64 Object(CFTypeRef value, int depth) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == kCFArrayTypeID) {
      const auto &items = static_cast<CFArrayRef>(value)->values;
      std::vector<UInt64> &references = References(depth);
      references.resize(items.size());
      for (size_t i = 0; i < items.size(); ++i) references[i] = Object(items[i], depth + 1);
      return Container(0xA, references, items.size());
    }
    if (type == kCFDictionaryTypeID) {
      const auto &entries = static_cast<CFDictionaryRef>(value)->table.Entries();
      const size_t count = entries.size();
      std::vector<UInt64> &references = References(depth);
      references.resize(2 * count);
      size_t i = 0;
      for (const auto &entry : entries) {
        references[i] = Object(entry.key, depth + 1);
        references[count + i++] = Object(entry.value, depth + 1);
      }
      return Container(0xD, references, count);
    }
    if (type != kCFDataTypeID) {
      // The string, number, date or Boolean the first walk noted here.
      UInt64 &index = indexOfLeaf_[leafAt_[nextPlace_++]];
      if (index == kUnwritten) {
        index = offsets_.size();
        WriteLeaf(value, type);
      }
      return index;
    }
    auto data = static_cast<CFDataRef>(value);
    const UInt64 index = Begin();
    PutMarker(0x4, UInt64(CFDataGetLength(data)));
    Put(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
    return index;
  }

  // The references being gathered for the container at the depth: one list
  // a depth, reused, as the deeper ones are filled while it waits.
  std::vector<UInt64> &References(int depth) { return references_[size_t(depth)]; }

  UInt64 Container(UInt8 kind, const std::vector<UInt64> &references, size_t count) {
    const UInt64 index = Begin();
    PutMarker(kind, count);
    for (UInt64 reference : references) PutNumber(reference, referenceSize_);
    return index;
  }

  void WriteLeaf(CFTypeRef value, CFTypeID type) {
    if (type == kCFStringTypeID) return WriteString(Text(static_cast<CFStringRef>(value)));
    if (type == kCFBooleanTypeID) {
      Begin();
      return PutByte(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 0x09 : 0x08);
    }
    WriteScalar(value, type);
  }

  void WriteString(const std::u16string &text) {
    Begin();
    if (IsASCII(text)) {
      PutMarker(0x5, text.size());
      for (char16_t unit : text) PutByte(UInt8(unit));
    } else {
      PutMarker(0x6, text.size());
      for (char16_t unit : text) PutNumber(unit, 2);
    }
  }

  void WriteScalar(CFTypeRef value, CFTypeID type) {
    Begin();
    if (type == kCFDateTypeID) {
      PutByte(0x33);
      PutNumber(ScalarOf(value, type).bits, 8);
      return;
    }
    auto number = static_cast<CFNumberRef>(value);
    if (number->kind == CFNumber::kReal) {
      PutByte(0x23);
      PutNumber(ScalarOf(value, type).bits, 8);
    } else if (number->kind == CFNumber::kUnsigned && number->u > UInt64(INT64_MAX)) {
      // Past the signed range: 16 bytes, the high half zero.
      PutByte(0x14);
      PutNumber(0, 8);
      PutNumber(number->u, 8);
    } else {
      const size_t bytes = SignedBytes(number->i);
      PutByte(UInt8(0x10 | (bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3)));
      PutNumber(UInt64(number->i), bytes);
    }
  }

  // A new object starts here: its offset is noted, and its index answered.
  UInt64 Begin() {
    offsets_.push_back(written_ + used_);
    return offsets_.size() - 1;
  }

  void PutMarker(UInt8 kind, UInt64 count) {
    if (count < 15) {
      PutByte(UInt8(kind << 4 | count));
      return;
    }
    PutByte(UInt8(kind << 4 | 0xF));
    const size_t bytes = IntegerBytes(count);
    PutByte(UInt8(0x10 | (bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3)));
    PutNumber(count, bytes);
  }

  void PutNumber(UInt64 value, size_t bytes) {
    UInt8 big[8];
    for (size_t i = 0; i < bytes; ++i) big[bytes - 1 - i] = UInt8(value >> (8 * i));
    Put(big, bytes);
  }

  void PutByte(UInt8 byte) { Put(&byte, 1); }

  void Put(const void *bytes, size_t length) {
    if (length == 0) return;  // an empty data's bytes may be no pointer at all
    if (length <= kPieceBytes - used_) {
      std::memcpy(buffer_.data() + used_, bytes, length);
      used_ += length;
      return;
    }
    auto from = static_cast<const UInt8 *>(bytes);
    while (length > 0) {
      if (used_ == kPieceBytes) Pass();
      const size_t taken = std::min(length, kPieceBytes - used_);
      std::memcpy(buffer_.data() + used_, from, taken);
      used_ += taken;
      from += taken;
      length -= taken;
    }
  }

  // Hands the bytes made so far on; after a failed write, nothing more.
  void Pass() {
    if (!error_ && used_ > 0) error_ = write_(buffer_.data(), used_);
    written_ += used_;
    used_ = 0;
  }

  size_t maxLength_;
  const BinaryWriteFunction &write_;
  UInt64 objects_ = 0, fixedBytes_ = 0, referenceCount_ = 0;
  size_t referenceSize_ = 0, offsetSize_ = 0;
  // The strings, numbers, dates and Booleans told apart by the first walk,
  // numbered as met; the number of the one at each place, in the order of
  // the places; and each one's index once the second walk wrote it.
  static constexpr UInt64 kUnwritten = ~UInt64(0);
  LeafTable<std::u16string_view, std::hash<std::u16string_view>> strings_;
  LeafTable<Scalar, ScalarHash> scalars_;
  UInt32 trueLeaf_ = kNoLeaf, falseLeaf_ = kNoLeaf;
  UInt32 leaves_ = 0;
  std::vector<UInt32> leafAt_;
  size_t nextPlace_ = 0;
  std::vector<UInt64> indexOfLeaf_;
  // One list for every depth a container stands at.
  std::vector<std::vector<UInt64>> references_ = std::vector<std::vector<UInt64>>(kMaxDepth);
  std::vector<UInt64> offsets_;
  std::vector<UInt8> buffer_;  // in use up to used_
  size_t used_ = 0;
  UInt64 written_ = 0;
  int error_ = 0;
};

}  // namespace

int WriteBinary(CFTypeRef root, size_t maxLength, const BinaryWriteFunction &write, std::string &problem) {
  return BinaryWriter(maxLength, write).Write(root, problem);
}

}  // namespace cfplist
