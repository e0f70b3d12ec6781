#include <FSEvents/FSEvents.h>

#include <Carbon/Private/Volumes.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFStringStd.h>
#include <FSEvents/Testing/FSEventsTesting.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<FSEventStreamEventId> lastEventId{0};

// Folders below a root beyond this many are reported as "scan yourself".
constexpr size_t kMaximumWatches = 8192;

struct Event {
  std::string path;
  FSEventStreamEventFlags flags;
};

std::string Normalise(std::string path) {
  if (char *real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Parent(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Leaf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

std::string Folder(const std::string &path) { return path == "/" ? path : path + "/"; }

// Where other systems gather their mounted volumes. Here a stream on it
// follows the mount table: mounts and unmounts anywhere are its events.
const std::string kVolumes = "/Volumes";
const char *const kMountTable = "/proc/self/mountinfo";

// The mount points in the mount table of this process's namespace.
std::set<std::string> MountPoints() {
  std::set<std::string> points;
  for (const carbon::MountEntry &mount : carbon::ReadMounts()) points.insert(mount.mountPoint);
  return points;
}

}

struct OpaqueFSEventStream {
  std::atomic<int> references{1};
  FSEventStreamCallback callback = nullptr;
  FSEventStreamContext context{};
  std::vector<std::string> roots;
  CFTimeInterval latency = 0;
  FSEventStreamCreateFlags flags = 0;

  // Main thread.
  NSString *mode = nullptr;
  bool started = false;
  std::vector<Event> pending;
  NSTimer *timer = nullptr;
  FSEventStreamEventId latest = 0;
  std::shared_ptr<std::atomic<bool>> alive;

  // The watcher thread walks the tree below the roots, watching each folder
  // (so the start returns at once), then reads the changes. Whatever changed
  // after the start in a folder before its watch was set is found by the
  // walk from the times of the folder and its entries, and goes out with the
  // changes seen during the walk, one event per path.
  std::thread watcher;
  int wake = -1;
  int inotify = -1;
  // A flush asks the watcher to read what the kernel has queued and hand it
  // on; the asking thread waits for the answer.
  int flushRequest = -1;
  std::mutex flushLock;
  std::condition_variable flushAnswered;
  uint64_t flushesAsked = 0, flushesDone = 0;
  int mountTable = -1;  // open when a root is the volumes folder
  std::set<std::string> mounted;
  timespec since{};  // the start; every change after it is stamped no earlier
  std::map<int, std::string> folders;
  std::map<int, std::vector<std::string>> rootParents;
  bool overflowed = false;
  void (*walkHook)(const char *folder, void *info) = nullptr;
  void *walkHookInfo = nullptr;

  void Receive(std::vector<Event> events);
  void Arm();
  void Deliver();
  void StopWatching();
  void WatchRoots();
  void Prepare(const std::atomic<bool> &running, std::vector<Event> &changed);
  void AddTree(const std::string &folder, const std::atomic<bool> &running, std::vector<Event> &changed);
  bool ReadChanges(std::vector<Event> &events, const std::atomic<bool> &running);
  void ReadMounts(std::vector<Event> &events);
  void Watch(std::shared_ptr<std::atomic<bool>> token);
  void ReadQueuedChanges();
};

void OpaqueFSEventStream::Receive(std::vector<Event> events) {
  for (Event &event : events) {
    auto same = std::find_if(pending.begin(), pending.end(), [&](const Event &e) { return e.path == event.path; });
    if (same != pending.end())
      same->flags |= event.flags;
    else
      pending.push_back(std::move(event));
  }
  if (!mode) return;  // gathered until the stream is scheduled
  // The callback may stop or release the stream: it stays until we are done.
  FSEventStreamRetain(this);
  if (!timer && (flags & kFSEventStreamCreateFlagNoDefer)) {
    // The first event after a quiet spell goes out at once; the latency then
    // gathers whatever follows.
    Deliver();
  }
  if (alive && *alive) Arm();
  FSEventStreamRelease(this);
}

void OpaqueFSEventStream::Arm() {
  if (timer || !mode) return;
  FSEventStreamRef self = this;
  std::shared_ptr<std::atomic<bool>> token = alive;
  timer = NSTimer::timerWithTimeIntervalRepeatsBlock(latency, false, [self, token](NSTimer *) {
    if (!token || !*token) return;
    self->timer->release();
    self->timer = nullptr;
    if (self->pending.empty()) return;
    FSEventStreamRetain(self);
    self->Deliver();
    if ((self->flags & kFSEventStreamCreateFlagNoDefer) && *token) self->Arm();
    FSEventStreamRelease(self);
  });
  timer->retain();
  NSRunLoop::mainRunLoop()->addTimerForMode(timer, mode);
}

void OpaqueFSEventStream::Deliver() {
  if (pending.empty() || !callback) return;
  std::vector<Event> events;
  events.swap(pending);
  std::vector<FSEventStreamEventFlags> eventFlags;
  std::vector<FSEventStreamEventId> ids;
  for (const Event &event : events) {
    eventFlags.push_back(event.flags);
    ids.push_back(++lastEventId);
  }
  latest = ids.back();
  // The callback may stop and release the stream.
  FSEventStreamRetain(this);
  if (flags & kFSEventStreamCreateFlagUseCFTypes) {
    CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (const Event &event : events) {
      CFStringRef path = CFStringCreateWithStdString(event.path);
      CFArrayAppendValue(paths, path);
      CFRelease(path);
    }
    callback(this, context.info, events.size(), const_cast<void *>(static_cast<const void *>(paths)), eventFlags.data(),
             ids.data());
    CFRelease(paths);
  } else {
    std::vector<char *> paths;
    for (Event &event : events) paths.push_back(event.path.data());
    callback(this, context.info, events.size(), paths.data(), eventFlags.data(), ids.data());
  }
  FSEventStreamRelease(this);
}

void OpaqueFSEventStream::StopWatching() {
  if (alive) *alive = false;
  alive.reset();
  if (wake >= 0) {
    const uint64_t one = 1;
    if (write(wake, &one, sizeof one) < 0) {
    }
  }
  if (watcher.joinable()) watcher.join();
  if (wake >= 0) close(wake);
  if (inotify >= 0) close(inotify);
  if (mountTable >= 0) close(mountTable);
  if (flushRequest >= 0) close(flushRequest);
  wake = inotify = mountTable = flushRequest = -1;
  if (timer) {
    timer->invalidate();
    timer->release();
    timer = nullptr;
  }
  pending.clear();
  started = false;
}

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                 IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

namespace {

bool NotBefore(const statx_timestamp &stamp, const timespec &moment) {
  return stamp.tv_sec > moment.tv_sec || (stamp.tv_sec == moment.tv_sec && stamp.tv_nsec >= moment.tv_nsec);
}

bool operator==(const statx_timestamp &a, const statx_timestamp &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool StatItem(const std::string &path, struct statx &status) {
  return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_BTIME,
               &status) == 0;
}

}  // namespace

// Watches the folder and every folder below it. What changed in them after
// the start, before their watches were set, goes into `changed`: an entry
// whose inode changed since then, and a folder whose entries changed (for
// file events, as "scan this folder": a removed entry has no name left).
void OpaqueFSEventStream::AddTree(const std::string &folder, const std::atomic<bool> &running,
                                  std::vector<Event> &changed) {
  if (!running) return;
  if (folders.size() >= kMaximumWatches) {
    overflowed = true;
    return;
  }
  if (walkHook) walkHook(folder.c_str(), walkHookInfo);
  const int wd = inotify_add_watch(inotify, folder.c_str(), kFolderMask);
  if (wd < 0) return;
  folders[wd] = folder;
  // The folder's times are read after its watch is set: a change is either
  // in them or reported by the watch (or both, merged into one event).
  struct statx self;
  const bool entriesChanged = StatItem(folder, self) && NotBefore(self.stx_mtime, since) &&
                              !((self.stx_mask & STATX_BTIME) && self.stx_mtime == self.stx_btime);
  const bool fileEvents = flags & kFSEventStreamCreateFlagFileEvents;
  if (entriesChanged && !fileEvents) changed.push_back({Folder(folder), kFSEventStreamEventFlagNone});
  const FileDescriptor dir(CFFileOpenFolder(folder));
  if (!dir) return;
  std::vector<std::string> children;
  CFFileForEachEntry(dir.get(), [&](const std::string &name) {
    const std::string child = Folder(folder) + name;
    struct statx status;
    if (!StatItem(child, status)) return true;
    const bool isFolder = S_ISDIR(status.stx_mode);
    if (isFolder) children.push_back(child);
    if (!NotBefore(status.stx_ctime, since)) return true;
    if (!fileEvents) {
      changed.push_back({Folder(folder), kFSEventStreamEventFlagNone});
      return true;
    }
    FSEventStreamEventFlags itemFlags = isFolder ? kFSEventStreamEventFlagItemIsDir : kFSEventStreamEventFlagItemIsFile;
    if ((status.stx_mask & STATX_BTIME) && NotBefore(status.stx_btime, since)) itemFlags |= kFSEventStreamEventFlagItemCreated;
    itemFlags |= NotBefore(status.stx_mtime, since) ? kFSEventStreamEventFlagItemModified
                                                    : kFSEventStreamEventFlagItemInodeMetaMod;
    changed.push_back({child, itemFlags});
    return true;
  });
  if (entriesChanged && fileEvents)
    changed.push_back({folder, kFSEventStreamEventFlagItemIsDir | kFSEventStreamEventFlagMustScanSubDirs});
  if (flags & kFSEventStreamCreateFlagRootsOnly) return;
  for (const std::string &child : children) AddTree(child, running, changed);
}

// The roots and their parents are watched from the start (on the caller's
// thread), so every change of a root's own entries comes from the watch: the
// walk reads a root only for the folders in it, which it walks with their
// times, their watches being set after the start.
void OpaqueFSEventStream::WatchRoots() {
  for (const std::string &root : roots) {
    if (root == kVolumes && mountTable >= 0) continue;
    if (flags & kFSEventStreamCreateFlagWatchRoot) {
      const int wd = inotify_add_watch(inotify, Parent(root).c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
      if (wd >= 0) rootParents[wd].push_back(root);
    }
    const int wd = inotify_add_watch(inotify, root.c_str(), kFolderMask);
    if (wd >= 0) folders[wd] = root;
  }
}

// The folders below the roots, on the stream's thread.
void OpaqueFSEventStream::Prepare(const std::atomic<bool> &running, std::vector<Event> &changed) {
  std::vector<std::string> watched;
  for (const auto &[wd, folder] : folders) watched.push_back(folder);
  for (const std::string &root : watched) {
    if (!running) return;
    if (walkHook) walkHook(root.c_str(), walkHookInfo);
    if (flags & kFSEventStreamCreateFlagRootsOnly) continue;
    const FileDescriptor dir(CFFileOpenFolder(root));
    if (!dir) continue;
    std::vector<std::string> children;
    CFFileForEachEntryWithKind(dir.get(), [&](const std::string &name, bool isFolder) {
      if (isFolder) children.push_back(Folder(root) + name);
      return true;
    });
    for (const std::string &child : children) AddTree(child, running, changed);
  }
}

// Reads what inotify has queued into events; false when nothing was queued.
bool OpaqueFSEventStream::ReadChanges(std::vector<Event> &events, const std::atomic<bool> &running) {
  const bool fileEvents = flags & kFSEventStreamCreateFlagFileEvents;
  alignas(struct inotify_event) char buffer[64 * 1024];
  bool any = false;
  for (;;) {
    const ssize_t n = read(inotify, buffer, sizeof buffer);
    if (n <= 0) break;
    any = true;
    for (char *at = buffer; at < buffer + n;) {
      const auto *event = reinterpret_cast<const struct inotify_event *>(at);
      at += sizeof(struct inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        for (const std::string &root : roots)
          events.push_back({Folder(root), kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagKernelDropped});
        continue;
      }
      const std::string name = event->len ? event->name : "";
      if (auto parents = rootParents.find(event->wd); parents != rootParents.end()) {
        for (const std::string &root : parents->second)
          if (Leaf(root) == name) events.push_back({root, kFSEventStreamEventFlagRootChanged});
        if (!folders.count(event->wd)) continue;
      }
      auto folder = folders.find(event->wd);
      if (folder == folders.end()) continue;
      if (event->mask & IN_IGNORED) {
        folders.erase(folder);
        continue;
      }
      const std::string path = name.empty() ? folder->second : Folder(folder->second) + name;
      // A folder that arrives is walked too; what was made in it before its
      // watch was set is reported from its times.
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR) &&
          !(flags & kFSEventStreamCreateFlagRootsOnly))
        AddTree(path, running, events);
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) continue;  // the parent reports it
      if (!fileEvents) {
        events.push_back({Folder(folder->second), kFSEventStreamEventFlagNone});
        continue;
      }
      FSEventStreamEventFlags itemFlags = (event->mask & IN_ISDIR) ? kFSEventStreamEventFlagItemIsDir
                                                                   : kFSEventStreamEventFlagItemIsFile;
      if (event->mask & IN_CREATE) itemFlags |= kFSEventStreamEventFlagItemCreated;
      if (event->mask & IN_DELETE) itemFlags |= kFSEventStreamEventFlagItemRemoved;
      if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO)) itemFlags |= kFSEventStreamEventFlagItemRenamed;
      if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) itemFlags |= kFSEventStreamEventFlagItemModified;
      if (event->mask & IN_ATTRIB) itemFlags |= kFSEventStreamEventFlagItemInodeMetaMod;
      events.push_back({path, itemFlags});
    }
  }
  return any;
}

