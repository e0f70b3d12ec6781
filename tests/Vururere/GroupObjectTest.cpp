// Groups on a real desktop of a scratch folder: the sprite group's archive
// (references or sprites, resolving, hostile values), the group object's
// members, badge, menu, deleting and deferred reloads, the new group of the
// selection with a document written and read back, and the ring of members
// (geometry, opening and closing, a member dragged out or to the trash).

#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "CanvasHostFixture.h"
#include "DesktopModelSupport.h"
#include "NSPasteboardUtilities.h"
#include "RunLoopSteps.h"
#include "SCAnimator.h"
#include "SCTag.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UContextualEditor.h"
#include "UDesktop.h"
#include "SCTag.h"
#include "UExpandedGroup.h"
#include "UFileSystemObject.h"
#include "UGroupObject.h"
#include "UScreen.h"
#include "USmartGroupObject.h"
#include "USpriteGroup.h"
#include "WaitUntil.h"
#include "GroupObjectTestAccess.h"
#include "ScreenTestAccess.h"

namespace groupobjecttest {

namespace fs = std::filesystem;

// The answers to a group's question: "No" is its default button (Return
// gives it), "Yes" a button of its own; a question closed without a button
// answers cancel.
constexpr CFOptionFlags kNo = kCFUserNotificationDefaultResponse, kYes = kCFUserNotificationOtherResponse,
                        kClosed = kCFUserNotificationCancelResponse;

// The string is autoreleased: it lasts until the surrounding pool drains, so it must not be kept
// across a pool.drain().
NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// A folder that does not exist reads as empty. The tests delete the trash before they start, so
// its folder may not be there until a first file arrives, and directory_iterator would throw on
// it. Subfolders are named but not entered.
std::set<std::string> NamesIn(const std::string &folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// XDG_DATA_HOME has to be set by the time this is called, as a null from getenv cannot become a
// string. The parent of this folder is the whole trash; the tests remove that, so that the records
// kept beside the files go too.
std::string TrashFiles() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files"; }

// An object that is no file, or has no path, reads as "?". A wrong member then shows up as a
// readable difference in a list of names instead of a crash.
std::string Name(TDesktopObject *object) {
  auto *file = dynamic_cast<TFileSystemObject *>(object);
  return file && file->GetPath() ? fs::path(CFStringToStdString(file->GetPath())).filename().string() : "?";
}

// The names come in the group's own order, and as a vector keeps it, the comparisons in the tests
// check the order of the members as well as which they are.
std::vector<std::string> MemberNames(TGroupObject *group) {
  std::vector<std::string> names;
  for (CFIndex i = 0; i < group->GetObjectCount(); ++i)
    names.push_back(Name(dynamic_cast<TDesktopObject *>(static_cast<TObject *>(group->GetObjects()->GetValue(i)))));
  return names;
}

// Null and values that are no array give an empty list. The elements themselves are not checked,
// so an array passed here has to hold strings.
std::vector<std::string> Strings(CFTypeRef value) {
  std::vector<std::string> strings;
  if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) return strings;
  auto array = static_cast<CFArrayRef>(value);
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    strings.push_back(CFStringToStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
  return strings;
}

// Puts a desktop over a scratch folder. A test first writes its files with File, then calls Open,
// and after that finds the objects with ObjectFor; a file written later has no object until the
// desktop looks at the folder again.
class GroupObjects : public desktoptest::CanvasHostTest {
 protected:
  void SetUp() override {
    StartProgram();
    // The badge depends on this preference: with it off, GetBadgeFrame gives a null rectangle.
    TApplication::Prefs()->SetBooleanValue("ShowGroupItemCount", true);
    // The tests compare the trash with an exact set of names, so whatever an earlier test left
    // there has to go first.
    fs::remove_all(fs::path(TrashFiles()).parent_path());
    MakeFolder("groups");
  }
  std::string File(const std::string &name) {
    testsupport::WriteFile(folder + "/" + name, "x");
    return folder + "/" + name;
  }
  // Looks the object up by its full path at the moment of the call, and gives null when the
  // desktop has none, as after the file was moved away. Ask again after a Close and Open instead
  // of keeping the pointer, since the reopened desktop has objects of its own.
  TFileSystemObject *ObjectFor(const std::string &name) {
    CFStringRef value = CFStringCreateWithStdString(folder + "/" + name);
    auto *object = dynamic_cast<TFileSystemObject *>(desktop->FindObject(value));
    CFRelease(value);
    return object;
  }
  // A group of the named files, made the way the selection menu makes it.
  TGroupObject *GroupOf(const std::vector<std::string> &names) {
    // Starts from an empty selection so that nothing selected earlier joins the group. The order
    // of the names becomes the order of the members: {"c", "a", "b"} gives a group that lists c,
    // a, b. Each name needs an object on the desktop, as the result of ObjectFor is used
    // unchecked.
    screen->ClearSelection();
    for (const std::string &name : names) ObjectFor(name)->AddToSelection();
    screen->NewGroupWithSelection(nullptr);
    NSContextualEditorController::closeEditor();
    return FindGroup();
  }
  // A smart group that takes the PNG files.
  TSmartGroupObject *PictureGroup() {
    // Unlike GroupOf, this does not choose the members: it sets a query, and the sync at the end
    // fills the group from it. The files are therefore found whether or not they were selected.
    auto *smart = dynamic_cast<TSmartGroupObject *>(desktop->NewSmartGroup());
    NSContextualEditorController::closeEditor();
    if (!smart) return nullptr;
    const int32_t kind = 0;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &kind);
    smart->SetQueryField("kind", number);
    CFRelease(number);
    const void *png[] = {CFSTR("png")};
    CFArrayRef extensions = CFArrayCreate(nullptr, png, 1, &kCFTypeArrayCallBacks);
    // The group is handed the value and this function lets go of its own reference right after, as
    // it does with the number above.
    smart->SetQueryField("extensions", extensions);
    CFRelease(extensions);
    // Callers count the members as soon as they have the group, so the query is carried out before
    // it is returned.
    smart->SyncFiles(false);
    return smart;
  }
  // The names of the selected objects, a group by its title.
  std::set<std::string> Selected() {
    // A set, because the order of selecting does not matter to the callers. A group has no file
    // name to show, so it appears under its title; a test that has several groups must give them
    // different titles first.
    std::set<std::string> names;
    TArray *selection = screen->GetSelection();
    for (CFIndex i = 0; selection && i < selection->Count(); ++i) {
      auto *object = dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(selection->GetValue(i))));
      auto *group = dynamic_cast<TGroupObject *>(object);
      names.insert(group ? CFStringToStdString(group->GetTitle()) : Name(object));
    }
    return names;
  }
  // The newest group of the canvas.
  TGroupObject *FindGroup() {
    // Walks the object table from its end, where the newest object stands. Without a table the
    // index starts at -1 and the loop does not run. A smart group is a group object too and would
    // be found here, so GroupOf has to come before PictureGroup when a test needs both.
    TArray *table = desktop->GetObjectTable();
    for (CFIndex i = table ? table->Count() - 1 : -1; i >= 0; --i)
      if (auto *group = dynamic_cast<TGroupObject *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(i)))))
        return group;
    return nullptr;
  }

};

// ---- The sprite group ---------------------------------------------------------------------------

