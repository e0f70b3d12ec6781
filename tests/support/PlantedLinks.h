#pragma once

// Symbolic links planted where a program writes a file, for tests of the
// rule every writer keeps: a write never goes through a link to something
// else. Each link leads to a thing of the test's own in an "outside" folder:
// a file of the user's, a device node, a FIFO, a folder, nothing at all, and
// (for the superuser, who can make one) a file of another user. The device
// is a node the test makes itself with mknod (the null device), never a
// device of the machine; a run that cannot make nodes links /dev/null, which
// it cannot replace and where a write does no harm.
//
// The files hold a property list, so that a writer that reads its file
// before it writes (the preferences) takes them for its own.
//
// A writer follows one of these rules, and ExpectWriteKeptTheRule checks it
// for one planted link:
// - replaces the link: the path holds the new file, the thing it led to is
//   untouched;
// - follows a link to the user's own file only: that file is written and
//   the link stays; any other link is refused with a warning line and left
//   alone, or, by a writer that sets aside a file it cannot read, kept aside
//   beside the path (its name followed by ".damaged") with the warning, its
//   thing untouched either way;
// - takes another name: the link and its thing are untouched;
// - refuses every link: the link and its thing are untouched.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFolder.h"

namespace testsupport {

struct PlantedLink {
  std::string kind;    // "a file of the user's", "a device", ...
  std::string target;  // where the link leads
  bool ownFile;        // whether a writer that follows links to the user's own file follows this one
};

inline std::string PropertyListHolding(const std::string &text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>text</key>\n\t<string>" +
         text + "</string>\n</dict>\n</plist>\n";
}

// The things the links lead to, made fresh in a folder of their own.
inline std::vector<PlantedLink> MakeLinkTargets() {
  const std::string outside = MakeScratchFolder("outside");
  std::vector<PlantedLink> links;
  WriteFile(outside + "/mine.plist", PropertyListHolding("the user's own text"));
  links.push_back({"a file of the user's", outside + "/mine.plist", true});
  const std::string node = outside + "/null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    links.push_back({"a device", node, false});
  else
    links.push_back({"a device", "/dev/null", false});
  mkfifo((outside + "/pipe").c_str(), 0600);
  links.push_back({"a FIFO", outside + "/pipe", false});
  std::filesystem::create_directories(outside + "/folder");
  WriteFile(outside + "/folder/inside.txt", "inside\n");
  links.push_back({"a folder", outside + "/folder", false});
  links.push_back({"nothing", outside + "/nowhere", false});
  if (geteuid() == 0) {
    WriteFile(outside + "/theirs.plist", PropertyListHolding("another user's text"));
    if (chown((outside + "/theirs.plist").c_str(), 65534, 65534) == 0)
      links.push_back({"a file of another user", outside + "/theirs.plist", false});
  }
  return links;
}

// Puts the link at the path in place of whatever is there.
inline void PlantLink(const std::string &path, const PlantedLink &link) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  ASSERT_EQ(symlink(link.target.c_str(), path.c_str()), 0) << path;
}

// What a thing is, all of it that a write could change: its kind, owner,
// mode, bytes, user attributes and, for a folder, its entries.
inline std::string StateOf(const std::string &path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "nothing";
  std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " " +
                      std::to_string(info.st_ino) + " " + std::to_string(info.st_rdev);
  if (S_ISREG(info.st_mode)) state += " [" + ReadFile(path) + "]";
  if (S_ISLNK(info.st_mode)) state += " -> " + std::filesystem::read_symlink(path).string();
  char names[4096];
  const ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  if (length > 0) state += " xattrs " + std::string(names, size_t(length));
  if (S_ISDIR(info.st_mode)) {
    std::vector<std::string> entries;
    for (const auto &entry : std::filesystem::directory_iterator(path))
      entries.push_back(entry.path().filename().string() + "=" + StateOf(entry.path().string()));
    std::sort(entries.begin(), entries.end());
    for (const std::string &entry : entries) state += " {" + entry + "}";
  }
  return state;
}

inline bool IsLinkTo(const std::string &path, const std::string &target) {
  std::error_code error;
  return std::filesystem::is_symlink(path, error) && std::filesystem::read_symlink(path, error).string() == target;
}

inline bool IsRegularFile(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

enum class LinkRule { kReplaces, kFollowsOwnFile, kTakesAnotherName, kRefuses };

// Checks what a write through the planted link did, by the writer's rule:
// `written` is what the writer answered, `before` the state of the link's
// thing before the write, `output` what it wrote to standard output and
// standard error meanwhile.
inline void ExpectWriteKeptTheRule(LinkRule rule, const std::string &what, const std::string &path,
                                   const PlantedLink &link, const std::string &before, bool written,
                                   const std::string &output) {
  const std::string context = what + ", through a link to " + link.kind + " at " + path;
  const bool followed = rule == LinkRule::kFollowsOwnFile && link.ownFile;
  if (!followed) {
    EXPECT_EQ(StateOf(link.target), before) << context << ": the thing it leads to changed";
  }
  switch (rule) {
    case LinkRule::kReplaces:
      EXPECT_TRUE(written) << context;
      EXPECT_TRUE(IsRegularFile(path)) << context << ": the link is not replaced";
      break;
    case LinkRule::kFollowsOwnFile:
      if (followed) {
        EXPECT_TRUE(written) << context;
        EXPECT_TRUE(IsLinkTo(path, link.target)) << context << ": the link did not stay";
        EXPECT_TRUE(IsRegularFile(link.target)) << context;
        EXPECT_NE(StateOf(link.target), before) << context << ": the user's file was not written";
      } else if (IsLinkTo(path + ".damaged", link.target)) {
        EXPECT_TRUE(IsRegularFile(path)) << context << ": kept aside, and no file written in its place";
        EXPECT_NE(output.find("Warning"), std::string::npos) << context << ": no warning in\n" << output;
      } else {
        EXPECT_FALSE(written) << context;
        EXPECT_TRUE(IsLinkTo(path, link.target)) << context << ": the link was not left alone";
        EXPECT_NE(output.find("Warning"), std::string::npos) << context << ": no warning in\n" << output;
      }
      break;
    case LinkRule::kTakesAnotherName:
      EXPECT_TRUE(written) << context;
      EXPECT_TRUE(IsLinkTo(path, link.target)) << context << ": the link did not stay";
      break;
    case LinkRule::kRefuses:
      EXPECT_FALSE(written) << context;
      EXPECT_TRUE(IsLinkTo(path, link.target)) << context << ": the link did not stay";
      break;
  }
}

}  // namespace testsupport
