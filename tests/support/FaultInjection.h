#pragma once

// Faults that failure-path tests bring about themselves, so that they run as
// the superuser too (as CI runs them), where a read-only folder refuses
// nothing.
//
// FileSizeLimit: while it stands, no file of the process grows past the
// limit (RLIMIT_FSIZE; a write past it fails with EFBIG instead of ending the
// process). It holds for the superuser as for anyone.
//
// UnprivilegedAccess: while it stands, the process's real user is an
// unprivileged one, so that access() answers as it does for a user who is
// not the owner; the effective user stays, so the test still makes and
// removes its files, and the run's temporary folder lets that user pass.
// For a run that is not the superuser's it changes nothing: access() already
// answers for that user.

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFolder.h"

namespace testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedSignal_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  bool Set() const { return set_; }

 private:
  rlimit saved_{};
  sighandler_t savedSignal_ = SIG_DFL;
  bool set_ = false;
};

class UnprivilegedAccess {
 public:
  static constexpr uid_t kNobody = 65534;

  UnprivilegedAccess() {
    if (getuid() != 0 || geteuid() != 0) return;
    root_ = TemporaryRoot();
    struct stat st;
    if (stat(root_.c_str(), &st) == 0) rootMode_ = st.st_mode & 07777;
    chmod(root_.c_str(), rootMode_ | 0111);
    switched_ = setresuid(kNobody, 0, 0) == 0;
  }
  ~UnprivilegedAccess() {
    if (switched_) setresuid(0, 0, 0);
    if (!root_.empty()) chmod(root_.c_str(), rootMode_);
  }
  UnprivilegedAccess(const UnprivilegedAccess &) = delete;
  UnprivilegedAccess &operator=(const UnprivilegedAccess &) = delete;
  // Whether access() now answers for a user other than the superuser.
  bool Active() const { return getuid() != 0; }

 private:
  std::string root_;
  mode_t rootMode_ = 0700;
  bool switched_ = false;
};

}  // namespace testsupport
