// Dock items: pressing, opening, dragging out, drop zones, the contextual
// menu, the title tag and both ways of magnifying, on the virtual clock.

#include <gtest/gtest.h>

#include <AppKit/NSFont.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <Foundation/NSData.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <string>
#include <vector>

#include "Items/DockItemTestAccess.h"
#include "VarnelTestSupport.h"
#include "DockTestSupport.h"
#include "App/Globals.h"
#include "NSStringUtilities.h"
#include "SCAnimator.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "Items/UDockItem.h"
#include "DockSupport/UMagnification.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/USpriteCoreAnimation.h"

namespace {

// Stands in the window's place as a visible 800 by 600 area. It keeps what the items ask of it in
// counters, so a test can tell a drag or menu that reached the host from one that was refused
// earlier.
class Host : public TSpriteCanvasViewProtocol {
 public:
  void RetainHost() override {}
  void ReleaseHost() override {}
  CGRect GetHostBounds() override { return CGRectMake(0, 0, 800, 600); }
  bool IsHostHidden() override { return false; }
  void SetHostHidden(bool) override {}
  void InvalidateHostRect(CGRect) override {}
  void DragHostImage(CGImageRef, CGSize, CGPoint, NSEvent *, CFDictionaryRef pasteboard, bool) override {
    ++drags;
    // Only the number of entries is kept, so it stays at its last value when a drag comes without
    // a dictionary.
    if (pasteboard) lastPasteboard = CFDictionaryGetCount(pasteboard);
  }
  void PopUpHostContextMenu(NSMenu *menu, std::function<void()> closed) override {
    menuItems = int(menu->numberOfItems());
    // The menu counts as closed the moment it opens, so whatever waits for its closing runs before
    // the call that popped it up returns.
    closed();
  }
  int drags = 0;
  CFIndex lastPasteboard = 0;
  // Starts at -1 because an empty menu gives 0; a test can thus tell "no menu came up" from "a
  // menu without entries came up".
  int menuItems = -1;
};

// A dock that records what its items ask of it.
class ItemDock : public docktest::EdgeDock {
  TOBJECT_CLASS(ItemDock, docktest::EdgeDock)
 public:
  // The nominal size and the size after shrinking to fit are separate on purpose: the magnified
  // frame depends on whether they differ, as with 40 against 30 in the frame test.
  int32_t itemSize = 48;
  double scaledSize = 48;
  bool allowDragging = true;
  std::vector<bool> movedAlive;  // whether the item was alive when "MoveItemToStack" ran
  void Initialize() override {
    inherited::Initialize();
    // Binds the name to the member function, so that a call made by name arrives here. Without the
    // registration the recorder below would stay empty.
    RegisterMethod("MoveItemToStack", TMethod(&ItemDock::MoveItemToStack));
  }
  int32_t GetItemSize() override { return itemSize; }
  double GetScaledItemSize() override { return scaledSize; }
  bool AllowDraggingItems() override { return allowDragging; }
  void *MoveItemToStack(TDockItem *item) {
    // The count is read while the call runs, because the item may be gone by the time the test
    // looks; only the yes or no is stored.
    movedAlive.push_back(item && item->GetRetainCount() > 0);
    return nullptr;
  }
};
TOBJECT_IMPLEMENT(ItemDock)

// A generated dock, known to the menu by its class name (apart from the
// program's own, whose class this test need not link).
namespace generated {
class TStaticDock : public ItemDock {
  TOBJECT_CLASS(TStaticDock, ItemDock)
};
TOBJECT_IMPLEMENT(TStaticDock)
}  // namespace generated

// An item that counts what happens to it and draws a red square.
class ProbeItem : public TDockItem {
  TOBJECT_CLASS(ProbeItem, TDockItem)
 public:
  std::string tag = "Probe";
  int opened = 0;
  int drags = 0;
  // Chooses what a started drag does: false only counts it and ends the press, true goes on into
  // the real drag code, which asks for a drag image.
  bool baseDrag = false;
  bool withImage = false;
  bool blue = false;
  std::string GetTagString() override { return tag; }
  bool HandleOpen() override { return ++opened, true; }
  bool HandleDragItem(CGPoint point) override {
    ++drags;
    if (baseDrag) return inherited::HandleDragItem(point);
    // Ending the press here makes the later mouse up find no press, and so open nothing, just as
    // after a real drag.
    SetMousePressed(false);
    return true;
  }
  // Null unless a test asks for an image, since a missing drag image is a case of its own. The
  // image made here holds its own pixels and outlives the context released before the return.
  CGImageRef GetDragImage() override {
    if (!withImage) return nullptr;
    CGContextRef context = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                                 kCGImageAlphaPremultipliedLast);
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
  }
  // Fills the frame with opaque red, or opaque blue once the flag is set. Changing the flag alone
  // redraws nothing; the test must also call SetNeedsDisplay, which is what the kept-image test
  // depends on.
  void HandleDraw(CGContextRef context) override {
    CGContextSetRGBFillColor(context, blue ? 0 : 1, 0, blue ? 1 : 0, 1);
    CGContextFillRect(context, GetFrame());
  }
};
TOBJECT_IMPLEMENT(ProbeItem)

class DockItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything else is built, so that timers and animations started by a test run on
    // the clock that advance() moves.
    CFClockSetVirtual(true);
    TPreferenceHandler *prefs = TScreen::Preferences();
    // Fixes the growth that several tests count on: 0.7 turns a 48-point item into a 94-point
    // magnified frame.
    prefs->SetFloatValue("magnification", 0.7f);
    // The default is magnifying with a sprite in the canvas; the overlay tests switch this to true
    // before they magnify.
    prefs->SetBooleanValue("coreAnimation", false);
    prefs->SetBooleanValue("disableDockAnimations", false);
    prefs->SetIntegerValue("tagFontSize", 12);
    // Built from the outside in: the layer needs its canvas, and MakeDock creates the dock in the
    // layer.
    canvas = TSpriteCanvas::Create(&host, 0);
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    dock = MakeDock<ItemDock>();
  }
  // Undoes SetUp from the inside out: items, dock, layer, canvas. The run loop turns in between so
  // that work still pending is carried out before the layer and canvas are given up.
  void TearDown() override {
    for (TDockItem *item : items) item->Release();
    dock->Release();
    pass();
    layer->Release();
    canvas->Release();
    pass();
    // The overlay is a global that outlives a test. It is released and set to null so that the
    // next test starts without one, which the test expecting no overlay at magnification zero
    // checks for.
    if (Globals::SpriteAnimation) {
      Globals::SpriteAnimation->release();
      Globals::SpriteAnimation = nullptr;
    }
    // Docks of later tests read the same preferences: what was set here goes.
    for (const char *key : {"coreAnimation", "disableDockAnimations"})
      TScreen::Preferences()->RemoveValue(key);
    CFClockSetVirtual(false);
  }
  // The dock comes back with a reference that the caller gives up: TearDown does so for the main
  // dock, and a test that makes a second one releases it itself.
  template <class D>
  D *MakeDock() {
    D *made = TSprite::CreateIn<D>(layer);
    made->SetFrame(CGRectMake(100, 500, 400, 64));
    return made;
  }
  // The item at slot i of a bottom dock: 48 points with a margin of 2.
  ProbeItem *AddItem(ItemDock *to, int i) {
    auto *item = TSpriteView::CreateFor<ProbeItem>(to);
    to->AppendView(item);
    item->SetFrame(CGRectMake(8 + i * 50, 8, 48, 48));
    // Bounding frames are 50 wide and meet without a gap: slot 0 covers x 7 to 57 and slot 1
    // covers 57 to 107, while the items themselves cover 8 to 56 and 58 to 106.
    item->SetBoundingFrame(CGRectMake(7 + i * 50, 0, 50, 64));
    // The list owns the reference that TearDown releases. A test that releases an item early must
    // take it off this list first, or it would be released twice.
    items.push_back(item);
    return item;
  }
  // Asking for the limit date makes one pass through the run loop: timers already due fire, and it
  // does not wait for later ones.
  static void pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }
  // Moves the clock in steps of a sixtieth of a second with a run loop pass after each, so that
  // animations see their frames one after another instead of one large jump.
  static void advance(CFTimeInterval seconds) {
    // The small allowance absorbs rounding in the running sum: 0.3 seconds gives 18 steps, not a
    // nineteenth when the sum lands just below 0.3.
    for (CFTimeInterval done = 0; done + 1e-9 < seconds; done += 1.0 / 60) {
      CFClockAdvance(1.0 / 60);
      pass();
    }
  }
  // A local point of the item given in its dock's coordinates.
  static CGPoint At(TDockItem *item, double x, double y) { return item->ConvertPointToLocal(CGPointMake(x, y)); }

  // Declared first and therefore destroyed last, so autoreleased objects stay valid until TearDown
  // has run and the other members are gone.
  NSAutoreleasePool pool;
  Host host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  ItemDock *dock = nullptr;
  std::vector<TDockItem *> items;
};

// ---- Pointer ----

TEST_F(DockItemTest, APressInsideTheTrackingBoundsOpensOnMouseUp) {
  ProbeItem *item = AddItem(dock, 0);
  int32_t status = kSpriteEventNotHandled;
  item->HandleMouseDown(At(item, 20, 20), 1, status);
  EXPECT_EQ(status, kSpriteEventHandled);
  EXPECT_TRUE(item->IsMousePressed());
  // Reset so that the check after the release sees what the mouse up reported, not what was left
  // from the mouse down.
  status = kSpriteEventNotHandled;
  item->HandleMouseUp(At(item, 300, 300), status);  // wherever the pointer is
  EXPECT_EQ(item->opened, 1);
  EXPECT_EQ(status, kSpriteEventHandled);
  EXPECT_FALSE(item->IsMousePressed());
}

TEST_F(DockItemTest, APressOutsideTheTrackingBoundsIsLeftToOthers) {
  // Slot 0's bounding frame ends at x 57, so the press at 60 misses it by three points, while the
  // press at 20 in the test before lands inside.
  ProbeItem *item = AddItem(dock, 0);
  int32_t status = kSpriteEventNotHandled;
  item->HandleMouseDown(At(item, 60, 20), 1, status);  // in the view's rectangle, past the bounding frame
  EXPECT_EQ(status, kSpriteEventNotHandled);
  EXPECT_FALSE(item->IsMousePressed());
  // A release without an accepted press must not open the item, even though the event itself is
  // delivered.
  item->HandleMouseUp(At(item, 60, 20), status);
  EXPECT_EQ(item->opened, 0);
}

