#include <AppKit/NSKeyCodeTranslation.h>

#include <Qt>

namespace {

// One physical key: its Mac virtual key code, its evdev code (X11 key code
// minus 8; 0 for none) and the Qt keys it gives on a US layout, unshifted and
// shifted (0 for none). Keypad keys are marked: Qt tells them apart only by
// the keypad modifier.
struct KeyPosition {
  uint16_t mac;
  uint16_t evdev;
  int key;
  int shiftedKey;
  bool keypad;
};

constexpr KeyPosition kKeys[] = {
    {0x00, 30, Qt::Key_A, 0, false},
    {0x01, 31, Qt::Key_S, 0, false},
    {0x02, 32, Qt::Key_D, 0, false},
    {0x03, 33, Qt::Key_F, 0, false},
    {0x04, 35, Qt::Key_H, 0, false},
    {0x05, 34, Qt::Key_G, 0, false},
    {0x06, 44, Qt::Key_Z, 0, false},
    {0x07, 45, Qt::Key_X, 0, false},
    {0x08, 46, Qt::Key_C, 0, false},
    {0x09, 47, Qt::Key_V, 0, false},
    {0x0A, 86, 0, 0, false},  // the ISO key beside the left Shift
    {0x0B, 48, Qt::Key_B, 0, false},
    {0x0C, 16, Qt::Key_Q, 0, false},
    {0x0D, 17, Qt::Key_W, 0, false},
    {0x0E, 18, Qt::Key_E, 0, false},
    {0x0F, 19, Qt::Key_R, 0, false},
    {0x10, 21, Qt::Key_Y, 0, false},
    {0x11, 20, Qt::Key_T, 0, false},
    {0x12, 2, Qt::Key_1, Qt::Key_Exclam, false},
    {0x13, 3, Qt::Key_2, Qt::Key_At, false},
    {0x14, 4, Qt::Key_3, Qt::Key_NumberSign, false},
    {0x15, 5, Qt::Key_4, Qt::Key_Dollar, false},
    {0x16, 7, Qt::Key_6, Qt::Key_AsciiCircum, false},
    {0x17, 6, Qt::Key_5, Qt::Key_Percent, false},
    {0x18, 13, Qt::Key_Equal, Qt::Key_Plus, false},
    {0x19, 10, Qt::Key_9, Qt::Key_ParenLeft, false},
    {0x1A, 8, Qt::Key_7, Qt::Key_Ampersand, false},
    {0x1B, 12, Qt::Key_Minus, Qt::Key_Underscore, false},
    {0x1C, 9, Qt::Key_8, Qt::Key_Asterisk, false},
    {0x1D, 11, Qt::Key_0, Qt::Key_ParenRight, false},
    {0x1E, 27, Qt::Key_BracketRight, Qt::Key_BraceRight, false},
    {0x1F, 24, Qt::Key_O, 0, false},
    {0x20, 22, Qt::Key_U, 0, false},
    {0x21, 26, Qt::Key_BracketLeft, Qt::Key_BraceLeft, false},
    {0x22, 23, Qt::Key_I, 0, false},
    {0x23, 25, Qt::Key_P, 0, false},
    {0x24, 28, Qt::Key_Return, 0, false},
    {0x25, 38, Qt::Key_L, 0, false},
    {0x26, 36, Qt::Key_J, 0, false},
    {0x27, 40, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, false},
    {0x28, 37, Qt::Key_K, 0, false},
    {0x29, 39, Qt::Key_Semicolon, Qt::Key_Colon, false},
    {0x2A, 43, Qt::Key_Backslash, Qt::Key_Bar, false},
    {0x2B, 51, Qt::Key_Comma, Qt::Key_Less, false},
    {0x2C, 53, Qt::Key_Slash, Qt::Key_Question, false},
    {0x2D, 49, Qt::Key_N, 0, false},
    {0x2E, 50, Qt::Key_M, 0, false},
    {0x2F, 52, Qt::Key_Period, Qt::Key_Greater, false},
    {0x30, 15, Qt::Key_Tab, Qt::Key_Backtab, false},
    {0x31, 57, Qt::Key_Space, 0, false},
    {0x32, 41, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, false},
    {0x33, 14, Qt::Key_Backspace, 0, false},
    {0x35, 1, Qt::Key_Escape, 0, false},
    {0x36, 97, 0, 0, false},  // right Ctrl: right Command
    {0x37, 29, Qt::Key_Control, 0, false},
    {0x38, 42, Qt::Key_Shift, 0, false},
    {0x39, 58, Qt::Key_CapsLock, 0, false},
    {0x3A, 56, Qt::Key_Alt, 0, false},
    {0x3B, 125, Qt::Key_Meta, 0, false},  // left Super: Control
    {0x3C, 54, 0, 0, false},              // right Shift
    {0x3D, 100, Qt::Key_AltGr, 0, false}, // right Alt: right Option
    {0x3E, 126, 0, 0, false},             // right Super: right Control
    {0x41, 83, Qt::Key_Period, 0, true},
    {0x43, 55, Qt::Key_Asterisk, 0, true},
    {0x45, 78, Qt::Key_Plus, 0, true},
    {0x47, 69, Qt::Key_NumLock, 0, false},  // Num Lock sits where Clear does
    {0x48, 115, Qt::Key_VolumeUp, 0, false},
    {0x49, 114, Qt::Key_VolumeDown, 0, false},
    {0x4A, 113, Qt::Key_VolumeMute, 0, false},
    {0x4B, 98, Qt::Key_Slash, 0, true},
    {0x4C, 96, Qt::Key_Enter, 0, false},
    {0x4E, 74, Qt::Key_Minus, 0, true},
    {0x51, 117, Qt::Key_Equal, 0, true},
    {0x52, 82, Qt::Key_0, 0, true},
    {0x53, 79, Qt::Key_1, 0, true},
    {0x54, 80, Qt::Key_2, 0, true},
    {0x55, 81, Qt::Key_3, 0, true},
    {0x56, 75, Qt::Key_4, 0, true},
    {0x57, 76, Qt::Key_5, 0, true},
    {0x58, 77, Qt::Key_6, 0, true},
    {0x59, 71, Qt::Key_7, 0, true},
    {0x5B, 72, Qt::Key_8, 0, true},
    {0x5C, 73, Qt::Key_9, 0, true},
    {0x60, 63, Qt::Key_F5, 0, false},
    {0x61, 64, Qt::Key_F6, 0, false},
    {0x62, 65, Qt::Key_F7, 0, false},
    {0x63, 61, Qt::Key_F3, 0, false},
    {0x64, 66, Qt::Key_F8, 0, false},
    {0x65, 67, Qt::Key_F9, 0, false},
    {0x67, 87, Qt::Key_F11, 0, false},
    {0x69, 183, Qt::Key_F13, 0, false},
    {0x6A, 186, Qt::Key_F16, 0, false},
    {0x6B, 184, Qt::Key_F14, 0, false},
    {0x6D, 68, Qt::Key_F10, 0, false},
    {0x6F, 88, Qt::Key_F12, 0, false},
    {0x71, 185, Qt::Key_F15, 0, false},
    {0x72, 110, Qt::Key_Insert, 0, false},  // Insert sits where Help does
    {0x73, 102, Qt::Key_Home, 0, false},
    {0x74, 104, Qt::Key_PageUp, 0, false},
    {0x75, 111, Qt::Key_Delete, 0, false},
    {0x76, 62, Qt::Key_F4, 0, false},
    {0x77, 107, Qt::Key_End, 0, false},
    {0x78, 60, Qt::Key_F2, 0, false},
    {0x79, 109, Qt::Key_PageDown, 0, false},
    {0x7A, 59, Qt::Key_F1, 0, false},
    {0x7B, 105, Qt::Key_Left, 0, false},
    {0x7C, 106, Qt::Key_Right, 0, false},
    {0x7D, 108, Qt::Key_Down, 0, false},
    {0x7E, 103, Qt::Key_Up, 0, false},
};

constexpr uint32_t kX11EvdevOffset = 8;

}  // namespace

