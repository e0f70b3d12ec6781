/*
 * Drives desktop objects through a small simulated screen and checks where they stand, how they
 * answer clicks, drops and renames, and what survives archiving or a trip over the pasteboard. The
 * fixture builds a program, a host, a screen and a desktop; tests place objects on the screen's
 * main layer, send mouse events through the host, and move a virtual clock forward to let timers
 * and animations run. Most position tests work on an object's list of screen configurations, each
 * pairing a display with a remembered position. The fixture keeps one reference to each object in
 * its list and gives it up at the end, so a test that releases such an object itself must take it
 * off the list first.
 */
#include <gtest/gtest.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>

#include <string>
#include <vector>

#include "Application.h"
#include "DesktopModelSupport.h"
#include "NSPasteboardUtilities.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "DesktopObjectTestAccess.h"

namespace {

using namespace desktoptest;

// The ids 7 and 9 are written out again as bare numbers in the configuration lists below, so a
// change here must be made there too.
constexpr ScreenFrameDisplay kLaptop{7, {1440, 900}};
constexpr ScreenFrameDisplay kMonitor{9, {2560, 1440}};

// A desktop object shown on a display the test chooses, with a title frame
// the test places.
class DisplayObject : public TDesktopObject {
  // The display defaults to the laptop and is not among the archived values, so a copy read from
  // an archive also takes itself to be on display 7.
  TOBJECT_CLASS(DisplayObject, TDesktopObject)
 public:
  bool IsContained() override { return contained; }
  CGRect GetTitleFrame() override { return titleFrame; }
  ScreenFrameDisplay display = kLaptop;
  bool contained = false;
  // Covers y from 90 to 100 of a 100 by 100 object: a click at (50, 95) hits the title and one at
  // (50, 50) does not.
  CGRect titleFrame{{0, 90}, {100, 10}};

 protected:
  // Stands in for asking the real screen, so the choice of configuration does not depend on the
  // machine running the tests.
  ScreenFrameDisplay GetConfigurationDisplay() override { return display; }
};
TOBJECT_IMPLEMENT(DisplayObject)
TOBJECT_REGISTER(DisplayObject);

class DesktopObjectTest : public ::testing::Test {
 protected:
  // The program comes first because the preferences are reached through it. The clock is made
  // virtual before any object exists, so timers and animations move only when a test advances it.
  void SetUp() override {
    application = StartPlainProgram();
    CFClockSetVirtual(true);
    host = new TestHost(CGSizeMake(800, 600));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = TestDesktop::Create();
    screen->SetDesktop(desktop);
  }
  // Takes things down in the reverse order of their making: objects leave their layer before the
  // screen goes, and the host outlives the screen that was created on it. The real clock comes
  // back last but one, so later tests do not inherit the virtual one.
  void TearDown() override {
    for (TDesktopObject *object : objects) {
      object->Remove();
      object->Release();
    }
    screen->Release();
    desktop->Release();
    delete host;
    CFClockSetVirtual(false);
    StopPlainProgram(application);
  }
  TPreferenceHandler *Prefs() { return TApplication::Prefs(); }
  // Gives an object that is ready to be clicked, owned by the fixture's list. The display is set
  // before the object is put on the layer, since that step looks up the display's position; the
  // frame is set after it, or the restored position would replace the one asked for.
  DisplayObject *Add(CGRect frame, const ScreenFrameDisplay &display = kLaptop) {
    DisplayObject *object = DisplayObject::Allocate();
    object->display = display;
    object->RequestInitialization();
    object->SetTitle(CFSTR("object"));
    object->SetLayer(screen->GetMainLayer());
    object->SetFrame(frame);
    object->UpdateViewTable();
    objects.push_back(object);
    return object;
  }
  // Replaces the object's configurations: (display, position, size).
  static void SetConfigurations(TDesktopObject *object,
                                const std::vector<std::tuple<uint32_t, CGPoint, CGSize>> &list) {
    // This is the object's own array, not a copy: emptying and filling it changes what the object
    // remembers without going through a move.
    TObjectArray *configurations = TDesktopObjectTestAccess::GetConfigurations(object);
    configurations->RemoveAllValues();
    for (const auto &[id, position, size] : list) {
      TScreenFrameConfiguration *configuration = TScreenFrameConfiguration::Create(ScreenFrameDisplay{id, size});
      // A configuration counts as having no position only when both coordinates match the
      // undefined point; it is then left as created, instead of being given that point as if it
      // were a real place.
      if (position.x != kUndefinedPosition.x || position.y != kUndefinedPosition.y)
        configuration->SetPosition(position);
      configurations->AppendValue(configuration);
      // The array holds its own reference, so the one from Create is given back here.
      configuration->Release();
    }
  }
  // The cast is unchecked and the index must be in range, so tests that expect a certain count
  // assert it before calling this.
  static TScreenFrameConfiguration *Configuration(TDesktopObject *object, CFIndex index) {
    return static_cast<TScreenFrameConfiguration *>(TDesktopObjectTestAccess::GetConfigurations(object)->GetObjectValue(index));
  }
  // The hold passes on the virtual clock between press and release, so a long press costs no real
  // time. A click count of 2 sends only the second click of a pair; the first must be sent by an
  // earlier call.
  void Click(CGPoint p, uint32_t modifiers = 0, uint32_t clickCount = 1, double hold = 0) {
    host->mouseDown(At(p, modifiers, clickCount));
    if (hold > 0) Advance(hold);
    host->mouseUp(At(p, modifiers, clickCount));
  }

