/*
 * Lays panes along one axis and keeps no list of divider positions: a divider's place is worked
 * out from the frame and hidden flag of the pane before it. Every layout done here goes through
 * place(), which hides a pane given no room and shows one given some. Layouts and divider moves
 * end in didResizeSubviews(), so the delegate and observers hear of each. A drag runs from
 * mouseDown, which picks the divider, through mouseDragged, which applies the delegate's limits,
 * to mouseUp.
 */
#include <AppKit/NSSplitView.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>

#include <algorithm>
#include <cmath>

#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

NSString *const NSSplitViewDidResizeSubviewsNotification =
    NSString::fromCF(CFSTR("NSSplitViewDidResizeSubviewsNotification"));

NSSplitView::NSSplitView(NSRect frame) : NSView(frame) {}

// Call it after the frames are final: the delegate, then the observers, are told at once and may
// read the new layout.
void NSSplitView::didResizeSubviews() {
  NSNotification *n = NSNotification::notificationWithNameObject(NSSplitViewDidResizeSubviewsNotification, this);
  if (delegate_) delegate_->splitViewDidResizeSubviews(n);
  NSNotificationCenter::defaultCenter()->postNotification(n);
}

void NSSplitView::setVertical(bool vertical) {
  vertical_ = vertical;
  adjustSubviews();
}

CGFloat NSSplitView::length() const { return vertical_ ? bounds().size.width : bounds().size.height; }

CGFloat NSSplitView::start(const NSView *view) const {
  return vertical_ ? view->frame().origin.x : view->frame().origin.y;
}

// A hidden pane counts as zero whatever its frame says, so the divider after it sits at the pane's
// start.
CGFloat NSSplitView::extent(const NSView *view) const {
  if (view->isHidden()) return 0;
  return vertical_ ? view->frame().size.width : view->frame().size.height;
}

// The size alone decides collapse: zero or less hides the pane, a positive size shows it again. A
// negative size becomes zero before it reaches the frame.
void NSSplitView::place(NSView *view, CGFloat from, CGFloat size) {
  const NSRect b = bounds();
  view->setHidden(size <= 0);
  size = std::max<CGFloat>(0, size);
  view->setFrame(vertical_ ? NSMakeRect(from, b.origin.y, size, b.size.height)
                           : NSMakeRect(b.origin.x, from, b.size.width, size));
}

// The panes that are not collapsed share the length, each in proportion to
// its size now.
void NSSplitView::adjustSubviews() {
  const auto &panes = subviewList();
  // Without panes, size() - 1 below would wrap around, being unsigned.
  if (panes.empty()) return;
  const CGFloat thickness = dividerThickness();
  CGFloat sizes = 0;
  size_t open = 0;
  for (NSView *pane : panes) {
    sizes += extent(pane);
    open += pane->isHidden() ? 0 : 1;
  }
  // Hidden panes keep their dividers, so the thickness is taken once for each gap between panes,
  // open or not.
  const CGFloat room = std::max<CGFloat>(0, length() - thickness * CGFloat(panes.size() - 1));
  CGFloat at = 0;
  CGFloat placed = 0;
  size_t seen = 0;
  for (NSView *pane : panes) {
    CGFloat size = 0;
    if (!pane->isHidden()) {
      ++seen;
      // The last open pane takes what rounding left over, so the panes fill the room exactly. With
      // a room of 200 and three equal panes, the sizes are 66, 66 and 68. When no open pane has a
      // size yet, the room is split evenly.
      size = seen == open ? room - placed
                          : (sizes > 0 ? std::floor(extent(pane) * room / sizes) : std::floor(room / open));
      placed += size;
    }
    place(pane, at, size);
    at += size + thickness;
  }
  setNeedsDisplay(true);
  didResizeSubviews();
}

bool NSSplitView::isSubviewCollapsed(const NSView *subview) const {
  return subview && subview->superview() == this && subview->isHidden();
}

CGFloat NSSplitView::positionOfDividerAtIndex(NSInteger index) const {
  const auto &panes = subviewList();
  if (index < 0 || size_t(index) + 1 >= panes.size()) return 0;
  return start(panes[size_t(index)]) + extent(panes[size_t(index)]);
}

CGFloat NSSplitView::minPossiblePositionOfDividerAtIndex(NSInteger index) const {
  return index > 0 ? positionOfDividerAtIndex(index - 1) + dividerThickness() : 0;
}

