// Views: a rectangle of a window with its own coordinate system (bounds),
// y up unless the view is flipped, drawing itself in drawRect: and holding
// subviews. Each view is backed by one Qt widget; views the program draws
// itself render through our CoreGraphics into a cached image that the widget
// shows, and only the rectangles marked as needing display are redrawn.
#pragma once

#include <AppKit/NSResponder.h>
#include <AppKit/NSGeometry.h>
#include <CoreGraphics/CGContext.h>

#include <memory>
#include <vector>

class NSArray;
class NSDictionary;
class NSScrollView;
class NSViewAnimator;
class CAAnimation;
class NSString;
class NSWindow;
class NSTrackingArea;
struct NSViewPrivate;

typedef NSUInteger NSAutoresizingMaskOptions;
enum : NSAutoresizingMaskOptions {
  NSViewNotSizable = 0,
  NSViewMinXMargin = 1,
  NSViewWidthSizable = 2,
  NSViewMaxXMargin = 4,
  NSViewMinYMargin = 8,
  NSViewHeightSizable = 16,
  NSViewMaxYMargin = 32,
};

// Posted with the view as object after its frame or bounds changed, when the
// view posts them (frames by default, bounds not).
extern NSString *const NSViewFrameDidChangeNotification;
extern NSString *const NSViewBoundsDidChangeNotification;

class NSView : public NSResponder {
public:
  // initWithFrame: (owned by the caller).
  explicit NSView(NSRect frame = NSZeroRect);

  // A new autoreleased view of the class (alloc, init).
  template <class T = NSView>
  static T *view() {
    return static_cast<T *>((new T())->autorelease());
  }

  // The drawing memory of views that go is kept, up to that many bytes in
  // all, for views of the same size to come: their first drawing then costs
  // no page faults (a popover shown again). 0, as at start, keeps none.
  static void setKeptDrawingMemory(size_t bytes);
  // Drawing memory for a view of that size to come (a window about to show),
  // mapped on a worker and kept as above: its first drawing then takes pages
  // already in memory. Nothing when that much is kept already or more than
  // may be kept.
  static void prepareDrawingMemory(NSSize size);

  // Geometry. The frame is in the superview's coordinates; the bounds are the
  // view's own (their size differs from the frame's only to scale).
  NSRect frame() const;
  virtual void setFrame(NSRect frame);
  void setFrameOrigin(NSPoint origin);
  void setFrameSize(NSSize size);
  NSRect bounds() const;
  void setBounds(NSRect bounds);
  void setBoundsOrigin(NSPoint origin);
  void setBoundsSize(NSSize size);
  virtual bool isFlipped() const { return false; }
  bool postsFrameChangedNotifications() const;
  void setPostsFrameChangedNotifications(bool flag);
  bool postsBoundsChangedNotifications() const;
  void setPostsBoundsChangedNotifications(bool flag);
  // The part of the bounds not clipped by the superviews.
  NSRect visibleRect() const;

  NSAutoresizingMaskOptions autoresizingMask() const;
  void setAutoresizingMask(NSAutoresizingMaskOptions mask);
  bool autoresizesSubviews() const;
  void setAutoresizesSubviews(bool flag);

  // Hierarchy. Subviews are retained; the last one is in front.
  NSView *superview() const;
  NSArray *subviews() const;  // autoreleased
  const std::vector<NSView *> &subviewList() const;
  void addSubview(NSView *view);
  void addSubviewPositionedRelativeTo(NSView *view, bool above, NSView *other);
  void removeFromSuperview();
  bool isDescendantOf(const NSView *view) const;
  NSWindow *window() const;
  virtual void viewWillMoveToWindow(NSWindow *window);
  virtual void viewDidMoveToWindow();
  virtual void viewDidMoveToSuperview();
  virtual void didAddSubview(NSView *subview) { (void)subview; }
  virtual void willRemoveSubview(NSView *subview) { (void)subview; }

