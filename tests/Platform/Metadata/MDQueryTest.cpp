// The query evaluator behind the search command, on a small fixture tree:
// names with patterns and case, each kind of file by its type tree, dates
// set far from day boundaries, the walk's rules (hidden entries, package
// insides, links), malformed expressions, and the type tree of an item.
#include <Metadata/MDItem.h>
#include <Metadata/MDQuery.h>
#include <Metadata/Testing/MDQueryTesting.h>

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFString.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace mdquerytest {

// Local noon of 2026-06-17 (a Wednesday): every date below is noon of
// some day, far from any day's boundary.
time_t Noon(int year, int month, int day) {
  // Value initialisation zeroes the minutes, seconds and other fields that are not set below,
  // which mktime would otherwise read as garbage.
  struct tm local{};
  // struct tm counts years from 1900 and months from 0, so Noon(2026, 6, 17) stores 126, 5 and 17.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // A negative value makes mktime work out itself whether daylight saving time applies on that
  // day, so twelve o'clock stays local noon in summer and winter.
  local.tm_isdst = -1;
  return mktime(&local);
}

// Builds the same tree anew for each test and gives them Find, which turns an expression into a
// set of relative names. Expected sets throughout the tests depend on this tree, so a file added
// here can change the answers of several tests at once.
class MDQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::MakeScratchFolder("mdquery");
    for (const char *name : {"Report 2026.txt", "annual REPORT.pdf", "reports", "Notes.rtfd", "photo.png",
                             "song.mp3", "film.mkv", "letter.txt", "Editor.desktop", "plain"}) {
      const std::string path = root + "/" + name;
      // These two names become folders; the rest become small files. Notes.rtfd is a folder on
      // disk but has a package type, while reports is an ordinary one, so the walk must enter only
      // the second.
      if (std::string(name) == "reports" || std::string(name) == "Notes.rtfd") {
        fs::create_directories(path);
      } else {
        testsupport::WriteFile(path, "x\n");
      }
    }
    // Lies inside the package, where the walk must not go. Its name contains "TXT", but no
    // expected set may include it.
    testsupport::WriteFile(root + "/Notes.rtfd/TXT.rtf", "{\\rtf1 inside}");
    testsupport::WriteFile(root + "/reports/inner report.txt", "x\n");
    // Replaces the placeholder text the loop wrote with a real desktop entry. Its Name differs
    // from the file name, which lets a test find the file by "Text Editor".
    testsupport::WriteFile(root + "/Editor.desktop",
                           "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n");
    chmod((root + "/Editor.desktop").c_str(), 0755);
    // Three ways of being hidden follow: a dot in the file's own name, a dot in its folder's name,
    // and a line in the .hidden list. Each such file has "report" in its name, so a leak would
    // show in the pattern tests.
    testsupport::WriteFile(root + "/.hidden report.txt", "x\n");
    fs::create_directories(root + "/.secret");
    testsupport::WriteFile(root + "/.secret/report.txt", "x\n");
    testsupport::WriteFile(root + "/listed report.txt", "x\n");
    testsupport::WriteFile(root + "/.hidden", "listed report.txt\n");
    // Sits beside the searched folder and is reachable from it only through the link made below,
    // so finding its file means that the link was followed.
    fs::create_directories(root + "/../mdquery-outside");
    testsupport::WriteFile(root + "/../mdquery-outside/outside report.txt", "x\n");
    fs::create_directory_symlink(fs::canonical(root + "/../mdquery-outside"), root + "/link");
  }

  // The names (relative to the root) the expression finds there.
  std::set<std::string> Find(const std::string &expression, time_t now = 0) {
    // Parses the expression, walks the fixture root and returns paths without the root prefix. An
    // expression that does not parse records a failure with its reason and gives an empty set, so
    // the test can go on with its next case.
    std::string error;
    std::unique_ptr<mdquery::Query> query = mdquery::Query::Parse(expression, &error);
    EXPECT_NE(query, nullptr) << expression << ": " << error;
    if (!query) return {};
    // Zero stands for "no time given" and leaves the query's own idea of now alone. Date tests
    // pass a fixed moment, so their relative times do not depend on the day they run.
    if (now) mdquery::QueryTestAccess::SetNow(*query, now);
    std::set<std::string> found;
    query->Walk({root}, [&](const std::string &path) {
      // Cuts off the root and the slash after it, so root + "/reports/inner report.txt" becomes
      // "reports/inner report.txt". Each path has to be longer than the root, as substr throws
      // when the start lies past the end.
      found.insert(path.substr(root.size() + 1));
      return true;
    });
    return found;
  }

  std::string root;
};

