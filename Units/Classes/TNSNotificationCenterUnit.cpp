/*
 * Routes Foundation notifications to methods of library objects through one table from
 * notification name to entries. Observing adds an entry and, once per center and name, registers
 * dispatch with that center; a posted notification then reaches dispatch, which wraps it and
 * invokes each entry's method. Targets are not retained, so they must be removed before they are
 * destroyed.
 */
#include "TNSNotificationCenterUnit.h"

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CFUtilities.h"

TOBJECT_IMPLEMENT(TNSNotificationPrivate)

namespace {

struct Entry {
  TMethod action;
  TObject *target;
};

// The observer table: name -> entries; and the names the dispatcher observes,
// per center. Both live until the program ends.
struct ObserverTable {
  std::map<std::string, std::vector<Entry>> entries;
  std::vector<std::pair<NSNotificationCenter *, std::string>> dispatching;
};

ObserverTable &Table() {
  static ObserverTable *table = new ObserverTable;
  return *table;
}

// The one object that observes on the platform centers for the table.
int gDispatcher;

}  // namespace

void TNSNotificationCenter::observeNotificationNameTargetAction(NSNotificationCenter *center, CFStringRef name,
                                                                TObject *target, TMethod action) {
  if (!name || !target) return;
  if (!center) center = NSNotificationCenter::defaultCenter();
  ObserverTable &table = Table();
  const std::string key = CFUtilities::PCFStr(name).str();
  table.entries[key].push_back({action, target});
  // A second registration for the same center and name would make dispatch run twice per posting.
  // The record outlasts the removal of entries, so observing again later adds no duplicate.
  for (const auto &[c, n] : table.dispatching)
    if (c == center && n == key) return;
  table.dispatching.emplace_back(center, key);
  center->addObserverHandlerNameObject(&gDispatcher, dispatch, NSString::fromCF(name), nullptr);
}

void TNSNotificationCenter::removeObserverNameTarget(NSNotificationCenter *, CFStringRef name, TObject *target) {
  if (!name) return;
  auto found = Table().entries.find(CFUtilities::PCFStr(name).str());
  if (found == Table().entries.end()) return;
  auto &list = found->second;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->target == target) {
      list.erase(it);
      return;
    }
  }
}

void TNSNotificationCenter::dispatch(NSNotification *notification) {
  if (!notification || !notification->name()) return;
  auto found = Table().entries.find(notification->name()->UTF8String());
  if (found == Table().entries.end()) return;
  // Handlers may add or remove entries while this loop runs, which would invalidate iterators into
  // the live list. An entry added meanwhile waits for the next posting.
  const std::vector<Entry> snapshot = found->second;
  NSAutoreleasePool pool;
  for (const Entry &entry : snapshot) {
    // An entry removed by an earlier handler of this dispatch is not called.
    const auto &live = Table().entries[notification->name()->UTF8String()];
    bool stillThere = false;
    for (const Entry &e : live) stillThere = stillThere || (e.target == entry.target && e.action == entry.action);
    if (!stillThere) continue;
    NSDictionary *info = notification->userInfo();
    // Each entry gets its own wrapper, released right after the call; without user info it is
    // created from null.
    TNSNotificationPrivate *wrapped = TNSNotificationPrivate::Create(info ? info->cf() : nullptr);
    wrapped->object_ = notification->object();
    wrapped->name_ = notification->name()->cf();
    entry.target->InvokeMethod(entry.action, wrapped);
    wrapped->Release();
  }
}
