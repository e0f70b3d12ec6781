/*
 * Plays mouse, hover, key and drop input against sprites and their views and checks who receives
 * it and what state it leaves. MouseDown and MouseUp both begin with Prepare, which hit-tests the
 * point and stores the result in the canvas cursor, then offer the event to the layer, the canvas
 * and a sprite until the status is no longer kSpriteEventNotHandled. The cursor links the two
 * calls: a down stores the selected sprite, and the next up is delivered to that one. Several
 * tests skip this chain and call a sprite's own handlers directly.
 */
#include "SpriteTestSupport.h"

namespace {

using namespace spritetest;

// Feeds synthetic mouse events along the chain the host view runs: the input
// state, the layer, the canvas, then the sprite under the point (selection
// and focus on a primary mouse-down).
class SpriteEventTest : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
  }
  // Returns the sprite hit, or null, and fills in the layer through the reference. The canvas
  // cursor is updated even when nothing is hit, so spriteUnderMouse never keeps the result of an
  // earlier event.
  TSprite *Prepare(CGPoint point, TSpriteLayer *&under, CGPoint &spritePoint) {
    TSprite *sprite = canvas->FindSpriteForUserEvent(point, under);
    CanvasCursor &cursor = canvas->CursorState();
    cursor.spriteUnderMouse = sprite;
    cursor.location = point;
    // The point stays in canvas coordinates when there is no sprite or the sprite does not use
    // local ones.
    spritePoint = sprite && sprite->UsesLocalCoordinates() ? sprite->ConvertPointToLocal(point) : point;
    return sprite;
  }
  int32_t MouseDown(CGPoint point) {
    TSpriteLayer *under = nullptr;
    CGPoint local;
    TSprite *sprite = Prepare(point, under, local);
    int32_t status = kSpriteEventNotHandled;
    if (under) under->HandleMouseDown(point, sprite, 1, 0, status);
    if (status == kSpriteEventNotHandled) canvas->HandleMouseDown(point, under, sprite, 1, 0, status);
    // A down taken by the layer or the canvas leaves selection and focus as they were.
    if (status != kSpriteEventNotHandled) return status;
    CanvasCursor &cursor = canvas->CursorState();
    if (!sprite) {
      canvas->ClearFocus();
      // The old selection is told before the slot is emptied. With no sprite hit, local is simply
      // the canvas point.
      if (cursor.selectedSprite) cursor.selectedSprite->HandleSelectionChanged(false, local);
      cursor.selectedSprite = nullptr;
      cursor.focusedSprite = nullptr;
      return status;
    }
    // Pressing the sprite that is already selected sends it no second notice.
    if (cursor.selectedSprite != sprite) sprite->HandleSelectionChanged(true, local);
    cursor.selectedSprite = sprite;
    sprite->GiveFocus();
    // Selection and focus are in place before the sprite handles the press, so its handler already
    // finds itself selected and focused.
    sprite->HandleMouseDown(local, 1, status);
    return status;
  }
  void MouseUp(CGPoint point) {
    TSpriteLayer *under = nullptr;
    CGPoint local;
    TSprite *sprite = Prepare(point, under, local);
    int32_t status = kSpriteEventNotHandled;
    if (under) under->HandleMouseUp(point, sprite, status);
    if (status == kSpriteEventNotHandled) canvas->HandleMouseUp(point, under, sprite, status);
    CanvasCursor &cursor = canvas->CursorState();
    // The up belongs to the sprite selected by the down, even if the pointer has since moved over
    // another one. Without a prior down that selected a sprite, nothing happens here.
    if (auto *selected = static_cast<TSprite *>(cursor.selectedSprite); selected && status == kSpriteEventNotHandled) {
      // Converted afresh, because local was worked out for the sprite now under the pointer, which
      // may not be the selected one.
      selected->HandleMouseUp(selected->ConvertPointToLocal(point), status);
      // The handler may itself have changed the selection; the notice is sent only if this sprite
      // still holds it.
      if (cursor.selectedSprite == selected) selected->HandleSelectionChanged(false, local);
      cursor.selectedSprite = nullptr;
    }
  }
  TSpriteLayer *layer = nullptr;
};

TEST_F(SpriteEventTest, AClickIsAnUpAtTheVeryPointOfTheDown) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  MouseDown(CGPointMake(5, 5));
  MouseUp(CGPointMake(5, 5));
  EXPECT_EQ(sprite->clicks, 1);
  MouseDown(CGPointMake(5, 5));
  // One point to the right of the down is enough to make it no click, so the count stays at 1.
  MouseUp(CGPointMake(6, 5));
  EXPECT_EQ(sprite->clicks, 1);
}