TEST_F(GroupObjects, ASpriteGroupArchivesReferencesOrSpritesNeverBoth) {
  for (const char *name : {"a", "b"}) File(name);
  Open();
  TFileSystemObject *a = ObjectFor("a"), *b = ObjectFor("b");
  for (bool references : {true, false}) {
    SCOPED_TRACE(references ? "references" : "sprites");
    TSpriteGroup *group = TSpriteGroup::Create();
    group->SetArchiveReferences(references);
    // The second file goes in first, so the list of references below can match only if it follows
    // the order of adding and not that of the names.
    group->AddSprite(b);
    group->AddSprite(a);
    EXPECT_TRUE(a->IsHidden()) << "grouped sprites hide";
    // The copy belongs to the caller and is released at the end of the round.
    TArchiver *archive = group->CopyArchive();
    EXPECT_EQ(archive->ContainsKey("references"), references);
    EXPECT_EQ(archive->ContainsKey("sprites"), !references);
    if (references) {
      EXPECT_EQ(Strings(archive->GetValue("references")),
                (std::vector<std::string>{CFStringToStdString(TSpriteGroupHelper::GetUUID(b)),
                                          CFStringToStdString(TSpriteGroupHelper::GetUUID(a))}));
    }
    archive->Release();
    // Ungrouping shows the sprites again at full opacity. The second round depends on it, as it
    // groups the same two objects anew.
    group->Ungroup();
    EXPECT_FALSE(a->IsHidden());
    EXPECT_EQ(a->GetOpacity(), 1.0);
    group->Release();
  }
}

TEST_F(GroupObjects, ReferencesResolveInOrderDropTheMissingAndSaveUnresolvedOnesUnchanged) {
  for (const char *name : {"a", "b", "c"}) File(name);
  Open();
  TFileSystemObject *a = ObjectFor("a"), *c = ObjectFor("c");
  // A loose object has no identifier until it is given one. Both need one here, because the
  // archive below is written by hand and no group has handled them yet.
  TSpriteGroupHelper::UpdateUUID(a);
  TSpriteGroupHelper::UpdateUUID(c);
  const std::string uuidA = CFStringToStdString(TSpriteGroupHelper::GetUUID(a));
  const std::string uuidC = CFStringToStdString(TSpriteGroupHelper::GetUUID(c));
  EXPECT_EQ(uuidA.size(), 36u);
  EXPECT_NE(uuidA, uuidC);

  TArchiver *archive = TArchiver::Create();
  archive->SetStringValue("system.class", "TSpriteGroup");
  // The outer two strings are created here and released at the end of the test. The middle one is
  // a constant and must not be released.
  CFStringRef values[] = {CFStringCreateWithStdString(uuidC), CFSTR("00000000-0000-0000-0000-000000000000"),
                          CFStringCreateWithStdString(uuidA)};
  CFArrayRef references = CFArrayCreate(nullptr, reinterpret_cast<const void **>(values), 3, &kCFTypeArrayCallBacks);
  archive->SetValue("references", references);
  // The class to make is read from "system.class". The group comes back with its references still
  // waiting: finding the sprites takes a desktop, and it has not been given one yet.
  auto *group = dynamic_cast<TSpriteGroup *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetSpriteCount(), 0) << "nothing before the references are resolved";

  // Saving in this state must not lose members, so the waiting list is written back as it was
  // read, including the reference that nothing will match.
  TArchiver *again = group->CopyArchive();
  EXPECT_TRUE(CFEqual(again->GetValue("references"), references)) << "saved again as read";
  again->Release();

  // The delegate has to be set before resolving, since the desktop is where the sprites behind the
  // references are found.
  group->SetDelegate(desktop, false);
  group->UnarchiveReferences(nullptr);
  // Three references went in and two sprites come out: the middle one matches no object and is
  // dropped. The others keep the archive's order, c before a, and the waiting list is gone.
  ASSERT_EQ(group->GetSpriteCount(), 2);
  EXPECT_EQ(group->GetSpriteAtIndex(0), c);
  EXPECT_EQ(group->GetSpriteAtIndex(1), a);
  EXPECT_EQ(group->GetPendingReferences(), nullptr);
  EXPECT_TRUE(c->IsHidden());

  // Ungrouped and grouped again: a new identity that old references miss.
  group->RemoveSprite(a);
  EXPECT_EQ(TSpriteGroupHelper::GetUUID(a), nullptr);
  // Leaving a group takes the identifier away, and joining again gives a new one. A document that
  // still holds the old identifier can therefore not pull the object into a group it has left.
  group->AddSprite(a);
  EXPECT_NE(CFStringToStdString(TSpriteGroupHelper::GetUUID(a)), uuidA);
  CFStringRef old = CFStringCreateWithStdString(uuidA);
  EXPECT_EQ(desktop->FindSpriteWithReference(group, nullptr, old), nullptr);
  CFRelease(old);

  group->Release();
  CFRelease(references);
  CFRelease(values[0]);
  CFRelease(values[2]);
  archive->Release();
}

TEST_F(GroupObjects, ArchiveValuesOfTheWrongTypeReadAsAbsent) {
  File("a");
  Open();
  TSpriteGroupHelper::UpdateUUID(ObjectFor("a"));
  CFStringRef uuid = TSpriteGroupHelper::GetUUID(ObjectFor("a"));
  int32_t seven = 7;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
  // One element of the wrong kind must not spoil the rest of the list: the number is passed over
  // and the identifier after it still resolves, which is the 1 in the table below.
  const void *mixed[] = {number, uuid};
  CFArrayRef mixedArray = CFArrayCreate(nullptr, mixed, 2, &kCFTypeArrayCallBacks);
  struct Case {
    const char *what;
    const char *key;
    CFTypeRef value;
    CFIndex resolved;
  } cases[] = {
      {"references that are a number", "references", number, 0},
      {"a reference that is no string", "references", mixedArray, 1},
      {"sprites that are a string", "sprites", CFSTR("sprites"), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TArchiver *archive = TArchiver::Create();
    archive->SetStringValue("system.class", "TSpriteGroup");
    archive->SetValue(c.key, c.value);
    // Capturing starts before the group is made and ends with the round, so a warning found here
    // belongs to this case.
    StdoutCapture out;
    auto *group = dynamic_cast<TSpriteGroup *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
    ASSERT_NE(group, nullptr);
    group->SetDelegate(desktop, false);
    group->UnarchiveReferences(nullptr);
    EXPECT_EQ(group->GetSpriteCount(), c.resolved);
    EXPECT_NE(out.Text().find("Warning: a sprite group's archive holds"), std::string::npos);
    // In the second case the group took hold of file "a" and hid it. Ungrouping lets it go before
    // the group is released, so the next case starts with a loose file.
    group->Ungroup();
    group->Release();
    archive->Release();
  }
  // A group object whose "group" is no sprite group is an empty group.
  TArchiver *archive = TArchiver::Create();
  archive->SetStringValue("system.class", "TGroupObject");
  archive->SetValue("group", CFSTR("not a group"));
  StdoutCapture out;
  // The group object still gets a sprite group, an empty one, so code that goes on to use the
  // group finds one there.
  auto *group = dynamic_cast<TGroupObject *>(TObjectUnit::AllocateFromArchive(archive, static_cast<void *>(nullptr)));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetObjectCount(), 0);
  EXPECT_NE(TGroupObjectTestAccess::GetSpriteGroup(group), nullptr);
  EXPECT_NE(out.Text().find("holds no sprite group"), std::string::npos);
  group->Release();
  archive->Release();
  CFRelease(mixedArray);
  CFRelease(number);
}

// ---- The group object ---------------------------------------------------------------------------

