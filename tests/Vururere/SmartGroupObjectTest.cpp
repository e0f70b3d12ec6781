// Smart groups on a real desktop of a scratch folder: the query's matching,
// the gathering and letting go of loose file objects, the drag operations,
// the query editor's rules and its write-back (also after the group went),
// the menu, the new smart group of the background menu, and a document with
// a group, a container and a smart group read back with the same members.

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTokenField.h>
#include <AppKit/NSViewController.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <algorithm>
#include <vector>

#include "Application.h"
#include "CanvasHostFixture.h"
#include "DesktopModelSupport.h"
#include "Globals.h"
#include "NSPasteboardUtilities.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TSmartGroupInfoController.h"
#include "TestFolder.h"
#include "UContainerObject.h"
#include "UContextualEditor.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "UScreen.h"
#include "USmartGroupObject.h"
#include "DesktopTestAccess.h"

namespace smartgroupobjecttest {

namespace fs = std::filesystem;

// Drives smart groups through a live desktop: a test writes files, opens the desktop over their
// folder, makes a group, sets its query and then looks at membership, hiding and grouping. The
// free functions turn Core Foundation values, members and menus into plain C++ strings, so
// expectations compare as vectors. The fixture holds the shared folder, desktop and screen.
// Setting a query moves no file by itself; a sync, the desktop's reading of its folder, its change
// stream or a closing editor does that. Files are mostly written before the desktop opens, so
// their objects exist when a test looks them up.
NSString *SmartText(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// The caller owns the returned array and must release it. The array retains its strings, so they
// stay valid as long as it does.
CFArrayRef CreateStrings(const std::vector<std::string> &strings) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const std::string &text : strings) CFArrayAppendValue(array, SmartText(text)->cf());
  return array;
}

// Sets the whole query as the editor stores it.
void SetQuery(TSmartGroupObject *group, const std::string &name, int32_t kind,
              const std::vector<std::string> &extensions) {
  // All three fields are set on each call, so a query from an earlier call leaves nothing behind.
  // The number and the list are created here, and this function gives up its own reference once
  // each is handed over.
  group->SetQueryField("name", SmartText(name)->cf());
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &kind);
  group->SetQueryField("kind", number);
  CFRelease(number);
  CFArrayRef list = CreateStrings(extensions);
  group->SetQueryField("extensions", list);
  CFRelease(list);
}

// Null or a value that is no array gives an empty list. An entry that is no string becomes "?"
// instead of being dropped, so the count stays true and a comparison fails visibly.
std::vector<std::string> Strings(CFTypeRef value) {
  std::vector<std::string> strings;
  if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) return strings;
  auto array = static_cast<CFArrayRef>(value);
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    const void *entry = CFArrayGetValueAtIndex(array, i);
    strings.push_back(CFGetTypeID(entry) == CFStringGetTypeID() ? CFStringToStdString(static_cast<CFStringRef>(entry))
                                                                 : "?");
  }
  return strings;
}

// The raw pointer goes back to TObject first, because dynamic_cast can't start from void. An
// object that is no file, or a file object without a path, gives "?".
std::string SmartMemberName(const void *value) {
  auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(value)));
  return file && file->GetPath() ? fs::path(CFStringToStdString(file->GetPath())).filename().string() : "?";
}

// Sorted, so that expectations don't depend on the order of members in the ring. The order is by
// character: "img1.png" comes before "img10.png" because '.' sorts before '0'.
std::vector<std::string> SmartMembers(TGroupObject *group) {
  std::vector<std::string> names;
  for (CFIndex i = 0; i < group->GetObjectCount(); ++i) names.push_back(SmartMemberName(group->GetObjects()->GetValue(i)));
  std::sort(names.begin(), names.end());
  return names;
}

// Separators are shown as "-", so one comparison checks titles and layout together.
std::vector<std::string> SmartMenuTitles(NSMenu *menu) {
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : menu->itemAtIndex(i)->title()->UTF8String());
  return titles;
}

