// Key-frame animation on the virtual clock: each animated value reaches its
// end and the ended action fires once, pausing, repeating, acceleration, the
// animator's life cycle and its faults (animations that never ended, a pause
// that did not pause, a set-up without a target).

#include <functional>
#include <string>
#include <vector>

#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreImage/CIFilter.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include "SCAnimator.h"
#include "SCAnimators.h"
#include "SpriteTestSupport.h"

using namespace spritetest;

namespace {

// Counts the actions and delegate calls of animators and groups.
class Recorder : public TResponder, public ISpriteAnimationDelegate {
  TOBJECT_CLASS(Recorder, TResponder)
 public:
  void Ended(TObject *sender) {
    // The cast holds only for senders that are animators, so the flag is for tests that attach
    // this action to one. The reference given up is the one MakeAnimator handed to the test, which
    // then must not release it again.
    if (releaseSenderAtEnd) static_cast<TSpriteAnimator *>(sender)->Release();
    ++ended;
    events.push_back("ended");
    // Kept as an address only: the sender may already be gone after the release above, so it must
    // not be followed.
    lastSender = sender;
  }
  // A blocking loop only reads the clock: the test moves it, a step at a time.
  void Animating(TObject *) {
    ++animating;
    // Zero leaves the clock to Step. A blocking test sets a value, because Start does not return
    // to the test until the animation is over.
    if (advancePerStep > 0) CFClockAdvance(advancePerStep);
  }
  // The delegate calls and the ended action write to one list, so a test can check their order
  // against each other.
  void AnimatorDidStep(TSpriteAnimator *) override { events.push_back("step"); }
  void AnimatorDidStart(TSpriteAnimator *) override { events.push_back("start"); }
  void AnimatorDidStop(TSpriteAnimator *) override { events.push_back("stop"); }
  ResponderActionInfo EndedAction() { return DefineAction(TMethod(&Recorder::Ended), this); }
  ResponderActionInfo AnimatingAction() { return DefineAction(TMethod(&Recorder::Animating), this); }
  int ended = 0, animating = 0;
  double advancePerStep = 0;
  bool releaseSenderAtEnd = false;  // the owner lets go of the animator when it ends
  TObject *lastSender = nullptr;
  std::vector<std::string> events;
};
TOBJECT_IMPLEMENT(Recorder)

class SpriteAnimator : public CanvasFixture {
 protected:
  void SetUp() override {
    CanvasFixture::SetUp();
    layer = AddLayer();
    sprite = AddSprite(layer, CGRectMake(10, 10, 50, 50));
    recorder = Recorder::Create();
  }
  void TearDown() override {
    recorder->Release();
    CanvasFixture::TearDown();
  }

  // An animator over two key frames, owned by the caller.
  TSpriteAnimator *MakeAnimator(const std::function<void(TSpriteAnimationFrame *)> &from,
                                const std::function<void(TSpriteAnimationFrame *)> &to, double duration) {
    TSpriteAnimator *animator = TSpriteAnimator::Create();
    // Each frame is filled before it is appended, and the local reference is dropped afterwards. A
    // test that wants to read a frame after the animator is gone has to retain it inside its fill
    // function.
    for (const auto &fill : {from, to}) {
      TSpriteAnimationFrame *frame = TSpriteAnimationFrame::Create();
      fill(frame);
      animator->AppendFrame(frame);
      frame->Release();
    }
    animator->SetDuration(duration);
    // Every animator made here reports to the one recorder, so a test that runs several has to
    // reset the counters in between.
    animator->SetEndedAction(recorder->EndedAction());
    animator->SetAnimatingAction(recorder->AnimatingAction());
    return animator;
  }

  // One timer interval of the 60-per-second step timer, and the pass that fires it.
  static void Step(int count = 1) {
    for (int i = 0; i < count; ++i) {
      // The microsecond on top of the interval keeps rounding from leaving the clock just short of
      // the timer's due time, which would lose a step.
      CFClockAdvance(1.0 / 60 + 1e-6);
      Pass();
    }
  }

