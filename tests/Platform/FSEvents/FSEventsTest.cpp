/*
 * Checks file system event streams against real folders: when changes are delivered, how they are
 * named and flagged, and what happens at the start and end of a stream. A stream gathers changes
 * on a thread of its own and hands them to a callback through the run loop or a flush, and the
 * callback records them for the test to compare. As that takes time, the tests wait for a pending
 * count or a recorded event instead of sleeping. Where latency matters they use a virtual clock,
 * which moves only when told to. The record must outlive its stream, which holds a bare pointer to
 * it.
 */
#include <FSEvents/FSEvents.h>
#include <FSEvents/Testing/FSEventsTesting.h>

#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// What the callback has recorded since the stream was made. Entry i of paths belongs to entry i of
// flags, and both grow over all deliveries without being cleared, so later checks see earlier
// events too.
struct SeenEvents {
  int calls = 0;
  std::vector<std::string> paths;
  std::vector<FSEventStreamEventFlags> flags;
};

void Callback(ConstFSEventStreamRef, void *info, size_t count, void *paths, const FSEventStreamEventFlags flags[],
              const FSEventStreamEventId ids[]) {
  auto *seen = static_cast<SeenEvents *>(info);
  ++seen->calls;
  // The paths are a CFArray of CFStrings only because the stream was created with
  // kFSEventStreamCreateFlagUseCFTypes. Without that flag they would be an array of C strings, and
  // this cast would be wrong.
  auto array = static_cast<CFArrayRef>(paths);
  for (size_t i = 0; i < count; ++i) {
    seen->paths.push_back(CFStringToStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, CFIndex(i)))));
    seen->flags.push_back(flags[i]);
    EXPECT_GT(ids[i], 0u);
  }
}

// Makes, schedules and starts a stream on one folder, reporting to seen. The caller ends it with
// Finish while seen is still alive. The stream is tied to the calling thread's run loop, so that
// thread has to run its loop or flush for events to arrive.
FSEventStreamRef Watch(const std::string &folder, SeenEvents &seen, double latency, FSEventStreamCreateFlags flags) {
  CFStringRef path = CFStringCreateWithStdString(folder);
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  // The retain and release callbacks are null, so the stream does nothing to keep seen alive.
  FSEventStreamContext context{0, &seen, nullptr, nullptr, nullptr};
  FSEventStreamRef stream = FSEventStreamCreate(nullptr, Callback, &context, paths, kFSEventStreamEventIdSinceNow,
                                                latency, flags | kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  CFRelease(path);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  EXPECT_TRUE(FSEventStreamStart(stream));
  return stream;
}

// The order is part of the API: stop the events first, then take the stream off its run loop, then
// give up the reference. After this the callback no longer runs, and the record may go out of
// scope.
void Finish(FSEventStreamRef stream) {
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

}

TEST(FSEvents, NoDeferDeliversTheFirstChangeAtOnceAndGathersTheRest) {
  // With the virtual clock the 5 seconds of latency pass only at CFClockAdvance, however slow the
  // machine is. The clock is shared by the process, so it is switched back at the end.
  CFClockSetVirtual(true);
  // Events carry resolved paths, so the root is resolved as well; otherwise a symbolic link in the
  // scratch path would break the comparisons.
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("events")).string();
  fs::create_directories(root + "/sub");
  SeenEvents seen;
  FSEventStreamRef stream = Watch(root, seen, 5.0, kFSEventStreamCreateFlagNoDefer);
  testsupport::WriteFile(root + "/first", "");
  // The clock hasn't moved, so this delivery can't come from the latency running out; it is the
  // immediate one that NoDefer asks for.
  NSMainThreadWaitUntil([&] { return seen.calls == 1; });
  EXPECT_EQ(seen.paths, (std::vector<std::string>{root + "/"}));

  // Within the latency, changes in two folders wait and come out together.
  testsupport::WriteFile(root + "/second", "");
  testsupport::WriteFile(root + "/sub/third", "");
  // Both changes must have reached the stream before the clock moves, or the second could miss the
  // delivery and the expected paths would differ.
  NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) == 2; });
  EXPECT_EQ(seen.calls, 1);
  CFClockAdvance(5.0);
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);  // the run loop passes: due timers fire
  EXPECT_EQ(seen.calls, 2);
  // Without file events a change is reported as its folder, with a trailing slash. The first entry
  // is from the immediate delivery, the other two from the gathered one.
  EXPECT_EQ(seen.paths, (std::vector<std::string>{root + "/", root + "/", root + "/sub/"}));
  Finish(stream);
  CFClockSetVirtual(false);
}

