// Files and content dropped onto a desktop: moved (or copied) into its
// folder by the desktop's operation lists, shown at once where they were
// dropped, taken names sent to the name-conflict window, refusals while disk
// operations are off, bad names refused; the background menu and commands.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "CanvasHostFixture.h"
#include "DesktopModelSupport.h"
#include "FaultInjection.h"
#include "FileOperationSupport.h"
#include "NSPasteboardUtilities.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TReplaceWindowController.h"
#include "UDesktop.h"
#include "UDesktopFileOperationList.h"
#include "UGroupObject.h"
#include "UScreen.h"
#include "TestStrings.h"
#include "SCTag.h"
#include "UContextualHelpTag.h"
#include "DesktopTestAccess.h"
#include "ScreenTestAccess.h"

namespace fs = std::filesystem;
using namespace fileoperationtest;

namespace {

std::string DropsStr(const NSString *text) { return text ? text->UTF8String() : std::string(); }

class DesktopDrops : public desktoptest::CanvasHostTest {
 protected:
  void SetUp() override {
    StartProgram();
    Log().clear();
    events = OperationEvents::Create();
    MakeFolder("drops");
    fs::create_directories(root + "/Elsewhere");
    Open();
  }
  void TearDown() override {
    Close();
    events->Release();
    TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
    CanvasHostTest::TearDown();
  }

  std::string Source(const std::string &name, const std::string &text = "x") {
    const std::string path = root + "/Elsewhere/" + name;
    testsupport::WriteFile(path, text);
    return path;
  }
  static TTypeArray *Paths(const std::vector<std::string> &paths) {
    TTypeArray *array = TTypeArray::Create();
    for (const std::string &path : paths) {
      CFStringRef value = CFStringCreateWithStdString(path);
      array->AppendValue(value);
      CFRelease(value);
    }
    return static_cast<TTypeArray *>(array->Autorelease());
  }
  TFileSystemObject *ObjectFor(const std::string &path) {
    CFStringRef value = CFStringCreateWithStdString(path);
    auto *object = dynamic_cast<TFileSystemObject *>(desktop->FindObject(value));
    CFRelease(value);
    return object;
  }
  std::set<std::string> Selected() {
    std::set<std::string> names;
    TArray *selection = screen->GetSelection();
    for (CFIndex i = 0; selection && i < selection->Count(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(selection->GetValue(i))))
        names.insert(fs::path(CFStringToStdString(object->GetPath())).filename());
    return names;
  }
  void WaitForOperations(int count) {
    NSMainThreadWaitUntil(
        [&] { return Count("TFileOperation.Completed") + Count("TFileOperation.Error") >= count; });
    NSMainThreadServeCalls();
    testsupport::AdvanceInFrames(0.1);
  }
  static CGPoint Mid(TDesktopObject *object) {
    const CGRect frame = object->GetFrame();
    return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
  }
  TReplaceWindowController *OpenReplaceWindow() {
    NSArray *windows = NSApp->windows();
    for (NSUInteger i = windows->count(); i > 0; --i) {
      auto *shown = static_cast<NSWindow *>(windows->objectAtIndex(i - 1));
      if (auto *controller = dynamic_cast<TReplaceWindowController *>(shown->delegate()))
        if (shown->isVisible()) return controller;
    }
    return nullptr;
  }

  OperationEvents *events = nullptr;
};

}  // namespace

