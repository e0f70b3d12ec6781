/*
 * Checks the helpers group by group: numbers as text, strings, clocks and raw memory blocks. The
 * tests share no variables; only the clock test changes outside state, switching to the virtual
 * clock and back.
 */
#include "ToolboxAll.h"

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ToolboxAll, DecimalText) {
  EXPECT_EQ(ToolboxAll::NStr(-5), "-5");
  EXPECT_EQ(ToolboxAll::NStr(2147483647), "2147483647");
  EXPECT_EQ(ToolboxAll::StrN("12"), 12);
  EXPECT_EQ(ToolboxAll::StrN("-40"), -40);
  // Stricter than std::stoi, which would stop at the letter and return 12.
  EXPECT_THROW(ToolboxAll::StrN("12a"), std::invalid_argument);
  EXPECT_THROW(ToolboxAll::StrN(""), std::invalid_argument);
  EXPECT_THROW(ToolboxAll::StrN("99999999999"), std::out_of_range);
}

TEST(ToolboxAll, PlatformStrings) {
  EXPECT_EQ(ToolboxAll::CFStringToPascal(nullptr), "");
  const std::string long300(300, 'x');
  CFStringRef s = CFStringCreateWithCString(nullptr, long300.c_str(), kCFStringEncodingUTF8);
  // A text that is too long is cut to 254 characters without an error.
  EXPECT_EQ(ToolboxAll::CFStringToPascal(s).str(), std::string(254, 'x'));
  CFRelease(s);
  CFStringRef accented = CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8);
  EXPECT_EQ(ToolboxAll::CFStringToPascal(accented), "caf\xC3\xA9");
  // The list may hold null entries, which are skipped.
  ToolboxAll::CFRelease({accented, nullptr});
  EXPECT_EQ(ToolboxAll::CFStr("dock"), ToolboxAll::CFStr("dock")) << "interned once per text";
  EXPECT_EQ(CFStringGetLength(ToolboxAll::CFStr("dock")), 4);
}

TEST(ToolboxAll, ClocksReadTheOneClockAndWrap) {
  CFClockSetVirtual(true);
  const uint32_t start = ToolboxAll::Microseconds();
  const uint32_t ticks = ToolboxAll::Ticks();
  CFClockAdvance(1.0);
  EXPECT_EQ(ToolboxAll::ElapsedMicroseconds(start, ToolboxAll::Microseconds()), 1000000u);
  EXPECT_NEAR(static_cast<double>(ToolboxAll::Ticks() - ticks), 30.0, 1.0);
  // Across the 32-bit wrap the modular difference is still the interval.
  CFClockAdvance((4294967296.0 - ToolboxAll::Microseconds()) / 1e6 - 0.25);
  // About 4294717296, a quarter second before the wrap. Half a second later the counter reads
  // about 250000, and the difference modulo 2^32 is 500000.
  const uint32_t beforeWrap = ToolboxAll::Microseconds();
  CFClockAdvance(0.5);
  const uint32_t afterWrap = ToolboxAll::Microseconds();
  EXPECT_LT(afterWrap, beforeWrap);
  EXPECT_NEAR(ToolboxAll::ElapsedMicroseconds(beforeWrap, afterWrap), 500000u, 1u);
  CFClockSetVirtual(false);
}

TEST(ToolboxAll, MemoryBlocksKnowTheirSize) {
  void *block = ToolboxAll::NewPtr(24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ToolboxAll::GetPtrSize(block), 24u);
  ToolboxAll::BlockZero(block, 24);
  char text[] = "abcdef";
  // Seven bytes, so the terminator goes along.
  ToolboxAll::BlockMove(text, block, 7);
  // Copying forwards byte by byte would read bytes already overwritten and give "ababab".
  ToolboxAll::BlockMove(static_cast<char *>(block), static_cast<char *>(block) + 2, 4);  // overlapping
  EXPECT_STREQ(static_cast<char *>(block), "ababcd");
  ToolboxAll::ReleasePtr(block);
  // The pointer is taken by reference and cleared, which makes the second release below harmless.
  EXPECT_EQ(block, nullptr);
  ToolboxAll::ReleasePtr(block);
}

}  // namespace
