#include <CoreServices/FSFileOperation.h>
#include <CoreServices/Testing/FSFileOperationTesting.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSThread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultInjection.h"
#include "PrivateMounts.h"
#include "HeldTransfer.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

struct Status {
  FSFileOperationStage stage;
  OSStatus error;
  UInt64 bytesComplete;
  UInt64 totalBytes;
  std::string item;
};

struct OperationRecorder {
  std::vector<Status> statuses;
  bool Completed() const { return !statuses.empty() && statuses.back().stage == kFSOperationStageComplete; }
};

UInt64 Number(CFDictionaryRef status, CFStringRef key) {
  UInt64 value = 0;
  auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(status, key));
  if (number) CFNumberGetValue(number, kCFNumberSInt64Type, &value);
  return value;
}

void Record(FSFileOperationRef, const FSRef *item, FSFileOperationStage stage, OSStatus error, CFDictionaryRef status,
            void *info) {
  std::string path;
  if (item) FSRefCopyPathString(item, path);
  static_cast<OperationRecorder *>(info)->statuses.push_back(
      {stage, error, Number(status, kFSOperationBytesCompleteKey), Number(status, kFSOperationTotalBytesKey), path});
}

FSRef Ref(const std::string &path) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

// An operation on the main run loop; one made with a gate is held by it
// after its first copied file.
FSFileOperationRef Scheduled(testsupport::TransferGate *gate = nullptr) {
  FSFileOperationItemHookForTesting hook(gate ? testsupport::TransferGate::Hook : nullptr, gate);
  FSFileOperationRef operation = FSFileOperationCreate(nullptr);
  EXPECT_EQ(FSFileOperationScheduleWithRunLoop(operation, CFRunLoopGetMain(), kCFRunLoopDefaultMode), noErr);
  return operation;
}

OSStatus Start(FSFileOperationRef operation, bool copy, const std::string &from, const std::string &folder,
               OperationRecorder &recorder, OptionBits options = 0, CFStringRef name = nullptr) {
  FSRef source = Ref(from), destination = Ref(folder);
  FSFileOperationClientContext context{0, &recorder, nullptr, nullptr, nullptr};
  return copy ? FSCopyObjectAsync(operation, &source, &destination, name, options, Record, 0.5, &context)
              : FSMoveObjectAsync(operation, &source, &destination, name, options, Record, 1.0, &context);
}

void WaitForCompletion(OperationRecorder &recorder) { NSMainThreadWaitUntil([&] { return recorder.Completed(); }); }

// A copy or move on an operation of its own, waited for when it starts;
// answers what starting it answered.
OSStatus RunToCompletion(bool copy, const std::string &from, const std::string &folder, OperationRecorder &recorder,
                         OptionBits options = 0, CFStringRef name = nullptr) {
  FSFileOperationRef operation = Scheduled();
  const OSStatus started = Start(operation, copy, from, folder, recorder, options, name);
  if (started == noErr) WaitForCompletion(recorder);
  CFRelease(operation);
  return started;
}

// A small tree: a file, a nested folder and a link that points out of the tree.
std::string MakeTree(const std::string &root) {
  const std::string tree = root + "/Tree";
  fs::create_directories(tree + "/Inner");
  testsupport::WriteFile(tree + "/a.txt", std::string(5000, 'a'));
  testsupport::WriteFile(tree + "/Inner/b.txt", "bee");
  fs::create_symlink("/etc/hostname", tree + "/outside");
  return tree;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}

