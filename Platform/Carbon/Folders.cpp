#include <Carbon/Folders.h>
#include <Carbon/Private/AppleDouble.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Trash.h>
#include <Carbon/Private/Volumes.h>
#include <Carbon/Testing/FoldersTesting.h>
#include <CoreFoundation/CFFileLeftovers.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFPercentEscapes.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace carbon;

namespace {

std::string Home() {
  const char *home = getenv("HOME");
  return home && *home ? home : "/";
}

std::string XdgBase(const char *variable, const char *fallback) {
  const char *value = getenv(variable);
  if (value && value[0] == '/') return value;
  return JoinPath(Home(), fallback);
}

// An XDG user folder ("DESKTOP", "DOCUMENTS", ...): the environment first,
// then user-dirs.dirs, then the usual name under home.
std::string UserDir(const std::string &key, const char *fallback) {
  const std::string variable = "XDG_" + key + "_DIR";
  if (const char *value = getenv(variable.c_str()); value && value[0] == '/') return value;
  std::string text;
  CFFileReadRegular(JoinPath(XdgBase("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"), size_t(1) << 20, text);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, variable.size() + 1, variable + "=") != 0) continue;
    std::string value = line.substr(variable.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = Home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return JoinPath(Home(), fallback);
}

bool IsUserDomain(FSVolumeRefNum v) { return v == kOnSystemDisk || v == kOnAppropriateDisk || v == kUserDomain; }

// Where a folder type lives; empty when the type has none in that domain.
std::string FolderFor(FSVolumeRefNum vRefNum, OSType type) {
  const bool user = IsUserDomain(vRefNum);
  const bool local = vRefNum == kLocalDomain || vRefNum == kNetworkDomain;
  const std::string data = XdgBase("XDG_DATA_HOME", ".local/share");
  const std::string shared = local ? "/usr/local/share" : "/usr/share";
  switch (type) {
    case kDesktopFolderType: return user ? UserDir("DESKTOP", "Desktop") : "";
    case kDocumentsFolderType: return user ? UserDir("DOCUMENTS", "Documents") : "";
    case kDownloadsFolderType: return user ? UserDir("DOWNLOAD", "Downloads") : "";
    case kPictureDocumentsFolderType: return user ? UserDir("PICTURES", "Pictures") : "";
    case kMovieDocumentsFolderType: return user ? UserDir("VIDEOS", "Videos") : "";
    case kMusicDocumentsFolderType: return user ? UserDir("MUSIC", "Music") : "";
    case kPublicFolderType: return user ? UserDir("PUBLICSHARE", "Public") : "";
    case kTrashFolderType:
    case kWhereToEmptyTrashFolderType: return UserTrashFilesFolder();
    case kDomainLibraryFolderType:
    case kApplicationSupportFolderType: return user ? data : shared;
    case kPreferencesFolderType: return user ? XdgBase("XDG_CONFIG_HOME", ".config") : "/etc/xdg";
    case kCachedDataFolderType: return user ? XdgBase("XDG_CACHE_HOME", ".cache") : "/var/cache";
    case kLogsFolderType: return user ? XdgBase("XDG_STATE_HOME", ".local/state") : "/var/log";
    case kApplicationsFolderType: return JoinPath(user ? data : shared, "applications");
    case kFontsFolderType: return JoinPath(user ? data : shared, "fonts");
    case kDesktopPicturesFolderType: return JoinPath(user ? data : shared, "backgrounds");
    case kTemporaryFolderType: {
      const char *tmp = getenv("TMPDIR");
      return tmp && tmp[0] == '/' ? tmp : "/tmp";
    }
    case kCurrentUserFolderType: return user ? Home() : "";
    case kUsersFolderType: return ParentPath(NormalisePath(Home()));
    case kVolumeRootFolderType: return "/";
    case kSystemFolderType: return "/usr";
    default: return "";
  }
}

}

// ---- Trash folders at the top of volumes ----

