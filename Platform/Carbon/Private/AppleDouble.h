// Resource forks in AppleDouble sidecar files: the fork of "name" lives in
// "._name" in the same folder, as entry 2 of an AppleDouble version 2 file.
// The Finder information entry (9) is kept when present and written zeroed.
// A sidecar that is a symbolic link is no sidecar: it is never read nor
// written through (a folder from elsewhere may hold one that leads to any
// file), and writing the fork replaces the link.
#pragma once

#include <Carbon/MacTypes.h>

#include <string>

namespace carbon {

bool IsSidecarName(const std::string &name);
std::string SidecarPath(const std::string &path);

// The resource fork's bytes; false when the item has no sidecar or the sidecar
// holds no resource fork (the fork is then empty).
bool ReadResourceFork(const std::string &path, std::string &bytes);
UInt64 ResourceForkLength(const std::string &path);
// Writes the fork into the sidecar (a new file renamed over the old one). A
// fork over kResourceForkSizeLimit (Resources.h) is refused with
// errFSQuotaExceeded and nothing is written.
OSErr WriteResourceFork(const std::string &path, const std::string &bytes);
// Deletes the resource fork: the sidecar goes, unless it holds Finder
// information, which stays in it. errFSForkNotFound when the item has no
// sidecar of its own (a link at the sidecar's name is left alone).
OSErr DeleteResourceFork(const std::string &path);

// Writes bytes to a new file next to path and renames it over path; the mode
// of the file it replaces is kept (mode is used for a new file). A symbolic
// link at the path is replaced, never followed: every caller writes a file
// of its own making (a sidecar, a new file, a login item's entry).
OSErr WriteFileAtomically(const std::string &path, const std::string &bytes, unsigned mode = 0644);
class TransferObserver;
// Copies everything from one open file to another, in the kernel where it can.
// With an observer the bytes go in pieces, each reported to it, and a cancel
// stops the copy between two pieces (userCanceledErr).
OSErr CopyFileData(int from, int to, TransferObserver *observer = nullptr);

}
