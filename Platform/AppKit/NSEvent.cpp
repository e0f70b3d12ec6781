/*
 * Makes NSEvent objects in two ways: from fields the caller gives, through the class methods, and
 * from Qt's mouse, wheel and key events, through the appkit functions. Both end in one factory
 * that fills in an autoreleased event. The translations also record pointer, buttons and modifiers
 * in one state for the whole process, and class methods such as mouseLocation and modifierFlagsNow
 * answer from it, so they are as fresh as the last event translated. A second shared record holds
 * the last press, from which clicks are counted; each press must therefore be translated once and
 * in order. Neither record has a lock, so all this belongs on the thread that handles Qt's events.
 */
#include <AppKit/NSEvent.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSKeyCodeTranslation.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSString.h>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "Private/AppKitQt.h"
#include "Private/QtX11.h"
#include "Testing/NSEventTesting.h"

// Builds events field by field for the class methods and the Qt translation.
class NSEventFactory {
public:
  // The event comes back autoreleased: a caller that keeps it past the current pool must retain
  // it. Only the fields common to all types are set here; one of the setters below adds those of
  // the kind.
  static NSEvent *make(NSEventType type, NSPoint location, NSEventModifierFlags flags, NSTimeInterval timestamp,
                       NSInteger windowNumber, NSGraphicsContext *context) {
    auto *event = new NSEvent();
    event->type_ = type;
    event->location_ = location;
    event->modifierFlags_ = flags;
    event->timestamp_ = timestamp;
    event->windowNumber_ = windowNumber;
    event->context_ = context;
    return static_cast<NSEvent *>(event->autorelease());
  }
  static void setMouse(NSEvent *e, NSInteger eventNumber, NSInteger clickCount, NSInteger button, float pressure) {
    e->eventNumber_ = eventNumber;
    e->clickCount_ = clickCount;
    e->buttonNumber_ = button;
    e->pressure_ = pressure;
  }
  // The event owns copies of both strings, so a later change to a mutable string does not reach
  // it. Call this once per event: copies already held would not be released.
  static void setKey(NSEvent *e, const NSString *characters, const NSString *ignoring, bool repeat,
                     unsigned short keyCode) {
    e->characters_ = characters ? characters->copy() : nullptr;
    e->charactersIgnoringModifiers_ = ignoring ? ignoring->copy() : nullptr;
    e->isARepeat_ = repeat;
    e->keyCode_ = keyCode;
  }
  // Precise deltas are pixels, and the older line-based pair gets a tenth of them: dy 30 gives
  // deltaY_ 3 and scrollingDeltaY_ 30. Without precision both pairs hold lines, so a dy of 2 stays
  // 2 in each.
  static void setScroll(NSEvent *e, CGFloat dx, CGFloat dy, bool precise) {
    e->deltaX_ = precise ? dx / 10 : dx;
    e->deltaY_ = precise ? dy / 10 : dy;
    e->scrollingDeltaX_ = dx;
    e->scrollingDeltaY_ = dy;
    e->precise_ = precise;
  }
  // The area is retained for the life of the event, but userData is a bare pointer that its owner
  // must keep valid for as long as the event may be read.
  static void setTracking(NSEvent *e, NSInteger eventNumber, NSTrackingArea *area, void *userData) {
    e->eventNumber_ = eventNumber;
    e->trackingArea_ = area ? static_cast<NSTrackingArea *>(area->retain()) : nullptr;
    e->userData_ = userData;
  }
};

// Balances the copies made in setKey and the retain in setTracking. The graphics context was
// stored without a retain, so it is not released here.
NSEvent::~NSEvent() {
  if (characters_) characters_->release();
  if (charactersIgnoringModifiers_) charactersIgnoringModifiers_->release();
  if (trackingArea_) trackingArea_->release();
}

NSEvent *NSEvent::make(NSEventType type, NSPoint location, NSEventModifierFlags flags, NSTimeInterval timestamp,
                       NSInteger windowNumber, NSGraphicsContext *context) {
  return NSEventFactory::make(type, location, flags, timestamp, windowNumber, context);
}

