// Sprite buttons: the state through a press, the action on the click or the
// mouse-down, disabled buttons, the simulated press and the per-state images.

#include <CoreFoundation/Testing/CFClockTesting.h>
#include <algorithm>
#include <functional>

#include "SCControl.h"
#include "SpriteTestSupport.h"

using namespace spritetest;

namespace {

// Serves as the button's target. The sender is kept as a bare pointer without a retain, so it is
// good for comparing addresses and not for use after the button is gone.
class ClickRecorder : public TObject {
  TOBJECT_CLASS(ClickRecorder, TObject)
 public:
  void Clicked(TObject *sender) {
    ++clicks;
    // The parameter hides the field of the same name, hence the explicit this.
    this->sender = sender;
  }
  int clicks = 0;
  TObject *sender = nullptr;
};
TOBJECT_IMPLEMENT(ClickRecorder)

// A solid image of the size, owned by the caller.
CGImageRef MakeImage(CGSize size, CGFloat r, CGFloat g, CGFloat b) {
  Bitmap bitmap(size);
  CGContextSetRGBFillColor(bitmap.context, r, g, b, 1);
  CGContextFillRect(bitmap.context, CGRectMake(0, 0, size.width, size.height));
  // The image is a snapshot of the context, so it outlives the local bitmap; the caller balances
  // it with CGImageRelease.
  return CGBitmapContextCreateImage(bitmap.context);
}

// The button covers 40 by 20 of a 60 by 40 sprite. So (5, 5) hits the button, while (50, 30) is
// still inside the sprite but outside the button.
class SpriteButton : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    sprite = AddSprite(AddLayer(), CGRectMake(10, 10, 60, 40));
    button = TSpriteView::CreateFor<TSpriteButton>(sprite);
    button->SetFrame(CGRectMake(0, 0, 40, 20));
    sprite->AppendView(button);
    // Drops the reference from creation, leaving the sprite's views as the owner. The button field
    // is a bare pointer from here on.
    button->Release();
    recorder = ClickRecorder::Create();
    button->SetTarget(recorder);
    button->SetAction(TMethod(&ClickRecorder::Clicked));
  }
  void TearDown() override {
    recorder->Release();
    CanvasFixture::TearDown();
  }
  // The mouse in the sprite's coordinates.
  int32_t Down(CGPoint p) {
    // Starts as not handled, so a handled result from Down shows that the sprite or its button
    // took the event.
    int32_t io = kSpriteEventNotHandled;
    sprite->HandleMouseDown(p, 1, io);
    return io;
  }
  void Drag(CGPoint p) {
    int32_t io = kSpriteEventNotHandled;
    sprite->HandleMouseDragged(CGPointZero, p, io);
  }
  void Up(CGPoint p) {
    int32_t io = kSpriteEventNotHandled;
    sprite->HandleMouseUp(p, io);
  }

  ColourSprite *sprite = nullptr;
  TSpriteButton *button = nullptr;
  ClickRecorder *recorder = nullptr;
};

}  // namespace

TEST_F(SpriteButton, APressFollowsTheMouseAndTheClickRunsTheAction) {
  EXPECT_EQ(Down(CGPointMake(5, 5)), kSpriteEventHandled);
  EXPECT_EQ(button->GetState(), TSpriteButton::kStatePressed);
  EXPECT_TRUE(sprite->IsRenderingDirectly());
  // Leaving the button with the mouse still down lifts the pressed look but does not end the
  // press: dragging back in presses it again.
  Drag(CGPointMake(50, 30));
  EXPECT_EQ(button->GetState(), TSpriteButton::kStateNormal);
  Drag(CGPointMake(6, 6));
  EXPECT_EQ(button->GetState(), TSpriteButton::kStatePressed);
  EXPECT_EQ(recorder->clicks, 0);
  Up(CGPointMake(6, 6));
  EXPECT_EQ(recorder->clicks, 1);
  EXPECT_EQ(recorder->sender, button);
  // The mouse was released inside, so it still hovers over the button; a release outside ends in
  // the normal state instead.
  EXPECT_EQ(button->GetState(), TSpriteButton::kStateMouseOver);
  EXPECT_FALSE(sprite->IsRenderingDirectly());

  Down(CGPointMake(5, 5));
  Drag(CGPointMake(50, 30));
  Up(CGPointMake(50, 30));
  EXPECT_EQ(recorder->clicks, 1) << "released outside: no click";
  EXPECT_EQ(button->GetState(), TSpriteButton::kStateNormal);
}

TEST_F(SpriteButton, InvokingOnMouseDownRunsTheActionOnce) {
  button->SetInvokeActionOnMouseDown(true);
  Down(CGPointMake(5, 5));
  EXPECT_EQ(recorder->clicks, 1);
  // The mouse-down has already run the action, so the release over the button must not count as a
  // second click.
  Up(CGPointMake(5, 5));
  EXPECT_EQ(recorder->clicks, 1);
}

TEST_F(SpriteButton, ADisabledButtonIgnoresTheMouse) {
  // The action can run from the mouse-down or from the click, so both settings are tried. Each
  // round enables the button again at its end, and the click count is never reset, so it must stay
  // 0 across both.
  for (bool onDown : {false, true}) {
    SCOPED_TRACE(onDown ? "invoking on mouse-down" : "invoking on click");
    button->SetInvokeActionOnMouseDown(onDown);
    button->SetEnabled(false);
    EXPECT_EQ(button->GetState(), TSpriteButton::kStateDisabled);
    Down(CGPointMake(5, 5));
    Drag(CGPointMake(6, 6));
    Up(CGPointMake(5, 5));
    int32_t io = kSpriteEventNotHandled;
    // Calls the button's click handler directly, so the disabled check is also tested without the
    // sprite in between.
    button->HandleMouseClicked(CGPointMake(5, 5), io);
    button->SimulatePress();
    // A simulated press acts only after a delay, so time must pass before a count of 0 proves
    // anything.
    AdvanceTicks(10);
    EXPECT_EQ(recorder->clicks, 0);
    EXPECT_EQ(button->GetState(), TSpriteButton::kStateDisabled);
    button->SetEnabled(true);
    EXPECT_EQ(button->GetState(), TSpriteButton::kStateNormal);
  }
}