TEST_F(DesktopDrops, DroppedFilesMoveInAndStandSelectedAtTheDropPoint) {
  desktop->SetSnapToGrid(false);
  testsupport::WriteFile(folder + "/already", "a");
  desktop->Update();
  TFileSystemObject *previous = ObjectFor(folder + "/already");
  ASSERT_NE(previous, nullptr);
  previous->AddToSelection();

  const std::vector<std::string> sources{Source("one"), Source("two"), Source("three")};
  ASSERT_TRUE(desktop->AddFiles(Paths(sources), false, CGPointMake(400, 300)));
  // At once, before anything arrived: three busy objects, the first at the
  // drop point and the others in the free cells nearest to it (none over
  // another), alone in the selection.
  EXPECT_EQ(Selected(), (std::set<std::string>{"one", "two", "three"}));
  std::vector<TFileSystemObject *> placed;
  for (const char *name : {"one", "two", "three"}) {
    TFileSystemObject *object = ObjectFor(folder + "/" + name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_TRUE(object->IsPerformingOperation()) << name;
    EXPECT_FALSE(object->IsCopying()) << name;
    placed.push_back(object);
  }
  EXPECT_NEAR(Mid(placed[0]).x, 400, 1);
  EXPECT_NEAR(Mid(placed[0]).y, 300, 1);
  for (TFileSystemObject *object : placed) EXPECT_FALSE(object->OverlapsOthers());
  EXPECT_FALSE(previous->OverlapsOthers());

  WaitForOperations(3);
  for (const char *name : {"one", "two", "three"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(root + "/Elsewhere/" + name)) << name;
    TFileSystemObject *object = ObjectFor(folder + "/" + name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_FALSE(object->IsPerformingOperation()) << name;
  }
  EXPECT_EQ(placed[0], ObjectFor(folder + "/one")) << "the stand-in became the file's object";
}

TEST_F(DesktopDrops, ASnappingDesktopAlignsAndNoDropPointTakesFreeCells) {
  desktop->SetSnapToGrid(true);
  ASSERT_TRUE(desktop->AddFiles(Paths({Source("a"), Source("b")}), false, CGPointMake(333, 257)));
  testsupport::AdvanceInFrames(1.0);
  for (const char *name : {"a", "b"}) {
    TFileSystemObject *object = ObjectFor(folder + "/" + name);
    ASSERT_NE(object, nullptr);
    CGRect cell;
    cell = desktop->FindCellAtPoint(Mid(object));
    EXPECT_NEAR(Mid(object).x, CGRectGetMidX(cell), 1) << name;
  }
  WaitForOperations(2);

  // Without a drop point each object takes the next free preferred cell.
  desktop->SetSnapToGrid(false);
  ASSERT_TRUE(desktop->AddFiles(Paths({Source("c"), Source("d")}), false, CGPointMake(0, 0)));
  TFileSystemObject *c = ObjectFor(folder + "/c");
  TFileSystemObject *d = ObjectFor(folder + "/d");
  ASSERT_TRUE(c && d);
  EXPECT_FALSE(CGRectIntersectsRect(c->GetFrame(), d->GetFrame()));
  WaitForOperations(4);
}

TEST_F(DesktopDrops, WhileDiskOperationsAreOffOnlyMovesOfFreeNamesRun) {
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", true);
  testsupport::WriteFile(folder + "/taken", "mine");
  const std::string taken = Source("taken", "theirs");
  const std::string fresh = Source("fresh");
  struct Case {
    const char *what;
    std::function<bool()> drop;
    const char *line;
  } cases[] = {
      {"copy", [&] { return desktop->AddFiles(Paths({fresh}), true, CGPointMake(10, 10)); },
       "block replacing or copy operations"},
      {"name taken", [&] { return desktop->AddFiles(Paths({fresh, taken}), false, CGPointMake(10, 10)); },
       "block replacing or copy operations"},
      {"duplicate", [&] { return desktop->DuplicateFiles(Paths({fresh}), CGPointMake(10, 10), true); },
       "block duplicate operations"},
  };
  for (const Case &c : cases) {
    StdoutCapture output;
    EXPECT_FALSE(c.drop()) << c.what;
    EXPECT_NE(output.Text().find(c.line), std::string::npos) << c.what;
    EXPECT_EQ(OpenReplaceWindow(), nullptr) << c.what;
    EXPECT_TRUE(fs::exists(fresh)) << c.what << ": nothing moved";
    EXPECT_EQ(ObjectFor(folder + "/fresh"), nullptr) << c.what;
  }
  EXPECT_EQ(testsupport::ReadFile(folder + "/taken"), "mine");
  // A plain move of a free name still runs.
  EXPECT_TRUE(desktop->AddFiles(Paths({fresh}), false, CGPointMake(10, 10)));
  WaitForOperations(1);
  EXPECT_TRUE(fs::exists(folder + "/fresh"));
}

TEST_F(DesktopDrops, ATakenNameWaitsForTheAnswerOfTheNameConflictWindow) {
  testsupport::WriteFile(folder + "/report", "mine");
  const std::string report = Source("report", "theirs");
  const std::string other = Source("other");
  // Stopped: the taken name stays as it was; the free one still goes in.
  ASSERT_TRUE(desktop->AddFiles(Paths({report, other}), false, CGPointMake(200, 200)));
  TReplaceWindowController *conflict = OpenReplaceWindow();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(DropsStr(conflict->currentSource()), report);
  EXPECT_TRUE(fs::exists(other)) << "nothing moves before the answer";
  conflict->stop(nullptr);
  WaitForOperations(1);
  EXPECT_TRUE(fs::exists(folder + "/other"));
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(testsupport::ReadFile(folder + "/report"), "mine");

  // Replaced: the old file is replaced on the user's word.
  ASSERT_TRUE(desktop->AddFiles(Paths({report}), false, CGPointMake(200, 200)));
  conflict = OpenReplaceWindow();
  ASSERT_NE(conflict, nullptr);
  conflict->replace(nullptr);
  WaitForOperations(2);
  EXPECT_EQ(testsupport::ReadFile(folder + "/report"), "theirs");
  EXPECT_TRUE(fs::exists(folder + "/other"));
  EXPECT_FALSE(fs::exists(report));
}

TEST_F(DesktopDrops, AConflictWindowOutlivingItsDesktopAnswersNobody) {
  TDesktop *other = TDesktop::Create(S(folder));
  testsupport::WriteFile(folder + "/report", "mine");
  const std::string report = Source("report", "theirs");
  ASSERT_TRUE(other->AddFiles(Paths({report}), false, CGPointMake(10, 10)));
  TReplaceWindowController *conflict = OpenReplaceWindow();
  ASSERT_NE(conflict, nullptr);
  other->Release();
  conflict->replace(nullptr);  // would reach the freed desktop
  NSMainThreadServeCalls();
  EXPECT_EQ(testsupport::ReadFile(folder + "/report"), "mine");
  EXPECT_TRUE(fs::exists(report));
}

TEST_F(DesktopDrops, AFailedMoveTakesItsStandInAwayAndIsReported) {
  CFUserNotificationScriptedPresenter presenter;
  desktop->SetSnapToGrid(false);
  const std::string first = Source("first");
  const std::string vanishing = Source("vanishing");
  ASSERT_TRUE(desktop->AddFiles(Paths({first, vanishing}), false, CGPointMake(300, 300)));
  ASSERT_NE(ObjectFor(folder + "/vanishing"), nullptr);
  fs::remove(vanishing);  // gone before its turn: its move cannot start
  WaitForOperations(2);
  testsupport::AdvanceInFrames(0.2);
  EXPECT_EQ(ObjectFor(folder + "/vanishing"), nullptr);
  EXPECT_NE(ObjectFor(folder + "/first"), nullptr);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(CFStringToStdString(static_cast<CFStringRef>(
                CFDictionaryGetValue(presenter.shown.back(), kCFUserNotificationAlertMessageKey))),
            "1 items could not be moved to \"Desktop\".");
}

// A drop of several things succeeds when any of them was taken: an object
// moved within the desktop counts although the file dropped with it is
// refused (its name is taken while disk operations are off).
TEST_F(DesktopDrops, ADropOfSeveralThingsSucceedsWhenAnyWasTaken) {
  desktop->SetSnapToGrid(false);
  testsupport::WriteFile(folder + "/own", "o");
  testsupport::WriteFile(folder + "/taken", "mine");
  desktop->Update();
  TFileSystemObject *own = ObjectFor(folder + "/own");
  ASSERT_NE(own, nullptr);
  own->SetLocation(CGPointMake(100, 100));
  const CGRect before = own->GetFrame();
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  own->AddDragPasteboardItems(items);
  items->addObject(NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(S(Source("taken", "theirs")))));
  board->writeObjects(items);
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", true);
  auto *info = new NSDraggingInfo(window, NSMakePoint(0, 0), board, NSDragOperationEvery, nullptr);
  screen->SetCursorLocation(CGPointMake(500, 400));
  StdoutCapture output;
  EXPECT_TRUE(screen->HandlePerformDragOperation(info)) << "the move of the own object is lost in the report";
  EXPECT_NE(output.Text().find("block replacing or copy operations"), std::string::npos) << output.Text();
  EXPECT_FALSE(CGRectEqualToRect(own->GetFrame(), before)) << "the own object moved";
  EXPECT_EQ(testsupport::ReadFile(folder + "/taken"), "mine");
  info->release();
}

TEST_F(DesktopDrops, AnObjectAlreadyStandingForTheItemMovesToTheDropPoint) {
  desktop->SetSnapToGrid(false);
  const std::string source = Source("kept");
  CFStringRef sourcePath = CFStringCreateWithStdString(source);
  CFStringRef destination = CFStringCreateWithStdString(folder + "/kept");
  TFileSystemObject *standing = TFileSystemObject::FileWithPromisedDestination(sourcePath, destination, screen, false);
  CFRelease(sourcePath);
  CFRelease(destination);
  standing->SetLocation(CGPointMake(10, 10));
  ASSERT_TRUE(desktop->AddFiles(Paths({source}), false, CGPointMake(500, 400)));
  EXPECT_EQ(ObjectFor(folder + "/kept"), standing);
  EXPECT_EQ(screen->GetMainLayer()->GetSpriteCount(), 1);
  EXPECT_NEAR(Mid(standing).x, 500, 1) << "at the drop point";
  EXPECT_NEAR(Mid(standing).y, 400, 1) << "at the drop point";
  WaitForOperations(1);
}

TEST_F(DesktopDrops, CopiesKeepTheSelectionAndDuplicatesSelectOnlyThemselves) {
  testsupport::WriteFile(folder + "/picked", "p");
  desktop->Update();
  TFileSystemObject *picked = ObjectFor(folder + "/picked");
  ASSERT_NE(picked, nullptr);
  picked->AddToSelection();
  const std::string copied = Source("copied");
  ASSERT_TRUE(desktop->AddFiles(Paths({copied}), true, CGPointMake(100, 100)));
  EXPECT_EQ(Selected(), std::set<std::string>{"picked"});
  EXPECT_TRUE(ObjectFor(folder + "/copied")->IsCopying());
  WaitForOperations(1);
  EXPECT_TRUE(fs::exists(copied)) << "a copy leaves its source";

  // Two duplications in a row: the second joins the running list.
  StdoutCapture output;
  ASSERT_TRUE(desktop->DuplicateFiles(Paths({folder + "/picked"}), CGPointMake(0, 0), true));
  TDesktopDuplicateFileOperationList *list = TDesktopTestAccess::GetDuplicateList(desktop);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(desktop->DuplicateFiles(Paths({folder + "/copied"}), CGPointMake(0, 0), true));
  EXPECT_EQ(TDesktopTestAccess::GetDuplicateList(desktop), list);
  EXPECT_EQ(output.Text().find("already running"), std::string::npos);
  // Each load selects its own duplicates alone.
  EXPECT_EQ(Selected().count("picked"), 0u);
  EXPECT_EQ(Selected().size(), 1u);
  WaitForOperations(3);
  EXPECT_EQ(TDesktopTestAccess::GetDuplicateList(desktop), nullptr) << "forgotten once done";
  int files = 0;
  for (const auto &entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 4);
}

TEST_F(DesktopDrops, DroppedNamesAndURLsAreTakenOnlyInTheirPlainForms) {
  const struct {
    const char *url;
    bool taken;
  } urls[] = {
      {"file:///tmp/a%20b", true},         {"file://localhost/tmp/a", true}, {"http://example.com/a", false},
      {"file://elsewhere/tmp/a", false},   {"file:///tmp/../etc/passwd", false}, {"file:relative", false},
  };
  for (const auto &c : urls) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    item->setStringForType(S(c.url), NSPasteboardTypeFileURL);
    NSString *path = DesktopDropNames::DroppedFilePath(item);
    EXPECT_EQ(path != nullptr, c.taken) << c.url;
  }
  const struct {
    const char *name;
    bool safe;
  } names[] = {{"report.txt", true}, {"..", false}, {".", false}, {"", false}, {"a/b", false}, {"../up", false}};
  for (const auto &c : names) {
    CFStringRef name = CFStringCreateWithStdString(c.name);
    EXPECT_EQ(DesktopDropNames::IsSafeName(name), c.safe) << c.name;
    CFRelease(name);
  }
  // A promised name that would leave the folder makes no stand-in.
  desktop->AddPromisedFilesForDragOperation(NSArray::arrayWithObjects({S("../outside"), S("inside")}),
                                            CGPointMake(100, 100));
  EXPECT_EQ(screen->GetMainLayer()->GetSpriteCount(), 1);
  EXPECT_NE(ObjectFor(folder + "/inside"), nullptr);
}

