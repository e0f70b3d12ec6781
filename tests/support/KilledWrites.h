#pragma once

// What programs of ours leave when they are killed in the middle of making
// something, made for real: a child process does it and is ended by the
// kernel on the way (a file size limit), so that no clean-up of its own runs.

#include <gtest/gtest.h>

#include <CoreFoundation/CFFileLeftovers.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/Testing/CFFileWritingTesting.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace testsupport {

inline std::set<std::string> EntriesOf(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Writes `size` bytes over the file at the path in a child that the kernel
// kills halfway (its file size limit passed); with `unnamed` false as on a
// file system that makes no unnamed files. Answers the names that the
// killed write left in the file's folder (or the one given: where a link at
// the path leads).
inline std::set<std::string> KillAWrite(const std::string &path, bool unnamed, std::string folder = "",
                                        size_t size = 1 << 20) {
  if (folder.empty()) folder = std::filesystem::path(path).parent_path();
  const std::set<std::string> before = EntriesOf(folder);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit noCore{0, 0}, half{size / 2, size / 2};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, SIG_DFL);
    CFFileWriteWithoutUnnamedFilesForTesting(!unnamed);
    const std::string bytes(size, 'k');
    setrlimit(RLIMIT_FSIZE, &half);
    CFFileWriteAtomically(path, bytes.data(), bytes.size(), kCFFileFollowLinkToOwnFile);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not killed halfway: " << status;
  std::set<std::string> left;
  for (const std::string &name : EntriesOf(folder))
    if (!before.count(name)) left.insert(name);
  return left;
}

// Marks the file or folder at the path as being made by us under `name`,
// as our makers do.
inline bool MarkAsBeingMade(const std::string &path, const std::string &name) {
  return setxattr(path.c_str(), kCFFileBeingMadeAttribute, name.data(), name.size(), 0) == 0;
}

}  // namespace testsupport
