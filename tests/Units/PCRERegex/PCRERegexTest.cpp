/*
 * Checks regular-expression matching on platform strings at three levels: static calls, an
 * instance that keeps its pattern, options and subject between calls, and helpers that return
 * Foundation objects. A successful match fills an array in which entry 0 stands for the whole
 * match but stays blank, and entry n describes group n by text and range. Copying groups out as
 * strings is a separate step, paired with a release. Since compile warnings and match listings go
 * to standard output, some tests capture it before making the call.
 */
#include <gtest/gtest.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <string>

#include "PCRERegex.h"
#include "PCREString.h"
#include "StdoutCapture.h"

namespace {

// An owned platform string of UTF-8 text, released with the holder.
class Str {
 public:
  // The bytes must be valid UTF-8: otherwise creation returns null, which CFRelease in the
  // destructor does not accept.
  explicit Str(const char *utf8) : ref_(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8)) {}
  ~Str() { CFRelease(ref_); }
  // Lends the reference without retaining it. A temporary Str lives until the end of the full
  // expression, long enough for the call it is passed to.
  operator CFStringRef() const { return ref_; }

 private:
  CFStringRef ref_;
};

// Null becomes a visible marker, so a failed comparison prints instead of crashing. The text has
// to fit in 1023 bytes plus the terminator.
std::string UTF8(CFStringRef s) {
  if (!s) return "<nil>";
  char buffer[1024];
  CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

TEST(PCRERegex, MatchesCaselessAndInUTF8ByDefault) {
  EXPECT_TRUE(PCRERegex::Regex("hello", Str("SAY HELLO")));
  EXPECT_TRUE(PCRERegex::Regex("^ÉTÉ$", Str("été")));
  EXPECT_FALSE(PCRERegex::Regex("^x+$", Str("xyx")));
  // One character, not two bytes.
  EXPECT_TRUE(PCRERegex::Regex("^.$", Str("é")));
}

TEST(PCRERegex, EmptyOrNilSubjectAnswersFalseWithoutCompiling) {
  StdoutCapture out;
  PCREMatchesArray matches(3);
  matches[2].text = "kept";
  // The lone parenthesis would print a warning if it were compiled, so empty output proves that
  // the subject is checked first. The marker in entry 2 shows that the array is left untouched.
  EXPECT_FALSE(PCRERegex::Regex("(", Str(""), matches));
  EXPECT_FALSE(PCRERegex::Regex("(", nullptr));
  EXPECT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[2].text, "kept");
  EXPECT_EQ(out.Text(), "");
}

TEST(PCRERegex, PatternThatDoesNotCompileWarnsOnEveryCall) {
  StdoutCapture out;
  EXPECT_FALSE(PCRERegex::Regex("a(b", Str("ab")));
  EXPECT_FALSE(PCRERegex::Regex("a(b", Str("ab")));
  const std::string text = out.Text();
  const std::string line = "Warning: PCRE failed: a(b (missing )";
  EXPECT_EQ(text.find(line), 0u) << text;
  // Searching from index 1 skips the first warning, so a hit means the second call reported the
  // failure again.
  EXPECT_NE(text.find(line, 1), std::string::npos) << text;
}

TEST(PCRERegex, GroupRangesAreCharacterPositions) {
  // "ü" is two bytes, the emoji four bytes and two UTF-16 units.
  Str subject("ü😀 name (12).txt");
  PCREMatchesArray matches;
  ASSERT_TRUE(PCRERegex::Regex("(name) \\((\\d+)\\)", subject, matches));
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].text, "");
  EXPECT_EQ(matches[0].range.location, 0);
  EXPECT_EQ(matches[0].range.length, 0);
  EXPECT_EQ(matches[1].text, "name");
  // Positions count UTF-16 units: one for ü, two for the emoji and one for the space give 4.
  // Counting bytes would give 7, and whole characters 3.
  EXPECT_EQ(matches[1].range.location, 4);
  EXPECT_EQ(matches[1].range.length, 4);
  EXPECT_EQ(matches[2].text, "12");
  EXPECT_EQ(matches[2].range.location, 10);
  EXPECT_EQ(matches[2].range.length, 2);

  PCRERegex::RegexMatchesCopyStrings(subject, matches);
  EXPECT_EQ(UTF8(matches[1].string), "name");
  EXPECT_EQ(UTF8(matches[2].string), "12");
  // Release clears the text as well as the copied string, so read both before this call.
  PCRERegex::RegexMatchesRelease(matches);
  EXPECT_EQ(matches[1].string, nullptr);
  EXPECT_EQ(matches[1].text, "");
}

