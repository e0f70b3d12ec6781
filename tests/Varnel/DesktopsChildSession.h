#pragma once

// Plays the dock towards the desktop program in an end-to-end test: the
// child's display is the private one and its bundle the built one; the
// popover notifications that the child (and only the child: other test
// programs may share the bus) posts are kept in order and passed on as the
// dock passes them on; and however the test ends, the child is ended and
// DISPLAY and the bundle path are put back.

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>

#include <Foundation/NSAutoreleasePool.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OwnSessionBus.h"
#include "App/DesktopProgramLauncher.h"
#include "XServer.h"

class DesktopsChildSession {
 public:
  DesktopsChildSession(const std::string &display, const char *bundle) {
    const char *previous = std::getenv("DISPLAY");
    hadDisplay_ = previous != nullptr;
    previousDisplay_ = previous ? previous : "";
    setenv("DISPLAY", display.c_str(), 1);  // the child's display, and the probe's
    CFBundleSetMainBundlePath(bundle);
    NSDistributedNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        &observer_,
        [this](NSNotification *n) {
          auto *received = dynamic_cast<NSDistributedNotification *>(n);
          const std::string name = n->name()->UTF8String();
          if (name.rfind("com.quorvane.desktops.", 0) != 0 || !received || !Vururere::DesktopTask ||
              received->senderProcessIdentifier() != Vururere::DesktopTask->processIdentifier())
            return;
          heard.push_back(name.substr(22));
          Vururere::DesktopsNotification(n);
        },
        nullptr, nullptr);
  }
  ~DesktopsChildSession() {
    NSDistributedNotificationCenter::defaultCenter()->removeObserver(&observer_);
    if (Vururere::DesktopTask) {
      Vururere::DesktopTask->terminate();
      NSMainThreadWaitUntil([] { return Vururere::DesktopTask == nullptr; });
    }
    CFBundleSetMainBundlePath(nullptr);
    if (hadDisplay_) {
      setenv("DISPLAY", previousDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  DesktopsChildSession(const DesktopsChildSession &) = delete;
  DesktopsChildSession &operator=(const DesktopsChildSession &) = delete;

  // The child's notifications, without "com.quorvane.desktops.".
  std::vector<std::string> heard;

 private:
  int observer_ = 0;
  bool hadDisplay_ = false;
  std::string previousDisplay_;
};

// A test of the desktop program in the dock's place: a private 800x600
// display, a session bus of the test's own and the session above, made
// before each test (which is skipped without Xvfb or a bus) and ended after
// it, the session first. A suite names a class of its own deriving from it.
class DesktopsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<XServer>("800x600x24");
    if (server->Display().empty()) GTEST_SKIP() << "Xvfb is missing";
    testsupport::UseOwnSessionBus();
    if (!NSDistributedNotificationCenter::defaultCenter()->isConnected()) GTEST_SKIP() << "no session bus";
    pool.emplace();
    session = std::make_unique<DesktopsChildSession>(server->Display(), VARNEL_BUNDLE_PATH);
  }
  void TearDown() override {
    session.reset();
    pool.reset();
    server.reset();
  }

  std::unique_ptr<XServer> server;
  std::optional<NSAutoreleasePool> pool;
  std::unique_ptr<DesktopsChildSession> session;
};
