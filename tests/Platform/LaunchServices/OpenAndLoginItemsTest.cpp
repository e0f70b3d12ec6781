/*
 * Exercises opening items, deciding which launchers may run, and keeping login items, all against
 * real files in scratch folders and under XDG_DATA_HOME and XDG_CONFIG_HOME. Programs that get
 * launched are small shell scripts which write what they were given into a FIFO; the test reads
 * that FIFO after the open call and compares the text, so it sees what actually ran. Tests that
 * install a desktop entry first poll until the lookup names it as the handler, and only then open
 * something. The XDG folders and the environment are shared by the whole process, so tests that
 * change them undo that at their end.
 */
#include <LaunchServices/ItemInfo.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/LSSharedFileList.h>

#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFURL.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestFolder.h"
#include "WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// The expectation inside does not stop the test: on failure the path is reported and the ref is
// still returned, so later failures on the same path follow from the first one.
FSRef ItemRefOf(const std::string &path) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr) << path;
  return ref;
}

// Everything written to the FIFO until the writer closes it; waits for the
// launched program, not for time to pass (the limit only stops a broken run).
std::string ReadFifo(const std::string &fifo) {
  // The launched script blocks in its own open of the FIFO until a reader is there, so opening
  // only after the launch loses nothing. O_NONBLOCK lets this open return at once even when no
  // writer has come yet.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  std::string text;
  bool writerSeen = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 20 seconds apply to each wait, not to the whole read. When they run out, whatever has
    // been collected so far is returned, which is an empty string if nothing was ever written.
    if (poll(&p, 1, 20000) <= 0) break;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
      // A read of zero bytes means the end only after some text has arrived; before that it can
      // also mean that no writer has opened the FIFO yet.
      writerSeen = true;
    } else if (n == 0 && writerSeen) {
      break;
    }
  }
  close(fd);
  return text;
}

// Gives the last path component of each item in list order, duplicates included. An item that does
// not resolve is skipped, so it shows up as a shorter list in the comparison.
std::vector<std::string> Targets(LSSharedFileListRef list) {
  std::vector<std::string> targets;
  CFArrayRef items = LSSharedFileListCopySnapshot(list, nullptr);
  for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
    FSRef ref;
    // The item belongs to the snapshot array and is valid here only because the array is released
    // after the loop.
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
  // The newline in the search text keeps a key such as TryExec from matching, and means that Exec
  // cannot be the first line of the file.
  const auto at = text.find("\nExec=");
  // The value starts 6 characters after the match, the length of the search text, and the search
  // for its end starts at + 1 to step over the leading newline. With "[D]\nExec=a b\n" the match
  // is at 3, the value starts at 9, the next newline is at 12, and the length is 12 - 3 - 6 = 3,
  // giving "a b".
  std::string escaped = text.substr(at + 6, text.find('\n', at + 1) - at - 6), line;
  // This layer has to come off before the quoting below, since a backslash meant for the quoting
  // is itself doubled in the file. Inside quotes, \\$HOME in the file becomes \$HOME here and
  // $HOME after the second pass.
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
  // An argument written as "" has no characters, so any records that a quote was seen and the
  // empty argument still counts. Without it, only non-empty text would be pushed.
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A backslash escapes the next character only inside quotes; outside them it is kept as
    // ordinary text by the last branch.
    if (quoted && c == '\\' && i + 1 < line.size()) {
      current += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
      // Doubled percent signs fold to one, inside quotes as well, so %%u comes out as the literal
      // text %u. A single percent sign falls through and stays as it is, which leaves an unescaped
      // field code visible to the comparison.
      any = true;
    } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      current += '%';
      ++i;
    } else if (c == ' ' && !quoted) {
      // Runs of spaces make no empty arguments, because nothing has been gathered between them.
      if (any || !current.empty()) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  // The last argument has no space after it to end it, so it is pushed here.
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
  // The name holds spaces, both kinds of quotes and a command substitution. Had a shell parsed it
  // on the way, it would have been split or $(echo x) replaced, and the text read back would
  // differ from the name.
  const std::string odd = root + "/a \"b\" $(echo x) 'c'.txt";
  testsupport::WriteFile(odd, "");
  testsupport::WriteFile(root + "/plain.txt", "");
  FSRef app = ItemRefOf(root + "/app");
  FSRef items[2] = {ItemRefOf(odd), ItemRefOf(root + "/plain.txt")};
  LSLaunchFSRefSpec spec{&app, 2, items, nullptr, kLSLaunchDefaults, nullptr};
  ASSERT_EQ(LSOpenFromRefSpec(&spec, nullptr), noErr);
  EXPECT_EQ(ReadFifo(fifo), odd + "\n" + root + "/plain.txt\n");

  // A plain document named as the application is refused with an error of its own, even with no
  // items to open.
  FSRef document = ItemRefOf(root + "/plain.txt");
  LSLaunchFSRefSpec notAnApp{&document, 0, nullptr, nullptr, 0, nullptr};
  EXPECT_EQ(LSOpenFromRefSpec(&notAnApp, nullptr), kLSNotAnApplicationErr);
}