// Records the editors the desktop asks to show.
class RecordingDelegate : public TDesktopUIDelegate {
 public:
  // Notes each request and returns null, so no interface object comes back to the desktop. The
  // editor is retained only when keep is set; otherwise this object holds nothing of it.
  NSObject *desktopDisplaySmartGroup(NSObjectWrapper *, NSViewController *editor, NSDictionary *, NSRect rect,
                                     NSView *, uint32_t edge) override {
    ++shown;
    lastRect = rect;
    lastEdge = edge;
    if (keep) {
      editor->retain();
      kept = editor;
    }
    return nullptr;
  }
  int shown = 0;
  NSRect lastRect{};
  // Starts at a value no test expects, so reading 0 later proves that the call passed an edge.
  uint32_t lastEdge = 99;
  bool keep = false;
  NSViewController *kept = nullptr;
};

// A test calls File first, then Open, then NewSmartGroup; the lookups need an open desktop.
class SmartGroups : public desktoptest::CanvasHostTest {
 protected:
  // The program starts before its preferences are touched, and both preferences are set before a
  // test opens its desktop.
  void SetUp() override {
    StartProgram();
    TApplication::Prefs()->SetBooleanValue("ShowGroupItemCount", true);
    TApplication::Prefs()->SetIntegerValue("DefaultContainerSize", 16);
    MakeFolder("smartgroups");
  }
  // Writes one byte of content, so what a file counts as rests on its name unless a test
  // overwrites it. Returns the full path.
  std::string File(const std::string &name) {
    testsupport::WriteFile(folder + "/" + name, "x");
    return folder + "/" + name;
  }
  // The caller doesn't own the string and must not release it.
  CFStringRef Path(const std::string &name) { return SmartText(folder + "/" + name)->cf(); }
  // Gives null when the desktop has no object for the path or the object is no file object, so
  // tests that can't be sure check the result before using it.
  TFileSystemObject *ObjectFor(const std::string &name) {
    return dynamic_cast<TFileSystemObject *>(desktop->FindObject(Path(name)));
  }
  // Closes the contextual editor at once. An editor writes its fields into the group when it goes,
  // so one left open could later overwrite the query a test has set.
  TSmartGroupObject *NewSmartGroup() {
    auto *group = dynamic_cast<TSmartGroupObject *>(desktop->NewSmartGroup());
    NSContextualEditorController::closeEditor();
    return group;
  }
  // Walks the table from its end, so the last match wins; a null table skips the loop and gives
  // null. Subclasses match too: Find<TGroupObject> can return a smart group, so tests look for a
  // plain group before making a smart one.
  template <class Kind>
  Kind *Find() {
    TArray *table = desktop->GetObjectTable();
    for (CFIndex i = table ? table->Count() - 1 : -1; i >= 0; --i)
      if (auto *found = dynamic_cast<Kind *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(i)))))
        return found;
    return nullptr;
  }
};

