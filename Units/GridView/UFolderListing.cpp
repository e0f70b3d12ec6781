#include "UFolderListing.h"

#include <CoreFoundation/CFSet.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <LaunchServices/LSInfo.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "UFolderViewer.h"

namespace FolderListing {

namespace {

NSString *PathString(const std::string &bytes) {
  return NSFileManager::defaultManager()->stringWithFileSystemRepresentationLength(bytes.data(), bytes.size());
}

std::string Leaf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// The invisibility rule, each folder's ".hidden" list read once.
class Visibility {
 public:
  ~Visibility() {
    for (auto &[folder, names] : lists_) CFRelease(names);
  }
  bool IsVisible(const std::string &path) {
    const std::string folder = Parent(path);
    auto found = lists_.find(folder);
    if (found == lists_.end()) {
      CFStringRef text = CFStringCreateWithFileSystemRepresentation(nullptr, folder.c_str());
      found = lists_.emplace(folder, LSCopyListedHiddenNames(text)).first;
      if (text) CFRelease(text);
    }
    CFStringRef name = CFStringCreateWithFileSystemRepresentation(nullptr, Leaf(path).c_str());
    const bool invisible = name && LSIsNameInvisible(name, found->second);
    if (name) CFRelease(name);
    return !invisible;
  }

 private:
  std::map<std::string, CFSetRef> lists_;
};

// The category title of a kind: the kind in the plural.
std::string CategoryTitle(NSString *path) {
  NSString *kind = NSStringPathUtilities::fileKind(path);
  std::string title = kind ? kind->UTF8String() : "";
  if (title.empty() || title.back() != 's') title += 's';
  return title;
}

// Orders the entries (indices into paths) by the method's key, each key
// read once; equal keys keep their order.
void Sort(std::vector<size_t> &order, const std::vector<std::string> &paths, int32_t method, Result &result,
          const std::atomic<bool> *cancelled) {
  auto stop = [cancelled] { return cancelled && cancelled->load(); };
  if (method == 0) {
    std::vector<std::string> keys(paths.size());
    for (size_t i : order) keys[i] = NameSortKey(Leaf(paths[i]));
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
      NSString *path = PathString(paths[i]);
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
      return ra != rb ? ra < rb : Leaf(paths[a]) < Leaf(paths[b]);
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
    keys[i] = key(PathString(paths[i]));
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
  // Plain ASCII, as most names are, folds byte by byte.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string folded = text;
    for (char &c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
  }
  CFStringRef shown = CFStringCreateWithFileSystemRepresentation(nullptr, text.c_str());
  if (!shown) return text;
  CFMutableStringRef folded = CFStringCreateMutableCopy(nullptr, 0, shown);
  CFRelease(shown);
  CFStringLowercase(folded, nullptr);
  std::string result;
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(folded), kCFStringEncodingUTF8) + 1;
  result.resize(size_t(size));
  if (CFStringGetCString(folded, result.data(), size, kCFStringEncodingUTF8))
    result.resize(std::char_traits<char>::length(result.c_str()));
  else
    result = text;
  CFRelease(folded);
  return result;
}

std::string NameSortKey(const std::string &name) {
  // The extension as paths have it: after the last dot, unless that dot
  // starts or ends the name.
  const size_t dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot != 0 && dot + 1 != name.size();
  return FoldedText(extension ? name.substr(0, dot) : name);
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
  for (size_t i = 0; i < paths.size(); ++i) {
    if (request.reportMissing) {
      NSAutoreleasePool each;
      if (!NSStringFileObjectUtilities::isFound(PathString(paths[i]))) {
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
      entry.folder = NSStringFileObjectUtilities::isFolder(PathString(paths[i]));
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