TEST(FSFileOperation, CopiesATreeKeepingLinksAsLinksAndReportsItsProgress) {
  const std::string root = testsupport::MakeScratchFolder("copy");
  const std::string tree = MakeTree(root);
  fs::create_directory(root + "/Into");
  OperationRecorder recorder;
  ASSERT_EQ(RunToCompletion(true, tree, root + "/Into", recorder), noErr);

  const std::string copy = root + "/Into/Tree";
  EXPECT_EQ(testsupport::ReadFile(copy + "/a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(testsupport::ReadFile(copy + "/Inner/b.txt"), "bee");
  EXPECT_TRUE(fs::is_symlink(copy + "/outside"));
  EXPECT_EQ(fs::read_symlink(copy + "/outside"), "/etc/hostname");
  EXPECT_TRUE(fs::exists(tree + "/a.txt")) << "a copy leaves its source";

  ASSERT_GE(recorder.statuses.size(), 2u);
  EXPECT_EQ(recorder.statuses.front().stage, kFSOperationStageRunning);
  const Status &last = recorder.statuses.back();
  EXPECT_EQ(last.error, noErr);
  EXPECT_EQ(last.bytesComplete, 5003u);
  EXPECT_EQ(last.totalBytes, 5003u);
  EXPECT_EQ(last.item, copy) << "the complete stage names the new item";
  int completes = 0;
  for (const Status &status : recorder.statuses) completes += status.stage == kFSOperationStageComplete;
  EXPECT_EQ(completes, 1);
}

TEST(FSFileOperation, MovesAnItemAndCopiesUnderANewName) {
  const std::string root = testsupport::MakeScratchFolder("move");
  testsupport::WriteFile(root + "/note.txt", "moved");
  fs::create_directory(root + "/Into");
  OperationRecorder moved;
  ASSERT_EQ(RunToCompletion(false, root + "/note.txt", root + "/Into", moved), noErr);
  EXPECT_FALSE(fs::exists(root + "/note.txt"));
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/note.txt"), "moved");
  EXPECT_EQ(moved.statuses.back().error, noErr);
  EXPECT_EQ(moved.statuses.front().stage, kFSOperationStageRunning);

  OperationRecorder named;
  ASSERT_EQ(RunToCompletion(true, root + "/Into/note.txt", root + "/Into", named, 0, CFSTR("note 2.txt")), noErr);
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/note 2.txt"), "moved");
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/note.txt"), "moved");
}

TEST(FSFileOperation, ReplacesAnExistingItemOnlyWhenAsked) {
  const std::string root = testsupport::MakeScratchFolder("overwrite");
  testsupport::WriteFile(root + "/item", "new");
  fs::create_directory(root + "/Into");
  testsupport::WriteFile(root + "/Into/item", "old");
  for (bool copy : {true, false}) {
    OperationRecorder refused;
    EXPECT_EQ(RunToCompletion(copy, root + "/item", root + "/Into", refused), dupFNErr);
    EXPECT_EQ(testsupport::ReadFile(root + "/Into/item"), "old");
  }
  OperationRecorder replaced;
  ASSERT_EQ(RunToCompletion(true, root + "/item", root + "/Into", replaced, kFSFileOperationOverwrite), noErr);
  EXPECT_EQ(replaced.statuses.back().error, noErr);
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/item"), "new");
  EXPECT_EQ(testsupport::ReadFile(root + "/item"), "new");
}

TEST(FSFileOperation, RefusesToStartWhatCannotRun) {
  const std::string root = testsupport::MakeScratchFolder("refused");
  testsupport::WriteFile(root + "/file", "x");
  fs::create_directory(root + "/Into");
  FSRef file = Ref(root + "/file"), folder = Ref(root + "/Into");
  testsupport::WriteFile(root + "/gone", "x");
  FSRef missing = Ref(root + "/gone");
  fs::remove(root + "/gone");
  OperationRecorder recorder;
  FSFileOperationClientContext context{0, &recorder, nullptr, nullptr, nullptr};

  struct Case {
    const char *what;
    const FSRef *source;
    const FSRef *destination;
    bool scheduled;
    OSStatus expected;
  } cases[] = {
      {"missing source", &missing, &folder, true, fnfErr},
      {"destination is no folder", &folder, &file, true, dirNFErr},
      {"a folder into itself", &folder, &folder, true, paramErr},
      {"not scheduled", &file, &folder, false, paramErr},
  };
  for (const Case &c : cases) {
    FSFileOperationRef operation = FSFileOperationCreate(nullptr);
    if (c.scheduled) FSFileOperationScheduleWithRunLoop(operation, CFRunLoopGetMain(), kCFRunLoopDefaultMode);
    EXPECT_EQ(FSCopyObjectAsync(operation, c.source, c.destination, nullptr, 0, Record, 0.5, &context), c.expected)
        << c.what;
    EXPECT_FALSE(FSFileOperationWaitUntilStopped(operation)) << c.what;
    CFRelease(operation);
  }
  FSFileOperationRef twice = Scheduled();
  ASSERT_EQ(FSCopyObjectAsync(twice, &file, &folder, nullptr, 0, Record, 0.5, &context), noErr);
  EXPECT_EQ(FSCopyObjectAsync(twice, &file, &folder, CFSTR("other"), 0, Record, 0.5, &context), paramErr);
  WaitForCompletion(recorder);
  EXPECT_FALSE(fs::exists(root + "/Into/other"));
  CFRelease(twice);
  EXPECT_EQ(recorder.statuses.back().error, noErr);
}

TEST(FSFileOperation, AFailedCopyReportsItsErrorAtCompletionAndLeavesNothingBehind) {
  const std::string root = testsupport::MakeScratchFolder("unwritable");
  const std::string tree = MakeTree(root);
  fs::create_directory(root + "/Into");
  // The copy fails at its first item in a folder that refuses new items
  // (where one refuses this user), and midway at a file past the process's
  // file size limit (which holds for the superuser too).
  const std::string locked = testsupport::UnwritableFolder(root);
  const struct {
    const char *what;
    std::string folder;
    bool copy;
    rlim_t limit;
  } cases[] = {
      {"a copy into a folder that refuses new items", locked, true, RLIM_INFINITY},
      {"a move into a folder that refuses new items", locked, false, RLIM_INFINITY},
      {"a copy of a file past the size limit", root + "/Into", true, 2048},
  };
  for (const auto &c : cases) {
    if (c.folder.empty()) continue;  // no folder refuses this user here
    SCOPED_TRACE(c.what);
    OperationRecorder recorder;
    {
      testsupport::FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Set());
      ASSERT_EQ(RunToCompletion(c.copy, tree, c.folder, recorder), noErr);
    }
    EXPECT_NE(recorder.statuses.back().error, noErr);
    EXPECT_TRUE(recorder.statuses.back().item.empty());
    EXPECT_FALSE(fs::exists(c.folder + "/Tree"));
    EXPECT_EQ(testsupport::ReadFile(tree + "/Inner/b.txt"), "bee") << "the source stays whole";
    EXPECT_EQ(testsupport::ReadFile(tree + "/a.txt"), std::string(5000, 'a'));
  }
  if (geteuid() != 0) chmod(locked.c_str(), 0755);  // lets the test folder go
}

using Gate = testsupport::TransferGate;

TEST(FSFileOperation, ACanceledOrReleasedCopyStopsMidwayAndRemovesItsPartialItem) {
  for (bool release : {false, true}) {
    const std::string root = testsupport::MakeScratchFolder("cancel");
    const std::string tree = MakeTree(root);
    testsupport::WriteFile(tree + "/Inner/c.txt", "sea");
    fs::create_directory(root + "/Into");
    OperationRecorder recorder;
    Gate gate;
    FSFileOperationRef operation = Scheduled(&gate);
    ASSERT_EQ(Start(operation, true, tree, root + "/Into", recorder), noErr);
    NSMainThreadWaitUntil([&] { return gate.Reached(); });
    ASSERT_EQ(Entries(root + "/Into").size(), 1u) << "the copy is under way";

    const size_t heard = recorder.statuses.size();
    if (release) {
      // Nothing is left to wait on: the transfer's thread cleans up alone.
      CFRelease(operation);
      gate.Open();
      NSMainThreadWaitUntil([&] { return Entries(root + "/Into").empty(); });
    } else {
      EXPECT_EQ(FSFileOperationCancel(operation), noErr);
      gate.Open();
      EXPECT_TRUE(FSFileOperationWaitUntilStopped(operation));
      NSMainThreadServeCalls();
      CFRelease(operation);
    }
    EXPECT_TRUE(Entries(root + "/Into").empty()) << "nothing of the copy is left";
    EXPECT_EQ(recorder.statuses.size(), heard) << "no status after a cancel";
    EXPECT_EQ(testsupport::ReadFile(tree + "/Inner/c.txt"), "sea");
  }
}

// A copy grows under a hidden name and takes its own only once complete,
// without replacing what another program made there meanwhile: it then
// fails and removes what it made, and only that.
TEST(FSFileOperation, ACopyTakesItsNameOnlyOnceCompleteAndLeavesAnItemMadeThereMeanwhile) {
  const std::string root = testsupport::MakeScratchFolder("meanwhile");
  const std::string tree = MakeTree(root);
  fs::create_directory(root + "/Into");
  OperationRecorder recorder;
  Gate gate;
  FSFileOperationRef operation = Scheduled(&gate);
  ASSERT_EQ(Start(operation, true, tree, root + "/Into", recorder), noErr);
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  const std::vector<std::string> partial = Entries(root + "/Into");
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0][0], '.') << partial[0] << ": a partial copy never stands under the name it will take";

  testsupport::WriteFile(root + "/Into/Tree", "theirs");
  gate.Open();
  WaitForCompletion(recorder);
  EXPECT_EQ(recorder.statuses.back().error, dupFNErr);
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree"), "theirs");
  EXPECT_EQ(Entries(root + "/Into"), std::vector<std::string>{"Tree"});
  CFRelease(operation);

  // Left alone, the same copy takes its name.
  fs::remove(root + "/Into/Tree");
  OperationRecorder done;
  ASSERT_EQ(RunToCompletion(true, tree, root + "/Into", done), noErr);
  EXPECT_EQ(done.statuses.back().error, noErr);
  EXPECT_EQ(Entries(root + "/Into"), std::vector<std::string>{"Tree"});
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/Inner/b.txt"), "bee");
}

