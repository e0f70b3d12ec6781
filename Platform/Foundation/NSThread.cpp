#include <Foundation/NSThread.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSFoundationPrivate.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>

#include <sched.h>

namespace {

struct MainCall {
  std::function<void()> call;
  bool done = false;
};

// The main-thread call queue. One mutex and one condition variable serve both
// the queue and NSMainThreadWaitUntil, so that a waiting main thread wakes for
// a new call as well as for a changed condition.
struct MainQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<MainCall>> calls;
  bool servePosted = false;
};

MainQueue &Queue() {
  static MainQueue *queue = new MainQueue;  // outlives every thread
  return *queue;
}

// Runs one queued call outside the lock; answers false when none waits.
bool ServeOne(std::unique_lock<std::mutex> &lock) {
  MainQueue &queue = Queue();
  if (queue.calls.empty()) return false;
  std::shared_ptr<MainCall> next = queue.calls.front();
  queue.calls.pop_front();
  lock.unlock();
  {
    NSAutoreleasePool pool;
    next->call();
  }
  lock.lock();
  next->done = true;
  queue.changed.notify_all();
  return true;
}

void PostServe() {
  MainQueue &queue = Queue();
  if (queue.servePosted) return;
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return;
  queue.servePosted = true;
  QMetaObject::invokeMethod(app, [] { NSMainThreadServeCalls(); }, Qt::QueuedConnection);
}

thread_local NSThread *tCurrentThread = nullptr;

// Thread objects made on demand for threads that NSThread did not start.
struct AdoptedThread {
  NSThread *thread = nullptr;
  ~AdoptedThread() {
    if (thread) thread->release();
  }
};

}  // namespace

void NSPerformOnMainThread(std::function<void()> call, bool waitUntilDone) {
  if (!call) return;
  if (waitUntilDone && NSFoundationIsMainThread()) {
    call();
    return;
  }
  auto entry = std::make_shared<MainCall>();
  entry->call = std::move(call);
  MainQueue &queue = Queue();
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.calls.push_back(entry);
  PostServe();
  queue.changed.notify_all();
  if (waitUntilDone) queue.changed.wait(lock, [&] { return entry->done; });
}

void NSMainThreadServeCalls() {
  MainQueue &queue = Queue();
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.servePosted = false;
  while (ServeOne(lock)) {
  }
}

namespace {

// Waits for done(), serving the queue on the main thread; with a deadline,
// at most until then.
bool WaitServing(const std::function<bool()> &done, std::optional<std::chrono::steady_clock::time_point> deadline) {
  MainQueue &queue = Queue();
  std::unique_lock<std::mutex> lock(queue.mutex);
  const bool serving = NSFoundationIsMainThread();
  while (!done()) {
    if (serving && ServeOne(lock)) continue;
    if (!deadline)
      queue.changed.wait(lock);
    else if (queue.changed.wait_until(lock, *deadline) == std::cv_status::timeout)
      return done();
  }
  return true;
}

}  // namespace

void NSMainThreadWaitUntil(const std::function<bool()> &done) { WaitServing(done, std::nullopt); }

bool NSMainThreadWaitUntilWithin(const std::function<bool()> &done, double seconds) {
  const auto wait = std::chrono::duration<double>(std::max(0.0, seconds));
  return WaitServing(done, std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
}

void NSMainThreadConditionChanged() {
  MainQueue &queue = Queue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  queue.changed.notify_all();
}

NSThread::NSThread(std::function<void()> body) : body_(std::move(body)) {}

NSThread::~NSThread() = default;

void NSThread::detachNewThreadWithBlock(std::function<void()> body) {
  NSThread *thread = new NSThread(std::move(body));
  thread->start();
  thread->release();
}

NSThread *NSThread::mainThread() {
  static NSThread *main = [] {
    auto *thread = new NSThread();
    thread->executing_ = true;
    return thread;
  }();
  return main;
}

NSThread *NSThread::currentThread() {
  if (tCurrentThread) return tCurrentThread;
  if (NSFoundationIsMainThread()) return mainThread();
  thread_local AdoptedThread adopted;
  if (!adopted.thread) {
    adopted.thread = new NSThread();
    adopted.thread->executing_ = true;
  }
  return adopted.thread;
}

bool NSThread::isMainThread() { return NSFoundationIsMainThread(); }

bool NSThread::isMainThreadObject() const { return this == mainThread(); }

void NSThread::sleepForTimeInterval(NSTimeInterval seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {
thread_local double gThreadPriority = 0.5;
}

bool NSThread::setThreadPriority(double priority) {
  priority = std::clamp(priority, 0.0, 1.0);
  // The batch policy: no preemption of a running thread at wake-up, the same
  // weight as any other thread otherwise (a background search still gets on
  // while the machine is busy).
  const sched_param none{};
  if (sched_setscheduler(0, priority < 0.5 ? SCHED_BATCH : SCHED_OTHER, &none) != 0) return false;
  gThreadPriority = priority;
  return true;
}

double NSThread::threadPriority() { return gThreadPriority; }

void NSThread::sleepUntilDate(const NSDate *date) {
  if (date) sleepForTimeInterval(date->timeIntervalSinceNow());
}

void NSThread::start() {
  if (started_.exchange(true)) return;
  retain();  // held by the running thread until main returns
  executing_ = true;
  try {
    std::thread(Trampoline, this).detach();
  } catch (...) {
    executing_ = false;
    started_ = false;
    release();
    throw;
  }
}

void NSThread::Trampoline(NSThread *thread) {
  tCurrentThread = thread;
  {
    NSAutoreleasePool pool;
    thread->main();
  }
  tCurrentThread = nullptr;
  thread->executing_ = false;
  thread->finished_ = true;
  NSMainThreadConditionChanged();
  thread->release();
}

void NSThread::main() {
  if (body_) body_();
}

void NSThread::waitUntilFinished() {
  if (!started_ || this == tCurrentThread) return;
  NSMainThreadWaitUntil([this] { return finished_.load(); });
}
