// Dock items under a real pointer: XTest moves over a bottom dock on a
// private X server with a window manager; each item entered shows magnified
// above the dock with its tag (read back from the screen), leaving the dock
// leaves the overlay empty and unmapped, and a click through the overlay
// reaches the item. The windows live in a child run on the xcb platform;
// VARNEL_SCREENSHOT names a PNG to keep of the magnified dock.

#include <gtest/gtest.h>

#include <Foundation/NSAutoreleasePool.h>
#include <CoreGraphics/Testing/CGImageTesting.h>
#include <QuartzCore/Testing/CALayerTesting.h>

#include <QEventLoop>
#include <QWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/AppControllerTestAccess.h"
#include "DockSweepScene.h"
#include "App/Globals.h"
#include "Docks/DockTestAccess.h"
#include "Docks/SpriteCoreAnimationViewTestAccess.h"
#include "DockSupport/UMagnification.h"
#include "DockSupport/USpriteCoreAnimation.h"
#include "Items/DockItemTestAccess.h"
#include "WaitUntil.h"
#include "XDesktop.h"
#include "XInputMark.h"
#include "XProbe.h"

namespace {

bool Reddish(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90; }
bool NearWhite(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

void RunItemsScene() {
  NSAutoreleasePool pool;
  sweep::Scene scene;
  scene.Build(6, 48, 0.7f);
  NSWindow *window = scene.window->window();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return sweep::Exposed(window); }));
  XProbe x;

  for (int i : {0, 3, 5}) {
    sweep::SweepItem *item = scene.items[size_t(i)];
    const CGPoint center = scene.Center(i);
    // Moved again now and then: the first motion may come before the window
    // has its input shape.
    int wiggle = 0;
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
      if (wiggle++ % 10 == 0) x.Move(int(center.x) + (wiggle / 10) % 2, int(center.y));
      auto *tag = dynamic_cast<TDockItemTag *>(TCATag::sharedTag());
      return TDockItemTestAccess::GetMagnificationLayer(item) && tag && tag->item() == item;
    })) << "item "
        << i;
    TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;
    ASSERT_TRUE(overlay && overlay->window()->isVisible());
    // The magnified image reaches above the item; the tag stands above that.
    const CGRect item0 = item->GetCanvasFrame();
    const CGRect magnified = TMagnifyingAnimationController::MagnifiedFrameForItem(item);
    const CALayer *tag = TCATag::sharedTag();
    const CGRect tagRect = tag->frame();  // overlay coordinates, y up from the display's bottom
    // The overlay's window covers only what it draws; its coordinates span the screen.
    auto *overlayView = static_cast<TSpriteCoreAnimationView *>(overlay->window()->contentView());
    const int screenHeight = int(TSpriteCoreAnimationViewTestAccess::space(overlayView).size.height);
    EXPECT_LT(overlay->window()->frame().size.height, screenHeight / 2.0);
    bool shown = testsupport::ServeEventsUntil(
        [&] {
          const QImage screen = sweep::GrabScreen();
          const bool grown = Reddish(screen.pixel(int(CGRectGetMidX(magnified)), int(CGRectGetMinY(magnified)) + 8));
          const bool tagged =
              NearWhite(screen.pixel(int(tagRect.origin.x) + 4, screenHeight - int(CGRectGetMaxY(tagRect)) + 4));
          return grown && tagged;
        },
        3000);
    EXPECT_TRUE(shown) << "item " << i << " at " << item0.origin.x;
    if (i == 3 && std::getenv("VARNEL_SCREENSHOT")) sweep::GrabScreen().save(std::getenv("VARNEL_SCREENSHOT"));
  }

  // A click on the magnified item goes through the overlay to the item.
  const CGPoint center = scene.Center(5);
  x.Click(int(center.x), int(center.y));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return scene.items[5]->opened == 1; }));

  // Away from the dock, nothing stays behind.
  x.Move(300, 20);
  TSpriteCoreAnimation *overlay = Globals::SpriteAnimation;
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return overlay->isEmpty() && !overlay->window()->isVisible(); }));
  for (sweep::SweepItem *item : scene.items) EXPECT_EQ(TDockItemTestAccess::GetMagnificationLayer(item), nullptr);
  const CGRect magnified = TMagnifyingAnimationController::MagnifiedFrameForItem(scene.items[3]);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    return !Reddish(sweep::GrabScreen().pixel(int(CGRectGetMidX(magnified)), int(CGRectGetMinY(magnified)) + 8));
  }));
  if (std::getenv("VARNEL_SCREENSHOT_AFTER")) sweep::GrabScreen().save(std::getenv("VARNEL_SCREENSHOT_AFTER"));

  scene.TearDown();
  printf("dock items child done\n");
}