namespace carbon {

namespace {

bool IsRealFolder(const std::string &path, struct stat &st) {
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder of the user's own: a real folder (not a link) that the user
// owns, whose "files" and "info" are real folders too (made when asked).
bool IsOwnTrash(const std::string &trash, bool create) {
  if (create) {
    mkdir(trash.c_str(), 0700);  // never follows a link that stands there
  }
  struct stat st;
  if (!IsRealFolder(trash, st) || st.st_uid != getuid()) return false;
  for (const char *part : {"files", "info"}) {
    const std::string folder = JoinPath(trash, part);
    if (create) mkdir(folder.c_str(), 0700);
    if (!IsRealFolder(folder, st)) return false;
  }
  return true;
}

// The two trash folders a volume's top may hold for the user: one inside a
// shared ".Trash", which counts only when that is a real folder with the
// sticky bit (else other users could rename or replace ours), and the user's
// own ".Trash-<uid>". Links are never followed: another user may have put one
// there that points into the user's files.
std::vector<std::string> TrashFoldersAtTop(const std::string &top, bool create, bool firstOnly) {
  std::vector<std::string> found;
  const std::string uid = std::to_string(getuid());
  const std::string shared = JoinPath(top, ".Trash");
  struct stat st;
  if (IsRealFolder(shared, st) && (st.st_mode & S_ISVTX) && IsOwnTrash(JoinPath(shared, uid), create)) {
    found.push_back(JoinPath(shared, uid));
    if (firstOnly) return found;
  }
  if (IsOwnTrash(JoinPath(top, ".Trash-" + uid), create)) found.push_back(JoinPath(top, ".Trash-" + uid));
  return found;
}

std::mutex gTopsLock;
std::optional<std::vector<std::string>> gTestTops;

// The tops of the mounted volumes, without the kernel's own file systems (and
// automount points, which a look would mount).
std::vector<std::string> VolumeTops() {
  {
    std::lock_guard guard(gTopsLock);
    if (gTestTops) return *gTestTops;
  }
  static const char *const pseudo[] = {"proc",     "sysfs",   "devtmpfs", "devpts",     "cgroup",    "cgroup2",
                                       "securityfs", "debugfs", "tracefs", "pstore",   "bpf",       "mqueue",
                                       "hugetlbfs", "configfs", "fusectl", "autofs",  "binfmt_misc", "efivarfs",
                                       "nsfs",     "rpc_pipefs", "selinuxfs"};
  std::vector<std::string> tops;
  for (const MountEntry &entry : ReadMounts()) {
    if (std::find(std::begin(pseudo), std::end(pseudo), entry.fileSystem) != std::end(pseudo)) continue;
    if (std::find(tops.begin(), tops.end(), entry.mountPoint) == tops.end()) tops.push_back(entry.mountPoint);
  }
  return tops;
}

}

std::string VolumeTrashFolder(const std::string &top, bool create) {
  std::vector<std::string> found = TrashFoldersAtTop(top, create, true);
  return found.empty() ? std::string() : found.front();
}

}

std::vector<std::string> FSCopyTrashFolderPaths() {
  std::vector<std::string> trashes;
  std::vector<std::pair<dev_t, ino_t>> seen;
  auto add = [&](const std::string &trash) {
    struct stat st;
    if (lstat(trash.c_str(), &st) != 0) return;
    const auto identity = std::make_pair(st.st_dev, st.st_ino);
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) return;  // bind mounts show one twice
    seen.push_back(identity);
    trashes.push_back(trash);
  };
  add(UserTrashFolder());
  for (const std::string &top : VolumeTops())
    for (const std::string &trash : TrashFoldersAtTop(top, false, false)) add(trash);
  return trashes;
}

bool FSEmptyTrashFolders(std::string *error) {
  bool emptied = true;
  for (const std::string &trash : FSCopyTrashFolderPaths()) {
    const FileDescriptor folder(CFFileOpenFolder(trash));
    if (!folder) continue;
    for (const char *part : {"files", "info"}) {
      struct stat status;
      const FileDescriptor inside(CFFileOpenEntry(folder.get(), part, true, status));
      if (!inside) continue;
      for (const std::string &name : CFFileFolderEntries(inside.get())) {
        struct stat entry;
        if (CFFileGetEntryStatus(inside.get(), name, entry) != 0) continue;  // gone meanwhile
        const bool removed = S_ISDIR(entry.st_mode) ? CFFileRemoveFolderTree(inside.get(), name)
                                                    : CFFileRemoveEntry(inside.get(), name, entry);
        if (!removed && emptied && error) *error = JoinPath(JoinPath(trash, part), name) + ": cannot be removed";
        emptied = emptied && removed;
      }
    }
    struct stat sizes;
    if (CFFileGetEntryStatus(folder.get(), "directorysizes", sizes) == 0 && !S_ISDIR(sizes.st_mode))
      CFFileRemoveEntry(folder.get(), "directorysizes", sizes);
  }
  return emptied;
}

void FSSetTrashVolumesForTesting(const std::vector<std::string> *tops) {
  std::lock_guard guard(gTopsLock);
  if (tops) gTestTops = *tops;
  else gTestTops.reset();
}

