#pragma once

// The files of the workspaces archive: the archive itself and its backup,
// each written whole through a temporary file that replaces it, and reading
// that tells a damaged file from a good one, so that a damaged archive is set
// aside and its backup tried instead of either being overwritten.

#include <Carbon/MacTypes.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>

class TObjectArray;

namespace UWorkspacesArchive {

// Why an archive could not be read (logged with the warning line).
inline constexpr OSStatus kUnreadable = -1;    // no file data, or no property list with a dictionary root
inline constexpr OSStatus kNoWorkspaces = -2;  // no list of workspaces under "workspaces" (missing, another kind, or an unknown class)
inline constexpr OSStatus kEmpty = -3;         // the list holds no workspace
// The file is there but could not be read for a cause that may pass (no
// descriptor left, an I/O error, no permission): it is not damaged.
inline constexpr OSStatus kReadFailed = -4;

// The archive's file name in the data folder, and its backup's suffix.
inline constexpr const char *kFileName = "workspaces.vlworkspaces";
inline constexpr const char *kBackupSuffix = ".backup";

std::string BackupPath(const std::string &path);

// The largest archive read: some hundred thousand items, far beyond any dock.
inline constexpr size_t kLengthLimit = size_t(256) << 20;

// The workspaces of the archive file, a new array owned by the caller; nil
// and the reason when it cannot be read. Entries that are not of the kind
// their list holds (a workspace among a dock's items, a string among the
// workspaces, a class that no longer exists) are left out and counted in
// `dropped`.
// With kReadFailed, readError (when given) holds the errno value.
TObjectArray *Read(const std::string &path, OSStatus &error, CFIndex &dropped, int *readError = nullptr);

// The XML property list of the archive of the workspaces; owned by the
// caller, nil when no archive could be made.
CFDataRef CreateData(TObjectArray *workspaces);

// Replaces the archive with the data and then its backup with the same
// bytes, each through the atomic writer, so that a kill at any moment leaves
// both files whole. A link in the place of either is followed only to a
// regular file of this user; any other is refused and left alone. Writes
// the warning lines of a failed save; 0 when the archive was written
// (whatever became of the backup), else the writer's code.
OSStatus Write(const std::string &path, CFDataRef data);

// Renames the file to "<path>.damaged-<date and time>" (a free name: a
// counter follows when that exists); the new path, or empty when it could
// not be renamed. CopyAside leaves the file and writes a copy under such a name.
std::string MoveAside(const std::string &path);
std::string CopyAside(const std::string &path);

// Replaces `to` with a copy of `from` through the atomic writer, as Write
// replaces the archive.
bool CopyFile(const std::string &from, const std::string &to);

// Removes what saves of the archive and the backup killed before they
// finished left beside them.
void RemoveTemporaries(const std::string &path);

// The size of the file, -1 when there is none.
long long FileSize(const std::string &path);

}  // namespace UWorkspacesArchive
