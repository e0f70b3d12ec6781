// Containers on a real desktop of a scratch folder: the list's insertion
// rules, one container per path, the new container of the selection with its
// menu and the removal of its files, "Remove From Container" through the
// desktop, and a document written and read back.

#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSColorPanel.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <Foundation/NSArray.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Application.h"
#include "CanvasHostFixture.h"
#include "DesktopModelSupport.h"
#include "FinderLabels.h"
#include "RunLoopSteps.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UContainerObject.h"
#include "UContextualEditor.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UObjectArranger.h"
#include "UScreen.h"
#include "DesktopObjectTestAccess.h"
#include "ScreenTestAccess.h"
#include "ContainerObjectTestAccess.h"

namespace containerobjecttest {

namespace fs = std::filesystem;

// The string is autoreleased, so it lasts until the pool drains; a test that needs it past Close
// must retain it.
NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Keeps the container's order and drops the folders, so one comparison checks both membership and
// order.
std::vector<std::string> PathNames(TContainerObject *container) {
  std::vector<std::string> names;
  for (CFIndex i = 0; i < container->GetPathCount(); ++i)
    names.push_back(fs::path(CFStringToStdString(TContainerObjectTestAccess::GetPathAtIndex(container, i))).filename());
  return names;
}

// Separators become "-", so a single comparison covers the menu's titles, their order and its
// grouping.
std::vector<std::string> ItemTitles(NSMenu *menu) {
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i)
    titles.push_back(menu->itemAtIndex(i)->isSeparatorItem() ? "-" : menu->itemAtIndex(i)->title()->UTF8String());
  return titles;
}

// Tests write their files before Open, because Open loads the desktop from the folder. Preferences
// that bear on the layout are set before it as well.
class ContainerObjects : public desktoptest::CanvasHostTest {
 protected:
  void SetUp() override {
    StartProgram();
    // Set after StartProgram, which makes the application whose preferences these are. The 16 is
    // what the row sizes, the check mark at "Small" and the missing picture in small rows rest on.
    TApplication::Prefs()->SetIntegerValue("DefaultContainerSize", 16);
    MakeFolder("containers");
  }
  void Files(const std::vector<std::string> &names) {
    for (const std::string &name : names) testsupport::WriteFile(folder + "/" + name, "x");
  }
  CFStringRef Path(const std::string &name) { return S(folder + "/" + name)->cf(); }
  // Answers null when the desktop has no object for the path, or has one of another kind.
  TFileSystemObject *ObjectFor(const std::string &name) {
    return dynamic_cast<TFileSystemObject *>(desktop->FindObject(Path(name)));
  }
  // A container of the named files, made the way the selection menu makes it.
  TContainerObject *ContainerOf(const std::vector<std::string> &names) {
    // Starts from an empty selection, so files left selected by an earlier step do not join the
    // container.
    screen->ClearSelection();
    // The order of selecting becomes the order of the list: {"c", "a"} gives a container that
    // lists c before a.
    for (const std::string &name : names) ObjectFor(name)->AddToSelection();
    screen->NewContainerWithSelection(nullptr);
    // Closes the contextual editor, should one have opened with the new container, so that later
    // steps run without it.
    NSContextualEditorController::closeEditor();
    // The last container in the desktop's table is taken as the new one. The pointer is not
    // retained, so a test that empties the container must retain it first if it still needs it.
    return Containers().empty() ? nullptr : Containers().back();
  }
  std::vector<TContainerObject *> Containers() {
    std::vector<TContainerObject *> found;
    TArray *table = desktop->GetObjectTable();
    // Without a table the loop does not run and the answer is empty.
    for (CFIndex i = 0; table && i < table->Count(); ++i)
      if (auto *c = dynamic_cast<TContainerObject *>(static_cast<TObject *>(const_cast<void *>(table->GetValue(i)))))
        found.push_back(c);
    return found;
  }

};