namespace {

// The type tells only left, right or other, so any other button counts as 2 here. Types that
// belong to no button, such as a move, get 0, the same as the left one.
NSInteger ButtonForType(NSEventType type) {
  switch (type) {
    case NSEventTypeRightMouseDown:
    case NSEventTypeRightMouseUp:
    case NSEventTypeRightMouseDragged:
      return 1;
    case NSEventTypeOtherMouseDown:
    case NSEventTypeOtherMouseUp:
    case NSEventTypeOtherMouseDragged:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

NSEvent *NSEvent::mouseEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                     NSTimeInterval timestamp, NSInteger windowNumber, NSGraphicsContext *context,
                                     NSInteger eventNumber, NSInteger clickCount, float pressure) {
  NSEvent *e = make(type, location, flags, timestamp, windowNumber, context);
  NSEventFactory::setMouse(e, eventNumber, clickCount, ButtonForType(type), pressure);
  return e;
}

NSEvent *NSEvent::keyEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                   NSTimeInterval timestamp, NSInteger windowNumber, NSGraphicsContext *context,
                                   const NSString *characters, const NSString *charactersIgnoringModifiers,
                                   bool isARepeat, unsigned short keyCode) {
  NSEvent *e = make(type, location, flags, timestamp, windowNumber, context);
  NSEventFactory::setKey(e, characters, charactersIgnoringModifiers, isARepeat, keyCode);
  return e;
}

NSEvent *NSEvent::enterExitEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                         NSTimeInterval timestamp, NSInteger windowNumber,
                                         NSGraphicsContext *context, NSInteger eventNumber,
                                         NSTrackingArea *trackingArea, void *userData) {
  NSEvent *e = make(type, location, flags, timestamp, windowNumber, context);
  NSEventFactory::setTracking(e, eventNumber, trackingArea, userData);
  return e;
}

NSEvent *NSEvent::scrollWheelEventWithLocation(NSPoint location, NSEventModifierFlags flags,
                                               NSTimeInterval timestamp, NSInteger windowNumber, CGFloat deltaX,
                                               CGFloat deltaY, bool precise) {
  NSEvent *e = make(NSEventTypeScrollWheel, location, flags, timestamp, windowNumber, nullptr);
  NSEventFactory::setScroll(e, deltaX, deltaY, precise);
  return e;
}

// The event keeps the window's number rather than a pointer, so the window is looked up anew at
// each call and need not outlive the event.
NSWindow *NSEvent::window() const {
  return NSApp ? NSApp->windowWithWindowNumber(windowNumber_) : nullptr;
}

