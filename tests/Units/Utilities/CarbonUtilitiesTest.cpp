/*
 * Checks the helper functions for four-character codes, number text, random ranges, memory blocks,
 * Unicode text, colours, the system version, URLs and processes. The tests call them directly and
 * compare results with fixed values, mostly at the limits where a result changes. The memory and
 * text tests share one rule: what a function allocates goes back through ReleasePtr, while Core
 * Foundation objects go back through CFRelease. Random numbers and the emulated system version are
 * process-wide state, so the tests set a seed or a version before they read a result that depends
 * on it.
 */
#include "CarbonUtilities.h"

#include <Carbon/Gestalt.h>
#include <Carbon/Testing/GestaltTesting.h>
#include <Carbon/RunTimeRandom.h>
#include <CoreFoundation/CFStringStd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

using namespace CarbonUtilities;

// The first character lands in the highest byte. Characters after the fourth are dropped and
// missing ones count as zero bytes, so "utext" equals "utex" and "ab" fills only the upper 16
// bits.
TEST(CarbonUtilitiesCodes, FourCharacterCodes) {
  EXPECT_EQ(FCC("thtk"), uint32_t('t') << 24 | uint32_t('h') << 16 | uint32_t('t') << 8 | uint32_t('k'));
  EXPECT_EQ(FCCToString(FCC("thtk")), "thtk");
  EXPECT_EQ(FCC("utext"), FCC("utex"));
  // A zero code still becomes four characters, all NUL. The length and a memcmp are checked
  // because a comparison with a C string would stop at the first NUL.
  const ShortString zero = FCCToString(0);
  EXPECT_EQ(zero.length(), 4);
  EXPECT_EQ(std::memcmp(zero.data(), "\0\0\0\0", 4), 0);
  EXPECT_EQ(FCC("ab"), uint32_t('a') << 24 | uint32_t('b') << 16);
}

TEST(CarbonUtilitiesNumbers, TextAndRounding) {
  struct Memory {
    int32_t n;
    const char *text;
  };
  // The two unit steps differ at their limit: 1024 bytes already read "1k", but 1024k stays
  // "1024k" and megabytes start above it. Fractions are cut off, so 2048000 bytes, which is 2000k
  // or about 1.95M, read "1M".
  for (const Memory &c : {Memory{1023, "1023b"}, Memory{1024, "1k"}, Memory{2048000, "1M"}, Memory{1000 * 1024, "1000k"}, Memory{-5, "-5b"},
                          Memory{1024 * 1024, "1024k"}, Memory{1025 * 1024, "1M"}})
    EXPECT_EQ(GetMemoryString(c.n), c.text) << c.n;
  // Despite the name, results are multiples of one half and can go up: 1.3 is nearer to 1.5 than
  // to 1.0. The tie at 0.25 goes down to 0.0.
  EXPECT_FLOAT_EQ(RoundDown(1.3f), 1.5f);
  EXPECT_FLOAT_EQ(RoundDown(1.2f), 1.0f);
  EXPECT_FLOAT_EQ(RoundDown(0.25f), 0.0f);
  EXPECT_TRUE(FloatEquals(1.0, 1.05, 0.1));
  // A comparison with NaN is false whatever the tolerance, so NaN never counts as equal.
  EXPECT_FALSE(FloatEquals(1.0, std::nan(""), 0.1));
  EXPECT_EQ(NStr(-5), "-5");
  EXPECT_EQ(StringToNumber("12"), 12);
  // Trailing characters are an error here, not ignored; the valid prefix 12 is not returned.
  EXPECT_THROW(StringToNumber("12x"), std::invalid_argument);
  EXPECT_FLOAT_EQ(StringToFloat("2.5"), 2.5f);
  EXPECT_FLOAT_EQ(StringToFloat(""), 0.0f);
  // 31 bytes and more are read within bounds.
  EXPECT_FLOAT_EQ(StringToFloat(ShortString(std::string(30, '1') + "9")), 1111111111111111111111111111119.0f);
  // These are 203 characters, far beyond the number itself, and the trailing blanks must not
  // change the value.
  EXPECT_FLOAT_EQ(StringToFloat(ShortString("1.5" + std::string(200, ' '))), 1.5f);
}

TEST(CarbonUtilitiesNumbers, RandomRanges) {
  // A fixed seed makes the sequence repeatable, so the check that both end values turn up cannot
  // fail by chance on some runs only.
  RunTimeSetRandomSeed(7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    const int32_t scale = GetRandomNumber(90, 100);
    EXPECT_GE(scale, 90);
    EXPECT_LE(scale, 100);
    // The upper bound is exclusive: -45 to 45 yields -45 to 44, which is 90 values. With 2000
    // draws, each end value is expected about 22 times.
    const int32_t angle = GetRandomNumber(-45, 45);
    EXPECT_GE(angle, -45);
    EXPECT_LE(angle, 44);
    sawLow = sawLow || angle == -45;
    sawHigh = sawHigh || angle == 44;
    const int32_t n = GetRandomNumber(0, 5);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 4);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(GetRandomNumber(0, 0), 0);
  EXPECT_EQ(GetRandomNumber(-10, -5), 0) << "no value for a range that is empty after the first step";
}