// Inside an item the pointer's moves no longer reach the program: only its
// crossing into another item does, while presses, drags with their moves and
// leaving the dock still do.
void RunCrossingsScene() {
  NSAutoreleasePool pool;
  sweep::Scene scene;
  scene.Build(6, 48, 0.7f);
  NSWindow *window = scene.window->window();
  // Every item, the last one (which the dock's edit button overlaps) in the
  // pieces beside the button.
  ASSERT_TRUE(
      testsupport::ServeEventsUntil([&] { return sweep::Exposed(window) && window->crossingRects().size() > 5; }));
  XProbe x;
  auto tagged = [](sweep::SweepItem *item) {
    auto *tag = dynamic_cast<TDockItemTag *>(TCATag::sharedTag());
    return tag && tag->item() == item;
  };
  // Every event of the pointer's input so far handled.
  const auto xid = xcb_window_t(static_cast<QWidget *>(window->platformWidget())->winId());
  auto settle = [&] {
    testsupport::InputMark mark(x.Connection(), xid);
    EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return mark.Handled(); }));
  };
  const CGPoint first = scene.Center(1), second = scene.Center(2);
  int wiggle = 0;
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] {
    if (wiggle++ % 10 == 0) x.Move(int(first.x) + (wiggle / 10) % 2, int(first.y));
    return tagged(scene.items[1]);
  }));
  settle();

  const int before = scene.app->movesTracked;
  for (int d = -15; d <= 15; ++d) x.Move(int(first.x) + d, int(first.y) + d / 3);
  x.Move(int(second.x), int(second.y));
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return tagged(scene.items[2]); }));
  settle();
  const int moves = scene.app->movesTracked - before;
  EXPECT_GE(moves, 1);
  EXPECT_LE(moves, 2) << "31 moves inside an item and one crossing";

  // A press grabs the pointer for the window: every move of the drag arrives.
  TScreen *screen = TAppControllerTestAccess::dockScreen(scene.app);
  x.Button(1, true);
  for (int d = 1; d <= 4; ++d) x.Move(int(second.x) + d, int(second.y));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] {
    const CanvasCursor &cursor = screen->CursorState();
    return cursor.dragging && std::fabs(cursor.location.x - (int(second.x) + 4)) < 1;
  })) << screen->CursorState().location.x;
  x.Button(1, false);
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return scene.items[2]->opened == 1; }));
  EXPECT_EQ(scene.items[1]->opened, 0);
  settle();
  EXPECT_FALSE(screen->CursorState().dragging) << "no drag after the release";

  // Straight up out of the item and the dock: the item is left.
  ASSERT_NE(TDockItemTestAccess::GetMagnificationLayer(scene.items[2]), nullptr);
  x.Move(int(second.x), 20);
  EXPECT_TRUE(testsupport::ServeEventsUntil(
      [&] { return TDockItemTestAccess::GetMagnificationLayer(scene.items[2]) == nullptr; }));
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return Globals::SpriteAnimation->isEmpty(); }));

  // Inside the last item, up to the edit button beside it, only crossings
  // arrive; on the button every move still arrives.
  const CGRect last = scene.items[5]->GetCanvasFrame();
  const CGRect button = scene.dock->ConvertRectToCanvas(TDockTestAccess::GetEditButton(scene.dock)->GetFrame());
  const int y = int(CGRectGetMidY(button));
  const int left = int(CGRectGetMinX(last)) + 3,
            right = int(std::min(CGRectGetMinX(button), CGRectGetMaxX(last))) - 3;
  ASSERT_GE(right - left, 10);
  x.Move(left, y);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return tagged(scene.items[5]); }));
  settle();
  const int beside = scene.app->movesTracked;
  for (int d = 0; d <= 20; ++d) x.Move(left + d * (right - left) / 20, y + d % 3);
  settle();
  EXPECT_LE(scene.app->movesTracked - beside, 1) << "21 moves inside the last item, beside the button";
  const int onButton = scene.app->movesTracked;
  for (int d = 0; d < 6; ++d) {
    x.Move(int(CGRectGetMidX(button)) + d % 2, y);
    settle();  // one at a time: Qt folds queued moves into one
  }
  settle();
  EXPECT_GE(scene.app->movesTracked - onButton, 4) << "moves on the button";

  scene.TearDown();
  printf("crossings child done\n");
}

