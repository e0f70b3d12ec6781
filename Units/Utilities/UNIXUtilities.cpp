/*
 * Runs commands as child processes with their standard output on a pipe, and hands that output on
 * as whole text, lines, separated records or chunks. Command text is checked and wrapped for the
 * shell, argument vectors are used directly, and both meet in Start, whose ProcessStream holds the
 * pipe, the process id and what reading leaves behind. Reading helpers then take bytes from the
 * pipe and decode them into strings. ProcessCloseStream ends the path: it closes the pipe and
 * collects the child, and the stream's destructor runs it too.
 */
#include "UNIXUtilities.h"

#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/ProcessSpawn.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace UNIXUtilities {

namespace {

// The most bytes one ProcessReadStream call takes from the pipe. The text it returns can be up to
// three bytes longer, since a held-back partial character goes in front.
constexpr size_t kChunkSize = 255;

// The command as UTF-8 for the shell; false when it cannot be passed on.
bool CommandText(CFStringRef command, std::string &text) {
  if (!command) return false;
  text = CFStringToStdString(command);
  // Arguments reach a program as C strings, so an embedded NUL would silently cut the command
  // short and run something else.
  return text.find('\0') == std::string::npos;
}

std::vector<std::string> ShellArguments(const std::string &command) { return {"/bin/sh", "-c", command}; }

// Starts the program with its standard output on a new pipe.
ProcessStream Start(const std::vector<std::string> &arguments) {
  ProcessStream stream;
  if (arguments.empty()) return stream;
  int fds[2];
  // Close-on-exec keeps both ends out of other children; a stray copy of the writing end would
  // hold off the end of output.
  if (pipe2(fds, O_CLOEXEC) != 0) return stream;
  ProcessSpawnOptions options;
  options.output = fds[1];
  options.searchPath = true;
  pid_t pid = 0;
  const int error = ProcessSpawn(arguments, options, pid);
  // The parent's copy of the writing end must go, or reads would never see the end of output even
  // after the child exits.
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    return stream;
  }
  stream.pipe = fdopen(fds[0], "r");
  if (!stream.pipe) close(fds[0]);
  // Set even when fdopen failed: the child is running by then, and closing the stream must still
  // wait for it.
  stream.pid = pid;
  return stream;
}

// Returns the raw waitpid status, so a command that exits with 3 gives 768 and needs WEXITSTATUS.
// The pid check matters because waitpid takes 0 and negative values as groups of children. A wait
// interrupted by a signal is started again.
int32_t Wait(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The next line without its line feed; false at the end of the output.
bool NextRecord(FILE *pipe, char separator, std::string &record) {
  record.clear();
  char *buffer = nullptr;
  size_t capacity = 0;
  const ssize_t n = getdelim(&buffer, &capacity, separator, pipe);
  // An empty record still counts its separator, so n is 1 and the result is true; last bytes
  // without a separator also come back as a record.
  if (n >= 0) {
    record.assign(buffer, size_t(n));
    if (!record.empty() && record.back() == separator) record.pop_back();
  }
  // getdelim may allocate the buffer even when it fails, so it is freed on both paths.
  free(buffer);
  return n >= 0;
}

bool NextLine(FILE *pipe, std::string &line) { return NextRecord(pipe, '\n', line); }

std::string ReadAll(FILE *pipe) {
  std::string all;
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
  return all;
}

void Drain(FILE *pipe) {
  char buffer[1 << 16];
  while (fread(buffer, 1, sizeof buffer, pipe) > 0) {
  }
}

// The length of the longest prefix that does not end inside a UTF-8
// character (a truncated sequence at the end waits for more bytes).
size_t CompletePrefix(const std::string &bytes) {
  // Looks back at most three bytes for the lead byte of the last character and compares the length
  // it announces with the bytes present. For "a" E2 82, the lead E2 is found at back = 2 and needs
  // 3, so the result is 1 and two bytes wait. Three continuation bytes in a row leave the size
  // whole.
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? size - back : size;
  }
  return size;
}

