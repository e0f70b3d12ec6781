// The responder chain: an event a responder does not handle goes on to its
// next responder (a view's superview, the content view's window).
#pragma once

#include <Foundation/NSObject.h>

class NSEvent;

class NSResponder : public NSObject {
public:
  NSResponder *nextResponder() const { return nextResponder_; }
  void setNextResponder(NSResponder *responder) { nextResponder_ = responder; }

  virtual bool acceptsFirstResponder() { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }

  // The defaults hand the event to the next responder.
  virtual void mouseDown(NSEvent *event);
  virtual void mouseDragged(NSEvent *event);
  virtual void mouseUp(NSEvent *event);
  virtual void mouseMoved(NSEvent *event);
  virtual void mouseEntered(NSEvent *event);
  virtual void mouseExited(NSEvent *event);
  virtual void rightMouseDown(NSEvent *event);
  virtual void rightMouseDragged(NSEvent *event);
  virtual void rightMouseUp(NSEvent *event);
  virtual void otherMouseDown(NSEvent *event);
  virtual void otherMouseDragged(NSEvent *event);
  virtual void otherMouseUp(NSEvent *event);
  virtual void scrollWheel(NSEvent *event);
  virtual void keyDown(NSEvent *event);
  virtual void keyUp(NSEvent *event);
  virtual void flagsChanged(NSEvent *event);
  virtual void cursorUpdate(NSEvent *event);

protected:
  NSResponder() = default;
  ~NSResponder() override = default;

private:
  NSResponder *nextResponder_ = nullptr;  // not retained
};
