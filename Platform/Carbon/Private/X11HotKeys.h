// Key grabs on the X11 root window for the hot keys of CarbonEvents.h, on a
// connection of our own whose events the main thread's event loop reads.
#pragma once

#include <Carbon/MacTypes.h>

#include <cstdint>

namespace carbon {

class X11HotKeys {
 public:
  // An X key code with X modifiers, without Caps Lock and Num Lock.
  struct Grab {
    uint8_t keycode = 0;
    uint16_t modifiers = 0;
    bool operator==(const Grab &o) const { return keycode == o.keycode && modifiers == o.modifiers; }
  };
  using Delivery = void (*)(const Grab &grab, bool pressed);

  // The connection to the display in use; nullptr when it cannot be opened.
  static X11HotKeys *Shared();
  // Closes the connection; the next Shared() opens displayName (NULL: $DISPLAY).
  static void UseDisplay(const char *displayName);

  void SetDelivery(Delivery delivery) { delivery_ = delivery; }
  // False when the keyboard has no key for the Mac virtual key code.
  bool Translate(UInt32 macKeyCode, UInt32 carbonModifiers, Grab &grab);
  // Grabs the key with every combination of Caps Lock and Num Lock.
  OSStatus Acquire(const Grab &grab);
  void Release(const Grab &grab);

  // Reads and delivers what the server sent.
  void ReadEvents();

  ~X11HotKeys();

 private:
  X11HotKeys() = default;
  bool Open(const char *displayName);

  struct Private;
  Private *d_ = nullptr;
  Delivery delivery_ = nullptr;
};

}  // namespace carbon
