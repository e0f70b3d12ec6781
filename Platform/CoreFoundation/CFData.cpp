/*
 * Keeps byte buffers in a vector that each data object owns, filled by copying the caller's bytes.
 * The creating functions go through MakeData, and the copying ones then carry the memory tag over
 * by hand. The isMutable flag decides here only whether CFDataCreateCopy may share the object; the
 * editing functions rely on the mutable reference type instead.
 */
#include "CFPrivate.h"

#include <cstdio>
#include <cstring>

using namespace cfprivate;

// The memory tag takes no part here or in Hash, so data that differs only in its tag is equal.
bool CFData::Equal(const CFRuntimeBase *other) const {
  return bytes == static_cast<const CFData *>(other)->bytes;
}

CFHashCode CFData::Hash() const {
  // The length and the first bytes are enough to spread data in a table.
  CFHashCode hash = 14695981039346656037UL ^ bytes.size();
  // Buffers of one length that differ only after byte 80 get the same hash, and Equal has to tell
  // them apart.
  for (size_t i = 0; i < bytes.size() && i < 80; ++i) hash = (hash ^ bytes[i]) * 1099511628211UL;
  return hash;
}

CFStringRef CFData::CopyDescription() const {
  std::string text = "<";
  char hex[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Groups four bytes to a word: 01 02 03 04 05 gives <01020304 05>.
    if (i && i % 4 == 0) text += ' ';
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += hex;
  }
  text += '>';
  return MakeStringUTF8(text);
}

namespace {

// A null pointer or a length of zero or less gives empty data, not a failure.
CFData *MakeData(const UInt8 *bytes, CFIndex length, bool isMutable) {
  auto *data = new CFData;
  if (bytes && length > 0) data->bytes.assign(bytes, bytes + length);
  data->isMutable = isMutable;
  return data;
}

}  // namespace

CFTypeID CFDataGetTypeID(void) {
  return kCFDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
  return MakeData(bytes, length, false);
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator) {
  CFDataRef data = MakeData(bytes, length, false);
  // Must come after the copy, since the caller's buffer may be gone once this returns.
  CFAllocatorDeallocate(bytesDeallocator, const_cast<UInt8 *>(bytes));
  return data;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
  if (!theData) return nullptr;
  // Immutable data cannot change, so another reference serves as the copy and the tag comes with
  // it.
  if (!theData->isMutable) return static_cast<CFDataRef>(CFRetain(theData));
  CFData *copy = MakeData(theData->bytes.data(), static_cast<CFIndex>(theData->bytes.size()), false);
  copy->memoryTag = theData->memoryTag;
  return copy;
}

CFDataRef CFDataCreateWithMemoryTag(CFAllocatorRef, const UInt8 *bytes, CFIndex length, UInt64 tag) {
  CFData *data = MakeData(bytes, length, false);
  data->memoryTag = tag;
  return data;
}

UInt64 CFDataGetMemoryTag(CFDataRef theData) {
  return theData ? theData->memoryTag : 0;
}

// The capacity only reserves memory: the length starts at 0 and may grow past it.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  CFData *data = MakeData(nullptr, 0, true);
  if (capacity > 0) data->bytes.reserve(static_cast<size_t>(capacity));
  return data;
}

// Unlike CFDataCreateCopy, this makes a new object each time, and null gives empty data instead of
// null.
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData) {
  if (!theData) return MakeData(nullptr, 0, true);
  CFData *copy = MakeData(theData->bytes.data(), static_cast<CFIndex>(theData->bytes.size()), true);
  copy->memoryTag = theData->memoryTag;
  return copy;
}

CFIndex CFDataGetLength(CFDataRef theData) {
  return theData ? static_cast<CFIndex>(theData->bytes.size()) : 0;
}

// Points into the vector, so a call that changes the length can leave the pointer dangling.
const UInt8 *CFDataGetBytePtr(CFDataRef theData) {
  return theData ? theData->bytes.data() : nullptr;
}

UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef theData) {
  return theData ? theData->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer) {
  if (!theData || !buffer) return;
  CFRange r = ClampRange(range, CFDataGetLength(theData));
  if (r.length > 0) std::memcpy(buffer, theData->bytes.data() + r.location, static_cast<size_t>(r.length));
}

void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
  if (theData && length >= 0) theData->bytes.resize(static_cast<size_t>(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {
  if (theData && extraLength > 0) theData->bytes.resize(theData->bytes.size() + static_cast<size_t>(extraLength), 0);
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8 *bytes, CFIndex length) {
  if (!theData || !bytes || length <= 0) return;
  std::vector<UInt8> copy(bytes, bytes + length);  // the bytes may lie inside the data itself
  theData->bytes.insert(theData->bytes.end(), copy.begin(), copy.end());
}

void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8 *newBytes, CFIndex newLength) {
  if (!theData) return;
  CFRange r = ClampRange(range, CFDataGetLength(theData));
  // Copied before the erase, because newBytes may lie inside the data that is about to move.
  // Replacing range {1, 2} of 01 02 03 04 with AA gives 01 AA 04; a range of length 0 inserts
  // without removing.
  std::vector<UInt8> copy;
  if (newBytes && newLength > 0) copy.assign(newBytes, newBytes + newLength);
  auto &bytes = theData->bytes;
  bytes.erase(bytes.begin() + r.location, bytes.begin() + r.location + r.length);
  bytes.insert(bytes.begin() + r.location, copy.begin(), copy.end());
}

void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) {
  CFDataReplaceBytes(theData, range, nullptr, 0);
}
