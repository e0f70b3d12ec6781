#pragma once

// A desktop and a canvas of the tests' own for the desktop objects: the
// desktop answers the geometry the objects ask for and records dirty marks;
// the canvas keeps a plain selection. Displays other than the real one are
// stood in through the objects' configuration display.

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Application.h"
#include "SCCanvasRouter.h"
#include "SCLayer.h"
#include "UDesktopObject.h"
#include "UFileSystemObject.h"
#include "UProtocols.h"

class TDesktop;

namespace desktoptest {

// A square grid of 100-point cells from the origin; cells listed in
// `occupied` are taken.
class TestDesktop : public TDesktopProtocol {
  TOBJECT_CLASS(TestDesktop, TDesktopProtocol)
 public:
  void SetDirty(bool flag) override {
    dirty = flag;
    if (flag) ++dirtyMarks;
  }
  bool IsDirty() override { return dirty; }
  CGSize GetIconSize() override { return iconSize; }
  CGSize GetObjectSize() override { return objectSize; }
  int32_t GetLabelPosition() override { return labelPosition; }
  bool IsShowingIconPreviews() override { return previews; }
  bool IsShowingItemInfo() override { return false; }
  bool IsSnappingToGrid() override { return snaps; }
  bool IsUpdatingImage() override { return false; }
  bool IsPathContained(CFStringRef) override { return false; }
  TObject *FindObjectArranger(TDesktopObjectProtocol *) override { return nullptr; }
  TDesktopObjectProtocol *FindGroupForObject(TDesktopObjectProtocol *) override { return nullptr; }
  CGRect FindNextPreferredCell() override { return preferredCell; }
  // No canvas of its own: what asks for one (a trash list selecting what
  // stayed) finds none.
  TScreenProtocol *GetScreen() override { return nullptr; }
  CGRect FindCellAtPoint(CGPoint p) override {
    return CGRectMake(std::floor(p.x / kCell) * kCell, std::floor(p.y / kCell) * kCell, kCell, kCell);
  }
  bool IsCellAvailable(CGRect cell) override {
    for (const CGRect &taken : occupied)
      if (CGRectEqualToRect(taken, cell)) return false;
    return true;
  }
  CGRect FindNextAvailableCell(CGPoint p) override {
    nextAvailableFrom.push_back(p);
    return nextAvailable;
  }
  bool IsPlaceClear(CGRect frame, TDesktopObjectProtocol *) override {
    for (const CGRect &taken : occupied)
      if (CGRectIntersectsRect(taken, frame)) return false;
    return true;
  }
  CGRect FindNearestClearCell(CGPoint p, TDesktopObjectProtocol *) override {
    nearestClearFrom.push_back(p);
    return nextAvailable;
  }
  bool IsObjectAlignedWithCell(TDesktopObjectProtocol *object, CGRect &cell) override {
    return CGRectEqualToRect(CGRectMake(cell.origin.x, cell.origin.y, object->GetFrame().size.width,
                                        object->GetFrame().size.height),
                             object->GetFrame());
  }
  CGRect FindNearestCellForObject(TDesktopObjectProtocol *object) override {
    return FindCellAtPoint(object->GetFrame().origin);
  }
  CGRect FindCascadedFrameFromObject(TDesktopObjectProtocol *object) override {
    return CGRectOffset(object->GetFrame(), 20, 20);
  }

  static constexpr CGFloat kCell = 100;
  CGSize iconSize{64, 64};
  CGSize objectSize{112, 112};
  int32_t labelPosition = 1;
  bool previews = true;
  bool snaps = false;
  bool dirty = false;
  int dirtyMarks = 0;
  CGRect preferredCell{{300, 300}, {100, 100}};
  CGRect nextAvailable{{500, 0}, {100, 100}};
  std::vector<CGRect> occupied;
  std::vector<CGPoint> nextAvailableFrom, nearestClearFrom;
};

// The canvas: one main and one interface layer, and a selection that tells
// its objects.
class TestScreen : public TScreenProtocol {
  TOBJECT_CLASS(TestScreen, TScreenProtocol)
 public:
  void Initialize() override {
    inherited::Initialize();
    selection = TReferenceArray::Create();
    main = TSpriteLayer::Create();
    gui = TSpriteLayer::Create();
    AppendLayer(main);
    AppendLayer(gui);
  }
  void Deallocate() override {
    TObjectUnit::ReleaseObject(selection);
    TObjectUnit::ReleaseObject(main);
    TObjectUnit::ReleaseObject(gui);
    inherited::Deallocate();
  }
  void SetDesktop(TDesktopProtocol *value) override { desktop = value; }
  TDesktopProtocol *GetDesktop() override { return desktop; }
  TSpriteLayer *GetMainLayer() override { return main; }
  TSpriteLayer *GetGUILayer() override { return gui; }
  TArray *GetSelection() override { return selection; }
  bool IsTrackingSelection() override { return tracking; }
  bool IsSelectionEmpty() override { return selection->Count() == 0; }
  int32_t GetSelectionObjectCount() override { return int32_t(selection->Count()); }
  void ClearSelection() override {
    while (selection->Count() > 0) RemoveSelection(static_cast<TDesktopObjectProtocol *>(selection->GetValue(0)));
  }
  void AppendSelection(TDesktopObjectProtocol *object) override {
    if (selection->ContainsValue(object)) return;
    selection->AppendValue(object);
    object->SetSelected(true);
  }
  void RemoveSelection(TDesktopObjectProtocol *object) override {
    if (!selection->ContainsValue(object)) return;
    selection->RemoveValue(object);
    object->SetSelected(false);
  }

