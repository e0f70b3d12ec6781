// The shared workspace's volume requests: what a mounted volume is, and
// unmounting and ejecting it, through GIO (whose asynchronous calls finish on
// the GLib main context that Qt's event loop runs); moving files to the trash.
// GLib's headers first: they name fields "signals", which Qt defines away.
#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <AppKit/NSWorkspace.h>
#include <AppKit/Testing/NSWorkspaceTesting.h>
#include <Foundation/Diagnostics.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <Carbon/Private/FileTable.h>
#include <Carbon/Private/Volumes.h>
#include <CoreServices/FSFileOperation.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSThread.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace appkit {
// The volumes the user sees in the mount table (NSWorkspaceSources.cpp).
std::vector<std::string> ShownVolumes();
// Starts the worker that makes GIO's volume monitor, once (the same).
void PrepareVolumeMonitor();
}

namespace {

// The path with links and dots resolved; empty when it names nothing.
std::string RealPath(const NSString *path) {
  if (!path) return {};
  char resolved[PATH_MAX];
  return realpath(path->fileSystemRepresentation(), resolved) ? std::string(resolved) : std::string();
}

// The user-visible mount whose root is exactly the folder (owned), nullptr
// for none: the system's own mounts ("/" and the like) are not the user's
// to unmount.
GMount *MountAt(const std::string &folder) {
  appkit::PrepareVolumeMonitor();  // the first request waits for the worker's monitor
  GVolumeMonitor *monitor = g_volume_monitor_get();
  GList *mounts = g_volume_monitor_get_mounts(monitor);
  GMount *found = nullptr;
  for (GList *item = mounts; item; item = item->next) {
    GMount *mount = G_MOUNT(item->data);
    GFile *root = g_mount_get_root(mount);
    gchar *rootPath = root ? g_file_get_path(root) : nullptr;
    char resolved[PATH_MAX];
    if (!found && rootPath && realpath(rootPath, resolved) && folder == resolved) found = G_MOUNT(g_object_ref(mount));
    g_free(rootPath);
    if (root) g_object_unref(root);
  }
  g_list_free_full(mounts, g_object_unref);
  g_object_unref(monitor);
  return found;
}

// The volumes a test noted, by real path. Main thread.
std::map<std::string, NSWorkspaceVolumeFacts> &NotedVolumes() {
  static std::map<std::string, NSWorkspaceVolumeFacts> volumes;
  return volumes;
}

// A volume the user sees in this process's own mount table.
bool IsShownVolume(const std::string &folder) {
  const std::vector<std::string> shown = appkit::ShownVolumes();
  return std::find(shown.begin(), shown.end(), folder) != shown.end();
}

// A disk image: the volume's device is a loop device, which goes with the
// volume once it is unmounted, as an ejected medium does.
bool IsDiskImage(const std::string &folder) {
  bool loop = false;
  for (const carbon::MountEntry &mount : carbon::ReadMounts())
    if (mount.mountPoint == folder) loop = mount.source.rfind("/dev/loop", 0) == 0;  // the last mount there counts
  return loop;
}

// Unmounts the volume in this process's namespace; a busy volume (a file
// open on it, a program working in it) stays and is reported. EPERM (no
// right to unmount here) answers false without a word, for the caller to
// try the desktop's way.
bool UnmountHere(const std::string &folder, bool &permitted) {
  permitted = true;
  if (umount2(folder.c_str(), UMOUNT_NOFOLLOW) == 0) return true;
  const int error = errno;
  if (error == EPERM) {
    permitted = false;
    return false;
  }
  const std::string name = folder.substr(folder.rfind('/') + 1);
  if (error == EBUSY)
    diagnostics::WarningFormat(
        "the volume \"%s\" cannot be ejected: it is in use (a file on it is open or a program works in it)",
        name.c_str());
  else
    diagnostics::WarningFormat("the volume \"%s\" cannot be ejected: %s", name.c_str(), std::strerror(error));
  return false;
}

void LogFailure(const char *what, GError *error) {
  diagnostics::WarningFormat("%s failed: %s", what, error ? error->message : "unknown error");
  if (error) g_error_free(error);
}

void EjectDone(GObject *source, GAsyncResult *result, gpointer) {
  GError *error = nullptr;
  if (!g_mount_eject_with_operation_finish(G_MOUNT(source), result, &error)) LogFailure("ejecting the volume", error);
}

void UnmountDone(GObject *source, GAsyncResult *result, gpointer) {
  GError *error = nullptr;
  if (!g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error))
    LogFailure("unmounting the volume", error);
}

}  // namespace