// The mount table changed: one event for the volumes folder, flagged with
// what happened.
void OpaqueFSEventStream::ReadMounts(std::vector<Event> &events) {
  std::set<std::string> now = MountPoints();
  FSEventStreamEventFlags change = kFSEventStreamEventFlagNone;
  for (const std::string &point : now)
    if (!mounted.count(point)) change |= kFSEventStreamEventFlagMount;
  for (const std::string &point : mounted)
    if (!now.count(point)) change |= kFSEventStreamEventFlagUnmount;
  mounted = std::move(now);
  if (change) events.push_back({Folder(kVolumes), change});
}

// The watcher thread: the walk, then events handed to the main thread as
// they come.
void OpaqueFSEventStream::Watch(std::shared_ptr<std::atomic<bool>> token) {
  FSEventStreamRef self = this;
  auto post = [&](std::vector<Event> events) {
    if (events.empty()) return;
    NSPerformOnMainThread(
        [self, token, events = std::move(events)]() mutable {
          if (*token) self->Receive(std::move(events));
        },
        false);
    NSMainThreadConditionChanged();
  };
  // What changed during the walk, found by it or by the watches it set, goes
  // out in one batch: the main thread merges it into one event per path.
  std::vector<Event> events;
  Prepare(*token, events);
  if (!*token) return;
  while (ReadChanges(events, *token)) {
  }
  if (overflowed)
    for (const std::string &root : roots) events.push_back({Folder(root), kFSEventStreamEventFlagMustScanSubDirs});
  post(std::move(events));
  while (*token) {
    // The kernel marks the mount table with POLLPRI when it changes.
    struct pollfd fds[4] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}, {flushRequest, POLLIN, 0}, {mountTable, POLLPRI, 0}};
    if (poll(fds, mountTable >= 0 ? 4 : 3, -1) < 0 && errno != EINTR) break;
    if (!*token || (fds[1].revents & POLLIN)) break;
    uint64_t asked = 0;
    if (fds[2].revents & POLLIN) {
      uint64_t count = 0;
      if (read(flushRequest, &count, sizeof count) < 0) {
      }
      std::lock_guard guard(flushLock);
      asked = flushesAsked;
    }
    std::vector<Event> batch;
    ReadChanges(batch, *token);
    if (fds[3].revents & (POLLPRI | POLLERR)) ReadMounts(batch);
    post(std::move(batch));
    if (asked) {
      std::lock_guard guard(flushLock);
      flushesDone = asked;
      flushAnswered.notify_all();
    }
  }
}

