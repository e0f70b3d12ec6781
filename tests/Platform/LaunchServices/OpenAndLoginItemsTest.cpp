#include <LaunchServices/LSOpen.h>
#include <LaunchServices/LSSharedFileList.h>

#include <CoreFoundation/CFStringStd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

FSRef RefOf(const std::string &path) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

// Everything written to the FIFO until the writer closes it; waits for the
// launched program, not for time to pass (the limit only stops a broken run).
std::string ReadFifo(const std::string &fifo) {
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  std::string text;
  bool writerSeen = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
      writerSeen = true;
    } else if (n == 0 && writerSeen) {
      break;
    }
  }
  close(fd);
  return text;
}

std::vector<std::string> Targets(LSSharedFileListRef list) {
  std::vector<std::string> targets;
  CFArrayRef items = LSSharedFileListCopySnapshot(list, nullptr);
  for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
    FSRef ref;
    auto item = static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFArrayGetValueAtIndex(items, i)));
    std::string path;
    if (LSSharedFileListItemResolve(item, 0, nullptr, &ref) == noErr && FSRefCopyPathString(&ref, path))
      targets.push_back(path.substr(path.rfind('/') + 1));
  }
  CFRelease(items);
  return targets;
}

// The arguments of a desktop entry's Exec line as the session runs it.
std::vector<std::string> ExecArguments(const std::string &file) {
  const std::string text = testsupport::ReadFile(file);
  const auto at = text.find("\nExec=");
  std::string escaped = text.substr(at + 6, text.find('\n', at + 1) - at - 6), line;
  for (size_t i = 0; i < escaped.size(); ++i) {  // key-file escapes
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      const char c = escaped[++i];
      line += c == 's' ? ' ' : c == 'n' ? '\n' : c;
    } else {
      line += escaped[i];
    }
  }
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\' && i + 1 < line.size()) {
      current += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      current += '%';
      ++i;
    } else if (c == ' ' && !quoted) {
      if (any || !current.empty()) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  if (any || !current.empty()) arguments.push_back(current);
  return arguments;
}

}

TEST(Opening, AnApplicationGetsItsItemsAsArgumentsWithoutAShell) {
  const std::string root = testsupport::MakeScratchFolder("open");
  const std::string fifo = root + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testsupport::WriteFile(root + "/app", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + fifo + "'\n");
  chmod((root + "/app").c_str(), 0755);
  const std::string odd = root + "/a \"b\" $(echo x) 'c'.txt";
  testsupport::WriteFile(odd, "");
  testsupport::WriteFile(root + "/plain.txt", "");
  FSRef app = RefOf(root + "/app");
  FSRef items[2] = {RefOf(odd), RefOf(root + "/plain.txt")};
  LSLaunchFSRefSpec spec{&app, 2, items, nullptr, kLSLaunchDefaults, nullptr};
  ASSERT_EQ(LSOpenFromRefSpec(&spec, nullptr), noErr);
  EXPECT_EQ(ReadFifo(fifo), odd + "\n" + root + "/plain.txt\n");

  FSRef document = RefOf(root + "/plain.txt");
  LSLaunchFSRefSpec notAnApp{&document, 0, nullptr, nullptr, 0, nullptr};
  EXPECT_EQ(LSOpenFromRefSpec(&notAnApp, nullptr), kLSNotAnApplicationErr);
}

TEST(LoginItems, AutostartEntriesInListOrder) {
  const std::string root = testsupport::MakeScratchFolder("login");
  for (const char *name : {"first", "second", "odd \"name\" $HOME %u"}) testsupport::WriteFile(root + "/" + name, "");
  LSSharedFileListRef list = LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(LSSharedFileListCreate(nullptr, CFSTR("no.such.list"), nullptr), nullptr);

  FSRef first = RefOf(root + "/first"), second = RefOf(root + "/second"), odd = RefOf(root + "/odd \"name\" $HOME %u");
  for (FSRef *ref : {&first, &second, &first}) {
    LSSharedFileListItemRef item =
        LSSharedFileListInsertItemFSRef(list, kLSSharedFileListItemBeforeFirst, nullptr, nullptr, ref, nullptr, nullptr);
    ASSERT_NE(item, nullptr);
    CFRelease(item);
  }
  LSSharedFileListItemRef oddItem =
      LSSharedFileListInsertItemFSRef(list, kLSSharedFileListItemLast, CFSTR("Odd"), nullptr, &odd, nullptr, nullptr);
  ASSERT_NE(oddItem, nullptr);
  EXPECT_EQ(Targets(list), (std::vector<std::string>{"first", "second", "first", "odd \"name\" $HOME %u"}));

  // The entry runs the target as one argument, whatever its name holds.
  std::string entry;
  {
    CFArrayRef items = LSSharedFileListCopySnapshot(list, nullptr);
    auto item = static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFArrayGetValueAtIndex(items, 3)));
    CFStringRef name = LSSharedFileListItemCopyDisplayName(item);
    EXPECT_EQ(CFStringToStdString(name), "Odd");
    CFRelease(name);
    CFRelease(items);
  }
  const std::string autostart = std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/Odd.desktop";
  EXPECT_EQ(ExecArguments(autostart),
            (std::vector<std::string>{"gio", "open", root + "/odd \"name\" $HOME %u"}));

  // Removing the first entry of an item listed twice leaves the second.
  CFArrayRef items = LSSharedFileListCopySnapshot(list, nullptr);
  ASSERT_EQ(LSSharedFileListItemRemove(
                list, static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFArrayGetValueAtIndex(items, 0)))),
            noErr);
  CFRelease(items);
  EXPECT_EQ(Targets(list), (std::vector<std::string>{"second", "first", "odd \"name\" $HOME %u"}));
  CFRelease(oddItem);
  CFRelease(list);
  fs::remove_all(std::string(getenv("XDG_CONFIG_HOME")) + "/autostart");
}
