#include <AppKit/NSPopover.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSEventMonitor.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>
#include <LaunchServices/LSOpen.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "Private/AppKitQt.h"

NSString *const NSPopoverWillShowNotification = NSString::fromCF(CFSTR("NSPopoverWillShowNotification"));
NSString *const NSPopoverDidShowNotification = NSString::fromCF(CFSTR("NSPopoverDidShowNotification"));
NSString *const NSPopoverWillCloseNotification = NSString::fromCF(CFSTR("NSPopoverWillCloseNotification"));
NSString *const NSPopoverDidCloseNotification = NSString::fromCF(CFSTR("NSPopoverDidCloseNotification"));
NSString *const NSPopoverCloseReasonKey = NSString::fromCF(CFSTR("NSPopoverCloseReasonKey"));
NSString *const NSPopoverCloseReasonStandard = NSString::fromCF(CFSTR("NSPopoverCloseReasonStandard"));

namespace {

// Where a click came on the screen (events of other programs carry screen
// coordinates).
NSPoint ScreenLocation(NSEvent *event) {
  NSWindow *window = event->window();
  return window ? window->convertPointToScreen(event->locationInWindow()) : event->locationInWindow();
}

bool IsVerticalEdge(NSRectEdge edge) { return edge == NSMinYEdge || edge == NSMaxYEdge; }

// The first view, in the order of the view tree, that takes the keyboard:
// the field a popover's user types into first.
NSView *FirstKeyView(NSView *view) {
  if (!view || view->isHidden()) return nullptr;
  auto *text = dynamic_cast<NSTextField *>(view);
  if (view->acceptsFirstResponder() && (!text || text->isEditable())) return view;  // a label is passed over
  NSArray *subviews = view->subviews();
  for (NSUInteger i = 0; subviews && i < subviews->count(); ++i)
    if (NSView *found = FirstKeyView(static_cast<NSView *>(subviews->objectAtIndex(i)))) return found;
  return nullptr;
}

NSRectEdge OppositeEdge(NSRectEdge edge) {
  switch (edge) {
    case NSMinXEdge: return NSMaxXEdge;
    case NSMaxXEdge: return NSMinXEdge;
    case NSMinYEdge: return NSMaxYEdge;
    default: return NSMinYEdge;
  }
}

// The outline of a popover's frame of the size, with its arrow on the edge
// at the place along it, each point taken through `at` (into another view's
// coordinates).
constexpr CGFloat kCornerRadius = 8;

// The rounded panel of the frame, without the arrow, on the half point
// where its outline runs.
NSRect FramePanel(NSRect bounds, NSRectEdge edge) {
  const CGFloat a = NSPopover::kArrowLength;
  NSRect panel = bounds;
  switch (edge) {
    case NSMinXEdge: panel.origin.x += a, panel.size.width -= a; break;
    case NSMaxXEdge: panel.size.width -= a; break;
    case NSMinYEdge: panel.origin.y += a, panel.size.height -= a; break;
    default: panel.size.height -= a; break;
  }
  return NSInsetRect(panel, 0.5, 0.5);
}

template <typename Convert>
CGMutablePathRef FrameOutline(NSRect bounds, NSRectEdge edge, CGFloat arrowAt, Convert at) {
  const CGFloat a = NSPopover::kArrowLength, r = kCornerRadius, half = NSPopover::kArrowBase / 2;
  const NSRect panel = FramePanel(bounds, edge);
  const CGFloat x0 = NSMinX(panel), x1 = NSMaxX(panel), y0 = NSMinY(panel), y1 = NSMaxY(panel);
  CGMutablePathRef path = CGPathCreateMutable();
  auto move = [&](CGFloat x, CGFloat y) {
    const NSPoint p = at(NSMakePoint(x, y));
    CGPathMoveToPoint(path, nullptr, p.x, p.y);
  };
  auto line = [&](CGFloat x, CGFloat y) {
    const NSPoint p = at(NSMakePoint(x, y));
    CGPathAddLineToPoint(path, nullptr, p.x, p.y);
  };
  auto arc = [&](CGFloat x, CGFloat y, CGFloat tx, CGFloat ty) {
    const NSPoint p = at(NSMakePoint(x, y)), t = at(NSMakePoint(tx, ty));
    CGPathAddArcToPoint(path, nullptr, p.x, p.y, t.x, t.y, r);
  };
  // Around the panel counter-clockwise from the middle of the bottom edge,
  // with the arrow's three points where its edge comes.
  move((x0 + x1) / 2, y0);
  if (edge == NSMinYEdge) {
    line(arrowAt + half, y0);
    line(arrowAt, y0 - a);
    line(arrowAt - half, y0);
  }
  arc(x0, y0, x0, y1);
  if (edge == NSMinXEdge) {
    line(x0, arrowAt - half);
    line(x0 - a, arrowAt);
    line(x0, arrowAt + half);
  }
  arc(x0, y1, x1, y1);
  if (edge == NSMaxYEdge) {
    line(arrowAt - half, y1);
    line(arrowAt, y1 + a);
    line(arrowAt + half, y1);
  }
  arc(x1, y1, x1, y0);
  if (edge == NSMaxXEdge) {
    line(x1, arrowAt + half);
    line(x1 + a, arrowAt);
    line(x1, arrowAt - half);
  }
  arc(x1, y0, x0, y0);
  CGPathCloseSubpath(path);
  return path;
}

// The frame of the popover: a rounded panel with an arrow on one edge,
// light or dark.
class PopoverFrameView : public NSView {
public:
  explicit PopoverFrameView(NSRect frame) : NSView(frame) {}

