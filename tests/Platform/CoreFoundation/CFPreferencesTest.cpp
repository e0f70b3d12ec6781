#include <gtest/gtest.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPreferences.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "PrivateMounts.h"
#include "StdoutCapture.h"
#include "TestFolder.h"

namespace {

std::string DomainPathOf(CFStringRef domain) {
  CFStringRef path = CFPreferencesCopyDomainPath(domain);
  char buffer[1024] = {};
  if (path) {
    CFStringGetCString(path, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(path);
  }
  return buffer;
}

CFNumberRef Int(int value) { return CFNumberCreate(nullptr, kCFNumberIntType, &value); }

int ReadInt(CFStringRef key, CFStringRef domain) {
  CFPropertyListRef value = CFPreferencesCopyAppValue(key, domain);
  int result = -1;
  if (value && CFGetTypeID(value) == CFNumberGetTypeID())
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &result);
  if (value) CFRelease(value);
  return result;
}

// Each test gets a domain of its own in a configuration folder of its own
// (so that a repeated run starts clean) and nothing held in memory.
class CFPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFPreferencesDiscardDomainsForTesting();
    saved_ = getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", testsupport::MakeScratchFolder("config").c_str(), 1);
  }
  void TearDown() override {
    CFClockSetVirtual(false);
    CFPreferencesDiscardDomainsForTesting();
    setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    unsetenv(kFolderForExitChild);
  }
  std::string saved_;
  CFStringRef Domain(const char *name) { return CFSTR(name); }

  // The exit tests end a child in a fresh run of the test program, not in a
  // forked copy of this one: a copy runs the exit handlers of libraries whose
  // threads it does not have (Qt's D-Bus connection, once a test used it,
  // waits at exit for its thread, for ever in a copy). The fresh run repeats
  // the test up to the child's statement in folders of its own, and the
  // statement saves into this run's folder, handed on in the environment.
  static constexpr const char *kFolderForExitChild = "VARNEL_TEST_EXIT_CHILD_CONFIG";
  static void PrepareExitChild() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv(kFolderForExitChild, getenv("XDG_CONFIG_HOME"), 0);  // the child keeps its parent's
  }
  static void SaveInParentsFolder() { setenv("XDG_CONFIG_HOME", getenv(kFolderForExitChild), 1); }
};

TEST_F(CFPreferencesTest, ValuesWrittenByOneStoreAreReadByAFreshOne) {
  CFStringRef domain = Domain("org.varnel.test.fresh");
  CFNumberRef five = Int(5);
  CFPreferencesSetAppValue(CFSTR("x"), five, domain);
  CFPreferencesSetAppValue(CFSTR("flag"), kCFBooleanTrue, domain);
  CFPreferencesSetAppValue(CFSTR("name"), CFSTR("Ünïcode"), domain);
  CFRelease(five);
  ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
  const std::string path = DomainPathOf(domain);
  EXPECT_EQ(path, std::string(getenv("XDG_CONFIG_HOME")) + "/org.varnel.test.fresh.plist");
  const std::string file = testsupport::ReadFile(path);
  EXPECT_NE(file.find("<key>x</key>"), std::string::npos) << file;

  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(ReadInt(CFSTR("x"), domain), 5);
  EXPECT_TRUE(CFPreferencesGetAppBooleanValue(CFSTR("flag"), domain, nullptr));
  CFPropertyListRef name = CFPreferencesCopyAppValue(CFSTR("name"), domain);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(CFEqual(name, CFSTR("Ünïcode")));
  CFRelease(name);

  // Removing a key.
  CFPreferencesSetAppValue(CFSTR("x"), nullptr, domain);
  CFPreferencesAppSynchronize(domain);
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("x"), domain), nullptr);
}

TEST_F(CFPreferencesTest, ChangesAreSavedAMomentLaterWithoutSynchronize) {
  CFClockSetVirtual(true);
  CFStringRef domain = Domain("org.varnel.test.later");
  const std::string path = DomainPathOf(domain);
  CFNumberRef one = Int(1);
  CFPreferencesSetAppValue(CFSTR("a"), one, domain);
  CFRelease(one);
  CFPreferencesSaveDueDomains();
  EXPECT_EQ(testsupport::ReadFile(path), "") << "not before the delay";
  CFClockAdvance(kCFPreferencesSaveDelay);
  CFPreferencesSaveDueDomains();
  EXPECT_NE(testsupport::ReadFile(path).find("<key>a</key>"), std::string::npos);
}

