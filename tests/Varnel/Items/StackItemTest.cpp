// Stack items on a canvas whose host is a real view in a window (popovers
// stand beside it): drops of files and dock items, the order they land in,
// what a stack refuses, its picture, its archive in both versions, its
// viewer (missing files, the trash, paste, notes, "Remove From Stack") and
// its settings popover, and "Move to Stack" in a dock.

#include <functional>
#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PopoverDockFixture.h"
#include "Items/FileItemTestAccess.h"
#include "NSObjectWrapper.h"
#include "StdoutCapture.h"
#include "NSPasteboardUtilities.h"
#include "TArchiverUnit.h"
#include "RunLoopSteps.h"
#include "Popovers/TStackViewerController.h"
#include "TestFolder.h"
#include "Items/UNoteItem.h"
#include "Items/UStackItem.h"
#include "Windows/TTextEditorWindowController.h"
#include "GridViewTestAccess.h"

// A stack's archive version and picture, which its own code alone reads
// otherwise.
class TStackItemTestAccess {
 public:
  static int32_t GetVersion(const TStackItem *stack) { return stack->version_; }
  // Hands out the stack's own pointer without retaining it, so read it at once. It is null until a
  // first drawing has composed a picture, and null again after Update().
  static CGImageRef GetStackImage(const TStackItem *stack) { return stack->stackImage_; }
};

// The settings popover's controls, which its own code alone uses otherwise.
class TStackInfoViewControllerTestAccess {
 public:
  using Info = TStackInfoViewController;
  // view() is called first for its effect: a view controller loads its view lazily, and the
  // controls read here come with it. Without that call a test could meet a null control in a
  // popover that has not shown yet. The accessors below do the same.
  static NSTextField *nameField(Info *i) { i->view(); return i->nameField_; }
  static NSPopUpButton *styleButton(Info *i) { i->view(); return i->styleButton_; }
  static NSPopUpButton *sortByButton(Info *i) { i->view(); return i->sortByButton_; }
  static NSPopUpButton *topItemButton(Info *i) { i->view(); return i->topItemButton_; }
};

namespace fs = std::filesystem;

namespace stackitemtest {

using InfoAccess = TStackInfoViewControllerTestAccess;

// The string is autoreleased, so a test that keeps it past the current pool has to retain it or
// hand it to something that does.
NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }
// A null string becomes "(nil)", so a failed comparison prints readably; building a std::string
// from a null pointer would be undefined.
std::string StackText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

// A file item that counts how often a stack picture draws it.
class CountedFileItem : public TFileItem {
  TOBJECT_CLASS(CountedFileItem, TFileItem)
 public:
  // One total for all items of the class, not a count for each item. It runs on from drawing to
  // drawing, so a test sets it to 0 just before the drawing it wants to measure.
  static int draws;
  // Counts, then draws as the base class does, so the composed picture is a real one and the count
  // is the only difference.
  void DrawStackImage(CGContextRef context, CGRect rect) override {
    ++draws;
    TFileItem::DrawStackImage(context, rect);
  }
};
int CountedFileItem::draws = 0;
TOBJECT_IMPLEMENT(CountedFileItem)

class StackItems : public popoverdock::PopoverDockTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it provides the dock that the stack is appended to.
    PopoverDockTest::SetUp();
    folder = testsupport::MakeScratchFolder("stacked");
    stack = TStackItem::Create();
    dock->AppendItem(stack);
    // The dock holds the stack from here on and the field `stack` is only a borrowed pointer. The
    // stack is the dock's first item, index 0, which is why tests that append more items expect
    // them from index 1.
    stack->Release();
    dock->Reposition();
  }
  void TearDown() override {
    // The viewer is closed while its stack and dock still exist, so before the base class takes
    // them down. The null test covers a set-up that ended before the stack was made.
    if (TStackViewerController *viewer = stack ? stack->GetViewer() : nullptr) viewer->close();
    PopoverDockTest::TearDown();
  }
  std::string Write(const std::string &name) {
    // The file's content is its own name, so it is never empty and differs from one file to the
    // next.
    testsupport::WriteFile(folder + "/" + name, name);
    return folder + "/" + name;
  }
  // A stacked file item for a new file of the scratch folder, on top.
  TFileItem *Stack(const std::string &name) {
    TFileItem *item = TFileItem::CreateWithPath(S(Write(name)));
    stack->AddItem(item);
    // The stack keeps the item, so the pointer returned is borrowed: it is good as long as the
    // stack, or a Retain() by the test, holds the item.
    item->Release();
    return item;
  }
  // Files "file 0000.txt" onwards stacked in that order, the first on top.
  void StackNumbered(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file %04d.txt", i);
      TFileItem *item = TFileItem::CreateWithPath(S(Write(name)));
      // Inserting at Count() puts the item below those already there, so "file 0000.txt" stays at
      // index 0. AddItem() puts an item on top and would leave the numbers in reverse.
      stack->InsertItem(item, stack->GetItems()->Count());
      item->Release();
    }
  }
  // Reads the stack from the top down, index 0 first. An entry that is not a file item shows as
  // "?", so it breaks a comparison instead of being passed over.
  static std::vector<std::string> Names(TStackItem *stack) {
    std::vector<std::string> names;
    for (void *value : *stack->GetItems()) {
      // The array stores plain pointers and dynamic_cast cannot start from void *, so the value is
      // taken as a TObject first.
      auto *file = dynamic_cast<TFileItem *>(static_cast<TObject *>(value));
      names.push_back(file ? StackText(file->GetPath()->lastPathComponent()) : "?");
    }
    return names;
  }
  static NSPasteboardItem *FileEntry(const std::string &path) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    // A file drag carries the URL's absolute text under the file URL type, not a bare path; a name
    // with spaces is therefore percent-encoded here and decoded by the reader.
    item->setStringForType(NSURL::fileURLWithPath(S(path))->absoluteString(), NSString::fromCF(kUTTypeFileURL));
    return item;
  }
  // An entry for a dragged dock item: it has a token for the live object and no file URL, so the
  // stack must recognise the item by the dock item flavor alone. The item has to stay alive while
  // the board is in use.
  static NSPasteboardItem *TokenEntry(TDockItem *dockItem) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    item->setDataForType(NSPasteboardItemCommonTypes::tokenForObject(dockItem), UDockItem::DragFlavorDockItem());
    return item;
  }
  static NSPasteboard *Board(std::vector<NSPasteboardItem *> entries, NSPasteboard *board = nullptr) {
    // Without a board given, each call takes a fresh one with a unique name, so cases cannot see
    // one another's entries. Tests of code that reads the drag or general pasteboard pass that one
    // in.
    if (!board) board = NSPasteboard::pasteboardWithUniqueName();
    NSMutableArray *items = NSMutableArray::array();
    for (NSPasteboardItem *entry : entries) items->addObject(entry);
    // Clearing has to come before writing: it drops the former contents and makes this process the
    // board's owner, without which writeObjects would not replace what was there.
    board->clearContents();
    board->writeObjects(items);
    return board;
  }
  TStackViewerController *OpenViewer() {
    {
      NSAutoreleasePool turn;  // what showing autoreleased goes now
      EXPECT_TRUE(stack->HandleOpen());
      // It shows once it has listed the stack (on a worker).
      TStackViewerController *viewer = stack->GetViewer();
      // With no viewer there is nothing to wait for; the null goes back to the caller, whose own
      // assertion reports it.
      if (viewer) {
        EXPECT_TRUE(testsupport::ServeMainThreadUntil([viewer] { return !viewer->isListing(); }));
      }
    }
    Pass();
    // Asked of the stack again rather than kept from above, because a viewer that closed during
    // the turn is no longer the stack's and comes back as null.
    return stack->GetViewer();
  }
  // The viewer's cells, listed anew first when a listing is under way.
  static std::vector<TFileGridCell *> Cells(TStackViewerController *viewer) {
    // A change to the stack may start a listing on a worker, and cells read before it ends would
    // be the former ones. Waiting here lets a test change the stack and compare the cells right
    // after.
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([viewer] { return !viewer->isListing(); }));
    std::vector<TFileGridCell *> cells;
    TFileGridView *grid = viewer->gridView();
    // Goes by position instead of through cellArray(), which holds just the cells made so far.
    // Positions past the visible part count too, so the result covers the whole listing.
    for (CFIndex i = 0; i < grid->cellCount(); ++i)
      if (auto *cell = dynamic_cast<TFileGridCell *>(TGridViewTestAccess::CellAtPosition(grid, i))) cells.push_back(cell);
    return cells;
  }
  static std::vector<std::string> CellNames(TStackViewerController *viewer) {
    std::vector<std::string> names;
    for (TFileGridCell *cell : Cells(viewer)) names.push_back(StackText(cell->GetPath()->lastPathComponent()));
    return names;
  }

  std::string folder;
  TStackItem *stack = nullptr;
};

