// printf-style formatting with %@ for Core Foundation objects.
#include "CFPrivate.h"
#include "CFUnicode.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <locale.h>

using namespace cfprivate;
using namespace cfunicode;

namespace {

// How an argument is fetched from the va_list, not how it is printed. %c and %hd are both kInt
// because C promotes char and short to int in variable arguments.
enum class ArgKind { kNone, kInt, kLong, kDouble, kLongDouble, kPointer };

// One fetched argument. kind tells which value field was filled; the others keep their zeros.
struct ArgValue {
  ArgKind kind = ArgKind::kNone;
  long long integer = 0;
  double real = 0;
  long double longReal = 0;
  const void *pointer = nullptr;
};

// kChar stands for the doubled "hh"; Parse turns q, j, z and t into kLongLong.
enum class Length { kNone, kChar, kShort, kLong, kLongLong, kLongDouble };

// A stretch of literal text and the conversion that follows it, if there is one. The offsets point
// into the format with the end excluded, and -1 in a number or slot means not given.
struct Spec {
  size_t literalStart = 0, literalEnd = 0;  // text before the conversion
  bool isConversion = false;
  std::string flags;
  int width = -1, precision = -1;
  int widthArg = -1, precisionArg = -1;  // argument slots for '*'
  int valueArg = -1;
  Length length = Length::kNone;
  char16_t conversion = 0;
};

ArgKind KindOf(const Spec &spec) {
  switch (spec.conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'D': case 'O': case 'U':
      return (spec.length == Length::kLong || spec.length == Length::kLongLong) ? ArgKind::kLong : ArgKind::kInt;
    case 'c': case 'C':
      return ArgKind::kInt;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      return spec.length == Length::kLongDouble ? ArgKind::kLongDouble : ArgKind::kDouble;
    case 's': case 'S': case 'p': case '@':
      return ArgKind::kPointer;
    default:
      return ArgKind::kNone;
  }
}

// Reads a run of decimal digits at i; -1 when there is none.
int ReadNumber(const std::u16string &f, size_t &i) {
  if (i >= f.size() || !IsDecimalDigit(f[i])) return -1;
  // The value is capped at 1 << 20 after each digit, so value * 10 cannot overflow an int, yet the
  // whole run is still consumed.
  int value = 0;
  while (i < f.size() && IsDecimalDigit(f[i])) value = std::min(value * 10 + (f[i++] - '0'), 1 << 20);
  return value;
}

// A "n$" position after a number at i (1-based), or -1.
int ReadPosition(const std::u16string &f, size_t &i) {
  // Works on a copy of i, so that digits without a '$' stay unread and can be taken as flags or
  // width: in "%05d" nothing is consumed here.
  size_t j = i;
  int n = ReadNumber(f, j);
  if (n > 0 && j < f.size() && f[j] == '$') {
    i = j + 1;
    return n - 1;
  }
  return -1;
}

// Splits the format into specs and counts the argument slots. "a%5d%%b" gives the text "a" with a
// %d of width 5 in slot 0, then the text "%", then the tail "b".
std::vector<Spec> Parse(const std::u16string &f, int &argCount) {
  std::vector<Spec> specs;
  int next = 0;
  argCount = 0;
  // Hands out the slot for an argument. An explicit position does not advance the running counter,
  // so "%2$d %d" uses slots 1 and 0.
  auto slot = [&](int position) {
    int index = position >= 0 ? position : next++;
    argCount = std::max(argCount, index + 1);
    return index;
  };
  size_t literal = 0, i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    Spec spec;
    spec.literalStart = literal;
    spec.literalEnd = i;
    ++i;
    if (i < f.size() && f[i] == '%') {
      spec.literalEnd = i;  // keep one '%'
      specs.push_back(spec);
      literal = ++i;
      continue;
    }
    // The position is read first but its slot is taken last, because '*' arguments precede the
    // value: "%*.*f" puts the width in slot 0, the precision in 1 and the number in 2.
    int position = ReadPosition(f, i);
    while (i < f.size() && std::strchr("-+ #0'", static_cast<char>(f[i])) && f[i] < 0x80) spec.flags.push_back(static_cast<char>(f[i++]));
    if (i < f.size() && f[i] == '*') {
      ++i;
      spec.widthArg = slot(ReadPosition(f, i));
    } else {
      spec.width = ReadNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        spec.precisionArg = slot(ReadPosition(f, i));
      } else {
        // A '.' without digits means precision 0, so the -1 from ReadNumber is raised to 0.
        spec.precision = std::max(ReadNumber(f, i), 0);
      }
    }
    while (i < f.size()) {
      char16_t c = f[i];
      if (c == 'h') spec.length = spec.length == Length::kShort ? Length::kChar : Length::kShort;
      else if (c == 'l') spec.length = spec.length == Length::kLong ? Length::kLongLong : Length::kLong;
      else if (c == 'q' || c == 'j' || c == 'z' || c == 't') spec.length = Length::kLongLong;
      else if (c == 'L') spec.length = Length::kLongDouble;
      else break;
      ++i;
    }
    // literal still points at the text before the '%', so the tail spec picks up that text
    // together with the unfinished conversion.
    if (i >= f.size()) {
      break;  // a dangling '%' stays as text
    }
    spec.conversion = f[i++];
    spec.isConversion = true;
    if (KindOf(spec) != ArgKind::kNone) {
      spec.valueArg = slot(position);
    } else if (spec.conversion != 'n') {
      // Unknown conversions are copied as they stand.
      spec.isConversion = false;
      // Stretching the literal over the conversion makes AppendFormat copy it along with the text
      // before it.
      spec.literalEnd = i;
    }
    specs.push_back(spec);
    literal = i;
  }
  // Closes the list with the text after the last conversion, which may be empty.
  Spec tail;
  tail.literalStart = literal;
  tail.literalEnd = f.size();
  specs.push_back(tail);
  return specs;
}

