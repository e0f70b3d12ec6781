// Atomic file replacement, shared by every writer of the platform layer.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <string>

// Writes the bytes to a temporary file beside the target, flushes it, renames
// it over the target and flushes the folder, so that the old file survives a
// failed write and the new one a crash after success. A symbolic link is
// followed (the file it points to is replaced, not the link). The replaced
// file's permissions and its user extended attributes (labels, type and
// creator) carry over; a new file gets newFileMode, or the umask's default
// when it is negative. Answers 0 or an errno value.
int CFFileWriteAtomically(const std::string &path, const void *bytes, size_t length, int newFileMode = -1);

// Removes every temporary file that writes of the file at the path left
// behind when they were killed (the writer's own name pattern, files of this
// user only), whatever their age. For start-up, when no write of the file
// can be under way.
void CFFileRemoveTemporaries(const std::string &path);
