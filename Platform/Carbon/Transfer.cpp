// Moving, copying and deleting whole items for the File Manager and the trash.
#include <Carbon/Files.h>
#include <Carbon/Private/AppleDouble.h>
#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Transfer.h>
#include <Carbon/Private/Trash.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/Diagnostics.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace carbon {

// Returns 0 or an errno. The folder is read to its end and closed before the caller sees a name,
// so callers may recurse or delete entries without disturbing the listing or piling up open
// folders.
int FolderEntries(const std::string &path, std::vector<std::string> &names) {
  names.clear();
  DIR *dir = opendir(path.c_str());
  if (!dir) return errno;
  while (struct dirent *entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
  closedir(dir);
  return 0;
}

void CopyAttributes(const std::string &from, const std::string &to) {
  std::vector<char> names(4096);
  ssize_t n = llistxattr(from.c_str(), names.data(), names.size());
  // The first buffer is enough for short lists; only a longer one costs the extra calls that ask
  // for its size and read it again.
  if (n < 0 && errno == ERANGE) {
    n = llistxattr(from.c_str(), nullptr, 0);
    if (n > 0) {
      names.resize(size_t(n));
      n = llistxattr(from.c_str(), names.data(), names.size());
    }
  }
  // The names lie end to end, each closed by a zero byte. For "user.a" and "user.bc" n is 15: the
  // loop visits 0 and 7, then stops at 15.
  for (ssize_t at = 0; n > 0 && at < n; at += ssize_t(std::strlen(names.data() + at)) + 1) {
    const char *name = names.data() + at;
    const ssize_t size = lgetxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    // The extra byte keeps the buffer from being empty for an attribute without contents: a size
    // of 0 would make lgetxattr report the length instead of reading.
    std::vector<char> value(size_t(size) + 1);
    const ssize_t got = lgetxattr(from.c_str(), name, value.data(), value.size());
    if (got >= 0) lsetxattr(to.c_str(), name, value.data(), size_t(got), 0);  // best effort
  }
}

namespace {

// made tells whether the item at to was made here (and so may be removed
// again): an item that stood there first is never this copy's to remove.
OSErr CopyNode(const std::string &from, const std::string &to, TransferObserver *observer, bool *made = nullptr) {
  if (observer && observer->Canceled()) return userCanceledErr;
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return ErrnoToOSErr(errno);
  if (observer) observer->WillCopyItem(from);
  // Taken before anything is read, since reading the original may change its access time. Each
  // branch sets the times after its other work on the copy.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    // readlink writes no closing zero, so one byte is held back for it. The spare room serves file
    // systems that report a size of 0 for a link.
    std::vector<char> target(size_t(st.st_size) + 1 + 4096);
    const ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return ErrnoToOSErr(errno);
    target[size_t(n)] = 0;
    if (symlink(target.data(), to.c_str()) != 0) return ErrnoToOSErr(errno);
    if (made) *made = true;
    utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (observer) observer->DidCopyItem();
    return noErr;
  }
  if (S_ISDIR(st.st_mode)) {
    // The folder starts open to its owner, so that entries can be made in it even when the
    // original is read-only; the real mode follows once it is filled.
    if (mkdir(to.c_str(), 0700) != 0) return ErrnoToOSErr(errno);
    if (made) *made = true;
    std::vector<std::string> names;
    if (const int failure = FolderEntries(from, names)) return ErrnoToOSErr(failure);
    // Reported before the entries are copied, so that the observer's calls for a folder and for
    // its contents do not nest.
    if (observer) observer->DidCopyItem();
    for (const std::string &name : names) {
      // made is not passed down: whoever started the copy removes the whole tree from its top.
      const OSErr err = CopyNode(JoinPath(from, name), JoinPath(to, name), observer);
      if (err != noErr) return err;
    }
    // The order matters: the attributes go on while the folder is still writable, the mode may
    // then close it, and the times come last because filling the folder changed them.
    CopyAttributes(from, to);
    chmod(to.c_str(), st.st_mode & 07777);
    utimensat(AT_FDCWD, to.c_str(), times, 0);
    return noErr;
  }
  if (!S_ISREG(st.st_mode)) return afpObjectTypeErr;  // devices, sockets and pipes are not copied
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoToOSErr(errno);
  // O_EXCL refuses a name already taken, so made is set only for a file created here. Mode 0600
  // keeps others out until the contents are complete.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const OSErr err = ErrnoToOSErr(errno);
    close(in);
    return err;
  }
  if (made) *made = true;
  OSErr err = CopyFileData(in, out, observer);
  close(in);
  if (err == noErr) {
    CopyAttributes(from, to);
    if (fchmod(out, st.st_mode & 07777) != 0) err = ErrnoToOSErr(errno);
    futimens(out, times);
  }
  // Some file systems report a failed write only on close. An earlier error is kept, as it came
  // first.
  if (close(out) != 0 && err == noErr) err = ErrnoToOSErr(errno);
  if (err == noErr && observer) observer->DidCopyItem();
  return err;
}

}

