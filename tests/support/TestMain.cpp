// Test main shared by every suite: Qt on its offscreen platform, and HOME and
// the XDG folders inside a fresh temporary folder, so that no test touches the
// user's files or needs a display.
#include <QApplication>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <Foundation/NSRunLoop.h>
#include <Foundation/Testing/NSRunLoopTesting.h>

#include "CommaLocale.h"
#include "PrivateHome.h"
#include "TestFolder.h"

namespace testsupport {
std::string &RootStorage();
}

namespace {

std::string MakeTemporaryRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

// Each test is one turn of the event loop: what it autoreleased goes when it
// ends, as it would after an event, so leak checks see only real leaks.
class EndTurnAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &) override { NSRunLoopEndTurnForTesting(); }
};

// A test that hangs would end only by ctest's timeout, which kills the suite
// without a word about where it stood. Past the limit this prints every
// thread's stack (by gdb, when installed) and aborts, so the run goes on and
// the report says what waited for what.
class HangReporter : public ::testing::EmptyTestEventListener {
 public:
  // The watcher is detached and its state never freed: a child that a test
  // forks and that exits normally must not wait for a thread it lacks.
  explicit HangReporter(std::chrono::seconds limit) : state_(new State(limit)) {
    std::thread([state = state_] { Watch(*state); }).detach();
  }

  void OnTestStart(const ::testing::TestInfo &info) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->name = std::string(info.test_suite_name()) + "." + info.name();
    state_->deadline = std::chrono::steady_clock::now() + state_->limit;
    state_->running = true;
    state_->changed.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo &) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->running = false;
    state_->changed.notify_all();
  }

 private:
  struct State {
    explicit State(std::chrono::seconds seconds) : limit(seconds) {}
    const std::chrono::seconds limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
    bool running = false;
  };

  static void Watch(State &state) {
    std::unique_lock<std::mutex> lock(state.mutex);
    while (true) {
      state.changed.wait(lock, [&] { return state.running; });
      const std::string name = state.name;
      const auto deadline = state.deadline;
      // Woken early when the test ends or the next one starts.
      if (state.changed.wait_until(lock, deadline, [&] { return !state.running || state.deadline != deadline; }))
        continue;
      lock.unlock();
      Report(name, state.limit);
    }
  }

  static void Report(const std::string &name, std::chrono::seconds limit) {
    std::fprintf(stderr, "\n%s has run for %lld s; the stacks of its threads follow.\n", name.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::fflush(stdout);
    const std::string pid = std::to_string(getpid());
    // The debugger is our child; allow it to attach where ptrace is limited
    // to a process's ancestors.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(STDERR_FILENO, STDOUT_FILENO);
      execlp("gdb", "gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", static_cast<char *>(nullptr));
      std::fprintf(stderr, "gdb cannot be started: no stacks.\n");
      _exit(127);
    }
    if (child > 0) {
      // A debugger that does not come back within a minute is not waited for.
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      int status = 0;
      while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          kill(child, SIGKILL);
          waitpid(child, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    std::fprintf(stderr, "%s hangs: the suite is stopped.\n", name.c_str());
    std::fflush(stderr);
    std::abort();
  }

  State *state_;
};

std::chrono::seconds HangLimit() {
  const char *text = std::getenv("VARNEL_TEST_HANG_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 300);
}

}

int main(int argc, char **argv) {
  const std::string root = MakeTemporaryRoot();
  testsupport::RootStorage() = root;
  testsupport::PointEnvironmentAt(root);

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndTurnAfterEachTest);
  ::testing::UnitTest::GetInstance()->listeners().Append(new HangReporter(HangLimit()));
  // A run of whole suites under a locale that writes numbers with a decimal
  // comma (after Qt has set the locale from the environment).
  if (std::getenv("VARNEL_TEST_LOCALE")) ::testing::AddGlobalTestEnvironment(new testsupport::CommaLocaleEnvironment);
  const int result = RUN_ALL_TESTS();

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
