#pragma once

// A view shown in a borderless window next to a rectangle of another view,
// the target, with an arrow pointing at it. The popup picks the side of the
// target from a preferred edge and the room on the screen, moves and shrinks
// itself to stay on the screen, fades in and out, rides along as a child of
// the target's window while shown and closes by itself when it loses the
// keyboard. Its window's content view is an NSPopupBackgroundView.
//
// Placement edges (which side of the target the popup stands on): 0 above,
// 1 left, 2 right, 3 below, -2 the side with the most room (resolved when
// shown), -1 any side (internal). The arrow edge of a placement is 4, 2, 1, 3
// respectively, 0 when there is no arrow.
//
// The popup keeps itself alive while shown and frees itself once closed. The
// popup made last is the shared one.

#include <AppKit/NSViewController.h>

#include "UContextualWindow.h"
#include "UPopupBackgroundView.h"

class NSArray;

extern NSString *const NSPopupWindowWillShowNotification;
extern NSString *const NSPopupWindowDidShowNotification;
extern NSString *const NSPopupWindowWillHideNotification;
extern NSString *const NSPopupWindowDidHideNotification;
// Posting it closes every visible popup.
extern NSString *const NSPopupWindowCloseAllNotification;

class NSPopupWindow : public NSContextualWindowController {
 public:
  // init: the shared popup from now on, fades of 0.15 seconds, freed when
  // closed. Owned by the caller.
  NSPopupWindow();
  // initWithContentView: the view at its frame's size.
  explicit NSPopupWindow(NSView *contentView);
  // initWithContentViewController: its view, the controller kept.
  explicit NSPopupWindow(NSViewController *controller);

  // The popup made last, not retained; nullptr once it is gone.
  static NSPopupWindow *sharedController();
  static bool isOpen();
  // Closes every visible popup.
  static void closeAll();

  void loadBackgroundView();
  NSPopupBackgroundView *backgroundView() const;
  NSView *contentView() const { return contentView_; }
  NSViewController *contentViewController() const { return contentViewController_; }
  void setContentViewWithSize(NSView *view, NSSize size);
  // Only on AppKit versions before 10.10, as the program has always done.
  void setContentViewControllerContentSize(NSViewController *controller, NSSize size);
  void setContentViewController(NSViewController *controller);
  // Throw std::logic_error before the background view exists.
  void setContentSize(NSSize size);
  void setContentInset(NSSize inset);

  // Shows the popup next to the rect of the view (edge -2 or 0 to 3); called
  // again for the same view (or none) while shown, it follows the rect.
  void popupInViewAtRectPreferredEdge(NSView *view, NSRect rect, int32_t edge);
  void reposition();

  NSRect targetFrame() const { return targetFrame_; }
  void setTargetFrame(NSRect frame) { targetFrame_ = frame; }
  int32_t arrowEdge() const { return arrowEdge_; }
  void setArrowEdge(int32_t edge) { arrowEdge_ = edge; }
  int32_t preferredEdge() const { return preferredEdge_; }
  void setPreferredEdge(int32_t edge) { preferredEdge_ = edge; }
  bool stickyPreferredEdge() const { return stickyPreferredEdge_; }
  void setStickyPreferredEdge(bool flag) { stickyPreferredEdge_ = flag; }
  NSView *targetView() const { return targetView_; }
  bool isRepositioning() const { return repositioning_; }
  static int32_t targetOffset() { return 10; }
  bool isTargetEmpty() const;
  bool isVisible() const;

  // Placement, in screen coordinates.
  NSRect availableScreenFrame() const;
  NSRect frameForEdge(int32_t edge);
  NSRect frameForEdgeAdjustEdge(int32_t edge, bool adjustEdge);
  int32_t mostAvailableEdgeForRect(NSRect rect) const;
  static NSRect constrainFrameScreenFrame(NSRect frame, NSRect screen);
  NSRect availableFrameScreenFrame(NSRect frame, NSRect screen);
  NSRect frameWithLeastOverlap(NSRect screen);
  bool isEdgeAvailableScreenFrame(int32_t edge, NSRect screen);
  NSArray *availableEdgesInScreenFrame(NSRect screen);

  void closeAll(NSNotification *notification);
  void closeAfterDelay(double seconds);

  void windowWillFadeIn() override;
  void windowDidFadeIn() override;
  void windowWillFadeOut() override;
  void windowDidFadeOut() override;

  // Hooks for subclasses that draw a background of their own.
  virtual void contentViewFrameChanged(NSNotification *notification);
  // Asked when the popup is cut to the screen.
  virtual NSSize shouldResize(NSSize size);
  // Whether the background view draws its standard body.
  virtual bool drawBackgroundContentFrameArrowRectArrowEdge(NSRect background, NSRect content, NSRect arrow,
                                                            int32_t arrowEdge);
  virtual void adjustBackgrondFrameBackgroundOffsetArrowEdge(NSRect &frame, CGFloat offset, int32_t arrowEdge);
  virtual void adjustContentFrameArrowEdge(NSRect &frame, int32_t arrowEdge);

 protected:
  ~NSPopupWindow() override;

 private:
  NSRect targetFrame_ = NSZeroRect;
  int32_t arrowEdge_ = 0;
  bool didLoadBackgroundView_ = false;
  NSView *contentView_ = nullptr;                      // retained
  NSViewController *contentViewController_ = nullptr;  // retained
  bool stickyPreferredEdge_ = true;
  int32_t preferredEdge_ = 0;
  NSView *targetView_ = nullptr;  // retained
  bool repositioning_ = false;
  bool adjustArrowInset_ = true;
};

// Opening a view controller's view in a popup.
namespace NSPopupViewControllerUtilities {

// A popup of the class (NSPopupWindow or a subclass) showing the
// controller's view, with the controller as its delegate; the popup keeps
// itself alive while shown. A content size of NSZeroSize keeps the view's.
template <class Popup = NSPopupWindow>
Popup *popupInViewAtRectPreferredEdge(NSViewController *controller, NSView *view, NSRect rect, int32_t edge,
                                      NSSize contentSize = NSZeroSize, bool setsContentSize = false) {
  auto *popup = new Popup(controller);
  popup->setDelegate(controller);
  if (setsContentSize) popup->setContentSize(contentSize);
  popup->popupInViewAtRectPreferredEdge(view, rect, edge);
  popup->release();
  return popup;
}

// Whether the shared popup shows the controller's view.
bool isPopupOpen(NSViewController *controller);
void setPopupWindowContentSize(NSViewController *controller, NSSize size);
void repositionPopupWindow(NSViewController *controller);
void closePopupWindow(NSViewController *controller);

}  // namespace NSPopupViewControllerUtilities