TEST(PCRERegex, GroupThatTookNoPartKeepsItsNumber) {
  PCREMatchesArray matches;
  ASSERT_TRUE(PCRERegex::Regex("(x)?(b)", Str("ab"), matches));
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[1].range.location, kCFNotFound);
  EXPECT_EQ(matches[2].text, "b");
  EXPECT_EQ(matches[2].range.location, 1);
}

TEST(PCRERegex, MoreGroupsThanTheVectorHoldsStillMatch) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "(a)";
  PCREMatchesArray matches;
  EXPECT_TRUE(PCRERegex::Regex(ShortString(pattern), Str(std::string(40, 'a').c_str()), matches));
  // Entry 0 plus groups 1 to 32; the remaining eight groups are dropped, yet the match still
  // succeeds.
  EXPECT_EQ(matches.size(), 33u);
}

TEST(PCRERegex, CapturedTextIsCutAtCharacterBoundary) {
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "é";
  PCREMatchesArray matches;
  ASSERT_TRUE(PCRERegex::Regex("(.+)", Str(long_text.c_str()), matches));
  // The group is 400 bytes long, and 254 bytes hold 127 whole two-byte characters; a 255th would
  // split one. The range is not cut and still spans all 200.
  EXPECT_EQ(matches[1].text.length(), 254);
  EXPECT_EQ(matches[1].range.length, 200);
}

TEST(TPCRERegex, InstanceKeepsItsSubjectAndOptions) {
  TPCRERegex *regex = TPCRERegex::Create("B+", Str("abbbc"));
  PCREMatchesArray matches;
  EXPECT_TRUE(regex->Match());
  EXPECT_TRUE(regex->Match(matches));
  EXPECT_EQ(matches.size(), 1u);

  // Options apply from the next compile: without caseless, B no longer matches b.
  regex->SetOptions(2048);
  // Setting the same expression again forces the compile that picks up the new options.
  regex->SetExpression("B+");
  EXPECT_FALSE(regex->Match());
  EXPECT_TRUE(regex->Match("(b+)", Str("xbb"), matches));
  EXPECT_EQ(matches[1].text, "bb");
  EXPECT_EQ(UTF8(regex->GetSubject()), "xbb");

  // A subject that is already set stays until a match replaces it.
  regex->SetSubject(Str("other"));
  EXPECT_EQ(UTF8(regex->GetSubject()), "xbb");
  regex->Study();
  // The pattern is still "(b+)" from the earlier match. Unlike SetSubject, this call replaces a
  // subject that is already set.
  EXPECT_TRUE(regex->MatchWithSubject(Str("abb")));
  regex->Release();
}

TEST(TPCRERegex, MatchingItsOwnSubjectAgainIsSafe) {
  TPCRERegex *regex = TPCRERegex::Create("(y)", Str("xy"));
  PCREMatchesArray matches;
  // The argument is the reference the instance itself holds, so storing the new subject must not
  // free the old one before it is used.
  EXPECT_TRUE(regex->MatchWithSubject(regex->GetSubject(), matches));
  EXPECT_EQ(matches[1].text, "y");
  regex->Release();
}

