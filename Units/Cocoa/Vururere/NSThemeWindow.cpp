/*
 * Builds a window out of nested views: the window's content view, a theme view that fills it and
 * calls back into the window's draw, and the caller's view as the theme view's last subview.
 * setContentView sorts a view into these layers by its type, and a change of border insets the
 * caller's view again. The top view and, by default, the buttons go beside the theme view, where
 * they don't disturb the last-subview lookup. One tracking area spans the buttons and is rebuilt
 * when the content view's frame changes.
 */
#include "NSThemeWindow.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindowButton.h>
#include <Foundation/NSNotification.h>

void NSThemeView::drawRect(NSRect dirtyRect) {
  NSView::drawRect(dirtyRect);
  auto *w = dynamic_cast<NSThemeWindow *>(window());
  // The full bounds are passed, not dirtyRect, so a subclass can lay out against the whole
  // surface.
  if (w && w->drawsBackground()) w->draw(bounds());
}

NSThemeWindow::NSThemeWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer)
    : NSTransparentWindow(contentRect, style, backing, defer) {
  setDrawsBackground(true);
  auto *theme = new NSThemeView(NSZeroRect);
  // Takes the theme branch of setContentView, whose addSubview keeps the view alive past the
  // release below.
  setContentView(theme);
  theme->release();
  if (NSView *content = contentView()) {
    content->setPostsFrameChangedNotifications(true);
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, &NSThemeWindow::contentViewFrameChanged, NSViewFrameDidChangeNotification, content);
  }
}

NSThemeWindow::NSThemeWindow(NSWindowStyleMask style) : NSThemeWindow(NSZeroRect, style, NSBackingStoreBuffered, false) {}

NSThemeWindow::~NSThemeWindow() {
  // The notification center does not keep its observers alive, so a frame change after this object
  // is gone would call into freed memory.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (topViewController_) topViewController_->release();
  if (bottomViewController_) bottomViewController_->release();
}

void NSThemeWindow::setContentView(NSView *view) {
  // Compares the exact class: a subclass of NSThemeView counts as the caller's content and goes to
  // the branch below.
  if (view && typeid(*view) == typeid(NSThemeView)) {
    // The drawn background: inside the window's real content view.
    themeView_ = view;
    if (!contentView()) {
      NSView *base = new NSView(NSZeroRect);
      NSWindow::setContentView(base);
      base->release();
      baseView_ = base;
    }
    view->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    view->setFrame(contentView()->bounds());
    contentView()->addSubview(view);
    return;
  }
  if (themeView_) {
    if (NSView *old = userContentView()) old->removeFromSuperview();
    // Null only takes the old view out; the theme view stays and goes on drawing.
    if (!view) return;
    view->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    view->setFrame(themeView_->bounds());
    themeView_->addSubview(view);
    return;
  }
  NSWindow::setContentView(view);
  baseView_ = view;
}

NSView *NSThemeWindow::userContentView() const {
  if (!themeView_) return nullptr;
  // Subviews run back to front, so adding another view to the theme view after the caller's makes
  // that one the answer here.
  const auto &subviews = themeView_->subviewList();
  return subviews.empty() ? nullptr : subviews.back();
}

void NSThemeWindow::setContentBorderThicknessForEdge(CGFloat thickness, int edge) {
  if (edge < 0 || edge > 3) return;
  contentBorder_[edge] = thickness;
  repositionContentView();
}

CGFloat NSThemeWindow::contentBorderThicknessForEdge(int edge) const {
  return edge >= 0 && edge <= 3 ? contentBorder_[edge] : 0;
}

void NSThemeWindow::repositionContentView() {
  NSView *user = userContentView();
  if (!user) return;
  // With bounds 400 by 300 at the origin and borders 10, 30, 10, 20, the view lands at (10, 30)
  // and is 380 by 250.
  const NSRect b = themeView_->bounds();
  // The theme view is flipped: the top border comes first.
  user->setFrame(NSMakeRect(b.origin.x + contentBorder_[0], b.origin.y + contentBorder_[1],
                            b.size.width - contentBorder_[0] - contentBorder_[2],
                            b.size.height - contentBorder_[1] - contentBorder_[3]));
}

void NSThemeWindow::setTopViewController(NSViewController *controller) {
  if (topViewController_) {
    topViewController_->view()->removeFromSuperview();
    topViewController_->release();
    topViewController_ = nullptr;
  }
  if (!controller) return;
  controller->retain();
  topViewController_ = controller;
  const NSRect f = frame();
  NSView *view = controller->view();
  // Here y counts up from the bottom, so a window 300 high with a top border of 30 puts the strip
  // at 270. The border is read at this moment and a later change does not move the view, so set
  // the thickness first.
  view->setFrame(NSMakeRect(0, f.size.height - contentBorder_[1], f.size.width, contentBorder_[1]));
  contentView()->addSubview(view);
}

