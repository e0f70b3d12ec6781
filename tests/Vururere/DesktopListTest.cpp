// The stand-alone desktop list: a first start in an empty data folder, the
// list file read back, kept aside when it does not read, the save gate on
// the virtual clock (typing defers it, a change during a write is saved next,
// a failed write is tried again), duplicates, stepping through the list, the
// Vururere menu, restoring the desktop shown last and deleting the one shown.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CGUtilities.h"
#include "DesktopList.h"
#include "DesktopListTestAccess.h"
#include "DesktopModelSupport.h"
#include "FaultInjection.h"
#include "NSObjectWrapper.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "SCLayer.h"
#include "SCSprite.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"

namespace desktoplisttest {

namespace fs = std::filesystem;

NSString *Str(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

std::string Title(TDesktop *desktop) {
  return desktop && desktop->GetTitle() ? NSString::fromCF(desktop->GetTitle())->UTF8String() : "";
}

// The main window as the list sees it: it records what it is asked, and
// closes the desktop shown when told to show none.
class RecordingWindow : public TDesktopListWindow {
 public:
  TDesktopUIDelegate *desktopUIDelegate() override { return nullptr; }
  void reloadBrowser() override { ++reloads; }
  void updateDocument() override {}
  void setDesktop(TDesktop *desktop) override {
    shownWhenCleared.push_back(TDesktop::SharedDesktop());
    if (!desktop && TDesktop::SharedDesktop()) TDesktop::SharedDesktop()->Close();
  }
  bool isWelcomeScreenVisible() override { return false; }
  void unload() override {}

  int reloads = 0;
  std::vector<TDesktop *> shownWhenCleared;
};

class DesktopListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = desktoptest::StartPlainProgram();
    CFClockSetVirtual(true);
    pool.emplace();
    data = testsupport::MakeScratchFolder("data") + "/nested/Vururere";
    TApplication::Prefs()->SetStringValue("DataFolderLocation", ShortString(data));
    list = new TDesktopList(&window);
  }
  void TearDown() override {
    if (list) {
      list->waitForSave();
      list->unload();
      list->release();
    }
    TFileSystemObject::CancelPreviewOperations();
    pool.reset();
    TObjectUnit::DrainAutoreleaseTable();
    CFClockSetVirtual(false);
    desktoptest::StopPlainProgram(application);
  }

  std::string ListFile() const { return data + "/Vururere.qvdesktops"; }

  // A folder of its own for a desktop.
  std::string Folder(const std::string &name) {
    const std::string folder = testsupport::MakeScratchFolder("desktops") + "/" + name;
    fs::create_directories(folder);
    return folder;
  }

  // A list set up and loaded with a desktop for each folder, none shown.
  void LoadWith(const std::vector<std::string> &folders) {
    ASSERT_TRUE(list->setupDataFolder());
    fs::remove(ListFile());
    list->loadDesktops();
    CFUserNotificationScriptedPresenter quiet;
    for (const std::string &folder : folders) list->addDesktopFromPath(Str(folder));
    if (TDesktop *shown = TDesktop::SharedDesktop()) shown->Close();
  }

  TDesktop *At(CFIndex index) { return dynamic_cast<TDesktop *>(list->findDesktops()->GetObjectValue(index)); }

  // The folders of the list file as written, in order.
  std::vector<std::string> FoldersInFile() {
    std::vector<std::string> folders;
    CFMutableDictionaryRef root = TArchiverUnit::CreateDictionaryFromFile(Str(ListFile())->cf());
    if (!root) return folders;
    TArchiver *archiver = TArchiver::CreateWithDictionary(root);
    CFRelease(root);
    auto *desktops = dynamic_cast<TObjectArray *>(TObjectUnit::AllocateFromArchive(archiver, "desktops"));
    archiver->Release();
    for (CFIndex i = 0; desktops && i < desktops->Count(); ++i) {
      auto *desktop = dynamic_cast<TDesktop *>(desktops->GetObjectValue(i));
      folders.push_back(desktop ? NSString::fromCF(desktop->GetFolderPath())->UTF8String() : "(no desktop)");
    }
    if (desktops) desktops->Release();
    return folders;
  }