  // Steps until the animator's ended action fired; answers the steps taken.
  int StepsToEnd(int limit = 1000) {
    int steps = 0;
    while (recorder->ended == 0 && steps < limit) {
      Step();
      ++steps;
    }
    return steps;
  }

  TSpriteLayer *layer = nullptr;
  ColourSprite *sprite = nullptr;
  Recorder *recorder = nullptr;
};

// One row of the value table: two functions that fill the key frames, the number of steps
// expected, and a function that reads the animated value back from the sprite.
struct ValueCase {
  const char *name;
  std::function<void(TSpriteAnimationFrame *)> from, to;
  double duration;
  int steps;  // to the end
  std::function<double(TSprite *)> value;
  double end;
};

}  // namespace

TEST_F(SpriteAnimator, EachValueReachesItsEndAndFiresTheEndedActionOnce) {
  // Each reader converts to double, so that one function type and one comparison serve every kind
  // of value.
  const auto opacity = [](TSprite *s) { return double(s->GetOpacity()); };
  const auto width = [](TSprite *s) { return double(s->GetWidth()); };
  const auto x = [](TSprite *s) { return double(s->GetLocation().x); };
  const auto rotation = [](TSprite *s) { return double(s->GetRotation()); };
  // The duration times 60 gives the nominal steps: 0.5 seconds is 30. Sizes move by the larger end
  // over the steps, 100 / 10 = 10, so a distance of 50 takes 5. Rotation moves by whole degrees:
  // 90 / 30 is 3, 10 / 30 is raised to 1 and takes 10 steps, and 80 / 30 becomes 3, where 26 steps
  // cover 78 degrees and the 27th stops at the end instead of passing it.
  const std::vector<ValueCase> cases = {
      {"fade in, 30 steps of 1/30", [](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.5, 30,
       opacity, 1},
      {"fade out, 15 steps of 1/15", [](auto f) { f->SetOpacity(1); }, [](auto f) { f->SetOpacity(0); }, 0.25, 15,
       opacity, 0},
      // The step is a fraction of the larger end: 100 / 10.
      {"grow 50 to 100 in 10 steps", [](auto f) { f->SetSize(CGSizeMake(50, 50)); },
       [](auto f) { f->SetSize(CGSizeMake(100, 100)); }, 10.0 / 60, 5, width, 100},
      {"shrink 100 to 50 in 10 steps", [](auto f) { f->SetSize(CGSizeMake(100, 100)); },
       [](auto f) { f->SetSize(CGSizeMake(50, 50)); }, 10.0 / 60, 5, width, 50},
      {"move 100 to 200 in 10 steps", [](auto f) { f->SetLocation(CGPointMake(100, 10)); },
       [](auto f) { f->SetLocation(CGPointMake(200, 10)); }, 10.0 / 60, 10, x, 200},
      {"turn 0 to 90 by 3 degrees", [](auto f) { f->SetRotation(0); }, [](auto f) { f->SetRotation(90); }, 0.5, 30,
       rotation, 90},
      // 10 / 30 rounds to no degree at all: it used to never end.
      {"turn 0 to 10 over 30 steps", [](auto f) { f->SetRotation(0); }, [](auto f) { f->SetRotation(10); }, 0.5,
       10, rotation, 10},
      // Below zero a fraction of the end point pointed away from the end; the
      // distance over the steps (80 / 30, 3 degrees) gets there.
      {"turn -10 to -90", [](auto f) { f->SetRotation(-10); }, [](auto f) { f->SetRotation(-90); }, 0.5, 27,
       rotation, -90},
      {"turn -90 to -10", [](auto f) { f->SetRotation(-90); }, [](auto f) { f->SetRotation(-10); }, 0.5, 27,
       rotation, -10},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by all rows; with the count of the previous row left in place
    // StepsToEnd would take no step.
    recorder->ended = recorder->animating = 0;
    TSpriteAnimator *animator = MakeAnimator(c.from, c.to, c.duration);
    TWeak<TSpriteAnimator> weak = animator;
    animator->Start(sprite);
    animator->Release();  // it keeps itself while it runs
    EXPECT_TRUE(TSpriteAnimator::IsCanvasAnimating());
    // The sprite answers its animator only while the animation runs; after the end it has to
    // answer null again.
    EXPECT_EQ(sprite->GetAnimator(), animator);
    const int steps = StepsToEnd(200);
    EXPECT_EQ(steps, c.steps);
    EXPECT_DOUBLE_EQ(c.value(sprite), c.end);
    // Five steps past the end would show a second ended action or a timer left behind.
    Step(5);
    EXPECT_EQ(recorder->ended, 1);
    EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
    EXPECT_EQ(sprite->GetAnimator(), nullptr);
    EXPECT_EQ(weak.Get(), nullptr) << "a finished animator releases itself";
  }
}

TEST_F(SpriteAnimator, FadeStepsByAFractionEachStep) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.5);
  animator->Start(sprite);
  animator->Release();
  for (int k = 1; k <= 3; ++k) {
    Step();
    EXPECT_NEAR(sprite->GetOpacity(), k / 30.0, 1e-9);
  }
  // One animating action for each of the three steps, so Start itself sends none when there is a
  // duration.
  EXPECT_EQ(recorder->animating, 3);
  // The animation has 27 steps to go. Stopping it here keeps it from running on into the teardown
  // of its sprite and recorder.
  animator->Stop();
}

