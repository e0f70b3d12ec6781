/*
 * Formats an absolute time with ICU in the default locale, after mapping the platform's style
 * numbers to ICU's. The result is empty when both styles are off or ICU offers no formatter.
 */
#include <Carbon/DateFormatting.h>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::DateFormat::EStyle IcuStyle(int style) {
  switch (style) {
    case kDateFormatShortStyle: return icu::DateFormat::kShort;
    case kDateFormatMediumStyle: return icu::DateFormat::kMedium;
    case kDateFormatLongStyle: return icu::DateFormat::kLong;
    case kDateFormatFullStyle: return icu::DateFormat::kFull;
    // Unknown styles count as no style.
    default: return icu::DateFormat::kNone;
  }
}

}

std::string FormatAbsoluteTime(CFAbsoluteTime at, int dateStyle, int timeStyle, bool relative) {
  if (dateStyle == kDateFormatNoStyle && timeStyle == kDateFormatNoStyle) return "";
  icu::DateFormat::EStyle date = IcuStyle(dateStyle);
  // ICU's kNone is -1, which has all bits set already, so the relative flag can't be added to it.
  if (relative && date != icu::DateFormat::kNone)
    date = static_cast<icu::DateFormat::EStyle>(date | icu::DateFormat::kRelative);
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createDateTimeInstance(date, IcuStyle(timeStyle), icu::Locale::getDefault()));
  if (!formatter) return "";
  icu::UnicodeString text;
  // ICU counts milliseconds from 1970: absolute time 0 becomes 978307200000.
  formatter->format(UDate((at + kCFAbsoluteTimeIntervalSince1970) * 1000.0), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}