TEST_F(ContainerObjects, InsertPathPlacesByIndexAndNeverListsAPathTwice) {
  Files({"a", "b", "c", "n"});
  Open();
  // Against a list of a, b, c the index is the place the new path takes: 1 puts n between a and b.
  // Negative values go to the front, and values past the count go to the end.
  struct Case {
    CFIndex index;
    std::vector<std::string> expected;
  } cases[] = {
      {TContainerObject::kNoInsertion, {"n", "a", "b", "c"}},  // over no slot: the front
      {-1, {"n", "a", "b", "c"}},
      {0, {"n", "a", "b", "c"}},
      {1, {"a", "n", "b", "c"}},
      {2, {"a", "b", "n", "c"}},
      {3, {"a", "b", "c", "n"}},  // the count: the end
      {99, {"a", "b", "c", "n"}},
  };
  TContainerObject *container = ContainerOf({"a", "b", "c"});
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(PathNames(container), (std::vector<std::string>{"a", "b", "c"}));
  for (const Case &c : cases) {
    // Brings the list back to a, b, c, so that no case builds on the one before. In the first pass
    // n is not listed yet and nothing changes.
    container->RemovePath(Path("n"));
    TContainerObjectTestAccess::InsertPath(container, Path("n"), c.index);
    EXPECT_EQ(PathNames(container), c.expected) << "index " << c.index;
    // Index 0 would bring n to the front if a listed path were inserted again or moved; the cases
    // that expect n further back would show it.
    TContainerObjectTestAccess::InsertPath(container, Path("n"), 0);
    EXPECT_EQ(PathNames(container), c.expected) << "listed already, index " << c.index;
  }
  // A path whose object is not on the desktop stays listed.
  container->AddPath(Path("gone"));
  // No file of this name was written, so the desktop has no object for it. AddPath lists the path
  // all the same, and this removal leaves it there.
  container->RemovePath(Path("gone"));
  EXPECT_TRUE(container->ContainsPath(Path("gone")));
}

TEST_F(ContainerObjects, ANewContainerListsTheSelectionArrangesItAndAPathBelongsToOneContainer) {
  Files({"a", "b", "c", "d"});
  Open();
  TContainerObject *first = ContainerOf({"a", "b"});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CFStringToStdString(first->GetTitle()), "Untitled Container");
  // The container itself stays out of the selection; a press on it selects its items instead.
  EXPECT_FALSE(first->IsSelectable());
  EXPECT_TRUE(ObjectFor("a")->IsContained());
  EXPECT_FALSE(ObjectFor("d")->IsContained());
  EXPECT_EQ(desktop->FindContainer(ObjectFor("b")), first);
  EXPECT_EQ(desktop->FindObjectArranger(ObjectFor("a")), first->GetArranger());
  // A loose object has no arranger, so the search answers null instead of falling back to some
  // container's.
  EXPECT_EQ(desktop->FindObjectArranger(ObjectFor("d")), nullptr);
  // The frame holds both objects, one above the other, with the title above them.
  const CGRect frame = first->GetFrame();
  for (const char *name : {"a", "b"}) {
    const CGRect object = ObjectFor(name)->GetFrame();
    EXPECT_TRUE(CGRectContainsRect(frame, object)) << name;
  }
  // Different tops and the same left edge: the items stand in one column.
  EXPECT_NE(CGRectGetMinY(ObjectFor("a")->GetFrame()), CGRectGetMinY(ObjectFor("b")->GetFrame()));
  EXPECT_EQ(CGRectGetMinX(ObjectFor("a")->GetFrame()), CGRectGetMinX(ObjectFor("b")->GetFrame()));
  // Its objects are rows of the list: the container's icon size, the title
  // beside the icon and the list's row size; a loose object keeps the desktop's.
  const CGSize loose = ObjectFor("d")->GetFrame().size;
  // A row is 200 wider and 16 higher than its icon: 16 gives 216 by 32, and 32 gives 232 by 48.
  struct Row {
    int32_t iconSize;
    CGSize size;
  } rows[] = {{16, CGSizeMake(216, 32)}, {32, CGSizeMake(232, 48)}};
  for (const Row &row : rows) {
    first->SetIconSize(row.iconSize);
    // Fits the container at once, so the sizes below are read after the new icon size has taken
    // effect.
    first->AdjustFrame();
    for (const char *name : {"a", "b"}) {
      TFileSystemObject *object = ObjectFor(name);
      EXPECT_TRUE(CGSizeEqualToSize(object->GetIconSize(), CGSizeMake(row.iconSize, row.iconSize))) << name;
      EXPECT_EQ(object->GetLabelPosition(), 2) << name;
      EXPECT_TRUE(CGSizeEqualToSize(object->GetFrame().size, row.size))
          << name << " " << object->GetFrame().size.width << "x" << object->GetFrame().size.height;
      // Called for its effect, as its result is not used: the title is laid out before the
      // truncated text is read.
      object->GetTitleFrame();
      EXPECT_EQ(CFStringToStdString(TDesktopObjectTestAccess::GetTruncatedTitle(object)), name) << "the one line holds the name";
      EXPECT_TRUE(CGRectContainsRect(first->GetFrame(), object->GetFrame())) << name;
    }
  }
  EXPECT_TRUE(CGSizeEqualToSize(ObjectFor("d")->GetIconSize(), desktop->GetIconSize()));
  EXPECT_EQ(ObjectFor("d")->GetLabelPosition(), desktop->GetLabelPosition());
  EXPECT_TRUE(CGSizeEqualToSize(ObjectFor("d")->GetFrame().size, loose));

  // A contained object is not offered to a second container of the selection...
  TContainerObject *second = ContainerOf({"b", "c", "d"});
  // If no container had been made, ContainerOf would answer the last one in the table, which is
  // the first.
  ASSERT_NE(second, first);
  // b was selected too, but it already belongs to the first container and is left out.
  EXPECT_EQ(PathNames(second), (std::vector<std::string>{"c", "d"}));
  // ...and adding one of the first's paths to the second takes it out of the first.
  second->AddPath(Path("a"));
  EXPECT_EQ(PathNames(first), (std::vector<std::string>{"b"}));
  // AddPath puts a at the end, after the paths already listed.
  EXPECT_EQ(PathNames(second), (std::vector<std::string>{"c", "d", "a"}));
  // The loss of a path changes the list at once, but the new fit of the frame is left for later.
  EXPECT_TRUE(TContainerObjectTestAccess::IsAdjustPending(first));
  // Moves the virtual clock on by 0.6 seconds, enough for the waiting fit to run.
  testsupport::AdvanceInFrames(0.6);
  EXPECT_FALSE(TContainerObjectTestAccess::IsAdjustPending(first));
}

