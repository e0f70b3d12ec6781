// Windows: a top-level Qt widget holding a content view. Frames are in screen
// coordinates (y up from the bottom of the primary screen); the window's base
// coordinates have their origin at the bottom left of the content. A window's
// frame and its content rect are the same rectangle here: title bars and
// borders belong to the window manager, outside the frame.
#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSResponder.h>
#include <CoreGraphics/CGImage.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NSArray;
class NSColor;
class NSControl;
class NSNotification;
class NSScreen;
class NSString;
class NSURL;
class NSView;
class NSWindow;
class NSWindowController;
struct NSWindowPrivate;

typedef NSUInteger NSWindowStyleMask;
enum : NSWindowStyleMask {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1 << 0,
  NSWindowStyleMaskClosable = 1 << 1,
  NSWindowStyleMaskMiniaturizable = 1 << 2,
  NSWindowStyleMaskResizable = 1 << 3,
  NSWindowStyleMaskUtilityWindow = 1 << 4,
  NSWindowStyleMaskNonactivatingPanel = 1 << 7,
  // A utility panel in the dark heads-up look: light text on a dark ground.
  NSWindowStyleMaskHUDWindow = 1 << 13,
};
constexpr NSWindowStyleMask NSBorderlessWindowMask = NSWindowStyleMaskBorderless;
constexpr NSWindowStyleMask NSTitledWindowMask = NSWindowStyleMaskTitled;
constexpr NSWindowStyleMask NSClosableWindowMask = NSWindowStyleMaskClosable;
constexpr NSWindowStyleMask NSResizableWindowMask = NSWindowStyleMaskResizable;

enum NSBackingStoreType : NSUInteger { NSBackingStoreRetained = 0, NSBackingStoreNonretained = 1, NSBackingStoreBuffered = 2 };

typedef NSInteger NSWindowLevel;
// kCGDesktopIconWindowLevel and its neighbours, as the original numbers them.
constexpr NSWindowLevel kCGDesktopWindowLevel = -2147483623;
constexpr NSWindowLevel kCGDesktopIconWindowLevel = -2147483603;
constexpr NSWindowLevel NSNormalWindowLevel = 0;
constexpr NSWindowLevel NSFloatingWindowLevel = 3;
constexpr NSWindowLevel NSTornOffMenuWindowLevel = 3;
constexpr NSWindowLevel NSModalPanelWindowLevel = 8;
constexpr NSWindowLevel NSDockWindowLevel = 20;
constexpr NSWindowLevel NSMainMenuWindowLevel = 24;
constexpr NSWindowLevel NSStatusWindowLevel = 25;
constexpr NSWindowLevel NSPopUpMenuWindowLevel = 101;
constexpr NSWindowLevel NSScreenSaverWindowLevel = 1000;

// Where the window shows among workspaces and task bars.
typedef NSUInteger NSWindowCollectionBehavior;
enum : NSWindowCollectionBehavior {
  NSWindowCollectionBehaviorDefault = 0,
  // On every workspace (sticky).
  NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
  // Off task bars and pagers.
  NSWindowCollectionBehaviorTransient = 1 << 3,
};

// The window's own drawn buttons, for windows without the window manager's
// frame.
enum NSWindowButton : NSUInteger { NSWindowCloseButton = 0, NSWindowMiniaturizeButton = 1, NSWindowZoomButton = 2 };

// The edges a system resize moves.
typedef NSUInteger NSWindowResizeEdges;
enum : NSWindowResizeEdges {
  NSWindowResizeEdgeLeft = 1 << 0,
  NSWindowResizeEdgeTop = 1 << 1,
  NSWindowResizeEdgeRight = 1 << 2,
  NSWindowResizeEdgeBottom = 1 << 3,
};

enum NSWindowOrderingMode : NSInteger { NSWindowBelow = -1, NSWindowOut = 0, NSWindowAbove = 1 };

extern NSString *const NSWindowDidBecomeKeyNotification;
extern NSString *const NSWindowDidResignKeyNotification;
extern NSString *const NSWindowDidBecomeMainNotification;
extern NSString *const NSWindowDidResignMainNotification;
extern NSString *const NSWindowWillCloseNotification;
extern NSString *const NSWindowDidMoveNotification;
extern NSString *const NSWindowDidResizeNotification;
extern NSString *const NSWindowDidChangeScreenNotification;
// Posted with the window as object around a sheet shown on it.
extern NSString *const NSWindowWillBeginSheetNotification;
extern NSString *const NSWindowDidEndSheetNotification;

