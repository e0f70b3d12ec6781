/*
 * Drives one canvas with one layer and one sprite through a host that records drag requests and
 * answers geometry questions with fixed numbers, so each converted coordinate can be worked out by
 * hand. The fixture hands the canvas a pointer to the host, builds canvas, layer and sprite in
 * that order and releases them in reverse. The tests start a drag, convert points between window,
 * screen and view, or call DrawHostRect and ProcessLoop themselves to step through redraws one at
 * a time.
 */
#include "SpriteTestSupport.h"

namespace {

using namespace spritetest;

// A host in a window: records the drag it is asked to start and answers
// window and screen geometry.
class WindowHost : public TestHost {
 public:
  WindowHost() : TestHost(CGSizeMake(200, 100)) {}
  void DragHostImage(CGImageRef image, CGSize size, CGPoint at, NSEvent *, CFDictionaryRef board, bool slide) override {
    ++drags;
    dragSize = size;
    dragAt = at;
    slideBack = slide;
    // The copy keeps the dictionary readable after this call returns; the destructor releases it.
    if (board) pasteboard = CFDictionaryCreateCopy(nullptr, board);
    Bitmap bitmap(size);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, size.width, size.height), image);
    // The fourth byte is alpha. The bitmap starts empty, so the value read here is the image's own
    // opacity.
    dragAlpha = bitmap.Pixel(1, 1)[3];
  }
  CGPoint GetHostMouseLocationInWindow() override { return CGPointMake(15, 80); }
  // Places the window's lower left corner at (100, 50) on the screen.
  CGPoint ConvertHostScreenToBase(CGPoint p) override { return CGPointMake(p.x - 100, p.y - 50); }
  CGFloat GetHostScreenHeightExcludingMenuBar() override { return 700; }
  CGFloat GetHostScreenMaxY() override { return 800; }
  CGFloat GetHostWindowMaxY() override { return 600; }
  ~WindowHost() override {
    if (pasteboard) CFRelease(pasteboard);
  }
  int drags = 0;
  CGSize dragSize{0, 0};
  CGPoint dragAt{0, 0};
  bool slideBack = false;
  int dragAlpha = 0;
  CFDictionaryRef pasteboard = nullptr;
};

class SpriteDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas = TSpriteCanvas::Create(&host, 0);
    layer = TSpriteLayer::Create();
    canvas->AppendLayer(layer);
    sprite = TSprite::CreateIn<ColourSprite>(layer);
    sprite->SetFrame(CGRectMake(10, 20, 30, 16));
    sprite->UpdateViewTable();
  }
  void TearDown() override {
    sprite->Release();
    layer->Release();
    canvas->Release();
  }
  // Declared first and so destroyed last, after the host; TearDown has released the sprite objects
  // before either goes.
  NSAutoreleasePool pool;
  WindowHost host;
  TSpriteCanvas *canvas = nullptr;
  TSpriteLayer *layer = nullptr;
  ColourSprite *sprite = nullptr;
};

TEST_F(SpriteDragTest, ASpriteWithoutAnImageWritesItsTokenButStartsNoDrag) {
  sprite->StartDrag();
  EXPECT_EQ(host.drags, 0);
}

TEST_F(SpriteDragTest, ADragShowsTheSpritesImageHalfTransparentBelowItsFrame) {
  // The image has to exist first: without this call StartDrag never reaches the host, as the test
  // above shows.
  sprite->CompositeImage();
  ResponderActionInfo ended = TResponder::DefineAction(ShortString("Ended"), sprite, nullptr);
  sprite->StartDrag(false, ended, TResponder::DefaultAction());
  ASSERT_EQ(host.drags, 1);
  EXPECT_EQ(host.dragSize.width, 30);
  EXPECT_EQ(host.dragAt.x, 10);
  // Frame y 20 plus height 16.
  EXPECT_EQ(host.dragAt.y, 36);  // the image's lower left corner in the flipped view
  EXPECT_FALSE(host.slideBack);
  // Half of 255 is 127.5, so rounding either way is accepted.
  EXPECT_NEAR(host.dragAlpha, 128, 1);
  EXPECT_EQ(canvas->GetCursor().dragEndedAction.target, sprite);
  ASSERT_NE(host.pasteboard, nullptr);
  // The pasteboard carries a token under this key, and SpriteFromDragData turns it back into the
  // very same sprite pointer.
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(host.pasteboard, CFSTR("sDrg")));
  EXPECT_EQ(SCGlobals::SpriteFromDragData(data), sprite);
}

