/*
 * Answers name queries over one folder on a worker thread and posts the matches to the main thread
 * in batches. Search leaves a numbered job in pending_ and wakes Run, which picks SearchListing or
 * SearchTree; both hand their matches to Add, which decides when Send posts a batch. Cancelling
 * rests on the number in current_: raising it stops the running job at its next check and makes
 * batches already posted fall away. The mutex guards only what the threads hand over; the listing
 * belongs to the worker.
 */
#include "TQuickFindSearch.h"

#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSThread.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sstream>

#include <sys/stat.h>

namespace QuickFind {

std::string Fold(const std::string &text) {
  // Plain ASCII, as most names are, folds byte by byte.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string folded = text;
    for (char &c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
  }
  CFMutableStringRef folded = CFStringCreateMutable(nullptr, 0);
  CFStringAppendCString(folded, text.c_str(), kCFStringEncodingUTF8);
  CFStringLowercase(folded, nullptr);
  std::string result;
  const CFIndex length = CFStringGetLength(folded);
  // The most bytes the text could need, plus one for the terminating null. The result is cut to
  // its true length after the copy, as lowercasing can change the number of bytes.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
  result.resize(size_t(size));
  if (CFStringGetCString(folded, result.data(), size, kCFStringEncodingUTF8))
    result.resize(std::char_traits<char>::length(result.c_str()));
  else
    result = text;  // not UTF-8: compared byte for byte
  CFRelease(folded);
  return result;
}

bool FoldedNameMatches(const std::string &foldedName, const std::string &foldedQuery) {
  return !foldedQuery.empty() && foldedName.find(foldedQuery) != std::string::npos;
}

std::string LeafName(const std::string &path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

bool IsDotName(const std::string &name) { return name.size() > 1 && name[0] == '.'; }

std::vector<std::string> HiddenNames(const std::string &folder) {
  std::string text;
  // The root is a case of its own so that the path does not become "//.hidden". With nothing read,
  // text stays empty and no name is hidden by it.
  CFFileReadRegular(folder == "/" ? "/.hidden" : folder + "/.hidden", size_t(1) << 20, text);
  std::istringstream in(text);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool ListFolder(const std::string &folder, std::vector<ListedItem> &items) {
  items.clear();
  std::vector<std::string> names;
  if (NSFileManagerFolderNames(folder, names) != 0) return false;
  const std::vector<std::string> hidden = HiddenNames(folder);
  std::erase_if(names, [&hidden](const std::string &name) {
    return IsDotName(name) || std::binary_search(hidden.begin(), hidden.end(), name);
  });
  // Byte order, so "Zeta" comes before "alpha"; SearchListing's matches keep this order.
  std::sort(names.begin(), names.end());
  items.reserve(names.size());
  for (std::string &name : names) {
    // Folded first, because the next line moves the name away.
    std::string folded = Fold(name);
    items.push_back({std::move(name), std::move(folded)});
  }
  return true;
}

const std::string &Rows::operator[](size_t row) const {
  // upper_bound finds the first batch that starts after the row, so the one before it holds the
  // row. With starts 0, 64 and 256, row 70 gives batch 2 - 1 = 1 and path 70 - 64 = 6 in it. The
  // row must be below size().
  const size_t batch = size_t(std::upper_bound(starts_.begin(), starts_.end(), row) - starts_.begin()) - 1;
  return batches_[batch][row - starts_[batch]];
}

MadeRows::MadeRows(const MadeRows &other) : rows_(other.rows_) {
  for (NSObject *row : rows_)
    if (row) row->retain();
}

// The parameter already owns its own retains, so after the swap its destructor releases the rows
// held here before.
MadeRows &MadeRows::operator=(MadeRows other) {
  std::swap(rows_, other.rows_);
  return *this;
}

MadeRows::~MadeRows() { clear(); }

// The retains pass over with the pointers, so the other list is emptied without a release;
// otherwise its destructor would release rows this list now holds.
void MadeRows::append(MadeRows &&other) {
  rows_.insert(rows_.end(), other.rows_.begin(), other.rows_.end());
  other.rows_.clear();
}

void MadeRows::clear() {
  for (NSObject *row : rows_)
    if (row) row->release();
  rows_.clear();
}

}  // namespace QuickFind

struct TQuickFindSearch::Shared {
  Receiver receiver;
};

TQuickFindSearch::TQuickFindSearch(std::string folder, bool tree, Receiver receiver, std::function<void()> warmUp)
    : folder_(std::move(folder)),
      tree_(tree),
      shared_(std::make_shared<Shared>(Shared{std::move(receiver)})),
      warmUp_(std::move(warmUp)) {
  // Started in the body, when the members Run uses are set up.
  worker_ = std::thread([this] { Run(); });
}

// stopping_ is set under the lock so that a worker about to sleep cannot miss it, and the raised
// number ends a job in progress at its next check. The join must come before the members go, since
// the worker uses them until it returns.
TQuickFindSearch::~TQuickFindSearch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    pending_.reset();
  }
  current_.fetch_add(1);
  wake_.notify_all();
  worker_.join();
}

