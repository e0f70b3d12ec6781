/*
 * Places a popup window beside a target rectangle on the screen, keeps it inside the usable area
 * and ties its lifetime to being shown. popupInViewAtRectPreferredEdge stores the target and calls
 * reposition, which tries the preferred edge, falls back to other sides, and then hands the frame,
 * target and arrow edge to the background view. frameForEdge records the arrow edge as it goes, so
 * the last edge tried matters. The size setters raise adjustArrowInset_, and reposition lowers it
 * once the arrow's room has been added. Showing and hiding are announced through notifications.
 */
#include "UPopupWindow.h"

#include <AppKit/NSAppKitVersion.h>
#include <AppKit/NSScreen.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"

// The four show and hide notifications carry the popup's window as their object. The close-all one
// is posted with no object, and each popup observes it from its constructor on.
NSString *const NSPopupWindowWillShowNotification = NSSTR("NSPopupWindowWillShowNotification");
NSString *const NSPopupWindowDidShowNotification = NSSTR("NSPopupWindowDidShowNotification");
NSString *const NSPopupWindowWillHideNotification = NSSTR("NSPopupWindowWillHideNotification");
NSString *const NSPopupWindowDidHideNotification = NSSTR("NSPopupWindowDidHideNotification");
NSString *const NSPopupWindowCloseAllNotification = NSSTR("NSPopupWindowCloseAllNotification");

namespace {

// The popup constructed last, not retained. When it is destroyed this becomes null, even if an
// older popup still lives.
NSPopupWindow *GlobalSharedController = nullptr;

// The usable area of a screen: its visible frame less a margin all round.
NSRect UsableFrame(NSScreen *screen) {
  // A window that is on no screen falls back to the main screen; with no screen at all the area is
  // empty.
  if (!screen) screen = NSScreen::mainScreen();
  return screen ? NSInsetRect(screen->visibleFrame(), 8, 8) : NSZeroRect;
}

// The background view's frame less some height, but never less than a
// content of no height: a target too close to the screen's edge must not
// turn the content's size negative.
NSRect Shrunk(NSPopupBackgroundView *background, CGFloat by) {
  NSRect frame = background->frame();
  // With the default inset this is 44 points: a frame 144 high cut by 30 becomes 114, but cut by
  // 120 it stops at 44.
  const CGFloat least = background->boundingSizeForContentSize(NSZeroSize).height;
  frame.size.height = std::max(least, frame.size.height - by);
  return frame;
}

}  // namespace

NSPopupWindow::NSPopupWindow() {
  GlobalSharedController = this;
  adjustArrowInset_ = true;
  stickyPreferredEdge_ = true;
  loadBackgroundView();
  // The cast picks the member overload that takes a notification; the static closeAll() is the one
  // that posts it.
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
      this, static_cast<void (NSPopupWindow::*)(NSNotification *)>(&NSPopupWindow::closeAll),
      NSPopupWindowCloseAllNotification, nullptr);
  setFadeDuration(0.15);
  setReleasedWhenClosed(true);
}

NSPopupWindow::NSPopupWindow(NSView *contentView) : NSPopupWindow() {
  setContentViewWithSize(contentView, contentView ? contentView->frame().size : NSZeroSize);
}

// The controller is stored directly, because setContentViewController does nothing from 10.10 on.
NSPopupWindow::NSPopupWindow(NSViewController *controller) : NSPopupWindow(controller ? controller->view() : nullptr) {
  if (controller) controller->retain();
  contentViewController_ = controller;
}

NSPopupWindow::~NSPopupWindow() {
  // Drops the close-all observer and the one on the content view's frame together.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  // The background view may outlive the popup and asks it for adjustments whenever it lays out, so
  // its pointer back is cleared.
  if (NSPopupBackgroundView *background = backgroundView()) background->setPopupWindow(nullptr);
  if (contentView_) contentView_->release();
  if (targetView_) targetView_->release();
  // Autoreleased rather than released, so that a controller whose own code led to this destruction
  // lasts until that code has returned.
  if (contentViewController_) contentViewController_->autorelease();
  if (GlobalSharedController == this) GlobalSharedController = nullptr;
}