TEST_F(SpriteDragTest, WindowAndScreenConversions) {
  // The window's mouse location measured down from the top of the view rect.
  const CGPoint mouse = canvas->MouseLocationOutsideOfEventStream();
  EXPECT_EQ(mouse.x, 15);
  // The host answers y = 80 from the bottom of a view 100 high: 100 - 80 = 20.
  EXPECT_EQ(mouse.y, 20);
  // (15, 20) lies exactly on the top edge of the frame (10, 20, 30, 16), so that edge counts as
  // inside.
  EXPECT_TRUE(sprite->IsMouseHoveringOutsideOfEventStream());
  const CGPoint fromScreen = canvas->ConvertPointFromScreen(CGPointMake(150, 600));
  EXPECT_EQ(fromScreen.x, 50);
  EXPECT_EQ(fromScreen.y, 150);  // 700 - (600 - 50)
  const CGRect rect = canvas->ConvertRectFromScreen(CGRectMake(150, 600, 10, 20));
  // Flipping makes the upper edge the origin, so the height comes off the converted point: 150 -
  // 20 = 130.
  EXPECT_EQ(rect.origin.y, 130);
  const CGPoint toScreen = canvas->ConvertPointToScreen(CGPointMake(5, 7));
  EXPECT_EQ(toScreen.x, 5);
  EXPECT_EQ(toScreen.y, 207);  // 800 - 600 + 7
}

TEST_F(SpriteDragTest, AnOffscreenCompositeAsksForAnotherRebuildAfterItIsShown) {
  sprite->CompositeImage();
  const int draws = sprite->draws;
  sprite->SetNeedsCompositeOffscreen();
  Bitmap bitmap(CGSizeMake(200, 100));
  canvas->DrawHostRect(host.bounds, bitmap.context);
  // Rebuilt for this pass (nothing animates), and asked again for the next one.
  EXPECT_EQ(sprite->draws, draws + 1);
  EXPECT_FALSE(sprite->NeedsCompositeOffscreen());
  // Showing the offscreen image trades the offscreen flag for the plain one, which the second pass
  // below uses up.
  EXPECT_TRUE(sprite->NeedsComposite());
  canvas->DrawHostRect(host.bounds, bitmap.context);
  EXPECT_EQ(sprite->draws, draws + 2);
  EXPECT_FALSE(sprite->NeedsComposite());
  EXPECT_EQ(bitmap.RGBA(20, 25), 0xFF0000FFu);
}

TEST_F(SpriteDragTest, RedrawModeTwoInvalidatesTheWholeViewEachFrame) {
  canvas->SetRedrawMode(2);
  canvas->SetFrameRate(0);
  // Drops earlier requests, so the single rect counted below comes from this one ProcessLoop call.
  host.invalid.clear();
  canvas->ProcessLoop();
  ASSERT_EQ(host.invalid.size(), 1u);
  EXPECT_TRUE(CGRectEqualToRect(host.invalid[0], host.bounds));
}

TEST_F(SpriteDragTest, ProcessingDirtyRectsRunsAFrameBeforeDrawing) {
  canvas->SetOptions(CanvasOptionSet(kCanvasOptionProcessDirtyRects));
  canvas->SetFrameRate(0);
  const uint16_t frames = canvas->GetBenchmarks().frames;
  host.invalid.clear();
  Bitmap bitmap(CGSizeMake(200, 100));
  // No ProcessLoop call is made here: with this option the draw itself has to run the frame
  // counted below.
  canvas->DrawHostRect(host.bounds, bitmap.context);
  EXPECT_EQ(canvas->GetBenchmarks().frames, frames + 1);
  EXPECT_TRUE(host.invalid.empty());  // that frame asks for no redraw
}

}  // namespace