  void drawRect(NSRect) override {
    CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
    // Opaque: text of the windows behind would show through the content.
    if (dark) {
      CGContextSetRGBFillColor(c, 0.17, 0.17, 0.18, 1);
      CGContextSetRGBStrokeColor(c, 0.45, 0.45, 0.45, 0.8);
    } else {
      CGContextSetRGBFillColor(c, 0.96, 0.96, 0.96, 1);
      CGContextSetRGBStrokeColor(c, 0.55, 0.55, 0.55, 0.8);
    }
    CGContextSetLineWidth(c, 1);
    // The panel's inside, clear of its rounded corners and its outline, is
    // a plain rectangle filled as one: rasterising the outline over a whole
    // screen-high popover costs many times more. The outline is drawn in
    // the band around it, a point into it, so that both meet without a seam.
    const NSRect panel = NSInsetRect(FramePanel(bounds(), edge), kCornerRadius + 1, kCornerRadius + 1);
    const CGFloat left = std::ceil(NSMinX(panel)), bottom = std::ceil(NSMinY(panel));
    const NSRect inside = NSMakeRect(left, bottom, std::floor(NSMaxX(panel)) - left, std::floor(NSMaxY(panel)) - bottom);
    if (inside.size.width <= 2 || inside.size.height <= 2) {
      drawOutline(c);
      return;
    }
    CGContextFillRect(c, inside);
    const NSRect b = bounds(), overlap = NSInsetRect(inside, 1, 1);
    const NSRect bands[] = {
        NSMakeRect(NSMinX(b), NSMinY(b), NSWidth(b), NSMinY(overlap) - NSMinY(b)),
        NSMakeRect(NSMinX(b), NSMaxY(overlap), NSWidth(b), NSMaxY(b) - NSMaxY(overlap)),
        NSMakeRect(NSMinX(b), NSMinY(overlap), NSMinX(overlap) - NSMinX(b), NSHeight(overlap)),
        NSMakeRect(NSMaxX(overlap), NSMinY(overlap), NSMaxX(b) - NSMaxX(overlap), NSHeight(overlap))};
    for (const NSRect &band : bands) {
      CGContextSaveGState(c);
      CGContextClipToRect(c, band);
      drawOutline(c);
      CGContextRestoreGState(c);
    }
  }

  void drawOutline(CGContextRef c) const {
    CGMutablePathRef outline = FrameOutline(bounds(), edge, arrowAt, [](NSPoint p) { return p; });
    CGContextBeginPath(c);
    CGContextAddPath(c, outline);
    CGPathRelease(outline);
    CGContextDrawPath(c, kCGPathFillStroke);
  }

  NSRectEdge edge = NSMinYEdge;  // the window's edge that carries the arrow
  CGFloat arrowAt = 0;           // the arrow's middle along that edge
  bool dark = false;
};

}  // namespace

