/*
 * Runs NSTimers on top of Qt's event loop. Each run loop keeps its timers with their modes, and
 * rearm sets one QTimer, wake, to the earliest date in the current mode. When wake fires, or a
 * worker's dispatcher is about to block, fireDue collects the due timers, runs them without
 * holding the lock and arms again. The mutex guards the timer list and the mode stack; it is not
 * recursive, so it must be free before rearm or an action runs.
 */
#include <Foundation/NSRunLoop.h>

#include <Foundation/NSDate.h>
#include <Foundation/NSFoundationPrivate.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSTimerPrivate.h>

#include <CoreFoundation/CFClock.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

NSString *const NSDefaultRunLoopMode = NSSTR("kCFRunLoopDefaultMode");
NSString *const NSRunLoopCommonModes = NSSTR("kCFRunLoopCommonModes");
NSString *const NSEventTrackingRunLoopMode = NSSTR("NSEventTrackingRunLoopMode");
NSString *const NSModalPanelRunLoopMode = NSSTR("NSModalPanelRunLoopMode");

namespace {

// The same text as the NSString constants above. Modes are stored and compared as std::string, so
// the two sets must stay equal.
const char *const kDefault = "kCFRunLoopDefaultMode";
const char *const kCommon = "kCFRunLoopCommonModes";
const char *const kTracking = "NSEventTrackingRunLoopMode";
const char *const kModal = "NSModalPanelRunLoopMode";

// Null means the default mode, and so does a name that does not fit the buffer as UTF-8.
std::string ModeName(const NSString *mode) {
  if (!mode) return kDefault;
  char name[256];
  return CFStringGetCString(mode->cf(), name, sizeof name, kCFStringEncodingUTF8) ? name : kDefault;
}

bool IsCommonMode(const std::string &mode) { return mode == kDefault || mode == kTracking || mode == kModal; }

}  // namespace

struct NSRunLoop::Private {
  struct Scheduled {
    NSTimer *timer;  // retained
    std::vector<std::string> modes;

    // A timer added for the common modes runs in the default, tracking and modal modes. In a
    // custom mode it runs only if that mode was added too.
    bool runsIn(const std::string &mode) const {
      for (const std::string &m : modes)
        if (m == mode || (m == kCommon && IsCommonMode(mode))) return true;
      return false;
    }
  };

  NSRunLoop *owner = nullptr;
  bool isMain = false;
  QThread *thread = nullptr;
  std::mutex mutex;
  std::vector<Scheduled> timers;
  // The innermost pushed mode is last.
  std::vector<std::string> modeStack;
  QPointer<QTimer> wake;  // lives in the loop's thread
  // The dispatcher already connected, so that repeated arming does not connect it twice.
  QAbstractEventDispatcher *hooked = nullptr;
  // Loops now inside runLoop, innermost last. They live on the callers' stacks, so each pointer
  // must go before its loop does.
  std::vector<QEventLoop *> running;

