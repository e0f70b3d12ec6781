// The main event loop (Qt's) seen as the original's run loop.
#pragma once

#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSObject.h>

#include <functional>
#include <memory>

// End of turn. A turn of the main event loop ends when the loop is about to
// wait for the next event; a nested loop (a modal dialog, a menu, a drag)
// opened during a turn belongs to that turn, so the turn ends only when the
// loop that began it waits again. The main thread's outermost autorelease pool
// is drained there, and the observers below run right after it.

typedef void (*NSRunLoopEndOfTurnCallback)(void *info);

// Runs callback(info) on the main thread at the end of every turn in which
// NSRunLoopRequestEndOfTurn was called (autoreleasing into the main thread's
// outermost pool counts as such a call). Observers run in the order they were
// added; adding the same pair twice adds it once.
void NSRunLoopAddEndOfTurnObserver(NSRunLoopEndOfTurnCallback callback, void *info);
void NSRunLoopRemoveEndOfTurnObserver(NSRunLoopEndOfTurnCallback callback, void *info);

// Notes on the main thread that work waits for the end of the current turn:
// the turn that ends is the one of the loop running now (or, when no loop runs
// yet, the first turn of the outermost loop). Ignored on other threads.
void NSRunLoopRequestEndOfTurn(void);

// Run loops and modes. Each thread has one run loop; the main thread's is the
// Qt event loop. Timers are scheduled in modes: a default-mode timer holds
// while the main loop runs a nested loop (a menu, a modal panel, a drag),
// which runs in the event-tracking mode unless it says otherwise
// (pushMode); a timer in the common modes fires in all of them.

class CFRunLoop;
typedef CFRunLoop *CFRunLoopRef;
class NSDate;
class NSString;
class NSTimer;

extern NSString *const NSDefaultRunLoopMode;        // "kCFRunLoopDefaultMode"
extern NSString *const NSRunLoopCommonModes;        // "kCFRunLoopCommonModes"
extern NSString *const NSEventTrackingRunLoopMode;  // "NSEventTrackingRunLoopMode"
extern NSString *const NSModalPanelRunLoopMode;     // "NSModalPanelRunLoopMode"

class NSRunLoop : public NSObject {
public:
  static NSRunLoop *currentRunLoop();
  static NSRunLoop *mainRunLoop();

  // The mode the loop runs in now: the innermost pushed mode; else, while a
  // nested loop runs, the event-tracking mode; else the default mode.
  NSString *currentMode() const;
  // For the code that runs a nested loop (menus, modal panels, drags).
  void pushMode(const NSString *mode);
  void popMode();

  // The run loop holds the timer until it is invalidated. Adding it again
  // with another mode adds the mode.
  void addTimerForMode(NSTimer *timer, const NSString *mode);

  // Fires the timers of the mode that are due now and answers the date of the
  // next firing in that mode (nullptr when none is scheduled).
  NSDate *limitDateForMode(const NSString *mode);

  // Runs the loop of this thread (call on its own thread) until stop, until
  // the date, or for one pass in the mode.
  void run();
  void runUntilDate(const NSDate *limit);
  bool runModeBeforeDate(const NSString *mode, const NSDate *limit);
  void stop();

  CFRunLoopRef getCFRunLoop() { return reinterpret_cast<CFRunLoopRef>(this); }
  static NSRunLoop *fromCFRunLoop(CFRunLoopRef loop) { return reinterpret_cast<NSRunLoop *>(loop); }

  struct Private;

protected:
  NSRunLoop();
  ~NSRunLoop() override;

private:
  friend struct NSRunLoopAccess;
  std::unique_ptr<Private> d_;
};

CFRunLoopRef CFRunLoopGetCurrent(void);
CFRunLoopRef CFRunLoopGetMain(void);

// performSelector:withObject:afterDelay: as a callable: runs on the calling
// thread's run loop after the delay, in the default mode.
void NSPerformAfterDelay(std::function<void()> call, NSTimeInterval delay);
