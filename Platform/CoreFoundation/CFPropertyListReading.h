// What the XML and the binary property-list readers share: the limits that
// keep a hostile file from exhausting the stack, memory or time, the values
// they build, and the readings of number, date and data texts (all without
// the process locale).
#pragma once

#include <CoreFoundation/CFClasses.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cfplist {

// Deeper structures are refused (they are hostile, or a container that holds
// itself).
constexpr int kMaxDepth = 512;
// Every value in a genuine file takes at least one byte of it, so more values
// than bytes can only come from shared references copied into mutable
// containers; small files get this much room for that.
constexpr size_t kMinNodeLimit = size_t(1) << 20;

class ReadContext {
 public:
  ReadContext(CFOptionFlags options, size_t length);
  ~ReadContext();
  ReadContext(const ReadContext &) = delete;
  ReadContext &operator=(const ReadContext &) = delete;

  bool mutableContainers() const { return options_ != kCFPropertyListImmutable; }
  bool mutableLeaves() const { return options_ == kCFPropertyListMutableContainersAndLeaves; }
  CFOptionFlags options() const { return options_; }

  // Raises the value limit for a document now known to be this long.
  void AllowFor(size_t length) { maxNodes_ = std::max(maxNodes_, length); }
  // Counts one more value; false (with the problem set) past the limit.
  bool CountNode();
  // Forgets the problem and the values counted, for reading the document
  // again from its start.
  void Restart();
  // Records the first problem; always false, so that readers can return it.
  bool Fail(std::string problem);
  // Adds where the problem was found (once).
  void AddLocation(const std::string &where);
  bool failed() const { return !problem_.empty(); }
  const std::string &problem() const { return problem_; }

  // Values, each owned by the caller. Strings are immutable unless leaves are
  // mutable; immutable ones with the same text are one shared object (keys
  // repeat in every archived object).
  CFStringRef StringFromUTF8(std::string_view utf8);  // NULL (and a failure) for invalid UTF-8
  CFStringRef String(std::u16string text);
  CFStringRef Key(std::u16string text);  // always immutable and shared
  // The key of the UTF-8 text; NULL (and a failure) for invalid UTF-8.
  CFStringRef KeyFromUTF8(std::string_view utf8);
  CFDataRef Data(std::vector<UInt8> bytes);
  // A container's elements as they are read: values (owned), and for a
  // dictionary their keys (owned).
  struct Item {
    CFStringRef key;
    CFTypeRef value;
  };
  // The container of the items (owned), made in one step with the mutability
  // that the options ask for; it takes over the items' references. A key
  // that comes again replaces the earlier value.
  CFTypeRef MakeArray(const Item *items, size_t count) const;
  CFTypeRef MakeDictionary(const Item *items, size_t count) const;
  static void ReleaseItems(const Item *items, size_t count);

 private:
  CFOptionFlags options_;
  size_t nodes_ = 0, maxNodes_;
  std::string problem_;
  bool located_ = false;
  std::unordered_map<std::u16string, CFStringRef> shared_;
  // The same shared strings by their UTF-8 text, so that a key read again
  // (every archived object repeats its keys) is neither decoded nor copied.
  struct UTF8Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, CFStringRef, UTF8Hash, std::equal_to<>> sharedUTF8_;
};

// Readings of the texts of leaf values; NULL and a problem in the context when
// the text is malformed or out of range.
CFNumberRef ReadInteger(std::string_view text, ReadContext &context);
CFNumberRef ReadReal(std::string_view text, ReadContext &context);
CFDateRef ReadDate(std::string_view text, ReadContext &context);
CFDataRef ReadBase64(std::string_view text, ReadContext &context);

// The keyed archives' object reference: a dictionary {"CF$UID": value}.
CFDictionaryRef MakeUID(UInt64 value);

bool IsBinary(const UInt8 *bytes, size_t length);
// The root value (owned), or NULL with the problem in the context.
CFTypeRef ReadBinary(const UInt8 *bytes, size_t length, ReadContext &context);
CFTypeRef ReadXML(const UInt8 *bytes, size_t length, ReadContext &context);
// The document's next bytes into `into` (at most `capacity`): how many, 0 at
// the end, -1 when reading failed (the problem then in the context).
using MoreBytes = std::function<long(UInt8 *into, size_t capacity)>;
// Reads a document that arrives in pieces: its first `filled` bytes are in
// `buffer`, which the reader reuses for the rest (it is never held whole).
// Goes back to the start of the document (the next `more` answers its first
// bytes); false when it cannot. Without it XML is read with expat only.
using Rewind = std::function<bool()>;
CFTypeRef ReadXML(std::vector<UInt8> &buffer, size_t filled, const MoreBytes &more, const Rewind &rewind,
                  ReadContext &context);
// The size of the pieces in which the readers take a document.
constexpr size_t kChunk = 256 * 1024;

}  // namespace cfplist
