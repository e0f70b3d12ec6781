// Events from synthetic Qt input: key codes, characters, modifiers, click
// counts, locations in window coordinates and their routing.

#include <AppKit/NSApplication.h>
#include <AppKit/NSKeyCodeTranslation.h>
#include <AppKit/NSTrackingArea.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <string>
#include <vector>

#include "AppKitTestSupport.h"

namespace {

// A copy of what one event said at the moment it was handled, so a test can look at it after the
// event is gone. Clicks stay 0 for events that are neither keys nor button or movement events, and
// the key code and both strings are filled for key events alone. RecordingView::note fills the
// fields by position, so their order here must match its list.
struct Seen {
  NSEventType type;
  NSPoint location;
  NSEventModifierFlags flags;
  NSInteger clicks;
  unsigned short keyCode;
  std::string characters;
  std::string ignoring;
  CGFloat deltaY;
  NSTimeInterval timestamp = 0;
  uint32_t serverTime = 0;
};

// Every handler below ends in note and none calls its base class, so an event that reaches this
// view goes no further up the responder chain. The tests therefore read routing from the list: an
// entry means the event arrived here, an empty list that it went elsewhere.
class RecordingView : public NSView {
 public:
  using NSView::NSView;
  // SetUp asserts that the window takes this view as first responder, which depends on this
  // answer.
  bool acceptsFirstResponder() override { return true; }
  void mouseDown(NSEvent *e) override { note(e); }
  void mouseUp(NSEvent *e) override { note(e); }
  void mouseDragged(NSEvent *e) override { note(e); }
  void rightMouseDown(NSEvent *e) override { note(e); }
  void mouseMoved(NSEvent *e) override { note(e); }
  void mouseEntered(NSEvent *e) override { note(e); }
  void mouseExited(NSEvent *e) override { note(e); }
  void scrollWheel(NSEvent *e) override { note(e); }
  void keyDown(NSEvent *e) override { note(e); }
  void keyUp(NSEvent *e) override { note(e); }
  void flagsChanged(NSEvent *e) override { note(e); }

  std::vector<Seen> seen;

 private:
  // Sorts the event into key, mouse or neither before reading it, because click counts and key
  // texts are asked only of the kinds that have them. A null string is recorded as an empty one.
  void note(NSEvent *e) {
    auto text = [](NSString *s) { return std::string(s ? s->UTF8String() : ""); };
    const bool isKey = e->type() == NSEventTypeKeyDown || e->type() == NSEventTypeKeyUp ||
                       e->type() == NSEventTypeFlagsChanged;
    // Wheel, entered and exited events are left out: they carry no click count, and the
    // current-event check below skips them too.
    const bool isMouse = !isKey && e->type() != NSEventTypeScrollWheel && e->type() != NSEventTypeMouseEntered &&
                         e->type() != NSEventTypeMouseExited;
    seen.push_back({e->type(), e->locationInWindow(), e->modifierFlags(), isMouse ? e->clickCount() : 0,
                    isKey ? e->keyCode() : (unsigned short)0, isKey ? text(e->characters()) : "",
                    isKey ? text(e->charactersIgnoringModifiers()) : "", e->scrollingDeltaY(), e->timestamp(),
                    e->serverTime()});
    // While a handler runs for a mouse or key event, the application must name that same object as
    // its current event. A pointer comparison is enough, since an equal copy would not do.
    if (isMouse || isKey) {
      EXPECT_EQ(NSApp->currentEvent(), e);
    }
  }
};

// Puts a recording view inside a key window and feeds Qt events to the widgets beneath. Mouse
// events go to the view's own widget, key events to the window's widget, so that the window has to
// find the first responder itself. The clock is virtual from SetUp to TearDown.
class EventInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests set the time between clicks by advancing this clock instead of waiting, so
    // intervals are exact. TearDown switches it back for the tests that follow.
    CFClockSetVirtual(true);
    CFClockAdvance(10);  // far from any earlier click
    window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
    // Closing must not give up the window's reference, because TearDown closes it first and
    // releases it afterwards.
    window->setReleasedWhenClosed(false);
    view = new RecordingView(NSMakeRect(50, 20, 100, 60));
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(window->makeFirstResponder(view));
    // Both widgets are borrowed from the window and the view and are good only while those live.
    top = static_cast<QWidget *>(window->platformWidget());
    widget = static_cast<QWidget *>(view->platformWidget());
  }
  void TearDown() override {
    window->close();
    view->release();
    window->release();
    CFClockSetVirtual(false);
  }

  // A mouse event at a point of the view's widget (y down from its top).
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint64 serverTime = 0) {
    // The global position is worked out from the local one, so the two agree even for points
    // outside the widget.
    QMouseEvent e(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
    e.setTimestamp(serverTime);
    // sendEvent delivers before it returns, so the event can live on the stack and the view's list
    // can be read straight after.
    QCoreApplication::sendEvent(widget, &e);
  }
  // A click; with the time the X server gave its press and release.
  void click(QPointF at, quint64 serverTime = 0) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, serverTime);
    // Qt's button set is the state after the event: the press already includes the left button,
    // the release no longer does.
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, serverTime);
  }
  // Only the scan code is passed as native information; the native virtual key and modifiers are
  // 0. With a scan code of 0 as well, the Mac key code has to come from the Qt key.
  void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers modifiers, const QString &text,
           quint32 scanCode = 0) {
    QKeyEvent e(type, qtKey, modifiers, scanCode, 0, 0, text);
    QCoreApplication::sendEvent(top, &e);
  }

  NSWindow *window;
  RecordingView *view;
  QWidget *top;
  QWidget *widget;
};