void OpaqueFSEventStream::ReadQueuedChanges() {
  if (!started || flushRequest < 0) return;
  std::unique_lock lock(flushLock);
  const uint64_t asked = ++flushesAsked;
  const uint64_t one = 1;
  if (write(flushRequest, &one, sizeof one) < 0) return;
  // Within a moment, unless the watcher is still walking a large tree at
  // the start (the walk reports what changes meanwhile in any case).
  flushAnswered.wait_for(lock, std::chrono::milliseconds(250), [&] { return flushesDone >= asked; });
}

FSEventStreamRef FSEventStreamCreate(CFAllocatorRef, FSEventStreamCallback callback, FSEventStreamContext *context,
                                     CFArrayRef pathsToWatch, FSEventStreamEventId, CFTimeInterval latency,
                                     FSEventStreamCreateFlags flags) {
  if (!callback || !pathsToWatch || CFArrayGetCount(pathsToWatch) == 0) return nullptr;
  auto *stream = new OpaqueFSEventStream;
  stream->callback = callback;
  if (context) {
    stream->context = *context;
    if (context->retain && context->info) context->retain(context->info);
  }
  for (CFIndex i = 0; i < CFArrayGetCount(pathsToWatch); ++i)
    stream->roots.push_back(Normalise(CFStringToStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(pathsToWatch, i)))));
  stream->latency = latency < 0 ? 0 : latency;
  stream->flags = flags;
  return stream;
}

