// The desktop canvas in a real window on Qt's offscreen platform: the
// selection model, clicks, the rubber band, arrow keys and type-to-select, fed
// as platform events through the canvas's own view.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Application.h"
#include "DesktopModelSupport.h"
#include "SCLayer.h"
#include "TDragSelectionWindowController.h"
#include "UDesktop.h"
#include "UImageAndTextObject.h"
#include "UScreen.h"
#include "DesktopObjectTestAccess.h"
#include "ScreenTestAccess.h"

namespace {

using namespace desktoptest;

// An icon-and-title object whose keys and openings are recorded.
class ScreenObject : public TImageAndTextObject {
  TOBJECT_CLASS(ScreenObject, TImageAndTextObject)
 public:
  bool IsSelectable() override { return selectable; }
  void HandleKeyDown(uint32_t, uint32_t keyCode, const ShortString &, int32_t &status) override {
    keys.push_back(keyCode);
    if (consumesKeys) status = kSpriteEventHandled;
  }
  bool selectable = true;
  bool consumesKeys = false;
  std::vector<uint32_t> keys;
};
TOBJECT_IMPLEMENT(ScreenObject)

// A file object that records how it was opened.
class OpenedFile : public TFileSystemObject {
  TOBJECT_CLASS(OpenedFile, TFileSystemObject)
 public:
  void Open(int32_t mode) override { opened.push_back(mode); }
  std::vector<int32_t> opened;
};
TOBJECT_IMPLEMENT(OpenedFile)

// A desktop whose thumbnail is shown while closed; its image refresh draws
// the canvas, as capturing it does.
class ThumbnailDesktop : public TDesktop {
  TOBJECT_CLASS(ThumbnailDesktop, TDesktop)
 public:
  bool IsThumbnailLatentlyVisible() override { return visible; }
  void UpdateImage() override {
    ++updates;
    if (capture) capture();
  }
  bool visible = true;
  int updates = 0;
  std::function<void()> capture;
};
TOBJECT_IMPLEMENT(ThumbnailDesktop)

constexpr CGFloat kWidth = 400;
constexpr CGFloat kScreenHeight = 300;
constexpr NSEventModifierFlags kShift = NSEventModifierFlagShift;
constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    CFClockSetVirtual(true);
    window = new NSWindow(NSMakeRect(100, 100, kWidth, kScreenHeight), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    view = new TScreenView(NSMakeRect(0, 0, kWidth, kScreenHeight));
    window->contentView()->addSubview(view);
    screen = TScreen::Create(view, CanvasOptionSet(kCanvasOptionViewBoundsChangeDestRect) |
                                       CanvasOptionSet(kCanvasOptionTruncatePoints));
    desktop = TDesktop::Create();
    desktop->SetScreen(screen);
    screen->SetDesktop(desktop);
    desktop->SetIconSize(CGSizeMake(32, 32));
    window->makeKeyAndOrderFront(nullptr);
  }
  void TearDown() override {
    if (TDragSelectionWindowController::isTracking()) TScreenTestAccess::EndSelectionTracking(screen);
    for (TDesktopObject *object : objects) {
      if (object->GetLayer()) object->Remove();
      object->Release();
    }
    window->close();
    screen->Release();
    desktop->Release();
    view->removeFromSuperview();
    view->release();
    window->release();
    pool.drain();
    CFClockSetVirtual(false);
    StopPlainProgram(application);
  }

  // An object of 40 by 40 points at the origin; its navigation frame is its
  // icon frame, which sits at the same place inside every object.
  ScreenObject *Add(const char *title, CGFloat x, CGFloat y) {
    ScreenObject *object = ScreenObject::Allocate();
    object->RequestInitialization();
    object->SetTitle(Path(title));
    object->SetLayer(screen->GetMainLayer());
    object->SetFrame(CGRectMake(x, y, 40, 40));
    objects.push_back(object);
    return object;
  }

