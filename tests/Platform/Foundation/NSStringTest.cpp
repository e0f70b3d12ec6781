#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestFolder.h"

namespace {

class NSStringTest : public ::testing::Test {
protected:
  NSAutoreleasePool pool;
};

std::string Text(const NSString *s) { return s ? s->UTF8String() : "(nil)"; }

NSString *S(const char *text) { return NSString::stringWithUTF8String(text); }

std::vector<std::string> Texts(const NSArray *array) {
  std::vector<std::string> out;
  for (NSObject *element : *array) out.push_back(Text(static_cast<NSString *>(element)));
  return out;
}

TEST_F(NSStringTest, IsACFString) {
  NSString *s = S("h\xC3\xA9llo");
  CFStringRef cf = s->cf();
  EXPECT_EQ(CFGetTypeID(cf), CFStringGetTypeID());
  EXPECT_EQ(CFStringGetLength(cf), 5);
  EXPECT_EQ(s->length(), 5u);
  EXPECT_EQ(s->characterAtIndex(1), 0xE9);
  EXPECT_EQ(NSString::fromCF(CFSTR("abc"))->length(), 3u);
  EXPECT_EQ(NSString::stringWithUTF8String(nullptr), nullptr);
  EXPECT_EQ(NSString::stringWithUTF8String("\xFF\xFE"), nullptr) << "not UTF-8";
}

TEST_F(NSStringTest, UTF8StringLivesAsLongAsThePool) {
  const char *bytes = nullptr;
  {
    NSAutoreleasePool inner;
    bytes = S("gr\xC3\xBC\xC3\x9F")->UTF8String();
    EXPECT_STREQ(bytes, "gr\xC3\xBC\xC3\x9F");
    EXPECT_GE(NSAutoreleasePool::pendingObjectCount(), 2u) << "string and buffer both wait in the pool";
  }
}

TEST_F(NSStringTest, FormatsWithObjectDescriptions) {
  NSString *name = S("dock");
  EXPECT_EQ(Text(NSString::stringWithFormat("%@ has %d items (%.1f%%)", name, 3, 12.5)), "dock has 3 items (12.5%)");
  EXPECT_EQ(Text(NSString::stringWithFormat("%@", NSNumber::numberWithInt(-4))), "-4");
  EXPECT_EQ(Text(NSString::stringWithFormat(S("[%@]"), nullptr)), "[(null)]");
  EXPECT_EQ(Text(name->stringByAppendingFormat("-%s", "x")), "dock-x");
}

TEST_F(NSStringTest, ComparesAndSearches) {
  EXPECT_TRUE(S("abc")->isEqualToString(S("abc")));
  EXPECT_FALSE(S("abc")->isEqualToString(S("ABC")));
  EXPECT_FALSE(S("abc")->isEqualToString(nullptr));
  EXPECT_EQ(S("abc")->compare(S("abd")), NSOrderedAscending);
  EXPECT_EQ(S("abc")->caseInsensitiveCompare(S("ABC")), NSOrderedSame);
  EXPECT_EQ(S("file10")->compareOptions(S("file9"), NSNumericSearch), NSOrderedDescending);
  EXPECT_EQ(S("File10")->localizedStandardCompare(S("file9")), NSOrderedDescending);
  EXPECT_TRUE(S("Desktop.plist")->hasPrefix(S("Desk")));
  EXPECT_TRUE(S("Desktop.plist")->hasSuffix(S(".plist")));
  EXPECT_FALSE(S("Desktop.plist")->hasSuffix(S("")));

  NSRange r = S("one two two")->rangeOfString(S("two"));
  EXPECT_EQ(r.location, 4u);
  EXPECT_EQ(r.length, 3u);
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
  EXPECT_EQ(Text(s->substringWithRange(NSMakeRange(3, 2))), "lo");
  EXPECT_EQ(Text(s->lowercaseString()), "hello, world");
  EXPECT_EQ(Text(s->uppercaseString()), "HELLO, WORLD");
  EXPECT_EQ(Text(s->stringByReplacingOccurrencesOfStringWithString(S("l"), S("L"))), "HeLLo, WorLd");
  EXPECT_EQ(Text(s), "Hello, World") << "the receiver is unchanged";
  EXPECT_EQ(Text(S("  padded \n")->stringByTrimmingWhitespaceAndNewlines()), "padded");
  EXPECT_EQ(Texts(S("a,b,,c")->componentsSeparatedByString(S(","))), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Texts(S("abc")->componentsSeparatedByString(S(","))), std::vector<std::string>{"abc"});
}

TEST_F(NSStringTest, MutableStringsEditInPlace) {
  NSMutableString *m = NSMutableString::stringWithUTF8String("dock");
  m->appendString(S("s"));
  m->insertStringAtIndex(S("my "), 0);
  m->appendFormat(" %d", 2);
  EXPECT_EQ(Text(m), "my docks 2");
  m->replaceCharactersInRangeWithString(NSMakeRange(0, 2), S("your"));
  m->deleteCharactersInRange(NSMakeRange(m->length() - 2, 2));
  EXPECT_EQ(Text(m), "your docks");
  EXPECT_EQ(m->replaceOccurrencesOfStringWithStringOptionsRange(S("O"), S("0"), NSCaseInsensitiveSearch,
                                                                 NSMakeRange(0, m->length())),
            2u);
  EXPECT_EQ(Text(m), "y0ur d0cks");
  NSString *frozen = m->copy();
  m->setString(S("changed"));
  EXPECT_EQ(Text(frozen), "y0ur d0cks");
  frozen->release();
}

struct PathCase {
  const char *path;
  const char *last;
  const char *extension;
  const char *deletingLast;
  const char *deletingExtension;
};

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
  EXPECT_EQ(Text(S("/tmp/")->stringByAppendingPathComponent(S("/x/"))), "/tmp/x");
  EXPECT_EQ(Text(S("/")->stringByAppendingPathComponent(S("x"))), "/x");
  EXPECT_EQ(Text(S("")->stringByAppendingPathComponent(S("x"))), "x");
  EXPECT_EQ(Text(S("/tmp/x")->stringByAppendingPathExtension(S("png"))), "/tmp/x.png");
  EXPECT_EQ(Text(S("/tmp/x/")->stringByAppendingPathExtension(S("png"))), "/tmp/x.png");
  EXPECT_EQ(Texts(S("/tmp/scratch")->pathComponents()), (std::vector<std::string>{"/", "tmp", "scratch"}));
  EXPECT_EQ(Texts(S("tmp/scratch/")->pathComponents()), (std::vector<std::string>{"tmp", "scratch", "/"}));
  EXPECT_EQ(Text(NSString::pathWithComponents(S("/tmp/scratch")->pathComponents())), "/tmp/scratch");
  EXPECT_TRUE(S("/x")->isAbsolutePath());
  EXPECT_TRUE(S("~/x")->isAbsolutePath());
  EXPECT_FALSE(S("x/y")->isAbsolutePath());
}