  // Made before SetUp and destroyed after TearDown, so autoreleased objects last as long as the
  // fixture needs them.
  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TestDesktop *desktop = nullptr;
  std::vector<TDesktopObject *> objects;
};

// Which remembered positions follow a move, by the preference and by what
// each configuration is: the display shown on, one without a position,
// another display whose bounds hold the new place, another whose bounds do not.
TEST_F(DesktopObjectTest, AMoveUpdatesTheConfigurationsThePreferenceSays) {
  const CGPoint undefined = kUndefinedPosition;
  const CGPoint old{5, 5};
  // The object moves to (500, 400). With unique frames only display 7 follows. Without them, so do
  // the entry lacking a position and the 2000 by 2000 display that contains the point, while the
  // 100 by 100 one keeps (5, 5).
  struct Case {
    bool unique;
    bool here, withoutPosition, otherHolding, otherNot;
  } cases[] = {{true, true, false, false, false}, {false, true, true, true, false}};
  for (const Case &c : cases) {
    Prefs()->SetBooleanValue("UniqueObjectFramesForDisplayID", c.unique);
    DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
    SetConfigurations(object, {{7, old, kLaptop.size},
                               {11, undefined, {800, 600}},
                               {12, old, {2000, 2000}},
                               {13, old, {100, 100}}});
    // Counted after the setup, which may mark the desktop too. One move must add exactly one mark,
    // even when three configurations change.
    const int marks = desktop->dirtyMarks;
    object->SetLocation(500, 400);
    const bool expected[] = {c.here, c.withoutPosition, c.otherHolding, c.otherNot};
    for (CFIndex i = 0; i < 4; ++i) {
      const CGPoint position = Configuration(object, i)->GetPosition();
      EXPECT_EQ(position.x == 500 && position.y == 400, expected[i]) << "unique " << c.unique << ", configuration " << i;
    }
    EXPECT_EQ(desktop->dirtyMarks, marks + 1);
  }
}

// Where an object comes back to, by what its configurations hold.
TEST_F(DesktopObjectTest, RestoringTakesThePositionOfTheDisplay) {
  Prefs()->SetBooleanValue("UniqueObjectFramesForDisplayID", true);
  const CGPoint undefined = kUndefinedPosition;
  // The expected count tells adopting from adding: the unseen display grows the list from one to
  // two, while the two entries with id 0 stay two and the first of them supplies (33, 44). In the
  // first case display 7 is listed second, so its id decides and not its order.
  struct Case {
    const char *name;
    std::vector<std::tuple<uint32_t, CGPoint, CGSize>> list;
    CGPoint location;
    CFIndex count;
  } cases[] = {
      {"this display", {{9, {1, 1}, kMonitor.size}, {7, {30, 40}, kLaptop.size}}, {30, 40}, 2},
      {"a display never seen gets a copy of another's", {{9, {60, 70}, kMonitor.size}}, {60, 70}, 2},
      {"configurations without a display adopt this one", {{0, {33, 44}, {0, 0}}, {0, {1, 1}, {0, 0}}}, {33, 44}, 2},
      {"no position: the desktop's next preferred cell", {{7, undefined, kLaptop.size}}, {300, 300}, 1},
  };
  for (const Case &c : cases) {
    DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
    SetConfigurations(object, c.list);
    // Called directly because Add has already put the object on its layer, before these
    // configurations were in place.
    TDesktopObjectTestAccess::RestorePosition(object);
    EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), c.location)) << c.name;
    EXPECT_EQ(TDesktopObjectTestAccess::GetConfigurations(object)->Count(), c.count) << c.name;
    EXPECT_TRUE(TDesktopObjectTestAccess::IsPositionRestored(object));
  }
}