  std::vector<TDesktopObject *> Selected() {
    std::vector<TDesktopObject *> selected;
    TArray *selection = screen->GetSelection();
    for (CFIndex i = 0; selection && i < selection->Count(); ++i)
      selected.push_back(static_cast<TDesktopObject *>(static_cast<TObject *>(selection->GetValue(i))));
    return selected;
  }
  // Every object's selected mark agrees with the selection.
  void ExpectMarksFollowSelection() {
    const std::vector<TDesktopObject *> selected = Selected();
    for (TDesktopObject *object : objects) {
      const bool in = std::find(selected.begin(), selected.end(), object) != selected.end();
      EXPECT_EQ(object->IsSelected(), in) << CFStringGetCStringPtr(object->GetTitle(), kCFStringEncodingUTF8);
    }
  }

  // Events in the view's (flipped) coordinates.
  NSEvent *Mouse(NSEventType type, CGPoint p, NSEventModifierFlags flags = 0, NSInteger clicks = 1) {
    return NSEvent::mouseEventWithType(type, NSMakePoint(p.x, kScreenHeight - p.y), flags, CFClockGetMonotonicTime(),
                                       window->windowNumber(), nullptr, 0, clicks, 1);
  }
  void Down(CGPoint p, NSEventModifierFlags flags = 0, NSInteger clicks = 1) {
    view->mouseDown(Mouse(NSEventTypeLeftMouseDown, p, flags, clicks));
  }
  void Drag(CGPoint p, NSEventModifierFlags flags = 0) { view->mouseDragged(Mouse(NSEventTypeLeftMouseDragged, p, flags)); }
  void Up(CGPoint p, NSEventModifierFlags flags = 0) { view->mouseUp(Mouse(NSEventTypeLeftMouseUp, p, flags)); }
  void Click(CGPoint p, NSEventModifierFlags flags = 0) {
    Down(p, flags);
    Up(p, flags);
  }
  void Key(unsigned short keyCode, const char *text, NSEventModifierFlags flags = 0) {
    NSString *characters = NSString::stringWithUTF8String(text);
    view->keyDown(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, CFClockGetMonotonicTime(),
                                            window->windowNumber(), nullptr, characters, characters, false, keyCode));
  }

  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  NSWindow *window = nullptr;
  TScreenView *view = nullptr;
  TScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
  std::vector<TDesktopObject *> objects;
};

TEST_F(ScreenTest, IsTheSharedPausedCanvasWithItsTwoLayersAndDropTypes) {
  EXPECT_EQ(TScreen::SharedScreen(), screen);
  EXPECT_EQ(screen->GetDesktop(), desktop);
  ASSERT_EQ(screen->GetLayers()->Count(), 2);
  EXPECT_EQ(screen->GetLayers()->GetValue(0), screen->GetMainLayer());
  EXPECT_EQ(screen->GetLayers()->GetValue(1), screen->GetGUILayer());
  EXPECT_TRUE(screen->IsPaused());
  EXPECT_EQ(screen->GetRedrawMode(), 1);
  EXPECT_TRUE(screen->IsSelectionEmpty());
  EXPECT_EQ(screen->GetSelectionObjectCount(), 0);
  EXPECT_EQ(screen->GetSelection(), nullptr);

  // The view keeps the engine's drop types and takes the program's own.
  NSArray *types = NSDragging::registeredDraggedTypes(view);
  for (const char *type : {"com.quorvnae.Vururere.TDesktopObject", "com.quorvnae.Vururere.TDesktopCell",
                           "public.vcard", "public.file-url"})
    EXPECT_TRUE(types->containsObject(NSString::stringWithUTF8String(type))) << type;
}

