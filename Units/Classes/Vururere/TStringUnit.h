#pragma once

// A reference-counted mutable text for building lines of text: the desktop
// program builds small scripts and command texts with it. Only the members
// that the program uses are carried.

#include <CoreFoundation/CoreFoundation.h>

#include "ShortString.h"
#include "TObjectUnit.h"

class TString : public TObject {
  TOBJECT_CLASS(TString, TObject)
 public:
  void Initialize() override;
  void Deallocate() override;

  // Appends the text followed by the line ending (a line feed unless set).
  void AppendLine(const ShortString &text);
  // Replaces every occurrence of find, compared literally, over the whole text.
  void FindAndReplace(CFStringRef find, CFStringRef replacement);
  // The text itself; not retained for the caller.
  CFMutableStringRef CFType() const { return string_; }

 private:
  CFMutableStringRef string_ = nullptr;
  ShortString lineEnding_;
};
