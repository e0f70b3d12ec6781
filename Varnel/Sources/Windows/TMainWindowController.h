#pragma once

// The dock program's main window: a transparent window over one display that
// holds the dock canvas, and its fading controller. The window takes clicks
// only on what the canvas shows on its main layer and, while it is faded
// out with hiding enabled, on a one-pixel line along each display edge that
// holds a dock, so that the pointer there shows the docks again.

#include <vector>

#include "NSFadeWindowController.h"
#include "NSTransparentWindow.h"

class NSNotification;
class TScreen;
class TSpriteCanvasView;

class TMainWindow : public NSTransparentWindow {
 public:
  TMainWindow();
  // Covers the display of "currentDisplayID", else the main screen; a
  // display that is gone gives way to the primary one. An open dock settings
  // popover follows its dock.
  void updateDisplay();

 private:
  void coverDisplay();
};

// Reaches the window's input shape for its tests and benches (defined with them).
class TMainWindowControllerTestAccess;

class TMainWindowController : public NSFadeWindowController {
 public:
  // Builds the window, the canvas view and the canvas, and shows the window
  // at once; the argument is not used.
  explicit TMainWindowController(NSWindow *window = nullptr);

  TSpriteCanvasView *canvasView() const { return canvasView_; }
  TScreen *screen() const { return screen_; }
  TMainWindow *mainWindow() const;

  void screenParametersChanged(NSNotification *notification);
  void windowWillFadeIn() override;
  void windowWillFadeOut() override;
  void windowDidFadeIn() override;
  void windowDidFadeOut() override;
  void windowWillClose(NSNotification *notification) override { (void)notification; }
  // The window is on another display now (moved there, perhaps after its
  // new size came): the docks take their places on it.
  void windowDidChangeScreen(NSNotification *notification) override;

  // The orientations (0 left, 1 right, 3 bottom) whose display edge gets a
  // line of input while the window is faded out; set by the application.
  void setEdgeLines(const std::vector<int> &orientations);

  // The input shape for these inputs, in the window's base coordinates:
  // the sprite frames (canvas coordinates, top left origin) unless the
  // window shows nothing, and while faded out the edge lines.
  static std::vector<NSRect> InputShapeFor(NSSize window, const std::vector<CGRect> &sprites, bool showing,
                                           bool fadedOut, const std::vector<int> &edges);

 protected:
  ~TMainWindowController() override;

 private:
  friend class TMainWindowControllerTestAccess;

  // Brings the window's input shape, and where moves reach it only as
  // crossings (the docks' items), up to date with the canvas.
  void updateInputShape();

  TSpriteCanvasView *canvasView_ = nullptr;  // retained
  TScreen *screen_ = nullptr;                // owned
  std::vector<int> edgeLines_;
};