TEST_F(DesktopDrops, ADropOntoTheCanvasMovesFilesAndMakesFilesOfText) {
  desktop->SetSnapToGrid(false);
  const std::string source = Source("dragged");
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  board->writeObjects(NSArray::arrayWithObject(
      NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(S(source)))));
  auto *info = new NSDraggingInfo(window, NSMakePoint(0, 0), board, NSDragOperationEvery, nullptr);
  screen->SetCursorLocation(CGPointMake(250, 150));
  EXPECT_EQ(screen->HandleDraggingUpdated(info), 4u);
  EXPECT_TRUE(screen->HandlePerformDragOperation(info));
  TFileSystemObject *object = ObjectFor(folder + "/dragged");
  ASSERT_NE(object, nullptr);
  // At the drop point, where nothing else stands.
  EXPECT_NEAR(Mid(object).x, 250, 1);
  EXPECT_NEAR(Mid(object).y, 150, 1);
  WaitForOperations(1);
  EXPECT_TRUE(fs::exists(folder + "/dragged"));
  info->release();

  // Text is content: a new file, selected alone; refused while disk
  // operations are off, since the drag would copy.
  NSPasteboard *text = NSPasteboard::pasteboardWithUniqueName();
  text->clearContents();
  NSPasteboardItem *words = NSPasteboardItem::item();
  words->setStringForType(S("Some words to keep"), NSPasteboardTypeString);
  text->writeObjects(NSArray::arrayWithObject(words));
  info = new NSDraggingInfo(window, NSMakePoint(0, 0), text, NSDragOperationEvery, nullptr);
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", true);
  {
    StdoutCapture output;
    EXPECT_EQ(screen->HandleDraggingUpdated(info), 0u);
    EXPECT_FALSE(screen->HandlePerformDragOperation(info));
    EXPECT_NE(output.Text().find("block copy operations"), std::string::npos);
  }
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
  const CFIndex before = screen->GetMainLayer()->GetSpriteCount();
  EXPECT_EQ(screen->HandleDraggingUpdated(info), 1u);
  EXPECT_TRUE(screen->HandlePerformDragOperation(info));
  EXPECT_EQ(screen->GetMainLayer()->GetSpriteCount(), before + 1);
  EXPECT_EQ(screen->GetSelectionObjectCount(), 1);
  info->release();
}

