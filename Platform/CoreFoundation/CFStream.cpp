// Read streams over a file descriptor or over memory.
#include <CoreFoundation/CFStream.h>

#include <CoreFoundation/CFRuntime.h>

#include "CFPrivate.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Holds the state of one stream, over a file when path is set and over memory otherwise. Open
// moves status from NotOpen to Open, reading moves it to AtEnd or Error, and a seek brings AtEnd
// back to Open.
class CFReadStream : public CFRuntimeBase {
public:
  CFTypeID GetTypeID() const override { return CFReadStreamGetTypeID(); }
  ~CFReadStream() override {
    // Covers a stream released without being closed; CFReadStreamClose resets fd to -1, so the
    // descriptor is not closed twice.
    if (fd >= 0) close(fd);
  }

  std::string path;  // empty for a stream over memory
  // Borrowed from the caller and not freed here.
  const UInt8 *bytes = nullptr;
  // Used for memory streams, where offset stays within length; a file's position is kept by its
  // descriptor.
  size_t length = 0, offset = 0;
  int fd = -1;
  CFStreamStatus status = kCFStreamStatusNotOpen;
  int error = 0;  // errno of the failure
};

CFTypeID CFReadStreamGetTypeID(void) {
  // The static is initialized once, even with several threads calling, so the class is registered
  // a single time.
  static const CFTypeID type = CFRuntimeRegisterClass("CFReadStream");
  return type;
}

CFReadStreamRef CFReadStreamCreateWithFile(CFAllocatorRef, CFURLRef fileURL) {
  UInt8 path[PATH_MAX];
  if (!fileURL || !CFURLGetFileSystemRepresentation(fileURL, true, path, sizeof path)) return nullptr;
  auto *stream = new CFReadStream;
  stream->path = reinterpret_cast<const char *>(path);
  return stream;
}

CFReadStreamRef CFReadStreamCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex length,
                                                  CFAllocatorRef) {
  // NULL bytes are accepted with length 0, giving an empty stream.
  if (length < 0 || (!bytes && length)) return nullptr;
  auto *stream = new CFReadStream;
  stream->bytes = bytes;
  stream->length = static_cast<size_t>(length);
  return stream;
}

Boolean CFReadStreamOpen(CFReadStreamRef stream) {
  // A stream opens once: after a close, or a failed open, the status is no longer NotOpen and this
  // answers false.
  if (!stream || stream->status != kCFStreamStatusNotOpen) return false;
  if (!stream->path.empty()) {
    stream->fd = open(stream->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stream->fd < 0) {
      stream->error = errno;
      stream->status = kCFStreamStatusError;
      return false;
    }
  }
  stream->status = kCFStreamStatusOpen;
  return true;
}

CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8 *buffer, CFIndex bufferLength) {
  if (!stream || bufferLength < 0 || (!buffer && bufferLength)) return -1;
  if (stream->status == kCFStreamStatusAtEnd) return 0;
  if (stream->status != kCFStreamStatusOpen) return -1;
  const auto wanted = static_cast<size_t>(bufferLength);
  size_t got = 0;
  if (stream->fd < 0) {
    // With length 10, offset 8 and 4 bytes wanted, got is 2; the next call gets 0 and the stream
    // is at its end.
    got = std::min(wanted, stream->length - stream->offset);
    if (got) std::memcpy(buffer, stream->bytes + stream->offset, got);
    stream->offset += got;
  } else {
    ssize_t n;
    // A signal can interrupt read before any byte arrives; that is no failure, so the call is
    // repeated.
    do n = read(stream->fd, buffer, wanted);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      stream->error = errno;
      stream->status = kCFStreamStatusError;
      return -1;
    }
    got = static_cast<size_t>(n);
  }
  // A request for zero bytes also gets 0, so wanted is tested to keep it from marking the end.
  if (got == 0 && wanted) stream->status = kCFStreamStatusAtEnd;
  return static_cast<CFIndex>(got);
}

void CFReadStreamClose(CFReadStreamRef stream) {
  if (!stream) return;
  if (stream->fd >= 0) close(stream->fd);
  stream->fd = -1;
  // The error status survives the close, so CFReadStreamCopyError can still report the failure.
  if (stream->status != kCFStreamStatusError) stream->status = kCFStreamStatusClosed;
}

CFStreamStatus CFReadStreamGetStatus(CFReadStreamRef stream) {
  return stream ? stream->status : kCFStreamStatusError;
}

CFErrorRef CFReadStreamCopyError(CFReadStreamRef stream) {
  if (!stream || stream->status != kCFStreamStatusError) return nullptr;
  return CFErrorCreate(nullptr, kCFErrorDomainPOSIX, stream->error, nullptr);
}

bool cfprivate::ReadStreamPosition(CFReadStreamRef stream, uint64_t &position) {
  if (!stream || (stream->status != kCFStreamStatusOpen && stream->status != kCFStreamStatusAtEnd)) return false;
  if (stream->fd < 0) {
    position = stream->offset;
    return true;
  }
  // Moving by 0 from the current place just reports it. It fails on descriptors that cannot seek,
  // such as pipes.
  const off_t at = lseek(stream->fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<uint64_t>(at);
  return true;
}

bool cfprivate::ReadStreamSeek(CFReadStreamRef stream, uint64_t position) {
  if (!stream || (stream->status != kCFStreamStatusOpen && stream->status != kCFStreamStatusAtEnd)) return false;
  if (stream->fd < 0) {
    // The position just past the last byte is allowed; the next read there finds the end.
    if (position > stream->length) return false;
    stream->offset = static_cast<size_t>(position);
  } else if (lseek(stream->fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    return false;
  }
  // Clears AtEnd, since CFReadStreamRead would otherwise go on answering 0 after a seek back.
  stream->status = kCFStreamStatusOpen;
  return true;
}