  bool WaitForWrite() {
    return testsupport::ServeMainThreadUntil([this] { return !TDesktopListTestAccess::isSaving(list); });
  }

  TApplication *application = nullptr;
  std::optional<NSAutoreleasePool> pool;
  RecordingWindow window;
  TDesktopList *list = nullptr;
  std::string data;
};

TEST_F(DesktopListTest, AFirstStartMakesTheDataFolderAndShowsTheDemonstrationDesktop) {
  ASSERT_FALSE(fs::exists(data));
  ASSERT_TRUE(list->setupDataFolder());
  EXPECT_TRUE(fs::is_directory(data));  // with the folders above it
  const std::string demo = std::string(std::getenv("XDG_DATA_HOME")) + "/Demo Desktop";
  EXPECT_TRUE(fs::exists(demo + "/Read Me.txt"));
  ASSERT_TRUE(fs::exists(ListFile()));
  list->loadDesktops();
  ASSERT_EQ(list->findDesktops()->Count(), 1);
  list->restoreDesktop();
  EXPECT_EQ(TDesktop::SharedDesktop(), At(0));
  EXPECT_EQ(Title(At(0)), "Demo Desktop");
  EXPECT_EQ(TApplication::Prefs()->GetStringValue("CurrentDesktop").str(), "Demo Desktop");

  // A second start finds both as they are: the user's changes stay.
  testsupport::WriteFile(demo + "/Read Me.txt", "mine");
  ASSERT_TRUE(list->setupDataFolder());
  EXPECT_EQ(testsupport::ReadFile(demo + "/Read Me.txt"), "mine");
}

TEST_F(DesktopListTest, AnUnusableDataFolderStopsTheStartWithAnAlert) {
  const std::string blocker = testsupport::MakeScratchFolder("blocked") + "/file";
  testsupport::WriteFile(blocker, "not a folder");
  for (const std::string &location : {blocker, blocker + "/Vururere"}) {
    SCOPED_TRACE(location);
    TApplication::Prefs()->SetStringValue("DataFolderLocation", ShortString(location));
    CFUserNotificationScriptedPresenter presenter;
    EXPECT_FALSE(list->setupDataFolder());
    EXPECT_EQ(presenter.shown.size(), 1u);
  }
}

TEST_F(DesktopListTest, TheListIsWrittenAndReadBackInOrder) {
  const std::string a = Folder("A"), b = Folder("B"), c = Folder("C");
  LoadWith({a, b, c});
  ASSERT_TRUE(list->saveDesktops());
  EXPECT_FALSE(list->dirtyDesktops());
  EXPECT_EQ(FoldersInFile(), (std::vector<std::string>{a, b, c}));
}

// A desktop's thumbnail goes into the list file as PNG data, whether the
// background save (which leaves the encoding to its worker) or the save on
// the calling thread wrote it; reading the file back gives the picture.
TEST_F(DesktopListTest, ThumbnailsAreWrittenAsPNGDataByEitherSave) {
  LoadWith({Folder("A")});
  CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(6, 4));
  ASSERT_NE(context, nullptr);
  CGContextSetRGBFillColor(context, 1, 0, 0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, 6, 4));
  CGImageRef picture = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  auto *image = new NSImage(picture, NSMakeSize(6, 4));
  CGImageRelease(picture);
  At(0)->GetThumbnails()->setObjectForKey(image, NSNumber::numberWithUnsignedInt(7));
  image->release();
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "background" : "calling thread");
    fs::remove(ListFile());
    list->desktopsChanged();
    if (background) {
      ASSERT_TRUE(list->saveDesktopsInBackground());
      ASSERT_TRUE(WaitForWrite());
    } else {
      ASSERT_TRUE(list->saveDesktops());
    }
    CFMutableDictionaryRef root = TArchiverUnit::CreateDictionaryFromFile(Str(ListFile())->cf());
    ASSERT_NE(root, nullptr);
    TArchiver *archiver = TArchiver::CreateWithDictionary(root);
    CFRelease(root);
    auto *desktops = dynamic_cast<TObjectArray *>(TObjectUnit::AllocateFromArchive(archiver, "desktops"));
    archiver->Release();
    ASSERT_TRUE(desktops && desktops->Count() == 1);
    auto *read = dynamic_cast<TDesktop *>(desktops->GetObjectValue(0));
    NSObject *stored = read ? read->GetThumbnails()->objectForKey(NSNumber::numberWithUnsignedInt(7)) : nullptr;
    NSImage *thumbnail = stored ? stored->as<NSImage>() : nullptr;
    CGImageRef pixels = thumbnail ? thumbnail->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr;
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(CGImageGetWidth(pixels), 6u);
    EXPECT_EQ(CGImageGetHeight(pixels), 4u);
    desktops->Release();
  }
}