TEST_F(DockItemTest, ADragStartsOnlyPastSixPoints) {
  // The threshold is strict and applies to each axis by itself: a move of (6, 6) is about 8.5
  // points long yet starts nothing, while (6.5, 0) does. Negative offsets count by their size.
  struct Case {
    double dx, dy;
    bool starts;
  } cases[] = {{6, 6, false}, {6.5, 0, true}, {0, 6.5, true}, {-6.5, 0, true}, {-6, -6, false}};
  for (const Case &c : cases) {
    // Each case gets a fresh item in the same slot. They lie on top of one another, which does no
    // harm because the handlers are called directly, without a search for the item under the
    // pointer.
    ProbeItem *item = AddItem(dock, 0);
    int32_t status = kSpriteEventNotHandled;
    item->HandleMouseDown(At(item, 30, 30), 1, status);
    status = kSpriteEventNotHandled;
    // A motion at the very point of the press has no length and must not start a drag; the second
    // motion is the one being measured.
    item->HandleMouseDragged(CGPointZero, At(item, 30, 30), status);
    item->HandleMouseDragged(CGPointZero, At(item, 30 + c.dx, 30 + c.dy), status);
    EXPECT_EQ(item->drags, c.starts ? 1 : 0) << c.dx << ", " << c.dy;
    EXPECT_EQ(status == kSpriteEventHandled, c.starts);
    item->HandleMouseUp(At(item, 30, 30), status);
    EXPECT_EQ(item->opened, c.starts ? 0 : 1) << "a started drag opens nothing";
  }
}

// A quick flick: the first motion the dock sees is already off the item,
// past the threshold from the press. It drags; it is no click.
TEST_F(DockItemTest, AFlickWhoseFirstMotionIsOffTheItemDragsIt) {
  // Measured from the press at (30, 30), each point is far beyond six on at least one axis: 170
  // and -180 vertically, 270 and -150 horizontally. No motion inside the item comes before it.
  const CGPoint flicks[] = {{30, 200}, {30, -150}, {300, 30}, {-120, 34}};
  for (const CGPoint &to : flicks) {
    ProbeItem *item = AddItem(dock, 0);
    int32_t status = kSpriteEventNotHandled;
    item->HandleMouseDown(At(item, 30, 30), 1, status);
    status = kSpriteEventNotHandled;
    item->HandleMouseDragged(CGPointZero, At(item, to.x, to.y), status);
    EXPECT_EQ(item->drags, 1) << to.x << ", " << to.y;
    EXPECT_EQ(status, kSpriteEventHandled);
    item->HandleMouseUp(At(item, to.x, to.y), status);
    EXPECT_EQ(item->opened, 0) << "the flick opened the item";
  }
  // Off the item without a press: nothing is measured.
  ProbeItem *item = AddItem(dock, 0);
  int32_t status = kSpriteEventNotHandled;
  item->HandleMouseDragged(CGPointZero, At(item, 30, 200), status);
  EXPECT_EQ(item->drags, 0);
}

TEST_F(DockItemTest, AnItemWithoutADragImageIsNotDraggedAndDoesNotOpen) {
  ProbeItem *item = AddItem(dock, 0);
  // Sends the drag into the real code while GetDragImage still returns null, so the ten-point move
  // passes the threshold and then fails for want of an image.
  item->baseDrag = true;
  int32_t status = kSpriteEventNotHandled;
  item->HandleMouseDown(At(item, 30, 30), 1, status);
  status = kSpriteEventNotHandled;
  item->HandleMouseDragged(CGPointZero, At(item, 30, 30), status);
  item->HandleMouseDragged(CGPointZero, At(item, 40, 30), status);
  // The attempt was made once but came to nothing: the event stays unhandled and the host is not
  // asked to drag. The release after it still does not count as a click.
  EXPECT_EQ(item->drags, 1);
  EXPECT_EQ(status, kSpriteEventNotHandled);
  EXPECT_EQ(host.drags, 0);
  item->HandleMouseUp(At(item, 40, 30), status);
  EXPECT_EQ(item->opened, 0);
}

TEST_F(DockItemTest, ADraggedItemTravelsAsATokenOfThisProcess) {
  ProbeItem *item = AddItem(dock, 0);
  CFMutableDictionaryRef pasteboard =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  item->HandleDragPasteboard(pasteboard);
  // Get gives no ownership: the data belongs to the dictionary and is valid only until the
  // dictionary is released below.
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(pasteboard, CFSTR("com.quorvane.Varnel.TDockItem")));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(CFDataGetLength(data), CFIndex(NSPasteboardObjectTokens::kTokenLength));
  // The item is cast to TObject before it becomes a void pointer, because a base class may sit at
  // a different address within the object and the comparison is of bare addresses.
  EXPECT_EQ(NSPasteboardObjectTokens::objectForToken(NSData::fromCF(data)), static_cast<void *>(static_cast<TObject *>(item)));
  CFRelease(pasteboard);

  // With an image in place the same path reaches the host, which receives a pasteboard of one
  // entry.
  item->baseDrag = item->withImage = true;
  EXPECT_TRUE(item->HandleDragItem(At(item, 30, 30)));
  EXPECT_EQ(host.drags, 1);
  EXPECT_EQ(host.lastPasteboard, 1);
  // The dock has the last word: once it forbids dragging, the call returns false and the host's
  // count stays at 1, although the image is still there.
  dock->allowDragging = false;
  EXPECT_FALSE(item->HandleDragItem(At(item, 30, 30)));
  EXPECT_EQ(host.drags, 1);
}

