// Internal to the AppKit library: the Qt widgets behind views and windows,
// the one conversion between screen coordinates and Qt's, and the making of
// events from Qt's input. Not part of the layer's interface.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <QColor>
#include <QImage>
#include <QMargins>
#include <string>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QMouseEvent;
class QWheelEvent;
class QKeyEvent;
class QWindow;
class QWidget;

namespace appkit {

// Screen coordinates (y up from the bottom of the primary screen) and Qt's
// global coordinates (y down from the top of the virtual desktop).
QRectF QtRectFromScreenRect(NSRect rect);
NSRect ScreenRectFromQtRect(const QRectF &rect);
QPointF QtPointFromScreenPoint(NSPoint point);
NSPoint ScreenPointFromQtPoint(const QPointF &point);

// A message box's text and informative text, shown as they are: text that
// looks like HTML (a file's name, say) is never read as markup, which could
// name a file to load.
void SetPlainTexts(QMessageBox *box, const QString &text, const QString &informative);

// Escape answers a message box as its "Cancel" or "No" button does, or else
// as its default button: never with another of its actions (an alert whose
// second button shows the file elsewhere did that at a key meant to dismiss
// it).
void SetEscapeAnswer(QMessageBox *box);

// Whether a top-level widget is a window of the program that the user works
// in above a popover: an alert, a panel, a document window. Menus, tooltips,
// overlays (a dock, a positioning frame), unmanaged windows (popovers, title
// fields) and windows that never take the keyboard are not.
bool IsWorkingWindow(const QWidget *window);

// Makes sure Qt's application exists (the layer works inside tests that made
// one and inside programs that did not).
void EnsureQtApplication();

// Our events from Qt's. The location is in the window's base coordinates.
NSEvent *MouseEventFromQt(const QMouseEvent *event, NSWindow *window, NSPoint base);
NSEvent *WheelEventFromQt(const QWheelEvent *event, NSWindow *window, NSPoint base);
// nullptr for key events that carry no key we know and no text.
NSEvent *KeyEventFromQt(const QKeyEvent *event, NSWindow *window, NSPoint base);
// The flags-changed event for a press or release of a modifier key; nullptr
// for other keys.
NSEvent *FlagsChangedEventFromQt(const QKeyEvent *event, NSWindow *window, NSPoint base);
// Remembers the pointer, the held buttons and the modifiers for NSEvent's
// class methods.
void NoteInputState(const QPointF &globalPosition, unsigned buttons, unsigned qtModifiers);
// The pointer left the program's windows: where it is now is asked of the
// window system, not taken from the last event.
void NotePointerLeft();
// Where the pointer is now, in screen coordinates: asked of the X server on
// X11 (an event may not have told of the last move: the pointer can leave
// while the window's input shape shrinks under it), else from the last event.
NSPoint PointerLocationNow();

// An autoreleased array of the objects, in order.
template <class T>
NSArray *ArrayOf(const std::vector<T *> &objects) {
  NSMutableArray *array = NSMutableArray::arrayWithCapacity(objects.size());
  for (T *object : objects) array->addObject(object);
  return array;
}

// The file of a resource of the main bundle by its name, with or without an
// image extension; empty when there is none.
std::string BundleResourcePath(const std::string &name);

// Whether a compositing manager runs on the X screen; true off X11.
bool ScreenComposited(int screen = 0);
// An unmanaged key window keeps the keyboard from the program's other
// windows while it shows (X11; see NSWindowX11KeyHold.cpp). Idempotent.
void HoldKeyboardInUnmanagedKeyWindows();
// Gives the keyboard to an unmanaged window that shows, as of the server's
// time now: a focus the window manager handed on a moment ago (a window of
// ours went) does not win over it. Nothing off X11.
void TakeKeyboardNow(QWidget *unmanaged);
// The window of another program the user types into that has the keyboard
// as a popover shows (or, where a dock's item took it with a click, the
// topmost such window); 0 for none, for a window of ours, or off X11. As the popover closes, a
// keyboard left in it, nowhere or on a dock goes back to that window if it
// still shows.
uint32_t KeyboardHolderBeforePopover();
void ReturnKeyboardAfterPopover(uint32_t holder, QWidget *popover);
// Whether the window system gives the window the keys now.
bool HasKeyboard(QWindow *window);
// Whether the server shows the window while the toolkit has not yet read
// that it is on screen (the reports of its mapping are on their way); false
// once it has, for a window the server does not show (one minimized), and
// off X11.
bool MappedButUnreported(QWindow *window);
// Whether the keyboard is with another program's window now (X11: the
// server's input focus is a window, none of ours); true where that cannot be
// asked. No window at all (a focus passing between windows of ours, or
// nowhere) is no other program's.
bool KeyboardIsWithAnotherProgram();
// Whether the program is being told that it resigns (it stops being active
// after that: the user left it).
bool ApplicationResigning();
// Calls `moved` whenever the keyboard may have gone to another window, for
// as long as the handle is kept: X11 tells of a focus that comes from
// nowhere, and of the window manager's choice of an active window, on the
// root. nullptr where nothing can be watched.
std::shared_ptr<void> WatchKeyboardMoves(std::function<void()> moved);
// A dialog of the program (an alert, a file chooser) belongs to the window
// the user works in: the window manager keeps it above that window, also
// when that one stays above ordinary windows, and never above another
// program's windows. Call it before showing.
void StandAboveOwnWindows(QWidget *dialog);
// The frame the window manager puts around the window (title bar, borders),
// also before the window first shows (X11; see NSWindowX11Frame.cpp). None
// for windows that nothing frames.
QMargins DecorationMargins(QWidget *window);
// Sends the requests made of the window system so far (X11: Qt's connection
// holds a restacking until something else sends it).
void FlushWindowRequests();
// The program's managed windows come up above its unmanaged ones (popovers)
// and with their frames on the screen (X11; see NSWindowX11Stacking.cpp).
// Idempotent.
void StackManagedWindowsAboveUnmanagedOnes();

// The QImage layout that our bitmap contexts can draw into directly.
constexpr QImage::Format kCacheFormat = QImage::Format_ARGB32_Premultiplied;
uint32_t CacheBitmapInfo();
// A clear image of kCacheFormat; from kZeroedPagesFrom bytes on, its pages
// come from the kernel as they are first written (nothing is written to
// clear it). Null when the memory cannot be had.
constexpr size_t kZeroedPagesFrom = 64 * 1024;
QImage ZeroedImage(int width, int height, qsizetype stride);
// See NSView::setKeptDrawingMemory.
void KeepDrawingMemory(size_t bytes);
// See NSView::prepareDrawingMemory: that many bytes, kept.
void PrepareDrawingMemory(size_t bytes);

}  // namespace appkit

