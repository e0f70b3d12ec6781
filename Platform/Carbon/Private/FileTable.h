// The process-wide table behind FSRef: a reference carries an item's identity
// (device, inode, birth time) and an index into this table, which remembers
// the item's current path. The routines that rename, move or replace items
// update the table, so references follow them.
#pragma once

#include <Carbon/Files.h>

#include <mutex>
#include <string>
#include <sys/stat.h>

namespace carbon {

struct ItemIdentity {
  UInt64 device = 0;
  UInt64 inode = 0;
  SInt64 birthSeconds = 0;
  UInt32 birthNanoseconds = 0;
  bool operator==(const ItemIdentity &) const = default;
};

// statx of a path without following a symbolic link at the leaf; false when
// nothing is there (errno is kept).
bool StatPath(const std::string &path, struct statx &st);
// The same for a query about the item (what a reference's making and
// resolution read): while the thread holds an FSItemLooks, the item's first
// look answers the later ones.
bool LookAtPath(const std::string &path, struct statx &st);
// The item's 32 bytes of Finder information (zero when it has none), read
// once while the thread holds an FSItemLooks.
void ReadFinderInfo(const std::string &path, UInt8 info[32]);
// The thread changed items through the layer: what its looks read is gone.
void ForgetLooks();
ItemIdentity IdentityOf(const struct statx &st);

// An absolute, normalised path: relative paths are taken from the current
// folder, "." and doubled slashes are removed, ".." names the parent of what
// the path before it leads to (through symbolic links, as the kernel reads
// it), and the parent folders are resolved through symbolic links (the leaf
// is kept as it is).
std::string NormalisePath(const std::string &path);

// Makes the reference of the item at path; fnfErr when nothing is there.
OSErr MakeRef(const std::string &path, FSRef *ref);
// The current path of a reference: noErr, paramErr for a value that is not a
// reference (all zero included), fnfErr when the item is gone.
OSErr ResolveRef(const FSRef *ref, std::string &path);
OSErr ResolveRef(const FSRef *ref, std::string &path, struct statx &st);
// The identity inside a reference; false for a value that is not one.
bool RefIdentity(const FSRef *ref, ItemIdentity &identity);
bool IsZeroRef(const FSRef *ref);

// Our own rename or move of an item (a folder brings everything below along).
void NoteMoved(const std::string &from, const std::string &to);
// Held by our own move of an item (on any thread) from the moment the item
// leaves its path until NoteMoved: a reference resolved meanwhile would find
// nothing at the path the table remembers. A resolution that finds nothing
// there waits for the moves in flight and looks once more.
std::unique_lock<std::mutex> LockMoves();
// An item was replaced by a new file at the same path (atomic rewrite).
void NoteReplaced(const std::string &path);

// Errors from errno.
OSErr ErrnoToOSErr(int error);
// The errno a code stands for (the reverse of ErrnoToOSErr); EIO for others.
int OSErrToErrno(OSErr error);

// Parent folder and last component of a normalised path.
std::string ParentPath(const std::string &path);
std::string LastComponent(const std::string &path);
std::string JoinPath(const std::string &folder, const std::string &name);

}
