/*
 * Each default event method hands its event to the same method of the next responder; where the
 * chain ends in a null pointer, the event is dropped.
 */
#include <AppKit/NSResponder.h>

#define FORWARD(method)                                         \
  void NSResponder::method(NSEvent *event) {                    \
    if (nextResponder_) nextResponder_->method(event);          \
  }

FORWARD(mouseDown)
FORWARD(mouseDragged)
FORWARD(mouseUp)
FORWARD(mouseMoved)
FORWARD(mouseEntered)
FORWARD(mouseExited)
FORWARD(rightMouseDown)
FORWARD(rightMouseDragged)
FORWARD(rightMouseUp)
FORWARD(otherMouseDown)
FORWARD(otherMouseDragged)
FORWARD(otherMouseUp)
FORWARD(scrollWheel)
FORWARD(keyDown)
FORWARD(keyUp)
FORWARD(flagsChanged)
FORWARD(cursorUpdate)
