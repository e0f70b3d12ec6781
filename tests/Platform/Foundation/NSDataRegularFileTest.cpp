/*
 * Checks that a bounded read returns regular files whole and refuses everything else with an errno
 * value and no data. A table pairs each kind of path with the limit, error and length it must
 * give, and one loop makes the path in a scratch folder and reads it. Two more tests cover a
 * process out of descriptors and the other file readers when given a FIFO. A plain blocking open
 * of a FIFO waits for a writer, and none comes here, so a reader that did that would hang the test
 * instead of failing a check.
 */
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestFolder.h"

namespace {

struct Case {
  const char *name;
  // Makes what lies at the path in the folder and answers the path to read.
  std::function<std::string(const std::string &folder)> make;
  // In bytes and inclusive: with 1000, a file of 1000 bytes is read and one of 1001 gives EFBIG.
  NSUInteger maxLength;
  int error;
  // Looked at only when error is 0. SIZE_MAX stands for any length above zero, where the size is
  // not known beforehand.
  size_t length;
};

std::string File(const std::string &folder, size_t size) {
  const std::string path = folder + "/file";
  testsupport::WriteFile(path, std::string(size, 'x'));
  return path;
}

std::string Fifo(const std::string &folder) {
  const std::string path = folder + "/properties.plist";
  // EXPECT and not ASSERT, since gtest's fatal checks return without a value and this helper has
  // to return a path.
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
  return path;
}

// The target is stored as given and need not exist: "missing" is looked up beside the link,
// "/dev/zero" from the root.
std::string LinkTo(const std::string &folder, const char *target) {
  const std::string path = folder + "/link";
  EXPECT_EQ(symlink(target, path.c_str()), 0) << strerror(errno);
  return path;
}

std::string Socket(const std::string &folder) {
  const std::string path = folder + "/socket";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short, so the name stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << strerror(errno);
  // Closing the descriptor leaves the socket's file in the folder, which is what the case needs.
  close(fd);
  return path;
}

// Links are followed, so the error is that of the target. The procfs cases show that a reported
// size is not enough: maps reports 0, which is under its limit of 8, and only reading past 8 bytes
// can give EFBIG.
const Case kCases[] = {
    {"a file under the limit", [](const std::string &f) { return File(f, 100); }, 1000, 0, 100},
    {"a file of exactly the limit", [](const std::string &f) { return File(f, 1000); }, 1000, 0, 1000},
    {"an empty file", [](const std::string &f) { return File(f, 0); }, 1000, 0, 0},
    {"a file one byte over the limit", [](const std::string &f) { return File(f, 1001); }, 1000, EFBIG, 0},
    {"nothing there", [](const std::string &f) { return f + "/missing"; }, 1000, ENOENT, 0},
    {"a link to nothing", [](const std::string &f) { return LinkTo(f, "missing"); }, 1000, ENOENT, 0},
    {"a FIFO with no writer", Fifo, 1000, EINVAL, 0},
    {"a link to /dev/zero", [](const std::string &f) { return LinkTo(f, "/dev/zero"); }, 1000, EINVAL, 0},
    {"a device", [](const std::string &) { return std::string("/dev/null"); }, 1000, EINVAL, 0},
    {"a folder", [](const std::string &f) { return f; }, 1000, EINVAL, 0},
    {"a socket", Socket, 1000, EINVAL, 0},
    {"a procfs file whose size says 0", [](const std::string &) { return std::string("/proc/self/cmdline"); },
     NSUInteger(1) << 20, 0, SIZE_MAX},
    {"a procfs file longer than the limit", [](const std::string &) { return std::string("/proc/self/maps"); }, 8,
     EFBIG, 0},
};

TEST(NSDataRegularFileTest, ReadsRegularFilesWithinTheLimitAndRefusesTheRest) {
  NSAutoreleasePool pool;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make(testsupport::MakeScratchFolder("regular"));
    // No errno value is -1, so a call that leaves error untouched fails the check even where 0 is
    // expected.
    int error = -1;
    NSData *data =
        NSData::dataWithContentsOfRegularFile(NSString::stringWithUTF8String(path.c_str()), c.maxLength, &error);
    EXPECT_EQ(error, c.error) << strerror(error);
    if (c.error) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    ASSERT_NE(data, nullptr);
    if (c.length != SIZE_MAX) EXPECT_EQ(data->length(), c.length);
    else EXPECT_GT(data->length(), 0u);
  }
}

TEST(NSDataRegularFileTest, NoDescriptorLeftIsAFailureNotAnEmptyFile) {
  NSAutoreleasePool pool;
  const std::string path = testsupport::MakeScratchFolder("regular") + "/file";
  testsupport::WriteFile(path, "contents");
  NSString *name = NSString::stringWithUTF8String(path.c_str());
  // The lowest free descriptor becomes the limit: the next open finds none.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // The soft limit is one above the highest descriptor that may be opened: if lowest is 5, then 0
  // to 4 are taken and 5 is refused with EMFILE.
  lowered.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  int error = 0;
  NSData *data = NSData::dataWithContentsOfRegularFile(name, 1000, &error);
  // Restored before the results are checked, because the limit holds for the whole process and a
  // failed ASSERT would leave the test with it lowered.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(error, EMFILE);
  // The same read now succeeds, so the limit alone caused the failure, and error has to go back
  // from EMFILE to 0.
  data = NSData::dataWithContentsOfRegularFile(name, 1000, &error);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(static_cast<const char *>(data->bytes()), data->length()), "contents");
}

TEST(NSDataRegularFileTest, TheOtherFileReadersOfTheLayerRefuseAFifo) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("regular");
  NSString *fifo = NSString::stringWithUTF8String(Fifo(folder).c_str());
  // These three report no error code, so null is the only sign of a refusal.
  EXPECT_EQ(NSData::dataWithContentsOfFile(fifo), nullptr);
  EXPECT_EQ(NSDictionary::dictionaryWithContentsOfFile(fifo), nullptr);
  EXPECT_EQ(NSString::stringWithContentsOfFile(fifo), nullptr);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, fifo->cf(), kCFURLPOSIXPathStyle, false);
  CFDataRef data = nullptr;
  EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, nullptr));
  EXPECT_EQ(data, nullptr);
  CFRelease(url);
}

}  // namespace
