// The folder object: its stack image, its archive, how it opens, the drops
// it takes (moved in, or put to the name-conflict window first) and its
// spring-loaded opening on the virtual clock.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSWindow.h>
#include <FSEvents/FSEvents.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "DesktopModelSupport.h"
#include "NSObjectWrapper.h"
#include "NSPasteboardUtilities.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TReplaceWindowController.h"
#include "TTaskUnit.h"
#include "TestFolder.h"
#include "UDesktop.h"
#include "UFolderObject.h"
#include "WaitUntil.h"
#include "DesktopTestAccess.h"
#include "FolderObjectTestAccess.h"

namespace fs = std::filesystem;

namespace {

using namespace desktoptest;

// What the desktop's user interface was asked to show.
class RecordingUI : public NSObject, public TDesktopUIDelegate {
 public:
  NSObject *desktopDisplayFolderObject(NSObjectWrapper *, NSObjectWrapper *folder, NSDictionary *options, NSRect rect,
                                       NSView *, uint32_t edge) override {
    ++shown;
    this->folder = folder ? folder->wrappedObject() : nullptr;
    auto *path = options ? options->objectForKey(NSSTR("path"))->as<NSString>() : nullptr;
    this->path = path ? path->UTF8String() : "";
    auto *keyboard = options ? options->objectForKey(NSSTR("startKeyboardSelection"))->as<NSNumber>() : nullptr;
    keyboardSelection = keyboard && keyboard->boolValue();
    this->rect = rect;
    this->edge = edge;
    return nullptr;
  }
  int shown = 0;
  TObject *folder = nullptr;
  std::string path;
  bool keyboardSelection = false;
  NSRect rect{};
  uint32_t edge = 99;
};

// A desktop with a user interface, whose objects are found by path.
class FolderDesktop : public TestDesktop {
  TOBJECT_CLASS(FolderDesktop, TestDesktop)
 public:
  TDesktopUIDelegate *GetUIDelegate() override { return ui; }
  TSpriteCanvasView *GetScreenView() override { return nullptr; }
  TDesktopObjectProtocol *FindObject(CFStringRef path, const TObjectClass *cls) override {
    TSpriteLayer *layer = screen ? screen->GetMainLayer() : nullptr;
    for (CFIndex i = 0; layer && i < layer->GetTable()->Count(); ++i) {
      auto *object = dynamic_cast<TFileSystemObject *>(static_cast<TSprite *>(layer->GetTable()->GetValue(i)));
      if (object && object->IsMember(*cls) && object->GetPath() &&
          CFStringCompare(object->GetPath(), path, 0) == kCFCompareEqualTo)
        return object;
    }
    return nullptr;
  }
  RecordingUI *ui = nullptr;
  TScreenProtocol *screen = nullptr;
};
TOBJECT_IMPLEMENT(FolderDesktop);

// A folder object that tells how it was opened instead of opening the file
// manager.
class RecordingFolder : public TFolderObject {
  TOBJECT_CLASS(RecordingFolder, TFolderObject)
 public:
  void OpenWithFinder() override { ++finderOpens; }
  int finderOpens = 0;
};
TOBJECT_IMPLEMENT(RecordingFolder);

void WaitForStacks() {
  if (TTask *task = TTask::FindTask(TFolderObjectTestAccess::kStackTaskName))
    NSMainThreadWaitUntil([task] { return !task->IsQueueRunning(); });
  Pass();
}

NSPasteboard *FilesPasteboard(const std::vector<std::string> &paths) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  for (const std::string &path : paths) {
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    NSPasteboardItemCommonTypes::setFileURLType(item, NSURL::fileURLWithPath(NSString::stringWithUTF8String(path.c_str())));
    items->addObject(item);
    item->release();
  }
  board->writeObjects(items);
  return board;
}

NSDraggingInfo *Drag(NSPasteboard *board, NSPoint at = NSMakePoint(10, 10)) {
  return static_cast<NSDraggingInfo *>(
      (new NSDraggingInfo(nullptr, at, board, NSDragOperationEvery, nullptr))->autorelease());
}

// Serves what the file operations hand to the main thread until the
// condition holds.
bool OperationsUntil(const std::function<bool()> &done) {
  NSMainThreadWaitUntil(done);
  return done();
}