// The popover's window: borderless, above every other window, and able to
// take the keyboard although it has no title bar.
struct NSPopover::Window : public NSWindow {
  explicit Window(NSPopover *popover)
      : NSWindow(NSMakeRect(0, 0, 10, 10), NSWindowStyleMaskBorderless), owner(popover) {
    setReleasedWhenClosed(false);
    setOpaque(false);
    setBackgroundColor(NSColor::clearColor());
    setHasShadow(false);
    setLevel(NSPopUpMenuWindowLevel);
    // Without a compositing manager only what the frame drew shows (no
    // black corners); clicks are taken over the whole window.
    setOverlay(true);
    frameView = new PopoverFrameView(NSMakeRect(0, 0, 10, 10));
    setContentView(frameView);
    frameView->release();
  }
  bool canBecomeKeyWindow() const override { return true; }

  NSPopover *owner;  // not retained
  PopoverFrameView *frameView;
};

NSPopover::NSPopover() = default;

NSPopover::~NSPopover() {
  removeMonitors();
  NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, NSApplicationDidChangeScreenParametersNotification,
                                                                   nullptr);
  if (fadeTimer_) {
    fadeTimer_->invalidate();
    fadeTimer_->release();
  }
  if (window_) {
    window_->orderOut(nullptr);
    window_->setContentView(nullptr);
    window_->release();
  }
  if (contentViewController_) contentViewController_->release();
}

void NSPopover::setContentViewController(NSViewController *controller) {
  if (controller == contentViewController_) return;
  NSViewController *old = contentViewController_;
  if (controller) controller->retain();
  contentViewController_ = controller;
  // Shown, the popover shows the new content at once in place of the old.
  if (shown_ && window_) {
    if (old && old->isViewLoaded() && old->view()->superview() == window_->frameView) old->view()->removeFromSuperview();
    if (controller && controller->view()->superview() != window_->frameView)
      window_->frameView->addSubview(controller->view());
    setContentSize(contentSize_);
  }
  if (old) old->release();
}

void NSPopover::setContentSize(NSSize size) {
  contentSize_ = size;
  if (shown_ && window_) {
    // Keeps the arrow on the same side, pointing at the same rectangle.
    const NSRect frame = window_->frame();
    NSRect target;
    switch (arrowEdge_) {
      case NSMinYEdge: target = NSMakeRect(frame.origin.x + window_->frameView->arrowAt, frame.origin.y, 0, 0); break;
      case NSMaxYEdge:
        target = NSMakeRect(frame.origin.x + window_->frameView->arrowAt, NSMaxY(frame), 0, 0);
        break;
      case NSMinXEdge: target = NSMakeRect(frame.origin.x, frame.origin.y + window_->frameView->arrowAt, 0, 0); break;
      default: target = NSMakeRect(NSMaxX(frame), frame.origin.y + window_->frameView->arrowAt, 0, 0); break;
    }
    place(target, OppositeEdge(arrowEdge_));
  }
}

void NSPopover::setAppearance(NSPopoverAppearance appearance) {
  appearance_ = appearance;
  if (!window_) return;
  window_->frameView->dark = appearance == NSPopoverAppearanceHUD;
  window_->frameView->setNeedsDisplay(true);
  // The controls inside follow through Qt's palette.
  auto *widget = static_cast<QWidget *>(window_->platformWidget());
  QPalette palette;
  if (appearance == NSPopoverAppearanceHUD) {
    palette.setColor(QPalette::Window, QColor(44, 44, 46));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(60, 60, 62));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  }
  widget->setPalette(palette);
}

