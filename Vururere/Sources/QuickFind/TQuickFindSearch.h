#pragma once

// The searches behind the quick find window. A worker thread lists the folder
// once (its own items, without the invisible ones) and then searches that list
// for each query it is given; a new query cancels the one still running. The
// matching paths reach the main thread in batches, each marked with the
// number of the query it answers so that the window can drop stale ones. In
// tree mode the worker walks the whole tree below the folder for each query
// instead, in this process. Nothing runs while no query is pending.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace QuickFind {

// The name folded for comparison without regard to case.
std::string Fold(const std::string &text);
// Whether the folded query occurs in the folded name; an empty query matches nothing.
bool FoldedNameMatches(const std::string &foldedName, const std::string &foldedQuery);
// The last component of a path.
std::string LeafName(const std::string &path);

struct ListedItem {
  std::string path;
  std::string foldedName;
};

// The visible items directly inside the folder in name order; false (and no
// items) when the folder cannot be listed.
bool ListFolder(const std::string &folder, std::vector<ListedItem> &items);

}  // namespace QuickFind

class TQuickFindSearch {
 public:
  struct Batch {
    uint64_t query = 0;             // the number Search answered
    std::vector<std::string> paths;  // the matches, in order
    bool last = false;              // the query's last batch
    bool listingFailed = false;     // the folder could not be listed
  };
  // Called on the main thread for every batch.
  using Receiver = std::function<void(const Batch &)>;

  // Rows sent together at most; the first batch of a query goes out as soon
  // as it holds this many rows or the query has ended.
  static constexpr size_t kBatchSize = 200;

  TQuickFindSearch(std::string folder, bool tree, Receiver receiver);
  // Cancels the running query and waits for the worker.
  ~TQuickFindSearch();
  TQuickFindSearch(const TQuickFindSearch &) = delete;
  TQuickFindSearch &operator=(const TQuickFindSearch &) = delete;

  // Starts a search for the query (cancelling the previous one) and answers
  // its number; batches of older numbers may still arrive and are stale.
  uint64_t Search(const std::string &query);
  // Cancels the running query; no later batch of it is delivered.
  void Cancel();
  const std::string &folder() const { return folder_; }
  bool tree() const { return tree_; }

 private:
  struct Shared;
  void Run();
  void SearchListing(uint64_t number, const std::string &foldedQuery);
  void SearchTree(uint64_t number, const std::string &foldedQuery);
  bool Current(uint64_t number) const;
  void Send(Batch batch);

  const std::string folder_;
  const bool tree_;
  std::shared_ptr<Shared> shared_;  // what posted batches still reach
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::pair<uint64_t, std::string>> pending_;  // guarded by mutex_
  bool stopping_ = false;                                      // guarded by mutex_
  std::atomic<uint64_t> current_{0};
  // Worker only.
  bool listed_ = false;
  bool listingFailed_ = false;
  std::vector<QuickFind::ListedItem> listing_;
  std::thread worker_;
};
