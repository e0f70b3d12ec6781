// Starting programs: a child starts with every signal unblocked and handled
// by default whatever this process blocks or ignores, and leads a process
// group of its own only when asked.

#include <Foundation/ProcessSpawn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A field of /proc/<pid>/status ("SigIgn", "SigBlk") as a number.
unsigned long long StatusMask(pid_t pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
  return ~0ull;
}

TEST(ProcessSpawn, TheChildStartsWithDefaultSignalsAndTheGroupAsked) {
  // This process ignores one signal and blocks another, as programs do.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &previous), 0);
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  for (const bool ownGroup : {false, true}) {
    SCOPED_TRACE(ownGroup ? "own group" : "our group");
    ProcessSpawnOptions options;
    options.searchPath = true;
    options.newProcessGroup = ownGroup;
    pid_t pid = 0;
    // The child stops itself once it runs the program, so its state can be read.
    ASSERT_EQ(ProcessSpawn({"sh", "-c", "kill -STOP $$; exit 0"}, options, pid), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(StatusMask(pid, "SigBlk") & (1ull << (SIGUSR2 - 1)), 0u) << "the child inherited a blocked signal";
    EXPECT_EQ(StatusMask(pid, "SigIgn") & (1ull << (SIGUSR1 - 1)), 0u) << "the child inherited an ignored signal";
    EXPECT_EQ(getpgid(pid), ownGroup ? pid : getpgrp());
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
