// Split views: subviews side by side (vertical dividers) or stacked
// (horizontal dividers), laid out by the positions of the dividers between
// them. A subview squeezed to nothing is collapsed (and hidden). The view is
// flipped, so positions grow from the top or the left.
#pragma once

#include <AppKit/NSView.h>

#include <optional>

class NSNotification;
class NSSplitView;

// Optional calls to a split view's delegate; std::nullopt (or false) means
// "not implemented": the split view does its own.
class NSSplitViewDelegate {
public:
  virtual ~NSSplitViewDelegate() = default;
  // The least and the most a divider may be dragged to.
  virtual std::optional<CGFloat> splitViewConstrainMinCoordinate(NSSplitView *, CGFloat proposed, NSInteger index) {
    (void)proposed, (void)index;
    return std::nullopt;
  }
  virtual std::optional<CGFloat> splitViewConstrainMaxCoordinate(NSSplitView *, CGFloat proposed, NSInteger index) {
    (void)proposed, (void)index;
    return std::nullopt;
  }
  virtual std::optional<bool> splitViewCanCollapseSubview(NSSplitView *, NSView *subview) {
    (void)subview;
    return std::nullopt;
  }
  // Lays the panes out after the view changed size; true when it did.
  virtual bool splitViewResizeSubviewsWithOldSize(NSSplitView *, NSSize oldSize) {
    (void)oldSize;
    return false;
  }
  // After the panes moved (a drag, a layout, a new position).
  virtual void splitViewDidResizeSubviews(NSNotification *) {}
};

extern NSString *const NSSplitViewDidResizeSubviewsNotification;

class NSSplitView : public NSView {
public:
  explicit NSSplitView(NSRect frame = NSZeroRect);

  bool isFlipped() const override { return true; }
  bool isVertical() const { return vertical_; }
  NSSplitViewDelegate *delegate() const { return delegate_; }
  void setDelegate(NSSplitViewDelegate *delegate) { delegate_ = delegate; }  // not retained
  void setVertical(bool vertical);
  virtual CGFloat dividerThickness() const { return 1; }

  // Lays the subviews out along the split: the open panes share the length
  // in proportion to their sizes (resizing the view does this too).
  void adjustSubviews();
  bool isSubviewCollapsed(const NSView *subview) const;
  CGFloat minPossiblePositionOfDividerAtIndex(NSInteger index) const;
  CGFloat maxPossiblePositionOfDividerAtIndex(NSInteger index) const;
  // The position (the divider's top or left edge), clamped to the possible
  // range; a pane left with no room collapses.
  void setPositionOfDividerAtIndex(CGFloat position, NSInteger index);
  CGFloat positionOfDividerAtIndex(NSInteger index) const;

  void setFrame(NSRect frame) override;
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent *event) override;
  void mouseDragged(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  void didAddSubview(NSView *subview) override;

protected:
  ~NSSplitView() override = default;

private:
  CGFloat length() const;
  CGFloat start(const NSView *view) const;
  CGFloat extent(const NSView *view) const;
  void place(NSView *view, CGFloat start, CGFloat extent);
  void didResizeSubviews();
  bool vertical_ = false;
  NSInteger dragging_ = -1;
  NSSplitViewDelegate *delegate_ = nullptr;
};