TEST_F(SpriteEventTest, APressesFocusMovesBetweenSpritesAndEmptySpaceClearsIt) {
  ColourSprite *a = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  ColourSprite *b = AddSprite(layer, CGRectMake(100, 0, 50, 50));
  MouseDown(CGPointMake(10, 10));
  MouseUp(CGPointMake(10, 10));
  // Focus outlasts the release, while MouseUp clears the selection.
  EXPECT_TRUE(a->IsFocused());
  MouseDown(CGPointMake(110, 10));
  EXPECT_TRUE(b->IsFocused());
  // Has to be checked before the up, which empties selectedSprite.
  EXPECT_TRUE(b->IsSelected());
  MouseUp(CGPointMake(110, 10));
  // (80, 80) misses both sprites: they cover x 0 to 50 and 100 to 150, and y only down to 50.
  MouseDown(CGPointMake(80, 80));
  EXPECT_FALSE(b->IsFocused());
  EXPECT_EQ(a->focusChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(b->focusChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(TSpriteCanvas::FocusedSprite(), nullptr);
}

TEST_F(SpriteEventTest, AViewThatTakesTheDownGetsTheDragsAndTheUp) {
  std::vector<std::string> log;
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  LogView *view = MakeLogView(CGRectMake(10, 10, 30, 30), "v", &log);
  view->consumesDown = true;
  view->consumesUp = true;
  sprite->AppendView(view);
  // The sprite holds its own reference: the view goes on receiving events after this release.
  view->Release();
  EXPECT_EQ(MouseDown(CGPointMake(20, 20)), kSpriteEventHandled);
  EXPECT_EQ(sprite->GetMouseDownView(), view);
  // Starts a move so that the test can tell whether the up reaches the sprite's own handling,
  // which would end it.
  sprite->StartMoving();
  MouseUp(CGPointMake(20, 20));
  // The view consumed the up: no click anywhere, and the move goes on.
  EXPECT_EQ(log, (std::vector<std::string>{"v:down", "v:up"}));
  EXPECT_EQ(sprite->clicks, 0);
  EXPECT_TRUE(sprite->IsMoving());
  sprite->SetMoving(false);
}

TEST_F(SpriteEventTest, APressTakenByAViewLeavesNoStalePointForALaterClick) {
  std::vector<std::string> log;
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  LogView *view = MakeLogView(CGRectMake(50, 50, 30, 30), "v", &log);
  view->consumesDown = true;
  sprite->AppendView(view);
  view->Release();
  // A plain press and release at (5, 5) of the sprite: a click.
  MouseDown(CGPointMake(5, 5));
  MouseUp(CGPointMake(5, 5));
  ASSERT_EQ(sprite->clicks, 1);
  // A press the view takes, then an up at the old point outside the view.
  MouseDown(CGPointMake(60, 60));
  int32_t io = kSpriteEventNotHandled;
  // Sent straight to the sprite. (5, 5) matches the first press and not the latest one at (60,
  // 60), so a remembered first press would raise the count to 2.
  sprite->HandleMouseUp(CGPointMake(5, 5), io);
  EXPECT_EQ(sprite->clicks, 1);
}

TEST_F(SpriteEventTest, OverlappingViewsGiveTheEventToTheFirstThatConsumesIt) {
  std::vector<std::string> log;
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  LogView *first = MakeLogView(CGRectMake(0, 0, 50, 50), "first", &log);
  LogView *second = MakeLogView(CGRectMake(0, 0, 50, 50), "second", &log);
  first->consumesDown = true;
  second->consumesDown = true;
  sprite->AppendView(first);
  sprite->AppendView(second);
  first->Release();
  second->Release();
  int32_t io = kSpriteEventNotHandled;
  // Both frames contain (10, 10) and both views would consume the press. The one appended first is
  // asked first and ends the search, so the second logs nothing.
  sprite->HandleMouseDown(CGPointMake(10, 10), 1, io);
  EXPECT_EQ(log, (std::vector<std::string>{"first:down"}));
}

TEST_F(SpriteEventTest, HoverKeysAndDropAnswers) {
  std::vector<std::string> log;
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  // With no views to ask, a sprite agrees to prepare for a drop but does not perform it.
  EXPECT_TRUE(sprite->HandlePrepareForDragOperation(nullptr));
  EXPECT_FALSE(sprite->HandlePerformDragOperation(nullptr));
  LogView *a = MakeLogView(CGRectMake(0, 0, 50, 50), "a", &log);
  LogView *b = MakeLogView(CGRectMake(50, 0, 50, 50), "b", &log);
  // Focus decides who gets the key below, whatever view the pointer is over.
  b->SetFocused(true);
  b->performs = true;
  a->prepares = false;
  sprite->AppendView(a);
  sprite->AppendView(b);
  a->Release();
  b->Release();
  int32_t io = kSpriteEventNotHandled;
  sprite->HandleMouseHover(CGPointMake(10, 10), io);
  sprite->HandleMouseHover(CGPointMake(60, 10), io);
  // On a crossing the old view hears its exit before the new one hears anything. The first entry,
  // with no view left behind, logs no will-enter.
  EXPECT_EQ(log, (std::vector<std::string>{"a:entered", "a:hover", "a:exited", "b:will-enter", "b:entered", "b:hover"}));
  log.clear();
  sprite->HandleKeyDown(0, 12, "q", io);
  EXPECT_EQ(log, std::vector<std::string>{"b:key"});
  // One view refusing to prepare and one willing to perform turn both answers round from those
  // given without views.
  EXPECT_FALSE(sprite->HandlePrepareForDragOperation(nullptr));
  EXPECT_TRUE(sprite->HandlePerformDragOperation(nullptr));
}

// Entering and leaving a view redraw it, unless it looks the same under the
// pointer.
TEST_F(SpriteEventTest, HoverRedrawsOnlyViewsThatDrawIt) {
  std::vector<std::string> log;
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 100, 100));
  auto make = [&](CGRect frame, const char *name, bool draws) {
    LogView *view = MakeLogView(frame, name, &log);
    view->drawsHover = draws;
    sprite->AppendView(view);
    view->Release();
  };
  make(CGRectMake(0, 0, 30, 30), "a", false);
  make(CGRectMake(30, 0, 30, 30), "b", true);
  make(CGRectMake(60, 0, 30, 30), "c", false);
  // Whether the drawing view b is redrawn by the move (nothing else ever is).
  const std::vector<std::pair<CGPoint, bool>> cases = {
      {CGPointMake(10, 10), false},  // into a plain view
      {CGPointMake(40, 10), true},   // plain -> drawing
      {CGPointMake(70, 10), true},   // drawing -> plain
      {CGPointMake(10, 10), false},  // plain -> plain
      {CGPointMake(40, 10), true},
      {CGPointMake(95, 95), true},   // out of every view
  };
  const CGRect b = CGRectMake(30, 0, 30, 30);
  for (const auto &[point, redrawn] : cases) {
    // Cleared at each step, so the rects read below come from this move alone.
    layer->ClearDirtyRects();
    int32_t io = kSpriteEventNotHandled;
    sprite->HandleMouseHover(point, io);
    // The null rect adds nothing to a union, so it is still null at the end if no rect was
    // dirtied.
    CGRect all = CGRectNull;
    for (const CGRect &r : layer->GetDirtyRects()) all = CGRectUnion(all, r);
    EXPECT_EQ(!CGRectIsNull(all), redrawn) << point.x;
    if (redrawn) {
      // The dirty area must cover b yet stay within 2 points of it, that is inside (28, -2, 34,
      // 34). A redraw of a neighbouring view would fail this.
      EXPECT_TRUE(CGRectContainsRect(all, b) && CGRectContainsRect(CGRectInset(b, -2, -2), all)) << point.x;
    }
  }
  // Six moves give five entries, because the last point, (95, 95), lies outside the three views.
  const std::vector<std::string> crossings = {"a:entered", "b:entered", "c:entered", "a:entered", "b:entered"};
  std::vector<std::string> entered;
  for (const std::string &line : log)
    if (line.find(":entered") != std::string::npos) entered.push_back(line);
  EXPECT_EQ(entered, crossings) << "every crossing still reaches the views";
}