TEST_F(ScreenTest, SelectionModelKeepsMarksAndOrder) {
  ScreenObject *a = Add("a", 0, 0);
  ScreenObject *b = Add("b", 100, 0);
  ScreenObject *c = Add("c", 200, 0);
  ScreenObject *fixed = Add("fixed", 300, 0);
  fixed->selectable = false;

  // Appending: once each, never an unselectable object.
  screen->AppendSelection(b);
  screen->AppendSelection(a);
  screen->AppendSelection(b);
  screen->AppendSelection(fixed);
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{b, a}));
  ExpectMarksFollowSelection();

  // Extending: in array order, skipping what is selected or unselectable.
  TObjectArray *more = TObjectArray::Create({c, a, fixed});
  screen->ExtendSelection(more);
  more->Release();
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{b, a, c}));
  ExpectMarksFollowSelection();

  screen->RemoveSelection(a);
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{b, c}));
  ExpectMarksFollowSelection();

  // Replacing: those that left are unmarked, the array's order is the order.
  TObjectArray *replacement = TObjectArray::Create({c, a});
  screen->SetSelection(replacement);
  EXPECT_EQ(screen->GetSelection(), replacement);
  replacement->Release();
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{c, a}));
  ExpectMarksFollowSelection();
  // The selection set to itself stays.
  screen->SetSelection(screen->GetSelection());
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{c, a}));
  ExpectMarksFollowSelection();

  screen->SetSelection(nullptr);
  EXPECT_EQ(screen->GetSelection(), nullptr);
  EXPECT_TRUE(screen->IsSelectionEmpty());
  EXPECT_EQ(screen->GetSelectionObjectCount(), 0);
  ExpectMarksFollowSelection();

  // Extending no selection takes the array as it is.
  TObjectArray *first = TObjectArray::Create({b});
  screen->ExtendSelection(first);
  EXPECT_EQ(screen->GetSelection(), first);
  first->Release();

  screen->SelectAll();
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{a, b, c}));
  ExpectMarksFollowSelection();
  EXPECT_TRUE(CGRectEqualToRect(TScreenTestAccess::GetSelectionEnclosingFrame(screen), CGRectMake(0, 0, 240, 40)));
  EXPECT_TRUE(TScreenTestAccess::DoesSelectionContainPoint(screen, CGPointMake(120, 20)));
  EXPECT_FALSE(TScreenTestAccess::DoesSelectionContainPoint(screen, CGPointMake(320, 20)));  // the unselectable one
  EXPECT_TRUE(screen->IsSelectionConsistentOfClass(ScreenObject::StaticClass()));
  EXPECT_FALSE(screen->IsSelectionConsistentOfClass(TFileSystemObject::StaticClass()));

  // An object that leaves the canvas leaves the selection.
  b->Remove();
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{a, c}));
}

