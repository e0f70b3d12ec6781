// The desktop canvas in a real window on Qt's offscreen platform: the
// selection model, clicks, the rubber band, arrow keys and type-to-select, fed
// as platform events through the canvas's own view.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <string>
#include <vector>

#include "Application.h"
#include "DesktopModelSupport.h"
#include "ProgramDomain.h"
#include "SCLayer.h"
#include "TDragSelectionWindowController.h"
#include "UDesktop.h"
#include "UImageAndTextObject.h"
#include "UScreen.h"

namespace {

using namespace desktoptest;

class TPlainApplication : public TApplication {};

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

// A sprite of the main layer that is no desktop object.
class PlainSprite : public TSprite {
  TOBJECT_CLASS(PlainSprite, TSprite)
};
TOBJECT_IMPLEMENT(PlainSprite)

constexpr CGFloat kWidth = 400;
constexpr CGFloat kHeight = 300;
constexpr NSEventModifierFlags kShift = NSEventModifierFlagShift;
constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    UseProgramDomain();
    application = TApplication::create<TPlainApplication>();
    application->applicationDidFinishLaunching(nullptr);
    CFClockSetVirtual(true);
    window = new NSWindow(NSMakeRect(100, 100, kWidth, kHeight), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    view = new TScreenView(NSMakeRect(0, 0, kWidth, kHeight));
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
    if (TDragSelectionWindowController::isTracking()) screen->EndSelectionTracking();
    for (ScreenObject *object : objects) {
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
    TApplication::ResetSharedApplicationForTesting();
    application->release();
    LeaveProgramDomain();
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
    for (ScreenObject *object : objects) {
      const bool in = std::find(selected.begin(), selected.end(), object) != selected.end();
      EXPECT_EQ(object->IsSelected(), in) << CFStringGetCStringPtr(object->GetTitle(), kCFStringEncodingUTF8);
    }
  }

  // Events in the view's (flipped) coordinates.
  NSEvent *Mouse(NSEventType type, CGPoint p, NSEventModifierFlags flags = 0, NSInteger clicks = 1) {
    return NSEvent::mouseEventWithType(type, NSMakePoint(p.x, kHeight - p.y), flags, CFClockGetMonotonicTime(),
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
  TPlainApplication *application = nullptr;
  NSWindow *window = nullptr;
  TScreenView *view = nullptr;
  TScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
  std::vector<ScreenObject *> objects;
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
  EXPECT_TRUE(CGRectEqualToRect(screen->GetSelectionEnclosingFrame(), CGRectMake(0, 0, 240, 40)));
  EXPECT_TRUE(screen->DoesSelectionContainPoint(CGPointMake(120, 20)));
  EXPECT_FALSE(screen->DoesSelectionContainPoint(CGPointMake(320, 20)));  // the unselectable one
  EXPECT_TRUE(screen->IsSelectionConsistentOfClass(ScreenObject::StaticClass()));
  EXPECT_FALSE(screen->IsSelectionConsistentOfClass(TFileSystemObject::StaticClass()));

  // An object that leaves the canvas leaves the selection.
  b->Remove();
  EXPECT_EQ(Selected(), (std::vector<TDesktopObject *>{a, c}));
}

}  // namespace