// Where a launcher lies and who marked it decides whether it runs: entries in
// the application folders do, others only when their owner made them
// executable; links and ".." are judged by where they really lead.
TEST(Launchers, RunOnlyFromApplicationFoldersOrWhenMarkedExecutable) {
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  const std::string downloads = testsupport::MakeScratchFolder("Downloads");
  // All entries have the same contents, so any difference in the answers below comes from where a
  // file lies and its mode alone. The Name looks like a document's to show what a user would be
  // told.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=invoice.pdf\nExec=true\n";
  fs::create_directories(apps + "/vendor");
  struct File {
    std::string path;
    mode_t mode;
  };
  // The modes differ in the owner's execute bit: 0744 has it, while 0655 gives execution to group
  // and others but only reading and writing to the owner.
  const File files[] = {
      {apps + "/editor-trust.desktop", 0644},    {apps + "/vendor/tool-trust.desktop", 0644},
      {downloads + "/invoice.pdf.desktop", 0644}, {downloads + "/marked.desktop", 0744},
      {downloads + "/others.desktop", 0655},
  };
  for (const File &f : files) {
    testsupport::WriteFile(f.path, entry);
    chmod(f.path.c_str(), f.mode);
  }
  // The links cross the border in both directions, for a single file and for a whole folder, so
  // that neither the link's own place nor the spelling of the path can pass for the place of the
  // real file.
  fs::create_symlink(apps + "/editor-trust.desktop", downloads + "/into-apps.desktop");
  fs::create_symlink(downloads + "/invoice.pdf.desktop", apps + "/out-of-apps.desktop");
  fs::create_directory_symlink(apps, downloads + "/apps-folder");
  fs::create_directory_symlink(downloads, apps + "/downloads-folder");

  struct Case {
    std::string path;
    bool trusted;
  };
  const Case cases[] = {
      {apps + "/editor-trust.desktop", true},
      {apps + "/vendor/tool-trust.desktop", true},
      {downloads + "/invoice.pdf.desktop", false},
      {downloads + "/marked.desktop", true},
      {downloads + "/others.desktop", false},  // executable, but not by its owner
      {downloads + "/into-apps.desktop", true},
      {apps + "/out-of-apps.desktop", false},
      {downloads + "/apps-folder/editor-trust.desktop", true},
      {apps + "/downloads-folder/invoice.pdf.desktop", false},
      {apps + "/../../../" + downloads.substr(downloads.rfind('/') + 1) + "/invoice.pdf.desktop", false},
  };
  // The last case begins with the application folder's own path and then climbs out with "..", so
  // comparing the beginnings of the unresolved paths would give the wrong answer.
  for (const Case &c : cases) EXPECT_EQ(launchservices::IsTrustedLauncher(c.path), c.trusted) << c.path;

  // What the user sees of each regular file.
  struct Shown {
    std::string path;
    bool application;
    const char *kind, *name;
  };
  // An entry allowed to run is shown as an application under its Name key; one that is not shows
  // its full file name, extension included, so the invoice.pdf inside it cannot hide what it is.
  const Shown shown[] = {
      {apps + "/editor-trust.desktop", true, "Application", "invoice.pdf"},
      {downloads + "/invoice.pdf.desktop", false, "Plain text document", "invoice.pdf.desktop"},
      {downloads + "/marked.desktop", true, "Application", "invoice.pdf"},
      {downloads + "/others.desktop", false, "Plain text document", "others.desktop"},
  };
  for (const Shown &s : shown) {
    SCOPED_TRACE(s.path);
    FSRef ref = ItemRefOf(s.path);
    LSItemInfoRecord info;
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info), noErr);
    EXPECT_EQ((info.flags & kLSItemInfoIsApplication) != 0, s.application);
    CFStringRef text = nullptr;
    ASSERT_EQ(LSCopyKindStringForRef(&ref, &text), noErr);
    EXPECT_EQ(CFStringToStdString(text), s.kind);
    CFRelease(text);
    ASSERT_EQ(LSCopyDisplayNameForRef(&ref, &text), noErr);
    EXPECT_EQ(CFStringToStdString(text), s.name);
    CFRelease(text);
  }
  // Symbolic links are removed as links, so downloads-folder goes without the scratch folder
  // behind it being emptied.
  fs::remove_all(apps);
}

