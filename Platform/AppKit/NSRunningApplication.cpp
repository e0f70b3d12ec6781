/*
 * Describes one process by its pid and acts on its windows or on the process itself. The
 * constructor stores the identity once in retained strings, so names and paths stay as they were
 * then, while activity, hiding and policy are asked for afresh at each call. The static lookups
 * get their objects from the shared per-process lookup or the workspace's list. The methods that
 * act, like isActive and isHidden, answer false once terminated_ is set.
 */
#include <AppKit/NSRunningApplication.h>

#include <AppKit/NSWorkspace.h>
#include <Carbon/Processes.h>
#include <Carbon/Private/WindowManager.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <csignal>
#include <string>
#include <unistd.h>

namespace appkit {
// The identity of a process by the layer's rule (NSWorkspaceIdentity.cpp).
struct ProcessIdentity {
  std::string bundlePath;        // the bundle, the desktop entry or the executable
  std::string bundleIdentifier;  // empty for a bare executable
  std::string executablePath;
  std::string name;
};
bool IdentifyProcess(pid_t pid, ProcessIdentity &identity);
}  // namespace appkit

namespace {
// Leaves the object with a reference of its own, which the destructor gives back; empty text
// becomes nullptr, which the getters pass on as "none".
NSString *Retained(const std::string &text) {
  return text.empty() ? nullptr : NSString::stringWithUTF8String(text.c_str())->retain();
}
}  // namespace

NSRunningApplication::NSRunningApplication(pid_t pid) : pid_(pid) {
  appkit::ProcessIdentity identity;
  appkit::IdentifyProcess(pid, identity);
  bundlePath_ = Retained(identity.bundlePath);
  bundleIdentifier_ = Retained(identity.bundleIdentifier);
  executablePath_ = Retained(identity.executablePath);
  localizedName_ = Retained(identity.name);
  launchDate_ = NSDate::date()->retain();
}

NSRunningApplication::~NSRunningApplication() {
  // The casts give the list one element type; members left nullptr are skipped.
  for (NSObject *o : {static_cast<NSObject *>(bundlePath_), static_cast<NSObject *>(bundleIdentifier_),
                      static_cast<NSObject *>(executablePath_), static_cast<NSObject *>(localizedName_),
                      static_cast<NSObject *>(launchDate_)})
    if (o) o->release();
}

NSRunningApplication *NSRunningApplication::currentApplication() {
  return appkit::RunningApplicationForProcess(getpid());
}

NSRunningApplication *NSRunningApplication::runningApplicationWithProcessIdentifier(pid_t pid) {
  return appkit::RunningApplicationForProcess(pid);
}

NSArray *NSRunningApplication::runningApplicationsWithBundleIdentifier(NSString *bundleIdentifier) {
  NSMutableArray *found = NSMutableArray::array();
  for (NSObject *o : *NSWorkspace::sharedWorkspace()->runningApplications()) {
    auto *app = static_cast<NSRunningApplication *>(o);
    // A nullptr argument matches nothing, and neither does an application without an identifier;
    // the result is then an empty array.
    if (bundleIdentifier && app->bundleIdentifier() && app->bundleIdentifier()->isEqualToString(bundleIdentifier))
      found->addObject(app);
  }
  return found;
}

NSURL *NSRunningApplication::bundleURL() const { return bundlePath_ ? NSURL::fileURLWithPath(bundlePath_) : nullptr; }

NSURL *NSRunningApplication::executableURL() const {
  return executablePath_ ? NSURL::fileURLWithPath(executablePath_) : nullptr;
}

// A process with an application's window is a regular application; one
// whose windows are all skip-taskbar, dock or desktop windows an accessory;
// one without windows shows nothing. What the workspace's window list said
// answers at once; a process it has not described is asked of the server.
NSApplicationActivationPolicy NSRunningApplication::activationPolicy() const {
  bool application = false;
  // The out value counts only when the call returns true; otherwise the lists below decide.
  if (appkit::NotedApplicationWindows(pid_, application))
    return application ? NSApplicationActivationPolicyRegular : NSApplicationActivationPolicyAccessory;
  // Asked first, so that a process found in both lists comes out regular, not as an accessory.
  for (pid_t pid : carbon::ProcessesWithApplicationWindows())
    if (pid == pid_) return NSApplicationActivationPolicyRegular;
  for (pid_t pid : carbon::ProcessesWithWindows())
    if (pid == pid_) return NSApplicationActivationPolicyAccessory;
  return NSApplicationActivationPolicyProhibited;
}

bool NSRunningApplication::isActive() const { return !terminated_ && carbon::ActiveWindowProcess() == pid_; }

bool NSRunningApplication::isHidden() const { return !terminated_ && carbon::ProcessWindowsAllHidden(pid_); }

bool NSRunningApplication::activateWithOptions(NSApplicationActivationOptions) {
  return !terminated_ && carbon::ActivateProcessWindow(pid_);
}

bool NSRunningApplication::hide() { return !terminated_ && carbon::SetProcessWindowsHidden(pid_, true); }

bool NSRunningApplication::unhide() { return !terminated_ && carbon::SetProcessWindowsHidden(pid_, false); }

bool NSRunningApplication::terminate() {
  if (terminated_) return false;
  ProcessSerialNumber process;
  // The quit request takes a serial number, so the pid is turned into one first; if that fails,
  // nothing is asked. True means the request was accepted, not that the process has ended.
  return GetProcessForPID(pid_, &process) == noErr && QuitProcessPolitely(&process) == noErr;
}

// The flag is checked before the signal because the system may give the pid of an ended process to
// a new one.
bool NSRunningApplication::forceTerminate() { return !terminated_ && kill(pid_, SIGKILL) == 0; }
