/*
 * Connects a sprite canvas to AppKit as the view that hosts it. AppKit's mouse, wheel, key and
 * drag callbacks are turned into CanvasMouseInput or CanvasDragInput records, or plain key values,
 * and handed to the TSpriteCanvasRouter base, which does the routing. The router calls back
 * through its virtual methods for what only the view knows: the enclosing scroll view, the window,
 * the mouse and the tracking areas. Focus, window and superview changes go straight to the canvas,
 * whose drawing runs inside drawRect. The canvas may be absent, so the methods here that call it
 * test for it first.
 */
#include "SCCanvasView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSScroller.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <memory>

#include "CocoaScreenUtilities.h"
#include "PascalStringUtilities.h"
#include "SCCanvas.h"

namespace {

// The drop types, in the order the view registers them.
NSArray *DropTypes() {
  NSMutableArray *types = NSMutableArray::arrayWithCapacity(7);
  types->addObject(NSPasteboardTypeString);
  types->addObject(NSPasteboardTypeFileURL);
  types->addObject(NSPasteboardTypeTIFF);
  types->addObject(NSPasteboardTypeHTML);
  types->addObject(NSPasteboardTypeURL);
  types->addObject(NSString::stringWithUTF8String("com.adobe.pdf"));
  // The sprite type has to be registered like the others, or drags of sprites would not reach the
  // drop methods below. inputFromDrag reads the same type back from the pasteboard.
  types->addObject(NSString::fromCF(SCGlobals::SpriteDragType()));
  return types;
}

// The most recently constructed view, not retained. It goes back to null when that view is
// destroyed, even if older views are still alive, so callers of sharedCanvasView must expect null.
TSpriteCanvasView *gSharedCanvasView = nullptr;

}  // namespace

// The view has no window yet, so the two key-window observers are registered for any window (null
// object) and windowKeyChanged sorts out the notifications meant for this one.
TSpriteCanvasView::TSpriteCanvasView(NSRect frame) : NSView(frame) {
  gSharedCanvasView = this;
  makeKeyCanvas();
  NSDragging::registerForDraggedTypes(this, this, DropTypes());
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->addObserverSelectorNameObject(this, &TSpriteCanvasView::windowKeyChanged,
                                        NSWindowDidBecomeKeyNotification, nullptr);
  center->addObserverSelectorNameObject(this, &TSpriteCanvasView::windowKeyChanged,
                                        NSWindowDidResignKeyNotification, nullptr);
}

TSpriteCanvasView::~TSpriteCanvasView() {
  // A view constructed later may have taken over the pointer; only the current holder may clear
  // it.
  if (gSharedCanvasView == this) gSharedCanvasView = nullptr;
  // One call drops the two key-window observers and the clip view observer added in
  // viewDidMoveToSuperview. Without it the center would go on calling a destroyed view.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  NSDragging::unregisterDraggedTypes(this);
  for (NSTrackingArea *area : trackingAreas_) {
    removeTrackingArea(area);
    area->release();
  }
}

TSpriteCanvasView *TSpriteCanvasView::sharedCanvasView() { return gSharedCanvasView; }

void TSpriteCanvasView::windowKeyChanged(NSNotification *notification) {
  // Notifications arrive for other windows too, and a view outside a window has none to match, so
  // the canvas hears only about its own window.
  if (canvas() && window() && notification->objectPointer() == window()) canvas()->HandleActivationChanged();
}

bool TSpriteCanvasView::becomeFirstResponder() {
  // Activation depends on the first responder as well as on the key window (see IsHostActivated),
  // so a focus change is reported to the canvas just as a key-window change is.
  if (canvas()) canvas()->HandleActivationChanged();
  return true;
}

bool TSpriteCanvasView::resignFirstResponder() {
  if (canvas()) canvas()->HandleActivationChanged();
  return true;
}

void TSpriteCanvasView::setFrame(NSRect frame) {
  // The base class stores the new frame first, so that the router finds the new size when it
  // reacts.
  NSView::setFrame(frame);
  viewFrameChanged();
}

void TSpriteCanvasView::viewDidMoveToWindow() {
  NSView::viewDidMoveToWindow();
  if (canvas()) canvas()->HandleSuperviewChanged();
}

