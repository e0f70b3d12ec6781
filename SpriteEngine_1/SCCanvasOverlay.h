#pragma once

// The overlay a canvas can put above its host window: a borderless, clear
// child window whose content view shows each of its subviews over a copy of
// the canvas content beneath it.

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

class TSpriteCanvas;

class TSpriteCanvasOverlayWindow : public NSWindow {
 public:
  using NSWindow::NSWindow;
  bool canBecomeKeyWindow() const override { return true; }
};

class TSpriteCanvasContentView : public NSView {
 public:
  // initWithCanvas: a zero frame; the canvas is not retained.
  explicit TSpriteCanvasContentView(TSpriteCanvas *canvas) : NSView(NSZeroRect), canvas_(canvas) {}
  bool isFlipped() const override { return true; }
  bool acceptsFirstMouse(NSEvent *) override { return true; }
  void didAddSubview(NSView *subview) override;
  void drawRect(NSRect dirtyRect) override;
  TSpriteCanvas *canvas() const { return canvas_; }
  int subviewCount() const { return subviewCount_; }

 private:
  TSpriteCanvas *canvas_;
  int subviewCount_ = 0;
};

namespace SCCanvasOverlay {
// Takes the overlay window off its parent and releases it; clears the variable.
void ReleaseOverlayWindow(NSWindow *&window);
}  // namespace SCCanvasOverlay
