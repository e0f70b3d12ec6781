// The Cocoa unit's application, window, view, control, menu, alert and event
// extensions.

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/Testing/NSTableViewTesting.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CocoaImageUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "PixelProbe.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace {

// A null string becomes "(null)", so it can be told from an empty one and a failing comparison
// prints it instead of crashing.
std::string ViewText(const NSString *s) { return s ? s->UTF8String() : "(null)"; }

TEST(NSApplicationUtilitiesTest, SandboxTestReadsOnlyThePresenceOfTheVariable) {
  // The variable may be inherited from the surrounding environment, so it is cleared before the
  // first check and again at the end for later tests in this process.
  unsetenv("APP_SANDBOX_CONTAINER_ID");
  EXPECT_FALSE(NSApplicationUtilities::isSandboxed());
  setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
  EXPECT_TRUE(NSApplicationUtilities::isSandboxed());
  unsetenv("APP_SANDBOX_CONTAINER_ID");
}

TEST(NSApplicationUtilitiesTest, FoldersAreNamedAfterTheBundleWithoutItsExtension) {
  const std::string root = testsupport::MakeScratchFolder("bundle") + "/Dock Program.app";
  std::filesystem::create_directories(root + "/Contents/MacOS");
  // The property list holds an identifier but no name, so the expected name can only come from the
  // folder, "Dock Program.app" without its extension.
  testsupport::WriteFile(root + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>invalid.varnel.test</string></dict></plist>");
  // The main bundle path is shared by the whole process; the null at the end of the test takes the
  // setting back.
  CFBundleSetMainBundlePath(root.c_str());
  EXPECT_EQ(ViewText(NSApplicationUtilities::name()), "Dock Program");
  // XDG_DATA_HOME has to be set before this line, because a std::string can't be built from a null
  // pointer.
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(ViewText(NSApplicationUtilities::libraryFolder()), data + "/Dock Program");
  const std::string support = ViewText(NSApplicationUtilities::sharedSupportFolder());
  // The suffix is 13 characters long: the slash and the 12 of "Dock Program". The part before it
  // depends on the system and isn't checked.
  EXPECT_EQ(support.substr(support.size() - 13), "/Dock Program");
  EXPECT_EQ(support.back(), 'm');  // no trailing separator
  CFBundleSetMainBundlePath(nullptr);
}

// Gives each test a fresh vertical split view with both panes open. The widths add up exactly: 150
// on the left, 1 for the divider and 250 on the right make 401.
class SplitViewPanes : public ::testing::Test {
 protected:
  void SetUp() override {
    split = new NSSplitView(NSMakeRect(0, 0, 401, 100));
    split->setVertical(true);
    left = new NSView(NSMakeRect(0, 0, 150, 100));
    right = new NSView(NSMakeRect(151, 0, 250, 100));
    split->addSubview(left);
    split->addSubview(right);
  }
  void TearDown() override {
    // Releases the references from SetUp; the split view holds its own to both panes until it goes
    // too.
    left->release();
    right->release();
    split->release();
  }
  NSSplitView *split;
  NSView *left, *right;
};

TEST_F(SplitViewPanes, PositionsAndCollapsing) {
  using namespace NSSplitViewUtilities;
  EXPECT_FALSE(isCollapsed(split));
  EXPECT_DOUBLE_EQ(sliderPosition(split), 150);
  // The divider takes one of the 401 points, so 400 is the furthest it can go.
  EXPECT_DOUBLE_EQ(split->maxPossiblePositionOfDividerAtIndex(0), 400);

  setLeftPaneCollapsed(split, true);
  EXPECT_TRUE(split->isSubviewCollapsed(left));
  EXPECT_DOUBLE_EQ(sliderPosition(split), 0);
  // No position is given, so the pane doesn't return to its earlier 150 but opens at the default
  // distance.
  setLeftPaneCollapsed(split, false);
  EXPECT_FALSE(isCollapsed(split));
  EXPECT_DOUBLE_EQ(sliderPosition(split), 100);  // 100 past the minimum

  // With the right pane collapsed the slider sits at the maximum, not at the left width.
  setRightPaneCollapsed(split, true);
  EXPECT_TRUE(split->isSubviewCollapsed(right));
  EXPECT_DOUBLE_EQ(sliderPosition(split), 400);
  // Opening it again gives it room: 100 short of the maximum.
  setRightPaneCollapsed(split, false);
  EXPECT_FALSE(split->isSubviewCollapsed(right));
  // 400 - 100 = 300, and what lies beyond the one-point divider is 401 - 300 - 1 = 100 for the
  // right pane.
  EXPECT_DOUBLE_EQ(sliderPosition(split), 300);
  EXPECT_DOUBLE_EQ(right->frame().size.width, 100);

  // Bottom and top act on the second and first pane whatever the direction of the split, so here
  // they mean right and left.
  setBottomPaneCollapsed(split, true, 0);
  EXPECT_TRUE(split->isSubviewCollapsed(right));
  // The last argument is the slider position to open at, used in place of the default 100.
  setTopPaneCollapsed(split, false, 250);
  EXPECT_DOUBLE_EQ(sliderPosition(split), 250);
  EXPECT_FALSE(isCollapsed(split));
}

// In a view narrower than the restore distance, restoring one pane leaves the
// other open: the two share the room.
TEST_F(SplitViewPanes, RestoringInANarrowViewCollapsesNeither) {
  using namespace NSSplitViewUtilities;
  // Without the divider 80 points remain, less than the default distance of 100. Opening the left
  // pane there would push the right one out, so each gets half, 40.
  split->setFrame(NSMakeRect(0, 0, 81, 100));
  setLeftPaneCollapsed(split, true);
  setLeftPaneCollapsed(split, false);
  EXPECT_FALSE(isCollapsed(split));
  EXPECT_DOUBLE_EQ(left->frame().size.width, 40);
  setRightPaneCollapsed(split, true);
  setRightPaneCollapsed(split, false);
  EXPECT_FALSE(isCollapsed(split));
  EXPECT_DOUBLE_EQ(right->frame().size.width, 40);
  setLeftPaneCollapsed(split, true);
  setTopPaneCollapsed(split, false, 500);  // a remembered position from a wider window
  EXPECT_FALSE(isCollapsed(split));
  // Only a lower bound is checked: the position of 500 lies far beyond the maximum of 80, and what
  // matters is that the right pane keeps some width.
  EXPECT_GE(right->frame().size.width, 1);
}

TEST(ControlUtilitiesTest, CheckedStatesOfButtonsAndMenuItems) {
  using namespace NSButtonUtilities;
  auto *box = new NSButton(NSMakeRect(0, 0, 80, 20));
  box->setButtonType(NSButtonTypeSwitch);
  // Mixed must be allowed before it is set, as a button without it doesn't keep that state. A
  // mixed box then counts as not checked.
  box->setAllowsMixedState(true);
  box->setState(NSControlStateValueMixed);
  EXPECT_FALSE(checkedState(box));
  setChecked(box, false);
  EXPECT_EQ(box->state(), NSControlStateValueOff);
  setChecked(box, true);
  EXPECT_TRUE(checkedState(box));
  box->release();

  NSMenu *menu = new NSMenu(S("Menu"));
  NSObject *target = NSString::stringWithUTF8String("target");
  // An empty SEL is a null action, which is enough here because no item is ever triggered.
  NSMenuItem *plain = NSMenuItemUtilities::itemWithTitleActionTarget(S("Plain"), SEL(), nullptr);
  NSMenuItem *tagged = NSMenuItemUtilities::itemWithTitleActionTargetTag(S("Tagged"), SEL(), target, 7);
  NSMenuItem *holding =
      NSMenuItemUtilities::itemWithTitleActionTargetRepresentedObject(S("Holding"), SEL(), target, target);
  EXPECT_EQ(plain->target(), nullptr);
  EXPECT_EQ(tagged->target(), target);
  EXPECT_EQ(tagged->tag(), 7);
  EXPECT_EQ(holding->representedObject(), target);
  EXPECT_EQ(ViewText(plain->keyEquivalent()), "");
  NSMenu *sub = new NSMenu(S("Sub"));
  NSMenuItem *parent = NSMenuItemUtilities::itemWithTitleSubmenu(S("Parent"), sub);
  EXPECT_EQ(parent->submenu(), sub);
  EXPECT_TRUE(parent->action().isNull());
  // The parent item holds its own reference to the submenu, so the test can give up the one from
  // new.
  sub->release();
  // The order decides the indexes used below: plain is 0, tagged 1, holding 2 and parent 3.
  for (NSMenuItem *item : {plain, tagged, holding, parent}) menu->addItem(item);
  // The last argument is an index, not a tag: 1 finds the item whose tag is 7.
  NSMenuUtilities::setMenuItemChecked(menu, true, 1);
  NSMenuUtilities::setMenuItemChecked(menu, true, 9);  // no such item: nothing
  EXPECT_TRUE(NSMenuItemUtilities::checkedState(tagged));
  EXPECT_FALSE(NSMenuItemUtilities::checkedState(plain));
  menu->release();
}

TEST(ControlUtilitiesTest, PopUpsAndSegments) {
  auto *popup = new NSPopUpButton(NSMakeRect(0, 0, 100, 20));
  NSObject *thing = S("thing");
  for (int i = 0; i < 3; ++i) {
    popup->addItemWithTitle(NSString::stringWithFormat("Item %d", i));
    // Tags start at 10 so that they can't be confused with indexes: item 2 has tag 12.
    popup->itemAtIndex(i)->setTag(10 + i);
  }
  popup->itemAtIndex(2)->setRepresentedObject(thing);
  // Nothing has been selected yet, but a pop-up selects its first item by itself, hence 10.
  EXPECT_EQ(NSPopupButtonUtilities::tagOfSelectedItem(popup), 10);
  NSPopupButtonUtilities::selectItemWithRepresentedObject(popup, thing);
  EXPECT_EQ(NSPopupButtonUtilities::tagOfSelectedItem(popup), 12);
  // An object that no item represents clears the selection; the earlier choice of item 2 isn't
  // kept.
  NSPopupButtonUtilities::selectItemWithRepresentedObject(popup, S("other"));
  EXPECT_EQ(popup->selectedItem(), nullptr);
  EXPECT_EQ(NSPopupButtonUtilities::itemWithTag(popup, 11), popup->itemAtIndex(1));
  EXPECT_EQ(NSPopupButtonUtilities::itemWithTag(popup, 99), nullptr);
  popup->release();

  auto *segments = new NSSegmentedControl(NSMakeRect(0, 0, 120, 20));
  segments->setSegmentCount(3);
  // The tag comes first and the segment second, so segment 1 gets tag 101.
  for (int i = 0; i < 3; ++i) segments->setTagForSegment(100 + i, i);
  segments->setSelectedSegment(1);
  EXPECT_EQ(NSSegmentedControlUtilities::tagOfSelectedSegment(segments), 101);
  NSSegmentedControlUtilities::selectAllSegments(segments, true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(segments->isSelectedForSegment(i));
  NSSegmentedControlUtilities::selectAllSegments(segments, false);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(segments->isSelectedForSegment(i));
  segments->release();
}

TEST(ControlUtilitiesTest, ABoxEnablesOnlyTheControlsOfItsContent) {
  auto *box = new NSBox(NSMakeRect(0, 0, 200, 100));
  auto *button = new NSButton(NSMakeRect(0, 0, 80, 20));
  auto *plain = new NSView(NSMakeRect(0, 30, 80, 20));
  // Both views go into the content view, not into the box itself, since setEnabled works on what
  // the content holds.
  box->contentView()->addSubview(button);
  // A plain view has no enabled state, so its presence checks that setEnabled passes over views
  // that aren't controls.
  box->contentView()->addSubview(plain);
  NSBoxUtilities::setEnabled(box, false);
  EXPECT_FALSE(button->isEnabled());
  NSBoxUtilities::setEnabled(box, true);
  EXPECT_TRUE(button->isEnabled());
  for (NSView *v : {static_cast<NSView *>(button), plain, static_cast<NSView *>(box)}) v->release();
}

TEST(AlertUtilitiesTest, AlertsCarryAnOkButtonAndTheirTexts) {
  NSAlert *plain = NSAlertUtilities::alertWithMessage(S("Message"));
  EXPECT_EQ(ViewText(plain->messageText()), "Message");
  // The informative text is an empty string and not null, which ViewText would show as "(null)".
  EXPECT_EQ(ViewText(plain->informativeText()), "");
  ASSERT_EQ(plain->buttonTitles()->count(), 1u);
  EXPECT_EQ(ViewText(static_cast<NSString *>(plain->buttonTitles()->objectAtIndex(0))), "Ok");

  // The alert takes its informative text from the failure reason in the error's user info; the
  // message stays the one passed in.
  NSError *error = NSError::errorWithDomainCodeUserInfo(
      NSCocoaErrorDomain, 4, NSDictionary::dictionaryWithObjectForKey(S("The disk is full."), S("NSLocalizedFailureReason")));
  EXPECT_EQ(ViewText(NSAlertUtilities::alertWithMessageError(S("Could not save"), error)->informativeText()),
            "The disk is full.");

  auto *window = new NSWindow(NSMakeRect(0, 0, 300, 200), NSWindowStyleMaskTitled);
  // By default a window made in code releases itself on closing, and the explicit release further
  // down would then be one too many.
  window->setReleasedWhenClosed(false);
  window->orderFront(nullptr);
  NSAlert *sheet = NSAlertUtilities::alertWithMessageForWindow(S("Sheet"), window);
  EXPECT_TRUE(sheet->isShowingSheet());
  // Unlike the plain alert, the sheet gets no button title of its own.
  EXPECT_EQ(sheet->buttonTitles()->count(), 0u);
  // Ends the sheet from code, since no user is there to press a button.
  sheet->dismissWithResponse(NSAlertFirstButtonReturn);
  EXPECT_FALSE(sheet->isShowingSheet());
  window->close();
  window->release();
}

class Outer : public NSView {
 public:
  using NSView::NSView;
};
// Derives from Outer so that the ancestor test can tell an exact class match from a match by
// inheritance.
class Inner : public Outer {
 public:
  using Outer::Outer;
};

TEST(NSViewUtilitiesTest, FirstResponderAndAncestors) {
  auto *view = NSViewUtilities::view<Inner>();
  {
    // The inner scope ends the capture before the next expectation, so later output isn't
    // swallowed.
    StdoutCapture out;
    NSViewUtilities::makeFirstResponder(view);
    EXPECT_EQ(out.Text(), "Warning: view can't become first responder until a window is set.\n");
  }
  EXPECT_FALSE(NSViewUtilities::isFirstResponder(view));

  auto *outer = new Outer(NSMakeRect(0, 0, 50, 50));
  auto *middle = new Inner(NSMakeRect(0, 0, 40, 40));
  auto *leaf = new NSView(NSMakeRect(0, 0, 10, 10));
  outer->addSubview(middle);
  middle->addSubview(leaf);
  // The nearest ancestor, middle, is an Inner and so also an Outer by inheritance. It is passed
  // over all the same: the class has to match exactly.
  EXPECT_EQ(NSViewUtilities::superviewOfClass<Outer>(leaf), outer);
  EXPECT_EQ(NSViewUtilities::superviewOfClass<Inner>(leaf), middle);
  // Only a subclass of the parent has that class: no match at the parent.
  EXPECT_EQ(NSViewUtilities::superviewOfClass<Inner>(middle), nullptr);
  for (NSView *v : {leaf, static_cast<NSView *>(middle), static_cast<NSView *>(outer)}) v->release();
}

TEST(NSViewUtilitiesTest, ScreenConversionsAndImages) {
  // A borderless window's content fills its frame, so the view's place on screen is a plain sum:
  // 100 + 20 = 120 and 50 + 10 = 60.
  auto *window = new NSWindow(NSMakeRect(100, 50, 200, 100), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  auto *view = new NSView(NSMakeRect(20, 10, 50, 50));
  window->contentView()->addSubview(view);
  EXPECT_TRUE(NSEqualRects(NSViewUtilities::convertRectToScreen(view, NSMakeRect(0, 0, 10, 10)),
                           NSMakeRect(120, 60, 10, 10)));
  EXPECT_TRUE(NSEqualPoints(NSViewUtilities::convertPointFromScreen(view, NSMakePoint(125, 65)), NSMakePoint(5, 5)));
  // This window sits at the screen's origin, so its window coordinates equal screen coordinates
  // and the expected rectangle is the same as above.
  auto *other = new NSWindow(NSMakeRect(0, 0, 50, 50), NSWindowStyleMaskBorderless);
  other->setReleasedWhenClosed(false);
  EXPECT_TRUE(NSEqualRects(NSViewUtilities::convertRectToWindow(view, NSMakeRect(0, 0, 10, 10), other),
                           NSMakeRect(120, 60, 10, 10)));

  NSWindowUtilities::makeFullScreen(other);
  EXPECT_TRUE(NSEqualRects(other->frame(), NSScreenUtilities::frameExcludingMenuBar(NSScreen::mainScreen())));
  // Only the width changes. Without a border, frame and content sizes agree, so the frame can be
  // compared directly.
  NSWindowUtilities::setContentWidth(window, 300);
  EXPECT_TRUE(NSEqualSizes(window->frame().size, NSMakeSize(300, 100)));

  // Fills itself with one known colour, so any pixel away from the edge can be compared with kRed.
  class Red : public NSView {
   public:
    using NSView::NSView;
    void drawRect(NSRect) override {
      CGContextRef context = NSViewUtilities::CGContext(this);
      CGContextSetRGBFillColor(context, 1, 0, 0, 1);
      CGContextFillRect(context, bounds());
    }
  };
  auto *red = new Red(NSMakeRect(0, 0, 8, 8));
  CGImageRef copy = NSViewUtilities::copyCGImage(red);
  EXPECT_TRUE(Near(ImagePixel(copy, 4, 4), kRed));
  // A copy function hands its image over to the caller, so the test releases it.
  CGImageRelease(copy);
  NSImage *faded = NSViewUtilities::viewImage(red, 0.5);
  ASSERT_NE(faded, nullptr);
  EXPECT_TRUE(NSEqualSizes(faded->size(), NSMakeSize(8, 8)));
  // An opacity of 0.5 is 127.5 on the scale of 255, so the tolerance of 2 leaves room for
  // rounding.
  EXPECT_NEAR(ImagePixel(NSImageUtilities::CGImage(faded), 4, 4).a, 128, 2);
  red->release();

  view->release();
  other->release();
  window->release();
}

// Fires the timers that the virtual clock made due.
void Advance(double seconds) {
  CFClockAdvance(seconds);
  // Asking the run loop for its next limit date fires the due timers without waiting. The clock
  // has to move first, or nothing would be due yet.
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
}

TEST(NSViewFadingTest, FadesFollowTheClock) {
  // With a virtual clock the fades advance only through Advance, so the test needs no real
  // waiting. The clock is shared by the process and is therefore switched back at the end.
  CFClockSetVirtual(true);
  auto *view = new NSView(NSMakeRect(0, 0, 10, 10));
  bool finished = false;
  NSViewFading::fadeIn(view, [&](bool done) { finished = done; }, 0.5);
  // The fade hides the view at once, before any timer has fired.
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0);
  Advance(0.25);
  // Half of the 0.5 seconds has passed, so about half the opacity is reached; the tolerance allows
  // for the timer's steps.
  EXPECT_NEAR(view->alphaValue(), 0.5, 0.05);
  EXPECT_FALSE(finished);
  // The total is now 0.55 seconds, past the end of the fade, so the opacity is exactly 1 and the
  // callback reports true.
  Advance(0.3);
  EXPECT_DOUBLE_EQ(view->alphaValue(), 1);
  EXPECT_TRUE(finished);

  // Starts as true, so the false expected below can only come from the callback.
  bool replaced = true;
  NSViewFading::fadeOut(view, [&](bool done) { replaced = done; }, 1);
  Advance(0.5);
  // The running fade's callback is called with false during this very call. The new fade has no
  // callback and uses the default duration, which the 0.6 seconds below cover.
  NSViewFading::fadeOut(view);  // the first fade stops unfinished
  EXPECT_FALSE(replaced);
  Advance(0.6);
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0);
  view->release();
  CFClockSetVirtual(false);
}

TEST(NSEventUtilitiesTest, KeysModifiersAndSyntheticMouseEvents) {
  using namespace NSEventUtilities;
  // Builds a key press whose characters are the same with and without modifiers, so the tests
  // differ only in text and flags.
  auto key = [](const char *chars, NSEventModifierFlags flags) {
    return NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, 0, nullptr, S(chars), S(chars),
                                     false, 0);
  };
  EXPECT_TRUE(isReturnKey(key("\r", 0)));
  EXPECT_TRUE(isReturnKey(key("\x03", 0)));  // the keypad's enter
  EXPECT_FALSE(isReturnKey(key("a", 0)));
  // The two bytes are the UTF-8 form of U+00E9. keyUnicode gives the decoded character, keyChar
  // only the first byte, 0xC3.
  EXPECT_EQ(keyUnicode(key("\xC3\xA9", 0)), 0xE9);
  EXPECT_EQ(keyChar(key("\xC3\xA9", 0)), char(0xC3));
  // 0x20000 is the Shift flag and 0x100000 the Command flag; the other two tests have to stay
  // false.
  NSEvent *e = key("a", 0x20000 | 0x100000);
  EXPECT_TRUE(isShiftKeyDown(e));
  EXPECT_TRUE(isCommandKeyDown(e));
  EXPECT_FALSE(isOptionKeyDown(e));
  EXPECT_FALSE(isControlKeyDown(e));

  NSEvent *made = mouseEventWithType(NSEventTypeLeftMouseDown);
  EXPECT_EQ(made->type(), NSEventTypeLeftMouseDown);
  EXPECT_EQ(made->modifierFlags(), 0u);
  EXPECT_EQ(made->clickCount(), 0);
  EXPECT_LT(made->timestamp(), 4294967296.0);
  EXPECT_GE(timeSinceLastEvent(), 0);
}

}  // namespace

