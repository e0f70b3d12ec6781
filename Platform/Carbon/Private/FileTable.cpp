#include <Carbon/Private/FileTable.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

namespace carbon {

namespace {

constexpr UInt32 kRefMagic = 0x56526566;  // "VRef"

struct Entry {
  ItemIdentity identity;
  std::string path;
};

struct Table {
  std::mutex lock;
  std::vector<Entry> entries;
  std::map<std::tuple<UInt64, UInt64, SInt64, UInt32>, UInt32> byIdentity;
  // Tells our references from stray bytes and from another process's.
  UInt64 session = std::random_device{}() | (UInt64(std::random_device{}()) << 32) | 1;
};

Table &TheTable() {
  static Table *table = new Table;  // lives as long as the process; references may be used at exit
  return *table;
}

std::tuple<UInt64, UInt64, SInt64, UInt32> Key(const ItemIdentity &id) {
  return {id.device, id.inode, id.birthSeconds, id.birthNanoseconds};
}

struct RefBytes {
  UInt32 magic;
  UInt32 index;
  UInt64 session;
};
static_assert(sizeof(RefBytes) <= sizeof(FSRef));

void FillRef(FSRef *ref, UInt32 index) {
  std::memset(ref, 0, sizeof(FSRef));
  RefBytes bytes{kRefMagic, index, TheTable().session};
  std::memcpy(ref->hidden, &bytes, sizeof bytes);
}

// The table index of a reference, 0 when it is not one of ours.
UInt32 IndexOf(const FSRef *ref) {
  if (!ref) return 0;
  RefBytes bytes;
  std::memcpy(&bytes, ref->hidden, sizeof bytes);
  if (bytes.magic != kRefMagic || bytes.session != TheTable().session) return 0;
  return bytes.index;
}

}

bool StatPath(const std::string &path, struct statx &st) {
  return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
               STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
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

OSErr MakeRef(const std::string &path, FSRef *ref) {
  if (ref) std::memset(ref, 0, sizeof(FSRef));
  const std::string normal = NormalisePath(path);
  struct statx st;
  if (!StatPath(normal, st)) return ErrnoToOSErr(errno);
  const ItemIdentity id = IdentityOf(st);
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  UInt32 index;
  auto found = table.byIdentity.find(Key(id));
  if (found != table.byIdentity.end()) {
    index = found->second;
    table.entries[index - 1].path = normal;  // it may have moved behind our back
  } else {
    table.entries.push_back({id, normal});
    index = UInt32(table.entries.size());
    table.byIdentity[Key(id)] = index;
  }
  if (ref) FillRef(ref, index);
  return noErr;
}

bool IsZeroRef(const FSRef *ref) {
  if (!ref) return true;
  for (UInt8 byte : ref->hidden)
    if (byte) return false;
  return true;
}

OSErr ResolveRef(const FSRef *ref, std::string &path, struct statx &st) {
  const UInt32 index = IndexOf(ref);
  if (index == 0) return IsZeroRef(ref) ? fnfErr : paramErr;
  Table &table = TheTable();
  ItemIdentity expected;
  {
    std::lock_guard guard(table.lock);
    if (index > table.entries.size()) return paramErr;
    expected = table.entries[index - 1].identity;
    path = table.entries[index - 1].path;
  }
  if (!StatPath(path, st) || !(IdentityOf(st) == expected)) return fnfErr;
  return noErr;
}

OSErr ResolveRef(const FSRef *ref, std::string &path) {
  struct statx st;
  return ResolveRef(ref, path, st);
}

bool RefIdentity(const FSRef *ref, ItemIdentity &identity) {
  const UInt32 index = IndexOf(ref);
  if (index == 0) return false;
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  if (index > table.entries.size()) return false;
  identity = table.entries[index - 1].identity;
  return true;
}

void NoteMoved(const std::string &from, const std::string &to) {
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  const std::string prefix = from + "/";
  for (Entry &entry : table.entries) {
    if (entry.path == from)
      entry.path = to;
    else if (entry.path.compare(0, prefix.size(), prefix) == 0)
      entry.path = to + entry.path.substr(from.size());
    else
      continue;
    // A move across volumes copies: the item at the new path has a new identity.
    struct statx st;
    if (StatPath(entry.path, st)) {
      const ItemIdentity now = IdentityOf(st);
      if (!(now == entry.identity) && !table.byIdentity.count(Key(now))) {
        const UInt32 index = UInt32(&entry - table.entries.data()) + 1;
        table.byIdentity.erase(Key(entry.identity));
        entry.identity = now;
        table.byIdentity[Key(now)] = index;
      }
    }
  }
}

void NoteReplaced(const std::string &path) {
  struct statx st;
  if (!StatPath(path, st)) return;
  const ItemIdentity now = IdentityOf(st);
  Table &table = TheTable();
  std::lock_guard guard(table.lock);
  for (size_t i = 0; i < table.entries.size(); ++i) {
    Entry &entry = table.entries[i];
    if (entry.path != path || entry.identity == now) continue;
    table.byIdentity.erase(Key(entry.identity));
    entry.identity = now;
    table.byIdentity[Key(now)] = UInt32(i + 1);
  }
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

}
