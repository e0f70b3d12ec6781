/*
 * Checks string helpers for display text, path handling, file metadata, regular expressions and
 * bookmarks. The purely textual routines are driven by literal inputs or tables of input and
 * expected output, with the edge cases as rows. The file-related ones work on scratch folders,
 * where the tests set sizes, times and attributes themselves and then ask for them back. Bookmark
 * access is counted per path, so a start has to be paired with a stop. Failure is mostly reported
 * as null or false, though several routines return a fallback value or the unchanged input.
 */
#include "NSStringUtilities.h"

#include <AppKit/NSFont.h>
#include <LaunchServices/UTType.h>
#include <Metadata/MDItem.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

#include "TestFolder.h"
#include "TestStrings.h"

namespace {

// Accepts an NSObject so that values taken from dictionaries and arrays can be passed directly.
// The cast is unchecked: the caller must know that the object is a string. Null becomes "(nil)".
std::string Str(const NSObject *text) {
  return text ? std::string(static_cast<const NSString *>(text)->UTF8String()) : std::string("(nil)");
}

TEST(NSStringUtilitiesTest, SmallStringRoutines) {
  EXPECT_EQ(Str(NSStringUtilities::stringWithMaximumLength(S("abcdefg"), 5)), "abcde");
  EXPECT_EQ(Str(NSStringUtilities::stringWithMaximumLength(S("abcde"), 5)), "abcde");
  // Returns what follows the separator, provided the text splits into exactly two parts. "a=b=c"
  // gives three and "abc" gives one, so both return null.
  EXPECT_EQ(Str(NSStringUtilities::component(S("key=value"), "=")), "value");
  EXPECT_EQ(NSStringUtilities::component(S("a=b=c"), "="), nullptr);
  EXPECT_EQ(NSStringUtilities::component(S("abc"), "="), nullptr);
  EXPECT_EQ(Str(NSStringUtilities::stringByTrimmingPrefix(S(".hidden"), S("."))), "hidden");
  EXPECT_EQ(Str(NSStringUtilities::stringByTrimmingSuffix(S("name.txt"), S(".txt"))), "name");
  EXPECT_EQ(Str(NSStringUtilities::stringByTrimmingSuffix(S("name"), S(".txt"))), "name");
  // The limit counts the characters kept, not the result: 3 are kept and three dots are added,
  // which makes 6. Text already at the limit gets no dots.
  EXPECT_EQ(Str(NSStringUtilities::stringByTruncatingCharacters(S("abcdef"), 3)), "abc...");
  EXPECT_EQ(Str(NSStringUtilities::stringByTruncatingCharacters(S("abc"), 3)), "abc");
  EXPECT_TRUE(NSStringUtilities::isInteger(S("0")));
  EXPECT_TRUE(NSStringUtilities::isInteger(S("42")));
  EXPECT_FALSE(NSStringUtilities::isInteger(S("x")));
  EXPECT_TRUE(NSStringUtilities::isReturnKey(S("\n")));
  EXPECT_EQ(Str(NSStringUtilities::stringWithFloat(0.1)), "0.1");
  EXPECT_EQ(Str(NSStringUtilities::stringWithInteger(-7)), "-7");
}

TEST(NSStringUtilitiesTest, TruncationToAWidthKeepsTheChosenEnds) {
  NSFont *font = NSFont::systemFontOfSize(13);
  NSString *text = S("The quick brown fox jumps over the lazy dog");
  // The untruncated width is measured first, so the limits below scale with whichever font the
  // system supplies.
  const CGFloat full = NSStringUtilities::sizeWithFont(text, font).width;
  EXPECT_EQ(Str(NSStringUtilities::stringByTruncatingWithFont(text, font, full + 1, 0)), Str(text));
  // The last argument picks where the text is cut: 0 at the end, 1 in the middle, 2 at the start.
  const std::string end = Str(NSStringUtilities::stringByTruncatingWithFont(text, font, full / 2, 0));
  const std::string middle = Str(NSStringUtilities::stringByTruncatingWithFont(text, font, full / 2, 1));
  const std::string start = Str(NSStringUtilities::stringByTruncatingWithFont(text, font, full / 2, 2));
  // Only short stretches at the ends are compared, because the exact cutting point depends on the
  // font's metrics.
  EXPECT_EQ(end.substr(0, 9), "The quick");
  EXPECT_EQ(end.substr(end.size() - 3), "...");
  EXPECT_EQ(middle.substr(0, 3), "The");
  EXPECT_EQ(middle.substr(middle.size() - 3), "dog");
  EXPECT_NE(middle.find("..."), std::string::npos);
  EXPECT_EQ(start.substr(0, 3), "...");
  EXPECT_EQ(start.substr(start.size() - 8), "lazy dog");
  // The dots count towards the width: the finished string, not just the kept text, has to fit.
  for (const std::string &cut : {end, middle, start})
    EXPECT_LE(NSStringUtilities::sizeWithFont(S(cut), font).width, full / 2) << cut;
  // With no room at all the dots are still returned, although they are wider than the limit.
  EXPECT_EQ(Str(NSStringUtilities::stringByTruncatingWithFont(text, font, 0, 0)), "...");
  // A cutting mode outside 0 to 2 gives null.
  EXPECT_EQ(NSStringUtilities::stringByTruncatingWithFont(text, font, 10, 3), nullptr);
}

// A label shows a name on one line: what would break or hide the line is
// marked, everything else is left as it is.
TEST(NSStringUtilitiesTest, ControlCharactersInNamesBecomeMarks) {
  const std::string mark = "\xEF\xBF\xBD";  // U+FFFD
  // One mark stands for one control character, so "\r\n" becomes two. The choice is made by
  // character and not by byte: "¡" starts with the same byte C2 as the marked NEL, and the emoji
  // contains the bytes 9F and 80, yet both pass unchanged.
  const struct {
    std::string in, out;
  } cases[] = {
      {"two\nlines.txt", "two" + mark + "lines.txt"},
      {"tab\there", "tab" + mark + "here"},
      {"return\r", "return" + mark},
      {"\r\n", mark + mark},
      {"\x01start\x1f", mark + "start" + mark},
      {"bell\x07 esc\x1b del\x7f", "bell" + mark + " esc" + mark + " del" + mark},
      {"next\xC2\x85line", "next" + mark + "line"},                         // C1: NEL
      {"c1 \xC2\x9F end", "c1 " + mark + " end"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "line" + mark + "sep" + mark + "para"},  // U+2028, U+2029
      {"plain name.txt", "plain name.txt"},
      {"Grüße \xF0\x9F\x98\x80 ~ ¡", "Grüße \xF0\x9F\x98\x80 ~ ¡"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Str(NSStringUtilities::stringByMarkingControlCharacters(S(c.in))), c.out) << c.in;
  NSString *plain = S("plain");
  // Compares pointers, not text: a string without control characters is returned as the same
  // object.
  EXPECT_EQ(NSStringUtilities::stringByMarkingControlCharacters(plain), plain) << "nothing to mark, nothing copied";
  EXPECT_EQ(NSStringUtilities::stringByMarkingControlCharacters(nullptr), nullptr);
}

// Names made from outside text become one safe path component.
TEST(NSStringPathUtilitiesTest, FileSystemSafeNameTable) {
  const std::string longName(300, 'x');
  std::string longUnicode;
  for (int i = 0; i < 120; ++i) longUnicode += "\xC3\xA9";  // 120 × "é", 240 bytes
  // Together this makes 126 characters in 240 + 18 = 258 bytes. That is below the limit of 128
  // characters but above 255 bytes, so the byte limit is what cuts it.
  longUnicode += "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // 6 × "€"
  // Forbidden characters are dropped without a substitute, but a tab becomes a space. Leading dots
  // go too, so "../../etc/passwd" loses its slashes and dots and ends as "etcpasswd", and a name
  // made of dots alone ends up empty. A caller must be ready for an empty result.
  const struct {
    std::string in, out;
  } cases[] = {
      {"Notes: 2024/05", "Notes 202405"},
      {"A/B testing", "AB testing"},
      {"../../etc/passwd", "etcpasswd"},
      {"..", ""},
      {".", ""},
      {"...hidden", "hidden"},
      {"a\\b?c%d*e|f\"g<h>i", "abcdefghi"},
      {"tab\there", "tab here"},
      {"Grüße", "Grüße"},
      {longName, std::string(128, 'x')},
      // The 128th character would be half of an emoji: the emoji goes whole.
      {std::string(127, 'x') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", std::string(127, 'x')},
  };
  for (const auto &c : cases) EXPECT_EQ(Str(NSStringPathUtilities::fileSystemSafeName(S(c.in))), c.out) << c.in;
  NSString *cut = NSStringPathUtilities::fileSystemSafeName(S(longUnicode));
  EXPECT_LE(cut->lengthOfBytesUsingEncoding(NSUTF8StringEncoding), 255u);
  // Dropping one "€" of 3 bytes brings 258 bytes down to exactly 255 and leaves 125 characters.
  EXPECT_EQ(cut->length(), 125u);
}

TEST(NSStringPathUtilitiesTest, PathPartsTable) {
  // Only the last extension counts, so "archive.tar.gz" keeps ".tar". A leading dot does not start
  // an extension: ".profile" has none, and replacing its extension appends the new one.
  const struct {
    std::string path, withoutExtension, replaced, lastReplaced, extension;
  } cases[] = {
      {"/a/b/photo.jpg", "photo", "/a/b/photo.png", "photo.png", "jpg"},
      {"/a/b/archive.tar.gz", "archive.tar", "/a/b/archive.tar.png", "archive.tar.png", "gz"},
      {"/a/.profile", ".profile", "/a/.profile.png", ".profile.png", ""},
      {"/a/plain", "plain", "/a/plain.png", "plain.png", ""},
  };
  for (const auto &c : cases) {
    NSString *path = S(c.path);
    EXPECT_EQ(Str(NSStringPathUtilities::lastPathComponentWithoutExtension(path)), c.withoutExtension) << c.path;
    EXPECT_EQ(Str(NSStringPathUtilities::stringByReplacingExtension(path, S("png"))), c.replaced) << c.path;
    EXPECT_EQ(Str(NSStringPathUtilities::lastPathComponentWitExtension(path, S("png"))), c.lastReplaced) << c.path;
    EXPECT_EQ(NSStringPathUtilities::pascalExtension(path).str(), c.extension) << c.path;
    EXPECT_EQ(NSStringPathUtilities::hasExtension(path), !c.extension.empty()) << c.path;
  }
  EXPECT_EQ(Str(NSStringPathUtilities::preferredIdentifier(S("/x/photo.jpg"))), "public.jpeg");
  // Without an extension there is nothing to derive a type from, and the answer is null, unlike
  // fileUTI, which falls back to public.item.
  EXPECT_EQ(NSStringPathUtilities::preferredIdentifier(S("/x/plain")), nullptr);
}

// Only a leading tilde names the home folder, and the home folder is the
// password database's (the tests point HOME elsewhere).
TEST(NSStringPathUtilitiesTest, TildeOutsideContainerUsesThePasswordDatabase) {
  // Copied into a string at once, because getpwuid returns storage that a later call may
  // overwrite.
  const std::string home = getpwuid(getuid())->pw_dir;
  EXPECT_EQ(Str(NSStringPathUtilities::stringByExpandingTildeOutsideContainer(S("~/Documents"))), home + "/Documents");
  EXPECT_EQ(Str(NSStringPathUtilities::stringByExpandingTildeOutsideContainer(S("/a/~b/~"))), "/a/~b/~");
  EXPECT_EQ(Str(NSStringPathUtilities::stringByExpandingTildeOutsideContainer(S(""))), "");
  EXPECT_EQ(Str(NSStringPathUtilities::stringByExpandingTildeOutsideContainer(S("~"))), home);
  // A tilde followed by a user name is not expanded, so the path stays as given.
  EXPECT_EQ(Str(NSStringPathUtilities::stringByExpandingTildeOutsideContainer(S("~bob/x"))), "~bob/x");
  EXPECT_EQ(Str(NSStringPathUtilities::homeFolder()), home);
  EXPECT_EQ(Str(NSStringPathUtilities::loginName()), getpwuid(getuid())->pw_name);
}

TEST(NSStringPathUtilitiesTest, FilesAskedAboutThemselves) {
  const std::string folder = testsupport::MakeScratchFolder("paths");
  const std::string file = folder + "/notes.txt";
  testsupport::WriteFile(file, "hello");
  EXPECT_TRUE(NSStringPathUtilities::doesFileExist(S(file)));
  EXPECT_FALSE(NSStringPathUtilities::doesFileExist(S(folder + "/none")));
  EXPECT_EQ(Str(NSStringPathUtilities::fileUTI(S(file))), "public.plain-text");
  // A missing file still gets an answer, the general type public.item, so the result cannot be
  // used to test for existence.
  EXPECT_EQ(Str(NSStringPathUtilities::fileUTI(S(folder + "/none"))), "public.item");
  EXPECT_EQ(Str(NSStringPathUtilities::fileKind(S(folder + "/none"))), "Unknown File");
  // Paths are compared after normalising: the "/./" in the first one makes no difference.
  EXPECT_TRUE(NSStringPathUtilities::comparePaths(S(folder + "/./notes.txt"), S(file)));
  EXPECT_FALSE(NSStringPathUtilities::comparePaths(S(folder), S(file)));
  EXPECT_FALSE(NSStringPathUtilities::comparePaths(S(file), nullptr));
  EXPECT_EQ(static_cast<NSNumber *>(NSStringPathUtilities::fileAttribute(S(file), NSFileSize))->intValue(), 5);

  auto *size = static_cast<NSNumber *>(NSStringPathUtilities::metaData(S(file), NSString::fromCF(kMDItemFSSize)));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->intValue(), 5);
  // Four attributes are asked for and three come back: an unknown name is left out of the
  // dictionary and does not make the whole request fail.
  NSDictionary *values = NSStringPathUtilities::metaDataWithAttributes(
      S(file), NSArray::arrayWithObjects({NSString::fromCF(kMDItemContentType), NSString::fromCF(kMDItemContentTypeTree),
                                          NSString::fromCF(kMDItemDisplayName), NSSTR("kMDItemNoSuchThing")}));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->count(), 3u);
  EXPECT_EQ(Str(values->objectForKey(NSString::fromCF(kMDItemContentType))), "public.plain-text");
  // The tree lists the type's ancestors, so a plain text file is also found under public.text and
  // public.item.
  auto *tree = static_cast<NSArray *>(values->objectForKey(NSString::fromCF(kMDItemContentTypeTree)));
  EXPECT_TRUE(tree->containsObject(NSSTR("public.text")));
  EXPECT_TRUE(tree->containsObject(NSSTR("public.item")));
  EXPECT_EQ(NSStringPathUtilities::metaData(S(folder + "/none"), NSString::fromCF(kMDItemFSSize)), nullptr);

  // Dates from the file's times; where a download came from, from its attribute.
  struct timespec times[2] = {{1000000000, 0}, {1500000000, 0}};  // access, modification
  // The first entry is the access time, read back below as the last used date, and the second is
  // the modification time. The two differ so that a mix-up would show.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto *modified = static_cast<NSDate *>(
      NSStringPathUtilities::metaData(S(file), NSString::fromCF(kMDItemContentModificationDate)));
  ASSERT_NE(modified, nullptr);
  EXPECT_DOUBLE_EQ(modified->timeIntervalSince1970(), 1500000000);
  auto *used = static_cast<NSDate *>(NSStringPathUtilities::metaData(S(file), NSString::fromCF(kMDItemLastUsedDate)));
  EXPECT_DOUBLE_EQ(used->timeIntervalSince1970(), 1000000000);
  const char origin[] = "https://example.org/notes.txt";
  // Not every file system accepts user attributes, so the origin is checked only where setting it
  // worked. The length leaves out the terminating zero, which would otherwise become part of the
  // stored value.
  if (setxattr(file.c_str(), "user.xdg.origin.url", origin, sizeof origin - 1, 0) == 0) {
    auto *froms = static_cast<NSArray *>(NSStringPathUtilities::metaData(S(file), NSString::fromCF(kMDItemWhereFroms)));
    ASSERT_NE(froms, nullptr);
    EXPECT_EQ(Str(froms->objectAtIndex(0)), origin);
  }
}

