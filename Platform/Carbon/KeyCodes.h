// Key positions: the original platform's virtual key codes name physical
// keys, as do X11 key codes on evdev servers (the kernel's code plus 8).
// Plain integers, so that AppKit's events and the hot keys share one table.
#pragma once

#include <Carbon/MacTypes.h>

#include <cstdint>

// Answered for keys that have no virtual key code.
constexpr UInt16 kUnknownMacKeyCode = 0xFFFF;

UInt16 MacKeyCodeForX11Keycode(uint32_t x11Keycode);
// 0 when the virtual key code names no key of a PC keyboard.
uint32_t X11KeycodeForMacKeyCode(UInt16 macKeyCode);