TEST_F(DesktopListTest, AListFileThatDoesNotReadIsKeptAsideAndNotSavedOver) {
  const std::string a = Folder("A");
  struct Case {
    const char *name;
    std::string content;
  } cases[] = {
      {"not a property list", "<<< scrambled >>>"},
      {"no list of desktops", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>desktops</key><string>none</string></dict></plist>)"},
  };
  ASSERT_TRUE(list->setupDataFolder());
  std::vector<std::string> aside = {ListFile() + ".damaged", ListFile() + ".damaged-2"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    testsupport::WriteFile(ListFile(), cases[i].content);
    StdoutCapture output;
    list->loadDesktops();
    EXPECT_NE(output.Text().find("kept as " + aside[i]), std::string::npos);
    EXPECT_EQ(list->findDesktops()->Count(), 0);
    EXPECT_EQ(testsupport::ReadFile(aside[i]), cases[i].content);
  }
  CFUserNotificationScriptedPresenter quiet;
  list->addDesktopFromPath(Str(a));
  ASSERT_TRUE(list->saveDesktops());
  EXPECT_EQ(FoldersInFile(), std::vector<std::string>{a});
  EXPECT_EQ(testsupport::ReadFile(aside[0]), cases[0].content);
}

// A list holding an entry that is no desktop loads its desktops, and a copy
// of it is kept aside once: later starts before the next save find that copy
// and make no more.
TEST_F(DesktopListTest, AListWithUnknownEntriesIsCopiedAsideOnceAcrossStarts) {
  const std::string a = Folder("A");
  ASSERT_TRUE(list->setupDataFolder());
  TObjectArray *written = TObjectArray::Create();
  TDesktop *desktop = TDesktop::Create(Str(a));
  written->AppendValue(desktop);
  desktop->Release();
  TObjectArray *stranger = TObjectArray::Create();  // no desktop
  written->AppendValue(stranger);
  stranger->Release();
  TArchiver *archiver = TArchiver::Create();
  written->ArchiveObject(archiver, "desktops");
  written->Release();
  CFDataRef xml = TArchiverUnit::CreateXMLData(static_cast<CFDictionaryRef>(archiver->CFType()));
  archiver->Release();
  ASSERT_NE(xml, nullptr);
  ASSERT_EQ(TArchiverUnit::WriteFile(Str(ListFile())->cf(), xml), 0);
  CFRelease(xml);
  const std::string content = testsupport::ReadFile(ListFile());
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    StdoutCapture output;
    list->loadDesktops();
    EXPECT_EQ(list->findDesktops()->Count(), 1);
    EXPECT_NE(output.Text().find("a copy is kept as " + ListFile() + ".damaged"), std::string::npos) << output.Text();
  }
  EXPECT_EQ(testsupport::ReadFile(ListFile() + ".damaged"), content);
  EXPECT_FALSE(fs::exists(ListFile() + ".damaged-2")) << "a copy at every start";
}

// ---- The save gate ----