TEST_F(DesktopObjectTest, AnObjectFromAnotherDisplayKeepsThatDisplaysPositionWhenMovedHere) {
  Prefs()->SetBooleanValue("UniqueObjectFramesForDisplayID", true);
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100), kLaptop);
  SetConfigurations(object, {{9, {60, 70}, kMonitor.size}});
  TDesktopObjectTestAccess::RestorePosition(object);
  ASSERT_EQ(TDesktopObjectTestAccess::GetConfigurations(object)->Count(), 2);
  EXPECT_EQ(Configuration(object, 1)->GetDisplayID(), 7u);
  // The entry added for display 7 began with the position of display 9, so this move also shows
  // that the two are separate objects: only the second may change.
  object->MoveTo(CGPointMake(200, 100), false);
  EXPECT_TRUE(CGPointEqualToPoint(Configuration(object, 0)->GetPosition(), CGPointMake(60, 70)));
  EXPECT_TRUE(CGPointEqualToPoint(Configuration(object, 1)->GetPosition(), CGPointMake(200, 100)));
}

// Put back on the layer after it was placed elsewhere, a contained object
// stays; any other goes back to its display's position.
TEST_F(DesktopObjectTest, AContainedObjectRestoresItsPositionOnlyOnce) {
  // Add is not used here, because the configurations must be in place before the object first
  // reaches a layer.
  for (bool contained : {true, false}) {
    DisplayObject *object = DisplayObject::Allocate();
    object->contained = contained;
    object->RequestInitialization();
    objects.push_back(object);
    SetConfigurations(object, {{7, {30, 40}, kLaptop.size}});
    object->SetLayer(screen->GetMainLayer());
    EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), CGPointMake(30, 40))) << contained;
    object->Remove();
    // Done while the object is off its layer, so it must not overwrite the remembered (30, 40);
    // otherwise the object that is not contained would come back to (5, 5).
    object->SetLocation(5, 5);
    object->SetLayer(screen->GetMainLayer());
    EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), contained ? CGPointMake(5, 5) : CGPointMake(30, 40)))
        << contained;
  }
}

// Clicks on two objects: Shift and Command toggle, a plain click keeps a
// selection that holds the object and replaces one that does not.
TEST_F(DesktopObjectTest, ClicksSelectAndToggle) {
  DisplayObject *a = Add(CGRectMake(0, 0, 100, 100));
  DisplayObject *b = Add(CGRectMake(200, 0, 100, 100));
  // Set so that the check after the steps can show that clicking the object clears it.
  a->SetNewFlag(true);
  const uint32_t shift = NSEventModifierFlagShift, command = NSEventModifierFlagCommand;
  // Each step starts from the selection the one before it left, so the order matters. The plain
  // click on a leaves {a, b} alone in the third step, since a is in it, but turns {b} into {a} in
  // the fifth.
  struct Step {
    CGPoint at;
    uint32_t modifiers;
    std::vector<TDesktopObject *> selection;
  } steps[] = {
      {{50, 50}, 0, {a}},        {{250, 50}, shift, {a, b}}, {{50, 50}, 0, {a, b}},
      {{50, 50}, command, {b}},  {{50, 50}, 0, {a}},         {{250, 50}, command, {a, b}},
      {{250, 50}, shift, {a}},
  };
  int n = 0;
  for (const Step &step : steps) {
    Click(step.at, step.modifiers);
    EXPECT_EQ(screen->Selected(), step.selection) << "step " << n;
    // The screen's list and each object's own answer are checked separately, since they must agree
    // after every click.
    for (TDesktopObject *object : {static_cast<TDesktopObject *>(a), static_cast<TDesktopObject *>(b)}) {
      const bool listed = std::find(step.selection.begin(), step.selection.end(), object) != step.selection.end();
      EXPECT_EQ(object->IsSelected(), listed) << "step " << n;
    }
    ++n;
  }
  EXPECT_FALSE(a->IsNewFlag());
}