  bool isHidden() const;
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  // The text shown while the pointer rests on the view; nil for none.
  NSString *toolTip() const;
  void setToolTip(const NSString *text);
  CGFloat alphaValue() const;
  void setAlphaValue(CGFloat alpha);
  NSInteger tag() const;
  void setTag(NSInteger tag);
  virtual bool isOpaque() const { return false; }
  bool wantsLayer() const;
  void setWantsLayer(bool flag);

  // Animated changes (NSViewAnimator.h): the proxy that animates what is set
  // through it, owned by the view; the animations to use per key ("frame",
  // "alphaValue"), a dictionary of CAAnimation by NSString (retained).
  NSViewAnimator *animator();
  NSDictionary *animations() const;
  void setAnimations(const NSDictionary *animations);
  // The animation set for the key; nullptr when there is none.
  CAAnimation *animationForKey(const char *key) const;

  // The deepest visible descendant (or the view itself) under the point,
  // given in the superview's coordinates; nullptr when outside.
  virtual NSView *hitTest(NSPoint point);
  // Whether a click that activates the window also reaches the view.
  virtual bool acceptsFirstMouse(NSEvent *event) {
    (void)event;
    return false;
  }
  // The nearest scroll view among the superviews.
  NSScrollView *enclosingScrollView() const;
  bool mouseInRect(NSPoint point, NSRect rect) const { return NSMouseInRect(point, rect, isFlipped()); }

  // Conversions. A nullptr view stands for the window's base coordinates
  // (y up from the bottom left of the window's content).
  NSPoint convertPointFromView(NSPoint point, const NSView *view) const;
  NSPoint convertPointToView(NSPoint point, const NSView *view) const;
  NSSize convertSizeFromView(NSSize size, const NSView *view) const;
  NSSize convertSizeToView(NSSize size, const NSView *view) const;
  NSRect convertRectFromView(NSRect rect, const NSView *view) const;
  NSRect convertRectToView(NSRect rect, const NSView *view) const;
  // Backing store pixels (the bounds times the window's backing scale, y up).
  NSRect convertRectToBacking(NSRect rect) const;

  // Drawing.
  virtual void drawRect(NSRect dirtyRect);
  bool needsDisplay() const;
  void setNeedsDisplay(bool flag);
  void setNeedsDisplayInRect(NSRect rect);
  // While drawRect runs: the rectangles being redrawn, in the view's
  // coordinates, and whether a rectangle meets any of them.
  void getRectsBeingDrawn(const NSRect **rects, NSInteger *count) const;
  bool needsToDrawRect(NSRect rect) const;
  // Draws what needs display now, in this view and its subviews.
  void displayIfNeeded();
  void display();
  void displayRect(NSRect rect);
  // Draws the rect of the view and its subviews into a context whose user
  // space is the view's coordinate space (callers set the transform); the
  // context becomes the current graphics context meanwhile.
  void displayRectIgnoringOpacityInCGContext(NSRect rect, CGContextRef context);
  // A new image of the rect of the view as drawn (with its subviews), at the
  // window's backing scale (1 outside a window); owned by the caller.
  CGImageRef copyImageOfRect(NSRect rect);

  // Tracking areas (retained while added).
  void addTrackingArea(NSTrackingArea *area);
  void removeTrackingArea(NSTrackingArea *area);
  NSArray *trackingAreas() const;
  const std::vector<NSTrackingArea *> &trackingAreaList() const;
  // Called when the visible rect changed; subclasses rebuild their areas.
  virtual void updateTrackingAreas() {}

  // The view's Qt widget, for the Platform layer's own controls (a QWidget *).
  void *platformWidget() const;

protected:
  ~NSView() override;
  // Controls replace the plain widget with their Qt widget (a QWidget *)
  // before the view is shown; the view owns it.
  void setPlatformWidget(void *widget);

private:
  std::unique_ptr<NSViewPrivate> d_;
  friend struct NSViewPrivate;
  friend struct NSWindowPrivate;
  friend class NSViewWidget;
  friend class NSWindow;
  friend class NSViewTestAccess;
};