// A point inside the object's icon.
CGPoint On(TDesktopObject *object) {
  const CGRect frame = object->GetNavigationFrame();
  return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

TEST_F(ScreenTest, ClicksSelectToggleAndClear) {
  ScreenObject *a = Add("a", 20, 20);
  ScreenObject *b = Add("b", 120, 20);
  ScreenObject *fixed = Add("fixed", 220, 20);
  fixed->selectable = false;
  const CGPoint empty = CGPointMake(350, 250);
  struct Step {
    const char *what;
    CGPoint at;
    NSEventModifierFlags flags;
    std::vector<TDesktopObject *> selected;
    bool onSprite;
  };
  const std::vector<Step> steps = {
      {"click selects", On(a), 0, {a}, true},
      {"click replaces", On(b), 0, {b}, true},
      {"shift-click adds", On(a), kShift, {b, a}, true},
      {"command-click removes", On(b), kCommand, {a}, true},
      {"shift on empty space keeps", empty, kShift, {a}, false},
      {"command on empty space keeps", empty, kCommand, {a}, false},
      {"empty space clears", empty, 0, {}, false},
      {"click selects again", On(b), 0, {b}, true},
      {"an unselectable object clears like empty space", On(fixed), 0, {}, false},
  };
  for (const Step &step : steps) {
    Down(step.at, step.flags);
    EXPECT_EQ(TScreenTestAccess::IsMouseDownOnSprite(screen), step.onSprite) << step.what;
    // A press that hit no selectable object starts a band.
    EXPECT_EQ(screen->IsTrackingSelection(), !step.onSprite) << step.what;
    Up(step.at, step.flags);
    EXPECT_FALSE(screen->IsTrackingSelection()) << step.what;
    EXPECT_EQ(Selected(), step.selected) << step.what;
    ExpectMarksFollowSelection();
  }
}

// A press on an object and a move of a few points drags the selection as it
// stands after the press: a plain press on an unselected object drags it
// alone, a press on a member of a multiple selection drags all of it, a
// shift-press adds the object first. A short move drags nothing.
TEST_F(ScreenTest, APressAndMoveOnAnObjectDragsTheSelectionItMade) {
  ScreenObject *a = Add("a", 20, 20);
  ScreenObject *b = Add("b", 120, 20);
  ScreenObject *c = Add("c", 220, 20);
  screen->ProcessLoop();  // the canvas's pass puts the new objects where presses find them
  struct Case {
    const char *what;
    std::vector<TDesktopObject *> before;
    ScreenObject *pressed;
    NSEventModifierFlags flags;
    CGFloat move;
    std::vector<TDesktopObject *> dragged;  // empty: no drag
  } cases[] = {
      {"nothing selected before", {}, c, 0, 10, {c}},
      {"an unselected object alone", {a}, b, 0, 10, {b}},
      {"a member of a multiple selection", {a, b}, b, 0, 10, {a, b}},
      {"shift adds it first", {a}, c, kShift, 10, {a, c}},
      {"a move under three points", {a}, b, 0, 2, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    screen->ClearSelection();
    for (TDesktopObject *object : c.before) object->AddToSelection();
    std::vector<TDesktopObject *> dragged;
    bool dragging = false;
    NSDragging::setDragRunner([&](NSView *, NSPasteboard *) {
      dragging = TScreenTestAccess::IsDraggingSelection(screen);
      dragged = Selected();
      for (TDesktopObject *object : dragged) EXPECT_TRUE(object->IsDragging());
      return NSDragOperationNone;
    });
    const CGPoint at = On(c.pressed);
    Down(at, c.flags);
    Drag(CGPointMake(at.x + c.move, at.y + c.move), c.flags);
    Up(CGPointMake(at.x + c.move, at.y + c.move), c.flags);
    NSDragging::setDragRunner(nullptr);
    EXPECT_EQ(dragged, c.dragged);
    EXPECT_EQ(dragging, !c.dragged.empty());
    for (TDesktopObject *object : objects) EXPECT_FALSE(object->IsDragging());
  }
}

TEST_F(ScreenTest, RubberBandFollowsThePointerAndOnlyAddsWithShiftOrCommand) {
  ScreenObject *a = Add("a", 20, 20);
  ScreenObject *b = Add("b", 120, 20);
  ScreenObject *c = Add("c", 220, 20);
  ScreenObject *hidden = Add("hidden", 320, 20);
  hidden->SetHidden(true);
  ScreenObject *fixed = Add("fixed", 20, 120);
  fixed->selectable = false;
  const CGPoint corner = CGPointMake(390, 290);
  struct Step {
    const char *what;
    bool press;  // else a drag
    CGPoint at;
    std::vector<TDesktopObject *> selected;
  };

  // Without modifiers the selection is what lies under the band.
  b->SetNewFlag(true);
  for (const Step &step : std::vector<Step>{
           {"press on empty space", true, corner, {}},
           {"band over b, c, the hidden one and past the unselectable one", false, CGPointMake(130, 25), {b, c}},
           {"band shrinks to c", false, CGPointMake(230, 25), {c}},
           {"band over nothing", false, CGPointMake(385, 285), {}},
           {"band grows again", false, CGPointMake(130, 25), {b, c}},
       }) {
    if (step.press)
      Down(step.at);
    else
      Drag(step.at);
    EXPECT_TRUE(screen->IsTrackingSelection()) << step.what;
    EXPECT_EQ(Selected(), step.selected) << step.what;
    ExpectMarksFollowSelection();
  }
  EXPECT_FALSE(b->IsNewFlag());
  Up(CGPointMake(130, 25));
  EXPECT_FALSE(screen->IsTrackingSelection());
  EXPECT_TRUE(TDesktopObjectTestAccess::IsMomentarySelection(b));
  EXPECT_TRUE(TDesktopObjectTestAccess::IsMomentarySelection(c));

  // With Shift or Command objects only join while the band moves.
  for (NSEventModifierFlags flags : {kShift, kCommand}) {
    screen->ClearSelection();
    Click(On(a));
    for (const Step &step : std::vector<Step>{
             {"press keeps the selection", true, corner, {a}},
             {"band adds b and c", false, CGPointMake(130, 25), {a, b, c}},
             {"shrinking removes nothing", false, CGPointMake(385, 285), {a, b, c}},
         }) {
      if (step.press)
        Down(step.at, flags);
      else
        Drag(step.at, flags);
      EXPECT_EQ(Selected(), step.selected) << step.what << " (flags " << flags << ")";
      ExpectMarksFollowSelection();
    }
    Up(CGPointMake(385, 285), flags);
  }
}

TEST_F(ScreenTest, ArrowsMoveToTheNearestObjectInTheirDirection) {
  // Navigation frames are the objects' icon frames, all placed alike, so
  // distances are those between the origins below. Icons are 32 points: the
  // lateral tolerance is 48.
  ScreenObject *a = Add("a", 0, 100);
  ScreenObject *far = Add("far", 60, 200);       // right and below: 100 off a's row
  ScreenObject *right1 = Add("right1", 150, 130);  // 30 off a's row
  ScreenObject *right2 = Add("right2", 150, 70);   // as far right, later in the table
  ScreenObject *above = Add("above", 10, 20);
  ScreenObject *below = Add("below", 5, 200);      // as far down as "far", nearer a's column
  struct Case {
    const char *what;
    std::vector<TDesktopObject *> before;
    unsigned short key;
    NSEventModifierFlags flags;
    std::vector<TDesktopObject *> after;
  };
  const std::vector<Case> cases = {
      {"right without selection starts from the first object", {}, 124, 0, {right1}},
      {"right: of equal distances the earlier in the table", {a}, 124, 0, {right1}},
      {"up", {a}, 126, 0, {above}},
      {"down skips what lies too far to the side", {a}, 125, 0, {below}},
      {"left", {right1}, 123, 0, {a}},
      {"left from the second of the tie", {right2}, 123, 0, {a}},
      {"shift adds and walks on from the last", {a}, 124, kShift, {a, right1}},
      {"nothing further leaves the selection", {above}, 126, 0, {above}},
      {"nothing to the right of the rightmost", {right1, right2}, 124, 0, {right1, right2}},
      {"down from far: nothing within its column", {far}, 125, 0, {far}},
  };
  for (const Case &c : cases) {
    screen->ClearSelection();
    for (TDesktopObject *object : c.before) object->AddToSelection();
    Key(c.key, "", c.flags);
    EXPECT_EQ(Selected(), c.after) << c.what;
    ExpectMarksFollowSelection();
  }
  // Repeated Shift-arrows go on from the object that joined last.
  screen->ClearSelection();
  above->Select();
  Key(125, "", kShift);
  Key(125, "", kShift);
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{above, a, below}));
}

