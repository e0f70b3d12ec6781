#include "Private/RTFReader.h"

#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFStringStd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace appkit {

namespace {

// One byte of the ANSI code page as a character.
uint32_t FromCodePage(unsigned char byte, CFStringEncoding encoding) {
  if (byte < 0x80) return byte;
  CFStringRef one = CFStringCreateWithBytes(nullptr, &byte, 1, encoding, false);
  if (!one) return 0xFFFD;
  const uint32_t c = CFStringGetLength(one) ? CFStringGetCharacterAtIndex(one, 0) : 0xFFFD;
  CFRelease(one);
  return c;
}

CFStringEncoding EncodingOfCodePage(long page) {
  return page == 10000 ? kCFStringEncodingMacRoman : kCFStringEncodingWindowsLatin1;
}

bool IsSkippedDestination(const std::string &word) {
  static const char *const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info",    "pict",     "header",
                                         "footer",  "headerl",  "headerr",    "footerl", "footerr",  "fldinst",
                                         "object",  "listtable", "listoverridetable", "xmlnstbl", "themedata",
                                         "datastore", "latentstyles", "generator", "filetbl", "revtbl", "rsidtbl"};
  for (const char *skipped : kSkipped)
    if (word == skipped) return true;
  return false;
}

struct Group {
  bool skip = false;
  int unicodeSkip = 1;
};

}  // namespace

bool ReadRTFText(const std::string &rtf, std::string &text) {
  if (rtf.compare(0, 5, "{\\rtf") != 0) return false;
  text.clear();
  CFStringEncoding encoding = kCFStringEncodingWindowsLatin1;
  std::vector<Group> groups{Group{}};
  int pendingSkip = 0;  // fallback characters still to drop after \uN
  uint32_t highSurrogate = 0;
  auto emit = [&](uint32_t c) {
    if (groups.back().skip) return;
    if (c >= 0xD800 && c < 0xDC00) {
      highSurrogate = c;
      return;
    }
    if (c >= 0xDC00 && c < 0xE000 && highSurrogate) {
      c = 0x10000 + ((highSurrogate - 0xD800) << 10) + (c - 0xDC00);
    }
    highSurrogate = 0;
    CFAppendUTF8(text, c);
  };
  size_t i = 0;
  const size_t n = rtf.size();
  while (i < n) {
    const char c = rtf[i];
    if (c == '{') {
      groups.push_back(groups.back());
      pendingSkip = 0;
      ++i;
    } else if (c == '}') {
      if (groups.size() > 1) groups.pop_back();
      pendingSkip = 0;
      ++i;
    } else if (c == '\\') {
      ++i;
      if (i >= n) break;
      const char next = rtf[i];
      if (std::isalpha(static_cast<unsigned char>(next))) {
        size_t start = i;
        while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
        const std::string word = rtf.substr(start, i - start);
        bool hasParameter = false;
        long parameter = 0;
        if (i < n && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
          start = i;
          ++i;
          while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
          parameter = std::strtol(rtf.substr(start, i - start).c_str(), nullptr, 10);
          hasParameter = true;
        }
        if (i < n && rtf[i] == ' ') ++i;
        if (word == "par" || word == "line" || word == "sect" || word == "page") {
          emit('\n');
        } else if (word == "tab") {
          emit('\t');
        } else if (word == "u" && hasParameter) {
          emit(static_cast<uint32_t>(parameter < 0 ? parameter + 65536 : parameter));
          pendingSkip = groups.back().unicodeSkip;
          continue;
        } else if (word == "uc" && hasParameter) {
          groups.back().unicodeSkip = static_cast<int>(parameter);
        } else if (word == "ansicpg" && hasParameter) {
          encoding = EncodingOfCodePage(parameter);
        } else if (word == "mac") {
          encoding = kCFStringEncodingMacRoman;
        } else if (word == "emdash") {
          emit(0x2014);
        } else if (word == "endash") {
          emit(0x2013);
        } else if (word == "bullet") {
          emit(0x2022);
        } else if (word == "lquote") {
          emit(0x2018);
        } else if (word == "rquote") {
          emit(0x2019);
        } else if (word == "ldblquote") {
          emit(0x201C);
        } else if (word == "rdblquote") {
          emit(0x201D);
        } else if (IsSkippedDestination(word)) {
          groups.back().skip = true;
        }
        if (pendingSkip > 0) pendingSkip = 0;
      } else if (next == '\'') {
        const std::string hex = i + 2 < n ? rtf.substr(i + 1, 2) : std::string();
        i += 3;
        if (pendingSkip > 0) {
          --pendingSkip;
          continue;
        }
        emit(FromCodePage(static_cast<unsigned char>(std::strtol(hex.c_str(), nullptr, 16)), encoding));
      } else if (next == '*') {
        groups.back().skip = true;
        ++i;
      } else if (next == '\n' || next == '\r') {
        emit('\n');
        ++i;
      } else if (next == '~') {
        emit(0xA0);
        ++i;
      } else if (next == '_') {
        emit(0x2011);
        ++i;
      } else if (next == '-') {
        ++i;  // optional hyphen
      } else {
        if (pendingSkip > 0)
          --pendingSkip;
        else
          emit(static_cast<unsigned char>(next));
        ++i;
      }
    } else if (c == '\n' || c == '\r') {
      ++i;  // line ends in the source are no text
    } else {
      if (pendingSkip > 0) {
        --pendingSkip;
      } else {
        emit(static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c)
                                                  : FromCodePage(static_cast<unsigned char>(c), encoding));
      }
      ++i;
    }
  }
  return true;
}

}  // namespace appkit
