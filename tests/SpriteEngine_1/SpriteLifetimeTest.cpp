// Objects that go away in the middle of their own event: a button whose
// action removes its sprite, a layer hook that removes the sprite under the
// mouse, views and child sprites that outlive what held them. The address
// sanitizer run of this suite turns any access to what was freed into a
// failure; the checks here hold in every build.

#include <string>
#include <vector>

#include "CanvasRouterSupport.h"
#include "SCControl.h"

using namespace routertest;
using spritetest::ColourSprite;

namespace {

// Removes the sprite of the button that sent the action.
class Remover : public TObject {
  TOBJECT_CLASS(Remover, TObject)
 public:
  void Clicked(TObject *sender) {
    ++clicks;
    auto *button = dynamic_cast<TSpriteView *>(sender);
    if (auto *sprite = button ? dynamic_cast<TSprite *>(button->GetParent()) : nullptr) sprite->Remove();
  }
  int clicks = 0;
};
TOBJECT_IMPLEMENT(Remover)

// A layer whose mouse-down hook removes a sprite and lets the event go on.
class RemovingLayer : public RouteLayer {
  TOBJECT_CLASS(RemovingLayer, RouteLayer)
 public:
  void HandleMouseDown(CGPoint, TSprite *, uint32_t, uint16_t, int32_t &) override {
    if (TSprite *sprite = victim.Get()) sprite->Remove();
  }
  TWeak<TSprite> victim;
};
TOBJECT_IMPLEMENT(RemovingLayer)

class SpriteLifetime : public RouterFixture {
 protected:
  void SetUp() override {
    RouterFixture::SetUp();
    remover = Remover::Create();
  }
  void TearDown() override {
    remover->Release();
    RouterFixture::TearDown();
  }
  // A sprite that only its layer holds, with a button over its left part.
  TSpriteButton *AddButtonSprite(TSpriteLayer *layer, bool onMouseDown) {
    RouteSprite *sprite = TSprite::CreateIn<RouteSprite>(layer);
    sprite->SetFrame(CGRectMake(10, 10, 60, 40));
    sprite->UpdateViewTable();
    TSpriteButton *button = TSpriteView::CreateFor<TSpriteButton>(sprite);
    button->SetFrame(CGRectMake(0, 0, 40, 20));
    button->SetInvokeActionOnMouseDown(onMouseDown);
    button->SetTarget(remover);
    button->SetAction(TMethod(&Remover::Clicked));
    sprite->AppendView(button);
    button->Release();
    sprite->Release();
    return button;
  }
  // No field of the input state may point at a sprite that left the canvas.
  void ExpectCursorForgot(TSprite *sprite) {
    const CanvasCursor cursor = canvas->GetCursor();
    for (TSpriteProtocol *field : {cursor.cursorSprite, cursor.selectedSprite, cursor.hoverSprite,
                                   cursor.focusedSprite, cursor.dropTargetSprite, cursor.draggedSprite,
                                   cursor.spriteUnderMouse, cursor.spriteUnderDrag})
      EXPECT_NE(field, static_cast<TSpriteProtocol *>(sprite));
  }