TEST_F(ContainerObjects, TheMenuRemovesEveryFileAndAnEmptiedContainerLeavesTheCanvas) {
  Files({"a", "b", "c", "d"});
  Open();
  TContainerObject *container = ContainerOf({"a", "b", "c"});
  ASSERT_NE(container, nullptr);
  NSMenu *menu = container->AllocateContextualMenu();
  // The number in the title is the count of listed files when the menu is made.
  EXPECT_EQ(ItemTitles(menu), (std::vector<std::string>{"Edit Title", "-", "Remove 3 Files", "-", "Color", "Size"}));
  NSMenu *sizes = menu->itemWithTitle(S("Size"))->submenu();
  EXPECT_EQ(ItemTitles(sizes), (std::vector<std::string>{"Small", "Medium", "Large", "-", "Default"}));
  // The check mark follows the container's icon size, which is the 16 set in SetUp.
  EXPECT_EQ(sizes->itemWithTitle(S("Small"))->state(), NSControlStateValueOn);
  EXPECT_NE(sizes->itemWithTitle(S("Large"))->state(), NSControlStateValueOn);

  // "Remove From Container" of one file: it leaves, ends selected; the rest stay.
  screen->ClearSelection();
  // The selection was cleared just before, so b can be selected afterwards only through this
  // removal.
  desktop->RemovePathFromContainers(Path("b"));
  EXPECT_EQ(PathNames(container), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(ObjectFor("b")->IsSelected());
  EXPECT_FALSE(desktop->IsPathContained(Path("b")));
  // d was not in the container, so its size is the measure for an object that has left it.
  const CGSize loose = ObjectFor("d")->GetFrame().size;
  EXPECT_TRUE(CGSizeEqualToSize(ObjectFor("b")->GetFrame().size, loose)) << "a loose object's size again";
  EXPECT_FALSE(CGSizeEqualToSize(ObjectFor("a")->GetFrame().size, loose));

  menu->release();
  // The first menu still says three files; the title with the new count needs a new menu.
  NSMenu *again = container->AllocateContextualMenu();
  NSMenuItem *item = again->itemWithTitle(S("Remove 2 Files"));
  ASSERT_NE(item, nullptr);
  // The action empties the container, which then takes itself off the desktop. This reference
  // keeps it valid for the checks and the release below.
  container->Retain();
  item->performAction();
  // The paths are gone as soon as the action returns; the container leaves the canvas a little
  // later, as the clock moves on.
  EXPECT_EQ(container->GetPathCount(), 0);
  testsupport::AdvanceInFrames(0.1);
  EXPECT_TRUE(Containers().empty()) << "an emptied container removes itself";
  for (const char *name : {"a", "c"}) {
    EXPECT_TRUE(ObjectFor(name)->IsSelected()) << name;
    EXPECT_TRUE(CGSizeEqualToSize(ObjectFor(name)->GetFrame().size, loose)) << name;
  }
  container->Release();
  again->release();
}

// A picture in a container's small rows shows its icon (its picture made
// again there, as a layer change or a change of its file makes it); taken
// out of the container it shows its picture again at once, not after a
// restart.
TEST_F(ContainerObjects, APictureLeavingAContainerGetsItsThumbnailBack) {
  desktoptest::WritePNG(folder + "/red.png", 40, 30, 1, 0, 0);
  desktoptest::WritePNG(folder + "/blue.png", 40, 30, 0, 0, 1);
  // At 64 a loose object is large enough for a picture, while the container's rows keep the 16
  // from SetUp.
  TApplication::Prefs()->SetIntegerValue("DefaultIconSize", 64);
  TApplication::Prefs()->SetIntegerValue("DefaultGridSpacing", 64);
  Open();
  // The previews are not finished when Open returns, so they are awaited before the thumbnail is
  // looked at.
  desktoptest::WaitForPreviews();
  // Without a thumbnail at the start, its absence in the container would prove nothing.
  ASSERT_NE(ObjectFor("red.png")->GetThumbnail(), nullptr);
  TContainerObject *container = ContainerOf({"red.png", "blue.png"});
  ASSERT_NE(container, nullptr);
  // Asks for the picture again at the row's size, so the thumbnail made before the container does
  // not hide the change.
  for (const char *name : {"red.png", "blue.png"}) ObjectFor(name)->ReloadIcon();
  desktoptest::WaitForPreviews();
  EXPECT_EQ(ObjectFor("red.png")->GetThumbnail(), nullptr) << "too small in the rows for a picture";
  NSMenu *menu = container->AllocateContextualMenu();
  menu->itemWithTitle(S("Remove 2 Files"))->performAction();
  menu->release();
  // Leaving the container must by itself start new previews: the test does not call ReloadIcon
  // again.
  desktoptest::WaitForPreviews();
  testsupport::AdvanceInFrames(0.1);
  for (const char *name : {"red.png", "blue.png"}) {
    ASSERT_NE(ObjectFor(name)->GetThumbnail(), nullptr) << name;
    // 40 is the file's own width, so the small picture was not enlarged to the icon size of 64.
    EXPECT_EQ(CGImageGetWidth(ObjectFor(name)->GetThumbnail()), 40u) << name;
  }
}

TEST_F(ContainerObjects, ThePasteboardTellsHowADragRelatesToContainers) {
  Files({"a", "b", "c", "d", "e"});
  Open();
  TContainerObject *first = ContainerOf({"a", "b"});
  TContainerObject *second = ContainerOf({"c"});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two questions are kept apart. The shared container depends on the order of the items, while
  // the other two ask about membership: for d, a, b all of the first container is present, yet no
  // shared container is answered because d comes first.
  struct Case {
    std::vector<std::string> dragged;
    TContainerObject *shared;
    bool someOfFirst, allOfFirst;
  } cases[] = {
      {{"a", "b"}, first, true, true},
      {{"b", "a"}, first, true, true},
      {{"a"}, nullptr, true, false},            // part of the container
      // Further items after the whole container do not matter...
      {{"a", "b", "d"}, first, true, true},
      {{"a", "b", "c"}, first, true, true},
      // ...but a loose item before it counts against it.
      {{"d", "a", "b"}, nullptr, true, true},
      {{"c"}, second, false, false},
      {{"d", "e"}, nullptr, false, false},      // loose files only
  };
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  for (const Case &c : cases) {
    // The drag pasteboard is shared by name, so items of the previous case must go before new ones
    // are written.
    board->clearContents();
    NSMutableArray *items = NSMutableArray::array();
    std::string label;
    for (const std::string &name : c.dragged) {
      // Each object adds its own items, in the order of the case, so the pasteboard reads like
      // that of a real drag.
      ObjectFor(name)->AddDragPasteboardItems(items);
      label += name + " ";
    }
    board->writeObjects(items);
    EXPECT_EQ(NSPasteboardContainerUtilities::sharedContainerForItems(board, desktop), c.shared) << label;
    EXPECT_EQ(NSPasteboardContainerUtilities::containsItemsFromContainer(board, first), c.someOfFirst) << label;
    EXPECT_EQ(NSPasteboardContainerUtilities::containsAllItemsFromContainer(board, first), c.allOfFirst) << label;
    // A drag that carries all of a container's items is not taken by it.
    EXPECT_EQ(TContainerObjectTestAccess::AcceptDragPasteboard(first, board), !c.allOfFirst) << label;
  }
  // A null container counts as not contained, not as a set of no items that would be present in
  // any drag.
  EXPECT_FALSE(NSPasteboardContainerUtilities::containsAllItemsFromContainer(board, nullptr));
}

// A container made at a pointer near the canvas's edges stands inside it whole.
TEST_F(ContainerObjects, ANewContainerAtTheCanvasEdgeStaysInside) {
  Files({"a", "b", "c"});
  Open();
  // The first point leaves 5 units to two edges of the 1000 by 800 canvas, so a container starting
  // right at the pointer would not fit.
  for (CGPoint pointer : {CGPointMake(995, 795), CGPointMake(2, 780), CGPointMake(990, 3)}) {
    // Set before the container is made, since the pointer decides where it goes.
    screen->SetCursorLocation(pointer);
    TContainerObject *container = ContainerOf({"a", "b", "c"});
    ASSERT_NE(container, nullptr);
    const CGRect frame = container->GetFrame();
    EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 1000, 800), frame))
        << pointer.x << "," << pointer.y << ": " << frame.origin.x << "," << frame.origin.y << " "
        << frame.size.width << "x" << frame.size.height;
    for (const char *name : {"a", "b", "c"}) EXPECT_TRUE(CGRectContainsRect(frame, ObjectFor(name)->GetFrame())) << name;
    // The container leaves the desktop once it is emptied, so it is held over the removal and the
    // frames that follow.
    container->Retain();
    container->RemoveAllObjects();
    // Lets the emptied container go before the next pointer, so it does not stand in the way of
    // the next one and its files are free to be taken again.
    testsupport::AdvanceInFrames(0.1);
    container->Release();
  }
}

