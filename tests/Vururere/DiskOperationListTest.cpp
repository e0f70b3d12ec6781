// The operation lists the user sees: the progress window that shows only
// when a list takes a while, its texts, the byte totals worked out in the
// background, the time estimate, the stop button and the one failure alert.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

#include "FaultInjection.h"
#include "FileOperationSupport.h"
#include "Globals.h"
#include "PrivateMounts.h"
#include "RunLoopSteps.h"
#include "TProgressWindowController.h"
#include "UDiskOperationList.h"

// The list's progress window timer, its sizing task and its estimate,
// which its own code alone reads otherwise.
class TDiskOperationListTestAccess {
 public:
  // A non-null timer means the window is still due to show. The tests below expect null once the
  // window has shown, once the list has ended, and once a copy's first status has come in.
  static bool progressWindowPending(const TDiskOperationList *list) { return list->progressTimer != nullptr; }
  // A null pointer says no more than that no sizing is under way, so the tests load or run the
  // list before they wait on this.
  static bool calculatingTotals(const TDiskOperationList *list) { return list->totalsWork != nullptr; }
  static uint64_t totalBytes(const TCopyFileOperationList *list) { return list->totalBytes; }
  // Hands out the list's own string without a retain: callers must not release it, unlike the
  // result of CopyTimeText.
  static CFStringRef timeText(const TCopyFileOperationList *list) { return list->timeText; }
};
using Access = TDiskOperationListTestAccess;

namespace fs = std::filesystem;
using namespace fileoperationtest;

namespace {

// A null string becomes an empty one, so a missing text fails a comparison instead of crashing the
// test.
std::string Utf8Of(const NSString *string) { return string ? string->UTF8String() : std::string(); }

// Notes the window's texts each time an operation starts.
class ProbeMoveList : public TMoveFileOperationList {
  TOBJECT_CLASS(ProbeMoveList, TMoveFileOperationList)
 public:
  void HandleOperationChanged(TFileOperation *operation) override {
    // The base class goes first, so that the texts read below are those for the operation now
    // starting: the first caption noted is "1 of 4 files". The window must still exist here, as
    // neither read checks for null.
    inherited::HandleOperationChanged(operation);
    messages.push_back(Utf8Of(GetProgressWindow()->messageString()));
    captions.push_back(Utf8Of(GetProgressWindow()->captionString()));
  }
  std::vector<std::string> messages;
  std::vector<std::string> captions;
};
TOBJECT_IMPLEMENT(ProbeMoveList)

class DiskListOwner : public TObject, public IFileOperationListDelegate {
  TOBJECT_CLASS(DiskListOwner, TObject)
 public:
  void HandleFileOperationListCompleted(TFileOperationList *, bool wasCanceled) override {
    // A count rather than a flag: one test checks that a stopped list reports its end exactly
    // once, another waits for two lists that share this owner. The canceled flag keeps the last
    // report alone.
    ++completions;
    canceled = wasCanceled;
  }
  void HandleFileOperationListChanged(TFileOperationList *) override {}
  int completions = 0;
  bool canceled = false;
};
TOBJECT_IMPLEMENT(DiskListOwner)

class DiskOperationList : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    // Taken before the test makes any operation. TearDown compares against this number rather than
    // zero, so operations left over from elsewhere are not blamed on this test.
    before = TFileOperation::CurrentOperationCount();
    pool.emplace();
    events = OperationEvents::Create();
    owner = DiskListOwner::Create();
    root = testsupport::MakeScratchFolder("disklist");
    fs::create_directory(root + "/Into");
    // From here on the tests move this clock by hand, so a delay of three seconds can be checked
    // to a tenth without a real wait. Waits for work on other threads still need real time.
    CFClockSetVirtual(true);
  }
  void TearDown() override {
    owner->Release();
    events->Release();
    // The pool and the autorelease table are emptied before the count is compared, since an object
    // still waiting in either could keep an operation alive and look like a leak.
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    CFClockSetVirtual(false);
    EXPECT_EQ(TFileOperation::CurrentOperationCount(), before) << "every operation made was freed";
  }

  // The caller owns the returned list and releases it before the test ends; a list left behind
  // would keep its operations and fail the count in TearDown.
  template <class List> List *MakeList() {
    List *list = List::Create();
    list->SetDelegate(owner);
    return list;
  }
  // Appends a move (or copy) of a new file of that name and size.
  TFileOperation *Append(TFileOperationList *list, const std::string &name, bool copy = false, size_t size = 1) {
    testsupport::WriteFile(root + "/" + name, std::string(size, 'x'));
    // The cast gives both branches a common type: pointers to two sibling classes do not convert
    // to each other, but the move's pointer converts to the base class.
    TFileOperation *operation =
        copy ? static_cast<TFileOperation *>(TCopyFileOperation::Create(Ref(root + "/" + name), Ref(root + "/Into")))
             : TMoveFileOperation::Create(Ref(root + "/" + name), Ref(root + "/Into"));
    EXPECT_TRUE(list->AppendOperation(operation));
    // The list holds its own reference once it has taken the operation, so the one from Create is
    // dropped. The returned pointer is borrowed and good only while the list keeps the operation.
    operation->Release();
    return operation;
  }
  void WaitForEnd() {
    // The condition holds at once if an earlier list has already ended, so a test that runs
    // several lists in turn sets completions back to 0 first. The calls still queued for the main
    // thread are served afterwards.
    NSMainThreadWaitUntil([&] { return owner->completions > 0; });
    NSMainThreadServeCalls();
  }
  // Asks by notification, not through a list, for the operation on this path to leave its queue.
  // The tests pass the path in the destination folder, not the source path.
  static void Dequeue(const std::string &path) {
    TNotification *notification = TNotification::Create();
    CFStringRef value = CFStringCreateWithStdString(path);
    notification->SetValue("path", value);
    CFRelease(value);
    TResponder::PostNotification("TFileOperation.Dequeue", notification);
    notification->Release();
  }

  int32_t before = 0;
  std::optional<NSAutoreleasePool> pool;
  OperationEvents *events = nullptr;
  DiskListOwner *owner = nullptr;
  std::string root;
};

