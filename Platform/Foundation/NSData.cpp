/*
 * Implements byte buffers stored in a CFData. The class factories autorelease what they create,
 * while copy and mutableCopy hand the caller an owned object. Reading a file ends in
 * dataWithContentsOfRegularFile, which carries a length limit, and the mutable factories start
 * from an empty data() that they then resize or append to.
 */
#include <Foundation/NSData.h>

#include <Foundation/NSFoundationPrivate.h>
#include <Foundation/NSString.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

CFRange CFRangeOf(NSRange range) {
  return CFRangeMake(static_cast<CFIndex>(range.location), static_cast<CFIndex>(range.length));
}

}  // namespace

bool NSData::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFDataGetTypeID(); }

NSData *NSData::data() { return dataWithBytesLength(nullptr, 0); }

NSData *NSData::dataWithBytesLength(const void *bytes, NSUInteger length) {
  return fromCF(CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length)))->autorelease();
}

NSData *NSData::dataWithData(const NSData *other) {
  return other ? fromCF(CFDataCreateCopy(nullptr, other->cf()))->autorelease() : data();
}

NSData *NSData::dataWithContentsOfFile(const NSString *path) {
  return dataWithContentsOfRegularFile(path, kDefaultFileLengthLimit);
}

// A null path reports EINVAL without touching the file system. The error number is stored on
// success too, so a caller may read it either way; errorNumber itself may be null.
NSData *NSData::dataWithContentsOfRegularFile(const NSString *path, NSUInteger maxLength, int *errorNumber) {
  CFDataRef read = nullptr;
  const int error = path ? CFFileReadRegular(path->fileSystemRepresentation(), maxLength, &read) : EINVAL;
  if (errorNumber) *errorNumber = error;
  return read ? fromCF(read)->autorelease() : nullptr;
}

NSData *NSData::copy() const { return fromCF(CFDataCreateCopy(nullptr, cf())); }

NSMutableData *NSData::mutableCopy() const { return NSMutableData::fromCF(CFDataCreateMutableCopy(nullptr, 0, cf())); }

NSUInteger NSData::length() const { return static_cast<NSUInteger>(CFDataGetLength(cf())); }

const void *NSData::bytes() const { return CFDataGetBytePtr(cf()); }

// Clamps to what is there: asking for 10 of 4 bytes copies 4 and leaves the rest of the buffer as
// it was.
void NSData::getBytesLength(void *buffer, NSUInteger length) const {
  getBytesRange(buffer, NSMakeRange(0, std::min(length, this->length())));
}

void NSData::getBytesRange(void *buffer, NSRange range) const {
  CFDataGetBytes(cf(), CFRangeOf(range), static_cast<UInt8 *>(buffer));
}

// Copies the bytes, so the result does not depend on this object; the range is not checked.
NSData *NSData::subdataWithRange(NSRange range) const {
  return dataWithBytesLength(static_cast<const UInt8 *>(bytes()) + range.location, range.length);
}

bool NSData::isEqualToData(const NSData *other) const { return other && CFEqual(cf(), other->cf()); }

// The atomically flag is ignored: both values take the same route. A null path answers false.
bool NSData::writeToFileAtomically(const NSString *path, bool) const {
  return path && NSFoundationWriteFile(path->fileSystemRepresentation(), bytes(), length());
}

NSMutableData *NSMutableData::data() { return fromCF(CFDataCreateMutable(nullptr, 0))->autorelease(); }

// The capacity is not used; the result is empty and grows on demand.
NSMutableData *NSMutableData::dataWithCapacity(NSUInteger) { return data(); }

NSMutableData *NSMutableData::dataWithLength(NSUInteger length) {
  NSMutableData *result = data();
  result->setLength(length);
  return result;
}

NSMutableData *NSMutableData::dataWithData(const NSData *other) {
  NSMutableData *result = data();
  result->appendData(other);
  return result;
}

// Fetch the pointer again after a change of length, which may move the buffer.
void *NSMutableData::mutableBytes() { return CFDataGetMutableBytePtr(cf()); }

void NSMutableData::setLength(NSUInteger length) { CFDataSetLength(cf(), static_cast<CFIndex>(length)); }

void NSMutableData::increaseLengthBy(NSUInteger extra) { CFDataIncreaseLength(cf(), static_cast<CFIndex>(extra)); }

void NSMutableData::appendBytesLength(const void *bytes, NSUInteger length) {
  CFDataAppendBytes(cf(), static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
}

void NSMutableData::appendData(const NSData *other) {
  if (other) appendBytesLength(other->bytes(), other->length());
}

// The new bytes take exactly the place of the old, so the length stays the same; bytes must supply
// range.length of them.
void NSMutableData::replaceBytesInRangeWithBytes(NSRange range, const void *bytes) {
  CFDataReplaceBytes(cf(), CFRangeOf(range), static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(range.length));
}

// Allocates a temporary block of zeros as long as the range, then overwrites in place.
void NSMutableData::resetBytesInRange(NSRange range) {
  std::vector<UInt8> zeros(range.length, 0);
  replaceBytesInRangeWithBytes(range, zeros.data());
}