bool FSFindFolderPath(FSVolumeRefNum vRefNum, OSType folderType, bool createFolder, std::string &path) {
  std::string mountPoint;
  const bool onVolume = vRefNum < 0 && vRefNum > -32000;
  if (onVolume) {
    // A volume of its own: its root, or the freedesktop trash at its top.
    if (!MountPointForVolume(vRefNum, mountPoint)) return false;
    if (folderType == kVolumeRootFolderType) {
      path = mountPoint;
      return true;
    }
    std::string systemDisk;
    MountPointForVolume(kOnSystemDisk, systemDisk);
    if ((folderType == kTrashFolderType || folderType == kWhereToEmptyTrashFolderType) && mountPoint != systemDisk) {
      const std::string trash = VolumeTrashFolder(mountPoint, createFolder);
      path = JoinPath(trash.empty() ? JoinPath(mountPoint, ".Trash-" + std::to_string(getuid())) : trash, "files");
      return !trash.empty();
    }
    vRefNum = kUserDomain;
  }
  path = FolderFor(vRefNum, folderType);
  if (path.empty()) return false;
  const bool trash = folderType == kTrashFolderType || folderType == kWhereToEmptyTrashFolderType;
  if (createFolder) {
    if (CFFileMakeFolders(path, trash ? 0700 : 0755) != 0) return false;
    if (trash && CFFileMakeFolders(JoinPath(UserTrashFolder(), "info"), 0700) != 0) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef) {
  if (foundRef) std::memset(foundRef, 0, sizeof *foundRef);
  std::string path;
  if (!FSFindFolderPath(vRefNum, folderType, createFolder, path)) return fnfErr;
  return MakeRef(path, foundRef);
}

// ---- The trash ----

namespace carbon {

std::string UserTrashFolder() { return JoinPath(NormalisePath(XdgBase("XDG_DATA_HOME", ".local/share")), "Trash"); }

std::string UserTrashFilesFolder() { return JoinPath(UserTrashFolder(), "files"); }

bool IsUserTrashFilesFolder(const std::string &normalisedPath) { return normalisedPath == UserTrashFilesFolder(); }

namespace {

// The longest name an item may have in the trash: its record is the name
// with ".trashinfo" after it, and a name holds at most 255 bytes.
constexpr size_t kLongestTrashedName = 255 - sizeof(".trashinfo") + 1;

// The first bytes of the name, at most `bytes` of them, without cutting a
// UTF-8 character in two.
std::string Shortened(const std::string &name, size_t bytes) {
  if (name.size() <= bytes) return name;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string CandidateName(const std::string &name, int attempt) {
  // "photo.png" becomes "photo 2.png": the extension stays for whoever restores it.
  const auto dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot != 0 && name.size() - dot <= 32;
  const std::string stem = extension ? name.substr(0, dot) : name;
  const std::string tail = extension ? name.substr(dot) : std::string();
  const std::string suffix = attempt == 1 ? std::string() : " " + std::to_string(attempt);
  // A name too long for its record is shortened; the record keeps the whole
  // original path.
  const size_t room = kLongestTrashedName - tail.size() - suffix.size();
  return Shortened(stem, room) + suffix + tail;
}

}

namespace {

// Whether everything the copy holds is still in the original: a removal
// that failed before it deleted anything left the original whole.
bool FolderIsWhole(const std::string &original, const std::string &copy) {
  std::vector<std::string> names;
  if (FolderEntries(copy, names) != 0) return false;
  for (const std::string &name : names) {
    struct statx inOriginal, inCopy;
    if (!StatPath(JoinPath(original, name), inOriginal) || !StatPath(JoinPath(copy, name), inCopy)) return false;
    if (S_ISDIR(inCopy.stx_mode) && !FolderIsWhole(JoinPath(original, name), JoinPath(copy, name))) return false;
  }
  return true;
}

// The trash an item goes to and the path its record names: the trash of the
// item's own volume where it can have one (then the path is relative to the
// volume's top), else the user's, which takes it only by a copy when it lies
// on another volume.
struct TrashChoice {
  std::string trash;
  std::string recordedPath;
  bool copies = false;
};

TrashChoice ChooseTrash(const std::string &path, const struct statx &st) {
  TrashChoice choice{UserTrashFolder(), path, false};
  MountEntry itemMount;
  struct statx trashStat;
  CFFileMakeFolders(JoinPath(choice.trash, "files"), 0700);
  CFFileMakeFolders(JoinPath(choice.trash, "info"), 0700);
  if (!StatPath(choice.trash, trashStat) || IdentityOf(trashStat).device == IdentityOf(st).device) return choice;
  if (MountForPath(path, IdentityOf(st).device, itemMount) && itemMount.mountPoint != "/") {
    if (const std::string top = VolumeTrashFolder(itemMount.mountPoint, true); !top.empty()) {
      choice.trash = top;
      choice.recordedPath = path.substr(itemMount.mountPoint.size() + 1);
      return choice;
    }
  }
  choice.copies = true;
  return choice;
}

OSErr TrashOne(const std::string &path, const std::string &name, std::string &trashedPath, bool acrossVolumes,
               TransferObserver *observer) {
  struct statx st;
  if (!StatPath(path, st)) return ErrnoToOSErr(errno);
  // An item that cannot leave its folder (a read-only volume, a folder closed
  // to the user) is not copied into the trash on another volume first.
  if (access(ParentPath(path).c_str(), W_OK | X_OK) != 0) return ErrnoToOSErr(errno);
  const TrashChoice choice = ChooseTrash(path, st);
  if (choice.copies && !acrossVolumes) return diffVolErr;
  const std::string &trash = choice.trash, &recordedPath = choice.recordedPath;
  const std::string files = JoinPath(trash, "files"), info = JoinPath(trash, "info");
  char date[32];
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string record =
      "[Trash Info]\nPath=" + CFPercentEncode(recordedPath, CFPercentSafeSet::kFileURIPath) + "\nDeletionDate=" +
      date + "\n";
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const std::string candidate = CandidateName(name, attempt);
    const std::string infoPath = JoinPath(info, candidate + ".trashinfo");
    // The record is made first and exclusively: it reserves the name.
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return ErrnoToOSErr(errno);
    }
    // The real cause of a failed write (a full disk, say), not a plain I/O error.
    const ssize_t wrote = write(fd, record.data(), record.size());
    int failure = wrote < 0 ? errno : wrote != ssize_t(record.size()) ? ENOSPC : 0;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
      unlink(infoPath.c_str());
      return ErrnoToOSErr(failure);
    }
    const std::string trashed = JoinPath(files, candidate);
    const OSErr err = MoveItem(path, trashed, acrossVolumes, observer);
    if (err == dupFNErr) {
      unlink(infoPath.c_str());
      continue;
    }
    if (err != noErr) {
      // A copy made across volumes whose original could not go at all is
      // taken out of the trash again. A folder that lost part of its
      // contents before its removal failed keeps its whole copy in the
      // trash with the record: the caller hears where it is and why what
      // is left of the original stayed.
      struct statx left;
      const bool copied = StatPath(trashed, left);
      const bool partly = copied && StatPath(path, left) && S_ISDIR(left.stx_mode) && !FolderIsWhole(path, trashed);
      if (partly) {
        trashedPath = trashed;
        return err;
      }
      if (copied && StatPath(path, left)) RemoveTree(trashed);
      unlink(infoPath.c_str());
      return err;
    }
    trashedPath = trashed;
    return noErr;
  }
  return dupFNErr;
}

}

