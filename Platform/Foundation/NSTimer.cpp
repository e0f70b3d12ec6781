/*
 * A timer's state sits in one block shared with the run loop, which finds its next date there. The
 * factories set that date and the scheduled ones hand the timer to the current loop; firing then
 * runs the action. Invalidation, asked for by a caller or following a one-shot firing, empties the
 * block under its mutex and releases the objects after unlocking.
 */
#include <Foundation/NSTimer.h>

#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimerPrivate.h>

#include <CoreFoundation/CFClock.h>

#include <cmath>

namespace {

// As the original: a non-positive interval becomes 0.1 ms.
NSTimeInterval SaneInterval(NSTimeInterval interval) { return interval > 0 ? interval : 0.0001; }

}  // namespace

void NSRunLoopPrivateRemoveTimer(NSRunLoop *loop, NSTimer *timer);
void NSRunLoopPrivateRearm(NSRunLoop *loop);

NSTimer::NSTimer(const NSDate *fireDate, NSTimeInterval interval, Block block, NSObject *userInfo, bool repeats,
                 NSObject *target)
    : d_(std::make_unique<Private>()) {
  d_->fireDate = fireDate ? fireDate->timeIntervalSinceReferenceDate() : CFClockGetAbsoluteTime();
  // A repeating timer given 0 gets 0.0001 s, so its schedule can move forward. A one-shot keeps 0
  // or less, which startAfterInterval turns into no delay.
  d_->interval = repeats ? SaneInterval(interval) : interval;
  d_->repeats = repeats;
  d_->block = std::move(block);
  d_->userInfo = userInfo ? userInfo->retain() : nullptr;
  d_->target = target ? target->retain() : nullptr;
}

NSTimer::~NSTimer() {
  if (d_->userInfo) d_->userInfo->release();
  if (d_->target) d_->target->release();
}

NSTimer *NSTimer::timerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block) {
  NSTimer *timer = new NSTimer(nullptr, interval, std::move(block), nullptr, repeats);
  timer->startAfterInterval();
  return static_cast<NSTimer *>(timer->autorelease());
}

NSTimer *NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block) {
  NSTimer *timer = timerWithTimeIntervalRepeatsBlock(interval, repeats, std::move(block));
  timer->scheduleInCurrentRunLoop();
  return timer;
}

void NSTimer::startAfterInterval() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->fireDate = CFClockGetAbsoluteTime() + std::max(0.0, d_->interval);
}

void NSTimer::scheduleInCurrentRunLoop() { NSRunLoop::currentRunLoop()->addTimerForMode(this, NSDefaultRunLoopMode); }

void NSTimer::fire() {
  if (!isValid()) return;
  // The action may invalidate the timer and so end the run loop's hold on it; this reference keeps
  // the object alive for the lines after the call.
  retain();
  Block block;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    block = d_->block;  // a copy: the action may invalidate the timer
  }
  if (block) block(this);
  if (!d_->repeats) invalidate();
  release();
}

void NSTimer::invalidate() {
  // The exchange lets a single caller through, so two threads that invalidate together cannot
  // release the references twice.
  if (!d_->valid.exchange(false)) return;
  Block block;
  NSObject *userInfo = nullptr;
  NSObject *target = nullptr;
  NSRunLoop *loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    // The swaps leave null behind, so the destructor finds nothing to release again. The releases
    // wait until the mutex is free, because a destructor they run may call back into this timer.
    block.swap(d_->block);
    std::swap(userInfo, d_->userInfo);
    std::swap(target, d_->target);
    std::swap(loop, d_->runLoop);
  }
  retain();
  if (loop) NSRunLoopPrivateRemoveTimer(loop, this);
  if (userInfo) userInfo->release();
  if (target) target->release();
  block = nullptr;
  release();
}

bool NSTimer::isValid() const { return d_->valid; }

NSDate *NSTimer::fireDate() const { return NSDate::dateWithTimeIntervalSinceReferenceDate(d_->nextFireDate()); }

void NSTimer::setFireDate(const NSDate *date) {
  if (!date) return;
  NSRunLoop *loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->fireDate = date->timeIntervalSinceReferenceDate();
    loop = d_->runLoop;
  }
  if (loop && isValid()) NSRunLoopPrivateRearm(loop);
}

NSTimeInterval NSTimer::timeInterval() const { return d_->repeats ? d_->interval : 0; }

NSObject *NSTimer::userInfo() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->userInfo;
}
