#pragma once

// A private desktop for the end-to-end tests: an X server with a window
// manager (openbox) and, when asked, a compositing manager (xcompmgr), each
// waited for until it owns its selection (the window manager until it also
// frames a new window). Missing() names the program that
// is not installed (the test skips); Ready() tells whether both took over.

#include <memory>
#include <string>
#include <vector>

#include "XPrograms.h"
#include "XServer.h"

class XDesktop {
 public:
  // The screen as XServer takes it (width x height x depth).
  explicit XDesktop(bool composited, const char *screen = "640x480x24") : server_(screen) {
    if (server_.Display().empty()) {
      missing_ = "Xvfb";
      return;
    }
    wm_ = std::make_unique<XProgram>(server_.Display(), std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
    if (!wm_->Started()) {
      missing_ = "openbox";
      return;
    }
    ready_ = WaitForWindowManager(server_.Display());
    if (!composited) return;
    compositor_ = std::make_unique<XProgram>(server_.Display(), std::vector<std::string>{"/usr/bin/xcompmgr"});
    if (!compositor_->Started()) {
      missing_ = "xcompmgr";
      return;
    }
    ready_ = ready_ && WaitForSelection(server_.Display(), "_NET_WM_CM_S0");
  }
  // The programs end before the server.
  ~XDesktop() {
    compositor_.reset();
    wm_.reset();
  }
  const std::string &Display() const { return server_.Display(); }
  const std::string &Missing() const { return missing_; }
  bool Ready() const { return ready_; }
  // The window manager's process (a test may stop it for a while).
  pid_t WindowManagerPid() const { return wm_ ? wm_->Pid() : -1; }

 private:
  XServer server_;
  std::unique_ptr<XProgram> wm_, compositor_;
  std::string missing_;
  bool ready_ = false;
};
