// What kind of application a running process is, from what the workspace's
// window list said of its windows: regular with an application's window,
// an accessory with only skip-taskbar, dock or desktop windows. A note
// without window kinds (as tests give) keeps what an earlier note said of a
// process still listed; a process that left the list is asked of the
// display again (here none: no windows, no application).

#include <gtest/gtest.h>

#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/NSAutoreleasePool.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace runningapplicationtest {

// DISPLAY away for the test, so that nothing is asked of a real server.
class NoDisplay {
 public:
  NoDisplay() {
    if (const char *display = getenv("DISPLAY")) saved_ = display, had_ = true;
    unsetenv("DISPLAY");
  }
  ~NoDisplay() {
    if (had_) setenv("DISPLAY", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(NSRunningApplication, ActivationPolicyFollowsTheWindowKindsTheListGave) {
  NoDisplay noDisplay;
  NSAutoreleasePool pool;
  std::vector<std::unique_ptr<testsupport::Child>> programs;
  for (int i = 0; i < 2; ++i)
    programs.push_back(std::make_unique<testsupport::Child>(std::vector<std::string>{"/bin/sleep", "60"},
                                                            std::vector<std::string>{}));
  const pid_t regular = programs[0]->Pid(), accessory = programs[1]->Pid();
  ASSERT_GT(regular, 0);
  ASSERT_GT(accessory, 0);
  auto policy = [](pid_t pid) {
    NSRunningApplication *app = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
    return app ? app->activationPolicy() : NSApplicationActivationPolicy(-1);
  };
  NSWorkspace *workspace = NSWorkspace::sharedWorkspace();

  // The first process has a skip-taskbar window and an application window.
  const pid_t windows[] = {regular, accessory, regular};
  const bool applicationWindows[] = {false, false, true};
  workspace->noteClientProcesses(windows, 3, 0, applicationWindows);
  EXPECT_EQ(policy(regular), NSApplicationActivationPolicyRegular);
  EXPECT_EQ(policy(accessory), NSApplicationActivationPolicyAccessory);

  const pid_t listed[] = {regular, accessory};
  workspace->noteClientProcesses(listed, 2, 0);
  EXPECT_EQ(policy(regular), NSApplicationActivationPolicyRegular);
  EXPECT_EQ(policy(accessory), NSApplicationActivationPolicyAccessory) << "kept while listed";

  workspace->noteClientProcesses(listed, 1, 0);
  EXPECT_EQ(policy(accessory), NSApplicationActivationPolicyProhibited) << "forgotten once it left the list";
  workspace->noteClientProcesses(listed, 2, 0);
  EXPECT_EQ(policy(accessory), NSApplicationActivationPolicyProhibited) << "not said again";

  workspace->noteClientProcesses(nullptr, 0, 0);
  EXPECT_EQ(policy(regular), NSApplicationActivationPolicyProhibited);
}

}  // namespace runningapplicationtest