// ---- Drop zones ----

TEST_F(DockItemTest, DropZonesSplitTheTrackingFrame) {
  ProbeItem *item = AddItem(dock, 0);
  dock->orientation = 0;  // vertical: a frame 64 points tall from y 100
  item->SetBoundingFrame(CGRectMake(0, 100, 60, 64));
  // Each end of the frame has a band eight points deep, its inner edge included. In the frame from
  // y 100 to 164 that makes 100 to 108 zone 1 and 156 to 164 zone 4; 109 and 155 are already in
  // the middle, zone 0.
  struct Case {
    double x, y;
    int32_t zone;
  } vertical[] = {{30, 108, 1}, {30, 109, 0}, {30, 156, 4}, {30, 155, 0}, {30, 100, 1}};
  for (const Case &c : vertical) EXPECT_EQ(item->HandleTrackDrag(CGPointMake(c.x, c.y)), c.zone) << c.y;
  dock->orientation = 3;
  item->SetBoundingFrame(CGRectMake(100, 0, 50, 64));
  // The same eight points along x, for a frame from 100 to 150: up to 108 is zone 2, from 142 on
  // is zone 3.
  Case horizontal[] = {{108, 30, 2}, {109, 30, 0}, {142, 30, 3}, {141, 30, 0}};
  for (const Case &c : horizontal) EXPECT_EQ(item->HandleTrackDrag(CGPointMake(c.x, c.y)), c.zone) << c.x;
  // A frame too small for two bands: the band after the item wins.
  item->SetBoundingFrame(CGRectMake(100, 0, 12, 64));
  // In a frame from 100 to 112 the first band reaches 108 and the second begins at 104, so 106
  // lies in both.
  EXPECT_EQ(item->HandleTrackDrag(CGPointMake(106, 30)), 3);
  dock->orientation = 0;
  item->SetBoundingFrame(CGRectMake(0, 100, 60, 12));
  EXPECT_EQ(item->HandleTrackDrag(CGPointMake(30, 106)), 4);
}

// ---- Menu ----

// Without stacks in the program, "Move to Stack" would do nothing: not offered.
TEST_F(DockItemTest, TheDefaultMenuOffersRemovingExceptInGeneratedDocks) {
  ProbeItem *item = AddItem(dock, 0);
  NSMenu *menu = item->AllocateContextualMenu();
  // The expected titles come from a shared helper, so the entries and their order are compared one
  // by one without a second list kept here.
  const std::vector<std::string> titles = varneltest::ItemMenuTitles();
  ASSERT_EQ(menu->numberOfItems(), NSInteger(titles.size()));
  for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(menu->itemAtIndex(NSInteger(i))->title()->UTF8String(), titles[i]);
  EXPECT_TRUE(menu->itemAtIndex(menu->numberOfItems() - 1)->keyEquivalent()->length() == 0);
  menu->release();

  // Deriving from ItemDock keeps everything else equal, so the empty menu below can only come from
  // the kind of dock.
  generated::TStaticDock *generated = MakeDock<generated::TStaticDock>();
  ProbeItem *other = AddItem(generated, 0);
  menu = other->AllocateContextualMenu();
  EXPECT_EQ(menu->numberOfItems(), 0);
  menu->release();
  // This item has to go before its dock, which is released here and not in TearDown. Its entry is
  // set to null and then erased, so that TearDown does not release it again.
  for (TDockItem *&held : items)
    if (held == other) held->Release(), held = nullptr;
  std::erase(items, nullptr);
  generated->Release();
}

TEST_F(DockItemTest, AContextualClickPopsTheMenuUpAndConsumesTheEvent) {
  ProbeItem *item = AddItem(dock, 0);
  int32_t status = kSpriteEventNotHandled;
  item->HandleContextualClick(At(item, 20, 20), status);
  EXPECT_EQ(status, kSpriteEventHandled);
  // The host noted the number of entries when it was asked to pop the menu up, so this also shows
  // that the same default menu was used.
  EXPECT_EQ(host.menuItems, int(varneltest::ItemMenuTitles().size()));
}

TEST_F(DockItemTest, MovingToAStackHoldsTheItemUntilTheCallRuns) {
  ProbeItem *item = AddItem(dock, 0);
  // A weak reference sees whether the item lives without keeping it alive, which a retained
  // pointer would do.
  TWeak<TDockItem> watch(item);
  auto *menu = static_cast<TContextualItemMenu *>(item->AllocateContextualMenu());
  // Only schedules the move. The menu is released straight afterwards, so the pending call must
  // not depend on it.
  menu->moveToStack(nullptr);
  menu->release();
  // The dock and the test let go of the item before the deferred call runs.
  dock->RemoveView(item);
  // The list is emptied because the test gives up its reference on the next line; left there, the
  // item would be released again in TearDown.
  items.clear();
  item->Release();
  // Dock and test have both let go, so the pending call is all that can still be holding the item.
  ASSERT_NE(watch.Get(), nullptr);
  pass();
  ASSERT_EQ(dock->movedAlive.size(), 1u);
  EXPECT_TRUE(dock->movedAlive[0]);
  EXPECT_EQ(watch.Get(), nullptr);  // let go once the call ran
}