// Optional methods: a result of std::nullopt means "not implemented".
class NSWindowDelegate {
public:
  virtual ~NSWindowDelegate() = default;
  virtual std::optional<bool> windowShouldClose(NSWindow *) { return std::nullopt; }
  virtual void windowWillClose(NSNotification *) {}
  virtual void windowDidBecomeKey(NSNotification *) {}
  virtual void windowDidResignKey(NSNotification *) {}
  virtual void windowDidBecomeMain(NSNotification *) {}
  virtual void windowDidResignMain(NSNotification *) {}
  virtual void windowDidMove(NSNotification *) {}
  virtual void windowDidResize(NSNotification *) {}
  virtual void windowDidChangeScreen(NSNotification *) {}
};

class NSWindow : public NSResponder {
public:
  // initWithContentRect:styleMask:backing:defer: (owned by the caller); the
  // rect is in screen coordinates.
  NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing = NSBackingStoreBuffered,
           bool defer = false);

  static NSWindow *windowWithNumber(NSInteger number);

  NSInteger windowNumber() const;
  NSWindowStyleMask styleMask() const;
  NSString *title() const;
  void setTitle(const NSString *title);
  // The file the window shows (retained), for title views; nullptr for none.
  NSURL *representedURL() const { return representedURL_; }
  void setRepresentedURL(NSURL *url);

  // Content.
  NSView *contentView() const;
  void setContentView(NSView *view);  // retained
  NSRect contentRectForFrameRect(NSRect frame) const { return frame; }
  NSRect frameRectForContentRect(NSRect content) const { return content; }

  // Geometry, in screen coordinates.
  NSRect frame() const;
  void setFrame(NSRect frame, bool display);
  void setFrameOrigin(NSPoint origin);
  void setFrameTopLeftPoint(NSPoint point);
  // The frame that the window manager puts around the window (its title bar
  // and borders), outside frame(): asked of the manager before the window
  // first shows. None where nothing frames the window.
  NSEdgeInsets decorationInsets() const;
  // Runs place once, when the window manager has put its frame around the
  // window after it next shows: for a placement that counted a frame the
  // manager had not told yet (it answers late on a busy machine). Replaces
  // an earlier one.
  void placeAgainWhenFramed(std::function<void()> place);
  void setContentSize(NSSize size);
  // Limits the user's resizes (and the window manager's); zero sizes and
  // the largest float mean none.
  NSSize minSize() const;
  void setMinSize(NSSize size);
  NSSize maxSize() const;
  void setMaxSize(NSSize size);
  // Centred on its screen, a little above the middle.
  void center();
  // The screen the window covers most of; of overlapping screens it covers
  // as much of, the one it fills most.
  NSScreen *screen() const;
  CGFloat backingScaleFactor() const;
  NSRect convertRectToScreen(NSRect rect) const;
  NSRect convertRectFromScreen(NSRect rect) const;
  NSPoint convertPointToScreen(NSPoint point) const;
  NSPoint convertPointFromScreen(NSPoint point) const;
  NSPoint convertBaseToScreen(NSPoint point) const { return convertPointToScreen(point); }
  NSPoint convertScreenToBase(NSPoint point) const { return convertPointFromScreen(point); }
  // The pointer in the window's base coordinates.
  NSPoint mouseLocationOutsideOfEventStream() const;

  // Appearance.
  bool isOpaque() const;
  void setOpaque(bool opaque);
  NSColor *backgroundColor() const;
  void setBackgroundColor(NSColor *color);  // retained
  bool hasShadow() const;
  void setHasShadow(bool flag);
  CGFloat alphaValue() const;
  void setAlphaValue(CGFloat alpha);
  NSWindowLevel level() const;
  void setLevel(NSWindowLevel level);
  bool ignoresMouseEvents() const;
  void setIgnoresMouseEvents(bool flag);
  bool acceptsMouseMovedEvents() const;
  void setAcceptsMouseMovedEvents(bool flag);
  bool isReleasedWhenClosed() const;
  void setReleasedWhenClosed(bool flag);
  bool hidesOnDeactivate() const;
  void setHidesOnDeactivate(bool flag);
  NSWindowCollectionBehavior collectionBehavior() const;
  // Set it before the window is first shown or while it shows.
  void setCollectionBehavior(NSWindowCollectionBehavior behavior);
  // Whether a drag on a view that does not take it moves the window.
  bool isMovableByWindowBackground() const;
  void setMovableByWindowBackground(bool flag);

  // A window without the window manager's frame moves and resizes itself:
  // from inside a mouse-down, the window manager takes over the drag. False
  // when it cannot (the window is not shown, or no button is held).
  bool startSystemMove();
  bool startSystemResize(NSWindowResizeEdges edges);
  void miniaturize(NSObject *sender);
  bool isMiniaturized() const;
  // Fills the screen's visible frame, or goes back to the frame it had.
  void zoom(NSObject *sender);
  bool isZoomed() const;
  // A new autoreleased button of the kind, drawn by the layer: it closes,
  // miniaturizes or zooms its window when clicked. The style mask chooses
  // its size (a utility window's buttons are smaller).
  static NSControl *standardWindowButton(NSWindowButton button, NSWindowStyleMask styleMask);

  // Ordering and visibility.
  bool isVisible() const;
  void makeKeyAndOrderFront(NSObject *sender);
  void orderFront(NSObject *sender);
  void orderFrontRegardless();
  void orderBack(NSObject *sender);
  void orderOut(NSObject *sender);
  void orderWindowRelativeTo(NSWindowOrderingMode place, NSInteger otherWindowNumber);

  // Key and main status.
  bool isKeyWindow() const;
  bool isMainWindow() const;
  virtual bool canBecomeKeyWindow() const;
  virtual bool canBecomeMainWindow() const;
  void makeKeyWindow();
  void makeMainWindow();
  virtual void becomeKeyWindow();
  virtual void resignKeyWindow();
  virtual void becomeMainWindow();
  virtual void resignMainWindow();

  // The first responder; the window itself when no view is.
  NSResponder *firstResponder() const;
  bool makeFirstResponder(NSResponder *responder);

  // Child windows move with their parent and stay above it.
  void addChildWindow(NSWindow *child, NSWindowOrderingMode place);
  void removeChildWindow(NSWindow *child);
  NSArray *childWindows() const;  // autoreleased
  NSWindow *parentWindow() const;

  // A mouse-down no view took: moves a window movable by its background.
  void mouseDown(NSEvent *event) override;
  // A key no view took: Command-W closes a window that shows a close button,
  // as the button does (performClose); a modal window answers only through
  // its own buttons.
  void keyDown(NSEvent *event) override;

  // Closing: performClose asks the delegate (windowShouldClose) first.
  void performClose(NSObject *sender);
  virtual void close();

  NSWindowDelegate *delegate() const;
  void setDelegate(NSWindowDelegate *delegate);  // not retained
  // The controller that manages the window, not retained.
  NSWindowController *windowController() const;
  void setWindowController(NSWindowController *controller);

  // Events: routes a mouse event to the view under it (drags and ups to the
  // view that took the down), key events to the first responder, and keeps
  // the tracking areas' entered and exited state.
  virtual void sendEvent(NSEvent *event);
  // The view that took the last mouse down while a button is held.
  NSView *mouseDownView() const;

  // Drawing.
  void display();
  void displayIfNeeded();
  void setViewsNeedDisplay(bool flag);
  // Holds the window's repaints (nested calls count) until as many
  // enableFlushWindow calls and a flushWindowIfNeeded: what changes in
  // between reaches the screen as one repaint, one flush to the server.
  // Exposure by the window system still repaints at once.
  void disableFlushWindow();
  void enableFlushWindow();
  bool isFlushWindowDisabled() const;
  // Repaints what waited, at the event loop's next turn, once flushing is enabled.
  void flushWindowIfNeeded();

  // Overlays: transparent windows over a display (the dock, its animation
  // layer, rubber bands, positioning frames). On X11 an overlay is a dock-type
  // window on every desktop, above normal windows, off task bars and pagers,
  // reserving no screen space. It takes clicks only inside its input shape,
  // and without a compositing manager it shows only where it drew (partial
  // opacity cannot show there; an alpha of 0 shows nothing). Set it before
  // the window is first shown; the window must not be opaque.
  bool isOverlay() const;
  void setOverlay(bool flag);
  // Where an overlay takes clicks, in base coordinates. Empty, the default,
  // lets every click through to the windows below, as does ignoring mouse
  // events.
  std::vector<NSRect> inputShape() const;
  void setInputShape(const std::vector<NSRect> &rects);
  // Rectangles (base coordinates) inside which the pointer's moves reach the
  // window only as crossings: one mouse-moved where the pointer enters or
  // leaves a rectangle, none while it moves inside one. For views whose
  // answer to a move cannot change inside such a rectangle (a dock item under
  // the pointer), each wasted move still costs a wake-up and an event's
  // dispatch. Clicks, the wheel and moves with a button held arrive as
  // always. Where the platform cannot (no X11), every move arrives. Empty,
  // the default: every move.
  std::vector<NSRect> crossingRects() const;
  void setCrossingRects(const std::vector<NSRect> &rects);

  // The window's X11 window id (0 before the window exists natively), for the
  // Platform layer's window-manager hints.
  uintptr_t platformWindowID() const;
  // The window's Qt widget (a QWidget *).
  void *platformWidget() const;

protected:
  ~NSWindow() override;

private:
  std::unique_ptr<NSWindowPrivate> d_;
  NSURL *representedURL_ = nullptr;
  friend struct NSWindowPrivate;
  friend struct NSViewPrivate;
  friend class NSApplication;
  friend class NSView;
  friend class NSViewWidget;
  friend class NSWindowWidget;
  friend class NSWindowTestAccess;
};
