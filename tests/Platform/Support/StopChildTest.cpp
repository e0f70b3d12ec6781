// Children the end-to-end tests start are ended even when they do not answer
// SIGTERM: a window manager that lost it while starting once held a test that
// had passed until the suite's time ran out.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "StopChild.h"

TEST(StopChild, AChildThatIgnoresTheRequestIsKilledAfterTheGraceTime) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGTERM, SIG_IGN);
    close(ready[0]);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);  // it ignores SIGTERM from here on
  close(ready[0]);
  testsupport::StopChild(child, 200);
  // Reaped: the pid names no child of ours any more.
  errno = 0;
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}
