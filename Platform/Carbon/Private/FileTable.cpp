#include <Carbon/Private/FileTable.h>
#include <Carbon/Testing/FileTableTesting.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <sys/xattr.h>
#include <unordered_map>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace carbon {

namespace {

constexpr UInt32 kRefMagic = 0x56526566;  // "VRef"

using IdentityKey = std::tuple<UInt64, UInt64, SInt64, UInt32>;

struct Entry {
  ItemIdentity identity;
  std::string path;  // empty: a free slot
  UInt32 generation = 1;
};

// Entries of items that are gone are dropped and their slots reused; a
// reference names its slot's generation, so it never resolves to the item
// that took the slot over. Paths are kept in order, so a folder's items
// follow it and a move touches only those.
struct Table {
  std::mutex lock;
  std::vector<Entry> entries;
  std::vector<UInt32> freeSlots;
  std::map<IdentityKey, UInt32> byIdentity;
  std::multimap<std::string, UInt32> byPath;
  size_t sweepAt = 4096;  // live entries at which the gone ones are looked for
  // Tells our references from stray bytes and from another process's.
  UInt64 session = std::random_device{}() | (UInt64(std::random_device{}()) << 32) | 1;
};

Table &TheTable() {
  static Table *table = new Table;  // lives as long as the process; references may be used at exit
  return *table;
}

IdentityKey Key(const ItemIdentity &id) { return {id.device, id.inode, id.birthSeconds, id.birthNanoseconds}; }

struct RefBytes {
  UInt32 magic;
  UInt32 index;
  UInt64 session;
  UInt32 generation;
};
static_assert(sizeof(RefBytes) <= sizeof(FSRef));

void FillRef(FSRef *ref, UInt32 index, UInt32 generation) {
  std::memset(ref, 0, sizeof(FSRef));
  RefBytes bytes{kRefMagic, index, TheTable().session, generation};
  std::memcpy(ref->hidden, &bytes, sizeof bytes);
}

// The live table index of a reference, 0 when it is not one of ours; the
// table lock is held.
UInt32 IndexOf(const Table &table, const FSRef *ref, bool &stale) {
  stale = false;
  if (!ref) return 0;
  RefBytes bytes;
  std::memcpy(&bytes, ref->hidden, sizeof bytes);
  if (bytes.magic != kRefMagic || bytes.session != table.session || bytes.index == 0 ||
      bytes.index > table.entries.size())
    return 0;
  const Entry &entry = table.entries[bytes.index - 1];
  if (entry.generation != bytes.generation || entry.path.empty()) {
    stale = true;
    return 0;
  }
  return bytes.index;
}

void IndexPath(Table &table, UInt32 index) { table.byPath.emplace(table.entries[index - 1].path, index); }

void UnindexPath(Table &table, UInt32 index) {
  auto [first, last] = table.byPath.equal_range(table.entries[index - 1].path);
  for (auto it = first; it != last; ++it)
    if (it->second == index) {
      table.byPath.erase(it);
      return;
    }
}

void SetPath(Table &table, UInt32 index, const std::string &path) {
  if (table.entries[index - 1].path == path) return;
  UnindexPath(table, index);
  table.entries[index - 1].path = path;
  IndexPath(table, index);
}

void SetIdentity(Table &table, UInt32 index, const ItemIdentity &identity) {
  Entry &entry = table.entries[index - 1];
  auto found = table.byIdentity.find(Key(entry.identity));
  if (found != table.byIdentity.end() && found->second == index) table.byIdentity.erase(found);
  entry.identity = identity;
  table.byIdentity[Key(identity)] = index;
}

void Drop(Table &table, UInt32 index) {
  Entry &entry = table.entries[index - 1];
  UnindexPath(table, index);
  auto found = table.byIdentity.find(Key(entry.identity));
  if (found != table.byIdentity.end() && found->second == index) table.byIdentity.erase(found);
  std::string().swap(entry.path);
  entry.identity = ItemIdentity{};
  ++entry.generation;
  table.freeSlots.push_back(index);
}

UInt32 Add(Table &table, const ItemIdentity &id, const std::string &path) {
  UInt32 index;
  if (!table.freeSlots.empty()) {
    index = table.freeSlots.back();
    table.freeSlots.pop_back();
  } else {
    table.entries.push_back({});
    index = UInt32(table.entries.size());
  }
  table.entries[index - 1].path = path;
  IndexPath(table, index);
  SetIdentity(table, index, id);
  return index;
}

bool StillThere(const Entry &entry);

// Once the table has doubled since the last look, the entries of items that
// are no longer where we last saw them are dropped.
void SweepIfDue(Table &table) {
  const size_t live = table.entries.size() - table.freeSlots.size();
  if (live < table.sweepAt) return;
  for (UInt32 index = 1; index <= table.entries.size(); ++index) {
    const Entry &entry = table.entries[index - 1];
    if (!entry.path.empty() && !StillThere(entry)) Drop(table, index);
  }
  table.sweepAt = std::max<size_t>(4096, 2 * (table.entries.size() - table.freeSlots.size()));
}

}