TEST(NSStringRegularExpressionTest, CapturesAndAnchoring) {
  NSArray *matches = nullptr;
  // Captures of all matches are put into one flat list: two matches with two groups each give 4
  // entries. "Photo" matches "photo", so case is ignored.
  EXPECT_TRUE(NSStringRegularExpressionUtilities::matchesWithExpression(S("Photo 7, photo 12"), S("photo (\\d+)(x)?"), 0,
                                                                        &matches));
  ASSERT_EQ(matches->count(), 4u);
  EXPECT_EQ(Str(matches->objectAtIndex(0)), "7");
  // A group that took no part in the match holds its place as NSNull. Group g of match m, both
  // counted from zero, is therefore at index 2*m + g here.
  EXPECT_TRUE(matches->objectAtIndex(1)->isKindOfClass<NSNull>());
  EXPECT_EQ(Str(matches->objectAtIndex(2)), "12");

  // The short-string form is anchored at the start of the string.
  EXPECT_FALSE(NSStringRegularExpressionUtilities::matchesWithExpression(S("my photo 7"), "photo (\\d+)", &matches));
  // A failed match replaces the earlier list with an empty one, so captures from the previous call
  // do not linger.
  EXPECT_EQ(matches->count(), 0u);
  // Anchoring also limits the number of matches: "photo 8" is not at the start, so the single
  // capture is "7".
  EXPECT_TRUE(NSStringRegularExpressionUtilities::matchesWithExpression(S("Photo 7 photo 8"), "photo (\\d+)", &matches));
  ASSERT_EQ(matches->count(), 1u);
  // A pattern that does not compile is reported as no match.
  EXPECT_FALSE(NSStringRegularExpressionUtilities::matchesWithExpression(S("x"), S("(unclosed"), 0, &matches));
}

