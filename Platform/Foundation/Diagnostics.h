// The lines a program writes about itself, in one place.
//
// Standard output carries the programs' own lines: what they document that
// they print (start-up and progress lines such as "Loaded workspaces.", and
// the "Warning: " lines of the libraries), which tests and users read. Each is
// written whole and flushed at once, so that a reader of a pipe sees it as it
// happens and lines from several threads never interleave.
//
// Standard error carries what is no part of that output: the warnings of this
// implementation (a setting that names no application, say) and the detail of
// a failure or of a debugging run.
#pragma once

#include <string_view>

namespace diagnostics {

// A line of the program's own output, on standard output; the line break is
// added.
void Output(std::string_view line);
// The same, made by printf rules.
void OutputFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "Warning: " and the text, on standard error; the line break is added.
void Warning(std::string_view text);
void WarningFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A line on standard error as it stands: a failure's detail, a debugging line.
void Note(std::string_view line);

}  // namespace diagnostics