NSPopupWindow *NSPopupWindow::sharedController() { return GlobalSharedController; }

// Looks at the newest popup alone; an older one that is still visible does not count.
bool NSPopupWindow::isOpen() { return GlobalSharedController && GlobalSharedController->isVisible(); }

void NSPopupWindow::closeAll() {
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSPopupWindowCloseAllNotification, nullptr);
}

void NSPopupWindow::loadBackgroundView() {
  // Without a window the flag stays false, and setContentViewWithSize tries again later.
  if (!window()) return;
  window()->setContentView(NSPopupBackgroundView::backgroundViewForPopupWindow(this));
  didLoadBackgroundView_ = true;
}

NSPopupBackgroundView *NSPopupWindow::backgroundView() const {
  // Null when there is no window or when its content view has been replaced by another kind of
  // view, so callers must check.
  return window() ? dynamic_cast<NSPopupBackgroundView *>(window()->contentView()) : nullptr;
}

void NSPopupWindow::setContentViewWithSize(NSView *view, NSSize size) {
  if (!didLoadBackgroundView_) loadBackgroundView();
  // The new content size gives a frame without the arrow's room, so the next reposition has to add
  // it again.
  adjustArrowInset_ = true;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  if (contentView_) {
    // The observer is tied to the old view and must go before that view is released.
    center->removeObserverNameObject(this, NSViewFrameDidChangeNotification, contentView_);
    contentView_->removeFromSuperview();
    contentView_->release();
  }
  if (view) view->retain();
  contentView_ = view;
  NSPopupBackgroundView *background = backgroundView();
  if (background) {
    background->setContentSize(size);
    if (view) background->addSubview(view);
  }
  if (view) {
    center->addObserverSelectorNameObject(this, &NSPopupWindow::contentViewFrameChanged,
                                          NSViewFrameDidChangeNotification, view);
  }
  // Before the first popup call there is no target to place against; the size is just kept in the
  // background view.
  if (targetView_) reposition();
}

void NSPopupWindow::setContentViewControllerContentSize(NSViewController *controller, NSSize size) {
  if (NSAppKitVersionNumber() >= NSAppKitVersionNumber10_10) return;
  // The new controller is retained before the old one is let go, so setting the same one again
  // does not lose it.
  if (controller) controller->retain();
  if (contentViewController_) contentViewController_->autorelease();
  contentViewController_ = controller;
  setContentViewWithSize(controller ? controller->view() : nullptr, size);
}

void NSPopupWindow::setContentViewController(NSViewController *controller) {
  if (NSAppKitVersionNumber() >= NSAppKitVersionNumber10_10) return;
  setContentViewControllerContentSize(controller, controller ? controller->view()->frame().size : NSZeroSize);
}

void NSPopupWindow::setContentSize(NSSize size) {
  NSPopupBackgroundView *background = backgroundView();
  if (!background) {
    // Unlike setContentViewWithSize, this does not try to load the background view, so it needs
    // one to be there.
    throw std::logic_error("NSPopupWindow.setContentSize failed. NSPopupWindow content view did not yet load.");
  }
  adjustArrowInset_ = true;
  background->setContentSize(size);
  if (targetView_) reposition();
}

void NSPopupWindow::setContentInset(NSSize inset) {
  NSPopupBackgroundView *background = backgroundView();
  if (!background) throw std::logic_error("setContentInset failed. NSPopupWindow content view did not yet load.");
  background->setContentInset(inset);
  // Storing the same content size again recomputes the frame for the new inset: content 200 wide
  // with an inset of -20 gives 200 + 40 - 20 = 220.
  background->setContentSize(background->contentSize());
}

