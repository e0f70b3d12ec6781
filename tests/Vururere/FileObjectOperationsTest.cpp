// What a file object does to its file from its menu, and how it shows a file
// operation that fills it.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSString.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "DesktopModelSupport.h"
#include "FileOperationSupport.h"
#include "Globals.h"
#include "TestFolder.h"
#include "WaitUntil.h"
#include "UFileOperation.h"
#include "UFileOperationList.h"
#include "UFileSystemObject.h"
#include "FileSystemObjectTestAccess.h"

namespace fs = std::filesystem;

namespace {

using namespace desktoptest;

// A desktop that notes what the objects ask of it.
class RecordingDesktop : public TestDesktop {
  TOBJECT_CLASS(RecordingDesktop, TestDesktop)
 public:
  // Notes the request and copies nothing, so no second file appears on disk. The paths are
  // converted to std::string here because the array belongs to the caller.
  bool DuplicateFiles(TArray *paths, CGPoint point, bool flag) override {
    for (CFIndex i = 0; i < paths->Count(); ++i)
      duplicated.push_back(CFStringToStdString(static_cast<CFStringRef>(paths->GetValue(i))));
    duplicatedAt = point;
    duplicateFlag = flag;
    return true;
  }
  // The two overloads are recorded apart, so a test can tell an immediate update, as after making
  // an alias, from one asked for with a delay, as after moving to the trash.
  void Update() override { ++updates; }
  void Update(double delay) override { delays.push_back(delay); }
  std::vector<std::string> duplicated;
  // Starts outside the usual coordinates, so that a call passing 0, 0 can be told from no call.
  CGPoint duplicatedAt{-1, -1};
  bool duplicateFlag = false;
  int updates = 0;
  std::vector<double> delays;
};
TOBJECT_IMPLEMENT(RecordingDesktop)

// Hears the queue's request to drop an operation.
class DequeueListener : public TResponder {
  TOBJECT_CLASS(DequeueListener, TResponder)
 public:
  void Initialize() override {
    inherited::Initialize();
    ObserveNotification(FileOperationNotifications::kDequeue, TMethod(&DequeueListener::Heard));
  }
  // The dequeue request names its file under "path", while the progress notifications sent by Post
  // use "destination".
  void Heard(TNotification *n) { paths.push_back(CFStringToStdString(static_cast<CFStringRef>(n->GetValue("path")))); }
  std::vector<std::string> paths;
};
TOBJECT_IMPLEMENT(DequeueListener)

// Menu actions by name, as the contextual menu sends them.
class Commands : public NSObject {
 public:
  // Empty on purpose: every test item points to this one method, and only the action's name tells
  // the commands apart.
  void command(NSObject *) {}
};

NSMenuItem *Item(const char *action) {
  auto *item = new NSMenuItem(NSSTR("item"), SEL(&Commands::command, action), NSString::string());
  return static_cast<NSMenuItem *>(item->autorelease());
}

class FileObjectOperationsTest : public ObjectCanvasTest {
 protected:
  // Puts the recording desktop in place of the one the base fixture made. The screen gets the new
  // desktop before the old one is released, so it is never left with a released one. "desktop" and
  // "recording" then name the same object.
  void SetUp() override {
    ObjectCanvasTest::SetUp();
    recording = RecordingDesktop::Create();
    screen->SetDesktop(recording);
    desktop->Release();
    desktop = recording;
    folder = testsupport::MakeScratchFolder("operations");
  }
  void TearDown() override {
    // Preview work may still be running for the files made here, so it is stopped before the base
    // fixture takes down the objects and the screen.
    TFileSystemObject::CancelPreviewOperations();
    ObjectCanvasTest::TearDown();
  }
  // The file is written first, so it exists when the object is made for its path. The object is
  // then retained and listed in "made", which keeps it valid for the whole test, even after a
  // delete.
  TFileSystemObject *File(const std::string &name, const std::string &contents = "contents") {
    testsupport::WriteFile(folder + "/" + name, contents);
    TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(folder + "/" + name), screen, false);
    object->Retain();
    made.push_back(object);
    return object;
  }
  // Plays the part of the operation queue, so captions can be tested without a real copy. The
  // destination path decides which object reacts. Both byte counts are sent even when a caller
  // leaves them at 0.
  static void Post(const char *name, const std::string &destination, uint64_t done = 0, uint64_t total = 0) {
    TNotification *notification = TNotification::Create();
    CFStringRef path = CFStringCreateWithStdString(destination);
    notification->SetValue("destination", path);
    CFRelease(path);
    for (auto [key, value] : {std::pair{"bytesCompleted", done}, std::pair{"totalBytes", total}}) {
      // The number is read through a pointer as a signed 64-bit value, which matches the unsigned
      // one for counts below 2^63.
      CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
      notification->SetValue(key, number);
      CFRelease(number);
    }
    TResponder::PostNotification(name, notification);
    notification->Release();
  }
  // A missing caption becomes "(none)", so it cannot be mistaken for an empty one.
  static std::string Caption(TFileSystemObject *object) {
    CFStringRef caption = object->GetCaption();
    return caption ? CFStringToStdString(caption) : "(none)";
  }
  // Uses the program's own formatter, so the tests pin down how a caption is put together and not
  // how sizes are spelled.
  static std::string Bytes(float count) {
    return Globals::ConvertBytesToHumanReadable(count)->UTF8String();
  }