TEST_F(SmartGroups, AFileMatchesWhenEveryConditionTheQuerySetsHolds) {
  // The names come in near pairs: "a.report" and "report.a" hold the same word on different sides
  // of the dot, which tells a name match from an extension match.
  for (const char *name : {"Photo.JPG", "icon.png", "notes.txt", "Q3 Report.pdf", "tax 2024.pdf", "rent.pdf",
                           "tax.txt", "a.report", "report.a", "song.mp3", "clip.mp4", "noext"})
    File(name);
  fs::create_directories(folder + "/Folder");
  // A launcher the user trusts (its execute bit) and a program are applications.
  testsupport::WriteFile(folder + "/Tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=true\n");
  // Without an extension, only the content and the execute bit can mark this file as a program.
  testsupport::WriteFile(folder + "/run", "#!/bin/sh\nexit 0\n");
  chmod((folder + "/Tool.desktop").c_str(), 0755);
  chmod((folder + "/run").c_str(), 0755);
  // A launcher nobody marked is only text.
  testsupport::WriteFile(folder + "/Stranger.desktop", "[Desktop Entry]\nType=Application\nName=S\nExec=true\n");
  Open();
  TSmartGroupObject *group = NewSmartGroup();
  ASSERT_NE(group, nullptr);
  // Each row is a query with files on both sides of its edge. With "tax" and kind 7, "tax
  // 2024.pdf" passes both conditions, "tax.txt" fails the kind and "rent.pdf" fails the name. The
  // row with "jpg" and "PNG" takes Photo.JPG and icon.png, so case doesn't count in either
  // direction.
  struct Case {
    std::string name;
    int32_t kind;
    std::vector<std::string> extensions;
    std::vector<std::string> accepted, refused;
  } cases[] = {
      // The default query has no condition and matches nothing.
      {"", 0, {}, {}, {"Photo.JPG", "notes.txt", "Folder"}},
      {"", 5, {}, {"Photo.JPG", "icon.png"}, {"notes.txt", "Q3 Report.pdf"}},
      {"", 0, {"jpg", "PNG"}, {"Photo.JPG", "icon.png"}, {"notes.txt", "noext"}},
      {"report", 0, {}, {"Q3 Report.pdf", "report.a"}, {"a.report", "notes.txt"}},
      {"", 0, {"report"}, {"a.report"}, {"report.a"}},
      {"tax", 7, {}, {"tax 2024.pdf"}, {"tax.txt", "rent.pdf"}},
      // Extensions count only with kind 0; with another kind neither does.
      {"", 5, {"txt"}, {}, {"notes.txt", "icon.png"}},
      {"", 1, {}, {"Tool.desktop", "run"}, {"Stranger.desktop", "notes.txt"}},
      {"", 3, {}, {"notes.txt", "Stranger.desktop"}, {"icon.png"}},
      {"", 4, {}, {"Folder"}, {"notes.txt"}},
      {"", 6, {}, {"song.mp3"}, {"clip.mp4"}},
      {"", 8, {}, {"clip.mp4"}, {"song.mp3"}},
      // A kind the editor never stores matches nothing.
      {"", 9, {}, {}, {"notes.txt", "Folder", "icon.png"}},
      {"", -1, {}, {}, {"notes.txt"}},
  };
  // One group serves all rows. AcceptsFile is asked directly, without a sync, so the rows test the
  // matching alone and no file changes its holder between them.
  for (const Case &c : cases) {
    SetQuery(group, c.name, c.kind, c.extensions);
    for (const std::string &file : c.accepted)
      EXPECT_TRUE(group->AcceptsFile(Path(file))) << "\"" << c.name << "\" kind " << c.kind << ": " << file;
    for (const std::string &file : c.refused)
      EXPECT_FALSE(group->AcceptsFile(Path(file))) << "\"" << c.name << "\" kind " << c.kind << ": " << file;
  }
  // Kind 0 and an unknown kind both map to no types, yet differ in use: kind 0 still lets a name
  // or extensions match, while kind 9 matches nothing.
  EXPECT_TRUE(UTTypesForQueryKind(0).empty());
  EXPECT_TRUE(UTTypesForQueryKind(9).empty());
  EXPECT_EQ(UTTypesForQueryKind(3).size(), 2u);
}

