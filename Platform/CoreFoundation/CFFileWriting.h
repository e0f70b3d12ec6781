// Atomic file replacement, shared by every writer of the platform layer.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <cerrno>
#include <functional>
#include <string>

// What a write does when its path names a symbolic link. Every writer says
// which it wants: a link planted where a file is written must never lead the
// write to a file elsewhere.
enum CFFileLinkPolicy {
  // The new file takes the link's place; whatever the link points to stays
  // as it is. For files written into folders the program does not own (side
  // files, files made from dropped or pasted content, thumbnails, custom
  // icons) and for every write that has no owner's file to keep.
  kCFFileReplaceLink,
  // For the program's own files (archives, preferences, documents, notes
  // edited in place), which a user may keep elsewhere behind a link: a link
  // that leads to a regular file of this user (the effective user id) is
  // followed and that file is replaced, the link staying; a link to anything
  // else (a device, a FIFO, a folder, a file of another user, nothing at
  // all) is refused with kCFFileLinkRefused and left alone, and nothing is
  // written. A regular file of another user at the path itself is refused
  // too, with kCFFileOwnerRefused: replacing it would make it ours.
  kCFFileFollowLinkToOwnFile,
};

// The error of a write that its link policy refused.
constexpr int kCFFileLinkRefused = ELOOP;
// The error of a write of a program's own file that another user's file
// stands in the place of.
constexpr int kCFFileOwnerRefused = EPERM;
// Whether the write was refused by its policy (not failed by the system).
inline bool CFFileWriteRefused(int error) { return error == kCFFileLinkRefused || error == kCFFileOwnerRefused; }

// Writes the bytes to a new file in the target's folder (made unnamed, or
// exclusively under a temporary name of ours, never through a link),
// flushes it, renames it over the target and flushes the folder, so that the
// old file survives a failed write and the new one a crash after success;
// a write killed on the way leaves nothing beside the target, or, where the
// file system makes no unnamed files, a marked temporary that
// CFFileRemoveTemporaries knows for ours. The target is the path, or with
// kCFFileFollowLinkToOwnFile the user's own file a link there leads to. The
// replaced regular file's permissions and its user extended attributes
// (labels, type and creator) carry over; a new file (or one that replaces an
// entry that is no regular file) gets newFileMode, or the umask's default
// when it is negative. Answers 0 or an errno value.
int CFFileWriteAtomically(const std::string &path, const void *bytes, size_t length, CFFileLinkPolicy policy,
                          int newFileMode = -1);

// Takes the next piece of a file's content: answers 0, or an errno value.
using CFFileWriteFunction = std::function<int(const void *bytes, size_t length)>;
// The same for content made as it is written, so that a large file is never
// held whole: `produce` hands its pieces in order to the write function it
// is given and answers 0, or an errno value (its own, or the first one a
// write answered), which leaves the old file as it was.
int CFFileWriteAtomically(const std::string &path, const std::function<int(const CFFileWriteFunction &write)> &produce,
                          CFFileLinkPolicy policy, int newFileMode = -1);

// Why a write failed with the error, as the end of a warning line: what the
// policy refused, or the system's text of the error.
std::string CFFileWriteErrorText(int error);

// Removes the temporary files that writes of the file at the path left
// behind when they were killed: only those that bear the writer's name and
// its mark, of this user, that no write holds (a write under way, of this
// process or another, keeps its file); nothing else beside the file, however
// it is named. A link at the path is followed only to the user's own regular
// file, as writes follow it. Writes never look for these themselves where
// they make unnamed files (that would list the folder every time): a program
// calls this for its own files when it opens them.
void CFFileRemoveTemporaries(const std::string &path);