  // The selection in its order.
  std::vector<TDesktopObject *> Selected() const {
    std::vector<TDesktopObject *> selected;
    for (CFIndex i = 0; i < selection->Count(); ++i)
      selected.push_back(static_cast<TDesktopObject *>(selection->GetValue(i)));
    return selected;
  }

  TDesktopProtocol *desktop = nullptr;  // not retained
  TSpriteLayer *main = nullptr;
  TSpriteLayer *gui = nullptr;
  TReferenceArray *selection = nullptr;
  bool tracking = false;
};

// A router host without a toolkit, for synthetic mouse events.
class TestHost : public TSpriteCanvasRouter {
 public:
  explicit TestHost(CGSize size) : bounds(CGRectMake(0, 0, size.width, size.height)) {}
  void RetainHost() override {}
  void ReleaseHost() override {}
  CGRect GetHostBounds() override { return bounds; }
  bool IsHostHidden() override { return false; }
  void SetHostHidden(bool) override {}
  void InvalidateHostRect(CGRect) override {}
  CGRect bounds;
};

inline CanvasMouseInput At(CGPoint p, uint32_t modifiers = 0, uint32_t clickCount = 1) {
  CanvasMouseInput input;
  input.viewPoint = input.windowPoint = p;
  input.modifierFlags = modifiers;
  input.clickCount = clickCount;
  return input;
}

// A fixture of an 800x600 canvas with the test desktop, and objects made on
// its main layer at (100, 100), each given its frame and, when named, a
// title; they are removed and freed before the canvas goes.
class ObjectCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = new TestHost(CGSizeMake(800, 600));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = TestDesktop::Create();
    screen->SetDesktop(desktop);
  }
  void TearDown() override {
    for (TDesktopObject *o : made) {
      o->Remove();
      o->Release();
    }
    screen->Release();
    desktop->Release();
    delete host;
  }
  template <class T>
  T *Make(const char *title = nullptr) {
    T *o = TSprite::CreateIn<T>(screen->GetMainLayer());
    o->AdjustFrame();
    o->SetLocation(100, 100);
    if (title) {
      CFStringRef text = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
      o->SetTitle(text);
      CFRelease(text);
    }
    made.push_back(o);
    return o;
  }

  NSAutoreleasePool pool;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TestDesktop *desktop = nullptr;
  std::vector<TDesktopObject *> made;
};

// Lets the main run loop fire what is due.
inline void Pass() { NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode); }

// Advances the virtual clock by the seconds in small steps, firing timers.
inline void Advance(double seconds) {
  for (double done = 0; done < seconds; done += 1.0 / 120) {
    CFClockAdvance(1.0 / 120);
    Pass();
  }
}

// A path string (autoreleased) of UTF-8 text.
CFStringRef Path(const std::string &path);
// Writes a PNG of one colour, making the folders on the way.
void WritePNG(const std::string &path, int width, int height, CGFloat red, CGFloat green, CGFloat blue);

// An icon theme "Plain" in the test's data folder whose text-file icon is a
// 64-point square of one colour, chosen through VARNEL_ICON_THEME (unset it
// when done), so that icons can be seen and probed.
void UsePlainIconTheme(CGFloat red, CGFloat green, CGFloat blue);

// Waits until the thumbnail worker has handed back everything queued.
void WaitForPreviews();

// Starts reading the desktop's picture, if it is not read yet, and serves
// the main thread until it has arrived (or every source has failed); false
// when it has not after ten seconds.
bool WaitForBackground(TDesktop *desktop);
// Serves the main thread until every picture chosen for a desktop has been
// checked (its answer comes back as a queued call); false after ten seconds.
bool WaitForPictureChecks();

// Starts a program of no behaviour of its own as the desktop program starts:
// the shared application, the program's preference domain (empty, as on a
// first start), its TApplication made and told that launching finished.
TApplication *StartPlainProgram();
// Ends it in the reverse order; the fixture frees its own objects first.
void StopPlainProgram(TApplication *application);

}  // namespace desktoptest