void NSPopover::showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) {
  if (!view || !view->window()) return;
  // Shown already, the popover only moves to the new rectangle.
  positioningRect_ = rect;
  positioningView_ = view;
  NSRectEdge screenEdge = preferredEdge;
  if (view->isFlipped() && IsVerticalEdge(preferredEdge)) screenEdge = OppositeEdge(preferredEdge);
  NSRect screenRect = view->window()->convertRectToScreen(view->convertRectToView(rect, nullptr));

  const bool wasShown = shown_;
  if (!window_) window_ = new Window(this);
  // The content is in the frame view by will-show, so that a delegate can
  // add views of its own around it there.
  if (contentViewController_) {
    NSView *content = contentViewController_->view();
    if (content->superview() != window_->frameView) window_->frameView->addSubview(content);
    if (NSEqualSizes(contentSize_, NSZeroSize)) contentSize_ = content->frame().size;
  }
  if (!wasShown) {
    closing_ = false;
    shown_ = true;
    retain();  // kept alive while shown
    // A popover whose display goes points at nothing that shows: it closes.
    NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        this, [this](NSNotification *) { screensChanged(); }, NSApplicationDidChangeScreenParametersNotification,
        nullptr);
    // Laid out at its size by will-show, as the delegate expects.
    setAppearance(appearance_);
    place(screenRect, screenEdge);
    post(NSPopoverWillShowNotification, &NSPopoverDelegate::popoverWillShow, false);
    // Told it will show, an observer may have hung it at another rectangle.
    if (positioningView_ == view && !NSEqualRects(positioningRect_, rect))
      screenRect = view->window()->convertRectToScreen(view->convertRectToView(positioningRect_, nullptr));
  }
  setAppearance(appearance_);
  place(screenRect, screenEdge);
  if (wasShown) return;
  window_->setAlphaValue(animates_ ? 0 : 1);
  keyboardBefore_ = appkit::KeyboardHolderBeforePopover();
  // Typing goes to the content's first field at once, as in any window that
  // opens with one.
  if (contentViewController_ && window_->firstResponder() == window_)
    if (NSView *field = FirstKeyView(contentViewController_->view())) window_->makeFirstResponder(field);
  window_->makeKeyAndOrderFront(nullptr);
  if (behavior_ != NSPopoverBehaviorApplicationDefined) installMonitors();
  if (animates_) {
    startFade(true);
  } else {
    finishShow();
  }
}

NSSize NSPopover::maximumContentSizeRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) const {
  NSScreen *screen = NSScreen::mainScreen();
  NSRect target = rect;
  NSRectEdge edge = preferredEdge;
  if (view && view->window()) {
    if (view->isFlipped() && IsVerticalEdge(preferredEdge)) edge = OppositeEdge(preferredEdge);
    target = view->window()->convertRectToScreen(view->convertRectToView(rect, nullptr));
    if (NSScreen *at = NSScreen::screenAtPoint(NSMakePoint(NSMidX(target), NSMidY(target)))) screen = at;
  }
  if (!screen) return NSMakeSize(CGFLOAT_MAX, CGFLOAT_MAX);
  const NSRect visible = screen->visibleFrame();
  const CGFloat frame = 2 * kMargin;
  if (IsVerticalEdge(edge)) {
    const CGFloat room = std::max(NSMaxY(visible) - NSMaxY(target), NSMinY(target) - NSMinY(visible));
    return NSMakeSize(visible.size.width - frame, std::max<CGFloat>(0, room - frame - kArrowLength));
  }
  const CGFloat room = std::max(NSMaxX(visible) - NSMaxX(target), NSMinX(target) - NSMinX(visible));
  return NSMakeSize(std::max<CGFloat>(0, room - frame - kArrowLength), visible.size.height - frame);
}

