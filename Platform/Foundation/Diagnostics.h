// The lines a program writes about itself, in one place.
//
// Standard output carries the programs' own lines: what they document that
// they print (start-up and progress lines such as "Loaded workspaces.") and
// every "Warning: " line, which tests and users read in one place. Each is
// written whole and flushed at once, so that a reader of a pipe sees it as it
// happens and lines from several threads never interleave.
//
// Standard error carries what is no part of that output: the detail of a
// failure, and the trace of a debugging run.
#pragma once

#include <string_view>

namespace diagnostics {

// A line of the program's own output, on standard output; the line break is
// added. Its control characters are escaped as a warning's are (below): the
// line often names something from outside, a path or a pasted text.
void Output(std::string_view line);
// The same, made by printf rules.
void OutputFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "Warning: " and the text, on standard output; the line break is added. A
// control character in the text (a line break in a file name, say) is written
// as an escape ("\x0a"): the warning stays one line.
void Warning(std::string_view text);
void WarningFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A line on standard error: a failure's detail, a debugging line. Control
// characters are escaped but for line breaks and tabs (a description may
// span lines); so are a trace's.
void Note(std::string_view line);

// Lines that only trace what a program does (a window loaded, a queue gone),
// for a debugging run: on standard error while tracing is on, else nothing.
// Tracing starts on when the environment sets VARNEL_DEBUG (to anything but
// "" or "0").
bool Tracing();
void SetTracing(bool on);
void Trace(std::string_view line);
void TraceFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace diagnostics
