#pragma once

// Folder listings made on a worker thread for the main thread: the visible
// entries of a folder (or of paths given), in one of the folder viewer's sort
// orders with each entry's key read once, handed back by value. The main
// thread never lists, reads a file's facts or sorts; a listing it no longer
// wants is cancelled and never heard of.

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BackgroundWork.h"

namespace FolderListing {

struct Request {
  // The folder listed when no paths are given.
  std::string folder;
  // Paths to sort instead of the folder's entries; equal keys keep this
  // order. An empty one is left out (neither listed nor missing). Shared:
  // the caller may hand over what it keeps, and the worker copies nothing.
  std::shared_ptr<const std::vector<std::string>> paths;
  // The viewer's sort methods 0 (name) to 5 (date added); any other keeps
  // the listing's own order (names in byte order).
  int32_t sortMethod = -1;
  // The visible entries kept: the first in order (the total counts them all).
  size_t limit = SIZE_MAX;
  // How many of the first entries in order to hand over ahead of the rest
  // (what a screen shows), so that they show while the rest are sorted.
  size_t firstScreen = 0;
  // Whether to tell which entries are folders (a directory that is no package).
  bool folderFlags = false;
  // How many of the longest names to point out, for measuring widths.
  size_t measured = 0;
  // Whether to tell which of the paths given name nothing (they are left out).
  bool reportMissing = false;
};

struct Entry {
  std::string path;     // the path's bytes
  uint32_t source = 0;  // its index among the paths given
  bool folder = false;  // with folderFlags
};

struct Result {
  bool listed = false;  // false: the folder could not be read
  // Only the first entries in order: the whole listing follows. The total,
  // categories and longest names are already the whole's, except that with
  // reportMissing the paths found missing come with the whole, and the
  // total then counts them out.
  bool firstScreen = false;
  int error = 0;        // why not (an errno)
  std::vector<Entry> entries;
  size_t total = 0;  // the visible entries, also those past the limit
  // Sort by kind: the category titles (the kind, in the plural) in the
  // order of the entries, each with its count.
  std::vector<std::pair<std::string, size_t>> categories;
  // The entries of the longest names, longest first.
  std::vector<Entry> longest;
  // With reportMissing: the indices among the paths given of those that
  // name nothing, in order.
  std::vector<uint32_t> missing;
};

// Takes the first screen of a listing, before its whole is done.
using FirstScreen = std::function<void(Result &firstScreen)>;

// The work itself, on the calling thread; stops early (with nothing) when
// the flag is raised. With the request's firstScreen and a listing longer
// than that, firstScreen is called with the first entries first.
Result List(const Request &request, const std::atomic<bool> *cancelled = nullptr,
            const FirstScreen &firstScreen = nullptr);

// A listing on a thread of its own: done runs on the main thread with the
// result unless the listing was cancelled first (Cancel, main thread); so
// does firstScreen, before done, when the listing hands one over.
using Listing = BackgroundWork<Result>;
std::shared_ptr<Listing> Start(Request request, Listing::Done done, FirstScreen firstScreen = nullptr);

// The key of name order: the name without its extension, folded so that
// case makes no difference. Names that are no UTF-8 keep their bytes.
std::string NameSortKey(const std::string &name);
// The text folded so that case makes no difference.
std::string FoldedText(const std::string &text);

}  // namespace FolderListing