TEST_F(GroupObjects, AGroupHoldsTwentyFiveAndRefusesMoreAsTargetAndInAddObject) {
  std::vector<std::string> names;
  // Two files make the group, 23 more fill it to 25, the next one is refused by AddObject, and the
  // last is the loose file dragged over the full group.
  for (int i = 0; i < 27; ++i) names.push_back("f" + std::to_string(i));
  for (const std::string &name : names) File(name);
  Open();
  TGroupObject *group = GroupOf({names[0], names[1]});
  ASSERT_NE(group, nullptr);
  for (int i = 2; i < 25; ++i) EXPECT_TRUE(group->AddObject(ObjectFor(names[size_t(i)])));
  EXPECT_EQ(group->GetObjectCount(), 25);
  // A refusal must leave the file as it was: still visible on the desktop, not hidden as members
  // are.
  EXPECT_FALSE(group->AddObject(ObjectFor(names[25])));
  EXPECT_FALSE(ObjectFor(names[25])->IsHidden());

  // Dragging a loose file over the full group shows no operation; with room
  // the group takes what the desktop would.
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  ObjectFor(names[26])->AddDragPasteboardItems(items);
  board->writeObjects(items);
  EXPECT_EQ(group->DragOperationForPasteboard(board), kSpriteDragOperationNone);
  // Down to 24 members there is room again. The two checks after it belong together: the first
  // alone would also pass if desktop and group both answered with no operation.
  group->RemoveObject(ObjectFor(names[24]));
  EXPECT_EQ(group->DragOperationForPasteboard(board), desktop->DragOperationForPasteboard(board));
  EXPECT_NE(group->DragOperationForPasteboard(board), kSpriteDragOperationNone);

  // Groups do not nest.
  board->clearContents();
  items = NSMutableArray::array();
  group->AddDragPasteboardItems(items);
  board->writeObjects(items);
  // A fresh, empty group, so that the refusal comes from the group on the pasteboard and not from
  // a lack of room.
  TGroupObject *other = TSprite::CreateIn<TGroupObject>(desktop->GetLayer());
  EXPECT_EQ(other->DragOperationForPasteboard(board), kSpriteDragOperationNone);
  other->Remove();
  other->Release();
}

TEST_F(GroupObjects, TheBadgeIsNarrowBelowTenWideFromTenSmallerForSmallIconsAndAbsentForTiny) {
  for (int i = 0; i < 10; ++i) File("f" + std::to_string(i));
  Open();
  TGroupObject *group = GroupOf({"f0", "f1"});
  ASSERT_NE(group, nullptr);
  // The cases sit on both sides of each limit: 9 and 10 members, icons 47 and 48 wide, 21 and 20
  // wide. Ten members add 4 points to the width, 18 to 22 or 16 to 20. An icon under 48 takes 2
  // points off both sides, so 10 members at 47 give 20 by 14; at 20 there is no badge.
  struct Case {
    int members;
    CGFloat iconWidth;
    CGSize badge;  // zero: none
  } cases[] = {
      {9, 64, {18, 16}},  {10, 64, {22, 16}}, {9, 32, {16, 14}}, {10, 47, {20, 14}},
      {10, 48, {22, 16}}, {9, 21, {16, 14}},  {9, 20, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.members) + " members, icons " + std::to_string(int(c.iconWidth)));
    // The members are f0 up to one less than the count, so the count itself names the next file to
    // add, and the count less one the last to remove. The rounds go up and down between 9 and 10
    // and rely on this numbering.
    while (group->GetObjectCount() < c.members)
      group->AddObject(ObjectFor("f" + std::to_string(group->GetObjectCount())));
    while (group->GetObjectCount() > c.members)
      group->RemoveObject(ObjectFor("f" + std::to_string(group->GetObjectCount() - 1)));
    const CGRect badge = TGroupObjectTestAccess::GetBadgeFrame(group, c.iconWidth);
    if (c.badge.width == 0) {
      EXPECT_TRUE(CGRectIsNull(badge));
      continue;
    }
    EXPECT_EQ(badge.size.width, c.badge.width);
    EXPECT_EQ(badge.size.height, c.badge.height);
    // The badge ends 8 points inside the icon frame on both axes: 4 for the inset and 4 more from
    // there. With the frame's right edge at 100 the inset ends at 96 and the badge at 92.
    const CGRect inset = CGRectInset(group->GetIconFrame(), 4, 4);
    EXPECT_EQ(CGRectGetMaxX(badge), CGRectGetMaxX(inset) - 4);
    EXPECT_EQ(CGRectGetMaxY(badge), CGRectGetMaxY(inset) - 4);
  }
  // The preference is looked at when the frame is asked for: the same group loses its badge
  // without a reload.
  TApplication::Prefs()->SetBooleanValue("ShowGroupItemCount", false);
  EXPECT_TRUE(CGRectIsNull(TGroupObjectTestAccess::GetBadgeFrame(group, 64)));
}

TEST_F(GroupObjects, TheMenuOfAnEmptyGroupAndOfOneWithMembers) {
  for (const char *name : {"a", "b", "c"}) File(name);
  Open();
  struct Item {
    std::string title;
    bool enabled;
  };
  // Copies what the test needs out of the menu before releasing it, as the caller owns an
  // allocated menu. Separators are left out, so the lists below compare commands alone.
  auto itemsOf = [](TGroupObject *group) {
    NSMenu *menu = group->AllocateContextualMenu();
    std::vector<Item> items;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      NSMenuItem *item = menu->itemAtIndex(i);
      if (item->isSeparatorItem()) continue;
      items.push_back({item->title()->UTF8String(), item->isEnabled()});
    }
    menu->release();
    return items;
  };
  auto *empty = dynamic_cast<TGroupObject *>(desktop->NewGroup());
  NSContextualEditorController::closeEditor();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CFStringToStdString(empty->GetTitle()), "Untitled Group");
  const std::vector<Item> emptyItems = itemsOf(empty);
  std::vector<std::string> titles;
  for (const Item &item : emptyItems) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Open", "Compress", "Quick Look", "Delete Group"}));
  // An empty group has nothing to open, compress or preview. Those commands stay in its menu but
  // are disabled, and deleting is left.
  for (const Item &item : emptyItems) EXPECT_EQ(item.enabled, item.title == "Delete Group") << item.title;

  TGroupObject *group = GroupOf({"a"});
  group->AddObject(ObjectFor("b"));
  titles.clear();
  // "Open With" is kept out of the comparison, so the result does not depend on whether the menu
  // has it.
  for (const Item &item : itemsOf(group))
    if (item.title != "Open With") titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Open", "Compress 2 Items", "Quick Look", "Ungroup", "Copy 2 Items",
                                              "Delete Group"}));
  // A single member is still counted in " Items".
  group->RemoveObject(ObjectFor("b"));
  bool single = false;
  for (const Item &item : itemsOf(group)) single = single || item.title == "Compress 1 Items";
  EXPECT_TRUE(single);
}

