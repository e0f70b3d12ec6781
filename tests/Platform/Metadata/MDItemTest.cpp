#include <Metadata/MDItem.h>

#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFString.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "TestFolder.h"

namespace {

double Seconds(const timespec &at) { return double(at.tv_sec) + at.tv_nsec / 1e9 - kCFAbsoluteTimeIntervalSince1970; }

// The creation date is the file's birth time where the file system keeps one,
// else its modification time; never the time of its last status change.
TEST(MDItem, CreationDateIsTheBirthTime) {
  const std::string path = testsupport::MakeScratchFolder("mditem") + "/made.txt";
  testsupport::WriteFile(path, "x");
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, path.c_str(), old, 0);
  chmod(path.c_str(), 0640);  // a status change after the birth

  CFStringRef name = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  MDItemRef item = MDItemCreate(nullptr, name);
  CFRelease(name);
  ASSERT_NE(item, nullptr);
  auto created = static_cast<CFDateRef>(MDItemCopyAttribute(item, kMDItemFSCreationDate));
  ASSERT_NE(created, nullptr);
  struct statx st;
  ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &st), 0);
  const double expected = (st.stx_mask & STATX_BTIME) ? Seconds({st.stx_btime.tv_sec, st.stx_btime.tv_nsec})
                                                      : Seconds(old[1]);
  EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(created), expected);
  CFRelease(created);
  CFRelease(item);
}

}  // namespace
