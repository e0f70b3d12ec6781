// User scripts run as the programs they are: only an executable regular file
// makes a task, and the error says why the others do not.

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserScriptTask.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestFolder.h"
#include "TestStrings.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {


TEST(NSUserScriptTask, OnlyAnExecutableFileRunsAndTheErrorSaysWhy) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("user scripts");
  // Valid script text is not enough: the file is given no execute permission, and that alone must
  // refuse it.
  testsupport::WriteFile(folder + "/plain.sh", "#!/bin/sh\n");
  fs::create_directories(folder + "/folder");
  const struct {
    std::string path;
    const char *why;
  } refused[] = {{folder + "/plain.sh", "is not executable"},
                 {folder + "/folder", "is not a file"},
                 {folder + "/missing", "cannot be found"}};
  for (const auto &c : refused) {
    SCOPED_TRACE(c.path);
    // Fresh for each row, so a message left by the previous refusal cannot satisfy the checks
    // below.
    NSError *error = nullptr;
    EXPECT_EQ(NSUserScriptTask::createWithURLError(NSURL::fileURLWithPath(S(c.path)), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->localizedDescription()->UTF8String()).find(c.why), std::string::npos);
  }
  NSError *error = nullptr;
  // A URL that is not a file URL gives no task either; only the null result is checked here.
  EXPECT_EQ(NSUserScriptTask::createWithURLError(NSURL::URLWithString(S("https://example.com/x.sh")), &error),
            nullptr);

  // An executable one runs, with no arguments, even with spaces and quotes
  // in its name.
  const std::string script = folder + "/it's a \"script\".sh", mark = folder + "/mark";
  // The script writes its argument count to a side file and renames it, so the mark appears only
  // once it is complete and the wait below cannot see half of it. The paths stand in single quotes
  // inside the script, so the folder's path must not contain one.
  testsupport::WriteFile(script, "#!/bin/sh\necho \"$#\" > '" + mark + ".part' && mv '" + mark + ".part' '" + mark +
                                     "'\n");
  fs::permissions(script, fs::perms::owner_all);
  NSUserScriptTask *task = NSUserScriptTask::createWithURLError(NSURL::fileURLWithPath(S(script)), &error);
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->execute());
  // Released while the script may still be running: the run must not depend on the caller's
  // reference.
  task->release();
  testsupport::WaitUntil([&] { return fs::exists(mark); }, 10000, [] {
    NSMainThreadServeCalls();
    testsupport::SleepBriefly();
  });
  EXPECT_EQ(testsupport::ReadFile(mark), "0\n");
}

}  // namespace
