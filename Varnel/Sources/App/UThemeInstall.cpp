#include "App/UThemeInstall.h"

#include <CoreFoundation/CFFileLeftovers.h>
#include <CoreFoundation/CFFileOperations.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace UThemeInstall {

namespace {

// A file copied, as it was when the copy began: it leaves the bundle only
// while it is still that file, unchanged.
struct CopiedFile {
  std::string name;
  struct stat status {};
};

// A folder of the bundle that was copied, with what was copied of it.
struct CopiedFolder {
  std::string name;
  struct stat status {};
  std::vector<CopiedFile> files;
  std::vector<CopiedFolder> folders;
};

const char *KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Errors of the bundle's own entries leave that entry out; errors of the
// Themes folder end the install.
bool EntryError(int error) { return error == EACCES || error == EPERM || error == ENOENT || error == ELOOP || error == ENOTDIR; }

// Copies in pieces of this size at most, looking at the cancel flag between
// two.
constexpr size_t kCopyPiece = size_t(1) << 20;

class Copier {
 public:
  Copier(Result &result, const std::atomic<bool> &cancelled) : result_(result), cancelled_(cancelled) {}

  // Copies the folder's regular files and folders (never following a link)
  // into `to`; 0, or the error that ends the install.
  int CopyFolder(int from, int to, const std::string &inside, int depth, CopiedFolder &folder) {
    for (const std::string &name : CFFileFolderEntries(from)) {
      if (cancelled_) return ECANCELED;
      const std::string path = inside.empty() ? name : inside + "/" + name;
      struct stat status;
      if (const int error = CFFileGetEntryStatus(from, name, status)) {
        if (error == ENOENT) continue;  // gone since the folder was read
        LeaveOut(path, std::strerror(error));
        continue;
      }
      int error = 0;
      if (S_ISDIR(status.st_mode) && depth >= kDeepestFolder) {
        LeaveOut(path, "folders nested too deep");
      } else if (S_ISDIR(status.st_mode)) {
        error = CopySubfolder(from, to, name, path, depth, folder);
      } else if (S_ISREG(status.st_mode)) {
        error = CopyFile(from, to, name, path, folder);
      } else {
        LeaveOut(path, KindOf(status.st_mode));
      }
      if (error && error != ECANCELED && result_.stoppedAt.empty()) result_.stoppedAt = path;
      if (error) return error;
    }
    return 0;
  }

 private:
  void LeaveOut(const std::string &path, const char *why) { result_.leftOut.push_back(path + " (" + why + ")"); }

  int CopySubfolder(int from, int to, const std::string &name, const std::string &path, int depth,
                    CopiedFolder &parent) {
    CopiedFolder folder;
    folder.name = name;
    const FileDescriptor source(CFFileOpenEntry(from, name, true, folder.status));
    if (!source) {
      // Swapped for a link or something else since it was looked at, or
      // not to be read.
      const int error = errno;
      LeaveOut(path, error == ELOOP || error == ENOTDIR ? "a link" : std::strerror(error));
      return 0;
    }
    FileDescriptor copy;
    if (const int error = CFFileMakeFolder(to, name, 0700, copy)) return error;
    if (const int error = CopyFolder(source.get(), copy.get(), path, depth + 1, folder)) return error;
    CFFileSetMode(copy.get(), (folder.status.st_mode & 0777) | 0700);
    parent.folders.push_back(std::move(folder));
    return 0;
  }

  int CopyFile(int from, int to, const std::string &name, const std::string &path, CopiedFolder &parent) {
    // Opened without waiting and without following: a FIFO or a link swapped
    // in since is seen for what it is.
    CopiedFile file;
    file.name = name;
    const FileDescriptor source(CFFileOpenEntry(from, name, false, file.status));
    if (!source) {
      const int error = errno;
      if (!EntryError(error)) return error;
      LeaveOut(path, error == ELOOP ? "a link" : std::strerror(error));
      return 0;
    }
    if (!S_ISREG(file.status.st_mode)) {
      LeaveOut(path, KindOf(file.status.st_mode));
      return 0;
    }
    FileDescriptor copy;
    if (const int error = CFFileMakeFile(to, name, 0600, copy)) return error;
    if (const int error =
            CFFileCopyData(source.get(), copy.get(), kCopyPiece, [this](size_t) { return !cancelled_; }))
      return error;
    if (const int error = CFFileSetMode(copy.get(), (file.status.st_mode & 0777) | 0600)) return error;
    parent.files.push_back(std::move(file));
    return 0;
  }