void TSpriteCanvasView::viewDidMoveToSuperview() {
  NSView::viewDidMoveToSuperview();
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // By now superview() already answers with the new parent, so the old clip view is known only
  // through observedClip_. Leaving its observer in place would report scrolling of a view that no
  // longer contains this one.
  if (observedClip_) center->removeObserverNameObject(this, NSViewBoundsDidChangeNotification, observedClip_);
  observedClip_ = nullptr;
  // The direct superview is the one observed, which is the clip view when this view is the scroll
  // view's document view. Outside a scroll view nothing is observed and observedClip_ stays null.
  if (NSScrollView *scroll = enclosingScrollView(); scroll && superview()) {
    observedClip_ = superview();
    // The clip view must post its bounds changes, or clipBoundsChanged would not run when the user
    // moves a scroll bar.
    observedClip_->setPostsBoundsChangedNotifications(true);
    center->addObserverSelectorNameObject(this, &TSpriteCanvasView::clipBoundsChanged,
                                          NSViewBoundsDidChangeNotification, observedClip_);
  }
  if (canvas()) canvas()->HandleSuperviewChanged();
}

void TSpriteCanvasView::clipBoundsChanged(NSNotification *) { scrollViewBoundsChanged(); }

CGSize TSpriteCanvasView::ScrollViewSize() {
  NSScrollView *scroll = enclosingScrollView();
  return scroll ? scroll->frame().size : CGSizeZero;
}

// The scroller lies over the document's right edge (the clip view takes the
// whole width).
CGFloat TSpriteCanvasView::ScrollViewScrollerWidth() {
  NSScrollView *scroll = enclosingScrollView();
  NSScroller *scroller = scroll ? scroll->verticalScroller() : nullptr;
  if (!scroller || scroller->isHidden()) return 0;
  // The scroller's frame is in the scroll view's coordinates: with a scroll view 400 wide and a
  // scroller starting at x 385, the covered width is 15. The lower limit of 0 holds if the
  // scroller starts beyond the right edge.
  return std::max<CGFloat>(0, scroll->frame().size.width - NSMinX(scroller->frame()));
}

CGPoint TSpriteCanvasView::ScrollViewVisibleOrigin() {
  NSScrollView *scroll = enclosingScrollView();
  return scroll ? scroll->documentVisibleRect().origin : CGPointZero;
}

CGPoint TSpriteCanvasView::ScrollViewPointFromWindow(CGPoint windowPoint) {
  NSScrollView *scroll = enclosingScrollView();
  if (!scroll) return windowPoint;
  const NSPoint q = scroll->convertPointFromView(windowPoint, nullptr);
  // The router wants y measured down from the top. In an unflipped scroll view 300 high, a point
  // at y 295 becomes 5, which lies inside the 10-point top edge band for drag scrolling.
  return scroll->isFlipped() ? q : CGPointMake(q.x, scroll->frame().size.height - q.y);
}

void TSpriteCanvasView::ScrollClipViewTo(CGPoint point) {
  NSScrollView *scroll = enclosingScrollView();
  if (!scroll) return;
  scroll->contentView()->scrollToPoint(point);
  // Scrolling the clip view alone leaves the scrollers where they were; this brings their knobs in
  // line with the new origin.
  scroll->reflectScrolledClipView(scroll->contentView());
}

void TSpriteCanvasView::ProcessScrollEvent(const CanvasMouseInput &input) {
  // The original event is forwarded, so a record built without one scrolls nothing here.
  if (NSScrollView *scroll = enclosingScrollView(); scroll && input.event) scroll->scrollWheel(input.event);
}

// The router chooses the rects and comes back through InstallTrackingAreas to put them on the
// view.
void TSpriteCanvasView::updateTrackingAreas() { TSpriteCanvasRouter::updateTrackingAreas(); }