TEST(FSEvents, FileEventsAndTheRoot) {
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("fileevents")).string();
  SeenEvents seen;
  FSEventStreamRef stream =
      Watch(root, seen, 0.0, kFSEventStreamCreateFlagNoDefer | kFSEventStreamCreateFlagFileEvents |
                                 kFSEventStreamCreateFlagWatchRoot);
  fs::create_directories(root + "/made");
  // With no latency the event may have been delivered already or may still be pending, so either
  // ends the wait. The flush then brings out what is left.
  NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0 || seen.calls > 0; });
  FSEventStreamFlushSync(stream);
  ASSERT_FALSE(seen.paths.empty());
  EXPECT_EQ(seen.paths[0], root + "/made");
  EXPECT_TRUE(seen.flags[0] & kFSEventStreamEventFlagItemCreated);
  EXPECT_TRUE(seen.flags[0] & kFSEventStreamEventFlagItemIsDir);

  // Moves the watched folder itself, which kFSEventStreamCreateFlagWatchRoot makes the stream
  // report.
  fs::rename(root, root + "-moved");
  NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0; });
  FSEventStreamFlushSync(stream);
  bool rootChanged = false;
  // The rename may bring other events along, so the flag is looked for in all of them and not at a
  // fixed place.
  for (FSEventStreamEventFlags f : seen.flags) rootChanged = rootChanged || (f & kFSEventStreamEventFlagRootChanged);
  EXPECT_TRUE(rootChanged);
  Finish(stream);
}

// A flush right after a change hands it on, whatever the stream's thread was
// doing: the change was queued by the kernel when it was made. Each round
// flushes at once, with the latency far away.
TEST(FSEvents, AFlushHandsOnEveryChangeMadeBeforeIt) {
  CFClockSetVirtual(true);
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("flush")).string();
  SeenEvents seen;
  FSEventStreamRef stream = Watch(root, seen, 60.0, kFSEventStreamCreateFlagFileEvents);
  for (int round = 0; round < 20; ++round) {
    const std::string made = root + "/made-" + std::to_string(round);
    testsupport::WriteFile(made, "");
    // The clock stands still and the latency is 60 seconds, so nothing but this flush can deliver
    // the change. The file name is new in each round, which keeps an event from an earlier round
    // from satisfying the search.
    FSEventStreamFlushSync(stream);
    EXPECT_NE(std::find(seen.paths.begin(), seen.paths.end(), made), seen.paths.end()) << "round " << round;
  }
  Finish(stream);
  CFClockSetVirtual(false);
}

TEST(FSEvents, ARootsOnlyStreamHearsNothingFromTheFoldersBelow) {
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("rootsonly")).string();
  fs::create_directories(root + "/sub");
  SeenEvents seen;
  FSEventStreamRef stream = Watch(root, seen, 0.0, kFSEventStreamCreateFlagNoDefer |
                                                       kFSEventStreamCreateFlagFileEvents |
                                                       kFSEventStreamCreateFlagRootsOnly);
  // A folder there before the start, one made after it, then a file of the
  // root itself: the watcher reads them in this order, so once the last is
  // heard any event from below would have been too.
  testsupport::WriteFile(root + "/sub/inside", "");
  fs::create_directories(root + "/made");
  testsupport::WriteFile(root + "/made/inside", "");
  testsupport::WriteFile(root + "/last", "");
  const auto heard = [&](const std::string &path) {
    return std::find(seen.paths.begin(), seen.paths.end(), path) != seen.paths.end();
  };
  // One flush may bring only some of the changes, so this goes on until the last file is heard.
  while (!heard(root + "/last")) {
    NSMainThreadWaitUntil(
        [&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0 || heard(root + "/last"); });
    FSEventStreamFlushSync(stream);
  }
  EXPECT_TRUE(heard(root + "/made"));
  // The slash at the end of each prefix matters: an event for the folder "made" itself is
  // expected, while one for anything inside it is an error.
  for (const std::string &path : seen.paths)
    EXPECT_TRUE(path.find(root + "/sub/") != 0 && path.find(root + "/made/") != 0) << path;
  Finish(stream);
}