TEST(BookmarkTest, BookmarksResolveWhileTheSameFolderIsThere) {
  const std::string folder = testsupport::MakeScratchFolder("bookmarked");
  NSData *bookmark = NSStringBookmarkUtilities::bookmarkData(S(folder));
  ASSERT_NE(bookmark, nullptr);
  EXPECT_EQ(NSStringBookmarkUtilities::bookmarkData(S(folder + "/missing")), nullptr);
  NSURL *url = NSDataBookmarkUtilities::startAccessingBookmarkURL(bookmark);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(Str(url->path()), folder);
  // Starting access raises the count for the path to 1, and the stop below brings it back to 0.
  EXPECT_EQ(NSDataBookmarkUtilities::accessCount(S(folder)), 1);
  EXPECT_NE(NSDataBookmarkUtilities::stopAccessingBookmarkURL(bookmark), nullptr);
  EXPECT_EQ(NSDataBookmarkUtilities::accessCount(S(folder)), 0);

  // Another folder put at the path is not the bookmarked one.
  const std::string moved = folder + ".moved";
  // The folder is renamed and not deleted, so it still exists elsewhere while a new, empty file
  // takes over its old path. A check of the path alone would accept that file.
  ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
  testsupport::WriteFile(folder, "");
  EXPECT_EQ(NSDataBookmarkUtilities::startAccessingBookmarkURL(bookmark), nullptr);
  // Data that is no bookmark gives null in the same way as a bookmark that no longer fits.
  EXPECT_EQ(NSDataBookmarkUtilities::startAccessingBookmarkURL(NSData::dataWithBytesLength("junk", 4)), nullptr);
}

}  // namespace