OSErr RemoveTree(const std::string &path) {
  struct stat st;
  // lstat does not follow links: a link to a folder is itself unlinked, and the folder it points
  // to keeps its contents.
  if (lstat(path.c_str(), &st) != 0) return ErrnoToOSErr(errno);
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (const int failure = FolderEntries(path, names)) return ErrnoToOSErr(failure);
    for (const std::string &name : names) {
      const OSErr err = RemoveTree(JoinPath(path, name));
      if (err != noErr) return err;
    }
    if (rmdir(path.c_str()) != 0) return ErrnoToOSErr(errno);
  } else {
    if (unlink(path.c_str()) != 0) return ErrnoToOSErr(errno);
    unlink(SidecarPath(path).c_str());
  }
  return noErr;
}

namespace {

// Renames from to to unless an item stands at to (dupFNErr).
OSErr RenameNoReplace(const std::string &from, const std::string &to) {
  return ErrnoToOSErr(CFFileRenameNoReplace(AT_FDCWD, from, AT_FDCWD, to));
}

}

OSErr CopyItem(const std::string &from, const std::string &to, TransferObserver *observer) {
  struct stat st;
  // This early look saves a useless copy. The rename at the end decides, since an item may appear
  // at the name in the meantime.
  if (lstat(to.c_str(), &st) == 0) return dupFNErr;
  // The copy grows under a hidden name beside its place and takes its name
  // only once complete: a program ended midway leaves no partial item that
  // looks whole, and an item made at the name meanwhile stays as it is.
  const std::string temp = TemporarySibling(to, "copy");
  if (temp.empty()) return dupFNErr;
  bool made = false, sidecarMade = false;
  OSErr err = CopyNode(from, temp, observer, &made);
  // The item's own sidecar is copied without an observer, so it is not reported as an item;
  // MeasureTree does not count it either. No cancel is noticed during that copy, hence the
  // question after it.
  if (err == noErr && access(SidecarPath(from).c_str(), F_OK) == 0)
    err = CopyNode(SidecarPath(from), SidecarPath(temp), nullptr, &sidecarMade);
  if (err == noErr && observer && observer->Canceled()) err = userCanceledErr;
  if (err == noErr) err = RenameNoReplace(temp, to);
  if (err != noErr) {
    if (made) RemoveTree(temp);
    // RemoveTree takes a file's sidecar along but not a folder's, so it is unlinked here as well.
    // For a file this finds nothing left.
    if (sidecarMade) unlink(SidecarPath(temp).c_str());
    return err;
  }
  // A sidecar left at the free name belonged to no item.
  if (sidecarMade) rename(SidecarPath(temp).c_str(), SidecarPath(to).c_str());
  else unlink(SidecarPath(to).c_str());
  return noErr;
}

// For "/a/b.txt" and "copy" the answer is "/a/.copy-" and eight random characters. Being in the
// same folder, it can later be renamed into place without a copy. The name is only looked up, not
// reserved, so callers must create the item with calls that refuse an existing one.
std::string TemporarySibling(const std::string &path, const char *what) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  struct stat st;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(".") + what + "-";
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::string sibling = JoinPath(ParentPath(path), name);
    // Only ENOENT proves the name free; after any other outcome another name is tried. A hundred
    // failures give an empty string, which callers must check.
    if (lstat(sibling.c_str(), &st) != 0 && errno == ENOENT) return sibling;
  }
  return std::string();
}

// Sets the old item aside, lets place put the new one at path, and brings the old one back if
// place fails. A failing place must leave nothing at path, or the old item may be unable to
// return.
OSErr ReplaceItem(const std::string &path, const std::function<OSErr()> &place) {
  const std::string aside = TemporarySibling(path, "replaced");
  if (aside.empty()) return dupFNErr;
  if (const OSErr err = RenameNoReplace(path, aside); err != noErr) return err;
  // The sidecar moves away too, or the new item would take over the old one's. The flag records
  // that it really moved, so only then is it brought back or deleted.
  const bool sidecar = rename(SidecarPath(path).c_str(), SidecarPath(aside).c_str()) == 0;
  const OSErr err = place();
  if (err != noErr) {
    rename(aside.c_str(), path.c_str());
    if (sidecar) rename(SidecarPath(aside).c_str(), SidecarPath(path).c_str());
    return err;
  }
  // The new item already stands in its place, so leftovers of the old one bring a warning and no
  // error.
  if (RemoveTree(aside) != noErr)
    diagnostics::WarningFormat("The replaced item %s could not be deleted completely.", aside.c_str());
  if (sidecar) unlink(SidecarPath(aside).c_str());
  return noErr;
}

