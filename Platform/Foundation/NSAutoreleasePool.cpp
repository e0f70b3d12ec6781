#include <Foundation/NSAutoreleasePool.h>

#include <Foundation/NSFoundationPrivate.h>
#include <Foundation/NSRunLoop.h>

#include <CoreFoundation/CFBase.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <thread>

namespace {

const std::thread::id gStartThread = std::this_thread::get_id();

// Releases the objects of a list in the order they were autoreleased; objects
// autoreleased meanwhile into the same list are released too.
void ReleaseAll(std::vector<CFTypeRef> &objects) {
  while (!objects.empty()) {
    std::vector<CFTypeRef> batch;
    batch.swap(objects);
    for (CFTypeRef object : batch) CFRelease(object);
  }
}

// How deep in event loops the main thread is (0 on other threads and before
// the application exists).
int MainLoopLevel() {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return 0;
  return QThread::currentThread()->loopLevel();
}

}  // namespace

struct NSAutoreleasePoolStack {
  std::vector<NSAutoreleasePool *> open;
  std::vector<CFTypeRef> outermost;
  bool isMain = NSFoundationIsMainThread();

  ~NSAutoreleasePoolStack() {
    // The main thread's leftovers die with the process: releasing them during
    // static destruction would run code against torn-down state.
    if (!isMain) ReleaseAll(outermost);
  }

  static NSAutoreleasePoolStack &current() {
    thread_local NSAutoreleasePoolStack stack;
    return stack;
  }
};

bool NSFoundationIsMainThread() {
  if (QCoreApplication *app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == gStartThread;
}

void NSFoundationDrainOutermostPool() { ReleaseAll(NSAutoreleasePoolStack::current().outermost); }

NSAutoreleasePool::NSAutoreleasePool() : loopLevel_(MainLoopLevel()) {
  NSAutoreleasePoolStack::current().open.push_back(this);
}

NSAutoreleasePool::~NSAutoreleasePool() {
  auto &open = NSAutoreleasePoolStack::current().open;
  auto self = std::find(open.begin(), open.end(), this);
  if (self == open.end()) {
    ReleaseAll(objects_);
    return;
  }
  // Pools left open above this one close with it, innermost first.
  while (!open.empty()) {
    NSAutoreleasePool *top = open.back();
    ReleaseAll(top->objects_);
    open.pop_back();
    if (top == this) break;
  }
}

void NSAutoreleasePool::drain() { ReleaseAll(objects_); }

CFTypeRef NSAutoreleasePool::addObject(CFTypeRef object) {
  if (!object) return object;
  auto &stack = NSAutoreleasePoolStack::current();
  // A pool opened outside the loop that runs this turn is not the turn's.
  if (!stack.open.empty() && !(stack.isMain && stack.open.back()->loopLevel_ < MainLoopLevel())) {
    stack.open.back()->objects_.push_back(object);
  } else {
    stack.outermost.push_back(object);
    if (stack.isMain) NSRunLoopRequestEndOfTurn();
  }
  return object;
}

NSUInteger NSAutoreleasePool::pendingObjectCount() {
  auto &stack = NSAutoreleasePoolStack::current();
  NSUInteger count = stack.outermost.size();
  for (NSAutoreleasePool *pool : stack.open) count += pool->objects_.size();
  return count;
}
