// One item of a pasteboard: data under uniform type identifiers, in the order
// the types were set. An item written to a board belongs to it; changing the
// item changes the board.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class NSArray;
class NSData;
class NSPasteboard;
class NSString;

namespace appkit {
struct PromiseTicket;
}

class NSPasteboardItem : public NSObject {
public:
  // An owned new item / an autoreleased one.
  static NSPasteboardItem *allocInit();
  static NSPasteboardItem *item();

  // The types the item carries with data, in the order they were first set.
  NSArray *types() const;
  // For the first type of the array that the item carries, that type or,
  // when the item has no data under it exactly, the item's first type that
  // conforms to it (public.png for public.image); nullptr when none.
  NSString *availableTypeFromArray(const NSArray *types) const;

  // Replace the type's data; false for a nil value or type.
  bool setDataForType(const NSData *data, const NSString *type);
  // UTF-8 bytes.
  bool setStringForType(const NSString *string, const NSString *type);
  // Autoreleased; nullptr when the item does not carry the type.
  NSData *dataForType(const NSString *type) const;
  // The data as UTF-8 (Latin-1 for bytes that are not); nullptr without data.
  NSString *stringForType(const NSString *type) const;

  // True unless the item came from another process.
  bool isWrittenByThisProcess() const { return local_; }

  // For the pasteboard and its Qt bridge.
  NSPasteboard *pasteboard() const { return board_; }
  void attachToPasteboard(NSPasteboard *board) { board_ = board; }
  void markForeign() { local_ = false; }
  // Every entry with its data (deferred data is fetched first).
  const std::vector<std::pair<std::string, std::string>> &entries() const;
  void setEntry(const std::string &type, const std::string &bytes);
  // A type whose data another program holds: fetched when first read, and
  // gone when the fetch answers nothing (the other program's data changed).
  using Fetch = std::function<std::optional<std::string>()>;
  void setDeferredEntry(const std::string &type, Fetch fetch);
  // A type of another program's drag whose data comes with the drop: the
  // type is there, its data reads as none until it is set.
  void setPendingEntry(const std::string &type);
  // The file that the item of a drop promises (see NSFilePromiseReceiver).
  const std::shared_ptr<appkit::PromiseTicket> &promise() const { return promise_; }
  void setPromise(std::shared_ptr<appkit::PromiseTicket> promise) { promise_ = std::move(promise); }

protected:
  NSPasteboardItem() = default;
  ~NSPasteboardItem() override = default;

private:
  // Fetches deferred data; false when the type is gone.
  bool resolve(const std::string &type) const;

  mutable std::vector<std::pair<std::string, std::string>> entries_;
  mutable std::map<std::string, Fetch> deferred_;
  std::set<std::string> pending_;
  std::shared_ptr<appkit::PromiseTicket> promise_;
  NSPasteboard *board_ = nullptr;  // the board that holds (and retains) the item
  bool local_ = true;
};
