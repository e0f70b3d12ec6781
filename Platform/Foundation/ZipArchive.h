// Writing zip archives: files, folders with everything in them, and symbolic
// links inside folders (kept as links), under entry names relative to the
// archive's root. The archive appears at its path only when it is complete:
// it is written to a temporary file beside it (named after it) and renamed
// into place at the end; a stopped or failed archive leaves nothing behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ziparchive {

// One item of the archive: the path of a file, folder or link on disk, and
// the entry name it gets (a folder's contents go below "name/").
struct Item {
  std::string path;
  std::string name;
};

enum class Result { Written, Stopped, Failed };

struct Progress {
  // Called on the writing thread with the part done, 0 to 1; may be empty.
  std::function<void(double)> progress;
  // Asked on the writing thread; true stops the archive. May be empty.
  std::function<bool()> stop;
};

// Writes the items into a new archive at the path, which must not exist.
// Folders are followed; links inside them are stored as links; other kinds
// of files (pipes, devices, sockets) are left out. The item itself is taken
// as it is found through links. On failure `error` says why.
Result Write(const std::string &archive, const std::vector<Item> &items, const Progress &progress,
             std::string *error);

}  // namespace ziparchive