TEST(FSFileOperation, RunningStatusesComeAtMostOncePerInterval) {
  CFClockSetVirtual(true);
  const std::string root = testsupport::MakeScratchFolder("interval");
  const std::string tree = MakeTree(root);
  fs::create_directory(root + "/Into");
  OperationRecorder recorder;
  Gate gate;
  FSFileOperationRef operation = Scheduled(&gate);
  ASSERT_EQ(Start(operation, true, tree, root + "/Into", recorder), noErr);
  NSMainThreadWaitUntil([&] { return gate.Reached() && !recorder.statuses.empty(); });
  gate.Open();
  WaitForCompletion(recorder);
  // The clock stood still: one running status, then the completion.
  ASSERT_EQ(recorder.statuses.size(), 2u);
  EXPECT_EQ(recorder.statuses[0].stage, kFSOperationStageRunning);
  EXPECT_EQ(recorder.statuses[1].stage, kFSOperationStageComplete);
  CFRelease(operation);
  CFClockSetVirtual(false);
}

// A program that ends stops every transfer still under way: each removes
// what it had copied (its thread ends within the wait), and none calls back.
TEST(FSFileOperation, StoppingAllEndsEveryTransferAndRemovesItsPartialCopy) {
  const std::string root = testsupport::MakeScratchFolder("stop-all");
  const std::string tree = MakeTree(root);
  fs::create_directory(root + "/Into");
  OperationRecorder recorder;
  Gate gate;
  FSFileOperationRef operation = Scheduled(&gate);
  ASSERT_EQ(Start(operation, true, tree, root + "/Into", recorder), noErr);
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  ASSERT_EQ(Entries(root + "/Into").size(), 1u) << "the copy is under way";
  const size_t heard = recorder.statuses.size();
  // The held copy goes on once the stop has begun (the wait serves the
  // main thread's calls).
  NSPerformOnMainThread([&] { gate.Open(); }, false);
  EXPECT_TRUE(FSFileOperationStopAll(30));
  NSMainThreadServeCalls();
  EXPECT_TRUE(Entries(root + "/Into").empty()) << "nothing of the copy is left";
  EXPECT_EQ(recorder.statuses.size(), heard) << "no status once stopped";
  EXPECT_EQ(testsupport::ReadFile(tree + "/Inner/b.txt"), "bee");
  CFRelease(operation);
  EXPECT_TRUE(FSFileOperationStopAll(30)) << "nothing runs any more";
}

