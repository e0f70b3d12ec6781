/*
 * Translates keys and modifiers between Qt, X11 and the Mac in both directions. Keys go through
 * two sources: the Carbon functions map X11 key codes by position, and the table here maps Qt keys
 * by US layout, which serves when the X11 code is absent or unmapped. Modifiers are converted bit
 * by bit under one mapping, where Ctrl stands for Command and Super for Control. The functions
 * keep no state, and flags without a counterpart on the other side are dropped.
 */
#include <AppKit/NSKeyCodeTranslation.h>

#include <Carbon/KeyCodes.h>

#include <Qt>

namespace {

// One physical key: its Mac virtual key code and the Qt keys it gives on a US
// layout, unshifted and shifted (0 for none). Keypad keys are marked: Qt tells
// them apart only by the keypad modifier.
struct KeyPosition {
  uint16_t mac;
  int key;
  int shiftedKey;
  bool keypad;
};

// Searched from the top in both directions, so the first matching row wins. Each Mac code appears
// once, while a Qt key may appear twice, once on the main keyboard and once with the keypad mark:
// Key_5 is at 0x17 and at 0x57. A new row must keep to this, or one of two equal rows can never be
// found. Enter and Num Lock are left unmarked and match whether or not the keypad modifier is set.
constexpr KeyPosition kKeys[] = {
    {0x00, Qt::Key_A, 0, false},
    {0x01, Qt::Key_S, 0, false},
    {0x02, Qt::Key_D, 0, false},
    {0x03, Qt::Key_F, 0, false},
    {0x04, Qt::Key_H, 0, false},
    {0x05, Qt::Key_G, 0, false},
    {0x06, Qt::Key_Z, 0, false},
    {0x07, Qt::Key_X, 0, false},
    {0x08, Qt::Key_C, 0, false},
    {0x09, Qt::Key_V, 0, false},
    {0x0B, Qt::Key_B, 0, false},
    {0x0C, Qt::Key_Q, 0, false},
    {0x0D, Qt::Key_W, 0, false},
    {0x0E, Qt::Key_E, 0, false},
    {0x0F, Qt::Key_R, 0, false},
    {0x10, Qt::Key_Y, 0, false},
    {0x11, Qt::Key_T, 0, false},
    {0x12, Qt::Key_1, Qt::Key_Exclam, false},
    {0x13, Qt::Key_2, Qt::Key_At, false},
    {0x14, Qt::Key_3, Qt::Key_NumberSign, false},
    {0x15, Qt::Key_4, Qt::Key_Dollar, false},
    {0x16, Qt::Key_6, Qt::Key_AsciiCircum, false},
    {0x17, Qt::Key_5, Qt::Key_Percent, false},
    {0x18, Qt::Key_Equal, Qt::Key_Plus, false},
    {0x19, Qt::Key_9, Qt::Key_ParenLeft, false},
    {0x1A, Qt::Key_7, Qt::Key_Ampersand, false},
    {0x1B, Qt::Key_Minus, Qt::Key_Underscore, false},
    {0x1C, Qt::Key_8, Qt::Key_Asterisk, false},
    {0x1D, Qt::Key_0, Qt::Key_ParenRight, false},
    {0x1E, Qt::Key_BracketRight, Qt::Key_BraceRight, false},
    {0x1F, Qt::Key_O, 0, false},
    {0x20, Qt::Key_U, 0, false},
    {0x21, Qt::Key_BracketLeft, Qt::Key_BraceLeft, false},
    {0x22, Qt::Key_I, 0, false},
    {0x23, Qt::Key_P, 0, false},
    {0x24, Qt::Key_Return, 0, false},
    {0x25, Qt::Key_L, 0, false},
    {0x26, Qt::Key_J, 0, false},
    {0x27, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, false},
    {0x28, Qt::Key_K, 0, false},
    {0x29, Qt::Key_Semicolon, Qt::Key_Colon, false},
    {0x2A, Qt::Key_Backslash, Qt::Key_Bar, false},
    {0x2B, Qt::Key_Comma, Qt::Key_Less, false},
    {0x2C, Qt::Key_Slash, Qt::Key_Question, false},
    {0x2D, Qt::Key_N, 0, false},
    {0x2E, Qt::Key_M, 0, false},
    {0x2F, Qt::Key_Period, Qt::Key_Greater, false},
    {0x30, Qt::Key_Tab, Qt::Key_Backtab, false},
    {0x31, Qt::Key_Space, 0, false},
    {0x32, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, false},
    {0x33, Qt::Key_Backspace, 0, false},
    {0x35, Qt::Key_Escape, 0, false},
    {0x37, Qt::Key_Control, 0, false},
    {0x38, Qt::Key_Shift, 0, false},
    {0x39, Qt::Key_CapsLock, 0, false},
    {0x3A, Qt::Key_Alt, 0, false},
    {0x3B, Qt::Key_Meta, 0, false},  // left Super: Control
    {0x3D, Qt::Key_AltGr, 0, false}, // right Alt: right Option
    {0x41, Qt::Key_Period, 0, true},
    {0x43, Qt::Key_Asterisk, 0, true},
    {0x45, Qt::Key_Plus, 0, true},
    {0x47, Qt::Key_NumLock, 0, false},  // Num Lock sits where Clear does
    {0x48, Qt::Key_VolumeUp, 0, false},
    {0x49, Qt::Key_VolumeDown, 0, false},
    {0x4A, Qt::Key_VolumeMute, 0, false},
    {0x4B, Qt::Key_Slash, 0, true},
    {0x4C, Qt::Key_Enter, 0, false},
    {0x4E, Qt::Key_Minus, 0, true},
    {0x51, Qt::Key_Equal, 0, true},
    {0x52, Qt::Key_0, 0, true},
    {0x53, Qt::Key_1, 0, true},
    {0x54, Qt::Key_2, 0, true},
    {0x55, Qt::Key_3, 0, true},
    {0x56, Qt::Key_4, 0, true},
    {0x57, Qt::Key_5, 0, true},
    {0x58, Qt::Key_6, 0, true},
    {0x59, Qt::Key_7, 0, true},
    {0x5B, Qt::Key_8, 0, true},
    {0x5C, Qt::Key_9, 0, true},
    {0x60, Qt::Key_F5, 0, false},
    {0x61, Qt::Key_F6, 0, false},
    {0x62, Qt::Key_F7, 0, false},
    {0x63, Qt::Key_F3, 0, false},
    {0x64, Qt::Key_F8, 0, false},
    {0x65, Qt::Key_F9, 0, false},
    {0x67, Qt::Key_F11, 0, false},
    {0x69, Qt::Key_F13, 0, false},
    {0x6A, Qt::Key_F16, 0, false},
    {0x6B, Qt::Key_F14, 0, false},
    {0x6D, Qt::Key_F10, 0, false},
    {0x6F, Qt::Key_F12, 0, false},
    {0x71, Qt::Key_F15, 0, false},
    {0x72, Qt::Key_Insert, 0, false},  // Insert sits where Help does
    {0x73, Qt::Key_Home, 0, false},
    {0x74, Qt::Key_PageUp, 0, false},
    {0x75, Qt::Key_Delete, 0, false},
    {0x76, Qt::Key_F4, 0, false},
    {0x77, Qt::Key_End, 0, false},
    {0x78, Qt::Key_F2, 0, false},
    {0x79, Qt::Key_PageDown, 0, false},
    {0x7A, Qt::Key_F1, 0, false},
    {0x7B, Qt::Key_Left, 0, false},
    {0x7C, Qt::Key_Right, 0, false},
    {0x7D, Qt::Key_Down, 0, false},
    {0x7E, Qt::Key_Up, 0, false},
};

}  // namespace