TEST(TPCRERegex, MacRomanSubjectBytes) {
  TPCRERegex *regex = TPCRERegex::Create("(b)");
  regex->SetOptions(1);
  regex->SetExpression("(b)");
  regex->SetEncoding(kCFStringEncodingMacRoman);
  PCREMatchesArray matches;
  EXPECT_TRUE(regex->MatchWithSubject(Str("éb"), matches));
  // In Mac Roman é is a single byte, so b sits at offset 1; in UTF-8 it would be at byte 2.
  EXPECT_EQ(matches[1].range.location, 1);
  regex->Release();
}

TEST(PCREStringUtilities, RegexWithMatchesGivesSubstrings) {
  NSAutoreleasePool pool;
  // A junk non-null pointer shows that the call overwrites the output argument; it must never be
  // dereferenced.
  NSMutableArray *matches = reinterpret_cast<NSMutableArray *>(1);
  ASSERT_TRUE(PCREStringUtilities::regexWithMatches(Str("Ärger über Öl"), "über (ö)", &matches));
  ASSERT_NE(matches, nullptr);
  ASSERT_EQ(matches->count(), 2u);
  EXPECT_EQ(UTF8(reinterpret_cast<CFStringRef>(matches->objectAtIndex(0))), "");
  EXPECT_EQ(UTF8(reinterpret_cast<CFStringRef>(matches->objectAtIndex(1))), "Ö");

  EXPECT_FALSE(PCREStringUtilities::regexWithMatches(Str("abc"), "z", &matches));
  // A failed match resets the output to null, so the array from the earlier success does not
  // linger.
  EXPECT_EQ(matches, nullptr);
  // The pattern would match an empty string, but an empty subject answers false here too.
  EXPECT_FALSE(PCREStringUtilities::regex(Str(""), "^$"));
  EXPECT_TRUE(PCREStringUtilities::regex(Str("ABC"), "abc"));
}

TEST(PCREStringUtilities, ReplacingGroups) {
  NSAutoreleasePool pool;
  struct Case {
    // Only the text inside groups is replaced; the rest of the match stays. In the last row the
    // outer group turns "aa" into one dash, its inner groups are skipped, and b becomes the second
    // dash.
    const char *subject, *pattern, *replacement, *expected;
  } cases[] = {
      // The file-name numbering the library uses.
      {"Clipping 1.txt", "Clipping (\\d+)\\.txt", "2", "Clipping 2.txt"},
      // No group: an unchanged copy.
      {"plain", "la", "X", "plain"},
      // Several groups and a longer replacement: every group is replaced.
      {"a-b-c", "(a)-(b)-(c)", "xyz", "xyz-xyz-xyz"},
      // A group that took no part is left alone and keeps later groups in place.
      {"ab", "(x)?(a)(b)", "12", "1212"},
      // Characters outside ASCII before the group.
      {"€€ 7", "(\\d)", "42", "€€ 42"},
      // Nested groups: the outer group is replaced once, with what it holds.
      {"file (1).txt", "(\\((\\d+)\\))", "[9]", "file [9].txt"},
      {"aab", "((a)(a))(b)", "-", "--"},
  };
  for (const Case &c : cases) {
    NSString *result = PCREStringUtilities::stringByReplacingStringWithPattern(Str(c.subject), c.pattern,
                                                                              Str(c.replacement));
    ASSERT_NE(result, nullptr) << c.subject;
    EXPECT_EQ(UTF8(reinterpret_cast<CFStringRef>(result)), c.expected) << c.subject;
  }
  // No match gives null, unlike a match without groups, which gives a copy.
  EXPECT_EQ(PCREStringUtilities::stringByReplacingStringWithPattern(Str("abc"), "(z)", Str("y")), nullptr);
}

TEST(PCRERegex, ShowingMatches) {
  PCREMatchesArray matches;
  StdoutCapture out;
  PCRERegex::RegexMatchesShow(matches);
  ASSERT_TRUE(PCRERegex::Regex("(a)(b)", Str("ab"), matches));
  PCRERegex::RegexMatchesShow(matches);
  // The listing starts at group 1, leaving out the blank entry 0.
  EXPECT_EQ(out.Text(), "No matches\n#1: a\n#2: b\n");
}

}  // namespace
