#pragma once

// A private X server for the tests that need real X11 input: Xvfb on a free
// display chosen by the server itself (-displayfd), stopped with the object,
// ready when it has written its display number and answers a connection (a
// server that failed to start is tried again). It must not reset when its
// last client leaves: a reset closes its sockets for a moment and writes the
// display number once more. Display() is empty when Xvfb is missing or does
// not answer.
//
// A process whose environment names no session bus (a bench run by hand, not
// under dbus-run-session) gets one of its own first: GLib would otherwise
// start a bus tied to the private display (X11 autolaunch), that bus ends
// when the server stops, and GLib then ends the whole process with SIGTERM,
// before its report is written.

#include <xcb/xcb.h>

#include "StopChild.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Closes the connection once the server has read every request sent on it.
// A server that finds a client gone drops what it had not read yet: fake
// input sent just before closing was lost, most often on an idle machine,
// where the closing follows the sending before the server runs at all.
inline void DisconnectOnceRead(xcb_connection_t *c) {
  if (!xcb_connection_has_error(c)) free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Starts a session bus for this process unless its environment names one,
// once; the bus ends with the thread that started it (the main thread, as a
// rule), so it outlives every connection the process makes.
inline void EnsureSessionBus() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  if (getenv("DBUS_SESSION_BUS_ADDRESS") || access("/usr/bin/dbus-daemon", X_OK) != 0) return;
  int address[2];
  if (pipe(address) != 0) return;
  const std::string printTo = "--print-address=" + std::to_string(address[1]);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    close(address[0]);
    // Its warnings (such as a file limit it may not raise) are no part of the output.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", printTo.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(address[1]);
  if (pid < 0) {
    close(address[0]);
    return;
  }
  std::string line;
  char c;
  while (read(address[0], &c, 1) == 1 && c != '\n') line += c;
  close(address[0]);
  if (!line.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
}

class XServer {
 public:
  // The screen as Xvfb takes it: width x height x depth; more arguments
  // after it (such as "-extension", "NAME" to leave an extension out).
  explicit XServer(const char *screen = "640x480x24", std::vector<std::string> more = {})
      : screen_(screen), more_(std::move(more)) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    EnsureSessionBus();
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
      Start();
      if (!display_.empty() && !Answers()) Stop();
    }
  }
  ~XServer() { Stop(); }
  const std::string &Display() const { return display_; }

 private:
  void Start() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Looking for a free display, the server tries those in use first and
      // says "server already running" for each: no part of the output.
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(ready[1]);
      std::vector<const char *> arguments{"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                                          "-screen",  "0",          screen_.c_str()};
      for (const std::string &argument : more_) arguments.push_back(argument.c_str());
      arguments.push_back(nullptr);
      execv("/usr/bin/Xvfb", const_cast<char *const *>(arguments.data()));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + number;
  }
  bool Answers() const {
    xcb_connection_t *c = xcb_connect(display_.c_str(), nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
  }
  void Stop() {
    testsupport::StopChild(pid_);
    pid_ = -1;
    display_.clear();
  }

  std::string screen_;
  std::vector<std::string> more_;
  pid_t pid_ = -1;
  std::string display_;
};
