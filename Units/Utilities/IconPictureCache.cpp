/*
 * Keeps the reduced versions of a picture in a file of the user's cache folder, named by a hash of
 * the picture's path. Read takes the file apart and accepts it when the stored path and file stamp
 * match the ones asked for. Write turns the reductions into bytes on the calling thread and leaves
 * them to one background worker, which also removes old files to make room. The waiting writes,
 * the worker's flag and the warnings already given are shared between threads under one lock.
 */
#include "IconPictureCache.h"

#include <Carbon/Folders.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>
#include <Foundation/Diagnostics.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>

namespace IconPictureCache {

namespace {

// Its name and version: a file of an earlier version is made again, as one
// kept for another version of the picture is.
constexpr char kMagic[8] = {'V', 'R', 'N', 'L', 'I', 'C', 'P', '2'};
// The first seven bytes of the mark name the format and the eighth its version. IsOurs compares
// just the seven, so files of other versions are pruned too.
constexpr size_t kNameLength = 7;
constexpr const char *kSuffix = ".icons";
// A file of the most reductions of the largest size, with room for the rest.
constexpr size_t kLargestFile =
    kReductionsPerPicture * size_t(kLargestSide) * size_t(kLargestSide) * 4 + (size_t(64) << 10);

// The 64-bit FNV-1a hash, used both for the file's name and for the checksum at its end.
uint64_t Fnv1a(const void *bytes, size_t length, uint64_t hash = 0xcbf29ce484222325ULL) {
  const auto *at = static_cast<const uint8_t *>(bytes);
  for (size_t i = 0; i < length; ++i) hash = (hash ^ at[i]) * 0x100000001b3ULL;
  return hash;
}

void Put(std::string &out, uint64_t value, int bytes) {
  // The lowest byte goes first, whatever the machine's order: 258 in four bytes is 2, 1, 0, 0.
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

// Reads little-endian numbers from the bytes, refusing to run past them.
struct Reader {
  // A reference, so the string has to outlive the reader.
  const std::string &bytes;
  size_t at = 0;
  bool Take(uint64_t &value, int length) {
    // Subtracting cannot wrap because the position does not pass the end. A refused read leaves
    // the value and the position unchanged.
    if (bytes.size() - at < size_t(length)) return false;
    value = 0;
    for (int i = 0; i < length; ++i) value |= uint64_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    at += size_t(length);
    return true;
  }
};

// Damage is worth a warning in Read; a file for something else is an ordinary miss.
enum class Outcome { kKept, kOther, kDamaged };

// What the file's bytes hold for the picture: its reductions, nothing for
// this version of it, or something no write of ours makes.
Outcome Parse(const std::string &bytes, const std::string &picture, const FileStamp &stamp, Kept &kept) {
  // The shortest possible file is 16 bytes: the mark and the checksum.
  if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, kNameLength) != 0) return Outcome::kDamaged;
  // The version is tested before the checksum and the fields, since another version may arrange
  // them differently.
  if (bytes[kNameLength] != kMagic[kNameLength]) return Outcome::kOther;
  const size_t body = bytes.size() - 8;
  uint64_t sum = 0;
  for (int i = 0; i < 8; ++i) sum |= uint64_t(uint8_t(bytes[body + size_t(i)])) << (8 * i);
  if (Fnv1a(bytes.data(), body) != sum) return Outcome::kDamaged;
  const std::string content = bytes.substr(0, body);
  Reader in{content, sizeof kMagic};
  uint64_t pathLength = 0;
  // The length comes from the file, so it is held against the bytes left before it is used.
  if (!in.Take(pathLength, 4) || pathLength > content.size() - in.at) return Outcome::kDamaged;
  const std::string path = content.substr(in.at, size_t(pathLength));
  in.at += size_t(pathLength);
  uint64_t device = 0, inode = 0, size = 0, modified = 0, modifiedNano = 0, changed = 0, changedNano = 0;
  uint64_t width = 0, height = 0, count = 0;
  if (!in.Take(device, 8) || !in.Take(inode, 8) || !in.Take(size, 8) || !in.Take(modified, 8) ||
      !in.Take(modifiedNano, 4) || !in.Take(changed, 8) || !in.Take(changedNano, 4) || !in.Take(width, 4) ||
      !in.Take(height, 4) || !in.Take(count, 4))
    return Outcome::kDamaged;
  FileStamp written;
  // The file has no field for this flag, so it is set here before the stamps are compared.
  written.exists = true;
  written.device = dev_t(device);
  written.inode = ino_t(inode);
  written.size = off_t(size);
  written.modified = {time_t(modified), long(modifiedNano)};
  written.changed = {time_t(changed), long(changedNano)};
  if (count > kReductionsPerPicture || width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16))
    return Outcome::kDamaged;
  Kept read;
  read.pictureWidth = int(width);
  read.pictureHeight = int(height);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t w = 0, h = 0, quality = 0;
    if (!in.Take(w, 4) || !in.Take(h, 4) || !in.Take(quality, 4)) return Outcome::kDamaged;
    // The limits are tested before the multiplication, so the product stays small enough not to
    // overflow.
    if (w == 0 || h == 0 || w > uint64_t(kLargestSide) || h > uint64_t(kLargestSide) || quality > 4)
      return Outcome::kDamaged;
    // Four bytes a pixel: a reduction of 32 by 32 takes 4,096 bytes.
    const size_t length = size_t(w * h * 4);
    if (content.size() - in.at < length) return Outcome::kDamaged;
    Reduction reduction{int(w), int(h), int(quality), {}};
    reduction.pixels.assign(content.begin() + long(in.at), content.begin() + long(in.at + length));
    in.at += length;
    read.reductions.push_back(std::move(reduction));
  }
  // Bytes left over mean that the counts and the content disagree.
  if (in.at != content.size()) return Outcome::kDamaged;
  // Another picture whose path has the same name, or another version of
  // this one: nothing is kept for it.
  if (path != picture || written != stamp) return Outcome::kOther;
  // The caller's object is changed at this point alone, so another outcome leaves it as it was.
  kept = std::move(read);
  return Outcome::kKept;
}