// ---- Magnified frame ----

TEST_F(DockItemTest, MagnifiedFrameFollowsThePreferenceAndTheItemSize) {
  // Growth on each side is the width times half of f, cut to whole points. For 48 points at 0.7
  // that is 48 × 0.49 = 23.52, so 23, and the frame becomes 48 + 2 × 23 = 94. Cases where size and
  // scaled differ check the extra factor for a shrunken dock.
  struct Case {
    float magnification;
    int32_t size;
    double scaled;
    double width;  // of the item's frame
    double d;      // growth on each side
  } cases[] = {
      {0.7f, 48, 48, 48, 23},   // f = 0.98: a 94-point frame
      {1.0f, 64, 64, 64, 28},   // f = 0.9: 120 points
      {0.5f, 40, 40, 40, 10},   // a size outside the table keeps f
      {0.54f, 48, 48, 48, 18},  // 84 points, 175 %
      {0.5f, 40, 30, 30, 10},   // shrunk to fit: f × 1.4 = 0.7, trunc(30 × 0.35)
      {0.7f, 48, 40, 40, 27},   // 0.98 × 1.4 = 1.372, trunc(40 × 0.686)
  };
  ProbeItem *item = AddItem(dock, 0);
  for (const Case &c : cases) {
    TScreen::Preferences()->SetFloatValue("magnification", c.magnification);
    dock->itemSize = c.size;
    dock->scaledSize = c.scaled;
    item->SetFrame(CGRectMake(8, 8, c.width, c.width));
    // Read after SetFrame in every round, since the expected rectangle is built around the item's
    // present frame and not the one from AddItem.
    const CGRect canvasFrame = item->GetCanvasFrame();
    const CGRect magnified = TMagnifyingAnimationController::MagnifiedFrameForItem(item);
    EXPECT_TRUE(CGRectEqualToRect(magnified, CGRectInset(canvasFrame, -c.d, -c.d)))
        << c.magnification << " at " << c.size << ": " << magnified.size.width;
  }
}

TEST_F(DockItemTest, TheContextualFrameGrowsByHalfTheMagnifiedSize) {
  ProbeItem *item = AddItem(dock, 0);  // 94-point magnified frame
  const CGRect bounding = item->GetBoundingFrame();
  // The bounding frame grows here, not the item's own frame: 50 by 64 becomes 136 by 150, with 43
  // points added on each side.
  EXPECT_TRUE(CGRectEqualToRect(item->GetContextualFrame(), CGRectInset(bounding, -43, -43)));
}

// ---- Sprite magnification ----

TEST_F(DockItemTest, SpriteMagnificationHidesTheItemAndGrowsASpriteOverIt) {
  ProbeItem *item = AddItem(dock, 1);
  item->SetMagnified(true);
  TMagnifyingAnimationController *controller = TDockItemTestAccess::GetMagnifyingController(item);
  ASSERT_NE(controller, nullptr);
  TMagnifyingSprite *sprite = controller->GetMagnifyingSprite();
  ASSERT_NE(sprite, nullptr);
  // Naming the base class calls its version directly, so the answer is about the view itself and
  // not about an override in the item.
  EXPECT_TRUE(item->TSpriteView::IsHidden());
  // The sprite lies over the item but refuses hits, even at its own centre. Were it to take them,
  // the pointer would seem to leave the item as soon as it grew.
  EXPECT_FALSE(sprite->HitTest(sprite->GetCenter()));
  EXPECT_TRUE(item->HitTest(CGPointMake(80, 30))) << "the hidden item keeps the pointer";
  // Eighteen frames, enough for the growth to finish; the check that the canvas is no longer
  // animating confirms it.
  advance(0.3);
  const CGRect magnified = TMagnifyingAnimationController::MagnifiedFrameForItem(item);
  EXPECT_TRUE(CGRectEqualToRect(sprite->GetFrame(), magnified));
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());

  item->SetMagnified(false);
  advance(0.3);
  // The controller outlives the shrink and only its sprite goes, so it can be asked here after the
  // animation has ended.
  EXPECT_EQ(controller->GetMagnifyingSprite(), nullptr);
  EXPECT_FALSE(item->TSpriteView::IsHidden());
}

TEST_F(DockItemTest, AMagnifyDuringAShrinkGoesOnFromThePartFrame) {
  ProbeItem *item = AddItem(dock, 1);
  item->SetMagnified(true);
  advance(0.3);
  item->SetMagnified(false);
  // Three frames: enough for the shrink to have begun, too few for it to end. The width check
  // below makes sure that the frame really is in between.
  advance(0.05);
  TMagnifyingSprite *sprite = TDockItemTestAccess::GetMagnifyingController(item)->GetMagnifyingSprite();
  ASSERT_NE(sprite, nullptr);
  const CGRect partial = sprite->GetFrame();
  const CGRect itemFrame = item->GetCanvasFrame();
  ASSERT_GT(partial.size.width, itemFrame.size.width);
  item->SetMagnified(true);
  // Comparing the pointers shows that the running sprite was turned round; a new one would start
  // again from the item's frame and jump.
  ASSERT_EQ(TDockItemTestAccess::GetMagnifyingController(item)->GetMagnifyingSprite(), sprite)
      << "the moving sprite stays";
  EXPECT_GE(sprite->GetFrame().size.width, partial.size.width) << "the sprite must not jump back to the item";
  advance(0.3);
  // The engine keeps a growing frame centred on whole points, so from a
  // partial frame it may end a point off centre.
  const CGRect f = sprite->GetFrame(), m = TMagnifyingAnimationController::MagnifiedFrameForItem(item);
  EXPECT_TRUE(CGSizeEqualToSize(f.size, m.size));
  EXPECT_NEAR(f.origin.x, m.origin.x, 1);
  EXPECT_NEAR(f.origin.y, m.origin.y, 1);
}