  RecordingDesktop *recording = nullptr;
  std::string folder;
};

// Goes through the object's states one at a time and undoes each before the next, so every refusal
// has a single cause.
TEST_F(FileObjectOperationsTest, MenuItemsFollowTheFileAndItsState) {
  TFileSystemObject *object = File("notes.txt");
  NSMenuItem *eject = Item("eject:");
  // Eject makes no sense for an ordinary file, so its item is hidden as well as refused.
  EXPECT_FALSE(object->ValidateMenuItem(eject));
  EXPECT_TRUE(eject->isHidden());
  EXPECT_TRUE(object->ValidateMenuItem(Item("moveToTrash:")));
  EXPECT_TRUE(object->ValidateMenuItem(Item("duplicate:")));
  EXPECT_TRUE(object->IsEditable());

  object->SetCopying(true);
  EXPECT_FALSE(object->IsEditable()) << "not while an operation fills it";
  // A file being filled can still be deleted, which is how the operation gets dropped. A busy one,
  // tested next, can be neither edited nor deleted, yet may be duplicated.
  EXPECT_TRUE(object->IsDeletable());
  object->SetCopying(false);
  TFileSystemObjectTestAccess::SetBusy(object, true);
  EXPECT_FALSE(object->IsEditable());
  EXPECT_FALSE(object->IsDeletable());
  EXPECT_FALSE(object->ValidateMenuItem(Item("moveToTrash:")));
  EXPECT_TRUE(object->ValidateMenuItem(Item("duplicate:")));
  TFileSystemObjectTestAccess::SetBusy(object, false);

  // Removed without telling the object, so validation has to notice by itself that the file is
  // gone.
  fs::remove(folder + "/notes.txt");
  for (const char *action : {"moveToTrash:", "duplicate:", "makeAlias:", "copyFile:"})
    EXPECT_FALSE(object->ValidateMenuItem(Item(action))) << action << " on a file that is gone";
  EXPECT_FALSE(object->IsEditable());
}

TEST_F(FileObjectOperationsTest, CommandsWorkOnTheFile) {
  TFileSystemObject *object = File("notes.txt");
  const std::string path = folder + "/notes.txt";

  object->ProcessMenuCommand(Item("duplicate:"));
  EXPECT_EQ(recording->duplicated, std::vector<std::string>{path});
  EXPECT_TRUE(recording->duplicateFlag);
  // The expected point is worked out by the same desktop after the command, which holds because
  // duplicating does not move the object.
  const CGRect cell = recording->FindNearestCellForObject(object);
  EXPECT_EQ(recording->duplicatedAt.x, cell.origin.x);
  EXPECT_EQ(recording->duplicatedAt.y, cell.origin.y);

  object->ProcessMenuCommand(Item("makeAlias:"));
  // The suffix comes after the extension, giving "notes.txt alias", and the link stores the
  // absolute path.
  ASSERT_TRUE(fs::is_symlink(path + " alias"));
  EXPECT_EQ(fs::read_symlink(path + " alias"), path);
  EXPECT_EQ(recording->updates, 1);

  // On the trash's worker: the desktop follows its folder once it is done.
  object->ProcessMenuCommand(Item("moveToTrash:"));
  // The wait also serves calls queued for the main thread, because the worker's news reaches the
  // desktop only while this thread handles them.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !recording->delays.empty(); }, 15000, NSMainThreadServeCalls));
  EXPECT_FALSE(fs::exists(path)) << "moved to the trash";
  EXPECT_EQ(recording->delays, std::vector<double>{0.0});
  // Gone: the commands do nothing more.
  object->ProcessMenuCommand(Item("moveToTrash:"));
  object->ProcessMenuCommand(Item("makeAlias:"));
  // Both counts are compared with their earlier values: a command on a missing file must not even
  // ask for an update.
  EXPECT_EQ(recording->delays.size(), 1u);
  EXPECT_EQ(recording->updates, 1);
}