// A press on the title held longer than a quarter second starts the rename
// 1/30 second after the release; shorter presses and double clicks do not.
TEST_F(DesktopObjectTest, AHeldPressOnTheTitleRenames) {
  // The object stands at the origin, so its own coordinates, in which the title frame is given,
  // match those of the click.
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
  Click(CGPointMake(50, 95), 0, 1, 0.1);
  EXPECT_FALSE(TDesktopObjectTestAccess::IsEditTimerPending(object));
  Click(CGPointMake(50, 50), 0, 1, 0.3);  // held, but not on the title
  EXPECT_FALSE(TDesktopObjectTestAccess::IsEditTimerPending(object));

  Click(CGPointMake(50, 95), 0, 1, 0.3);
  EXPECT_TRUE(TDesktopObjectTestAccess::IsEditTimerPending(object));
  EXPECT_FALSE(object->IsEditing());
  // The wait is just over 1/30 second, about 0.043, enough for the timer armed by the release to
  // fire.
  Advance(1.0 / 30 + 0.01);
  EXPECT_TRUE(object->IsEditing());
}

TEST_F(DesktopObjectTest, ADoubleClickCancelsTheRename) {
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
  Click(CGPointMake(50, 95), 0, 1, 0.3);
  ASSERT_TRUE(TDesktopObjectTestAccess::IsEditTimerPending(object));
  // No time passes between the two clicks, so the timer is still waiting when the second press
  // arrives.
  Click(CGPointMake(50, 95), 0, 2);
  EXPECT_FALSE(TDesktopObjectTestAccess::IsEditTimerPending(object));
  // Far longer than the 1/30 second delay, so a rename that was merely put off would show up here.
  Advance(0.2);
  EXPECT_FALSE(object->IsEditing());
}

TEST_F(DesktopObjectTest, ARenameAskedForWhileAnimatingStartsWhenTheAnimationEnds) {
  Prefs()->SetFloatValue("ObjectAnimationDuration", 0.5f);
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
  object->MoveTo(CGPointMake(300, 200), true);
  // The quirk kept: the object jumps to its place unseen and the animation brings it in.
  EXPECT_EQ(object->GetOpacity(), 0);
  // The request is remembered instead of dropped or carried out at once, because the object is
  // still animating.
  object->EditTitle();
  EXPECT_TRUE(TDesktopObjectTestAccess::IsEditPending(object));
  EXPECT_FALSE(object->IsEditing());
  // Outlasts the half second of animation, so both its end and the rename it lets through have
  // happened.
  Advance(0.7);
  EXPECT_FALSE(object->IsAnimating());
  EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), CGPointMake(300, 200)));
  EXPECT_EQ(object->GetOpacity(), 1);
  EXPECT_FALSE(TDesktopObjectTestAccess::IsEditPending(object));
  EXPECT_TRUE(object->IsEditing());
}

TEST_F(DesktopObjectTest, ARenameNeedsATitle) {
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
  object->SetTitle(nullptr);
  // Capturing has to begin before the call, as the warning is printed during it. The text is
  // matched whole, class name and line end included.
  StdoutCapture capture;
  object->EditTitle();
  EXPECT_EQ(capture.Text(), "Warning: The desktop object DisplayObject has not title to edit.\n");
  EXPECT_FALSE(object->IsEditing());
}

