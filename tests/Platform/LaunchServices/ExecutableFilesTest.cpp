// A file with an execute bit is a program only when its content is one (ELF,
// or a script starting with "#!") on a file system that keeps real modes and
// is not mounted noexec: on a FAT stick every file carries the bit, and a
// click on "invoice.pdf" there must open the document, not run it.
#include <LaunchServices/ItemInfo.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

struct Candidate {
  const char *name;
  std::string contents;
  bool program;  // where modes are real
};

std::vector<Candidate> Candidates() {
  return {
      {"program", testsupport::ReadFile("/bin/true"), true},
      {"script", "#!/bin/sh\nexit 0\n", true},
      {"invoice.pdf", "%PDF-1.4\n%%EOF\n", false},
      {"notes", "hello\n", false},
  };
}

// Writes the candidates into the folder, each with every execute bit.
void WriteCandidates(const std::string &folder) {
  for (const Candidate &c : Candidates()) {
    const std::string path = folder + "/" + c.name;
    testsupport::WriteFile(path, c.contents);
    chmod(path.c_str(), 0755);
  }
}

// "name=0|1 " for each candidate, as IsProgramFile judges it.
std::string Judged(const std::string &folder) {
  std::string text;
  for (const Candidate &c : Candidates())
    text += std::string(c.name) + "=" + (launchservices::IsProgramFile(folder + "/" + c.name) ? "1 " : "0 ");
  return text;
}

std::string Expected(bool realModes) {
  std::string text;
  for (const Candidate &c : Candidates()) text += std::string(c.name) + "=" + (realModes && c.program ? "1 " : "0 ");
  return text;
}

TEST(ExecutableFiles, OnlyProgramsByTheirContentCountAsApplications) {
  const std::string folder = testsupport::MakeScratchFolder("executables");
  WriteCandidates(folder);
  ASSERT_TRUE(launchservices::KeepsRealModes(folder));
  EXPECT_EQ(Judged(folder), Expected(true));
  for (const Candidate &c : Candidates()) {
    SCOPED_TRACE(c.name);
    launchservices::ItemFacts facts;
    ASSERT_TRUE(launchservices::ReadItemFacts(folder + "/" + c.name, facts));
    EXPECT_EQ(facts.executable, c.program);
    EXPECT_EQ(facts.application, c.program);
  }
  launchservices::ItemFacts pdf;
  ASSERT_TRUE(launchservices::ReadItemFacts(folder + "/invoice.pdf", pdf));
  EXPECT_EQ(pdf.type, "com.adobe.pdf") << "it opens with the handler of its type";
}

// The same files on a FAT image and on a noexec mount, in a mount namespace
// of a child of its own (a namespace cannot be entered by a process with
// threads): none is a program there.
TEST(ExecutableFiles, OnFileSystemsWithoutRealModesNothingIsAProgram) {
  const std::string root = testsupport::MakeScratchFolder("mounts");
  const std::string image = root + "/fat.img", fat = root + "/fat", noexec = root + "/noexec";
  fs::create_directories(fat);
  fs::create_directories(noexec);
  const bool haveFat = access("/usr/sbin/mkfs.vfat", X_OK) == 0 &&
                       std::system(("/usr/sbin/mkfs.vfat -C '" + image + "' 2048 >/dev/null 2>&1").c_str()) == 0;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string out;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      out = std::string("skip: no mount namespace (") + std::strerror(errno) + ")";
    } else {
      if (mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC, "size=4m") == 0) {
        WriteCandidates(noexec);
        out += "noexec: " + Judged(noexec) + "\n";
      } else {
        out += std::string("noexec: not mounted (") + std::strerror(errno) + ")\n";
      }
      std::string said;
      if (haveFat) {
        if (FILE *mount = popen(("mount -o loop '" + image + "' '" + fat + "' 2>&1").c_str(), "r")) {
          char line[256];
          while (fgets(line, sizeof line, mount)) said += line;
          if (pclose(mount) != 0 && said.empty()) said = "mount failed\n";
        }
      }
      if (!haveFat) {
        out += "fat: mkfs.vfat is missing\n";
      } else if (!said.empty()) {
        out += "fat: the image could not be mounted: " + said;
      } else {
        WriteCandidates(fat);
        out += "fat: " + Judged(fat) + "\n";
      }
    }
    if (write(report[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << out;
  EXPECT_NE(out.find("noexec: " + Expected(false) + "\n"), std::string::npos) << out;
  if (out.find("fat: " + Expected(false) + "\n") == std::string::npos) {
    ASSERT_EQ(out.find("fat: program="), std::string::npos) << out;
    GTEST_SKIP() << "the FAT case was not run: " << out;
  }
}

}  // namespace
