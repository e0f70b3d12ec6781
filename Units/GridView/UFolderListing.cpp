#include "UFolderListing.h"

#include <CoreFoundation/CFSet.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <LaunchServices/LSInfo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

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
    if (!last_ || last_->first.size() != folderLength || path.compare(0, folderLength, last_->first) != 0)
      Enter(Parent(path));
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    return !LSIsFileSystemNameInvisible(path.data() + leaf, path.size() - leaf, last_->second);
  }
  // A name in the folder.
  bool IsVisibleIn(const std::string &folder, const std::string &name) {
    if (!last_ || last_->first != folder) Enter(folder);
    return !LSIsFileSystemNameInvisible(name.data(), name.size(), last_->second);
  }

 private:
  void Enter(const std::string &folder) {
    auto found = lists_.find(folder);
    if (found == lists_.end()) {
      CFStringRef text = CFStringCreateWithFileSystemRepresentation(nullptr, folder.c_str());
      found = lists_.emplace(folder, LSCopyListedHiddenNames(text)).first;
      if (text) CFRelease(text);
    }
    last_ = &*found;
  }

  std::map<std::string, CFSetRef> lists_;
  const std::pair<const std::string, CFSetRef> *last_ = nullptr;
};

// What is listed: the paths given, or a folder's names, which are joined
// to the folder's path only for the entries handed over.
struct Listed {
  bool names = false;  // items are names in the folder
  std::string folder;
  std::vector<std::string> owned;  // the names
  const std::vector<std::string> *given = nullptr;  // the paths given, when no names
  const std::vector<std::string> &Items() const { return given ? *given : owned; }