TEST_F(SpriteEventTest, SpritesOfOneElevationCollideOnEachProcessingStep) {
  ColourSprite *a = AddSprite(layer, CGRectMake(0, 0, 20, 20));
  ColourSprite *b = AddSprite(layer, CGRectMake(10, 10, 20, 20));
  // The frames overlap in the 10 by 10 square from (10, 10) to (20, 20), and the hot rects are as
  // large as the frames.
  a->SetHotRect(CGSizeMake(20, 20));
  b->SetHotRect(CGSizeMake(20, 20));
  a->Process();
  EXPECT_EQ(a->hitTests, 1);
  EXPECT_EQ(a->collisions, 1);
  b->SetElevation(2);
  a->Process();
  // With the elevations now different, b is not even hit-tested: both counts stay where the first
  // step left them.
  EXPECT_EQ(a->hitTests, 1);
  EXPECT_EQ(a->collisions, 1);
}

TEST_F(SpriteEventTest, WithoutACanvasNoSpriteIsFocusedSelectedHoveredOrTargeted) {
  // Created without a layer, so there is no canvas whose cursor could be asked; each query has to
  // answer false on its own.
  TSprite *sprite = TSprite::Create();
  EXPECT_FALSE(sprite->IsFocused());
  EXPECT_FALSE(sprite->IsSelected());
  EXPECT_FALSE(sprite->IsHoverTarget());
  EXPECT_FALSE(sprite->IsDropTarget());
  sprite->Release();
}