TEST_F(NSStringTest, StandardizesAndExpandsTilde) {
  const std::string home = getenv("HOME");
  EXPECT_EQ(Text(S("~")->stringByExpandingTildeInPath()), home);
  EXPECT_EQ(Text(S("~/Desktop/")->stringByExpandingTildeInPath()), home + "/Desktop");
  EXPECT_EQ(Text(S("/x/~")->stringByExpandingTildeInPath()), "/x/~");
  EXPECT_EQ(Text(S("~/a/./b//c/../d/")->stringByStandardizingPath()), home + "/a/b/d");
  EXPECT_EQ(Text(S("/../a")->stringByStandardizingPath()), "/a");
  EXPECT_EQ(Text(S("a/../b")->stringByStandardizingPath()), "a/../b") << "relative paths keep their ..";
  EXPECT_EQ(Text(NSString::stringWithUTF8String((home + "/Desktop").c_str())->stringByAbbreviatingWithTildeInPath()),
            "~/Desktop");
  EXPECT_EQ(Text(NSString::stringWithUTF8String((home + "x/y").c_str())->stringByAbbreviatingWithTildeInPath()),
            home + "x/y");
}

TEST_F(NSStringTest, ReadsNumbersFromText) {
  EXPECT_EQ(S("  42abc")->intValue(), 42);
  EXPECT_EQ(S("-7")->integerValue(), -7);
  EXPECT_EQ(S("9000000000")->longLongValue(), 9000000000LL);
  EXPECT_DOUBLE_EQ(S(" 2.5e1")->doubleValue(), 25.0);
  EXPECT_EQ(S("x")->intValue(), 0);
  const std::pair<const char *, bool> flags[] = {{"YES", true}, {"yes", true}, {"true", true}, {" 0001", true},
                                                 {"-5", true},  {"NO", false},  {"0", false},   {"", false},
                                                 {"false", false}};
  for (const auto &[text, value] : flags) EXPECT_EQ(S(text)->boolValue(), value) << text;
}

TEST_F(NSStringTest, EncodesAndWritesFiles) {
  NSString *s = S("caf\xC3\xA9");
  EXPECT_EQ(s->dataUsingEncoding(NSMacOSRomanStringEncoding)->length(), 4u);
  EXPECT_EQ(s->lengthOfBytesUsingEncoding(NSUTF8StringEncoding), 5u);
  EXPECT_EQ(S("\xE2\x82\xAC")->cStringUsingEncoding(NSASCIIStringEncoding), nullptr) << "no ASCII euro sign";
  const std::string folder = testsupport::MakeScratchFolder("nsstring");
  NSString *path = NSString::stringWithUTF8String((folder + "/note.txt").c_str());
  ASSERT_TRUE(s->writeToFileAtomicallyEncoding(path, true, NSUTF8StringEncoding));
  EXPECT_EQ(testsupport::ReadFile(folder + "/note.txt"), "caf\xC3\xA9");
  EXPECT_TRUE(NSString::stringWithContentsOfFile(path)->isEqualToString(s));
  EXPECT_EQ(NSString::stringWithContentsOfFile(S("/nonexistent/file")), nullptr);
}

}  // namespace
