#include <FSEvents/FSEvents.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSThread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

struct Seen {
  int calls = 0;
  std::vector<std::string> paths;
  std::vector<FSEventStreamEventFlags> flags;
};

void Callback(ConstFSEventStreamRef, void *info, size_t count, void *paths, const FSEventStreamEventFlags flags[],
              const FSEventStreamEventId ids[]) {
  auto *seen = static_cast<Seen *>(info);
  ++seen->calls;
  auto array = static_cast<CFArrayRef>(paths);
  for (size_t i = 0; i < count; ++i) {
    seen->paths.push_back(CFStringToStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, CFIndex(i)))));
    seen->flags.push_back(flags[i]);
    EXPECT_GT(ids[i], 0u);
  }
}

FSEventStreamRef Watch(const std::string &folder, Seen &seen, double latency, FSEventStreamCreateFlags flags) {
  CFStringRef path = CFStringCreateWithStdString(folder);
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext context{0, &seen, nullptr, nullptr, nullptr};
  FSEventStreamRef stream = FSEventStreamCreate(nullptr, Callback, &context, paths, kFSEventStreamEventIdSinceNow,
                                                latency, flags | kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  CFRelease(path);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  EXPECT_TRUE(FSEventStreamStart(stream));
  return stream;
}

void Finish(FSEventStreamRef stream) {
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

}

TEST(FSEvents, NoDeferDeliversTheFirstChangeAtOnceAndGathersTheRest) {
  CFClockSetVirtual(true);
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("events")).string();
  fs::create_directories(root + "/sub");
  Seen seen;
  FSEventStreamRef stream = Watch(root, seen, 5.0, kFSEventStreamCreateFlagNoDefer);
  testsupport::WriteFile(root + "/first", "");
  NSMainThreadWaitUntil([&] { return seen.calls == 1; });
  EXPECT_EQ(seen.paths, (std::vector<std::string>{root + "/"}));

  // Within the latency, changes in two folders wait and come out together.
  testsupport::WriteFile(root + "/second", "");
  testsupport::WriteFile(root + "/sub/third", "");
  NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) == 2; });
  EXPECT_EQ(seen.calls, 1);
  CFClockAdvance(5.0);
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);  // the run loop passes: due timers fire
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.paths, (std::vector<std::string>{root + "/", root + "/", root + "/sub/"}));
  Finish(stream);
  CFClockSetVirtual(false);
}

TEST(FSEvents, FileEventsAndTheRoot) {
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("fileevents")).string();
  Seen seen;
  FSEventStreamRef stream =
      Watch(root, seen, 0.0, kFSEventStreamCreateFlagNoDefer | kFSEventStreamCreateFlagFileEvents |
                                 kFSEventStreamCreateFlagWatchRoot);
  fs::create_directories(root + "/made");
  NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0 || seen.calls > 0; });
  FSEventStreamFlushSync(stream);
  ASSERT_FALSE(seen.paths.empty());
  EXPECT_EQ(seen.paths[0], root + "/made");
  EXPECT_TRUE(seen.flags[0] & kFSEventStreamEventFlagItemCreated);
  EXPECT_TRUE(seen.flags[0] & kFSEventStreamEventFlagItemIsDir);

  fs::rename(root, root + "-moved");
  NSMainThreadWaitUntil([&] { return FSEventStreamCountPendingEventsForTesting(stream) > 0; });
  FSEventStreamFlushSync(stream);
  bool rootChanged = false;
  for (FSEventStreamEventFlags f : seen.flags) rootChanged = rootChanged || (f & kFSEventStreamEventFlagRootChanged);
  EXPECT_TRUE(rootChanged);
  Finish(stream);
}

TEST(FSEvents, ACallbackMayEndItsOwnStream) {
  const std::string root = fs::canonical(testsupport::MakeScratchFolder("selfend")).string();
  struct Ending {
    FSEventStreamRef stream = nullptr;
    int calls = 0;
  } ending;
  CFStringRef path = CFStringCreateWithStdString(root);
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext context{0, &ending, nullptr, nullptr, nullptr};
  ending.stream = FSEventStreamCreate(
      nullptr,
      [](ConstFSEventStreamRef, void *info, size_t, void *, const FSEventStreamEventFlags[],
         const FSEventStreamEventId[]) {
        auto *e = static_cast<Ending *>(info);
        ++e->calls;
        FSEventStreamStop(e->stream);
        FSEventStreamInvalidate(e->stream);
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
  NSMainThreadServeCalls();
  EXPECT_EQ(ending.calls, 1);
}