TEST_F(DesktopListTest, TypingDefersTheSaveUntilTwoSecondsAfterTheLastInput) {
  const std::string a = Folder("A"), b = Folder("B");
  LoadWith({a});
  ASSERT_TRUE(list->saveDesktops());
  CFUserNotificationScriptedPresenter quiet;
  list->addDesktopFromPath(Str(b));  // a change: the gate is armed
  for (int key = 0; key < 4; ++key) {
    testsupport::AdvanceInFrames(1.5);
    list->noteInput();  // a key every 1.5 seconds
    EXPECT_FALSE(TDesktopListTestAccess::isSaving(list));
  }
  EXPECT_EQ(FoldersInFile(), std::vector<std::string>{a});
  testsupport::AdvanceInFrames(1.9);
  EXPECT_FALSE(TDesktopListTestAccess::isSaving(list));
  EXPECT_TRUE(list->dirtyDesktops());
  testsupport::AdvanceInFrames(0.2);
  ASSERT_TRUE(WaitForWrite());
  EXPECT_FALSE(list->dirtyDesktops());
  EXPECT_EQ(FoldersInFile(), (std::vector<std::string>{a, b}));
  // At rest nothing is armed again.
  EXPECT_FALSE(list->isSaveGateArmed());
}

// Input the list does not watch (a pointer moving over a window) still
// counts: the list is written once the whole session has rested two seconds.
TEST_F(DesktopListTest, TheSaveWaitsUntilTheSessionHasRestedTwoSeconds) {
  const std::string a = Folder("A"), b = Folder("B");
  LoadWith({a});
  ASSERT_TRUE(list->saveDesktops());
  CFUserNotificationScriptedPresenter quiet;
  NSWindow *other = new NSWindow(NSMakeRect(0, 0, 100, 100), NSWindowStyleMaskBorderless);
  other->setReleasedWhenClosed(false);
  other->setAcceptsMouseMovedEvents(true);
  other->orderFront(nullptr);
  auto *widget = static_cast<QWidget *>(other->contentView()->platformWidget());
  list->addDesktopFromPath(Str(b));  // a change: the gate is armed
  testsupport::AdvanceInFrames(1.5);
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
  testsupport::AdvanceInFrames(0.6);  // the gate's two seconds: the session rested 0.6 of them
  EXPECT_FALSE(TDesktopListTestAccess::isSaving(list));
  EXPECT_TRUE(list->dirtyDesktops());
  EXPECT_TRUE(list->isSaveGateArmed());
  EXPECT_EQ(FoldersInFile(), std::vector<std::string>{a});
  testsupport::AdvanceInFrames(1.5);
  ASSERT_TRUE(WaitForWrite());
  EXPECT_FALSE(list->dirtyDesktops());
  EXPECT_EQ(FoldersInFile(), (std::vector<std::string>{a, b}));
  other->close();
  other->release();
}

TEST_F(DesktopListTest, AChangeMadeWhileTheListIsWrittenIsSavedByTheNextWrite) {
  const std::string a = Folder("A"), b = Folder("B");
  LoadWith({a});
  list->desktopsChanged();
  ASSERT_TRUE(list->saveDesktopsInBackground());
  EXPECT_FALSE(TDesktopListTestAccess::isDataDirty(list));  // cleared at the snapshot, not after the write
  CFUserNotificationScriptedPresenter quiet;
  list->addDesktopFromPath(Str(b));  // while the worker writes
  EXPECT_TRUE(TDesktopListTestAccess::isDataDirty(list));
  ASSERT_TRUE(WaitForWrite());
  EXPECT_TRUE(TDesktopListTestAccess::isDataDirty(list));  // the write did not take the change along
  EXPECT_EQ(FoldersInFile(), std::vector<std::string>{a});
  testsupport::AdvanceInFrames(2.1);
  ASSERT_TRUE(WaitForWrite());
  EXPECT_FALSE(TDesktopListTestAccess::isDataDirty(list));
  EXPECT_EQ(FoldersInFile(), (std::vector<std::string>{a, b}));
}