  Remover *remover = nullptr;
};

TEST_F(SpriteLifetime, AButtonWhoseActionRemovesItsSpriteOutlivesTheDispatch) {
  for (const bool onMouseDown : {false, true}) {
    TSpriteButton *button = AddButtonSprite(top, onMouseDown);
    TWeak<TSpriteButton> weakButton = button;
    TWeak<TSprite> weakSprite = dynamic_cast<TSprite *>(button->GetParent());
    TSprite *sprite = weakSprite.Get();
    remover->clicks = 0;
    host->mouseMoved(At(15, 15));
    host->mouseDown(At(15, 15));
    if (!onMouseDown) host->mouseDragged(At(16, 15));
    host->mouseUp(At(16, 15));
    host->mouseMoved(At(17, 15));
    EXPECT_EQ(remover->clicks, 1) << "invoked on mouse-down: " << onMouseDown;
    EXPECT_EQ(weakSprite.Get(), nullptr) << "the sprite went once the dispatch let it go";
    EXPECT_EQ(weakButton.Get(), nullptr);
    ExpectCursorForgot(sprite);
  }
}

TEST_F(SpriteLifetime, AButtonCalledDirectlyHoldsItselfAndItsSpriteThroughItsAction) {
  TSpriteButton *button = AddButtonSprite(top, true);
  TWeak<TSpriteButton> weakButton = button;
  int32_t io = kSpriteEventNotHandled;
  button->HandleMouseDown(CGPointMake(5, 5), 1, io);
  EXPECT_EQ(io, kSpriteEventHandled);
  EXPECT_EQ(remover->clicks, 1);
  EXPECT_EQ(weakButton.Get(), nullptr);
}

TEST_F(SpriteLifetime, ASpriteRemovedByALayerHookGetsNoPressAndLeavesNoTrace) {
  RemovingLayer *layer = RemovingLayer::Create();
  layer->log = &log;
  canvas->AppendLayer(layer);
  layers.push_back(layer);
  RouteSprite *sprite = TSprite::CreateIn<RouteSprite>(layer);
  sprite->SetFrame(CGRectMake(10, 10, 30, 30));
  sprite->UpdateViewTable();
  sprite->log = &log;
  layer->victim = sprite;
  TWeak<TSprite> weak = sprite;
  sprite->Release();
  host->mouseMoved(At(15, 15));
  log.clear();
  host->mouseDown(At(15, 15));
  EXPECT_EQ(weak.Get(), nullptr);
  ExpectCursorForgot(sprite);
  for (const std::string &line : log) EXPECT_EQ(line.rfind("sprite:", 0), std::string::npos) << line;
  host->mouseDragged(At(18, 15));
  host->mouseUp(At(18, 15));
}

// A view kept beyond its sprite, and a subview beyond its view, read nothing
// of what held them.
TEST_F(SpriteLifetime, ViewsForgetTheSpriteAndViewThatHeldThem) {
  RouteSprite *sprite = TSprite::CreateIn<RouteSprite>(top);
  sprite->SetFrame(CGRectMake(10, 10, 30, 30));
  TSpriteView *view = TSpriteView::Create(sprite);
  view->SetFrame(CGRectMake(0, 0, 20, 20));
  sprite->AppendView(view);
  TSpriteView *subview = TSpriteView::Create(nullptr);
  subview->SetFrame(CGRectMake(2, 2, 5, 5));
  view->AppendView(subview);
  EXPECT_EQ(subview->GetParent(), static_cast<TSpriteProtocol *>(sprite));
  EXPECT_EQ(subview->GetSuperview(), view);

  sprite->Remove();
  sprite->Release();
  EXPECT_EQ(view->GetParent(), nullptr);
  EXPECT_EQ(subview->GetParent(), nullptr);
  EXPECT_EQ(view->GetCanvas(), nullptr);
  view->SetNeedsDisplay();
  view->SetNeedsComposite();
  EXPECT_TRUE(CGRectEqualToRect(view->GetCanvasFrame(), CGRectMake(0, 0, 20, 20)));

  view->Release();
  EXPECT_EQ(subview->GetSuperview(), nullptr);
  subview->SetNeedsDisplay();
  subview->Release();
}

TEST_F(SpriteLifetime, AChildOutlivesItsParent) {
  ColourSprite *parent = TSprite::CreateIn<ColourSprite>(top);
  parent->SetFrame(CGRectMake(10, 10, 50, 50));
  ColourSprite *child = ColourSprite::Create();
  child->SetFrame(CGRectMake(5, 5, 10, 10));
  parent->AppendChild(child);
  EXPECT_EQ(child->GetParent(), parent);
  EXPECT_TRUE(CGRectEqualToRect(child->GetFrame(), CGRectMake(15, 15, 10, 10)));

  parent->Remove();
  parent->Release();
  EXPECT_EQ(child->GetParent(), nullptr);
  child->SetFrame(CGRectMake(40, 40, 10, 10));
  EXPECT_TRUE(CGRectEqualToRect(child->GetRelativeFrame(), CGRectMake(40, 40, 10, 10)));
  child->Remove();
  child->Release();
}

}  // namespace
