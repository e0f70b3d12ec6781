// Atomic file replacement, shared by every writer of the platform layer.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <string>

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so that the old file survives a failed write. A symbolic link is
// followed (the file it points to is replaced, not the link). The replaced
// file's permissions and its user extended attributes (labels, type and
// creator) carry over; a new file gets newFileMode, or the umask's default
// when it is negative. Answers 0 or an errno value.
int CFFileWriteAtomically(const std::string &path, const void *bytes, size_t length, int newFileMode = -1);