// Also when the program ends without running destructors (quick_exit), as
// the dock program does after its final save.
TEST_F(CFPreferencesTest, PendingChangesAreSavedAtExit) {
  PrepareExitChild();
  const struct {
    const char *domain;
    void (*end)(int);
  } exits[] = {{"org.varnel.test.exit", std::exit}, {"org.varnel.test.quickexit", std::quick_exit}};
  for (const auto &e : exits) {
    CFStringRef domain = Domain(e.domain);
    EXPECT_EXIT(
        {
          SaveInParentsFolder();
          CFNumberRef seven = Int(7);
          CFPreferencesSetAppValue(CFSTR("kept"), seven, domain);
          e.end(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadInt(CFSTR("kept"), domain), 7) << e.domain;
  }
}

TEST_F(CFPreferencesTest, FileChangedByAnotherProcessIsReadAgainUnderUnsavedChanges) {
  CFStringRef domain = Domain("org.varnel.test.other");
  const std::string path = DomainPathOf(domain);
  CFNumberRef one = Int(1);
  CFPreferencesSetAppValue(CFSTR("mine"), one, domain);
  CFPreferencesAppSynchronize(domain);
  CFPreferencesSetAppValue(CFSTR("unsaved"), one, domain);
  CFRelease(one);

  testsupport::WriteFile(path,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>theirs</key><integer>2</integer></dict></plist>\n");
  // A different modification time even on coarse clocks.
  struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  utimes(path.c_str(), later);

  EXPECT_EQ(ReadInt(CFSTR("theirs"), domain), 2);
  EXPECT_EQ(ReadInt(CFSTR("unsaved"), domain), 1);
  EXPECT_EQ(ReadInt(CFSTR("mine"), domain), -1) << "the other process removed it";
}

// Under a run loop that counts its turns, reads look at the file once a turn:
// another process's change shows from the next turn on, and at once through
// synchronize; this process's own changes show at once either way.
TEST_F(CFPreferencesTest, WithTurnsCountedAnotherProcesssChangeShowsByTheNextTurn) {
  CFStringRef domain = Domain("org.varnel.test.turns");
  const std::string path = DomainPathOf(domain);
  auto theirs = [&](int value, time_t stamp) {
    testsupport::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>theirs</key><integer>" +
                                     std::to_string(value) + "</integer></dict></plist>\n");
    struct timeval later[2] = {{stamp, 0}, {stamp, 0}};
    utimes(path.c_str(), later);
  };
  theirs(1, 2000000000);
  CFPreferencesNoteRunLoopTurn();
  EXPECT_EQ(ReadInt(CFSTR("theirs"), domain), 1);

  theirs(2, 2000000001);
  CFNumberRef five = Int(5);
  CFPreferencesSetAppValue(CFSTR("mine"), five, domain);
  CFRelease(five);
  EXPECT_EQ(ReadInt(CFSTR("mine"), domain), 5);
  CFPreferencesNoteRunLoopTurn();
  EXPECT_EQ(ReadInt(CFSTR("theirs"), domain), 2) << "the next turn looks at the file";
  EXPECT_EQ(ReadInt(CFSTR("mine"), domain), 5) << "unsaved changes stay on top";

  theirs(3, 2000000002);
  EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(ReadInt(CFSTR("theirs"), domain), 3) << "synchronize merged the change it saw into its save";
  EXPECT_EQ(ReadInt(CFSTR("mine"), domain), 5);
}

// The delayed save and the save at exit merge as synchronize does: another
// process's keys saved in between survive, and only our changed keys win.
TEST_F(CFPreferencesTest, DelayedAndExitSavesKeepAnotherProcesssKeys) {
  CFClockSetVirtual(true);
  CFStringRef domain = Domain("org.varnel.test.merge");
  CFNumberRef one = Int(1), two = Int(2);
  CFPreferencesSetAppValue(CFSTR("shared"), one, domain);
  CFPreferencesAppSynchronize(domain);
  CFPreferencesSetAppValue(CFSTR("mine"), one, domain);
  // Another process writes the file where the configuration folder is now
  // (the exit child's is its parent's).
  auto theirs = [&](const char *keys) {
    const std::string file = DomainPathOf(domain);
    testsupport::WriteFile(file, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
                                     keys + "</dict></plist>\n");
    static time_t stamp = 2000000000;
    struct timeval later[2] = {{++stamp, 0}, {stamp, 0}};
    utimes(file.c_str(), later);
  };
  theirs("<key>shared</key><integer>5</integer><key>theirs</key><integer>2</integer>");
  CFClockAdvance(kCFPreferencesSaveDelay);
  CFPreferencesSaveDueDomains();
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(ReadInt(CFSTR("theirs"), domain), 2);
  EXPECT_EQ(ReadInt(CFSTR("shared"), domain), 5) << "not changed here since it was read";
  EXPECT_EQ(ReadInt(CFSTR("mine"), domain), 1);

  PrepareExitChild();
  EXPECT_EXIT(
      {
        SaveInParentsFolder();
        CFPreferencesSetAppValue(CFSTR("mine"), two, domain);
        theirs("<key>mine</key><integer>1</integer><key>late</key><integer>3</integer>");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(ReadInt(CFSTR("late"), domain), 3);
  EXPECT_EQ(ReadInt(CFSTR("mine"), domain), 2);
  CFRelease(one);
  CFRelease(two);
}

TEST_F(CFPreferencesTest, DamagedFileReadsAsEmptyAndIsKeptUntilAChange) {
  CFStringRef domain = Domain("org.varnel.test.damaged");
  const std::string path = DomainPathOf(domain);
  const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>x</key>";
  testsupport::WriteFile(path, damaged);
  StdoutCapture out;
  EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("x"), domain), nullptr);
  EXPECT_NE(out.Text().find("Warning: The preferences file " + path), std::string::npos);
  EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
  EXPECT_EQ(testsupport::ReadFile(path), damaged) << "nothing changed, nothing written";

  CFNumberRef three = Int(3);
  CFPreferencesSetAppValue(CFSTR("x"), three, domain);
  CFRelease(three);
  EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
  EXPECT_EQ(testsupport::ReadFile(path + ".damaged"), damaged);
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(ReadInt(CFSTR("x"), domain), 3);
}

// A domain removed goes with its file and with what was waiting to be
// saved; a link at the file's name goes, never what it leads to. A file
// that cannot be removed (its folder made read-only) stays, and a warning
// says so.
TEST_F(CFPreferencesTest, ARemovedDomainLeavesNoFileAndNothingToSave) {
  ASSERT_OWN_MOUNTS();
  CFStringRef domain = Domain("org.varnel.test.removed");
  const std::string path = DomainPathOf(domain), elsewhere = testsupport::MakeScratchFolder("kept") + "/real.plist";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to the user's file" : "the file");
    CFNumberRef one = Int(1);
    CFPreferencesSetAppValue(CFSTR("saved"), one, domain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    if (linked) {
      std::filesystem::rename(path, elsewhere);
      std::filesystem::create_symlink(elsewhere, path);
    }
    CFPreferencesSetAppValue(CFSTR("waiting"), one, domain);
    CFRelease(one);
    CFPreferencesRemoveDomain(domain);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_EQ(ReadInt(CFSTR("saved"), domain), -1);
    CFPreferencesSaveDueDomains();
    EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing left to save";
    CFPreferencesDiscardDomainsForTesting();
    EXPECT_EQ(ReadInt(CFSTR("waiting"), domain), -1);
  }
  EXPECT_NE(testsupport::ReadFile(elsewhere).find("saved"), std::string::npos) << "the linked file stays";

  CFNumberRef two = Int(2);
  CFPreferencesSetAppValue(CFSTR("saved"), two, domain);
  CFRelease(two);
  ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
  const std::string folder = getenv("XDG_CONFIG_HOME");
  ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  StdoutCapture out;
  CFPreferencesRemoveDomain(domain);
  EXPECT_NE(out.Text().find("Warning: The preferences file " + path + " could not be removed"), std::string::npos)
      << out.Text();
  umount2(folder.c_str(), MNT_DETACH);
  CFPreferencesDiscardDomainsForTesting();
  EXPECT_EQ(ReadInt(CFSTR("saved"), domain), 2) << "the file stays as it was";
}

TEST_F(CFPreferencesTest, ReadsOfTypedValuesAndRefusedDomains) {
  CFStringRef domain = Domain("org.varnel.test.typed");
  CFPreferencesSetAppValue(CFSTR("text"), CFSTR("42"), domain);
  CFPreferencesSetAppValue(CFSTR("yes"), CFSTR("YES"), domain);
  Boolean valid = false;
  EXPECT_EQ(CFPreferencesGetAppIntegerValue(CFSTR("text"), domain, &valid), 42);
  EXPECT_TRUE(valid);
  EXPECT_TRUE(CFPreferencesGetAppBooleanValue(CFSTR("yes"), domain, &valid));
  EXPECT_EQ(CFPreferencesGetAppIntegerValue(CFSTR("missing"), domain, &valid), 0);
  EXPECT_FALSE(valid);
  CFArrayRef keys = CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(CFArrayGetCount(keys), 2);
  CFRelease(keys);

  // A domain name must not leave the preferences folder.
  for (CFStringRef bad : {CFSTR("../escape"), CFSTR(".hidden"), CFSTR("a/b")}) {
    CFPreferencesSetAppValue(CFSTR("k"), CFSTR("v"), bad);
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("k"), bad), nullptr);
    EXPECT_FALSE(CFPreferencesAppSynchronize(bad));
  }
  struct stat info;
  EXPECT_NE(stat((std::string(getenv("XDG_CONFIG_HOME")) + "/../escape.plist").c_str(), &info), 0);
}

}  // namespace
