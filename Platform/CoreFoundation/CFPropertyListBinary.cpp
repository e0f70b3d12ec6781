// The binary property-list reader. The file is a header, the objects, a table
// of their offsets and a trailer; containers refer to objects by index. Each
// object is decoded once and shared by every reference to it (values are
// immutable, so sharing is exact), which keeps the cost linear in the file's
// size however often a file refers to one object. Mutable containers cannot
// be shared: they are decoded anew for each reference, within the value limit.
#include "CFPropertyListReading.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace cfplist {

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kTrailerSize = 32;

// Control runs from Read through the trailer to Object, which resolves an index, and Decode, which
// picks a reader by marker; Array and Dictionary come back to Object for what they hold. A failure
// is recorded in the context and travels up as NULL, each level releasing what it had gathered.
class BinaryReader {
 public:
  BinaryReader(const UInt8 *bytes, size_t length, ReadContext &context)
      : bytes_(bytes), length_(length), context_(context) {}
  // Drops the reader's own references only. The value Read returned carries its own, so it
  // outlives the reader.
  ~BinaryReader() {
    for (CFTypeRef object : shared_)
      if (object) CFRelease(object);
    for (auto &[index, key] : keys_)
      if (key) CFRelease(key);
  }

  CFTypeRef Read() {
    // The trailer comes first because it proves that count_ entries fit in the file, which bounds
    // the two tables sized from it below.
    if (!ReadTrailer()) return nullptr;
    shared_.assign(static_cast<size_t>(count_), nullptr);
    decoding_.assign(static_cast<size_t>(count_), false);
    return Object(top_, 0);
  }

 private:
  // Big-endian: the bytes 01 2C give 1 * 256 + 44 = 300. Nothing is checked here, so callers must
  // have proved that the range lies in the file.
  UInt64 Unsigned(size_t at, size_t size) const {
    UInt64 value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes_[at + i];
    return value;
  }

  // Whether `count` items of `size` bytes fit in the objects' area from `at`.
  bool Fits(size_t at, UInt64 count, size_t size) const {
    // Dividing the room left, instead of multiplying the count, keeps a huge count from wrapping
    // round. With at 30, end_ 40 and size 4, 10 / 4 = 2, so two items fit and three do not. The
    // size must not be zero.
    return at <= end_ && count <= (end_ - at) / size;
  }