// A container made where other objects stand takes the clear place nearest
// to it: it covers no object but its own.
TEST_F(ContainerObjects, ANewContainerCoversNoOtherObject) {
  Files({"a", "b", "c", "d", "e"});
  TApplication::Prefs()->SetIntegerValue("DefaultIconSize", 64);
  TApplication::Prefs()->SetIntegerValue("DefaultGridSpacing", 64);
  Open();
  const CGPoint others[] = {{300, 300}, {300, 420}, {420, 300}};
  const char *names[] = {"c", "d", "e"};
  // Places the three obstacles before the container is made; moved later, they would have no part
  // in the choice of its place.
  for (int i = 0; i < 3; ++i) ObjectFor(names[i])->SetLocation(others[i]);
  screen->SetCursorLocation(CGPointMake(330, 330));  // on "c"
  TContainerObject *container = ContainerOf({"a", "b"});
  ASSERT_NE(container, nullptr);
  const CGRect frame = container->GetFrame();
  // An object with an empty frame intersects nothing, so the checks below would pass without
  // meaning anything.
  ASSERT_GT(ObjectFor("c")->GetFrame().size.width, 40);
  for (const char *name : names)
    EXPECT_FALSE(CGRectIntersectsRect(frame, ObjectFor(name)->GetFrame())) << name;
  for (const char *name : {"a", "b"}) EXPECT_TRUE(CGRectContainsRect(frame, ObjectFor(name)->GetFrame())) << name;
  // The clear place must also be near: this bounds the distance from the pointer to the
  // container's origin, so a jump to a far corner fails.
  EXPECT_LT(std::hypot(frame.origin.x - 330, frame.origin.y - 330), 300) << "near where it was made";
}