void TSpriteCanvasView::InstallTrackingAreas(const std::vector<CGRect> &rects) {
  // The list holds the reference gained by new for each area, so an area is taken off the view
  // first and then released. The destructor does the same.
  for (NSTrackingArea *area : trackingAreas_) {
    removeTrackingArea(area);
    area->release();
  }
  trackingAreas_.clear();
  for (const CGRect &rect : rects) {
    // NSTrackingActiveAlways delivers moves even while the window is not key. These areas ask for
    // moves only; exits come from the area added below.
    auto *area = new NSTrackingArea(rect, NSTrackingMouseMoved | NSTrackingActiveAlways, this, nullptr);
    addTrackingArea(area);
    trackingAreas_.push_back(area);
  }
  // The pointer leaving the view (or the part of its window that takes
  // input) leaves whatever sprite it hovered; moves alone never say so.
  auto *leaving = new NSTrackingArea(CGRectZero, NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways |
                                                     NSTrackingInVisibleRect, this, nullptr);
  // With NSTrackingInVisibleRect the zero rect is ignored and the area follows the visible part of
  // the view. It is installed even when rects is empty, and is kept in the same list so that the
  // next replacement removes it too.
  addTrackingArea(leaving);
  trackingAreas_.push_back(leaving);
}

// ---- Drawing --------------------------------------------------------------------------------------

void TSpriteCanvasView::drawRect(NSRect dirtyRect) {
  TSpriteCanvas *hosted = canvas();
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  if (!hosted || !current) return;
  const uint32_t start = uint32_t(CFClockGetMonotonicTime() * 1e6);
  hosted->DrawHostRect(dirtyRect, current->CGContext());
  hosted->SetDrawTime(int32_t(uint32_t(CFClockGetMonotonicTime() * 1e6) - start));
}

void TSpriteCanvasView::DisplayHostIfNeeded() {
  // The request goes to the window, so other views in it that need display are drawn as well.
  if (NSWindow *w = window()) w->displayIfNeeded();
}

void TSpriteCanvasView::AddHostSubview(NSView *view, const CGRect *frame) {
  addSubview(view);
  // A null frame leaves the subview's frame and hidden state as they are; a given frame also makes
  // the subview visible.
  if (frame) {
    view->setFrame(*frame);
    view->setHidden(false);
  }
}

// ---- Coordinates and the window ---------------------------------------------------------------

CGFloat TSpriteCanvasView::GetHostBackingScaleFactor() { return window() ? window()->backingScaleFactor() : 1.0; }

bool TSpriteCanvasView::IsHostActivated() {
  NSWindow *w = window();
  // Both conditions count: a key window whose focus sits in a subview, such as a text field,
  // leaves the host inactive.
  return w && w->isKeyWindow() && w->firstResponder() == this;
}

CGPoint TSpriteCanvasView::GetHostMouseLocationInWindow() {
  NSWindow *w = window();
  // Asks for the mouse position now, not the position of the last event handled, so it also works
  // outside event handling.
  return w ? w->mouseLocationOutsideOfEventStream() : CGPointZero;
}

CGPoint TSpriteCanvasView::ConvertHostScreenToBase(CGPoint point) {
  return window() ? window()->convertScreenToBase(point) : point;
}

CGFloat TSpriteCanvasView::GetHostScreenHeightExcludingMenuBar() {
  NSScreen *screen = window() && window()->screen() ? window()->screen() : NSScreen::mainScreen();
  // Takes the window's screen, or the main screen for a view without one. A screen 1080 high with
  // a 24-point menu bar gives 1056.
  return screen ? screen->frame().size.height - NSScreen::menuBarHeight() : 0;
}

CGFloat TSpriteCanvasView::GetHostScreenMaxY() {
  NSScreen *screen = window() && window()->screen() ? window()->screen() : NSScreen::mainScreen();
  // The top edge in global coordinates, not the height: a second screen with origin y 200 and
  // height 900 gives 1100.
  return screen ? NSMaxY(screen->frame()) : 0;
}

CGFloat TSpriteCanvasView::GetHostWindowMaxY() { return window() ? NSMaxY(window()->frame()) : 0; }

CGRect TSpriteCanvasView::ConvertHostRectToView(CGRect rect, NSView *view) { return convertRectToView(rect, view); }