void NSThemeWindow::draw(NSRect) {}

CGContextRef NSThemeWindow::context() const {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  return current ? current->CGContext() : nullptr;
}

void NSThemeWindow::addStandardButtons(NSView *view, NSPoint point, NSWindowStyleMask styleMask) {
  if (hasStandardButtons()) return;
  if (!view) view = contentView();
  closeButton_ = NSWindow::standardWindowButton(NSWindowCloseButton, styleMask);
  miniaturizeButton_ = NSWindow::standardWindowButton(NSWindowMiniaturizeButton, styleMask);
  zoomButton_ = NSWindow::standardWindowButton(NSWindowZoomButton, styleMask);
  closeButton_->setFrameOrigin(point);
  // Each button starts 6 past the one before: a close button at x 7 and 14 wide puts this one at
  // 27.
  miniaturizeButton_->setFrameOrigin(NSMakePoint(NSMaxX(closeButton_->frame()) + 6, point.y));
  zoomButton_->setFrameOrigin(NSMakePoint(NSMaxX(miniaturizeButton_->frame()) + 6, point.y));
  for (NSControl *button : {closeButton_, miniaturizeButton_, zoomButton_}) {
    // In an unflipped view the margin that stretches is the one below, so the buttons keep their
    // distance from the top edge on a resize.
    button->setAutoresizingMask(NSViewMinYMargin);
    view->addSubview(button);
  }
  updateTrackingAreas();
}

void NSThemeWindow::removeStandardButtons() {
  if (!hasStandardButtons()) return;
  if (standardButtonTrackingArea_) {
    // The area is reached through the close button's superview, so this must come before the
    // buttons leave it.
    if (NSView *holder = closeButton_->superview()) holder->removeTrackingArea(standardButtonTrackingArea_);
    standardButtonTrackingArea_ = nullptr;
  }
  for (NSControl **button : {&closeButton_, &miniaturizeButton_, &zoomButton_}) {
    (*button)->removeFromSuperview();
    *button = nullptr;
  }
}

void NSThemeWindow::updateTrackingAreas() {
  if (standardButtonTrackingArea_) {
    if (closeButton_ && closeButton_->superview()) closeButton_->superview()->removeTrackingArea(standardButtonTrackingArea_);
    standardButtonTrackingArea_ = nullptr;
  }
  if (!hasStandardButtons() || !closeButton_->superview()) return;
  const NSRect c = closeButton_->frame();
  const NSRect area = NSMakeRect(c.origin.x, c.origin.y, NSMaxX(zoomButton_->frame()) - NSMinX(c), c.size.height);
  auto *tracking =
      new NSTrackingArea(area, NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways, this, nullptr);
  closeButton_->superview()->addTrackingArea(tracking);
  tracking->release();
  // The superview's reference keeps the area alive; this pointer serves to find it again, for its
  // rectangle and for removal.
  standardButtonTrackingArea_ = tracking;
}

// The buttons can move with a resize while a tracking area keeps its rectangle, so the area is
// made anew.
void NSThemeWindow::contentViewFrameChanged(NSNotification *) { updateTrackingAreas(); }

void NSThemeWindow::highlightButtons(bool flag) {
  if (!hasStandardButtons()) return;
  for (NSControl *button : {closeButton_, miniaturizeButton_, zoomButton_}) {
    if (auto *drawn = dynamic_cast<NSWindowButtonControl *>(button)) drawn->highlight(flag);
  }
}

void NSThemeWindow::mouseEntered(NSEvent *event) {
  NSTransparentWindow::mouseEntered(event);
  if (!hasStandardButtons() || !standardButtonTrackingArea_) return;
  NSView *holder = closeButton_->superview();
  // A null view means window coordinates, the ones locationInWindow uses. The test keeps an entry
  // into some other tracking area from lighting the buttons.
  const NSRect inWindow = holder->convertRectToView(standardButtonTrackingArea_->rect(), nullptr);
  if (NSPointInRect(event->locationInWindow(), inWindow)) highlightButtons(true);
}

void NSThemeWindow::mouseExited(NSEvent *event) {
  NSTransparentWindow::mouseExited(event);
  highlightButtons(false);
}

void NSThemeWindow::becomeKeyWindow() {
  NSTransparentWindow::becomeKeyWindow();
  highlightButtons(false);
}

void NSThemeWindow::resignKeyWindow() {
  NSTransparentWindow::resignKeyWindow();
  highlightButtons(false);
}

void NSThemeWindow::setContentSize(NSSize size) {
  setFrame(NSMakeRect(frame().origin.x, frame().origin.y, size.width, size.height), true);
}
