/*
 * Checks how a switch is looked up in the stored program arguments, with and without asking for
 * the value after it. SetArguments must come before each lookup, as it replaces what the previous
 * case stored.
 */
#include <gtest/gtest.h>

#include "App/CommandLineHelper.h"

TEST(CommandLineHelper, MatchesTheSwitchExactlyAnywhere) {
  struct Case {
    std::vector<const char *> argv;
    bool reset;
    const char *value;
  } cases[] = {
      {{"/bin/Varnel"}, false, ""},
      {{"/bin/Varnel", "-reset"}, true, ""},                // the very last argument
      {{"/bin/Varnel", "-reset", "now"}, true, "now"},      // the value after it
      {{"/bin/Varnel", "-Reset"}, false, ""},               // case counts
      {{"/bin/Varnel", "--reset"}, false, ""},
      {{"/bin/Varnel", "reset"}, false, ""},
      {{"-reset"}, true, ""},                               // the program path counts too
  };
  for (const Case &c : cases) {
    CommandLineHelper::SetArguments(int(c.argv.size()), c.argv.data());
    // Starts as a text no case expects, so a found switch with nothing after it must actively
    // empty the value.
    ShortString value("unchanged");
    EXPECT_EQ(CommandLineHelper::GetCommandLineArgument("reset", value), c.reset) << c.argv.back();
    if (c.reset) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(CommandLineHelper::GetCommandLineArgument("reset"), c.reset);
  }
}