CGPoint TSpriteCanvasView::ConvertDraggingLocation(NSDraggingInfo *info) {
  // The dragging location is in window coordinates, and converting from a null view means
  // converting from the window.
  return info ? convertPointFromView(info->draggingLocation(), nullptr) : CGPointZero;
}

CGPoint TSpriteCanvasView::CurrentMouseInView() { return convertPointFromView(GetHostMouseLocationInWindow(), nullptr); }

CGPoint TSpriteCanvasView::CurrentMouseOnScreen() { return NSEvent::mouseLocation(); }

CGPoint TSpriteCanvasView::canvasPointFromWindow(CGPoint windowPoint) {
  // Two steps: window to view here, then view to canvas in the router, which also applies the
  // canvas's point truncation option.
  return canvasPointFromView(convertPointFromView(windowPoint, nullptr));
}

// ---- Events -----------------------------------------------------------------------------------------

CanvasMouseInput TSpriteCanvasView::inputFromEvent(NSEvent *event) {
  CanvasMouseInput input;
  input.event = event;
  input.windowPoint = event->locationInWindow();
  input.viewPoint = convertPointFromView(input.windowPoint, nullptr);
  // This is the mouse at the time of the call, so it can be ahead of windowPoint when the event
  // waited in the queue.
  input.screenPoint = NSEvent::mouseLocation();
  input.modifierFlags = uint32_t(event->modifierFlags());
  const NSEventType type = event->type();
  const bool mouse = type == NSEventTypeLeftMouseDown || type == NSEventTypeLeftMouseUp ||
                     type == NSEventTypeRightMouseDown || type == NSEventTypeRightMouseUp ||
                     type == NSEventTypeLeftMouseDragged || type == NSEventTypeRightMouseDragged;
  // AppKit raises an exception when an event that is not a mouse button event is asked for its
  // click count. Moves, wheel and exit events therefore keep the record's defaults, click count 1
  // and button 0.
  if (mouse) {
    input.clickCount = uint32_t(event->clickCount());
    input.buttonNumber = uint16_t(event->buttonNumber());
  }
  // True for the press only; a right-button release or drag leaves it false.
  input.rightButton = type == NSEventTypeRightMouseDown;
  if (type == NSEventTypeScrollWheel) input.deltaY = event->deltaY();
  return input;
}

void TSpriteCanvasView::mouseDown(NSEvent *event) {
  CanvasMouseInput input = inputFromEvent(event);
  TSpriteCanvasRouter::mouseDown(input);
}

void TSpriteCanvasView::rightMouseDown(NSEvent *event) {
  makeKeyCanvas();
  TSpriteCanvasRouter::rightMouseDown(inputFromEvent(event));
}

void TSpriteCanvasView::mouseUp(NSEvent *event) { TSpriteCanvasRouter::mouseUp(inputFromEvent(event)); }

// A window that takes moved events hands each to the view under the pointer,
// and the view's own tracking areas hand it over again: one move is routed
// once.
void TSpriteCanvasView::mouseMoved(NSEvent *event) {
  // The timestamp is compared along with the pointer because a later event can be allocated at the
  // address of an earlier one and would otherwise be dropped as a repeat.
  if (event && event == lastMoved_ && event->timestamp() == lastMovedTime_) return;
  lastMoved_ = event;
  lastMovedTime_ = event ? event->timestamp() : 0;
  TSpriteCanvasRouter::mouseMoved(inputFromEvent(event));
}

void TSpriteCanvasView::mouseExited(NSEvent *event) { TSpriteCanvasRouter::mouseExited(inputFromEvent(event)); }

void TSpriteCanvasView::mouseDragged(NSEvent *event) { TSpriteCanvasRouter::mouseDragged(inputFromEvent(event)); }

void TSpriteCanvasView::scrollWheel(NSEvent *event) { TSpriteCanvasRouter::scrollWheel(inputFromEvent(event)); }

void TSpriteCanvasView::keyDown(NSEvent *event) {
  ShortString character;
  if (NSString *text = event->charactersIgnoringModifiers(); text && text->length() > 0) {
    // The first byte of the key's text.
    const char *bytes = text->UTF8String();
    // A key whose text is é has the UTF-8 bytes C3 A9, so character holds just C3. The event is
    // passed along too and still carries the full text.
    character = ShortString(std::string(bytes, 1));
  }
  TSpriteCanvasRouter::keyDown(uint32_t(event->modifierFlags()), event->keyCode(), character, event);
}

