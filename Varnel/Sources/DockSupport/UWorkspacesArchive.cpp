#include "DockSupport/UWorkspacesArchive.h"
#include "DockSupport/UWorkspacesArchiveInternal.h"

#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>
#include <Foundation/Diagnostics.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "CFUtilities.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "DockSupport/UWorkspace.h"

namespace UWorkspacesArchive {

namespace {

// "<path>.damaged-20261212-194633", with "-2", "-3", ... when taken.
std::string FreeDamagedName(const std::string &path) {
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".damaged-" + stamp;
  std::string name = base;
  for (int n = 2; CFFileEntryExists(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

CFStringRef CreatePathString(const std::string &path) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()),
                                 kCFStringEncodingUTF8, false);
}

}  // namespace

std::string BackupPath(const std::string &path) { return path + kBackupSuffix; }

long long FileSize(const std::string &path) {
  struct stat info;
  return CFFileGetStatus(path, info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

namespace {

// The workspaces of the archive's root dictionary (released here).
TObjectArray *ReadRoot(CFMutableDictionaryRef root, OSStatus &error, CFIndex &dropped) {
  dropped = 0;
  error = kUnreadable;
  if (!root) return nullptr;
  TArchiver *archiver = TArchiver::CreateWithDictionary(root);
  CFRelease(root);
  const CFIndex leftOutBefore = TObjectUnit::EntriesLeftOut();
  TObject *object = TObjectUnit::AllocateFromArchive(archiver, "workspaces");
  archiver->Release();
  dropped = TObjectUnit::EntriesLeftOut() - leftOutBefore;
  auto *workspaces = dynamic_cast<TObjectArray *>(object);
  if (!workspaces) {
    if (object) object->Release();
    error = kNoWorkspaces;
    return nullptr;
  }
  // Anything else in the list would be taken for a workspace later.
  for (CFIndex i = workspaces->Count() - 1; i >= 0; --i) {
    if (dynamic_cast<TWorkspace *>(workspaces->GetObjectValue(i))) continue;
    workspaces->RemoveValueAtIndex(i);
    ++dropped;
  }
  error = workspaces->Count() > 0 ? 0 : kEmpty;
  return workspaces;
}

}  // namespace

TObjectArray *ReadData(CFDataRef data, OSStatus &error, CFIndex &dropped) {
  CFMutableDictionaryRef root = data && CFDataGetLength(data) > 0 ? TArchiverUnit::CreateDictionaryFromData(data) : nullptr;
  return ReadRoot(root, error, dropped);
}

TObjectArray *Read(const std::string &path, OSStatus &error, CFIndex &dropped, int *readError) {
  if (readError) *readError = 0;
  CFStringRef string = CreatePathString(path);
  int failure = 0;
  CFMutableDictionaryRef root =
      string && FileSize(path) > 0 ? TArchiverUnit::CreateDictionaryFromFile(string, nullptr, kLengthLimit, &failure)
                                   : nullptr;
  if (string) CFRelease(string);
  // A FIFO, a folder or an endless file is no archive; a missing
  // descriptor or a failing disk says nothing about the file.
  if (!root && failure && failure != EINVAL && failure != EFBIG && failure != ENOENT) {
    dropped = 0;
    error = kReadFailed;
    if (readError) *readError = failure;
    return nullptr;
  }
  return ReadRoot(root, error, dropped);
}

CFDataRef CreateData(TObjectArray *workspaces) {
  if (!workspaces) return nullptr;
  TArchiver *archiver = TArchiver::Create();
  workspaces->ArchiveObject(archiver, "workspaces");
  CFDataRef data = archiver->Count() > 0 ? archiver->CopyXMLData() : nullptr;
  archiver->Release();
  return data;
}

namespace {

// The archive and its backup are the user's own files, which they may keep
// elsewhere behind a link of their own; a link to anything else (a device,
// another user's file) is refused and left alone.
int WriteOwnFile(const std::string &path, CFDataRef data) {
  return CFFileWriteAtomically(path, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), kCFFileFollowLinkToOwnFile);
}

void WarnWhy(const std::string &path, int error) {
  if (error > 0) diagnostics::Warning(path + " was not written: " + CFFileWriteErrorText(error));
}

}  // namespace

OSStatus Write(const std::string &path, CFDataRef data) {
  const int error = data ? WriteOwnFile(path, data) : -2;
  if (error != 0) {
    diagnostics::Warning("There was an error saving the workspace file " + std::to_string(error));
    WarnWhy(path, error);
    return error;
  }
  if (FileSize(path) == 0) {
    diagnostics::Warning("Workspace data fork was saved with zero bytes.");
    return 0;
  }
  // The backup is replaced the same way, never removed first: a kill at any
  // moment leaves the old backup or the new one, both whole.
  if (const int backupError = WriteOwnFile(BackupPath(path), data)) {
    diagnostics::Warning("Failed to copy workspace backup.");
    WarnWhy(BackupPath(path), backupError);
  }
  return 0;
}

std::string MoveAside(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const FileDescriptor folder(CFFileOpenFolder(folderPath));
  const std::string aside = FreeDamagedName(path);
  // Never over a file that took the free name meanwhile.
  const auto name = [](const std::string &full) { return full.substr(full.rfind('/') + 1); };
  return folder && CFFileRenameNoReplace(folder.get(), name(path), folder.get(), name(aside)) == 0 ? aside
                                                                                                   : std::string();
}

bool CopyFile(const std::string &from, const std::string &to) {
  CFDataRef data = nullptr;
  if (CFFileReadRegular(from, kLengthLimit, &data) != 0) return false;
  const bool copied = WriteOwnFile(to, data) == 0;
  CFRelease(data);
  return copied;
}

std::string CopyAside(const std::string &path) {
  const std::string aside = FreeDamagedName(path);
  return CopyFile(path, aside) ? aside : std::string();
}

void RemoveTemporaries(const std::string &path) {
  CFFileRemoveTemporaries(path);
  CFFileRemoveTemporaries(BackupPath(path));
}

}  // namespace UWorkspacesArchive
