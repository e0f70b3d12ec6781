// What tells whether a file has changed since it was last looked at: which
// file it is (device and inode), its size and its modification time to the
// nanosecond, and, where the caller asks, its change time (which moves with
// the file's attributes, a label or a mode, as well as with its content).
#pragma once

#include <sys/stat.h>

#include <string>

struct FileStamp {
  enum Times { kModified, kModifiedAndChanged };

  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};  // zero unless taken with kModifiedAndChanged

  // The stamp of what the path names (links followed); exists is false when
  // nothing is there or it cannot be read.
  static FileStamp Of(const std::string &path, Times times = kModified);
  // The same for a regular file as it can be read now: exists is false as
  // well when it is something else or cannot be opened for reading (opened
  // without waiting: a FIFO never holds the caller).
  static FileStamp OfReadableFile(const std::string &path, Times times = kModified);
  static FileStamp FromStat(const struct stat &info, Times times = kModified);

  bool operator==(const FileStamp &other) const;
  bool operator!=(const FileStamp &other) const { return !(*this == other); }

  // The stamp as text ("" for none), for identities kept as strings: equal
  // stamps give equal texts and different ones different texts.
  std::string Text() const;
};
