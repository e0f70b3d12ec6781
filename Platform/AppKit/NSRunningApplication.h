// Running applications: the programs that show windows on the display, as
// the window manager lists them (EWMH on X11), each identified by the rule of
// the whole layer: its desktop entry when one matches (desktop id,
// StartupWMClass or executable), otherwise its executable, or the bundle its
// executable runs from. Objects are shared: one per process while it runs.
#pragma once

#include <Foundation/NSObject.h>

#include <AppKit/NSApplication.h>

#include <sys/types.h>

class NSArray;
class NSDate;
class NSString;
class NSURL;

enum NSApplicationActivationOptions : NSUInteger {
  NSApplicationActivateAllWindows = 1 << 0,
  NSApplicationActivateIgnoringOtherApps = 1 << 1,
};

class NSRunningApplication : public NSObject {
public:
  static NSRunningApplication *currentApplication();
  // nullptr when no such process runs.
  static NSRunningApplication *runningApplicationWithProcessIdentifier(pid_t pid);
  static NSArray *runningApplicationsWithBundleIdentifier(NSString *bundleIdentifier);

  pid_t processIdentifier() const { return pid_; }
  // A bundle's identifier, or the desktop id of its desktop entry; nullptr
  // for a bare executable.
  NSString *bundleIdentifier() const { return bundleIdentifier_; }
  // The bundle, the desktop entry, or the executable (see above).
  NSURL *bundleURL() const;
  NSURL *executableURL() const;
  NSString *localizedName() const { return localizedName_; }
  NSDate *launchDate() const { return launchDate_; }
  NSApplicationActivationPolicy activationPolicy() const;

  bool isActive() const;
  bool isHidden() const;
  bool isTerminated() const { return terminated_; }
  bool isFinishedLaunching() const { return true; }

  bool activateWithOptions(NSApplicationActivationOptions options);
  bool hide();
  bool unhide();
  // Asks the program to quit as a quit request does: its windows are asked
  // to close (so it may ask to save its documents); a program without a
  // window gets SIGTERM. Never SIGKILL (that is forceTerminate).
  bool terminate();
  bool forceTerminate();

protected:
  explicit NSRunningApplication(pid_t pid);
  ~NSRunningApplication() override;

private:
  friend class NSWorkspace;
  pid_t pid_;
  NSString *bundleIdentifier_ = nullptr;
  NSString *bundlePath_ = nullptr;
  NSString *executablePath_ = nullptr;
  NSString *localizedName_ = nullptr;
  NSDate *launchDate_ = nullptr;
  bool terminated_ = false;
};