// ---- Drops ------------------------------------------------------------------------------------------------

TEST_F(StackItems, DroppedFilesAreSortedByNameWithTheLastDroppedOnTop) {
  Stack("m");
  // Dropped as c, a, b onto m. The last one, b, goes on top, the other two follow by name as a, c,
  // and m stays below them: b, a, c, m.
  NSPasteboard *board = Board({FileEntry(Write("c")), FileEntry(Write("a")), FileEntry(Write("b"))});
  ASSERT_TRUE(stack->HandleAcceptDrag(board));
  ASSERT_TRUE(stack->HandleReceiveDrag(board));
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"b", "a", "c", "m"}));
  EXPECT_EQ(StackText(stack->GetTopItemPath()), folder + "/b");
  // The one item counted is the stack that the set-up appended.
  EXPECT_EQ(dock->GetItems()->Count(), 1) << "the dock made no items of its own";
}

TEST_F(StackItems, ADockItemDroppedOnTheStackMovesIntoIt) {
  // The item starts as an ordinary item of the dock, beside the stack. The drop has to do both
  // halves of a move: put it into the stack and take it out of the dock.
  auto *item = dynamic_cast<TFileItem *>(TDock::ItemWithPath(S(Write("moved"))->cf(), false));
  dock->AppendItem(item);
  dock->Reposition();
  NSPasteboard *board = Board({TokenEntry(item)});
  ASSERT_TRUE(stack->HandleAcceptDrag(board));
  ASSERT_TRUE(stack->HandleReceiveDrag(board));
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"moved"}));
  // FindItemIndex() gives -1 for an item the dock does not hold.
  EXPECT_EQ(dock->FindItemIndex(item), -1) << "it left the dock";
  EXPECT_TRUE(fs::exists(folder + "/moved")) << "its file stays";
}

TEST_F(StackItems, DragsWithAStackOrAnItemOfNoFileAreRefusedAsAWhole) {
  TStackItem *other = TStackItem::Create();
  dock->AppendItem(other);
  other->Release();
  // Made through its registered class name and used as a plain TDockItem, which is all the drag
  // entry needs. FindClass() finds the class at run time, and the assertion below catches an
  // object of another kind.
  TDockItem *separator = dynamic_cast<TDockItem *>(TObjectUnit::FindClass(ShortString("TSeparatorItem"))->Create());
  ASSERT_NE(separator, nullptr);
  dock->AppendItem(separator);
  separator->Release();
  dock->Reposition();
  // One unacceptable entry refuses the whole drag, even beside a good file, as the third case
  // shows. The last case guards against a stack being put into itself.
  const struct {
    const char *what;
    std::vector<NSPasteboardItem *> entries;
    bool accepted;
  } cases[] = {
      {"a file", {FileEntry(Write("file"))}, true},
      {"a stack", {TokenEntry(other)}, false},
      {"a file and a stack", {FileEntry(Write("with")), TokenEntry(other)}, false},
      {"a separator", {TokenEntry(separator)}, false},
      {"the stack itself", {TokenEntry(stack)}, false},
  };
  // The accepted case is asked about but not dropped, so the stack is still empty when the refused
  // ones are tried.
  for (const auto &c : cases) {
    NSPasteboard *board = Board(c.entries);
    EXPECT_EQ(stack->HandleAcceptDrag(board), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_FALSE(stack->HandleReceiveDrag(board) && stack->GetItems()->Count() > 1) << c.what;
    }
  }
  // The fixture's stack is item 0, so the other stack and the separator are still at 1 and 2,
  // where they were appended.
  EXPECT_EQ(dock->FindItemIndex(other), 1) << "the other stack stays in the dock";
  EXPECT_EQ(dock->FindItemIndex(separator), 2);
}

// ---- Picture ----------------------------------------------------------------------------------------------

