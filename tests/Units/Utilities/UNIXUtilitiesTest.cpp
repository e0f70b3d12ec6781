/*
 * Runs real shell commands and programs through the process functions and compares what comes back
 * with known output, read as lines, as raw chunks or as one whole string. Streams are opened, read
 * until a read yields nothing more, then closed for the exit status. Commands given as a string go
 * through a shell, while those given as a vector start the program directly.
 */
#include "UNIXUtilities.h"

#include <CoreFoundation/CFStringStd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StdoutCapture.h"
#include "TestFolder.h"

using namespace UNIXUtilities;

namespace {

CFStringRef Text(const std::string &s) { return CFStringCreateWithStdString(s); }

// Reads to the end of the output but leaves the stream open, so closing it and checking its status
// stay with the caller.
std::vector<std::string> StreamLines(ProcessStream &stream) {
  std::vector<std::string> lines;
  CFStringRef line;
  while (ProcessReadStreamByLine(stream, line)) lines.push_back(CFStringToStdString(line));
  return lines;
}

// A null array gives an empty vector, so a failed copy shows up as a mismatch in the comparison
// instead of a crash.
std::vector<std::string> UnixStrings(CFArrayRef array) {
  std::vector<std::string> out;
  for (CFIndex i = 0; array && i < CFArrayGetCount(array); ++i)
    out.push_back(CFStringToStdString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
  return out;
}

}

TEST(ShellStreams, LinesKeepEveryCharacter) {
  const std::string longLine(100000, 'x');
  const std::string folder = testsupport::MakeScratchFolder("shell");
  // The empty line must come back as an empty string, not as the end, and "last" has no newline
  // after it, so nothing may be trimmed from it.
  testsupport::WriteFile(folder + "/out", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n" + longLine + "\n\nlast");
  CFStringRef command = Text("cat '" + folder + "/out'");
  ProcessStream stream = ProcessOpenStream(command);
  ASSERT_TRUE(IsProcessStreamOpen(stream));
  EXPECT_EQ(StreamLines(stream),
            (std::vector<std::string>{"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", longLine, "", "last"}))
      << "a non-ASCII line is a line, a long line stays whole and the final line keeps its last character";
  EXPECT_EQ(ProcessReadStreamByLine(stream), nullptr) << "the end stays the end";
  EXPECT_EQ(ProcessCloseStream(stream), 0);
  EXPECT_FALSE(IsProcessStreamOpen(stream));
  EXPECT_EQ(ProcessCloseStream(stream), 0) << "closing a closed stream does nothing";
  CFRelease(command);
}

TEST(ShellStreams, ChunkedReadsKeepEveryByteAndWholeCharacters) {
  // 254 ASCII bytes and then a two-byte character across the 255-byte boundary.
  const std::string text = std::string(254, 'a') + "\xc3\xa9" + "tail";
  const std::string folder = testsupport::MakeScratchFolder("chunks");
  testsupport::WriteFile(folder + "/out", text);
  CFStringRef command = Text("cat '" + folder + "/out'");
  ProcessStream stream = ProcessOpenStream(command);
  std::string all;
  CFStringRef chunk;
  std::string diagnostics;
  {
    // The capture covers the reads alone, and its text is taken before the scope ends it.
    TraceCapture trace;
    while (ProcessReadStream(stream, chunk)) all += CFStringToStdString(chunk);
    diagnostics = trace.Text();
  }
  EXPECT_EQ(all, text);
  // Proves that the split happened: the first read ends after \xc3, byte 255, and \xa9 arrives
  // with the next one. Each chunk is converted by itself, so the text matches only if the half
  // character is held over.
  EXPECT_EQ(diagnostics.rfind("got 255 bytes\n", 0), 0u) << diagnostics;
  ProcessCloseStream(stream);
  CFRelease(command);
}

TEST(ShellStreams, FirstLineWholeOutputAndLines) {
  CFStringRef two = Text("printf 'one\\ntwo\\n'"), none = Text("true"), three = Text("printf 'a\\nb\\nc\\n'");
  EXPECT_EQ(CFStringToStdString(ProcessRead(two)), "one");
  EXPECT_EQ(CFStringToStdString(ProcessRead(none)), "");
  EXPECT_EQ(CFStringToStdString(ProcessRead(ShortString("printf 'short\\n'"))), "short");

  CFArrayRef lines = ProcessCopyLines(three);
  // The newline at the end leaves an empty last element here, unlike reading a stream by line.
  EXPECT_EQ(UnixStrings(lines), (std::vector<std::string>{"a", "b", "c", ""}));
  CFRelease(lines);
  CFMutableStringRef all = ProcessCopy(two);
  EXPECT_EQ(CFStringToStdString(all), "one\ntwo\n");
  CFRelease(all);
  // The cast picks the string overload, since a bare nullptr does not name one.
  EXPECT_EQ(ProcessCopy(static_cast<CFStringRef>(nullptr)), nullptr);
  for (CFStringRef s : {two, none, three}) CFRelease(s);
}

TEST(ShellStreams, FirstLineOfALongOutputDoesNotHang) {
  // The command writes far more than a pipe holds after its first line.
  CFStringRef command = Text("echo first; head -c 3000000 /dev/zero");
  EXPECT_EQ(CFStringToStdString(ProcessRead(command)), "first");
  CFRelease(command);
}

TEST(ShellStreams, CallbackStopsAndStatusComesBack) {
  CFStringRef command = Text("printf 'x\\ny\\nz\\n'; exit 3");
  int calls = 0;
  const int32_t status = ProcessRead(
      command,
      [](const char *line, bool &stop, void *context) {
        ++*static_cast<int *>(context);
        EXPECT_STREQ(line, "x");
        stop = true;
      },
      &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(WIFEXITED(status));
  CFRelease(command);
  // The result is a wait status, not the bare exit code, hence the macro.
  EXPECT_EQ(WEXITSTATUS(ProcessOpen("exit 5")), 5);
}

TEST(ShellStreams, ArgumentVectorsRunNoShell) {
  const std::string folder = testsupport::MakeScratchFolder("argv");
  // A shell would split, expand or run parts of this name; cat finds the file only when the name
  // arrives as one untouched argument.
  const std::string hostile = folder + "/a \"b\" $(echo other); c'd *";
  testsupport::WriteFile(hostile, "safe\n");
  CFMutableStringRef out = ProcessCopy(std::vector<std::string>{"cat", hostile});
  EXPECT_EQ(CFStringToStdString(out), "safe\n");
  CFRelease(out);
  EXPECT_EQ(ProcessOpen(std::vector<std::string>{"/no/such/program"}), -1);
  // printf gets a backslash and an n, which it turns into a newline itself, and repeats its format
  // for each argument.
  ProcessStream stream = ProcessOpenStream(std::vector<std::string>{"printf", "%s\\n", "1", "2"});
  EXPECT_EQ(StreamLines(stream), (std::vector<std::string>{"1", "2"}));
}
