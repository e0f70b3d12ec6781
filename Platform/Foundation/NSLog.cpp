/*
 * Formats log messages and hands each to diagnostics::Note as one stamped line. The variants
 * differ in how they format the text; all end in WriteLine, which adds local time, program name,
 * process and thread.
 */
#include <Foundation/Diagnostics.h>
#include <Foundation/NSObjCRuntime.h>

#include <Foundation/NSString.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

void WriteLine(CFStringRef text) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const time_t seconds = system_clock::to_time_t(now);
  // The remainder is the part below a second, padded to three digits below: 7 ms prints as ".007".
  const long millis = static_cast<long>(duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  std::string line(stamp);
  char prefix[128];
  snprintf(prefix, sizeof prefix, ".%03ld %s[%d:%ld] ", millis, program_invocation_short_name,
           static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
  line += prefix;
  line += text ? NSString::fromCF(text)->UTF8String() : "(null)";
  // Drops one trailing newline only; "a\n\n" keeps its first.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  diagnostics::Note(line);
}

}  // namespace

void NSLogv(const char *format, va_list arguments) {
  NSString *text = NSString::stringWithFormatArguments(format ? format : "(null)", arguments);
  WriteLine(text ? text->cf() : nullptr);
}

void NSLog(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  NSLogv(format, arguments);
  va_end(arguments);
}

// Unlike the char variant, this one owns the string it creates and must release it after writing.
// A null format logs "(null)".
void NSLog(NSString *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringRef text = format ? CFStringCreateWithFormatAndArguments(nullptr, nullptr, format->cf(), arguments) : nullptr;
  va_end(arguments);
  WriteLine(text);
  if (text) CFRelease(text);
}