// Shows the popup at a rectangle, or moves it when it is already up for that view. Without a view
// the rectangle is taken as screen coordinates. Edge -2 picks the side with the most room.
void NSPopupWindow::popupInViewAtRectPreferredEdge(NSView *view, NSRect rect, int32_t edge) {
  setPreferredEdge(edge);
  const NSRect screenRect = view ? NSViewUtilities::convertRectToScreen(view, rect) : rect;
  if (edge == -2) setPreferredEdge(mostAvailableEdgeForRect(screenRect));
  // Takes the level of the target's window, so that the popup does not open beneath a floating
  // one.
  if (view && view->window() && window()) window()->setLevel(view->window()->level());
  if (!targetView_) {
    if (view) view->retain();
    targetView_ = view;
    // The target must be stored first, since reposition reads it, and the window is shown only
    // once it is in place.
    setTargetFrame(screenRect);
    reposition();
    showWindow(nullptr);
    // Kept alive while shown; released once closed.
    retain();
  } else if (view == targetView_ || !view) {
    setTargetFrame(screenRect);
    reposition();
  } else {
    diagnostics::Warning("attempted to change NSPopupWindow view.");
  }
}

bool NSPopupWindow::isTargetEmpty() const { return NSIsEmptyRect(targetFrame_); }

bool NSPopupWindow::isVisible() const { return window() && window()->isVisible(); }

NSRect NSPopupWindow::availableScreenFrame() const { return UsableFrame(window() ? window()->screen() : nullptr); }

NSRect NSPopupWindow::frameForEdge(int32_t edge) { return frameForEdgeAdjustEdge(edge, true); }

// Works out the window frame for one side of the target: 0 above, 1 left, 2 right, 3 below. These
// differ from the arrow edges, which name the side of the popup that faces the target: above gives
// arrow edge 4, left 2, right 1 and below 3. Any other edge gives an empty rectangle. With
// adjustEdge false arrowEdge_ is left alone, but edges 0 and 3 may still shrink the content.
NSRect NSPopupWindow::frameForEdgeAdjustEdge(int32_t edge, bool adjustEdge) {
  NSPopupBackgroundView *background = backgroundView();
  if (edge < 0 || edge > 3 || !background) return NSZeroRect;
  const NSRect t = targetFrame_;
  const CGFloat off = targetOffset();
  const CGFloat a = NSPopupBackgroundView::arrowInset();
  const NSRect available = availableScreenFrame();
  NSRect f = background->frame();
  const NSSize body = background->backgroundFrame().size;
  switch (edge) {
    case 0:
    case 3: {
      // Above or below, centred on the target.
      const auto place = [&] {
        // Read again at each call, because the cut below changes the background's size.
        const NSSize size = background->backgroundFrame().size;
        f.origin.y = edge == 0 ? NSMaxY(t) + off : NSMinY(t) - (off + size.height);
        f.origin.x = NSMidX(t) - size.width / 2;
      };
      place();
      const CGFloat e = edge == 0 ? NSMaxY(f) - NSMaxY(available) : NSMinY(available) - NSMinY(f);
      if (e > 0) {
        // Too little room on that side: the content gives up the overflow.
        background->setFrameAndContentSize(Shrunk(background, off + e));
        f = background->frame();
        place();
      }
      // Adds the arrow's room: 244 by 144 becomes 264 by 164. Above the target the frame also
      // moves up by 10, which keeps its lower edge at the offset from the target; below, it grows
      // 10 points towards the target.
      if (adjustArrowInset_) f = NSOffsetRect(NSInsetRect(f, -a, -a), 0, edge == 0 ? a : 0);
      if (adjustEdge) arrowEdge_ = edge == 0 ? 4 : 3;
      break;
    }
    case 1:
      f.origin.y = NSMidY(t) - body.height / 2;
      f.origin.x = NSMinX(t) - (off + body.width);
      // Growing by 10 and moving left by 10 keeps the right edge where it was; the case for the
      // right side keeps the left edge in the same way.
      if (adjustArrowInset_) f = NSOffsetRect(NSInsetRect(f, -a, -a), -a, 0);
      if (adjustEdge) arrowEdge_ = 2;
      break;
    case 2:
      f.origin.y = NSMidY(t) - body.height / 2;
      f.origin.x = NSMaxX(t) + off;
      if (adjustArrowInset_) f = NSOffsetRect(NSInsetRect(f, -a, -a), a, 0);
      if (adjustEdge) arrowEdge_ = 1;
      break;
  }
  return f;
}