TEST_F(StackItems, APictureOfTwelveItemsDrawsNine) {
  // Twelve is more than the nine items a picture has room for, so a drawing that went through the
  // whole stack would show as 12 in the count.
  for (int i = 0; i < 12; ++i) {
    // Allocated and initialized in two steps, since CreateWithPath() would make a plain TFileItem.
    // The path is set before Initialize(), which can then rely on it.
    auto *item = CountedFileItem::Allocate();
    item->SetPath(S(Write("f" + std::to_string(i))));
    item->Initialize();
    stack->AddItem(item);
    item->Release();
  }
  for (int style : {0, 1, 2}) {
    stack->SetStyle(style);
    // Update() drops the picture composed for the former style. The counter is reset after it, so
    // the count below belongs to this one drawing.
    stack->Update();
    CountedFileItem::draws = 0;
    CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(64, 64));
    stack->DrawStack(context, CGRectMake(0, 0, 64, 64));
    CGContextRelease(context);
    if (style == 2)
      EXPECT_EQ(CountedFileItem::draws, 9) << "the grid";
    else
      EXPECT_LE(CountedFileItem::draws, 9) << "style " << style;
    EXPECT_GT(CountedFileItem::draws, 0) << "style " << style;
    ASSERT_NE(TStackItemTestAccess::GetStackImage(stack), nullptr);
    // 4 * 32 = 128 pixels, although the context is 64 wide: the size of the picture comes from the
    // item size and not from where it is drawn. That leaves detail for magnification.
    EXPECT_EQ(CGImageGetWidth(TStackItemTestAccess::GetStackImage(stack)), 4u * 32)
        << "composed at four times the item size";
  }
  EXPECT_TRUE(stack->AllowMagnification());
  // Drawn again, the picture is reused.
  CountedFileItem::draws = 0;
  // No Update() comes before this drawing, so the picture of the last style is still held and not
  // one item is asked to draw: the count stays at 0.
  CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(64, 64));
  stack->DrawStack(context, CGRectMake(0, 0, 64, 64));
  CGContextRelease(context);
  EXPECT_EQ(CountedFileItem::draws, 0);
}

TEST_F(StackItems, AnEmptyStackDrawsTheDashedPlaceholderAndDoesNotMagnify) {
  // Without items no picture is made; the placeholder darkens the middle.
  CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(32, 32));
  stack->DrawStack(context, CGRectMake(0, 0, 32, 32));
  const auto *pixels = static_cast<const uint8_t *>(CGBitmapContextGetData(context));
  // The stride is asked for instead of taken as 32 * 4, since a bitmap's rows may be padded.
  const size_t row = CGBitmapContextGetBytesPerRow(context);
  // Row 16, column 16 of a 32 by 32 bitmap with four bytes to a pixel; byte 3 of the pixel is its
  // alpha.
  const uint8_t *middle = pixels + 16 * row + 16 * 4;
  // 0.4 * 255 = 102, with a margin of 3 for rounding and blending.
  EXPECT_NEAR(middle[3], 102, 3) << "black at 0.4";
  CGContextRelease(context);
  EXPECT_EQ(TStackItemTestAccess::GetStackImage(stack), nullptr);
  EXPECT_FALSE(stack->AllowMagnification());
}

// ---- Archive ----------------------------------------------------------------------------------------------

TEST_F(StackItems, ArchivesOfEitherVersionLoadAndSaveAsVersionOne) {
  const std::string a = Write("a"), b = Write("b");
  // In the version 0 form "items" is an array of plain paths, top item first. The version 1 form
  // saved further down holds a dictionary of archived objects instead.
  CFStringRef paths[] = {S(a)->cf(), S(b)->cf()};
  // The type callbacks make the array retain its strings, so it does not depend on the
  // autoreleased ones from S().
  CFArrayRef array = CFArrayCreate(nullptr, reinterpret_cast<const void **>(paths), 2, &kCFTypeArrayCallBacks);
  TArchiver *old = TArchiver::Create();
  old->SetStringValue("system.class", ShortString("TStackItem"));
  old->SetIntegerValue("version", 0);
  old->SetValue("items", array);
  old->SetValue("name", CFSTR("Old"));
  old->SetIntegerValue("style", 2);
  CFRelease(array);
  auto *loaded = dynamic_cast<TStackItem *>(TObjectUnit::AllocateFromArchive(old, static_cast<void *>(nullptr)));
  old->Release();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Names(loaded), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(StackText(loaded->GetName()), "Old");
  EXPECT_EQ(loaded->GetStyle(), 2);
  // Loading brings the stack up to version 1 at once, so the saving below writes the new form and
  // no stack lives on as version 0.
  EXPECT_EQ(TStackItemTestAccess::GetVersion(loaded), 1);

  TArchiver *saved = loaded->CopyArchive();
  // The stack goes before its archive is read, so the archive has to stand on its own data.
  loaded->Release();
  EXPECT_EQ(saved->GetIntegerValue("version"), 1);
  CFTypeRef items = saved->GetValue("items");
  EXPECT_TRUE(items && CFGetTypeID(items) == CFDictionaryGetTypeID()) << "the items as archived objects";
  // This time the dock is passed as context, unlike the null above. It is meant for the stack
  // itself: the items inside must not take it as their dock, or they would act as dock items while
  // they are stacked.
  auto *again = dynamic_cast<TStackItem *>(TObjectUnit::AllocateFromArchive(saved, static_cast<void *>(dock)));
  saved->Release();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Names(again), (std::vector<std::string>{"a", "b"}));
  for (void *value : *again->GetItems())
    EXPECT_EQ(static_cast<TDockItem *>(value)->GetDock(), nullptr) << "stacked items stay out of the dock";
  // Loaded with the dock as its context, the stack is taken out of the dock's views before the
  // test gives up its own reference.
  dock->RemoveView(again);
  again->Release();

  // Version 2 is higher than the version a stack saves, and version 1 lacks its "items" here. Both
  // must load as an empty stack rather than fail or give null.
  for (int version : {2, 1}) {
    TArchiver *odd = TArchiver::Create();
    odd->SetStringValue("system.class", ShortString("TStackItem"));
    odd->SetIntegerValue("version", version);
    auto *empty = dynamic_cast<TStackItem *>(TObjectUnit::AllocateFromArchive(odd, static_cast<void *>(nullptr)));
    odd->Release();
    ASSERT_NE(empty, nullptr) << version;
    EXPECT_EQ(empty->GetItems()->Count(), 0) << "version " << version << " without items";
    empty->Release();
  }
}

TEST_F(StackItems, ANewStackIsAnUntitledNestedStackWithItsUpdateCallableByName) {
  EXPECT_EQ(StackText(stack->GetName()), "Untitled");
  EXPECT_EQ(stack->GetStyle(), 1);
  EXPECT_EQ(TStackItemTestAccess::GetVersion(stack), 1);
  // The tag follows the stack's name.
  EXPECT_EQ(stack->GetTagString(), "Untitled");
  EXPECT_EQ(stack->GetDragOperation(), 1u);
  Stack("x");
  CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(32, 32));
  stack->DrawStack(context, CGRectMake(0, 0, 32, 32));
  CGContextRelease(context);
  ASSERT_NE(TStackItemTestAccess::GetStackImage(stack), nullptr);
  // The picture is made first so that its loss shows the method really ran. The call goes through
  // the class's method table by name, which would break if Update were no longer registered.
  stack->InvokeMethod(ShortString("Update"));
  EXPECT_EQ(TStackItemTestAccess::GetStackImage(stack), nullptr) << "the picture is made again";
}

