#pragma once

// Ends a child the tests started (an X server, a window manager, a
// compositor): asks it with SIGTERM and, when it has not gone within the
// grace time, kills it. A window manager that gets SIGTERM while it is still
// starting may lose it and run on, and a plain wait for it would hang the
// test after it passed.

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

namespace testsupport {

inline void StopChild(pid_t pid, int graceMs = 3000) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const timespec step{0, 10 * 1000 * 1000};
  for (int waited = 0; waited < graceMs; waited += 10) {
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || done < 0) return;
    nanosleep(&step, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace testsupport
