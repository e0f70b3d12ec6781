#include "UProcessDock.h"

#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <set>
#include <unistd.h>
#include <string>

#include "NSStringUtilities.h"
#include "UApplicationItem.h"
#include "UFinderItem.h"

TOBJECT_IMPLEMENT(TProcessDock)
TOBJECT_REGISTER(TProcessDock);

namespace {

NSString *NS(const char *text) { return NSString::stringWithUTF8String(text); }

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
      this, [this](NSNotification *) { Reload(); }, NS("kNotificationDidLaunchApplication"), nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { Reload(); }, NS("kNotificationDidTerminateApplication"), nullptr);
}

void TProcessDock::Reload() {
  RemoveAllItems();
  NSString *finder = TFinderItem::FinderPath();
  // Several processes of one application (its desktop entry, bundle or
  // executable) make one item.
  std::set<std::string> shown;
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
    if (!path || !shown.insert(path->UTF8String()).second) continue;
    if (finder && NSStringPathUtilities::comparePaths(path, finder)) {
      InsertItem(TFinderItem::RunningApplication(application), 0);
    } else {
      AppendItem(TApplicationItem::RunningApplication(application));
    }
  }
  if (UDock::PreferenceBoolean("sortProcessDockByName", false)) SortItems(&CompareDisplayNames);
  Reposition();
}

void TProcessDock::HandleWillAddItem(TDockItemProtocol *item) {
  if (auto *application = dynamic_cast<TApplicationItem *>(item)) application->SetDrawsProcessIndicator(false);
}