// A plain view's widget: shows the view's cached drawing and hands its input
// to the window.
class NSViewWidget : public QWidget {
public:
  explicit NSViewWidget(NSView *view);
  NSView *view() const { return view_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  NSView *view_;
};

struct NSViewPrivate {
  explicit NSViewPrivate(NSView *q);

  NSView *q;
  NSRect frame{};
  NSRect bounds{};
  NSView *superview = nullptr;         // not retained
  std::vector<NSView *> subviews;      // retained
  NSWindow *window = nullptr;          // not retained
  bool hidden = false;
  QString toolTip;
  CGFloat alpha = 1;
  NSInteger tag = -1;
  NSAutoresizingMaskOptions autoresizingMask = NSViewNotSizable;
  bool autoresizesSubviews = true;
  bool wantsLayer = false;
  bool postsFrameChanges = true;
  bool postsBoundsChanges = false;
  std::vector<NSRect> invalid;         // in the view's coordinates
  std::vector<NSRect> unseen;          // invalid but out of sight, the same
  const std::vector<NSRect> *drawing = nullptr;
  QImage cache;
  bool cacheCleared = false;           // made now, nothing drawn in it yet
  QRect cacheDrawn;                    // widget coordinates: holds all that was drawn
  // A view too big for one image (a document of a hundred thousand files)
  // keeps only a part around what shows: that part in widget coordinates,
  // empty while the cache holds the whole view.
  QRect cacheWindow;
  QWidget *widget = nullptr;           // owned
  bool plainWidget = true;
  std::vector<NSTrackingArea *> trackingAreas;  // retained
  NSInteger drawCount = 0;
  NSViewAnimator *animator = nullptr;  // owned
  NSDictionary *animations = nullptr;  // retained