uint16_t NSMacKeyCodeForX11Keycode(uint32_t x11Keycode) {
  if (x11Keycode < kX11EvdevOffset) return kNSUnknownMacKeyCode;
  const uint32_t evdev = x11Keycode - kX11EvdevOffset;
  for (const KeyPosition &k : kKeys) {
    if (k.evdev == evdev) return k.mac;
  }
  return kNSUnknownMacKeyCode;
}

uint32_t NSX11KeycodeForMacKeyCode(uint16_t macKeyCode) {
  for (const KeyPosition &k : kKeys) {
    if (k.mac == macKeyCode && k.evdev != 0) return k.evdev + kX11EvdevOffset;
  }
  return 0;
}

uint16_t NSMacKeyCodeForQtKey(int qtKey, unsigned qtModifiers, uint32_t x11Keycode) {
  if (x11Keycode != 0) {
    const uint16_t code = NSMacKeyCodeForX11Keycode(x11Keycode);
    if (code != kNSUnknownMacKeyCode) return code;
  }
  const bool keypad = (qtModifiers & Qt::KeypadModifier) != 0;
  // The keypad keys first, so that the keypad's 5 is not the 5 above the letters.
  if (keypad) {
    for (const KeyPosition &k : kKeys) {
      if (k.keypad && k.key == qtKey) return k.mac;
    }
  }
  for (const KeyPosition &k : kKeys) {
    if (!k.keypad && qtKey != 0 && (k.key == qtKey || k.shiftedKey == qtKey)) return k.mac;
  }
  return kNSUnknownMacKeyCode;
}