// Puts the window on the edge of the screen rectangle, or on the other side
// when the screen has no room there, and moves it along that edge to stay on
// screen, the arrow still pointing at the rectangle's middle. A window that
// fits on neither side goes to the side with more room, reduced to it.
void NSPopover::place(NSRect target, NSRectEdge edge) {
  const CGFloat a = kArrowLength;
  NSSize size = NSMakeSize(contentSize_.width + 2 * kMargin, contentSize_.height + 2 * kMargin);
  if (IsVerticalEdge(edge)) size.height += a;
  else size.width += a;

  // On the display it points at; a display that goes closes it.
  const NSPoint middle = NSMakePoint(NSMidX(target), NSMidY(target));
  NSScreen *screen = NSScreen::screenAtPoint(middle);
  if (!screen) screen = NSScreen::mainScreen();
  const NSRect visible = screen ? screen->visibleFrame() : NSMakeRect(-1e6, -1e6, 2e6, 2e6);
  displayNumber_ = screen ? screen->displayNumber() : 0;

  // The room beside the rectangle on each side, and whether the popover fits there.
  auto room = [&](NSRectEdge e) {
    switch (e) {
      case NSMaxYEdge: return NSMaxY(visible) - NSMaxY(target);
      case NSMinYEdge: return NSMinY(target) - NSMinY(visible);
      case NSMaxXEdge: return NSMaxX(visible) - NSMaxX(target);
      default: return NSMinX(target) - NSMinX(visible);
    }
  };
  auto fits = [&](NSRectEdge e) { return room(e) >= (IsVerticalEdge(e) ? size.height : size.width); };
  const NSRectEdge other = OppositeEdge(edge);
  if (!fits(edge) && (fits(other) || room(other) > room(edge))) edge = other;
  // Too large for the room (a desktop's stored size from a larger display):
  // shown reduced to it, never off the screen, the content scrolled.
  const CGFloat least = 2 * kMargin + a + kArrowBase;
  if (IsVerticalEdge(edge)) {
    size.height = std::max(least, std::min(size.height, room(edge)));
    size.width = std::max(least, std::min(size.width, visible.size.width));
  } else {
    size.width = std::max(least, std::min(size.width, room(edge)));
    size.height = std::max(least, std::min(size.height, visible.size.height));
  }

  NSRect frame = NSMakeRect(0, 0, size.width, size.height);
  switch (edge) {
    case NSMaxYEdge: frame.origin.y = NSMaxY(target); break;
    case NSMinYEdge: frame.origin.y = NSMinY(target) - size.height; break;
    case NSMaxXEdge: frame.origin.x = NSMaxX(target); break;
    default: frame.origin.x = NSMinX(target) - size.width; break;
  }
  const CGFloat edgeRoom = kMargin + kArrowBase / 2 + 2;
  if (IsVerticalEdge(edge)) {
    frame.origin.x = middle.x - size.width / 2;
    frame.origin.x = std::max(NSMinX(visible), std::min(frame.origin.x, NSMaxX(visible) - size.width));
  } else {
    frame.origin.y = middle.y - size.height / 2;
    frame.origin.y = std::max(NSMinY(visible), std::min(frame.origin.y, NSMaxY(visible) - size.height));
  }
  arrowEdge_ = OppositeEdge(edge);
  PopoverFrameView *frameView = window_->frameView;
  frameView->edge = arrowEdge_;
  const CGFloat along = IsVerticalEdge(edge) ? middle.x - frame.origin.x : middle.y - frame.origin.y;
  const CGFloat length = IsVerticalEdge(edge) ? size.width : size.height;
  frameView->arrowAt = std::max(edgeRoom, std::min(along, length - edgeRoom));

  // Drawn as the window's own update in a later turn of the loop, as one
  // not on screen yet draws when it maps: the call that sizes it (a
  // listing come in) stays short.
  window_->setFrame(frame, false);
  window_->setInputShape({NSMakeRect(0, 0, size.width, size.height)});
  frameView->setFrame(NSMakeRect(0, 0, size.width, size.height));
  NSRect contentRect = NSInsetRect(frameView->bounds(), kMargin, kMargin);
  switch (arrowEdge_) {
    case NSMinYEdge: contentRect.origin.y += a, contentRect.size.height -= a; break;
    case NSMaxYEdge: contentRect.size.height -= a; break;
    case NSMinXEdge: contentRect.origin.x += a, contentRect.size.width -= a; break;
    default: contentRect.size.width -= a; break;
  }
  NSView *content = contentViewController_ && contentViewController_->isViewLoaded() ? contentViewController_->view() : nullptr;
  if (content) content->setFrame(contentRect);
  frameView->setNeedsDisplay(true);
  // A view of the frame other than the content may draw within the
  // outline (copyFramePath), which moved with the arrow.
  for (NSView *view : frameView->subviewList())
    if (view != content) view->setNeedsDisplay(true);
}

void NSPopover::screensChanged() {
  if (shown_ && !closing_ && displayNumber_ != 0 && !NSScreen::screenWithDisplayNumber(displayNumber_)) close();
}

void NSPopover::performClose(NSObject *) {
  if (!shown_ || closing_) return;
  if (delegate_) {
    const std::optional<bool> may = delegate_->popoverShouldClose(this);
    if (may && !*may) return;
  }
  close();
}

void NSPopover::close() {
  if (!shown_ || closing_) return;
  closing_ = true;
  removeMonitors();
  NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, NSApplicationDidChangeScreenParametersNotification,
                                                                   nullptr);
  post(NSPopoverWillCloseNotification, &NSPopoverDelegate::popoverWillClose, true);
  if (animates_ && window_->alphaValue() > 0) {
    startFade(false);
  } else {
    finishClose();
  }
}

void NSPopover::finishShow() {
  post(NSPopoverDidShowNotification, &NSPopoverDelegate::popoverDidShow, false);
}