int32_t NSPopupWindow::mostAvailableEdgeForRect(NSRect rect) const {
  const NSRect s = UsableFrame(NSScreen::mainScreen());
  NSRect mirrored = rect;
  // Turned over so that y counts down from the top of the usable area, which makes the first strip
  // the room above the target and the last the room below.
  mirrored.origin.y = NSMaxY(s) - (rect.origin.y + rect.size.height);
  const NSPoint m = NSMakePoint(NSMidX(mirrored), NSMidY(mirrored));
  // Indexed by edge. In a usable area of 1424 by 884 at (8, 8), a target centred at (100, 792)
  // gives 1424 * 92 above, 92 * 884 left, 1332 * 884 right and 1424 * 792 below; the right side is
  // largest, so the answer is 2.
  const NSRect areas[4] = {
      NSMakeRect(s.origin.x, s.origin.y, s.size.width, m.y - s.origin.y),
      NSMakeRect(s.origin.x, s.origin.y, m.x - s.origin.x, s.size.height),
      NSMakeRect(m.x, s.origin.y, NSMaxX(s) - m.x, s.size.height),
      NSMakeRect(s.origin.x, m.y, s.size.width, NSMaxY(s) - m.y),
  };
  int32_t best = 0;
  CGFloat most = 0;
  for (int32_t edge = 0; edge < 4; ++edge) {
    const CGFloat area = areas[edge].size.width * areas[edge].size.height;
    // Equal areas go to the lower edge number, and 0 is the answer when none has any room.
    if (area > most) {
      most = area;
      best = edge;
    }
  }
  return best;
}

// Moves the frame without resizing it. The order decides what happens to one that is too large:
// too wide, it ends flush left; too tall, it ends flush with the top and hangs out below, which
// reposition detects.
NSRect NSPopupWindow::constrainFrameScreenFrame(NSRect frame, NSRect screen) {
  if (NSMaxX(frame) > NSMaxX(screen)) frame.origin.x -= NSMaxX(frame) - NSMaxX(screen);
  if (NSMinX(frame) < NSMinX(screen)) frame.origin.x = NSMinX(screen);
  if (NSMinY(frame) < NSMinY(screen)) frame.origin.y = NSMinY(screen);
  if (NSMaxY(frame) > NSMaxY(screen)) frame.origin.y -= NSMaxY(frame) - NSMaxY(screen);
  return frame;
}

// Finds a place on the screen that does not cover the target. A frame that already fits is
// returned as it is; otherwise it is pushed inside, and if that covers the target the other sides
// are tried.
NSRect NSPopupWindow::availableFrameScreenFrame(NSRect frame, NSRect screen) {
  if (NSContainsRect(screen, frame)) return frame;
  NSRect c = constrainFrameScreenFrame(frame, screen);
  if (NSContainsRect(screen, c) && !NSIntersectsRect(c, targetFrame_)) return c;
  // The side opposite the preferred one first, then every side.
  int32_t q = preferredEdge_;
  for (;;) {
    const auto fits = [&](int32_t edge, auto inside) {
      // frameForEdge also sets arrowEdge_, so a frame returned from here matches the arrow edge of
      // the side just tried. A frame that had to be pushed back over the target is refused.
      c = constrainFrameScreenFrame(frameForEdge(edge), screen);
      return inside(c) && !NSIntersectsRect(c, targetFrame_);
    };
    if (q == 1 || q == -1) {
      if (fits(2, [&](NSRect r) { return NSMaxX(r) <= NSMaxX(screen); })) return c;
      if (q != -1) {
        q = -1;
        continue;
      }
    }
    if (q == 2 || q == -1) {
      if (fits(1, [&](NSRect r) { return NSMinX(r) >= NSMinX(screen); })) return c;
      if (q != -1) {
        q = -1;
        continue;
      }
    }
    if (q == 3 || q == -1) {
      if (fits(0, [&](NSRect r) { return NSMinY(r) >= NSMinY(screen); })) return c;
      if (q != -1) {
        q = -1;
        continue;
      }
    }
    if (q == 0 || q == -1) {
      if (fits(3, [&](NSRect r) { return NSMaxY(r) <= NSMaxY(screen); })) return c;
      if (q != -1) {
        q = -1;
        continue;
      }
    }
    // With -1 all four sides have been tried in the order 2, 1, 0, 3, and none would do.
    if (q == -1) break;
    // An edge that is no side at all tries every side.
    q = -1;
  }
  const NSRect least = frameWithLeastOverlap(screen);
  // Reset after the search, because frameWithLeastOverlap leaves behind the arrow edge of the last
  // side it measured.
  arrowEdge_ = 0;
  return least;
}