// Pads with spaces only, on the left unless the '-' flag is set. The width counts UTF-16 units,
// and a width of -1 adds nothing.
void Pad(std::u16string &out, const std::u16string &text, const Spec &spec, int width) {
  const bool left = spec.flags.find('-') != std::string::npos;
  size_t padding = width > static_cast<int>(text.size()) ? width - text.size() : 0;
  if (!left) out.append(padding, u' ');
  out += text;
  if (left) out.append(padding, u' ');
}

// Rebuilds a conversion for snprintf with the width and precision already resolved, so no '*'
// remains. "%-5d" becomes "%-5lld"; the apostrophe flag is dropped.
std::string NumericFormat(const Spec &spec, int width, int precision, const char *length, char conversion) {
  std::string format = "%" + spec.flags;
  format.erase(std::remove(format.begin(), format.end(), '\''), format.end());
  if (width >= 0) format += std::to_string(width);
  if (precision >= 0) format += "." + std::to_string(precision);
  format += length;
  format.push_back(conversion);
  return format;
}

// Numbers are formatted in the C locale whatever the process's locale is, so
// that "%f" never writes a decimal comma into a file name, a key or a number
// that is read back.
locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Switches the calling thread to the C locale for one scope. uselocale acts on the current thread
// only, so other threads keep theirs, and the destructor restores the previous one on each way out
// of Print. Copying is disabled because a second object would restore it again.
class InCLocale {
 public:
  InCLocale() : previous_(uselocale(CLocale())) {}
  ~InCLocale() { uselocale(previous_); }
  InCLocale(const InCLocale &) = delete;
  InCLocale &operator=(const InCLocale &) = delete;

 private:
  locale_t previous_;
};