// The order and widths have to match what Parse takes. Between the path and the first reduction
// lie 60 bytes, so a file without reductions is 80 bytes plus the path. A change of layout needs a
// new last byte in kMagic.
std::string Serialize(const std::string &picture, const FileStamp &stamp, const Kept &kept) {
  std::string out(kMagic, sizeof kMagic);
  Put(out, picture.size(), 4);
  out += picture;
  Put(out, uint64_t(stamp.device), 8);
  Put(out, uint64_t(stamp.inode), 8);
  Put(out, uint64_t(stamp.size), 8);
  Put(out, uint64_t(stamp.modified.tv_sec), 8);
  Put(out, uint64_t(stamp.modified.tv_nsec), 4);
  Put(out, uint64_t(stamp.changed.tv_sec), 8);
  Put(out, uint64_t(stamp.changed.tv_nsec), 4);
  Put(out, uint64_t(kept.pictureWidth), 4);
  Put(out, uint64_t(kept.pictureHeight), 4);
  Put(out, kept.reductions.size(), 4);
  for (const Reduction &reduction : kept.reductions) {
    Put(out, uint64_t(reduction.width), 4);
    Put(out, uint64_t(reduction.height), 4);
    Put(out, uint64_t(reduction.quality), 4);
    // No length is written, because Parse works it out as width times height times four; the
    // pixels have to have exactly that size.
    out.append(reinterpret_cast<const char *>(reduction.pixels.data()), reduction.pixels.size());
  }
  // The sum covers everything before it, the mark included, and is computed before its own bytes
  // are appended.
  Put(out, Fnv1a(out.data(), out.size()), 8);
  return out;
}

