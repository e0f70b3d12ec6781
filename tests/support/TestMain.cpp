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
#include "PrivateHome.h"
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

// Each test is one turn of the event loop: what it autoreleased goes when it
// ends, as it would after an event, so leak checks see only real leaks.
class EndTurnAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &) override { NSRunLoopEndTurnForTesting(); }
};

}

int main(int argc, char **argv) {
  const std::string root = MakeTemporaryRoot();
  testsupport::RootStorage() = root;
  testsupport::PointEnvironmentAt(root);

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