// The frame that the list file holds for the object of a desktop's file.
std::optional<CGRect> FrameInFile(const std::string &listFile, CFIndex desktop, const std::string &file) {
  CFMutableDictionaryRef root = TArchiverUnit::CreateDictionaryFromFile(Str(listFile)->cf());
  if (!root) return std::nullopt;
  TArchiver *list = TArchiver::CreateWithDictionary(root);
  CFRelease(root);
  std::optional<CGRect> frame;
  TArchiver *desktops = list->CopyArchive("desktops");
  TArchiver *archive = desktops ? desktops->CopyArchive(desktop) : nullptr;
  TArchiver *objects = archive ? archive->CopyArchive("objects") : nullptr;
  for (CFIndex i = 0; objects && i <= objects->Limit() && !frame; ++i) {
    TArchiver *object = objects->CopyArchive(i);
    CFTypeRef path = object ? object->GetValue("path") : nullptr;
    if (path && CFGetTypeID(path) == CFStringGetTypeID() &&
        NSString::fromCF(static_cast<CFStringRef>(path))->lastPathComponent()->UTF8String() == file)
      frame = object->GetRectValue("frame");
    if (object) object->Release();
  }
  for (TArchiver *made : {objects, archive, desktops, list})
    if (made) made->Release();
  return frame;
}

// The objects' archive of a desktop as the list's save makes it.
CFTypeRef ObjectsArchiveForTheList(TDesktop *desktop) {
  TDesktop::PicturesLeftUnencoded listSave;
  TArchiver *archive = desktop->CopyArchive();
  CFTypeRef objects = archive->GetValue("objects");
  if (objects) CFRetain(objects);
  archive->Release();
  return objects ? TObjectUnit::CFAutorelease(objects) : nullptr;
}

// The list's save archives a desktop that is not shown and has not changed
// since its last save only once: later saves reuse that archive of its
// objects. Any change marked on it (an object moved, even while the list is
// written) and the desktop being shown make the next save archive it
// afresh, and the file holds the change.
TEST_F(DesktopListTest, AnUnchangedHiddenDesktopsObjectsAreArchivedOnceAndAChangeIsSaved) {
  const std::string a = Folder("A"), b = Folder("B");
  for (const std::string &folder : {a, b})
    for (int i = 0; i < 3; ++i) testsupport::WriteFile(folder + "/file " + std::to_string(i) + ".txt", "text");
  LoadWith({a, b});
  TDesktop *hidden = At(0);
  TSpriteLayer *layer = hidden->GetLayer();
  ASSERT_TRUE(layer && layer->GetSpriteCount() == 3);
  auto *moved = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(0));
  ASSERT_NE(moved, nullptr);
  const std::string movedName = NSString::fromCF(moved->GetPath())->lastPathComponent()->UTF8String();

  CFTypeRef first = ObjectsArchiveForTheList(hidden);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ObjectsArchiveForTheList(hidden), first) << "unchanged: the archive is reused";

  // An object moved while the list is written: the next save archives the
  // desktop afresh and writes where the object went.
  list->desktopsChanged();
  ASSERT_TRUE(list->saveDesktopsInBackground());
  moved->SetLocation(CGPointMake(333, 222));
  ASSERT_TRUE(WaitForWrite());
  const CGRect movedTo = moved->GetFrame();
  EXPECT_NE(FrameInFile(ListFile(), 0, movedName).value_or(CGRectNull).origin.x, movedTo.origin.x);
  EXPECT_TRUE(hidden->IsDirty());
  testsupport::AdvanceInFrames(2.1);
  ASSERT_TRUE(WaitForWrite());
  const std::optional<CGRect> written = FrameInFile(ListFile(), 0, movedName);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->origin.x, movedTo.origin.x);
  EXPECT_EQ(written->origin.y, movedTo.origin.y);
  CFTypeRef afterMove = ObjectsArchiveForTheList(hidden);
  EXPECT_NE(afterMove, first);
  EXPECT_EQ(ObjectsArchiveForTheList(hidden), afterMove);

  // Shown, it is archived afresh at every save, and so at its first save
  // once hidden again.
  hidden->Open();
  CFTypeRef shown = ObjectsArchiveForTheList(hidden);
  EXPECT_NE(shown, afterMove);
  EXPECT_NE(ObjectsArchiveForTheList(hidden), shown);
  hidden->Close();
  CFTypeRef hiddenAgain = ObjectsArchiveForTheList(hidden);
  EXPECT_NE(hiddenAgain, shown);
  EXPECT_EQ(ObjectsArchiveForTheList(hidden), hiddenAgain);
  // Archives made for a document (pictures as PNG data) are never kept.
  TArchiver *document = hidden->CopyArchive();
  EXPECT_NE(document->GetValue("objects"), hiddenAgain);
  document->Release();
}