TEST_F(SpriteAnimator, ADurationOfZeroAppliesTheEndAtOnce) {
  TSpriteAnimator *animator = MakeAnimator([](auto f) { f->SetLocation(CGPointMake(0, 0)); },
                                           [](auto f) { f->SetLocation(CGPointMake(40, 30)); }, 0);
  // Without a duration the whole animation happens inside this call, including one animating and
  // one ended action. No Step follows, so the checks below would fail if anything were left to a
  // timer.
  animator->Start(sprite);
  animator->Release();
  EXPECT_TRUE(CGPointEqualToPoint(sprite->GetLocation(), CGPointMake(40, 30)));
  EXPECT_EQ(recorder->animating, 1);
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
}

// The owner may let go of an animator in its ended action; without duration
// that happens inside Start, which must not touch the animator afterwards
// (the sanitized run of this suite reads freed memory otherwise).
TEST_F(SpriteAnimator, AnAnimatorLetGoInItsOneStepIsNotTouchedAgain) {
  for (bool inTimerMode : {true, false}) {
    SCOPED_TRACE(inTimerMode ? "timer mode" : "inline mode");
    recorder->ended = 0;
    // The ended action now gives up the test's reference, which is why the loop has no Release of
    // its own. The pointer must not be used once Start has returned.
    recorder->releaseSenderAtEnd = true;
    TSpriteAnimator *animator = MakeAnimator([](auto f) { f->SetLocation(CGPointMake(0, 0)); },
                                             [](auto f) { f->SetLocation(CGPointMake(25, 5)); }, 0);
    if (!inTimerMode) animator->SetBlockingMode(TSpriteAnimator::kBlockingModeInline);
    animator->Start(sprite);
    EXPECT_EQ(recorder->ended, 1);
    EXPECT_TRUE(CGPointEqualToPoint(sprite->GetLocation(), CGPointMake(25, 5)));
    EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
    // A timer that still pointed at the freed animator would fire here.
    Step(3);
  }
  recorder->releaseSenderAtEnd = false;
}