  std::string Path(size_t i) const { return names ? NSFileSystemPathByJoining(folder, owned[i]) : Items()[i]; }
  // The listing's own order: names in byte order (the system lists in no
  // useful order), paths as given.
  bool Before(size_t a, size_t b) const { return names ? owned[a] < owned[b] : a < b; }
  std::string_view Leaf(size_t i) const {
    const std::string_view item = Items()[i];
    const size_t slash = names ? std::string_view::npos : item.rfind('/');
    return slash == std::string_view::npos ? item : item.substr(slash + 1);
  }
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

// Puts the entries in the order of less (a total order) as far as the
// first kept; the first screen's are put in place first and handed over
// before the rest are sorted.
template <class Less>
void Order(std::vector<size_t> &order, size_t kept, Less less, size_t firstScreen,
           const std::function<void()> &handOver) {
  kept = std::min(kept, order.size());
  auto sortUpTo = [&](size_t from, size_t to) {
    const auto first = order.begin() + ptrdiff_t(from), middle = order.begin() + ptrdiff_t(to);
    // The first ones found in linear time, then put in order.
    if (to < order.size()) std::nth_element(first, middle, order.end(), less);
    std::sort(first, middle, less);
  };
  size_t sorted = 0;
  if (handOver && firstScreen > 0 && firstScreen < kept) {
    sortUpTo(0, firstScreen);
    handOver();
    sorted = firstScreen;
  }
  if (sorted < kept) sortUpTo(sorted, kept);
}

// Orders the entries (indices into the listed) by the method's key, each
// key read once; equal keys keep their order.
void Sort(std::vector<size_t> &order, const Listed &listed, int32_t method, size_t kept, Result &result,
          const std::atomic<bool> *cancelled, size_t firstScreen, const std::function<void()> &handOver) {
  auto stop = [cancelled] { return cancelled && cancelled->load(); };
  const size_t count = listed.Items().size();
  if (method == 0) {
    std::vector<std::string> keys(count);
    for (size_t i : order) {
      const std::string_view leaf = listed.Leaf(i);
      NameSortKeyInto(leaf.data(), leaf.size(), keys[i]);
    }
    Order(order, kept, [&](size_t a, size_t b) {
      const int c = keys[a].compare(keys[b]);
      return c != 0 ? c < 0 : listed.Before(a, b);
    }, firstScreen, handOver);
    return;
  }
  if (method == 1) {
    // Kinds in their literal order, then the categories in the order their
    // first entries came, each in name order.
    std::vector<std::string> kinds(count), titles(count);
    for (size_t i : order) {
      if (stop()) return;
      NSAutoreleasePool pool;
      NSString *path = NSFileSystemPathString(listed.Path(i));
      NSString *kind = NSStringPathUtilities::fileKind(path);
      kinds[i] = kind ? kind->UTF8String() : "";
      titles[i] = CategoryTitle(path);
    }
    std::vector<size_t> byKind = order;
    std::sort(byKind.begin(), byKind.end(), [&](size_t a, size_t b) {
      const int c = kinds[a].compare(kinds[b]);
      return c != 0 ? c < 0 : listed.Before(a, b);
    });
    std::map<std::string, size_t> rank;
    std::vector<size_t> ranks(count);
    for (size_t i : byKind) {
      const auto [at, added] = rank.emplace(titles[i], rank.size());
      if (added) result.categories.emplace_back(titles[i], 0);
      ++result.categories[at->second].second;
      ranks[i] = at->second;
    }
    Order(order, kept, [&](size_t a, size_t b) {
      if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
      if (const int c = listed.Leaf(a).compare(listed.Leaf(b)); c != 0) return c < 0;
      if (const int c = kinds[a].compare(kinds[b]); c != 0) return c < 0;
      return listed.Before(a, b);
    }, firstScreen, handOver);
    return;
  }
  double (*key)(NSString *) = nullptr;
  switch (method) {
    case 2: key = FolderViewerKeys::CreationDate; break;
    case 3: key = FolderViewerKeys::ModificationDate; break;
    case 4: key = FolderViewerKeys::Size; break;
    case 5: key = FolderViewerKeys::DateAdded; break;
    default: break;
  }
  if (!key) {
    // The listing's own order.
    Order(order, kept, [&](size_t a, size_t b) { return listed.Before(a, b); }, firstScreen, handOver);
    return;
  }
  std::vector<double> keys(count);
  for (size_t i : order) {
    if (stop()) return;
    NSAutoreleasePool pool;
    const double value = key(NSFileSystemPathString(listed.Path(i)));
    // A key that is no number goes last rather than breaking the order.
    keys[i] = std::isnan(value) ? -HUGE_VAL : value;
  }
  // Newest or largest first.
  Order(order, kept, [&](size_t a, size_t b) { return keys[a] != keys[b] ? keys[a] > keys[b] : listed.Before(a, b); },
        firstScreen, handOver);
}

}  // namespace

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