namespace {

// Supplies five rows to the table. The table doesn't own its data source, so this object must
// outlive it, as it does in the test below.
class Rows : public NSTableViewDataSource {
 public:
  NSInteger numberOfRowsInTableView(NSTableView *) override { return 5; }
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override {
    return NSString::stringWithFormat("row %ld", long(row));
  }
};

// Takes over the caller's reference and releases the array, so the result of selectedRows can be
// passed straight in but not used afterwards.
std::vector<long> Numbers(NSArray *array) {
  std::vector<long> values;
  for (NSObject *o : *array) values.push_back(static_cast<NSNumber *>(o)->longValue());
  array->release();
  return values;
}

TEST(TableViewUtilitiesTest, SelectingExactlyOneRow) {
  Rows rows;
  auto *table = new NSTableView(NSMakeRect(0, 0, 200, 100));
  auto *column = new NSTableColumn(S("name"));
  table->addTableColumn(column);
  // The table keeps its own reference to the column.
  column->release();
  table->setDataSource(&rows);
  table->setAllowsMultipleSelection(true);
  EXPECT_TRUE(Numbers(NSTableViewUtilities::selectedRows(table)).empty());
  table->selectRowIndexes({0, 2, 4}, false);
  EXPECT_EQ(Numbers(NSTableViewUtilities::selectedRows(table)), (std::vector<long>{0, 2, 4}));
  // Replaces the selection of rows 0, 2 and 4, even though the table allows several rows at once.
  NSTableViewUtilities::selectRow(table, 3);
  EXPECT_EQ(Numbers(NSTableViewUtilities::selectedRows(table)), (std::vector<long>{3}));
  NSTableViewUtilities::scrollSelectedRowToVisible(table);
  EXPECT_EQ(NSTableViewTestAccess::LastScrolledRow(table), 3);
  table->release();
}

// A small tree for the outline: A with the children A1 and A2, and B without any. A null item
// stands for the invisible root, which holds A and B.
class Tree : public NSOutlineViewDataSource {
 public:
  Tree() {
    a = S("A"), b = S("B"), a1 = S("A1"), a2 = S("A2");
    // The outline is checked by comparing item pointers, so the tree keeps its items alive for as
    // long as it exists.
    for (NSObject *o : {a, b, a1, a2}) o->retain();
  }
  ~Tree() override {
    for (NSObject *o : {a, b, a1, a2}) o->release();
  }
  NSInteger outlineViewNumberOfChildrenOfItem(NSOutlineView *, NSObject *item) override {
    // Read as (null or a) ? 2 : 0, so the root and A have two children each and every other item
    // has none.
    return item == nullptr || item == a ? 2 : 0;
  }
  NSObject *outlineViewChildOfItem(NSOutlineView *, NSInteger index, NSObject *item) override {
    if (item == nullptr) return index == 0 ? a : b;
    // No check of the item is needed here: besides the root only A reports children.
    return index == 0 ? a1 : a2;
  }
  bool outlineViewIsItemExpandable(NSOutlineView *, NSObject *item) override { return item == a; }
  NSObject *a, *b, *a1, *a2;
};

TEST(TableViewUtilitiesTest, OutlineRowsAndSelectedItems) {
  Tree tree;
  auto *outline = new NSOutlineView(NSMakeRect(0, 0, 200, 100));
  outline->setOutlineDataSource(&tree);
  outline->setAllowsMultipleSelection(true);
  EXPECT_EQ(outline->numberOfRows(), 2);
  outline->expandItem(tree.a);
  // The rows are now A, A1, A2 and B; before expanding there were only A and B.
  ASSERT_EQ(outline->numberOfRows(), 4);
  EXPECT_EQ(outline->itemAtRow(1), tree.a1);
  EXPECT_EQ(outline->levelForRow(1), 1);
  // The rows are given as 3 and 1, but the items come back in row order: A1 from row 1, then B
  // from row 3.
  outline->selectRowIndexes({3, 1}, false);
  NSArray *items = NSOutlineViewUtilities::selectedItems(outline);
  ASSERT_EQ(items->count(), 2u);
  EXPECT_EQ(items->objectAtIndex(0), tree.a1);
  EXPECT_EQ(items->objectAtIndex(1), tree.b);
  // The array from selectedItems belongs to the caller, so each result is released before the
  // variable is used again or dropped.
  items->release();
  NSOutlineViewUtilities::selectRow(outline, 0);
  items = NSOutlineViewUtilities::selectedItems(outline);
  EXPECT_EQ(items->count(), 1u);
  items->release();
  outline->release();
}

TEST(TextViewUtilitiesTest, RangesAttributesAndTextMetrics) {
  using namespace NSTextViewUtilities;
  auto *text = new NSTextView(NSMakeRect(0, 0, 300, 200));
  // An empty text has no character to take attributes from, and the result is then an empty
  // dictionary, not null.
  EXPECT_EQ(textAttributesForSelection(text)->count(), 0u);
  // An empty text still has the line of its insertion point.
  const NSSize empty = textSize(text);
  EXPECT_GT(empty.height, 5);

  text->setString(S("one line"));
  EXPECT_TRUE(NSEqualRanges(entireRange(text), NSMakeRange(0, 8)));
  text->setSelectedRange(NSMakeRange(8, 0));  // at the end: the last character's attributes
  EXPECT_NE(textAttributesForSelection(text)->objectForKey(S("NSFont")), nullptr);
  const NSSize one = textSize(text);
  EXPECT_GT(one.width, 20);
  // One line of text is as high as the empty text, so typing the first character doesn't change
  // the height.
  EXPECT_DOUBLE_EQ(one.height, empty.height);

  text->setString(S("one line\nand a second, longer line"));
  const NSSize two = textSize(text);
  // Bounds like this one hold for any usual font, where exact sizes would depend on the fonts
  // installed.
  EXPECT_GT(two.height, one.height * 1.5);
  EXPECT_GT(two.width, one.width);
  // The single measures have to agree with textSize, so callers can use either form.
  EXPECT_DOUBLE_EQ(textHeight(text), two.height);
  EXPECT_DOUBLE_EQ(textWidth(text), two.width);
  text->release();

  auto *field = new NSTokenField(NSMakeRect(0, 0, 200, 20));
  field->setTokens(NSArray::arrayWithObjects({S("red"), S("green")}));
  NSArray *tokens = NSTokenFieldUtilities::tokens(field);
  ASSERT_EQ(tokens->count(), 2u);
  EXPECT_EQ(ViewText(static_cast<NSString *>(tokens->objectAtIndex(1))), "green");
  field->release();
}

}  // namespace
