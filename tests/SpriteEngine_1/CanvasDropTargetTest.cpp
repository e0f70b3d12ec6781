/*
 * Checks whom a sprite canvas tells about a drag that passes over it, in what order, and when it
 * takes the drag for its own moving sprite. The tests place sprites, hand the host points and
 * tokens as the steps of a drag, and compare the log or the answers. The canvas remembers its drop
 * target from one call to the next, so what a step logs depends on the steps before it; two tests
 * clear the target by hand to begin afresh. Tokens are made through the fixture, which releases
 * them at the end.
 */
#include <cstring>

#include "CanvasRouterSupport.h"

namespace {

using namespace routertest;

class CanvasDropTargetTest : public RouterFixture {
 protected:
  // The tokens stay alive through the whole test and go before the base fixture takes down what it
  // set up.
  void TearDown() override {
    for (CFDataRef token : tokens) CFRelease(token);
    RouterFixture::TearDown();
  }
  // Without a token the input stands for a drag that carries no sprite.
  CanvasDragInput DragAt(CGFloat x, CGFloat y, CFDataRef token = nullptr) {
    CanvasDragInput input;
    input.viewPoint = CGPointMake(x, y);
    input.spriteToken = token;
    return input;
  }
  // Every call makes a new token, even for the same sprite. The fixture owns it, so tests must not
  // release it.
  CFDataRef TokenFor(TSprite *sprite) {
    CFDataRef token = SCGlobals::CreateSpriteDragData(sprite);
    tokens.push_back(token);
    return token;
  }
  // CFDataCreate copies the bytes, so the caller's buffer need not outlive the call.
  CFDataRef Bytes(const void *bytes, size_t length) {
    CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), CFIndex(length));
    tokens.push_back(data);
    return data;
  }
  std::vector<CFDataRef> tokens;
};

