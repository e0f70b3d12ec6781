#include <AppKit/NSScrollView.h>

#include <AppKit/NSEvent.h>

#include <algorithm>

// Clip views -------------------------------------------------------------------

NSClipView::NSClipView(NSRect frame) : NSView(frame) { setAutoresizesSubviews(false); }

NSView *NSClipView::documentView() const { return subviewList().empty() ? nullptr : subviewList().front(); }

void NSClipView::setDocumentView(NSView *view) {
  if (view == documentView()) return;
  if (NSView *old = documentView()) old->removeFromSuperview();
  if (view) addSubview(view);
  setBoundsOrigin(constrainScrollPoint(bounds().origin));
}

NSRect NSClipView::documentRect() const {
  NSView *document = documentView();
  return document ? document->frame() : NSZeroRect;
}

NSRect NSClipView::documentVisibleRect() const {
  const NSRect visible = CGRectIntersection(bounds(), documentRect());
  return CGRectIsNull(visible) ? NSZeroRect : visible;
}

NSPoint NSClipView::constrainScrollPoint(NSPoint point) const {
  const NSRect document = documentRect();
  const NSSize size = bounds().size;
  const CGFloat maxX = std::max(document.origin.x, NSMaxX(document) - size.width);
  const CGFloat maxY = std::max(document.origin.y, NSMaxY(document) - size.height);
  return NSMakePoint(std::clamp(point.x, document.origin.x, maxX), std::clamp(point.y, document.origin.y, maxY));
}

void NSClipView::scrollToPoint(NSPoint point) { setBoundsOrigin(constrainScrollPoint(point)); }

bool NSClipView::isFlipped() const {
  NSView *document = documentView();
  return document && document->isFlipped();
}

// Scroll views -----------------------------------------------------------------

NSScrollView::NSScrollView(NSRect frame) : NSView(frame), clip_(new NSClipView(NSMakeRect(0, 0, frame.size.width, frame.size.height))) {
  addSubview(clip_);
  clip_->release();  // held as the subview
}

NSScrollView::~NSScrollView() = default;

NSView *NSScrollView::documentView() const { return clip_->documentView(); }
void NSScrollView::setDocumentView(NSView *view) { clip_->setDocumentView(view); }
NSRect NSScrollView::documentVisibleRect() const { return clip_->documentVisibleRect(); }
NSSize NSScrollView::contentSize() const { return clip_->bounds().size; }
void NSScrollView::reflectScrolledClipView(NSClipView *) {}

void NSScrollView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  clip_->setFrame(NSMakeRect(0, 0, frame.size.width, frame.size.height));
  clip_->scrollToPoint(clip_->bounds().origin);
}

void NSScrollView::scrollWheel(NSEvent *event) {
  // Precise deltas are points; wheel notches are lines. Content follows the
  // fingers: a positive y delta shows what lies above.
  const CGFloat unit = event->hasPreciseScrollingDeltas() ? 1 : lineScroll_;
  const CGFloat dx = horizontal_ ? event->scrollingDeltaX() * unit : 0;
  const CGFloat dy = vertical_ ? event->scrollingDeltaY() * unit : 0;
  NSPoint origin = clip_->bounds().origin;
  origin.x -= dx;
  origin.y += clip_->isFlipped() ? -dy : dy;
  clip_->scrollToPoint(origin);
  reflectScrolledClipView(clip_);
}