// Drops of a dragged object on its own desktop with snapping on: its own
// cell leaves it, a free cell takes it, a taken cell sends it to the next
// free one from the pointer; without snapping it lands where it was dropped.
TEST_F(DesktopObjectTest, DropsOnTheOwnDesktop) {
  desktop->occupied.push_back(CGRectMake(100, 0, 100, 100));
  // With snapping, a drop at x 250 falls in the cell starting at 200, and one at 150 hits the
  // occupied cell, so the desktop is asked for a clear one and answers (500, 0). Without snapping
  // the drag frame's origin is the offset from the pointer: 123 - 10 = 113 and 45 - 5 = 40.
  struct Case {
    const char *name;
    bool snaps;
    CGPoint drop;
    bool moved;
    CGPoint location;
  } cases[] = {
      {"own cell", true, {10, 10}, false, {0, 0}},
      {"free cell", true, {250, 10}, true, {200, 0}},
      {"taken cell", true, {150, 10}, true, {500, 0}},
      {"no snapping", false, {123, 45}, true, {113, 40}},
  };
  for (const Case &c : cases) {
    desktop->snaps = c.snaps;
    DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
    TDesktopObjectTestAccess::SetCell(object, CGRectMake(0, 0, 100, 100));
    object->SetDragFrame(CGRectMake(c.snaps ? 0 : -10, c.snaps ? 0 : -5, 100, 100));
    EXPECT_EQ(object->MoveToDropLocation(c.drop), c.moved) << c.name;
    Advance(0.1);
    EXPECT_TRUE(CGPointEqualToPoint(object->GetLocation(), c.location)) << c.name;
  }
  // Of the four drops only the one on the taken cell may search for a clear place.
  EXPECT_EQ(desktop->nearestClearFrom.size(), 1u);
}

TEST_F(DesktopObjectTest, FadingFollowsItsPreference) {
  // Hidden and at opacity 0.3, the object shows whether a fade did anything: with the preference
  // off both must stay as they are. With it on, fading in unhides the object at once, before the
  // clock moves, and the opacity reaches 1 only after the 0.2 seconds.
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
  object->SetHidden(true);
  object->SetOpacity(0.3);
  Prefs()->SetBooleanValue("FadeObjectAnimations", false);
  object->Fade(true);
  EXPECT_TRUE(object->IsHidden());
  EXPECT_EQ(object->GetOpacity(), CGFloat(0.3));
  Prefs()->SetBooleanValue("FadeObjectAnimations", true);
  Prefs()->SetFloatValue("ObjectAnimationDuration", 0.2f);
  object->Fade(true);
  EXPECT_FALSE(object->IsHidden());
  Advance(0.3);
  EXPECT_EQ(object->GetOpacity(), 1);
  object->Fade(false);
  Advance(0.3);
  EXPECT_EQ(object->GetOpacity(), 0);
}

TEST_F(DesktopObjectTest, AnArchiveKeepsTitleFlagAndConfigurations) {
  DisplayObject *object = Add(CGRectMake(10, 20, 96, 80));
  object->SetNewFlag(true);
  // Display 9 is listed first with a different place, so the copy can reach (10, 20) below only by
  // finding the entry for display 7.
  SetConfigurations(object, {{9, {60, 70}, kMonitor.size}, {7, {10, 20}, kLaptop.size}});
  TArchiver *archive = object->CopyArchive();
  auto *copy = dynamic_cast<DisplayObject *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CFStringCompare(copy->GetTitle(), CFSTR("object"), 0), kCFCompareEqualTo);
  EXPECT_TRUE(copy->IsNewFlag());
  // Only the size comes back from "frame": the place is the display's.
  EXPECT_TRUE(CGSizeEqualToSize(copy->GetSize(), CGSizeMake(96, 80)));
  // The copy has no layer yet, so nothing has looked up its position; that happens in SetLayer
  // below.
  EXPECT_TRUE(CGPointEqualToPoint(copy->GetLocation(), CGPointZero));
  ASSERT_EQ(TDesktopObjectTestAccess::GetConfigurations(copy)->Count(), 2);
  EXPECT_EQ(Configuration(copy, 0)->GetDisplayID(), 9u);
  copy->SetLayer(screen->GetMainLayer());
  EXPECT_TRUE(CGPointEqualToPoint(copy->GetLocation(), CGPointMake(10, 20)));
  // The copy is not in the fixture's list, so the test removes and releases it itself.
  copy->Remove();
  copy->Release();
  archive->Release();

  object->SetTitle(nullptr);
  archive = object->CopyArchive();
  // A missing title is left out of the archive instead of being stored as an empty one, and reads
  // back as null.
  EXPECT_FALSE(archive->ContainsKey("title"));
  copy = dynamic_cast<DisplayObject *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTitle(), nullptr);
  copy->Release();
  archive->Release();
}

