/*
 * Sends made-up mouse, wheel and key events into the router through the host and compares the
 * shared log with the expected order of handlers. A test sets consumption tables or host answers,
 * clears the log once the preparation is done, sends the events, and then reads the log, the
 * shared cursor state and what the sprites recorded. Most cases rest on one route: the
 * notification first, then the layer, the canvas and finally the sprite, ending early when a
 * member takes the event. Keys and contextual clicks have routes of their own.
 */
#include "CanvasRouterSupport.h"

namespace routertest {
// The classes are declared in the shared support header and implemented once, here; the scroll and
// view tests use them too and rely on these definitions.
TOBJECT_IMPLEMENT(RouteLayer)
TOBJECT_IMPLEMENT(RouteCanvas)
TOBJECT_IMPLEMENT(RouteSprite)
TOBJECT_IMPLEMENT(NoteObserver)
}  // namespace routertest

namespace {

using namespace routertest;

class CanvasRouterTest : public RouterFixture {};

// Who consumes a primary mouse-down, and what the chain then looks like.
TEST_F(CanvasRouterTest, AMouseDownStopsAtItsFirstConsumer) {
  struct Case {
    const char *name;
    std::string consumer;  // "layer", "canvas", "sprite" or "" for none
    int32_t status;
    Log expected;
    bool spriteSelected;
  };
  // Only when neither layer nor canvas takes the press does the sprite get it, and then it is
  // selected before its own handler runs. In the other cases the sprite is neither selected nor
  // focused.
  const std::vector<Case> cases = {
      {"nobody", "", kSpriteEventNotHandled,
       {"note:MouseDown", "layer:down", "canvas:down", "sprite:selected", "sprite:down"}, true},
      {"the layer", "layer", kSpriteEventHandled, {"note:MouseDown", "layer:down"}, false},
      {"the canvas", "canvas", kSpriteEventHandled, {"note:MouseDown", "layer:down", "canvas:down"}, false},
      {"the layer, ending the sequence", "layer", kSpriteEventEndSequence, {"note:MouseDown", "layer:down"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sprite each round, removed at the end, so selection and focus from one case cannot
    // leak into the next. Layer and canvas are shared by all the rounds, which is why their tables
    // are cleared.
    RouteSprite *sprite = AddSprite(top, CGRectMake(10, 10, 40, 40));
    top->consumes.clear();
    canvas->consumes.clear();
    if (c.consumer == "layer") top->consumes = {{"down", c.status}};
    if (c.consumer == "canvas") canvas->consumes = {{"down", c.status}};
    log.clear();
    host->mouseDown(At(20, 20));
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(sprite->IsSelected(), c.spriteSelected);
    EXPECT_EQ(sprite->IsFocused(), c.spriteSelected);
    // The router keeps the status the press ended with, and later drags of the sprite start from
    // it.
    EXPECT_EQ(host->mouseDownResult(), c.status);
    host->mouseUp(At(20, 20));  // ends the sequence (or is swallowed)
    // After kSpriteEventEndSequence the first release is swallowed and this one is routed; in the
    // other cases it is a surplus release. What either of them logs is wiped by the clear in the
    // next round.
    host->mouseUp(At(20, 20));
    sprite->Remove();
  }
}

TEST_F(CanvasRouterTest, NotificationsArePostedBeforeAnyHandlerWithTheInputStateWritten) {
  AddSprite(top, CGRectMake(10, 10, 40, 40));
  host->mouseDown(At(20, 21));
  host->mouseDragged(At(25, 26));
  host->mouseUp(At(25, 26));
  // Outside the sprite, whose frame ends at 50, so the move adds no entered or hover entries to
  // the expected log.
  host->mouseMoved(At(70, 60));
  const Log expected = {"note:MouseDown",    "layer:down",     "canvas:down",  "sprite:selected",
                        "sprite:down",       "note:MouseDragged", "layer:dragged", "canvas:dragged",
                        "sprite:dragged",    "note:MouseUp",   "layer:up",     "canvas:up",
                        "sprite:up",         "sprite:deselected", "note:MouseMoved", "layer:moved",
                        "canvas:moved"};
  EXPECT_EQ(log, expected);
  // Each observer read the event's own location through the shared input state.
  const std::vector<CGPoint> at = {{20, 21}, {25, 26}, {25, 26}, {70, 60}};
  // Has to be an assertion that stops the test, because the loop below indexes locations by the
  // size of at.
  ASSERT_EQ(observer->locations.size(), at.size());
  for (size_t i = 0; i < at.size(); ++i) EXPECT_TRUE(CGPointEqualToPoint(observer->locations[i], at[i])) << i;
}

// The press sets the blocking flag, the drag and the move are dropped, and the first release
// clears the flag without being routed. The second release then takes the normal route and finds
// the sprite still selected.
TEST_F(CanvasRouterTest, AMouseDownEndingTheSequenceBlocksMovesAndDragsAndSwallowsOneMouseUp) {
  RouteSprite *sprite = AddSprite(top, CGRectMake(10, 10, 40, 40));
  sprite->consumes = {{"down", kSpriteEventEndSequence}};
  host->mouseDown(At(20, 20));
  EXPECT_TRUE(host->blocksMouseEventsForLoop());
  log.clear();
  host->mouseDragged(At(30, 30));
  host->mouseMoved(At(30, 30));
  host->mouseUp(At(30, 30));
  // The streamed log.front() is evaluated only when the expectation fails, that is when the log
  // has an entry to show.
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_FALSE(host->blocksMouseEventsForLoop());
  host->mouseUp(At(30, 30));
  EXPECT_EQ(log, (Log{"note:MouseUp", "layer:up", "canvas:up", "sprite:up", "sprite:deselected"}));
}

// The press at (20, 20) is the first reference point: (23, 24) gives (3, 4). Each drag then
// becomes the reference for the next, so (30, 24) gives (7, 0) and not (10, 4).
TEST_F(CanvasRouterTest, DragsGoToTheFocusedSpriteWithDeltasFromTheLastDragPoint) {
  RouteSprite *sprite = AddSprite(top, CGRectMake(10, 10, 40, 40));
  host->mouseDown(At(20, 20));
  host->mouseDragged(At(23, 24));
  host->mouseDragged(At(30, 24));
  ASSERT_EQ(sprite->drags.size(), 2u);
  EXPECT_TRUE(CGPointEqualToPoint(sprite->drags[0], CGPointMake(3, 4)));
  EXPECT_TRUE(CGPointEqualToPoint(sprite->drags[1], CGPointMake(7, 0)));
  // The sprite's drag starts from the mouse-down's result.
  EXPECT_EQ(sprite->dragStatuses[0], kSpriteEventNotHandled);
  EXPECT_EQ(canvas->GetCursor().draggedSprite, sprite);
  EXPECT_TRUE(canvas->GetCursor().dragging);
}

// The layer's delta is the total since the press: (30, 25) less (20, 20) is (10, 5), where the
// step from the previous drag would be (5, 3). The sprite refused the focus and so gets no drag at
// all.
TEST_F(CanvasRouterTest, WithoutAFocusedSpriteTheLayerSeesDeltasFromTheMouseDown) {
  RouteSprite *sprite = AddSprite(top, CGRectMake(10, 10, 40, 40));
  sprite->acceptsFocus = false;
  host->mouseDown(At(20, 20));
  host->mouseDragged(At(25, 22));
  host->mouseDragged(At(30, 25));
  EXPECT_TRUE(CGPointEqualToPoint(top->lastDelta, CGPointMake(10, 5)));
  EXPECT_TRUE(sprite->drags.empty());
}

// The layer is not on this route and no "down" is logged: the canvas is asked first, then the
// sprite. In the second half the canvas takes the click, and the sprite is not asked.
TEST_F(CanvasRouterTest, AControlClickOrARightClickIsAContextualClick) {
  AddSprite(top, CGRectMake(10, 10, 40, 40));
  CanvasMouseInput control = At(20, 20);
  control.modifierFlags = kCanvasControlKeyMask;
  host->mouseDown(control);
  EXPECT_EQ(log, (Log{"note:ContextualClick", "canvas:contextual", "sprite:contextual"}));
  log.clear();
  CanvasMouseInput right = At(20, 20);
  right.rightButton = true;
  canvas->consumes = {{"contextual", kSpriteEventHandled}};
  host->mouseDown(right);
  EXPECT_EQ(log, (Log{"note:ContextualClick", "canvas:contextual"}));
}

TEST_F(CanvasRouterTest, WheelDeltasRoundHalvesToEvenAndAZeroDeltaReachesNobody) {
  AddSprite(top, CGRectMake(10, 10, 40, 40));
  // Five inputs, four deliveries. The exact 0.0 is dropped, but 0.4 still arrives as a 0, so the
  // check for zero is made on the delta before rounding. 2.5 becomes 2, 3.5 becomes 4 and -1.6
  // becomes -2.
  for (CGFloat delta : {0.0, 0.4, 2.5, 3.5, -1.6}) {
    CanvasMouseInput input = At(20, 20);
    input.deltaY = delta;
    host->scrollWheel(input);
  }
  EXPECT_EQ(top->wheelDeltas, (std::vector<int32_t>{0, 2, 4, -2}));
  top->consumes = {{"wheel", kSpriteEventHandled}};
  log.clear();
  CanvasMouseInput input = At(20, 20);
  input.deltaY = 1;
  host->scrollWheel(input);
  EXPECT_EQ(log, (Log{"layer:wheel"}));
}

TEST_F(CanvasRouterTest, KeysAskTheLayersTopDownThenTheCanvasThenTheFocusedSprite) {
  RouteSprite *sprite = AddSprite(top, CGRectMake(10, 10, 40, 40));
  // The press gives the sprite the focus and the release leaves it there, which is what brings the
  // key to the sprite at the end of the chain.
  host->mouseDown(At(20, 20));
  host->mouseUp(At(20, 20));
  log.clear();
  host->keyDown(0, 12, "q", nullptr);
  EXPECT_EQ(log, (Log{"layer:key", "bottom:key", "canvas:key", "sprite:key"}));
  EXPECT_EQ(sprite->keys, (std::vector<std::string>{"q"}));
  // A status other than 0 lets the lower layers be asked but keeps the canvas out.
  log.clear();
  // kSpriteEventEndSequence does not stop the walk through the layers, so bottom is still asked,
  // but canvas and sprite are not. With kSpriteEventHandled, tried next, the walk stops at the
  // first layer.
  top->consumes = {{"key", kSpriteEventEndSequence}};
  host->keyDown(0, 12, "q", nullptr);
  EXPECT_EQ(log, (Log{"layer:key", "bottom:key"}));
  log.clear();
  top->consumes = {{"key", kSpriteEventHandled}};
  host->keyDown(0, 12, "q", nullptr);
  EXPECT_EQ(log, (Log{"layer:key"}));
}

class AllReceiveKeysTest : public RouterFixture {
  CanvasOptions Options() override { return CanvasOptionSet(kCanvasOptionAllReceiveKeyDown); }
};

// No sprite is clicked, so none has the focus and the option alone brings the keys to them. They
// are asked from the bottom layer up and within a layer in the order they were added.
TEST_F(AllReceiveKeysTest, EverySpriteGetsTheKeyUntilOneTakesIt) {
  RouteSprite *a = AddSprite(bottom, CGRectMake(0, 0, 10, 10), "a");
  AddSprite(top, CGRectMake(20, 0, 10, 10), "b");
  RouteSprite *c = AddSprite(top, CGRectMake(40, 0, 10, 10), "c");
  (void)a;
  c->consumes = {{"key", kSpriteEventHandled}};
  host->keyDown(0, 0, "x", nullptr);
  EXPECT_EQ(log, (Log{"layer:key", "bottom:key", "canvas:key", "a:key", "b:key", "c:key"}));
  log.clear();
  // In the first round the taker was the last sprite and nothing showed the stop. Now a takes the
  // key at the start, and b, c and the new d must stay out of the log.
  AddSprite(top, CGRectMake(60, 0, 10, 10), "d");
  a->consumes = {{"key", kSpriteEventHandled}};
  host->keyDown(0, 0, "x", nullptr);
  EXPECT_EQ(log, (Log{"layer:key", "bottom:key", "canvas:key", "a:key"}));
}

// The exit of the old sprite comes before the entry of the new one, and a sprite that is entered
// gets its first hover from the same move. The third point lies over no sprite, so it causes an
// exit alone and leaves hoverSprite null.
TEST_F(CanvasRouterTest, HoverMovesBetweenSpritesWithEnteredAndExited) {
  AddSprite(top, CGRectMake(0, 0, 40, 40), "a");
  AddSprite(top, CGRectMake(100, 0, 40, 40), "b");
  host->mouseMoved(At(10, 10));
  host->mouseMoved(At(110, 10));
  host->mouseMoved(At(180, 80));
  const Log expected = {"note:MouseMoved", "layer:moved", "canvas:moved", "a:entered", "a:hover",
                        "note:MouseMoved", "layer:moved", "canvas:moved", "a:exited",  "b:entered",
                        "b:hover",         "note:MouseMoved", "layer:moved", "canvas:moved", "b:exited"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(canvas->GetCursor().hoverSprite, nullptr);
}

TEST_F(CanvasRouterTest, MouseEventsAreDroppedWhileInputIsOffOrTheCanvasHiddenButKeysAreNot) {
  AddSprite(top, CGRectMake(10, 10, 40, 40));
  canvas->SetInputEnabled(false);
  host->mouseDown(At(20, 20));
  host->mouseMoved(At(20, 20));
  EXPECT_TRUE(log.empty());
  canvas->SetInputEnabled(true);
  // Set on the host directly, which is where the router asks. It stays set for the key below, to
  // show that keys ignore it.
  host->hidden = true;
  host->mouseDown(At(20, 20));
  EXPECT_TRUE(log.empty());
  host->keyDown(0, 1, "s", nullptr);
  EXPECT_FALSE(log.empty());
}

// The flag describes the latest press: the second one, where no subview gave up the focus, clears
// it again.
TEST_F(CanvasRouterTest, ASubviewThatResignedFocusIsNotedAndAMoveSimulated) {
  host->resignsSubviewFocus = true;
  host->mouseDown(At(20, 20));
  EXPECT_TRUE(canvas->GetCursor().subviewFocusResigned);
  EXPECT_EQ(host->simulatedMoves, 1);
  host->resignsSubviewFocus = false;
  host->mouseDown(At(20, 20));
  EXPECT_FALSE(canvas->GetCursor().subviewFocusResigned);
}

TEST_F(CanvasRouterTest, ClickingEmptySpaceDeselectsAndClearsTheFocus) {
  RouteSprite *sprite = AddSprite(top, CGRectMake(10, 10, 40, 40));
  host->mouseDown(At(20, 20));
  EXPECT_TRUE(sprite->IsFocused());
  // Comes without a release in between, so it is the new press itself that takes away selection
  // and focus.
  host->mouseDown(At(150, 80));
  EXPECT_FALSE(sprite->IsFocused());
  EXPECT_EQ(canvas->GetCursor().selectedSprite, nullptr);
}

}  // namespace

namespace {

using namespace routertest;

class CanvasRouterClickTest : public RouterFixture {};

// Pressing on one sprite and letting go over another at the same place of
// its own is no click of the first: the selected sprite gets the release in
// its own coordinates.
TEST_F(CanvasRouterClickTest, ReleasingOverAnotherSpriteIsNoClick) {
  RouteSprite *a = AddSprite(top, CGRectMake(0, 0, 40, 40), "a");
  RouteSprite *b = AddSprite(top, CGRectMake(100, 0, 40, 40), "b");
  // The case depends on this: (110, 10) is (10, 10) inside b, the place where a was pressed, but
  // in a's coordinates it lies well outside a's width of 40.
  ASSERT_TRUE(a->UsesLocalCoordinates());
  host->mouseDown(At(10, 10));
  host->mouseUp(At(110, 10));
  EXPECT_EQ(a->clicks, 0);
  EXPECT_EQ(b->clicks, 0);
  // The counterpart: press and release at the same place of the same sprite do count as one click.
  host->mouseDown(At(10, 10));
  host->mouseUp(At(10, 10));
  EXPECT_EQ(a->clicks, 1);
}

TEST_F(CanvasRouterClickTest, TheFocusedSpriteIsDraggedInItsOwnCoordinates) {
  RouteSprite *a = AddSprite(top, CGRectMake(0, 0, 40, 40), "a");
  AddSprite(top, CGRectMake(100, 0, 40, 40), "b");
  host->mouseDown(At(10, 10));
  host->mouseDragged(At(110, 12));
  // The frame of a starts at (0, 0), so its coordinates equal those of the view. Had the point
  // been converted for b, the sprite under the pointer, it would be (10, 12).
  EXPECT_TRUE(CGPointEqualToPoint(a->lastDragPoint, CGPointMake(110, 12)));
}

}  // namespace