// ---- Order -------------------------------------------------------------------------------------------------

TEST_F(StackItems, SortingGoesByNameAndTheTopItemIsFoundByItsFile) {
  // AddItem() puts each file on top, so the stack reads c, a, b before it is sorted.
  Stack("b");
  Stack("a");
  Stack("c");
  stack->SortItems();
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"a", "b", "c"}));
  // The text "/./c" differs from the item's path but leads to the same file, so the match goes by
  // file. The item found moves to the front and the others keep their order: a, b, c becomes c, a,
  // b.
  stack->SetTopItemPath(S(folder + "/./c"));
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"c", "a", "b"})) << "the same file by another path";
  // A path that matches no item leaves the order alone.
  stack->SetTopItemPath(S(folder + "/none"));
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"c", "a", "b"}));
}

// The snapshot a viewer lists from follows the stack through each change, and
// one already taken stays as it was.
TEST_F(StackItems, TheSnapshotFollowsTheStackAndOneTakenStaysAsItWas) {
  // Checks a snapshot against the stack as it is now. Items and paths run in parallel: the path at
  // an index belongs to the item at that index, and an entry that is no file has an empty path to
  // keep the two in step.
  auto matches = [&](const TStackSnapshot &snapshot) {
    std::vector<std::string> names, paths;
    for (size_t i = 0; i < snapshot.Items().size(); ++i) {
      TFileItem *item = snapshot.Items()[i];
      names.push_back(item ? StackText(item->GetPath()->lastPathComponent()) : "?");
      paths.push_back(item ? item->GetPath()->fileSystemRepresentation() : "");
    }
    EXPECT_EQ(names, Names(stack));
    EXPECT_EQ(*snapshot.Paths(), paths);
  };
  Stack("b");
  Stack("a");
  TFileItem *c = Stack("c");
  const std::shared_ptr<const TStackSnapshot> taken = stack->GetSnapshot();
  // The same pointer, not just an equal list: a snapshot is kept and handed out again until the
  // stack changes.
  EXPECT_EQ(stack->GetSnapshot(), taken) << "no change, nothing made";
  // A copy of the strings, since comparing the snapshot with itself at the end would prove
  // nothing.
  const std::vector<std::string> takenPaths = *taken->Paths();
  // The "removed" step makes the stack let go of c. The test's own reference keeps the pointer
  // valid for the comparison at the end, whoever else still holds it.
  c->Retain();
  // The steps build on one another, so their order matters. From c, a, b: d goes on top, e goes in
  // at index 2, b is brought to the front, c is removed, then whatever is at index 1 goes as
  // missing, which by then is d, and sorting b, e, a gives a, b, e.
  struct Step {
    const char *what;
    std::function<void()> change;
    std::vector<std::string> names;
  } steps[] = {
      {"added on top", [&] { Stack("d"); }, {"d", "c", "a", "b"}},
      {"inserted below",
       [&] {
         TFileItem *e = TFileItem::CreateWithPath(S(Write("e")));
         stack->InsertItem(e, 2);
         e->Release();
       },
       {"d", "c", "e", "a", "b"}},
      {"top chosen", [&] { stack->SetTopItemPath(S(folder + "/b")); }, {"b", "d", "c", "e", "a"}},
      {"removed", [&] { stack->RemoveItem(c); }, {"b", "d", "e", "a"}},
      {"gone", [&] { stack->RemoveGoneItems({static_cast<TFileItem *>(stack->GetItems()->GetObjectValue(1))}); },
       {"b", "e", "a"}},
      {"sorted", [&] { stack->SortItems(); }, {"a", "b", "e"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    // Drained after each step, so objects that a change autoreleased are gone before the next step
    // and cannot hide a missing reference.
    NSAutoreleasePool pool;
    step.change();
    EXPECT_EQ(Names(stack), step.names);
    matches(*stack->GetSnapshot());
  }
  EXPECT_EQ(*taken->Paths(), takenPaths) << "the one taken first is as it was";
  ASSERT_EQ(taken->Items().size(), 3u);
  // c left the stack several steps ago, yet it is still first here: the snapshot keeps its own
  // list instead of looking into the stack.
  EXPECT_EQ(taken->Items()[0], c) << "and holds its items";
  c->Release();
}

// ---- The viewer --------------------------------------------------------------------------------------------

TEST_F(StackItems, TheViewerListsTheStackAndDropsFilesThatAreGone) {
  Stack("kept");
  Stack("gone");
  // The file goes while its item stays stacked, on top. Only opening the viewer brings this to
  // light, and the listing then takes the item out of the stack itself, not just out of the grid.
  fs::remove(folder + "/gone");
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isShown());
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(CellNames(viewer), (std::vector<std::string>{"kept"}));
  // A stack has no directory of its own, so its name stands in that place, and there is no history
  // to go back through.
  EXPECT_EQ(StackText(viewer->currentDirectory()), "Untitled");
  EXPECT_FALSE(viewer->isHistoryAvailable());
  stack->HandleOpen();
  EXPECT_EQ(stack->GetViewer(), viewer) << "one viewer at a time";
}

// A stack of many files: the viewer makes the cells of its first screen,
// not one per item, and its window stays within the screen (the grid scrolls).
TEST_F(StackItems, AViewerOverManyItemsMakesItsFirstScreenAndKeepsToTheScreen) {
  const int count = 600;
  StackNumbered(count);
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  TFileGridView *grid = viewer->gridView();
  // What shows is made when asked for (as the first drawing asks).
  TObjectArray *visible = TGridViewTestAccess::VisibleCells(grid);
  ASSERT_NE(visible, nullptr);
  EXPECT_GT(visible->Count(), 0);
  visible->Release();
  // cellCount() is the number of positions, 600, while cellArray() holds the cells made so far,
  // which must be fewer than 300. A cell made for each item would put 600 into both.
  EXPECT_EQ(grid->cellCount(), count);
  EXPECT_GT(grid->cellArray()->Count(), 0);
  EXPECT_LT(grid->cellArray()->Count(), count / 2) << "only the cells that show are made";
  NSWindow *window = viewer->popover()->popoverWindow();
  ASSERT_NE(window, nullptr);
  // The grid's full height must not reach the window: the popover is held to the screen and the
  // rest is scrolled to.
  EXPECT_LE(window->frame().size.height, NSScreen::mainScreen()->frame().size.height);
}

// A stack longer than the viewer's first screen with a file gone past it: the
// first screen shows, then the whole, which drops the gone file.
TEST_F(StackItems, AFileGonePastTheViewersFirstScreenLeavesWithTheWholeListing) {
  const int count = 700;
  StackNumbered(count);
  // Second to last of 700, so the first part of the listing cannot come across it.
  fs::remove(folder + "/file 0698.txt");
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(stack->GetItems()->Count(), count - 1);
  TFileGridView *grid = viewer->gridView();
  EXPECT_EQ(grid->cellCount(), count - 1);
  // With 699 files left the last position is 698, which is count - 2. The file after the missing
  // one has moved up into it, so "file 0699.txt" is found there and no gap is left.
  auto *last = dynamic_cast<TFileGridCell *>(TGridViewTestAccess::CellAtPosition(grid, count - 2));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(StackText(last->GetPath()->lastPathComponent()), "file 0699.txt");
  EXPECT_EQ(stack->GetSnapshot()->Items().size(), size_t(count - 1));
}

// A stack of thousands asks for no thumbnail when it is made: those of the
// items its picture draws are asked for at that drawing, and the picture is
// composed again when they arrive.
TEST_F(StackItems, AStackOfThousandsAsksForThumbnailsOnlyForWhatItsPictureDraws) {
  constexpr int kItems = 3000, kPictures = 12;
  int threads = 0;
  // Each entry of /proc/self/task is one thread of this process, so the difference between two
  // counts shows the threads that stacking started.
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/task")) ++threads;
  // While previews are held, requests wait instead of being worked off, so nothing asked for
  // during the stacking can slip by unnoticed.
  TFileItemTestAccess::HoldPreviews(true);
  // The counter is shared by the whole process and may not start at 0, so the test works with
  // differences from this value.
  const uint64_t started = TFileItemTestAccess::PreviewsStarted();
  std::vector<TFileItem *> items;
  for (int i = 0; i < kItems; ++i) {
    // The last ones stacked lie on top, where the picture draws them.
    char name[32];
    std::snprintf(name, sizeof name, "file %04d.png", i);
    // Items 2988 to 2999 are real pictures and the others are text files. Twelve is more than the
    // nine a picture draws, so whatever gets drawn has a thumbnail to ask for.
    if (i >= kItems - kPictures) {
      QImage image(64, 64, QImage::Format_RGB32);
      image.fill(Qt::red);
      ASSERT_TRUE(image.save(QString::fromStdString(folder + "/" + name), "png"));
      TFileItem *item = TFileItem::CreateWithPath(S(folder + "/" + name));
      stack->AddItem(item);
      item->Release();
      items.push_back(item);
    } else {
      items.push_back(Stack(std::string(name) + ".txt"));
    }
  }
  int now = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/task")) ++now;
  // The margin of 6 leaves room for a few shared workers; one thread per item would add about
  // 3000.
  EXPECT_LE(now, threads + 6) << "no thread per item";
  EXPECT_TRUE(TFileItemTestAccess::PreviewWaitsForDrawing(items.front()));
  EXPECT_TRUE(TFileItemTestAccess::PreviewWaitsForDrawing(items.back()));
  // Letting the workers go before looking at the counter matters: a request made while stacking
  // would start now and raise it. An unchanged count means that none was waiting.
  TFileItemTestAccess::HoldPreviews(false);
  ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(60));
  EXPECT_EQ(TFileItemTestAccess::PreviewsStarted(), started) << "nothing asked for before a drawing";

  // Makes sure that the next drawing composes the picture anew, as composing is what asks for the
  // thumbnails.
  stack->Update();
  CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(64, 64));
  stack->DrawStack(context, CGRectMake(0, 0, 64, 64));
  ASSERT_NE(TStackItemTestAccess::GetStackImage(stack), nullptr);
  ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(60));
  const uint64_t made = TFileItemTestAccess::PreviewsStarted() - started;
  EXPECT_GT(made, 0u);
  EXPECT_LE(made, 9u) << "only the items the picture draws";
  EXPECT_FALSE(TFileItemTestAccess::PreviewWaitsForDrawing(items.back())) << "on top, drawn";
  EXPECT_TRUE(TFileItemTestAccess::PreviewWaitsForDrawing(items.front())) << "at the bottom, not drawn";
  // A finished preview reaches its item on the main thread, so this thread has to serve its run
  // loop. Waiting for the workers alone would not be enough.
  ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return items.back()->HasPreview(); }));
  // The arrival has dropped the picture composed with icons; the drawing below makes the one with
  // thumbnails.
  EXPECT_EQ(TStackItemTestAccess::GetStackImage(stack), nullptr) << "the picture is composed again";
  stack->DrawStack(context, CGRectMake(0, 0, 64, 64));
  EXPECT_NE(TStackItemTestAccess::GetStackImage(stack), nullptr);
  CGContextRelease(context);
}