  // Between the view's coordinates and its superview's (or, without one,
  // the window's base coordinates).
  NSPoint toSuperview(NSPoint p) const;
  NSPoint fromSuperview(NSPoint p) const;
  NSPoint toBase(NSPoint p) const;
  NSPoint fromBase(NSPoint p) const;
  bool superviewFlipped() const;
  // The view's coordinates and its widget's (points, y down from its top left).
  QPointF toWidget(NSPoint p) const;
  NSPoint fromWidget(const QPointF &p) const;
  QRectF widgetRect(NSRect r) const;

  void syncWidgetGeometry();
  void syncSubviewGeometry();
  void attachWidget();
  void setWindow(NSWindow *window);
  void resizeSubviews(NSSize oldSize);
  void resizeWithOldSuperviewSize(NSSize oldSize);
  CGFloat backingScale() const;
  // Draws the invalid rectangles into the cache.
  void renderInvalid();
  // Moves what is invalid out of sight to unseen, and what waits there and
  // now shows back to invalid.
  void deferUnseen();
  static constexpr size_t kMostUnseenRects = 32;
  // Views whose side measures more pixels than this keep a part of
  // themselves in the cache (CacheWindow): a drawing surface holds at most
  // 32767 pixels a side, and memory is better spent on what shows.
  static constexpr int kLargestCachedSide = 16384;
  QRect CacheWindow(CGFloat scale) const;
  void paint(QPaintEvent *event);
  static void drawHierarchy(NSView *view, NSRect rect, CGContextRef context);
};

class NSWindowWidget;
class X11Overlay;
class X11Crossings;

struct NSWindowPrivate {
  explicit NSWindowPrivate(NSWindow *q);

  NSWindow *q;
  NSWindowWidget *widget = nullptr;  // owned
  NSView *contentView = nullptr;     // retained
  NSRect frame{};
  NSWindowStyleMask style = 0;
  NSInteger number = 0;
  NSString *title = nullptr;         // owned
  NSColor *background = nullptr;     // retained
  bool opaque = true;
  bool hasShadow = true;
  CGFloat alpha = 1;
  NSWindowLevel level = NSNormalWindowLevel;
  bool ignoresMouse = false;
  bool acceptsMouseMoved = false;
  bool releasedWhenClosed = true;
  bool hidesOnDeactivate = false;
  NSUInteger collectionBehavior = 0;
  bool movableByBackground = false;
  NSRect unzoomedFrame{};  // the frame before zoom; empty when not zoomed
  bool visible = false;
  bool closing = false;
  NSWindowDelegate *delegate = nullptr;
  NSWindowController *windowController = nullptr;  // not retained
  NSResponder *firstResponder = nullptr;  // not retained
  NSWindow *parent = nullptr;
  std::vector<NSWindow *> children;       // not retained
  NSView *mouseDownView = nullptr;        // retained while a button is held
  bool movingFromQt = false;
  bool remapping = false;                 // Qt maps the window again for new flags
  bool isOverlay = false;
  std::vector<NSRect> inputShape;         // base coordinates
  X11Overlay *overlay = nullptr;          // a child of the widget, on X11
  std::vector<NSRect> crossingRects;      // base coordinates
  X11Crossings *crossings = nullptr;      // a child of the widget, on X11
  int flushDisabled = 0;                  // disableFlushWindow's nesting
  bool flushHeld = false;                 // a repaint waits for enableFlushWindow
  std::function<void()> placeWhenFramed;  // placeAgainWhenFramed's, until it runs
  // Takes what is to run once the window is framed (none: empty).
  static std::function<void()> takePlacementWhenFramed(NSWindow *window);

