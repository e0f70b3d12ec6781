/*
 * Scrolling lives in the clip view's bounds origin: the wheel, the scroller's action and a resize
 * all end in scrollToPoint, which clamps the point and has the scroll view bring its scroller in
 * line. In the other direction, tile(), a new document and a changed document frame call
 * reflectScrolledClipView, which sets the scroller's knob length and value. Setting those sends no
 * action, so the two directions don't chase each other. The document's frame is observed only once
 * there is a scroller to update.
 */
#include <AppKit/NSScrollView.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSScroller.h>
#include <Foundation/NSNotification.h>

#include <QApplication>

#include <algorithm>

// Clip views -------------------------------------------------------------------

NSClipView::NSClipView(NSRect frame) : NSView(frame) { setAutoresizesSubviews(false); }

NSView *NSClipView::documentView() const { return subviewList().empty() ? nullptr : subviewList().front(); }

void NSClipView::setDocumentView(NSView *view) {
  if (view == documentView()) return;
  if (NSView *old = documentView()) old->removeFromSuperview();
  if (view) addSubview(view);
  // The new document may be smaller than the old one, so the position is clamped again; with no
  // document it becomes (0, 0).
  setBoundsOrigin(constrainScrollPoint(bounds().origin));
}

NSRect NSClipView::documentRect() const {
  NSView *document = documentView();
  return document ? document->frame() : NSZeroRect;
}

NSRect NSClipView::documentVisibleRect() const {
  // Rectangles that don't meet intersect in the null rectangle, whose origin is infinite; callers
  // get the zero rectangle instead.
  const NSRect visible = CGRectIntersection(bounds(), documentRect());
  return CGRectIsNull(visible) ? NSZeroRect : visible;
}

NSPoint NSClipView::constrainScrollPoint(NSPoint point) const {
  const NSRect document = documentRect();
  const NSSize size = bounds().size;
  // A document smaller than the clip view is held at its own origin. Without the max, the upper
  // limit would fall below the lower one, which std::clamp doesn't allow. A document 1000 high at
  // 0 in a clip view 400 high scrolls from 0 to 600.
  const CGFloat maxX = std::max(document.origin.x, NSMaxX(document) - size.width);
  const CGFloat maxY = std::max(document.origin.y, NSMaxY(document) - size.height);
  return NSMakePoint(std::clamp(point.x, document.origin.x, maxX), std::clamp(point.y, document.origin.y, maxY));
}

void NSClipView::scrollToPoint(NSPoint point) {
  setBoundsOrigin(constrainScrollPoint(point));
  if (auto *scrollView = dynamic_cast<NSScrollView *>(superview())) scrollView->reflectScrolledClipView(this);
}

bool NSClipView::isFlipped() const {
  NSView *document = documentView();
  return document && document->isFlipped();
}

// Scroll views -----------------------------------------------------------------

NSScrollView::NSScrollView(NSRect frame) : NSView(frame), clip_(new NSClipView(NSMakeRect(0, 0, frame.size.width, frame.size.height))) {
  addSubview(clip_);
  clip_->release();  // held as the subview
}

NSScrollView::~NSScrollView() {
  // The frame handler captures this, and others may still hold the scroller, so both links are cut
  // before the scroll view goes.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (verticalScroller_) {
    verticalScroller_->setTarget(nullptr);
    verticalScroller_->release();
  }
}

NSView *NSScrollView::documentView() const { return clip_->documentView(); }

void NSScrollView::setDocumentView(NSView *view) {
  clip_->setDocumentView(view);
  observeDocument();
  reflectScrolledClipView(clip_);
}

NSRect NSScrollView::documentVisibleRect() const { return clip_->documentVisibleRect(); }
NSSize NSScrollView::contentSize() const { return clip_->bounds().size; }

void NSScrollView::setVerticalScroller(NSScroller *scroller) {
  if (scroller == verticalScroller_) return;
  if (verticalScroller_) {
    verticalScroller_->setTarget(nullptr);
    verticalScroller_->removeFromSuperview();
    verticalScroller_->release();
  }
  verticalScroller_ = scroller;
  if (scroller) {
    scroller->retain();
    scroller->setTarget(this);
    scroller->setAction(SEL(&NSScrollView::scrollerChanged, "scrollerChanged:"));
    addSubview(scroller);
  }
  observeDocument();
  tile();
}