// Formats one value and widens the result to UTF-16. snprintf answers the length it needs, so text
// that does not fit in 128 bytes is formatted again: for n = 200 the buffer gets 201 bytes, one
// for the terminating zero, and is then cut to 200.
template <typename... Value>
std::u16string Print(const std::string &format, Value... value) {
  InCLocale c;
  char small[128];
  int n = std::snprintf(small, sizeof small, format.c_str(), value...);
  if (n < 0) return std::u16string();
  std::string text;
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, n);
  } else {
    text.resize(n + 1);
    std::snprintf(text.data(), text.size(), format.c_str(), value...);
    text.resize(n);
  }
  return std::u16string(text.begin(), text.end());
}

std::u16string Describe(const void *object) {
  if (!object) return u"(null)";
  CFStringRef description = CFCopyDescription(object);
  std::u16string text = Text(description);
  // CFCopyDescription hands over a reference, which is released once the text has been copied out.
  if (description) CFRelease(description);
  return text;
}

void Render(std::u16string &out, const Spec &spec, const std::vector<ArgValue> &args) {
  int width = spec.width, precision = spec.precision;
  // A copy, because a negative width from an argument adds a flag and the parsed spec is const.
  Spec adjusted = spec;
  if (spec.widthArg >= 0) {
    width = static_cast<int>(args[spec.widthArg].integer);
    // As in printf, a negative '*' width means left alignment: -6 with the value 42 gives "42"
    // followed by four spaces.
    if (width < 0) {
      adjusted.flags.push_back('-');
      width = -width;
    }
  }
  // A negative '*' precision counts as none given, so it becomes -1.
  if (spec.precisionArg >= 0) precision = std::max(static_cast<int>(args[spec.precisionArg].integer), -1);
  // A conversion without an argument has valueArg -1 and borrows slot 0, which exists because
  // AppendFormat creates at least one slot. Its value is not used.
  const ArgValue &value = args[spec.valueArg >= 0 ? spec.valueArg : 0];
  std::u16string text;
  switch (spec.conversion) {
    case 'd': case 'i': case 'D': {
      long long v = value.integer;
      // The argument arrived as a promoted int, so it is cut back to the type the modifier names:
      // %hhd with 300 prints 44. It is then printed as a long long, whatever its size was.
      if (spec.length == Length::kChar) v = static_cast<signed char>(v);
      else if (spec.length == Length::kShort) v = static_cast<short>(v);
      else if (spec.length == Length::kNone && spec.conversion != 'D') v = static_cast<int>(v);
      out += Print(NumericFormat(adjusted, width, precision, "ll", 'd'), v);
      return;
    }
    case 'o': case 'u': case 'x': case 'X': case 'O': case 'U': {
      unsigned long long v = static_cast<unsigned long long>(value.integer);
      if (spec.length == Length::kChar) v = static_cast<unsigned char>(v);
      else if (spec.length == Length::kShort) v = static_cast<unsigned short>(v);
      else if (spec.length == Length::kNone && spec.conversion >= 'a') v = static_cast<unsigned int>(v);
      // O and U are passed on in their lower-case spelling, the form standard C knows.
      char conversion = spec.conversion == 'O' ? 'o' : spec.conversion == 'U' ? 'u' : static_cast<char>(spec.conversion);
      out += Print(NumericFormat(adjusted, width, precision, "ll", conversion), v);
      return;
    }
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      // The kind tells which of the two fields was read from the va_list.
      if (value.kind == ArgKind::kLongDouble)
        out += Print(NumericFormat(adjusted, width, precision, "L", static_cast<char>(spec.conversion)), value.longReal);
      else
        out += Print(NumericFormat(adjusted, width, precision, "", static_cast<char>(spec.conversion)), value.real);
      return;
    case 'p':
      out += Print(NumericFormat(adjusted, width, -1, "", 'p'), value.pointer);
      return;
    case 'c': {
      char byte = static_cast<char>(value.integer);
      // A single byte from 0x80 up is never valid UTF-8, so it is read as Mac Roman.
      text = DecodeUTF8OrMacRoman(std::string_view(&byte, 1));
      break;
    }
    case 'C':
      AppendCodePoint(text, static_cast<char32_t>(value.integer & 0xFFFF));
      break;
    case 's': {
      auto *bytes = static_cast<const char *>(value.pointer);
      if (!bytes) {
        text = u"(null)";
      } else {
        // With a precision the bytes need no terminating zero, since strnlen stops at the limit.
        // The limit counts bytes, not characters.
        size_t n = precision >= 0 ? strnlen(bytes, precision) : std::strlen(bytes);
        text = DecodeUTF8OrMacRoman(std::string_view(bytes, n));
      }
      // The precision has been applied to the source already. Clearing it keeps the "(null)" text
      // whole, even for "%.3s".
      precision = -1;
      break;
    }
    case 'S': {
      auto *units = static_cast<const char16_t *>(value.pointer);
      if (!units) {
        text = u"(null)";
      } else {
        size_t n = 0;
        while (units[n] && (precision < 0 || n < static_cast<size_t>(precision))) ++n;
        text.assign(units, n);
      }
      precision = -1;
      break;
    }
    case '@':
      text = Describe(value.pointer);
      break;
    default:
      return;  // %n writes nothing
  }
  // Cuts an object's description to the precision: "%.3@" keeps at most three UTF-16 units. The
  // string conversions arrive here with -1.
  if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(precision);
  Pad(out, text, adjusted, width);
}

}  // namespace