TEST_F(ScreenTest, TypingSelectsByTitlePrefixAndAPauseStartsAgain) {
  Add("Apricot", 0, 60)->SetHidden(true);  // hidden objects are not found
  ScreenObject *apple = Add("Apple", 0, 0);
  ScreenObject *abacus = Add("abacus", 60, 0);
  ScreenObject *banana = Add("Banana", 120, 0);
  ScreenObject *beta = Add("beta", 180, 0);
  ScreenObject *zip = Add("7zip", 240, 0);
  ScreenObject *dashed = Add("be-0005", 300, 0);
  ScreenObject *under = Add("be_0006", 360, 0);
  CFClockAdvance(10);
  struct Step {
    double pause;  // seconds since the key before
    const char *text;
    NSEventModifierFlags flags;
    const char *typed;  // the letters gathered so far
    TDesktopObject *selected;
  };
  const std::vector<Step> steps = {
      {0, "a", 0, "a", apple},
      {0.75, "b", 0, "ab", abacus},  // exactly 0.75 s continues the word
      {0.75, "A", kShift, "abA", abacus},
      {0.76, "b", 0, "b", banana},   // a longer pause starts anew
      {0.1, "e", 0, "be", beta},
      {0.1, "-", 0, "be-", dashed},  // punctuation names files too
      {0.1, "0", 0, "be-0", dashed},
      {0.1, "\t", 0, "be-0", dashed},  // tab, delete and escape type no name
      {0.1, "\x7f", 0, "be-0", dashed},
      {0.1, "\x1b", 0, "be-0", dashed},
      {0.1, "\xef\x9c\x80", 0, "be-0", dashed},  // a function key's private code
      {0.1, "t", kCommand, "be-0", dashed},  // a command key: not typing
      {0.8, "b", 0, "b", banana},
      {0.1, "e", 0, "be", beta},
      {0.1, "_", kShift, "be_", under},
      {2, "7", 0, "7", zip},         // digits count
      {0.1, "q", 0, "7q", zip},      // no match keeps the selection
  };
  for (const Step &step : steps) {
    CFClockAdvance(step.pause);
    Key(0, step.text, step.flags);
    NSString *typed = TScreenTestAccess::GetQuickLocateString(screen);
    EXPECT_STREQ(typed ? typed->UTF8String() : "", step.typed) << step.text;
    EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{step.selected})) << step.text;
  }
}