uint64_t TQuickFindSearch::Search(const std::string &query, size_t rowsToMake, RowMaker maker) {
  // fetch_add answers the old value, so the first query is number 1. Raising it here already stops
  // the running job, before the new one is stored.
  const uint64_t number = current_.fetch_add(1) + 1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites a job not yet taken: of "a", "ab" and "abc" typed during one long step, only
    // "abc" is searched. Without a maker the count is 0, so Add never calls an empty function; the
    // braces evaluate left to right, so the maker is tested before it is moved.
    pending_ = Job{number, QuickFind::Fold(query), maker ? rowsToMake : 0, std::move(maker)};
  }
  wake_.notify_all();
  return number;
}

void TQuickFindSearch::Cancel() {
  current_.fetch_add(1);
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.reset();
}

void TQuickFindSearch::Discard(QuickFind::Rows rows, QuickFind::MadeRows made) {
  if (rows.empty() && made.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_.emplace_back(std::move(rows), std::move(made));
  }
  wake_.notify_all();
}

void TQuickFindSearch::FreeDiscarded() {
  std::vector<std::pair<QuickFind::Rows, QuickFind::MadeRows>> discarded;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the swap happens under the lock, so the main thread never waits in Search or Discard
    // while a long list is freed.
    discarded.swap(discarded_);
  }
  NSAutoreleasePool pool;
  discarded.clear();
}

bool TQuickFindSearch::Current(uint64_t number) const { return current_.load() == number; }

void TQuickFindSearch::Run() {
  // Below the window's thread: the search woken by a keystroke waits until
  // the keystroke is handled and the rows it brings are drawn.
  NSThread::setThreadPriority(0.25);
  if (warmUp_) {
    NSAutoreleasePool pool;
    warmUp_();
  }
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || pending_.has_value() || !discarded_.empty(); });
      if (stopping_) return;
      // A waiting query goes before freeing; the discarded rows stay until no job is pending. The
      // lock is dropped first because FreeDiscarded takes the same mutex.
      if (!pending_) {
        lock.unlock();
        FreeDiscarded();
        continue;
      }
      job = std::move(*pending_);
      pending_.reset();
    }
    if (!Current(job.number)) continue;
    if (tree_)
      SearchTree(job);
    else
      SearchListing(job);
  }
}

void TQuickFindSearch::Send(Batch batch) {
  // The receiver is reached on the main thread only while this search lives
  // and the batch's query is still the current one.
  std::weak_ptr<Shared> weak = shared_;
  NSPerformOnMainThread(
      [weak = std::move(weak), batch = std::move(batch), this]() mutable {
        // The lock on the weak pointer comes before Current, which must not run on a search
        // already destroyed. Holding shared also keeps the receiver alive through the call, even
        // if the call ends this search.
        std::shared_ptr<Shared> shared = weak.lock();
        if (!shared || !Current(batch.query)) return;
        shared->receiver(batch);
      },
      false);
}