void NSScrollView::observeDocument() {
  NSView *document = documentView();
  if (!verticalScroller_ || document == observedDocument_) return;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // The old registration is found by the old document, so this comes before observedDocument_ is
  // overwritten.
  if (observedDocument_) center->removeObserverNameObject(this, NSViewFrameDidChangeNotification, observedDocument_);
  observedDocument_ = document;
  if (!document) return;
  document->setPostsFrameChangedNotifications(true);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { reflectScrolledClipView(clip_); }, NSViewFrameDidChangeNotification, document);
}

void NSScrollView::setScrollerInsets(NSEdgeInsets insets) {
  scrollerInsets_ = insets;
  tile();
}

void NSScrollView::tile() {
  const NSRect frame = this->frame();
  clip_->setFrame(NSMakeRect(0, 0, frame.size.width, frame.size.height));
  if (verticalScroller_) {
    const CGFloat width = NSScroller::scrollerWidthForControlSize(verticalScroller_->controlSize());
    const NSEdgeInsets &inset = scrollerInsets_;
    // In a view 300 wide, a regular scroller (15) with a right inset of 2 starts at 283. The
    // limits keep the position and height from going negative in a very small view.
    verticalScroller_->setFrame(NSMakeRect(std::max<CGFloat>(0, frame.size.width - inset.right - width), inset.bottom,
                                           std::min(width, frame.size.width),
                                           std::max<CGFloat>(0, frame.size.height - inset.top - inset.bottom)));
  }
  reflectScrolledClipView(clip_);
}

void NSScrollView::reflectScrolledClipView(NSClipView *) {
  if (!verticalScroller_) return;
  const NSRect document = clip_->documentRect();
  const NSRect visible = clip_->bounds();
  const CGFloat overflow = document.size.height - visible.size.height;
  // Past this test the overflow and the document's height are above zero, so both divisions below
  // are defined.
  const bool scrolls = vertical_ && overflow > 0.5;
  verticalScroller_->setHidden(!scrolls);
  if (!scrolls) return;
  verticalScroller_->setKnobProportion(visible.size.height / document.size.height);
  // The value runs from the top of the document to its bottom.
  const CGFloat fromTop = clip_->isFlipped() ? visible.origin.y - document.origin.y
                                             : NSMaxY(document) - NSMaxY(visible);
  // With a document 1000 high at 0 and 400 shown, the overflow is 600. A flipped origin of 150, or
  // an unflipped one of 450, is 150 from the top and gives 0.25.
  verticalScroller_->setDoubleValue(fromTop / overflow);
}

void NSScrollView::scrollerChanged(NSObject *) {
  if (!verticalScroller_) return;
  const NSRect document = clip_->documentRect();
  const NSRect visible = clip_->bounds();
  const CGFloat overflow = std::max<CGFloat>(0, document.size.height - visible.size.height);
  const CGFloat fromTop = overflow * verticalScroller_->doubleValue();
  NSPoint origin = visible.origin;
  // The inverse of reflectScrolledClipView: a value of 0.25 over an overflow of 600 gives 150 from
  // the top, which is y 150 when flipped and 1000 - 150 - 400 = 450 when not.
  origin.y = clip_->isFlipped() ? document.origin.y + fromTop : NSMaxY(document) - fromTop - visible.size.height;
  clip_->scrollToPoint(origin);
}

void NSScrollView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  tile();
  // A taller clip view lowers the largest allowed origin, so the old position is clamped again.
  clip_->scrollToPoint(clip_->bounds().origin);
}

void NSScrollView::scrollWheel(NSEvent *event) {
  // Precise deltas are points; a wheel notch moves as many lines as the
  // desktop's setting says (three by default), as the desktop's other
  // programs scroll. Content follows the fingers: a positive y delta shows
  // what lies above.
  const CGFloat unit =
      event->hasPreciseScrollingDeltas() ? 1 : lineScroll_ * std::max(1, QApplication::wheelScrollLines());
  const CGFloat dx = horizontal_ ? event->scrollingDeltaX() * unit : 0;
  const CGFloat dy = vertical_ ? event->scrollingDeltaY() * unit : 0;
  NSPoint origin = clip_->bounds().origin;
  origin.x -= dx;
  // At 10 points a line and 3 lines a notch, a delta of 1 moves 30 points towards the top: y falls
  // when flipped and rises when not.
  origin.y += clip_->isFlipped() ? -dy : dy;
  clip_->scrollToPoint(origin);
  reflectScrolledClipView(clip_);
}