// Input state seen last, for the class methods.
namespace {

// The modifiers are Qt's bits, not AppKit flags, and are converted when asked for; the buttons are
// a mask as ButtonMask makes it. A negative lastInput means that no input has been noted on the
// present clock.
struct InputState {
  double lastInput = -1;
  QPointF pointer;
  bool pointerKnown = false;
  unsigned buttons = 0;
  unsigned modifiers = 0;
  bool virtualClock = false;  // the clock lastInput was read on
};

InputState &State() {
  static InputState state;
  // Input noted before the clock changed to or from a virtual one (tests
  // switch to clocks of their own) was timed on another clock: it tells nothing.
  static const bool watching = [] {
    // This runs once, at the first call. It must use the variable state directly: calling State()
    // here would enter the initialization of watching again before it is done.
    state.virtualClock = CFClockIsVirtual();
    CFClockAddObserver(
        [](void *) {
          // The observer may be told of changes that keep the kind of clock, such as a virtual
          // clock moving on; the noted time still holds then. Only a switch between real and
          // virtual drops it.
          if (CFClockIsVirtual() == state.virtualClock) return;
          state.virtualClock = !state.virtualClock;
          state.lastInput = -1;
        },
        nullptr);
    return true;
  }();
  (void)watching;
  return state;
}

// Click counting: a press continues the previous click run when it is of the
// same button in the same window, soon enough and near enough.
struct ClickRun {
  // No button has the number -1, so the first press of the program cannot continue a run and
  // counts as 1.
  NSInteger button = -1;
  NSInteger window = 0;
  double time = 0;          // on the program's clock
  uint32_t serverTime = 0;  // the X server's, where the press had one
  QPointF position;
  NSInteger count = 0;
};

ClickRun &LastClick() {
  static ClickRun run;
  return run;
}

// Seconds from the previous press to this one: by the server's times when
// both have one, else by the program's clock.
double SinceLastPress(const ClickRun &run, double now, uint32_t serverTime) {
  // Server times are 32-bit milliseconds that wrap around, and unsigned subtraction gives the
  // right span across the wrap: from 4294967196 to 200 is 300, so 0.3 seconds. A time of 0 means
  // there is none. Times of the two clocks are never subtracted from each other.
  if (serverTime && run.serverTime) return uint32_t(serverTime - run.serverTime) / 1000.0;
  return now - run.time;
}

// Compares the press with the one before it, then puts it in that one's place. The interval thus
// runs from press to press, not from the start of the run: with an interval of 0.4 seconds,
// presses at 0, 0.3 and 0.6 count 1, 2 and 3. The position is Qt's global one, and the distance is
// checked for each axis, so the area allowed is a square.
NSInteger CountClick(NSInteger button, NSInteger window, const QPointF &position, uint32_t serverTime) {
  ClickRun &run = LastClick();
  const double now = CFClockGetMonotonicTime();
  const double since = SinceLastPress(run, now, serverTime);
  const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
  // The test for since >= 0 starts a new run when the program's clock went back, as it may when a
  // test changes clocks.
  const bool continues = run.button == button && run.window == window &&
                         since <= NSEvent::doubleClickInterval() && since >= 0 &&
                         std::abs(position.x() - run.position.x()) <= distance &&
                         std::abs(position.y() - run.position.y()) <= distance;
  run.count = continues ? run.count + 1 : 1;
  run.button = button;
  run.window = window;
  // Both times are kept, whichever was used above, because the next press may come without a
  // server time and must then be compared on the program's clock.
  run.time = now;
  run.serverTime = serverTime;
  run.position = position;
  return run.count;
}

// Releases and drags carry the count of the press they belong to, so the release of a double click
// also says 2. Nothing is counted here, and a button other than the last one pressed gets 0.
NSInteger CurrentClickCount(NSInteger button) {
  const ClickRun &run = LastClick();
  return run.button == button ? run.count : 0;
}

NSInteger NextEventNumber() {
  static NSInteger number = 0;
  return ++number;
}

// Buttons past the forward one share 5, and so does Qt::NoButton, which Qt gives for moves;
// MouseEventFromQt replaces the number in that case.
NSInteger ButtonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    default: return 5;
  }
}

// Bit n stands for the button that ButtonNumber calls n, so left and middle held together give 1 |
// 4 = 5. Buttons past the forward one have no bit.
unsigned ButtonMask(Qt::MouseButtons buttons) {
  unsigned mask = 0;
  if (buttons & Qt::LeftButton) mask |= 1;
  if (buttons & Qt::RightButton) mask |= 2;
  if (buttons & Qt::MiddleButton) mask |= 4;
  if (buttons & Qt::BackButton) mask |= 8;
  if (buttons & Qt::ForwardButton) mask |= 16;
  return mask;
}

// AppKit has types of its own for the left and right buttons only; for the rest the event's
// buttonNumber tells which it was.
NSEventType DownType(NSInteger button) {
  return button == 0 ? NSEventTypeLeftMouseDown : button == 1 ? NSEventTypeRightMouseDown : NSEventTypeOtherMouseDown;
}
NSEventType UpType(NSInteger button) {
  return button == 0 ? NSEventTypeLeftMouseUp : button == 1 ? NSEventTypeRightMouseUp : NSEventTypeOtherMouseUp;
}

}  // namespace

// Answers from the last event translated and does not ask the keyboard, so a modifier changed
// while another program had the focus shows only with the next event.
NSEventModifierFlags NSEvent::modifierFlagsNow() { return NSModifierFlagsForQtModifiers(State().modifiers); }