// Subviews away from the click give up the keyboard: the first responder
// inside one of them hands it back to the view.
bool TSpriteCanvasView::ResignSubviewFocus(const CanvasMouseInput &input) {
  bool asked = false;
  NSWindow *w = window();
  // Loops over a copy, since moving the focus can make views add or remove subviews during the
  // loop.
  for (NSView *subview : std::vector<NSView *>(subviewList())) {
    // hitTest expects a point in the coordinates of the subview's parent, which is this view, so
    // viewPoint fits without conversion. A hidden subview is not hit and counts as away from the
    // click.
    if (subview->hitTest(input.viewPoint)) continue;
    // Set for a subview away from the click whether or not it held the focus, so true does not
    // mean that the focus moved.
    asked = true;
    auto *focused = w ? dynamic_cast<NSView *>(w->firstResponder()) : nullptr;
    // isDescendantOf also accepts the subview itself. Focus elsewhere in the window, outside the
    // subview, is left alone.
    if (focused && focused->isDescendantOf(subview)) w->makeFirstResponder(this);
  }
  return asked;
}

void TSpriteCanvasView::SimulateHostMouseMoved() {
  NSWindow *w = window();
  if (!w || !NSApp) return;
  NSEvent *event = NSEvent::mouseEventWithType(NSEventTypeMouseMoved, w->mouseLocationOutsideOfEventStream(),
                                               NSEvent::modifierFlagsNow(), CFClockGetMonotonicTime(),
                                               w->windowNumber(), nullptr, 0, 0, 0);
  // Sending through the application makes the move take the normal path to the view under the
  // pointer, as a real one would.
  NSApp->sendEvent(event);
}

void TSpriteCanvasView::PopUpHostContextMenu(NSMenu *menu, std::function<void()> closed) {
  NSEvent *event = canvas() ? canvas()->GetCursor().event : nullptr;
  if (!menu || !event) {
    // The callback runs even when no menu can be shown, so a caller waiting for the menu to close
    // is not left hanging.
    closed();
    return;
  }
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // The block must remove its own observer, but that observer is known only once the registration
  // returns. The shared holder is captured empty and filled by the assignment.
  auto observer = std::make_shared<NSObject *>(nullptr);
  *observer = center->addObserverForNameObjectUsingBlock(
      NSMenuDidEndTrackingNotification, menu, [observer, closed = std::move(closed)](NSNotification *) {
        // Removing the observer here makes the callback run once per popup and lets go of the
        // block, which otherwise would stay registered along with the holder it captures.
        NSNotificationCenter::defaultCenter()->removeObserver(*observer);
        closed();
      });
  // This call tracks the menu until it closes, so the observer has to be registered beforehand or
  // the end of tracking would be missed.
  NSMenu::popUpContextMenu(menu, event, this);
}

NSEvent *TSpriteCanvasView::MakeDragScrollEvent(CGPoint windowPoint) {
  NSWindow *w = window();
  // The 0 after the point is the modifier flags, so keys held during drag scrolling do not show in
  // the event. The click count is 1, and a view without a window gives window number 0.
  return NSEvent::mouseEventWithType(NSEventTypeLeftMouseDragged, windowPoint, 0, CFClockGetMonotonicTime(),
                                     w ? w->windowNumber() : 0, NSGraphicsContext::currentContext(), 0, 1, 0);
}

// ---- Drop target -------------------------------------------------------------------------------------

CanvasDragInput TSpriteCanvasView::inputFromDrag(NSDraggingInfo *info) {
  CanvasDragInput input;
  input.info = info;
  input.viewPoint = ConvertDraggingLocation(info);
  // Only a drag that began in one of our own views can name one of our
  // sprites; anything else under "sDrg" is foreign bytes.
  NSPasteboard *board = info ? info->draggingPasteboard() : nullptr;
  // A drag from another application has no dragging source here, so spriteToken stays null and the
  // router treats it as a drag without a sprite.
  if (board && info->draggingSource() && board->isWrittenByThisProcess()) {
    if (NSData *data = board->dataForType(NSString::fromCF(SCGlobals::SpriteDragType()))) input.spriteToken = data->cf();
  }
  // Each drag callback builds its record anew, so the token is read from the pasteboard again each
  // time.
  return input;
}

