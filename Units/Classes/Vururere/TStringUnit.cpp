/*
 * Builds up a mutable CFString line by line, with a line ending that Initialize settles before the
 * first append.
 */
#include "TStringUnit.h"

TOBJECT_IMPLEMENT(TString)

void TString::Initialize() {
  if (!string_) string_ = CFStringCreateMutable(kCFAllocatorDefault, 0);
  // An ending that is empty or a single zero character counts as unset.
  if (lineEnding_.empty() || (lineEnding_.length() == 1 && lineEnding_.at(1) == 0)) lineEnding_ = "\n";
  inherited::Initialize();
}

void TString::Deallocate() {
  if (string_) CFRelease(string_);
  string_ = nullptr;
  inherited::Deallocate();
}

void TString::AppendLine(const ShortString &text) {
  const std::string line = std::string(text.view()) + std::string(lineEnding_.view());
  CFStringAppendCString(string_, line.c_str(), kCFStringEncodingUTF8);
}

void TString::FindAndReplace(CFStringRef find, CFStringRef replacement) {
  // An empty search text has nothing to match, so the text stays unchanged.
  if (!find || !replacement || CFStringGetLength(find) == 0) return;
  CFStringFindAndReplace(string_, find, replacement, CFRangeMake(0, CFStringGetLength(string_)), 0);
}