// The name-conflict window on screen, or nil.
TReplaceWindowController *FolderReplaceWindow() {
  NSArray *windows = NSApp->windows();
  for (NSUInteger i = 0; windows && i < windows->count(); ++i) {
    auto *window = static_cast<NSWindow *>(windows->objectAtIndex(i));
    if (auto *controller = dynamic_cast<TReplaceWindowController *>(window->windowController());
        controller && window->isVisible())
      return controller;
  }
  return nullptr;
}

class FolderObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    prefs = TApplication::Prefs();
    prefs->SetBooleanValue("ShowFoldersAsStacksButton", true);
    prefs->SetBooleanValue("OpenStacksInFinderButton", false);
    prefs->SetBooleanValue("FolderMoveAnimations", true);
    prefs->SetFloatValue("SpringLoadedFolderDelay", 1.5f);
    prefs->SetIntegerValue("StackedImageKind", 1);
    UsePlainIconTheme(1, 0, 0);
    root = testsupport::MakeScratchFolder("desktop");
    host = new TestHost(CGSizeMake(800, 600));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = FolderDesktop::Create();
    ui = new RecordingUI();
    desktop->ui = ui;
    desktop->screen = screen;
    screen->SetDesktop(desktop);
  }
  void TearDown() override {
    while (TReplaceWindowController *window = FolderReplaceWindow()) window->stop(nullptr);
    TFolderObject::CancelPreviewOperations();
    TFileSystemObject::CancelPreviewOperations();
    for (TFileSystemObject *object : objects) {
      object->Remove();
      object->Release();
    }
    Pass();
    screen->Release();
    desktop->Release();
    ui->release();
    delete host;
    unsetenv("VARNEL_ICON_THEME");
    StopPlainProgram(application);
  }
  // The object of the entry of the desktop folder, as the desktop makes it.
  TFileSystemObject *Show(const std::string &name) {
    TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(root + "/" + name), screen, false);
    if (object) {
      object->Retain();
      objects.push_back(object);
    }
    return object;
  }
  RecordingFolder *ShowRecording(const std::string &name) {
    auto *folder = static_cast<RecordingFolder *>(
        TFileSystemObject::CreateOfClass(RecordingFolder::StaticClass(), Path(root + "/" + name), screen));
    folder->AdjustFrame();
    objects.push_back(folder);
    return folder;
  }
  std::string MakeFolder(const std::string &name, const std::vector<std::string> &files = {}) {
    fs::create_directories(root + "/" + name);
    for (const std::string &file : files) testsupport::WriteFile(root + "/" + name + "/" + file, file);
    return root + "/" + name;
  }

  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  TPreferenceHandler *prefs = nullptr;
  std::string root;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  FolderDesktop *desktop = nullptr;
  RecordingUI *ui = nullptr;
  std::vector<TFileSystemObject *> objects;
};

TEST_F(FolderObjectTest, AFolderOfTheDesktopIsAFolderObject) {
  MakeFolder("Projects");
  testsupport::WriteFile(root + "/notes.txt", "notes");
  EXPECT_NE(dynamic_cast<TFolderObject *>(Show("Projects")), nullptr);
  EXPECT_EQ(dynamic_cast<TFolderObject *>(Show("notes.txt")), nullptr);
}

// Two visible items or more make a stack of their icons; fewer (hidden
// items do not count) leave the plain folder icon. A folder not shown as a
// stack neither composes nor watches.
TEST_F(FolderObjectTest, TheStackImageShowsTheMembersIcons) {
  MakeFolder("Two", {"a.txt", "b.txt"});
  MakeFolder("One", {"a.txt", ".hidden-file"});
  MakeFolder("Empty");
  struct Case {
    const char *name;
    bool stacked;
    bool image;
  } cases[] = {{"Two", true, true}, {"One", true, false}, {"Empty", true, false}, {"Two", false, false}};
  for (const Case &c : cases) {
    prefs->SetBooleanValue("ShowFoldersAsStacksButton", c.stacked);
    auto *folder = static_cast<TFolderObject *>(Show(c.name));
    ASSERT_NE(folder, nullptr);
    WaitForStacks();
    EXPECT_EQ(TFolderObjectTestAccess::GetStackImage(folder) != nullptr, c.image) << c.name << " stacked " << c.stacked;
    EXPECT_EQ(folder->GetFolderStream() != nullptr, c.stacked) << c.name;
    Bitmap bitmap(int(folder->GetSize().width), int(folder->GetSize().height));
    folder->HandleDraw(bitmap.context());
    const CGRect icon = folder->GetActualIconFrame();
    const Pixel middle = bitmap.atYUp(int(CGRectGetMidX(icon)), int(CGRectGetMidY(icon)));
    // The members are red text-file icons; a folder's own icon is not.
    const bool red = middle.r > 200 && middle.g < 60 && middle.b < 60;
    EXPECT_EQ(red, c.image) << c.name << " " << middle;
    if (c.image) {
      EXPECT_EQ(CGImageGetWidth(TFolderObjectTestAccess::GetStackImage(folder)), size_t(TFolderObjectTestAccess::kStackImageSize));
      EXPECT_EQ(folder->GetQuickLookImage(), TFolderObjectTestAccess::GetStackImage(folder));
    }
  }
}