// Builds the status a running operation would report, holding nothing but the bytes done so far.
// The caller releases it. The number is read as a signed 64-bit value, which the small counts used
// here fit.
CFDictionaryRef Status(uint64_t done) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &done);
  const void *keys[] = {kFSOperationBytesCompleteKey};
  const void *values[] = {number};
  CFDictionaryRef status =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The dictionary's callbacks retained the number, so the local reference can go.
  CFRelease(number);
  return status;
}

}  // namespace

TEST_F(DiskOperationList, AQuickMoveNeverShowsItsWindow) {
  TMoveFileOperationList *list = MakeList<TMoveFileOperationList>();
  Append(list, "quick");
  TProgressWindowController *window = list->GetProgressWindow();
  ASSERT_NE(window, nullptr);
  // The list lets its window go when it ends; this reference keeps the window alive for the checks
  // after that.
  window->retain();
  list->Run();
  EXPECT_TRUE(Access::progressWindowPending(list));
  WaitForEnd();
  EXPECT_EQ(list->GetProgressWindow(), nullptr) << "closed and let go at the end";
  EXPECT_FALSE(Access::progressWindowPending(list));
  // Four seconds is past the three-second delay, so a timer that outlived the list would show the
  // window now.
  testsupport::AdvanceInFrames(4.0);
  EXPECT_FALSE(window->isShown());
  EXPECT_FALSE(window->window()->isVisible());
  EXPECT_TRUE(fs::exists(root + "/Into/quick"));
  window->release();
  list->Release();
}