// A failed write says so once and is tried again, each time after a longer
// rest (4, 8, 16 seconds...), not every two seconds for ever; the old list
// stays whole meanwhile.
TEST_F(DesktopListTest, AFailedWriteSaysSoAndIsTriedAgainLaterEachTime) {
  const std::string a = Folder("A");
  LoadWith({});
  ASSERT_TRUE(list->saveDesktops());
  const std::string before = testsupport::ReadFile(ListFile());
  CFUserNotificationScriptedPresenter quiet;
  list->addDesktopFromPath(Str(a));
  StdoutCapture output;
  {
    testsupport::FileSizeLimit limit(400);  // room for the warning, not for the list
    ASSERT_TRUE(limit.Set());
    testsupport::AdvanceInFrames(2.1);  // the first try: t = 2
    ASSERT_TRUE(WaitForWrite());
    EXPECT_TRUE(list->isSaveGateArmed());
    testsupport::AdvanceInFrames(4.1);  // the second, 4 s later: t = 6
    ASSERT_TRUE(WaitForWrite());
    testsupport::AdvanceInFrames(8.1);  // the third, 8 s later: t = 14
    ASSERT_TRUE(WaitForWrite());
  }
  const std::string text = output.Text();
  const std::string warning = "Warning: the desktop list could not be saved";
  ASSERT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "said once: " << text;
  EXPECT_TRUE(TDesktopListTestAccess::isDataDirty(list));
  EXPECT_TRUE(list->isSaveGateArmed());
  EXPECT_EQ(testsupport::ReadFile(ListFile()), before);  // the old list is whole
  // The disk has room again, but the next try is 16 s after the third.
  testsupport::AdvanceInFrames(15);
  ASSERT_TRUE(WaitForWrite());
  EXPECT_EQ(testsupport::ReadFile(ListFile()), before) << "tried again too soon";
  testsupport::AdvanceInFrames(1.5);
  ASSERT_TRUE(WaitForWrite());
  EXPECT_FALSE(TDesktopListTestAccess::isDataDirty(list));
  EXPECT_EQ(FoldersInFile(), std::vector<std::string>{a});
  EXPECT_GT(testsupport::ReadFile(ListFile()).size(), 400u);
  EXPECT_FALSE(list->isSaveGateArmed()) << "at rest after the write";
  // Once written, a change waits the usual two seconds again.
  const std::string b = Folder("B");
  list->addDesktopFromPath(Str(b));
  testsupport::AdvanceInFrames(2.1);
  ASSERT_TRUE(WaitForWrite());
  EXPECT_EQ(FoldersInFile(), (std::vector<std::string>{a, b}));
}

// ---- The list ----

// The icons of a loaded desktop that is not shown, and how many of them
// still wait for their pictures.
int IconsWaiting(TDesktop *desktop, int *icons) {
  TSpriteLayer *layer = desktop->GetLayer();
  int waiting = 0;
  *icons = 0;
  for (CFIndex i = 0; layer && i < layer->GetSpriteCount(); ++i) {
    TSprite *sprite = layer->GetSpriteAtIndex(i);
    ++*icons;
    if (sprite->NeedsComposite() || !sprite->GetImage()) ++waiting;
  }
  return waiting;
}