TEST_F(SpriteEventTest, UserEventsFindTheTopSpriteOfTheTopLayerWithAHit) {
  TSpriteLayer *upper = AddLayer();
  ColourSprite *below = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  ColourSprite *above = AddSprite(upper, CGRectMake(0, 0, 50, 50));
  TSpriteLayer *found = nullptr;
  EXPECT_EQ(canvas->FindSpriteForUserEvent(CGPointMake(5, 5), found), above);
  EXPECT_EQ(found, upper);
  // Hidden sprites are passed over; the layer below answers.
  above->SetHidden(true);
  EXPECT_EQ(canvas->FindSpriteForUserEvent(CGPointMake(5, 5), found), below);
  EXPECT_EQ(found, layer);
  // Within a layer the highest vertical axis wins, unless a sprite stops the walk.
  ColourSprite *one = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  ColourSprite *two = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  below->SetVerticalAxis(1);
  one->SetVerticalAxis(2);
  two->SetVerticalAxis(3);
  // The axes changed after the sprites had joined the layer, so the table is put in order again
  // before the search relies on it.
  layer->SortViewTable();
  EXPECT_EQ(canvas->FindSpriteForUserEvent(CGPointMake(5, 5), found), two);
  one->stopsSearch = true;
  // The axes are 1, 2 and 3, and a stop at the sprite with axis 2 keeps the one with axis 3 from
  // winning. The search therefore cannot simply take the topmost hit first.
  EXPECT_EQ(canvas->FindSpriteForUserEvent(CGPointMake(5, 5), found), one);
  // Nothing under the point: the topmost layer still receives the event.
  EXPECT_EQ(canvas->FindSpriteForUserEvent(CGPointMake(150, 80), found), nullptr);
  // This holds although the only sprite in that layer is still hidden.
  EXPECT_EQ(found, upper);
}

TEST_F(SpriteEventTest, ClearingASpriteForgetsItEverywhereAndTellsItOnce) {
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 50, 50));
  // A reference into the live state, so the assignments below reach the canvas; GetCursor further
  // down is read into a copy.
  CanvasCursor &cursor = canvas->CursorState();
  sprite->GiveFocus();
  // GiveFocus has filled the focus slot; these two lines point the other seven at the same sprite.
  cursor.hoverSprite = cursor.selectedSprite = cursor.draggedSprite = cursor.spriteUnderMouse = sprite;
  cursor.cursorSprite = cursor.dropTargetSprite = cursor.spriteUnderDrag = sprite;
  canvas->ClearSprite(sprite);
  const CanvasCursor after = canvas->GetCursor();
  for (TSpriteProtocol *slot : {after.focusedSprite, after.hoverSprite, after.selectedSprite, after.draggedSprite,
                                after.spriteUnderMouse, after.cursorSprite, after.dropTargetSprite,
                                after.spriteUnderDrag})
    EXPECT_EQ(slot, nullptr);
  // Eight slots held the sprite, yet it hears of losing focus only once.
  EXPECT_EQ(sprite->focusChanges, (std::vector<bool>{true, false}));
  // Removing a focused sprite clears it without a late focus call.
  sprite->GiveFocus();
  sprite->focusChanges.clear();
  sprite->Remove();
  EXPECT_EQ(canvas->GetCursor().focusedSprite, nullptr);
  // Exactly one notice: Remove must neither skip the loss of focus nor report it twice.
  EXPECT_EQ(sprite->focusChanges, (std::vector<bool>{false}));
}

}  // namespace
