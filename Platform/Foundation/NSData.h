// NSData and NSMutableData, toll-free bridged to CFData.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFFileReading.h>

class NSMutableData;
class NSString;

class NSData : public NSObject {
  NS_BRIDGED_CLASS(NSData, CFDataRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  static NSData *data();
  static NSData *dataWithBytesLength(const void *bytes, NSUInteger length);
  static NSData *dataWithData(const NSData *other);
  // nullptr when the file cannot be read. A regular file only, of at most
  // kDefaultFileLengthLimit bytes: callers that know their files give their
  // own limit to dataWithContentsOfRegularFile.
  static NSData *dataWithContentsOfFile(const NSString *path);
  // The whole of a regular file of at most maxLength bytes, read without ever
  // blocking on a FIFO or opening a device. nullptr on failure, with
  // *errorNumber set to ENOENT when nothing is there, EINVAL when it is not a
  // regular file (a FIFO, a device, a socket, a folder), EFBIG when it is
  // longer than maxLength, else the errno of open or read as it came (EMFILE,
  // EIO, EACCES...); 0 on success.
  static NSData *dataWithContentsOfRegularFile(const NSString *path, NSUInteger maxLength, int *errorNumber = nullptr);
  static constexpr NSUInteger kDefaultFileLengthLimit = kCFFileReadDefaultLimit;

  NSData *copy() const;
  NSMutableData *mutableCopy() const;

  NSUInteger length() const;
  const void *bytes() const;
  void getBytesLength(void *buffer, NSUInteger length) const;
  void getBytesRange(void *buffer, NSRange range) const;
  NSData *subdataWithRange(NSRange range) const;
  bool isEqualToData(const NSData *other) const;
  // Writes through a temporary file in the same folder, renamed over the
  // path, atomically or not (a write in place would go through a link or
  // into a FIFO); a symbolic link at the path is replaced, never followed.
  bool writeToFileAtomically(const NSString *path, bool atomically) const;
};

class NSMutableData : public NSData {
  NS_BRIDGED_CLASS(NSMutableData, CFMutableDataRef)

public:
  static NSMutableData *data();
  static NSMutableData *dataWithCapacity(NSUInteger capacity);
  // Zero-filled.
  static NSMutableData *dataWithLength(NSUInteger length);
  static NSMutableData *dataWithData(const NSData *other);

  void *mutableBytes();
  void setLength(NSUInteger length);
  void increaseLengthBy(NSUInteger extra);
  void appendBytesLength(const void *bytes, NSUInteger length);
  void appendData(const NSData *other);
  void replaceBytesInRangeWithBytes(NSRange range, const void *bytes);
  void resetBytesInRange(NSRange range);
};