// A name of this cache's own: 16 hexadecimal digits and the suffix.
bool IsCacheName(const std::string &name) {
  const size_t digits = 16;
  // The size is tested first, which keeps the comparison at position 16 within the name.
  if (name.size() != digits + std::strlen(kSuffix) || name.compare(digits, std::string::npos, kSuffix) != 0) return false;
  return std::all_of(name.begin(), name.begin() + long(digits),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A regular file of ours in the folder: our name, and our mark (of any
// version) at its start.
bool IsOurs(int folder, const std::string &path, const std::string &name, struct stat &info) {
  // Prune removes what passes here, so the name alone is not enough: the entry must also be a
  // regular file that belongs to this user.
  if (!IsCacheName(name) || CFFileGetEntryStatus(folder, name, info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid())
    return false;
  std::string head;
  bool whole = false;
  return CFFileReadRegularPrefix(path + "/" + name, sizeof kMagic, head, &whole) == 0 && head.size() == sizeof kMagic &&
         std::memcmp(head.data(), kMagic, kNameLength) == 0;
}

// Makes room for one more file: the oldest of ours go.
void Prune(const std::string &path) {
  const FileDescriptor folder(CFFileOpenFolder(path));
  std::vector<std::pair<struct stat, std::string>> files;
  for (const std::string &name : CFFileFolderEntries(folder.get())) {
    struct stat info;
    if (IsOurs(folder.get(), path, name, info)) files.emplace_back(info, name);
  }
  if (files.size() < kPictures) return;
  // Oldest first by time of modification, with the nanoseconds deciding within one second.
  std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
    const timespec &x = a.first.st_mtim, &y = b.first.st_mtim;
    return x.tv_sec != y.tv_sec ? x.tv_sec < y.tv_sec : x.tv_nsec < y.tv_nsec;
  });
  // Stops with one place free. If kPictures were 100 and 102 files were found, three would go and
  // 99 stay.
  for (size_t i = 0; i + kPictures <= files.size(); ++i) CFFileRemoveEntry(folder.get(), files[i].second, files[i].first);
}

// The writes waiting, the newest per picture, and one worker that writes
// them one after another while there are any.
struct Writes {
  std::mutex lock;
  std::condition_variable done;
  // Keyed by picture, so a newer write replaces one that has not started yet.
  std::map<std::string, std::string> waiting;  // picture -> the file's bytes
  // Set when a worker is started and cleared when it finds nothing waiting, both under the lock,
  // so a picture is not left waiting without a worker.
  bool writing = false;
  std::set<std::string> warned;
};

Writes &TheWrites() {
  static Writes *writes = new Writes;  // the worker may still run while the program ends
  return *writes;
}

void WriteNow(const std::string &file, const std::string &bytes) {
  const std::string folder = file.substr(0, file.rfind('/'));
  // The folders and the file are open to the user alone (0700 and 0600).
  if (CFFileMakeFolders(folder, 0700) != 0) return;
  // A new file (what has the name is replaced, a link too) makes room first.
  if (!CFFileEntryExists(file)) Prune(folder);
  CFFileRemoveTemporaries(file);
  if (const int error = CFFileWriteAtomically(file, bytes.data(), bytes.size(), kCFFileReplaceLink, 0600))
    diagnostics::WarningFormat("the icon cache file %s cannot be written (%s).", file.c_str(),
                               CFFileWriteErrorText(error).c_str());
}

void WriteWaiting() {
  Writes &writes = TheWrites();
  std::unique_lock lock(writes.lock);
  while (!writes.waiting.empty()) {
    auto next = writes.waiting.begin();
    // The name is copied and the bytes are moved out before the entry is erased, which makes the
    // iterator invalid.
    const std::string picture = next->first;
    const std::string bytes = std::move(next->second);
    writes.waiting.erase(next);
    // The lock is let go during the disk work, so that Write does not wait for it.
    lock.unlock();
    if (const std::string file = FileOf(picture, true); !file.empty()) WriteNow(file, bytes);
    lock.lock();
  }
  writes.writing = false;
  writes.done.notify_all();
}

}  // namespace

std::string Folder(bool create) {
  std::string cache;
  // An empty string stands for no cache folder, and FileOf passes it on. The flag applies to the
  // system's cache folder; the folders below it are made in WriteNow.
  if (!FSFindFolderPath(kUserDomain, kCachedDataFolderType, create, cache) || cache.empty()) return "";
  return cache + "/varnel/icon-pictures";
}

std::string FileOf(const std::string &picture, bool create) {
  const std::string folder = Folder(create);
  if (folder.empty()) return "";
  // Sixteen digits and the closing zero. Two paths with the same hash share a file, which is why
  // the full path is stored inside and compared by Parse.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(picture.data(), picture.size())));
  return folder + "/" + name + kSuffix;
}

bool Read(const std::string &picture, const FileStamp &stamp, Kept &kept) {
  const std::string file = FileOf(picture, false);
  if (file.empty()) return false;
  std::string bytes;
  const int error = CFFileReadRegularNotLink(file, kLargestFile, bytes);
  // A picture not kept yet is the normal case and gives no warning.
  if (error == ENOENT) return false;
  const Outcome outcome = error == 0 ? Parse(bytes, picture, stamp, kept) : Outcome::kDamaged;
  if (outcome == Outcome::kDamaged) {
    Writes &writes = TheWrites();
    std::lock_guard guard(writes.lock);
    // The insertion succeeds the first time, so a file is warned about once while the program
    // runs.
    if (writes.warned.insert(file).second)
      diagnostics::WarningFormat("the icon cache file %s does not read as one (%s); it is ignored and made again.",
                                 file.c_str(), error ? std::strerror(error) : "damaged");
  }
  return outcome == Outcome::kKept;
}

void Write(const std::string &picture, const FileStamp &stamp, const Kept &kept) {
  // Done before the lock is taken, so the lock is held just for the handover.
  std::string bytes = Serialize(picture, stamp, kept);
  Writes &writes = TheWrites();
  std::lock_guard guard(writes.lock);
  writes.waiting[picture] = std::move(bytes);
  // The running worker looks at the map again after each file and will find this entry.
  if (writes.writing) return;
  writes.writing = true;
  std::thread(WriteWaiting).detach();
}

void WaitForWrites() {
  Writes &writes = TheWrites();
  std::unique_lock lock(writes.lock);
  // Returns at once when no worker runs; testing the flag also guards against wakeups without
  // cause.
  writes.done.wait(lock, [&] { return !writes.writing; });
}

}  // namespace IconPictureCache
