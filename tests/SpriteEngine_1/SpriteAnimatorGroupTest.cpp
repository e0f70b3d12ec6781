// Fades, visibility animators, groups and controllers on the virtual clock.

#include <CoreFoundation/Testing/CFClockTesting.h>
#include <string>
#include <vector>

#include "SCAnimators.h"
#include "SpriteTestSupport.h"

using namespace spritetest;

namespace {

// Receives the ended and animating actions of a group. endedAtPass keeps the pass count at the
// moment the group ended, so a test can tell how long that took and whether passes went on
// afterwards; -1 means it has not ended.
class GroupRecorder : public TResponder {
  TOBJECT_CLASS(GroupRecorder, TResponder)
 public:
  void Ended(TObject *) {
    ++ended;
    endedAtPass = passes;
  }
  // A blocking loop only reads the clock: the test moves it, a pass at a time.
  void Animating(TObject *) {
    ++passes;
    // Zero leaves the clock alone, which the stepped tests need because Step moves it for them.
    // Only the blocking test sets a value, since nothing else runs while Start loops.
    if (advancePerPass > 0) CFClockAdvance(advancePerPass);
  }
  int ended = 0, passes = 0, endedAtPass = -1;
  double advancePerPass = 0;
};
TOBJECT_IMPLEMENT(GroupRecorder)

// A controller whose animator moves its sprite 20 points to the right.
class SlideController : public TSpriteAnimationController {
  TOBJECT_CLASS(SlideController, TSpriteAnimationController)
 public:
  // Lets the base class run first, then fills the animator that GetAnimator() answers. Both key
  // frames are taken from where the sprite stands at this moment, so a second controller on the
  // same sprite goes on from where the first left it: 10 to 30, then 30 to 50.
  void ReloadAnimator() override {
    TSpriteAnimationController::ReloadAnimator();
    TSprite *sprite = GetSprite();
    if (!sprite) return;
    for (CGFloat dx : {0.0, 20.0}) {
      TSpriteAnimationFrame *frame = TSpriteAnimationFrame::Create();
      frame->SetLocation(CGPointMake(sprite->GetLocation().x + dx, sprite->GetLocation().y));
      GetAnimator()->AppendFrame(frame);
      frame->Release();
    }
    // Ten steps at 60 per second, so the 20 points are covered 2 at a time.
    GetAnimator()->SetDuration(10.0 / 60);
  }
};
TOBJECT_IMPLEMENT(SlideController)

class SpriteAnimators : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
    sprite = AddSprite(layer, CGRectMake(10, 10, 50, 50));
    recorder = GroupRecorder::Create();
  }
  void TearDown() override {
    recorder->Release();
    CanvasFixture::TearDown();
  }
  static void Step(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // The extra microsecond puts the clock past the timer's due time in spite of rounding.
      // Landing a hair short would make the pass fire nothing and shift every step count below.
      CFClockAdvance(1.0 / 60 + 1e-6);
      Pass();
    }
  }

  TSpriteLayer *layer = nullptr;
  ColourSprite *sprite = nullptr;
  GroupRecorder *recorder = nullptr;
};

}  // namespace

