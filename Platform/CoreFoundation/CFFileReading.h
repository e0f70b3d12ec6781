// The one reader of outside files in the platform layer.
#pragma once

#include <CoreFoundation/CFData.h>

#include <string>

// Reads the whole of a regular file of at most maxLength bytes. A FIFO, a
// device, a socket or a folder is refused without reading it (and a device is
// never opened), so that a file put where a document belongs can neither
// block the caller nor feed it without end. Answers 0 and a new data object,
// or an errno value and no data: ENOENT when nothing is there, EINVAL when it
// is not a regular file, EFBIG when it holds more than maxLength bytes, else
// the error of open or read as it came (EMFILE, EIO, EACCES...). A symbolic
// link is followed.
int CFFileReadRegular(const std::string &path, size_t maxLength, CFDataRef *data);
// The same into a string (emptied on failure).
int CFFileReadRegular(const std::string &path, size_t maxLength, std::string &bytes);
// The same for a file that is to be the entry itself, never what a link
// leads to: a symbolic link at the path is refused (ELOOP), also one put
// there after the file was first looked at (it is read through the one
// descriptor that was checked).
int CFFileReadRegularNotLink(const std::string &path, size_t maxLength, std::string &bytes);
// The first bytes of a regular file, at most maxLength of them, refused as
// CFFileReadRegular refuses; whole says whether they are all of it, and
// size (when given) gets the file's size.
int CFFileReadRegularPrefix(const std::string &path, size_t maxLength, std::string &bytes, bool *whole,
                            unsigned long long *size = nullptr);

// Whether two regular files hold the same bytes, read in pieces (neither is
// held whole); false when either cannot be read, refused as CFFileReadRegular
// refuses it.
bool CFFileSameContent(const std::string &one, const std::string &other);

// The limit of readers that are not told one: far above any property list,
// strings table or archive this system writes.
constexpr size_t kCFFileReadDefaultLimit = size_t(64) << 20;