namespace {

// Two small file systems of the test's own: a stick whose top takes no
// trash of its own (it is immutable), and the one of the user's data folder,
// so that a trash from the stick is a copy into the user's trash.
class TrashAcrossVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OWN_MOUNTS();
    root = fs::canonical(testsupport::MakeScratchFolder("trash-volumes")).string();
    stick = root + "/stick";
    home = root + "/home";
    fs::create_directories(stick);
    fs::create_directories(home);
    ASSERT_EQ(mount("varnel-stick", stick.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
    ASSERT_EQ(mount("varnel-home", home.c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
    mounted = true;
    // A tmpfs lists the entry made last first: the tree is copied and
    // removed a.bin first, then Inner.
    tree = stick + "/Folder/Tree";
    fs::create_directories(tree + "/Inner");
    testsupport::WriteFile(tree + "/Inner/b.txt", "bee");
    testsupport::WriteFile(tree + "/a.bin", std::string(300000, 'a'));
    ASSERT_TRUE(testsupport::SetImmutable(stick, true)) << "no immutable flag on a tmpfs here";
    previousData = getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    trash = home + "/data/Trash";
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
  }
  void TearDown() override {
    if (!mounted) return;
    setenv("XDG_DATA_HOME", previousData.c_str(), 1);
    for (const std::string &path : {stick, tree + "/Inner", tree + "/Inner/b.txt"}) testsupport::SetImmutable(path, false);
    umount2(stick.c_str(), MNT_DETACH);
    umount2(home.c_str(), MNT_DETACH);
  }

  OSStatus StartTrash(FSFileOperationRef operation, OperationRecorder &recorder) {
    FSRef source = Ref(tree);
    FSFileOperationClientContext context{0, &recorder, nullptr, nullptr, nullptr};
    return FSMoveObjectToTrashAsync(operation, &source, 0, Record, 0.05, &context);
  }
  bool TreeWhole(const std::string &at) {
    return fs::exists(at + "/a.bin") && fs::file_size(at + "/a.bin") == 300000 &&
           testsupport::ReadFile(at + "/Inner/b.txt") == "bee";
  }
  bool TrashEmpty() { return Entries(trash + "/files").empty() && Entries(trash + "/info").empty(); }

  std::string root, stick, home, tree, trash, previousData;
  bool mounted = false;
};

}  // namespace

// The trash of a folder from the stick is a copy, made on the operation's
// thread: the call returns at once, and stopped midway the trash keeps
// nothing of it and the folder stays whole. Left to run, the folder is
// whole in the trash with its record, and the completion names it there.
TEST_F(TrashAcrossVolumes, RunsOnItsThreadAndStopsLeavingNothingInTheTrash) {
  Gate gate;
  OperationRecorder stopped;
  FSFileOperationRef operation = Scheduled(&gate);
  ASSERT_EQ(StartTrash(operation, stopped), noErr);
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  EXPECT_TRUE(TreeWhole(tree)) << "the copy is held after its first file";
  EXPECT_EQ(FSFileOperationCancel(operation), noErr);
  gate.Open();
  EXPECT_TRUE(FSFileOperationWaitUntilStopped(operation));
  CFRelease(operation);
  EXPECT_TRUE(TreeWhole(tree));
  EXPECT_TRUE(TrashEmpty()) << "files: " << Entries(trash + "/files").size();

  OperationRecorder done;
  operation = Scheduled();
  ASSERT_EQ(StartTrash(operation, done), noErr);
  WaitForCompletion(done);
  CFRelease(operation);
  EXPECT_EQ(done.statuses.back().error, noErr);
  EXPECT_EQ(done.statuses.back().item, trash + "/files/Tree");
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(TreeWhole(trash + "/files/Tree"));
  EXPECT_NE(testsupport::ReadFile(trash + "/info/Tree.trashinfo").find("Path=" + tree + "\n"), std::string::npos);
  EXPECT_TRUE(std::any_of(done.statuses.begin(), done.statuses.end(), [](const Status &s) {
    return s.stage == kFSOperationStageRunning && s.totalBytes == 300003;
  })) << "the running stages count the folder's bytes";
}

// A folder whose inner folder cannot be emptied (immutable) is refused before
// anything is copied, by the operation as by the File Manager's own call:
// the folder stays whole and the trash holds nothing, neither a copy nor a
// record.
TEST_F(TrashAcrossVolumes, AFolderThatCannotBeEmptiedIsRefusedBeforeAnythingIsCopied) {
  ASSERT_TRUE(testsupport::SetImmutable(tree + "/Inner", true));
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "operation" : "File Manager");
    OSStatus error = noErr;
    if (async) {
      OperationRecorder recorder;
      FSFileOperationRef operation = Scheduled();
      ASSERT_EQ(StartTrash(operation, recorder), noErr);
      WaitForCompletion(recorder);
      CFRelease(operation);
      error = recorder.statuses.back().error;
      EXPECT_TRUE(recorder.statuses.back().item.empty()) << recorder.statuses.back().item;
    } else {
      const FSRef source = Ref(tree);
      error = FSMoveObjectToTrashSync(&source, nullptr, 0);
    }
    EXPECT_EQ(error, afpAccessDenied);
    EXPECT_TRUE(TreeWhole(tree));
    EXPECT_TRUE(TrashEmpty()) << "files: " << Entries(trash + "/files").size();
  }
}