void NSPopover::finishClose() {
  if (fadeTimer_) {
    fadeTimer_->invalidate();
    fadeTimer_->release();
    fadeTimer_ = nullptr;
  }
  // The keyboard goes back where it was before the popover took it, when
  // nobody else has taken it since.
  appkit::ReturnKeyboardAfterPopover(keyboardBefore_, static_cast<QWidget *>(window_->platformWidget()));
  keyboardBefore_ = 0;
  window_->orderOut(nullptr);
  // The content goes back to its controller; the next showing puts it in again.
  if (contentViewController_ && contentViewController_->isViewLoaded())
    contentViewController_->view()->removeFromSuperview();
  shown_ = false;
  closing_ = false;
  post(NSPopoverDidCloseNotification, &NSPopoverDelegate::popoverDidClose, true);
  autorelease();  // balances the show
}

void NSPopover::post(const NSString *name, void (NSPopoverDelegate::*call)(NSNotification *), bool closing) {
  NSDictionary *info = closing ? NSDictionary::dictionaryWithObjectForKey(NSPopoverCloseReasonStandard,
                                                                          NSPopoverCloseReasonKey)
                               : nullptr;
  NSNotification *notification = NSNotification::notificationWithNameObjectUserInfo(name, this, info);
  retain();
  if (delegate_) (delegate_->*call)(notification);
  NSNotificationCenter::defaultCenter()->postNotification(notification);
  release();
}

void NSPopover::startFade(bool in) {
  if (fadeTimer_) {
    fadeTimer_->invalidate();
    fadeTimer_->release();
  }
  fadingIn_ = in;
  // A fade that turns back starts from where the other one was.
  const double alpha = window_->alphaValue();
  const double done = in ? alpha : 1 - alpha;
  fadeStart_ = CFClockGetMonotonicTime() - done * kFadeDuration;
  fadeTimer_ = NSTimer::timerWithTimeIntervalRepeatsBlock(1.0 / 60, true, [this](NSTimer *) { stepFade(); });
  fadeTimer_->retain();
  NSRunLoop::mainRunLoop()->addTimerForMode(fadeTimer_, NSRunLoopCommonModes);
}

void NSPopover::stepFade() {
  const double t = std::min(1.0, (CFClockGetMonotonicTime() - fadeStart_) / kFadeDuration);
  window_->setAlphaValue(fadingIn_ ? t : 1 - t);
  if (t < 1) return;
  fadeTimer_->invalidate();
  fadeTimer_->release();
  fadeTimer_ = nullptr;
  if (fadingIn_) {
    finishShow();
  } else {
    finishClose();
  }
}

namespace {

// Calls back each time a window of the program that the user works in (an
// alert, a panel) leaves the screen.
class WorkingWindowsWatch : public QObject {
 public:
  explicit WorkingWindowsWatch(std::function<void()> left) : left_(std::move(left)) {
    qApp->installEventFilter(this);
  }
  ~WorkingWindowsWatch() override {
    if (qApp) qApp->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() == QEvent::Hide && object->isWidgetType() &&
        appkit::IsWorkingWindow(static_cast<QWidget *>(object)))
      left_();
    return false;
  }

 private:
  std::function<void()> left_;
};

bool WorkingWindowShows() {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible() && appkit::IsWorkingWindow(window)) return true;
  return false;
}

}  // namespace