bool TrashCopies(const std::string &path) {
  struct statx st;
  return StatPath(path, st) && ChooseTrash(path, st).copies;
}

OSErr TrashItem(const std::string &path, std::string &trashedPath, bool acrossVolumes, TransferObserver *observer,
                const std::string &name) {
  ForgetLooks();
  trashedPath.clear();
  const std::string trashName = name.empty() ? LastComponent(path) : name;
  // A resource-fork sidecar goes to the trash as an item of its own, with its
  // own record, so that restoring both puts the fork back beside the item.
  const std::string sidecar = SidecarPath(path);
  std::string trashedSidecar;
  struct statx st;
  if (StatPath(path, st) && StatPath(sidecar, st) &&
      TrashOne(sidecar, "._" + trashName, trashedSidecar, acrossVolumes, nullptr) != noErr)
    trashedSidecar.clear();  // it goes along with the item, as before
  const OSErr err = TrashOne(path, trashName, trashedPath, acrossVolumes, observer);
  if (err != noErr && trashedPath.empty() && !trashedSidecar.empty() &&
      rename(trashedSidecar.c_str(), sidecar.c_str()) == 0) {
    const std::string trash = ParentPath(ParentPath(trashedSidecar));
    unlink(JoinPath(JoinPath(trash, "info"), LastComponent(trashedSidecar) + ".trashinfo").c_str());
  }
  return err;
}

}
