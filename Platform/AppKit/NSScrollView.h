// Scroll views: a clip view whose bounds origin is the scroll position over
// a document view. Scrolling moves the clip view's bounds (posting bounds
// changes when asked to); the wheel scrolls by lines. A scroll view draws a
// vertical scroller only when it was given one (setVerticalScroller): it
// lies over the content along the right edge, shows while the document is
// taller than the clip view, follows the scroll position and scrolls when
// dragged. Without one, the programs' scrolled canvases draw their own.
#pragma once

#include <AppKit/NSView.h>

class NSScroller;

class NSClipView : public NSView {
public:
  explicit NSClipView(NSRect frame = NSZeroRect);

  NSView *documentView() const;
  void setDocumentView(NSView *view);  // retained as the one subview
  // The document's frame, and the part of it shown.
  NSRect documentRect() const;
  NSRect documentVisibleRect() const;
  // The point kept inside the document (no scrolling past its edges).
  NSPoint constrainScrollPoint(NSPoint point) const;
  void scrollToPoint(NSPoint point);
  // Flipped as its document is, so that the scroll position reads the same.
  bool isFlipped() const override;
};

class NSScrollView : public NSView {
public:
  explicit NSScrollView(NSRect frame = NSZeroRect);

  NSClipView *contentView() const { return clip_; }
  NSView *documentView() const;
  void setDocumentView(NSView *view);
  NSRect documentVisibleRect() const;
  NSSize contentSize() const;
  bool hasVerticalScroller() const { return vertical_; }
  void setHasVerticalScroller(bool flag) { vertical_ = flag; }
  bool hasHorizontalScroller() const { return horizontal_; }
  void setHasHorizontalScroller(bool flag) { horizontal_ = flag; }
  CGFloat lineScroll() const { return lineScroll_; }
  void setLineScroll(CGFloat points) { lineScroll_ = points; }
  // The scroller drawn over the right edge; nil when none was given.
  NSScroller *verticalScroller() const { return verticalScroller_; }
  // How far the scroller keeps from the scroll view's edges (top and bottom
  // count): something drawn over a corner stays clear of it.
  NSEdgeInsets scrollerInsets() const { return scrollerInsets_; }
  void setScrollerInsets(NSEdgeInsets insets);
  void setVerticalScroller(NSScroller *scroller);  // retained
  // Brings the scroller in line with the clip view.
  void reflectScrolledClipView(NSClipView *clipView);
  // Places the clip view and the scroller.
  void tile();
  // The scroller's action: scrolls to its value.
  void scrollerChanged(NSObject *sender);

  void setFrame(NSRect frame) override;
  void scrollWheel(NSEvent *event) override;

protected:
  ~NSScrollView() override;

private:
  void observeDocument();

  NSClipView *clip_;
  NSScroller *verticalScroller_ = nullptr;  // retained, and a subview
  NSEdgeInsets scrollerInsets_{0, 0, 0, 0};
  NSView *observedDocument_ = nullptr;      // whose frame changes are followed
  bool vertical_ = true;
  bool horizontal_ = false;
  CGFloat lineScroll_ = 10;
};