// While something is dragged over the canvas a copy says what it copies
// where, beside the pointer; a move shows nothing, and the tag goes when the
// drag ends. A copy refused while disk operations are off says why.
TEST_F(DesktopDrops, ACopyDraggedOverTheCanvasSaysWhatItCopies) {
  TApplication::Prefs()->SetBooleanValue("ShowContextualHelpTags", true);
  auto Board = [](NSPasteboardItem *item) {
    NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
    board->clearContents();
    board->writeObjects(NSArray::arrayWithObject(item));
    return board;
  };
  NSPasteboardItem *words = NSPasteboardItem::item();
  words->setStringForType(S("Some words"), NSPasteboardTypeString);
  NSPasteboard *text = Board(words);
  NSPasteboard *file =
      Board(NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(S(Source("moved.txt")))));
  auto TagText = []() -> std::string {
    TTextTag *tag = TContextualHelpTag::Tag();
    return tag && tag->GetText() ? CFStringToStdString(tag->GetText()) : std::string();
  };
  struct Step {
    NSPasteboard *board;
    bool disabled;
    NSDragOperation answer;
    std::string tag;
  } steps[] = {
      {text, false, 1, "Copy text clipping to desktop"},
      {file, false, 4, ""},
      {text, false, 1, "Copy text clipping to desktop"},
      // Refused while disk operations are off: the tag says so, with help
      // tags switched off too.
      {text, true, 0, "Cannot copy text clipping to desktop: only moves are made here"},
  };
  screen->SetCursorLocation(CGPointMake(250, 150));
  for (const Step &step : steps) {
    SCOPED_TRACE(step.tag);
    TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", step.disabled);
    TApplication::Prefs()->SetBooleanValue("ShowContextualHelpTags", !step.disabled);
    auto *info = new NSDraggingInfo(window, NSMakePoint(0, 0), step.board, NSDragOperationEvery, nullptr);
    EXPECT_EQ(screen->HandleDraggingUpdated(info), step.answer);
    EXPECT_EQ(TagText(), step.tag);
    if (!step.tag.empty()) {
      EXPECT_EQ(TContextualHelpTag::Tag()->GetLayer(), screen->GetGUILayer());
      EXPECT_GE(TContextualHelpTag::Tag()->GetLocation().x, 250 + 24 - 1) << "beside the pointer";
    }
    info->release();
  }
  TApplication::Prefs()->SetBooleanValue("DisableDiskOperations", false);
  TApplication::Prefs()->SetBooleanValue("ShowContextualHelpTags", true);
  auto *info = new NSDraggingInfo(window, NSMakePoint(0, 0), text, NSDragOperationEvery, nullptr);
  EXPECT_EQ(screen->HandleDraggingEntered(info), 1u);
  EXPECT_NE(TContextualHelpTag::Tag(), nullptr);
  EXPECT_EQ(TScreenTestAccess::GetHideApplicationLabel(screen), nullptr) << "never in this program";
  screen->HandleDraggingEnded(info);
  EXPECT_EQ(TContextualHelpTag::Tag(), nullptr);
  info->release();
}