TEST_F(FileObjectOperationsTest, DeletingImmediatelyRemovesTheFileAndTheObject) {
  TFileSystemObject *object = File("draft.txt");
  // Checked without any wait, unlike a move to the trash: the file is gone when the call returns.
  // The null layer shows that the object has left the canvas too.
  TFileSystemObjectTestAccess::DeleteImmediately(object);
  EXPECT_FALSE(fs::exists(folder + "/draft.txt"));
  EXPECT_EQ(object->GetLayer(), nullptr);
}

// A file an operation is still filling: deleting it asks the queue to drop
// the operation first; a file of its own does not.
TEST_F(FileObjectOperationsTest, DeletingAFileBeingFilledDequeuesItsOperation) {
  // Must exist before the deletes, or it would miss the request.
  auto *listener = DequeueListener::Create();
  TFileSystemObject *plain = File("plain.txt");
  TFileSystemObject *filled = File("filled.txt");
  // Only the flag is set and no operation list exists here, so the delete also has to go through
  // when there is no operation to drop.
  filled->SetCopying(true);
  plain->Delete();
  filled->Delete();
  EXPECT_EQ(listener->paths, std::vector<std::string>{folder + "/filled.txt"});
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(folder + "/filled.txt"); }, 15000, NSMainThreadServeCalls));
  listener->Release();
}

// A folder that a copy is replacing, deleted while the copy is midway: the
// copy has stopped and removed its partial item before the folder goes to
// the trash, so neither the partial copy nor anything it writes later is left.
TEST_F(FileObjectOperationsTest, DeletingAFileBeingReplacedActsOnceTheCopyHasStopped) {
  // The source has the same name as the folder on the desktop, so copying it into "folder" lands
  // on the existing item.
  const std::string incoming = testsupport::MakeScratchFolder("incoming") + "/Folder";
  fs::create_directories(incoming);
  testsupport::WriteFile(incoming + "/a", "new a");
  testsupport::WriteFile(incoming + "/b", "new b");
  fs::create_directories(folder + "/Folder");
  testsupport::WriteFile(folder + "/Folder/old", "old");
  TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(folder + "/Folder"), screen, false);
  object->Retain();
  made.push_back(object);

  fileoperationtest::Gate gate;
  TFileOperationList *list = TFileOperationList::Create();
  TCopyFileOperation *copy = gate.Holding([&] {
    return TCopyFileOperation::Create(fileoperationtest::Ref(incoming), fileoperationtest::Ref(folder));
  });
  // The destination already holds a "Folder", so the copy has to be allowed to replace it.
  copy->SetOverwrite(true);
  ASSERT_TRUE(list->AppendOperation(copy));
  copy->Release();
  list->Run();
  // Serves the main thread until the copy is held midway. By then the object must know it is being
  // filled, or the delete below would take the path of an ordinary file.
  NSMainThreadWaitUntil([&] { return gate.Reached(); });
  ASSERT_TRUE(object->IsCopying()) << "the queue told the object";

  // Has to come before Delete(), which lets the copy stop first. A copy still held at the gate
  // could not stop, and opening the gate on a later line could come too late.
  gate.OpenWhileWaitedFor();
  object->Delete();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(folder + "/Folder"); }, 15000, NSMainThreadServeCalls));
  // Lists whatever is left, under any name, so a partial item with a temporary name would show up
  // as well.
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{}) << "the folder went to the trash, and no partial copy stayed";
  EXPECT_EQ(list->OperationCount(), 0);
  list->Release();
}