TEST_F(SpriteAnimators, AFadeOutLowersByAFifteenthAndFreesItself) {
  // A quarter of a second is 15 steps, each lowering the opacity by 1/15: 14/15 after the first
  // and 0.8 after the third. The test holds only a weak reference, so the animator has to live on
  // its own while it runs.
  TWeak<TSpriteFadeAnimator> weak = TSpriteFadeAnimator::Animate(sprite, 0, 0.25, TSpriteAnimator::kRepeatOnce);
  for (int k = 1; k <= 3; ++k) {
    Step();
    EXPECT_NEAR(sprite->GetOpacity(), 1 - k / 15.0, 1e-9);
  }
  Step(12);
  // Compared exactly, unlike the values on the way: the last step has to land on the end itself
  // and not on a rounded sum of fifteenths.
  EXPECT_EQ(sprite->GetOpacity(), 0);
  EXPECT_FALSE(sprite->IsAnimating());
  // An object still listed in the autorelease table stays alive, so the table is drained before
  // the weak reference is read.
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(SpriteAnimators, VisibilityAnimatorsHideAndShowWithAFade) {
  // Six steps. The sprite has to stay visible while it fades and turn invisible only at the end,
  // or the fade could not be seen.
  TSpriteVisibilityAnimator::Animate(sprite, false, 0.1, TSpriteAnimator::kRepeatOnce);
  EXPECT_TRUE(sprite->IsVisible());
  Step(6);
  EXPECT_FALSE(sprite->IsVisible());
  EXPECT_EQ(sprite->GetOpacity(), 0);

  sprite->SetOpacity(1);  // hidden, whatever its opacity: showing starts from 0
  TSpriteVisibilityAnimator::Animate(sprite, true, 0.1, TSpriteAnimator::kRepeatOnce);
  // Showing works the other way round: the sprite turns visible at once, with its opacity put back
  // to 0 before the first step, and then gains 1/6 a step.
  EXPECT_TRUE(sprite->IsVisible());
  EXPECT_EQ(sprite->GetOpacity(), 0);
  Step();
  EXPECT_NEAR(sprite->GetOpacity(), 1 / 6.0, 1e-9);
  Step(5);
  EXPECT_EQ(sprite->GetOpacity(), 1);
  EXPECT_TRUE(sprite->IsVisible());
  EXPECT_FALSE(sprite->IsAnimating());
}

TEST_F(SpriteAnimators, AGroupEndsOnceAfterItsLongestAnimatorInOrder) {
  ColourSprite *other = AddSprite(layer, CGRectMake(100, 10, 20, 20));
  TSpriteAnimatorGroup *group = TSpriteAnimatorGroup::Create();
  // The two animators need 3 and 6 steps, so one finishes while the group still has work to do.
  TSpriteFadeAnimator *quick = TSpriteFadeAnimator::Create(1, 0, 3.0 / 60, TSpriteAnimator::kRepeatOnce);
  TSpriteFadeAnimator *slow = TSpriteFadeAnimator::Create(1, 0, 6.0 / 60, TSpriteAnimator::kRepeatOnce);
  quick->SetTarget(sprite);
  slow->SetTarget(other);
  TWeak<TSpriteAnimator> weakQuick = quick, weakSlow = slow;
  // The slow one is appended first, so the animator that finishes first is not the first in the
  // list.
  group->AppendAnimator(slow);
  group->AppendAnimator(quick);
  quick->Release();
  slow->Release();
  group->SetEndedAction(TResponder::DefineAction(TMethod(&GroupRecorder::Ended), recorder));
  group->SetAnimatingAction(TResponder::DefineAction(TMethod(&GroupRecorder::Animating), recorder));
  TWeak<TSpriteAnimatorGroup> weakGroup = group;
  group->Start();
  group->Release();  // it keeps itself while it runs
  EXPECT_TRUE(TSpriteAnimator::IsCanvasAnimating());

  Step(3);
  EXPECT_EQ(sprite->GetOpacity(), 0);
  // The raw pointer may still be used here only because the group holds the animator, as the count
  // on the next line shows.
  EXPECT_FALSE(quick->IsRunning());
  EXPECT_EQ(group->GetAnimators()->Count(), 2);  // it leaves on a later pass
  Step(3);
  EXPECT_EQ(other->GetOpacity(), 0);
  EXPECT_EQ(weakQuick.Get(), nullptr) << "the first finished animator left first";
  // The slow fade has reached its end in the sixth step, but the group reports its own end only
  // after its finished animators have left, which takes further passes.
  EXPECT_EQ(recorder->ended, 0);
  Step(5);
  EXPECT_EQ(recorder->ended, 1);
  // One pass per animator at most after the last one stopped, and the
  // animating action on every pass while one remained.
  EXPECT_LE(recorder->endedAtPass, 6 + 2);
  // Equal counts mean that no animating action came after the ended one.
  EXPECT_EQ(recorder->passes, recorder->endedAtPass);
  EXPECT_EQ(weakSlow.Get(), nullptr);
  EXPECT_EQ(weakGroup.Get(), nullptr);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
  // More time passes to show that the ended action does not fire a second time.
  Step(5);
  EXPECT_EQ(recorder->ended, 1);
}

TEST_F(SpriteAnimators, ABlockingGroupRunsToItsEndBeforeReturning) {
  TSpriteAnimatorGroup *group = TSpriteAnimatorGroup::Create();
  TSpriteFadeAnimator *fade = TSpriteFadeAnimator::Create(1, 0, 0.5, TSpriteAnimator::kRepeatOnce);
  fade->SetTarget(sprite);
  group->AppendAnimator(fade);
  fade->Release();
  // In this mode Start returns only when the group has ended, so no Step call can drive it. The
  // recorder's animating action moves the clock from inside the loop.
  group->SetBlockingMode(TSpriteAnimator::kBlockingModeInline);
  group->SetFrameRate(30);
  group->SetEndedAction(TResponder::DefineAction(TMethod(&GroupRecorder::Ended), recorder));
  group->SetAnimatingAction(TResponder::DefineAction(TMethod(&GroupRecorder::Animating), recorder));
  // A pass every 60 / 30 ticks of a thirtieth of a second.
  recorder->advancePerPass = 2 * 0.033334;
  const CFTimeInterval started = CFClockGetMonotonicTime();
  group->Start();
  // The group paced itself by the clock that only the test moved.
  EXPECT_GE(recorder->passes, 15);
  // Fifteen passes, for example, make 15 * 0.066668 = 1.00002 seconds. Any other difference would
  // mean that something besides the recorder had moved the clock.
  EXPECT_NEAR(CFClockGetMonotonicTime() - started, recorder->passes * 2 * 0.033334, 1e-6);
  EXPECT_EQ(sprite->GetOpacity(), 0);
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_FALSE(group->IsRunning());
  // The caller kept its reference through Start, which is what makes the IsRunning call above
  // valid.
  group->Release();
}

TEST_F(SpriteAnimators, AStoppedGroupStopsItsAnimatorsAndGoesAway) {
  TSpriteAnimatorGroup *group = TSpriteAnimatorGroup::Create();
  TSpriteFadeAnimator *fade = TSpriteFadeAnimator::Create(1, 0, 1, TSpriteAnimator::kRepeatOnce);
  fade->SetTarget(sprite);
  group->AppendAnimator(fade);
  fade->Release();
  TWeak<TSpriteAnimatorGroup> weakGroup = group;
  TWeak<TSpriteAnimator> weakFade = fade;
  group->Start();
  group->Release();
  Step(2);
  // After the caller's release the running group is held only by itself. Stop ends that hold, so
  // neither raw pointer may be used after this line and the checks go through the weak references.
  group->Stop();
  EXPECT_EQ(weakFade.Get(), nullptr);
  EXPECT_EQ(weakGroup.Get(), nullptr);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
  EXPECT_FALSE(sprite->IsAnimating());
}

// Whatever state a group ends in, what it took goes with it: its animators
// and, through them, their target sprites.
TEST_F(SpriteAnimators, AGroupThatNeverRanReleasesWhatItTook) {
  // Each case pairs a name for the failure message with a way to end a group that was never
  // started. Every function has to give up the caller's reference to the group, because the loop
  // does not.
  struct Case {
    const char *what;
    void (*end)(TSpriteAnimatorGroup *group, TSpriteAnimator *animator);
  } cases[] = {
      {"released", [](TSpriteAnimatorGroup *group, TSpriteAnimator *) { group->Release(); }},
      {"stopped, then released",
       [](TSpriteAnimatorGroup *group, TSpriteAnimator *) {
         group->Stop();
         group->Release();
       }},
      {"the animator removed",
       [](TSpriteAnimatorGroup *group, TSpriteAnimator *animator) {
         group->RemoveAnimator(animator);
         EXPECT_EQ(group->GetAnimators()->Count(), 0);
         group->Release();
       }},
  };
  for (const Case &c : cases) {
    ColourSprite *target = TSprite::CreateIn<ColourSprite>(layer);
    TWeak<ColourSprite> weakTarget = target;
    TSpriteAnimatorGroup *group = TSpriteAnimatorGroup::Create();
    TSpriteFadeAnimator *fade = TSpriteFadeAnimator::Create(1, 0, 1, TSpriteAnimator::kRepeatOnce);
    fade->SetTarget(target);
    group->AppendAnimator(fade);
    TWeak<TSpriteAnimator> weakFade = fade;
    fade->Release();
    // From here the layer and the fade hold the sprite, and the group alone holds the fade.
    target->Release();
    c.end(group, fade);
    EXPECT_EQ(weakFade.Get(), nullptr) << c.what;
    // The raw pointer is fetched again through the weak reference, so the sprite is touched only
    // if it is still alive.
    target = weakTarget.Get();
    ASSERT_NE(target, nullptr) << "the layer still holds the sprite";
    // This takes away the layer's hold. If the sprite outlived it, the group or its animator would
    // have kept a reference.
    target->Remove();
    EXPECT_EQ(weakTarget.Get(), nullptr) << c.what;
  }
}

TEST_F(SpriteAnimators, AControllerStartsItsAnimatorOnceAndLivesWhileItRuns) {
  SlideController *controller = TSpriteAnimationController::CreateFor<SlideController>(sprite);
  TWeak<SlideController> weak = controller;
  controller->Start();
  // Once started, the controller no longer answers its animator, although it reports that it is
  // animating. Code that wants to set up the animator has to do so in ReloadAnimator.
  EXPECT_EQ(controller->GetAnimator(), nullptr);
  EXPECT_TRUE(controller->IsAnimating());
  controller->Release();
  EXPECT_NE(weak.Get(), nullptr) << "the running animator keeps its controller";
  Step(10);
  EXPECT_EQ(sprite->GetLocation().x, 30);
  EXPECT_EQ(weak.Get(), nullptr);

  SlideController *stopped = TSpriteAnimationController::CreateFor<SlideController>(sprite);
  stopped->Start();
  Step(2);
  stopped->Stop();
  EXPECT_FALSE(stopped->IsAnimating());
  // Two steps of 2 points from 30. Stop leaves the sprite where it is and does not jump to the end
  // at 50.
  EXPECT_EQ(sprite->GetLocation().x, 34);
  stopped->Release();

  // A controller made without a sprite has to answer the question too.
  TSpriteAnimationController *idle = TSpriteAnimationController::Create(nullptr);
  EXPECT_FALSE(idle->IsAnimating());
  idle->Release();
}