// A tag still showing as its desktop closes (a drag that left without
// ending) goes with it: the next drag over another desktop hides the tag,
// which removed it from the closed desktop's layer, long gone.
TEST_F(DesktopDrops, ATagLeftShowingGoesWithItsDesktop) {
  TContextualHelpTag::ShowRefusal(CFSTR("Cannot copy text clipping to desktop"), screen->GetGUILayer());
  ASSERT_NE(TContextualHelpTag::Tag(), nullptr);
  Close();
  EXPECT_EQ(TContextualHelpTag::Tag(), nullptr) << "the tag outlived its desktop";
  TContextualHelpTag::Hide();  // as the next drag's update does
}

TEST_F(DesktopDrops, AReadOnlyFolderRefusesDropsOfFiles) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  board->writeObjects(NSArray::arrayWithObject(
      NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(S(Source("f"))))));
  {
    // As a user who may not write there (the superuser writes anywhere).
    testsupport::UnprivilegedAccess asUser;
    chmod(folder.c_str(), 0555);
    EXPECT_FALSE(desktop->IsWriteable());
    EXPECT_EQ(desktop->DragOperationForPasteboard(board), 0u);
    chmod(folder.c_str(), 0755);
  }
  EXPECT_TRUE(desktop->IsWriteable());
}

