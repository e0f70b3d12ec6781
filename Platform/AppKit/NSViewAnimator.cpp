/*
 * Steps the running animations of all views from one shared list and one shared timer. The
 * animator's setters hand their target to Animate, which lists a move and starts the timer if
 * needed; Step then sets in-between values on the views, and Tell ends each move. The list holds
 * at most one move per view and key, since Animate takes the old one off before adding the new.
 */
#include <AppKit/NSViewAnimator.h>

#include <AppKit/NSView.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CAMediaTimingFunction.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Private/AppKitQt.h"
#include "Private/ViewAnimation.h"

namespace {

constexpr NSTimeInterval kStepInterval = 1.0 / 60.0;

// One value moving on one view. The view and the animation are retained.
struct Move {
  // Copying a Move does not retain; the entry in the list holds the references, and whoever takes
  // it off must pass it to Tell, which releases them.
  NSView *view;
  std::string key;
  CAAnimation *animation;
  CAValue from, to;
  CFTimeInterval begin;
  bool removeWhenDone = false;
};

std::vector<Move> &Moves() {
  static std::vector<Move> moves;
  return moves;
}

NSTimer *gTimer = nullptr;
bool gStepping = false;

CAValue CurrentValue(const NSView *view, const std::string &key) {
  if (key == appkit::kAlphaValueKey) return CAValue(view->alphaValue());
  return CAValue(view->frame());
}

// The flag makes ViewValueSetDirectly ignore this set, so a move does not stop itself; restoring
// the earlier value keeps it up when calls nest.
void Apply(NSView *view, const std::string &key, const CAValue &value) {
  const bool was = gStepping;
  gStepping = true;
  if (key == appkit::kAlphaValueKey && value.kind == CAValue::Kind::Number) view->setAlphaValue(value.number);
  if (key == appkit::kFrameKey && value.kind == CAValue::Kind::Rect) view->setFrame(value.rect);
  gStepping = was;
}

// A view being pushed out leaves its superview even when its move was cut short. The references go
// last, since the delegate still receives the animation.
void Tell(const Move &move, bool finished) {
  if (move.removeWhenDone) move.view->removeFromSuperview();
  if (CAAnimationDelegate *delegate = move.animation->delegate()) delegate->animationDidStop(move.animation, finished);
  move.animation->release();
  move.view->release();
}

void StopTimerWhenIdle() {
  if (!Moves().empty() || !gTimer) return;
  gTimer->invalidate();
  gTimer->release();
  gTimer = nullptr;
}

void Step() {
  const CFTimeInterval now = CACurrentMediaTime();
  std::vector<Move> ended;
  // Apply first, then collect: setting a value may start or stop others.
  std::vector<Move> current = Moves();
  // Setting a value can end any listed move and drop its references, so these copies hold their
  // own until the end.
  for (const Move &move : current) {
    move.view->retain();
    move.animation->retain();
  }
  for (const Move &move : current) {
    auto &moves = Moves();
    auto it = std::find_if(moves.begin(), moves.end(), [&](const Move &m) {
      return m.view == move.view && m.key == move.key && m.animation == move.animation;
    });
    if (it == moves.end()) continue;  // stopped meanwhile
    const CFTimeInterval t = now - move.begin;
    const bool done = t >= move.animation->effectiveDuration(0);
    // Past the end the target itself is set, not an interpolation: with a duration of 0.25 s, a
    // tick at 0.26 s sets exactly the end value.
    Apply(move.view, move.key, done ? move.to : CAValueInterpolate(move.from, move.to, move.animation->fractionAtTime(t)));
    if (!done) continue;
    // Looked up again because Apply may have changed the list, which invalidates the first
    // iterator, or ended this very move, already told then.
    auto again = std::find_if(Moves().begin(), Moves().end(), [&](const Move &m) {
      return m.view == move.view && m.key == move.key && m.animation == move.animation;
    });
    if (again == Moves().end()) continue;
    ended.push_back(*again);
    Moves().erase(again);
  }
  StopTimerWhenIdle();
  // Delegates hear only once the list is settled and an idle timer is gone, so an animation
  // started from one gets a running timer.
  for (const Move &move : ended) Tell(move, true);
  for (const Move &move : current) {
    move.animation->release();
    move.view->release();
  }
}

// Takes the running move of the key off the list; false when none runs.
bool Take(const NSView *view, const std::string &key, Move &taken) {
  auto &moves = Moves();
  auto it = std::find_if(moves.begin(), moves.end(), [&](const Move &m) { return m.view == view && m.key == key; });
  if (it == moves.end()) return false;
  taken = *it;
  moves.erase(it);
  return true;
}

void Animate(NSView *view, const char *key, const CAValue &to, CAAnimation *given = nullptr,
             const CAValue &start = CAValue(), bool removeWhenDone = false) {
  Move previous;
  const bool replaced = Take(view, key, previous);
  CAAnimation *animation = given ? given : view->animationForKey(key);
  if (!animation) animation = CABasicAnimation::animationWithKeyPath(key);
  // A replaced move left its last value on the view, so the new one goes on from there: alpha
  // stopped at 0.4 and sent to 0 moves from 0.4. A start of the matching kind goes before that, a
  // basic animation's own fromValue before both.
  CAValue from = start.kind == to.kind ? start : CurrentValue(view, key);
  if (auto *basic = dynamic_cast<CABasicAnimation *>(animation)) {
    if (basic->fromValue().kind == to.kind) from = basic->fromValue();
  }
  view->retain();
  animation->retain();
  Moves().push_back(Move{view, key, animation, from, to, CACurrentMediaTime(), removeWhenDone});
  if (!gTimer) {
    NSTimer *timer = NSTimer::timerWithTimeIntervalRepeatsBlock(kStepInterval, true, [](NSTimer *) { Step(); });
    NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSRunLoopCommonModes);
    gTimer = static_cast<NSTimer *>(timer->retain());
  }
  if (replaced) Tell(previous, false);
}

}  // namespace