TEST_F(SpriteAnimator, PauseHoldsTheAnimationUntilResumed) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.5);
  animator->Start(sprite);
  animator->Release();
  Step(5);
  sprite->PauseAnimation();
  EXPECT_TRUE(animator->IsPaused());
  const CGFloat held = sprite->GetOpacity();
  // Forty steps are more than the 25 that remain, so an animation that only seemed to pause would
  // finish in this time.
  Step(40);
  EXPECT_EQ(sprite->GetOpacity(), held);
  EXPECT_EQ(recorder->ended, 0);
  EXPECT_TRUE(animator->IsRunning());
  EXPECT_FALSE(TimerDueWithin(60)) << "a paused animation wakes nothing";
  sprite->ResumeAnimation();
  EXPECT_FALSE(animator->IsPaused());
  // Two step intervals: resuming has to set the timer going again.
  EXPECT_TRUE(TimerDueWithin(1.0 / 30));
  // The animation goes on where it was held: 30 steps less the 5 taken before the pause.
  EXPECT_EQ(StepsToEnd(), 25);
  EXPECT_EQ(sprite->GetOpacity(), 1);
}

TEST_F(SpriteAnimator, PingPongReturnsAndGoesOnUntilStopped) {
  TSpriteAnimator *animator = MakeAnimator([](auto f) { f->SetLocation(CGPointMake(0, 0)); },
                                           [](auto f) { f->SetLocation(CGPointMake(20, 0)); }, 10.0 / 60);
  animator->SetRepeatMode(TSpriteAnimator::kRepeatPingPong);
  TWeak<TSpriteAnimator> weak = animator;
  animator->Start(sprite);
  animator->Release();
  // Twenty points in ten steps are 2 a step, and each direction takes ten steps.
  Step(10);
  EXPECT_EQ(sprite->GetLocation().x, 20);
  Step(10);
  EXPECT_EQ(sprite->GetLocation().x, 0);
  // Ten steps out to 20 and five back, which leaves the sprite at 10.
  Step(15);
  EXPECT_EQ(sprite->GetLocation().x, 10);
  EXPECT_EQ(recorder->ended, 0);
  // This mode has no end of its own, so it takes Stop to fire the ended action and make the
  // animator let go of itself.
  animator->Stop();
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(SpriteAnimator, ALocationThatStopsMovingEndsTheSegment) {
  // The size would need 9 steps; the location stands still from the first.
  TSpriteAnimator *animator = MakeAnimator([](auto f) { f->SetFrame(CGRectMake(5, 5, 10, 10)); },
                                           [](auto f) { f->SetFrame(CGRectMake(5, 5, 100, 10)); }, 10.0 / 60);
  animator->Start(sprite);
  animator->Release();
  // SetFrame animates location and size together, and the location that does not move ends both.
  // The width grows by 100 / 10 a step, so after two steps it stands at 30 and stays short of 100.
  EXPECT_EQ(StepsToEnd(), 2);
  EXPECT_EQ(sprite->GetWidth(), 30);
}

TEST_F(SpriteAnimator, AccelerationChangesTheStepCountEachStep) {
  TSpriteAnimationFrame *first = nullptr;
  TSpriteAnimator *animator = MakeAnimator(
      [&](auto f) {
        f->SetOpacity(0);
        f->SetAcceleration(1);
        first = f;
        first->Retain();  // read after the animator has freed itself
      },
      [](auto f) { f->SetOpacity(1); }, 0.5);
  animator->Start(sprite);
  animator->Release();
  Step();
  // The nominal count is 30, and an acceleration of 1 takes one off at each step. The count is
  // changed in the key frame itself, so a frame that has been used no longer holds its first
  // value.
  EXPECT_EQ(first->GetProperties().stepCount, 29);
  Step();
  EXPECT_EQ(first->GetProperties().stepCount, 28);
  EXPECT_EQ(StepsToEnd() > 0, true);
  // The count has a lower bound of 2, however long the acceleration goes on.
  EXPECT_GE(first->GetProperties().stepCount, 2);
  first->Release();

  recorder->ended = 0;
  TSpriteAnimationFrame *reversedFirst = nullptr;
  TSpriteAnimator *reversed = MakeAnimator(
      [&](auto f) {
        f->SetOpacity(0);
        // Not retained, unlike the frame above: it is read only while the running animator still
        // holds it.
        reversedFirst = f;
      },
      [](auto f) { f->SetOpacity(1); }, 0.5);
  reversed->SetReverseAcceleration(true);
  reversed->Start(sprite);
  reversed->Release();
  Step();
  // Reverse acceleration brings the count from 30 to 15 with the first step. The 14 steps that
  // follow make 15 in all.
  EXPECT_EQ(reversedFirst->GetProperties().stepCount, 15);
  EXPECT_EQ(StepsToEnd(), 14);
}

TEST_F(SpriteAnimator, KeyFramesAreTakenInPairs) {
  TSpriteAnimator *animator = MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); },
                                           5.0 / 60);
  // Together with the two frames from MakeAnimator this gives two segments, 0 to 1 and then 1 to
  // 0.5. Each segment has a start frame of its own; the end of one is not the start of the next.
  for (double opacity : {1.0, 0.5}) {
    TSpriteAnimationFrame *frame = TSpriteAnimationFrame::Create();
    frame->SetOpacity(opacity);
    animator->AppendFrame(frame);
    frame->Release();
  }
  animator->Start(sprite);
  animator->Release();
  Step(5);
  EXPECT_EQ(sprite->GetOpacity(), 1);
  // The end of the first pair is not the end of the animation, so the ended action has to wait for
  // the second.
  EXPECT_EQ(recorder->ended, 0);
  StepsToEnd();
  EXPECT_EQ(sprite->GetOpacity(), 0.5);
  EXPECT_EQ(recorder->ended, 1);
}