  // A pushed mode wins. Without one, a loop level above 1 means that some code runs a nested Qt
  // event loop, which counts as tracking.
  std::string currentMode() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!modeStack.empty()) return modeStack.back();
    }
    return thread->loopLevel() > 1 ? kTracking : kDefault;
  }

  bool onThread() const { return QThread::currentThread() == thread; }

  // The timers of the mode that are due, in the order of their dates.
  std::vector<NSTimer *> takeDue(const std::string &mode, double now) {
    std::vector<std::pair<double, NSTimer *>> due;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const Scheduled &s : timers) {
        const double date = NSTimerAccess::of(s.timer).nextFireDate();
        if (s.runsIn(mode) && date <= now) {
          s.timer->retain();
          due.emplace_back(date, s.timer);
        }
      }
    }
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<NSTimer *> out;
    for (const auto &entry : due) out.push_back(entry.second);
    return out;
  }

  void fireScheduled(NSTimer *timer, double now) {
    NSTimer::Private &t = NSTimerAccess::of(timer);
    NSTimer::Block block;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      if (!t.valid || t.runLoop != owner || t.fireDate > now) return;  // changed by an earlier action
      // Moves to the first date after now, so missed firings become one. With date 10, interval 3
      // and now 17, floor(7 / 3) + 1 is 3 steps, which gives 19. This comes before the block, so a
      // loop run inside the block does not find the old date still due.
      if (t.repeats) t.fireDate += (std::floor((now - t.fireDate) / t.interval) + 1) * t.interval;
      block = t.block;
    }
    // A copy of the block is called with the timer's mutex free, so the action may change or
    // invalidate its own timer.
    if (block) block(timer);
    if (!t.repeats) timer->invalidate();
  }

  void fireDue(const std::string &mode) {
    // One moment serves the whole pass: a timer that comes due while the actions run waits for the
    // next one.
    const double now = CFClockGetAbsoluteTime();
    const std::vector<NSTimer *> due = takeDue(mode, now);
    for (NSTimer *timer : due) fireScheduled(timer, now);
    for (NSTimer *timer : due) timer->release();
    rearm();
  }

  // The earliest date among the timers of the mode, or INFINITY.
  double nextDate(const std::string &mode) {
    double next = INFINITY;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Scheduled &s : timers)
      if (s.runsIn(mode)) next = std::min(next, NSTimerAccess::of(s.timer).nextFireDate());
    return next;
  }

  void hookDispatcher() {
    if (isMain) {
      NSFoundationHookMainDispatcher();
      return;
    }
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread);
    if (!dispatcher || dispatcher == hooked) return;
    hooked = dispatcher;
    // The direct connection makes the timers fire in the loop's own thread, just before it would
    // sleep.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     [this] { fireDue(currentMode()); }, Qt::DirectConnection);
  }

  // Arms the wake-up for the next date in the current mode. Under the virtual
  // clock only timers already due are woken for: tests move the clock and
  // then let the loop pass.
  void rearm() {
    // A QTimer may be started only from its own thread, so the request is queued there. A worker
    // loop that has no wake yet has nothing to queue on; it arms itself when runLoop starts.
    if (!onThread()) {
      QObject *context = wake ? static_cast<QObject *>(wake.data())
                              : (isMain ? static_cast<QObject *>(QCoreApplication::instance()) : nullptr);
      if (context) QMetaObject::invokeMethod(context, [this] { rearm(); }, Qt::QueuedConnection);
      return;
    }
    // Before Qt has a dispatcher for the thread, no timer could be started.
    if (!QAbstractEventDispatcher::instance(thread)) return;
    hookDispatcher();
    if (!wake) {
      wake = new QTimer();
      wake->setSingleShot(true);
      wake->setTimerType(Qt::PreciseTimer);
      QObject::connect(wake, &QTimer::timeout, wake, [this] { fireDue(currentMode()); });
    }
    const double next = nextDate(currentMode());
    const double delay = next - CFClockGetAbsoluteTime();
    if (std::isinf(next) || (CFClockIsVirtual() && delay > 0)) {
      wake->stop();
      return;
    }
    // Rounded up, since waking at 0 ms for a date 0.4 ms away would find nothing due. A past date
    // gives 0. A date beyond about 24 days is cut to INT_MAX milliseconds; the loop then wakes,
    // fires nothing for it and arms again.
    wake->start(static_cast<int>(std::clamp(std::ceil(delay * 1000.0), 0.0, double(INT_MAX))));
  }

  void remove(NSTimer *timer) {
    NSTimer *removed = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto found = std::find_if(timers.begin(), timers.end(), [&](const Scheduled &s) { return s.timer == timer; });
      if (found != timers.end()) {
        removed = found->timer;
        timers.erase(found);
      }
    }
    // Released after the lock is gone, because this may be the last reference and the timer's
    // teardown should not run under the mutex.
    if (removed) removed->release();
  }

  void runLoop(QEventLoop &loop) {
    running.push_back(&loop);
    // Timers may have been added while no loop was running, so wake is set before the loop starts.
    rearm();
    loop.exec();
    running.erase(std::remove(running.begin(), running.end(), &loop), running.end());
  }
};

// Lets the free functions here reach the private state of a run loop.
struct NSRunLoopAccess {
  static NSRunLoop::Private &of(NSRunLoop *loop) { return *loop->d_; }
};

namespace {

// A worker thread's run loop lives as long as the thread.
struct ThreadRunLoop {
  NSRunLoop *loop = nullptr;
  ~ThreadRunLoop() {
    if (loop) loop->release();
  }
};

}  // namespace

void NSRunLoopPrivateRemoveTimer(NSRunLoop *loop, NSTimer *timer) { NSRunLoopAccess::of(loop).remove(timer); }

void NSRunLoopPrivateRearm(NSRunLoop *loop) { NSRunLoopAccess::of(loop).rearm(); }

NSRunLoop::NSRunLoop() : d_(std::make_unique<Private>()) {
  d_->owner = this;
  d_->thread = QThread::currentThread();
}

NSRunLoop::~NSRunLoop() {
  std::vector<Private::Scheduled> timers;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    // The list is taken out whole, so the timers can be invalidated without the lock.
    timers.swap(d_->timers);
  }
  for (const Private::Scheduled &s : timers) {
    {
      std::lock_guard<std::mutex> lock(NSTimerAccess::of(s.timer).mutex);
      // Cleared before invalidate, so that the timer no longer refers to a loop that is going
      // away.
      NSTimerAccess::of(s.timer).runLoop = nullptr;
    }
    s.timer->invalidate();
    s.timer->release();
  }
  delete d_->wake.data();
}

NSRunLoop *NSRunLoop::mainRunLoop() {
  static NSRunLoop *main = [] {
    auto *loop = new NSRunLoop();
    NSRunLoopAccess::of(loop).isMain = true;
    // The first call may come from another thread, so the application's thread replaces the one
    // the constructor recorded.
    if (QCoreApplication *app = QCoreApplication::instance()) NSRunLoopAccess::of(loop).thread = app->thread();
    return loop;
  }();
  return main;
}