namespace cfprivate {

// Works in three steps: parse the format, fetch the arguments, then write text and conversions in
// order. Fetching comes apart from writing because a va_list can only be read front to back, while
// "%2$@ %1$@" asks for the second argument first.
void AppendFormat(std::u16string &out, CFStringRef format, va_list arguments) {
  const std::u16string &f = Text(format);
  int argCount = 0;
  std::vector<Spec> specs = Parse(f, argCount);
  // The kind of every argument slot, then the arguments in slot order.
  std::vector<ArgValue> args(std::max(argCount, 1));
  // Each slot needs its type before the first va_arg, since a wrong type would also misplace the
  // arguments after it.
  for (const Spec &spec : specs) {
    if (spec.widthArg >= 0) args[spec.widthArg].kind = ArgKind::kInt;
    if (spec.precisionArg >= 0) args[spec.precisionArg].kind = ArgKind::kInt;
    if (spec.valueArg >= 0) args[spec.valueArg].kind = KindOf(spec);
  }
  va_list list;
  // Reading from a copy leaves the caller's list where it was.
  va_copy(list, arguments);
  for (int i = 0; i < argCount; ++i) {
    ArgValue &arg = args[i];
    switch (arg.kind) {
      case ArgKind::kInt: arg.integer = va_arg(list, int); break;
      case ArgKind::kLong: arg.integer = va_arg(list, long long); break;
      case ArgKind::kDouble: arg.real = va_arg(list, double); break;
      case ArgKind::kLongDouble: arg.longReal = va_arg(list, long double); break;
      case ArgKind::kPointer: arg.pointer = va_arg(list, const void *); break;
      case ArgKind::kNone: arg.integer = va_arg(list, int); break;  // a gap in the positions
    }
  }
  va_end(list);
  for (const Spec &spec : specs) {
    // The literal part is written first, as it stands before the conversion in the format.
    out.append(f, spec.literalStart, spec.literalEnd - spec.literalStart);
    if (spec.isConversion) Render(out, spec, args);
  }
}

}  // namespace cfprivate

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  if (!format) return nullptr;
  std::u16string out;
  AppendFormat(out, format, arguments);
  return MakeString(std::move(out));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringRef string = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, arguments);
  va_end(arguments);
  return string;
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                      va_list arguments) {
  if (!theString || !format) return;
  // The result is built apart from the target, because the format or a %@ argument may be
  // theString itself; its text must not change while it is being read.
  std::u16string out;
  AppendFormat(out, format, arguments);
  theString->text += out;
}

void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringAppendFormatAndArguments(theString, formatOptions, format, arguments);
  va_end(arguments);
}
