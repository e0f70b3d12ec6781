#include <gtest/gtest.h>

#include <Carbon/KeyCodes.h>

namespace {

// Virtual key codes name physical keys; X11 key codes of evdev servers too.
TEST(KeyCodes, PositionsBetweenVirtualAndX11KeyCodes) {
  const struct {
    UInt16 mac;
    uint32_t x11;
  } cases[] = {
      {0x00, 38},   // the key at A
      {0x0C, 24},   // the key at Q (A on a French layout: the position stays)
      {0x06, 52},   // the key at Z (Y on a German layout)
      {0x31, 65},   // space
      {0x35, 9},    // escape
      {0x7E, 111},  // up arrow
      {0x52, 90},   // keypad 0
  };
  for (const auto &c : cases) {
    EXPECT_EQ(X11KeycodeForMacKeyCode(c.mac), c.x11) << c.mac;
    EXPECT_EQ(MacKeyCodeForX11Keycode(c.x11), c.mac) << c.x11;
  }
  EXPECT_EQ(MacKeyCodeForX11Keycode(3), kUnknownMacKeyCode);
  EXPECT_EQ(X11KeycodeForMacKeyCode(0xEE), 0u);
}

TEST(KeyCodes, EveryKnownKeyRoundTrips) {
  for (UInt16 mac = 0; mac < 0x80; ++mac) {
    const uint32_t x11 = X11KeycodeForMacKeyCode(mac);
    if (x11) {
      EXPECT_EQ(MacKeyCodeForX11Keycode(x11), mac) << mac;
    }
  }
}

}  // namespace