TEST_F(DesktopDrops, TheBackgroundMenuAndItsCommands) {
  auto titles = [](NSMenu *menu) {
    std::vector<std::string> result;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
      result.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : DropsStr(menu->itemAtIndex(i)->title()));
    return result;
  };
  auto *menu = new TContextualDesktopMenu(desktop);
  EXPECT_EQ(titles(menu), (std::vector<std::string>{"New Folder", "New Group", "New Smart Group", "-", "Clean Up", "-",
                                                    "Edit...", "Open In File Manager"}));
  menu->release();
  // Without its folder there is nothing to open.
  TDesktop *missing = TDesktop::Create(S(root + "/Nowhere"));
  menu = new TContextualDesktopMenu(missing);
  EXPECT_EQ(titles(menu).back(), "Edit...");
  menu->release();
  missing->Release();

  // New Folder makes an untitled folder with its object, being renamed.
  menu = new TContextualDesktopMenu(desktop);
  screen->SetCursorLocation(CGPointMake(120, 90));
  menu->itemWithTitle(S("New Folder"))->performAction();
  menu->release();
  std::vector<std::string> made;
  for (const auto &entry : fs::directory_iterator(folder)) made.push_back(entry.path().filename());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(fs::is_directory(folder + "/" + made[0]));
  TFileSystemObject *object = ObjectFor(folder + "/" + made[0]);
  ASSERT_NE(object, nullptr);
  EXPECT_NEAR(Mid(object).x, 120, 1);

  EXPECT_EQ(CFStringToStdString(desktop->AbsolutePathForName(CFSTR("note.txt"))), folder + "/note.txt");
  EXPECT_TRUE(desktop->IsWriteable());
}