NSDragOperation TSpriteCanvasView::draggingEntered(NSDraggingInfo *info) {
  return TSpriteCanvasRouter::draggingEntered(inputFromDrag(info));
}

NSDragOperation TSpriteCanvasView::draggingUpdated(NSDraggingInfo *info) {
  return TSpriteCanvasRouter::draggingUpdated(inputFromDrag(info));
}

void TSpriteCanvasView::draggingExited(NSDraggingInfo *info) { TSpriteCanvasRouter::draggingExited(inputFromDrag(info)); }

void TSpriteCanvasView::draggingEnded(NSDraggingInfo *info) { TSpriteCanvasRouter::draggingEnded(inputFromDrag(info)); }

bool TSpriteCanvasView::prepareForDragOperation(NSDraggingInfo *info) {
  return TSpriteCanvasRouter::prepareForDragOperation(inputFromDrag(info));
}

bool TSpriteCanvasView::performDragOperation(NSDraggingInfo *info) {
  return TSpriteCanvasRouter::performDragOperation(inputFromDrag(info));
}

// ---- Drag source -------------------------------------------------------------------------------------

NSDragOperation TSpriteCanvasView::draggingSourceOperationMaskForLocal(bool) { return NSDragOperationEvery; }

void TSpriteCanvasView::draggedImageBeganAt(NSPoint point) { TSpriteCanvasRouter::draggedImageBeganAt(point); }

void TSpriteCanvasView::draggedImageMovedTo(NSPoint point) { TSpriteCanvasRouter::draggedImageMovedTo(point); }

void TSpriteCanvasView::draggedImageEndedAt(NSPoint point, NSDragOperation operation) {
  TSpriteCanvasRouter::draggedImageEndedAt(point, operation);
}

void TSpriteCanvasView::DragHostImage(CGImageRef image, CGSize, CGPoint at, NSEvent *, CFDictionaryRef pasteboard,
                                      bool slideBack) {
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  // Without a dictionary the caller has written the drag pasteboard itself.
  if (!pasteboard) {
    // The pasteboard is left untouched here, because declaring types would wipe what the caller
    // has written.
    NSDragging::dragImage(this, image, at, board, this, slideBack);
    return;
  }
  NSMutableArray *types = NSMutableArray::arrayWithCapacity(4);
  const CFIndex count = pasteboard ? CFDictionaryGetCount(pasteboard) : 0;
  std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
  // Keys and values come back as parallel arrays, with the key at an index naming the type of the
  // value at the same index. The dictionary still owns them, so they are not released here.
  if (count) CFDictionaryGetKeysAndValues(pasteboard, keys.data(), values.data());
  for (CFIndex i = 0; i < count; ++i) types->addObject(NSString::fromCF(static_cast<CFStringRef>(keys[size_t(i)])));
  // Declaring clears the old contents and must come before the data is set, since data for an
  // undeclared type is not accepted.
  board->declareTypesOwner(types, this);
  for (CFIndex i = 0; i < count; ++i) {
    const void *value = values[size_t(i)];
    NSString *type = NSString::fromCF(static_cast<CFStringRef>(keys[size_t(i)]));
    // Only CFData and CFString values are written. A value of another kind leaves its type
    // declared on the pasteboard without data.
    if (CFGetTypeID(value) == CFDataGetTypeID())
      board->setDataForType(NSData::fromCF(static_cast<CFDataRef>(value)), type);
    else if (CFGetTypeID(value) == CFStringGetTypeID())
      board->setStringForType(NSString::fromCF(static_cast<CFStringRef>(value)), type);
  }
  // Passing this view as the source is what lets inputFromDrag recognize the drag as one of our
  // own when it reaches a canvas in this process.
  NSDragging::dragImage(this, image, at, board, this, slideBack);
}
