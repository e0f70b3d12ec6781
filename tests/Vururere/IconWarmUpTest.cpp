#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "IconWarmUp.h"
#include "TestFolder.h"

namespace {

// The worker takes what it finds: a folder that is missing, unreadable or
// holds odd entries loads the generic icons, and ending the warm-up waits
// for its workers, the icons' and the titles' font's (what they load into
// outlives them).
TEST(IconWarmUp, AnyFolderIsTakenAndTheEndWaitsForTheWorker) {
  const std::string folder = testsupport::MakeScratchFolder("warm");
  const std::string odd = folder + "/odd";
  mkdir(odd.c_str(), 0755);
  testsupport::WriteFile(odd + "/line\nbreak.txt", "x");
  testsupport::WriteFile(odd + "/\xff\xfe not utf-8", "x");
  symlink("nowhere", (odd + "/dangling").c_str());
  for (int i = 0; i < TIconWarmUp::kEntries + 5; ++i) testsupport::WriteFile(odd + "/file " + std::to_string(i), "x");
  const std::string closed = folder + "/closed";
  mkdir(closed.c_str(), 0);
  for (const std::string &path : {std::string(), folder + "/missing", odd, closed}) {
    TIconWarmUp warmUp(path, 64, 12);
  }
  SUCCEED();
}

}  // namespace