TEST_F(FileObjectOperationsTest, AnOperationFillingTheFileShowsItsProgress) {
  TFileSystemObject *object = File("big.bin");
  TFileSystemObject *other = File("other.bin");
  const std::string path = folder + "/big.bin";
  using namespace FileOperationNotifications;
  EXPECT_EQ(Caption(object), "(none)");
  // With no operation, only a Finder label gives the object a label. Further down HasLabel() must
  // be true whatever the Finder label is, because the label carries the progress.
  EXPECT_EQ(object->HasLabel(), object->GetFinderLabel() > 0);

  Post(kQueued, path);
  EXPECT_TRUE(object->IsCopying());
  EXPECT_FALSE(other->IsCopying()) << "another file's operation";
  EXPECT_EQ(Caption(object), "Waiting");
  EXPECT_TRUE(object->IsShowingCaption());
  EXPECT_TRUE(object->HasLabel());

  Post(kCopying, path, 1500, 0);
  EXPECT_EQ(Caption(object), Bytes(1500) + " of ???");
  Post(kCopying, path, 1500, 6000);
  EXPECT_EQ(Caption(object), Bytes(1500) + " of " + Bytes(6000));
  // Progress for another file leaves this caption alone, but it does mark "other" as copying,
  // which is why that state is ended before "other" is used below.
  Post(kCopying, folder + "/other.bin", 10, 20);
  EXPECT_EQ(Caption(object), Bytes(1500) + " of " + Bytes(6000));

  Post(kCompleted, path);
  EXPECT_FALSE(object->IsCopying());
  EXPECT_EQ(Caption(object), "(none)");

  // A cancel ends the display only of a file being filled.
  Post(kCopying, path, 10, 20);
  Post(kCanceled, path);
  EXPECT_FALSE(object->IsCopying());
  // This flag is separate from copying: a cancel leaves it set, and the moving notification clears
  // it.
  object->SetPerformingOperation(true);
  Post(kCanceled, path);
  EXPECT_TRUE(object->IsPerformingOperation());
  Post(kMoving, path);
  EXPECT_FALSE(object->IsPerformingOperation());

  // A file the desktop marked as being moved in is not shown as copied.
  Post(kCompleted, folder + "/other.bin");
  other->SetPerformingOperation(true);
  Post(kQueued, folder + "/other.bin");
  EXPECT_FALSE(other->IsCopying());
  EXPECT_EQ(Caption(other), "(none)");
}

// The label becomes a progress bar: the copied part darker than the rest.
TEST_F(FileObjectOperationsTest, TheLabelShowsTheCopiedPart) {
  TFileSystemObject *object = File("big.bin");
  const std::string path = folder + "/big.bin";
  // 1000 of 4000 bytes fills a quarter of the label. The samples at 0.12 and 0.7 of its width
  // therefore fall well inside the copied part and the rest.
  Post(FileOperationNotifications::kCopying, path, 1000, 4000);
  const CGRect frame = object->GetBounds();
  Bitmap bitmap(int(frame.size.width), int(frame.size.height));
  CGContextRef context = bitmap.context();
  // Flips the context so that y runs downwards, as in the object's own coordinates: in a bitmap
  // 100 high, y 10 is drawn at 90. Without it the row sampled below would not match the label
  // frame.
  CGContextTranslateCTM(context, 0, bitmap.height());
  CGContextScaleCTM(context, 1, -1);
  const CGRect label = object->GetLabelFrame();
  object->HandleDrawLabel(context, label);
  const int row = int(CGRectGetMidY(label));
  const Pixel copied = bitmap.at(int(CGRectGetMinX(label) + label.size.width * 0.12), row);
  const Pixel rest = bitmap.at(int(CGRectGetMinX(label) + label.size.width * 0.7), row);
  EXPECT_EQ(rest, kWhite);
  // Tests only that the copied part is clearly darker than white, not its exact colour. The alpha
  // check rules out a pixel that is merely see-through.
  EXPECT_LT(copied.r, 230) << copied;
  EXPECT_EQ(copied.a, 255);
}

TEST_F(FileObjectOperationsTest, ALabelChosenIsWrittenToTheFile) {
  TFileSystemObject *object = File("labelled.txt");
  // Comes before the skip because an invalid label is refused even where the file system could not
  // store one.
  EXPECT_FALSE(object->SetFinderLabel(8)) << "no such label";
  if (!object->SetFinderLabel(4)) GTEST_SKIP() << "no extended attributes here";
  EXPECT_EQ(object->GetFinderLabel(), 4);
  EXPECT_TRUE(object->HasLabel());
  // Label 0 stands for no label, so setting it must succeed and read back as 0.
  EXPECT_TRUE(object->SetFinderLabel(0));
  EXPECT_EQ(object->GetFinderLabel(), 0);
}

}  // namespace