TEST(FSEvents, ACallbackMayEndItsOwnStream) {
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("selfend")).string();
  // The callback is a lambda without captures, as a plain function pointer requires, so it reaches
  // the stream and the counter through the info pointer.
  struct Ending {
    FSEventStreamRef stream = nullptr;
    int calls = 0;
  } ending;
  CFStringRef path = CFStringCreateWithStdString(root);
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext context{0, &ending, nullptr, nullptr, nullptr};
  // The stream has to be stored before it starts, because the callback uses it to end itself.
  ending.stream = FSEventStreamCreate(
      nullptr,
      [](ConstFSEventStreamRef, void *info, size_t, void *, const FSEventStreamEventFlags[],
         const FSEventStreamEventId[]) {
        auto *e = static_cast<Ending *>(info);
        ++e->calls;
        FSEventStreamStop(e->stream);
        FSEventStreamInvalidate(e->stream);
        // This gives up the test's only reference, so Finish must not be called on the stream
        // afterwards.
        FSEventStreamRelease(e->stream);
      },
      &context, paths, kFSEventStreamEventIdSinceNow, 0.0, kFSEventStreamCreateFlagNoDefer);
  CFRelease(paths);
  CFRelease(path);
  FSEventStreamScheduleWithRunLoop(ending.stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  ASSERT_TRUE(FSEventStreamStart(ending.stream));
  testsupport::WriteFile(root + "/poke", "");
  NSMainThreadWaitUntil([&] { return ending.calls == 1; });
  testsupport::WriteFile(root + "/again", "");
  // Gives a late delivery the chance to run, so that a second call would show up in the count.
  NSMainThreadServeCalls();
  EXPECT_EQ(ending.calls, 1);
}

namespace {

// The walk below a stream's roots: it runs on the stream's thread, and every
// folder gets a change just before its watch is set (which only the walk can
// find) and one in the root, already watched (which the watch reports).
struct EventWalk {
  // Set before the stream starts and only read after that, so it is used without the lock.
  std::string root;
  std::thread::id thread;
  std::set<std::string> walked;
  // Guards thread and walked, which the hook writes on the stream's thread and the test reads on
  // its own.
  std::mutex mutex;
};

// Called by the walk for a folder just before its watch is set. For root/a/x it writes
// root/a/x/during, which no watch sees yet, and root/during-x, which the root's watch reports.
void MakeChangesBeforeTheWatch(const char *folder, void *info) {
  auto *walk = static_cast<EventWalk *>(info);
  const std::string path = folder;
  {
    std::lock_guard lock(walk->mutex);
    walk->thread = std::this_thread::get_id();
    // The folder is recorded first, so the root and the quiet folders count as walked although
    // nothing is changed in them. A folder seen a second time is left alone too, which keeps the
    // changes to one set per folder.
    if (!walk->walked.insert(path).second || path == walk->root || path.find("/quiet") != std::string::npos) return;
  }
  testsupport::WriteFile(path + "/during", "");
  testsupport::WriteFile(walk->root + "/during-" + fs::path(path).filename().string(), "");
}

}  // namespace