NSRect NSPopupWindow::frameWithLeastOverlap(NSRect screen) {
  CGFloat least = 2147483648.0;
  NSRect answer = NSZeroRect;
  // On equal distances the earlier side in this list wins.
  for (int32_t edge : {2, 1, 0, 3}) {
    const NSRect f = frameForEdge(edge);
    CGFloat d = 0;
    switch (edge) {
      case 2: d = NSMaxX(f) - NSMaxX(screen); break;
      case 1: d = std::fabs(NSMinX(f) - NSMinX(screen)); break;
      case 0: d = std::fabs(NSMinY(f) - NSMinY(screen)); break;
      case 3: d = NSMaxY(f) - NSMaxY(screen); break;
    }
    if (d < least) {
      least = d;
      answer = f;
    }
  }
  return answer;
}

bool NSPopupWindow::isEdgeAvailableScreenFrame(int32_t edge, NSRect screen) {
  // Passing false keeps the test from changing the arrow edge of a popup that is on screen.
  return NSContainsRect(screen, frameForEdgeAdjustEdge(edge, false));
}

NSArray *NSPopupWindow::availableEdgesInScreenFrame(NSRect screen) {
  NSMutableArray *edges = NSMutableArray::array();
  for (int32_t edge = 0; edge < 4; ++edge) {
    if (isEdgeAvailableScreenFrame(edge, screen)) edges->addObject(NSNumber::numberWithInt(edge));
  }
  return edges;
}

// Places the window, the background and the content for the current target and sizes. It must run
// after any change to them while the popup is up; without a window or background it does nothing.
void NSPopupWindow::reposition() {
  NSPopupBackgroundView *background = backgroundView();
  if (!background || !window()) return;
  repositioning_ = true;
  const NSRect s = UsableFrame(window()->screen());
  NSRect f = {NSZeroPoint, background->frame().size};
  // An empty target has no sides, so the frame starts at the origin and is just brought inside the
  // usable area.
  if (!isTargetEmpty()) f = frameForEdge(preferredEdge_);
  f = constrainFrameScreenFrame(availableFrameScreenFrame(f, s), s);
  // An arrow cannot point at a target that lies under the popup.
  if (NSIntersectsRect(f, targetFrame_)) arrowEdge_ = 0;
  const NSSize inset = background->contentInset();
  if (NSMinY(f) < NSMinY(s)) {
    // Taller than the screen: cut to it, the content with it.
    f.origin.y = NSMinY(s);
    f.size.height = s.size.height;
    f.size = shouldResize(f.size);
    // With a usable height of 884 and an inset of -32, the content is left with 884 - 64 = 820.
    background->setContentSize(NSMakeSize(background->contentSize().width, f.size.height + 2 * inset.height));
  }
  if (NSMinX(f) < NSMinX(s)) {
    f.origin.x = NSMinX(s);
    f.size.width = s.size.width;
    f.size = shouldResize(f.size);
    background->setContentSize(NSMakeSize(f.size.width + 2 * inset.width, background->contentSize().height));
  }
  background->setTargetFrame(targetFrame_);
  // The arrow edge must reach the background before flippedContentFrame is called below, because
  // the body and so the content shift with it.
  background->setArrowEdge(arrowEdge_);
  f = CGUtilities::CGRectTruncate(f);
  // Sets the frame alone and leaves the content size: content of 200 by 100 in a grown frame of
  // 264 by 164 has exactly the inset of 32 around it.
  background->setFrame(NSMakeRect(0, 0, f.size.width, f.size.height));
  if (contentView_) contentView_->setFrame(background->flippedContentFrame());
  background->setNeedsDisplay(true);
  window()->setFrame(f, true);
  // Translates the arrow edge back to the side that was used and prefers it from now on, so that a
  // popup which had to change sides does not jump back at the next reposition. Without an arrow
  // the preference stays.
  if (stickyPreferredEdge_) {
    switch (arrowEdge_) {
      case 1: preferredEdge_ = 2; break;
      case 2: preferredEdge_ = 1; break;
      case 3: preferredEdge_ = 3; break;
      case 4: preferredEdge_ = 0; break;
      default: break;
    }
  }
  repositioning_ = false;
  // The background's frame now includes the arrow's room; left set, the flag would make the next
  // call grow 264 to 284.
  adjustArrowInset_ = false;
}