TEST_F(DiskOperationList, TheWindowShowsThreeSecondsAfterTheOperationsWereLoaded) {
  TMoveFileOperationList *list = MakeList<TMoveFileOperationList>();
  Append(list, "one");
  Append(list, "two");
  list->Reload();  // loaded, not run: nothing finishes meanwhile
  TProgressWindowController *window = list->GetProgressWindow();
  EXPECT_EQ(Utf8Of(window->window()->title()), "Moving");
  testsupport::AdvanceInFrames(2.9);
  EXPECT_FALSE(window->isShown());
  // The two steps add up to 3.1 seconds, which pins the delay between 2.9 and 3.1.
  testsupport::AdvanceInFrames(0.2);
  EXPECT_TRUE(window->isShown());
  EXPECT_TRUE(window->window()->isVisible());
  EXPECT_FALSE(Access::progressWindowPending(list));
  // A list let go without running closes its window.
  window->retain();
  // With no other holder, the release that follows destroys the list, and that is what must close
  // the window.
  EXPECT_EQ(list->GetRetainCount(), 1);
  list->Release();
  EXPECT_FALSE(window->window()->isVisible());
  window->release();
}

TEST_F(DiskOperationList, MoveTextsCountTheFilesAndNameTheLastOneLeft) {
  ProbeMoveList *list = MakeList<ProbeMoveList>();
  for (const char *name : {"a", "b", "c", "d"}) Append(list, name);
  list->Run();
  WaitForEnd();
  // The total in the message stays at 4 while operations finish; progress shows in the caption
  // alone.
  EXPECT_EQ(list->messages, std::vector<std::string>(4, "Moving 4 files to \"Into\"..."));
  EXPECT_EQ(list->captions,
            (std::vector<std::string>{"1 of 4 files", "2 of 4 files", "3 of 4 files", "4 of 4 files"}));
  list->Release();

  // Once the others were taken out of the queue, the message names the one
  // left: also when its file has moved already on the operation's thread and
  // the main thread has not heard the completion yet (waited for here
  // without serving the main thread's calls).
  owner->completions = 0;
  ProbeMoveList *second = MakeList<ProbeMoveList>();
  Append(second, "a-rather-long-file-name.txt");
  for (const char *name : {"e", "f", "g"}) Append(second, name);
  second->Run();
  TProgressWindowController *window = second->GetProgressWindow();
  EXPECT_EQ(Utf8Of(window->messageString()), "Moving 4 files to \"Into\"...");
  // The deadline needs the real clock: the virtual one stands still in this loop and would never
  // end it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(root + "/a-rather-long-file-name.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(fs::exists(root + "/Into/a-rather-long-file-name.txt"));
  // Confirms the case being tested: the file has moved, yet the main thread has not been told that
  // the list ended.
  EXPECT_EQ(owner->completions, 0);
  for (const char *name : {"e", "f", "g"}) Dequeue(root + "/Into/" + name);
  // With three of the four dequeued the count falls to one and the text turns to the name, cut to
  // its first 16 characters plus three dots.
  EXPECT_EQ(Utf8Of(window->messageString()), "Moving \"a-rather-long-fi...\" to \"Into\"...");
  WaitForEnd();
  EXPECT_EQ(Count("TFileOperation.Canceled"), 3);
  second->Release();
}

TEST_F(DiskOperationList, TimeTexts) {
  // Zero stands for no estimate yet. The other rows lie on both sides of a minute and of an hour,
  // and units are cut, not rounded: 3599 seconds is 59 minutes and 59 seconds and reads as 59
  // minutes.
  const struct {
    uint64_t seconds;
    const char *text;
  } cases[] = {
      {0, "Estimating time remaining..."}, {30, "Less than a minute"}, {59, "Less than a minute"},
      {90, "About a minute"},              {600, "About 10 minutes"},  {3599, "About 59 minutes"},
      {3700, "About an hour"},             {7300, "About 2 hours"},
  };
  for (const auto &c : cases) {
    CFStringRef text = TCopyFileOperationList::CopyTimeText(c.seconds);
    EXPECT_EQ(Text(text), c.text) << c.seconds;
    CFRelease(text);
  }
}

