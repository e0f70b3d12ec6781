// Timers of the run loop, on the one clock of CoreFoundation/CFClock.h.
//
// A repeating timer that fell behind fires once and then keeps its rhythm:
// its next date is the first date of its schedule after now. A timer whose
// date is moved into the past fires at the next pass of its run loop.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <type_traits>

class NSDate;
class NSRunLoop;

class NSTimer : public NSObject {
public:
  using Block = std::function<void(NSTimer *)>;

  // Scheduled on the current run loop in the default mode; autoreleased (the
  // run loop holds the timer).
  static NSTimer *scheduledTimerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block);
  template <class T>
  static NSTimer *scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(NSTimeInterval interval, T *target,
                                                                             void (T::*selector)(NSTimer *),
                                                                             NSObject *userInfo, bool repeats) {
    NSTimer *timer = timerWithTimeIntervalTargetSelectorUserInfoRepeats(interval, target, selector, userInfo, repeats);
    timer->scheduleInCurrentRunLoop();
    return timer;
  }

  // Not scheduled; autoreleased.
  static NSTimer *timerWithTimeIntervalRepeatsBlock(NSTimeInterval interval, bool repeats, Block block);
  template <class T>
  static NSTimer *timerWithTimeIntervalTargetSelectorUserInfoRepeats(NSTimeInterval interval, T *target,
                                                                     void (T::*selector)(NSTimer *),
                                                                     NSObject *userInfo, bool repeats) {
    NSTimer *timer = new NSTimer(nullptr, interval, [target, selector](NSTimer *t) { (target->*selector)(t); },
                                 userInfo, repeats, HeldTarget(target));
    timer->startAfterInterval();
    return static_cast<NSTimer *>(timer->autorelease());
  }

  // initWithFireDate:interval:target:selector:userInfo:repeats: (owned). A
  // target that is an NSObject is retained until the timer is invalidated.
  NSTimer(const NSDate *fireDate, NSTimeInterval interval, Block block, NSObject *userInfo, bool repeats,
          NSObject *target = nullptr);
  template <class T>
  NSTimer(const NSDate *fireDate, NSTimeInterval interval, T *target, void (T::*selector)(NSTimer *),
          NSObject *userInfo, bool repeats)
      : NSTimer(fireDate, interval, [target, selector](NSTimer *t) { (target->*selector)(t); }, userInfo, repeats,
                HeldTarget(target)) {}

  // Runs the action now; a non-repeating timer is invalidated afterwards, a
  // repeating one keeps its schedule.
  void fire();
  // Removes the timer from its run loop and lets go of its target, user info
  // and action. Final.
  void invalidate();
  bool isValid() const;
  NSDate *fireDate() const;  // autoreleased
  void setFireDate(const NSDate *date);
  NSTimeInterval timeInterval() const;
  NSObject *userInfo() const;

  struct Private;

protected:
  ~NSTimer() override;

private:
  friend struct NSTimerAccess;
  template <class T>
  static NSObject *HeldTarget(T *target) {
    if constexpr (std::is_base_of_v<NSObject, T>) return target;
    else return nullptr;
  }
  void startAfterInterval();
  void scheduleInCurrentRunLoop();

  std::unique_ptr<Private> d_;
};