TEST_F(SpriteAnimator, WithoutAPairOfKeyFramesTheAnimatorStops) {
  TSpriteAnimator *animator = TSpriteAnimator::Create();
  TSpriteAnimationFrame *frame = TSpriteAnimationFrame::Create();
  frame->SetOpacity(0.5);
  animator->AppendFrame(frame);
  frame->Release();
  animator->SetDuration(0.5);
  animator->SetEndedAction(recorder->EndedAction());
  // A single key frame makes no pair, so there is nothing to move towards. The animator still has
  // to fire its ended action, by the first step at the latest, instead of running for its half
  // second.
  animator->Start(sprite);
  animator->Release();
  Step();
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
}

TEST_F(SpriteAnimator, TheDelegateHearsStartStepsAndStop) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 2.0 / 60);
  animator->SetDelegate(recorder, false);
  animator->Start(sprite);
  animator->Release();
  StepsToEnd();
  // Two steps but only one "step" entry: the last one is reported as the end. The ended action
  // comes before the delegate's stop call.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "step", "ended", "stop"}));
}

TEST_F(SpriteAnimator, StartingTwiceAndStartingWithoutTargetWarn) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.1);
  {
    // The inner block closes this capture before the second one opens, so each text holds only its
    // own warning.
    StdoutCapture out;
    animator->Start(sprite);
    animator->Start();
    EXPECT_EQ(out.Text(), "Warning: starting an already running animator.\n");
  }
  // The caller's reference was kept this time, so the animator outlives Stop and is released
  // afterwards.
  animator->Stop();
  animator->Release();

  // Stopping the first animator has counted as an end, which would make StepsToEnd return at once.
  recorder->ended = 0;
  TSpriteAnimator *orphan =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.1);
  StdoutCapture out;
  orphan->Start();
  orphan->Release();
  EXPECT_EQ(out.Text(), "Warning: sprite animator has invalid target!\n");
  // Even without a target the ended action has to come, exactly once, so that an owner waiting for
  // it is not left hanging.
  StepsToEnd();
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
}