NSUInteger NSEvent::pressedMouseButtons() { return State().buttons; }

namespace {
std::function<uint32_t()> gServerClock;  // a test's clock in place of the server's
}  // namespace

uint32_t NSEvent::serverTimeNow() { return gServerClock ? gServerClock() : appkit::ServerTimeNow(); }

// An empty function brings the server's own clock back.
void NSEventTestAccess::SetServerClock(std::function<uint32_t()> clock) { gServerClock = std::move(clock); }

// Before the first mouse or wheel event, and after the pointer has left, no noted position can be
// relied on, so Qt's cursor is asked instead.
NSPoint NSEvent::mouseLocation() {
  const InputState &state = State();
  return appkit::ScreenPointFromQtPoint(state.pointerKnown ? state.pointer : QPointF(QCursor::pos()));
}

namespace {

// The session's idle time as the X server counts it (input to any program,
// real or faked), from its screen-saver extension; nothing off X11 or when
// the server lacks the extension, which is said once.
std::optional<NSTimeInterval> ServerIdleTime() {
  xcb_connection_t *c = appkit::QtConnection();
  // xcb keeps this reply in its cache for the connection, so it must not be freed, unlike the
  // reply to the query below.
  const xcb_query_extension_reply_t *extension = c ? xcb_get_extension_data(c, &xcb_screensaver_id) : nullptr;
  if (!extension || !extension->present) {
    static bool said = false;
    if (!said) {
      said = true;
      diagnostics::WarningFormat(
          "the X server does not report the session's idle time (%s); only this program's own "
          "input counts",
          c ? "no MIT-SCREEN-SAVER extension" : "no X server");
    }
    return std::nullopt;
  }
  // The extension wants a drawable to name the screen; the root window of the first screen serves.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Waits for the server's answer, so each call costs a round trip. The reply is allocated for the
  // caller, who frees it; on an error it is null and the caller falls back on the program's own
  // input.
  xcb_screensaver_query_info_reply_t *info =
      xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
  if (!info) return std::nullopt;
  const NSTimeInterval idle = info->ms_since_user_input / 1000.0;
  free(info);
  return idle;
}

}  // namespace

NSTimeInterval NSEvent::timeSinceLastInputEvent() {
  // The optional is tested, not the number in it: an idle time of 0 is a valid answer and must not
  // lead to the fallback.
  if (const std::optional<NSTimeInterval> idle = ServerIdleTime()) return *idle;
  const double last = State().lastInput;
  // With no input noted, the whole reading of the clock is returned, as if the session had been
  // idle since the clock stood at zero.
  return last < 0 ? CFClockGetMonotonicTime() : CFClockGetMonotonicTime() - last;
}