// A group with members asks before its members' files go to the trash, and
// the answer Return gives keeps them: only "Yes", a button of its own,
// trashes them.
TEST_F(GroupObjects, DeletingAsksOnlyWithMembersAndTrashesTheirFiles) {
  // The first case queues a Yes that is not used: with no members there is no question, and the
  // group goes at once.
  struct Case {
    const char *what;
    bool members;
    CFOptionFlags answer;
    size_t questions;
    std::set<std::string> trashed;
    bool groupGone;
  } cases[] = {
      {"an empty group goes without asking", false, kYes, 0, {}, true},
      {"no, the default answer, keeps everything", true, kNo, 1, {}, false},
      {"closed without an answer keeps everything", true, kClosed, 1, {}, false},
      {"yes moves the member files to the trash", true, kYes, 1, {"a", "b"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(fs::path(TrashFiles()).parent_path());
    for (const char *name : {"a", "b", "c"}) File(name);
    Open();
    TGroupObject *group = c.members ? GroupOf({"a", "b"}) : dynamic_cast<TGroupObject *>(desktop->NewGroup());
    NSContextualEditorController::closeEditor();
    // The group may be freed by the delete, so the plain pointer is not used after RequestDelete.
    // The weak one can be asked whether the object still exists.
    TWeak<TGroupObject> weak = group;
    CFUserNotificationScriptedPresenter presenter;
    presenter.responses.push_back(c.answer);
    group->RequestDelete();
    testsupport::AdvanceInFrames(0.1);
    // Autoreleased references could keep a deleted group alive, so the pool is emptied before the
    // weak pointer is read.
    pool.drain();
    EXPECT_EQ(presenter.shown.size(), c.questions);
    if (!presenter.shown.empty()) {
      // "No" the default button, "Yes" the other: none that a dialog takes
      // as its cancelling answer.
      auto title = [&](CFStringRef key) {
        auto text = static_cast<CFStringRef>(CFDictionaryGetValue(presenter.shown.front(), key));
        return text ? CFStringToStdString(text) : std::string("(none)");
      };
      EXPECT_EQ(title(kCFUserNotificationDefaultButtonTitleKey), "No");
      EXPECT_EQ(title(kCFUserNotificationAlternateButtonTitleKey), "(none)");
      EXPECT_EQ(title(kCFUserNotificationOtherButtonTitleKey), "Yes");
    }
    // The files go on the trash list's worker.
    testsupport::WaitUntil([&] { return NamesIn(TrashFiles()) == c.trashed; }, 15000, NSMainThreadServeCalls);
    // The wait above ends early once the names match, and its result is not looked at: this
    // comparison reports what is in the trash if the time ran out. Where nothing should be trashed
    // the wait is over at once, as the trash starts out empty.
    EXPECT_EQ(NamesIn(TrashFiles()), c.trashed);
    // Gone means either freed or taken off its layer, since some other reference may still hold
    // the object.
    EXPECT_EQ(weak.Get() == nullptr || weak->GetLayer() == nullptr, c.groupGone);
    EXPECT_TRUE(NamesIn(folder).count("c"));
    // The desktop is closed before the next round deletes the folder under it.
    Close();
  }
}

TEST_F(GroupObjects, BurstsOfReloadsCollapseIntoOneAfterTheLast) {
  for (const char *name : {"a", "b"}) File(name);
  Open();
  TGroupObject *group = GroupOf({"a", "b"});
  CGImageRef before = TGroupObjectTestAccess::GetSpriteGroup(group)->GetImage();
  ASSERT_NE(before, nullptr);
  // Each call starts the delay again. Five rounds of 0.3 seconds pass without a reload, so the
  // delay is longer than 0.3. After the last call 0.3 seconds go by in the loop and 0.3 more below
  // it, and by 0.6 the one reload has run.
  for (int i = 0; i < 5; ++i) {
    group->Reload(TGroupObjectTestAccess::kReloadDelay);
    testsupport::AdvanceInFrames(0.3);
    EXPECT_TRUE(group->IsReloadPending()) << i;
    // The same image pointer means the group's picture was not composed again.
    EXPECT_EQ(TGroupObjectTestAccess::GetSpriteGroup(group)->GetImage(), before) << "not recomposed while changes come";
  }
  testsupport::AdvanceInFrames(0.3);
  EXPECT_FALSE(group->IsReloadPending());
  EXPECT_NE(TGroupObjectTestAccess::GetSpriteGroup(group)->GetImage(), before);
}

// The opaque pixels of an image within a rectangle of it (top-left origin).
int OpaquePixelsIn(CGImageRef image, CGRect area) {
  // Draws the image into a buffer of its own and counts the pixels whose alpha is not zero, so a
  // faint pixel counts like a solid one. With alpha first in a little-endian 32-bit pixel, the
  // alpha is the top byte of the number. The area must not begin at a negative coordinate; its far
  // edges are cut to the image. If no context can be made the result is -1, which fails the
  // comparisons below.
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  std::vector<uint32_t> pixels(width * height);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space,
                                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  if (!context) return -1;
  CGContextDrawImage(context, CGRectMake(0, 0, width, height), image);
  CGContextRelease(context);
  int count = 0;
  for (size_t y = size_t(CGRectGetMinY(area)); y < std::min<size_t>(height, size_t(CGRectGetMaxY(area))); ++y)
    for (size_t x = size_t(CGRectGetMinX(area)); x < std::min<size_t>(width, size_t(CGRectGetMaxX(area))); ++x)
      count += (pixels[y * width + x] >> 24) != 0;
  return count;
}

// An empty group's plate and a group's badge are part of the group's own
// image, whatever context another drawing left current: an image made
// during a frame of the window once lost its plate to the window, and the
// group showed its bare title wherever it moved afterwards.
TEST_F(GroupObjects, ThePlateAndTheBadgeAreDrawnIntoTheGroupsOwnImage) {
  for (const char *name : {"a", "b"}) File(name);
  Open();
  desktop->SetIconSize(CGSizeMake(64, 64));
  TGroupObject *group = GroupOf({"a", "b"});
  ASSERT_NE(group, nullptr);
  // A frame of known size for the drawing: the icon and badge rectangles read after it are then
  // used as areas of the group's image.
  group->SetFrame(CGRectMake(0, 0, 156, 134));
  const CGRect icon = group->GetActualIconFrame();
  ASSERT_EQ(icon.size.width, 64);
  const CGRect badge = TGroupObjectTestAccess::GetBadgeFrame(group, 64);
  ASSERT_FALSE(CGRectIsNull(badge));
  void *strayPixels = nullptr;
  // Stands for the context that some other drawing left current. It begins clear, so at the end a
  // single pixel in it would show that the group drew in the wrong place.
  CGContextRef stray = CGUtilities::CGBitmapContextCreate(CGSizeMake(400, 400), strayPixels);
  ASSERT_NE(stray, nullptr);
  CGImageRef strayImage = nullptr;
  struct Case {
    // The order matters, because the loop below can only take members out: the badge is checked
    // with two members, then the plate with none.
    const char *what;
    int members;
    CGRect area;
  } cases[] = {{"the badge", 2, badge}, {"the empty group's plate", 0, CGRectInset(icon, 4, 4)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    while (group->GetObjectCount() > c.members)
      group->RemoveObject(ObjectFor(group->GetObjectCount() == 2 ? "b" : "a"));
    CGUtilities::NSGraphicsContextOpenCGContext(true, stray);
    // The image is marked as out of date and composed while the stray context is current, which is
    // the situation being tested.
    group->SetNeedsComposite();
    group->CompositeImage();
    CGUtilities::NSGraphicsContextCloseCGContext(stray);
    ASSERT_NE(group->GetImage(), nullptr);
    // Half the area is asked and not all of it, as rounded corners leave clear pixels. The badge
    // of two members is 18 by 16, 288 pixels, so more than 144 have to be drawn; for the plate it
    // is 56 by 56 and more than 1568.
    EXPECT_GT(OpaquePixelsIn(group->GetImage(), c.area), int(c.area.size.width * c.area.size.height / 2));
  }
  strayImage = CGBitmapContextCreateImage(stray);
  EXPECT_EQ(OpaquePixelsIn(strayImage, CGRectMake(0, 0, 400, 400)), 0) << "nothing lands in the current context";
  CGImageRelease(strayImage);
  CGContextRelease(stray);
}

// ---- New groups and documents -------------------------------------------------------------------

TEST_F(GroupObjects, ANewGroupOfTheSelectionKeepsItsMembersThroughTheDocument) {
  for (const char *name : {"a", "b", "c", "d"}) File(name);
  Open();
  // Selected in an order that is not alphabetical, so that a group sorted by name anywhere on the
  // way to the document and back would be noticed.
  TGroupObject *group = GroupOf({"c", "a", "b"});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(CFStringToStdString(group->GetTitle()), "Untitled Group");
  EXPECT_EQ(MemberNames(group), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_TRUE(group->IsSelected());
  // The group takes the place of its members in the selection: three files were selected, and now
  // one object is.
  EXPECT_EQ(screen->GetSelectionObjectCount(), 1);
  for (const char *name : {"a", "b", "c"}) EXPECT_TRUE(ObjectFor(name)->IsHidden()) << name;
  EXPECT_FALSE(ObjectFor("d")->IsHidden());
  EXPECT_EQ(desktop->FindGroupForObject(ObjectFor("a")), group);
  EXPECT_EQ(desktop->FindGroupForObject(ObjectFor("d")), nullptr);
  EXPECT_TRUE(ObjectFor("a")->IsGrouped());
  EXPECT_TRUE(desktop->IsDirty());

  const std::string document = root + "/desktop.plist";
  CFStringRef documentPath = CFStringCreateWithStdString(document);
  // Saved while the desktop is open and read into a new one after the Close. From then on the old
  // group pointer must not be used; FindGroup and ObjectFor answer for the new desktop.
  ASSERT_EQ(desktop->SaveDocument(documentPath), 0);
  Close();

  TDesktop *read = TDesktop::CreateWithDocument(documentPath, S(folder)->cf());
  ASSERT_NE(read, nullptr);
  Open(read);
  TGroupObject *back = FindGroup();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(MemberNames(back), (std::vector<std::string>{"c", "a", "b"}));
  for (const char *name : {"a", "b", "c"}) EXPECT_TRUE(ObjectFor(name)->IsHidden()) << name;
  EXPECT_FALSE(ObjectFor("d")->IsHidden());
  EXPECT_NE(TGroupObjectTestAccess::GetSpriteGroup(back)->GetImage(), nullptr);

  // A member whose file went is dropped on the next read; the others stay in order.
  back->Ungroup();
  EXPECT_EQ(back->GetObjectCount(), 0);
  // Ungrouping a group hands its members to the selection, three of them here, and they are
  // visible again.
  EXPECT_EQ(screen->GetSelectionObjectCount(), 3);
  for (const char *name : {"a", "b", "c"}) EXPECT_FALSE(ObjectFor(name)->IsHidden()) << name;
  CFRelease(documentPath);
}

TEST_F(GroupObjects, AMissingMemberIsDroppedOnReadingAndTheOthersKeepTheirOrder) {
  for (const char *name : {"a", "b", "c"}) File(name);
  Open();
  GroupOf({"a", "b", "c"});
  const std::string document = root + "/desktop.plist";
  CFStringRef documentPath = CFStringCreateWithStdString(document);
  ASSERT_EQ(desktop->SaveDocument(documentPath), 0);
  Close();
  // The file goes while the desktop is closed, so the document still names three members. The
  // middle one is taken, to show that the gap closes without the others changing places.
  fs::remove(folder + "/b");
  TDesktop *read = TDesktop::CreateWithDocument(documentPath, S(folder)->cf());
  ASSERT_NE(read, nullptr);
  Open(read);
  TGroupObject *back = FindGroup();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(MemberNames(back), (std::vector<std::string>{"a", "c"}));
  CFRelease(documentPath);
}

// ---- Trashing a selection with groups in it ---------------------------------------------------

// Only a Yes to a group's question trashes its members, however the
// selection was made and whichever command trashes it: select all takes the
// groups, not the members they hold; No and Escape keep every member; the
// loose files go.
TEST_F(GroupObjects, NoAnswerButYesTrashesAGroupsMember) {
  enum Command { kDeleteKey, kMoveToTrash };
  // The answers are given in the order of the questions, the plain group's first and the smart
  // group's second. The loose file c.txt is in the trash in each case, because no question
  // protects it.
  struct Case {
    const char *what;
    bool selectAll;  // else the plain group and the loose file
    Command command;
    std::vector<CFOptionFlags> answers;
    std::set<std::string> trashed;
  } cases[] = {
      {"select all, Delete, No to both groups", true, kDeleteKey, {kNo, kNo}, {"c.txt"}},
      {"select all, Delete, both questions closed", true, kDeleteKey, {kClosed, kClosed}, {"c.txt"}},
      {"select all, Move to Trash, No to both groups", true, kMoveToTrash, {kNo, kNo}, {"c.txt"}},
      {"select all, Yes to the group, No to the smart group", true, kDeleteKey, {kYes, kNo},
       {"a.txt", "b.txt", "c.txt"}},
      {"the group and a file, No", false, kDeleteKey, {kNo}, {"c.txt"}},
      {"the group and a file, Yes", false, kDeleteKey, {kYes}, {"a.txt", "b.txt", "c.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(fs::path(TrashFiles()).parent_path());
    for (const char *name : {"a.txt", "b.txt", "p1.png", "p2.png", "c.txt"}) File(name);
    Open();
    TGroupObject *group = GroupOf({"a.txt", "b.txt"});
    ASSERT_NE(group, nullptr);
    // Both groups need titles of their own, as Selected reports a group by its title.
    group->SetTitle(CFSTR("Pair"));
    TSmartGroupObject *smart = PictureGroup();
    ASSERT_NE(smart, nullptr);
    smart->SetTitle(CFSTR("Pictures"));
    ASSERT_EQ(smart->GetObjectCount(), 2);
    if (c.selectAll) {
      screen->SelectAll();
      EXPECT_EQ(Selected(), (std::set<std::string>{"Pair", "Pictures", "c.txt"})) << "the members stay out";
    } else {
      // Select replaces the selection and AddToSelection extends it, which leaves the smart group
      // out. That is why these cases expect one question and not two.
      group->Select();
      ObjectFor("c.txt")->AddToSelection();
    }
    CFUserNotificationScriptedPresenter presenter;
    for (CFOptionFlags answer : c.answers) presenter.responses.push_back(answer);
    if (c.command == kDeleteKey) {
      int32_t status = kSpriteEventNotHandled;
      screen->HandleKeyDown(0, 117, ShortString(""), status);
    } else {
      screen->ProcessSelectionCommand("moveToTrash:");
    }
    EXPECT_EQ(presenter.shown.size(), c.answers.size()) << "one question per group";
    testsupport::WaitUntil([&] { return NamesIn(TrashFiles()) == c.trashed; }, 15000, NSMainThreadServeCalls);
    testsupport::AdvanceInFrames(0.1);
    EXPECT_EQ(NamesIn(TrashFiles()), c.trashed);
    // No case says Yes to the smart group, so its pictures have to stay in the folder throughout,
    // as do its two members.
    for (const char *name : {"p1.png", "p2.png"}) EXPECT_TRUE(NamesIn(folder).count(name)) << name;
    EXPECT_EQ(smart->GetObjectCount(), 2);
    // What the round autoreleased goes before the desktop closes, so that nothing of it reaches
    // into the next round.
    pool.drain();
    Close();
  }
}

// A file that joins a group leaves the selection (a later Delete must not
// reach it past the group), and a drag of a group carries none of its
// members' files (a trash would take them without the group's question),
// while a copy of it copies them.
TEST_F(GroupObjects, AGroupsMembersAreNeitherSelectedNorDraggedButCopied) {
  for (const char *name : {"a", "b", "c", "d"}) File(name);
  Open();
  TGroupObject *group = GroupOf({"a", "b"});
  ASSERT_NE(group, nullptr);
  // Selecting c alone drops the group from the selection, so an empty selection after the next
  // step can only mean that c left it on joining.
  ObjectFor("c")->Select();
  ASSERT_TRUE(group->AddObject(ObjectFor("c")));
  EXPECT_TRUE(screen->IsSelectionEmpty()) << "the new member left the selection";
  EXPECT_FALSE(ObjectFor("c")->IsSelected());
  ObjectFor("c")->AddToSelection();
  EXPECT_TRUE(screen->IsSelectionEmpty()) << "a member is not selectable";

  group->Select();
  ObjectFor("d")->AddToSelection();
  // Items without a file path are passed over: a dragged group may put something on the board that
  // is not a file.
  auto filesOn = [](NSPasteboard *board) {
    std::set<std::string> names;
    NSArray *items = board->pasteboardItems();
    for (NSUInteger i = 0; items && i < items->count(); ++i)
      if (NSString *path =
              NSPasteboardItemCommonTypes::filePathType(static_cast<NSPasteboardItem *>(items->objectAtIndex(i))))
        names.insert(fs::path(path->UTF8String()).filename());
    return names;
  };
  std::set<std::string> dragged;
  // The runner takes the place of the drag session. It reads the pasteboard that a real
  // destination would see and reports that nothing accepted the drop, so the files stay where they
  // are.
  NSDragging::setDragRunner([&](NSView *, NSPasteboard *board) {
    dragged = filesOn(board);
    return NSDragOperationNone;
  });
  // The two points lie 20 apart on each axis, well beyond the three points at which a drag starts.
  EXPECT_TRUE(TScreenTestAccess::StartSelectionDrag(screen, CGPointMake(330, 330), CGPointMake(310, 310)));
  NSDragging::setDragRunner(nullptr);
  EXPECT_EQ(dragged, (std::set<std::string>{"d"}));

  // Copying leaves the originals in place, so here the members' files do go along with d.
  screen->CopySelection();
  EXPECT_EQ(filesOn(NSPasteboard::generalPasteboard()), (std::set<std::string>{"a", "b", "c", "d"}));
}

// Files that left the folder and come back together (put back from the
// trash at once, as a file manager does) come back as they were: at their
// places and into their group, whether they left and came back while the
// desktop showed or while it was closed; one whose place was taken
// meanwhile takes the free cell nearest to it.
TEST_F(GroupObjects, FilesThatComeBackTakeTheirPlacesAndTheirGroup) {
  enum When { kShown, kClosed };
  struct Case {
    const char *what;
    When left, back;
  } cases[] = {
      {"left and back while it shows", kShown, kShown},
      {"left while it shows, back while it is closed", kShown, kClosed},
      {"left and back while it is closed", kClosed, kClosed},
  };
  // The four files play different parts: a and b are the group's members, c finds its place free
  // again, and d finds e standing on its own.
  const std::vector<std::string> leaving = {"a", "b", "c", "d"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root + "/Away");
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::create_directories(root + "/Away");
    for (const char *name : {"a", "b", "c", "d", "e"}) File(name);
    Open();
    TGroupObject *group = GroupOf({"a", "b"});
    ASSERT_NE(group, nullptr);
    ObjectFor("c")->SetLocation(CGPointMake(40, 150));
    ObjectFor("d")->SetLocation(CGPointMake(40, 450));
    // Kept as a value, because the group object is replaced when the desktop is closed and read
    // again.
    const CGPoint groupAt = group->GetLocation();
    CFStringRef documentPath = CFStringCreateWithStdString(root + "/desktop.plist");
    // An ASSERT inside a lambda ends the lambda and not the test, so after a failure here the
    // round still goes on.
    auto closeAndSave = [&] {
      ASSERT_EQ(desktop->SaveDocument(documentPath), 0);
      Close();
    };
    auto readAndOpen = [&] {
      TDesktop *read = TDesktop::CreateWithDocument(documentPath, S(folder)->cf());
      ASSERT_NE(read, nullptr);
      Open(read);
    };
    auto move = [&](const std::string &from, const std::string &to) {
      for (const std::string &name : leaving) fs::rename(from + "/" + name, to + "/" + name);
    };

    // The order decides the case: the document is saved before the files go, so it still lists
    // them with their places when it is read without them.
    if (c.left == kClosed) closeAndSave();
    move(folder, root + "/Away");
    if (c.left == kClosed) {
      readAndOpen();
    } else {
      // While the desktop shows, it is told to look at the folder now, so the test does not wait
      // for it to notice the change.
      desktop->Update();
    }
    for (const std::string &name : leaving) EXPECT_EQ(ObjectFor(name), nullptr) << name;
    group = FindGroup();
    ASSERT_NE(group, nullptr);
    // The group outlives its members: it stays on the canvas empty, and has to, for the files to
    // find it again.
    EXPECT_EQ(group->GetObjectCount(), 0);
    // Meanwhile e takes d's place.
    ObjectFor("e")->SetLocation(CGPointMake(40, 450));

    if (c.back == kClosed) closeAndSave();
    move(root + "/Away", folder);
    if (c.back == kClosed) {
      readAndOpen();
    } else {
      desktop->Update();
    }
    group = FindGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(MemberNames(group), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(CGPointEqualToPoint(group->GetLocation(), groupAt));
    for (const char *name : {"a", "b"}) EXPECT_TRUE(ObjectFor(name) && ObjectFor(name)->IsHidden()) << name;
    ASSERT_NE(ObjectFor("c"), nullptr);
    EXPECT_TRUE(CGPointEqualToPoint(ObjectFor("c")->GetLocation(), CGPointMake(40, 150)))
        << ObjectFor("c")->GetLocation().x << ", " << ObjectFor("c")->GetLocation().y;
    ASSERT_NE(ObjectFor("d"), nullptr);
    EXPECT_FALSE(ObjectFor("d")->OverlapsOthers()) << "d stands over e";
    EXPECT_LT(std::hypot(ObjectFor("d")->GetLocation().x - 40, ObjectFor("d")->GetLocation().y - 450), 400)
        << "d is near its place";
    CFRelease(documentPath);
    Close();
  }
}

// ---- The ring -----------------------------------------------------------------------------------

// The ring grows with its members, and further where they would stand
// over each other or over the icon with their titles under them, up to its
// largest radius; member 0 sits right of the icon.
TEST_F(GroupObjects, TheRingStartsRightOfTheIconAndKeepsItsMembersApart) {
  const CGRect icon = CGRectMake(0, 0, 64, 64);
  // The layer gives its largest radius in icon widths, so it is multiplied by the 64 of this icon.
  const CGFloat most = TGroupObjectLayer::kMostRingRadius * 64;
  // For seven members the count asks 64 * (1 + 1.05) / 2 = 65.6. For six the same sum is 60.8,
  // below the smallest radius of one icon width, so 64 holds. Twenty-five ask 152, and even at the
  // largest radius some frames still meet.
  struct Case {
    CFIndex members;
    CGFloat least;  // the radius the count alone asks
    bool apart;     // the members stand apart within the largest radius
  } cases[] = {{1, 64, true},
               {2, 64, true},
               {6, 64, true},
               {7, 64 * (1 + 2 * 7 * 0.075) / 2, true},
               {25, 64 * (1 + 2 * 1.875) / 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.members);
    const std::vector<CGPoint> centres = TGroupObjectLayer::RingCentres(icon, c.members);
    ASSERT_EQ(centres.size(), size_t(c.members));
    // Measured on member 0 and then required of the others, which shows that they lie on one
    // circle around the icon's centre at (32, 32).
    const CGFloat radius = std::hypot(centres[0].x - 32, centres[0].y - 32);
    EXPECT_NEAR(centres[0].y, 32, 1e-9) << "member 0 sits right of the icon";
    EXPECT_GT(centres[0].x, 32);
    EXPECT_GE(radius, c.least - 1e-9);
    EXPECT_LE(radius, most + 1e-9);
    for (const CGPoint &p : centres) EXPECT_NEAR(std::hypot(p.x - 32, p.y - 32), radius, 1e-9);
    if (c.members > 1) {
      EXPECT_GT(centres[1].y, 32) << "turning towards increasing y";
    }
    std::vector<CGRect> frames;
    // The centre is that of the member's icon. MemberFrame widens the icon's square to take in the
    // title, and the titles are what collide first in a full ring.
    for (const CGPoint &p : centres) frames.push_back(TGroupObjectLayer::MemberFrame(CGRectMake(p.x - 32, p.y - 32, 64, 64)));
    bool apart = true;
    for (size_t i = 0; i < frames.size(); ++i) {
      apart = apart && !CGRectIntersectsRect(frames[i], icon);
      for (size_t j = i + 1; j < frames.size(); ++j) apart = apart && !CGRectIntersectsRect(frames[i], frames[j]);
    }
    EXPECT_EQ(apart, c.apart);
    if (!c.apart) {
      EXPECT_NEAR(radius, std::max(most, c.least), 1e-9) << "as far as it goes";
    }
  }
}

// A ring that would reach past what the canvas shows turns over to the
// other side of its icon, then moves in whole: a group at the edge shows
// every member, none cut off.
TEST_F(GroupObjects, ARingNearTheEdgeStaysInsideWhatShows) {
  const CGRect shown = CGRectMake(0, 0, 600, 400);
  // Three members around a 64-point icon, as the ring places them.
  auto ring = [](CGRect icon) {
    // The centres are worked out for an icon at the origin and then moved to the real one, giving
    // squares the size of the icon.
    std::vector<CGRect> places;
    for (const CGPoint &c : TGroupObjectLayer::RingCentres(CGRectMake(0, 0, 64, 64), 3))
      places.push_back(CGRectMake(icon.origin.x + c.x - 32, icon.origin.y + c.y - 32, 64, 64));
    return places;
  };
  // At the right edge the icon's centre is at x 560. Member 0, at least 64 further, would have its
  // square end at 656 or more, past 600, so the ring turns over. At the left edge member 0 fits,
  // but the two behind it reach to -24 or less, so the ring is moved in and not turned.
  struct Case {
    const char *what;
    CGRect icon;
    bool firstLeftOfIcon;  // member 0 turned over to the icon's left
  } cases[] = {
      {"inside", CGRectMake(250, 150, 64, 64), false},
      {"at the right edge", CGRectMake(528, 150, 64, 64), true},
      {"at the left edge", CGRectMake(8, 150, 64, 64), false},
      {"at the bottom right corner", CGRectMake(528, 328, 64, 64), true},
      {"at the top", CGRectMake(250, 4, 64, 64), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CGRect> before = ring(c.icon);
    const std::vector<CGRect> after = TGroupObjectLayer::FitRingInside(before, c.icon, shown);
    ASSERT_EQ(after.size(), before.size());
    for (const CGRect &place : after) EXPECT_TRUE(CGRectContainsRect(shown, place));
    // Compares member 0 with the icon at its old place: the ring is fitted around the icon, which
    // itself stays where it is.
    EXPECT_EQ(CGRectGetMidX(after[0]) < CGRectGetMidX(c.icon), c.firstLeftOfIcon);
    if (std::string(c.what) == "inside") {
      // A ring that already fits must come back exactly as it was, not moved even slightly.
      for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(CGRectEqualToRect(after[i], before[i])) << i;
    }
  }

  for (const char *name : {"a", "b", "c", "d"}) File(name);
  Open();
  TGroupObject *group = GroupOf({"a", "b", "c", "d"});
  // The same rule on a real canvas, with the group in the corner where the ring would reach out on
  // two sides.
  group->SetLocation(CGPointMake(0, 0));
  group->Expand();
  ASSERT_TRUE(group->IsExpanded());
  TGroupObjectLayer *layer = TGroupObjectTestAccess::GetExpandedLayer(group);
  const CGRect visible = screen->GetVisibleRect();
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
    EXPECT_TRUE(CGRectContainsRect(visible, layer->GetSpriteAtIndex(i)->GetFrame())) << i;
  group->Close(false);
}

// The pointer over a member of the ring shows its title in a tag; moving
// off it hides the tag.
TEST_F(GroupObjects, ThePointerOverARingMemberShowsItsTitle) {
  for (const char *name : {"alpha", "beta", "gamma"}) File(name);
  Open();
  TGroupObject *group = GroupOf({"alpha", "beta", "gamma"});
  // Away from the edges, so the ring is not moved.
  group->SetLocation(CGPointMake(400, 300));
  group->Expand();
  ASSERT_TRUE(group->IsExpanded());
  TGroupObjectLayer *layer = TGroupObjectTestAccess::GetExpandedLayer(group);
  auto moveTo = [&](CGPoint canvasPoint) {
    // Window coordinates count y from the bottom and the canvas from the top, over a height of
    // 800: canvas y 300 becomes window y 500.
    view->mouseMoved(NSEvent::mouseEventWithType(NSEventTypeMouseMoved, NSMakePoint(canvasPoint.x, 800 - canvasPoint.y),
                                                 0, CFClockGetMonotonicTime(), window->windowNumber(), nullptr, 0, 0, 0));
  };
  auto *member = dynamic_cast<TGroupSelectionSprite *>(layer->GetSpriteAtIndex(1));
  ASSERT_NE(member, nullptr);
  const CGRect frame = member->GetFrame();
  moveTo(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
  TContextualTag *tag = TContextualTag::SharedTag();
  ASSERT_NE(tag, nullptr) << "no title tag";
  // The tag belongs to the sprite in the ring, while its text is the title of the file that sprite
  // stands for.
  EXPECT_EQ(tag->GetTarget(), member);
  auto *text = dynamic_cast<TTextTag *>(tag);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(CFStringToStdString(text->GetText()), CFStringToStdString(member->GetFileObject()->GetTitle()));
  // It stays while the pointer is over the canvas (its tracking timer asks).
  testsupport::AdvanceInFrames(0.2);
  EXPECT_FALSE(tag->IsHiding()) << "shown while the pointer stays";
  EXPECT_EQ(TContextualTag::SharedTag(), tag);
  moveTo(CGPointMake(20, 20));
  // Both states are right: the tag may be gone already or still be on its way out.
  EXPECT_TRUE(!TContextualTag::SharedTag() || TContextualTag::SharedTag()->IsHiding());
  group->Close(false);
}

TEST_F(GroupObjects, ExpandingShowsTheMembersAndAPressElsewhereOrDeselectingCloses) {
  for (const char *name : {"a", "b", "c"}) File(name);
  Open();
  TGroupObject *group = GroupOf({"a", "b", "c"});
  group->SetLocation(CGPointMake(400, 300));  // the ring in view
  int32_t status = kSpriteEventNotHandled;
  // The space bar opens the ring, and the status must say handled, so that the key is not passed
  // on.
  group->HandleKeyDown(0, 49, ShortString(" "), status);
  EXPECT_EQ(status, kSpriteEventHandled);
  ASSERT_TRUE(group->IsExpanded());
  TGroupObjectLayer *layer = TGroupObjectTestAccess::GetExpandedLayer(group);
  EXPECT_EQ(TSpriteLayer::KeyLayer(), layer);
  // The plate comes after the members, so indexes 0 to 2 are the members in the group's order.
  ASSERT_EQ(layer->GetSpriteCount(), 4) << "three members and the plate under them";
  auto *first = dynamic_cast<TGroupSelectionSprite *>(layer->GetSpriteAtIndex(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetFileObject(), ObjectFor("a"));
  EXPECT_NE(first->GetImage(), nullptr);
  // The opening animation takes no time: every member stands at its place
  // of the ring, fully opaque, at once.
  const CGRect icon = group->ConvertRectToCanvas(group->GetIconFrame());
  // The ring is worked out in the group's own coordinates, while the layer's sprites stand in
  // canvas coordinates. Each centre is therefore converted before the two are compared.
  const std::vector<CGPoint> centres = TGroupObjectLayer::RingCentres(group->GetIconFrame(), 3);
  for (CFIndex i = 0; i < 3; ++i) {
    TSprite *member = layer->GetSpriteAtIndex(i);
    const CGPoint centre = group->ConvertPointToCanvas(centres[size_t(i)]);
    // Its icon's centre; its title in a line under it.
    EXPECT_NEAR(CGRectGetMidX(member->GetFrame()), centre.x, 1) << i;
    // The frame reaches down over the title, so its middle is not the icon's middle. Vertically
    // the centre is taken as the top edge plus half the icon's height.
    EXPECT_NEAR(member->GetFrame().origin.y + icon.size.height / 2, centre.y, 1) << i;
    // Takes the icon's square back out of the frame and builds the frame from it again. The title
    // reaches beyond the icon's left side by kTitleOverhang, so that much is added to x first.
    EXPECT_TRUE(CGRectEqualToRect(member->GetFrame(), TGroupObjectLayer::MemberFrame(CGRectMake(
        member->GetFrame().origin.x + TGroupObjectLayer::kTitleOverhang, member->GetFrame().origin.y, icon.size.width,
        icon.size.height)))) << i;
    EXPECT_EQ(member->GetOpacity(), 1) << i;
    EXPECT_TRUE(member->IsWithinViewBounds()) << i << ": the layer draws it without waiting for a pass";
  }
  EXPECT_GT(first->GetFrame().origin.x, group->GetFrame().origin.x) << "member 0 to the right";
  testsupport::AdvanceInFrames(0.1);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating()) << "an open ring under a still pointer wakes nothing";

  // Closing, animated: the members go back into the icon's centre and fade
  // out; the layer stays until they are there, then the desktop's layer is
  // the key layer again.
  first->Retain();
  // The members go with the layer once it has closed. The reference taken just before keeps the
  // first one, so its final place, size and opacity can still be read.
  TGroupObjectLayer::CloseForMouseEvent(nullptr);
  EXPECT_TRUE(TGroupObjectTestAccess::IsClosing(group));
  EXPECT_EQ(TGroupObjectTestAccess::GetExpandedLayer(group), layer) << "the layer goes once the members are back";
  TGroupObjectLayer::CloseForMouseEvent(nullptr);  // a second close while closing changes nothing
  EXPECT_TRUE(TGroupObjectTestAccess::IsClosing(group));
  testsupport::AdvanceInFrames(0.2);
  EXPECT_FALSE(group->IsExpanded());
  EXPECT_FALSE(TGroupObjectTestAccess::IsClosing(group));
  EXPECT_EQ(TSpriteLayer::KeyLayer(), screen->GetMainLayer());
  EXPECT_NEAR(CGRectGetMidX(first->GetFrame()), CGRectGetMidX(icon), 1);
  EXPECT_NEAR(CGRectGetMidY(first->GetFrame()), CGRectGetMidY(icon), 1);
  EXPECT_EQ(first->GetFrame().size.width, 0);
  EXPECT_EQ(first->GetOpacity(), 0);
  first->Release();
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());

  // Opened by a double click on the icon; losing the selection closes it,
  // and a close without animation (deleting, ungrouping) cuts a running
  // one short.
  status = kSpriteEventNotHandled;
  group->HandleDoubleClicked(CGPointMake(group->GetIconFrame().origin.x + 5, group->GetIconFrame().origin.y + 5),
                             status);
  EXPECT_TRUE(group->IsExpanded());
  EXPECT_FALSE(TGroupObjectTestAccess::IsClosing(group));
  // The ring must not outlast the selection of its group: clearing it starts the animated close,
  // which the next call then cuts short.
  screen->ClearSelection();
  EXPECT_TRUE(TGroupObjectTestAccess::IsClosing(group)) << "losing the selection closes the ring";
  group->Close(false);
  EXPECT_FALSE(group->IsExpanded());
  EXPECT_FALSE(TGroupObjectTestAccess::IsClosing(group));
  EXPECT_EQ(TSpriteLayer::KeyLayer(), screen->GetMainLayer());
  // Time for an animation to run out: the one that was cut short must neither go on nor open or
  // close anything later.
  testsupport::AdvanceInFrames(0.2);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
  EXPECT_FALSE(group->IsExpanded());
}

TEST_F(GroupObjects, AMemberDraggedOutLandsOnTheDesktopAndOneDraggedToTheTrashGoesToTheTrash) {
  struct Case {
    const char *what;
    bool dropOnDesktop;
    NSDragOperation ended;
    std::vector<std::string> members;
    std::set<std::string> trashed;
  } cases[] = {
      {"dropped on the desktop", true, NSDragOperationGeneric, {"b", "c"}, {}},
      {"dropped on a trash", false, NSDragOperationDelete, {"b", "c"}, {"a"}},
      {"let go nowhere", false, NSDragOperationNone, {"a", "b", "c"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(fs::path(TrashFiles()).parent_path());
    for (const char *name : {"a", "b", "c"}) File(name);
    Open();
    TGroupObject *group = GroupOf({"a", "b", "c"});
    group->Expand();
    auto *member = dynamic_cast<TGroupSelectionSprite *>(TGroupObjectTestAccess::GetExpandedLayer(group)->GetSpriteAtIndex(0));
    ASSERT_NE(member, nullptr);
    int32_t status = kSpriteEventNotHandled;
    // The press comes first, because the drag distance is measured from where it began, at (10,
    // 10).
    member->HandleMouseDown(CGPointMake(10, 10), 1, status);
    status = kSpriteEventNotHandled;
    // Two points on each axis, under the limit of three, although 2.8 in a straight line. The
    // member stays pressed and the ring open.
    member->HandleMouseDragged(CGPointMake(2, 2), CGPointMake(12, 12), status);
    EXPECT_TRUE(member->IsPressed()) << "under three points no drag starts";
    EXPECT_TRUE(group->IsExpanded());
    bool ran = false;
    // Runs in the middle of the drag, so it can see the ring closing. For the desktop case it also
    // delivers the drop itself, and the operation it returns tells the source how the drag ended:
    // generic for the desktop, delete for a trash, none when nothing took it.
    NSDragging::setDragRunner([&](NSView *source, NSPasteboard *board) {
      ran = true;
      NSString *path = NSPasteboardItemCommonTypes::filePathType(
          static_cast<NSPasteboardItem *>(board->pasteboardItems()->objectAtIndex(0)));
      EXPECT_TRUE(path && fs::path(path->UTF8String()).filename() == "a");
      EXPECT_TRUE(TGroupObjectTestAccess::IsClosing(group)) << "the ring closes as the drag starts";
      if (c.dropOnDesktop) {
        EXPECT_NE(NSDragging::deliverDrag(source, board, NSMakePoint(700, 200), true), 0u);
      }
      return c.ended;
    });
    // The ring closes during the drag and may take the member with it, while its own handler is
    // still running. The extra reference keeps it alive until the handler is back.
    member->Retain();
    status = kSpriteEventNotHandled;
    // Three points on one axis are just enough to start the drag, which runs to its end inside
    // this call.
    member->HandleMouseDragged(CGPointMake(3, 0), CGPointMake(13, 10), status);
    member->Release();
    NSDragging::setDragRunner(nullptr);
    EXPECT_TRUE(ran);
    // A drop that nothing accepted leaves a in its old place, first in the group; in the other two
    // cases it is no longer a member.
    EXPECT_EQ(MemberNames(group), c.members);
    testsupport::WaitUntil([&] { return NamesIn(TrashFiles()) == c.trashed; }, 15000, NSMainThreadServeCalls);
    EXPECT_EQ(NamesIn(TrashFiles()), c.trashed);
    if (c.dropOnDesktop) {
      EXPECT_FALSE(ObjectFor("a")->IsHidden());
      // A wide margin, as the object may be placed with an offset from the pointer; it has to be
      // near the drop and not back at the group.
      EXPECT_NEAR(ObjectFor("a")->GetFrame().origin.x, 700, 120) << "near where it was let go";
    }
    if (c.trashed.empty()) {
      EXPECT_TRUE(NamesIn(folder).count("a"));
    }
    Close();
  }
}

}  // namespace groupobjecttest