TEST_F(SpriteAnimator, RemovingTheTargetEndsItsAnimation) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.5);
  TWeak<TSpriteAnimator> weak = animator;
  animator->Start(sprite);
  animator->Release();
  Step(3);
  // Remove takes away the layer's hold, so the test keeps a reference of its own until the last
  // line.
  sprite->Retain();
  sprite->Remove();
  // No step lies between the removal and this check: Remove itself has to end the animation.
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_EQ(weak.Get(), nullptr) << "the ended animator let go of itself";
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
  Step(5);
  EXPECT_EQ(recorder->ended, 1);
  sprite->Release();
}

TEST_F(SpriteAnimator, RemoveTargetAfterAnimationTakesTheSpriteOutOfItsLayer) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(1); }, [](auto f) { f->SetOpacity(0); }, 3.0 / 60);
  animator->SetRemoveTargetAfterAnimation(true);
  // The layer lets go of the sprite at the end of the animation; without this reference the
  // GetLayer call below could reach a freed sprite.
  sprite->Retain();
  animator->Start(sprite);
  animator->Release();
  StepsToEnd();
  EXPECT_EQ(sprite->GetLayer(), nullptr);
  sprite->Release();
}

// A window closed while a sprite of its canvas still animates (a pop that
// removes its sprite at its end): the layer goes with the canvas, and the
// animation ends with it rather than step on and, at its end, let go of the
// sprite once more than it was held.
TEST_F(SpriteAnimator, AnAnimationEndsWhenItsLayerGoesAndLeavesItsSpriteAlone) {
  // This canvas has a host and a lifetime of its own, so it can go away in the middle of the test
  // while the fixture's canvas stays.
  TestHost closing(CGSizeMake(100, 100));
  TSpriteCanvas *own = TSpriteCanvas::Create(&closing, 0);
  TSpriteLayer *popLayer = TSpriteLayer::Create();
  own->AppendLayer(popLayer);
  popLayer->Release();  // the canvas holds it
  TSprite *pop = TSprite::CreateIn<ColourSprite>(popLayer);
  pop->SetFrame(CGRectMake(10, 10, 20, 20));
  TWeak<TSprite> weakPop = pop;
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(1); }, [](auto f) { f->SetOpacity(0); }, 0.5);
  animator->SetRemoveTargetAfterAnimation(true);
  TWeak<TSpriteAnimator> weakAnimator = animator;
  animator->Start(pop);
  animator->Release();
  pop->Release();  // the layer and the animator hold it
  Step(2);
  // Two of 30 steps are done. The rest of the test means nothing unless the animation is still
  // under way here.
  ASSERT_EQ(recorder->ended, 0);

  // The canvas held the only lasting reference to the layer, so the layer goes with it. The checks
  // that follow come without a step, so the animation has to end within this call.
  own->Release();
  EXPECT_EQ(recorder->ended, 1) << "the animation ended with its layer";
  EXPECT_EQ(weakAnimator.Get(), nullptr) << "the ended animator let go of itself";
  EXPECT_EQ(weakPop.Get(), nullptr) << "nothing holds the sprite any more";
  EXPECT_FALSE(TSpriteAnimator::IsCanvasAnimating());
  ASSERT_EQ(weakAnimator.Get(), nullptr) << "a step of it now would touch what is gone";
  // More than the 28 steps that were left, so a surviving timer would show itself as a second
  // ended action.
  Step(40);
  EXPECT_EQ(recorder->ended, 1);
}

