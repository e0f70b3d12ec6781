/*
 * Reconciles a generated dock's items with a list of identity strings, so that a rebuild touches
 * only what differs. RebuildItems matches the list against the identities recorded when items were
 * made, makes the missing ones, removes those no longer wanted and puts the rest in list order.
 * The identity map is keyed by bare item pointers, so HandleWillRemoveItem must erase an item's
 * entry as it leaves.
 */
#include "Docks/UStaticDock.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

TOBJECT_IMPLEMENT(TStaticDock)
TOBJECT_REGISTER(TStaticDock);

bool TStaticDock::RequestAddItems(int32_t) { return false; }

bool TStaticDock::HandleAcceptDrag(NSPasteboard *) { return false; }

void TStaticDock::HandleWillRemoveItem(TDockItemProtocol *item) { identities_.erase(item); }

bool TStaticDock::RebuildItems(const std::vector<std::string> &identities,
                               const std::function<TDockItemProtocol *(size_t index)> &make) {
  std::unordered_map<std::string, TDockItemProtocol *> current;
  for (CFIndex i = 0; i < GetItems()->Count(); ++i) {
    auto *item = static_cast<TDockItemProtocol *>(GetItems()->GetObjectValue(i));
    if (const auto known = identities_.find(item); known != identities_.end()) current.emplace(known->second, item);
  }
  // The items to show, in order: kept ones and new ones (held meanwhile).
  std::vector<TDockItemProtocol *> next;
  next.reserve(identities.size());
  for (size_t i = 0; i < identities.size(); ++i) {
    TDockItemProtocol *item = nullptr;
    if (const auto found = current.find(identities[i]); found != current.end() && found->second) {
      item = found->second;
      // With one item for "a" and the list {"a", "a"}, the first "a" takes it and the second finds
      // null here, so make(1) is called for it.
      found->second = nullptr;  // one item per identity
    } else {
      item = make(i);
      if (item) identities_[item] = identities[i];
    }
    if (!item) continue;
    item->Retain();
    next.push_back(item);
  }
  const std::unordered_set<TDockItemProtocol *> kept(next.begin(), next.end());
  // Collected first and removed afterwards, since removing inside the loop would shift the indices
  // it walks.
  std::vector<TDockItemProtocol *> gone;
  for (CFIndex i = 0; i < GetItems()->Count(); ++i) {
    auto *item = static_cast<TDockItemProtocol *>(GetItems()->GetObjectValue(i));
    if (!kept.count(item)) gone.push_back(item);
  }
  bool changed = !gone.empty();
  for (TDockItemProtocol *item : gone) RemoveItem(item);
  // The kept items are in the dock in their old order: each place of the
  // list is checked, and an item found elsewhere moves there.
  for (size_t i = 0; i < next.size(); ++i) {
    const CFIndex at = CFIndex(i);
    if (at < GetItems()->Count() && GetItems()->GetObjectValue(at) == static_cast<TObject *>(next[i])) continue;
    if (FindItemIndex(next[i]) >= 0) RemoveItem(next[i]);
    InsertItem(next[i], int64_t(i));
    changed = true;
  }
  for (TDockItemProtocol *item : next) item->Release();
  return changed;
}
