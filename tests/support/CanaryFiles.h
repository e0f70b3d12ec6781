#pragma once

// Files that tell whether anything opened them, for tests of outside
// content that names local files: a regular file watched with inotify, and
// a FIFO. A reader that opens the FIFO is let go at once (a writer opens
// the other end and closes it, so the reader sees its end) rather than left
// hanging the test, and counts as a touch.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class CanaryFiles {
 public:
  // Makes "canary.txt" and "canary.fifo" in the folder (which exists).
  explicit CanaryFiles(const std::string &folder)
      : file_(folder + "/canary.txt"), fifo_(folder + "/canary.fifo") {
    if (int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); fd >= 0) {
      (void)!::write(fd, "canary\n", 7);
      ::close(fd);
    }
    ::mkfifo(fifo_.c_str(), 0644);
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0) inotify_add_watch(watch_, file_.c_str(), IN_OPEN | IN_ACCESS);
    releaser_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          fifoOpened_ = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~CanaryFiles() {
    stop_ = true;
    releaser_.join();
    if (watch_ >= 0) ::close(watch_);
  }
  CanaryFiles(const CanaryFiles &) = delete;
  CanaryFiles &operator=(const CanaryFiles &) = delete;

  const std::string &file() const { return file_; }
  const std::string &fifo() const { return fifo_; }

  // Whether either was opened since the last call.
  bool touched() {
    char events[4096];
    bool opened = false;
    while (watch_ >= 0 && ::read(watch_, events, sizeof events) > 0) opened = true;
    return fifoOpened_.exchange(false) || opened;
  }

 private:
  std::string file_, fifo_;
  int watch_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fifoOpened_{false};
  std::thread releaser_;
};

}  // namespace testsupport
