// Revealing items asks the session's file manager to show the items
// themselves, selected, not only their folder: each item goes by its own
// URI, whatever its name holds.

#include <LaunchServices/LSOpen.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "FileManagerStandIn.h"
#include "TestFolder.h"

namespace file_manager_test {

constexpr const char *kChildVariable = "FILE_MANAGER_TEST_CHILD";

FSRef RefOf(const std::string &path) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

// Run by the next test in a child process on a bus of its own.
TEST(FileManagerHelper, ShowsTheItemsThemselves) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only as the child process";
  testsupport::FileManagerStandIn manager;
  ASSERT_TRUE(manager.Start());
  const std::string root = testsupport::MakeScratchFolder("file-manager");
  const std::string file = root + "/Résumé été #1.txt";
  const std::string other = root + "/b.txt";
  testsupport::WriteFile(file, "x");
  testsupport::WriteFile(other, "x");
  const std::string folderURI = "file://" + root;
  const std::string fileURI = folderURI + "/R%C3%A9sum%C3%A9%20%C3%A9t%C3%A9%20%231.txt";

  const FSRef both[2] = {RefOf(file), RefOf(other)};
  EXPECT_EQ(LSRevealItems(both, 2), noErr);
  const FSRef folder = RefOf(root);
  EXPECT_EQ(LSShowFolders(&folder, 1), noErr);
  EXPECT_EQ(LSShowItemProperties(both, 1), noErr);
  EXPECT_EQ(manager.Calls(), (std::vector<std::string>{"ShowItems " + fileURI + " " + folderURI + "/b.txt",
                                                        "ShowFolders " + folderURI, "ShowItemProperties " + fileURI}));
}

TEST(FileManager, RevealingShowsTheItemsThemselvesByTheirURIs) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildVariable, "1");
  environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.Address()));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=FileManagerHelper.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string output = child.readAll().toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace file_manager_test