// A press on a container's panel or title takes its items, so a drag from
// there moves it whole; no rubber band starts.
TEST_F(ContainerObjects, ADragFromTheContainerItselfMovesItWhole) {
  Files({"a", "b", "c"});
  Open();
  TContainerObject *container = ContainerOf({"a", "b"});
  ASSERT_NE(container, nullptr);
  // Gives the container a known start with room for both drags.
  container->Move(CGPointMake(100, 100));
  container->AdjustFrame();
  // The second pass starts where the first drag left the container, so positions are measured anew
  // in each pass.
  for (const char *part : {"panel", "title"}) {
    SCOPED_TRACE(part);
    const CGRect before = container->GetFrame();
    const CGRect frame = container->GetFrame();
    // The title's frame is relative to the container, and the press needs a point on the canvas.
    const CGRect title = container->ConvertRectToCanvas(container->GetTitleFrame());
    // Either the middle of the title, or a point 3 units inside the left edge at half height, on
    // the panel beside the rows.
    const CGPoint press = std::string(part) == "title" ? CGPointMake(CGRectGetMidX(title), CGRectGetMidY(title))
                                                      : CGPointMake(CGRectGetMinX(frame) + 3, CGRectGetMidY(frame));
    screen->ClearSelection();
    int32_t status = kSpriteEventNotHandled;
    // The container is passed as the object under the pointer, as for a real press on its panel or
    // title.
    screen->HandleMouseDown(press, screen->GetMainLayer(), container, 1, 0, status);
    EXPECT_FALSE(screen->IsTrackingSelection()) << "no rubber band";
    // The two selected objects are a and b; the container cannot be selected.
    EXPECT_EQ(screen->GetSelectionObjectCount(), 2) << "its items";
    bool dropped = false;
    // Takes the place of the system's drag session: it is called when the drag starts, delivers a
    // drop at once and reports a move.
    NSDragging::setDragRunner([&](NSView *source, NSPasteboard *board) {
      // The canvas counts y downwards and the window upwards, over a height of 800. A press at
      // canvas y 150 with a drop 40 lower gives 800 - 150 - 40 = 610 in the window.
      dropped = NSDragging::deliverDrag(source, board, NSMakePoint(press.x + 60, 800 - press.y - 40), true) != 0;
      return NSDragOperationMove;
    });
    status = kSpriteEventNotHandled;
    // A movement of 10 sets the drag off. The distance moved comes from the runner's drop point,
    // which is why 60 and not 10 is expected below.
    screen->HandleMouseDragged(CGPointMake(10, 0), CGPointMake(press.x + 10, press.y), screen->GetMainLayer(),
                               container, status);
    // The runner refers to local variables, so it is taken away before they go out of scope.
    NSDragging::setDragRunner(nullptr);
    screen->HandleMouseUp(CGPointMake(press.x + 10, press.y), screen->GetMainLayer(), container, status);
    EXPECT_TRUE(dropped) << "also over the container itself";
    container->AdjustFrame();
    // A drop that lands on the container it came from must neither take items out nor change their
    // order.
    EXPECT_EQ(PathNames(container), (std::vector<std::string>{"a", "b"}));
    // Moved with the drag, its items inside it.
    EXPECT_NEAR(container->GetFrame().origin.x, before.origin.x + 60, 12);
    EXPECT_NEAR(container->GetFrame().origin.y, before.origin.y + 40, 12);
    for (const char *name : {"a", "b"})
      EXPECT_TRUE(CGRectContainsRect(container->GetFrame(), ObjectFor(name)->GetFrame())) << name;
  }
}

