// Test main shared by every suite: Qt on its offscreen platform, and HOME and
// the XDG folders inside a fresh temporary folder, so that no test touches the
// user's files or needs a display.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <Foundation/NSRunLoop.h>

#include "CommaLocale.h"
#include "TestFolder.h"

namespace testsupport {
std::string &RootStorage();
}

namespace {

std::string MakeTemporaryRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

void PointEnvironmentAt(const std::string &root) {
  namespace fs = std::filesystem;
  const std::string home = root + "/home";
  const std::pair<const char *, std::string> folders[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_STATE_HOME", home + "/.local/state"},
      {"XDG_RUNTIME_DIR", root + "/runtime"},
  };
  for (const auto &[name, path] : folders) {
    fs::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
  fs::create_directories(home + "/Desktop");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Each test is one turn of the event loop: what it autoreleased goes when it
// ends, as it would after an event, so leak checks see only real leaks.
class EndTurnAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &) override { NSRunLoopEndTurnForTesting(); }
};

}

int main(int argc, char **argv) {
  const std::string root = MakeTemporaryRoot();
  testsupport::RootStorage() = root;
  PointEnvironmentAt(root);

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndTurnAfterEachTest);
  // A run of whole suites under a locale that writes numbers with a decimal
  // comma (after Qt has set the locale from the environment).
  if (std::getenv("VARNEL_TEST_LOCALE")) ::testing::AddGlobalTestEnvironment(new testsupport::CommaLocaleEnvironment);
  const int result = RUN_ALL_TESTS();

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
