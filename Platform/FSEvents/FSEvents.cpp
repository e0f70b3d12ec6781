#include <FSEvents/FSEvents.h>

#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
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

  // The watcher: set up when the stream starts, so that nothing done after
  // the start is missed; then read on a thread of its own.
  std::thread watcher;
  int wake = -1;
  int inotify = -1;
  std::map<int, std::string> folders;
  std::map<int, std::vector<std::string>> rootParents;
  bool overflowed = false;

  void Receive(std::vector<Event> events);
  void Arm();
  void Deliver();
  void StopWatching();
  bool Prepare();
  void AddTree(const std::string &folder);
  void Watch(std::shared_ptr<std::atomic<bool>> token);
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
  wake = inotify = -1;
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

void OpaqueFSEventStream::AddTree(const std::string &folder) {
  if (folders.size() >= kMaximumWatches) {
    overflowed = true;
    return;
  }
  const int wd = inotify_add_watch(inotify, folder.c_str(), kFolderMask);
  if (wd < 0) return;
  folders[wd] = folder;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> children;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string child = Folder(folder) + name;
    if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) children.push_back(child);
  }
  closedir(dir);
  for (const std::string &child : children) AddTree(child);
}

// inotify over every folder below the roots, and over the roots' parents for
// the roots themselves.
bool OpaqueFSEventStream::Prepare() {
  inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) return false;
  folders.clear();
  rootParents.clear();
  overflowed = false;
  for (const std::string &root : roots) {
    AddTree(root);
    if (flags & kFSEventStreamCreateFlagWatchRoot) {
      const int wd = inotify_add_watch(inotify, Parent(root).c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
      if (wd >= 0) rootParents[wd].push_back(root);
    }
  }
  return true;
}

// The watcher thread: events handed to the main thread as they come.
void OpaqueFSEventStream::Watch(std::shared_ptr<std::atomic<bool>> token) {
  const int fd = inotify;
  const bool fileEvents = flags & kFSEventStreamCreateFlagFileEvents;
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
  if (overflowed) {
    std::vector<Event> scan;
    for (const std::string &root : roots) scan.push_back({Folder(root), kFSEventStreamEventFlagMustScanSubDirs});
    post(std::move(scan));
  }
  alignas(struct inotify_event) char buffer[64 * 1024];
  while (*token) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (!*token || (fds[1].revents & POLLIN)) break;
    std::vector<Event> events;
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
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
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)) AddTree(path);
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) continue;  // the parent reports it
        if (!fileEvents) {
          events.push_back({Folder(folder->second), kFSEventStreamEventFlagNone});
          continue;
        }
        FSEventStreamEventFlags flags = (event->mask & IN_ISDIR) ? kFSEventStreamEventFlagItemIsDir
                                                                 : kFSEventStreamEventFlagItemIsFile;
        if (event->mask & IN_CREATE) flags |= kFSEventStreamEventFlagItemCreated;
        if (event->mask & IN_DELETE) flags |= kFSEventStreamEventFlagItemRemoved;
        if (event->mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= kFSEventStreamEventFlagItemRenamed;
        if (event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) flags |= kFSEventStreamEventFlagItemModified;
        if (event->mask & IN_ATTRIB) flags |= kFSEventStreamEventFlagItemInodeMetaMod;
        events.push_back({path, flags});
      }
    }
    post(std::move(events));
  }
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
  for (const std::string &root : streamRef->roots) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0 && !(streamRef->flags & kFSEventStreamCreateFlagWatchRoot)) return false;
  }
  streamRef->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (streamRef->wake < 0 || !streamRef->Prepare()) {
    streamRef->StopWatching();
    return false;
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

CFIndex FSEventStreamCountPendingEventsForTesting(ConstFSEventStreamRef streamRef) {
  return streamRef ? CFIndex(streamRef->pending.size()) : 0;
}