// ---- Scrolling a viewer through thousands ------------------------------------------------------------

class StackViewerScrolling : public StackItems {
 protected:
  static constexpr int kItems = 1000;
  void SetUp() override {
    StackItems::SetUp();
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Has to be the name that the loop builds for i = 0, as the other files are copied from it.
    const std::string first = folder + "/picture 0000.png";
    ASSERT_TRUE(image.save(QString::fromStdString(first), "png"));
    for (int i = 0; i < kItems; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/picture %04d.png", i);
      // Number 0 is left out because copying a file onto itself is an error.
      if (i > 0) fs::copy_file(first, folder + name);
      TFileItem *item = TFileItem::CreateWithPath(S(folder + name));
      stack->AddItem(item);
      item->Release();
      // Kept in the order of stacking, so items[0] lies at the bottom of the stack and the last
      // one on top. The pointers are borrowed from the stack.
      items.push_back(item);
    }
  }
  // Draws what shows of the grid, a turn at a time as its window does,
  // until every cell that shows has its facts and has been drawn.
  static void DrawShown(TFileGridView *grid) {
    const CGRect shown = grid->documentVisibleRect();
    // The array is the caller's and is let go at once; the cells stay with the grid. Without this
    // call ShownCells() could miss cells that were not made yet.
    TGridViewTestAccess::VisibleCells(grid)->Release();  // all made
    CGContextRef context = CGUtilities::CGBitmapContextCreate(CGSizeMake(shown.size.width, shown.size.height));
    // Moves the visible part of the grid to the corner of a context that is just as large as that
    // part.
    CGContextTranslateCTM(context, -shown.origin.x, -shown.origin.y);
    // One drawing is not enough: a cell gets its facts from elsewhere and wants to be drawn again
    // once they are there. Each turn draws anew, then lets the main thread deliver, until the
    // cells in view are settled.
    EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] {
      CGUtilities::NSGraphicsContextOpenCGContext(true, context);
      grid->drawRect(shown);
      CGUtilities::NSGraphicsContextCloseCGContext(context);
      for (TFileStackCell *cell : ShownCells(grid))
        if (!cell->HasFacts() || cell->GetNeedsDisplay()) return false;
      return true;
    }));
    CGContextRelease(context);
  }
  static std::vector<TFileStackCell *> ShownCells(TFileGridView *grid) {
    std::vector<TFileStackCell *> shown;
    const CGRect visible = grid->documentVisibleRect();
    // The array also keeps cells scrolled out of view, so being in it says nothing about showing;
    // the frame decides. A cell cut by the edge of the view counts as showing.
    for (void *value : *grid->cellArray())
      if (auto *cell = dynamic_cast<TFileStackCell *>(static_cast<TGridCell *>(value)))
        if (CGRectIntersectsRect(cell->GetFrame(), visible)) shown.push_back(cell);
    return shown;
  }
  // Scrolls from the top to the bottom a screenful at a time, drawing each
  // (then calling between on each).
  static void ScrollThrough(TFileGridView *grid, const std::function<void()> &between = nullptr) {
    NSClipView *clip = grid->enclosingClipView();
    ASSERT_NE(clip, nullptr);
    for (;;) {
      // Drawn before the test for the bottom, so the last screen is drawn as well, and a grid that
      // fits its view is drawn once.
      DrawShown(grid);
      if (between) between();
      const CGRect shown = grid->documentVisibleRect();
      // The furthest the view can scroll. With a grid 1000 high and a view of 300 it is 700, and
      // the stops are 0, 300, 600 and 700, the last step being cut short by std::min.
      const CGFloat bottom = grid->frame().size.height - shown.size.height;
      if (shown.origin.y >= bottom) break;
      clip->scrollToPoint(NSMakePoint(0, std::min(bottom, shown.origin.y + shown.size.height)));
    }
  }
  // Also true when no cell shows, so it says something only where there are cells in view.
  static bool AllShownHavePreviews(TFileGridView *grid) {
    for (TFileStackCell *cell : ShownCells(grid))
      if (!cell->GetItem()->HasPreview()) return false;
    return true;
  }

  std::vector<TFileItem *> items;
};

