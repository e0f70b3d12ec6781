// The dock's side of showing a folder as a desktop: the document's place, the
// request URL, the child's environment, launching and re-using the child, its
// end taken as a closed popover, and the popover notifications taken only
// from the child.

#include <gtest/gtest.h>

#include <AppKit/NSPopover.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNull.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSThread.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "App/AppControllerTestAccess.h"
#include "CommaLocale.h"
#include "IconProbe.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "App/TAppController.h"
#include "TestFolder.h"
#include "App/DesktopProgramLauncher.h"
#include "App/DesktopProgramLauncherInternal.h"

namespace {

namespace fs = std::filesystem;

NSString *LauncherNS(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// XDG_DATA_HOME must be set, since a std::string cannot be built from a null pointer. It is read
// anew at each call.
std::string DataFolder() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Varnel"; }

// The query of a request URL as the receiving side splits it: at "&" and
// "=", each piece unescaped.
std::map<std::string, std::string> Query(const std::string &url) {
  ShortString command;
  NSDictionary *options = nullptr;
  std::map<std::string, std::string> result;
  // A URL that does not parse gives an empty map, which then fails the caller's comparison instead
  // of stopping here.
  if (!TAppControllerTestAccess::ParseRequest(LauncherNS(url), command, &options) || !options) return result;
  options->enumerateKeysAndObjectsUsingBlock([&](NSObject *key, NSObject *value, bool *) {
    result[static_cast<NSString *>(key)->UTF8String()] =
        value->isKindOfClass<NSNull>() ? "<null>" : static_cast<NSString *>(value)->UTF8String();
  });
  return result;
}

TEST(VururereRequest, PathsArriveWholeAndNumbersWithAPoint) {
  NSAutoreleasePool pool;
  testsupport::CommaLocaleScope comma;  // numbers never follow the locale
  // The numbers are expected as text, because their spelling is what is tested: 1e3 has to arrive
  // as "1000", without an exponent, and 35.5 with a point although the locale in force writes a
  // comma.
  struct Case {
    const char *path;
    CGRect rect;
    const char *x, *y, *width, *height;
  } cases[] = {
      {"/home/u/My Folder", CGRectMake(120, 40, 48, 48), "120", "40", "48", "48"},
      {"/home/u/Café ünïcode", CGRectMake(35.5, 0.25, 64.75, 1e3), "35.5", "0.25", "64.75", "1000"},
      {"/home/u/Tom & Jerry", CGRectMake(-10, -0.5, 1, 2), "-10", "-0.5", "1", "2"},
      {"/home/u/a=b?c#d%20e+f", CGRectMake(0, 0, 0, 0), "0", "0", "0", "0"},
      {"/home/u/\"quoted\" 'single' <tag>", CGRectMake(1, 2, 3, 4), "1", "2", "3", "4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url =
        Vururere::RequestURL(LauncherNS(c.path), LauncherNS(std::string(c.path) + "/doc.qvdesktop"), c.rect, 3, true);
    EXPECT_EQ(url.rfind("desktops://open?path=", 0), 0u);
    // These characters would break or end the URL if they stood in it unescaped. "&" and "="
    // cannot be listed, as they also separate the pairs; the round trip through Query() covers
    // them. It also shows that the literal "%20" in a path comes back as "%20" and not as a space.
    EXPECT_EQ(url.find_first_of(" \"'<>#"), std::string::npos) << url;
    // None of the paths contains a comma, so one found here could only come from a number written
    // in the locale's way.
    EXPECT_EQ(url.find(','), std::string::npos) << url;
    // The maps are compared whole, so a key that is added to the request has to be added here as
    // well.
    const std::map<std::string, std::string> expected = {
        {"path", c.path},   {"document", std::string(c.path) + "/doc.qvdesktop"},
        {"x", c.x},         {"y", c.y},
        {"width", c.width}, {"height", c.height},
        {"edge", "3"},      {"debug", "0"},
        {"sandbox", "1"},   {"animation", "0"}};
    EXPECT_EQ(Query(url), expected) << url;
  }
  // Letters and "-", ".", "_", "~" stay as they are; "/" and "&" become "%2F" and "%26".
  EXPECT_EQ(Vururere::EscapedQueryValue("a-b.c_d~e/f&g"), "a-b.c_d~e%2Ff%26g");
  EXPECT_EQ(Vururere::RectangleText(CGRectMake(35.5, -2, 48, 0.125)), "{{35.5, -2}, {48, 0.125}}");
}

TEST(VururereEnvironment, OnlyTheRequestAndWhatAProgramNeeds) {
  NSAutoreleasePool pool;
  // The list has the shape of a process environment and ends with a null pointer, since the
  // function gets no length. Some entries are near misses: "DISPLAYS" and "XDG" only resemble
  // names that pass, "NOEQUALS" has no value, and "path" and "parent" carry names that the request
  // sets itself.
  const char *const ours[] = {"DISPLAY=:5",
                              "XAUTHORITY=/tmp/xa",
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus",
                              "XDG_DATA_HOME=/d",
                              "XDG_RUNTIME_DIR=/run/u",
                              "HOME=/home/u",
                              "USER=u",
                              "PATH=/usr/bin",
                              "LANG=de_DE.UTF-8",
                              "LC_NUMERIC=de_DE.UTF-8",
                              "VARNEL_TRACE_FILE=/tmp/marks",
                              // Scaled as the dock is, the child counts points as it does.
                              "QT_SCALE_FACTOR=2",
                              "QT_SCREEN_SCALE_FACTORS=DP-1=2;HDMI-1=1",
                              "QT_ENABLE_HIGHDPI_SCALING=1",
                              // Nothing else of ours reaches the child.
                              "LD_PRELOAD=/tmp/evil.so",
                              "SECRET_TOKEN=abc",
                              "DISPLAYS=no",
                              "XDG=no",
                              "path=/not/this",
                              "parent=1",
                              "QT_QPA_PLATFORM=offscreen",
                              "NOEQUALS",
                              nullptr};
  // The path holds a raw "&" and spaces, which have to arrive unescaped here, unlike in the URL
  // form of the request.
  NSDictionary *environment =
      Vururere::ChildEnvironment(LauncherNS("/home/u/A & B"), LauncherNS("/d/Varnel/Vururere/x.qvdesktop"),
                                 CGRectMake(10, 20.5, 48, 48), 2, false, 4242,
                                 LauncherNS("unix:path=/run/u/varnel-line-AbC123/dbus-x"), ours);
  std::map<std::string, std::string> got;
  environment->enumerateKeysAndObjectsUsingBlock([&](NSObject *key, NSObject *value, bool *) {
    got[static_cast<NSString *>(key)->UTF8String()] = static_cast<NSString *>(value)->UTF8String();
  });
  const std::map<std::string, std::string> expected = {
      {"path", "/home/u/A & B"},
      {"document", "/d/Varnel/Vururere/x.qvdesktop"},
      {"where", "{{10, 20.5}, {48, 48}}"},
      {"edge", "2"},
      {"animation", "0"},
      {"sandbox", "0"},
      {"parent", "4242"},
      {"debug", "0"},
      {"peerline", "unix:path=/run/u/varnel-line-AbC123/dbus-x"},
      {"DISPLAY", ":5"},
      {"XAUTHORITY", "/tmp/xa"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/bus"},
      {"XDG_DATA_HOME", "/d"},
      {"XDG_RUNTIME_DIR", "/run/u"},
      {"HOME", "/home/u"},
      {"USER", "u"},
      {"PATH", "/usr/bin"},
      {"LANG", "de_DE.UTF-8"},
      {"VARNEL_TRACE_FILE", "/tmp/marks"},
      {"LC_NUMERIC", "de_DE.UTF-8"},
      {"QT_SCALE_FACTOR", "2"},
      {"QT_SCREEN_SCALE_FACTORS", "DP-1=2;HDMI-1=1"},
      {"QT_ENABLE_HIGHDPI_SCALING", "1"},
  };
  // Comparing the whole map is what catches a variable let through by mistake. It also shows that
  // the request wins over the inherited entries: "path" is the shown folder and not "/not/this",
  // and "parent" is 4242 and not 1.
  EXPECT_EQ(got, expected);
}

// A bundle named like the dock's whose desktop program is a script: it
// writes the environment it was started with into the shown folder, then
// ends at once, or stays when the folder's name says "stay".
class LauncherTest : public ::testing::Test {
 protected:
  // Each test begins without a data folder, so that the making of it can be observed and no
  // document of an earlier test is found.
  void SetUp() override {
    fs::remove_all(DataFolder());
    const std::string bundle = testsupport::MakeScratchFolder("launcher") + "/Varnel.app";
    const std::string macos = bundle + "/Contents/SharedSupport/Vururere.app/Contents/MacOS";
    fs::create_directories(macos);
    program_ = macos + "/Vururere";
    // The script takes the shown folder from the variable "path" that the launcher sets. It reads
    // /proc/$$/environ because that holds the environment as it was when the script started,
    // without what the shell adds for itself; the entries there end in NUL bytes, which tr turns
    // into lines. With exec, sleep takes over the shell's process, so the task's process
    // identifier stays valid and ending the task ends the sleep.
    testsupport::WriteFile(program_,
                           "#!/bin/sh\n"
                           "tr '\\0' '\\n' < /proc/$$/environ > \"$path/environment.txt\"\n"
                           "case \"$path\" in *stay*) exec sleep 60;; esac\n"
                           "exit 3\n");
    // Without the execute permission the script could not be started as the desktop program.
    chmod(program_.c_str(), 0755);
    // The launcher is led to the script by way of the main bundle's path. The setting holds for
    // the whole process, so TearDown() has to take it back.
    CFBundleSetMainBundlePath(bundle.c_str());
    // With neither a name nor an object given, the handler hears everything posted to the default
    // center. It captures this fixture, so it has to be removed before the fixture goes away.
    NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        this, [this](NSNotification *n) { local_.push_back(n->name()->UTF8String()); }, nullptr, nullptr);
  }
  // The observer goes first, so the end of a child stopped here is no longer recorded. The child's
  // end is then waited for, because Vururere::DesktopTask is shared by the whole process and the
  // next test must find it null.
  void TearDown() override {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (NSTask *task = Vururere::DesktopTask) {
      task->terminate();
      WaitForEnd();
    }
    CFBundleSetMainBundlePath(nullptr);
  }

  // Serves the main thread's calls until the child's end was handled.
  bool WaitForEnd() {
    NSMainThreadWaitUntil([] { return Vururere::DesktopTask == nullptr; });
    // The answer is taken from the shared pointer itself, so a wait that gave up early reads as a
    // failure.
    return !Vururere::DesktopTask;
  }

  // The recorder takes in each notification of the default center, so only names beginning with
  // "NSPopover" are kept, in the order of their arrival.
  std::vector<std::string> PopoverNotifications() const {
    std::vector<std::string> names;
    for (const std::string &name : local_)
      if (name.rfind("NSPopover", 0) == 0) names.push_back(name);
    return names;
  }

  std::string program_;
  // Names of the notifications heard since SetUp(), or since a test last cleared the list.
  std::vector<std::string> local_;
};

TEST_F(LauncherTest, DocumentFolderIsMadeWithItsParentsAndCleaningTrashesTheDocumentAndItsStoredIcon) {
  NSAutoreleasePool pool;
  // Asking for a document's path is expected to make the folder, so the folder must be missing
  // beforehand for the check below to mean anything.
  ASSERT_FALSE(fs::exists(DataFolder()));
  NSString *document = Vururere::GetDesktopFile("ABC-123");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(std::string(document->UTF8String()), DataFolder() + "/Vururere/ABC-123.qvdesktop");
  EXPECT_TRUE(fs::is_directory(DataFolder() + "/Vururere"));

  {
    StdoutCapture out;
    Vururere::CleanDesktops("ABC-123");  // no document: not a word
    EXPECT_EQ(out.Text(), "");
  }
  testsupport::WriteFile(document->UTF8String(), "x");
  // Its thumbnail icon, too large for the attribute, is in the icon store.
  const bool attributes = setxattr(document->UTF8String(), "user.probe", "1", 1, 0) == 0;
  // The store may hold images already, so later counts are compared with this one and not with
  // fixed numbers.
  const size_t stored = testsupport::StoredIconImages();
  // On a file system that refuses user attributes the probe fails and no icon is set; the rest of
  // the test still holds, with the count unchanged throughout.
  if (attributes) {
    ASSERT_TRUE(NSWorkspace::sharedWorkspace()->setIconForFileOptions(testsupport::SquareImage(512, true, 1), document, 0));
    ASSERT_EQ(testsupport::StoredIconImages(), stored + 1);
  }
  StdoutCapture out;
  Vururere::CleanDesktops("ABC-123");
  EXPECT_EQ(out.Text(), "cleaned desktop: " + DataFolder() + "/Vururere/ABC-123.qvdesktop\n");
  EXPECT_FALSE(fs::exists(document->UTF8String()));
  // The document went to the Trash; its image left the store.
  const std::string trashed = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/ABC-123.qvdesktop";
  EXPECT_TRUE(fs::exists(trashed));
  // The count has to fall back to where it began: one more after the icon was set, and the same as
  // before once the document is cleaned.
  EXPECT_EQ(testsupport::StoredIconImages(), stored);
  if (attributes) {
    // The attribute must be gone from the trashed file, for which lgetxattr returns -1; otherwise
    // it would refer to an image that has left the store.
    EXPECT_EQ(lgetxattr(trashed.c_str(), kCustomIconAttributeName, nullptr, 0), -1)
        << "the trashed document names no stored image";
  }
}

// The identifier comes from the dock's saved state: one that is no plain file
// name names no document, so nothing outside the folder is trashed or shown.
TEST_F(LauncherTest, AnIdentifierThatIsNoPlainFileNameHasNoDocument) {
  NSAutoreleasePool pool;
  // This call matters for the cases below: "Vururere/../x.qvdesktop" leads to a real file only
  // while the Vururere folder exists, so without it those names would fail for the wrong reason.
  ASSERT_NE(Vururere::GetDesktopFile("FIRST"), nullptr);  // the folder exists
  // What "../x" and "../../x" would name, outside the documents' folder.
  testsupport::WriteFile(DataFolder() + "/x.qvdesktop", "the dock's own file");
  // This file lies beside the data folder, where the SetUp() of a later test does not clear, hence
  // its removal at the end.
  testsupport::WriteFile(DataFolder() + "/../x.qvdesktop", "another program's file");
  const std::string folder = testsupport::MakeScratchFolder("named");
  // The names cover climbing out of the folder, the two special folder names, an empty name, and a
  // separator inside or at the front.
  for (const char *name : {"../x", "../../x", "..", ".", "", "a/b", "/x"}) {
    SCOPED_TRACE(name);
    StdoutCapture out;
    EXPECT_EQ(Vururere::GetDesktopFile(name), nullptr);
    Vururere::CleanDesktops(name);
    // The shown folder exists and is a good one, so a refusal can only be due to the identifier.
    EXPECT_FALSE(Vururere::LaunchDesktops(LauncherNS(folder), name, nullptr, CGRectMake(0, 0, 48, 48), 1));
    const std::string text = out.Text();
    EXPECT_NE(text.find("Warning: the desktop identifier \"" + std::string(name) + "\" is no plain file name"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("cleaned desktop"), std::string::npos) << text;
    EXPECT_EQ(Vururere::DesktopTask, nullptr);
  }
  EXPECT_EQ(testsupport::ReadFile(DataFolder() + "/x.qvdesktop"), "the dock's own file");
  EXPECT_EQ(testsupport::ReadFile(DataFolder() + "/../x.qvdesktop"), "another program's file");
  // A leading dot alone does not disqualify a name: the rule is about separators and special
  // names, not about hidden files.
  EXPECT_EQ(std::string(Vururere::GetDesktopFile(".hidden-but-plain")->UTF8String()),
            DataFolder() + "/Vururere/.hidden-but-plain.qvdesktop");
  fs::remove(DataFolder() + "/../x.qvdesktop");
}

TEST_F(LauncherTest, AFolderForDocumentsThatCannotBeMadeLaunchesNothing) {
  NSAutoreleasePool pool;
  // The data folder is a file: nothing can be made inside it.
  testsupport::WriteFile(DataFolder(), "not a folder");
  const std::string folder = testsupport::MakeScratchFolder("blocked");
  StdoutCapture out;
  // The identifier and the shown folder are both acceptable here; what stops the launch is that
  // the document's folder cannot be made.
  EXPECT_FALSE(Vururere::LaunchDesktops(LauncherNS(folder), "ID", nullptr, CGRectMake(0, 0, 48, 48), 1));
  EXPECT_NE(out.Text().find("Warning: "), std::string::npos);
  EXPECT_EQ(Vururere::DesktopTask, nullptr);
  // The script writes this file at its start, so finding it would mean that a child ran.
  EXPECT_FALSE(fs::exists(folder + "/environment.txt"));
  fs::remove(DataFolder());
}

TEST_F(LauncherTest, TheChildGetsExactlyItsEnvironmentAndItsEndClosesThePopover) {
  NSAutoreleasePool pool;
  // The variable is set in this process before the launch, so a child that simply inherited the
  // environment would have it and fail the check of allowed names below.
  setenv("VARNEL_TEST_SECRET", "must not pass", 1);
  // The name must not contain "stay", or the script would sleep instead of ending. The space and
  // the "&" show that a path passes through the environment unchanged.
  const std::string folder = testsupport::MakeScratchFolder("ends") + "/Tom & Jerry";
  fs::create_directories(folder);
  {
    StdoutCapture out;
    ASSERT_TRUE(Vururere::LaunchDesktops(LauncherNS(folder), "DOC-1", nullptr, CGRectMake(35.5, 10, 48, 48), 3));
    EXPECT_EQ(out.Text(), "Vururere Launched.\n");
  }
  ASSERT_NE(Vururere::DesktopTask, nullptr);
  // The capture has to be in place before the wait, since the child's end is reported while the
  // wait serves the main thread's calls.
  StdoutCapture out;
  ASSERT_TRUE(WaitForEnd());
  // The 3 in parentheses is the status from the script's "exit 3".
  EXPECT_EQ(out.Text(), "desktops task terminated: 1 (3)\n");
  // The end reads as a closed popover, once.
  EXPECT_EQ(PopoverNotifications(), std::vector<std::string>{"NSPopoverWillCloseNotification"});
  unsetenv("VARNEL_TEST_SECRET");

  std::map<std::string, std::string> got;
  std::istringstream lines(testsupport::ReadFile(folder + "/environment.txt"));
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first "=", so a value with its own "=" stays whole:
    // "peerline=unix:path=/a" gives the name "peerline" and the value "unix:path=/a".
    const size_t equals = line.find('=');
    if (equals != std::string::npos) got[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Stops here if the script wrote nothing, since the lookups below would only add empty entries
  // to the map.
  ASSERT_FALSE(got.empty());
  // Looking up a missing name adds it with an empty value. That does not disturb the later loop,
  // because the names looked up here are all in the allowed set.
  EXPECT_EQ(got["path"], folder);
  EXPECT_EQ(got["document"], DataFolder() + "/Vururere/DOC-1.qvdesktop");
  EXPECT_EQ(got["where"], "{{35.5, 10}, {48, 48}}");
  EXPECT_EQ(got["edge"], "3");
  EXPECT_EQ(got["parent"], std::to_string(getpid()));
  EXPECT_EQ(got["animation"], "0");
  EXPECT_EQ(got["debug"], "0");
  EXPECT_EQ(got["sandbox"], "0");
  EXPECT_EQ(got["HOME"], std::getenv("HOME"));
  // The direct line waiting for it: a socket in a folder of this user's alone.
  EXPECT_EQ(got["peerline"].rfind("unix:path=", 0), 0u) << got["peerline"];
  // Names beginning with "XDG_" or "LC_" are let through by the loop and are not listed, because
  // which of them are set depends on the session.
  const std::set<std::string> allowed = {"path", "document", "where", "edge", "animation", "sandbox", "parent",
                                         "debug", "peerline", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "HOME",
                                         "USER", "PATH", "LANG"};
  for (const auto &[name, value] : got) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(allowed.count(name) || name.rfind("XDG_", 0) == 0 || name.rfind("LC_", 0) == 0);
  }

  // After the end, the next request starts the program again.
  {
    StdoutCapture again;
    ASSERT_TRUE(Vururere::LaunchDesktops(LauncherNS(folder), "DOC-1", nullptr, CGRectMake(0, 0, 48, 48), 1));
    EXPECT_EQ(again.Text(), "Vururere Launched.\n");
  }
  // The second child is waited for as well, so that none is left for TearDown() to stop.
  ASSERT_TRUE(WaitForEnd());
}

TEST_F(LauncherTest, ARunningChildIsReusedAndARequestWaitsForItToTakeRequests) {
  NSAutoreleasePool pool;
  // The folder's name makes the script sleep, which gives a child that keeps running without ever
  // answering.
  const std::string folder = testsupport::MakeScratchFolder("stay");
  ASSERT_TRUE(Vururere::LaunchDesktops(LauncherNS(folder), "DOC-2", nullptr, CGRectMake(0, 0, 48, 48), 1));
  // Kept for the comparison at the end: the same task must still be in place after the waiting
  // requests and the timeout.
  NSTask *first = Vururere::DesktopTask;
  ASSERT_NE(first, nullptr);

  // The script never takes requests: the request waits, the latest one
  // replaces it, and it is dropped after twenty seconds; no second program.
  StdoutCapture out;
  // The launcher answers true although nothing has been delivered yet; a request that waits counts
  // as accepted.
  EXPECT_TRUE(Vururere::LaunchDesktops(LauncherNS(folder), "DOC-2", nullptr, CGRectMake(0, 0, 48, 48), 1));
  // The three seconds set the two deadlines apart. The first waiting request would run out at 20
  // s, the one made now at 23 s.
  CFClockAdvance(3);
  testsupport::ServeRunLoop();
  EXPECT_TRUE(Vururere::LaunchDesktops(LauncherNS(folder), "DOC-3", nullptr, CGRectMake(0, 0, 48, 48), 1));
  // The clock now stands at 22.9 s, past the first request's deadline and just short of the
  // second's. Silence here proves that the newer request replaced the older one and brought its
  // own twenty seconds.
  testsupport::AdvanceInFrames(19.9);
  // Only the request's own line counts: the session's other programs may
  // make this process report something else meanwhile (a popover
  // notification of a desktop program it did not start, say).
  const std::string waited = out.Text();
  EXPECT_EQ(waited.find("took no request"), std::string::npos) << "the latest request waits twenty seconds:\n" << waited;
  StdoutCapture later;
  // This moves the clock to 23.1 s, just past the second deadline, so the warning has to come in
  // this step.
  testsupport::AdvanceInFrames(0.2);
  const std::string text = later.Text();
  EXPECT_NE(text.find("Warning: the desktop program took no request within 20 seconds"), std::string::npos) << text;
  EXPECT_EQ(text.find("Launched"), std::string::npos);
  EXPECT_EQ(Vururere::DesktopTask, first);
}

// A notification as the bus delivers it, from the given process.
class ReceivedNotification : public NSDistributedNotification {
 public:
  // The object and the user information stay null, as the test below varies only the name and the
  // sending process.
  ReceivedNotification(const char *name, int sender)
      : NSDistributedNotification(NSString::stringWithUTF8String(name), nullptr, nullptr, sender) {}
};

TEST_F(LauncherTest, PopoverNotificationsCountOnlyFromTheChild) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("stay");
  ASSERT_TRUE(Vururere::LaunchDesktops(LauncherNS(folder), "DOC-4", nullptr, CGRectMake(0, 0, 48, 48), 1));
  // The real process identifier is needed, because the sender of a notification is compared with
  // the running child.
  const int child = Vururere::DesktopTask->processIdentifier();
  // An empty list means that nothing is passed on. For the two "Did" names from the child that is
  // the normal result, without a warning; for a foreign sender it comes with one.
  struct Case {
    const char *name;
    int sender;
    std::vector<std::string> posted;
  } cases[] = {
      {"com.quorvane.desktops.popoverWillShow", child, {"NSPopoverWillShowNotification"}},
      {"com.quorvane.desktops.popoverDidShow", child, {}},
      {"com.quorvane.desktops.popoverWillClose", child, {"NSPopoverWillCloseNotification"}},
      {"com.quorvane.desktops.popoverDidClose", child, {}},
      // Any other process of the session is ignored, this one too.
      {"com.quorvane.desktops.popoverWillShow", child + 1, {}},
      {"com.quorvane.desktops.popoverWillClose", getpid(), {}},
      {"com.quorvane.desktops.popoverWillShow", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.sender));
    // The list is cleared for each case, so that a notification of an earlier case cannot satisfy
    // a later one.
    local_.clear();
    auto *notification = new ReceivedNotification(c.name, c.sender);
    StdoutCapture out;
    // The handler is called directly, not through the bus, so the sender can be any number; child
    // + 1 need not be a running process.
    Vururere::DesktopsNotification(notification);
    // The object was made with new, so this function owns it and gives it up itself; the pool does
    // not.
    notification->release();
    EXPECT_EQ(PopoverNotifications(), c.posted);
    // The warning has to appear exactly when the sender is not the child, this test's own process
    // and sender 0 included.
    EXPECT_EQ(out.Text().find("Warning: ") != std::string::npos, c.sender != child);
  }
}

}  // namespace