void NSPopover::installMonitors() {
  shownAtServerTime_ = NSEvent::serverTimeNow();
  userLeft_ = false;
  const NSEventMask clicks = NSEventMaskFromType(NSEventTypeLeftMouseDown) |
                             NSEventMaskFromType(NSEventTypeRightMouseDown) |
                             NSEventMaskFromType(NSEventTypeOtherMouseDown);
  localMonitor_ = NSEventAddLocalMonitorForEventsMatchingMask(
      clicks | NSEventMaskFromType(NSEventTypeKeyDown), [this](NSEvent *event) -> NSEvent * {
        if (!shown_ || closing_) return event;
        const bool inside = event->window() == window_;
        if (event->type() == NSEventTypeKeyDown) {
          if (inside && event->keyCode() == kEscapeKeyCode) {
            performClose(nullptr);
            return nullptr;
          }
          return event;
        }
        if (inside) {
          // Stepped behind another program's window, it comes to the front
          // before the click makes it key: a popover takes the keyboard only
          // where the user sees it.
          if (steppedBack_) {
            steppedBack_ = false;
            window_->orderFront(nullptr);
          }
          userLeft_ = false;
          lastInsideClick_ = CFClockGetMonotonicTime();
          lastInsideServerTime_ = event->serverTime();
          lastInsidePoint_ = ScreenLocation(event);
        } else {
          outsideClick(event);
        }
        return event;
      });
  localMonitor_->retain();
  globalMonitor_ = NSEventAddGlobalMonitorForEventsMatchingMask(clicks, [this](NSEvent *event) {
    if (!shown_ || closing_ || behavior_ == NSPopoverBehaviorApplicationDefined ||
        secondClickOfInsideDoubleClick(event) || madeBeforeShown(event))
      return;
    // A press in another program: the user left this one. The popover goes
    // as it goes then, once the panels that hide as the program is left, and
    // the transient windows that close then (a title being edited), have
    // gone and do not hold it open.
    userLeft_ = true;
    if (NSApp->isActive())
      NSApp->deactivate();
    else
      applicationResignedActive();
  });
  globalMonitor_->retain();
  if (qobject_cast<QApplication *>(QCoreApplication::instance()))
    workingWindowsWatch_ = new WorkingWindowsWatch([this, alive = std::weak_ptr<int>(lifetime_)] {
      // Judged a turn later, once the window is off the list of those shown
      // and the window that closed it (an alert's caller) had its say.
      NSPerformAfterDelay(
          [this, alive] {
            if (!alive.expired()) workingWindowLeft();
          },
          0);
    });
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      this, [this](NSNotification *) { windowRequestedForUser(); },
      NSString::fromCF(kLSFileManagerWindowRequestedNotification), nullptr);
  if (behavior_ != NSPopoverBehaviorTransient) return;
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { applicationResignedActive(); }, NSApplicationDidResignActiveNotification,
      nullptr);
  center->addObserverHandlerNameObject(
      this, [this](NSNotification *) { applicationBecameActive(); }, NSApplicationDidBecomeActiveNotification,
      nullptr);
  observesActivation_ = true;
}

void NSPopover::removeMonitors() {
  NSNotificationCenter::defaultCenter()->removeObserverNameObject(
      this, NSString::fromCF(kLSFileManagerWindowRequestedNotification), nullptr);
  delete static_cast<WorkingWindowsWatch *>(workingWindowsWatch_);
  workingWindowsWatch_ = nullptr;
  for (NSObject **monitor : {&localMonitor_, &globalMonitor_}) {
    if (!*monitor) continue;
    NSEventRemoveMonitor(*monitor);
    (*monitor)->release();
    *monitor = nullptr;
  }
  if (observesActivation_) {
    NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
    center->removeObserverNameObject(this, NSApplicationDidResignActiveNotification, nullptr);
    center->removeObserverNameObject(this, NSApplicationDidBecomeActiveNotification, nullptr);
    observesActivation_ = false;
  }
  steppedBack_ = false;
  outOfSight_ = false;
}

// The user left the program (the keyboard went to another program's
// window, or a press came there): a transient popover shown above every
// window would stand over the window that takes the keys, and what the user
// typed there would seem meant for the popover. It closes as a click
// elsewhere closes it, a turn of the loop later, once the program's other
// transient windows (a popover shown from this one, a title field) have
// closed on the same news and do not hold it open. One that its delegate
// keeps open steps behind every other window until the program is active
// again. The wait does not keep the popover: one its owner lets go meanwhile
// goes as it would have (a later turn would end it where its owner's work is
// over).
void NSPopover::applicationResignedActive() {
  // An alert of the program's waits for its answer, in a loop that runs no
  // later turns: the popover steps back at once, and goes once the alert
  // has its answer.
  if (QApplication::activeModalWidget()) stepBack();
  NSPerformAfterDelay(
      [this, alive = std::weak_ptr<int>(lifetime_)] {
        if (alive.expired() || !shown_ || closing_ || !NSApp) return;
        // Active again, the user came back; but a press in another program
        // stays a press there though a late report of the keyboard (the
        // focus the popover took) made the program active since.
        if (NSApp->isActive() && !(userLeft_ && behavior_ == NSPopoverBehaviorTransient)) return;
        retain();
        performClose(nullptr);
        if (!NSApp->isActive()) stepBack();
        release();
      },
      0);
}

void NSPopover::applicationBecameActive() {
  if (!steppedBack_ || outOfSight_ || !shown_ || closing_) return;
  steppedBack_ = false;
  window_->orderFront(nullptr);
}

