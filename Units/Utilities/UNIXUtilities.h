#pragma once

// Shell command streams: runs a command and reads its standard output, all of
// it, its first line, line by line through a callback, or as a stream read a
// line at a time.
//
// Commands given as text run through /bin/sh -c exactly as given, so they
// must not carry paths or text from elsewhere: for those, the forms that take
// an argument vector run the program directly, with no shell. Platform
// strings reach the shell as UTF-8. Output is decoded as UTF-8 (a byte that
// is no part of a valid sequence reads as Mac Roman, so no byte is lost);
// lines lose only their line feed, and a line is never cut, however long.

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFString.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "ShortString.h"

namespace UNIXUtilities {

// The line without its line feed, NUL-terminated (a NUL in the output ends
// the C string early); setting stop ends the reading.
using ProcessReadCallback = void (*)(const char *line, bool &stop, void *context);

// Moves but never copies (one owner closes the pipe); a stream still open
// when it goes away is closed then.
struct ProcessStream {
  FILE *pipe = nullptr;        // the reading end; nullptr when closed
  pid_t pid = 0;               // the command
  CFStringRef line = nullptr;  // the last line or text read, owned by the stream
  std::string pending;         // bytes read but not yet handed out (a split character)

  ProcessStream() = default;
  ProcessStream(ProcessStream &&other) noexcept { *this = std::move(other); }
  ProcessStream &operator=(ProcessStream &&other) noexcept;
  ProcessStream(const ProcessStream &) = delete;
  ProcessStream &operator=(const ProcessStream &) = delete;
  ~ProcessStream();
};

// Runs the command and waits for it without reading its output; the status
// as waitpid reports it (-1 when it could not be started).
int32_t ProcessOpen(const ShortString &command);
int32_t ProcessOpen(const char *command);
void ProcessOpen(CFStringRef command);
int32_t ProcessOpen(const std::vector<std::string> &arguments);

// The first line of the output, without its line feed; empty when there is
// no output. The rest of the output is read and dropped, and the command
// waited for. The string belongs to the unit and stays valid until the next
// ProcessRead on the same thread.
CFStringRef ProcessRead(const ShortString &command);
CFStringRef ProcessRead(CFStringRef command);
// Calls back for each line; the status, 0 when the command cannot be used.
int32_t ProcessRead(CFStringRef command, ProcessReadCallback callback, void *context);
int32_t ProcessRead(const std::vector<std::string> &arguments, ProcessReadCallback callback, void *context);

// The whole output (owned); nullptr when the command cannot be used.
CFMutableStringRef ProcessCopy(CFStringRef command);
CFMutableStringRef ProcessCopy(const std::vector<std::string> &arguments);
// The output split at line feeds (owned); three lines that end in a line feed
// give four strings, the last empty.
CFArrayRef ProcessCopyLines(CFStringRef command);
CFArrayRef ProcessCopyLines(const std::vector<std::string> &arguments);

// A stream over a started command; closed when the command cannot be used.
ProcessStream ProcessOpenStream(CFStringRef command);
ProcessStream ProcessOpenStream(const ShortString &command);
ProcessStream ProcessOpenStream(const std::vector<std::string> &arguments);
// The next line without its line feed, owned by the stream and valid until
// the next read or the close; nullptr only at the end of the output.
CFStringRef ProcessReadStreamByLine(ProcessStream &stream);
bool ProcessReadStreamByLine(ProcessStream &stream, CFStringRef &line);
// The next record up to the separator (a NUL between names that may hold
// line feeds), without it, as the bytes read; false only at the end.
bool ProcessReadStreamRecord(ProcessStream &stream, char separator, std::string &record);
// Up to 255 bytes at once (a character split at the end waits for the next
// read), after a diagnostic line "got <count> bytes"; nullptr at the end.
CFStringRef ProcessReadStream(ProcessStream &stream);
bool ProcessReadStream(ProcessStream &stream, CFStringRef &text);
bool IsProcessStreamOpen(const ProcessStream &stream);
// Closes the pipe and waits for the command; the status (0 for a closed stream).
int32_t ProcessCloseStream(ProcessStream &stream);

}