// Opening an untrusted launcher shows its text in the editor; its Exec line
// never runs, not even when it is named as the application to open with or
// reached through a symbolic link.
TEST(Launchers, AnUntrustedLauncherOpensAsText) {
  const std::string root = testsupport::MakeScratchFolder("astext");
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  // The editor, the launcher handler and the launcher's own Exec line all write to this one FIFO,
  // starting with "text", "launcher" and "ran", so the text read back tells which of them ran.
  const std::string fifo = root + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(apps);
  testsupport::WriteFile(root + "/editor", "#!/bin/sh\nprintf 'text %s\\n' \"$1\" > '" + fifo + "'\n");
  chmod((root + "/editor").c_str(), 0755);
  testsupport::WriteFile(apps + "/varnel-test-editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Editor\nMimeType=text/plain;\nExec=" + root +
                             "/editor %f\n");
  // The desktop's handler of launcher files, which might run them.
  testsupport::WriteFile(root + "/launcher-handler", "#!/bin/sh\nprintf 'launcher %s\\n' \"$1\" > '" + fifo + "'\n");
  chmod((root + "/launcher-handler").c_str(), 0755);
  testsupport::WriteFile(apps + "/varnel-test-launchers.desktop",
                         "[Desktop Entry]\nType=Application\nName=Launchers\nMimeType=application/x-desktop;\nExec=" +
                             root + "/launcher-handler %f\n");
  testsupport::WriteFile(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                         "[Default Applications]\ntext/plain=varnel-test-editor.desktop\n"
                         "application/x-desktop=varnel-test-launchers.desktop\n");
  const std::string launcher = root + "/invoice.pdf.desktop";
  testsupport::WriteFile(launcher, "[Desktop Entry]\nType=Application\nName=invoice.pdf\nExec=sh -c 'echo ran > " +
                                       fifo + "'\n");

  // The application cache notices the new editor through its own file monitor.
  const std::string uri = "file://" + launcher;
  // The path goes into the URL without percent escapes, so the scratch folder and file names must
  // not need any.
  CFURLRef url = CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(uri.data()), CFIndex(uri.size()),
                                      kCFStringEncodingUTF8, nullptr);
  std::string handler;
  // The result of the wait is not looked at; the assertion after it compares handler instead and
  // so prints the last answer on failure. That is why handler is cleared on every try: an earlier
  // answer must not outlive a failed lookup.
  testsupport::WaitUntil([&] {
    CFURLRef app = nullptr;
    handler.clear();
    if (LSGetApplicationForURL(url, kLSRolesAll, nullptr, &app) == noErr) {
      UInt8 buffer[4096];
      if (CFURLGetFileSystemRepresentation(app, true, buffer, sizeof buffer))
        handler = reinterpret_cast<const char *>(buffer);
      CFRelease(app);
    }
    return handler == apps + "/varnel-test-editor.desktop";
  });
  ASSERT_EQ(handler, apps + "/varnel-test-editor.desktop") << "the editor is the handler of an untrusted launcher";

  testsupport::WriteFile(root + "/plain-doc.txt", "");
  FSRef document = ItemRefOf(root + "/plain-doc.txt");
  FSRef untrusted = ItemRefOf(launcher);
  LSLaunchFSRefSpec asApplication{&untrusted, 1, &document, nullptr, kLSLaunchDefaults, nullptr};
  // Only the error is checked here, but a wrongly started Exec line would write "ran" to the FIFO
  // and spoil the comparison that follows.
  EXPECT_EQ(LSOpenFromRefSpec(&asApplication, nullptr), kLSNotAnApplicationErr);
  ASSERT_EQ(LSOpenFSRef(&untrusted, nullptr), noErr);
  EXPECT_EQ(ReadFifo(fifo), "text " + launcher + "\n");
  // Behind a symbolic link, with the launcher's extension or none, it is
  // still text: the link never reaches the handler of launcher files.
  for (const std::string &link : {root + "/open-me.desktop", root + "/open-me"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(symlink(launcher.c_str(), link.c_str()), 0);
    FSRef linked = ItemRefOf(link);
    ASSERT_EQ(LSOpenFSRef(&linked, nullptr), noErr);
    // The editor receives the path of the link, not of the launcher it leads to.
    EXPECT_EQ(ReadFifo(fifo), "text " + link + "\n");
  }
  CFRelease(url);
  fs::remove(apps + "/varnel-test-launchers.desktop");
  fs::remove(apps + "/varnel-test-editor.desktop");
  fs::remove(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list");
}

// A document whose application runs in a terminal (Terminal=true) opens in
// the user's terminal program ($TERMINAL), else in the system's
// (x-terminal-emulator), the application's command line after "-e"; with
// no terminal program anywhere on the search path the open fails saying so.
TEST(Opening, AnApplicationThatRunsInATerminalOpensInTheTerminalOrSaysThereIsNone) {
  const std::string root = testsupport::MakeScratchFolder("interminal");
  const std::string apps = std::string(getenv("XDG_DATA_HOME")) + "/applications";
  const std::string fifo = root + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(apps);
  fs::create_directories(root + "/bin");
  // Each stand-in terminal says which it is and what it was asked to run.
  for (const char *terminal : {"mine-term", "x-terminal-emulator"}) {
    const std::string path = root + "/bin/" + terminal;
    // Shell builtins only: the search path holds nothing else.
    testsupport::WriteFile(path, std::string("#!/bin/sh\nline=") + terminal +
                                     "\nfor a in \"$@\"; do line=\"$line $a\"; done\nprintf '%s' \"$line\" > '" + fifo +
                                     "'\n");
    chmod(path.c_str(), 0755);
  }
  // The editor itself only ever runs inside a terminal.
  const std::string editor = root + "/bin/console-editor";
  // It writes nothing to the FIFO, so starting it directly instead of through a terminal would
  // leave the read empty.
  testsupport::WriteFile(editor, "#!/bin/sh\nexit 1\n");
  chmod(editor.c_str(), 0755);
  testsupport::WriteFile(apps + "/varnel-test-console-editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Console Editor\nMimeType=text/plain;\nTerminal=true\n"
                         "Exec=" + editor + " -n %f\n");
  testsupport::WriteFile(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                         "[Default Applications]\ntext/plain=varnel-test-console-editor.desktop\n");
  const std::string document = root + "/notes.txt";
  testsupport::WriteFile(document, "notes");
  FSRef ref = ItemRefOf(document);
  // The application cache notices the new entry through its own file monitor.
  const std::string uri = "file://" + document;
  CFURLRef url = CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(uri.data()), CFIndex(uri.size()),
                                      kCFStringEncodingUTF8, nullptr);
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    CFURLRef app = nullptr;
    std::string handler;
    if (LSGetApplicationForURL(url, kLSRolesAll, nullptr, &app) == noErr) {
      UInt8 buffer[4096];
      if (CFURLGetFileSystemRepresentation(app, true, buffer, sizeof buffer))
        handler = reinterpret_cast<const char *>(buffer);
      CFRelease(app);
    }
    return handler == apps + "/varnel-test-console-editor.desktop";
  })) << "the console editor never became the handler of text";
  CFRelease(url);

  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  const char *terminal = getenv("TERMINAL");
  // The value is copied because later setenv and unsetenv calls may invalidate the pointer from
  // getenv; after the loop that pointer serves only to tell whether the variable was set.
  const std::string savedTerminal = terminal ? terminal : "";
  struct Case {
    const char *how;
    const char *terminal;     // $TERMINAL, or none
    bool systemTerminal;      // x-terminal-emulator on the search path
    OSStatus status;
    const char *ran;          // what the terminal was asked to run
  };
  // The case without a terminal must stay last, since the loop deletes x-terminal-emulator for it
  // and does not put it back. The mine-term script is still in the folder then, which shows that a
  // terminal nobody named is not picked up.
  const Case cases[] = {
      {"the user's terminal", "mine-term", true, noErr, "mine-term -e "},
      {"the system's terminal", nullptr, true, noErr, "x-terminal-emulator -e "},
      {"a terminal named that is not there", "gone-term", true, noErr, "x-terminal-emulator -e "},
      {"no terminal", nullptr, false, kLSNoTerminalErr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // The search path holds the stand-ins only: no terminal of this machine is found.
    if (!c.systemTerminal) fs::remove(root + "/bin/x-terminal-emulator");
    setenv("PATH", (root + "/bin").c_str(), 1);
    if (c.terminal) {
      setenv("TERMINAL", c.terminal, 1);
    } else {
      unsetenv("TERMINAL");
    }
    const OSStatus status = LSOpenFSRef(&ref, nullptr);
    // The real search path comes back right after the open, before any check, so a failed
    // expectation cannot leave the narrow one in place.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(status, c.status);
    // The FIFO is read only when something was launched; otherwise the read would sit out its full
    // 20 seconds.
    if (c.ran && status == noErr) {
      EXPECT_EQ(ReadFifo(fifo), c.ran + editor + " -n " + document);
    }
  }
  if (terminal) {
    setenv("TERMINAL", savedTerminal.c_str(), 1);
  } else {
    unsetenv("TERMINAL");
  }
  fs::remove(apps + "/varnel-test-console-editor.desktop");
  fs::remove(std::string(getenv("XDG_CONFIG_HOME")) + "/mimeapps.list");
}