  Result &result_;
  const std::atomic<bool> &cancelled_;
};

// Takes from the bundle's folder what was copied of it and is still as it
// was then; folders go when nothing is left in them.
void RemoveCopied(int folder, const CopiedFolder &copied) {
  for (const CopiedFile &file : copied.files) CFFileRemoveEntry(folder, file.name, file.status);
  for (const CopiedFolder &sub : copied.folders) {
    struct stat now;
    const FileDescriptor fd(CFFileOpenEntry(folder, sub.name, true, now));
    if (!fd || !CFFileSameFile(now, sub.status)) continue;
    RemoveCopied(fd.get(), sub);
    CFFileRemoveEntry(folder, sub.name, sub.status);
  }
}

// An install's copy is made beside its final place as "." + the theme's
// name + ".varnel-installing-" + random characters, held while it is made
// and marked as ours (see CFFileLeftovers.h).
constexpr const char *kStagingWord = "varnel-installing";

std::string ParentOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Result Install(const std::string &bundlePath, const std::string &destination, const std::atomic<bool> &cancelled) {
  Result result;
  const std::string source = WithoutTrailingSlashes(bundlePath);
  CopiedFolder bundle;
  // The bundle itself is taken only where it is a folder, never through a
  // link at its name.
  const FileDescriptor sourceParent(CFFileOpenFolder(ParentOf(source)));
  const FileDescriptor from(sourceParent ? CFFileOpenEntry(sourceParent.get(), NameOf(source), true, bundle.status)
                                         : -1);
  if (!from) {
    result.error = errno == ELOOP ? ENOTDIR : errno;
    result.sourceKept = true;
    return result;
  }
  // Copied beside its final place under a hidden name, so that the theme
  // appears whole or not at all.
  const FileDescriptor themes(CFFileOpenFolder(ParentOf(destination)));
  std::string staged;
  const FileDescriptor to(
      themes ? CFFileMakeBeingMade(themes.get(), CFFileLeftoverPrefix(NameOf(destination), kStagingWord), true, staged)
             : -1);
  int error = to ? 0 : errno;
  if (!error) error = Copier(result, cancelled).CopyFolder(from.get(), to.get(), "", 1, bundle);
  if (!error) CFFileSetMode(to.get(), (bundle.status.st_mode & 0777) | 0700);
  if (!error) error = CFFileRenameNoReplace(themes.get(), staged, themes.get(), NameOf(destination));
  if (!error) CFFileUnmarkAsBeingMade(to.get());
  if (error && to) CFFileRemoveFolderTree(themes.get(), staged);
  if (error) {
    result = Result{error, {}, true, result.stoppedAt};
    return result;
  }
  RemoveCopied(from.get(), bundle);
  // The bundle itself goes when nothing is left in it, and only while its
  // name still names it.
  result.sourceKept = !CFFileRemoveEntry(sourceParent.get(), NameOf(source), bundle.status);
  return result;
}

void RemoveLeftovers(const std::string &themesFolder) {
  const FileDescriptor folder(CFFileOpenFolder(themesFolder));
  if (!folder) return;
  CFFileLeftoverKind copies;
  copies.folder = true;
  copies.named = [](const std::string &name) { return CFFileHasLeftoverShape(name, kStagingWord); };
  copies.proven = CFFileProvenByMark;
  CFFileRemoveLeftovers(folder.get(), copies);
}

std::string LeftOutMessage(const std::string &themeName, const Result &result, const std::string &source) {
  constexpr size_t kNamed = 10;
  std::string message = "The theme \"" + themeName + "\" was installed without what is not a regular file or folder: ";
  for (size_t i = 0; i < result.leftOut.size() && i < kNamed; ++i) message += (i ? ", " : "") + result.leftOut[i];
  if (result.leftOut.size() > kNamed) message += " and " + std::to_string(result.leftOut.size() - kNamed) + " more";
  message += ".";
  if (result.sourceKept) message += " What was left out stays in " + source + ".";
  return message;
}

}  // namespace UThemeInstall