TEST_F(ScreenTest, KeysGoToTheSelectedObjectsFirst) {
  ScreenObject *a = Add("a", 0, 0);
  ScreenObject *b = Add("b", 100, 0);
  ScreenObject *c = Add("c", 200, 0);

  // Offered in selection order until one takes it; then the canvas does nothing.
  b->Select();
  a->AddToSelection();
  b->consumesKeys = true;
  Key(124, "");
  EXPECT_EQ(b->keys, std::vector<uint32_t>{124});
  EXPECT_TRUE(a->keys.empty());
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{b, a}));
  b->consumesKeys = false;

  // Return renames one object in place; two are renamed through the panel.
  Key(36, "\r");
  EXPECT_FALSE(a->IsEditing());
  EXPECT_FALSE(b->IsEditing());
  c->Select();
  Key(36, "\r");
  EXPECT_TRUE(c->IsEditing());

  // Space with nothing selected changes nothing.
  screen->ClearSelection();
  Key(49, " ");
  EXPECT_TRUE(screen->IsSelectionEmpty());
}

TEST_F(ScreenTest, DoubleClickOnAMultipleSelectionOpensEveryFileOnce) {
  auto file = [&](const char *title, CGFloat x) {
    OpenedFile *object = OpenedFile::Allocate();
    object->RequestInitialization();
    object->SetTitle(Path(title));
    object->SetLayer(screen->GetMainLayer());
    object->SetFrame(CGRectMake(x, 20, 40, 40));
    objects.push_back(object);
    return object;
  };
  OpenedFile *one = file("one", 20);
  OpenedFile *two = file("two", 120);
  OpenedFile *other = file("other", 220);
  one->Select();
  two->AddToSelection();
  Down(On(two), 0, 1);
  Up(On(two));
  Down(On(two), 0, 2);
  EXPECT_FALSE(screen->IsTrackingSelection());
  Up(On(two));
  EXPECT_EQ(one->opened, std::vector<int32_t>{2});
  EXPECT_EQ(two->opened, std::vector<int32_t>{2});
  EXPECT_TRUE(other->opened.empty());
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{one, two}));
}

