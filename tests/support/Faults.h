// Faults a test puts on its own process for as long as a scope lasts, so that
// error paths run as they would for a user, also where the tests run as root:
// no descriptor left, a file-size limit, an unprivileged user and a file
// closed to it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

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

// Writes beyond the given size fail with EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = SIG_DFL;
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

}  // namespace testsupport