uint16_t NSMacKeyCodeForX11Keycode(uint32_t x11Keycode) {
  const UInt16 code = MacKeyCodeForX11Keycode(x11Keycode);
  // Carbon's marker for an unmapped key is turned into the one that AppKit's callers compare with.
  return code == kUnknownMacKeyCode ? kNSUnknownMacKeyCode : code;
}

uint32_t NSX11KeycodeForMacKeyCode(uint16_t macKeyCode) { return X11KeycodeForMacKeyCode(macKeyCode); }

uint16_t NSMacKeyCodeForQtKey(int qtKey, unsigned qtModifiers, uint32_t x11Keycode) {
  // An X11 code of 0 means none was given. A code without a Mac position is no failure yet, as the
  // Qt key is still tried below.
  if (x11Keycode != 0) {
    const uint16_t code = NSMacKeyCodeForX11Keycode(x11Keycode);
    if (code != kNSUnknownMacKeyCode) return code;
  }
  const bool keypad = (qtModifiers & Qt::KeypadModifier) != 0;
  // The keypad keys first, so that the keypad's 5 is not the 5 above the letters.
  if (keypad) {
    // A key pressed with the keypad modifier but missing from the marked rows goes on to the
    // second loop. That is how Enter on the keypad still gives 0x4C.
    for (const KeyPosition &k : kKeys) {
      if (k.keypad && k.key == qtKey) return k.mac;
    }
  }
  for (const KeyPosition &k : kKeys) {
    // The shifted column lets Key_Exclam find 0x12, the same position as Key_1. Since 0 in that
    // column means no shifted key, a qtKey of 0 has to be refused here, or it would match the
    // first row and come back as 0x00, the A key.
    if (!k.keypad && qtKey != 0 && (k.key == qtKey || k.shiftedKey == qtKey)) return k.mac;
  }
  return kNSUnknownMacKeyCode;
}