NSTimeInterval NSEvent::doubleClickInterval() {
  // The style hints belong to the Qt application, which may not exist yet when a program asks for
  // the interval early.
  appkit::EnsureQtApplication();
  return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

namespace appkit {

// Called for mouse and wheel events, which know the pointer and the buttons. KeyEventFromQt writes
// only the modifiers and the time, so that the last known pointer and buttons stay as they were.
void NoteInputState(const QPointF &globalPosition, unsigned buttons, unsigned qtModifiers) {
  InputState &state = State();
  state.lastInput = CFClockGetMonotonicTime();
  state.pointer = globalPosition;
  state.pointerKnown = true;
  state.buttons = buttons;
  state.modifiers = qtModifiers;
}

// The old position must not serve as the start of the next movement: the first mouse event after
// this reports a delta of zero rather than a jump from where the pointer left.
void NotePointerLeft() { State().pointerKnown = false; }

// On X11 Qt reads the cursor's position from the server, so this is right even while no mouse
// events reach the program. On other platforms the position of the last event is preferred, with
// the cursor only as a fallback.
NSPoint PointerLocationNow() {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return ScreenPointFromQtPoint(QCursor::pos());
  return NSEvent::mouseLocation();
}

// The X server's time of an event Qt read from the server (Qt passes the
// windowing system's own time on); 0 for one made in the program, which Qt
// leaves without a time.
static uint32_t ServerTimeOf(const QInputEvent *qe) { return uint32_t(qe->timestamp()); }

// The base point is the pointer in the window's coordinates and becomes the event's location;
// clicks and deltas are worked out from Qt's global position, which does not shift when the window
// moves. Without a window the number is 0.
NSEvent *MouseEventFromQt(const QMouseEvent *qe, NSWindow *window, NSPoint base) {
  // Clicks are counted by the server's times where there are some: a click
  // handled late, after a slow first one, is still the second of a double
  // click the user made quickly.
  const uint32_t serverTime = ServerTimeOf(qe);
  const NSInteger windowNumber = window ? window->windowNumber() : 0;
  const NSEventModifierFlags flags = NSModifierFlagsForQtModifiers(qe->modifiers().toInt());
  const QPointF global = qe->globalPosition();
  // Read before NoteInputState overwrites the pointer, or every delta would be zero. From y 100 to
  // y 110, for example, the difference handed on below is 10.
  const QPointF previous = State().pointerKnown ? State().pointer : global;
  NoteInputState(global, ButtonMask(qe->buttons()), qe->modifiers().toInt());

  NSEventType type;
  NSInteger button = ButtonNumber(qe->button());
  NSInteger clicks = 0;
  switch (qe->type()) {
    case QEvent::MouseButtonPress:
    // Qt's double click event is taken as a press like any other. The number comes from CountClick
    // alone, so a third quick click can count 3, for which Qt has no event type.
    case QEvent::MouseButtonDblClick:
      type = DownType(button);
      clicks = CountClick(button, windowNumber, global, serverTime);
      break;
    case QEvent::MouseButtonRelease:
      type = UpType(button);
      clicks = CurrentClickCount(button);
      break;
    default:
      // A move takes its type from the buttons held, since Qt names no button for it. With several
      // held, left goes before right and right before the others.
      if (qe->buttons() & Qt::LeftButton) {
        type = NSEventTypeLeftMouseDragged;
        button = 0;
      } else if (qe->buttons() & Qt::RightButton) {
        type = NSEventTypeRightMouseDragged;
        button = 1;
      } else if (qe->buttons() != Qt::NoButton) {
        type = NSEventTypeOtherMouseDragged;
        button = 2;
      } else {
        type = NSEventTypeMouseMoved;
        button = 0;
      }
      clicks = type == NSEventTypeMouseMoved ? 0 : CurrentClickCount(button);
      break;
  }
  // The event's timestamp is on the program's clock, comparable with the other events made here;
  // the server's time is kept beside it for requests that need it.
  NSEvent *e = NSEventFactory::make(type, base, flags, CFClockGetMonotonicTime(), windowNumber, nullptr);
  e->setServerTime(serverTime);
  // At the release of the last button Qt no longer lists any as held, yet the event still belongs
  // to a press and reports full pressure. Only a move with nothing held gets 0.
  const bool down = qe->buttons() != Qt::NoButton || qe->type() == QEvent::MouseButtonRelease;
  NSEventFactory::setMouse(e, NextEventNumber(), clicks, button, down ? 1.0f : 0.0f);
  // Screen y grows upward, Qt's downward.
  e->setMouseDelta(global.x() - previous.x(), global.y() - previous.y());
  return e;
}

NSEvent *WheelEventFromQt(const QWheelEvent *qe, NSWindow *window, NSPoint base) {
  NoteInputState(qe->globalPosition(), ButtonMask(qe->buttons()), qe->modifiers().toInt());
  const NSEventModifierFlags flags = NSModifierFlagsForQtModifiers(qe->modifiers().toInt());
  const QPoint pixels = qe->pixelDelta();
  // Pixel deltas come from devices that scroll smoothly and win over the angle when either axis is
  // not zero. With none, an angle of 240 becomes 2 lines.
  const bool precise = !pixels.isNull();
  // A wheel notch is 120 units of angle delta and one line of scrolling.
  const CGFloat dx = precise ? pixels.x() : qe->angleDelta().x() / 120.0;
  const CGFloat dy = precise ? pixels.y() : qe->angleDelta().y() / 120.0;
  return NSEvent::scrollWheelEventWithLocation(base, flags, CFClockGetMonotonicTime(),
                                               window ? window->windowNumber() : 0, dx, dy, precise);
}

namespace {

bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return true;
    default:
      return false;
  }
}

// Qt's Control plays the part of Command, and Meta or Super that of Control. The keys here must be
// those IsModifierKey accepts: one missing here would give 0, and its press would change no flag.
NSEventModifierFlags FlagOfModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift: return NSEventModifierFlagShift;
    case Qt::Key_Control: return NSEventModifierFlagCommand;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return NSEventModifierFlagOption;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return NSEventModifierFlagControl;
    case Qt::Key_CapsLock: return NSEventModifierFlagCapsLock;
    default: return 0;
  }
}