TEST_F(CanvasDropTargetTest, TheDropTargetFollowsThePointerFromSpriteToSprite) {
  AddSprite(top, CGRectMake(0, 0, 40, 40), "a");
  AddSprite(top, CGRectMake(100, 0, 40, 40), "b");
  EXPECT_EQ(host->draggingEntered(DragAt(10, 10)), 1u);
  // One step from a to b: a hears its exit before b hears its entry, and b is updated within the
  // same call.
  host->draggingUpdated(DragAt(110, 10));
  // No sprite lies at this point, so b is left and the target becomes null.
  host->draggingUpdated(DragAt(180, 80));
  const Log expected = {"note:DraggingEntered", "a:drag-entered", "note:DraggingUpdated", "a:drag-exited",
                        "b:drag-entered",       "b:drag-updated", "note:DraggingUpdated", "b:drag-exited"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(canvas->GetCursor().dropTargetSprite, nullptr);
}

TEST_F(CanvasDropTargetTest, ADropGoesToTheTargetAndASpriteThatRefusesLeavesItToTheCanvas) {
  RouteSprite *a = AddSprite(top, CGRectMake(0, 0, 40, 40), "a");
  host->draggingEntered(DragAt(10, 10));
  EXPECT_TRUE(host->prepareForDragOperation(DragAt(10, 10)));
  EXPECT_TRUE(host->performDragOperation(DragAt(10, 10)));
  host->draggingEnded(DragAt(10, 10));
  EXPECT_EQ(log, (Log{"note:DraggingEntered", "a:drag-entered", "a:prepare", "note:DraggingPerformedOperation",
                      "a:perform", "note:DraggingEnded", "a:drag-ended"}));
  log.clear();
  a->acceptsDrops = false;
  // The first drag left its target behind; clearing it makes the next entry look for one anew and
  // fall back to the canvas.
  canvas->CursorState().dropTargetSprite = nullptr;
  host->draggingEntered(DragAt(10, 10));
  EXPECT_FALSE(host->performDragOperation(DragAt(10, 10)));
  EXPECT_EQ(log, (Log{"note:DraggingEntered", "canvas:drag-entered", "note:DraggingPerformedOperation",
                      "canvas:perform"}));
}

TEST_F(CanvasDropTargetTest, LeavingOverASpriteThatAcceptsDropsNotifiesNobody) {
  AddSprite(top, CGRectMake(0, 0, 40, 40), "a");
  host->draggingEntered(DragAt(10, 10));
  log.clear();
  // The point still lies over the sprite, so only the note is logged and the sprite stays the
  // target. The second exit, at a point outside it, is the one it hears.
  host->draggingExited(DragAt(10, 10));
  EXPECT_EQ(log, (Log{"note:DraggingExited"}));
  host->draggingExited(DragAt(150, 80));
  EXPECT_EQ(log, (Log{"note:DraggingExited", "note:DraggingExited", "a:drag-exited"}));
}

TEST_F(CanvasDropTargetTest, TheCanvassOwnMovingSpriteIsRecognisedByItsTokenOnly) {
  RouteSprite *moving = AddSprite(top, CGRectMake(0, 0, 40, 40), "m");
  moving->SetMoving(true);
  // Entering with the own moving sprite: no operation until the drag once left.
  EXPECT_EQ(host->draggingEntered(DragAt(10, 10, TokenFor(moving))), 0u);
  // This token is a different object from the one used on entering, so the sprite is found by the
  // token's content, not by its pointer.
  EXPECT_EQ(host->movingSpriteForDrag(DragAt(10, 10, TokenFor(moving))), moving);
  host->draggingExited(DragAt(10, 10, TokenFor(moving)));
  EXPECT_TRUE(host->movingSpriteExited());
  // The same entry that gave 0 before now gives 1, because the drag has left once.
  EXPECT_EQ(host->draggingEntered(DragAt(10, 10, TokenFor(moving))), 1u);
  // Its drop is finished by the sprite drag itself.
  log.clear();
  EXPECT_TRUE(host->performDragOperation(DragAt(10, 10, TokenFor(moving))));
  EXPECT_EQ(log, (Log{"note:DraggingPerformedOperation"}));
}

TEST_F(CanvasDropTargetTest, ForeignBytesUnderTheSpriteTypeAreNeverTakenForASprite) {
  RouteSprite *moving = AddSprite(top, CGRectMake(0, 0, 40, 40), "m");
  moving->SetMoving(true);
  // The sprite's address, as a pointer form would carry it.
  const TSprite *address = moving;
  // A token of ours with another process id.
  CFDataRef real = TokenFor(moving);
  std::vector<UInt8> otherProcess(CFDataGetBytePtr(real), CFDataGetBytePtr(real) + CFDataGetLength(real));
  // Only bytes 4 to 7 are altered; the others are combined with 0 and stay as they were, so the
  // token differs from a real one nowhere else.
  for (size_t i = 0; i < otherProcess.size(); ++i) otherProcess[i] ^= (i >= 4 && i < 8) ? 0x5a : 0;
  const std::vector<CFDataRef> forged = {Bytes(&address, sizeof address), Bytes(otherProcess.data(), otherProcess.size()),
                                         Bytes("", 0)};
  for (CFDataRef data : forged) {
    EXPECT_EQ(host->movingSpriteForDrag(DragAt(10, 10, data)), nullptr);
    // Treated as any drag from elsewhere: a moving sprite is no drop target,
    // so the canvas is asked.
    log.clear();
    // Each round starts without a target, so that the entry is decided by its own data and not by
    // the round before.
    canvas->CursorState().dropTargetSprite = nullptr;
    host->draggingEntered(DragAt(10, 10, data));
    EXPECT_EQ(log, (Log{"note:DraggingEntered", "canvas:drag-entered"}));
  }
}

TEST_F(CanvasDropTargetTest, ASpriteThatIsNotMovingOrOfAnotherCanvasIsNotTheMovingSprite) {
  RouteSprite *still = AddSprite(top, CGRectMake(0, 0, 40, 40), "s");
  // Token and canvas are right here; only the moving state is missing.
  EXPECT_EQ(host->movingSpriteForDrag(DragAt(10, 10, TokenFor(still))), nullptr);

  RouterHost otherHost(CGSizeMake(50, 50));
  TSpriteCanvas *other = TSpriteCanvas::Create(&otherHost, 0);
  TSpriteLayer *layer = TSpriteLayer::Create();
  other->AppendLayer(layer);
  TSprite *foreign = TSprite::CreateIn<RouteSprite>(layer);
  // The foreign sprite does move, so the canvas it belongs to is the only thing that can rule it
  // out.
  foreign->SetMoving(true);
  EXPECT_EQ(host->movingSpriteForDrag(DragAt(10, 10, TokenFor(foreign))), nullptr);
  // All three are released before the function ends, while otherHost, which the canvas was created
  // with, still exists.
  foreign->Release();
  layer->Release();
  other->Release();
}

TEST_F(CanvasDropTargetTest, ARemovedSpritesTokenResolvesToNothing) {
  RouteSprite *moving = AddSprite(top, CGRectMake(0, 0, 40, 40), "m");
  moving->SetMoving(true);
  CFDataRef token = TokenFor(moving);
  // The fixture's list is emptied first, so that it keeps no pointer to the sprite released below.
  sprites.clear();
  moving->Remove();
  moving->Release();
  Pass();
  // The token's bytes are still valid, as the fixture holds them; only the sprite they stand for
  // is gone.
  EXPECT_EQ(host->movingSpriteForDrag(DragAt(10, 10, token)), nullptr);
}

}  // namespace