TEST_F(SpriteButton, ASimulatedPressShowsForATenthThenActs) {
  button->SimulatePress();
  EXPECT_TRUE(button->IsPressed());
  EXPECT_TRUE(sprite->IsRenderingDirectly());
  // 0.09 seconds falls just short of the tenth; the further 0.02 below makes 0.11 and ends the
  // press.
  CFClockAdvance(0.09);
  Pass();
  EXPECT_TRUE(button->IsPressed());
  EXPECT_EQ(recorder->clicks, 0);
  CFClockAdvance(0.02);
  Pass();
  EXPECT_FALSE(button->IsPressed());
  EXPECT_FALSE(sprite->IsRenderingDirectly());
  EXPECT_EQ(recorder->clicks, 1);
  // The delayed action runs once and does not repeat.
  AdvanceTicks(5);
  EXPECT_EQ(recorder->clicks, 1);
}

TEST_F(SpriteButton, AButtonFreedDuringASimulatedPressIsNotReached) {
  // Leaves a delayed action waiting. The button is freed before it is due, so the wait must
  // neither keep the button alive nor call into it; the test itself must not touch the button
  // after the removal.
  button->SimulatePress();
  sprite->RemoveViews();  // the last reference to the button
  AdvanceTicks(5);
  EXPECT_EQ(recorder->clicks, 0);
}

TEST_F(SpriteButton, StatesWithoutAnImageDrawTheNormalOneAndDisabledIsHalfOpaque) {
  CGImageRef red = MakeImage(CGSizeMake(40, 20), 1, 0, 0);
  CGImageRef blue = MakeImage(CGSizeMake(40, 20), 0, 0, 1);
  button->SetImageForState(red, TSpriteButton::kStateNormal);
  button->SetImageForState(blue, TSpriteButton::kStateMouseOver);
  // The test gives up its references before anything is drawn, so the draws below rely on the
  // button having kept the images.
  CGImageRelease(red);
  CGImageRelease(blue);
  EXPECT_EQ(button->GetImageKind(), TSpriteButton::kImageKindPlain);

  struct Case {
    const char *name;
    std::function<void()> prepare;
    uint32_t rgba;
  };
  // The cases run in order on one button and build on each other's state. Only normal and mouse
  // over have images, so pressed falls back to red. Disabled is red at half opacity,
  // premultiplied: 0x80 for red and 0x80 for alpha.
  const Case cases[] = {
      {"normal", [] {}, 0xFF0000FF},
      {"pressed, no image of its own", [&] { Down(CGPointMake(5, 5)); }, 0xFF0000FF},
      {"mouse over", [&] { button->HandleMouseEntered(CGPointMake(5, 5)); }, 0x0000FFFF},
      {"disabled", [&] { button->SetEnabled(false); }, 0x80000080},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // A fresh bitmap for each case keeps the half-opaque image from blending with the one before.
    Bitmap bitmap(CGSizeMake(40, 20));
    CGContextSaveGState(bitmap.context);
    button->HandleDraw(bitmap.context);
    CGContextRestoreGState(bitmap.context);
    const uint32_t pixel = bitmap.RGBA(20, 10);
    // Half opacity lands on 127 or 128 depending on rounding.
    EXPECT_NEAR(double(pixel >> 24), double(c.rgba >> 24), 1);
    EXPECT_NEAR(double(pixel & 0xFF), double(c.rgba & 0xFF), 1);
    // Green and blue are 0 or 255 throughout the table, so they must match exactly: 0x0000FFFF
    // gives 0x00FF here.
    EXPECT_EQ((pixel >> 8) & 0xFFFF, (c.rgba >> 8) & 0xFFFF);
  }
}

TEST_F(SpriteButton, AVariableWidthFollowsTheTitleUpToItsMaximum) {
  button->SetMaximumWidth(30);
  button->SetVariableWidth(true);
  button->SetTitle(CFSTR("A much longer title than thirty points"));
  // The long title would need more, so the width stops at 30, even below the 40 the frame started
  // with.
  EXPECT_EQ(button->GetWidth(), 30);
  button->SetMaximumWidth(1000);
  button->SetTitle(CFSTR("OK"));
  // The text width depends on the font, so only a range is checked. The maximum is now 1000, so it
  // is the short title that keeps the width under 30.
  EXPECT_GT(button->GetWidth(), 5);
  EXPECT_LT(button->GetWidth(), 30);
}

TEST_F(SpriteButton, TheTitleIsDrawnCentredInTheTextColour) {
  button->SetFrame(CGRectMake(0, 0, 60, 30));
  button->SetTitle(CFSTR("MMM"));
  Bitmap bitmap(CGSizeMake(60, 30));
  button->HandleDraw(bitmap.context);
  // Both edges start beyond the opposite side, so the first inked pixel replaces them.
  int left = 60, right = -1, inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x)
      if (bitmap.Pixel(x, y)[3] > 128) {
        ++inked;
        EXPECT_LT(bitmap.Pixel(x, y)[0], 100) << "black text";
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // Must stop the test when nothing is drawn: the untouched edges 60 and -1 average 29.5 and would
  // pass as centred.
  ASSERT_GT(inked, 10);
  EXPECT_NEAR((left + right) / 2.0, 30, 3);
}
