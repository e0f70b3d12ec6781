#pragma once

// Child processes for the end-to-end tests and the program benchmarks: a
// program started with its own argument vector and environment, whose
// standard output and error come back through a pipe, and a private session
// bus, so that a program's bus name belongs to the test alone.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// A child process with its standard output (and error) on a pipe.
class Child {
 public:
  // With an error file, standard error goes there and the pipe carries
  // standard output alone.
  Child(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
        const std::string &errorFile = "") {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int error = errorFile.empty() ? out[1] : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(error, 2);
      close(out[0]);
      close(out[1]);
      std::vector<char *> args, env;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      for (const std::string &e : environment) env.push_back(const_cast<char *>(e.c_str()));
      args.push_back(nullptr);
      env.push_back(nullptr);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  pid_t Pid() const { return pid_; }

  // Reads output until it holds the text (true), the output ends or no more
  // came for the given time.
  bool WaitForOutput(const std::string &text, int milliseconds = 10000) {
    while (output_.find(text) == std::string::npos)
      if (!ReadSome(milliseconds)) return false;
    return true;
  }
  // The exit status once it ended (reading the rest of its output), or -1
  // when it did not end normally.
  int Wait() {
    while (ReadSome(10000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Like Wait, but gives up after the given time: -2 while it still runs.
  int WaitWithin(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return -2;
      if (!ReadSome(int(std::min<long long>(left, 50)))) {
        pollfd none = {-1, 0, 0};
        poll(&none, 0, int(std::min<long long>(left, 20)));  // output ended: the exit is near
      }
    }
  }
  const std::string &Output() const { return output_; }

 private:
  // False at the end of the output or when nothing came in time.
  bool ReadSome(int milliseconds) {
    if (fd_ < 0) return false;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string output_;
};

// A session bus of its own (dbus-daemon); Address() is empty when it did not
// start.
class SessionBus {
 public:
  // The daemon may be slow to start on a busy machine: its address is
  // waited for up to half a minute.
  SessionBus() : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}) {
    if (daemon_.WaitForOutput("\n", 30000)) address_ = daemon_.Output().substr(0, daemon_.Output().find('\n'));
  }
  const std::string &Address() const { return address_; }
  // The bus daemon's process (a test may stop it for a while).
  pid_t Pid() const { return daemon_.Pid(); }

 private:
  Child daemon_;
  std::string address_;
};

}  // namespace testsupport
