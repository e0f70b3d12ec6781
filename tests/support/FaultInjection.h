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
//
// SetImmutable: a file or folder that no one, not even the superuser, may
// rename, delete or change.
//
// DescriptorsExhausted, AsUnprivilegedUser, ClosedToOthers: no descriptor
// can be opened; the process acts as an unprivileged user for every
// permission check (open and list refuse it); a file closed to such a user.

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <filesystem>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// No descriptor can be opened: the limit is 0, so that no descriptor another
// thread closes meanwhile can be taken either. Those already open stay usable.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &none);
  }
  ~DescriptorsExhausted() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorsExhausted(const DescriptorsExhausted &) = delete;
  DescriptorsExhausted &operator=(const DescriptorsExhausted &) = delete;

 private:
  struct rlimit saved_ {};
};

// The process acts as the unprivileged user "nobody" (65534) when it runs as
// root, so that permissions refuse it; the saved ids bring root back at the
// end. Every thread of the process changes with it. A process that is no root
// is refused by permissions already and stays as it is.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (uid_ != 0) return;
    switched_ = setegid(65534) == 0 && seteuid(65534) == 0;
  }
  ~AsUnprivilegedUser() {
    if (uid_ != 0) return;
    (void)seteuid(uid_);
    (void)setegid(gid_);
  }
  AsUnprivilegedUser(const AsUnprivilegedUser &) = delete;
  AsUnprivilegedUser &operator=(const AsUnprivilegedUser &) = delete;
  // Whether permissions now apply to the process.
  bool Applies() const { return switched_ || uid_ != 0; }

 private:
  const uid_t uid_ = geteuid();
  const gid_t gid_ = getegid();
  bool switched_ = false;
};

// The file or folder at the path closed to everyone but root (mode 0), with
// every folder above it open for passing through, for as long as the object
// lives: an unprivileged process finds it and is refused it.
class ClosedToOthers {
 public:
  explicit ClosedToOthers(const std::string &path) : path_(path) {
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0) mode_ = info.st_mode & 07777;
    for (std::filesystem::path above = std::filesystem::path(path_).parent_path();
         !above.empty() && above != above.root_path(); above = above.parent_path()) {
      if (stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH)) continue;
      opened_.emplace_back(above.string(), info.st_mode & 07777);
      chmod(above.c_str(), (info.st_mode & 07777) | S_IXOTH);
    }
    chmod(path_.c_str(), 0);
  }
  ~ClosedToOthers() {
    chmod(path_.c_str(), mode_);
    for (const auto &[folder, mode] : opened_) chmod(folder.c_str(), mode);
  }
  ClosedToOthers(const ClosedToOthers &) = delete;
  ClosedToOthers &operator=(const ClosedToOthers &) = delete;

 private:
  std::string path_;
  mode_t mode_ = 0644;
  std::vector<std::pair<std::string, mode_t>> opened_;
};

// Makes the file or folder one that nothing renames, deletes or changes, not
// even the superuser (chattr +i), or takes the flag off again; false where
// the file system has no such flag.
inline bool SetImmutable(const std::string &path, bool immutable) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

}  // namespace testsupport
