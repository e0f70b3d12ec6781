/*
 * Runs single move, copy, duplicate and merge operations on real files and checks what each one
 * tells, leaves on disk and keeps in memory. The operation's holder and a notification observer
 * write into one log, so a test can compare the exact order of both. Run only starts the work in
 * most tests; the test then waits on the main thread for a completion before it reads the log or
 * the files. Each test releases the operations it made, and the fixture compares the count of live
 * ones at the end. The last test ties that count to the program's quitting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <AppKit/NSApplication.h>

#include "AppController.h"
#include "ApplicationTestAccess.h"
#include "FaultInjection.h"
#include "FileOperationSupport.h"
#include "Globals.h"
#include "ProgramDomain.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"

namespace fs = std::filesystem;

namespace fileoperationtest {
// The shared header only declares these two classes, so one source file has to implement them. The
// list tests use the observer too and rely on this one; a second implementation there would clash.
TOBJECT_IMPLEMENT(OperationEvents)
TOBJECT_IMPLEMENT(Holder)
}

using namespace fileoperationtest;

namespace {

class FileOperation : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    // Taken before the test makes anything, so TearDown compares with what was alive already and
    // does not demand zero.
    before = TFileOperation::CurrentOperationCount();
    events = OperationEvents::Create();
    holder = Holder::Create();
    root = testsupport::MakeScratchFolder("operation");
    fs::create_directory(root + "/Into");
  }
  void TearDown() override {
    events->Release();
    holder->Release();
    EXPECT_EQ(TFileOperation::CurrentOperationCount(), before) << "every operation made was freed";
  }

  // A folder with a file, a nested folder and a link pointing out of it.
  std::string MakeTree(const std::string &name) {
    const std::string tree = root + "/" + name;
    fs::create_directories(tree + "/Inner");
    // The two files hold 3000 and 3 bytes, which makes the 3003 that the size test expects; the
    // link adds nothing to it.
    testsupport::WriteFile(tree + "/a.txt", std::string(3000, 'a'));
    testsupport::WriteFile(tree + "/Inner/b.txt", "bee");
    fs::create_symlink("/etc/hostname", tree + "/outside");
    return tree;
  }

  int32_t before = 0;
  OperationEvents *events = nullptr;
  Holder *holder = nullptr;
  std::string root;
};

}

TEST_F(FileOperation, AMoveTellsItsHolderFirstAndThenPostsItsCompletion) {
  testsupport::WriteFile(root + "/note.txt", "note");
  TMoveFileOperation *move = TMoveFileOperation::Create(Ref(root + "/note.txt"), Ref(root + "/Into"));
  move->SetDelegate(holder);
  EXPECT_EQ(Text(move->GetPromisedDestinationPath()), root + "/Into/note.txt");
  EXPECT_EQ(move->GetOptions(), 0u);
  move->Run();
  EXPECT_TRUE(move->IsRunning());
  WaitFor("TFileOperation.Completed");

  EXPECT_FALSE(fs::exists(root + "/note.txt"));
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/note.txt"), "note");
  // Both at the start and at the end the holder hears of it before the notification goes out.
  EXPECT_EQ(Names(), (std::vector<std::string>{"holder.running", "TFileOperation.Moving", "holder.completed",
                                               "TFileOperation.Completed"}));
  const Heard &completed = Log().back();
  EXPECT_EQ(completed.path, root + "/Into/note.txt") << "the source's path as it resolves now";
  EXPECT_EQ(completed.destination, root + "/Into/note.txt");
  EXPECT_EQ(completed.operation, move);
  EXPECT_FALSE(move->IsRunning());
  move->Release();
}

TEST_F(FileOperation, ACopyReportsItsBytesAgainstTheComputedSize) {
  const std::string tree = MakeTree("Tree");
  TCopyFileOperation *copy = TCopyFileOperation::Create(Ref(tree), Ref(root + "/Into"));
  copy->SetDelegate(holder);
  copy->Run();
  WaitFor("TFileOperation.Completed");
  ASSERT_GE(Count("TFileOperation.Copying"), 1);
  for (const Heard &heard : Log()) {
    if (heard.name == "TFileOperation.Copying") {
      // Run does not work out the source's size by itself, so progress is posted with a total of 0
      // unless CalculateSourceSize was called.
      EXPECT_EQ(heard.totalBytes, 0u) << "no size computed yet";
    }
  }
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/Inner/b.txt"), "bee");
  EXPECT_TRUE(fs::is_symlink(root + "/Into/Tree/outside")) << "links are copied as links";
  EXPECT_TRUE(fs::exists(tree + "/a.txt"));
  EXPECT_EQ(copy->GetOptions(), 0u);
  copy->Release();

  Log().clear();
  // This copy is never run, so it does not matter that the destination already holds the source.
  // It serves to compute the size and post one progress step by hand.
  TCopyFileOperation *again = TCopyFileOperation::Create(Ref(tree), Ref(root));
  EXPECT_EQ(again->CalculateSourceSize(), 3003u);
  // GetByteCount hands back the 3003 just computed, and the notification has to carry both figures
  // unchanged.
  again->HandleCopying(1000, again->GetByteCount());
  ASSERT_EQ(Count("TFileOperation.Copying"), 1);
  EXPECT_EQ(Log().back().bytesCompleted, 1000u);
  EXPECT_EQ(Log().back().totalBytes, 3003u);
  again->Release();
}

TEST_F(FileOperation, OperationsThatCannotStartPostOnlyTheirError) {
  testsupport::WriteFile(root + "/taken", "new");
  testsupport::WriteFile(root + "/Into/taken", "old");
  testsupport::WriteFile(root + "/vanishing", "x");
  struct Case {
    const char *what;
    std::string source;
    bool copy;
    int32_t error;
  } cases[] = {
      {"move onto a taken name", root + "/taken", false, -48},
      {"copy onto a taken name", root + "/taken", true, -48},
      {"source gone before the run", root + "/vanishing", false, -43},
  };
  for (const Case &c : cases) {
    Log().clear();
    TMoveFileOperation *operation = c.copy ? TCopyFileOperation::Create(Ref(c.source), Ref(root + "/Into"))
                                           : TMoveFileOperation::Create(Ref(c.source), Ref(root + "/Into"));
    operation->SetDelegate(holder);
    fs::remove(root + "/vanishing");
    operation->Run();
    NSMainThreadServeCalls();
    // An operation that fails before it starts is never announced as running and posts no
    // completion, unlike one that fails midway.
    EXPECT_EQ(Names(), (std::vector<std::string>{"holder.error", "TFileOperation.Error"})) << c.what;
    EXPECT_EQ(Log().back().error, c.error) << c.what;
    EXPECT_TRUE(operation->HasError());
    EXPECT_FALSE(operation->IsRunning());
    // A failed operation stays invalid; trying again takes a new one.
    EXPECT_FALSE(operation->IsOperationValid());
    operation->Release();
  }
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/taken"), "old");
}

TEST_F(FileOperation, AnErrorWhileRunningStillCompletesAndLeavesNoPartialItem) {
  const std::string tree = MakeTree("Tree");
  // A folder that refuses new items (where one refuses this user), and a
  // file past the process's file size limit, which holds for the superuser
  // too: the copy fails at its first item, or midway.
  const std::string locked = testsupport::UnwritableFolder(root);
  // In the second case a.txt, with 3000 bytes, passes the limit of 2048, so the copy breaks off
  // inside a file and not before it.
  const struct {
    const char *what;
    std::string folder;
    rlim_t limit;
  } cases[] = {
      {"into a folder that refuses new items", locked, RLIM_INFINITY},
      {"a file past the size limit", root + "/Into", 2048},
  };
  for (const auto &c : cases) {
    if (c.folder.empty()) continue;  // no folder refuses this user here
    SCOPED_TRACE(c.what);
    Log().clear();
    StdoutCapture output;
    TCopyFileOperation *copy = TCopyFileOperation::Create(Ref(tree), Ref(c.folder));
    copy->SetDelegate(holder);
    {
      // The limit holds for the whole process, so it must last until the copy's thread is done and
      // be lifted before the test goes on to other files.
      testsupport::FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Set());
      copy->Run();
      WaitFor("TFileOperation.Completed");
    }
    const std::string text = output.Text();
    EXPECT_NE(text.find("FileOperationCallback: "), std::string::npos) << text;
    std::vector<std::string> names;
    // How many progress steps come before the failure is not fixed, so they are left out and only
    // the order of error and completion is compared.
    for (const std::string &name : Names())
      if (name != "holder.running" && name != "TFileOperation.Copying") names.push_back(name);
    // Once a copy has started, an error does not take the place of the completion: both are told,
    // the error first.
    EXPECT_EQ(names, (std::vector<std::string>{"holder.error", "TFileOperation.Error", "holder.completed",
                                               "TFileOperation.Completed"}));
    for (const Heard &heard : Log()) {
      if (heard.name == "TFileOperation.Error") {
        EXPECT_NE(heard.error, 0);
      }
    }
    EXPECT_FALSE(fs::exists(c.folder + "/Tree"));
    EXPECT_EQ(testsupport::ReadFile(tree + "/Inner/b.txt"), "bee");
    EXPECT_EQ(testsupport::ReadFile(tree + "/a.txt"), std::string(3000, 'a'));
    copy->Release();
  }
  if (geteuid() != 0) chmod(locked.c_str(), 0755);  // lets the test folder go
}

TEST_F(FileOperation, AMoveAskedToOverwriteReplacesTheItemOfTheSameName) {
  testsupport::WriteFile(root + "/item", "new");
  testsupport::WriteFile(root + "/Into/item", "old");
  TMoveFileOperation *move = TMoveFileOperation::Create(Ref(root + "/item"), Ref(root + "/Into"));
  // Without this the same move would end with error -48, as the test of operations that cannot
  // start shows.
  move->SetOverwrite(true);
  EXPECT_EQ(move->GetOptions(), uint32_t(kFSFileOperationOverwrite));
  move->Run();
  WaitFor("TFileOperation.Completed");
  EXPECT_EQ(Count("TFileOperation.Error"), 0);
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/item"), "new");
  EXPECT_FALSE(fs::exists(root + "/item"));
  move->Release();
}

TEST_F(FileOperation, ADuplicateIntoItsOwnFolderTakesAFreeName) {
  testsupport::WriteFile(root + "/Into/report.txt", "r");
  // On the second pass the first duplicate lies in the folder as well, so the new name has to
  // avoid two files.
  for (bool copySuffix : {false, true}) {
    Log().clear();
    TDuplicateFileOperation *duplicate =
        TDuplicateFileOperation::Create(Ref(root + "/Into/report.txt"), Ref(root + "/Into"));
    duplicate->SetAppendCopySuffix(copySuffix);
    const std::string promised = Text(duplicate->GetPromisedDestinationPath());
    EXPECT_NE(promised, root + "/Into/report.txt");
    EXPECT_FALSE(fs::exists(promised)) << promised;
    EXPECT_EQ(fs::path(promised).extension(), ".txt");
    duplicate->Run();
    WaitFor("TFileOperation.Completed");
    EXPECT_EQ(testsupport::ReadFile(promised), "r") << promised;
    // The promised file exists by now. Working the name out again would give the next free one,
    // and the caller would look for the wrong file.
    EXPECT_EQ(Text(duplicate->GetPromisedDestinationPath()), promised) << "the name is worked out once";
    duplicate->Release();
  }
}

TEST_F(FileOperation, CancelPostsOnceAndStopsACopyMidwayWithoutAPartialItem) {
  // Never run: canceled once, no hold to drop.
  testsupport::WriteFile(root + "/idle", "x");
  TCopyFileOperation *idle = TCopyFileOperation::Create(Ref(root + "/idle"), Ref(root + "/Into"));
  idle->Cancel();
  idle->Cancel();
  // The second cancel adds nothing to the log.
  EXPECT_EQ(Names(), std::vector<std::string>{"TFileOperation.Canceled"});
  EXPECT_EQ(idle->GetRetainCount(), 1);
  EXPECT_FALSE(idle->IsOperationValid());
  idle->Run();  // nothing left to run
  EXPECT_FALSE(idle->IsRunning());
  idle->Release();

  Log().clear();
  const std::string tree = MakeTree("Tree");
  testsupport::WriteFile(tree + "/Inner/c.txt", "sea");
  Gate gate;
  // The gate takes effect on operations created inside Holding, so creating the copy outside would
  // let it run through.
  TCopyFileOperation *copy = gate.Holding([&] { return TCopyFileOperation::Create(Ref(tree), Ref(root + "/Into")); });
  copy->SetDelegate(holder);
  copy->Run();
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  EXPECT_FALSE(fs::is_empty(root + "/Into")) << "the copy is under way";
  // Cancel blocks until the copy's thread has stopped, and that thread is waiting at the gate. The
  // opening is queued first so that it is served during the wait; called the other way round, the
  // cancel would not return.
  gate.OpenWhileWaitedFor();
  copy->Cancel();
  EXPECT_TRUE(fs::is_empty(root + "/Into")) << "the cancel returns once the copy has stopped and left nothing";
  EXPECT_EQ(copy->GetRetainCount(), 1) << "the running operation's hold on itself is dropped";
  // The holder is let go by the cancel, so it cannot be told of a completion afterwards.
  EXPECT_EQ(copy->ObjectDelegate(), nullptr);
  NSMainThreadServeCalls();
  EXPECT_EQ(testsupport::ReadFile(tree + "/Inner/c.txt"), "sea");
  EXPECT_EQ(Count("TFileOperation.Canceled"), 1);
  EXPECT_EQ(Count("TFileOperation.Completed"), 0);
  EXPECT_EQ(Count("holder.completed"), 0);
  copy->Release();
}

TEST_F(FileOperation, AMergeCopiesOnlyTheEntriesTheFolderLacks) {
  const std::string tree = MakeTree("Tree");
  testsupport::WriteFile(tree + "/c.txt", "source c");
  // Inner is present on both sides, though b.txt is only in the source: the merge looks at the top
  // level of the folder and skips Inner whole.
  fs::create_directories(root + "/Into/Tree/Inner");
  testsupport::WriteFile(root + "/Into/Tree/Inner/kept.txt", "kept");
  testsupport::WriteFile(root + "/Into/Tree/c.txt", "destination c");
  TMergeFileOperation *merge = TMergeFileOperation::Create(Ref(tree), Ref(root + "/Into"));
  merge->SetDelegate(holder);
  EXPECT_EQ(Text(merge->GetPromisedDestinationPath()), root + "/Into/Tree");
  merge->Run();
  // Each entry copied is an operation with a completion of its own. Waiting for just one would
  // return before the merge is through.
  WaitFor("TFileOperation.Completed", 3);  // a.txt, outside, then the merge

  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/a.txt"), std::string(3000, 'a'));
  EXPECT_TRUE(fs::is_symlink(root + "/Into/Tree/outside"));
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/c.txt"), "destination c") << "present entries are kept";
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/Inner/kept.txt"), "kept");
  EXPECT_FALSE(fs::exists(root + "/Into/Tree/Inner/b.txt")) << "a folder present is not entered";
  // The inner copies do not report to the merge's holder, which hears a single completion for the
  // lot.
  EXPECT_EQ(Count("holder.completed"), 1);
  int mergeCompleted = 0;
  // The completions share one name, so the operation's pointer is what tells the merge's own from
  // those of its copies.
  for (const Heard &heard : Log()) mergeCompleted += heard.name == "TFileOperation.Completed" && heard.operation == merge;
  EXPECT_EQ(mergeCompleted, 1);
  EXPECT_FALSE(merge->IsRunning());
  merge->Release();
}

TEST_F(FileOperation, AMergeWithNothingToCopyOrNoFolderCompletesOnce) {
  fs::create_directories(root + "/Same/Inner");
  fs::create_directories(root + "/Into/Same/Inner");
  fs::create_directories(root + "/Lonely");
  struct Case {
    const char *what;
    const char *folder;
    std::vector<std::string> heard;
  } cases[] = {
      {"nothing to copy", "Same", {"holder.completed", "TFileOperation.Completed"}},
      {"no folder to merge into", "Lonely", {"holder.error", "TFileOperation.Error", "TFileOperation.Completed"}},
  };
  for (const Case &c : cases) {
    Log().clear();
    TMergeFileOperation *merge = TMergeFileOperation::Create(Ref(root + "/" + c.folder), Ref(root + "/Into"));
    merge->SetDelegate(holder);
    merge->Run();
    NSMainThreadServeCalls();
    EXPECT_EQ(Names(), c.heard) << c.what;
    if (Count("TFileOperation.Error")) {
      // Index 1 is the error notification, as the order compared above has it right after the
      // holder's error.
      EXPECT_EQ(Log()[1].error, -1);
    }
    EXPECT_FALSE(merge->IsRunning());
    // The merge must not keep a hold on itself when it ends without having copied anything.
    EXPECT_EQ(merge->GetRetainCount(), 1) << c.what;
    merge->Release();
  }
}

// With the parent gone, the program waits for the file operations and quits
// after the last one.
TEST_F(FileOperation, TheProgramQuitsAfterTheLastOperationOnceItsParentIsGone) {
  NSApplication::sharedApplication();
  UseProgramDomain();
  ApplicationTerminating = false;
  TAppController *controller = nullptr;
  {
    StdoutCapture quiet;
    controller = TApplication::create<TAppController>();
    controller->applicationWillFinishLaunching(nullptr);
    controller->applicationDidFinishLaunching(nullptr);
  }
  NSApp->setDelegate(controller);

  testsupport::WriteFile(root + "/note.txt", "note");
  // Created before the parent is reported gone, because an operation counts as alive from its
  // creation and not from its run. That is what keeps the program from quitting at once.
  TMoveFileOperation *move = TMoveFileOperation::Create(Ref(root + "/note.txt"), Ref(root + "/Into"));
  {
    StdoutCapture quiet;
    controller->parentDidTerminate();
  }
  EXPECT_FALSE(ApplicationTerminating) << "an operation is alive";
  move->Run();
  WaitFor("TFileOperation.Completed");
  move->Release();
  // The completion is posted while the operation still exists, so quitting cannot be decided
  // there; it takes a later turn of the run loop, served next.
  EXPECT_FALSE(ApplicationTerminating) << "the count is read after the operation is freed";
  testsupport::ServeRunLoop();
  // Saved now because the cleanup below resets the flag; the expectation itself can wait until the
  // shared application is put back.
  const bool terminated = ApplicationTerminating;

  // The application must stop pointing at the controller before the controller is released.
  NSApp->setDelegate(nullptr);
  ApplicationTerminating = false;
  controller->applicationWillTerminate(nullptr);
  // Cleared once more after the controller's termination handler, so that later tests do not begin
  // in a terminating program.
  ApplicationTerminating = false;
  TApplicationTestAccess::ResetSharedApplication();
  controller->release();
  LeaveProgramDomain();
  EXPECT_TRUE(terminated);
}