// Values of the wrong kind in a document read as absent: no title, one
// configuration for the main screen, no size.
TEST_F(DesktopObjectTest, AnArchiveWithValuesOfTheWrongKindReadsThemAsAbsent) {
  DisplayObject *object = Add(CGRectMake(10, 20, 96, 80));
  TArchiver *strange = TArchiver::Create();
  strange->SetValue("x", CFSTR("not an object"));
  const std::vector<std::pair<const char *, CFTypeRef>> damage = {
      {"title", kCFBooleanTrue},
      {"configurations", CFSTR("everywhere")},
      {"frame.size.width", CFSTR("large")},
      {"frame.size.height", kCFBooleanTrue},
  };
  // Starting from a sound archive and overwriting only these keys means the rest still reads
  // normally, so the object is still created.
  TArchiver *archive = object->CopyArchive();
  for (const auto &[key, value] : damage) archive->SetValue(key, value);
  auto *copy = dynamic_cast<DisplayObject *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTitle(), nullptr);
  ASSERT_EQ(TDesktopObjectTestAccess::GetConfigurations(copy)->Count(), 1);
  EXPECT_FALSE(Configuration(copy, 0)->HasDefinedPosition());
  EXPECT_EQ(Configuration(copy, 0)->GetDisplayID(), TScreenFrameConfiguration::DisplayOfScreen(nullptr).displayID);
  EXPECT_TRUE(CGSizeEqualToSize(copy->GetSize(), CGSizeZero));
  copy->Release();

  // A list of something else is no list of configurations either.
  TObjectArray *others = TObjectArray::Create();
  // The list holds exactly one plain object, so a count of one would not show that it was refused;
  // the type of the entry has to be checked as well.
  TObject *other = TObject::Create();
  others->AppendValue(other);
  other->Release();
  // The string put there by the damage above is cleared first, so that the key holds only the
  // list.
  archive->Remove("configurations");
  others->ArchiveObject(archive, "configurations");
  others->Release();
  copy = dynamic_cast<DisplayObject *>(TObjectUnit::AllocateFromArchive(archive));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(TDesktopObjectTestAccess::GetConfigurations(copy)->Count(), 1);
  EXPECT_NE(dynamic_cast<TScreenFrameConfiguration *>(TDesktopObjectTestAccess::GetConfigurations(copy)->GetObjectValue(0)), nullptr);
  copy->Release();
  archive->Release();
  strange->Release();
}

TEST_F(DesktopObjectTest, DragItemsNameTheLiveObjectAndItsDesktop) {
  DisplayObject *object = Add(CGRectMake(0, 0, 100, 100));
  // One item carries both pointers, each under its own type, so a receiver can find the object and
  // the desktop it came from.
  NSMutableArray *items = NSMutableArray::array();
  object->AddDragPasteboardItems(items);
  ASSERT_EQ(items->count(), 1u);
  auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(0));
  TObject *named = nullptr;
  ASSERT_TRUE(NSPasteboardItemCommonTypes::getPointer(item, &named, Globals::kDesktopObjectPasteboardType));
  EXPECT_EQ(named, object);
  ASSERT_TRUE(NSPasteboardItemCommonTypes::getPointer(item, &named, Globals::kDesktopPasteboardType));
  EXPECT_EQ(named, desktop);

  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  // A pasteboard has to be cleared before objects are written to it.
  board->clearContents();
  board->writeObjects(items);
  // The class test accepts subclasses: a DisplayObject counts as a TDesktopObject but not as a
  // TFileSystemObject.
  EXPECT_TRUE(NSPasteboardDesktopObjectUtilities::containsDesktopObjectsWithClass(board, TDesktopObject::StaticClass()));
  EXPECT_FALSE(
      NSPasteboardDesktopObjectUtilities::containsDesktopObjectsWithClass(board, TFileSystemObject::StaticClass()));
  // Once the object is gone its token names nothing.
  objects.clear();
  // The list was emptied first, so TearDown will not release this object again. The board still
  // holds the item, which must now fail to lead to an object instead of giving out a stale
  // pointer.
  object->Remove();
  object->Release();
  EXPECT_FALSE(NSPasteboardDesktopObjectUtilities::containsDesktopObjectsWithClass(board, TDesktopObject::StaticClass()));
}

}  // namespace