// The character a key stands for when no modifier but Shift counts; 0 for
// keys without one.
char32_t CharacterOfKey(int key, bool shift, const QString &text) {
  switch (key) {
    // Keys with a fixed character are settled before the text is looked at, because the text Qt
    // gives for some of them is a control character, which the test further down turns away.
    case Qt::Key_Return: return 13;
    case Qt::Key_Enter: return 3;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backtab: return 0x19;
    case Qt::Key_Backspace: return 0x7F;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return ' ';
    case Qt::Key_Delete: return NSDeleteFunctionKey;
    case Qt::Key_Insert: return NSInsertFunctionKey;
    case Qt::Key_Help: return NSHelpFunctionKey;
    case Qt::Key_Home: return NSHomeFunctionKey;
    case Qt::Key_End: return NSEndFunctionKey;
    case Qt::Key_PageUp: return NSPageUpFunctionKey;
    case Qt::Key_PageDown: return NSPageDownFunctionKey;
    case Qt::Key_Up: return NSUpArrowFunctionKey;
    case Qt::Key_Down: return NSDownArrowFunctionKey;
    case Qt::Key_Left: return NSLeftArrowFunctionKey;
    case Qt::Key_Right: return NSRightArrowFunctionKey;
    default: break;
  }
  // Both sets of function keys are numbered without gaps, so the offset carries over: F5 is
  // NSF1FunctionKey + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return NSF1FunctionKey + (key - Qt::Key_F1);
  // Qt names a letter key by its capital whatever the modifiers, so 65 becomes 97, 'a', unless
  // Shift is held. Caps Lock has no effect here.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return shift ? key : key - 'A' + 'a';
  // Text the key produced, when it is a printable character.
  if (!text.isEmpty()) {
    // The conversion to UCS-4 joins a surrogate pair, so a character outside the basic plane comes
    // out whole and not as its first half.
    const char32_t c = text.toUcs4().value(0);
    if (c >= 0x20 && c != 0x7F) return c;
  }
  // Reached when the text was empty or a control character. Ctrl with [ makes the text 0x1B, for
  // instance, and the key's own code then gives '['.
  if (key >= 0x20 && key < 0x7F) return static_cast<char32_t>(key);
  return 0;
}

// In Qt's numbering the first range runs from Insert through Delete, Home, End and the arrows to
// PageDown, and takes in keys such as Pause and Print that lie between.
bool IsFunctionKey(int key) {
  return (key >= Qt::Key_Insert && key <= Qt::Key_PageDown) || (key >= Qt::Key_F1 && key <= Qt::Key_F35) ||
         key == Qt::Key_Help;
}

// The string passes through UTF-8 ended by a zero byte, so the character 0 would come out as an
// empty string; callers test for it first.
NSString *StringOfCharacter(char32_t c) {
  const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
  return NSString::stringWithUTF8String(utf8.constData());
}

}  // namespace