// With the workers busy, a viewer scrolled from top to bottom leaves only
// the requests of the cells that still show: those of the cells it went
// by are given up unmade, and asked again once such a cell shows again.
TEST_F(StackViewerScrolling, OnlyTheCellsThatShowGetTheirThumbnailsMade) {
  // Held before the viewer opens, so each request made on the way down is still waiting when its
  // cell leaves the view and can be given up.
  TFileItemTestAccess::HoldPreviews(true);
  const uint64_t started = TFileItemTestAccess::PreviewsStarted();
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  TFileGridView *grid = viewer->gridView();
  // Without many screens the cells on the last one would be most of the stack, and the count of
  // previews made would tell little.
  ASSERT_GT(grid->frame().size.height, 10 * grid->documentVisibleRect().size.height) << "many screens to go through";
  int drawnOnTheWay = 0;
  // Cells that are cut by the edge of a screen are counted on both, so this is a rough total and
  // is compared only with a lower bound.
  ScrollThrough(grid, [&] { drawnOnTheWay += int(ShownCells(grid).size()); });
  const std::vector<TFileStackCell *> last = ShownCells(grid);
  ASSERT_FALSE(last.empty());
  ASSERT_GT(drawnOnTheWay, kItems / 2);

  // Now the requests still waiting are worked off. Those given up on the way are no longer among
  // them, so the count made stays near one screenful.
  TFileItemTestAccess::HoldPreviews(false);
  ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(60));
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return AllShownHavePreviews(grid); }))
      << "the last screen shows previews";
  const uint64_t made = TFileItemTestAccess::PreviewsStarted() - started;
  EXPECT_GE(made, last.size());
  // The stack's own picture in the dock may ask for its few top items.
  EXPECT_LE(made, last.size() + 9) << "of " << drawnOnTheWay << " cells drawn on the way";

  // A cell gone by shows its icon; back in view, it asks again.
  TFileItem *middle = items[kItems / 2];
  EXPECT_FALSE(middle->HasPreview());
  EXPECT_TRUE(TFileItemTestAccess::PreviewWaitsForDrawing(middle));
  TGridCell *cell = nullptr;
  NSClipView *clip = grid->enclosingClipView();
  // Goes down from the top a screen at a time. The loop ends as soon as the cell is found, with
  // the view still on its screen, which the drawing below depends on.
  for (CGFloat y = 0; !cell && y < grid->frame().size.height; y += grid->documentVisibleRect().size.height) {
    clip->scrollToPoint(NSMakePoint(0, y));
    for (TFileStackCell *shown : ShownCells(grid))
      if (shown->GetItem() == middle) cell = shown;
  }
  ASSERT_NE(cell, nullptr);
  DrawShown(grid);
  ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(60));
  EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return middle->HasPreview(); }));
}

// Scrolling slowly enough for every preview to come, the thumbnails of the
// cells gone by are let go beyond a bound (each asked again when drawn
// again); those of the cells that show and those the stack's own picture
// draws stay.
TEST_F(StackViewerScrolling, ThumbnailsOfCellsGoneByAreKeptOnlyUpToABound) {
  // The picture is drawn before the viewer opens. The items that no longer wait for a drawing are
  // then those the picture asked for; once the viewer had drawn its cells, the two could not be
  // told apart.
  stack->Update();
  CGContextRef picture = CGUtilities::CGBitmapContextCreate(CGSizeMake(64, 64));
  stack->DrawStack(picture, CGRectMake(0, 0, 64, 64));
  CGContextRelease(picture);
  std::vector<TFileItem *> onPicture;
  for (TFileItem *item : items)
    if (!TFileItemTestAccess::PreviewWaitsForDrawing(item)) onPicture.push_back(item);
  ASSERT_FALSE(onPicture.empty());

  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  TFileGridView *grid = viewer->gridView();
  // Waiting on each screen until its previews have come keeps their requests from being given up,
  // so what is let go here are finished thumbnails. The assertions leave only this function and
  // not the scrolling.
  ScrollThrough(grid, [&] {
    ASSERT_TRUE(TFileItemTestAccess::WaitForPreviews(60));
    ASSERT_TRUE(testsupport::ServeMainThreadUntil([&] { return AllShownHavePreviews(grid); }));
  });
  const int holding = int(std::count_if(items.begin(), items.end(), [](TFileItem *i) { return i->HasPreview(); }));
  // 384 is the bound for cells gone by; those in view and those on the picture come on top of it.
  // With 40 cells in view and 9 on the picture, at most 433 of the 1000 may hold a thumbnail.
  EXPECT_LE(holding, 384 + int(ShownCells(grid).size()) + int(onPicture.size())) << "of " << kItems;
  EXPECT_TRUE(AllShownHavePreviews(grid));
  for (TFileItem *item : onPicture) EXPECT_TRUE(item->HasPreview()) << "the dock's picture keeps its own";
  // About 500 cells came after this one, more than the bound, so its thumbnail has been let go and
  // the next drawing will ask for it again.
  EXPECT_FALSE(items[kItems / 2]->HasPreview());
  EXPECT_TRUE(TFileItemTestAccess::PreviewWaitsForDrawing(items[kItems / 2]));
}