TEST_F(SpriteAnimator, BlockingModeRunsToTheEndBeforeReturning) {
  TSpriteAnimator *animator =
      MakeAnimator([](auto f) { f->SetOpacity(0); }, [](auto f) { f->SetOpacity(1); }, 0.5);
  animator->SetBlockingMode(TSpriteAnimator::kBlockingModeInline);
  animator->SetFrameRate(30);
  TWeak<TSpriteAnimator> weak = animator;
  // A step every 60 / 30 ticks of a thirtieth of a second.
  recorder->advancePerStep = 2 * 0.033334;
  const CFTimeInterval started = CFClockGetMonotonicTime();
  animator->Start(sprite);
  // Half a second at 30 steps per second is 15 steps. The clock moves only in the animating
  // action, which the last step does not send, so it advances 14 times: 14 * 0.066668 = 0.933352
  // seconds.
  EXPECT_NEAR(CFClockGetMonotonicTime() - started, 14 * 2 * 0.033334, 1e-6) << "the clock moved only by the test";
  EXPECT_EQ(sprite->GetOpacity(), 1);
  EXPECT_EQ(recorder->ended, 1);
  EXPECT_EQ(recorder->animating, 14);  // the 15th step ends it
  // The caller kept its reference through Start. After the run it is the last one, so the animator
  // has not held on to itself.
  animator->Release();
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(SpriteAnimator, FilterInputsReachTheirEnds) {
  CIFilter *filter = CIFilter::filterWithName(NSString::stringWithUTF8String("CIColorInvert"));
  ASSERT_NE(filter, nullptr);
  NSString *amount = NSString::stringWithUTF8String("inputAmount");
  NSString *bias = NSString::stringWithUTF8String("inputBias");
  // The list alternates value and key, with the value first.
  const auto values = [&](double a, double b) {
    return NSDictionary::dictionaryWithObjectsAndKeys(
        {NSNumber::numberWithDouble(a), amount, NSNumber::numberWithDouble(b), bias});
  };
  // The bias runs between two values below zero, where a fraction of the end
  // point used to step away from the end for good.
  TSpriteAnimator *animator = MakeAnimator(
      [&](auto f) {
        // Only the first key frame names the filter; the second gives just the values to reach.
        f->SetFilter(filter);
        f->SetFilterProperties(values(0, -5));
        f->SetFilterTime(0);
      },
      [&](auto f) {
        f->SetFilterProperties(values(10, -20));
        f->SetFilterTime(1);
      },
      10.0 / 60);
  animator->Start(sprite);
  animator->Release();
  // Only a bound, not an exact count: what matters is that the inputs arrive at all and end
  // together with one ended action.
  EXPECT_LT(StepsToEnd(), 100);
  EXPECT_EQ(recorder->ended, 1);
  // Reads from the filter object the test created, which shows that the animator writes its values
  // into that object.
  const auto input = [&](const char *key) {
    return static_cast<NSNumber *>(filter->valueForKey(NSString::stringWithUTF8String(key)))->doubleValue();
  };
  EXPECT_EQ(input("inputAmount"), 10);
  EXPECT_EQ(input("inputBias"), -20);
  // The filter time set on the frames arrives as an input of its own, although it is not in the
  // dictionary.
  EXPECT_EQ(input("inputTime"), 1);
}

TEST(SpriteAnimationFrame, SettersClampAndFlag) {
  TSpriteAnimationFrame *frame = TSpriteAnimationFrame::Create();
  // Angles beyond a full turn are cut off, not wrapped: 400 becomes 360 and not 40. The sign is
  // kept.
  frame->SetRotation(400);
  EXPECT_EQ(frame->GetProperties().rotation, 360);
  frame->SetRotation(-400);
  EXPECT_EQ(frame->GetProperties().rotation, -360);
  EXPECT_TRUE(frame->GetProperties().rotationAnimated);
  // Visibility is expressed through the opacity as well, so hiding sets the opacity to 0 and marks
  // both values as animated.
  frame->SetVisible(false);
  EXPECT_EQ(frame->GetProperties().opacity, 0);
  EXPECT_TRUE(frame->GetProperties().opacityAnimated && frame->GetProperties().visibilityAnimated);
  frame->SetFrame(CGRectMake(1, 2, 3, 4));
  EXPECT_TRUE(frame->GetProperties().locationAnimated && frame->GetProperties().sizeAnimated);
  StdoutCapture out;
  // Prints the values set to be animated on separate lines, with the size before the origin. The
  // rotation of -360 set above does not appear.
  frame->Show();
  EXPECT_EQ(out.Text(), "Opacity: 0\nSize: 3, 4\nOrigin: 1, 2\n");
  frame->Release();
}
