#pragma once

// The screen of an X display once what was asked of it has been drawn: two
// pictures in a row are the same. This process's events are served
// meanwhile (its own windows draw then). Three seconds at most unless
// given: a blinking caret never stands still.

#include <QImage>

#include <string>

#include "WaitUntil.h"
#include "XScreenshot.h"

namespace testsupport {

inline QImage StillScreen(const std::string &display, int milliseconds = 3000) {
  QImage shot = xscreenshot::Capture(display), previous;
  ServeEventsUntil(
      [&] {
        previous = shot;
        shot = xscreenshot::Capture(display);
        return shot == previous;
      },
      milliseconds);
  return shot;
}

}  // namespace testsupport