TEST_F(DiskOperationList, ACopyIsSizedInTheBackgroundAndEstimatedFromSixSamples) {
  TCopyFileOperationList *list = MakeList<TCopyFileOperationList>();
  fs::create_directories(root + "/Folder/inner");
  testsupport::WriteFile(root + "/Folder/inner/a", std::string(1000, 'a'));
  testsupport::WriteFile(root + "/Folder/b", std::string(2000, 'b'));
  TCopyFileOperation *folder = TCopyFileOperation::Create(Ref(root + "/Folder"), Ref(root + "/Into"));
  list->AppendOperation(folder);
  folder->Release();
  TFileOperation *file = Append(list, "file", true, 1000);
  list->Reload();
  TProgressWindowController *window = list->GetProgressWindow();
  EXPECT_EQ(Utf8Of(window->window()->title()), "Copying");
  EXPECT_EQ(Utf8Of(window->messageString()), "Copying 2 files to \"Into\"...");
  EXPECT_EQ(Utf8Of(window->captionString()), "Preparing files...");
  EXPECT_EQ(Text(Access::timeText(list)), "Estimating time remaining...");
  NSMainThreadWaitUntil([&] { return !Access::calculatingTotals(list); });
  // The folder counts with what lies inside it at any depth: 1000 bytes in inner/a, 2000 in b, and
  // 1000 for the single file.
  EXPECT_EQ(Access::totalBytes(list), 4000u);
  EXPECT_EQ(list->GetTotalByteCount(), 4000u);
  EXPECT_EQ(file->GetByteCount(), 1000u);

  // Statuses every half second at 4 bytes a second: about 1,000 s left.
  auto caption = [&](uint64_t done, const char *time) {
    return Utf8Of(Globals::ConvertBytesToHumanReadable(float(done))) + " of " +
           Utf8Of(Globals::ConvertBytesToHumanReadable(4000.0f)) + " - " + time;
  };
  // Five samples are one too few for an estimate, so the text must not change yet, though the
  // bytes done already move on.
  for (uint64_t step = 1; step <= 5; ++step) {
    CFClockAdvance(0.5);
    CFDictionaryRef status = Status(2 * step);
    list->HandleOperationStatus(folder, status);
    CFRelease(status);
    EXPECT_FALSE(Access::progressWindowPending(list)) << "the estimate decides now";
    EXPECT_FALSE(window->isShown()) << step;
    EXPECT_EQ(Utf8Of(window->captionString()), caption(2 * step, "Estimating time remaining...")) << step;
  }
  // The sixth sample completes the estimate. 12 of 4000 bytes are done at 2 bytes per half second,
  // so 3988 are left at 4 bytes a second: about 997 seconds, or 16 whole minutes.
  CFClockAdvance(0.5);
  CFDictionaryRef status = Status(12);
  list->HandleOperationStatus(folder, status);
  CFRelease(status);
  EXPECT_EQ(list->GetSampleCount(), 6);
  EXPECT_EQ(Text(Access::timeText(list)), "About 16 minutes");
  EXPECT_TRUE(window->isShown()) << "five seconds or more show the window at once";
  EXPECT_EQ(Utf8Of(window->captionString()), caption(12, "About 16 minutes"));

  // A status beyond the total counts as the total.
  status = Status(1u << 30);
  list->HandleOperationStatus(folder, status);
  CFRelease(status);
  // Compares just the part up to the dash, since this jump in bytes also changes the time text
  // behind it.
  EXPECT_EQ(Utf8Of(window->captionString()).substr(0, caption(4000, "").size()), caption(4000, ""));
  list->Release();
}

TEST_F(DiskOperationList, AShortEstimateLeavesTheWindowHidden) {
  TCopyFileOperationList *list = MakeList<TCopyFileOperationList>();
  TFileOperation *file = Append(list, "file", true, 1000);
  list->Reload();
  NSMainThreadWaitUntil([&] { return !Access::calculatingTotals(list); });
  // 160 bytes a second: about six seconds in all, under five left on average.
  for (uint64_t step = 1; step <= 12; ++step) {
    CFClockAdvance(0.5);
    CFDictionaryRef status = Status(80 * step);
    list->HandleOperationStatus(file, status);
    CFRelease(status);
  }
  EXPECT_EQ(Text(Access::timeText(list)), "Less than a minute");
  EXPECT_FALSE(list->GetProgressWindow()->isShown());
  list->Release();
}