// "Other..." of the colour menu: the shared colour panel shows the
// container's colour, each change applies at once, and closing the panel
// ends the menu's hold on it; a colour of no label checks "Other...".
TEST_F(ContainerObjects, OtherColorsComeFromTheColorPanelWhileItIsOpen) {
  Files({"a", "b"});
  Open();
  TContainerObject *container = ContainerOf({"a", "b"});
  ASSERT_NE(container, nullptr);
  NSMenu *menu = container->AllocateContextualMenu();
  NSMenu *colors = menu->itemWithTitle(S("Color"))->submenu();
  NSMenuItem *other = colors->itemWithTitle(S("Other..."));
  ASSERT_NE(other, nullptr);
  // "Other..." stands apart from the labels, with a separator directly before it.
  EXPECT_TRUE(colors->itemAtIndex(colors->indexOfItem(other) - 1)->isSeparatorItem());
  EXPECT_EQ(other->state(), NSControlStateValueOn) << "the default black is no label's colour";

  // Opens the shared panel and ties it to this menu until the panel closes.
  other->performAction();
  NSColorPanel *panel = NSColorPanel::sharedColorPanel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->isContinuous());
  EXPECT_TRUE(panel->showsAlpha());
  EXPECT_NEAR(panel->color()->redComponent(), container->GetColor()->redComponent(), 1e-3);
  menu->release();  // the panel's hold keeps the menu alive

  // Two changes in a row show that the panel stays connected after the first one.
  for (float green : {0.25f, 0.75f}) {
    panel->userChangedColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(0.1, green, 0.9, 0.4));
    EXPECT_NEAR(container->GetColor()->greenComponent(), green, 1e-3) << "applied while the panel is open";
    EXPECT_NEAR(container->GetColor()->alphaComponent(), 0.4, 1e-3);
  }
  // A changed colour is part of the document, so the desktop must know that it has something to
  // save.
  EXPECT_TRUE(desktop->IsDirty());
  panel->performClose(nullptr);
  EXPECT_FALSE(panel->isVisible());
  // Closing clears both the target and the delegate, so later changes of the shared panel no
  // longer reach the menu.
  EXPECT_EQ(panel->target(), nullptr);
  EXPECT_EQ(panel->delegate(), nullptr);
  // Lets go of what was autoreleased so far, so the next change is tried without those objects.
  pool.drain();
  panel->userChangedColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 1));
  // The panel's new colour has green 0; the container still shows the 0.75 of the last change made
  // while the panel was open.
  EXPECT_NEAR(container->GetColor()->greenComponent(), 0.75, 1e-3) << "a closed panel changes nothing";

  // The check marks belong to the moment a menu is made, so a new one is needed to see the colour
  // chosen in the panel.
  NSMenu *again = container->AllocateContextualMenu();
  NSMenuItem *checked = again->itemWithTitle(S("Color"))->submenu()->itemWithTitle(S("Other..."));
  EXPECT_EQ(checked->state(), NSControlStateValueOn);
  EXPECT_NE(checked->image(), nullptr);
  again->release();
  // A label's colour checks its label instead.
  container->SetColor(NSFinderLabelMenuItem::finderLabelColor(
      NSFinderLabelMenu::finderLabelMenuWithTargetAction(nullptr, SEL())->itemAtIndex(1)));
  // Made after the colour is set to that of a label, so that "Other..." loses its mark.
  NSMenu *labelled = container->AllocateContextualMenu();
  EXPECT_NE(labelled->itemWithTitle(S("Color"))->submenu()->itemWithTitle(S("Other..."))->state(),
            NSControlStateValueOn);
  labelled->release();
}