void TQuickFindSearch::Add(const Job &job, Batch &batch, std::string path, Sending &sending) {
  // Rows are made for consecutive matches from the query's first, so a batch's rows always line up
  // with its leading paths.
  if (sending.made < job.rowsToMake) {
    NSAutoreleasePool pool;
    batch.rows.push_back(job.maker(path));
    ++sending.made;
  }
  batch.paths.push_back(std::move(path));
  const size_t rows = sending.sent + batch.paths.size();
  // Matches come one at a time, so the total hits kSettledRows exactly. With a first batch of 64,
  // the second is due at 64 + 192 = 256 rows unless the interval sent some earlier. Until the
  // first batch is out, time alone sends nothing.
  const bool due = !sending.sentFirst ? rows >= kFirstBatchSize : rows == kSettledRows;
  // Otherwise once an interval, the clock read once every few matches.
  if (!due && (!sending.sentFirst || batch.paths.size() % 64 != 0)) return;
  const auto now = std::chrono::steady_clock::now();
  if (!due && now - sending.sentAt < std::chrono::duration<double>(kBatchInterval)) return;
  const uint64_t number = batch.query;
  sending.sent = rows;
  Send(std::move(batch));
  batch = Batch{number, {}, false, false, {}};
  sending.sentFirst = true;
  sending.sentAt = now;
}

void TQuickFindSearch::SearchListing(const Job &job) {
  const uint64_t number = job.number;
  // The folder is listed by the first query and never again, so items added later are not found; a
  // failed listing is reported to later queries too.
  if (!listed_) {
    listed_ = true;
    listingFailed_ = !QuickFind::ListFolder(folder_, listing_);
  }
  Batch batch{number, {}, false, listingFailed_, {}};
  Sending sending;
  // Each match still there: looked up by name in the folder, not by path.
  const FileDescriptor directory(listing_.empty() ? -1 : CFFileOpenFolder(folder_));
  for (const QuickFind::ListedItem &item : listing_) {
    if (!Current(number)) break;
    struct stat status;
    // The name is compared first, so only matches cost a file system call.
    if (!QuickFind::FoldedNameMatches(item.foldedName, job.foldedQuery) ||
        CFFileGetEntryStatus(directory.get(), item.name, status) != 0)
      continue;
    Add(job, batch, NSFileSystemPathByJoining(folder_, item.name), sending);
  }
  if (!Current(number)) return;
  batch.last = true;
  Send(std::move(batch));
}

void TQuickFindSearch::SearchTree(const Job &job) {
  const uint64_t number = job.number;
  // As the indexed search by name would: every item below the folder whose
  // name holds the query, invisible folders and links to folders not
  // entered. Depth first with one folder open at a time. A folder closed to
  // the user, or removed meanwhile, is passed over; one that cannot be read
  // for another cause (an I/O error, no descriptors) leaves the results
  // incomplete, and the walk goes on with the others.
  Batch batch{number, {}, false, false, {}};
  Sending sending;
  auto passing = [](int error) { return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR; };
  // A stack taken from the back. Subfolders "a" and "b" are pushed in reverse, so "a" and all
  // below it are walked before "b".
  std::vector<std::string> folders{folder_};
  bool top = true, incomplete = false;
  while (!folders.empty()) {
    if (!Current(number)) return;
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    std::vector<std::string> below;
    bool stopped = false;
    const auto each = [&](const std::string &name, bool subfolder) {
      if (!Current(number)) {
        stopped = true;
        return false;
      }
      if (name.size() > 1 && name[0] == '.') return true;
      const std::string path = NSFileSystemPathByJoining(folder, name);
      if (subfolder) below.push_back(path);
      if (QuickFind::FoldedNameMatches(QuickFind::Fold(name), job.foldedQuery)) Add(job, batch, path, sending);
      return true;
    };
    const FileDescriptor opened(CFFileOpenFolder(folder));
    // errno is read at once, before another call can change it. An entry callback that answers
    // false ends the listing early, and stopped tells that apart from a failure.
    const int error = !opened ? errno : CFFileForEachEntryWithKind(opened.get(), each) ? 0 : errno;
    if (stopped) return;
    if (error && top) batch.listingFailed = true;
    else if (error && !passing(error)) incomplete = true;
    top = false;
    // The folder's own subfolders next, in the order listed.
    folders.insert(folders.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
  }
  batch.last = true;
  batch.incomplete = incomplete;
  Send(std::move(batch));
}
