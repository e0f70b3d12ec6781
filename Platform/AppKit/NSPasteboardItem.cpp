/*
 * Keeps one pasteboard item's data as an ordered list of types and bytes, and lets the bytes of a
 * type arrive late. A type has its place in entries_ from the start; deferred_ holds the fetch for
 * bytes not read yet, and pending_ marks types whose bytes are still to be set. Reading bytes goes
 * through resolve(), which runs a fetch and then stores its bytes or drops the type, so even a
 * const read can change the item. Setting bytes goes through setEntry(), which ends both late
 * states and tells the attached board.
 */
#include <AppKit/NSPasteboardItem.h>

#include "Private/PasteboardBridge.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <LaunchServices/TypeTable.h>

#include <algorithm>

namespace {

std::string TypeString(const NSString *type) { return type ? std::string(type->UTF8String()) : std::string(); }

}

NSPasteboardItem *NSPasteboardItem::allocInit() { return new NSPasteboardItem; }

NSPasteboardItem *NSPasteboardItem::item() { return static_cast<NSPasteboardItem *>(allocInit()->autorelease()); }

NSArray *NSPasteboardItem::types() const {
  NSMutableArray *types = NSMutableArray::array();
  // Nothing is fetched here, so a deferred type is listed even if its fetch later fails and
  // removes it.
  for (const auto &[type, bytes] : entries_) types->addObject(NSString::stringWithUTF8String(type.c_str()));
  return types;
}

NSString *NSPasteboardItem::availableTypeFromArray(const NSArray *types) const {
  if (!types) return nullptr;
  // The caller's order wins over an exact match further on: an item with public.html and
  // public.png, asked for public.image then public.html, answers public.png.
  for (NSObject *object : *types) {
    NSString *type = object->as<NSString>();
    if (!type) continue;
    const std::string wanted = TypeString(type);
    for (const auto &entry : entries_)
      if (entry.first == wanted) return type;
    for (const auto &entry : entries_)
      if (launchservices::TypeConformsTo(entry.first, wanted)) return NSString::stringWithUTF8String(entry.first.c_str());
  }
  return nullptr;
}

const std::vector<std::pair<std::string, std::string>> &NSPasteboardItem::entries() const {
  while (!deferred_.empty()) resolve(std::string(deferred_.begin()->first));  // a copy: resolving erases the key
  return entries_;
}

bool NSPasteboardItem::resolve(const std::string &type) const {
  auto pending = deferred_.find(type);
  if (pending == deferred_.end()) return true;
  // Taken out of the map before it runs, so a nested read of the same type does not start the
  // fetch again, and the loop in entries() ends even when fetches fail.
  const Fetch fetch = std::move(pending->second);
  deferred_.erase(pending);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto &entry) { return entry.first == type; });
  std::optional<std::string> bytes = fetch();
  if (found == entries_.end()) return false;
  if (!bytes) {
    entries_.erase(found);
    return false;
  }
  found->second = std::move(*bytes);
  return true;
}

void NSPasteboardItem::setDeferredEntry(const std::string &type, Fetch fetch) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto &entry) { return entry.first == type; });
  // The empty bytes hold the type's place in the order until the fetch fills them in.
  if (found == entries_.end()) entries_.emplace_back(type, std::string());
  deferred_[type] = std::move(fetch);
}

void NSPasteboardItem::setPendingEntry(const std::string &type) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto &entry) { return entry.first == type; });
  if (found == entries_.end()) entries_.emplace_back(type, std::string());
  // entries() does not look at pending_, so a fetch left here would still run there.
  deferred_.erase(type);
  pending_.insert(type);
}

void NSPasteboardItem::setEntry(const std::string &type, const std::string &bytes) {
  // A fetch left behind would overwrite these bytes at the next read, and a pending mark would
  // keep dataForType() answering nullptr.
  deferred_.erase(type);
  pending_.erase(type);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto &entry) { return entry.first == type; });
  if (found != entries_.end())
    found->second = bytes;
  else
    entries_.emplace_back(type, bytes);
  if (board_) appkit::PasteboardItemChanged(board_);
}

bool NSPasteboardItem::setDataForType(const NSData *data, const NSString *type) {
  if (!data || !type || type->length() == 0) return false;
  setEntry(TypeString(type), std::string(static_cast<const char *>(data->bytes()), data->length()));
  return true;
}

bool NSPasteboardItem::setStringForType(const NSString *string, const NSString *type) {
  if (!string || !type || type->length() == 0) return false;
  setEntry(TypeString(type), string->UTF8String());
  return true;
}

NSData *NSPasteboardItem::dataForType(const NSString *type) const {
  const std::string wanted = TypeString(type);
  // resolve() is also true for a type the item never had; the search below then finds nothing.
  if (pending_.count(wanted) || !resolve(wanted)) return nullptr;
  for (const auto &[entryType, bytes] : entries_)
    if (entryType == wanted) return NSData::dataWithBytesLength(bytes.data(), bytes.size());
  return nullptr;
}

NSString *NSPasteboardItem::stringForType(const NSString *type) const {
  NSData *data = dataForType(type);
  if (!data) return nullptr;
  // A lone byte 0xE9 is not valid UTF-8, so it falls through to Latin-1 and reads as é.
  if (NSString *text = NSString::stringWithDataEncoding(data, NSUTF8StringEncoding)) return text;
  return NSString::stringWithDataEncoding(data, NSISOLatin1StringEncoding);
}
