/*
 * Exercises the Carbon memory, random-number and Gestalt calls by checking their answers and error
 * codes. Each test makes the blocks and handles it needs and disposes of them itself. The random
 * seed and the emulated system version are set through calls that take no handle, so they stay set
 * after a test ends.
 */
#include <Carbon/Gestalt.h>
#include <Carbon/Testing/GestaltTesting.h>
#include <Carbon/MacMemory.h>
#include <Carbon/RunTimeRandom.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(MemoryManager, BlocksRememberTheirExactSize) {
  Ptr block = NewPtr(13);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetPtrSize(block), 13);
  EXPECT_TRUE(IsPointerValid(block));
  Ptr empty = NewPtr(0);
  ASSERT_NE(empty, nullptr) << "a zero-size block is still a block";
  EXPECT_EQ(GetPtrSize(empty), 0);
  DisposePtr(block);
  DisposePtr(empty);
  EXPECT_FALSE(IsPointerValid(block));
  char local[4];
  EXPECT_FALSE(IsPointerValid(local)) << "foreign memory is never taken for a block";
  EXPECT_EQ(GetPtrSize(local), 0);
  // The zero-size block above also has size 0, so the error code is what marks this answer as a
  // failure.
  EXPECT_NE(MemError(), noErr);
}

TEST(MemoryManager, HandlesGrowByAppending) {
  Handle h = NewHandle(0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(PtrAndHand("abc", h, 3), noErr);
  EXPECT_EQ(PtrAndHand("defg", h, 4), noErr);
  EXPECT_EQ(GetHandleSize(h), 7);
  EXPECT_EQ(std::memcmp(*h, "abcdefg", 7), 0);
  EXPECT_TRUE(IsHandleValid(h));
  DisposeHandle(h);
  EXPECT_FALSE(IsHandleValid(h));
  // h still holds its old, non-null value, so the disposed handle itself has to be recognised.
  EXPECT_EQ(PtrAndHand("x", h, 1), nilHandleErr);
}

TEST(RunTimeRandom, SeedRepeatsAndRangeHolds) {
  RunTimeSetRandomSeed(42);
  std::vector<SInt32> first;
  for (int i = 0; i < 50; ++i) first.push_back(RunTimeRandom(100));
  RunTimeSetRandomSeed(42);
  for (int i = 0; i < 50; ++i) {
    const SInt32 value = RunTimeRandom(100);
    EXPECT_EQ(value, first[size_t(i)]);
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 100);
  }
  EXPECT_EQ(RunTimeRandom(0), 0);
  EXPECT_EQ(RunTimeRandom(-7), 0);
}

TEST(Gestalt, AnswersTheEmulatedVersion) {
  SInt32 major = 0, minor = 0, version = 0;
  EXPECT_EQ(Gestalt(gestaltSystemVersionMajor, &major), noErr);
  EXPECT_EQ(Gestalt(gestaltSystemVersionMinor, &minor), noErr);
  EXPECT_EQ(major, 10);
  EXPECT_GE(minor, 10) << "newer than every version the programs check for";
  GestaltSetEmulatedSystemVersion(10, 9, 5);
  EXPECT_EQ(Gestalt(gestaltSystemVersion, &version), noErr);
  // The major version takes two decimal digits and the others one each: 10.9.5 packs to 0x1095.
  EXPECT_EQ(version, 0x1095);
  GestaltSetEmulatedSystemVersion(10, 15, 7);
  EXPECT_EQ(Gestalt(FOUR_CHAR_CODE("nope"), &version), gestaltUndefSelectorErr);
}