// Nested frames read as several items: each picture of the folder shows,
// the ones behind as rims around the one in front (four at most).
TEST_F(FolderObjectTest, TheNestedStackShowsEveryItemAsAFrame) {
  const std::string path = MakeFolder("Pictures");
  const struct {
    const char *name;
    CGFloat r, g, b;
  } pictures[] = {{"red.png", 1, 0, 0}, {"green.png", 0, 1, 0}, {"blue.png", 0, 0, 1}};
  for (const auto &p : pictures) WritePNG(path + "/" + p.name, 64, 64, p.r, p.g, p.b);
  auto *folder = static_cast<TFolderObject *>(Show("Pictures"));
  WaitForStacks();
  CGImageRef image = TFolderObjectTestAccess::GetStackImage(folder);
  ASSERT_NE(image, nullptr);
  // Along the middle row, from the left edge to the centre: every colour.
  const int width = int(CGImageGetWidth(image)), middle = int(CGImageGetHeight(image)) / 2;
  int seen[3] = {0, 0, 0};
  for (int x = 0; x < width / 2; ++x) {
    const Pixel p = ImagePixel(image, x, middle);
    for (int i = 0; i < 3; ++i)
      seen[i] += Near(p, Pixel{int(pictures[i].r * 255), int(pictures[i].g * 255), int(pictures[i].b * 255), 255}, 8);
  }
  for (int i = 0; i < 3; ++i) EXPECT_GE(seen[i], 4) << pictures[i].name << " shows";
}

// A change of the folder's contents makes a new stack; the folder that
// goes away drops it, and the stream with it.
TEST_F(FolderObjectTest, TheStackFollowsTheFolder) {
  const std::string path = MakeFolder("Box", {"a.txt"});
  auto *folder = static_cast<TFolderObject *>(Show("Box"));
  WaitForStacks();
  EXPECT_EQ(TFolderObjectTestAccess::GetStackImage(folder), nullptr);
  testsupport::WriteFile(path + "/b.txt", "b");
  FSEventStreamRef stream = folder->GetFolderStream();
  ASSERT_NE(stream, nullptr);
  // The first change after a quiet spell comes at once.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] {
        FSEventStreamFlushSync(stream);
        WaitForStacks();
        return TFolderObjectTestAccess::GetStackImage(folder) != nullptr;
      },
      10000, [] {
        Pass();
        usleep(1000);
      }))
      << "the folder's change was not followed";
  fs::remove_all(path);
  folder->Reload();
  EXPECT_EQ(TFolderObjectTestAccess::GetStackImage(folder), nullptr);
  EXPECT_EQ(folder->GetFolderStream(), nullptr);
  EXPECT_EQ(folder->AllocateContextualMenu(), nullptr) << "no menu for a folder that is gone";
}