TEST(FSEvents, TheWalkRunsOnTheStreamsThreadAndLosesOrDoublesNoChange) {
  for (const bool fileEvents : {false, true}) {
    SCOPED_TRACE(fileEvents ? "file events" : "folder events");
    EventWalk walk;
    walk.root = fs::canonical(testsupport::MakeScratchFolder("walk")).string();
    const std::string &root = walk.root;
    // The last parts of these paths all differ, so each folder gets a "during-" file of its own in
    // the root. Two of them are nested, to take the walk below the first level.
    const std::vector<std::string> folders = {"a", "b", "c", "a/x", "b/y"};
    for (const std::string &folder : folders) {
      fs::create_directories(root + "/" + folder);
      // Files from before the start must never be reported, though the walk comes across them.
      testsupport::WriteFile(root + "/" + folder + "/old", "made before the start");
    }
    fs::create_directories(root + "/quiet/deeper");
    testsupport::WriteFile(root + "/quiet/old", "");

    SeenEvents seen;
    CFStringRef path = CFStringCreateWithStdString(root);
    const void *values[] = {path};
    CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
    FSEventStreamContext context{0, &seen, nullptr, nullptr, nullptr};
    FSEventStreamRef stream = FSEventStreamCreate(
        nullptr, Callback, &context, paths, kFSEventStreamEventIdSinceNow, 0.0,
        kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagNoDefer |
            (fileEvents ? kFSEventStreamCreateFlagFileEvents : kFSEventStreamCreateFlagNone));
    CFRelease(paths);
    CFRelease(path);
    // The hook has to be in place before the start, which sets off the walk. That is why the
    // stream is built here step by step and not with Watch, which starts it at once.
    FSEventStreamSetWalkHookForTesting(stream, MakeChangesBeforeTheWatch, &walk);
    FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    ASSERT_TRUE(FSEventStreamStart(stream));

    // The first delivery holds everything that changed during the walk, once.
    NSMainThreadWaitUntil([&] { return seen.calls > 0; });
    {
      std::lock_guard lock(walk.mutex);
      EXPECT_NE(walk.thread, std::this_thread::get_id());
      // Five folders and three more make 8. Each is counted once, as walked is a set.
      EXPECT_EQ(walk.walked.size(), folders.size() + 3);  // the root, quiet and quiet/deeper too
    }
    // A multiset, so that a path delivered twice is counted as two and fails the check for exactly
    // one.
    std::multiset<std::string> first(seen.paths.begin(), seen.paths.end());
    std::set<std::string> expected;
    if (fileEvents) {
      for (const std::string &folder : folders) {
        expected.insert(root + "/" + folder + "/during");
        expected.insert(root + "/during-" + fs::path(folder).filename().string());
      }
    } else {
      // Folder events are gathered by folder: the root gets five "during-" files but is expected
      // once.
      expected.insert(root + "/");
      for (const std::string &folder : folders) expected.insert(root + "/" + folder + "/");
    }
    for (const std::string &wanted : expected) EXPECT_EQ(first.count(wanted), 1u) << wanted;
    for (size_t i = 0; i < seen.paths.size(); ++i) {
      if (expected.count(seen.paths[i])) continue;
      // Beyond those, file events may only ask to scan a folder whose entries
      // changed before its watch.
      EXPECT_TRUE(fileEvents && (seen.flags[i] & kFSEventStreamEventFlagMustScanSubDirs)) << seen.paths[i];
    }
    // "Created" needs birth times, which not every file system keeps.
    struct statx status;
    // A successful call isn't enough: the mask tells whether the file system really supplied the
    // birth time.
    const bool birthTimes = statx(AT_FDCWD, root.c_str(), 0, STATX_BTIME, &status) == 0 && (status.stx_mask & STATX_BTIME);
    if (fileEvents) {
      for (size_t i = 0; i < seen.paths.size(); ++i)
        if (seen.paths[i].ends_with("/during")) {
          if (birthTimes) {
            EXPECT_TRUE(seen.flags[i] & kFSEventStreamEventFlagItemCreated) << seen.paths[i];
          }
          EXPECT_TRUE(seen.flags[i] & kFSEventStreamEventFlagItemIsFile) << seen.paths[i];
        }
    }

    // Changes after the walk come from the watches; a last one shows that
    // nothing of the walk comes again.
    const size_t walkEvents = seen.paths.size();
    testsupport::WriteFile(root + "/b/y/after", "");
    testsupport::WriteFile(root + "/c/after", "");
    testsupport::WriteFile(root + "/last", "");
    const std::string last = fileEvents ? root + "/last" : root + "/";
    auto arrived = [&] {
      // The search starts behind the walk's events. In folder mode the awaited path is the root,
      // which the first delivery already holds, so searching from the beginning would end the wait
      // at once.
      return std::find(seen.paths.begin() + static_cast<long>(walkEvents), seen.paths.end(), last) != seen.paths.end();
    };
    while (!arrived()) {
      NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0 || arrived(); });
      FSEventStreamFlushSync(stream);
    }
    // A set is enough here, since these checks ask whether a path came and not how often.
    const std::set<std::string> later(seen.paths.begin() + static_cast<long>(walkEvents), seen.paths.end());
    for (const std::string &wanted : fileEvents ? std::vector<std::string>{root + "/b/y/after", root + "/c/after"}
                                                : std::vector<std::string>{root + "/b/y/", root + "/c/"})
      EXPECT_TRUE(later.count(wanted)) << wanted;
    for (const std::string &path : later) {
      EXPECT_FALSE(path.ends_with("/during")) << path;
      EXPECT_EQ(path.find("/during-"), std::string::npos) << path;
    }
    for (const std::string &path : seen.paths) {
      EXPECT_FALSE(path.ends_with("/old")) << "changed before the start: " << path;
      // The quiet folders were walked but not changed, so not even a request to scan them is
      // expected.
      EXPECT_EQ(path.find("/quiet"), std::string::npos) << path;
    }
    Finish(stream);
  }
}