bool StatPath(const std::string &path, struct statx &st) {
  return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
               STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

namespace {

// What the thread's FSItemLooks have read, by path: items found (an item
// that was not there is looked for again) and their Finder information.
struct Looks {
  int holders = 0;
  std::unordered_map<std::string, struct statx> status;
  std::unordered_map<std::string, std::array<UInt8, 32>> finderInfo;
};
thread_local Looks tLooks;

}  // namespace

bool LookAtPath(const std::string &path, struct statx &st) {
  if (tLooks.holders == 0) return StatPath(path, st);
  if (auto found = tLooks.status.find(path); found != tLooks.status.end()) {
    st = found->second;
    return true;
  }
  if (!StatPath(path, st)) return false;
  tLooks.status.emplace(path, st);
  return true;
}

void ReadFinderInfo(const std::string &path, UInt8 info[32]) {
  if (tLooks.holders > 0)
    if (auto found = tLooks.finderInfo.find(path); found != tLooks.finderInfo.end()) {
      std::memcpy(info, found->second.data(), 32);
      return;
    }
  std::array<UInt8, 32> read{};
  if (lgetxattr(path.c_str(), kFinderInfoAttributeName, read.data(), read.size()) != ssize_t(read.size())) read.fill(0);
  std::memcpy(info, read.data(), 32);
  if (tLooks.holders > 0) tLooks.finderInfo.emplace(path, read);
}

void ForgetLooks() {
  tLooks.status.clear();
  tLooks.finderInfo.clear();
}

ItemIdentity IdentityOf(const struct statx &st) {
  ItemIdentity id;
  id.device = (UInt64(st.stx_dev_major) << 32) | st.stx_dev_minor;
  id.inode = st.stx_ino;
  if (st.stx_mask & STATX_BTIME) {
    id.birthSeconds = st.stx_btime.tv_sec;
    id.birthNanoseconds = st.stx_btime.tv_nsec;
  }
  return id;
}

std::string ParentPath(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(const std::string &path) {
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

namespace {

// The path with its links resolved, or empty when it leads nowhere.
std::string RealPath(const std::string &path) {
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string real = resolved;
  std::free(resolved);
  return real;
}

}

std::string NormalisePath(const std::string &input) {
  std::string path = input;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = JoinPath(cwd, path);
  }
  // ".." after a symbolic link means the parent of the link's target, as it
  // does to the kernel: resolve what comes before it. Where that leads
  // nowhere, the ".." stays for the system calls to refuse.
  std::string current = "/";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const std::string real = current.find("/..") == std::string::npos ? RealPath(current) : std::string();
      current = real.empty() ? JoinPath(current, "..") : ParentPath(real);
    } else {
      current = JoinPath(current, part);
    }
  }
  if (current == "/") return current;
  const std::string parent = RealPath(ParentPath(current));
  return JoinPath(parent.empty() ? ParentPath(current) : parent, LastComponent(current));
}

namespace {

bool StillThere(const Entry &entry) {
  struct statx st;
  return StatPath(entry.path, st) && IdentityOf(st) == entry.identity;
}

}

namespace {

// The reference of a path the table holds as resolved, while the item it
// named is still there: its folders are not resolved again. False when the
// path is none of the table's.
bool MakeKnownRef(const std::string &path, FSRef *ref) {
  Table &table = TheTable();
  std::vector<std::pair<UInt32, ItemIdentity>> known;
  {
    std::lock_guard guard(table.lock);
    auto [first, last] = table.byPath.equal_range(path);
    for (auto it = first; it != last; ++it) known.emplace_back(it->second, table.entries[it->second - 1].identity);
  }
  if (known.empty()) return false;
  struct statx st;
  if (!LookAtPath(path, st)) return false;
  const ItemIdentity id = IdentityOf(st);
  std::lock_guard guard(table.lock);
  for (const auto &[index, identity] : known) {
    const Entry &entry = table.entries[index - 1];
    if (identity == id && entry.identity == id && entry.path == path) {
      if (ref) FillRef(ref, index, entry.generation);
      return true;
    }
  }
  return false;
}

}  // namespace

OSErr MakeRef(const std::string &path, FSRef *ref) {
  if (ref) std::memset(ref, 0, sizeof(FSRef));
  if (!path.empty() && path[0] == '/' && MakeKnownRef(path, ref)) return noErr;
  const std::string normal = NormalisePath(path);
  struct statx st;
  if (!LookAtPath(normal, st)) return ErrnoToOSErr(errno);
  const ItemIdentity id = IdentityOf(st);
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  UInt32 index;
  auto found = table.byIdentity.find(Key(id));
  if (found != table.byIdentity.end()) {
    index = found->second;
    SetPath(table, index, normal);  // it may have moved behind our back
  } else {
    SweepIfDue(table);
    index = Add(table, id, normal);
  }
  if (ref) FillRef(ref, index, table.entries[index - 1].generation);
  return noErr;
}