// The first three clicks are 0.1 s apart and at most one unit off, giving 1, 2, 3. The fourth
// comes 0.01 s past the interval and counts 1. The fifth is quick enough but 49 across and 29 down
// from the last, so it counts 1 as well. Each release repeats the count of its press.
TEST_F(EventInput, ClicksCountUpToThreeAndStartOverWhenSlowOrFar) {
  click({10, 10});
  CFClockAdvance(0.1);
  click({11, 10});
  CFClockAdvance(0.1);
  click({11, 11});
  CFClockAdvance(NSEvent::doubleClickInterval() + 0.01);
  click({11, 11});   // too late: a new run
  CFClockAdvance(0.1);
  click({60, 40});   // too far: a new run

  std::vector<NSInteger> downs, ups;
  for (const Seen &s : view->seen) {
    if (s.type == NSEventTypeLeftMouseDown) downs.push_back(s.clicks);
    if (s.type == NSEventTypeLeftMouseUp) ups.push_back(s.clicks);
  }
  EXPECT_EQ(downs, (std::vector<NSInteger>{1, 2, 3, 1, 1}));
  EXPECT_EQ(ups, downs);
}

// Clicks the X server timed are counted by those times, not by when the
// program got round to them: a busy program handles the second click of a
// quick double click late, and a slow pair handled back to back is no
// double click. The server's clock wraps after 49 days.
TEST_F(EventInput, ClicksWithServerTimesAreCountedByThem) {
  const double interval = NSEvent::doubleClickInterval();
  // Server times are in milliseconds. With an interval of 0.5 s, quick would be 250 and slow 550,
  // one well inside the limit and one just past it.
  const quint64 quick = quint64(interval * 1000) / 2, slow = quint64(interval * 1000) + 50;
  struct Case {
    const char *name;
    quint64 first, second;
    double handledApart;  // seconds on the program's clock
    NSInteger secondCount;
  } cases[] = {
      {"quick pair handled late", 5000, 5000 + quick, interval * 4, 2},
      {"slow pair handled at once", 9000, 9000 + slow, 0.01, 1},
      {"quick pair across the wrap", 0xFFFFFF00u, (0xFFFFFF00u + quick) & 0xFFFFFFFFu, interval * 4, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the cases apart on the program's clock, as their first server times do on the
    // server's, so no case continues the click run of the one before.
    CFClockAdvance(10);
    view->seen.clear();
    click({10, 10}, c.first);
    CFClockAdvance(c.handledApart);
    click({10, 10}, c.second);
    // Two clicks make press, release, press, release, so index 2 is the second press.
    ASSERT_EQ(view->seen.size(), 4u);
    EXPECT_EQ(view->seen[2].clicks, c.secondCount);
    EXPECT_EQ(view->seen[2].serverTime, uint32_t(c.second));
    // The timestamp is the server's time in seconds: 5250 ms reads as 5.25.
    EXPECT_DOUBLE_EQ(view->seen[2].timestamp, uint32_t(c.second) / 1000.0);
  }
  // Without a server's time (an event made in the program) the program's
  // clock counts, and the timestamp is its reading.
  CFClockAdvance(10);
  view->seen.clear();
  click({10, 10});
  CFClockAdvance(interval / 2);
  click({10, 10});
  ASSERT_EQ(view->seen.size(), 4u);
  EXPECT_EQ(view->seen[2].clicks, 2);
  EXPECT_EQ(view->seen[2].serverTime, 0u);
  // The clock has not moved since the second click, so its reading now is the one the event got.
  EXPECT_DOUBLE_EQ(view->seen[2].timestamp, CFClockGetMonotonicTime());
}

TEST_F(EventInput, MouseEventsCarryWindowLocationsAndGoToTheViewThatTookTheDown) {
  mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  // Dragged outside the view: still sent to it.
  mouse(QEvent::MouseMove, {-30, 10}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {-30, 10}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(view->seen.size(), 3u);
  // The view's widget is at (50, 20) in the window, 60 high: its (10, 10) is base (60, 70).
  EXPECT_EQ(view->seen[0].type, NSEventTypeLeftMouseDown);
  EXPECT_TRUE(NSEqualPoints(view->seen[0].location, NSMakePoint(60, 70)));
  // Qt's Control modifier arrives as Command. The mask drops device-dependent bits before the
  // comparison.
  EXPECT_EQ(view->seen[0].flags & NSEventModifierFlagDeviceIndependentFlagsMask, NSEventModifierFlagCommand);
  EXPECT_EQ(view->seen[1].type, NSEventTypeLeftMouseDragged);
  // Across, 50 - 30 = 20; the height is unchanged at 20 + (60 - 10) = 70.
  EXPECT_TRUE(NSEqualPoints(view->seen[1].location, NSMakePoint(20, 70)));
  EXPECT_EQ(view->seen[2].type, NSEventTypeLeftMouseUp);
  // The release ends the hold of the view that took the press, so later events are routed afresh.
  EXPECT_EQ(window->mouseDownView(), nullptr);
}

TEST_F(EventInput, WheelAndMovedEvents) {
  // Movement without a button is delivered to the view only when its window asks for it.
  window->setAcceptsMouseMovedEvents(true);
  mouse(QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
  // The pixel delta is null, so the angle delta alone counts. Qt gives 120 units for one wheel
  // notch, hence 240 / 120 = 2.
  QWheelEvent wheel({5, 5}, widget->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget, &wheel);
  ASSERT_EQ(view->seen.size(), 2u);
  EXPECT_EQ(view->seen[0].type, NSEventTypeMouseMoved);
  EXPECT_EQ(view->seen[1].type, NSEventTypeScrollWheel);
  EXPECT_DOUBLE_EQ(view->seen[1].deltaY, 2);  // two notches
}

// The area is the view's bottom left corner, while widget y runs down from the top: widget y 55 in
// a view 60 high is view y 5. Of the four moves, the first is outside and reports nothing, the
// second enters, the third moves within and the fourth leaves. The move that enters yields no
// separate moved event.
TEST_F(EventInput, TrackingAreasReportEnteringMovingAndLeaving) {
  auto *area = new NSTrackingArea(NSMakeRect(0, 0, 20, 20),
                                  NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways,
                                  view, nullptr);
  view->addTrackingArea(area);
  // The view keeps its own reference to the area, so the test can give up the one it made.
  area->release();
  mouse(QEvent::MouseMove, {50, 10}, Qt::NoButton, Qt::NoButton);  // outside the area (view y 50)
  mouse(QEvent::MouseMove, {5, 55}, Qt::NoButton, Qt::NoButton);   // inside: view (5, 5)
  mouse(QEvent::MouseMove, {6, 55}, Qt::NoButton, Qt::NoButton);
  mouse(QEvent::MouseMove, {50, 55}, Qt::NoButton, Qt::NoButton);
  std::vector<NSEventType> types;
  for (const Seen &s : view->seen) types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<NSEventType>{NSEventTypeMouseEntered, NSEventTypeMouseMoved,
                                              NSEventTypeMouseExited}));
}

// One row of the key table: what Qt delivers, up to the scan code, then what the key-down event
// must say.
struct KeyCase {
  const char *name;
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  const char *text;
  quint32 scanCode;
  unsigned short keyCode;
  NSEventModifierFlags flags;
  const char *characters;
  const char *ignoring;
};

TEST_F(EventInput, KeysArriveWithMacKeyCodesCharactersAndModifiers) {
  const KeyCase cases[] = {
      {"letter", Qt::Key_A, Qt::NoModifier, "a", 0, 0x00, 0, "a", "a"},
      {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", 0, 0x00, NSEventModifierFlagShift, "A", "A"},
      {"Ctrl is Command, characters stay", Qt::Key_C, Qt::ControlModifier, "\x03", 0, 0x08,
       NSEventModifierFlagCommand, "c", "c"},
      {"Alt is Option", Qt::Key_S, Qt::AltModifier, "s", 0, 0x01, NSEventModifierFlagOption, "s", "s"},
      {"Super is Control", Qt::Key_Z, Qt::MetaModifier, "z", 0, 0x06, NSEventModifierFlagControl, "z", "z"},
      {"shifted digit names the digit's key", Qt::Key_Exclam, Qt::ShiftModifier, "!", 0, 0x12,
       NSEventModifierFlagShift, "!", "!"},
      {"return", Qt::Key_Return, Qt::NoModifier, "\r", 0, 0x24, 0, "\r", "\r"},
      {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", 0, 0x4C, NSEventModifierFlagNumericPad, "\x03",
       "\x03"},
      {"keypad digit", Qt::Key_5, Qt::KeypadModifier, "5", 0, 0x57, NSEventModifierFlagNumericPad, "5", "5"},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", 0, 0x35, 0, "\x1b", "\x1b"},
      {"backspace is delete", Qt::Key_Backspace, Qt::NoModifier, "\b", 0, 0x33, 0, "\x7f", "\x7f"},
      {"left arrow", Qt::Key_Left, Qt::NoModifier, "", 0, 0x7B, NSEventModifierFlagFunction, "\uF702", "\uF702"},
      {"F5", Qt::Key_F5, Qt::NoModifier, "", 0, 0x60, NSEventModifierFlagFunction, "\uF708", "\uF708"},
      // The X11 key code of the key in the Q position (evdev 16 + 8) wins over
      // the character a French layout makes of it.
      {"position from the scan code", Qt::Key_A, Qt::NoModifier, "a", 24, 0x0C, 0, "a", "a"},
  };
  for (const KeyCase &t : cases) {
    SCOPED_TRACE(t.name);
    // Each row starts with an empty list, so indexes 0 and 1 are its own press and release.
    view->seen.clear();
    key(QEvent::KeyPress, t.qtKey, t.modifiers, QString::fromUtf8(t.text), t.scanCode);
    key(QEvent::KeyRelease, t.qtKey, t.modifiers, QString::fromUtf8(t.text), t.scanCode);
    // Exactly two events: a modifier that differs from the previous row adds no flags-changed
    // event of its own.
    ASSERT_EQ(view->seen.size(), 2u);
    EXPECT_EQ(view->seen[0].type, NSEventTypeKeyDown);
    EXPECT_EQ(view->seen[1].type, NSEventTypeKeyUp);
    EXPECT_EQ(view->seen[0].keyCode, t.keyCode);
    // Compared without a mask, so any extra flag bit fails the row.
    EXPECT_EQ(view->seen[0].flags, t.flags);
    EXPECT_EQ(view->seen[0].characters, t.characters);
    // Shift stays in these characters, as "A" and "!" show, while Ctrl+C loses its control
    // character and reads "c".
    EXPECT_EQ(view->seen[0].ignoring, t.ignoring);
  }
}

// The modifiers passed with a modifier key are those held before it, so its own flag must be added
// on a press and taken away on a release. Shift pressed with none gives Shift; Shift released with
// Shift and Control held leaves Command alone.
TEST_F(EventInput, ModifierKeysAreFlagsChangedEvents) {
  key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, "");
  key(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier, "");
  key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier, "");
  key(QEvent::KeyPress, Qt::Key_Meta, Qt::ControlModifier, "");
  ASSERT_EQ(view->seen.size(), 4u);
  for (const Seen &s : view->seen) EXPECT_EQ(s.type, NSEventTypeFlagsChanged);
  EXPECT_EQ(view->seen[0].flags, NSEventModifierFlagShift);
  EXPECT_EQ(view->seen[0].keyCode, 0x38);
  EXPECT_EQ(view->seen[1].flags, NSEventModifierFlagShift | NSEventModifierFlagCommand);
  EXPECT_EQ(view->seen[1].keyCode, 0x37);
  EXPECT_EQ(view->seen[2].flags, NSEventModifierFlagCommand);
  EXPECT_EQ(view->seen[3].flags, NSEventModifierFlagCommand | NSEventModifierFlagControl);
  EXPECT_EQ(view->seen[3].keyCode, 0x3B);
  // The class-wide state follows the last event, here the press of Meta while Control is held.
  EXPECT_EQ(NSEvent::modifierFlagsNow(), NSEventModifierFlagCommand | NSEventModifierFlagControl);
}

