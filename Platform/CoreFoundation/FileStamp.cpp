/*
 * Takes a file's identity, size and times from the system and turns them into a value that can be
 * compared or kept as text. Both path lookups end in FromStat, and a failed lookup gives a default
 * stamp whose exists is false.
 */
#include <CoreFoundation/FileStamp.h>

#include <fcntl.h>
#include <unistd.h>

FileStamp FileStamp::Of(const std::string &path, Times times) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return FromStat(info, times);
}

FileStamp FileStamp::OfReadableFile(const std::string &path, Times times) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return {};
  struct stat info;
  // Asks the open descriptor rather than the path, so the type check and the stamp describe the
  // very file that was opened.
  const bool regular = fstat(file, &info) == 0 && S_ISREG(info.st_mode);
  close(file);
  return regular ? FromStat(info, times) : FileStamp();
}

FileStamp FileStamp::FromStat(const struct stat &info, Times times) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  // Otherwise changed stays zero, so compare only stamps taken with the same Times value.
  if (times == kModifiedAndChanged) stamp.changed = info.st_ctim;
  return stamp;
}

bool FileStamp::operator==(const FileStamp &other) const {
  return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

std::string FileStamp::Text() const {
  if (!exists) return {};
  std::string text;
  // The order is fixed, and the commas keep 1,23 apart from 12,3.
  for (long long value : {(long long)device, (long long)inode, (long long)size, (long long)modified.tv_sec,
                          (long long)modified.tv_nsec, (long long)changed.tv_sec, (long long)changed.tv_nsec}) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}
