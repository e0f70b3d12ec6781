#pragma once

// A popup window that draws itself as a translucent dark speech bubble: a
// rounded body with a pointer towards the target, a soft shadow falling
// downwards, a thin light inner edge and a dark outline, instead of the
// popup's nine-part body. The body is painted through a fill hook, so that a
// subclass can paint its own content inside the bubble (clipped to it, under
// the inner edge and the outline).

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGPath.h>

#include "UPopupWindow.h"

class NSColor;

// Paints the inside of the bubble: the rect is the body's frame, the user
// value what the caller of DrawPopupBubble passed.
typedef void (*PopupBubbleFillCallback)(CGRect rect, void *user);

class NSBubblePopupWindow : public NSPopupWindow {
 public:
  // The popup's initialisers, then black at alpha 0.7 and a content inset of
  // (-24, -24).
  NSBubblePopupWindow();
  explicit NSBubblePopupWindow(NSView *contentView);
  explicit NSBubblePopupWindow(NSViewController *controller);

  NSColor *backgroundColor() const { return backgroundColor_; }
  // Retained; the window is drawn again.
  void setBackgroundColor(NSColor *color);

  // Arrow at the bottom (4): the content sits 6 points lower.
  void adjustContentFrameArrowEdge(NSRect &frame, int32_t arrowEdge) override;
  // Arrow on a side (1, 2): the body is not lowered for an arrow.
  void adjustBackgrondFrameBackgroundOffsetArrowEdge(NSRect &frame, CGFloat offset, int32_t arrowEdge) override;
  // Draws the bubble (nothing when the colour is clear) and always answers
  // false, so that the background view draws nothing of its own.
  bool drawBackgroundContentFrameArrowRectArrowEdge(NSRect background, NSRect content, NSRect arrow,
                                                    int32_t arrowEdge) override;
  // Fills the rect with the current fill colour; subclasses paint here.
  virtual void fillBackground(NSRect rect);

 protected:
  ~NSBubblePopupWindow() override;

 private:
  void setUp();
  NSColor *backgroundColor_ = nullptr;  // retained
};

// Sends fillBackground with the rect to the popup given as the user value.
void FillPopupBubble(CGRect rect, void *user);

// The bubble's outline for the body frame F (flipped: y grows downwards),
// the arrow edge (0 none, 1 left, 2 right, 3 top, 4 bottom) and the arrow's
// rect; an arrow rect of no width gives the plain body, an edge outside 0
// to 4 an empty path. Owned by the caller.
CGPathRef CreatePopupBubblePath(CGRect frame, int32_t arrowEdge, CGRect arrow);

// Draws the bubble into the current graphics context (flipped): shadow,
// fill (the callback, or the colour over F without one) clipped to the
// bubble, inner light edge, outline.
void DrawPopupBubble(CGRect frame, int32_t arrowEdge, CGRect arrow, NSColor *color, PopupBubbleFillCallback fill,
                     void *user);