// Draws the canvas as its view would.
void DrawInto(TScreen *screen, std::vector<uint32_t> &pixels) {
  pixels.assign(size_t(kWidth * kScreenHeight), 0);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), size_t(kWidth), size_t(kScreenHeight), 8,
                                               size_t(kWidth) * 4, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  screen->HandleDraw(CGRectMake(0, 0, kWidth, kScreenHeight), context);
  CGContextRelease(context);
}

TEST_F(ScreenTest, DesktopImageRefreshesOnceTheCanvasWasQuietForASecond) {
  ThumbnailDesktop *thumbnail = ThumbnailDesktop::Create();
  thumbnail->SetScreen(screen);
  screen->SetDesktop(thumbnail);
  std::vector<uint32_t> pixels;
  thumbnail->capture = [&] {
    EXPECT_TRUE(screen->IsUpdatingImage());
    DrawInto(screen, pixels);
  };

  DrawInto(screen, pixels);
  EXPECT_TRUE(TScreenTestAccess::IsScreenChangePending(screen));
  Advance(0.9);
  DrawInto(screen, pixels);  // restarts the second
  Advance(0.9);
  EXPECT_EQ(thumbnail->updates, 0);
  Advance(0.2);
  EXPECT_EQ(thumbnail->updates, 1);
  EXPECT_FALSE(TScreenTestAccess::IsScreenChangePending(screen));
  EXPECT_FALSE(screen->IsUpdatingImage());

  // The first draw after the refresh is its own: it schedules nothing.
  DrawInto(screen, pixels);
  EXPECT_FALSE(TScreenTestAccess::IsScreenChangePending(screen));
  DrawInto(screen, pixels);
  EXPECT_TRUE(TScreenTestAccess::IsScreenChangePending(screen));
  Advance(1.1);
  EXPECT_EQ(thumbnail->updates, 2);

  // Never while the selection is dragged, nor without a thumbnail shown.
  DrawInto(screen, pixels);
  TScreenTestAccess::SetDraggingSelection(screen, true);
  DrawInto(screen, pixels);
  EXPECT_FALSE(TScreenTestAccess::IsScreenChangePending(screen));
  TScreenTestAccess::SetDraggingSelection(screen, false);
  thumbnail->visible = false;
  DrawInto(screen, pixels);
  EXPECT_FALSE(TScreenTestAccess::IsScreenChangePending(screen));

  // The browser's notifications refresh a dirty desktop at once.
  thumbnail->visible = true;
  thumbnail->SetDirty(false);
  TResponder::PostNotification("TDesktopBrowserController.Shown");
  EXPECT_FALSE(TScreenTestAccess::IsScreenChangePending(screen));
  thumbnail->SetDirty(true);
  TResponder::PostNotification("TDesktopBrowserController.ModeChanged");
  Advance(0.05);
  EXPECT_EQ(thumbnail->updates, 3);

  screen->SetDesktop(desktop);
  thumbnail->Release();
}

TEST_F(ScreenTest, WithoutDesktopTheCanvasShowsADarkBackdropShadedAtItsRightEdge) {
  screen->SetDesktop(nullptr);
  std::vector<uint32_t> pixels;
  DrawInto(screen, pixels);
  auto alpha = [&](int x, int y) { return pixels[size_t(y) * size_t(kWidth) + size_t(x)] >> 24; };
  EXPECT_NEAR(alpha(10, 150), 217, 2);   // black at 0.85
  EXPECT_NEAR(alpha(391, 150), 217, 2);  // the strip begins transparent
  EXPECT_NEAR(alpha(399, 150), 228, 3);  // and ends at 0.3 over the backdrop
  EXPECT_EQ(pixels[150 * size_t(kWidth) + 10] & 0xFFFFFF, 0u);
  screen->SetDesktop(desktop);
}

