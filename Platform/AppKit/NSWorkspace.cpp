#include <AppKit/NSWorkspace.h>

#include <AppKit/NSRunningApplication.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <signal.h>
#include <unistd.h>

NSString *const NSWorkspaceDidLaunchApplicationNotification = NSSTR("NSWorkspaceDidLaunchApplicationNotification");
NSString *const NSWorkspaceDidActivateApplicationNotification =
    NSSTR("NSWorkspaceDidActivateApplicationNotification");
NSString *const NSWorkspaceDidDeactivateApplicationNotification =
    NSSTR("NSWorkspaceDidDeactivateApplicationNotification");
NSString *const NSWorkspaceDidTerminateApplicationNotification =
    NSSTR("NSWorkspaceDidTerminateApplicationNotification");
NSString *const NSWorkspaceDidMountNotification = NSSTR("NSWorkspaceDidMountNotification");
NSString *const NSWorkspaceWillUnmountNotification = NSSTR("NSWorkspaceWillUnmountNotification");
NSString *const NSWorkspaceDidUnmountNotification = NSSTR("NSWorkspaceDidUnmountNotification");
NSString *const NSWorkspaceWillPowerOffNotification = NSSTR("NSWorkspaceWillPowerOffNotification");
NSString *const NSWorkspaceActiveSpaceDidChangeNotification = NSSTR("NSWorkspaceActiveSpaceDidChangeNotification");
NSString *const NSWorkspaceApplicationKey = NSSTR("NSWorkspaceApplicationKey");
NSString *const NSWorkspaceVolumePathKey = NSSTR("NSDevicePath");
NSString *const NSWorkspaceVolumeURLKey = NSSTR("NSWorkspaceVolumeURLKey");
NSString *const NSWorkspaceVolumeLocalizedNameKey = NSSTR("NSWorkspaceVolumeLocalizedNameKey");

namespace appkit {
// The event sources (NSWorkspaceSources.cpp); each reports through the
// workspace's note calls and stays quiet where its source is missing.
void StartWorkspaceSources(NSWorkspace *workspace);
}  // namespace appkit

class NSWorkspaceCenter : public NSNotificationCenter {
public:
  NSWorkspaceCenter() = default;
};

struct NSWorkspace::Private {
  NSNotificationCenter *center = nullptr;
  // Every running application we have made, by process (retained).
  std::map<pid_t, NSRunningApplication *> applications;
  // The processes with windows, in the order they first showed one.
  std::vector<pid_t> clients;
  // Of the listed processes that the window list described: whether one of
  // their windows is an application's.
  std::map<pid_t, bool> applicationWindows;
  pid_t active = 0;
  // Mount points for which a will-unmount went out.
  std::set<std::string> unmounting;
};

NSWorkspace::NSWorkspace() : p_(new Private) { p_->center = new NSWorkspaceCenter; }

NSWorkspace::~NSWorkspace() {
  for (auto &[pid, app] : p_->applications) app->release();
  p_->center->release();
  delete p_;
}

NSWorkspace *NSWorkspace::sharedWorkspace() {
  static NSWorkspace *workspace = new NSWorkspace;
  return workspace;
}

NSNotificationCenter *NSWorkspace::notificationCenter() {
  appkit::StartWorkspaceSources(this);
  return p_->center;
}

NSArray *NSWorkspace::runningApplications() {
  // Asked before anyone observes (docks load before the program observes
  // the workspace): the window list is read now and followed from here on.
  appkit::StartWorkspaceSources(this);
  NSMutableArray *apps = NSMutableArray::array();
  bool hasSelf = false;
  for (pid_t pid : p_->clients) {
    if (NSRunningApplication *app = appkit::RunningApplicationForProcess(pid)) apps->addObject(app);
    hasSelf = hasSelf || pid == getpid();
  }
  if (!hasSelf) apps->insertObjectAtIndex(NSRunningApplication::currentApplication(), 0);
  return apps;
}

NSRunningApplication *NSWorkspace::frontmostApplication() {
  return p_->active ? appkit::RunningApplicationForProcess(p_->active) : nullptr;
}

namespace {

void PostApplication(NSNotificationCenter *center, NSString *name, NSRunningApplication *app) {
  if (!app) return;
  center->postNotificationNameObjectUserInfo(
      name, NSWorkspace::sharedWorkspace(), NSDictionary::dictionaryWithObjectForKey(app, NSWorkspaceApplicationKey));
}

}  // namespace