// Out of the way of the window the user went to: behind the other windows,
// where a click brings it back. While a modal window of the program (an
// alert, a chooser) waits, that window takes all input and a popover left
// in sight would look live but take nothing: it goes out of sight, and
// closes once that window has gone (workingWindowLeft).
void NSPopover::stepBack() {
  if (!shown_ || closing_ || outOfSight_) return;
  steppedBack_ = true;
  if (QApplication::activeModalWidget()) {
    outOfSight_ = true;
    window_->orderOut(nullptr);
  } else {
    window_->orderBack(nullptr);
  }
}

// A window of the program over the popover went (an alert answered, a panel
// closed): the window manager, which knows nothing of the popover, handed the
// keyboard to another program's window under it. Once no such window of the
// program is left, the popover takes the keyboard back if it still stands on
// top for the user; a popover the user left meanwhile (a press in another
// program, or stepped behind another program's windows) goes, as it would
// have gone then but for the window that held it.
void NSPopover::workingWindowLeft() {
  if (!shown_ || closing_ || behavior_ == NSPopoverBehaviorApplicationDefined || WorkingWindowShows()) return;
  if (steppedBack_ || userLeft_) {
    retain();
    performClose(nullptr);
    release();
    return;
  }
  window_->makeKeyAndOrderFront(nullptr);
  appkit::TakeKeyboardNow(static_cast<QWidget *>(window_->platformWidget()));
}

// The file manager brings up a window for the user (Reveal, a folder, the
// properties of a file): it comes in front, where the popover, above every
// window, would cover it and keep the keys meant for it. The popover goes;
// while a window of the program still works with it (an alert being
// answered, a panel), it steps behind the others and goes with the last of
// them.
void NSPopover::windowRequestedForUser() {
  if (!shown_ || closing_ || behavior_ == NSPopoverBehaviorApplicationDefined) return;
  userLeft_ = true;
  if (WorkingWindowShows()) {
    stepBack();
    return;
  }
  NSPerformAfterDelay(
      [this, alive = std::weak_ptr<int>(lifetime_)] {
        if (alive.expired() || !shown_ || closing_) return;
        retain();
        performClose(nullptr);
        release();
      },
      0);
}

// A click elsewhere: a transient popover asks whether it may close.
void NSPopover::outsideClick(NSEvent *event) {
  if (behavior_ == NSPopoverBehaviorApplicationDefined || secondClickOfInsideDoubleClick(event) ||
      madeBeforeShown(event))
    return;
  performClose(nullptr);
}

// A double click whose first click changed the popover (it went into a
// folder, and the popover shrank) lands its second click outside: that is
// no click elsewhere. The two clicks' server times tell how far apart the
// user made them: going into the folder may take longer than the interval
// on a loaded machine, so the time of handling would not. Events without
// those times (made in the program) are measured on the platform clock.
bool NSPopover::secondClickOfInsideDoubleClick(NSEvent *event) const {
  if (lastInsideClick_ < 0) return false;
  const double elapsed = lastInsideServerTime_ && event->serverTime()
                             ? uint32_t(event->serverTime() - lastInsideServerTime_) / 1000.0
                             : CFClockGetMonotonicTime() - lastInsideClick_;
  if (elapsed > NSEvent::doubleClickInterval()) return false;
  const NSPoint now = ScreenLocation(event);
  const CGFloat distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
  return std::abs(now.x - lastInsidePoint_.x) <= distance && std::abs(now.y - lastInsidePoint_.y) <= distance;
}

// A press the server had before the popover showed is no click away from
// it: on a busy machine the press in another program that asked for it (a
// click on a dock's item) may be read only once it shows.
bool NSPopover::madeBeforeShown(const NSEvent *event) const {
  return shownAtServerTime_ && event->serverTime() && int32_t(event->serverTime() - shownAtServerTime_) <= 0;
}

NSWindow *NSPopover::popoverWindow() const { return shown_ ? window_ : nullptr; }

CGPathRef NSPopover::copyFramePath(const NSView *view) const {
  if (!shown_ || !window_ || !view || view->window() != window_) return nullptr;
  const PopoverFrameView *frame = window_->frameView;
  return FrameOutline(frame->bounds(), frame->edge, frame->arrowAt,
                      [view, frame](NSPoint p) { return view->convertPointFromView(p, frame); });
}