TEST_F(StackItems, AnEmptyStackBeepsAndOpensNothing) {
  // The click counts as handled even though there is nothing to show.
  EXPECT_TRUE(stack->HandleOpen());
  EXPECT_EQ(stack->GetViewer(), nullptr);
}

TEST_F(StackItems, FilesDraggedToTheTrashLeaveTheStackAndTheLastClosesTheViewer) {
  Stack("one");
  Stack("two");
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  // The end of a drag reports just the operation; what was dragged is read from the drag
  // pasteboard, so the test has to fill that one.
  NSPasteboard *drag = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  Board({FileEntry(folder + "/two")}, drag);
  viewer->gridViewDraggingSessionEndedOperation(viewer->gridView(), NSDragOperationCopy);
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"two", "one"})) << "a copy takes nothing out";
  // The file is not deleted here: the stack goes by the operation and by the path on the board.
  // The same board with a copy, just before, changed nothing.
  viewer->gridViewDraggingSessionEndedOperation(viewer->gridView(), NSDragOperationDelete);
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"one"}));
  EXPECT_EQ(CellNames(viewer), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(viewer->isShown());
  Board({FileEntry(folder + "/one")}, drag);
  {
    NSAutoreleasePool turn;  // the closed viewer goes with it
    viewer->gridViewDraggingSessionEndedOperation(viewer->gridView(), NSDragOperationDelete);
  }
  Pass();
  EXPECT_EQ(stack->GetItems()->Count(), 0);
  EXPECT_EQ(stack->GetViewer(), nullptr) << "the viewer closed and went";
}

TEST_F(StackItems, APastedFileStaysWhereItWasAndGoesOnTop) {
  Stack("old");
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  const std::string pasted = Write("pasted");
  // paste() takes its files from the general pasteboard, so a board with a name of its own would
  // not reach it.
  Board({FileEntry(pasted)}, NSPasteboard::generalPasteboard());
  viewer->paste(nullptr);
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"pasted", "old"}));
  EXPECT_EQ(StackText(stack->GetTopItemPath()), pasted);
  EXPECT_TRUE(fs::exists(pasted)) << "nothing moved";
  EXPECT_EQ(CellNames(viewer).size(), 2u);
}

TEST_F(StackItems, RemoveFromStackClosesOnTheLastItemAndStaysOtherwise) {
  TFileItem *first = Stack("first");
  TFileItem *second = Stack("second");
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  // Looks the cell up anew on each call, because removing an item lists the stack again and
  // earlier cell pointers may no longer hold. Gives null when no cell belongs to the item.
  auto menuFor = [&](TFileItem *item) {
    for (TFileGridCell *value : Cells(viewer)) {
      auto *cell = dynamic_cast<TFileStackCell *>(value);
      if (cell && cell->GetItem() == item) return cell->GetContextualMenu();
    }
    return static_cast<NSMenu *>(nullptr);
  };
  NSMenu *menu = menuFor(second);
  ASSERT_NE(menu, nullptr);
  // The stack's own command is the last one in the menu, so it is found from the end, whatever
  // comes before it.
  NSMenuItem *remove = menu->itemAtIndex(menu->numberOfItems() - 1);
  EXPECT_EQ(StackText(remove->title()), "Remove From Stack");
  remove->performAction();
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"first"}));
  EXPECT_TRUE(viewer->isShown());
  EXPECT_EQ(CellNames(viewer), (std::vector<std::string>{"first"}));
  {
    NSAutoreleasePool turn;  // the closed viewer goes with it
    menu = menuFor(first);
    ASSERT_NE(menu, nullptr);
    menu->itemAtIndex(menu->numberOfItems() - 1)->performAction();
  }
  Pass();
  EXPECT_EQ(stack->GetItems()->Count(), 0);
  EXPECT_EQ(stack->GetViewer(), nullptr);
  EXPECT_TRUE(fs::exists(folder + "/first")) << "the file stays";
}

TEST_F(StackItems, ANoteCellOpensTheNoteEditor) {
  auto *note = TNoteItem::Allocate();
  note->SetPath(S(Write("Shopping.txt")));
  // As with the counted items, the path is set before Initialize().
  note->Initialize();
  stack->AddItem(note);
  note->Release();
  Stack("plain");
  TStackViewerController *viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  TNoteStackCell *noteCell = nullptr;
  int plainCells = 0;
  for (TFileGridCell *value : Cells(viewer)) {
    // Note cells are tested first, so that one cannot count as plain even where it passes for a
    // TFileStackCell too.
    if (auto *cell = dynamic_cast<TNoteStackCell *>(value)) noteCell = cell;
    else if (dynamic_cast<TFileStackCell *>(value)) ++plainCells;
  }
  ASSERT_NE(noteCell, nullptr);
  EXPECT_EQ(plainCells, 1);
  noteCell->Clicked();
  TTextEditorWindowController *editor = TTextEditorWindowController::sharedController();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(StackText(editor->textFilePath()), folder + "/Shopping.txt");
  NSAutoreleasePool turn;
  // The editor is shared and would stay open into later tests; the pool around the closing lets go
  // of what it autoreleased.
  editor->window()->close();
}

// ---- Settings ------------------------------------------------------------------------------------------------