// Takes ownership of the new string and releases the previous one, which is why a returned line
// lasts only until the next read or close.
void SetLine(ProcessStream &stream, CFStringRef line) {
  if (stream.line) CFRelease(stream.line);
  stream.line = line;
}

struct LastRead {
  CFStringRef string = nullptr;
  ~LastRead() {
    if (string) CFRelease(string);
  }
};

// Takes ownership of the string and keeps it for this thread, releasing the one from the call
// before.
CFStringRef KeepLastRead(CFStringRef string) {
  thread_local LastRead last;
  if (last.string) CFRelease(last.string);
  last.string = string;
  return string;
}

CFMutableStringRef CopyFrom(ProcessStream stream) {
  // A pipe that could not be opened gives empty output.
  if (!stream.pipe) return CFStringCreateMutable(nullptr, 0);
  const std::string all = ReadAll(stream.pipe);
  ProcessCloseStream(stream);
  // The whole output is decoded once, so no character is split between reads.
  CFStringRef text = CFStringCreateWithStdString(all);
  CFMutableStringRef result = CFStringCreateMutableCopy(nullptr, 0, text);
  CFRelease(text);
  return result;
}

// Consumes the text it is given; a null from an unusable command passes through as null.
CFArrayRef SplitLines(CFMutableStringRef text) {
  if (!text) return nullptr;
  CFArrayRef lines = CFStringCreateArrayBySeparatingStrings(nullptr, text, CFSTR("\n"));
  CFRelease(text);
  return lines;
}

int32_t ReadLines(ProcessStream stream, ProcessReadCallback callback, void *context) {
  if (stream.pipe && callback) {
    std::string line;
    bool stop = false;
    while (!stop && NextLine(stream.pipe, line)) callback(line.c_str(), stop, context);
  }
  // After an early stop the command may still be writing; closing the pipe lets it end, and the
  // status then shows how it ended.
  return ProcessCloseStream(stream);
}

}

ProcessStream &ProcessStream::operator=(ProcessStream &&other) noexcept {
  if (this != &other) {
    // The stream's own command is closed and waited for first, so the swaps leave the other stream
    // empty and its destructor has nothing to do.
    ProcessCloseStream(*this);
    std::swap(pipe, other.pipe);
    std::swap(pid, other.pid);
    std::swap(line, other.line);
    std::swap(pending, other.pending);
  }
  return *this;
}

ProcessStream::~ProcessStream() { ProcessCloseStream(*this); }

int32_t ProcessOpen(const std::vector<std::string> &arguments) {
  ProcessStream stream = Start(arguments);
  // Without this check a failed start would look like success, as closing an empty stream gives 0.
  if (stream.pid == 0) return -1;
  return ProcessCloseStream(stream);
}

int32_t ProcessOpen(const char *command) {
  if (!command) return -1;
  return ProcessOpen(ShellArguments(command));
}

int32_t ProcessOpen(const ShortString &command) { return ProcessOpen(ShellArguments(command.str())); }

void ProcessOpen(CFStringRef command) {
  std::string text;
  if (CommandText(command, text)) ProcessOpen(ShellArguments(text));
}

CFStringRef ProcessRead(const ShortString &command) {
  CFStringRef text = CFStringCreateWithStdString(command.view());
  CFStringRef line = ProcessRead(text);
  CFRelease(text);
  return line;
}

CFStringRef ProcessRead(CFStringRef command) {
  std::string text, line;
  if (CommandText(command, text)) {
    ProcessStream stream = Start(ShellArguments(text));
    if (stream.pipe) {
      NextLine(stream.pipe, line);
      Drain(stream.pipe);  // a command blocked on a full pipe would never end
    }
    ProcessCloseStream(stream);
  }
  // An unusable command or a failed start gives an empty string here, not null. The command text
  // was copied before this point, so an earlier result may itself be passed as the command.
  return KeepLastRead(CFStringCreateWithStdString(line));
}

int32_t ProcessRead(CFStringRef command, ProcessReadCallback callback, void *context) {
  std::string text;
  if (!CommandText(command, text)) return 0;
  return ReadLines(Start(ShellArguments(text)), callback, context);
}