TEST_F(SmartGroups, SyncGathersLooseMatchingObjectsWithoutLimitAndLetsGoOfOthers) {
  // 30 images, more than a plain group holds; one in a container and one in a
  // plain group, which are never taken.
  for (int i = 0; i < 30; ++i) File("img" + std::to_string(i) + ".png");
  for (const char *name : {"held.png", "boxed.png", "other.png", "notes.txt"}) File(name);
  Open();
  // A new group takes in the current selection, so the selection is emptied before each pick to
  // keep earlier objects out.
  screen->ClearSelection();
  for (const char *name : {"held.png", "other.png"}) ObjectFor(name)->AddToSelection();
  screen->NewGroupWithSelection(nullptr);
  NSContextualEditorController::closeEditor();
  // Looked up while no smart group exists yet, since the search would accept one as a
  // TGroupObject.
  TGroupObject *plain = Find<TGroupObject>();
  ASSERT_NE(plain, nullptr);
  screen->ClearSelection();
  for (const char *name : {"boxed.png", "notes.txt"}) ObjectFor(name)->AddToSelection();
  screen->NewContainerWithSelection(nullptr);
  NSContextualEditorController::closeEditor();
  ASSERT_TRUE(ObjectFor("boxed.png")->IsContained());

  TSmartGroupObject *smart = NewSmartGroup();
  ASSERT_NE(smart, nullptr);
  // Syncing with the untouched query comes first, to show that a group without conditions doesn't
  // sweep up the whole desktop.
  smart->SyncFiles(false);
  EXPECT_EQ(smart->GetObjectCount(), 0) << "the default query takes nothing";
  SetQuery(smart, "", 5, {});
  smart->SyncFiles(false);
  // The folder holds 33 png files: 30 loose ones, held.png and other.png in the plain group, and
  // boxed.png in the container. Only the loose 30 may come.
  EXPECT_EQ(smart->GetObjectCount(), 30);
  EXPECT_FALSE(smart->ContainsObject(ObjectFor("held.png")));
  EXPECT_FALSE(smart->ContainsObject(ObjectFor("boxed.png")));
  EXPECT_TRUE(ObjectFor("img7.png")->IsHidden());
  // The plain group still has both members, so gathering took nothing out of it.
  EXPECT_EQ(plain->GetObjectCount(), 2);

  // A narrower query lets the others go; they show on the desktop again.
  SetQuery(smart, "img1", 5, {});
  // "img1" is found in img1.png and in img10.png to img19.png, which makes 11 members; the other
  // 19 are let go.
  smart->SyncFiles(true);
  EXPECT_EQ(SmartMembers(smart), (std::vector<std::string>{"img1.png", "img10.png", "img11.png", "img12.png",
                                                           "img13.png", "img14.png", "img15.png", "img16.png",
                                                           "img17.png", "img18.png", "img19.png"}));
  // Hidden and grouped are checked apart, since an object could leave the ring and still not be
  // shown.
  EXPECT_FALSE(ObjectFor("img7.png")->IsHidden());
  EXPECT_FALSE(ObjectFor("img7.png")->IsGrouped());

  // A file made in the folder joins at the desktop's next reading of it.
  File("img1-new.png");
  // SyncFiles isn't called on the group here: the desktop rereads its folder and then syncs, and
  // that path alone must bring the new file into the group.
  ASSERT_TRUE(TDesktopTestAccess::RebuildDirectory(desktop));
  TDesktopTestAccess::SyncDirectory(desktop);
  ASSERT_NE(ObjectFor("img1-new.png"), nullptr);
  EXPECT_TRUE(smart->ContainsObject(ObjectFor("img1-new.png")));
  // The lookup by path must agree with membership: the group for a matching file, null for one
  // that its query refuses.
  EXPECT_EQ(desktop->FindSmartGroupWhichAcceptsPath(Path("img1-new.png")), smart);
  EXPECT_EQ(desktop->FindSmartGroupWhichAcceptsPath(Path("notes.txt")), nullptr);
}

// What changes in the folder while the desktop shows reaches the smart
// groups through the folder's own change stream: a file made joins, a file
// made executable (its contents and modification time unchanged) joins the
// applications, and a file renamed out of the query leaves.
TEST_F(SmartGroups, ChangesInTheFolderWhileItShowsReachTheGroupsThroughItsStream) {
  // The script replaces the first content but gets no execute bit, so at the start the file is not
  // yet an application.
  const std::string tool = File("tool");
  testsupport::WriteFile(tool, "#!/bin/sh\nexit 0\n");
  Open();
  TSmartGroupObject *applications = NewSmartGroup();
  SetQuery(applications, "", 1, {});
  TSmartGroupObject *reports = NewSmartGroup();
  SetQuery(reports, "report", 0, {});
  // Both groups are synced once to fix the starting state; what follows must come through the
  // stream, with no further sync call.
  for (TSmartGroupObject *group : {applications, reports}) group->SyncFiles(false);
  ASSERT_NE(ObjectFor("tool"), nullptr);
  ASSERT_EQ(applications->GetObjectCount(), 0);
  // Real file events, gathered over the stream's latency on the virtual clock.
  auto served = [](const std::function<bool()> &done) {
    return testsupport::ServeMainThreadUntil([&] {
      CFClockAdvance(1.0 / 60.0);
      return done();
    });
  };

  File("q4 report.txt");
  // The object appears only once the event has been served, so its presence is tested before it is
  // passed to ContainsObject.
  EXPECT_TRUE(served([&] { return ObjectFor("q4 report.txt") && reports->ContainsObject(ObjectFor("q4 report.txt")); }))
      << SmartMembers(reports).size() << " reports";

  struct stat before {};
  ASSERT_EQ(stat(tool.c_str(), &before), 0);
  // Grants the owner read, write and execute. This changes the file's status but not its content.
  fs::permissions(tool, fs::perms::owner_all);
  struct stat after {};
  ASSERT_EQ(stat(tool.c_str(), &after), 0);
  // Confirms the premise: the modification time doesn't show the change, so the desktop must
  // notice it in some other way.
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(served([&] { return applications->ContainsObject(ObjectFor("tool")); }))
      << "an executable is an application from the moment it may run";

  fs::rename(folder + "/q4 report.txt", folder + "/q4 summary.txt");
  // Waits for both halves of the rename: the old member gone from the group and an object standing
  // under the new name.
  EXPECT_TRUE(served([&] { return reports->GetObjectCount() == 0 && ObjectFor("q4 summary.txt"); }));
  // Stops the test here if the object is missing, because the next line dereferences it.
  ASSERT_NE(ObjectFor("q4 summary.txt"), nullptr);
  EXPECT_FALSE(ObjectFor("q4 summary.txt")->IsGrouped());
}