  bool ReadTrailer() {
    if (length_ < kHeaderSize + 1 + kTrailerSize) return context_.Fail("truncated binary property list");
    const size_t trailer = length_ - kTrailerSize;
    offsetSize_ = bytes_[trailer + 6];
    referenceSize_ = bytes_[trailer + 7];
    count_ = Unsigned(trailer + 8, 8);
    top_ = Unsigned(trailer + 16, 8);
    const UInt64 table = Unsigned(trailer + 24, 8);
    // Must be set before the check below, since Fits measures against it.
    end_ = trailer;
    // The order matters: offsetSize_ is known to be nonzero, and the table to start before the
    // trailer, by the time Fits divides and the offset is narrowed to size_t. Afterwards the entry
    // of an index below count_ can be read without another check.
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8 || count_ < 1 ||
        top_ >= count_ || table < kHeaderSize || table >= trailer || !Fits(static_cast<size_t>(table), count_, offsetSize_))
      return context_.Fail("corrupt binary property list trailer");
    table_ = static_cast<size_t>(table);
    return true;
  }

  // The offset of the object, or 0 when the table names a place outside the objects.
  size_t Offset(UInt64 index) const {
    const UInt64 offset = Unsigned(table_ + static_cast<size_t>(index) * offsetSize_, offsetSize_);
    // Zero can stand for failure because no object may start inside the header.
    return offset >= kHeaderSize && offset < end_ ? static_cast<size_t>(offset) : 0;
  }

  UInt64 Reference(size_t at) const { return Unsigned(at, referenceSize_); }

  // A container's or a string's count: the marker's low nibble, or an
  // integer object that follows when the nibble is 15.
  bool Count(size_t &at, UInt64 &count) {
    // On success `at` is left on the first byte of the contents. For 5F 10 14 the nibble is 15,
    // the next byte announces a one-byte integer, and the count is 0x14 = 20, with `at` moved on
    // by three.
    count = bytes_[at] & 0x0F;
    ++at;
    if (count != 0x0F) return true;
    if (at >= end_ || (bytes_[at] & 0xF0) != 0x10 || (bytes_[at] & 0x0F) > 3) return context_.Fail("malformed count");
    const size_t size = size_t(1) << (bytes_[at] & 0x0F);
    ++at;
    if (!Fits(at, 1, size)) return context_.Fail("truncated count");
    count = Unsigned(at, size);
    at += size;
    // Eight-byte integers are signed in this format, so a set top bit means a negative count.
    if (size == 8 && count > static_cast<UInt64>(std::numeric_limits<SInt64>::max()))
      return context_.Fail("negative count");
    return true;
  }

  // Whether an object of this kind is decoded once and shared.
  bool Shareable(UInt8 marker) const {
    switch (marker >> 4) {
      case 0xA:
      case 0xD: return !context_.mutableContainers();
      case 0x4:
      case 0x5:
      case 0x6: return !context_.mutableLeaves();
      default: return true;
    }
  }

  // The object at the index (owned), or NULL with the problem set.
  CFTypeRef Object(UInt64 index, int depth) {
    if (index >= count_) {
      context_.Fail("reference to object " + std::to_string(index) + " of " + std::to_string(count_));
      return nullptr;
    }
    const auto slot = static_cast<size_t>(index);
    // Counted before the lookup in shared_, so a repeated reference uses up the limit just as a
    // first one does.
    if (!context_.CountNode()) return nullptr;
    if (shared_[slot]) return CFRetain(shared_[slot]);
    const size_t offset = Offset(index);
    if (!offset) {
      context_.Fail("object offset outside the file");
      return nullptr;
    }
    // Object 3, an array whose item is reference 3, comes back here while its own Decode is still
    // running. Its slot in shared_ is still empty then, as that is filled only after Decode
    // returns, so without this flag the walk would go round until the depth limit.
    if (decoding_[slot]) {
      context_.Fail("a container that holds itself");
      return nullptr;
    }
    decoding_[slot] = true;
    CFTypeRef object = Decode(offset, depth);
    // Cleared again so that a second reference standing beside the first, not inside it, may
    // decode the object anew when it is not shared.
    decoding_[slot] = false;
    // One reference stays with the reader and the other goes to the caller.
    if (object && Shareable(bytes_[offset])) shared_[slot] = CFRetain(object);
    return object;
  }

  // The high nibble of the marker selects the kind. Counted kinds get the marker's own offset,
  // since Count reads its low nibble; kinds of fixed size get the offset after it. Only the marker
  // is known to be in range, so each reader checks its own contents.
  CFTypeRef Decode(size_t at, int depth) {
    const UInt8 marker = bytes_[at];
    const UInt8 low = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return kCFBooleanFalse;
        if (marker == 0x09) return kCFBooleanTrue;
        break;
      case 0x1: return Integer(at + 1, low);
      case 0x2: return Real(at + 1, low);
      case 0x3:
        if (marker == 0x33) return Date(at + 1);
        break;
      case 0x4: return DataObject(at);
      case 0x5:
      case 0x6: return String(at);
      // The nibble holds the size less one: 80 05 is a one-byte UID of 5.
      case 0x8: return UID(at + 1, low + 1u);
      case 0xA: return Array(at, depth);
      case 0xD: return Dictionary(at, depth);
      default: break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", marker);
    context_.Fail(std::string("unsupported object type ") + hex);
    return nullptr;
  }

  CFTypeRef Integer(size_t at, UInt8 power) {
    // The nibble is a power of two: 0x12 means 1 << 2 = 4 bytes, and 4 gives the largest size, 16.
    if (power > 4) return Failed("malformed integer size");
    const size_t size = size_t(1) << power;
    if (!Fits(at, 1, size)) return Failed("truncated integer");
    if (size == 16) {
      // 128 bits: only the 64-bit values that a 16-byte integer carries when
      // above the signed range, or sign-extended.
      const UInt64 high = Unsigned(at, 8), low = Unsigned(at + 8, 8);
      const bool negative = low >> 63;
      // High half zero and low half all ones is 18446744073709551615, which only an unsigned
      // number can hold; with both halves all ones the value is -1 and takes the signed path
      // below.
      if (high == 0 && negative) return CFNumberCreateWithUInt64(nullptr, low);
      if (high != (negative ? ~UInt64(0) : 0)) return Failed("integer out of the 64-bit range");
      const auto value = static_cast<SInt64>(low);
      return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    }
    // Up to 4 bytes unsigned; 8 bytes signed.
    const auto value = static_cast<SInt64>(Unsigned(at, size));
    // A single byte FF is therefore 255, while eight bytes of FF are -1.
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
  }

  CFTypeRef Real(size_t at, UInt8 power) {
    if (power != 2 && power != 3) return Failed("malformed real size");
    const size_t size = size_t(1) << power;
    if (!Fits(at, 1, size)) return Failed("truncated real");
    double value;
    // The bits are put together as an integer first, so the result does not depend on the
    // machine's byte order. The four bytes 3F C0 00 00 become the float 1.5, then widened to
    // double.
    if (size == 4) {
      const auto bits = static_cast<UInt32>(Unsigned(at, 4));
      float narrow;
      std::memcpy(&narrow, &bits, 4);
      value = narrow;
    } else {
      const UInt64 bits = Unsigned(at, 8);
      std::memcpy(&value, &bits, 8);
    }
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
  }

  CFTypeRef Date(size_t at) {
    if (!Fits(at, 1, 8)) return Failed("truncated date");
    const UInt64 bits = Unsigned(at, 8);
    double seconds;
    std::memcpy(&seconds, &bits, 8);
    // The seconds count from the start of 2001 GMT, the reference date of Core Foundation.
    return CFDateCreate(nullptr, seconds);
  }

  CFTypeRef DataObject(size_t at) {
    UInt64 count = 0;
    if (!Count(at, count)) return nullptr;
    if (!Fits(at, count, 1)) return Failed("data longer than the file");
    return context_.Data(std::vector<UInt8>(bytes_ + at, bytes_ + at + count));
  }

  // The text of the string object at `at`.
  bool StringText(size_t at, std::u16string &text) {
    const bool wide = (bytes_[at] >> 4) == 0x6;
    UInt64 count = 0;
    if (!Count(at, count)) return false;
    // The count is in UTF-16 units, not bytes, so a wide string needs twice as many. Checking
    // before the resize keeps a false count from asking for a huge allocation.
    if (!Fits(at, count, wide ? 2 : 1)) return context_.Fail("string longer than the file");
    text.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = wide ? static_cast<char16_t>(bytes_[at + 2 * i] << 8 | bytes_[at + 2 * i + 1]) : bytes_[at + i];
    return true;
  }

  CFTypeRef String(size_t at) {
    std::u16string text;
    return StringText(at, text) ? context_.String(std::move(text)) : nullptr;
  }

  CFTypeRef UID(size_t at, size_t size) {
    if (size > 8) return Failed("malformed UID size");
    if (!Fits(at, 1, size)) return Failed("truncated UID");
    return MakeUID(Unsigned(at, size));
  }

  CFTypeRef Array(size_t at, int depth) {
    // The outermost container has depth 0, so kMaxDepth containers may stand inside one another.
    // This bounds the recursion through Object.
    if (depth >= kMaxDepth) return Failed("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    UInt64 count = 0;
    if (!Count(at, count)) return nullptr;
    if (!Fits(at, count, referenceSize_)) return Failed("array longer than the file");
    std::vector<ReadContext::Item> items;
    items.reserve(static_cast<size_t>(count));
    for (UInt64 i = 0; i < count; ++i) {
      CFTypeRef item = Object(Reference(at + static_cast<size_t>(i) * referenceSize_), depth + 1);
      if (!item) {
        // The items gathered so far are owned here, and no container has taken them yet.
        ReadContext::ReleaseItems(items.data(), items.size());
        return nullptr;
      }
      items.push_back({nullptr, item});
    }
    return context_.MakeArray(items.data(), items.size());
  }

  CFTypeRef Dictionary(size_t at, int depth) {
    if (depth >= kMaxDepth) return Failed("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    UInt64 count = 0;
    if (!Count(at, count)) return nullptr;
    // Tested before doubling, so that count * 2 cannot wrap to a small number that would seem to
    // fit.
    if (count > std::numeric_limits<UInt64>::max() / 2 || !Fits(at, count * 2, referenceSize_))
      return Failed("dictionary longer than the file");
    std::vector<ReadContext::Item> items;
    items.reserve(static_cast<size_t>(count));
    // All the key references come first, then all the values in the same order. With three entries
    // and two-byte references, the values start 6 bytes after the keys.
    const size_t values = at + static_cast<size_t>(count) * referenceSize_;
    for (UInt64 i = 0; i < count; ++i) {
      CFStringRef key = Key(Reference(at + static_cast<size_t>(i) * referenceSize_));
      CFTypeRef value = key ? Object(Reference(values + static_cast<size_t>(i) * referenceSize_), depth + 1) : nullptr;
      if (!value) {
        // This key is not among the items yet, so ReleaseItems would miss it.
        if (key) CFRelease(key);
        ReadContext::ReleaseItems(items.data(), items.size());
        return nullptr;
      }
      items.push_back({key, value});
    }
    return context_.MakeDictionary(items.data(), items.size());
  }

  // A dictionary's key: a string object, always immutable.
  CFStringRef Key(UInt64 index) {
    if (index >= count_) {
      context_.Fail("reference to object " + std::to_string(index) + " of " + std::to_string(count_));
      return nullptr;
    }
    const size_t offset = Offset(index);
    // An offset outside the objects gives kind 0 and so is refused as not being a string.
    const UInt8 kind = offset ? bytes_[offset] >> 4 : 0;
    if (kind != 0x5 && kind != 0x6) {
      context_.Fail("dictionary key that is not a string");
      return nullptr;
    }
    if (!context_.CountNode()) return nullptr;
    CFStringRef &key = keys_[index];
    if (!key) {
      std::u16string text;
      // A failure leaves an empty entry in keys_, which the destructor passes over.
      if (!StringText(offset, text)) return nullptr;
      key = context_.Key(std::move(text));
    }
    return static_cast<CFStringRef>(CFRetain(key));
  }

  CFTypeRef Failed(const std::string &problem) {
    context_.Fail(problem);
    return nullptr;
  }

  const UInt8 *bytes_;
  size_t length_;
  ReadContext &context_;
  // end_ is where the trailer starts, the limit for every read of an object's contents.
  size_t offsetSize_ = 0, referenceSize_ = 0, table_ = 0, end_ = 0;
  UInt64 count_ = 0, top_ = 0;
  std::vector<CFTypeRef> shared_;
  // True for the objects on the path now being decoded, not for those already finished.
  std::vector<bool> decoding_;
  std::unordered_map<UInt64, CFStringRef> keys_;
};

}  // namespace

// The version digits are left to ReadBinary, so data starting with bplist01 is taken for binary
// here and then refused there with a message about its version.
bool IsBinary(const UInt8 *bytes, size_t length) {
  return length >= 6 && std::memcmp(bytes, "bplist", 6) == 0;
}

CFTypeRef ReadBinary(const UInt8 *bytes, size_t length, ReadContext &context) {
  if (length < kHeaderSize || std::memcmp(bytes, "bplist00", kHeaderSize) != 0) {
    context.Fail("unsupported binary property-list version");
    return nullptr;
  }
  BinaryReader reader(bytes, length, context);
  return reader.Read();
}

}  // namespace cfplist