TEST_F(MDQueries, NamesMatchByPatternWithOrWithoutCase) {
  // The letter c after the closing quote makes a comparison ignore case: "*report*"c finds "annual
  // REPORT.pdf", and without it only the two lower-case names remain. A pattern without stars has
  // to match the whole name, as "plain" does.
  const struct {
    const char *expression;
    std::set<std::string> names;
  } cases[] = {
      {"kMDItemDisplayName == \"*report*\"c",
       {"Report 2026.txt", "annual REPORT.pdf", "reports", "reports/inner report.txt"}},
      {"kMDItemDisplayName == \"*report*\"", {"reports", "reports/inner report.txt"}},
      {"kMDItemDisplayName == \"*.txt\"c", {"Report 2026.txt", "letter.txt", "reports/inner report.txt"}},
      {"kMDItemDisplayName == \"*report*.pdf\"c", {"annual REPORT.pdf"}},
      {"kMDItemDisplayName == \"report*\"c", {"Report 2026.txt", "reports"}},
      {"kMDItemDisplayName == \"plain\"", {"plain"}},
      {"kMDItemDisplayName == \"*Text Editor*\"", {"Editor.desktop"}},
      {"(kMDItemDisplayName == \"*.pdf\"c) || (kMDItemDisplayName == \"*.mp3\"c)", {"annual REPORT.pdf", "song.mp3"}},
      {"kMDItemDisplayName == \"*e*\"c && kMDItemDisplayName == \"*.txt\"",
       {"Report 2026.txt", "letter.txt", "reports/inner report.txt"}},
      {"kMDItemDisplayName != \"*o*\"c", {"film.mkv", "letter.txt", "plain", "link"}},
  };
  for (const auto &c : cases) EXPECT_EQ(Find(c.expression), c.names) << c.expression;
}