TEST_F(EventInput, KeysGoToTheFirstResponderThenUpTheChain) {
  // Undoes the choice made in SetUp; with no view chosen the window itself is first responder, and
  // the key must not reach the view.
  window->makeFirstResponder(nullptr);
  EXPECT_EQ(window->firstResponder(), window);
  key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_TRUE(view->seen.empty());

  auto *inner = new NSView(NSMakeRect(0, 0, 10, 10));
  view->addSubview(inner);
  inner->release();
  class Focusable : public NSView {
   public:
    using NSView::NSView;
    // Needed to be accepted as first responder. The class handles no keys, so they travel from
    // leaf through inner to the recording view.
    bool acceptsFirstResponder() override { return true; }
  };
  auto *leaf = new Focusable(NSMakeRect(0, 0, 5, 5));
  inner->addSubview(leaf);
  leaf->release();
  ASSERT_TRUE(window->makeFirstResponder(leaf));
  key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
  ASSERT_EQ(view->seen.size(), 1u);  // leaf and inner pass it on
  EXPECT_EQ(view->seen[0].keyCode, 0x0B);
}

TEST(KeyCodeTranslation, PositionsAndModifierMasksRoundTrip) {
  // 0x00 is a real Mac key code, the letter A in the table above, so only the X11 side can use 0
  // for no key.
  for (uint16_t mac : {0x00, 0x12, 0x24, 0x31, 0x35, 0x4C, 0x7E, 0x72}) {
    const uint32_t x11 = NSX11KeycodeForMacKeyCode(mac);
    ASSERT_NE(x11, 0u) << mac;
    EXPECT_EQ(NSMacKeyCodeForX11Keycode(x11), mac);
  }
  // X11 key codes begin at 8, so 3 belongs to no key.
  EXPECT_EQ(NSMacKeyCodeForX11Keycode(3), kNSUnknownMacKeyCode);
  const NSEventModifierFlags all = NSEventModifierFlagShift | NSEventModifierFlagCommand |
                                   NSEventModifierFlagOption | NSEventModifierFlagControl;
  // The X11 bits are Shift 1, Control 4, Mod1 8 and Mod4 64, which stand for Shift, Command,
  // Option and Control here.
  EXPECT_EQ(NSX11StateForModifierFlags(all), 1u | 4u | 8u | 64u);
  EXPECT_EQ(NSModifierFlagsForX11State(NSX11StateForModifierFlags(all)), all);
  EXPECT_EQ(NSModifierFlagsForQtModifiers(NSQtModifiersForModifierFlags(all)), all);
}

TEST(SyntheticEvents, MadeEventsKeepTheirFields) {
  NSEvent *e = NSEvent::mouseEventWithType(NSEventTypeRightMouseDown, NSMakePoint(3, 4), NSEventModifierFlagShift,
                                           12.5, 0, nullptr, 7, 2, 1.0f);
  EXPECT_EQ(e->type(), NSEventTypeRightMouseDown);
  // No button number is passed in; it follows from the event type, 1 being the right button.
  EXPECT_EQ(e->buttonNumber(), 1);
  EXPECT_EQ(e->clickCount(), 2);
  EXPECT_EQ(e->eventNumber(), 7);
  EXPECT_DOUBLE_EQ(e->timestamp(), 12.5);
  // Window number 0 names no window, so the event has none.
  EXPECT_EQ(e->window(), nullptr);
}

}  // namespace
