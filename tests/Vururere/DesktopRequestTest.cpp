// Reading the dock program's requests: "desktops" URLs and the start-up
// environment, with every refusal leaving exactly one warning line.

#include <gtest/gtest.h>

#include <Foundation/NSDictionary.h>
#include <Foundation/NSNull.h>
#include <Foundation/NSString.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>

#include "DesktopRequest.h"
#include "StdoutCapture.h"

namespace {

// HOME must be set when the tests run: getenv gives a null pointer for an unset variable, and a
// std::string cannot be built from one.
std::string Home() { return std::getenv("HOME"); }

// Counts occurrences of the marker, not line breaks, so two warnings printed on one line count as
// two.
int WarningLines(const std::string &text) {
  int count = 0;
  for (size_t at = text.find("Warning: "); at != std::string::npos; at = text.find("Warning: ", at + 1)) ++count;
  return count;
}

// What one URL led to. accepted stays false both when the URL does not parse and when its options
// are refused, so a test that must tell the two apart looks at parsed as well.
struct Read {
  bool parsed = false;
  bool accepted = false;
  ShortString command;
  DesktopRequest request;
  std::string output;
};

// Runs the two steps in the order they depend on each other: ParseURL fills the command and the
// options, and ReadOpenOptions turns the options into a request. The second step is skipped for a
// command other than "open", which leaves the request at its defaults.
Read ReadURL(const char *url) {
  Read read;
  // Starts before the parsing so that warnings from both steps end up in the same output.
  StdoutCapture capture;
  NSDictionary *options = nullptr;
  read.parsed = DesktopRequests::ParseURL(NSString::stringWithUTF8String(url), read.command, options);
  if (read.parsed && read.command == "open") {
    read.accepted = DesktopRequests::ReadOpenOptions(options, read.request);
  }
  read.output = capture.Text();
  return read;
}

TEST(DesktopRequestTest, OpenRequestsAreReadAsTheDockWritesThem) {
  const Read read = ReadURL(
      "desktops://open?path=~/Folder&document=~/Library/a.qvdesktop&x=10.9&y=20&width=30&height=40&edge=3");
  ASSERT_TRUE(read.accepted) << read.output;
  EXPECT_EQ(read.command, "open");
  EXPECT_EQ(read.request.path, Home() + "/Folder");
  EXPECT_EQ(read.request.document, "~/Library/a.qvdesktop");  // "~" is expanded in the folder path only
  // x=10.9 arrives as 10: a URL's coordinates lose their fraction, unlike the rectangle of the
  // start-up environment.
  EXPECT_TRUE(NSEqualRects(read.request.rect, NSMakeRect(10, 20, 30, 40)));
  EXPECT_EQ(read.request.edge, 3);
  EXPECT_FALSE(read.request.animates);
  EXPECT_FALSE(read.request.debug);
  EXPECT_EQ(read.output, "");
}

TEST(DesktopRequestTest, QueryPartsAsATable) {
  // Ends in "&" so that a case's query can be appended directly. A case that names path or
  // document again relies on the later key winning over the one given here.
  const std::string base = "desktops://open?path=/tmp&document=/d/a.qvdesktop&";
  struct Case {
    std::string query;
    NSRect rect;
    int32_t edge;
    bool animates, debug, sandbox;
    std::string document;
  } cases[] = {
      // A second "=" drops what follows it.
      {"x=1=2", NSMakeRect(1, 0, 0, 0), 0, false, false, false, "/d/a.qvdesktop"},
      // An escaped equals sign survives in the value.
      {"document=/d/a%3Db.qvdesktop", NSZeroRect, 0, false, false, false, "/d/a=b.qvdesktop"},
      // A later key replaces an earlier one.
      {"x=5&edge=1&x=7&edge=2", NSMakeRect(7, 0, 0, 0), 2, false, false, false, "/d/a.qvdesktop"},
      // A part without "=" reads as missing, for numbers and switches alike.
      {"x&animates&debug", NSZeroRect, 0, false, false, false, "/d/a.qvdesktop"},
      // Coordinates drop their fraction, toward zero.
      {"x=412.75&y=-3.5&width=+8", NSMakeRect(412, -3, 8, 0), 0, false, false, false, "/d/a.qvdesktop"},
      {"animates=YES&debug=1&sandbox=2", NSZeroRect, 0, true, true, false, "/d/a.qvdesktop"},
      // "animation" is not read.
      {"animation=1", NSZeroRect, 0, false, false, false, "/d/a.qvdesktop"},
      {"path=%2Ftmp%2F&edge=0", NSZeroRect, 0, false, false, false, "/d/a.qvdesktop"},
  };
  for (const Case &c : cases) {
    const Read read = ReadURL((base + c.query).c_str());
    ASSERT_TRUE(read.accepted) << c.query << ": " << read.output;
    EXPECT_TRUE(NSEqualRects(read.request.rect, c.rect)) << c.query;
    EXPECT_EQ(read.request.edge, c.edge) << c.query;
    EXPECT_EQ(read.request.animates, c.animates) << c.query;
    EXPECT_EQ(read.request.debug, c.debug) << c.query;
    // "sandbox=2" is expected to read as false without a warning, whereas "debug=yes" gets the
    // whole request refused in the malformed table below.
    EXPECT_EQ(read.request.sandbox, c.sandbox) << c.query;
    EXPECT_EQ(read.request.document, c.document) << c.query;
    // An odd but accepted part must stay silent; a warning here would fail the case even with the
    // right values.
    EXPECT_EQ(read.output, "") << c.query;
  }
}

// The command is compared with its case, so "OPEN" is not "open", and an empty host is no open
// request either. These URLs still parse. Two of them lack a document, which would cost an open
// request a warning, but their options are never read.
TEST(DesktopRequestTest, AHostOtherThanOpenIsNoOpenRequest) {
  for (const char *url : {"desktops://close?path=/tmp&document=/a.qvdesktop", "desktops://OPEN?path=/tmp",
                          "desktops:///?path=/tmp"}) {
    const Read read = ReadURL(url);
    EXPECT_TRUE(read.parsed) << url;
    EXPECT_NE(read.command, "open") << url;
    EXPECT_EQ(read.output, "") << url;
  }
}

TEST(DesktopRequestTest, MalformedRequestsAreRefusedWithOneWarning) {
  const char *urls[] = {
      "not a url at all",
      "desktops://open",  // no query: no path
      "desktops://open?document=/a.qvdesktop",
      "desktops://open?path=&document=/a.qvdesktop",
      "desktops://open?path",  // a path without a value
      "desktops://open?path=/tmp",
      "desktops://open?path=/tmp&document=/a.txt",
      "desktops://open?path=/tmp&document=/d/.qvdesktop/",
      "desktops://open?path=/tmp&document=/a.qvdesktop&x=12px",
      "desktops://open?path=/tmp&document=/a.qvdesktop&height=1e3",
      "desktops://open?path=/tmp&document=/a.qvdesktop&debug=yes",
      "desktops://open?path=/tmp&document=/a.qvdesktop&edge=4",
      "desktops://open?path=/tmp&document=/a.qvdesktop&edge=-2",
      "desktops://open?path=/tmp&document=/a.qvdesktop&x=%ZZ",
      "desktops://open?path=/tmp&document=/a%FF.qvdesktop",  // not UTF-8
  };
  for (const char *url : urls) {
    const Read read = ReadURL(url);
    // Holds for a refusal at either step; the table does not say which of the two turned the URL
    // down.
    EXPECT_FALSE(read.accepted) << url;
    EXPECT_EQ(WarningLines(read.output), 1) << url << ": " << read.output;
    // rfind with position 0 matches at the very start only, so nothing may be printed ahead of the
    // warning.
    EXPECT_EQ(read.output.rfind("Warning: ", 0), 0u) << url;
  }
}

// ---- The start-up environment ----

bool ReadEnvironment(const std::map<std::string, std::string> &variables, DesktopRequest &request,
                     std::string &output) {
  StdoutCapture capture;
  // Stands in for getenv: a name that is not in the map yields null, as an unset variable does.
  // The pointer handed back belongs to the map's string, so it stays valid while the map is
  // unchanged. The process's own environment is left alone.
  const bool openable = DesktopRequests::ReadEnvironment(request, [&](const char *name) -> const char * {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
  output = capture.Text();
  return openable;
}

TEST(StartupEnvironmentTest, TheDocksEnvironmentIsRead) {
  DesktopRequest request;
  std::string output;
  ASSERT_TRUE(ReadEnvironment({{"path", "/home/u/Desktop"},
                               {"document", "/home/u/.local/share/Varnel/Vururere/x.qvdesktop"},
                               {"where", "{{100.5, 0}, {48, 64}}"},
                               {"edge", "1"},
                               {"parent", "4242"},
                               {"debug", "1"},
                               {"sandbox", "0"}},
                              request, output));
  EXPECT_EQ(request.path, "/home/u/Desktop");
  // The fraction of 100.5 is kept here.
  EXPECT_TRUE(NSEqualRects(request.rect, NSMakeRect(100.5, 0, 48, 64)));
  EXPECT_EQ(request.edge, 1);
  EXPECT_EQ(request.parent, 4242);
  EXPECT_TRUE(request.debug);
  EXPECT_FALSE(request.sandbox);
  EXPECT_FALSE(request.animates);
  EXPECT_EQ(output, "");
}

// The dock writes the rectangle with a decimal point whatever the user's locale.
TEST(StartupEnvironmentTest, TheRectangleIsReadWhateverTheLocale) {
  // The name is copied because a later setlocale call may overwrite the string the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no locale with a decimal comma";
  DesktopRequest request;
  std::string output;
  const bool openable = ReadEnvironment(
      {{"path", "/tmp"}, {"document", "/a.qvdesktop"}, {"where", "{{100.5, 0}, {48, 64.25}}"}}, request, output);
  // Put back before the expectations, so that they and the tests that follow run under the former
  // locale whatever the result.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(openable);
  EXPECT_TRUE(NSEqualRects(request.rect, NSMakeRect(100.5, 0, 48, 64.25))) << output;
  EXPECT_EQ(output, "");
}

// Without a path the other variables are ignored, and silently: parent stays 0 although "12" would
// parse. A path without a usable document is treated differently, as the last test shows.
TEST(StartupEnvironmentTest, WithoutPathNothingIsRead) {
  DesktopRequest request;
  std::string output;
  EXPECT_FALSE(ReadEnvironment({{"parent", "12"}, {"debug", "1"}}, request, output));
  EXPECT_EQ(request.parent, 0);
  EXPECT_FALSE(request.debug);
  EXPECT_EQ(output, "");
}

// Each round spoils one variable of an otherwise good set. The request must still open, unlike a
// URL with a bad number, and the remaining variables must keep their values.
TEST(StartupEnvironmentTest, VariablesThatDoNotParseReadAsZeroWithAWarningNamingThem) {
  struct Case {
    const char *name, *value;
  } cases[] = {{"parent", "12a"}, {"edge", "2.5"}, {"debug", "on"}, {"sandbox", " "}, {"where", "{{1, 2}, {3}}"}};
  for (const Case &c : cases) {
    std::map<std::string, std::string> variables = {{"path", "/tmp"}, {"document", "/a.qvdesktop"},
                                                    {"where", "{{1, 2}, {3, 4}}"}, {"edge", "2"},
                                                    {"parent", "77"}, {"debug", "1"}, {"sandbox", "1"}};
    variables[c.name] = c.value;
    DesktopRequest request;
    std::string output;
    EXPECT_TRUE(ReadEnvironment(variables, request, output)) << c.name;
    EXPECT_EQ(WarningLines(output), 1) << c.name << ": " << output;
    EXPECT_NE(output.find(std::string("\"") + c.name + "\""), std::string::npos) << output;
    const std::string name = c.name;
    // The two switches widen to 0 or 1 here, so one loop can compare them with the numbers.
    const int32_t read[] = {request.parent, request.edge, request.debug, request.sandbox};
    const char *names[] = {"parent", "edge", "debug", "sandbox"};
    // The spoiled variable must read 0 and the others their given values. With edge spoiled, the
    // four expected values are 77, 0, 1 and 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read[i], name == names[i] ? 0 : i == 0 ? 77 : i == 1 ? 2 : 1) << name;
    // The rectangle is zero exactly when "where" is the spoiled variable, so "{{1, 2}, {3}}" may
    // not leave a half-read origin of 1, 2 behind.
    EXPECT_EQ(NSEqualRects(request.rect, NSZeroRect), name == "where") << name;
  }
}

// Covers a missing document, a wrong extension and an edge out of range. An edge of "7" parses and
// is refused for its value, while "2.5" in the test above does not parse, reads as 0 and still
// opens.
TEST(StartupEnvironmentTest, ARequestThatCannotOpenKeepsTheParent) {
  struct Case {
    const char *document, *edge;
  } cases[] = {{nullptr, "1"}, {"/a.txt", "1"}, {"/a.qvdesktop", "7"}};
  for (const Case &c : cases) {
    std::map<std::string, std::string> variables = {{"path", "/tmp"}, {"parent", "77"}, {"edge", c.edge}};
    // A null document is left out of the map, so the lookup reports it as unset, not as empty.
    if (c.document) variables["document"] = c.document;
    DesktopRequest request;
    std::string output;
    EXPECT_FALSE(ReadEnvironment(variables, request, output));
    EXPECT_EQ(WarningLines(output), 1) << output;
    // The parent must be read even though the request is refused, so a caller can still use it
    // after a false result.
    EXPECT_EQ(request.parent, 77);
  }
}

}  // namespace
