/*
 * Carries a signal from its handler to the event loop through a pipe. The handler just writes a
 * byte; a notifier on the read end wakes the loop, which drains the pipe and asks NSApp to
 * terminate once, so three queued signals make one request. The flag is up during that call.
 */
#include <AppKit/NSApplicationSignals.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Private/AppKitQt.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
bool gTerminatingOnSignal = false;

void NoteSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = write(gPipe[1], &byte, 1);
  errno = saved;
}

void TakeSignals() {
  unsigned char byte;
  bool terminate = false;
  while (read(gPipe[0], &byte, 1) == 1) terminate = true;
  if (!terminate || !NSApp) return;
  NSAutoreleasePool pool;
  gTerminatingOnSignal = true;
  NSApp->terminate(nullptr);
  gTerminatingOnSignal = false;
}

}  // namespace

void NSApplicationTerminateOnSignal(int signal) {
  appkit::EnsureQtApplication();
  if (gPipe[0] < 0) {
    // Non-blocking lets the drain loop end on an empty pipe and keeps the handler from stalling on
    // a full one.
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto *notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, &TakeSignals);
  }
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

bool NSApplicationIsTerminatingOnSignal() { return gTerminatingOnSignal; }
