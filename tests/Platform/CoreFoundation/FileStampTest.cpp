// "Has this file changed?": each kind of change a reader must see moves the
// stamp, the change time only where it was asked for, and nothing else does.

#include <CoreFoundation/FileStamp.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFolder.h"

namespace {

// Gives the access and modification times the same value, exact to the nanosecond. A failed ASSERT
// leaves this function but not the calling test.
void SetModified(const std::string &path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Every case starts with a new four-byte file of mode 0644, modified 1 ns past the same second.
// Changes that write content set that time again, so the modification time cannot give them away:
// a longer content shows by its size, a replaced file by its identity. The change time cannot be
// set through utimensat, so it betrays a rewrite of equal size.
TEST(FileStamp, EachChangeMovesTheStampItShould) {
  struct Case {
    const char *what;
    std::function<void(const std::string &)> change;
    bool seenByModified;  // FileStamp::kModified sees it
    bool seenByChanged;   // FileStamp::kModifiedAndChanged sees it
  } cases[] = {
      {"nothing", [](const std::string &) {}, false, false},
      {"only the nanoseconds of the modification time",
       [](const std::string &path) { SetModified(path, 1700000000, 2); }, true, true},
      {"the same size written anew", [](const std::string &path) {
         testsupport::WriteFile(path, "BBBB");
         SetModified(path, 1700000000, 1);
       },
       false, true},
      {"a longer content", [](const std::string &path) {
         testsupport::WriteFile(path, "AAAAA");
         SetModified(path, 1700000000, 1);
       },
       true, true},
      {"another file put in its place", [](const std::string &path) {
         testsupport::WriteFile(path + ".new", "AAAA");
         SetModified(path + ".new", 1700000000, 1);
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
       },
       true, true},
      {"its mode", [](const std::string &path) { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }, false, true},
      {"removed", [](const std::string &path) { ASSERT_EQ(unlink(path.c_str()), 0); }, true, true},
  };
  for (const Case &c : cases) {
    const std::string path = testsupport::MakeScratchFolder("stamp") + "/file";
    testsupport::WriteFile(path, "AAAA");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    SetModified(path, 1700000000, 1);
    // Both kinds of stamp are taken before the change, so that one run of it serves both columns
    // of the table.
    const FileStamp before = FileStamp::Of(path), beforeWithChange = FileStamp::Of(path, FileStamp::kModifiedAndChanged);
    usleep(20000);  // a coarse clock would leave the change time where it was
    c.change(path);
    const FileStamp after = FileStamp::Of(path), afterWithChange = FileStamp::Of(path, FileStamp::kModifiedAndChanged);
    EXPECT_EQ(before != after, c.seenByModified) << c.what;
    EXPECT_EQ(beforeWithChange != afterWithChange, c.seenByChanged) << c.what;
    // The text must differ in just the cases where the stamps differ.
    EXPECT_EQ(before.Text() != after.Text(), c.seenByModified) << c.what;
    EXPECT_EQ(beforeWithChange.Text() != afterWithChange.Text(), c.seenByChanged) << c.what;
  }
}

TEST(FileStamp, NothingThereIsNoStampAndTheStatOfAFileIsItsStamp) {
  const std::string folder = testsupport::MakeScratchFolder("stamp");
  const FileStamp missing = FileStamp::Of(folder + "/none");
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.Text(), "");
  // A missing file compares equal to a default stamp, so two missing files are equal as well.
  EXPECT_EQ(missing, FileStamp());

  const std::string path = folder + "/file";
  testsupport::WriteFile(path, "AAAA");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Nothing touches the file between stat and Of, so both routes must agree, with the change time
  // and without it.
  EXPECT_EQ(FileStamp::FromStat(info), FileStamp::Of(path));
  EXPECT_EQ(FileStamp::FromStat(info, FileStamp::kModifiedAndChanged),
            FileStamp::Of(path, FileStamp::kModifiedAndChanged));
  EXPECT_EQ(FileStamp::Of(path).size, 4);
  EXPECT_NE(FileStamp::Of(path).Text(), "");
}

}  // namespace
