/*
 * Runs a list of file operations on real files in a scratch folder and checks the order in which
 * it starts, ends, skips and cancels them. The probing list, its owner and an observer of the
 * operations' notifications take notes as the list works, the first and last in the shared log.
 * Operations finish through calls served on the main thread, so a test runs the list, waits until
 * the owner has heard its end, and then reads the log, the folder and the counts. Tests that need
 * an operation caught in progress put a gated folder copy at the head of the queue.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include "FileOperationSupport.h"
#include "StdoutCapture.h"

namespace fs = std::filesystem;
using namespace fileoperationtest;

namespace {

// A list that notes what it does in the shared log.
class ProbeList : public TFileOperationList {
  TOBJECT_CLASS(ProbeList, TFileOperationList)
 public:
  // Looks at the whole queue, the given operation included, so overlaps stays 0 only if the list
  // calls this before it starts that operation and after the previous one has stopped.
  void HandleOperationChanged(TFileOperation *operation) override {
    // One at a time: nothing else of the queue runs when the next one starts.
    for (CFIndex i = 0; i < OperationCount(); ++i)
      if (GetOperationAtIndex(i)->IsRunning()) ++overlaps;
    Log().push_back({"list.changed", Text(operation->GetSourceName()), {}, 0, 0, 0, operation});
  }
  void HandleOperationCanceled(TFileOperation *operation) override {
    Log().push_back({"list.canceled", Text(operation->GetSourceName()), {}, 0, 0, 0, operation});
  }
  void HandleOperationError(TFileOperation *operation, int32_t code) override {
    Log().push_back({"list.error", {}, {}, code, 0, 0, operation});
  }
  // The base class's handling runs first; without that call this override would replace it instead
  // of just noting it.
  void HandleListChanged() override {
    inherited::HandleListChanged();
    Log().push_back({"list.listChanged", {}, {}, 0, 0, 0, nullptr});
  }
  int overlaps = 0;
};
TOBJECT_IMPLEMENT(ProbeList)

class ListOwner : public TObject, public IFileOperationListDelegate {
  TOBJECT_CLASS(ListOwner, TObject)
 public:
  void HandleFileOperationListCompleted(TFileOperationList *, bool wasCanceled) override {
    // A counter rather than a flag, so that a list which ends twice is told from one that ends
    // once.
    ++completions;
    canceled = wasCanceled;
    Log().push_back({"owner.completed", {}, {}, 0, 0, 0, nullptr});
  }
  void HandleFileOperationListChanged(TFileOperationList *) override { ++changes; }
  int completions = 0;
  int changes = 0;
  bool canceled = false;
};
TOBJECT_IMPLEMENT(ListOwner)

class FileOperationList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is one static vector for the whole program and would still hold the previous test's
    // entries.
    Log().clear();
    before = TFileOperation::CurrentOperationCount();
    events = OperationEvents::Create();
    owner = ListOwner::Create();
    list = ProbeList::Create();
    list->SetDelegate(owner);
    root = testsupport::MakeScratchFolder("list");
    fs::create_directory(root + "/Into");
  }
  void TearDown() override {
    // The list goes before the count is compared, because it may still hold operations: after a
    // cancel, for one, they stay queued. Only then can the count fall back to where SetUp found
    // it.
    list->Release();
    owner->Release();
    events->Release();
    EXPECT_EQ(TFileOperation::CurrentOperationCount(), before) << "every operation made was freed";
  }

  // Appends a move (or copy) of a new file of that name; the list keeps it.
  TFileOperation *Append(const std::string &name, bool copy = false) {
    // The file's content is its own name, so a test can tell by reading a destination which source
    // arrived there.
    testsupport::WriteFile(root + "/" + name, name);
    TFileOperation *operation = copy ? static_cast<TFileOperation *>(
                                           TCopyFileOperation::Create(Ref(root + "/" + name), Ref(root + "/Into")))
                                     : TMoveFileOperation::Create(Ref(root + "/" + name), Ref(root + "/Into"));
    EXPECT_TRUE(list->AppendOperation(operation));
    // Drops the creator's reference. The pointer returned is therefore borrowed and good only
    // while the list keeps the operation.
    operation->Release();
    return operation;
  }

  // Runs the list with a copy of a folder "Folder" (two files) first, held
  // midway by the gate, and moves of new files of those names behind it.
  void RunBehindHeldCopy(Gate &gate, std::initializer_list<const char *> waiting) {
    fs::create_directories(root + "/Folder");
    testsupport::WriteFile(root + "/Folder/a", "a");
    testsupport::WriteFile(root + "/Folder/b", "b");
    // Only the creation has to happen inside Holding; the copy made there is still held when the
    // list runs it later. With two files in the folder, stopping after the first leaves the copy
    // unfinished.
    TCopyFileOperation *copy =
        gate.Holding([&] { return TCopyFileOperation::Create(Ref(root + "/Folder"), Ref(root + "/Into")); });
    list->AppendOperation(copy);
    copy->Release();
    for (const char *name : waiting) Append(name);
    list->Run();
    // On return the copy's thread stands at the gate. The test must open it before anything waits
    // for that copy to end.
    NSMainThreadWaitUntil([&] { return gate.Reached(); });
  }

  // Gives the file names of one kind of event in log order. The method hides the type of the same
  // name inside this class, hence the qualified type in the loop.
  std::vector<std::string> Heard(const std::string &name) {
    std::vector<std::string> sources;
    for (const fileoperationtest::Heard &heard : Log())
      if (heard.name == name) sources.push_back(fs::path(heard.path).filename());
    return sources;
  }

  int32_t before = 0;
  OperationEvents *events = nullptr;
  ListOwner *owner = nullptr;
  ProbeList *list = nullptr;
  std::string root;
};

}

TEST_F(FileOperationList, RunsItsOperationsOneAtATimeInOrderAndReportsItsEndOnce) {
  Append("one");
  Append("two", true);
  Append("three");
  EXPECT_EQ(list->OperationCount(), 3);
  list->Run();
  EXPECT_TRUE(list->IsRunning());
  EXPECT_EQ(list->GetOperation(), list->GetCurrentOperation());
  NSMainThreadWaitUntil([&] { return owner->completions > 0; });
  // Serves what is still queued after the end was heard, so that a second completion would show in
  // the counts below.
  NSMainThreadServeCalls();

  EXPECT_EQ(Heard("TFileOperation.Queued"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Heard("TFileOperation.Completed"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(list->overlaps, 0);
  EXPECT_EQ(owner->completions, 1);
  EXPECT_FALSE(owner->canceled);
  EXPECT_EQ(list->OperationCount(), 0);
  EXPECT_EQ(list->GetErrorCount(), 0);
  EXPECT_EQ(list->GetRetainCount(), 1) << "the running list's hold on itself is gone";
  for (const char *name : {"one", "two", "three"}) EXPECT_EQ(testsupport::ReadFile(root + "/Into/" + name), name);
  EXPECT_TRUE(fs::exists(root + "/two")) << "the copy left its source";
  TTypeArray *promised = list->GetPromisedDestinations();
  // The promises outlast the queue: no operation is left in it, yet all three destinations are
  // still listed, in the order appended, with "two" at index 1.
  ASSERT_EQ(promised->Count(), 3);
  EXPECT_EQ(Text(static_cast<CFStringRef>(promised->GetValue(1))), root + "/Into/two");
}

TEST_F(FileOperationList, AnEmptyListEndsAtOnceAndAListRunsOnce) {
  StdoutCapture output;
  list->Run();
  // No main-thread wait comes before this check, so the end must be reported from within Run
  // itself.
  EXPECT_EQ(owner->completions, 1);
  EXPECT_EQ(Count("TFileOperation.Queued"), 0);
  EXPECT_EQ(list->GetRetainCount(), 1);
  list->Run();
  const std::string text = output.Text();
  EXPECT_NE(text.find("Warning: file opertion list "), std::string::npos) << text;
  EXPECT_NE(text.find(" is already running"), std::string::npos) << text;
  EXPECT_EQ(owner->completions, 1);
}

TEST_F(FileOperationList, RefusesAnOperationWithoutSourceAndSkipsOneThatCannotStart) {
  // A zeroed reference stands for no file. The list refuses the operation, and the test still has
  // its own reference to release.
  TMoveFileOperation *orphan = TMoveFileOperation::Create(FSRef{}, Ref(root + "/Into"));
  EXPECT_FALSE(list->AppendOperation(orphan));
  EXPECT_EQ(list->OperationCount(), 0);
  orphan->Release();

  Append("first");
  Append("taken");
  // Written after the move was accepted, so the name is taken only by the time the list gets to
  // it. The failure is counted and the queue goes on to "third".
  testsupport::WriteFile(root + "/Into/taken", "already here");
  Append("third");
  list->Run();
  NSMainThreadWaitUntil([&] { return owner->completions > 0; });
  NSMainThreadServeCalls();
  EXPECT_EQ(Heard("TFileOperation.Completed"), (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(Count("TFileOperation.Error"), 1);
  EXPECT_EQ(list->GetErrorCount(), 1);
  EXPECT_EQ(Count("list.error"), 1);
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/taken"), "already here");
  list->ClearErrors();
  EXPECT_EQ(list->GetErrorCount(), 0);
}

TEST_F(FileOperationList, TakesOperationsAppendedWhileItRuns) {
  Append("early");
  list->Run();
  // Nothing has waited on the main thread since Run, so the list is still busy when this one joins
  // the queue.
  Append("late");
  list->Reload();
  list->Reload();  // loads nothing twice
  NSMainThreadWaitUntil([&] { return owner->completions > 0; });
  EXPECT_EQ(Heard("TFileOperation.Queued"), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(Heard("TFileOperation.Completed"), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(owner->completions, 1);
}

TEST_F(FileOperationList, DuplicatesLoadedTogetherPromiseDistinctFreeNames) {
  testsupport::WriteFile(root + "/Into/photo.png", "p");
  std::vector<TFileOperation *> duplicates;
  for (int i = 0; i < 3; ++i) {
    TDuplicateFileOperation *duplicate =
        TDuplicateFileOperation::Create(Ref(root + "/Into/photo.png"), Ref(root + "/Into"));
    list->AppendOperation(duplicate);
    duplicate->Release();
    duplicates.push_back(duplicate);
  }
  // Loads all three before any has run. None of their files exists yet, so looking at the folder
  // alone would give each the same free name; the set's size of 3 shows that they also avoid each
  // other's promises.
  list->Reload();
  std::set<std::string> names;
  for (TFileOperation *duplicate : duplicates) {
    const std::string path = Text(duplicate->GetPromisedDestinationPath());
    EXPECT_FALSE(fs::exists(path)) << path;
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(names.count(root + "/Into/photo.png"), 0u);
  list->Run();
  NSMainThreadWaitUntil([&] { return owner->completions > 0; });
  for (const std::string &path : names) EXPECT_EQ(testsupport::ReadFile(path), "p") << path;
}

TEST_F(FileOperationList, DequeueCancelsAndRemovesTheOperationThatPromisedThePath) {
  // The running copy is held midway; two moves wait behind it.
  Gate gate;
  RunBehindHeldCopy(gate, {"waiting", "last"});

  // The path sent is the promised destination under Into, not the source. The checks follow each
  // post directly, so the list must have acted by the time the post returns.
  auto dequeue = [](const std::string &path) {
    TNotification *notification = TNotification::Create();
    CFStringRef value = CFStringCreateWithStdString(path);
    notification->SetValue("path", value);
    CFRelease(value);
    TResponder::PostNotification("TFileOperation.Dequeue", notification);
    notification->Release();
  };
  dequeue(root + "/Into/nobody");
  dequeue(root + "/into/waiting");  // names compare exactly
  EXPECT_EQ(list->OperationCount(), 3);
  EXPECT_EQ(Count("TFileOperation.Canceled"), 0);

  dequeue(root + "/Into/waiting");
  EXPECT_EQ(list->OperationCount(), 2);
  EXPECT_EQ(Heard("TFileOperation.Canceled"), std::vector<std::string>{"waiting"});
  EXPECT_TRUE(list->GetCurrentOperation()->IsRunning()) << "the running copy goes on";
  // One change for three requests: the two that matched nothing were not reported.
  EXPECT_EQ(owner->changes, 1);

  // This must come before the dequeue. Canceling the running copy waits for its thread, and that
  // thread would stay at the gate if nothing were queued to open it.
  gate.OpenWhileWaitedFor();
  dequeue(root + "/Into/Folder");
  EXPECT_FALSE(fs::exists(root + "/Into/Folder")) << "the dequeued copy had stopped and left nothing";
  EXPECT_EQ(owner->changes, 2);
  EXPECT_EQ(Count("TFileOperation.Canceled"), 2);
  EXPECT_EQ(Count("list.listChanged"), 2);
  NSMainThreadWaitUntil([&] { return owner->completions > 0; });
  EXPECT_EQ(Heard("TFileOperation.Completed"), std::vector<std::string>{"last"});
  EXPECT_FALSE(fs::exists(root + "/Into/Folder")) << "the canceled copy left nothing";
  EXPECT_FALSE(fs::exists(root + "/Into/waiting"));
  EXPECT_EQ(owner->completions, 1);
  // Canceling single operations does not make the list's own end a canceled one; "last" still ran.
  EXPECT_FALSE(owner->canceled);
}

TEST_F(FileOperationList, CancelStopsEveryOperationAndEndsTheListOnce) {
  Gate gate;
  RunBehindHeldCopy(gate, {"second", "third"});
  gate.OpenWhileWaitedFor();
  list->Cancel();
  list->Cancel();  // an ended list stays ended
  EXPECT_FALSE(fs::exists(root + "/Into/Folder"));
  NSMainThreadServeCalls();

  // Operations that never started are canceled too, and all are told in queue order.
  EXPECT_EQ(Heard("TFileOperation.Canceled"), (std::vector<std::string>{"Folder", "second", "third"}));
  EXPECT_EQ(Count("list.canceled"), 3);
  EXPECT_EQ(Count("TFileOperation.Completed"), 0);
  EXPECT_EQ(owner->completions, 1);
  EXPECT_TRUE(owner->canceled);
  EXPECT_EQ(list->OperationCount(), 3) << "canceled operations stay queued";
  EXPECT_EQ(list->GetRetainCount(), 1);
  // Looked at again after the pending calls were served, in case something was written late.
  EXPECT_FALSE(fs::exists(root + "/Into/Folder"));
  EXPECT_TRUE(fs::exists(root + "/second"));
}

TEST_F(FileOperationList, AMergeInTheListRunsItsCopiesBeforeTheNextOperation) {
  fs::create_directories(root + "/Tree");
  testsupport::WriteFile(root + "/Tree/new.txt", "new");
  testsupport::WriteFile(root + "/Tree/old.txt", "source");
  fs::create_directories(root + "/Into/Tree");
  testsupport::WriteFile(root + "/Into/Tree/old.txt", "kept");
  fs::create_directories(root + "/Same");
  fs::create_directories(root + "/Into/Same");
  for (const char *folder : {"Tree", "Same"}) {
    TMergeFileOperation *merge = TMergeFileOperation::Create(Ref(root + "/" + folder), Ref(root + "/Into"));
    list->AppendOperation(merge);
    merge->Release();
  }
  Append("after");
  list->Run();
  NSMainThreadWaitUntil([&] { return owner->completions > 0; });
  NSMainThreadServeCalls();
  // A merge completes inside its last copy's completion, so the order of the
  // starts is what shows the queue's order.
  EXPECT_EQ(Heard("list.changed"), (std::vector<std::string>{"Tree", "Same", "after"}));
  std::vector<std::string> completed = Heard("TFileOperation.Completed");
  EXPECT_EQ(std::set<std::string>(completed.begin(), completed.end()),
            (std::set<std::string>{"Tree", "new.txt", "Same", "after"}));
  // The set above would hide an event posted twice; the size rules that out. The four are two
  // merges, one copied file and the move.
  EXPECT_EQ(completed.size(), 4u);
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/new.txt"), "new");
  EXPECT_EQ(testsupport::ReadFile(root + "/Into/Tree/old.txt"), "kept");
  EXPECT_EQ(owner->completions, 1);
  EXPECT_EQ(list->GetErrorCount(), 0);
}
