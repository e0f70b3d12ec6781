#include <Foundation/Diagnostics.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace diagnostics {

namespace {

void WriteLine(std::FILE *stream, std::string line) {
  line += '\n';
  // One write, then out at once.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

std::string Formatted(const char *format, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

// Lines name what came from outside (a file, a volume, a sender, the
// clipboard): a control character in them is written as an escape, so that
// a name can neither make a line of its own nor steer a terminal. Notes and
// traces keep their line breaks (a dictionary's description spans lines).
std::string Escaped(std::string_view text, bool keepLineBreaks, std::string line = {}) {
  line.reserve(line.size() + text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = byte == '\t' || (keepLineBreaks && byte == '\n');
    if ((byte < 0x20 && !kept) || byte == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

std::string WarningLine(std::string_view text) { return Escaped(text, false, "Warning: "); }

std::atomic<bool> &TracingSwitch() {
  static std::atomic<bool> on = [] {
    const char *value = std::getenv("VARNEL_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return on;
}

}  // namespace

void Output(std::string_view line) { WriteLine(stdout, Escaped(line, false)); }

void OutputFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line = Formatted(format, arguments);
  va_end(arguments);
  WriteLine(stdout, Escaped(line, false));
}

void Warning(std::string_view text) { WriteLine(stdout, WarningLine(text)); }

void WarningFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = Formatted(format, arguments);
  va_end(arguments);
  WriteLine(stdout, WarningLine(text));
}

void Note(std::string_view line) { WriteLine(stderr, Escaped(line, true)); }

bool Tracing() { return TracingSwitch().load(std::memory_order_relaxed); }

void SetTracing(bool on) { TracingSwitch().store(on, std::memory_order_relaxed); }

void Trace(std::string_view line) {
  if (Tracing()) WriteLine(stderr, Escaped(line, true));
}

void TraceFormat(const char *format, ...) {
  if (!Tracing()) return;
  va_list arguments;
  va_start(arguments, format);
  std::string line = Formatted(format, arguments);
  va_end(arguments);
  WriteLine(stderr, Escaped(line, true));
}

}  // namespace diagnostics
