#pragma once

// A private X server for the tests that need real X11 input: Xvfb on a free
// display chosen by the server itself (-displayfd), stopped with the object,
// ready when it has written its display number and answers a connection (a
// server that failed to start is tried again). It must not reset when its
// last client leaves: a reset closes its sockets for a moment and writes the
// display number once more. Display() is empty when Xvfb is missing or does
// not answer.

#include <xcb/xcb.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class XServer {
 public:
  // The screen as Xvfb takes it: width x height x depth.
  explicit XServer(const char *screen = "640x480x24") : screen_(screen) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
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
      const std::string fd = std::to_string(ready[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
            screen_.c_str(), static_cast<char *>(nullptr));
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
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    display_.clear();
  }

  std::string screen_;
  pid_t pid_ = -1;
  std::string display_;
};