NSRunLoop *NSRunLoop::currentRunLoop() {
  // Asked first, so that the main thread does not get a second loop through the thread-local
  // holder.
  if (NSFoundationIsMainThread()) return mainRunLoop();
  thread_local ThreadRunLoop holder;
  if (!holder.loop) holder.loop = new NSRunLoop();
  return holder.loop;
}

NSString *NSRunLoop::currentMode() const { return NSString::stringWithUTF8String(d_->currentMode().c_str()); }

void NSRunLoop::pushMode(const NSString *mode) {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->modeStack.push_back(ModeName(mode));
  }
  d_->rearm();
}

void NSRunLoop::popMode() {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (!d_->modeStack.empty()) d_->modeStack.pop_back();
  }
  d_->rearm();
}

// Adding a timer again to the same loop only adds the mode: default and then tracking leave one
// entry with two modes and one reference. An invalid timer, or one that belongs to another loop,
// is ignored. The timer's mutex is let go before the list's is taken, so the two are not nested
// here.
void NSRunLoop::addTimerForMode(NSTimer *timer, const NSString *mode) {
  if (!timer || !timer->isValid()) return;
  const std::string name = ModeName(mode);
  {
    std::lock_guard<std::mutex> lock(NSTimerAccess::of(timer).mutex);
    if (NSTimerAccess::of(timer).runLoop && NSTimerAccess::of(timer).runLoop != this) return;  // one run loop per timer
    NSTimerAccess::of(timer).runLoop = this;
  }
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    auto found = std::find_if(d_->timers.begin(), d_->timers.end(),
                              [&](const Private::Scheduled &s) { return s.timer == timer; });
    if (found == d_->timers.end()) {
      d_->timers.push_back({static_cast<NSTimer *>(timer->retain()), {name}});
    } else if (std::find(found->modes.begin(), found->modes.end(), name) == found->modes.end()) {
      found->modes.push_back(name);
    }
  }
  d_->rearm();
}

// Fires what is due in the mode first, so the date answered belongs to what remains. Null means
// that no timer is left in the mode.
NSDate *NSRunLoop::limitDateForMode(const NSString *mode) {
  const std::string name = ModeName(mode);
  d_->fireDue(name);
  const double next = d_->nextDate(name);
  return std::isinf(next) ? nullptr : NSDate::dateWithTimeIntervalSinceReferenceDate(next);
}

void NSRunLoop::run() {
  QEventLoop loop;
  d_->runLoop(loop);
}

void NSRunLoop::runUntilDate(const NSDate *limit) {
  QEventLoop loop;
  const double seconds = limit ? limit->timeIntervalSinceNow() : 0;
  // A null limit or one already reached still gives due timers one pass, without waiting.
  if (seconds <= 0) {
    d_->fireDue(d_->currentMode());
    return;
  }
  // Bound to the loop, so the pending quit is dropped if stop ends the loop early.
  QTimer::singleShot(static_cast<int>(std::min(seconds * 1000.0, double(INT_MAX))), &loop, &QEventLoop::quit);
  d_->runLoop(loop);
}

// Handles one batch of events rather than running until the limit. The pushed mode is what
// currentMode answers meanwhile, so both fireDue calls serve that mode, the second for timers that
// came due during the wait.
bool NSRunLoop::runModeBeforeDate(const NSString *mode, const NSDate *limit) {
  pushMode(mode);
  d_->fireDue(d_->currentMode());
  QEventLoop loop;
  const double seconds = limit ? limit->timeIntervalSinceNow() : 0;
  if (seconds > 0) {
    // Has no action of its own: its timeout is an event, which ends the wait below at the limit.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(static_cast<int>(std::min(seconds * 1000.0, double(INT_MAX))));
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  } else {
    loop.processEvents(QEventLoop::AllEvents);
  }
  d_->fireDue(d_->currentMode());
  popMode();
  return true;
}

void NSRunLoop::stop() {
  // Ends only the innermost loop, so nested runs need one stop each. The loop in runModeBeforeDate
  // is not listed and is not affected.
  if (!d_->running.empty()) d_->running.back()->quit();
}

void NSFoundationFireMainTimers() { NSRunLoopAccess::of(NSRunLoop::mainRunLoop()).fireDue(NSRunLoopAccess::of(NSRunLoop::mainRunLoop()).currentMode()); }

CFRunLoopRef CFRunLoopGetCurrent(void) { return NSRunLoop::currentRunLoop()->getCFRunLoop(); }

CFRunLoopRef CFRunLoopGetMain(void) { return NSRunLoop::mainRunLoop()->getCFRunLoop(); }

void NSPerformAfterDelay(std::function<void()> call, NSTimeInterval delay) {
  // Calling an empty std::function would throw once the timer fired.
  if (!call) return;
  NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(delay, false, [call = std::move(call)](NSTimer *) { call(); });
}
