#pragma once

// The start of every end-to-end test of the built dock: the bundle's
// executable, a private desktop (an X server with a window manager and, when
// asked, a compositing manager) and a private session bus. In a test body,
//   DOCK_END_TO_END_DESKTOP(desktop, bus, composited);
// declares both, skips the test when the bundle or a program is missing and
// fails it when the desktop or the bus did not come up.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "ChildProcess.h"
#include "XDesktop.h"

inline const std::string kDockExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

// What a run lacks before its desktop is started (the test skips); nullptr
// when nothing.
inline const char *DockEndToEndMissing() {
  if (access(kDockExecutable.c_str(), X_OK) != 0) return "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is missing";
  return nullptr;
}

#define DOCK_END_TO_END_DESKTOP(desktop, bus, composited)                              \
  if (const char *dockEndToEndMissing = DockEndToEndMissing())                          \
    GTEST_SKIP() << dockEndToEndMissing;                                                \
  XDesktop desktop(composited);                                                         \
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();          \
  ASSERT_TRUE(desktop.Ready());                                                         \
  testsupport::SessionBus bus;                                                          \
  ASSERT_FALSE(bus.Address().empty())
