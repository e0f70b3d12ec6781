#pragma once

// A mount namespace of the process's own for the rest of the run, so that a
// test's mounts (small file systems, read-only binds) touch nothing of the
// machine. As the superuser, as CI runs the suites, the test needs one and
// fails without it; a run that may not mount skips.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

// Whether the process has a mount namespace of its own (made once); why not.
inline bool OwnMounts(std::string &why) {
  static std::string failure;
  static const bool own = [] {
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
    failure = std::strerror(errno);
    return false;
  }();
  why = failure;
  return own;
}

}  // namespace testsupport

#define ASSERT_OWN_MOUNTS()                                                                       \
  do {                                                                                            \
    std::string why_;                                                                             \
    if (!testsupport::OwnMounts(why_)) {                                                          \
      if (geteuid() == 0) FAIL() << "the superuser may not make a mount namespace: " << why_;     \
      GTEST_SKIP() << "this run may not mount: " << why_;                                         \
    }                                                                                             \
  } while (0)