namespace appkit {

void AddNotedVolumePaths(NSMutableArray *paths) {
  for (const auto &[path, facts] : NotedVolumes()) paths->addObject(NSString::stringWithUTF8String(path.c_str()));
}

}  // namespace appkit

void NSWorkspaceNoteVolumeFactsForTesting(const NSString *mountPoint, const NSWorkspaceVolumeFacts *facts) {
  const std::string path = RealPath(mountPoint);
  if (path.empty()) return;
  if (facts)
    NotedVolumes()[path] = *facts;
  else
    NotedVolumes().erase(path);
}

bool NSWorkspace::getFileSystemInfoForPath(const NSString *fullPath, bool *removable, bool *writable,
                                           bool *unmountable, NSString **description, NSString **fileSystemType) {
  const std::string path = RealPath(fullPath);
  if (const auto noted = NotedVolumes().find(path); noted != NotedVolumes().end()) {
    if (removable) *removable = noted->second.removable;
    if (writable) *writable = noted->second.writable;
    if (unmountable) *unmountable = noted->second.unmountable;
    if (description) *description = NSString::stringWithUTF8String(path.c_str())->lastPathComponent();
    if (fileSystemType) *fileSystemType = nullptr;
    return true;
  }
  struct statvfs volume;
  if (path.empty() || statvfs(path.c_str(), &volume) != 0) return false;
  if (writable) *writable = !(volume.f_flag & ST_RDONLY) && access(path.c_str(), W_OK) == 0;
  GMount *mount = MountAt(path);
  if (unmountable) *unmountable = (mount && g_mount_can_unmount(mount)) || IsShownVolume(path);
  if (removable) {
    GDrive *drive = mount ? g_mount_get_drive(mount) : nullptr;
    *removable = (drive && (g_drive_is_removable(drive) || g_drive_is_media_removable(drive) ||
                            g_drive_can_eject(drive))) ||
                 (mount && g_mount_can_eject(mount)) || IsDiskImage(path);
    if (drive) g_object_unref(drive);
  }
  if (description) {
    gchar *name = mount ? g_mount_get_name(mount) : nullptr;
    *description = NSString::stringWithUTF8String(name ? name : path.c_str());
    g_free(name);
  }
  if (mount) g_object_unref(mount);
  if (fileSystemType) {
    *fileSystemType = nullptr;
    if (GUnixMountEntry *entry = g_unix_mount_for(path.c_str(), nullptr)) {
      *fileSystemType = NSString::stringWithUTF8String(g_unix_mount_get_fs_type(entry));
      g_unix_mount_free(entry);
    }
  }
  return true;
}

bool NSWorkspace::unmountAndEjectDeviceAtPath(const NSString *path) {
  const std::string folder = RealPath(path);
  if (const auto noted = NotedVolumes().find(folder); noted != NotedVolumes().end()) {
    if (!noted->second.unmountable) return false;
    NotedVolumes().erase(noted);
    noteMount(NSString::stringWithUTF8String(folder.c_str()), nullptr, kUnmounted);
    return true;
  }
  if (folder.empty() || folder == "/") return false;
  GMount *mount = MountAt(folder);
  GDrive *drive = mount ? g_mount_get_drive(mount) : nullptr;
  // A volume of the machine's disk service (it has a drive) goes through
  // that service, which powers the drive down where it can; the others are
  // unmounted here, in the namespace where this process sees them, or where
  // that is not permitted, the desktop's way (a user mount's helper).
  bool done = false, permitted = false;
  if (!drive && IsShownVolume(folder)) done = UnmountHere(folder, permitted);
  if (!done && !permitted && mount) {
    done = true;
    if (g_mount_can_eject(mount))
      g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, EjectDone, nullptr);
    else if (g_mount_can_unmount(mount))
      g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, UnmountDone, nullptr);
    else
      done = false;
  }
  if (drive) g_object_unref(drive);
  if (mount) g_object_unref(mount);
  return done;
}