void FSEventStreamRetain(FSEventStreamRef streamRef) {
  if (streamRef) ++streamRef->references;
}

void FSEventStreamRelease(FSEventStreamRef streamRef) {
  if (!streamRef || --streamRef->references > 0) return;
  streamRef->StopWatching();
  if (streamRef->mode) streamRef->mode->release();
  if (streamRef->context.release && streamRef->context.info) streamRef->context.release(streamRef->context.info);
  delete streamRef;
}

void FSEventStreamScheduleWithRunLoop(FSEventStreamRef streamRef, CFRunLoopRef, CFStringRef runLoopMode) {
  if (!streamRef) return;
  NSString *mode = NSString::fromCF(runLoopMode ? runLoopMode : kCFRunLoopDefaultMode)->copy();
  if (streamRef->mode) streamRef->mode->release();
  streamRef->mode = mode;
}

void FSEventStreamUnscheduleFromRunLoop(FSEventStreamRef streamRef, CFRunLoopRef, CFStringRef) {
  if (!streamRef || !streamRef->mode) return;
  streamRef->mode->release();
  streamRef->mode = nullptr;
  if (streamRef->timer) {
    streamRef->timer->invalidate();
    streamRef->timer->release();
    streamRef->timer = nullptr;
  }
}

Boolean FSEventStreamStart(FSEventStreamRef streamRef) {
  if (!streamRef || streamRef->started) return false;
  bool volumes = false;
  for (const std::string &root : streamRef->roots) {
    struct stat st;
    // The volumes folder stands for the mount table where it does not exist.
    if (root == kVolumes && stat(root.c_str(), &st) != 0) {
      volumes = true;
      continue;
    }
    if (stat(root.c_str(), &st) != 0 && !(streamRef->flags & kFSEventStreamCreateFlagWatchRoot)) return false;
  }
  streamRef->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  streamRef->flushRequest = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  streamRef->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (volumes) {
    streamRef->mountTable = open(kMountTable, O_RDONLY | O_CLOEXEC);
    streamRef->mounted = MountPoints();
  }
  if (streamRef->wake < 0 || streamRef->flushRequest < 0 || streamRef->inotify < 0 ||
      (volumes && streamRef->mountTable < 0)) {
    streamRef->StopWatching();
    return false;
  }
  streamRef->folders.clear();
  streamRef->rootParents.clear();
  streamRef->overflowed = false;
  streamRef->WatchRoots();
  // Changes below the roots are told from earlier ones by their times. The
  // kernel stamps them from a clock that advances in ticks (and may lag a
  // few), or from the precise clock: the start is the first tick at or after
  // this moment, so that whatever changed before this call is stamped earlier
  // and whatever changes after it is stamped no earlier. That costs about a
  // tick (a few ms); should the ticks stall, changes stamped just before the
  // start may be reported too, never one after it missed. A stream on its
  // roots alone has nothing to walk.
  if (!(streamRef->flags & kFSEventStreamCreateFlagRootsOnly)) {
    timespec entry{}, tick{};
    clock_gettime(CLOCK_REALTIME, &entry);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (;;) {
      clock_gettime(CLOCK_REALTIME_COARSE, &tick);
      if (tick.tv_sec > entry.tv_sec || (tick.tv_sec == entry.tv_sec && tick.tv_nsec > entry.tv_nsec)) break;
      if (std::chrono::steady_clock::now() > giveUp) break;
      const timespec pause{0, 200 * 1000};
      nanosleep(&pause, nullptr);
    }
    streamRef->since = tick;
  }
  auto token = std::make_shared<std::atomic<bool>>(true);
  streamRef->alive = token;
  streamRef->started = true;
  streamRef->watcher = std::thread([streamRef, token] { streamRef->Watch(token); });
  return true;
}