// A desktop of a hundred and more entries shows a hundred objects. What the
// user just did there (a paste, a clipping made of pasted text, a rename, a
// new folder, a move across the canvas) and what the user's groups hold
// stay in sight when the folder is listed again, whatever their names'
// places in the folder's order: an object the user did not touch gives way,
// the newcomer that came last first. In
// each case the folder holds a hundred files of its own (c<n>-f000 to
// c<n>-f099, made in that order) and what the case adds; the names that
// sort last would be left out by the folder's order alone.
TEST_F(DesktopDrops, PastAHundredWhatTheUserJustDidStaysAndAnUntouchedNewcomerGivesWay) {
  desktop->SetSnapToGrid(false);
  int completed = 0;
  auto name = [](int n, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "c%d-f%03d", n, i);
    return std::string(text);
  };
  auto shown = [&](const std::string &entry) { return ObjectFor(folder + "/" + entry) != nullptr; };
  auto countShown = [&] {
    size_t count = 0;
    for (CFIndex i = 0; i < screen->GetMainLayer()->GetSpriteCount(); ++i)
      count += dynamic_cast<TFileSystemObject *>(screen->GetMainLayer()->GetSpriteAtIndex(i)) != nullptr;
    return count;
  };
  auto paste = [&](const std::string &entry) {
    ASSERT_TRUE(desktop->AddFiles(Paths({Source(entry)}), false, CGPointMake(500, 400)));
    WaitForOperations(++completed);
  };
  auto trash = [&](const std::string &entry) {
    fs::rename(folder + "/" + entry, root + "/Elsewhere/" + entry);
    desktop->Update();
  };
  auto putBack = [&](const std::string &entry) { fs::rename(root + "/Elsewhere/" + entry, folder + "/" + entry); };
  struct Case {
    const char *what;
    std::vector<std::string> added;                 // newcomers beside the hundred, made after them
    std::function<void(int n)> act;                 // then listed again
    std::function<std::vector<std::string>(int n)> stays, goes;
  };
  const Case cases[] = {
      {"a paste", {}, [&](int) { paste("zz-pasted"); },
       [&](int) { return std::vector<std::string>{"zz-pasted"}; },
       [&](int n) { return std::vector<std::string>{name(n, 99)}; }},
      {"a clipping of pasted text", {},
       [&](int) {
         ASSERT_NE(desktop->NewClipping(S("zz text"), nullptr, nullptr, S("zz clipping")), nullptr);
       },
       [&](int) {
         std::vector<std::string> made;
         for (const auto &entry : fs::directory_iterator(folder))
           if (entry.path().filename().string().rfind("zz clipping", 0) == 0) made.push_back(entry.path().filename());
         return made;
       },
       [&](int n) { return std::vector<std::string>{name(n, 99)}; }},
      {"a rename, then a new folder", {},
       [&](int n) {
         ObjectFor(folder + "/" + name(n, 0))->Rename(CFSTR("zz-renamed"));
         ASSERT_NE(desktop->NewFolder(), nullptr);
       },
       [&](int) { return std::vector<std::string>{"zz-renamed"}; },
       [&](int n) { return std::vector<std::string>{name(n, 99)}; }},
      {"two pastes over the latest newcomers' places", {},
       [&](int) {
         paste("zz-first");
         paste("zz-second");
       },
       [&](int) { return std::vector<std::string>{"zz-first", "zz-second"}; },
       [&](int n) { return std::vector<std::string>{name(n, 98), name(n, 99)}; }},
      // What the user put in a group stays with it.
      {"a paste beside a group holding the latest newcomer", {},
       [&](int n) {
         TGroupObject *group = TSprite::CreateIn<TGroupObject>(screen->GetMainLayer());
         group->AdjustFrame();
         group->SetLocation(CGPointMake(40, 40));
         group->AddObject(ObjectFor(folder + "/" + name(n, 99)));
         group->Release();
         paste("zz-beside");
       },
       [&](int n) { return std::vector<std::string>{name(n, 99), "zz-beside"}; },
       [&](int n) { return std::vector<std::string>{name(n, 98)}; }},
      // A file trashed lets the first waiting newcomer in; put back, the
      // file takes its place again and that newcomer, the latest, gives way.
      // An object moved across the canvas stays throughout.
      {"a move, then a file trashed and put back", {"b-newcomer"},
       [&](int n) {
         ObjectFor(folder + "/" + name(n, 99))->MoveToDropLocation(CGPointMake(700, 600));
         trash(name(n, 10));
         ASSERT_TRUE(shown("b-newcomer")) << "no newcomer took the free place";
         putBack(name(n, 10));
       },
       [&](int n) { return std::vector<std::string>{name(n, 10), name(n, 99)}; },
       [&](int) { return std::vector<std::string>{"b-newcomer"}; }},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    for (const auto &entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (int i = 0; i < 100; ++i) testsupport::WriteFile(folder + "/" + name(n, i), "f");
    desktop->Update();
    for (const std::string &entry : c.added) testsupport::WriteFile(folder + "/" + entry, "n");
    desktop->Update();
    ASSERT_EQ(countShown(), 100u);
    c.act(n);
    if (HasFatalFailure()) return;
    desktop->Update();
    EXPECT_EQ(countShown(), 100u);
    for (const std::string &entry : c.stays(n)) EXPECT_TRUE(shown(entry)) << entry << " left the desktop";
    for (const std::string &entry : c.goes(n)) EXPECT_FALSE(shown(entry)) << entry << " did not give way";
  }
}