namespace {

// One recycleURLs request: its files go to the trash one after another, each
// on a file operation's thread, and the handler hears once all were tried.
class Recycling {
 public:
  // A name, when given, is the one the single URL's file takes in the trash.
  Recycling(const NSArray *urls, NSWorkspace::RecycleCompletion handler, const NSString *name = nullptr)
      : moved_(NSMutableDictionary::dictionary()),
        name_(name ? CFStringCreateCopy(nullptr, name->cf()) : nullptr),
        handler_(std::move(handler)) {
    moved_->retain();
    for (NSObject *object : urls ? *urls : *NSArray::array()) {
      auto *url = object ? object->as<NSURL>() : nullptr;
      if (!url) continue;
      url->retain();
      urls_.push_back(url);
    }
  }

  void Next() {
    while (next_ < urls_.size()) {
      NSURL *url = urls_[next_++];
      FSRef source;
      const char *path = url->isFileURL() ? url->fileSystemRepresentation() : nullptr;
      OSStatus err = path ? FSPathMakeRef(reinterpret_cast<const UInt8 *>(path), &source, nullptr) : OSStatus(paramErr);
      if (err == noErr) {
        operation_ = FSFileOperationCreate(nullptr);
        FSFileOperationScheduleWithRunLoop(operation_, CFRunLoopGetMain(), kCFRunLoopDefaultMode);
        FSFileOperationClientContext context{0, this, nullptr, nullptr, nullptr};
        err = FSMoveObjectToTrashNamedAsync(operation_, &source, name_, kFSFileOperationDefaultOptions,
                                            &Recycling::Status, 1.0, &context);
        if (err == noErr) return;
        CFRelease(operation_);
        operation_ = nullptr;
      }
      Failed(url, err);
    }
    // Told after the call that asked, whatever came of it.
    NSPerformOnMainThread([this] { Finish(); }, false);
  }

 private:
  static void Status(FSFileOperationRef, const FSRef *item, FSFileOperationStage stage, OSStatus error,
                     CFDictionaryRef, void *info) {
    if (stage != kFSOperationStageComplete) return;
    auto *self = static_cast<Recycling *>(info);
    NSURL *url = self->urls_[self->next_ - 1];
    char trashed[PATH_MAX];
    if (item && FSRefMakePath(item, reinterpret_cast<UInt8 *>(trashed), sizeof trashed) == noErr)
      self->moved_->setObjectForKey(NSURL::fileURLWithPath(NSFileSystemPathString(trashed)), url);
    if (error != noErr) self->Failed(url, error);
    CFRelease(self->operation_);
    self->operation_ = nullptr;
    self->Next();
  }

  void Failed(NSURL *url, OSStatus err) {
    diagnostics::WarningFormat("cannot move %s to the trash: %s", url->absoluteString()->UTF8String(),
                               url->isFileURL() ? std::strerror(carbon::OSErrToErrno(OSErr(err))) : "not a file");
    if (error_) return;
    error_ = url->isFileURL() ? NSError::errorWithOSStatusPath(err, url->path()) : NSError::errorWithPOSIXCodePath(EINVAL, nullptr);
    error_->retain();
  }

  void Finish() {
    if (handler_) handler_(moved_, error_);
    for (NSURL *url : urls_) url->release();
    moved_->release();
    if (error_) error_->release();
    if (name_) CFRelease(name_);
    delete this;
  }

  std::vector<NSURL *> urls_;
  size_t next_ = 0;
  FSFileOperationRef operation_ = nullptr;
  NSMutableDictionary *moved_;
  CFStringRef name_;
  NSError *error_ = nullptr;
  NSWorkspace::RecycleCompletion handler_;
};

}  // namespace

void NSWorkspace::recycleURLs(const NSArray *urls, RecycleCompletion handler) {
  (new Recycling(urls, std::move(handler)))->Next();
}

void NSWorkspace::recycleURLUnderName(const NSURL *url, const NSString *name, RecycleCompletion handler) {
  (new Recycling(url ? NSArray::arrayWithObject(const_cast<NSURL *>(url)) : NSArray::array(), std::move(handler),
                 name))
      ->Next();
}