NSEventModifierFlags NSModifierFlagsForQtModifiers(unsigned qtModifiers) {
  NSEventModifierFlags flags = 0;
  if (qtModifiers & Qt::ShiftModifier) flags |= NSEventModifierFlagShift;
  if (qtModifiers & Qt::ControlModifier) flags |= NSEventModifierFlagCommand;
  if (qtModifiers & Qt::AltModifier) flags |= NSEventModifierFlagOption;
  if (qtModifiers & Qt::MetaModifier) flags |= NSEventModifierFlagControl;
  if (qtModifiers & Qt::KeypadModifier) flags |= NSEventModifierFlagNumericPad;
  return flags;
}

unsigned NSQtModifiersForModifierFlags(NSEventModifierFlags flags) {
  unsigned modifiers = 0;
  if (flags & NSEventModifierFlagShift) modifiers |= Qt::ShiftModifier;
  if (flags & NSEventModifierFlagCommand) modifiers |= Qt::ControlModifier;
  if (flags & NSEventModifierFlagOption) modifiers |= Qt::AltModifier;
  if (flags & NSEventModifierFlagControl) modifiers |= Qt::MetaModifier;
  if (flags & NSEventModifierFlagNumericPad) modifiers |= Qt::KeypadModifier;
  return modifiers;
}

namespace {
constexpr uint32_t kX11ShiftMask = 1, kX11LockMask = 2, kX11ControlMask = 4, kX11Mod1Mask = 8, kX11Mod4Mask = 64;
}

NSEventModifierFlags NSModifierFlagsForX11State(uint32_t state) {
  NSEventModifierFlags flags = 0;
  if (state & kX11ShiftMask) flags |= NSEventModifierFlagShift;
  if (state & kX11LockMask) flags |= NSEventModifierFlagCapsLock;
  if (state & kX11ControlMask) flags |= NSEventModifierFlagCommand;
  if (state & kX11Mod1Mask) flags |= NSEventModifierFlagOption;
  if (state & kX11Mod4Mask) flags |= NSEventModifierFlagControl;
  return flags;
}

uint32_t NSX11StateForModifierFlags(NSEventModifierFlags flags) {
  uint32_t state = 0;
  if (flags & NSEventModifierFlagShift) state |= kX11ShiftMask;
  if (flags & NSEventModifierFlagCapsLock) state |= kX11LockMask;
  if (flags & NSEventModifierFlagCommand) state |= kX11ControlMask;
  if (flags & NSEventModifierFlagOption) state |= kX11Mod1Mask;
  if (flags & NSEventModifierFlagControl) state |= kX11Mod4Mask;
  return state;
}
