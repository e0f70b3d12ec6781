/*
 * Checks NSString against literal expectations: conversion to and from CFString and C strings,
 * formatting, searching, editing, path handling, number parsing and encoded files. The tests use a
 * fixture whose pool collects the autoreleased strings, and small helpers turn results into
 * std::string so that a failed comparison prints readable text. The file tests write into a
 * scratch folder and look at the raw bytes through the testsupport helpers, so a mistake made
 * alike in reading and in writing does not cancel out.
 */
#include <Foundation/Foundation.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSStringEncodingFiles.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "TestStrings.h"

namespace {

// GoogleTest builds a new fixture for each test, so the pool exists before the body runs and
// drains after it. Strings made in a body need no release, except one obtained with copy.
class NSStringTest : public ::testing::Test {
protected:
  NSAutoreleasePool pool;
};

// A null string becomes "(nil)", so an unexpected null shows up as a failed comparison instead of
// a crash.
std::string Text(const NSString *s) { return s ? s->UTF8String() : "(nil)"; }


// The cast is unchecked, so the array must hold strings only. The order of the elements is kept,
// and the tests compare it.
std::vector<std::string> Texts(const NSArray *array) {
  std::vector<std::string> out;
  for (NSObject *element : *array) out.push_back(Text(static_cast<NSString *>(element)));
  return out;
}

TEST_F(NSStringTest, IsACFString) {
  // The bytes C3 A9 are one character, U+00E9, so six bytes of input give a length of 5. Lengths
  // and indexes count UTF-16 units, not bytes.
  NSString *s = S("h\xC3\xA9llo");
  CFStringRef cf = s->cf();
  EXPECT_EQ(CFGetTypeID(cf), CFStringGetTypeID());
  EXPECT_EQ(CFStringGetLength(cf), 5);
  EXPECT_EQ(s->length(), 5u);
  EXPECT_EQ(s->characterAtIndex(1), 0xE9);
  EXPECT_EQ(NSString::fromCF(CFSTR("abc"))->length(), 3u);
  // Null input and invalid bytes both give a null string, not an empty one, so callers have to
  // check the result.
  EXPECT_EQ(NSString::stringWithUTF8String(nullptr), nullptr);
  EXPECT_EQ(NSString::stringWithUTF8String("\xFF\xFE"), nullptr) << "not UTF-8";
}

TEST_F(NSStringTest, UTF8StringLivesAsLongAsThePool) {
  const char *bytes = nullptr;
  {
    NSAutoreleasePool inner;
    // The buffer belongs to the inner pool. The pointer is declared outside the block but is read
    // only inside it, because it dangles once that pool drains.
    bytes = S("gr\xC3\xBC\xC3\x9F")->UTF8String();
    EXPECT_STREQ(bytes, "gr\xC3\xBC\xC3\x9F");
    EXPECT_GE(NSAutoreleasePool::pendingObjectCount(), 2u) << "string and buffer both wait in the pool";
  }
}

TEST_F(NSStringTest, FormatsWithObjectDescriptions) {
  NSString *name = S("dock");
  // %@ takes an object and prints its description, and it mixes freely with the plain C
  // conversions; %% prints one percent sign.
  EXPECT_EQ(Text(NSString::stringWithFormat("%@ has %d items (%.1f%%)", name, 3, 12.5)), "dock has 3 items (12.5%)");
  EXPECT_EQ(Text(NSString::stringWithFormat("%@", NSNumber::numberWithInt(-4))), "-4");
  // A null object prints as "(null)". The format itself may be an NSString as well as a C string.
  EXPECT_EQ(Text(NSString::stringWithFormat(S("[%@]"), nullptr)), "[(null)]");
  EXPECT_EQ(Text(name->stringByAppendingFormat("-%s", "x")), "dock-x");
}

TEST_F(NSStringTest, ComparesAndSearches) {
  EXPECT_TRUE(S("abc")->isEqualToString(S("abc")));
  EXPECT_FALSE(S("abc")->isEqualToString(S("ABC")));
  // Comparing with null is allowed and counts as unequal.
  EXPECT_FALSE(S("abc")->isEqualToString(nullptr));
  EXPECT_EQ(S("abc")->compare(S("abd")), NSOrderedAscending);
  EXPECT_EQ(S("abc")->caseInsensitiveCompare(S("ABC")), NSOrderedSame);
  // Digit runs compare by value here: 10 is greater than 9, although the character 1 sorts before
  // 9.
  EXPECT_EQ(S("file10")->compareOptions(S("file9"), NSNumericSearch), NSOrderedDescending);
  // By character codes both F before f and 1 before 9 would give ascending. Descending shows that
  // the case does not decide and that the number does.
  EXPECT_EQ(S("File10")->localizedStandardCompare(S("file9")), NSOrderedDescending);
  EXPECT_TRUE(S("Desktop.plist")->hasPrefix(S("Desk")));
  EXPECT_TRUE(S("Desktop.plist")->hasSuffix(S(".plist")));
  // An empty suffix does not match, unlike the usual rule for string suffixes. The empty search
  // text below is likewise not found rather than found at 0.
  EXPECT_FALSE(S("Desktop.plist")->hasSuffix(S("")));

  NSRange r = S("one two two")->rangeOfString(S("two"));
  EXPECT_EQ(r.location, 4u);
  EXPECT_EQ(r.length, 3u);
  // The two options combine: case is ignored, and the search starts from the end, so the match at
  // 8 is found and not the one at 4.
  r = S("one two two")->rangeOfStringOptions(S("TWO"), NSCaseInsensitiveSearch | NSBackwardsSearch);
  EXPECT_EQ(r.location, 8u);
  EXPECT_EQ(S("abc")->rangeOfString(S("x")).location, NSUInteger(NSNotFound));
  EXPECT_EQ(S("abc")->rangeOfString(S("")).location, NSUInteger(NSNotFound));
  EXPECT_TRUE(S("abc")->containsString(S("bc")));
}

TEST_F(NSStringTest, DerivesNewStrings) {
  NSString *s = S("Hello, World");
  EXPECT_EQ(Text(s->substringFromIndex(7)), "World");
  EXPECT_EQ(Text(s->substringToIndex(5)), "Hello");
  // Location 3 and length 2 take the characters at 3 and 4, which are the second l and the o of
  // "Hello".
  EXPECT_EQ(Text(s->substringWithRange(NSMakeRange(3, 2))), "lo");
  EXPECT_EQ(Text(s->lowercaseString()), "hello, world");
  EXPECT_EQ(Text(s->uppercaseString()), "HELLO, WORLD");
  EXPECT_EQ(Text(s->stringByReplacingOccurrencesOfStringWithString(S("l"), S("L"))), "HeLLo, WorLd");
  EXPECT_EQ(Text(s), "Hello, World") << "the receiver is unchanged";
  EXPECT_EQ(Text(S("  padded \n")->stringByTrimmingWhitespaceAndNewlines()), "padded");
  // Neighbouring separators leave an empty element between them, so three commas always give four
  // parts. Text without a separator comes back whole as the only element.
  EXPECT_EQ(Texts(S("a,b,,c")->componentsSeparatedByString(S(","))), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Texts(S("abc")->componentsSeparatedByString(S(","))), std::vector<std::string>{"abc"});
}

TEST_F(NSStringTest, MutableStringsEditInPlace) {
  NSMutableString *m = NSMutableString::stringWithUTF8String("dock");
  m->appendString(S("s"));
  // The edits build on each other: "dock", "docks", "my docks", then "my docks 2".
  m->insertStringAtIndex(S("my "), 0);
  m->appendFormat(" %d", 2);
  EXPECT_EQ(Text(m), "my docks 2");
  // The new text may be longer than the range it replaces. This gives "your docks 2" with 12
  // characters, so the next line deletes from 10 and removes " 2". The length has to be read after
  // the replacement.
  m->replaceCharactersInRangeWithString(NSMakeRange(0, 2), S("your"));
  m->deleteCharactersInRange(NSMakeRange(m->length() - 2, 2));
  EXPECT_EQ(Text(m), "your docks");
  // The result is the number of replacements. Ignoring case, the capital O matches both small ones
  // in "your docks".
  EXPECT_EQ(m->replaceOccurrencesOfStringWithStringOptionsRange(S("O"), S("0"), NSCaseInsensitiveSearch,
                                                                 NSMakeRange(0, m->length())),
            2u);
  EXPECT_EQ(Text(m), "y0ur d0cks");
  // The copy is a snapshot that later edits of the original do not reach. The caller owns it,
  // hence the release at the end.
  NSString *frozen = m->copy();
  m->setString(S("changed"));
  EXPECT_EQ(Text(frozen), "y0ur d0cks");
  frozen->release();
}

// One path together with what each of the four component methods must return for it.
struct PathCase {
  const char *path;
  const char *last;
  const char *extension;
  const char *deletingLast;
  const char *deletingExtension;
};

// The table fixes the edge rules. A trailing slash is ignored, but the root stays "/". Only the
// last extension counts, so "archive.tar.gz" becomes "archive.tar". A name that starts with its
// only dot, or ends with a dot, has no extension and stays whole. A dot in a folder's name does
// not count either, as "/a.b/c" shows.
TEST_F(NSStringTest, PathComponentsAndExtensions) {
  const PathCase cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
      {"/tmp/lock/", "lock", "", "/tmp", "/tmp/lock"},
      {"/tmp/", "tmp", "", "/", "/tmp"},
      {"/tmp", "tmp", "", "/", "/tmp"},
      {"/", "/", "", "/", "/"},
      {"scratch.tiff", "scratch.tiff", "tiff", "", "scratch"},
      {"archive.tar.gz", "archive.tar.gz", "gz", "", "archive.tar"},
      {"/home/u/.profile", ".profile", "", "/home/u", "/home/u/.profile"},
      {"/home/u/name.", "name.", "", "/home/u", "/home/u/name."},
      {"/a.b/c", "c", "", "/a.b", "/a.b/c"},
      {"", "", "", "", ""},
  };
  for (const PathCase &c : cases) {
    // The checks below are the same for each row, so the trace is what tells which path failed.
    SCOPED_TRACE(c.path);
    NSString *path = S(c.path);
    EXPECT_EQ(Text(path->lastPathComponent()), c.last);
    EXPECT_EQ(Text(path->pathExtension()), c.extension);
    EXPECT_EQ(Text(path->stringByDeletingLastPathComponent()), c.deletingLast);
    EXPECT_EQ(Text(path->stringByDeletingPathExtension()), c.deletingExtension);
  }
}