TEST_F(DiskOperationList, StopCancelsEveryQueuedOperationAndClosesTheWindow) {
  TCopyFileOperationList *list = MakeList<TCopyFileOperationList>();
  fs::create_directories(root + "/Folder");
  testsupport::WriteFile(root + "/Folder/a", "a");
  testsupport::WriteFile(root + "/Folder/b", "b");
  // Holds the first copy partway, so that the stop finds one operation running and two still
  // queued. Without it the small copies could finish before the button is pressed.
  Gate gate;
  TCopyFileOperation *copy =
      gate.Holding([&] { return TCopyFileOperation::Create(Ref(root + "/Folder"), Ref(root + "/Into")); });
  list->AppendOperation(copy);
  copy->Release();
  Append(list, "second", true);
  Append(list, "third", true);
  list->Run();
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  TProgressWindowController *window = list->GetProgressWindow();
  window->retain();
  // The gate is told to open before the stop, because nothing after the cancel would open it for
  // the copy it holds.
  gate.OpenWhileWaitedFor();
  window->cancel(nullptr);  // the stop button
  EXPECT_EQ(Utf8Of(window->captionString()), "Canceling...");
  EXPECT_EQ(list->GetProgressWindow(), nullptr);
  EXPECT_FALSE(window->window()->isVisible());
  NSMainThreadServeCalls();
  // Goes past the window's delay, so a timer that survived the stop would show the window and fail
  // the check below.
  testsupport::AdvanceInFrames(4.0);
  // Sizing runs apart from the operations and may outlast the stop; it has to be over before the
  // list's retain count is checked.
  NSMainThreadWaitUntil([&] { return !Access::calculatingTotals(list); });
  // The copy that was running counts as canceled just like the two that never started, and what it
  // had copied is gone from the destination.
  EXPECT_EQ(Count("TFileOperation.Canceled"), 3);
  EXPECT_EQ(Count("TFileOperation.Completed"), 0);
  EXPECT_EQ(owner->completions, 1);
  EXPECT_TRUE(owner->canceled);
  EXPECT_FALSE(window->isShown());
  EXPECT_FALSE(fs::exists(root + "/Into/Folder"));
  window->release();
  EXPECT_EQ(list->GetRetainCount(), 1);
  list->Release();
}

TEST_F(DiskOperationList, FailedOperationsAreReportedInOneAlertPerCompletion) {
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);  // the alert texts
  CFUserNotificationScriptedPresenter presenter;
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    owner->completions = 0;
    // One presenter serves both passes and the last list, so alerts are counted from this mark
    // instead of from zero.
    const size_t shown = presenter.shown.size();
    // This compiles because the copy list derives from the move list, so both branches convert to
    // the move list's pointer.
    TMoveFileOperationList *list = copy ? MakeList<TCopyFileOperationList>() : MakeList<TMoveFileOperationList>();
    // Keeps the two passes apart: the files the first leaves in the folder would otherwise clash
    // with the names of the second, and its "free" item would be refused too.
    const std::string suffix = copy ? "-c" : "-m";
    // Two whose names are taken in the folder are refused; one goes through.
    for (const std::string &name : {"taken1" + suffix, "taken2" + suffix}) {
      testsupport::WriteFile(root + "/Into/" + name, "old");
      Append(list, name, copy);
    }
    Append(list, "free" + suffix, copy);
    list->Run();
    WaitForEnd();
    ASSERT_EQ(presenter.shown.size(), shown + 1);
    CFDictionaryRef alert = presenter.shown.back();
    const std::string message =
        Text(static_cast<CFStringRef>(CFDictionaryGetValue(alert, kCFUserNotificationAlertMessageKey)));
    EXPECT_EQ(message, std::string("2 items could not be ") + (copy ? "copied" : "moved") + " to \"Into\".");
    EXPECT_EQ(Text(static_cast<CFStringRef>(CFDictionaryGetValue(alert, kCFUserNotificationAlertHeaderKey))),
              "Error");
    EXPECT_EQ(list->GetErrorCount(), 0) << "cleared once told";
    // A refused item must leave the file already in the folder as it was, not just report the
    // clash.
    EXPECT_EQ(testsupport::ReadFile(root + "/Into/taken1" + suffix), "old");
    EXPECT_TRUE(fs::exists(root + "/Into/free" + suffix));
    list->Release();
  }
  // A list without failures tells nothing.
  owner->completions = 0;
  const size_t shown = presenter.shown.size();
  TMoveFileOperationList *list = MakeList<TMoveFileOperationList>();
  Append(list, "fine");
  list->Run();
  WaitForEnd();
  EXPECT_EQ(presenter.shown.size(), shown);
  list->Release();
}