size_t FileTableEntryCount() {
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  return table.entries.size() - table.freeSlots.size();
}

bool IsZeroRef(const FSRef *ref) {
  if (!ref) return true;
  for (UInt8 byte : ref->hidden)
    if (byte) return false;
  return true;
}

std::unique_lock<std::mutex> LockMoves() {
  static std::mutex *moves = new std::mutex;  // lives as long as the table
  return std::unique_lock<std::mutex>(*moves);
}

namespace {

// What the table remembers of a reference, and whether the item is still
// there: noErr, paramErr, or fnfErr.
OSErr LookUp(const FSRef *ref, std::string &path, struct statx &st) {
  Table &table = TheTable();
  ItemIdentity expected;
  {
    std::lock_guard guard(table.lock);
    bool stale = false;
    const UInt32 index = IndexOf(table, ref, stale);
    if (index == 0) return stale || IsZeroRef(ref) ? fnfErr : paramErr;
    expected = table.entries[index - 1].identity;
    path = table.entries[index - 1].path;
  }
  if (!LookAtPath(path, st) || !(IdentityOf(st) == expected)) return fnfErr;
  return noErr;
}

}  // namespace

OSErr ResolveRef(const FSRef *ref, std::string &path, struct statx &st) {
  const OSErr err = LookUp(ref, path, st);
  if (err != fnfErr) return err;
  // Another thread's move may have taken the item away and not yet noted
  // where it went.
  const std::unique_lock<std::mutex> moves = LockMoves();
  return LookUp(ref, path, st);
}

OSErr ResolveRef(const FSRef *ref, std::string &path) {
  struct statx st;
  return ResolveRef(ref, path, st);
}

bool RefIdentity(const FSRef *ref, ItemIdentity &identity) {
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  bool stale = false;
  const UInt32 index = IndexOf(table, ref, stale);
  if (index == 0) return false;
  identity = table.entries[index - 1].identity;
  return true;
}

void NoteMoved(const std::string &from, const std::string &to) {
  ForgetLooks();
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  // The item itself and everything below it: "from" and the paths that begin
  // with "from/", which sort together.
  std::vector<UInt32> moved;
  auto [first, last] = table.byPath.equal_range(from);
  for (auto it = first; it != last; ++it) moved.push_back(it->second);
  const std::string prefix = from + "/";
  for (auto it = table.byPath.lower_bound(prefix); it != table.byPath.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    moved.push_back(it->second);
  for (const UInt32 index : moved) {
    SetPath(table, index, to + table.entries[index - 1].path.substr(from.size()));
    // A move across volumes copies: the item at the new path has a new identity.
    struct statx st;
    if (StatPath(table.entries[index - 1].path, st)) {
      const ItemIdentity now = IdentityOf(st);
      if (!(now == table.entries[index - 1].identity) && !table.byIdentity.count(Key(now)))
        SetIdentity(table, index, now);
    }
  }
}

void NoteReplaced(const std::string &path) {
  ForgetLooks();
  struct statx st;
  if (!StatPath(path, st)) return;
  const ItemIdentity now = IdentityOf(st);
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  auto [first, last] = table.byPath.equal_range(path);
  std::vector<UInt32> replaced;
  for (auto it = first; it != last; ++it)
    if (!(table.entries[it->second - 1].identity == now)) replaced.push_back(it->second);
  for (const UInt32 index : replaced) SetIdentity(table, index, now);
}

OSErr ErrnoToOSErr(int error) {
  switch (error) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case ENOTEMPTY: return fBsyErr;
    case EBUSY: return fBsyErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case EROFS: return wPrErr;
    case ENOSPC: return dskFulErr;
    case EDQUOT: return errFSQuotaExceeded;
    case ENAMETOOLONG: return errFSNameTooLong;
    case EXDEV: return diffVolErr;
    case ENOMEM: return memFullErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case EINVAL: return paramErr;
    case EISDIR: return afpObjectTypeErr;
    default: return ioErr;
  }
}

int OSErrToErrno(OSErr error) {
  switch (error) {
    case noErr: return 0;
    case fnfErr: return ENOENT;
    case dirNFErr: return ENOTDIR;
    case dupFNErr: return EEXIST;
    case fBsyErr: return ENOTEMPTY;
    case afpAccessDenied: return EACCES;
    case wPrErr: return EROFS;
    case dskFulErr: return ENOSPC;
    case errFSQuotaExceeded: return EDQUOT;
    case errFSNameTooLong: return ENAMETOOLONG;
    case diffVolErr: return EXDEV;
    case memFullErr: return ENOMEM;
    case tmfoErr: return EMFILE;
    case paramErr: return EINVAL;
    case afpObjectTypeErr: return EISDIR;
    case userCanceledErr: return ECANCELED;
    default: return EIO;
  }
}

}

FSItemLooks::FSItemLooks() { ++carbon::tLooks.holders; }

FSItemLooks::~FSItemLooks() {
  if (--carbon::tLooks.holders == 0) carbon::ForgetLooks();
}
