#include "Docks/UProcessDock.h"

#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "NSStringUtilities.h"
#include "TTimerUnit.h"
#include "Items/UApplicationItem.h"
#include "Items/UFinderItem.h"

TOBJECT_IMPLEMENT(TProcessDock)
TOBJECT_REGISTER(TProcessDock);

namespace {

CFComparisonResult CompareDisplayNames(const void *a, const void *b, void *) {
  auto *first = dynamic_cast<TFileItem *>(static_cast<TObject *>(const_cast<void *>(a)));
  auto *second = dynamic_cast<TFileItem *>(static_cast<TObject *>(const_cast<void *>(b)));
  NSString *x = first ? first->GetDisplayName() : nullptr, *y = second ? second->GetDisplayName() : nullptr;
  return CFStringCompare(x ? x->cf() : CFSTR(""), y ? y->cf() : CFSTR(""), 0);
}

}  // namespace

void TProcessDock::Initialize() {
  inherited::Initialize();
  Reload();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { HandleApplicationsChanged(); }, NSSTR("kNotificationDidLaunchApplication"),
      nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { HandleApplicationsChanged(); }, NSSTR("kNotificationDidTerminateApplication"),
      nullptr);
}

void TProcessDock::Deallocate() {
  TTimer::Invalidate(reloadTimer_);
  inherited::Deallocate();
}

// Windows that appear and go by the hundred tell of as many launches and
// ends in one turn: the dock is rebuilt once, on the next turn, for all of
// them. A reload already asked for is not put off again, so that a storm
// that lasts never keeps the dock from following it.
void TProcessDock::HandleApplicationsChanged() {
  if (!reloadTimer_) TTimer::InvokeOnce(reloadTimer_, 0, TMethod(&TProcessDock::ReloadTimerFired), this);
}

void TProcessDock::ReloadTimerFired() {
  reloadTimer_ = nullptr;
  Reload();
}

// An item's identity: the application it stands for (its desktop entry,
// bundle or executable; the file manager's item stands for it by its own
// path) and the process.
std::string TProcessDock::IdentityOf(const char *kind, NSString *path, pid_t pid) {
  const bool finder = std::strcmp(kind, "finder") == 0;
  return std::string(kind) + "\n" + std::to_string(pid) + "\n" + (path && !finder ? path->UTF8String() : "");
}

std::string TProcessDock::ItemIdentity(TObject *item) {
  auto *application = dynamic_cast<TApplicationItem *>(item);
  if (!application) return std::string();
  return IdentityOf(dynamic_cast<TFinderItem *>(item) ? "finder" : "application", application->GetPath(),
                    application->GetPID());
}

void TProcessDock::Reload() {
  NSString *finder = TFinderItem::FinderPath();
  // Several processes of one application (its desktop entry, bundle or
  // executable) make one item.
  std::set<std::string> shown;
  std::vector<NSRunningApplication *> listed;
  std::vector<std::string> identities;
  size_t finderAt = SIZE_MAX;
  NSArray *applications = NSWorkspace::sharedWorkspace()->runningApplications();
  for (NSUInteger i = 0; applications && i < applications->count(); ++i) {
    auto *application = static_cast<NSRunningApplication *>(applications->objectAtIndex(i));
    const pid_t pid = application->processIdentifier();
    // The dock program is an agent of the desktop, never one of its
    // applications; a process of skip-taskbar, dock or desktop windows only
    // is a background one. What the window list said answers: no question
    // goes to the server per process.
    if (pid <= 0 || pid == getpid() || application->activationPolicy() != NSApplicationActivationPolicyRegular)
      continue;
    NSURL *url = application->bundleURL();
    NSString *path = url ? url->path() : nullptr;
    if (!path || !shown.insert(path->UTF8String()).second || !TApplicationItem::CanStandFor(application)) continue;
    const bool isFinder = finder && NSStringPathUtilities::comparePaths(path, finder);
    if (isFinder && finderAt == SIZE_MAX) finderAt = listed.size();
    listed.push_back(application);
    identities.push_back(IdentityOf(isFinder ? "finder" : "application", path, pid));
  }
  // The file manager first, the others in the order of the window list.
  if (finderAt != SIZE_MAX && finderAt > 0) {
    std::rotate(listed.begin(), listed.begin() + ptrdiff_t(finderAt), listed.begin() + ptrdiff_t(finderAt) + 1);
    std::rotate(identities.begin(), identities.begin() + ptrdiff_t(finderAt),
                identities.begin() + ptrdiff_t(finderAt) + 1);
  }
  const bool byName = UDock::PreferenceBoolean("sortProcessDockByName", false);
  if (byName) {
    // The names decide the order afterwards: the items kept stay where they
    // are meanwhile (nothing moves twice), the new ones come after them.
    std::vector<std::string> before;
    for (CFIndex i = 0; i < GetItems()->Count(); ++i) before.push_back(ItemIdentity(GetItems()->GetObjectValue(i)));
    auto place = [&](const std::string &identity) {
      return size_t(std::find(before.begin(), before.end(), identity) - before.begin());
    };
    std::vector<size_t> order(listed.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return place(identities[a]) < place(identities[b]); });
    std::vector<NSRunningApplication *> sortedListed;
    std::vector<std::string> sortedIdentities;
    for (size_t i : order) {
      sortedListed.push_back(listed[i]);
      sortedIdentities.push_back(identities[i]);
    }
    listed.swap(sortedListed);
    identities.swap(sortedIdentities);
  }
  bool changed = RebuildItems(
      identities,
      [&](size_t index) -> TDockItemProtocol * {
        NSRunningApplication *application = listed[index];
        return identities[index].rfind("finder", 0) == 0
                   ? static_cast<TApplicationItem *>(TFinderItem::RunningApplication(application))
                   : TApplicationItem::RunningApplication(application);
      });
  if (byName) {
    std::vector<TObject *> before;
    for (CFIndex i = 0; i < GetItems()->Count(); ++i) before.push_back(GetItems()->GetObjectValue(i));
    SortItems(&CompareDisplayNames);
    for (CFIndex i = 0; i < GetItems()->Count() && !changed; ++i) changed = GetItems()->GetObjectValue(i) != before[size_t(i)];
  }
  // Drawn again once, and only when the items changed.
  if (changed) Reposition();
}

void TProcessDock::HandleWillAddItem(TDockItemProtocol *item) {
  if (auto *application = dynamic_cast<TApplicationItem *>(item)) application->SetDrawsProcessIndicator(false);
}