int32_t ProcessRead(const std::vector<std::string> &arguments, ProcessReadCallback callback, void *context) {
  return ReadLines(Start(arguments), callback, context);
}

CFMutableStringRef ProcessCopy(CFStringRef command) {
  std::string text;
  if (!CommandText(command, text)) return nullptr;
  return CopyFrom(Start(ShellArguments(text)));
}

CFMutableStringRef ProcessCopy(const std::vector<std::string> &arguments) { return CopyFrom(Start(arguments)); }

CFArrayRef ProcessCopyLines(CFStringRef command) { return SplitLines(ProcessCopy(command)); }

CFArrayRef ProcessCopyLines(const std::vector<std::string> &arguments) { return SplitLines(ProcessCopy(arguments)); }

ProcessStream ProcessOpenStream(CFStringRef command) {
  std::string text;
  if (!CommandText(command, text)) return ProcessStream{};
  return Start(ShellArguments(text));
}

ProcessStream ProcessOpenStream(const ShortString &command) { return Start(ShellArguments(command.str())); }

ProcessStream ProcessOpenStream(const std::vector<std::string> &arguments) { return Start(arguments); }

CFStringRef ProcessReadStreamByLine(ProcessStream &stream) {
  CFStringRef line = nullptr;
  return ProcessReadStreamByLine(stream, line) ? line : nullptr;
}

bool ProcessReadStreamByLine(ProcessStream &stream, CFStringRef &line) {
  line = nullptr;
  if (!stream.pipe) return false;
  std::string bytes;
  if (!NextLine(stream.pipe, bytes)) {
    SetLine(stream, nullptr);
    return false;
  }
  // Bytes left over from a chunked read belong to the front of this line.
  bytes.insert(0, stream.pending);
  stream.pending.clear();
  SetLine(stream, CFStringCreateWithStdString(bytes));
  line = stream.line;
  return true;
}

bool ProcessReadStreamRecord(ProcessStream &stream, char separator, std::string &record) {
  record.clear();
  if (!stream.pipe) return false;
  if (!NextRecord(stream.pipe, separator, record)) return false;
  // NextRecord overwrites its result, so bytes held back by a chunked read can only be put in
  // front afterwards.
  record.insert(0, stream.pending);
  stream.pending.clear();
  return true;
}

CFStringRef ProcessReadStream(ProcessStream &stream) {
  CFStringRef text = nullptr;
  return ProcessReadStream(stream, text) ? text : nullptr;
}

bool ProcessReadStream(ProcessStream &stream, CFStringRef &text) {
  text = nullptr;
  if (!stream.pipe) return false;
  char buffer[kChunkSize];
  // fread waits until the buffer is full or the output ends, so a slow command holds the caller
  // here.
  const size_t n = fread(buffer, 1, sizeof buffer, stream.pipe);
  diagnostics::TraceFormat("got %zu bytes", n);
  std::string bytes = stream.pending + std::string(buffer, n);
  stream.pending.clear();
  if (bytes.empty()) {
    SetLine(stream, nullptr);
    return false;
  }
  // At the end of the output whatever is left goes out as it is.
  const size_t complete = n == 0 ? bytes.size() : CompletePrefix(bytes);
  // When the bytes read are only the start of a character, everything is held back and the call
  // returns true with an empty string; empty text therefore does not mean the end.
  stream.pending = bytes.substr(complete);
  bytes.resize(complete);
  SetLine(stream, CFStringCreateWithStdString(bytes));
  text = stream.line;
  return true;
}

bool IsProcessStreamOpen(const ProcessStream &stream) { return stream.pipe != nullptr; }

int32_t ProcessCloseStream(ProcessStream &stream) {
  SetLine(stream, nullptr);
  stream.pending.clear();
  // The pipe is closed before the wait: a child blocked on a full pipe then gets a write error or
  // SIGPIPE, where waiting first could hang for good.
  if (stream.pipe) fclose(stream.pipe);
  stream.pipe = nullptr;
  const int32_t status = stream.pid > 0 ? Wait(stream.pid) : 0;
  // Clearing the pid and pipe makes a second close harmless: it waits for nothing and returns 0.
  stream.pid = 0;
  return status;
}

}