// The stack setting travels in the archive; a folder kept as a plain file
// object by an older document reads back as a folder object that looks as
// new folders do.
TEST_F(FolderObjectTest, ArchiveRoundTrip) {
  MakeFolder("Kept", {"a.txt", "b.txt"});
  auto *folder = static_cast<TFolderObject *>(Show("Kept"));
  folder->SetStacked(false);
  folder->SetTitle(CFSTR("Kept"));
  TArchiver *archive = folder->CopyArchive();
  EXPECT_FALSE(archive->GetBooleanValue("openInPopup"));
  TObject *copy = TObjectUnit::AllocateFromArchive(archive);
  archive->Release();
  ASSERT_NE(dynamic_cast<TFolderObject *>(copy), nullptr);
  EXPECT_FALSE(static_cast<TFolderObject *>(copy)->IsStacked());
  copy->Release();

  // A desktop document with a plain file object for the folder.
  TFileSystemObject *plain = TFileSystemObject::Create(Path(root + "/Kept"), screen);
  plain->SetTitle(CFSTR("Kept"));
  TDesktop *shown = TDesktop::Create(NSString::stringWithUTF8String(root.c_str()));
  TArchiver *document = shown->CopyArchive();
  TObjectArray *saved = TObjectArray::Create();
  saved->AppendValue(plain);
  TArchiver *objectArchive = saved->CopyArchive();
  saved->Release();
  document->SetArchive("objects", objectArchive);
  const std::string file = root + "/old.qvdesktop";
  ASSERT_EQ(document->Save(Path(file), true), 0);
  document->Release();
  objectArchive->Release();
  plain->Remove();
  plain->Release();
  shown->Release();
  TDesktop *reread = TDesktop::CreateWithDocument(Path(file), nullptr);
  ASSERT_NE(reread, nullptr);
  ASSERT_NE(TDesktopTestAccess::GetPendingObjects(reread), nullptr);
  ASSERT_EQ(TDesktopTestAccess::GetPendingObjects(reread)->Count(), 1);
  auto *upgraded = dynamic_cast<TFolderObject *>(TDesktopTestAccess::GetPendingObjects(reread)->GetObjectValue(0));
  ASSERT_NE(upgraded, nullptr);
  EXPECT_TRUE(upgraded->IsStacked()) << "as the preference says for new folders";
  EXPECT_EQ(std::string(NSString::fromCF(upgraded->GetPath())->UTF8String()), root + "/Kept");
  reread->Release();
}

// Where each way of opening goes: a double click on a stack opens its popup
// beside the icon, every other way (and every way with stacks opening in the
// file manager) the file manager.
TEST_F(FolderObjectTest, OpeningAStackOrTheFileManager) {
  MakeFolder("Stack", {"a.txt", "b.txt"});
  RecordingFolder *folder = ShowRecording("Stack");
  folder->SetLocation(CGPointMake(100, 200));
  struct Case {
    int mode;
    bool stacked;
    bool finderPreference;
    bool popup;
  } cases[] = {
      {kFolderOpenDoubleClick, true, false, true},           {kFolderOpenSelectionDoubleClick, true, false, false},
      {kFolderOpenSpringLoaded, true, false, false},         {kFolderOpenContextualMenu, true, false, false},
      {kFolderOpenDoubleClick, true, true, false},           {kFolderOpenDoubleClick, false, false, false},
  };
  for (const Case &c : cases) {
    prefs->SetBooleanValue("OpenStacksInFinderButton", c.finderPreference);
    folder->SetStacked(c.stacked);
    const int popups = ui->shown, finders = folder->finderOpens;
    folder->Open(c.mode);
    EXPECT_EQ(ui->shown - popups, c.popup ? 1 : 0) << "mode " << c.mode;
    EXPECT_EQ(folder->finderOpens - finders, c.popup ? 0 : 1) << "mode " << c.mode;
  }
  // The popup: the folder's path, beside the icon grown by 10 points, on the right.
  prefs->SetBooleanValue("OpenStacksInFinderButton", false);
  folder->SetStacked(true);
  folder->Open(kFolderOpenDoubleClick);
  EXPECT_EQ(ui->folder, folder);
  EXPECT_EQ(ui->path, root + "/Stack");
  EXPECT_FALSE(ui->keyboardSelection);
  EXPECT_EQ(ui->edge, uint32_t(NSMaxXEdge));
  const CGRect icon = folder->ConvertRectToCanvas(folder->GetActualIconFrame());
  EXPECT_TRUE(CGRectEqualToRect(ui->rect, CGRectInset(icon, -10, -10)))
      << ui->rect.origin.x << "," << ui->rect.origin.y << " " << ui->rect.size.width;
  // The space bar opens the popup ready for the keyboard, but not for a
  // selection of several objects.
  int32_t status = kSpriteEventNotHandled;
  folder->HandleKeyDown(0, 49, ShortString(" "), status);
  EXPECT_EQ(status, kSpriteEventHandled);
  EXPECT_TRUE(ui->keyboardSelection);
  RecordingFolder *other = ShowRecording("Stack");
  screen->AppendSelection(folder);
  screen->AppendSelection(other);
  const int before = ui->shown;
  status = kSpriteEventNotHandled;
  folder->HandleKeyDown(0, 49, ShortString(" "), status);
  EXPECT_EQ(status, kSpriteEventNotHandled);
  EXPECT_EQ(ui->shown, before);
}

