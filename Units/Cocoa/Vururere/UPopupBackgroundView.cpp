/*
 * Lays out and paints the body, arrow and shadow that surround a popup's content. The content size
 * normally determines the view's frame size through the two insets, and setFrameAndContentSize
 * goes the other way. The body, content and arrow rectangles are not stored: they are worked out
 * at each call from the bounds, the arrow edge and the target, so the popup must set those before
 * it asks for a rectangle or a redraw. drawRect offers the rectangles to the popup first, and
 * drawBackground then composes the body and arrow from the shared images.
 */
#include "UPopupBackgroundView.h"

#include <CoreGraphics/CGContext.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "HICommonThemes.h"
#include "UPopupWindow.h"

using namespace CGUtilities;

namespace {

// The body and the four arrows (indexed by arrow edge 1 to 4), loaded from
// the main bundle on first use and kept for the life of the program; loaded
// again while the body is missing (no bundle yet).
struct PopupImages {
  HITheme9PartImage frame;
  std::array<CGImageRef, 5> arrows{};
};

const PopupImages &Images() {
  static PopupImages images;
  // The body's top left part stands for the whole set: once it is there, nothing is loaded again.
  if (images.frame.topLeft) return images;
  HICommonThemes::HIThemeRelease9PartImage(images.frame);
  images.frame = HICommonThemes::HIThemeLoad9PartImage(FSUtilities::FSGetResourceFileWithPath("/Images/ContextualWindowFrame"));
  const char *names[] = {"left.png", "right.png", "up.png", "down.png"};
  for (int edge = 1; edge <= 4; ++edge) {
    // A repeated load replaces the arrows of the failed attempt, so those are released first. Slot
    // 0 stays null, because edge 0 means no arrow.
    if (images.arrows[edge]) CGImageRelease(images.arrows[edge]);
    images.arrows[edge] =
        CGImageLoadFromResource(ShortString(names[edge - 1]), ShortString("Images/ContextualWindowFrame/Arrows"));
  }
  return images;
}

}  // namespace

NSPopupBackgroundView::NSPopupBackgroundView(NSRect frame) : NSView(frame) {
  setWantsLayer(true);
  contentInset_ = NSMakeSize(-32, -32);
  drawsBackground_ = true;
}

// The frame constructor runs first, since setContentSize needs the content inset to work out the
// frame.
NSPopupBackgroundView::NSPopupBackgroundView(NSSize contentSize) : NSPopupBackgroundView(NSZeroRect) {
  setContentSize(contentSize);
}

NSPopupBackgroundView *NSPopupBackgroundView::backgroundViewForPopupWindow(NSPopupWindow *popup) {
  auto *view = new NSPopupBackgroundView(NSZeroSize);
  // The popup is not retained here; its destructor resets this pointer, because the view may
  // outlive it.
  view->setPopupWindow(popup);
  return static_cast<NSPopupBackgroundView *>(view->autorelease());
}

NSSize NSPopupBackgroundView::arrowSize() {
  // The image for edge 1 gives the size used for the arrows of all four edges.
  CGImageRef image = arrowImageForEdge(1);
  const NSSize size = image ? NSMakeSize(CGImageGetWidth(image), CGImageGetHeight(image)) : NSZeroSize;
  if (size.width == 0 || size.height == 0) return NSMakeSize(24, 24);
  return size;
}

CGImageRef NSPopupBackgroundView::arrowImageForEdge(int32_t edge) {
  if (edge < 1 || edge > 4) return nullptr;
  // The image still belongs to the shared set, so the caller must not release it.
  return Images().arrows[edge];
}

void NSPopupBackgroundView::setContentSize(NSSize size) {
  contentSize_ = size;
  setFrameSize(boundingSizeForContentSize(size));
}

void NSPopupBackgroundView::setFrameAndContentSize(NSRect frame) {
  setFrame(frame);
  contentSize_ = contentSizeForBoundingSize(frame.size);
}

NSSize NSPopupBackgroundView::boundingSizeForContentSize(NSSize size) const {
  // The inset is negative, so subtracting it enlarges: content of 200 by 100 gives 200 + 64 - 20 =
  // 244 by 144. contentSizeForBoundingSize is the exact inverse.
  return NSMakeSize(size.width - 2 * contentInset_.width - 2 * arrowInset(),
                    size.height - 2 * contentInset_.height - 2 * arrowInset());
}

NSSize NSPopupBackgroundView::contentSizeForBoundingSize(NSSize size) const {
  return NSMakeSize(size.width + 2 * contentInset_.width + 2 * arrowInset(),
                    size.height + 2 * contentInset_.height + 2 * arrowInset());
}