namespace {

// Gives the file names alone, as the scratch folder's path is not fixed, with a space after each:
// a single entry reads "b.txt ". A null array gives an empty text.
std::string PathsText(TTypeArray *paths) {
  std::string text;
  for (CFIndex i = 0; paths && i < paths->Count(); ++i)
    text += fs::path(Text(static_cast<CFStringRef>(paths->GetValue(i)))).filename().string() + " ";
  return text;
}

// The list is autoreleased, so callers pass it straight on and do not release it.
TTypeArray *PathList(const std::vector<std::string> &paths) {
  TTypeArray *list = TTypeArray::Create();
  for (const std::string &path : paths) list->AppendValue(NSFileSystemPathString(path)->cf());
  list->Autorelease();
  return list;
}

}  // namespace

// A trash list moves its items into the Trash one after another and, when
// it ends, names in one alert every item that did not go (with why),
// keeping their paths; the others went.
TEST_F(DiskOperationList, ATrashListNamesEveryItemThatDidNotGoInOneAlert) {
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);  // the alert texts
  CFUserNotificationScriptedPresenter presenter;
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) testsupport::WriteFile(root + "/" + name, name);
  // The flag is what makes this item fail. Were it not set, the file would go to the Trash like
  // the others and there would be no alert to check, hence the assert.
  ASSERT_TRUE(testsupport::SetImmutable(root + "/b.txt", true));
  TTrashFileOperationList *list = MakeList<TTrashFileOperationList>();
  EXPECT_EQ(list->AppendPaths(PathList({root + "/a.txt", root + "/b.txt", root + "/c.txt", root + "/gone.txt"})), 3)
      << "a file that is gone is not taken";
  list->Run();
  // Asked before the main thread is served, so the list has not yet been heard to end and its
  // paths still count as on their way.
  EXPECT_TRUE(TTrashFileOperationList::IsTrashing(NSFileSystemPathString(root + "/c.txt")->cf()));
  EXPECT_EQ(list->AppendPaths(PathList({root + "/c.txt"})), 0) << "on its way already";
  WaitForEnd();
  // Cleared before the checks, because a failing assert would leave the test early with a file
  // that cannot be deleted.
  testsupport::SetImmutable(root + "/b.txt", false);
  EXPECT_FALSE(fs::exists(root + "/a.txt"));
  EXPECT_FALSE(fs::exists(root + "/c.txt"));
  EXPECT_TRUE(fs::exists(root + "/b.txt"));
  EXPECT_EQ(list->GetTrashedCount(), 2);
  EXPECT_EQ(PathsText(list->GetFailedPaths()), "b.txt ");
  ASSERT_EQ(presenter.shown.size(), 1u);
  const std::string message =
      Text(static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertMessageKey)));
  // The alert puts the name in curly quotes with a colon after it, which leads into the reason.
  EXPECT_NE(message.find("\u201cb.txt\u201d: "), std::string::npos) << message;
  EXPECT_EQ(message.find("a.txt"), std::string::npos) << message;
  EXPECT_FALSE(TTrashFileOperationList::IsTrashing(NSFileSystemPathString(root + "/c.txt")->cf()));
  list->Release();
}