TEST_F(StackItems, TheSettingsPopoverShowsAndStoresTheStacksSettings) {
  Stack("b");
  Stack("a");
  // Set before the controller is made, with values other than the defaults, so the controls can
  // show them only by reading the stack.
  stack->SetStyle(2);
  stack->SetViewerSettings(NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithInt(3), S("sortingMethod")));
  auto *info = new TStackInfoViewController(stack);
  EXPECT_EQ(StackText(InfoAccess::nameField(info)->stringValue()), "Untitled");
  EXPECT_EQ(InfoAccess::styleButton(info)->selectedItem()->tag(), 2);
  EXPECT_EQ(InfoAccess::sortByButton(info)->selectedItem()->tag(), 3);
  // One menu item for each stacked file, in stack order, with the top one selected: a was stacked
  // last.
  ASSERT_EQ(InfoAccess::topItemButton(info)->numberOfItems(), 2);
  EXPECT_EQ(StackText(InfoAccess::topItemButton(info)->selectedItem()->title()), "a");

  // Item 1 is b. Performing its action acts as a choice by the user and brings b to the front.
  InfoAccess::topItemButton(info)->itemAtIndex(1)->performAction();
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"b", "a"}));
  // Selecting in code does not send the control's action, so the handler is called by hand on the
  // next line. The sort button below is treated the same way.
  InfoAccess::styleButton(info)->selectItemWithTag(0);
  info->changedStyle(InfoAccess::styleButton(info));
  EXPECT_EQ(stack->GetStyle(), 0);
  InfoAccess::sortByButton(info)->selectItemWithTag(5);
  info->sortByChanged(InfoAccess::sortByButton(info));
  auto *method = stack->GetViewerSettings()->objectForKey(S("sortingMethod"))->as<NSNumber>();
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->intValue(), 5);
  InfoAccess::nameField(info)->setStringValue(S("Reading"));
  // The name is stored when the popover closes. Typing alone does not set it, so the stack's name
  // is read after this call.
  info->popoverWillClose(nullptr);
  EXPECT_EQ(StackText(stack->GetName()), "Reading");
  info->release();
}

TEST_F(StackItems, ARightClickOnTheStackShowsItsSettingsNotAMenu) {
  // Starts as not handled, so the value expected below can only come from the call.
  int32_t result = kSpriteEventNotHandled;
  stack->HandleContextualClick(CGPointMake(CGRectGetMidX(stack->GetTrackingBounds()),
                                           CGRectGetMidY(stack->GetTrackingBounds())),
                               result);
  EXPECT_EQ(result, kSpriteEventHandled);
  EXPECT_EQ(OtherWindows().size(), 1u) << "the settings popover shows";
}

// ---- Move to Stack -------------------------------------------------------------------------------------------

TEST_F(StackItems, MoveToStackPutsTheItemIntoANewStackInItsPlace) {
  auto *item = dynamic_cast<TFileItem *>(TDock::ItemWithPath(S(Write("loose"))->cf(), false));
  dock->AppendItem(item);
  dock->Reposition();
  // Index 1, right after the fixture's stack. The new stack must turn up at this same index, not
  // at the end or beside the item.
  ASSERT_EQ(dock->FindItemIndex(item), 1);
  dock->InvokeMethod(ShortString("MoveItemToStack"), static_cast<TObject *>(item));
  Pass();
  auto *made = dynamic_cast<TStackItem *>(dock->GetItems()->GetObjectValue(1));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Names(made), (std::vector<std::string>{"loose"}));
  // The fixture's stack and the new one: the item has left the dock's own list and is found only
  // inside the new stack.
  EXPECT_EQ(dock->GetItems()->Count(), 2);
  EXPECT_EQ(OtherWindows().size(), 1u) << "the new stack's settings show";
}

// What drops wrote into the dock's data folder (a note of dropped text, a
// dropped picture, a dropped link) moves into the new stack untouched, and
// goes to the Trash only when the stack itself leaves the dock; a file of the
// user's never does.
TEST_F(StackItems, MoveToStackKeepsTheFileADropWroteUntilTheStackIsRemoved) {
  struct Case {
    const char *itemClass;
    const char *name;
    bool temporary;  // written by a drop into the data folder
  };
  const Case cases[] = {{"TNoteItem", "Shopping.txt", true},
                        {"TFileItem", "Sample Picture.png", true},
                        {"TWebLocationItem", "Harbour.webloc", true},
                        {"TFileItem", "mine.txt", false}};
  // Where the desktop's trash keeps its files. XDG_DATA_HOME has to be set for the test process.
  const std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
  for (const Case &c : cases) {
    const std::string path =
        c.temporary ? std::string(dock->GetDataFolder()->UTF8String()) + "/" + c.name : Write(c.name);
    testsupport::WriteFile(path, c.name);
    // The last argument marks the file as written by a drop. The mark has to travel with the item
    // into the stack, since the removal at the end depends on it.
    TDockItemProtocol *made = TDock::ItemOfClassWithPath(c.itemClass, S(path), c.temporary);
    ASSERT_NE(made, nullptr) << c.itemClass;
    dock->AppendItem(made);
    dock->Reposition();
    // Taken before the move, because the item is no longer in the dock afterwards and its index is
    // where the new stack is looked for.
    const int64_t index = dock->FindItemIndex(made);
    std::string said;
    {
      StdoutCapture out;
      dock->InvokeMethod(ShortString("MoveItemToStack"), static_cast<TObject *>(made));
      Pass();
      // Read while the capture still lasts; outside this block output goes its usual way again.
      said = out.Text();
    }
    // Closes the settings popover that the new stack opened, so it does not stand in the way of
    // the next case.
    CloseOtherWindows();
    EXPECT_TRUE(fs::exists(path)) << c.name << ": stacked, not trashed\n" << said;
    EXPECT_FALSE(fs::exists(trash + "/" + c.name)) << c.name;
    // The file being in place is not proof enough, so the log is searched too: it must not mention
    // a trashing during the move.
    EXPECT_EQ(said.find("move temporary file to trash"), std::string::npos) << said;
    auto *moved = dynamic_cast<TStackItem *>(dock->GetItems()->GetObjectValue(index));
    ASSERT_NE(moved, nullptr) << c.name;
    EXPECT_EQ(Names(moved), (std::vector<std::string>{c.name}));

    {
      StdoutCapture out;
      // Taking the stack out of the dock is what settles the fate of the files inside: the three
      // written by drops go to the trash and "mine.txt" stays.
      dock->RemoveItem(moved);
      said = out.Text();
    }
    // A file the stack took along goes to the trash on the trash's worker.
    if (c.temporary) {
      EXPECT_TRUE(testsupport::ServeMainThreadUntil([&] { return !fs::exists(path); })) << c.name;
    }
    // The two checks together tell a move to the trash from a plain deletion: a temporary file
    // must be gone from its path and present in the trash, the user's file just the reverse.
    EXPECT_EQ(fs::exists(path), !c.temporary) << c.name << ": the stack removed";
    EXPECT_EQ(fs::exists(trash + "/" + c.name), c.temporary) << c.name;
    if (c.temporary) {
      EXPECT_NE(said.find("move temporary file to trash: " + path), std::string::npos) << said;
    }
  }
}

}  // namespace stackitemtest