TEST_F(DesktopListTest, AHiddenDesktopsIconsAreMadeWhileIdleAndTheWorkThenStops) {
  std::vector<std::string> folders = {Folder("Shown"), Folder("Hidden"), Folder("Far")};
  for (const std::string &folder : folders)
    for (int i = 0; i < 6; ++i) testsupport::WriteFile(folder + "/file " + std::to_string(i) + ".txt", "text");
  LoadWith(folders);
  At(0)->Open();
  int icons = 0;
  ASSERT_GT(IconsWaiting(At(1), &icons), 0) << "nothing drew the hidden desktop yet";
  ASSERT_GE(icons, 6);
  EXPECT_TRUE(TDesktopListTestAccess::isPreparingDesktops(list));
  testsupport::AdvanceInFrames(1.0);
  for (CFIndex hidden : {1, 2}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(IconsWaiting(At(hidden), &icons), 0);
  }
  // Then nothing wakes at rest, until the list changes again.
  EXPECT_FALSE(TDesktopListTestAccess::isPreparingDesktops(list));
  testsupport::AdvanceInFrames(0.5);
  EXPECT_FALSE(TDesktopListTestAccess::isPreparingDesktops(list));
  list->desktopsChanged();
  EXPECT_TRUE(TDesktopListTestAccess::isPreparingDesktops(list));
  testsupport::AdvanceInFrames(0.2);
  EXPECT_FALSE(TDesktopListTestAccess::isPreparingDesktops(list));
}

TEST_F(DesktopListTest, TheSameFolderTwiceGivesTheNoteOnceAndOneDesktop) {
  const std::string a = Folder("A");
  LoadWith({});
  CFUserNotificationScriptedPresenter presenter;
  list->addDesktopFromPath(Str(a));
  EXPECT_TRUE(presenter.shown.empty());
  list->addDesktopFromPath(Str(a + "/"));  // the same folder, spelt otherwise
  EXPECT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(list->findDesktops()->Count(), 1);
  EXPECT_EQ(TDesktop::SharedDesktop(), At(0));  // a new desktop is shown
}

TEST_F(DesktopListTest, NextAndPreviousWalkRoundTheListPastMissingFolders) {
  const std::vector<std::string> folders = {Folder("A"), Folder("B"), Folder("C"), Folder("D")};
  struct Case {
    int shown;         // -1: none
    int missing;       // -1: none
    int next, previous;
  } cases[] = {
      {3, -1, 0, 2}, {0, -1, 1, 3}, {1, -1, 2, 0}, {-1, -1, 0, 3}, {0, 1, 2, 3}, {2, 1, 3, 0},
  };
  LoadWith(folders);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "shown " << c.shown << ", missing " << c.missing);
    if (c.missing >= 0) fs::rename(folders[c.missing], folders[c.missing] + ".away");
    for (int forward = 0; forward < 2; ++forward) {
      if (TDesktop *shown = TDesktop::SharedDesktop()) shown->Close();
      if (c.shown >= 0) At(c.shown)->Open();
      forward ? list->nextDesktop(nullptr) : list->previousDesktop(nullptr);
      EXPECT_EQ(TDesktop::SharedDesktop(), At(forward ? c.next : c.previous)) << (forward ? "next" : "previous");
    }
    if (c.missing >= 0) fs::rename(folders[c.missing] + ".away", folders[c.missing]);
  }
}

TEST_F(DesktopListTest, TheMenuNumbersTheFirstNineDesktopsAndChecksTheOneShown) {
  LoadWith({});
  NSMenu *empty = list->buildDesktopsMenu();
  ASSERT_EQ(empty->numberOfItems(), 1);
  EXPECT_EQ(std::string(empty->itemAtIndex(0)->title()->UTF8String()), "No Vururere");
  EXPECT_TRUE(empty->itemAtIndex(0)->action().isNull());

  std::vector<std::string> folders;
  for (int i = 0; i < 10; ++i) folders.push_back(Folder("D" + std::to_string(i)));
  CFUserNotificationScriptedPresenter quiet;
  for (const std::string &folder : folders) list->addDesktopFromPath(Str(folder));
  auto *holder = new NSMenuItem(Str("Vururere"), SEL(), Str(""));
  list->setDesktopsMenuItem(holder);
  list->updateDesktopMenu();
  NSMenu *menu = holder->submenu();
  ASSERT_EQ(menu->numberOfItems(), 10);
  EXPECT_EQ(std::string(menu->itemAtIndex(0)->keyEquivalent()->UTF8String()), "1");
  EXPECT_EQ(std::string(menu->itemAtIndex(8)->keyEquivalent()->UTF8String()), "9");
  EXPECT_EQ(std::string(menu->itemAtIndex(9)->keyEquivalent()->UTF8String()), "");
  EXPECT_EQ(std::string(menu->itemAtIndex(9)->title()->UTF8String()), "D9");

  menu->itemAtIndex(4)->performAction();  // changeDesktop: opens it
  EXPECT_EQ(TDesktop::SharedDesktop(), At(4));
  list->menuWillOpen(menu);
  for (NSInteger i = 0; i < 10; ++i)
    EXPECT_EQ(menu->itemAtIndex(i)->state(), i == 4 ? NSControlStateValueOn : NSControlStateValueOff) << i;
  list->setDesktopsMenuItem(nullptr);
  holder->release();
}