TEST(CarbonUtilitiesMemory, BlocksAndRanges) {
  Ptr none = nullptr;
  // ReleasePtr takes the pointer by reference, accepts null, and sets the pointer to null only
  // when it has released a block.
  ReleasePtr(none);
  EXPECT_EQ(none, nullptr);
  char local[8] = "abcdefg";
  Ptr foreign = local;
  ReleasePtr(foreign);
  EXPECT_EQ(foreign, local) << "memory that is no block is left alone";

  Ptr source = NewPtrCopy("0123456789", 10);
  char out[16] = {};
  CopyByteRange(source, 6, 10, out);
  EXPECT_STREQ(out, "6789") << "the copy stops at the block's end";
  // Clearing the buffer keeps the check independent of a written terminator: three bytes laid over
  // the old "6789" would otherwise read "0129".
  std::memset(out, 0, sizeof out);
  CopyByteRange(source, 1, 3, out);
  EXPECT_STREQ(out, "012");
  Ptr clone = CloneObject(source);
  // The block knows its own size of 10 bytes and holds no terminator, which is why its contents
  // are compared with memcmp and a length.
  EXPECT_EQ(GetPtrSize(clone), 10);
  EXPECT_EQ(std::memcmp(clone, "0123456789", 10), 0);
  // The arguments after the text are a zero-based offset and a length: offset 4, length 2 replaces
  // "45" and leaves the size unchanged.
  WriteByteRange(clone, "xy", 4, 2);
  EXPECT_EQ(std::memcmp(clone, "0123xy6789", 10), 0);
  // The pointer starts on the stack array, which is no block. Afterwards it refers to an allocated
  // one, so it has to be released with the others.
  Ptr swapped = local;
  SwapPointer(swapped, 4);
  EXPECT_TRUE(IsPointerAllocated(swapped));
  // The loop goes over addresses because ReleasePtr must null the variables themselves; with
  // copies, source would keep its old value.
  for (Ptr *p : {&source, &clone, &swapped}) ReleasePtr(*p);
  EXPECT_EQ(source, nullptr);
}

TEST(CarbonUtilitiesText, UnicodeBlocksAndColours) {
  CFStringRef text = CFStringCreateWithStdString("h\xc3\xa9llo");
  const UniChar *chars = CreateUnicodeString(text);
  ASSERT_NE(chars, nullptr);
  // The two UTF-8 bytes C3 A9 become the single UTF-16 unit E9, so index 1 is the whole letter.
  EXPECT_EQ(chars[1], 0xE9);
  // Byte 8E is the same accented letter in Mac Roman; USTRP then returns it as UTF-8.
  UniChar *block = CreateUnicodeStringP("caf\x8e", kCFStringEncodingMacRoman);
  EXPECT_EQ(USTRP(block), "caf\xc3\xa9");
  Ptr p = reinterpret_cast<Ptr>(block);
  ReleasePtr(p);
  // ReleasePtr leaves memory that is no block alone, so this holds whether the characters are a
  // separate block or belong to the string. The string is released afterwards because the pointer
  // may lead into it.
  Ptr maybe = reinterpret_cast<Ptr>(const_cast<UniChar *>(chars));
  ReleasePtr(maybe);
  CFRelease(text);

  EXPECT_EQ(ATSUColorToRGBColor(ATSURGBAlphaColor{1.0f, 0.5f, 0.0f, 1.0f}).red, 65535);
  // Channels are scaled by 65535 and cut off: 0.5 gives 32767.5 and so 32767.
  EXPECT_EQ(ATSUColorToRGBColor(ATSURGBAlphaColor{1.0f, 0.5f, 0.0f, 1.0f}).green, 32767);
  // Tiny channel values test the way back: a float product just below 1 would be cut off to 0.
  EXPECT_TRUE(CompareRGBColor(ATSUColorToRGBColor(RGBColorToATSUColor(RGBColor{1, 2, 3})), RGBColor{1, 2, 3}));
}

TEST(CarbonUtilitiesSystem, VersionURLsAndProcesses) {
  GestaltSetEmulatedSystemVersion(10, 9, 0);
  EXPECT_EQ(MacOSVersion(10, 9), MacOSFullVersion());
  GestaltSetEmulatedSystemVersion(10, 15, 7);
  // The parts have to compare as numbers: 15 ranks above 8, although "15" sorts before "8" as
  // text.
  EXPECT_FALSE(MacOSVersion(10, 8) >= MacOSFullVersion()) << "the grid view is not opaque here";
  EXPECT_EQ(LSOpenURL(CFSTR("not a url")), -1);
  EXPECT_EQ(LSOpenURL(ShortString("has blanks")), -1);
  FSRef app{};
  // Without a URL there is nothing to open, and that counts as success, unlike the malformed URLs
  // above, which give -1.
  EXPECT_EQ(LSOpenURLWithApplication(nullptr, app), 0);

  const ProcessSerialNumber me = GetCurrentProcess();
  EXPECT_TRUE(ProcessIsRunning(me));
  EXPECT_FALSE(ProcessIsBackground(me));
  EXPECT_FALSE(ProcessIsHidden(me));
  EXPECT_TRUE(CompareProcess(FindProcessWithPID(getpid()), me));
  ProcessSerialNumber found;
  ASSERT_TRUE(FindProcessWithName(CFSTR("UnitsTests"), found));
  // Another running process may bear the same name, so the process found need not be this one.
  EXPECT_TRUE(CompareProcess(found, me) || ProcessIsRunning(found));
  // The caller owns the returned string and releases it below. The assertion comes first because
  // CFRelease must not receive null.
  CFStringRef bundle = CopyProcessBundlePath(me);
  ASSERT_NE(bundle, nullptr);
  EXPECT_NE(CFStringToStdString(bundle).find("UnitsTests"), std::string::npos);
  CFRelease(bundle);
}