int NSQtKeyForMacKeyCode(uint16_t macKeyCode, unsigned &qtModifiers) {
  for (const KeyPosition &k : kKeys) {
    if (k.mac != macKeyCode) continue;
    // The bit is only added, never cleared, so the caller's other modifiers survive. For 0x57 the
    // result is Key_5 with the keypad bit set; for 0x17 it is Key_5 with the modifiers untouched.
    if (k.keypad) qtModifiers |= Qt::KeypadModifier;
    return k.key;
  }
  // No row has 0 as its key, so 0 can only mean that the code was not found.
  return 0;
}

// Qt's ControlModifier becomes Command and its MetaModifier becomes Control, so the names cross
// over here.
NSEventModifierFlags NSModifierFlagsForQtModifiers(unsigned qtModifiers) {
  NSEventModifierFlags flags = 0;
  if (qtModifiers & Qt::ShiftModifier) flags |= NSEventModifierFlagShift;
  if (qtModifiers & Qt::ControlModifier) flags |= NSEventModifierFlagCommand;
  if (qtModifiers & Qt::AltModifier) flags |= NSEventModifierFlagOption;
  if (qtModifiers & Qt::MetaModifier) flags |= NSEventModifierFlagControl;
  if (qtModifiers & Qt::KeypadModifier) flags |= NSEventModifierFlagNumericPad;
  return flags;
}

// Caps Lock has no bit among Qt's modifiers and is lost: Shift with Caps Lock comes back from a
// round trip as Shift alone.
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
// Bits of the X11 core protocol's state field, written out so that no X11 header is needed. Mod2
// (16) and Mod3 (32) lie between the last two and are not translated.
constexpr uint32_t kX11ShiftMask = 1, kX11LockMask = 2, kX11ControlMask = 4, kX11Mod1Mask = 8, kX11Mod4Mask = 64;
}

// Each bit is tested by itself, so a state of 5 (1 + 4) gives Shift and Command. Untranslated bits
// such as Mod2 leave the result unchanged.
NSEventModifierFlags NSModifierFlagsForX11State(uint32_t state) {
  NSEventModifierFlags flags = 0;
  if (state & kX11ShiftMask) flags |= NSEventModifierFlagShift;
  if (state & kX11LockMask) flags |= NSEventModifierFlagCapsLock;
  if (state & kX11ControlMask) flags |= NSEventModifierFlagCommand;
  if (state & kX11Mod1Mask) flags |= NSEventModifierFlagOption;
  if (state & kX11Mod4Mask) flags |= NSEventModifierFlagControl;
  return flags;
}

// Unlike the Qt pair, this one carries Caps Lock in both directions, but the numeric-pad flag has
// no bit here and is dropped.
uint32_t NSX11StateForModifierFlags(NSEventModifierFlags flags) {
  uint32_t state = 0;
  if (flags & NSEventModifierFlagShift) state |= kX11ShiftMask;
  if (flags & NSEventModifierFlagCapsLock) state |= kX11LockMask;
  if (flags & NSEventModifierFlagCommand) state |= kX11ControlMask;
  if (flags & NSEventModifierFlagOption) state |= kX11Mod1Mask;
  if (flags & NSEventModifierFlagControl) state |= kX11Mod4Mask;
  return state;
}