namespace appkit {

void ViewValueSetDirectly(NSView *view, const char *key) {
  if (gStepping || Moves().empty()) return;
  Move stopped;
  if (!Take(view, key, stopped)) return;
  StopTimerWhenIdle();
  Tell(stopped, false);
}

}  // namespace appkit

void NSViewAnimator::setFrame(NSRect frame) { Animate(view_, appkit::kFrameKey, CAValue(frame)); }

// Origin and size share the frame key: setting one replaces a move begun by the other and keeps
// that half as the view has it now, in mid-move too.
void NSViewAnimator::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, view_->frame().size}); }

void NSViewAnimator::setFrameSize(NSSize size) { setFrame(NSRect{view_->frame().origin, size}); }

void NSViewAnimator::setAlphaValue(CGFloat alpha) {
  Animate(view_, appkit::kAlphaValueKey, CAValue(std::clamp<CGFloat>(alpha, 0, 1)));
}

namespace {

// Where a view stands outside the container for a push from the side: the
// side the new content comes from (the old content leaves the other way).
NSRect Offstage(NSRect frame, NSRect container, const std::string &subtype, bool entering) {
  const CGFloat w = container.size.width, h = container.size.height;
  // The sign sends old and new content the same way: in a container 200 wide, with
  // kCATransitionFromLeft, a frame at x 10 enters from -190 and leaves to 210.
  const CGFloat sign = entering ? 1 : -1;
  if (subtype == kCATransitionFromLeft) return NSOffsetRect(frame, -w * sign, 0);
  if (subtype == kCATransitionFromRight) return NSOffsetRect(frame, w * sign, 0);
  if (subtype == kCATransitionFromBottom) return NSOffsetRect(frame, 0, -h * sign);
  return NSOffsetRect(frame, 0, h * sign);  // from the top (unflipped: y up)
}

}  // namespace

void NSViewAnimator::addSubview(NSView *subview) {
  auto *transition = dynamic_cast<CATransition *>(view_->animationForKey("subviews"));
  view_->addSubview(subview);
  if (!transition) return;
  if (transition->type() == kCATransitionPush) {
    const NSRect to = subview->frame();
    NSRect from = Offstage(to, view_->bounds(), transition->subtype(), true);
    // Offstage reckons with y up, so a flipped container mirrors the offset: for a target y of 20
    // and a height of 100, from the top, 120 becomes -80.
    if (view_->isFlipped()) from.origin.y = to.origin.y - (from.origin.y - to.origin.y);
    Animate(subview, appkit::kFrameKey, CAValue(to), transition, CAValue(from));
    return;
  }
  // Any type other than a push fades in, up to the alpha the subview already has: one at 0.6 goes
  // from 0 to 0.6.
  Animate(subview, appkit::kAlphaValueKey, CAValue(subview->alphaValue()), transition, CAValue(CGFloat(0)));
}

void NSViewAnimator::removeFromSuperview() {
  NSView *container = view_->superview();
  auto *transition = container ? dynamic_cast<CATransition *>(container->animationForKey("subviews")) : nullptr;
  if (!transition || transition->type() != kCATransitionPush) {
    view_->removeFromSuperview();
    return;
  }
  const NSRect from = view_->frame();
  NSRect to = Offstage(from, container->bounds(), transition->subtype(), false);
  if (container->isFlipped()) to.origin.y = from.origin.y - (to.origin.y - from.origin.y);
  Animate(view_, appkit::kFrameKey, CAValue(to), transition, CAValue(from), true);
}

bool NSViewAnimator::isAnimating(const NSView *view, const char *key) {
  return std::any_of(Moves().begin(), Moves().end(), [&](const Move &m) { return m.view == view && m.key == key; });
}

bool NSViewAnimator::isRunning() { return gTimer != nullptr; }

NSViewAnimator *NSView::animator() {
  if (!d_->animator) d_->animator = new NSViewAnimator(this);
  return d_->animator;
}

NSDictionary *NSView::animations() const { return d_->animations; }

void NSView::setAnimations(const NSDictionary *animations) {
  // The copy is made before the old dictionary is released, so the view's own animations() may be
  // passed back in.
  NSDictionary *copy = animations ? NSDictionary::dictionaryWithDictionary(animations) : nullptr;
  if (copy) copy->retain();
  if (d_->animations) d_->animations->release();
  d_->animations = copy;
}

CAAnimation *NSView::animationForKey(const char *key) const {
  if (!d_->animations) return nullptr;
  NSObject *value = d_->animations->objectForKey(NSString::stringWithUTF8String(key));
  return dynamic_cast<CAAnimation *>(static_cast<CFRuntimeBase *>(value));
}