TEST_F(DockItemTest, WithoutDockAnimationsMagnifyAndShrinkJumpToTheirEnds) {
  TScreen::Preferences()->SetBooleanValue("disableDockAnimations", true);
  ProbeItem *item = AddItem(dock, 1);
  item->SetMagnified(true);
  // One pass without moving the clock, so reaching the end frame cannot be the result of an
  // animation having run.
  pass();
  TMagnifyingSprite *sprite = TDockItemTestAccess::GetMagnifyingController(item)->GetMagnifyingSprite();
  ASSERT_NE(sprite, nullptr);
  EXPECT_TRUE(CGRectEqualToRect(sprite->GetFrame(), TMagnifyingAnimationController::MagnifiedFrameForItem(item)));
  item->SetMagnified(false);
  pass();
  EXPECT_EQ(TDockItemTestAccess::GetMagnifyingController(item)->GetMagnifyingSprite(), nullptr);
}

TEST_F(DockItemTest, MagnificationZeroReleasesTheControllerAndShowsTheItem) {
  ProbeItem *item = AddItem(dock, 1);
  item->SetMagnified(true);
  advance(0.3);
  ASSERT_NE(TDockItemTestAccess::GetMagnifyingController(item), nullptr);
  // Changed while the item is magnified, to show that the way back copes with a controller made
  // under the old setting. It goes at once, with no shrink to wait for.
  TScreen::Preferences()->SetFloatValue("magnification", 0);
  item->SetMagnified(false);
  EXPECT_EQ(TDockItemTestAccess::GetMagnifyingController(item), nullptr);
  EXPECT_FALSE(item->TSpriteView::IsHidden());
  item->SetMagnified(true);
  EXPECT_EQ(TDockItemTestAccess::GetMagnifyingController(item), nullptr);
  // Either state will do: an overlay that was not made, or one with nothing left in it.
  EXPECT_TRUE(Globals::SpriteAnimation == nullptr || Globals::SpriteAnimation->isEmpty());
}

// ---- Overlay magnification ----

TEST_F(DockItemTest, OverlayMagnificationShowsTheItemImageAtTheMagnifiedFrame) {
  TScreen::Preferences()->SetBooleanValue("coreAnimation", true);
  ProbeItem *item = AddItem(dock, 1);
  item->SetMagnified(true);
  CALayer *layer = TDockItemTestAccess::GetMagnificationLayer(item);
  ASSERT_NE(layer, nullptr);
  TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(layer->superlayer(), overlay->mainLayer());
  // The layer lives in the overlay's coordinates, so the canvas frame is converted first and then
  // widened to whole points, in the order the layer's frame is expected to follow.
  const CGRect expected =
      CGRectIntegral(overlay->convertRectFromCanvas(TMagnifyingAnimationController::MagnifiedFrameForItem(item)));
  EXPECT_TRUE(CGRectEqualToRect(layer->frame(), expected));
  ASSERT_NE(layer->contents(), nullptr);
  // One pixel for each point of the magnified frame: the image is drawn at the large size and not
  // stretched from the small one.
  EXPECT_EQ(CGImageGetWidth(layer->contents()), size_t(expected.size.width));
  EXPECT_EQ(TDockItemTestAccess::GetMagnifyingController(item), nullptr);

  // A press takes a fresh image.
  CGImageRef before = CGImageRetain(layer->contents());
  int32_t status = kSpriteEventNotHandled;
  item->HandleMouseDown(At(item, 80, 30), 1, status);
  EXPECT_NE(layer->contents(), before);
  CGImageRelease(before);

  item->SetMagnified(false);
  EXPECT_EQ(TDockItemTestAccess::GetMagnificationLayer(item), nullptr);
  EXPECT_TRUE(overlay->isEmpty());
}

// The pointer entering an item again shows the image made the first time,
// until the item is redrawn in its dock.
TEST_F(DockItemTest, EnteringAgainShowsTheKeptImageUntilTheItemChanges) {
  TScreen::Preferences()->SetBooleanValue("coreAnimation", true);
  ProbeItem *item = AddItem(dock, 1);
  ProbeItem *other = AddItem(dock, 2);
  // Magnifies, takes the image and shrinks again. The image is retained before the layer goes, so
  // the pointers compared later stay distinct and valid; each caller owes one release.
  auto magnified = [&] {
    item->SetMagnified(true);
    CGImageRef image = CGImageRetain(TDockItemTestAccess::GetMagnificationLayer(item)->contents());
    item->SetMagnified(false);
    return image;
  };
  auto blueAtCentre = [](CGImageRef image) {
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    // Goes to the middle row by the image's own row length, which may be padded, then to the
    // middle pixel at four bytes each. Byte 0 is red and byte 2 blue, with some room for colour
    // conversion.
    const uint8_t *pixel = CFDataGetBytePtr(data) + CGImageGetHeight(image) / 2 * CGImageGetBytesPerRow(image) +
                           CGImageGetWidth(image) / 2 * 4;
    const bool blue = pixel[2] > 200 && pixel[0] < 50;
    CFRelease(data);
    return blue;
  };
  CGImageRef first = magnified();
  CGImageRef again = magnified();
  EXPECT_EQ(again, first) << "made once";
  other->SetNeedsDisplay();
  // Whether this is still the first image is left open; it serves as the last red one, to set
  // against the image made after the change.
  CGImageRef afterNeighbour = magnified();
  item->blue = true;
  item->SetNeedsDisplay();
  CGImageRef changed = magnified();
  EXPECT_NE(changed, afterNeighbour);
  EXPECT_FALSE(blueAtCentre(afterNeighbour));
  EXPECT_TRUE(blueAtCentre(changed)) << "the redrawn item shows as it looks now";
  // One release for each call of the lambda. The first two are the same image, retained twice, so
  // it is released twice.
  for (CGImageRef image : {first, again, afterNeighbour, changed}) CGImageRelease(image);
}

