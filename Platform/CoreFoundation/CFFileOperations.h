// The file work of the whole system, one way each: looking at an entry,
// listing a folder, making folders and files, copying a file's data,
// renaming without replacing, and removing an entry only while it is what
// the caller looked at. Work inside a folder goes through the folder's
// descriptor, never through a link.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A descriptor closed with its owner.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Opens the folder at the path for listing and for work inside it (links
// on the way followed); -1 with errno when it cannot be.
int CFFileOpenFolder(const std::string &path);
// Opens the entry of that name in the opened folder for reading, never
// through a link (ELOOP) and without waiting, so that a FIFO cannot hold the
// caller: with `isFolder` only a folder (ENOTDIR for anything else). Its
// status goes to `status`. Answers the descriptor, or -1 with errno. Look at
// the entry's status first where it may be a device: opening one may do
// what the device does when opened.
int CFFileOpenEntry(int folder, const std::string &name, bool isFolder, struct stat &status);
// Opens the file at the path for appending, made with the mode when missing
// (links on the way followed); -1 with errno when it cannot be.
int CFFileOpenForAppending(const std::string &path, mode_t mode);

// The status of what the path names, links followed: 0, or an errno value.
int CFFileGetStatus(const std::string &path, struct stat &status);
// The status of the entry itself, a symbolic link's own: 0, or an errno value.
int CFFileGetLinkStatus(const std::string &path, struct stat &status);
// The same for the entry of that name in an opened folder.
int CFFileGetEntryStatus(int folder, const std::string &name, struct stat &status);
// Whether anything has the path's name, a symbolic link included, even one
// that leads nowhere.
bool CFFileEntryExists(const std::string &path);

// The size and the times of what the path names (links followed), times in
// seconds since 1970; created is the birth time where the file system keeps
// one, else the modification time.
struct CFFileDates {
  long long size = 0;
  double modified = 0;
  double created = 0;
};
// 0, or an errno value.
int CFFileGetDates(const std::string &path, CFFileDates &dates);

// The absolute path of what the path names, every link on the way resolved;
// empty when nothing is there or it cannot be resolved.
std::string CFFileResolvedPath(const std::string &path);

// Whether two statuses are of one file.
bool CFFileSameFile(const struct stat &a, const struct stat &b);
// Whether a status is of the same file as an earlier one, of the same kind,
// size, modification and change time: nothing wrote it since, even a writer
// that put its times back.
bool CFFileUnchanged(const struct stat &now, const struct stat &then);

// The names in an opened folder but "." and "..", each given in turn until
// `each` answers false; the descriptor stays open and is not moved. Answers
// false, with errno, when the folder cannot be listed, also part way.
bool CFFileForEachEntry(int folder, const std::function<bool(const std::string &name)> &each);
// Every name, or none when the folder cannot be listed.
std::vector<std::string> CFFileFolderEntries(int folder);
// The same as CFFileForEachEntry with whether each entry is a folder (a
// link to one is not), as the listing tells it where the file system says,
// else as its status does.
bool CFFileForEachEntryWithKind(int folder, const std::function<bool(const std::string &name, bool isFolder)> &each);

// Makes the folder at the path and every missing folder above it with the
// mode (an existing one is left as it is). Answers 0 once a folder is there,
// else an errno value (EEXIST when something else has its name, ENOTDIR
// when something else stands on the way).
int CFFileMakeFolders(const std::string &path, mode_t mode);
// Makes a new folder of that name in the opened folder and opens it (never
// through a link put there meanwhile): 0, or an errno value (EEXIST when
// something has the name).
int CFFileMakeFolder(int parent, const std::string &name, mode_t mode, FileDescriptor &made);
// The same for a new file, opened for writing.
int CFFileMakeFile(int parent, const std::string &name, mode_t mode, FileDescriptor &made);
// Gives the opened file or folder the permissions: 0, or an errno value.
int CFFileSetMode(int fd, mode_t mode);

// Gives the entry `from` of one opened folder the name `to` in another,
// unless something has that name: 0, or an errno value (EEXIST when the
// name is taken). Where the file system cannot refuse in the rename itself,
// the name is looked at just before.
int CFFileRenameNoReplace(int fromFolder, const std::string &from, int toFolder, const std::string &to);

// Copies what is left to read of `from` to `to` in pieces of at most
// `piece` bytes, within the kernel where the file systems allow. `goOn` is
// asked before the first piece (with 0) and after each (with its length)
// whether the copy goes on. Answers 0 at the end of the data, ECANCELED when
// told to stop, or the error of a read or a write.
int CFFileCopyData(int from, int to, size_t piece, const std::function<bool(size_t copied)> &goOn);

// Removes the entry of that name in the opened folder while it is still
// what `expected` describes: a file or a link unchanged since
// (CFFileUnchanged), or that same folder, empty. Never what a link leads
// to. Answers whether it went (or was gone already).
bool CFFileRemoveEntry(int folder, const std::string &name, const struct stat &expected);