NSEvent *KeyEventFromQt(const QKeyEvent *qe, NSWindow *window, NSPoint base) {
  const int key = qe->key();
  const unsigned modifiers = qe->modifiers().toInt();
  // Noted before the key is judged, so a key that yields no event below still counts as input.
  State().modifiers = modifiers;
  State().lastInput = CFClockGetMonotonicTime();
  const uint16_t keyCode = NSMacKeyCodeForQtKey(key, modifiers, qe->nativeScanCode());
  const bool shift = modifiers & Qt::ShiftModifier;
  const char32_t ignoring = CharacterOfKey(key, shift, qe->text());
  // A key with neither a code nor a character would tell a view nothing, so there is no event and
  // callers must expect nullptr. With a character alone the event is made with code 0, and only
  // its characters identify the key.
  if (keyCode == kNSUnknownMacKeyCode && ignoring == 0) return nullptr;

  // The characters follow the text Qt made, except where Ctrl (our Command)
  // turned it into a control character: Command leaves characters alone.
  char32_t typed = ignoring;
  const QString text = qe->text();
  // AppKit's function keys start at 0xF700 and keep that character whatever text Qt made. For the
  // rest, Caps Lock with A has the text "A", so typed is 'A' while ignoring stays 'a'; Ctrl with C
  // has the text 0x03, which is refused, so typed stays 'c'.
  if (!text.isEmpty() && ignoring < 0xF700) {
    const char32_t c = text.toUcs4().value(0);
    if (c >= 0x20 && c != 0x7F) typed = c;
  }
  NSEventModifierFlags flags = NSModifierFlagsForQtModifiers(modifiers);
  // The flag is derived from the key itself, as Qt's modifiers have none to match it.
  if (IsFunctionKey(key)) flags |= NSEventModifierFlagFunction;

  NSString *characters = typed ? StringOfCharacter(typed) : NSString::string();
  NSString *charactersIgnoring = ignoring ? StringOfCharacter(ignoring) : NSString::string();
  const NSEventType type = qe->type() == QEvent::KeyRelease ? NSEventTypeKeyUp : NSEventTypeKeyDown;
  return NSEvent::keyEventWithType(type, base, flags, CFClockGetMonotonicTime(), window ? window->windowNumber() : 0,
                                   nullptr, characters, charactersIgnoring, qe->isAutoRepeat(),
                                   keyCode == kNSUnknownMacKeyCode ? 0 : keyCode);
}

// Handles presses and releases of the modifier keys themselves and returns nullptr for any other
// key, which KeyEventFromQt translates instead.
NSEvent *FlagsChangedEventFromQt(const QKeyEvent *qe, NSWindow *window, NSPoint base) {
  const int key = qe->key();
  if (!IsModifierKey(key)) return nullptr;
  // The flags after the change, whether or not Qt's event already counts it.
  NSEventModifierFlags flags = NSModifierFlagsForQtModifiers(qe->modifiers().toInt());
  const NSEventModifierFlags flag = FlagOfModifierKey(key);
  if (qe->type() == QEvent::KeyPress) {
    // If Shift goes down and Qt still reports no modifiers, the flag is added here; if Qt already
    // counts it, nothing changes. The other branch likewise removes a flag that Qt still reports
    // at the release.
    flags |= flag;
  } else {
    flags &= ~flag;
  }
  // Converted back to Qt's bits, the form the shared state holds, so that modifierFlagsNow agrees
  // with this event at once rather than with the state Qt reported.
  State().modifiers = NSQtModifiersForModifierFlags(flags);
  uint16_t keyCode = NSMacKeyCodeForQtKey(key, qe->modifiers().toInt(), qe->nativeScanCode());
  // Unlike an ordinary key without code or character, a modifier is reported even when its code is
  // unknown, because the changed flags matter in themselves. The fallback codes still tell the
  // right Super key from the rest.
  if (keyCode == kNSUnknownMacKeyCode) keyCode = key == Qt::Key_Super_R ? 0x3E : 0x3B;
  return NSEvent::keyEventWithType(NSEventTypeFlagsChanged, base, flags, CFClockGetMonotonicTime(),
                                   window ? window->windowNumber() : 0, nullptr, NSString::string(),
                                   NSString::string(), false, keyCode);
}

}  // namespace appkit
