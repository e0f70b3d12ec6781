// Input events. Our events are built from Qt's: Mac virtual key codes, click
// counts counted here (Qt has no triple click), modifiers with Ctrl as Command,
// Alt as Option, Super as Control, and locations in the window's base
// coordinates (y up from the bottom of its content area).
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <cstdint>

class NSString;
class NSWindow;
class NSTrackingArea;
class NSGraphicsContext;

enum NSEventType : NSUInteger {
  NSEventTypeLeftMouseDown = 1,
  NSEventTypeLeftMouseUp = 2,
  NSEventTypeRightMouseDown = 3,
  NSEventTypeRightMouseUp = 4,
  NSEventTypeMouseMoved = 5,
  NSEventTypeLeftMouseDragged = 6,
  NSEventTypeRightMouseDragged = 7,
  NSEventTypeMouseEntered = 8,
  NSEventTypeMouseExited = 9,
  NSEventTypeKeyDown = 10,
  NSEventTypeKeyUp = 11,
  NSEventTypeFlagsChanged = 12,
  NSEventTypeAppKitDefined = 13,
  NSEventTypeSystemDefined = 14,
  NSEventTypeApplicationDefined = 15,
  NSEventTypePeriodic = 16,
  NSEventTypeCursorUpdate = 17,
  NSEventTypeScrollWheel = 22,
  NSEventTypeOtherMouseDown = 25,
  NSEventTypeOtherMouseUp = 26,
  NSEventTypeOtherMouseDragged = 27,
};

constexpr NSEventType NSLeftMouseDown = NSEventTypeLeftMouseDown;
constexpr NSEventType NSLeftMouseUp = NSEventTypeLeftMouseUp;
constexpr NSEventType NSRightMouseDown = NSEventTypeRightMouseDown;
constexpr NSEventType NSRightMouseUp = NSEventTypeRightMouseUp;
constexpr NSEventType NSMouseMoved = NSEventTypeMouseMoved;
constexpr NSEventType NSLeftMouseDragged = NSEventTypeLeftMouseDragged;
constexpr NSEventType NSRightMouseDragged = NSEventTypeRightMouseDragged;
constexpr NSEventType NSMouseEntered = NSEventTypeMouseEntered;
constexpr NSEventType NSMouseExited = NSEventTypeMouseExited;
constexpr NSEventType NSKeyDown = NSEventTypeKeyDown;
constexpr NSEventType NSKeyUp = NSEventTypeKeyUp;
constexpr NSEventType NSFlagsChanged = NSEventTypeFlagsChanged;
constexpr NSEventType NSScrollWheel = NSEventTypeScrollWheel;
constexpr NSEventType NSOtherMouseDown = NSEventTypeOtherMouseDown;
constexpr NSEventType NSOtherMouseUp = NSEventTypeOtherMouseUp;
constexpr NSEventType NSOtherMouseDragged = NSEventTypeOtherMouseDragged;

typedef NSUInteger NSEventModifierFlags;
enum : NSEventModifierFlags {
  NSEventModifierFlagCapsLock = 1 << 16,
  NSEventModifierFlagShift = 1 << 17,
  NSEventModifierFlagControl = 1 << 18,
  NSEventModifierFlagOption = 1 << 19,
  NSEventModifierFlagCommand = 1 << 20,
  NSEventModifierFlagNumericPad = 1 << 21,
  NSEventModifierFlagHelp = 1 << 22,
  NSEventModifierFlagFunction = 1 << 23,
  NSEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000UL,
};
constexpr NSEventModifierFlags NSShiftKeyMask = NSEventModifierFlagShift;
constexpr NSEventModifierFlags NSControlKeyMask = NSEventModifierFlagControl;
constexpr NSEventModifierFlags NSAlternateKeyMask = NSEventModifierFlagOption;
constexpr NSEventModifierFlags NSCommandKeyMask = NSEventModifierFlagCommand;

// Virtual key codes (NSEvent::keyCode: key positions) of the keys windows
// answer by themselves.
constexpr unsigned short kReturnKeyCode = 0x24;
constexpr unsigned short kEnterKeyCode = 0x4C;  // the keypad's
constexpr unsigned short kEscapeKeyCode = 0x35;
constexpr unsigned short kSpaceKeyCode = 0x31;

typedef unsigned long long NSEventMask;
inline NSEventMask NSEventMaskFromType(NSEventType type) { return 1ULL << type; }
constexpr NSEventMask NSEventMaskAny = ~0ULL;

// Unicode values of the function keys in an event's characters.
enum : unsigned short {
  NSUpArrowFunctionKey = 0xF700,
  NSDownArrowFunctionKey = 0xF701,
  NSLeftArrowFunctionKey = 0xF702,
  NSRightArrowFunctionKey = 0xF703,
  NSF1FunctionKey = 0xF704,
  NSInsertFunctionKey = 0xF727,
  NSDeleteFunctionKey = 0xF728,
  NSHomeFunctionKey = 0xF729,
  NSEndFunctionKey = 0xF72B,
  NSPageUpFunctionKey = 0xF72C,
  NSPageDownFunctionKey = 0xF72D,
  NSHelpFunctionKey = 0xF746,
};

