/*
 * Checks what canvases, layers and sprites still know of each other when they are released in
 * different orders. The tests create the objects by hand and balance each Create with a Release,
 * so the order of those calls is the thing under test. Whatever outlives a canvas must answer null
 * for it and still accept calls. The shared canvas is global state, so a canvas left alive by one
 * test would disturb the next.
 */
#include "SpriteTestSupport.h"

namespace {

using namespace spritetest;

TEST(SpriteCanvasLifecycle, WithoutACanvasTheSharedQueriesAnswerNothing) {
  // Stops at once if a canvas is still alive, since the answers below hold only without one.
  ASSERT_EQ(TSpriteCanvas::SharedCanvas(), nullptr);
  const CGPoint p = TSpriteCanvas::MouseLocation();
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, -1);
  const CanvasCursor cursor = TSpriteCanvas::SharedCursor();
  EXPECT_EQ(cursor.focusedSprite, nullptr);
  EXPECT_EQ(cursor.event, nullptr);
  EXPECT_EQ(TSpriteCanvas::SharedView(), nullptr);
}

TEST(SpriteCanvasLifecycle, TheNewestCanvasIsSharedUntilItGoes) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(10, 10));
  TSpriteCanvas *first = TSpriteCanvas::Create(&host, 0);
  TSpriteCanvas *second = TSpriteCanvas::Create(CGSizeMake(5, 5), 0);
  EXPECT_EQ(TSpriteCanvas::SharedCanvas(), second);
  // Making the first canvas key takes the shared place from the newer one, which is why the shared
  // mouse location now follows its cursor.
  first->MakeKey();
  first->SetCursorLocation(CGPointMake(3, 4));
  EXPECT_EQ(TSpriteCanvas::MouseLocation().x, 3);
  first->Release();
  // The second canvas is still alive, but the shared place does not fall back to it.
  EXPECT_EQ(TSpriteCanvas::SharedCanvas(), nullptr);
  // The canvas has given back its hold on the host and cleared the host's pointer to it.
  EXPECT_EQ(host.retains, 0);
  EXPECT_EQ(host.canvas, nullptr);
  second->Release();
}

TEST(SpriteCanvasLifecycle, LayersAndSpritesThatOutliveTheirCanvasForgetIt) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(100, 100));
  TSpriteCanvas *canvas = TSpriteCanvas::Create(&host, 0);
  TSpriteLayer *layer = TSpriteLayer::Create();
  canvas->AppendLayer(layer);
  TSprite *sprite = TSprite::Create(layer);
  sprite->SetFrame(CGRectMake(0, 0, 10, 10));
  // The canvas goes first while the test still holds its own references to the layer and the
  // sprite.
  canvas->Release();
  EXPECT_EQ(layer->GetCanvas(), nullptr);
  EXPECT_EQ(sprite->GetCanvas(), nullptr);
  // Both still work without it.
  sprite->SetNeedsDisplay();
  sprite->GiveFocus();
  EXPECT_FALSE(sprite->IsFocused());
  sprite->Release();
  layer->Release();
}

TEST(SpriteCanvasLifecycle, ARemovedLayerNoLongerReachesItsCanvas) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(100, 100));
  TSpriteCanvas *canvas = TSpriteCanvas::Create(&host, 0);
  TSpriteLayer *layer = TSpriteLayer::Create();
  canvas->AppendLayer(layer);
  canvas->RemoveLayer(layer);
  EXPECT_EQ(layer->GetCanvas(), nullptr);
  EXPECT_EQ(canvas->GetLayers()->Count(), 0);
  canvas->Release();
  layer->SetNeedsDisplay();  // no canvas to reach: nothing happens
  EXPECT_FALSE(layer->IsDirty());
  layer->Release();
}

}  // namespace

namespace {

using namespace spritetest;

TEST(SpriteCanvasLifecycle, ASpriteTakenOutOfItsLayerSurvivesItsCanvas) {
  NSAutoreleasePool pool;
  TestHost host(CGSizeMake(100, 100));
  TSpriteCanvas *canvas = TSpriteCanvas::Create(&host, 0);
  TSpriteLayer *layer = TSpriteLayer::Create();
  canvas->AppendLayer(layer);
  TSprite *sprite = TSprite::Create(layer);
  sprite->SetFrame(CGRectMake(0, 0, 10, 10));
  // Focus is given while the canvas is alive, so the sprite leaves its layer as a focused one.
  sprite->GiveFocus();
  layer->RemoveSprite(sprite);  // the layer lets go; the sprite stays ours
  EXPECT_EQ(sprite->GetLayer(), nullptr);
  layer->Release();
  canvas->Release();
  EXPECT_EQ(sprite->GetCanvas(), nullptr);
  sprite->Release();  // must not reach the canvas that is gone
}

}  // namespace