TEST_F(SmartGroups, OnlyMatchingMembersOfAnotherRingMayBeDroppedOnIt) {
  for (const char *name : {"a.png", "b.txt", "c.png", "loose.png"}) File(name);
  Open();
  screen->ClearSelection();
  for (const char *name : {"a.png", "b.txt"}) ObjectFor(name)->AddToSelection();
  screen->NewGroupWithSelection(nullptr);
  NSContextualEditorController::closeEditor();
  // Must come before the smart group is made, or the search could return that one instead.
  TGroupObject *plain = Find<TGroupObject>();
  TSmartGroupObject *smart = NewSmartGroup();
  SetQuery(smart, "", 0, {"png"});
  smart->SyncFiles(false);
  // a.png matches the query too but stays with the plain ring, which leaves it free to serve as
  // the dragged member below.
  ASSERT_EQ(SmartMembers(smart), (std::vector<std::string>{"c.png", "loose.png"}));
  struct Case {
    const char *what;
    TGroupObject *ring;       // the group the member is dragged out of; nil: a plain desktop drag
    const char *object;
    SpriteDragOperation operation;
  } cases[] = {
      {"a matching member of a plain ring", plain, "a.png", SpriteDragOperation(NSDragOperationGeneric)},
      {"a member the query refuses", plain, "b.txt", kSpriteDragOperationNone},
      {"its own member", smart, "c.png", kSpriteDragOperationNone},
      {"a desktop file, even a matching one", nullptr, "loose.png", kSpriteDragOperationNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The drag pasteboard is shared by name, so what an earlier row wrote is cleared before this
    // row's item goes on.
    NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
    board->clearContents();
    NSPasteboardItem *item = NSPasteboardItem::allocInit();
    // Both pointers are converted to TObject before their addresses are passed, so the pasteboard
    // carries base pointers whatever the real class is.
    TObject *ring = c.ring, *object = ObjectFor(c.object);
    if (ring) {
      // A drag out of a ring names the ring and the member; a plain desktop drag names just the
      // object. The last row is refused although loose.png matches, because its item names no
      // ring.
      NSPasteboardItemCommonTypes::setPointerAddress(item, &ring, "TGroupObject.GroupObject");
      NSPasteboardItemCommonTypes::setPointerAddress(item, &object, "TGroupObject.SelectionObject");
    } else {
      NSPasteboardItemCommonTypes::setPointerAddress(item, &object, Globals::kDesktopObjectPasteboardType);
    }
    board->writeObjects(NSArray::arrayWithObject(item));
    // The item came from allocInit, so the test gives up its own reference after handing it to the
    // pasteboard.
    item->release();
    EXPECT_EQ(smart->DragOperationForPasteboard(board), c.operation);
    // The smart group's own members are refused by the desktop and taken by a container.
    EXPECT_EQ(NSPasteboardSmartGroupUtilities::containsSmartGroupObject(board), c.ring == smart);
    if (c.ring == smart) {
      // Zero means no operation: the desktop doesn't take a smart group's member out by a drop.
      EXPECT_EQ(desktop->DragOperationForPasteboard(board), 0u);
    }
  }
}

TEST_F(SmartGroups, TheEditorKeepsKindAndExtensionsApartAndAppliesTheQueryWhenItGoes) {
  for (const char *name : {"a.png", "b.txt", "c.pdf"}) File(name);
  Open();
  TSmartGroupObject *smart = NewSmartGroup();
  // No sync follows, so the group stays empty and any member found later came from the closing
  // editor.
  SetQuery(smart, "", 5, {});
  // The test owns this reference; releasing it below is what ends the editor and sets off the
  // write-back.
  auto *editor = new TSmartGroupInfoController(smart);
  EXPECT_EQ(editor->kindButton()->selectedItem()->tag(), 5) << "the editor shows the query";
  EXPECT_FALSE(editor->extensionsField()->isEnabled());

  // Typing an extension selects the extension kind...
  editor->kindButton()->selectItemWithTag(0);
  editor->kindChanged(nullptr);
  EXPECT_TRUE(editor->extensionsField()->isEnabled());
  editor->extensionsField()->setTokens(NSArray::arrayWithObjects({SmartText("pdf"), SmartText("txt")}));
  // Puts the menu on kind 5 without its action, leaving tokens beside a foreign kind. The text
  // notification alone must then bring the kind back to 0.
  editor->kindButton()->selectItemWithTag(5);
  editor->controlTextDidChange(
      NSNotification::notificationWithNameObject(NSControlTextDidChangeNotification, editor->extensionsField()));
  EXPECT_EQ(editor->kindButton()->selectedItem()->tag(), 0);
  // ...and nothing applies while the editor is open.
  EXPECT_EQ(smart->GetObjectCount(), 0);

  {
    // The trace lives in its own block around the release, so the dealloc line it finds belongs to
    // this editor and shows that no other reference kept it alive.
    TraceCapture trace;
    editor->release();
    EXPECT_NE(trace.Text().find("TSmartGroupInfoController.dealloc"), std::string::npos);
  }
  EXPECT_EQ(Strings(smart->GetQueryField("extensions")), (std::vector<std::string>{"pdf", "txt"}));
  // The kind went from 5 to 0 with the two extensions, so the text and pdf files are in and a.png
  // is left out.
  EXPECT_EQ(SmartMembers(smart), (std::vector<std::string>{"b.txt", "c.pdf"}));

  // Choosing a kind empties the extensions.
  editor = new TSmartGroupInfoController(smart);
  // The second editor starts from the stored extensions. Kind 7 replaces them, so b.txt leaves and
  // c.pdf stays.
  editor->kindButton()->selectItemWithTag(7);
  editor->kindChanged(nullptr);
  EXPECT_EQ(editor->extensionsField()->tokens()->count(), 0u);
  EXPECT_FALSE(editor->extensionsField()->isEnabled());
  editor->release();
  EXPECT_EQ(SmartMembers(smart), (std::vector<std::string>{"c.pdf"}));
}

TEST_F(SmartGroups, AnEditorOutlivingItsGroupWritesNothing) {
  File("a.png");
  Open();
  TSmartGroupObject *smart = NewSmartGroup();
  auto *editor = new TSmartGroupInfoController(smart);
  // Asking for the view loads it, so the editor has its interface built before the group goes.
  editor->view();
  // This choice would match a.png. If the editor wrote it to a group on its way out, the file
  // could be gathered and hidden, which the last check of the test rules out.
  editor->kindButton()->selectItemWithTag(5);
  smart->Remove();
  // Removal need not free the group at once. Up to three rounds let half a second pass and drain
  // both autorelease stores, ending as soon as the editor no longer points to a group.
  for (int i = 0; i < 3 && editor->group(); ++i) {
    testsupport::AdvanceInFrames(0.5);
    pool.drain();
    TObjectUnit::DrainAutoreleaseTable();
  }
  EXPECT_EQ(editor->group(), nullptr);
  TraceCapture trace;
  editor->release();
  EXPECT_NE(trace.Text().find("TSmartGroupInfoController.dealloc"), std::string::npos);
  EXPECT_FALSE(ObjectFor("a.png")->IsHidden());
}

TEST_F(SmartGroups, TheMenuEditsAndAnEmptyGroupOpensItsEditorOnADoubleClick) {
  File("a.png");
  Open();
  // Near the top edge of the canvas, where a centred object would stand outside.
  screen->SetCursorLocation(CGPointMake(500, 2));
  TSmartGroupObject *smart = NewSmartGroup();
  ASSERT_NE(smart, nullptr);
  EXPECT_EQ(CFStringToStdString(smart->GetTitle()), "Untitled Smart Group");
  EXPECT_GE(smart->GetFrame().origin.y, 0) << "a new object stays inside the canvas";
  EXPECT_GE(smart->GetFrame().origin.x, 0);

  // The test owns this menu and releases it at the end, since it is used again after the delegate
  // is set.
  NSMenu *menu = smart->AllocateContextualMenu();
  const std::vector<std::string> titles = SmartMenuTitles(menu);
  // Guards the indexed reads below, which would run past the end of a shorter menu.
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Edit Smart Group...");
  EXPECT_EQ(titles[1], "-");
  EXPECT_EQ(titles[2], "Open");
  EXPECT_EQ(titles.back(), "Delete Group");

  // Without an interface delegate nothing opens; with one the editor is shown.
  RecordingDelegate delegate;
  // Reset before each click, so a "handled" status can only come from that call.
  int32_t status = kSpriteEventNotHandled;
  // The icon frame is relative to the group's own frame, which is why the check of the shown
  // rectangle below adds the two origins.
  const CGRect icon = smart->GetIconFrame();
  const CGPoint inside = CGPointMake(CGRectGetMidX(icon), CGRectGetMidY(icon));
  // The click counts as handled even when there is no delegate to show an editor.
  smart->HandleDoubleClicked(inside, status);
  EXPECT_EQ(status, kSpriteEventHandled);
  desktop->SetUIDelegate(&delegate);
  status = kSpriteEventNotHandled;
  smart->HandleDoubleClicked(inside, status);
  EXPECT_EQ(delegate.shown, 1);
  EXPECT_EQ(delegate.lastEdge, 0u);
  EXPECT_NEAR(delegate.lastRect.origin.x, smart->GetFrame().origin.x + icon.origin.x, 0.5);
  // The menu was built before the delegate was set, yet its action still reaches it, raising the
  // count from 1 to 2.
  menu->itemWithTitle(SmartText("Edit Smart Group..."))->performAction();
  EXPECT_EQ(delegate.shown, 2);

  // With members a double click opens the ring instead.
  SetQuery(smart, "", 5, {});
  smart->SyncFiles(false);
  status = kSpriteEventNotHandled;
  smart->HandleDoubleClicked(inside, status);
  // The count stays at 2: once the group has members, the same click at the same point no longer
  // asks for the editor.
  EXPECT_EQ(delegate.shown, 2);
  EXPECT_TRUE(smart->IsExpanded());
  smart->Close(false);
  // The delegate is a local object, so the desktop must let go of it before the test returns.
  desktop->SetUIDelegate(nullptr);
  menu->release();
}

TEST_F(SmartGroups, ADocumentKeepsAGroupAContainerAndASmartGroupWithTheirMembers) {
  for (const char *name : {"g1", "g2", "c1", "c2", "s1.png", "s2.png", "loose.txt"}) File(name);
  Open();
  screen->ClearSelection();
  for (const char *name : {"g1", "g2"}) ObjectFor(name)->AddToSelection();
  screen->NewGroupWithSelection(nullptr);
  NSContextualEditorController::closeEditor();
  screen->ClearSelection();
  for (const char *name : {"c1", "c2"}) ObjectFor(name)->AddToSelection();
  screen->NewContainerWithSelection(nullptr);
  NSContextualEditorController::closeEditor();
  TSmartGroupObject *smart = NewSmartGroup();
  // The name "s" is also found in "loose.txt", so the extension is what keeps that file out; "PNG"
  // matches the lower-case names.
  SetQuery(smart, "s", 0, {"PNG"});
  smart->SyncFiles(false);
  ASSERT_EQ(SmartMembers(smart), (std::vector<std::string>{"s1.png", "s2.png"}));

  const std::string document = root + "/desktop.plist";
  CFStringRef documentPath = CFStringCreateWithStdString(document);
  // Zero reports success.
  ASSERT_EQ(desktop->SaveDocument(documentPath), 0);
  // The first desktop is closed before the document is read, so what is found afterwards comes
  // from the document and the folder. Pointers from before, such as smart, are not used again.
  Close();
  TDesktop *read = TDesktop::CreateWithDocument(documentPath, SmartText(folder)->cf());
  ASSERT_NE(read, nullptr);
  Open(read);
  auto *back = Find<TSmartGroupObject>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(SmartMembers(back), (std::vector<std::string>{"s1.png", "s2.png"}));
  EXPECT_EQ(CFStringToStdString(static_cast<CFStringRef>(back->GetQueryField("name"))), "s");
  TGroupObject *plain = nullptr;
  TArray *table = desktop->GetObjectTable();
  // Find<TGroupObject> would accept the smart group as well, so this loop leaves it out
  // explicitly.
  for (CFIndex i = 0; i < table->Count(); ++i) {
    auto *group = dynamic_cast<TGroupObject *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(i))));
    if (group && !dynamic_cast<TSmartGroupObject *>(group)) plain = group;
  }
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(SmartMembers(plain), (std::vector<std::string>{"g1", "g2"}));
  auto *container = Find<TContainerObject>();
  ASSERT_NE(container, nullptr);
  // Both files are still counted in the container, and the check on c1 shows that the link from
  // the file's side came back too.
  EXPECT_EQ(container->GetPathCount(), 2);
  EXPECT_TRUE(ObjectFor("c1")->IsContained());
  EXPECT_FALSE(ObjectFor("loose.txt")->IsHidden());
  CFRelease(documentPath);
}