// Should the folder still lose its way part-way once copied (an inner file
// made immutable while the copy runs), the copy stays whole in the trash
// with its record and the completion names it beside the error: nothing is
// lost, and what is left of the original stays where it was.
TEST_F(TrashAcrossVolumes, AnOriginalThatCannotBeRemovedPartWayLeavesItsWholeCopyInTheTrash) {
  Gate gate;
  OperationRecorder recorder;
  FSFileOperationRef operation = Scheduled(&gate);
  ASSERT_EQ(StartTrash(operation, recorder), noErr);
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  ASSERT_TRUE(testsupport::SetImmutable(tree + "/Inner/b.txt", true));
  gate.Open();
  WaitForCompletion(recorder);
  CFRelease(operation);
  EXPECT_EQ(recorder.statuses.back().error, afpAccessDenied);
  EXPECT_EQ(recorder.statuses.back().item, trash + "/files/Tree");
  EXPECT_TRUE(TreeWhole(trash + "/files/Tree"));
  EXPECT_TRUE(fs::exists(trash + "/info/Tree.trashinfo"));
  EXPECT_FALSE(fs::exists(tree + "/a.bin")) << "removed before the immutable file stopped the removal";
  EXPECT_TRUE(fs::exists(tree + "/Inner/b.txt"));
}