NSRect NSPopupBackgroundView::backgroundFrame() const {
  NSRect frame = bounds();
  if (arrowEdge_ != 3) frame.origin.y -= backgroundOffset();
  if (popupWindow_) popupWindow_->adjustBackgrondFrameBackgroundOffsetArrowEdge(frame, backgroundOffset(), arrowEdge_);
  return frame;
}

NSRect NSPopupBackgroundView::contentFrame() const {
  // With the default inset and no arrow, the body starts at (0, -10) and the content at (32, 22).
  NSRect frame = {backgroundFrame().origin, contentSize_};
  frame = NSOffsetRect(frame, -contentInset_.width, -contentInset_.height);
  if (popupWindow_) popupWindow_->adjustContentFrameArrowEdge(frame, arrowEdge_);
  return frame;
}

NSRect NSPopupBackgroundView::flippedContentFrame() const {
  NSRect frame = contentFrame();
  // In bounds 144 high, content from y 22 to 122 ends up at 144 - 122 = 22.
  frame.origin.y = NSMaxY(bounds()) - NSMaxY(frame);
  return frame;
}

NSRect NSPopupBackgroundView::arrowFrameForRectTargetEdge(NSRect body, NSRect target, int32_t edge) const {
  const NSRect local = NSViewUtilities::convertRectFromScreen(this, target);
  const NSSize s = arrowSize();
  NSRect arrow = NSZeroRect;
  if (edge == 1 || edge == 2) {
    body.origin.y += shadowSize();
    body.size.height -= 2 * shadowSize();
    const CGFloat x = edge == 1 ? NSMinX(body) : NSMaxX(body) - s.width;
    arrow = CGRectTruncate(NSMakeRect(x, NSMidY(local) - s.height / 2, s.width, s.height));
    // The body was already trimmed by 12 at both ends, so the arrow must stay 34 points from the
    // ends of the full body.
    if (NSMinY(arrow) < NSMinY(body) + cornerLimit() || NSMaxY(arrow) > NSMaxY(body) - cornerLimit()) return NSZeroRect;
  } else if (edge == 3 || edge == 4) {
    // Both edges are placed at the body's greatest y; the mirroring below is what puts the arrow
    // for edge 3 on the other side.
    arrow = CGRectTruncate(NSMakeRect(NSMidX(local) - s.width / 2, NSMaxY(body) - s.height, s.width, s.height));
    if (NSMinX(arrow) < NSMinX(body) + cornerLimit() || NSMaxX(arrow) > NSMaxX(body) - cornerLimit()) return NSZeroRect;
  } else {
    return NSZeroRect;
  }
  // The view draws flipped; an arrow on the bottom is measured so already.
  if (arrowEdge_ != 4) arrow.origin.y = NSMaxY(bounds()) - NSMaxY(arrow) + NSMinY(bounds());
  return arrow;
}

void NSPopupBackgroundView::drawRect(NSRect) {
  CGContextRef context = NSViewUtilities::flippedContext(this);
  if (!context) return;
  const NSRect body = backgroundFrame();
  const NSRect arrow = arrowEdge_ == 0 ? NSZeroRect : arrowFrameForRectTargetEdge(body, targetFrame_, arrowEdge_);
  const NSSize s = arrowSize();
  // With a 24 point arrow and an inset of 32 this is an inset of -8, so the popup gets the content
  // frame grown by 8 on each side.
  const NSRect content = NSInsetRect(contentFrame(), s.width - std::fabs(contentInset_.width),
                                     s.height - std::fabs(contentInset_.height));
  if (popupWindow_ && !popupWindow_->drawBackgroundContentFrameArrowRectArrowEdge(body, content, arrow, arrowEdge_)) {
    return;
  }
  CGContextSaveGState(context);
  drawBackground(context);
  CGContextRestoreGState(context);
}

void NSPopupBackgroundView::drawBackground(CGContextRef context) {
  if (!drawsBackground_) return;
  CGContextSaveGState(context);
  CGContextSetShadow(context, CGSizeMake(5, -5), 5);
  // The layer makes the body and arrow cast one common shadow, and it confines the clearing in
  // drawArrow to what was drawn inside it.
  CGContextBeginTransparencyLayer(context, nullptr);
  HICommonThemes::HIThemeDrawSquareButton(context, Images().frame, backgroundFrame());
  if (arrowEdge_ != 0) drawArrow(context);
  CGContextEndTransparencyLayer(context);
  CGContextRestoreGState(context);
}

void NSPopupBackgroundView::drawArrow(CGContextRef context) {
  const NSRect arrow = arrowFrameForRectTargetEdge(backgroundFrame(), targetFrame_, arrowEdge_);
  if (NSIsEmptyRect(arrow)) return;
  // Cleared first, so that the body's edge does not show under the arrow.
  CGContextClearRect(context, arrow);
  CGContextDrawFlippedImage(context, arrow, arrowImageForEdge(arrowEdge_));
}