// A file made at the path of one that a list moved into the Trash, while
// that list is still ending (its end not yet heard on the main thread, as
// on a busy machine), is another file: a new request takes it.
TEST_F(DiskOperationList, AFileMadeWhereOneJustWentToTheTrashIsTrashedToo) {
  testsupport::WriteFile(root + "/c.txt", "first");
  TTrashFileOperationList *first = MakeList<TTrashFileOperationList>();
  ASSERT_EQ(first->AppendPaths(PathList({root + "/c.txt"})), 1);
  first->Run();
  // The main thread is not served: the list moves the file and waits to end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (fs::exists(root + "/c.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(fs::exists(root + "/c.txt"));
  ASSERT_TRUE(TTrashFileOperationList::IsTrashing(NSFileSystemPathString(root + "/c.txt")->cf())) << "still ending";
  testsupport::WriteFile(root + "/c.txt", "second");
  TTrashFileOperationList *second = MakeList<TTrashFileOperationList>();
  // The old path is still marked as being trashed, as asserted above, so the mark alone must not
  // refuse the file: what lies there now is a new one.
  EXPECT_EQ(second->AppendPaths(PathList({root + "/c.txt"})), 1);
  second->Run();
  // Both lists report to the same owner, so this waits for the second end; WaitForEnd would return
  // after the first.
  NSMainThreadWaitUntil([&] { return owner->completions >= 2; });
  NSMainThreadServeCalls();
  EXPECT_FALSE(fs::exists(root + "/c.txt"));
  EXPECT_EQ(second->GetTrashedCount(), 1);
  first->Release();
  second->Release();
}

// Items on a volume that keeps no trash of its own are copied into the
// user's trash on the operation's thread, with the window of a list that
// takes a while; its stop button leaves the folder whole and nothing of it
// in the trash.
TEST_F(DiskOperationList, ATrashAcrossVolumesShowsItsWindowAndStops) {
  ASSERT_OWN_MOUNTS();
  const std::string stick = root + "/stick";
  fs::create_directories(stick);
  // A tmpfs is a file system of its own, and a rename cannot cross from it to the user's trash, so
  // the items have to be copied. Its 4 MB easily hold the three files of 100,000 bytes.
  ASSERT_EQ(mount("varnel-stick", stick.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  const std::string photos = stick + "/Holiday/Photos";
  fs::create_directories(photos);
  for (int i = 0; i < 3; ++i) testsupport::WriteFile(photos + "/" + std::to_string(i) + ".raw", std::string(100000, 'p'));
  // Set after the folders are made: an immutable directory takes no new entries, so no trash
  // folder can be made at the top, while the folders below it can still change.
  ASSERT_TRUE(testsupport::SetImmutable(stick, true)) << "its top takes no trash";
  // XDG_DATA_HOME must be set for the run, as a std::string cannot be built from a null pointer.
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
  // Starts with no trash at all, so whatever is found there at the end was left by this list.
  fs::remove_all(trash);

  Gate gate;
  TTrashFileOperationList *list = MakeList<TTrashFileOperationList>();
  ASSERT_EQ(gate.Holding([&] { return list->AppendPaths(PathList({photos})); }), 1);
  list->Run();
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  TProgressWindowController *window = list->GetProgressWindow();
  window->retain();
  EXPECT_EQ(Utf8Of(window->window()->title()), "Moving to the Trash");
  EXPECT_EQ(Utf8Of(window->messageString()), "Moving \"Photos\" to the Trash...");
  // The gate holds the operation while the clock passes the delay, so the list is sure to be still
  // at work when the window falls due.
  testsupport::AdvanceInFrames(TDiskOperationList::kProgressWindowDelay + 0.1);
  EXPECT_TRUE(window->isShown()) << "a trash that takes a while shows its progress";
  gate.OpenWhileWaitedFor();
  window->cancel(nullptr);  // the stop button
  WaitForEnd();
  EXPECT_TRUE(owner->canceled);
  // The full sizes show that the stop took nothing from the source, not even files that had been
  // copied already.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testsupport::ReadFile(photos + "/" + std::to_string(i) + ".raw").size(), 100000u);
  // The trash keeps items in "files" and their records in "info". Either may be missing or empty,
  // but a leftover in one of them would be half an item.
  EXPECT_TRUE(!fs::exists(trash + "/files") || fs::is_empty(trash + "/files"));
  EXPECT_TRUE(!fs::exists(trash + "/info") || fs::is_empty(trash + "/info"));
  window->release();
  list->Release();
  // The flag goes first, then the volume. The detach is lazy, so it succeeds even if something
  // still has a file open there.
  testsupport::SetImmutable(stick, false);
  umount2(stick.c_str(), MNT_DETACH);
}
