#pragma once

// The searches behind the quick find window. A worker thread lists the folder
// once (its own items, without the invisible ones) and then searches that list
// for each query it is given; a new query cancels the one still running. The
// matching paths reach the main thread in batches, each marked with the
// number of the query it answers so that the window can drop stale ones. In
// tree mode the worker walks the whole tree below the folder for each query
// instead, in this process. Nothing runs while no query is pending.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class NSObject;

namespace QuickFind {

// The name folded for comparison without regard to case.
std::string Fold(const std::string &text);
// Whether the folded query occurs in the folded name; an empty query matches nothing.
bool FoldedNameMatches(const std::string &foldedName, const std::string &foldedQuery);
// The last component of a path.
std::string LeafName(const std::string &path);

struct ListedItem {
  std::string name;
  std::string foldedName;
};

// The visible items directly inside the folder in name order; false (and no
// items) when the folder cannot be listed.
bool ListFolder(const std::string &folder, std::vector<ListedItem> &items);

// The rows of a query as its batches brought them: each batch kept whole, so
// that taking one in moves no path.
class Rows {
 public:
  void clear() {
    batches_.clear();
    starts_.clear();
    size_ = 0;
  }
  void append(std::vector<std::string> &&paths) {
    if (paths.empty()) return;
    starts_.push_back(size_);
    size_ += paths.size();
    batches_.push_back(std::move(paths));
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string &operator[](size_t row) const;

 private:
  std::vector<std::vector<std::string>> batches_;
  std::vector<size_t> starts_;  // the first row of each batch
  size_t size_ = 0;
};

// Objects made for rows, each held (retained) while the list holds it.
class MadeRows {
 public:
  MadeRows() = default;
  MadeRows(const MadeRows &other);
  MadeRows &operator=(MadeRows other);
  MadeRows(MadeRows &&other) noexcept : rows_(std::move(other.rows_)) {}
  ~MadeRows();
  // Takes over the one retain of the object (nullptr for none).
  void push_back(NSObject *row) { rows_.push_back(row); }
  void append(MadeRows &&other);
  void clear();
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  NSObject *operator[](size_t row) const { return rows_[row]; }

 private:
  std::vector<NSObject *> rows_;
};

}  // namespace QuickFind

class TQuickFindSearch {
 public:
  struct Batch {
    uint64_t query = 0;             // the number Search answered
    std::vector<std::string> paths;  // the matches, in order
    bool last = false;              // the query's last batch
    bool listingFailed = false;     // the folder could not be listed
    // The rows made on the worker for the query's first matches (see
    // Search), in order from the batch's first path; fewer than its paths.
    QuickFind::MadeRows rows;
    // A folder below it could not be read: the results are not all there
    // (the last batch of a tree walk).
    bool incomplete = false;
  };
  // Called on the main thread for every batch; the receiver may take the paths.
  using Receiver = std::function<void(Batch &)>;
  // Called on the worker for a match: the object the list shows for it,
  // retained (nullptr for none).
  using RowMaker = std::function<NSObject *(const std::string &path)>;

  // The first batch of a query goes out as soon as it holds this many rows
  // (more than a window shows) or the query has ended, and the next one as
  // soon as the rows sent reach kSettledRows: many times what a window
  // shows, so that its scroller's knob is as short as a knob gets, and the
  // rest of a long list then changes nothing on the screen. The matches
  // after those go out at most once an interval (seconds), and the rest
  // when the query ends: the main thread wakes a few times for a long list,
  // not once for each part of it.
  static constexpr size_t kFirstBatchSize = 64;
  static constexpr size_t kSettledRows = 256;
  static constexpr double kBatchInterval = 0.25;

  // The warm-up, when given, runs on the worker first (what its first rows
  // need loaded), while the user starts to type.
  TQuickFindSearch(std::string folder, bool tree, Receiver receiver, std::function<void()> warmUp = {});
  // Cancels the running query and waits for the worker.
  ~TQuickFindSearch();
  TQuickFindSearch(const TQuickFindSearch &) = delete;
  TQuickFindSearch &operator=(const TQuickFindSearch &) = delete;

  // Starts a search for the query (cancelling the previous one) and answers
  // its number; batches of older numbers may still arrive and are stale.
  // The maker, when given, makes the rows of the query's first matches (as
  // many as are asked) on the worker, before their batch goes out.
  uint64_t Search(const std::string &query, size_t rowsToMake = 0, RowMaker maker = {});
  // Cancels the running query; no later batch of it is delivered.
  void Cancel();
  // Rows the main thread no longer shows, freed on the worker: a long list
  // takes a while to free.
  void Discard(QuickFind::Rows rows, QuickFind::MadeRows made);
  const std::string &folder() const { return folder_; }
  bool tree() const { return tree_; }

 private:
  struct Shared;
  struct Job {
    uint64_t number = 0;
    std::string foldedQuery;
    size_t rowsToMake = 0;
    RowMaker maker;
  };
  void Run();
  void SearchListing(const Job &job);
  void SearchTree(const Job &job);
  bool Current(uint64_t number) const;
  void Send(Batch batch);
  // What a job has sent so far.
  struct Sending {
    size_t made = 0;  // rows made
    size_t sent = 0;  // rows sent
    bool sentFirst = false;
    std::chrono::steady_clock::time_point sentAt{};  // when the last batch went out
  };
  // Adds a match to the batch (its row made while the job wants rows) and
  // sends the batch when it is due.
  void Add(const Job &job, Batch &batch, std::string path, Sending &sending);
  void FreeDiscarded();

  const std::string folder_;
  const bool tree_;
  std::shared_ptr<Shared> shared_;  // what posted batches still reach
  std::function<void()> warmUp_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> pending_;  // guarded by mutex_
  bool stopping_ = false;                                      // guarded by mutex_
  std::vector<std::pair<QuickFind::Rows, QuickFind::MadeRows>> discarded_;  // guarded by mutex_
  std::atomic<uint64_t> current_{0};
  // Worker only.
  bool listed_ = false;
  bool listingFailed_ = false;
  std::vector<QuickFind::ListedItem> listing_;
  std::thread worker_;
};