// The canvas gets smaller: at once an object whose place now lies outside
// shows inside it, and its place stays; once the canvas is large enough
// again it shows at its place. The stand-alone window's resize does the same.
TEST_F(ScreenTest, ObjectsOutsideASmallerCanvasShowInsideItAtOnceAndKeepTheirPlaces) {
  // Cells of 96 by 72, each holding an object.
  desktop->SetLabelPosition(0);
  desktop->SetGridSpacing(0);
  desktop->SetGridSize(CGSizeMake(60, 60));
  ScreenObject *corner = Add("corner", 350, 250);
  ScreenObject *other = Add("other", 10, 10);
  view->setFrame(NSMakeRect(0, 0, 300, 200));
  EXPECT_TRUE(CGRectEqualToRect(screen->GetViewRect(), CGRectMake(0, 0, 300, 200)));
  EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 300, 200), corner->GetFrame())) << "not inside at once";
  EXPECT_FALSE(CGRectIntersectsRect(corner->GetFrame(), other->GetFrame()));
  CGPoint place;
  ASSERT_TRUE(corner->GetStoredLocation(place));
  EXPECT_TRUE(CGPointEqualToPoint(place, CGPointMake(350, 250)));
  // Taller (a row for a new object), it stays where it shows.
  const CGPoint shown = corner->GetLocation();
  view->setFrame(NSMakeRect(0, 0, 300, 260));
  EXPECT_TRUE(CGPointEqualToPoint(corner->GetLocation(), shown));
  view->setFrame(NSMakeRect(0, 0, kWidth, kScreenHeight));
  EXPECT_TRUE(CGPointEqualToPoint(corner->GetLocation(), CGPointMake(350, 250)));
  EXPECT_TRUE(CGPointEqualToPoint(other->GetLocation(), CGPointMake(10, 10)));

  // The stand-alone window's resize.
  corner->SetLocation(CGPointMake(400, 400));
  TResponder::PostNotification("TMainWindowController.WindowResized");
  EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, kWidth, kScreenHeight), corner->GetFrame()));
}

TEST_F(ScreenTest, ColumnsOfCellsEndFlushWithTheRightEdge) {
  desktop->SetGridSpacing(0);
  desktop->SetGridSize(CGSizeMake(86, 100));
  const CGSize cell = desktop->GetGridSize();
  ASSERT_GT(cell.width, 0);
  const CGFloat leftOver = kWidth - std::trunc(kWidth / cell.width) * cell.width;
  ASSERT_GT(leftOver, 0);
  EXPECT_TRUE(CGRectEqualToRect(screen->GetAvailableObjectBounds(), CGRectMake(leftOver, 0, kWidth, kScreenHeight)));
  EXPECT_TRUE(CGRectEqualToRect(screen->GetFirstObjectCell(), CGRectMake(leftOver, 0, cell.width, cell.height)));
}

TEST_F(ScreenTest, ActivationRebuildsTheSelectionImagesUnlessABandIsDragged) {
  ScreenObject *a = Add("a", 20, 20);
  a->Select();
  CGImageRef before = TDesktopObjectTestAccess::GetSelectionImage(a);
  CGImageRetain(before);
  screen->HandleActivationChanged();
  EXPECT_NE(TDesktopObjectTestAccess::GetSelectionImage(a), before);
  CGImageRelease(before);

  Down(CGPointMake(350, 250), kShift);
  ASSERT_TRUE(screen->IsTrackingSelection());
  CGImageRef during = TDesktopObjectTestAccess::GetSelectionImage(a);
  screen->HandleActivationChanged();
  EXPECT_EQ(TDesktopObjectTestAccess::GetSelectionImage(a), during);
  Up(CGPointMake(350, 250), kShift);
}

}  // namespace
