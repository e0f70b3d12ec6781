// What the programs leave behind when they are ended in the middle of making
// something (a write's temporary file, an install's staging folder, the
// folder of a line to a peer), and its removal. A clean-up may remove only
// what it can prove a program of ours made: such an entry has a name no user
// or common tool gives (a word of ours in it, not the bare ".name.XXXXXX" of
// temporary-file makers), and a mark of ownership written into it when it was
// made; nothing is removed through a link, nothing of another user, nothing
// that a maker still holds.
#pragma once

#include <CoreFoundation/CFFileOperations.h>

#include <sys/stat.h>

#include <functional>
#include <string>

// The name of something being made for `name`: "." + name (its beginning
// when it is too long, cut between two characters) + "." + word + "-", to
// which a maker adds `kCFFileLeftoverRandomLength` random letters and digits.
std::string CFFileLeftoverPrefix(const std::string &name, const char *word);
inline constexpr size_t kCFFileLeftoverRandomLength = 8;
// Whether `entry` is a name made from `prefix` as above.
bool CFFileHasLeftoverName(const std::string &entry, const std::string &prefix);
// Whether `entry` is a name made as above for any name with that word.
bool CFFileHasLeftoverShape(const std::string &entry, const char *word);
// A name made from `prefix`, with new random characters.
std::string CFFileNewLeftoverName(const std::string &prefix);

// The mark of ownership: written into the file or folder (an extended
// attribute holding the name it was made under) while it is being made, and
// taken off once it is done and in its final place. Answers whether the mark
// was written: a file system without user attributes keeps none, and what
// is made there is never removed by a clean-up.
bool CFFileMarkAsBeingMade(int fd, const std::string &name);
void CFFileUnmarkAsBeingMade(int fd);
// Whether the opened file or folder bears the mark written for `name`.
bool CFFileMarkedAsBeingMade(int fd, const std::string &name);
// Makes a new file (or, with `folder`, a folder) in the opened folder under
// a new name made from `prefix`, exclusively (whatever has a name tried is
// never opened), held with an exclusive lock and marked. Answers its
// descriptor (a file's open for writing) and its name, or -1 with errno.
int CFFileMakeBeingMade(int parent, const std::string &prefix, bool folder, std::string &name);
// The extended attribute that holds the mark, which a copy of a file's
// attributes leaves out.
extern const char *const kCFFileBeingMadeAttribute;

// What a clean-up looks for: the shape of its names and, beyond the name, the
// proof that an entry is one of ours that nobody makes any more, given the
// entry opened (never through a link) and its status.
struct CFFileLeftoverKind {
  bool folder = false;  // a folder, removed with what is inside it; else a regular file
  std::function<bool(const std::string &name)> named;
  std::function<bool(int fd, const struct stat &status, const std::string &name)> proven;
};

// The usual proof: the mark written for its name.
bool CFFileProvenByMark(int fd, const struct stat &status, const std::string &name);

// Removes the folder of that name in the opened folder, with everything
// inside it, through descriptors: links inside are removed, never followed,
// and a mount (of another file system or a bind mount of the same one) is
// never entered, inside the folder or at its name. Answers whether it went.
// For a maker's own folder that it gives up; a clean-up uses the next.
bool CFFileRemoveFolderTree(int parent, const std::string &name);

// Removes from the opened folder the entries of the kind that are this
// user's own, of the kind's type (not links), that no maker holds (an
// exclusive lock is to be had) and that are proven; a folder goes with what
// is inside it, through descriptors, never following a link or entering a
// mount, as above. Answers how many went.
int CFFileRemoveLeftovers(int folder, const CFFileLeftoverKind &kind);