TEST_F(DesktopListTest, TheDesktopShownLastIsRestoredByItsExactTitle) {
  struct Case {
    const char *stored;  // nullptr: nothing stored
    int expected;
  } cases[] = {{"Beta", 1}, {"beta", 0}, {"Gone", 0}, {nullptr, 0}};
  LoadWith({Folder("Alpha"), Folder("Beta")});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (TDesktop *shown = TDesktop::SharedDesktop()) shown->Close();
    if (c.stored) TApplication::Prefs()->SetTypeValue("CurrentDesktop", Str(c.stored)->cf());
    else TApplication::Prefs()->RemoveValue("CurrentDesktop");
    list->restoreDesktop();
    EXPECT_EQ(TDesktop::SharedDesktop(), At(c.expected));
  }
}

TEST_F(DesktopListTest, DeletingTheDesktopShownClosesItBeforeTheListLetsGo) {
  const std::string a = Folder("A"), b = Folder("B");
  LoadWith({a, b});
  At(0)->Open();
  TDesktop *first = At(0);
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    CFUserNotificationScriptedPresenter presenter;
    presenter.responses.push_back(yes ? kCFUserNotificationDefaultResponse : kCFUserNotificationAlternateResponse);
    window.shownWhenCleared.clear();
    auto *item = new NSMenuItem(Str("Delete"), SEL(), Str(""));
    list->deleteDesktop(item);  // from the menu: the desktop shown
    item->release();
    ASSERT_EQ(presenter.shown.size(), 1u);
    if (!yes) {
      EXPECT_EQ(list->findDesktops()->Count(), 2);
      EXPECT_TRUE(window.shownWhenCleared.empty());
      continue;
    }
    ASSERT_EQ(window.shownWhenCleared.size(), 1u);
    EXPECT_EQ(window.shownWhenCleared[0], first);  // the window let go while the list still held it
    ASSERT_EQ(list->findDesktops()->Count(), 1);
    EXPECT_EQ(TDesktop::SharedDesktop(), At(0));  // the next one is shown
    EXPECT_EQ(NSString::fromCF(At(0)->GetFolderPath())->UTF8String(), b);
  }
}

TEST_F(DesktopListTest, OpeningFilesAddsFoldersAndStopsAtASystemFolder) {
  const std::string a = Folder("A"), b = Folder("B");
  LoadWith({});
  list->openFiles(NSArray::arrayWithObjects({Str(a), Str("/"), Str(b)}));
  ASSERT_EQ(list->findDesktops()->Count(), 1);
  EXPECT_EQ(NSString::fromCF(At(0)->GetFolderPath())->UTF8String(), a);
}

TEST_F(DesktopListTest, AHotKeyOpensTheDesktopThatHasIt) {
  LoadWith({Folder("A"), Folder("B")});
  At(0)->SetHotKeyID(-1);
  At(1)->SetHotKeyID(7);
  EXPECT_FALSE(list->hotKeyPressed(-1));
  EXPECT_TRUE(list->hotKeyPressed(7));
  EXPECT_EQ(TDesktop::SharedDesktop(), At(1));
}

}  // namespace desktoplisttest