void NSWorkspace::noteClientProcesses(const pid_t *pids, size_t count, pid_t active, const bool *applicationWindows) {
  NSAutoreleasePool pool;
  // Sets beside the lists: a list of thousands of windows costs its length,
  // not its square.
  std::vector<pid_t> now;
  std::unordered_set<pid_t> listed;
  for (size_t i = 0; i < count; ++i)
    if (pids[i] > 0 && listed.insert(pids[i]).second) now.push_back(pids[i]);
  // Known before any observer hears of a launch.
  for (auto it = p_->applicationWindows.begin(); it != p_->applicationWindows.end();)
    it = applicationWindows || !listed.count(it->first) ? p_->applicationWindows.erase(it) : std::next(it);
  for (size_t i = 0; applicationWindows && i < count; ++i)
    if (pids[i] > 0) p_->applicationWindows[pids[i]] |= applicationWindows[i];

  // Ends first, so that a reused process id reads as a new application.
  const std::unordered_set<pid_t> known(p_->clients.begin(), p_->clients.end());
  std::vector<pid_t> ended, order;
  for (pid_t pid : p_->clients) (listed.count(pid) ? order : ended).push_back(pid);
  std::vector<pid_t> launched;
  for (pid_t pid : now)
    if (!known.count(pid)) launched.push_back(pid);
  order.insert(order.end(), launched.begin(), launched.end());
  p_->clients = order;

  for (pid_t pid : ended) {
    auto found = p_->applications.find(pid);
    if (found == p_->applications.end()) continue;
    NSRunningApplication *app = found->second;
    p_->applications.erase(found);
    // Gone from the window list while the process lives on (it closed its
    // last window): it counts as ended here, as a program without windows
    // is no application to the dock.
    app->terminated_ = true;
    if (p_->active == pid) p_->active = 0;
    PostApplication(p_->center, NSWorkspaceDidTerminateApplicationNotification, app);
    app->release();
  }
  for (pid_t pid : launched)
    PostApplication(p_->center, NSWorkspaceDidLaunchApplicationNotification,
                    appkit::RunningApplicationForProcess(pid));

  if (active != p_->active && (active == 0 || listed.count(active))) {
    const pid_t before = p_->active;
    p_->active = active;
    if (before) PostApplication(p_->center, NSWorkspaceDidDeactivateApplicationNotification,
                                appkit::RunningApplicationForProcess(before));
    if (active) PostApplication(p_->center, NSWorkspaceDidActivateApplicationNotification,
                                appkit::RunningApplicationForProcess(active));
  }
}

void NSWorkspace::noteMount(NSString *mountPoint, NSString *name, MountEvent event) {
  if (!mountPoint) return;
  NSAutoreleasePool pool;
  NSMutableDictionary *info = NSMutableDictionary::dictionary();
  info->setObjectForKey(mountPoint, NSWorkspaceVolumePathKey);
  info->setObjectForKey(NSURL::fileURLWithPathIsDirectory(mountPoint, true), NSWorkspaceVolumeURLKey);
  if (name) info->setObjectForKey(name, NSWorkspaceVolumeLocalizedNameKey);
  const std::string path = mountPoint->UTF8String();
  if (event == kMounted) {
    p_->unmounting.erase(path);
    p_->center->postNotificationNameObjectUserInfo(NSWorkspaceDidMountNotification, this, info);
    return;
  }
  // The volume monitor may tell of an unmount before it happens, only after
  // it, or both: observers hear one will-unmount, then one did-unmount.
  if (p_->unmounting.insert(path).second)
    p_->center->postNotificationNameObjectUserInfo(NSWorkspaceWillUnmountNotification, this, info);
  if (event == kUnmounted) {
    p_->unmounting.erase(path);
    p_->center->postNotificationNameObjectUserInfo(NSWorkspaceDidUnmountNotification, this, info);
  }
}

void NSWorkspace::notePowerOff() {
  NSAutoreleasePool pool;
  p_->center->postNotificationNameObject(NSWorkspaceWillPowerOffNotification, this);
}

namespace appkit {

bool NotedApplicationWindows(pid_t pid, bool &application) {
  const auto &noted = NSWorkspace::sharedWorkspace()->p_->applicationWindows;
  const auto found = noted.find(pid);
  if (found == noted.end()) return false;
  application = found->second;
  return true;
}

NSRunningApplication *RunningApplicationForProcess(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return nullptr;
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();
  auto &apps = workspace->p_->applications;
  auto found = apps.find(pid);
  if (found != apps.end()) return found->second;
  struct Maker : NSRunningApplication {
    explicit Maker(pid_t pid) : NSRunningApplication(pid) {}
  };
  NSRunningApplication *app = new Maker(pid);
  apps[pid] = app;
  return app;
}

}  // namespace appkit