void FSEventStreamStop(FSEventStreamRef streamRef) {
  if (streamRef) streamRef->StopWatching();
}

void FSEventStreamInvalidate(FSEventStreamRef streamRef) {
  if (!streamRef) return;
  streamRef->StopWatching();
  FSEventStreamUnscheduleFromRunLoop(streamRef, nullptr, nullptr);
}

void FSEventStreamFlushSync(FSEventStreamRef streamRef) {
  if (!streamRef) return;
  // The kernel queues a change as it is made: once the watcher has read its
  // queue, every change made before this call is on its way here.
  streamRef->ReadQueuedChanges();
  NSMainThreadServeCalls();
  streamRef->Deliver();
}

CFArrayRef FSEventStreamCopyPathsBeingWatched(ConstFSEventStreamRef streamRef) {
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const std::string &root : streamRef ? streamRef->roots : std::vector<std::string>{}) {
    CFStringRef path = CFStringCreateWithStdString(root);
    CFArrayAppendValue(paths, path);
    CFRelease(path);
  }
  return paths;
}

FSEventStreamEventId FSEventStreamGetLatestEventId(ConstFSEventStreamRef streamRef) {
  return streamRef ? streamRef->latest : 0;
}

FSEventStreamEventId FSEventsGetCurrentEventId(void) { return lastEventId; }

void FSEventStreamSetWalkHookForTesting(FSEventStreamRef streamRef, void (*hook)(const char *folder, void *info),
                                        void *info) {
  if (!streamRef) return;
  streamRef->walkHook = hook;
  streamRef->walkHookInfo = info;
}

CFIndex FSEventStreamCountPendingEventsForTesting(ConstFSEventStreamRef streamRef) {
  return streamRef ? CFIndex(streamRef->pending.size()) : 0;
}