Result List(const Request &request, const std::atomic<bool> *cancelled, const FirstScreen &firstScreen) {
  NSAutoreleasePool pool;
  Result result;
  Listed listed;
  if (request.paths) {
    listed.given = request.paths.get();
  } else {
    if ((result.error = NSFileManagerFolderNames(request.folder, listed.owned)) != 0) return result;
    listed.names = true;
    listed.folder = request.folder;
  }
  result.listed = true;
  Visibility visibility;
  std::vector<size_t> order;
  order.reserve(listed.Items().size());
  const std::vector<std::string> &items = listed.Items();
  // Checking a long list of paths takes a while: with a first screen to
  // hand over, its own paths are checked first and the others after it.
  const bool checkLater = request.reportMissing && !listed.names && firstScreen && request.firstScreen > 0 &&
                          request.sortMethod != 1 && request.limit >= items.size();
  const std::vector<bool> found = request.reportMissing && !listed.names && !checkLater
                                      ? NSFileManagerExistAtFileSystemPaths(items)
                                      : std::vector<bool>();
 
  for (size_t i = 0; i < items.size(); ++i) {
    if (!listed.names && items[i].empty()) continue;
    if (!found.empty() && !found[i]) {
      result.missing.push_back(uint32_t(i));
      continue;
    }
    if (listed.names ? visibility.IsVisibleIn(listed.folder, items[i]) : visibility.IsVisible(items[i]))
      order.push_back(i);
  }
  if (cancelled && *cancelled) return Result{};
  result.total = order.size();
  auto entry = [&](size_t i) {
    Entry made;
    made.source = uint32_t(i);
    made.path = listed.Path(i);
    if (request.folderFlags) {
      NSAutoreleasePool each;
      made.folder = NSStringFileObjectUtilities::isFolder(NSFileSystemPathString(made.path));
    }
    return made;
  };
  if (request.measured > 0) {
    // The longest names, kept in a small heap whose top is the shortest.
    auto longer = [&](size_t a, size_t b) {
      const size_t la = listed.Leaf(a).size(), lb = listed.Leaf(b).size();
      return la != lb ? la > lb : listed.Before(a, b);
    };
    std::vector<size_t> longest;
    for (size_t i : order) {
      if (longest.size() == request.measured) {
        if (!longer(i, longest.front())) continue;
        std::pop_heap(longest.begin(), longest.end(), longer);
        longest.pop_back();
      }
      longest.push_back(i);
      std::push_heap(longest.begin(), longest.end(), longer);
    }
    std::sort_heap(longest.begin(), longest.end(), longer);
    for (size_t i : longest) result.longest.push_back(entry(i));
  }
  const size_t kept = std::min(order.size(), request.limit);
  auto handOver = [&] {
    if (!firstScreen || (cancelled && *cancelled)) return;
    if (checkLater) {
      std::vector<std::string> shown;
      for (size_t k = 0; k < request.firstScreen; ++k) shown.push_back(items[order[k]]);
      const std::vector<bool> there = NSFileManagerExistAtFileSystemPaths(shown);
      // One of them is gone: the whole comes at once.
      if (std::find(there.begin(), there.end(), false) != there.end()) return;
    }
    Result first;
    first.listed = true;
    first.firstScreen = true;
    first.total = result.total;
    first.categories = result.categories;
    first.longest = result.longest;
    first.missing = result.missing;
    first.entries.reserve(request.firstScreen);
    for (size_t k = 0; k < request.firstScreen; ++k) first.entries.push_back(entry(order[k]));
    firstScreen(first);
    // The rest gives way to the main thread drawing the first screen.
    NSThread::setThreadPriority(0.25);
  };
  Sort(order, listed, request.sortMethod, kept, result, cancelled, request.firstScreen,
       firstScreen ? std::function<void()>(handOver) : std::function<void()>());
  if (cancelled && *cancelled) return Result{};
  if (checkLater) {
    const std::vector<bool> there = NSFileManagerExistAtFileSystemPaths(items);
    for (size_t i = 0; i < items.size(); ++i)
      if (!items[i].empty() && !there[i]) result.missing.push_back(uint32_t(i));
    if (!result.missing.empty()) {
      std::erase_if(order, [&](size_t i) { return !there[i]; });
      result.total = order.size();
    }
  }
  order.resize(std::min(order.size(), kept));
  result.entries.reserve(order.size());
  for (size_t i : order) result.entries.push_back(entry(i));
  return result;
}

std::shared_ptr<Listing> Start(Request request, Listing::Done done, FirstScreen firstScreen) {
  auto shared = std::make_shared<const Request>(std::move(request));
  return Listing::Start(
      [shared, firstScreen = std::move(firstScreen)](const std::atomic<bool> &cancelled) {
        FirstScreen handOver;
        if (firstScreen)
          handOver = [&cancelled, firstScreen](Result &first) {
            // Heard before the whole, which is posted after it; the flag
            // lives until the whole has been heard.
            auto taken = std::make_shared<Result>(std::move(first));
            NSPerformOnMainThread(
                [&cancelled, firstScreen, taken] {
                  if (!cancelled) firstScreen(*taken);
                },
                false);
            NSMainThreadConditionChanged();
          };
        return List(*shared, &cancelled, handOver);
      },
      std::move(done));
}

}  // namespace FolderListing