// Dragging the selection over the desktop: every item of a container dragged
// together moves the container; an item dragged without the rest leaves it.
TEST_F(ContainerObjects, DraggingEveryItemMovesTheContainerAndAPartLeavesIt) {
  // What decides is whether the drag carries all three of the container's items: then the list
  // stays as it was, and otherwise the dragged ones leave it.
  struct Case {
    const char *what;
    std::vector<std::string> dragged;
    bool containerMoves;
    std::vector<std::string> listedAfter;
  } cases[] = {
      {"all three", {"a", "b", "c"}, true, {"a", "b", "c"}},
      {"all three in another order", {"c", "a", "b"}, true, {"a", "b", "c"}},
      {"one of them", {"b"}, false, {"a", "c"}},
      {"one of them with a loose file", {"a", "d"}, false, {"b", "c"}},
      // The loose file dragged after the whole container moves too.
      {"all three and a loose file", {"a", "b", "c", "d"}, true, {"a", "b", "c"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder with the same four files, so a container or a position
    // from the case before cannot play a part.
    fs::remove_all(folder);
    fs::create_directories(folder);
    Files({"a", "b", "c", "d"});
    Open();
    // Away from the container, which goes from 100, 100 to 300, 250 in the cases that move it.
    ObjectFor("d")->SetLocation(CGPointMake(600, 500));
    TContainerObject *container = ContainerOf({"a", "b", "c"});
    ASSERT_NE(container, nullptr);
    container->Move(CGPointMake(100, 100));
    container->AdjustFrame();
    const CGRect before = container->GetFrame();
    // Holds the items' places in the order a, b, c, to check that each moves by the same amount
    // and the layout inside is kept.
    std::vector<CGPoint> places;
    for (const char *name : {"a", "b", "c"}) places.push_back(ObjectFor(name)->GetLocation());
    const CGRect loose = ObjectFor("d")->GetFrame();
    screen->ClearSelection();
    // Selected in the order of the case, which lets "c, a, b" test that the order of a drag does
    // not rearrange the list.
    for (const std::string &name : c.dragged) ObjectFor(name)->AddToSelection();
    // The press inside the first dragged object; the drop 200 right and 150 down.
    const CGRect first = ObjectFor(c.dragged[0])->GetFrame();
    // The drop is given relative to this point, so the first dragged object is expected to move by
    // exactly 200 and 150.
    const CGPoint press = CGPointMake(CGRectGetMidX(first), CGRectGetMidY(first));
    bool dropped = false;
    NSDragging::setDragRunner([&](NSView *source, NSPasteboard *board) {
      dropped = NSDragging::deliverDrag(source, board, NSMakePoint(press.x + 200, 800 - press.y - 150), true) != 0;
      return NSDragOperationMove;
    });
    // Starts the drag directly, without the mouse events before it; the runner has dropped by the
    // time it returns.
    EXPECT_TRUE(TScreenTestAccess::StartSelectionDrag(screen, press, press));
    NSDragging::setDragRunner(nullptr);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(PathNames(container), c.listedAfter);
    if (c.containerMoves) {
      container->AdjustFrame();
      EXPECT_NEAR(container->GetFrame().origin.x, before.origin.x + 200, 1);
      EXPECT_NEAR(container->GetFrame().origin.y, before.origin.y + 150, 1);
      for (size_t i = 0; i < places.size(); ++i) {
        // Index 0 gives "a", 1 gives "b" and 2 gives "c", matching the order in which the places
        // were stored.
        const CGPoint now = ObjectFor(std::string(1, char('a' + i)))->GetLocation();
        EXPECT_NEAR(now.x, places[i].x + 200, 1) << i;
        EXPECT_NEAR(now.y, places[i].y + 150, 1) << i;
      }
    } else {
      // The container has lost an item and may be smaller, but its origin must not follow the
      // drag.
      EXPECT_NEAR(container->GetFrame().origin.x, before.origin.x, 1) << "the container stays";
      // In both cases that take out a part, the container's item is the first one dragged; a loose
      // file after it is checked below.
      const std::string &left = c.dragged[0];
      EXPECT_FALSE(ObjectFor(left)->IsContained());
      EXPECT_NEAR(ObjectFor(left)->GetFrame().origin.x, first.origin.x + 200, 1);
    }
    if (std::find(c.dragged.begin(), c.dragged.end(), "d") != c.dragged.end()) {
      // At the drop, cascaded a step off the others.
      EXPECT_NEAR(ObjectFor("d")->GetFrame().origin.x, loose.origin.x + 200, 12) << "the loose file moves along";
      EXPECT_NEAR(ObjectFor("d")->GetFrame().origin.y, loose.origin.y + 150, 12) << "the loose file moves along";
    }
    // Takes this case's window and desktop down before the next Open. It also clears the window,
    // so the Close in TearDown ends early after the last case.
    Close();
  }
}

TEST_F(ContainerObjects, ADocumentKeepsThePathsInOrderWithoutAFrameAndTheObjectsWhereTheyWere) {
  Files({"a", "b", "c"});
  Open();
  // Not in alphabetical order, so a document that sorted its paths, or a container rebuilt from
  // the folder's listing, would be noticed.
  TContainerObject *container = ContainerOf({"c", "a"});
  ASSERT_NE(container, nullptr);
  // The size and the colour both differ from the defaults of 16 and black, so values that were not
  // read back show up.
  container->SetIconSize(32);
  container->AdjustFrame();
  container->SetColor(NSColor::colorWithCalibratedRedGreenBlueAlpha(1, 0, 0, 0.5));
  const CGRect placedA = ObjectFor("a")->GetFrame();
  const std::string document = root + "/desktop.plist";
  CFStringRef documentPath = S(document)->cf();
  // Close drains the pool, which would free this autoreleased string while the path is still
  // needed to read the document.
  CFRetain(documentPath);
  ASSERT_EQ(desktop->SaveDocument(documentPath), 0);
  Close();
  // b was loose. Its file goes between saving and reading, so the document names something that no
  // longer exists, and the container must come back unharmed.
  fs::remove(folder + "/b");

  TDesktop *read = TDesktop::CreateWithDocument(documentPath, S(folder)->cf());
  ASSERT_NE(read, nullptr);
  // Open takes the desktop that was read instead of making one from the folder, and has it place
  // its objects.
  Open(read);
  // Exactly one: loading the folder after the document must not add a second container.
  ASSERT_EQ(Containers().size(), 1u);
  TContainerObject *back = Containers().front();
  EXPECT_EQ(PathNames(back), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(back->GetIconSize(), 32);
  ASSERT_NE(back->GetColor(), nullptr);
  EXPECT_NEAR(back->GetColor()->redComponent(), 1, 1e-3);
  EXPECT_NEAR(back->GetColor()->alphaComponent(), 0.5, 1e-3);
  back->AdjustFrame();
  EXPECT_TRUE(CGRectEqualToRect(ObjectFor("a")->GetFrame(), placedA)) << "the first fit after reading moves nothing";
  EXPECT_TRUE(CGRectContainsRect(back->GetFrame(), ObjectFor("a")->GetFrame()));
  // Balances the retain made before Close.
  CFRelease(documentPath);
}

}  // namespace containerobjecttest