// Sweep after sweep over the magnified dock, as a pointer goes back and forth
// over it all day: what the effects made for one sweep (the magnified images,
// the tags, their layers) is given back once the pointer has left, so that
// the program's memory stays level. The scene runs under a pool opened before
// the event loop, as the program's main routine opens one.
void RunRepeatedSweepsScene() {
  NSAutoreleasePool pool;
  sweep::Scene scene;
  scene.Build(6, 48, 0.7f);
  NSWindow *window = scene.window->window();
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return sweep::Exposed(window) && window->crossingRects().size() > 5; }));
  XProbe x;
  const auto xid = xcb_window_t(static_cast<QWidget *>(window->platformWidget())->winId());
  TSpriteCoreAnimation *overlay = nullptr;
  const int y = int(scene.Center(0).y);
  const int left = int(CGRectGetMinX(scene.items.front()->GetCanvasFrame())) + 4;
  const int right = int(CGRectGetMaxX(scene.items.back()->GetCanvasFrame())) - 4;
  auto sweepOnce = [&](bool back) {
    for (int step = 0; step <= 40; ++step) {
      const int along = left + (right - left) * step / 40;
      x.Move(back ? right + left - along : along, y + step % 2);
      testsupport::InputMark mark(x.Connection(), xid);  // each move handled before the next
      EXPECT_TRUE(testsupport::RunLoopUntil([&] { return mark.Handled(); }));
    }
    overlay = Globals::SpriteAnimation;
    EXPECT_TRUE(overlay && !overlay->isEmpty()) << "the items magnified under the sweep";
    x.Move(300, 20);
    // Away from the dock: the overlay empties and the tag fades out.
    EXPECT_TRUE(testsupport::RunLoopUntil([&] {
      auto *tag = TCATag::sharedTag();
      return overlay->isEmpty() && (!tag || !tag->superlayer());
    }));
    // One more turn of the run loop, which gives back what the effects
    // released.
    int turns = 0;
    testsupport::RunLoopUntil([&] { return turns++ > 0; });
  };
  struct Live {
    size_t layers, images;
  };
  auto live = [] { return Live{CALayerLiveCount(), CGImageLiveCount()}; };
  // The first sweeps fill the caches of drawn icons, titles and backgrounds.
  sweepOnce(false);
  sweepOnce(true);
  const Live settled = live();
  for (int i = 0; i < 4; ++i) sweepOnce(i % 2 == 1);
  const Live after = live();
  EXPECT_EQ(after.layers, settled.layers) << "layers left alive by four sweeps";
  EXPECT_EQ(after.images, settled.images) << "images left alive by four sweeps";

  scene.TearDown();
  printf("repeated sweeps child done\n");
}

TEST(DockItemsX11, SceneForChildRun) {
  if (!std::getenv("VARNEL_X11_DOCK_ITEMS")) GTEST_SKIP() << "only in the child run";
  RunItemsScene();
}

TEST(DockItemsX11, ThePointerMagnifiesEachItemWithItsTagAndLeavesNothingBehind) {
  RunSceneOnDesktop(false, "VARNEL_X11_DOCK_ITEMS", "DockItemsX11.SceneForChildRun", "dock items child done");
}

TEST(DockItemsX11, CrossingsSceneForChildRun) {
  if (!std::getenv("VARNEL_X11_DOCK_CROSSINGS")) GTEST_SKIP() << "only in the child run";
  RunCrossingsScene();
}

TEST(DockItemsX11, MovesInsideAnItemStayOutOfTheProgramButCrossingsClicksAndDragsArrive) {
  RunSceneOnDesktop(false, "VARNEL_X11_DOCK_CROSSINGS", "DockItemsX11.CrossingsSceneForChildRun",
                    "crossings child done");
}

TEST(DockItemsX11, RepeatedSweepsSceneForChildRun) {
  if (!std::getenv("VARNEL_X11_DOCK_SWEEPS")) GTEST_SKIP() << "only in the child run";
  RunRepeatedSweepsScene();
}

TEST(DockItemsX11, SweepAfterSweepGivesBackTheLayersAndImagesOfTheEffects) {
  RunSceneOnDesktop(false, "VARNEL_X11_DOCK_SWEEPS", "DockItemsX11.RepeatedSweepsSceneForChildRun",
                    "repeated sweeps child done");
}

}  // namespace
