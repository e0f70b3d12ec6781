// Sets of Unicode characters, for the membership tests text handling asks of
// them. Only the predefined sets that the program uses are here.
#pragma once

#include <CoreFoundation/CFString.h>
#include <Foundation/NSObject.h>

#include <string>

class NSString;

class NSCharacterSet : public NSObject {
public:
  // Letters, marks and digits of every script (the Unicode categories L*, M*
  // and N*). Shared; never freed.
  static NSCharacterSet *alphanumericCharacterSet();
  // The characters of the string (autoreleased).
  static NSCharacterSet *characterSetWithCharactersInString(const NSString *characters);

  bool characterIsMember(UniChar character) const;

protected:
  enum class Kind { alphanumeric, listed };
  explicit NSCharacterSet(Kind kind) : kind_(kind) {}
  ~NSCharacterSet() override = default;

private:
  Kind kind_;
  std::u16string listed_;  // the members of a listed set
};
