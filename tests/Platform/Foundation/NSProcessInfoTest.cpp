#include <gtest/gtest.h>

#include <Foundation/NSProcessInfo.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFolder.h"

namespace {

// The runtime folder the process keeps to is the login's own private one;
// any other (missing, shared, a link, another user's, none) gives way to
// the user's folder in the temporary folder, and nothing of a missing path
// is made. When that one is not private either, none is kept.
TEST(NSProcessInfo, TheRuntimeFolderIsTheLoginsPrivateOneOrTheUsersInTheTemporaryFolder) {
  const std::string root = testsupport::MakeScratchFolder("runtime");
  const std::string own = root + "/own", shared = root + "/shared", linked = root + "/linked",
                    others = root + "/others", missing = root + "/no/such/run";
  mkdir(own.c_str(), 0700);
  mkdir(shared.c_str(), 0700);
  chmod(shared.c_str(), 0777);
  mkdir(others.c_str(), 0700);
  std::filesystem::create_directory_symlink(own, linked);
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown(others.c_str(), 54321, 54321), 0);
  }
  // The user's folder in the temporary folder, the test's own here.
  const std::string temporary = root + "/tmp";
  mkdir(temporary.c_str(), 0700);
  const struct passwd *user = getpwuid(geteuid());
  const std::string fallback = temporary + "/runtime-" + std::string(user ? user->pw_name : std::to_string(geteuid()));
  const char *before = std::getenv("XDG_RUNTIME_DIR"), *temporaryBefore = std::getenv("TMPDIR");
  const std::string previous = before ? before : "", previousTemporary = temporaryBefore ? temporaryBefore : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  struct Case {
    const char *runtime;  // nullptr: not set
    std::string kept;
  } cases[] = {{own.c_str(), own},          {shared.c_str(), fallback}, {linked.c_str(), fallback},
               {missing.c_str(), fallback}, {"relative", fallback},     {nullptr, fallback},
               {others.c_str(), fallback}};
  for (const Case &c : cases) {
    if (c.runtime && c.runtime == others && !asRoot) continue;  // only root makes a folder another user's
    SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
    if (c.runtime)
      setenv("XDG_RUNTIME_DIR", c.runtime, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    NSProcessSettleRuntimeFolder();
    const char *now = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(now ? std::string(now) : "", c.kept);
  }
  struct stat status;
  EXPECT_NE(lstat((root + "/no").c_str(), &status), 0) << "a missing runtime folder is not made";
  ASSERT_EQ(lstat(fallback.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(status.st_uid, geteuid());
  chmod(fallback.c_str(), 0777);
  setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  NSProcessSettleRuntimeFolder();
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr) << "a shared folder in the temporary folder is not kept";
  const auto restore = [](const char *variable, bool was, const std::string &value) {
    if (was)
      setenv(variable, value.c_str(), 1);
    else
      unsetenv(variable);
  };
  restore("XDG_RUNTIME_DIR", before, previous);
  restore("TMPDIR", temporaryBefore, previousTemporary);
}

}  // namespace
