// Autorelease pools: one stack of pools per thread. An object autoreleased
// while no pool is open goes into the thread's outermost pool: on the main
// thread that pool is drained at the end of each turn of the event loop (never
// inside a nested loop opened during that turn, see NSRunLoop.h); on any other
// thread it is drained when the thread ends.
//
// Each turn of a main-thread event loop has a pool of its own: a pool opened
// outside the loop (around the application's run, or before a modal loop)
// does not collect what the loop's turns autorelease, since it would keep all
// of it alive until the loop ends. Those objects go to the outermost pool.
#pragma once

#include <Foundation/NSObjCRuntime.h>

#include <vector>

class NSAutoreleasePool {
public:
  // Opens a pool on the calling thread; objects autoreleased on this thread go
  // into it until it is closed or a pool is opened above it.
  NSAutoreleasePool();
  // Drains and closes the pool (and any pool still open above it).
  ~NSAutoreleasePool();
  NSAutoreleasePool(const NSAutoreleasePool &) = delete;
  NSAutoreleasePool &operator=(const NSAutoreleasePool &) = delete;

  // Releases the objects autoreleased into this pool so far; the pool stays open.
  void drain();

  // Puts a Core Foundation or Foundation object into the innermost pool of the
  // calling thread and answers it. NULL is ignored.
  static CFTypeRef addObject(CFTypeRef object);
  // Objects waiting in all pools of the calling thread (a diagnostic).
  static NSUInteger pendingObjectCount();

private:
  friend struct NSAutoreleasePoolStack;
  std::vector<CFTypeRef> objects_;
  int loopLevel_;  // the main thread's event-loop nesting when opened (0 elsewhere)
};

// Autoreleases a Core Foundation object (the CF layer has no pools of its own).
inline CFTypeRef NSAutoreleaseCF(CFTypeRef object) { return NSAutoreleasePool::addObject(object); }