void NSPopupWindow::closeAll(NSNotification *) {
  if (isVisible()) close();
}

void NSPopupWindow::closeAfterDelay(double seconds) {
  if (isClosing()) return;
  // Keeps the popup alive until the delayed block has run, which gives this hold back. The popup
  // may have closed in the meantime, so the block checks again before closing.
  retain();
  NSPerformAfterDelay(
      [this] {
        if (isVisible()) close();
        release();
      },
      seconds);
}

void NSPopupWindow::windowWillFadeIn() {
  NSContextualWindowController::windowWillFadeIn();
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSPopupWindowWillShowNotification, window());
}

void NSPopupWindow::windowDidFadeIn() {
  // The base call may close the popup and drop its last hold, while members are still used
  // afterwards.
  retain();
  NSContextualWindowController::windowDidFadeIn();
  // The base closes a popup that lost the keyboard while fading in.
  if (isVisible() && !isClosing()) {
    if (NSWindow *parent = targetView_ ? targetView_->window() : nullptr) {
      // As a child window the popup moves along with the target's window. A target inside the
      // popup itself is left out, since a window cannot be its own child.
      if (parent != window()) parent->addChildWindow(window(), NSWindowAbove);
    }
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSPopupWindowDidShowNotification, window());
  }
  release();
}

void NSPopupWindow::windowWillFadeOut() {
  NSContextualWindowController::windowWillFadeOut();
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSPopupWindowWillHideNotification, window());
}

void NSPopupWindow::windowDidFadeOut() {
  // Hiding may give up the last hold on the popup, yet its window is still needed for the
  // notification.
  retain();
  // A hidden popup no longer rides along with the target's window.
  if (NSWindow *parent = window() ? window()->parentWindow() : nullptr) parent->removeChildWindow(window());
  NSContextualWindowController::windowDidFadeOut();
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSPopupWindowDidHideNotification, window());
  release();
}

// A content view that changes its own frame does not resize the popup; setContentSize has to be
// called for that.
void NSPopupWindow::contentViewFrameChanged(NSNotification *) {}

// Sees the size after reposition has cut it to the screen, and what it returns becomes the frame
// size. Here it is accepted unchanged.
NSSize NSPopupWindow::shouldResize(NSSize size) { return size; }

// True lets the background view go on to draw its standard body; false means that the background
// has been dealt with.
bool NSPopupWindow::drawBackgroundContentFrameArrowRectArrowEdge(NSRect, NSRect, NSRect, int32_t) { return true; }

// The frame is passed by reference, so a change made here would carry into the content frame, the
// arrow and the placement beside the target.
void NSPopupWindow::adjustBackgrondFrameBackgroundOffsetArrowEdge(NSRect &, CGFloat, int32_t) {}

void NSPopupWindow::adjustContentFrameArrowEdge(NSRect &, int32_t) {}

namespace NSPopupViewControllerUtilities {

// True when the newest popup holds this controller's view, whether or not it is on screen yet. An
// older popup showing the view is not found.
bool isPopupOpen(NSViewController *controller) {
  NSPopupWindow *popup = NSPopupWindow::sharedController();
  return popup && controller && popup->contentView() && popup->contentView() == controller->view();
}

void setPopupWindowContentSize(NSViewController *controller, NSSize size) {
  if (isPopupOpen(controller)) NSPopupWindow::sharedController()->setContentSize(size);
}

// Fits the popup to the view's present size. The controller must not be null here, because its
// view is read before isPopupOpen checks it.
void repositionPopupWindow(NSViewController *controller) {
  setPopupWindowContentSize(controller, controller->view()->frame().size);
}

void closePopupWindow(NSViewController *controller) {
  if (isPopupOpen(controller)) NSPopupWindow::sharedController()->close();
}

}  // namespace NSPopupViewControllerUtilities
