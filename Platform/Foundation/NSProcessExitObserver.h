// Learns on the main run loop that another process has ended, without
// polling: a process handle (pidfd) that the event loop watches. Because the
// handle names the process itself, a later process that is given the same id
// is not mistaken for it. Only where the kernel has no process handles does
// the observer ask every 10 seconds whether the id still names a process.
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <sys/types.h>

class NSTimer;

class NSProcessExitObserver : public NSObject {
public:
  // Calls ended once, on the main run loop, after the process is gone (at the
  // next pass of the loop when it is gone already). Owned by the caller;
  // releasing it stops the watch.
  NSProcessExitObserver(pid_t processID, std::function<void()> ended);

  pid_t processIdentifier() const { return processID_; }
  // Whether a process handle watches the process (false: the 10-second poll).
  bool watchesHandle() const { return handle_ >= 0; }
  void invalidate();

protected:
  ~NSProcessExitObserver() override;

private:
  void processEnded();
  void poll(NSTimer *timer);

  pid_t processID_;
  std::function<void()> ended_;
  int handle_ = -1;
  void *notifier_ = nullptr;  // QSocketNotifier *
  NSTimer *timer_ = nullptr;
};
