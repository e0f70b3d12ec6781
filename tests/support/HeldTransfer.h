#pragma once

// For tests of copies that run on a thread of their own: a gate that holds
// the copy after its first copied file until the test opens it (installed as
// an asynchronous file operation's item observer), and a folder that refuses new
// items.

#include <Foundation/NSThread.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

struct TransferGate {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;

  static void Hook(const char *path, void *info) {
    auto *gate = static_cast<TransferGate *>(info);
    if (!std::filesystem::is_regular_file(path)) return;
    {
      std::lock_guard guard(gate->lock);
      if (gate->reached) return;
      gate->reached = true;
    }
    // Not under the gate's lock: the main thread reads Reached() while it
    // holds the lock that this takes.
    NSMainThreadConditionChanged();
    std::unique_lock guard(gate->lock);
    gate->changed.wait(guard, [gate] { return gate->open; });
  }
  bool Reached() {
    std::lock_guard guard(lock);
    return reached;
  }
  void Open() {
    std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
};

// A folder in which nothing can be made: a read-only folder under root, or,
// for the superuser (who writes anywhere it may), the kernel's own tree.
// Empty when there is none.
inline std::string UnwritableFolder(const std::string &root) {
  if (geteuid() == 0) return std::filesystem::is_directory("/sys/kernel") ? "/sys/kernel" : std::string();
  const std::string locked = root + "/Locked";
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0555);
  return locked;
}

}  // namespace testsupport