TEST_F(DockItemTest, WithMagnificationZeroNoOverlayIsMade) {
  TScreen::Preferences()->SetBooleanValue("coreAnimation", true);
  ProbeItem *item = AddItem(dock, 1);
  // Set after the item exists but before it is magnified, because the setting has to be read at
  // the time of magnifying.
  TScreen::Preferences()->SetFloatValue("magnification", 0);
  item->SetMagnified(true);
  EXPECT_EQ(TDockItemTestAccess::GetMagnificationLayer(item), nullptr);
  EXPECT_EQ(Globals::SpriteAnimation, nullptr) << "no overlay is made for nothing";
}

// ---- Tags ----

TEST_F(DockItemTest, EnteringAnItemShowsItsTagAboveIt) {
  ProbeItem *item = AddItem(dock, 1);
  item->tag = "Documents";
  item->HandleMouseEntered(CGPointMake(20, 20));
  auto *tag = dynamic_cast<TDockItemTag *>(TCATag::sharedTag());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->item(), item);
  EXPECT_EQ(tag->text(), "Documents");
  EXPECT_FLOAT_EQ(tag->opacity(), 1);
  TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;
  EXPECT_EQ(tag->superlayer(), overlay->mainLayer());
  // A bottom dock: centred over the contextual frame, standing on its top.
  const CGRect rect = CGRectIntegral(item->ConvertRectToCanvas(item->GetContextualFrame()));
  // The tag's width depends on its text and font, so the expected place is worked out from the
  // width it actually has. A one-point rectangle carries just that corner through the conversion.
  const CGRect frame = tag->frame();
  const CGRect expected = CGRectIntegral(overlay->convertRectFromCanvas(
      CGRectMake(CGRectGetMidX(rect) - frame.size.width / 2, CGRectGetMinY(rect), 1, 1)));
  EXPECT_EQ(frame.origin.x, expected.origin.x);
  EXPECT_EQ(frame.origin.y, expected.origin.y);
}

// A tag at an item near a corner of the screen stays whole on it, moved
// along the edge and still standing over its item; a text too wide for a tag
// wraps into lines. Cut at the screen's edge, a tag lost the beginning of a
// name or the end of a notice.
TEST_F(DockItemTest, TagsStayWholeOnTheScreenAndLongTextsWrap) {
  const std::string notice = "\u201cfbdie.bin\u201d did not come: its program offered its data instead of the file "
                             "and went away before it handed all of it";
  const struct {
    // Each text is tried with the dock flush against the left and the right end of the 800-point
    // canvas, since the tag has to move in opposite directions there; the short name shows the
    // ordinary case.
    const char *what;
    double dockX;  // the bottom dock's left end, 400 points wide
    int slot;
    std::string text;
  } cases[] = {
      {"at the left corner", 0, 0, "Harbour Lights Bakery 1 and its long name"},
      {"at the right corner", 400, 7, "Harbour Lights Bakery 1 and its long name"},
      {"a notice at the left corner", 0, 0, notice},
      {"a notice at the right corner", 400, 7, notice},
      {"a short name in the middle", 200, 3, "Mail"},
  };
  // Measured with the system font at 12 points, the size SetUp chose for tags, so that the limit
  // for wrapping below follows the font in use.
  const CGFloat lineHeight = NSStringUtilities::sizeWithFont(NSSTR("Mail"), NSFont::systemFontOfSize(12)).height;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // From y 536 with a height of 64, the dock ends at 600, the canvas's far edge.
    dock->SetFrame(CGRectMake(c.dockX, 536, 400, 64));
    ProbeItem *item = AddItem(dock, c.slot);
    item->tag = c.text;
    item->HandleMouseEntered(CGPointZero);
    auto *tag = dynamic_cast<TDockItemTag *>(TCATag::sharedTag());
    ASSERT_NE(tag, nullptr);
    TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;
    const CGRect screen = overlay->convertRectFromCanvas(canvas->GetViewRect());
    const CGRect frame = tag->frame();
    EXPECT_TRUE(CGRectContainsRect(screen, frame)) << frame.origin.x << " " << frame.size.width;
    // Over its item still: across the edge from it, overlapping it along it.
    const CGRect at = overlay->convertRectFromCanvas(item->ConvertRectToCanvas(item->GetContextualFrame()));
    // Two ranges overlap when each begins before the other ends; these two checks together say so
    // for the horizontal direction.
    EXPECT_LT(CGRectGetMinX(frame), CGRectGetMaxX(at));
    EXPECT_GT(CGRectGetMaxX(frame), CGRectGetMinX(at));
    const bool wraps = c.text == notice;
    EXPECT_LE(frame.size.width, 400 + 16);
    // More than two line heights means the text was wrapped; a single line, even with the space
    // around it, must stay below that.
    EXPECT_EQ(frame.size.height > 2 * lineHeight, wraps) << frame.size.height;
    item->HandleMouseExited(CGPointZero);
    // Lets the fade finish, so the next case begins with a new tag and not with one taken over
    // from this item.
    advance(0.2);
  }
}

