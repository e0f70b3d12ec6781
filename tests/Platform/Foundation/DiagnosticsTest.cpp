// The programs' lines: their own output and every warning on standard output,
// notes and (when tracing) traces on standard error, each line whole and out at once (a child that ends
// with _exit, which flushes nothing, still has written them).

#include <Foundation/Diagnostics.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Streams {
  std::string out, err;
};

std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

// What the writer writes on each stream, in a child whose streams are pipes
// (fully buffered, as when a test or a log reads the program).
Streams WrittenBy(const std::function<void()> &writer) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {"(no pipe)", "(no pipe)"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]), close(err[0]), close(out[1]), close(err[1]);
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
    writer();
    _exit(0);
  }
  close(out[1]), close(err[1]);
  Streams streams;
  streams.err = Drain(err[0]);  // small enough for the pipe: no deadlock either way round
  streams.out = Drain(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return streams;
}

TEST(Diagnostics, EachKindOfLineGoesToItsOwnStreamWholeAndAtOnce) {
  struct Case {
    const char *what;
    std::function<void()> writer;
    std::string out, err;
  } cases[] = {
      {"output", [] { diagnostics::Output("Loaded workspaces."); }, "Loaded workspaces.\n", ""},
      {"output keeps its own Warning", [] { diagnostics::Output("Warning: Workspace file is missing."); },
       "Warning: Workspace file is missing.\n", ""},
      {"formatted output", [] { diagnostics::OutputFormat("Updated preferences to version %d", 7); },
       "Updated preferences to version 7\n", ""},
      {"empty output line", [] { diagnostics::Output(""); }, "\n", ""},
      {"warning", [] { diagnostics::Warning("not an application: /x"); }, "Warning: not an application: /x\n", ""},
      {"formatted warning", [] { diagnostics::WarningFormat("refused \"%s\"", "a b"); }, "Warning: refused \"a b\"\n",
       ""},
      // A name from outside cannot break a warning into a forged line of
      // its own, nor reach the terminal as a control sequence.
      {"a name's control characters are escaped in a warning",
       [] { diagnostics::Warning("cannot eject \"a\nWarning: forged\r\x1b[2J\tb\x7f\""); },
       "Warning: cannot eject \"a\\x0aWarning: forged\\x0d\\x1b[2J\tb\\x7f\"\n", ""},
      {"and in a formatted warning, UTF-8 kept", [] { diagnostics::WarningFormat("refused \"%s\"", "é\n"); },
       "Warning: refused \"é\\x0a\"\n", ""},
      {"note", [] { diagnostics::Note("cannot trash the desktop"); }, "", "cannot trash the desktop\n"},
      // A pasted text or a path in the program's own lines cannot steer the
      // terminal either; a note keeps the lines of a description.
      {"output escapes what it quotes", [] { diagnostics::Output("Not a web address: \"\x1b]0;x\x07\nWarning: y\""); },
       "Not a web address: \"\\x1b]0;x\\x07\\x0aWarning: y\"\n", ""},
      {"and so does formatted output", [] { diagnostics::OutputFormat("rename %s", "a\rb"); }, "rename a\\x0db\n", ""},
      {"a note keeps its line breaks only", [] { diagnostics::Note("{\n\tkey = \x1b[2J;\n}"); }, "",
       "{\n\tkey = \\x1b[2J;\n}\n"},
      {"a long formatted line is not cut", [] { diagnostics::OutputFormat("%s", std::string(10000, 'x').c_str()); },
       std::string(10000, 'x') + "\n", ""},
      {"in order across kinds",
       [] {
         diagnostics::Output("one");
         diagnostics::Warning("two");
         diagnostics::Note("aside");
         diagnostics::Output("three");
       },
       "one\nWarning: two\nthree\n", "aside\n"},
      {"a trace is nothing while tracing is off",
       [] {
         diagnostics::SetTracing(false);
         diagnostics::Trace("load window");
         diagnostics::TraceFormat("threads %d", 2);
       },
       "", ""},
      {"a trace goes to standard error while tracing is on",
       [] {
         diagnostics::SetTracing(true);
         diagnostics::Trace("load window");
         diagnostics::TraceFormat("threads %d", 2);
         diagnostics::Trace("rename \x1b[31m");
       },
       "", "load window\nthreads 2\nrename \\x1b[31m\n"},
  };
  for (const Case &c : cases) {
    const Streams streams = WrittenBy(c.writer);
    EXPECT_EQ(streams.out, c.out) << c.what;
    EXPECT_EQ(streams.err, c.err) << c.what;
  }
}

}  // namespace
