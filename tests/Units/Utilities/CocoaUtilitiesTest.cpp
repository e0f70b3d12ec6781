/*
 * Checks the free functions of CocoaUtilities: errors and diagnostics, localized text, values
 * built from constants, ranges, file references and pools. The tests share a fixture whose
 * autorelease pool lasts as long as the test, and they compare strings through one helper that
 * turns an object into a std::string. Output is checked by capturing stdout and stderr around the
 * calls, and the file tests work on a scratch folder.
 */
#include "CocoaUtilities.h"

#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "TObjectUnit.h"
#include "TestFolder.h"

namespace {

using namespace CocoaUtilities;

// The argument must be a string or null, since the cast is unchecked; null becomes a visible
// "(nil)", so a failed comparison prints instead of crashing.
std::string Text(const NSObject *s) { return s ? static_cast<const NSString *>(s)->UTF8String() : "(nil)"; }

class CocoaUtilitiesTest : public ::testing::Test {
protected:
  NSAutoreleasePool pool;
};

TEST_F(CocoaUtilitiesTest, FatalThrowsItsText) {
  try {
    Fatal("Theme Error");
    FAIL();
  } catch (const TObjectException &e) {
    EXPECT_STREQ(e.what(), "Theme Error");
  }
  // With a condition in front, Fatal throws only when it is true.
  EXPECT_NO_THROW(Fatal(false, "no"));
  EXPECT_THROW(Fatal(true, "yes"), TObjectException);
}

TEST_F(CocoaUtilitiesTest, DiagnosticsGoWhereTheySay) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  NSShow(NSMakeRange(2, 7));
  // The text must not be used as a format: the %d has no argument to go with it.
  NSLog(ShortString("100% done %d"));
  NSShow(NSSTR("shown"));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "location: 2, length: 7\n");
  EXPECT_NE(err.find("] 100% done %d\n"), std::string::npos) << "percent signs are plain text: " << err;
  EXPECT_NE(err.find("shown"), std::string::npos);
}

TEST_F(CocoaUtilitiesTest, LocalizedStringsFillNumberedPlaceholders) {
  EXPECT_EQ(Text(NSLocalizedString(NSSTR("MissingKey"))), "MissingKey");
  // A placeholder may occur twice and is filled both times, while one whose argument is null stays
  // in the text as "^2".
  EXPECT_EQ(Text(NSLocalizedString(NSSTR("Copy ^1 to ^2, then ^1"), {NSSTR("x"), nullptr})),
            "Copy x to ^2, then x");
  EXPECT_EQ(Text(NSLocalizedString(ShortString("^2^1"), {NSSTR("a"), NSSTR("b")})), "ba");
}

TEST_F(CocoaUtilitiesTest, BuildsValuesFromConstants) {
  EXPECT_EQ(NSNum(int32_t(7))->intValue(), 7);
  EXPECT_TRUE(NSNum(true)->boolValue());
  // 2^40 doesn't fit in 32 bits, so a narrowing on the way would show.
  EXPECT_EQ(NSNum(uint64_t(1) << 40)->longLongValue(), 1LL << 40);
  EXPECT_FLOAT_EQ(NSNum(1.5f)->floatValue(), 1.5f);

  EXPECT_EQ(Text(VarRecToNSObj("abc")), "abc");
  EXPECT_EQ(Text(VarRecToNSObj('z')), "z");
  EXPECT_EQ(Text(VarRecToNSObj(ShortString("short"))), "short");
  testing::internal::CaptureStdout();
  // An unknown tag gives null and a line on stdout, not an exception.
  EXPECT_EQ(VarRecToNSObj(VarRec::OfTag(5)), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "VarRecToNSObj: got undefined type of 5\n");

  NSArray *array = NSArr({1, "two", std::string("three")});
  ASSERT_EQ(array->count(), 3u);
  EXPECT_EQ(static_cast<NSNumber *>(array->objectAtIndex(0))->intValue(), 1);
  EXPECT_EQ(Text(array->objectAtIndex(2)), "three");
  EXPECT_EQ(NSArr({})->count(), 0u);

  // Items are taken in pairs, key first: "a" maps to 1, and "b" has no value left.
  NSDictionary *dictionary = NSDict({"a", 1, "b"});
  ASSERT_EQ(dictionary->count(), 1u) << "the trailing key is dropped";
  EXPECT_EQ(static_cast<NSNumber *>(dictionary->objectForKey(NSSTR("a")))->intValue(), 1);
  EXPECT_EQ(NSDict({})->count(), 0u);
}

TEST_F(CocoaUtilitiesTest, ConstrainsRanges) {
  // The end is cut to the limit: 5 + 10 passes 8, which leaves 8 - 5 = 3.
  NSRange r = NSRangeConstrain(NSMakeRange(5, 10), 8);
  EXPECT_EQ(r.location, 5u);
  EXPECT_EQ(r.length, 3u);
  // A start beyond the limit moves back to it, and nothing remains of the length.
  r = NSRangeConstrain(NSMakeRange(5, 10), 3);
  EXPECT_EQ(r.location, 3u);
  EXPECT_EQ(r.length, 0u);
  r = NSRangeConstrain(NSMakeRange(1, 2), 10);
  EXPECT_EQ(r.location, 1u);
  EXPECT_EQ(r.length, 2u);
}

TEST_F(CocoaUtilitiesTest, FileReferencesAndPaths) {
  const std::string folder = testsupport::MakeScratchFolder("cocoa");
  testsupport::WriteFile(folder + "/picture.png", "x");
  NSString *path = NSString::stringWithUTF8String((folder + "/picture.png").c_str());
  FSRef ref = FSGetPathRef(path->cf());
  CFStringRef back = FSCopyPath(ref);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(NSString::fromCF(back)->isEqualToString(path));
  CFStringRef name = FSCopyName(ref);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Text(NSString::fromCF(name)), "picture.png");
  // Both strings came from Copy functions, so the test owns them and has to release them.
  CFRelease(back);
  CFRelease(name);
  EXPECT_TRUE(FSConformsToUTIdentifier(ref, CFSTR("public.image")));
  EXPECT_FALSE(FSConformsToUTIdentifier(ref, CFSTR("public.plain-text")));

  const FSRef none = FSGetPathRef(NSSTR("/nonexistent/item")->cf());
  // A path that doesn't exist gives a reference of zero bytes, and so does a null path.
  for (UInt8 byte : none.hidden) EXPECT_EQ(byte, 0);
  EXPECT_FALSE(FSConformsToUTIdentifier(none, CFSTR("public.item")));
  for (UInt8 byte : FSGetPathRef(nullptr).hidden) EXPECT_EQ(byte, 0);
}

TEST_F(CocoaUtilitiesTest, PoolsAreNeverCreated) {
  OpenPool();
  EXPECT_FALSE(IsPoolOpen());
  // A value other than null, so that the null afterwards proves OpenPool wrote to the pointer.
  NSAutoreleasePool *pool = reinterpret_cast<NSAutoreleasePool *>(1);
  OpenPool(pool);
  EXPECT_EQ(pool, nullptr);
  ClosePool(pool);
  ClosePool();
  EXPECT_FALSE(IsPoolOpen());
}

}  // namespace
