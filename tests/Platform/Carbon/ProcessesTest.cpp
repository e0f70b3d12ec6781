/*
 * Checks process lookup, enumeration and description against the test program itself, whose pid,
 * name and path are known, and against a child that has already ended. Serial numbers link the
 * calls: one is obtained or built by hand, then passed on to be compared, turned into a pid or
 * described.
 */
#include <Carbon/Processes.h>

#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessManager, CurrentProcessAndWalk) {
  // The alias holds a constant that stands for the caller, so the two are compared through
  // SameProcess and not field by field.
  ProcessSerialNumber current, alias{0, kCurrentProcess};
  ASSERT_EQ(GetCurrentProcess(&current), noErr);
  Boolean same = false;
  EXPECT_EQ(SameProcess(&current, &alias, &same), noErr);
  EXPECT_TRUE(same);
  pid_t pid = 0;
  EXPECT_EQ(GetProcessPID(&current, &pid), noErr);
  EXPECT_EQ(pid, getpid());

  // The walk meets the current process and ends with procNotFound.
  ProcessSerialNumber psn{0, kNoProcess};
  bool seen = false;
  OSErr err;
  int steps = 0;
  // The step limit stops a walk that never ends; err is then still noErr and fails the check
  // below.
  while ((err = GetNextProcess(&psn)) == noErr && ++steps < 100000) {
    SameProcess(&psn, &current, &same);
    seen = seen || same;
  }
  EXPECT_EQ(err, procNotFound);
  EXPECT_TRUE(seen);
}

TEST(ProcessManager, InformationDictionaryAndEndedProcesses) {
  ProcessSerialNumber current;
  GetCurrentProcess(&current);
  CFDictionaryRef info = ProcessInformationCopyDictionary(&current, kProcessDictionaryIncludeAllInformationMask);
  ASSERT_NE(info, nullptr);
  // Comparing pointers is enough because the CFBoolean values are single shared objects.
  EXPECT_EQ(CFDictionaryGetValue(info, CFSTR("LSBackgroundOnly")), kCFBooleanFalse);
  EXPECT_EQ(CFDictionaryGetValue(info, CFSTR("IsHiddenAttr")), kCFBooleanFalse);
  EXPECT_EQ(CFStringToStdString(static_cast<CFStringRef>(CFDictionaryGetValue(info, CFSTR("CFBundleName")))),
            "PlatformTests");
  CFRelease(info);
  CFStringRef name = nullptr;
  ASSERT_EQ(CopyProcessName(&current, &name), noErr);
  EXPECT_EQ(CFStringToStdString(name), "PlatformTests");
  CFRelease(name);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(length, 0);
  // readlink adds no terminating zero, so the string is built from the returned length.
  EXPECT_EQ(GetProcessExecutablePath(getpid()), std::string(self, size_t(length)));

  const pid_t child = fork();
  // _exit skips the exit handlers and buffered output inherited from the test program.
  if (child == 0) _exit(0);
  // Until it is reaped, an ended child keeps its pid as a zombie.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(GetProcessExecutablePath(child), "");
  ProcessSerialNumber ended;
  EXPECT_EQ(GetProcessForPID(child, &ended), procNotFound);
  ProcessSerialNumber made{1, UInt32(child)};
  EXPECT_EQ(GetProcessPID(&made, nullptr), procNotFound);
  EXPECT_EQ(ProcessInformationCopyDictionary(&made, 0), nullptr);
}