class NSEvent : public NSObject {
public:
  // mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:clickCount:pressure:
  // The location is in the base coordinates of the window with that number.
  static NSEvent *mouseEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                     NSTimeInterval timestamp, NSInteger windowNumber,
                                     NSGraphicsContext *context, NSInteger eventNumber, NSInteger clickCount,
                                     float pressure);
  // keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:charactersIgnoringModifiers:isARepeat:keyCode:
  static NSEvent *keyEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                   NSTimeInterval timestamp, NSInteger windowNumber, NSGraphicsContext *context,
                                   const NSString *characters, const NSString *charactersIgnoringModifiers,
                                   bool isARepeat, unsigned short keyCode);
  // enterExitEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:trackingNumber:userData:
  static NSEvent *enterExitEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                         NSTimeInterval timestamp, NSInteger windowNumber,
                                         NSGraphicsContext *context, NSInteger eventNumber,
                                         NSTrackingArea *trackingArea, void *userData);
  // A scroll-wheel event (the platform makes these only from input; tests and
  // synthetic input use this).
  static NSEvent *scrollWheelEventWithLocation(NSPoint location, NSEventModifierFlags flags,
                                               NSTimeInterval timestamp, NSInteger windowNumber, CGFloat deltaX,
                                               CGFloat deltaY, bool precise);

  // The modifier keys held now and the mouse buttons pressed now (bit 0 left,
  // 1 right, 2 middle), as last seen by the application.
  static NSEventModifierFlags modifierFlagsNow();
  static NSUInteger pressedMouseButtons();
  // The pointer in screen coordinates.
  static NSPoint mouseLocation();
  // Seconds since the last input of any kind to the session: the X server's
  // count where it keeps one (its screen-saver extension), else since the
  // application itself last saw input (a warning line says so, once).
  static NSTimeInterval timeSinceLastInputEvent();
  // Seconds between the clicks of a double click.
  static NSTimeInterval doubleClickInterval();

  NSEventType type() const { return type_; }
  NSPoint locationInWindow() const { return location_; }
  NSEventModifierFlags modifierFlags() const { return modifierFlags_; }
  // Seconds: the X server's time of the event where it came from the server,
  // else the one clock's monotonic reading when it was handled.
  NSTimeInterval timestamp() const { return timestamp_; }
  // Our own: the X server's time of the event in milliseconds (it wraps
  // after 49 days, so compare by unsigned difference), 0 where it has none.
  // Two events' times tell how far apart the user made them however late
  // each was handled.
  uint32_t serverTime() const { return serverTime_; }
  // Our own: the X server's time now, in serverTime()'s milliseconds (a round
  // trip to the server); 0 where there is none. An event whose time is not
  // later was made before a moment that reading marks, however late it is
  // handled.
  static uint32_t serverTimeNow();
  void setServerTime(uint32_t milliseconds) {
    serverTime_ = milliseconds;
    if (milliseconds) timestamp_ = milliseconds / 1000.0;
  }
  NSWindow *window() const;
  NSInteger windowNumber() const { return windowNumber_; }
  NSGraphicsContext *context() const { return context_; }
  NSInteger eventNumber() const { return eventNumber_; }
  NSInteger clickCount() const { return clickCount_; }
  // 0 left, 1 right, 2 middle, 3 and up the others.
  NSInteger buttonNumber() const { return buttonNumber_; }
  float pressure() const { return pressure_; }

  NSString *characters() const { return characters_; }
  NSString *charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  bool isARepeat() const { return isARepeat_; }
  unsigned short keyCode() const { return keyCode_; }

  CGFloat deltaX() const { return deltaX_; }
  CGFloat deltaY() const { return deltaY_; }
  CGFloat deltaZ() const { return 0; }
  CGFloat scrollingDeltaX() const { return scrollingDeltaX_; }
  CGFloat scrollingDeltaY() const { return scrollingDeltaY_; }
  bool hasPreciseScrollingDeltas() const { return precise_; }

  NSTrackingArea *trackingArea() const { return trackingArea_; }
  void *userData() const { return userData_; }

  // Our own: sets the button number of a mouse event made with the class
  // methods above (they infer it from the type).
  void setButtonNumber(NSInteger number) { buttonNumber_ = number; }
  void setMouseDelta(CGFloat dx, CGFloat dy) {
    deltaX_ = dx;
    deltaY_ = dy;
  }

protected:
  NSEvent() = default;
  ~NSEvent() override;

private:
  static NSEvent *make(NSEventType type, NSPoint location, NSEventModifierFlags flags, NSTimeInterval timestamp,
                       NSInteger windowNumber, NSGraphicsContext *context);

  NSEventType type_ = NSEventTypeApplicationDefined;
  NSPoint location_{};
  NSEventModifierFlags modifierFlags_ = 0;
  NSTimeInterval timestamp_ = 0;
  uint32_t serverTime_ = 0;
  NSInteger windowNumber_ = 0;
  NSGraphicsContext *context_ = nullptr;
  NSInteger eventNumber_ = 0;
  NSInteger clickCount_ = 0;
  NSInteger buttonNumber_ = 0;
  float pressure_ = 0;
  NSString *characters_ = nullptr;
  NSString *charactersIgnoringModifiers_ = nullptr;
  bool isARepeat_ = false;
  unsigned short keyCode_ = 0;
  CGFloat deltaX_ = 0, deltaY_ = 0, scrollingDeltaX_ = 0, scrollingDeltaY_ = 0;
  bool precise_ = false;
  NSTrackingArea *trackingArea_ = nullptr;
  void *userData_ = nullptr;

  friend class NSEventFactory;
};