// The desktop's document keeps what the user acted on: saved with a pasted
// file among its hundred while another file is away, the file put back
// while the desktop is closed; read again, the desktop holds a hundred and
// one objects, and the pasted file stays in sight while an untouched one
// gives way.
TEST_F(DesktopDrops, PastAHundredWhatTheUserActedOnStaysAcrossARestart) {
  desktop->SetSnapToGrid(false);
  for (int i = 0; i < 100; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "f%03d", i);
    testsupport::WriteFile(folder + "/" + text, "f");
  }
  desktop->Update();
  fs::rename(folder + "/f010", root + "/Elsewhere/f010");
  desktop->Update();
  ASSERT_EQ(ObjectFor(folder + "/f010"), nullptr);
  ASSERT_TRUE(desktop->AddFiles(Paths({Source("zz-pasted")}), false, CGPointMake(500, 400)));
  WaitForOperations(1);
  desktop->Update();
  ASSERT_NE(ObjectFor(folder + "/zz-pasted"), nullptr);
  const std::string document = root + "/saved.qvdesktop";
  ASSERT_EQ(desktop->SaveDocument(desktoptest::Path(document)), 0);
  Close();

  fs::rename(root + "/Elsewhere/f010", folder + "/f010");
  Open(TDesktop::CreateWithDocument(desktoptest::Path(document), desktoptest::Path(folder)));
  EXPECT_NE(ObjectFor(folder + "/zz-pasted"), nullptr) << "the pasted file left the desktop";
  EXPECT_NE(ObjectFor(folder + "/f010"), nullptr) << "the file put back is not shown";
  EXPECT_EQ(desktop->GetOverflowCount(), 1);
}

// An object that gave way to a paste is held no more: the desktop read
// again shows the hundred it showed when it was saved, though the object
// that gave way comes first in the folder's order.
TEST_F(DesktopDrops, PastAHundredTheObjectsShownStayShownAcrossARestart) {
  desktop->SetSnapToGrid(false);
  // 101 files, the first by name the newest: the hundred listed first are
  // made oldest first, so a000 comes last.
  for (int i = 0; i <= 100; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "a%03d", i);
    testsupport::WriteFile(folder + "/" + text, "a");
    const struct timespec when[2] = {{1'600'000'000 - i * 60, 0}, {1'600'000'000 - i * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + text).c_str(), when, 0), 0);
  }
  desktop->Update();
  ASSERT_NE(ObjectFor(folder + "/a000"), nullptr);
  ASSERT_TRUE(desktop->AddFiles(Paths({Source("zz-pasted")}), false, CGPointMake(500, 400)));
  WaitForOperations(1);
  desktop->Update();
  ASSERT_EQ(ObjectFor(folder + "/a000"), nullptr) << "the latest newcomer did not give way";
  auto shownNow = [&] {
    std::set<std::string> shown;
    for (CFIndex i = 0; i < screen->GetMainLayer()->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TFileSystemObject *>(screen->GetMainLayer()->GetSpriteAtIndex(i)))
        shown.insert(CFStringToStdString(object->GetPath()));
    return shown;
  };
  const std::set<std::string> before = shownNow();
  ASSERT_EQ(before.size(), 100u);
  const std::string document = root + "/saved.qvdesktop";
  ASSERT_EQ(desktop->SaveDocument(desktoptest::Path(document)), 0);
  Close();

  Open(TDesktop::CreateWithDocument(desktoptest::Path(document), desktoptest::Path(folder)));
  EXPECT_EQ(shownNow(), before);
}