namespace {

bool SameDevice(const struct statx &a, const struct statx &b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

bool Unchangeable(const struct statx &st) {
  // The mask names the attributes the file system reports at all; a bit counts only when it is set
  // in both fields.
  return (st.stx_attributes_mask & st.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

// Why the entry could not be deleted from its folder (an errno), or 0: the
// folder closed to the user, either of them immutable or append-only, a
// volume mounted there, or a sticky folder that keeps others' entries.
int DeleteRefusal(const std::string &folder, const struct statx &folderStat, const struct statx &entry) {
  if (Unchangeable(folderStat) || Unchangeable(entry)) return EPERM;
  if (!SameDevice(folderStat, entry)) return EBUSY;
  if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  const uid_t me = geteuid();
  // In a sticky folder owned by root, user 1000 may delete an entry of their own but not one of
  // user 1001.
  if ((folderStat.stx_mode & S_ISVTX) && me != 0 && entry.stx_uid != me && folderStat.stx_uid != me) return EPERM;
  return 0;
}

// Asks of each entry what its deletion would need, without changing anything, and stops at the
// first refusal.
OSErr CheckRemovable(const std::string &folder, const struct statx &folderStat, const std::string &path,
                     TransferObserver *observer) {
  if (observer && observer->Canceled()) return userCanceledErr;
  struct statx st;
  if (!StatPath(path, st)) return ErrnoToOSErr(errno);
  if (const int refusal = DeleteRefusal(folder, folderStat, st)) return ErrnoToOSErr(refusal);
  // Write permission on a folder is checked only through its entries, so an empty read-only folder
  // passes. One that cannot be listed is refused.
  if (!S_ISDIR(st.stx_mode)) return noErr;
  std::vector<std::string> names;
  if (const int failure = FolderEntries(path, names)) return ErrnoToOSErr(failure);
  for (const std::string &name : names) {
    // The folder's own attributes are handed down, so it is not examined again for each entry.
    const OSErr err = CheckRemovable(path, st, JoinPath(path, name), observer);
    if (err != noErr) return err;
  }
  return noErr;
}

}

OSErr CheckTreeRemovable(const std::string &path, TransferObserver *observer) {
  // Deleting the top item is a matter of its parent folder's permissions, so the check starts one
  // level up.
  const std::string folder = ParentPath(path);
  struct statx folderStat;
  if (!StatPath(folder, folderStat)) return ErrnoToOSErr(errno);
  return CheckRemovable(folder, folderStat, path, observer);
}

OSErr MoveItem(const std::string &from, const std::string &to, bool acrossVolumes, TransferObserver *observer) {
  OSErr err;
  {
    // One hold of the lock covers the rename, the sidecar and NoteMoved, so another holder sees
    // the move done or not begun. It ends with this block: a long copy between volumes runs
    // without it.
    std::unique_lock<std::mutex> moving = LockMoves();
    err = RenameNoReplace(from, to);
    if (err == noErr) {
      // The sidecar follows only after the item has moved; a refused rename leaves both where they
      // were.
      if (access(SidecarPath(from).c_str(), F_OK) == 0) rename(SidecarPath(from).c_str(), SidecarPath(to).c_str());
      NoteMoved(from, to);
      return noErr;
    }
  }
  // Only a rename refused for crossing volumes goes on to copying. Any other error, such as
  // dupFNErr for a taken name, ends the move.
  if (err != diffVolErr) return err;
  if (!acrossVolumes) return diffVolErr;
  // An original that could not be deleted once copied is refused before
  // anything is copied: a move never ends with the item in both places.
  if ((err = CheckTreeRemovable(from, observer)) != noErr) return err;
  err = CopyItem(from, to, observer);
  if (err != noErr) return err;
  // References follow the whole copy before the original starts to go, so
  // that they find an item all along.
  NoteMoved(from, to);
  return RemoveTree(from);
}

bool OnSameVolume(const std::string &from, const std::string &to) {
  struct stat source, folder;
  // The target need not exist yet, so its folder is asked for the device.
  return lstat(from.c_str(), &source) == 0 && stat(ParentPath(to).c_str(), &folder) == 0 &&
         source.st_dev == folder.st_dev;
}

// Adds to bytes and items without clearing them, so the caller starts them at 0. A folder with
// files of 100 and 50 bytes adds 3 items and 150 bytes. What cannot be read is passed over, and a
// cancel leaves partial sums.
void MeasureTree(const std::string &path, UInt64 &bytes, UInt64 &items, TransferObserver *observer) {
  if (observer && observer->Canceled()) return;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  ++items;
  if (S_ISREG(st.st_mode)) bytes += UInt64(st.st_size);
  if (!S_ISDIR(st.st_mode)) return;
  std::vector<std::string> names;
  if (FolderEntries(path, names) != 0) return;
  for (const std::string &name : names) MeasureTree(JoinPath(path, name), bytes, items, observer);
}

}
