/*
 * Opens a pidfd for the process and lets a socket notifier report its end; failing that, it sets a
 * timer that fires once for a process already gone or polls for a live one. All these paths meet
 * in processEnded, which tears the watch down through invalidate before it runs the callback.
 */
#include <Foundation/NSProcessExitObserver.h>

#include <Foundation/NSTimer.h>
#include <Foundation/Testing/NSProcessExitObserverTesting.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool gHandlesUnavailable = false;

constexpr NSTimeInterval kPollInterval = 10.0;

int OpenProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
  if (gHandlesUnavailable) {
    // The constructor reads errno to choose its fallback, so this path sets it as a failed system
    // call would.
    errno = ENOSYS;
    return -1;
  }
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Signal 0 delivers nothing and only checks the id. EPERM means that the process exists but may
// not be signalled by this user.
bool ProcessExists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

void NSProcessExitObserverSetHandlesUnavailableForTesting(bool unavailable) {
  gHandlesUnavailable = unavailable;
}

NSProcessExitObserver::NSProcessExitObserver(pid_t processID, std::function<void()> ended)
    : processID_(processID), ended_(std::move(ended)) {
  handle_ = processID > 0 ? OpenProcessHandle(processID) : -1;
  if (handle_ >= 0) {
    // The handle turns readable once the process has ended.
    auto *notifier = new QSocketNotifier(handle_, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [this] { processEnded(); });
    notifier_ = notifier;
    return;
  }
  // Nothing may run between OpenProcessHandle and this test that could change errno. A processID
  // of zero or less never made the call, so it is tested first.
  if (processID <= 0 || errno == ESRCH) {
    // Gone already: say so at the next pass of the loop, as for a later end.
    timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0, false, [this](NSTimer *) { processEnded(); });
  } else {
    timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kPollInterval, true,
                                                                 [this](NSTimer *timer) { poll(timer); });
  }
  // Keeps the timer for invalidate, which gives this reference back.
  timer_->retain();
}

NSProcessExitObserver::~NSProcessExitObserver() { invalidate(); }

// May be called again at will: each field is reset once it is let go, so a second call finds
// nothing to do. The notifier is switched off before its descriptor is closed.
void NSProcessExitObserver::invalidate() {
  if (notifier_) {
    // May run inside the notifier's own signal: let the loop delete it.
    auto *notifier = static_cast<QSocketNotifier *>(notifier_);
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
    notifier_ = nullptr;
  }
  if (handle_ >= 0) {
    close(handle_);
    handle_ = -1;
  }
  if (timer_) {
    timer_->invalidate();
    timer_->release();
    timer_ = nullptr;
  }
  ended_ = nullptr;
}

void NSProcessExitObserver::poll(NSTimer *) {
  if (!ProcessExists(processID_)) processEnded();
}

void NSProcessExitObserver::processEnded() {
  // Moved out first, since invalidate clears ended_. The extra reference keeps the observer alive
  // when the callback releases it.
  std::function<void()> ended = std::move(ended_);
  retain();
  invalidate();
  if (ended) ended();
  release();
}
