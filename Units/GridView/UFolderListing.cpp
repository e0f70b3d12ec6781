#include "UFolderListing.h"

#include <CoreFoundation/CFSet.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <LaunchServices/LSInfo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "UFolderViewer.h"

namespace FolderListing {

namespace {

std::string Parent(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Joined(const std::string &folder, const std::string &name) {
  const bool slash = folder.empty() || folder.back() != '/';
  std::string path;
  path.reserve(folder.size() + (slash ? 1 : 0) + name.size());
  path.append(folder);
  if (slash) path.push_back('/');
  path.append(name);
  return path;
}

// The invisibility rule, each folder's ".hidden" list read once. The paths
// come mostly folder by folder: the last folder's list is at hand.
class Visibility {
 public:
  ~Visibility() {
    for (auto &[folder, names] : lists_) CFRelease(names);
  }
  bool IsVisible(const std::string &path) {
    const size_t slash = path.rfind('/');
    const size_t folderLength = slash == std::string::npos ? 0 : slash;
    if (!last_ || last_->first.size() != folderLength || path.compare(0, folderLength, last_->first) != 0) {
      const std::string folder = Parent(path);
      auto found = lists_.find(folder);
      if (found == lists_.end()) {
        CFStringRef text = CFStringCreateWithFileSystemRepresentation(nullptr, folder.c_str());
        found = lists_.emplace(folder, LSCopyListedHiddenNames(text)).first;
        if (text) CFRelease(text);
      }
      last_ = &*found;
    }
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    return !LSIsFileSystemNameInvisible(path.data() + leaf, path.size() - leaf, last_->second);
  }

 private:
  std::map<std::string, CFSetRef> lists_;
  const std::pair<const std::string, CFSetRef> *last_ = nullptr;
};

// The category title of a kind: the kind in the plural.
std::string CategoryTitle(NSString *path) {
  NSString *kind = NSStringPathUtilities::fileKind(path);
  std::string title = kind ? kind->UTF8String() : "";
  if (title.empty() || title.back() != 's') title += 's';
  return title;
}

// The text folded into out: plain ASCII, as most names are, byte by byte in
// place of a copy.
void FoldInto(const char *text, size_t length, std::string &out) {
  const char *end = text + length;
  if (std::all_of(text, end, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(text, length);
    for (char &c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return;
  }
  const std::string bytes(text, length);
  CFStringRef shown = CFStringCreateWithFileSystemRepresentation(nullptr, bytes.c_str());
  if (!shown) {
    out = bytes;
    return;
  }
  CFMutableStringRef folded = CFStringCreateMutableCopy(nullptr, 0, shown);
  CFRelease(shown);
  CFStringLowercase(folded, nullptr);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(folded), kCFStringEncodingUTF8) + 1;
  out.resize(size_t(size));
  if (CFStringGetCString(folded, out.data(), size, kCFStringEncodingUTF8))
    out.resize(std::char_traits<char>::length(out.c_str()));
  else
    out = bytes;
  CFRelease(folded);
}

// The name's sort key: the name without its extension, folded. The
// extension as paths have it: after the last dot, unless that dot starts
// or ends the name.
void NameSortKeyInto(const char *name, size_t length, std::string &out) {
  const char *dot = length ? static_cast<const char *>(memrchr(name, '.', length)) : nullptr;
  const bool extension = dot && dot != name && dot + 1 != name + length;
  FoldInto(name, extension ? size_t(dot - name) : length, out);
}

// Orders the entries (indices into paths) by the method's key, each key
// read once; equal keys keep their order.
void Sort(std::vector<size_t> &order, const std::vector<std::string> &paths, int32_t method, Result &result,
          const std::atomic<bool> *cancelled) {
  auto stop = [cancelled] { return cancelled && cancelled->load(); };
  if (method == 0) {
    std::vector<std::string> keys(paths.size());
    for (size_t i : order) {
      const std::string &path = paths[i];
      const size_t slash = path.rfind('/');
      const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
      NameSortKeyInto(path.data() + leaf, path.size() - leaf, keys[i]);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    return;
  }
  if (method == 1) {
    // Kinds in their literal order, then the categories in the order their
    // first entries came, each in name order.
    std::vector<std::string> kinds(paths.size()), titles(paths.size());
    for (size_t i : order) {
      if (stop()) return;
      NSAutoreleasePool pool;
      NSString *path = NSFileSystemPathString(paths[i]);
      NSString *kind = NSStringPathUtilities::fileKind(path);
      kinds[i] = kind ? kind->UTF8String() : "";
      titles[i] = CategoryTitle(path);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return kinds[a] < kinds[b]; });
    std::map<std::string, size_t> rank;
    for (size_t i : order) {
      if (rank.emplace(titles[i], rank.size()).second) result.categories.emplace_back(titles[i], 0);
      ++result.categories[rank[titles[i]]].second;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const size_t ra = rank[titles[a]], rb = rank[titles[b]];
      return ra != rb ? ra < rb : NSFileSystemPathLastComponent(paths[a]) < NSFileSystemPathLastComponent(paths[b]);
    });
    return;
  }
  double (*key)(NSString *) = nullptr;
  switch (method) {
    case 2: key = FolderViewerKeys::CreationDate; break;
    case 3: key = FolderViewerKeys::ModificationDate; break;
    case 4: key = FolderViewerKeys::Size; break;
    case 5: key = FolderViewerKeys::DateAdded; break;
    default: return;
  }
  std::vector<double> keys(paths.size());
  for (size_t i : order) {
    if (stop()) return;
    NSAutoreleasePool pool;
    keys[i] = key(NSFileSystemPathString(paths[i]));
  }
  // Newest or largest first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] > keys[b]; });
}

}  // namespace

PathStrings::~PathStrings() {
  for (NSString *path : strings_) path->release();
}

void PathStrings::Add(NSString *path) {
  if (!path) return;
  path->retain();
  strings_.push_back(path);
}


std::string FoldedText(const std::string &text) {
  std::string folded;
  FoldInto(text.data(), text.size(), folded);
  return folded;
}

std::string NameSortKey(const std::string &name) {
  std::string key;
  NameSortKeyInto(name.data(), name.size(), key);
  return key;
}

Result List(const Request &request, const std::atomic<bool> *cancelled) {
  NSAutoreleasePool pool;
  Result result;
  std::vector<std::string> paths;
  if (request.paths) {
    paths = *request.paths;
  } else if (request.pathStrings) {
    const std::vector<NSString *> &strings = request.pathStrings->Strings();
    paths.reserve(strings.size());
    for (size_t i = 0; i < strings.size();) {
      NSAutoreleasePool batch;
      for (const size_t end = std::min(strings.size(), i + 1024); i < end; ++i)
        paths.emplace_back(strings[i]->fileSystemRepresentation());
    }
  } else {
    std::vector<std::string> names;
    if ((result.error = NSFileManagerFolderNames(request.folder, names)) != 0) return result;
    // The system lists in no useful order: names in byte order first.
    std::sort(names.begin(), names.end());
    paths.reserve(names.size());
    // Each name goes as its path comes, so that the keys made next take its
    // memory again instead of new pages.
    for (std::string &name : names) {
      paths.push_back(Joined(request.folder, name));
      std::string().swap(name);
    }
    std::vector<std::string>().swap(names);
  }
  result.listed = true;
  Visibility visibility;
  std::vector<size_t> order;
  order.reserve(paths.size());
  const std::vector<bool> found =
      request.reportMissing ? NSFileManagerExistAtFileSystemPaths(paths) : std::vector<bool>();
  for (size_t i = 0; i < paths.size(); ++i) {
    if (request.reportMissing) {
      if (!found[i]) {
        result.missing.push_back(uint32_t(i));
        continue;
      }
    }
    if (visibility.IsVisible(paths[i])) order.push_back(i);
  }
  if (cancelled && *cancelled) return Result{};
  Sort(order, paths, request.sortMethod, result, cancelled);
  if (cancelled && *cancelled) return Result{};
  result.total = order.size();
  if (order.size() > request.limit) order.resize(request.limit);
  result.entries.reserve(order.size());
  for (size_t i : order) {
    Entry entry;
    entry.source = uint32_t(i);
    if (request.folderFlags) {
      NSAutoreleasePool each;
      entry.folder = NSStringFileObjectUtilities::isFolder(NSFileSystemPathString(paths[i]));
    }
    entry.path = std::move(paths[i]);
    result.entries.push_back(std::move(entry));
  }
  if (request.measured > 0) {
    std::vector<size_t> indices(result.entries.size());
    std::iota(indices.begin(), indices.end(), size_t(0));
    const size_t kept = std::min(request.measured, indices.size());
    auto leafLength = [&](size_t i) {
      const std::string &path = result.entries[i].path;
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? path.size() : path.size() - slash - 1;
    };
    auto longer = [&](size_t a, size_t b) { return leafLength(a) > leafLength(b); };
    std::partial_sort(indices.begin(), indices.begin() + ptrdiff_t(kept), indices.end(), longer);
    indices.resize(kept);
    result.longest = std::move(indices);
  }
  return result;
}

std::shared_ptr<Listing> Start(Request request, Listing::Done done) {
  auto shared = std::make_shared<const Request>(std::move(request));
  return Listing::Start([shared](const std::atomic<bool> &cancelled) { return List(*shared, &cancelled); },
                        std::move(done));
}

}  // namespace FolderListing