// Holding a drag still for the delay opens the folder; each move starts the
// delay again; leaving the folder or dropping ends it.
TEST_F(FolderObjectTest, SpringLoadingWaitsForThePointerToRest) {
  MakeFolder("Target");
  testsupport::WriteFile(root + "/dragged.txt", "x");
  RecordingFolder *folder = ShowRecording("Target");
  NSPasteboard *board = FilesPasteboard({root + "/dragged.txt"});
  EXPECT_EQ(folder->HandleDraggingEntered(Drag(board)), SpriteDragOperation(NSDragOperationGeneric));
  EXPECT_TRUE(folder->IsTrackingDrag());
  EXPECT_TRUE(folder->IsSelected()) << "highlighted while the drag hovers";
  EXPECT_EQ(folder->GetIconTransform(), 0x4000);
  EXPECT_EQ(folder->HandleDraggingUpdated(Drag(board, NSMakePoint(10, 10))), SpriteDragOperation(NSDragOperationGeneric));
  Advance(1.0);
  EXPECT_EQ(folder->HandleDraggingUpdated(Drag(board, NSMakePoint(20, 10))), SpriteDragOperation(NSDragOperationGeneric));
  Advance(1.3);
  EXPECT_EQ(folder->finderOpens, 0) << "the move started the delay again";
  folder->HandleDraggingUpdated(Drag(board, NSMakePoint(20, 10)));
  Advance(0.3);
  EXPECT_EQ(folder->finderOpens, 1) << "opened once the pointer rested for the delay";
  EXPECT_FALSE(folder->IsSpringLoading());

  // Leaving before the delay: nothing opens, the highlight goes.
  folder->HandleDraggingUpdated(Drag(board));
  EXPECT_TRUE(folder->IsSpringLoading());
  folder->HandleDraggingExited(Drag(board));
  EXPECT_FALSE(folder->IsSpringLoading());
  EXPECT_FALSE(folder->IsTrackingDrag());
  Advance(2);
  EXPECT_EQ(folder->finderOpens, 1);
}

// Dropped files move into the folder; names the folder holds already go to
// the name-conflict window first, and nothing moves before its answer.
TEST_F(FolderObjectTest, DropsMoveFilesInAndAskAboutTakenNames) {
  const std::string target = MakeFolder("Target", {"same.txt"});
  testsupport::WriteFile(root + "/fresh.txt", "fresh");
  testsupport::WriteFile(root + "/same.txt", "new same");
  TFolderObject *folder = static_cast<TFolderObject *>(Show("Target"));
  TFileSystemObject *fresh = Show("fresh.txt");
  EXPECT_TRUE(folder->HandleAcceptDropTarget(Drag(FilesPasteboard({root + "/fresh.txt"}))));

  // A drop without clashes: moved in, with the desktop's object shrinking
  // into the folder.
  EXPECT_TRUE(folder->HandlePerformDragOperation(Drag(FilesPasteboard({root + "/fresh.txt"}))));
  EXPECT_TRUE(fresh->IsHidden()) << "the moved object goes into the folder";
  EXPECT_TRUE(OperationsUntil([&] { return fs::exists(target + "/fresh.txt"); }));
  EXPECT_FALSE(fs::exists(root + "/fresh.txt"));

  // A clash: the window asks; only then do the files move.
  testsupport::WriteFile(root + "/other.txt", "other");
  EXPECT_TRUE(folder->HandlePerformDragOperation(Drag(FilesPasteboard({root + "/same.txt", root + "/other.txt"}))));
  TReplaceWindowController *window = FolderReplaceWindow();
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 20; ++i) Pass();
  EXPECT_TRUE(fs::exists(root + "/other.txt")) << "nothing moves before the answer";
  EXPECT_EQ(testsupport::ReadFile(target + "/same.txt"), "same.txt");
  window->replace(nullptr);
  EXPECT_TRUE(OperationsUntil([&] { return fs::exists(target + "/other.txt") && !fs::exists(root + "/same.txt"); }));
  EXPECT_EQ(testsupport::ReadFile(target + "/same.txt"), "new same");
  EXPECT_EQ(FolderReplaceWindow(), nullptr);
}