  void applyWindowFlags();
  // Only a window without a title stands outside the window manager, at the
  // menus' level (a popover, a title field).
  bool isUnmanaged() const { return level >= NSPopUpMenuWindowLevel && !(style & NSWindowStyleMaskTitled); }
  // An overlay that is part of a dock (the dock's window, a frame over a
  // dock's item), as against one that pops up beside something (a popover):
  // the window manager knows it as a dock, and nobody types into it.
  bool isDockKind() const { return isOverlay && level != NSPopUpMenuWindowLevel; }
  // Whether the window stands above other programs' ordinary windows now.
  bool keptAbove() const;
  // Tells the window manager of a shown window that it stands above the
  // others now, or no longer (X11).
  void keptAboveChanged();
  // The program became active or resigned: its windows above the normal
  // level stand above other programs' windows again, or step back.
  static void programActivityChanged();
  // Sticky and off task bars as the collection behaviour says (X11).
  void applyCollectionHints();
  // Hands a pressed pointer to the window manager for a move (8) or a
  // resize (0 top left, clockwise to 7 left), as _NET_WM_MOVERESIZE numbers
  // them; false where it cannot (no X11, no button held).
  // Hands the pressed pointer to the window manager; the move or resize
  // counts from `from` (root coordinates: where the button went down) when
  // given, else from where the pointer is now.
  bool startMoveResize(uint32_t direction, const QPoint *from = nullptr);
  void syncQtGeometry();
  void frameChangedByQt();
  NSPoint baseFromWidget(const QWidget *source, const QPointF &position) const;
  void handleMouse(QMouseEvent *event, QWidget *source);
  void handleWheel(QWheelEvent *event, QWidget *source);
  void handleKey(QKeyEvent *event);
  void pointerLeft();
  void updateTrackingAreas(NSEvent *event);
  void postNotification(NSString *name);
  void show(bool activate);
  QColor backgroundColor() const;
  void paintBackground(QWidget *widget);
  // Widget coordinates: all that the window's views drew since their
  // drawing buffers were made (what shows lies inside).
  QRectF drawnContent() const;
  // Brings an overlay's window-manager hints and shapes up to date.
  void overlayChanged();
  // Tells the window manager of a shown window which window it belongs to
  // (its parent) or that it stands alone.
  void transientParentChanged();
  // Whether the window system gives this window the keys.
  bool hasKeyboard() const;
  // Asks the window system for the keys.
  void requestKeyboard();
  // The window the keyboard goes back to when the window that has it
  // leaves the screen: the last key window of the program still shown.
  static NSWindow *keyboardReturn(const QWindow *leaving);
  // Asks the window system for the keyboard for that window, while the
  // window that has it still stands.
  static void returnKeyboard(const QWindow *leaving);
  // Whether a window made key now asks the window system for the keyboard
  // (NSWindow.cpp says when).
  static bool asksForKeyboard();
  // The program has the keyboard again: it is active (the toolkit may not
  // say so when the program was deactivated at a press in another program
  // while the toolkit still took one of its windows for focused).
  static void keyboardCameBack();
};

class NSWindowWidget : public QWidget {
public:
  explicit NSWindowWidget(NSWindowPrivate *window);
  NSWindow *nsWindow() const { return window_->q; }

protected:
  bool event(QEvent *event) override;
  // The window's background does not change with the focus: Qt's default
  // repaints the whole window each time it gains or loses it, and for a
  // window over a whole display that is a clear of every page of its buffer.
  void focusInEvent(QFocusEvent *) override {}
  void focusOutEvent(QFocusEvent *) override {}
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  NSWindowPrivate *window_;
};