TEST_F(DockItemTest, MovingToTheNeighbourKeepsOneTagAndMovesIt) {
  ProbeItem *first = AddItem(dock, 0);
  ProbeItem *second = AddItem(dock, 1);
  second->tag = "Second";
  first->HandleMouseEntered(CGPointZero);
  TCATag *tag = TCATag::sharedTag();
  // Leaving and entering follow each other without a run loop pass, as when the pointer crosses
  // between neighbours. The hide is still pending when the second item asks for the tag, and so
  // must be dropped.
  first->HandleMouseExited(CGPointZero);
  second->HandleMouseEntered(CGPointZero);
  pass();
  EXPECT_EQ(TCATag::sharedTag(), tag);
  EXPECT_EQ(static_cast<TDockItemTag *>(tag)->item(), second);
  EXPECT_EQ(static_cast<TCATextTag *>(tag)->text(), "Second");
  EXPECT_EQ(Globals::SpriteAnimation->mainLayer()->sublayers().size(), 1u);
  // A fade left running would take the tag away from under the second item.
  EXPECT_FALSE(CALayerSpriteCoreAnimation::containsAnimationKey(tag, "dismiss"));

  // Leaving for good fades the tag out and leaves the overlay empty.
  second->HandleMouseExited(CGPointZero);
  pass();
  EXPECT_TRUE(CALayerSpriteCoreAnimation::containsAnimationKey(tag, "dismiss"));
  // The pass before only starts the fade; twelve frames finish it, after which the shared tag and
  // its layer are gone.
  advance(0.2);
  EXPECT_EQ(TCATag::sharedTag(), nullptr);
  EXPECT_TRUE(Globals::SpriteAnimation->isEmpty());
}

TEST_F(DockItemTest, AHideAskedForByAnItemThatWentAwayStillRuns) {
  ProbeItem *item = AddItem(dock, 0);
  item->HandleMouseEntered(CGPointZero);
  item->HandleMouseExited(CGPointZero);
  dock->RemoveView(item);
  items.clear();
  // The last reference goes while the hide is still pending, so hiding must work without the item
  // that asked for it.
  item->Release();
  advance(0.2);
  EXPECT_EQ(TCATag::sharedTag(), nullptr);
}

TEST_F(DockItemTest, AnItemWithoutATextShowsNoTag) {
  ProbeItem *item = AddItem(dock, 0);
  item->tag.clear();
  item->HandleMouseEntered(CGPointZero);
  EXPECT_EQ(TCATag::sharedTag(), nullptr);
}

TEST_F(DockItemTest, RemovingAHoveredItemSaysSoAndDropsItsMagnification) {
  ProbeItem *item = AddItem(dock, 0);
  item->SetMagnified(true);
  StdoutCapture out;
  item->HandleWillRemoveFromDock();
  EXPECT_EQ(out.Text(), "");  // the stand-in dock has no hover target
  // The sprite is gone at once, without a shrink on the clock, because an item leaving its dock
  // has no time to animate. The controller itself remains.
  EXPECT_EQ(TDockItemTestAccess::GetMagnifyingController(item)->GetMagnifyingSprite(), nullptr);
}

TEST_F(DockItemTest, TheItemAnimationTicksWithItsPropertiesUntilStopped) {
  struct Ticking : ProbeItem {
    int ticks = 0;
    void HandleAnimation(TTypeDictionary *properties) override {
      ++ticks;
      // The animation's name travels to each tick under "key"; were the second StartAnimation to
      // replace the first, "other" would arrive here.
      EXPECT_EQ(properties->GetStringValue("key"), ShortString("bounce"));
    }
  };
  // Made directly and not through AddItem, so it is in no list and the test releases it at the
  // end.
  auto *item = TSpriteView::CreateFor<Ticking>(dock);
  item->StartAnimation("bounce", 0.1);
  item->StartAnimation("other", 0.1);  // one runs at a time
  EXPECT_TRUE(item->IsAnimating("bounce"));
  EXPECT_FALSE(item->IsAnimating("other"));
  advance(0.35);
  // At a tenth of a second each, 0.35 seconds holds the ticks at 0.1, 0.2 and 0.3. Only a lower
  // bound is asked, so an extra tick at the start would do no harm.
  EXPECT_GE(item->ticks, 3);
  item->StopAnimation();
  // Taken after the stop; the 0.3 seconds that follow would bring about three more ticks if the
  // timer were still running.
  const int ticks = item->ticks;
  advance(0.3);
  EXPECT_EQ(item->ticks, ticks);
  EXPECT_FALSE(item->IsAnimating());
  item->Release();
}

}  // namespace

