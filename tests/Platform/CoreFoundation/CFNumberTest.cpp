/*
 * Checks how CFNumber converts, compares, hashes and prints values, with the cases set at the
 * edges where integer and floating-point ranges part. The small helpers at the top each create a
 * number of one stored kind, and the tests pass the owned result straight to the CoreFoundation
 * calls. A conversion is judged twice: by the returned flag, which tells whether the value
 * survived unchanged, and by what is stored when it did not. The last test covers the shared
 * boolean and null objects, which are constants and not created here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CFTestSupport.h"

namespace {

// CFNumberCreate reads the value through the pointer, so the type constant must match the C type
// of the parameter. The helper chosen fixes the stored kind: Make(1) and MakeInt(1) hold the same
// value but report different types.
Owned<CFNumberRef> Make(SInt64 v) {
  return Owned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
}
Owned<CFNumberRef> MakeInt(int v) {
  return Owned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberIntType, &v));
}
Owned<CFNumberRef> MakeReal(double v) {
  return Owned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v));
}
Owned<CFNumberRef> MakeFloat(float v) {
  return Owned<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat32Type, &v));
}

struct ExactCase {
  const char *name;
  // A plain function pointer, which the lambdas in the table convert to only as long as they
  // capture nothing.
  Owned<CFNumberRef> (*make)();
  CFNumberType target;
  bool exact;
};

// Exactness depends on the value, not on the width of the types. A float has 24 significant bits,
// so 2^40, a single bit, fits, while 2^24+1 = 16777217 needs 25 and does not. Signed ranges are
// lopsided: -2^31 fits SInt32 but 2^31 does not. Infinity has a float form, whereas NaN has no
// integer one.
TEST(CFNumberTest, GetValueAnswersWhetherTheConversionIsExact) {
  const ExactCase cases[] = {
      {"2^40 into SInt32", [] { return Make(1LL << 40); }, kCFNumberSInt32Type, false},
      {"2^40 into SInt64", [] { return Make(1LL << 40); }, kCFNumberSInt64Type, true},
      {"2^40 into double", [] { return Make(1LL << 40); }, kCFNumberFloat64Type, true},
      {"2^40 into float", [] { return Make(1LL << 40); }, kCFNumberFloat32Type, true},
      {"2^53+1 into double", [] { return Make((1LL << 53) + 1); }, kCFNumberFloat64Type, false},
      {"2^24+1 into float", [] { return Make((1 << 24) + 1); }, kCFNumberFloat32Type, false},
      {"1.5 into SInt32", [] { return MakeReal(1.5); }, kCFNumberSInt32Type, false},
      {"1.5 into float", [] { return MakeReal(1.5); }, kCFNumberFloat32Type, true},
      {"5.0 into SInt32", [] { return MakeReal(5.0); }, kCFNumberSInt32Type, true},
      {"-5.0 into SInt8", [] { return MakeReal(-5.0); }, kCFNumberSInt8Type, true},
      {"0.1 into float", [] { return MakeReal(0.1); }, kCFNumberFloat32Type, false},
      {"float 0.1 into float", [] { return MakeFloat(0.1f); }, kCFNumberFloat32Type, true},
      {"float 0.1 into double", [] { return MakeFloat(0.1f); }, kCFNumberFloat64Type, true},
      {"5 into float", [] { return MakeInt(5); }, kCFNumberFloat32Type, true},
      {"300 into SInt8", [] { return MakeInt(300); }, kCFNumberSInt8Type, false},
      {"-129 into char", [] { return MakeInt(-129); }, kCFNumberCharType, false},
      {"32767 into short", [] { return MakeInt(32767); }, kCFNumberShortType, true},
      {"2^31 into SInt32", [] { return Make(1LL << 31); }, kCFNumberSInt32Type, false},
      {"-2^31 into SInt32", [] { return Make(-(1LL << 31)); }, kCFNumberSInt32Type, true},
      {"2^31 as double into SInt32", [] { return MakeReal(2147483648.0); }, kCFNumberSInt32Type, false},
      {"2^63 as double into SInt64", [] { return MakeReal(9223372036854775808.0); }, kCFNumberSInt64Type, false},
      {"1e300 into float", [] { return MakeReal(1e300); }, kCFNumberFloat32Type, false},
      {"NaN into SInt32", [] { return MakeReal(std::nan("")); }, kCFNumberSInt32Type, false},
      {"infinity into float", [] { return MakeReal(INFINITY); }, kCFNumberFloat32Type, true},
      {"UInt64 max into SInt64",
       [] { return Owned<CFNumberRef>(CFNumberCreateWithUInt64(nullptr, UINT64_MAX)); }, kCFNumberSInt64Type, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto n = c.make();
    // Room for the widest target in the table, 8 bytes, since each row stores a different type.
    // Only the flag is checked here.
    char buffer[16] = {};
    EXPECT_EQ(bool(CFNumberGetValue(n, c.target, buffer)), c.exact);
  }
}

// What is stored depends on the loss: 1.75 loses its fraction and gives 1, not 2; 2^40 is clamped
// to the largest SInt32; 0.1 is rounded to the closest float.
TEST(CFNumberTest, InexactConversionsStoreTheNearestValue) {
  SInt32 i = 0;
  EXPECT_FALSE(CFNumberGetValue(MakeReal(1.75), kCFNumberSInt32Type, &i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(CFNumberGetValue(Make(1LL << 40), kCFNumberSInt32Type, &i));
  EXPECT_EQ(i, INT32_MAX);
  float f = 0;
  EXPECT_FALSE(CFNumberGetValue(MakeReal(0.1), kCFNumberFloat32Type, &f));
  EXPECT_EQ(f, 0.1f);
}

TEST(CFNumberTest, TypesAreNormalised) {
  // Created as kCFNumberIntType, yet reported as the fixed-width type.
  EXPECT_EQ(CFNumberGetType(MakeInt(1)), kCFNumberSInt32Type);
  EXPECT_EQ(CFNumberGetType(Make(1)), kCFNumberSInt64Type);
  EXPECT_EQ(CFNumberGetType(MakeFloat(1)), kCFNumberFloat32Type);
  EXPECT_EQ(CFNumberGetByteSize(MakeFloat(1)), 4);
  EXPECT_TRUE(CFNumberIsFloatType(MakeReal(1)));
  EXPECT_FALSE(CFNumberIsFloatType(MakeInt(1)));
}

TEST(CFNumberTest, EqualityAcrossKindsIsExact) {
  EXPECT_TRUE(CFEqual(MakeInt(5), MakeReal(5.0)));
  // Equal objects must hash alike, or a dictionary would miss a key 5 looked up as 5.0.
  EXPECT_EQ(CFHash(MakeInt(5)), CFHash(MakeReal(5.0)));
  EXPECT_FALSE(CFEqual(MakeInt(5), MakeReal(5.5)));
  // 2^53+1 and its nearest double differ, though a double comparison says equal.
  EXPECT_FALSE(CFEqual(Make((1LL << 53) + 1), MakeReal(9007199254740992.0)));
  EXPECT_EQ(CFNumberCompare(Make((1LL << 53) + 1), MakeReal(9007199254740992.0), nullptr), kCFCompareGreaterThan);
  // Cutting the fraction off before comparing would make -0.5 equal to 0 and, below, -1.5 equal to
  // -1.
  EXPECT_EQ(CFNumberCompare(MakeReal(-0.5), MakeInt(0), nullptr), kCFCompareLessThan);
  EXPECT_EQ(CFNumberCompare(MakeReal(-1.5), MakeInt(-1), nullptr), kCFCompareLessThan);
  EXPECT_EQ(CFNumberCompare(MakeInt(3), MakeReal(2.5), nullptr), kCFCompareGreaterThan);
  Owned<CFNumberRef> big(CFNumberCreateWithUInt64(nullptr, UINT64_MAX));
  // Read as signed 64-bit, UINT64_MAX would be -1 and sort below INT64_MAX.
  EXPECT_EQ(CFNumberCompare(big, Make(INT64_MAX), nullptr), kCFCompareGreaterThan);
  EXPECT_EQ(Describe(big), "18446744073709551615");
  // Unlike the == of floating-point values, under which NaN differs from itself.
  EXPECT_TRUE(CFEqual(kCFNumberNaN, kCFNumberNaN));
  EXPECT_FALSE(CFEqual(MakeInt(1), kCFBooleanTrue));
}

TEST(CFNumberTest, DescriptionsAreShortestRoundTrip) {
  EXPECT_EQ(Describe(MakeReal(0.1)), "0.1");
  // A float is printed with the digits of the double it widens to, so 0.1f does not come out as
  // 0.1.
  EXPECT_EQ(Describe(MakeFloat(0.1f)), "0.10000000149011612");
  EXPECT_EQ(Describe(MakeReal(100.0)), "100");
  EXPECT_EQ(Describe(MakeInt(-42)), "-42");
}

TEST(CFNumberTest, BooleansAndNull) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  // This release has no matching retain; the read after it shows that the constant survives.
  CFRelease(kCFBooleanTrue);  // immortal
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

}  // namespace
