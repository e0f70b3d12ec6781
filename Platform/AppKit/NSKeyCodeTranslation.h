// The one translation between Linux key input and the original platform's
// key codes and modifier flags, for AppKit's events and for the Carbon hot
// keys. Plain integers only, so that callers need no Qt or X11 headers.
#pragma once

#include <AppKit/NSEvent.h>

#include <cstdint>

// Answered for keys that have no virtual key code.
constexpr uint16_t kNSUnknownMacKeyCode = 0xFFFF;

// A Qt key event as a Mac virtual key code. The X11 key code (the event's
// native scan code) decides when it is known, because Mac key codes name key
// positions, not characters; otherwise the Qt key and the keypad modifier
// (Qt::KeypadModifier) are read as keys of a US layout.
uint16_t NSMacKeyCodeForQtKey(int qtKey, unsigned qtModifiers, uint32_t x11Keycode);
// The reverse, for naming a key: the Qt key that the key position gives
// unshifted on a US layout, with Qt::KeypadModifier added to the modifiers
// for a key of the keypad; 0 for a key code of no key.
int NSQtKeyForMacKeyCode(uint16_t macKeyCode, unsigned &qtModifiers);

// Qt keyboard modifiers (Qt::KeyboardModifiers as an integer) as modifier
// flags: Ctrl is Command, Alt is Option, Super (Meta) is Control, Shift is
// Shift, and the keypad modifier is the numeric-pad flag.
NSEventModifierFlags NSModifierFlagsForQtModifiers(unsigned qtModifiers);
// The reverse, for synthetic input.
unsigned NSQtModifiersForModifierFlags(NSEventModifierFlags flags);

// Key positions between X11 key codes (evdev code + 8) and Mac key codes.
uint16_t NSMacKeyCodeForX11Keycode(uint32_t x11Keycode);
// 0 when the Mac key code names no key of a PC keyboard.
uint32_t NSX11KeycodeForMacKeyCode(uint16_t macKeyCode);

// X11 modifier state masks (ShiftMask 1, ControlMask 4, Mod1Mask 8 for Alt,
// Mod4Mask 64 for Super) and modifier flags, under the same key mapping.
NSEventModifierFlags NSModifierFlagsForX11State(uint32_t state);
uint32_t NSX11StateForModifierFlags(NSEventModifierFlags flags);
