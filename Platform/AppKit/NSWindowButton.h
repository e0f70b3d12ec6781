// The window's own buttons, drawn by the layer for windows without the
// window manager's frame: close, miniaturize and zoom. A click sends the
// window the matching message; the three light up together when the
// pointer is over their group (their owner says when).
#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSWindow.h>

class NSWindowButtonControl : public NSControl {
 public:
  NSWindowButtonControl(NSWindowButton kind, NSWindowStyleMask styleMask);

  NSWindowButton kind() const { return kind_; }
  bool isHighlighted() const { return highlighted_; }
  void highlight(bool flag);
  // Diameter of a button: a utility window's are smaller.
  static CGFloat sizeForStyleMask(NSWindowStyleMask styleMask);

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  bool acceptsFirstMouse(NSEvent *) override { return true; }

 protected:
  ~NSWindowButtonControl() override = default;

 private:
  NSWindowButton kind_;
  bool highlighted_ = false;
  bool pressed_ = false;
};