TEST_F(NSStringTest, BuildsPaths) {
  EXPECT_EQ(Text(S("/tmp")->stringByAppendingPathComponent(S("x.png"))), "/tmp/x.png");
  // Slashes on both sides of the joint merge into one, and the trailing slash of the added part is
  // dropped.
  EXPECT_EQ(Text(S("/tmp/")->stringByAppendingPathComponent(S("/x/"))), "/tmp/x");
  EXPECT_EQ(Text(S("/")->stringByAppendingPathComponent(S("x"))), "/x");
  // An empty receiver adds no slash; otherwise a relative name would turn into an absolute path.
  EXPECT_EQ(Text(S("")->stringByAppendingPathComponent(S("x"))), "x");
  EXPECT_EQ(Text(S("/tmp/x")->stringByAppendingPathExtension(S("png"))), "/tmp/x.png");
  // The trailing slash goes before the extension is added, so the result is not "/tmp/x/.png".
  EXPECT_EQ(Text(S("/tmp/x/")->stringByAppendingPathExtension(S("png"))), "/tmp/x.png");
  EXPECT_EQ(Texts(S("/tmp/scratch")->pathComponents()), (std::vector<std::string>{"/", "tmp", "scratch"}));
  // Here a trailing slash is kept, as a last "/" component, while lastPathComponent ignores it.
  EXPECT_EQ(Texts(S("tmp/scratch/")->pathComponents()), (std::vector<std::string>{"tmp", "scratch", "/"}));
  // The leading "/" component is not followed by a second slash, so splitting and joining give the
  // same path back.
  EXPECT_EQ(Text(NSString::pathWithComponents(S("/tmp/scratch")->pathComponents())), "/tmp/scratch");
  EXPECT_TRUE(S("/x")->isAbsolutePath());
  // A path that starts with a tilde counts as absolute even before it is expanded.
  EXPECT_TRUE(S("~/x")->isAbsolutePath());
  EXPECT_FALSE(S("x/y")->isAbsolutePath());
}