TEST(LoginItems, AutostartEntriesInListOrder) {
  const std::string root = testsupport::MakeScratchFolder("login");
  for (const char *name : {"first", "second", "odd \"name\" $HOME %u"}) testsupport::WriteFile(root + "/" + name, "");
  LSSharedFileListRef list = LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(LSSharedFileListCreate(nullptr, CFSTR("no.such.list"), nullptr), nullptr);

  FSRef first = ItemRefOf(root + "/first"), second = ItemRefOf(root + "/second"), odd = ItemRefOf(root + "/odd \"name\" $HOME %u");
  // Each insertion goes to the front, so the list grows as first, then second first, then first
  // second first. Inserting the same target twice makes two items rather than moving the one
  // already there.
  for (FSRef *ref : {&first, &second, &first}) {
    LSSharedFileListItemRef item =
        LSSharedFileListInsertItemFSRef(list, kLSSharedFileListItemBeforeFirst, nullptr, nullptr, ref, nullptr, nullptr);
    ASSERT_NE(item, nullptr);
    // The caller owns the returned reference; releasing it leaves the item in the list.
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
    // Index 3 is the item inserted last, after the three put in front.
    auto item = static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFArrayGetValueAtIndex(items, 3)));
    CFStringRef name = LSSharedFileListItemCopyDisplayName(item);
    EXPECT_EQ(CFStringToStdString(name), "Odd");
    CFRelease(name);
    CFRelease(items);
  }
  // The file takes its name from the display name given at insertion, not from the target.
  const std::string autostart = std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/Odd.desktop";
  // The quotes, the dollar sign and %u in the target's name must all survive both layers of
  // escaping and still make a single argument after "gio open".
  EXPECT_EQ(ExecArguments(autostart),
            (std::vector<std::string>{"gio", "open", root + "/odd \"name\" $HOME %u"}));

  // Removing the first entry of an item listed twice leaves the second.
  CFArrayRef items = LSSharedFileListCopySnapshot(list, nullptr);
  // Removal goes by the item, not by its target: taking index 0 out of first, second, first, odd
  // leaves the other first behind second.
  ASSERT_EQ(LSSharedFileListItemRemove(
                list, static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFArrayGetValueAtIndex(items, 0)))),
            noErr);
  CFRelease(items);
  EXPECT_EQ(Targets(list), (std::vector<std::string>{"second", "first", "odd \"name\" $HOME %u"}));
  CFRelease(oddItem);
  CFRelease(list);
  // The entries of the list live in this folder, so removing it keeps them out of later uses of
  // the same configuration folder.
  fs::remove_all(std::string(getenv("XDG_CONFIG_HOME")) + "/autostart");
}
