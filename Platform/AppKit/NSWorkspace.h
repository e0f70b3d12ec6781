// The shared workspace: running applications and its notifications, all
// driven by events, never by polling:
//  - launch, activation and end of applications from the window manager's
//    root properties (_NET_CLIENT_LIST, _NET_ACTIVE_WINDOW) and each client's
//    _NET_WM_PID, with /proc for what a process is;
//  - mounts and unmounts from GIO's volume monitor (one will-unmount and one
//    did-unmount per unmount);
//  - will-power-off from logind's PrepareForShutdown on the system bus.
// Without an X11 display only the current application is known.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>

#include <sys/types.h>

class NSArray;
class NSDictionary;
class NSError;
class NSImage;
class NSNotificationCenter;
class NSRunningApplication;
class NSScreen;
class NSURL;
class NSString;

extern NSString *const NSWorkspaceDidLaunchApplicationNotification;
extern NSString *const NSWorkspaceDidActivateApplicationNotification;
extern NSString *const NSWorkspaceDidDeactivateApplicationNotification;
extern NSString *const NSWorkspaceDidTerminateApplicationNotification;
extern NSString *const NSWorkspaceDidMountNotification;
extern NSString *const NSWorkspaceWillUnmountNotification;
extern NSString *const NSWorkspaceDidUnmountNotification;
extern NSString *const NSWorkspaceWillPowerOffNotification;
extern NSString *const NSWorkspaceActiveSpaceDidChangeNotification;
// Posted on the workspace's center when desktopImageURLForScreen would
// answer anew: a desktop's settings daemon answered late, or its picture
// changed (where the desktop tells of that).
extern NSString *const NSWorkspaceDesktopImageDidChangeNotification;

// User-info keys: the NSRunningApplication of application notifications; the
// mount point of volume notifications, as a path and as a file URL.
extern NSString *const NSWorkspaceApplicationKey;
extern NSString *const NSWorkspaceVolumePathKey;  // "NSDevicePath"
extern NSString *const NSWorkspaceVolumeURLKey;
extern NSString *const NSWorkspaceVolumeLocalizedNameKey;

namespace appkit {
// The running application of a process, made on first sight (nullptr when
// the process does not exist).
NSRunningApplication *RunningApplicationForProcess(pid_t pid);
// What the window list last said of a listed process: whether one of its
// windows is an application's (not only skip-taskbar, dock or desktop
// windows). False when the list said nothing of it.
bool NotedApplicationWindows(pid_t pid, bool &application);
}

typedef NSUInteger NSWorkspaceIconCreationOptions;

class NSWorkspace : public NSObject {
public:
  static NSWorkspace *sharedWorkspace();

  // Its own center; observing it starts the event sources.
  NSNotificationCenter *notificationCenter();

  // The applications that show windows, in launch order, this one included;
  // the first call starts the event sources, as observing does.
  NSArray *runningApplications();
  NSRunningApplication *frontmostApplication();

  // The mount points of the local volumes the user sees, "/" first: those a
  // file manager shows (under /media, /run/media and the home folder);
  // network file systems, the system's own mounts (proc, sys, run, boot and
  // the like) and the desktop's gateways into its virtual file systems are
  // left out. Autoreleased.
  NSArray *mountedLocalVolumePaths();

  // Volumes (NSWorkspaceVolumes.cpp). getFileSystemInfoForPath: what the
  // volume mounted at the path is: removable (its drive can be taken out),
  // writable, unmountable by the user, a description and the file-system
  // type (any pointer may be nullptr); false when nothing is mounted there.
  bool getFileSystemInfoForPath(const NSString *fullPath, bool *removable, bool *writable, bool *unmountable,
                                NSString **description, NSString **fileSystemType);
  // Starts unmounting the volume mounted at the path and, where its drive
  // can be ejected, ejecting it; false when no volume the user may unmount
  // is mounted there. A later failure is written to the log.
  bool unmountAndEjectDeviceAtPath(const NSString *path);
  // recycleURLs:completionHandler:. The files of the URLs go to the trash one
  // after another, each on a thread of its own (the trash of another volume
  // may have to copy it); the call returns at once. The handler, if any,
  // hears on the main thread, always after the call has returned, once every
  // URL was tried: the new URL of each trashed file keyed by its URL, and the
  // error of the first that could not go (nullptr when all went).
  using RecycleCompletion = std::function<void(NSDictionary *newURLs, NSError *error)>;
  void recycleURLs(const NSArray *urls, RecycleCompletion handler = nullptr);
  // The same for one file that takes the name in the trash (numbered on a
  // clash) in place of its own; the trash's record still names where it
  // was, so that restoring puts it back there.
  void recycleURLUnderName(const NSURL *url, const NSString *name, RecycleCompletion handler = nullptr);

  // setIcon:forFile:options: the image (at its largest size, as PNG) becomes
  // the custom icon of the file or folder (Icon Services); nullptr removes
  // it. The options are accepted and ignored. False when the path names
  // nothing or the icon cannot be kept there.
  bool setIconForFileOptions(const NSImage *image, const NSString *fullPath, NSWorkspaceIconCreationOptions options);

  // desktopImageURLForScreen: the file URL of the desktop environment's
  // wallpaper (NSWorkspaceDesktopImage.cpp): GSettings, Xfce's or Plasma's
  // settings by XDG_CURRENT_DESKTOP; nil where none names a local file, and
  // while a settings daemon asked over the bus has not answered yet. It
  // never waits on another program.
  NSURL *desktopImageURLForScreen(NSScreen *screen);

  // The names of the eight file labels, index 0 ("None") to 7, in the
  // order of fileLabelColors; autoreleased.
  NSArray *fileLabels();
  // The colours of the eight file labels, index 0 (no label) to 7, in the
  // order of the label numbers files carry; autoreleased.
  NSArray *fileLabelColors();

  // What the event sources report (and tests, in their place): the
  // processes of the window list and the active one, and for each window
  // listed whether it is an application's (without them, what an earlier
  // note said of a process still listed stays); a mount event; the coming
  // power-off.
  enum MountEvent { kMounted, kWillUnmount, kUnmounted };
  void noteClientProcesses(const pid_t *pids, size_t count, pid_t active, const bool *applicationWindows = nullptr);
  void noteMount(NSString *mountPoint, NSString *name, MountEvent event);
  void notePowerOff();

protected:
  NSWorkspace();
  ~NSWorkspace() override;

private:
  friend NSRunningApplication *appkit::RunningApplicationForProcess(pid_t pid);
  friend bool appkit::NotedApplicationWindows(pid_t pid, bool &application);
  struct Private;
  Private *p_;
};
