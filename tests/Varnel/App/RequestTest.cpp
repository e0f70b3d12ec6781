/*
 * Follows a request from its URL text to its effect: the check that the text is acceptable at all,
 * the split into a command and its options, and the running of the command on a controller. Each
 * stage is tested on its own, so the parsing tests need no controller and the command tests pass
 * the command in directly. Parsing hands its results back through two output arguments, which hold
 * usable values even when it refuses the URL. Warnings and the report of a command are read from
 * captured standard output.
 */
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNull.h>

#include <filesystem>
#include <map>

#include "App/AppControllerTestAccess.h"
#include "ControllerFixture.h"
#include "StdoutCapture.h"
#include "TestFolder.h"

namespace {

// The options of a parsed request as text: key=value, key=<null>.
std::map<std::string, std::string> Options(NSDictionary *options) {
  // A value that is not NSNull is cast to a string without a further check, so this fits only
  // dictionaries made by the request parser.
  std::map<std::string, std::string> result;
  options->enumerateKeysAndObjectsUsingBlock([&](NSObject *key, NSObject *value, bool *) {
    result[static_cast<NSString *>(key)->UTF8String()] =
        value->isKindOfClass<NSNull>() ? "<null>" : static_cast<NSString *>(value)->UTF8String();
  });
  // The result is a sorted map, so comparisons do not depend on the order in which the dictionary
  // lists its keys.
  return result;
}

TEST(RequestParsing, CommandsAndOptionsFromTheURL) {
  struct Case {
    const char *url;
    bool parsed;
    const char *command;
    std::map<std::string, std::string> options;
    bool warns;
  } cases[] = {
      {"varnel://dump", true, "dump", {}, false},
      {"varnel://workspace?name=My%20Docks", true, "workspace", {{"name", "My Docks"}}, false},
      {"varnel://workspace?name=Caf%C3%A9&x=%26%3D", true, "workspace", {{"name", "Café"}, {"x", "&="}}, false},
      // A key without "=" has a null value.
      {"varnel://workspace?name", true, "workspace", {{"name", "<null>"}}, false},
      {"varnel://workspace?name=a=b", true, "workspace", {{"name", "a=b"}}, false},
      // A later key replaces an earlier one.
      {"varnel://workspace?name=one&name=two", true, "workspace", {{"name", "two"}}, false},
      {"varnel://workspace?&&a=1&", true, "workspace", {{"a", "1"}}, false},
      // The scheme is not looked at; user, port, path and fragment are not the command.
      {"other://user@dump:80/path?k=v#frag", true, "dump", {{"k", "v"}}, false},
      // No host: an empty command.
      {"varnel:dump", true, "", {}, false},
      {"varnel:///dump?a=1", true, "", {{"a", "1"}}, false},
      // Escapes that do not decode drop their part with a warning.
      {"varnel://workspace?name=%FF%FE&ok=1", true, "workspace", {{"ok", "1"}}, true},
      {"varnel://workspace?bad%=1&ok=2", true, "workspace", {{"ok", "2"}}, true},
      {"varnel://workspace?name=%2", true, "workspace", {}, true},
      {"varnel://workspace?name=%00", true, "workspace", {}, true},
      // Not a URL at all.
      {"dump", false, "", {}, true},
      {"", false, "", {}, true},
      {"://dump", false, "", {}, true},
  };
  NSAutoreleasePool pool;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    // The text set here must be gone after the call: a refused URL such as "dump" has to leave an
    // empty command, not the old one.
    ShortString command("unchanged");
    NSDictionary *options = nullptr;
    StdoutCapture out;
    EXPECT_EQ(TAppControllerTestAccess::ParseRequest(NSString::stringWithUTF8String(c.url), command, &options),
              c.parsed);
    EXPECT_EQ(out.Text().find("Warning: ") != std::string::npos, c.warns);
    EXPECT_EQ(command, c.command);
    // Options must be a dictionary even for a refused URL. The assertion ends the test before
    // Options() would use a null pointer.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(Options(options), c.options);
  }
}

TEST(RequestParsing, TooLongOrBadTextIsNoRequest) {
  NSAutoreleasePool pool;
  // The part before the padding is 16 bytes long, so this URL has 4116 bytes and the accepted one
  // below has 4016. The limit lies somewhere between them.
  const std::string longURL = "varnel://dump?x=" + std::string(4100, 'a');
  EXPECT_FALSE(appkit::IsAcceptableRequestURL(longURL.data(), longURL.size()));
  // The byte 0xFF occurs nowhere in valid UTF-8, so this short URL is refused for its encoding and
  // not for its length.
  const std::string bad = "varnel://dump?\xff";
  EXPECT_FALSE(appkit::IsAcceptableRequestURL(bad.data(), bad.size()));
  const std::string fine = "varnel://dump?x=" + std::string(4000, 'a');
  EXPECT_TRUE(appkit::IsAcceptableRequestURL(fine.data(), fine.size()));
}

class CommandTest : public ControllerTest {};

TEST_F(CommandTest, DumpWritesTheTitlesAtomicallyEvenWhenThereAreNone) {
  std::filesystem::create_directories(DataFolder());
  const std::string dump = DataFolder() + "/workspaces_dump.txt";
  // The old text makes the check meaningful: with no workspaces the command still has to replace
  // the file with an empty one, not leave it alone.
  testsupport::WriteFile(dump, "old");
  StdoutCapture out;
  controller->processCommand("dump", NSDictionary::dictionary());
  EXPECT_NE(out.Text().find("--- do dump\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dump));
  EXPECT_EQ(testsupport::ReadFile(dump), "");
  // Nothing half-written is left beside it.
  int entries = 0;
  // The folder was made for this test, so the one expected entry is the dump itself; a leftover
  // temporary file would raise the count to 2.
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(DataFolder())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(CommandTest, OtherCommandsOnlyReport) {
  // "Dump" shows that commands are matched with their case, and the empty string is what a URL
  // without a host yields. None of the three needs options, so null is passed.
  for (const char *command : {"open", "Dump", ""}) {
    StdoutCapture out;
    controller->processCommand(command, nullptr);
    // The whole output is compared, so an added warning would fail here too.
    EXPECT_EQ(out.Text(), std::string("--- do ") + command + "\n");
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/workspaces_dump.txt"));
  }
}

}  // namespace