// A copy onto a folder while disk operations are off is refused outright; a
// folder never takes a drag of itself.
TEST_F(FolderObjectTest, RefusedDrops) {
  const std::string target = MakeFolder("Target");
  TFolderObject *folder = static_cast<TFolderObject *>(Show("Target"));
  // Content that is no file is copied: a text becomes a clipping.
  NSPasteboard *text = NSPasteboard::pasteboardWithUniqueName();
  text->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::allocInit();
  item->setStringForType(NSSTR("hello there"), NSPasteboardTypeString);
  text->writeObjects(NSArray::arrayWithObject(item));
  item->release();
  prefs->SetBooleanValue("DisableDiskOperations", true);
  EXPECT_FALSE(folder->HandleAcceptDropTarget(Drag(text)));
  EXPECT_EQ(folder->HandleDraggingUpdated(Drag(text)), kSpriteDragOperationNone);
  StdoutCapture out;
  EXPECT_FALSE(folder->HandlePerformDragOperation(Drag(text)));
  EXPECT_NE(out.Text().find("block copy operations"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(target));

  prefs->SetBooleanValue("DisableDiskOperations", false);
  EXPECT_TRUE(folder->HandlePerformDragOperation(Drag(text)));
  EXPECT_FALSE(fs::is_empty(target)) << "the text became a file in the folder";

  NSPasteboard *itself = NSPasteboard::pasteboardWithUniqueName();
  itself->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  folder->AddDragPasteboardItems(items);
  itself->writeObjects(items);
  EXPECT_FALSE(folder->HandleAcceptDropTarget(Drag(itself)));
}

// Content dropped on a folder becomes a new file in it only as it would on
// the desktop: a web location only of an http or https address, a clipping
// only of text that fits one. The rest writes nothing at all.
TEST_F(FolderObjectTest, DroppedContentMakesOnlyWebLocationsOfWebAddressesAndClippingsThatFit) {
  const std::string target = MakeFolder("Target");
  TFolderObject *folder = static_cast<TFolderObject *>(Show("Target"));
  struct Case {
    const char *what;
    NSString *type;
    std::string content;
    std::vector<std::string> made;
  } cases[] = {
      {"a web address", NSPasteboardTypeURL, "https://example.com/page", {"page 1.webloc"}},
      {"a web address without a secure scheme", NSPasteboardTypeURL, "HTTP://example.com/plain", {"plain 1.webloc"}},
      {"a script", NSPasteboardTypeURL, "javascript:alert(1)", {}},
      {"data", NSPasteboardTypeURL, "data:text/plain,hello", {}},
      {"a share", NSPasteboardTypeURL, "smb://host/share/x", {}},
      {"a web scheme without a host", NSPasteboardTypeURL, "http:relative", {}},
      {"a relative address", NSPasteboardTypeURL, "relative/x", {}},
      {"an address over the length a web location keeps", NSPasteboardTypeURL,
       "http://example.com/" + std::string(5000, 'a'), {}},
      {"a short text", NSPasteboardTypeString, "Dear reader", {"Dear reader 1.textClipping"}},
      {"a text larger than a clipping holds", NSPasteboardTypeString, std::string(17 << 20, 'x'), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::create_directories(target);
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    board->clearContents();
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    item->setStringForType(NSString::stringWithUTF8String(c.content.c_str()), c.type);
    board->writeObjects(NSArray::arrayWithObject(item));
    item->release();
    EXPECT_EQ(folder->HandlePerformDragOperation(Drag(board)), !c.made.empty());
    std::vector<std::string> made;
    for (const auto &entry : fs::directory_iterator(target))
      if (entry.path().filename().string().rfind("._", 0) != 0) made.push_back(entry.path().filename().string());
    EXPECT_EQ(made, c.made);
    // A refused drop leaves not even a side file.
    if (c.made.empty()) {
      EXPECT_TRUE(fs::is_empty(target));
    }
  }
}

// The object shrinks into the folder as its move starts; a move that fails
// shows it again, also where objects do not fade.
TEST_F(FolderObjectTest, AFailedMoveShowsTheObjectAgain) {
  MakeFolder("Target");
  testsupport::WriteFile(root + "/moved.txt", "x");
  auto *folder = static_cast<TFolderObject *>(Show("Target"));
  TFileSystemObject *moved = Show("moved.txt");
  prefs->SetBooleanValue("FadeObjectAnimations", false);
  for (bool canceled : {false, true}) {
    TObjectMoveFileOperation *operation = TObjectMoveFileOperation::OperationForFolder(Path(root + "/moved.txt"), folder);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->GetSourceObject(), moved);
    operation->HandleWillStart();
    EXPECT_TRUE(moved->IsHidden());
    if (canceled)
      operation->HandleCanceled();
    else
      operation->HandleError(-36);
    EXPECT_FALSE(moved->IsHidden()) << "canceled " << canceled;
    EXPECT_EQ(moved->GetOpacity(), 1) << "canceled " << canceled;
    operation->Release();
  }
}

}  // namespace
