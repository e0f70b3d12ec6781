#pragma once

// The start of every end-to-end test of the built dock: the bundle's
// executable, a private desktop (an X server with a window manager and, when
// asked, a compositing manager) and a private session bus. In a test body,
//   DOCK_END_TO_END_DESKTOP(desktop, bus, composited[, screen]);
// declares both (the screen as XDesktop takes it), skips the test when the bundle or a program is missing and
// fails it when the desktop or the bus did not come up. The dock itself runs
// in a home of its own:
//   ASSERT_TRUE(PrepareDockHome(home, dock));
//   RunningDock program(home, desktop.Display(), bus.Address());
//   ASSERT_TRUE(program.Loaded());

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "XDesktop.h"

inline const std::string kDockExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

// What a run lacks before its desktop is started (the test skips); nullptr
// when nothing.
inline const char *DockEndToEndMissing() {
  if (access(kDockExecutable.c_str(), X_OK) != 0) return "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is missing";
  return nullptr;
}

#define DOCK_END_TO_END_DESKTOP(desktop, bus, ...)                                     \
  if (const char *dockEndToEndMissing = DockEndToEndMissing())                          \
    GTEST_SKIP() << dockEndToEndMissing;                                                \
  XDesktop desktop(__VA_ARGS__);                                                        \
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();          \
  ASSERT_TRUE(desktop.Ready());                                                         \
  testsupport::SessionBus bus;                                                          \
  ASSERT_FALSE(bus.Address().empty())

// Writes the dock's preferences and its data folder into the home's own
// XDG folders (.config, .local/share), where the started dock reads them.
inline ::testing::AssertionResult PrepareDockHome(const std::string &home, const dockfixture::Dock &dock) {
  if (!dockfixture::WritePreferences(home + "/.config", dock))
    return ::testing::AssertionFailure() << "the preferences were not written in " << home;
  if (!dockfixture::WriteDataFolder(home + "/.local/share/Varnel", dock))
    return ::testing::AssertionFailure() << "the data folder was not written in " << home;
  return ::testing::AssertionSuccess();
}

// The bundle's dock started in the home on the display and the session bus,
// with nothing else of the test's environment but the variables given;
// standard error goes into the file when one is given.
class RunningDock : public testsupport::Child {
 public:
  RunningDock(const std::string &home, const std::string &display, const std::string &busAddress,
              const std::vector<std::string> &moreEnvironment = {}, const std::string &errorFile = "")
      : Child({kDockExecutable}, Environment(home, display, busAddress, moreEnvironment), errorFile) {}

  // Success once the dock says it has loaded its workspaces (it is drawn and
  // takes requests); else a failure with what it wrote.
  ::testing::AssertionResult Loaded(int milliseconds = 20000) {
    if (WaitForOutput("Loaded workspaces.", milliseconds)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the dock did not load its workspaces\n" << Output();
  }

 private:
  static std::vector<std::string> Environment(const std::string &home, const std::string &display,
                                              const std::string &busAddress, const std::vector<std::string> &more) {
    std::vector<std::string> environment = dockfixture::ProgramEnvironment(home, display, busAddress);
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
  }
};