TEST_F(MDQueries, KindsFollowTheTypeTable) {
  // Each type is looked for in the item's whole type tree, so a general type such as public.audio
  // finds an MP3. The row for public.folder expects neither the package nor the link, although
  // both involve a folder on disk.
  const struct {
    const char *type;
    std::set<std::string> names;
  } cases[] = {
      {"public.text", {"Report 2026.txt", "letter.txt", "reports/inner report.txt"}},
      {"com.apple.rtfd", {"Notes.rtfd"}},
      {"public.folder", {"reports"}},
      {"public.image", {"photo.png"}},
      {"public.audio", {"song.mp3"}},
      {"public.movie", {"film.mkv"}},
      {"com.adobe.pdf", {"annual REPORT.pdf"}},
      {"com.apple.application", {"Editor.desktop"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Find("kMDItemContentTypeTree == \"" + std::string(c.type) + "\""), c.names) << c.type;
  // A pattern over the tree's names.
  EXPECT_EQ(Find("kMDItemContentTypeTree == \"*.audio\""), (std::set<std::string>{"song.mp3"}));
}

TEST_F(MDQueries, TheWalkSkipsHiddenEntriesPackageInsidesAndLinks) {
  // The pattern matches any name, so this set is exactly what the walk hands out, and absence from
  // it can only come from the walk's own rules.
  const std::set<std::string> everything = Find("kMDItemFSName == \"*\"");
  for (const char *skipped : {".hidden report.txt", ".secret", ".secret/report.txt", "listed report.txt",
                              "Notes.rtfd/TXT.rtf", "link/outside report.txt"})
    EXPECT_EQ(everything.count(skipped), 0u) << skipped;
  EXPECT_EQ(everything.count("link"), 1u) << "the link itself is an item";
  EXPECT_EQ(everything.count("Notes.rtfd"), 1u);
  EXPECT_EQ(everything.count(""), 0u) << "not the folder searched";
}

TEST_F(MDQueries, AFolderSearchedThroughALinkIsWalkedWithTheLinksPath) {
  // Home or Documents kept on another disk: the place searched is a link.
  const std::string linked = root + "-linked";
  // The link's target is made canonical, and the link sits beside the root, so the results show
  // whether paths are built from the link or from the folder behind it.
  fs::create_directory_symlink(fs::canonical(root), linked);
  std::unique_ptr<mdquery::Query> query = mdquery::Query::Parse("kMDItemFSName == \"*report*\"c", nullptr);
  ASSERT_NE(query, nullptr);
  std::set<std::string> found;
  // The second place is itself a link inside the first. Walking the first does not enter it, so
  // the outside file is found only because the link is also named as a place to search, and it
  // appears once.
  query->Walk({linked, linked + "/link"}, [&](const std::string &path) {
    found.insert(path);
    return true;
  });
  EXPECT_EQ(found, (std::set<std::string>{linked + "/Report 2026.txt", linked + "/annual REPORT.pdf",
                                          linked + "/reports", linked + "/reports/inner report.txt",
                                          linked + "/link/outside report.txt"}));
}

TEST_F(MDQueries, DatesCompareWithTimesRelativeToNow) {
  const time_t now = Noon(2026, 6, 17);
  const struct {
    const char *name;
    time_t at;
  } files[] = {{"letter.txt", Noon(2026, 6, 16)}, {"song.mp3", Noon(2026, 6, 8)}, {"film.mkv", Noon(2026, 5, 20)},
               {"photo.png", Noon(2025, 12, 30)}};
  for (const auto &f : files) {
    // Sets the access time and the modification time alike, so conditions on the last used date
    // and on the modification date can be checked against the same four days.
    const struct timespec times[2] = {{f.at, 0}, {f.at, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/" + f.name).c_str(), times, 0), 0);
  }
  // Runs a date condition over the four file kinds that were given dates. "Report 2026.txt" and
  // files inside folders also match the patterns but keep the time of their creation, so they are
  // dropped from the result.
  auto kinds = [&](const std::string &condition) {
    std::set<std::string> found;
    for (const std::string &name :
         Find("(kMDItemFSName == \"*.txt\" || kMDItemFSName == \"*.mp3\" || kMDItemFSName == \"*.mkv\" || "
              "kMDItemFSName == \"*.png\") && " + condition, now))
      if (name.find('/') == std::string::npos && name != "Report 2026.txt") found.insert(name);
    return found;
  };
  // Monday 2026-06-15 starts the week; a week earlier is 2026-06-08.
  const struct {
    // With now at noon on 17 June, today(-1) begins at midnight on the 16th, this_week(-1) on 8
    // June and this_month(-1) on 1 May. The offset in now(-90000) is 25 hours, reaching back to
    // 11:00 on the 16th, so letter.txt at noon that day is still inside.
    const char *condition;
    std::set<std::string> names;
  } cases[] = {
      {"kMDItemContentModificationDate >= $time.today(-1)", {"letter.txt"}},
      {"kMDItemContentModificationDate >= $time.this_week(-1)", {"letter.txt", "song.mp3"}},
      {"kMDItemContentModificationDate >= $time.this_month(-1)", {"letter.txt", "song.mp3", "film.mkv"}},
      {"kMDItemLastUsedDate >= $time.this_year(0)", {"letter.txt", "song.mp3", "film.mkv"}},
      {"kMDItemLastUsedDate < $time.this_year(0)", {"photo.png"}},
      {"kMDItemContentModificationDate >= $time.now(-90000)", {"letter.txt"}},
  };
  for (const auto &c : cases) EXPECT_EQ(kinds(c.condition), c.names) << c.condition;
  // Date added is the status change, which no one set back: every file was
  // added after that June noon.
  EXPECT_TRUE(kinds("kMDItemDateAdded < $time.this_year(0)").empty());
  // Status change times cannot be set with utimensat and come from the machine's clock, so all
  // four files count as added, whatever dates they were given above.
  EXPECT_EQ(kinds("kMDItemDateAdded >= $time.today(0)").size(), 4u);
}

TEST_F(MDQueries, MalformedExpressionsAreRefusedWithAReason) {
  // Covers an empty text, a missing comparison, an unclosed quote and parenthesis, an operator
  // with nothing after it, an ordering on a name, an unknown time function, and leftover text
  // after a complete expression.
  for (const char *bad : {"", "kMDItemDisplayName", "kMDItemDisplayName == \"open", "(kMDItemFSName == \"a\"",
                          "kMDItemFSName == \"a\" &&", "kMDItemFSName >= \"a\"", "kMDItemDateAdded >= $time.never(1)",
                          "kMDItemFSName == \"a\" junk"}) {
    std::string error;
    // A refusal is a null query together with a reason. An unknown attribute is a different case:
    // it parses, and the query simply finds nothing.
    EXPECT_EQ(mdquery::Query::Parse(bad, &error), nullptr) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // Unknown attributes match nothing.
  EXPECT_TRUE(Find("kMDItemAuthors == \"*\"").empty());
}

TEST_F(MDQueries, QuotedValuesKeepQuotesAndDollarsAsData) {
  // Holds both kinds of quote, a dollar with parentheses, and a backslash at the very end, where
  // it would swallow whatever follows it if it were not escaped.
  const std::string tricky = "a'b\"c $(touch x)\\";
  testsupport::WriteFile(root + "/" + tricky + ".txt", "x\n");
  // The stars are put inside the value before quoting and still work as a pattern, while the c
  // goes after the closing quote that QuotedValue supplies.
  EXPECT_EQ(Find("kMDItemDisplayName == " + mdquery::QuotedValue("*" + tricky + "*") + "c"),
            (std::set<std::string>{tricky + ".txt"}));
  // The name contains a shell command that would create this file in the current directory; its
  // absence shows that the text was not run.
  EXPECT_FALSE(fs::exists("x"));
}

TEST(MDItemTypeTree, TheTreeHoldsEveryTypeTheItemConformsTo) {
  const std::string path = testsupport::MakeScratchFolder("typetree") + "/song.mp3";
  testsupport::WriteFile(path, "x");
  CFStringRef name = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  MDItemRef item = MDItemCreate(nullptr, name);
  CFRelease(name);
  ASSERT_NE(item, nullptr);
  auto tree = static_cast<CFArrayRef>(MDItemCopyAttribute(item, kMDItemContentTypeTree));
  ASSERT_NE(tree, nullptr);
  std::vector<std::string> types;
  // The array's elements are borrowed, so their text is copied into the vector first and only then
  // is the array released.
  for (CFIndex i = 0; i < CFArrayGetCount(tree); ++i) {
    char buffer[256];
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(tree, i)), buffer, sizeof buffer,
                       kCFStringEncodingUTF8);
    types.push_back(buffer);
  }
  CFRelease(tree);
  CFRelease(item);
  ASSERT_FALSE(types.empty());
  // The item's own type comes first and the more general ones after it. The order among those is
  // left open, so they are only searched for.
  EXPECT_EQ(types.front(), "public.mp3");
  for (const char *general : {"public.audio", "public.audiovisual-content", "public.data", "public.item"})
    EXPECT_NE(std::find(types.begin(), types.end(), general), types.end()) << general;
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), types.size()) << "each type once";
}

}  // namespace mdquerytest