// Paths held as bytes join with one slash, whatever bytes the name holds.
TEST_F(NSStringTest, JoinsPathsHeldAsBytes) {
  // The two empty cases differ: an empty folder adds no slash, so "x" stays relative, while an
  // empty name after "/tmp" still gets one and gives "/tmp/".
  const struct {
    std::string folder, name, joined;
  } cases[] = {
      {"/tmp", "x.png", "/tmp/x.png"},
      {"/tmp/", "x.png", "/tmp/x.png"},
      {"/", "x", "/x"},
      {"", "x", "x"},
      {"/tmp", "caf\xe9 \xff", "/tmp/caf\xe9 \xff"},  // no UTF-8: kept as it is
      {"/tmp", "", "/tmp/"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NSFileSystemPathByJoining(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST_F(NSStringTest, StandardizesAndExpandsTilde) {
  // HOME has to be set for this test, because the expected paths are built from it.
  const std::string home = getenv("HOME");
  EXPECT_EQ(Text(S("~")->stringByExpandingTildeInPath()), home);
  EXPECT_EQ(Text(S("~/Desktop/")->stringByExpandingTildeInPath()), home + "/Desktop");
  // Only a tilde at the start of the path is expanded.
  EXPECT_EQ(Text(S("/x/~")->stringByExpandingTildeInPath()), "/x/~");
  // Step by step: the tilde becomes the home folder, "." and the doubled slash disappear, "c/.."
  // cancels out and the trailing slash goes, which leaves a/b/d below the home folder.
  EXPECT_EQ(Text(S("~/a/./b//c/../d/")->stringByStandardizingPath()), home + "/a/b/d");
  // The root has no parent, so a ".." directly below it is simply dropped.
  EXPECT_EQ(Text(S("/../a")->stringByStandardizingPath()), "/a");
  EXPECT_EQ(Text(S("a/../b")->stringByStandardizingPath()), "a/../b") << "relative paths keep their ..";
  EXPECT_EQ(Text(NSString::stringWithUTF8String((home + "/Desktop").c_str())->stringByAbbreviatingWithTildeInPath()),
            "~/Desktop");
  // This path only begins with the same letters as the home folder: with /home/u it would be
  // /home/ux/y. The match has to end at a component's end, so nothing is abbreviated.
  EXPECT_EQ(Text(NSString::stringWithUTF8String((home + "x/y").c_str())->stringByAbbreviatingWithTildeInPath()),
            home + "x/y");
}

TEST_F(NSStringTest, ReadsNumbersFromText) {
  // Leading blanks are skipped and reading stops at the first character that is no digit. Text
  // without a number gives 0, not an error.
  EXPECT_EQ(S("  42abc")->intValue(), 42);
  EXPECT_EQ(S("-7")->integerValue(), -7);
  // The value does not fit in 32 bits, so it shows that the wide type is used all the way.
  EXPECT_EQ(S("9000000000")->longLongValue(), 9000000000LL);
  EXPECT_DOUBLE_EQ(S(" 2.5e1")->doubleValue(), 25.0);
  EXPECT_EQ(S("x")->intValue(), 0);
  // Leading blanks, a sign and zeros are passed over before the deciding character, so " 0001" is
  // true because of its 1 and "0" is false because nothing follows.
  const std::pair<const char *, bool> flags[] = {{"YES", true}, {"yes", true}, {"true", true}, {" 0001", true},
                                                 {"-5", true},  {"NO", false},  {"0", false},   {"", false},
                                                 {"false", false}};
  for (const auto &[text, value] : flags) EXPECT_EQ(S(text)->boolValue(), value) << text;
}

TEST_F(NSStringTest, EncodesAndWritesFiles) {
  NSString *s = S("caf\xC3\xA9");
  // The last letter takes one byte in Mac Roman and two in UTF-8, so the same four characters give
  // 4 bytes here and 5 below.
  EXPECT_EQ(s->dataUsingEncoding(NSMacOSRomanStringEncoding)->length(), 4u);
  EXPECT_EQ(s->lengthOfBytesUsingEncoding(NSUTF8StringEncoding), 5u);
  EXPECT_EQ(S("\xE2\x82\xAC")->cStringUsingEncoding(NSASCIIStringEncoding), nullptr) << "no ASCII euro sign";
  const std::string folder = testsupport::MakeScratchFolder("nsstring");
  NSString *path = NSString::stringWithUTF8String((folder + "/note.txt").c_str());
  ASSERT_TRUE(s->writeToFileAtomicallyEncoding(path, true, NSUTF8StringEncoding));
  // The file holds the text's UTF-8 bytes alone, with no byte order mark in front.
  EXPECT_EQ(testsupport::ReadFile(folder + "/note.txt"), "caf\xC3\xA9");
  EXPECT_TRUE(NSString::stringWithContentsOfFile(path)->isEqualToString(s));
  EXPECT_EQ(NSString::stringWithContentsOfFile(S("/nonexistent/file")), nullptr);
}

}  // namespace

namespace {

// A file's encoding is found from its bytes: a mark, else valid UTF-8, else
// Windows Latin 1 (which reads anything); writing back in that encoding
// gives the same bytes. A file that cannot be read says why.
TEST_F(NSStringTest, ReadsAFileInTheEncodingItsBytesShowAndWritesItBack) {
  const std::string folder = testsupport::MakeScratchFolder("encodings");
  // Text is what reading must give, in UTF-8. Written equals bytes except in two rows: the UTF-8
  // mark is not written back, and big-endian UTF-16 comes back little-endian with its mark. In the
  // broken UTF-8 row, C3 is not followed by a continuation byte, so the whole file is read as
  // Windows Latin 1 and C3 becomes one letter of its own.
  const struct {
    const char *what;
    // The UTF-16 rows pass an explicit length of 6, because their text contains zero bytes at
    // which a plain literal would be cut off.
    std::string bytes, text;
    NSStringEncoding encoding;
    std::string written;  // what writing the text back gives
  } cases[] = {
      {"ASCII", "plain", "plain", NSUTF8StringEncoding, "plain"},
      {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", NSUTF8StringEncoding,
       "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-8 mark", "\xEF\xBB\xBFmark", "mark", NSUTF8StringEncoding, "mark"},
      {"UTF-16 little-endian mark", std::string("\xFF\xFEh\0i\0", 6), "hi", NSUnicodeStringEncoding,
       std::string("\xFF\xFEh\0i\0", 6)},
      {"UTF-16 big-endian mark", std::string("\xFE\xFF\0h\0i", 6), "hi", NSUnicodeStringEncoding,
       std::string("\xFF\xFEh\0i\0", 6)},
      {"Windows Latin 1", "caf\xE9 \x80 \x93q\x94", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D",
       NSWindowsCP1252StringEncoding, "caf\xE9 \x80 \x93q\x94"},
      {"broken UTF-8", "ok \xC3(", "ok \xC3\x83(", NSWindowsCP1252StringEncoding, "ok \xC3("},
      {"empty", "", "", NSUTF8StringEncoding, ""},
  };
  for (const auto &c : cases) {
    const std::string path = folder + "/file.txt";
    testsupport::WriteFile(path, c.bytes);
    // Both results start afresh for each row, so a value left by the row before cannot satisfy the
    // checks.
    NSStringEncoding used = 0;
    NSError *error = nullptr;
    NSString *text = NSStringEncodingFiles::stringWithContentsOfFileUsedEncodingError(S(path.c_str()), &used, &error);
    ASSERT_NE(text, nullptr) << c.what;
    EXPECT_EQ(Text(text), c.text) << c.what;
    EXPECT_EQ(used, c.encoding) << c.what;
    EXPECT_EQ(error, nullptr) << c.what;
    // The encoding handed back is the one the read reported, not the one from the table, so the
    // round trip works just as it does for a caller.
    ASSERT_TRUE(NSStringEncodingFiles::writeToFileAtomicallyEncodingError(text, S(path.c_str()), kCFFileReplaceLink, used,
                                                                     &error))
        << c.what;
    EXPECT_EQ(testsupport::ReadFile(path), c.written) << c.what;
  }
  NSError *error = nullptr;
  NSStringEncoding used = 0;
  EXPECT_EQ(NSStringEncodingFiles::stringWithContentsOfFileUsedEncodingError(S((folder + "/missing").c_str()), &used, &error),
            nullptr);
  ASSERT_NE(error, nullptr);
  // The error's code is the errno value of the failed read.
  EXPECT_EQ(error->code(), ENOENT);
  // A folder is no text either: a failed read is not an empty file.
  EXPECT_EQ(NSStringEncodingFiles::stringWithContentsOfFileUsedEncodingError(S(folder.c_str()), &used, &error), nullptr);
  ASSERT_NE(error, nullptr);
  // A character the encoding lacks fails the write and keeps the old file.
  testsupport::WriteFile(folder + "/latin.txt", "old");
  EXPECT_FALSE(NSStringEncodingFiles::writeToFileAtomicallyEncodingError(
      S("\xE2\x86\x92 arrow"), S((folder + "/latin.txt").c_str()), kCFFileReplaceLink, NSWindowsCP1252StringEncoding, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 517);
  // The old text is still there, so a failed conversion must be noticed before the file is
  // replaced.
  EXPECT_EQ(testsupport::ReadFile(folder + "/latin.txt"), "old");
}

}  // namespace
