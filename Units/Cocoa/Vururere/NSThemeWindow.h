#pragma once

// A window whose whole surface the program draws. A flipped background view
// (NSThemeView) fills the window and asks the window to draw (draw:); the
// caller's content view sits inside it, inset by four content borders; an
// optional top view controller's view lies across the top border; and the
// window can carry its own close, miniaturize and zoom buttons, placed by
// the caller, which light up together while the pointer is over them.
//
// setContentView here is this class's own: call it on the theme window, not
// through a plain window pointer.

#include <AppKit/NSView.h>

#include "NSTransparentWindow.h"

class NSControl;
class NSNotification;
class NSTrackingArea;
class NSViewController;

class NSThemeView : public NSView {
 public:
  using NSView::NSView;
  bool isFlipped() const override { return true; }
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~NSThemeView() override = default;
};

// Reaches what only its tests and benches use (defined with them).
class NSThemeWindowTestAccess;

class NSThemeWindow : public NSTransparentWindow {
 public:
  // initWithContentRect:styleMask:backing:defer:, with the theme view in place.
  NSThemeWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer);
  // initWithStyleMask: the zero rectangle, buffered, not deferred.
  explicit NSThemeWindow(NSWindowStyleMask style);

  void setContentView(NSView *view);
  NSView *themeView() const { return themeView_; }
  NSView *baseView() const { return baseView_; }

  // Edge 0 left, 1 top, 2 right, 3 bottom.
  void setContentBorderThicknessForEdge(CGFloat thickness, int edge);
  CGFloat contentBorderThicknessForEdge(int edge) const;
  void repositionContentView();

  NSViewController *topViewController() const { return topViewController_; }
  void setTopViewController(NSViewController *controller);
  // Kept for symmetry with the top: there is no bottom view.
  NSViewController *bottomViewController() const { return bottomViewController_; }
  void setBottomViewController(NSViewController *) {}

  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool flag) { drawsBackground_ = flag; }
  // The window's surface, drawn in the theme view's (flipped) coordinates;
  // subclasses draw here.
  virtual void draw(NSRect rect);
  // The graphics port of the current graphics context.
  CGContextRef context() const;

  // The room the three buttons take, whatever their frames.
  NSSize standardButtonSize() const { return NSMakeSize(52, 14); }
  // Adds the buttons to the view (nil: the content view) from the point.
  void addStandardButtons(NSView *view, NSPoint point, NSWindowStyleMask styleMask);
  void removeStandardButtons();
  void updateTrackingAreas();

  void mouseEntered(NSEvent *event) override;
  void mouseExited(NSEvent *event) override;
  void becomeKeyWindow() override;
  void resignKeyWindow() override;
  // The frame takes the size at the current origin.
  void setContentSize(NSSize size);

 protected:
  ~NSThemeWindow() override;

 private:
  friend class NSThemeWindowTestAccess;

  // The caller's content view: the theme view's last subview; nil without one.
  NSView *userContentView() const;
  bool hasStandardButtons() const { return closeButton_ && miniaturizeButton_ && zoomButton_; }

  void contentViewFrameChanged(NSNotification *notification);
  void highlightButtons(bool flag);

  NSView *themeView_ = nullptr;  // owned by the content view
  NSView *baseView_ = nullptr;
  bool drawsBackground_ = false;
  CGFloat contentBorder_[4] = {0, 0, 0, 0};
  NSViewController *topViewController_ = nullptr;     // retained
  NSViewController *bottomViewController_ = nullptr;  // never set
  NSControl *closeButton_ = nullptr;  // owned by their superview
  NSControl *miniaturizeButton_ = nullptr;
  NSControl *zoomButton_ = nullptr;
  NSTrackingArea *standardButtonTrackingArea_ = nullptr;  // owned by the buttons' superview
};
