#pragma once

// The stand-alone main window's own window: a self-drawn dark theme window
// that can hang under a view (the tray's status item), follow it, keep a
// minimum width around its middle, stay on its screen and point an arrow up
// at it (window mode 4); in the other modes it draws a plain title bar. A
// view in a panel at the bottom of the screen has no room under it: there
// the window stands above the view and its arrow points down.

#include <AppKit/NSView.h>

#include "NSThemeWindow.h"
#include "UContextualWindow.h"

class NSNotification;

class TContextualMenuBarWindow : public NSThemeWindow {
 public:
  TContextualMenuBarWindow();

  void performClose(NSObject *) { close(); }
  bool canBecomeMainWindow() const override { return true; }
  bool canBecomeKeyWindow() const override { return true; }

  NSView *parentView() const { return parentView_; }
  int32_t attachEdge() const { return attachEdge_; }
  // The surface is drawn again: the arrow comes or goes with the parent.
  void setParentEdge(NSView *parent, int32_t edge);
  // Whether the window stands above its parent (the arrow at its bottom,
  // pointing down) rather than under it.
  bool hangsAbove() const { return hangsAbove_; }
  void setHangsAbove(bool flag);
  // The parent's rectangle in the content view's coordinates; zero without one.
  NSRect localParentFrame() const;

  static void startGradientColor(CGFloat rgba[4]);
  static void endGradientColor(CGFloat rgba[4]);
  void draw(NSRect rect) override;
  // The surface: in window mode 1 only the flat title bar, else the outline
  // (with the arrow in mode 4 while attached), its bands and its border.
  void drawContextualTitleBar(NSRect rect);
  void drawTitleBar(NSRect rect);
  // Whether the outline has the arrow now.
  bool drawsArrow() const;
  // The arrow tip's x in the theme view's coordinates.
  CGFloat arrowTipX(NSRect rect) const;

 protected:
  ~TContextualMenuBarWindow() override = default;

 private:
  NSView *parentView_ = nullptr;  // the controller retains it
  int32_t attachEdge_ = 0;
  bool hangsAbove_ = false;
};

// The shadow under the title bar, across the content's top.
class TTitleBarShadowView : public NSView {
 public:
  using NSView::NSView;
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~TTitleBarShadowView() override = default;
};

class TContextualMenuBarWindowController : public NSContextualWindowController {
 public:
  // init: a new menu-bar window, attach offset 12, minimum size 150 x 150.
  TContextualMenuBarWindowController();

  TContextualMenuBarWindow *themeWindow() const;
  // Hangs the window under the view (edge 3) and shows it; the controller
  // keeps itself alive while attached. Throws for a nil view.
  void attachToViewEdge(NSView *view, int32_t edge);
  void setParentEdge(NSView *view, int32_t edge);
  void detach();
  bool isAttached() const { return parentView_ != nullptr; }
  NSView *parentView() const { return parentView_; }
  int32_t attachEdge() const { return attachEdge_; }
  // Places the window under the parent (edge 3 only), or above it where
  // there is no room under it, then redraws it.
  void realign();
  // Where a window of frame F hangs at the parent's screen rectangle P on a
  // screen of frame S whose part free of panels is V: below P by the
  // offset; above P by the offset instead when it does not fit between P
  // and V's bottom and V has more room above P than below (P in a panel at
  // the bottom of the screen), which `above` tells. Centred on P when
  // asked, pushed back inside S when asked (S's own left edge, which need
  // not be 0). A zero V stands for S.
  static NSRect alignedFrame(NSRect parent, NSRect frame, NSRect screen, NSRect visible, bool center, bool constrain,
                             CGFloat offset, bool *above = nullptr);
  void center();
  void constrainToScreen();
  void reposition();
  // Brings a window that left its screen back: centred in window mode 3,
  // full screen again in mode 1. The screen is the one the window belongs
  // on (the "CurrentDisplayID" display in mode 1), not always the main one.
  virtual void keepOnScreen();
  // The screen the window belongs on.
  virtual NSScreen *homeScreen() const;
  void showWindow(NSObject *sender) override;
  void setContentSize(NSSize size);
  void setMinSize(NSSize size) { minSize_ = size; }
  NSSize minSize() const { return minSize_; }
  void setMaxSize(NSSize size);
  void attachOffset(CGFloat offset) { attachOffset_ = offset; }
  CGFloat attachOffsetValue() const { return attachOffset_; }
  void setDrawsBackground(bool flag);
  TTitleBarShadowView *titleBarShadowView();

  void windowWillStartLiveResize(NSNotification *notification);
  void windowDidEndLiveResize(NSNotification *notification);
  NSSize windowWillResizeToSize(NSWindow *window, NSSize size) { (void)window; return size; }
  void windowDidResize(NSNotification *notification) override;
  void parentFrameChanged(NSNotification *notification);

 protected:
  ~TContextualMenuBarWindowController() override;
  // The window went to the other side of its parent: a subclass lays its
  // content out again around the arrow.
  virtual void hangingSideChanged() {}

 private:
  NSView *parentView_ = nullptr;  // retained
  int32_t attachEdge_ = 0;
  CGFloat attachOffset_ = 12;
  NSSize minSize_ = NSMakeSize(150, 150);
  bool needsCenter_ = false;
  bool needsConstrain_ = false;
  bool selfRetained_ = false;
  NSRect startResizeFrame_{};
  NSSize restoreMinSize_{};
  NSSize restoreMaxSize_{};
  TTitleBarShadowView *titleBarShadowView_ = nullptr;  // retained
};