TEST_F(SmartGroups, QueryValuesOfTheWrongTypeReadAsTheirDefaults) {
  Open();
  struct Case {
    const char *what;
    // Each row holds one reference, which the loop drops after the row's last use.
    CFTypeRef queryFields;  // owned by the case table's builder below
    std::string name;
    int32_t kind;
    size_t extensions;
  };
  auto number = [](int32_t value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); };
  // Takes over one reference to each value: the dictionary retains it, then the passed one is
  // released. Constant strings are therefore wrapped in CFRetain, while fresh numbers go in as
  // they are.
  auto dictionary = [](std::vector<std::pair<CFStringRef, CFTypeRef>> entries) {
    CFMutableDictionaryRef made =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (auto &[key, value] : entries) {
      CFDictionarySetValue(made, key, value);
      CFRelease(value);
    }
    return made;
  };
  // Holds one string and one number, so one extension should survive. Its creation reference is
  // passed to the dictionary helper, which releases it.
  CFMutableArrayRef mixed = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(mixed, CFSTR("png"));
  CFNumberRef seven = number(7);
  CFArrayAppendValue(mixed, seven);
  CFRelease(seven);
  std::vector<Case> cases = {
      {"not a dictionary", CFRetain(CFSTR("query")), "", 0, 0},
      {"fields of other types", dictionary({{CFSTR("name"), number(3)}, {CFSTR("kind"), CFRetain(CFSTR("5"))},
                                            {CFSTR("extensions"), CFRetain(CFSTR("png"))}}),
       "", 0, 0},
      {"extensions that are no strings left out",
       dictionary({{CFSTR("name"), CFRetain(CFSTR("x"))}, {CFSTR("kind"), number(0)}, {CFSTR("extensions"), mixed}}),
       "x", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TArchiver *archiver = TArchiver::Create();
    // The class name tells the unarchiver which kind of object to build; the query fields are the
    // only other value set.
    archiver->SetStringValue("system.class", "TSmartGroupObject");
    archiver->SetValue("queryFields", c.queryFields);
    auto *group =
        dynamic_cast<TSmartGroupObject *>(TObjectUnit::AllocateFromArchive(archiver, static_cast<void *>(nullptr)));
    ASSERT_NE(group, nullptr);
    CFTypeRef name = group->GetQueryField("name");
    // The type is checked before the cast, as a number stored under "name" must come back as an
    // empty string and not as the number.
    ASSERT_TRUE(name && CFGetTypeID(name) == CFStringGetTypeID());
    EXPECT_EQ(CFStringToStdString(static_cast<CFStringRef>(name)), c.name);
    // Starts at -1, so an expected 0 has to be read from the group.
    int32_t kind = -1;
    CFTypeRef kindValue = group->GetQueryField("kind");
    ASSERT_TRUE(kindValue && CFGetTypeID(kindValue) == CFNumberGetTypeID());
    CFNumberGetValue(static_cast<CFNumberRef>(kindValue), kCFNumberSInt32Type, &kind);
    EXPECT_EQ(kind, c.kind);
    CFTypeRef extensions = group->GetQueryField("extensions");
    ASSERT_TRUE(extensions && CFGetTypeID(extensions) == CFArrayGetTypeID());
    EXPECT_EQ(size_t(CFArrayGetCount(static_cast<CFArrayRef>(extensions))), c.extensions);
    // The first two rows leave no condition, which matches nothing. The third asks for "x" in the
    // name and the extension png, and file.txt has neither.
    EXPECT_FALSE(group->AcceptsFile(CFSTR("/nowhere/file.txt")));
    group->Release();
    archiver->Release();
    CFRelease(c.queryFields);
  }
}

}  // namespace smartgroupobjecttest
