#pragma once

// A window of this process stands on the X server where its frame says: the
// window manager has placed it (framed or not) and the program knows where.
// Until then a press at a point worked out from the frame lands elsewhere.

#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>

#include <QWidget>

#include <utility>

#include "WaitUntil.h"
#include "XProbe.h"

namespace testsupport {

inline bool ServeEventsUntilPlaced(NSWindow *window, int milliseconds = 20000) {
  XProbe probe;
  const auto id = xcb_window_t(static_cast<QWidget *>(window->platformWidget())->winId());
  return ServeEventsUntil(
      [&] {
        const NSRect frame = window->frame();
        const int top = int(NSMaxY(NSScreen::mainScreen()->frame()) - NSMaxY(frame));
        return probe.RootOrigin(id) == std::make_pair(int(frame.origin.x), top);
      },
      milliseconds);
}

}  // namespace testsupport