// "/Volumes" does not exist here: a stream on it follows the mount table, and
// the workspace lists the local mounts the user sees. The test mounts a small memory file
// system (ramfs: memory file systems of the system itself are tmpfs) in a
// mount namespace of its own, where the run may mount.
TEST(FSEvents, TheVolumesFolderFollowsTheMountTable) {
  if (fs::exists("/Volumes")) GTEST_SKIP() << "this machine has a real /Volumes folder";
  // Making the whole tree private keeps the mounts below from spreading back to the namespace this
  // one was copied from. The change of namespace lasts beyond this test, for as long as the
  // calling thread lives.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "this run may not mount: " << std::strerror(errno);
  // Under the home folder, where the user sees the volumes mounted.
  const std::string point = fs::canonical(getenv("HOME")).string() + "/Volume";
  fs::create_directories(point);
  auto listed = [&] {
    // Holds the autoreleased objects of one call. The paths are copied into std::string, and only
    // the bool leaves the block.
    NSAutoreleasePool pool;
    NSArray *paths = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
    EXPECT_GT(paths->count(), 0u);
    EXPECT_STREQ(static_cast<NSString *>(paths->objectAtIndex(0))->UTF8String(), "/");
    bool found = false;
    for (NSUInteger i = 0; i < paths->count(); ++i) {
      const std::string path = static_cast<NSString *>(paths->objectAtIndex(i))->UTF8String();
      // The system's own mounts must stay out of the list.
      EXPECT_FALSE(path == "/proc" || path == "/sys" || path.starts_with("/proc/") || path.starts_with("/sys/")) << path;
      found = found || path == point;
    }
    return found;
  };
  // The folder exists by now but nothing is mounted on it, so it must not be listed.
  EXPECT_FALSE(listed());

  SeenEvents seen;
  FSEventStreamRef stream = Watch("/Volumes", seen, 0.0, kFSEventStreamCreateFlagNoDefer);
  auto next = [&](FSEventStreamEventFlags flag) {
    // Only events recorded from here on count, so an earlier one with the same flag can't end the
    // wait. The mount or unmount before the call isn't missed, since callbacks run when this
    // thread runs its loop or flushes.
    const size_t from = seen.flags.size();
    auto arrived = [&] {
      for (size_t i = from; i < seen.flags.size(); ++i)
        if (seen.flags[i] & flag) return true;
      return false;
    };
    while (!arrived()) {
      NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0 || arrived(); });
      FSEventStreamFlushSync(stream);
    }
    // The event names the watched folder, not the place under the home folder where the file
    // system was mounted.
    EXPECT_EQ(seen.paths.back(), "/Volumes/");
  };
  // A ramfs has no device behind it, so the first argument is just a label.
  ASSERT_EQ(mount("varnel-test", point.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
  next(kFSEventStreamEventFlagMount);
  EXPECT_TRUE(listed());
  // Must succeed while the stream still runs, as the next step waits for the unmount event.
  ASSERT_EQ(umount2(point.c_str(), 0), 0) << std::strerror(errno);
  next(kFSEventStreamEventFlagUnmount);
  EXPECT_FALSE(listed());
  Finish(stream);
}