CGFloat NSSplitView::maxPossiblePositionOfDividerAtIndex(NSInteger index) const {
  // The limit is the next divider, or the view's end for the last one, less this divider's own
  // thickness. With a thickness of 1 and the next divider at 200, it is 199.
  const auto &panes = subviewList();
  const CGFloat end = size_t(index) + 2 < panes.size() ? positionOfDividerAtIndex(index + 1) : length();
  return end - dividerThickness();
}

void NSSplitView::setPositionOfDividerAtIndex(CGFloat position, NSInteger index) {
  const auto &panes = subviewList();
  if (index < 0 || size_t(index) + 1 >= panes.size()) return;
  // Both limits come from the present frames, so they are read before place() changes any.
  const CGFloat low = minPossiblePositionOfDividerAtIndex(index);
  const CGFloat high = maxPossiblePositionOfDividerAtIndex(index);
  // In a crowded view high can fall below low, and std::clamp needs ordered bounds.
  position = std::clamp(position, low, std::max(low, high));
  NSView *before = panes[size_t(index)];
  NSView *after = panes[size_t(index) + 1];
  // The far edge of the second pane stays put, so no other divider moves. In a length of 301 with
  // two panes and a thickness of 1, position 100 gives sizes of 100 and 200.
  const CGFloat afterEnd = high + dividerThickness();
  place(before, low, position - low);
  place(after, position + dividerThickness(), afterEnd - position - dividerThickness());
  setNeedsDisplay(true);
  didResizeSubviews();
}

void NSSplitView::setFrame(NSRect frame) {
  // Taken before the base class changes the bounds, since the delegate is given the old size.
  const NSSize old = bounds().size;
  NSView::setFrame(frame);
  if (delegate_ && delegate_->splitViewResizeSubviewsWithOldSize(this, old)) {
    setNeedsDisplay(true);
    didResizeSubviews();
    return;
  }
  adjustSubviews();
}

void NSSplitView::didAddSubview(NSView *) { setNeedsDisplay(true); }

void NSSplitView::drawRect(NSRect) {
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  if (!context) return;
  CGContextRef cg = context->CGContext();
  CGContextSetGrayFillColor(cg, 0.75, 1);
  const auto &panes = subviewList();
  const NSRect b = bounds();
  for (size_t i = 0; i + 1 < panes.size(); ++i) {
    const CGFloat at = positionOfDividerAtIndex(NSInteger(i));
    CGContextFillRect(cg, vertical_ ? NSMakeRect(at, b.origin.y, dividerThickness(), b.size.height)
                                    : NSMakeRect(b.origin.x, at, b.size.width, dividerThickness()));
  }
}

void NSSplitView::mouseDown(NSEvent *event) {
  const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  const CGFloat along = vertical_ ? p.x : p.y;
  // A press away from the dividers leaves -1, and the drags after it do nothing.
  dragging_ = -1;
  // A divider is easier to catch with a few points of slack.
  for (size_t i = 0; i + 1 < subviewList().size(); ++i) {
    const CGFloat at = positionOfDividerAtIndex(NSInteger(i));
    // Where the slack of two dividers overlaps, the later one wins, as the loop runs on.
    if (along >= at - 3 && along <= at + dividerThickness() + 3) dragging_ = NSInteger(i);
  }
}

void NSSplitView::mouseDragged(NSEvent *event) {
  if (dragging_ < 0) return;
  const NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
  CGFloat position = vertical_ ? p.x : p.y;
  if (delegate_) {
    const auto low = delegate_->splitViewConstrainMinCoordinate(this, position, dragging_);
    const auto high = delegate_->splitViewConstrainMaxCoordinate(this, position, dragging_);
    // A pane the delegate lets collapse goes when the drag passes half its least size.
    const auto &panes = subviewList();
    if (low && position < *low) {
      const auto collapse = delegate_->splitViewCanCollapseSubview(this, panes[size_t(dragging_)]);
      // With a least position of 100 for the first divider, a drag to 60 stays at 100, and one to
      // 40 goes to 0 if the pane may collapse.
      position = collapse.value_or(false) && position < *low / 2 ? 0 : *low;
    }
    if (high && position > *high) {
      const auto collapse = delegate_->splitViewCanCollapseSubview(this, panes[size_t(dragging_) + 1]);
      // With a length of 300 and a most of 200, the pane goes past 250. The end of the view is
      // then clamped to leave room for the divider.
      position = collapse.value_or(false) && position > (*high + length()) / 2 ? length() : *high;
    }
  }
  setPositionOfDividerAtIndex(position, dragging_);
}

void NSSplitView::mouseUp(NSEvent *) { dragging_ = -1; }
