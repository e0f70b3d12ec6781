/*
 * Tests single UTF-16 units for membership, by Unicode category through QChar or by searching a
 * stored list, as the kind set at creation decides.
 */
#include <Foundation/NSCharacterSet.h>

#include <Foundation/NSString.h>

#include <QChar>

NSCharacterSet *NSCharacterSet::alphanumericCharacterSet() {
  static NSCharacterSet *set = new NSCharacterSet(Kind::alphanumeric);
  return set;
}

NSCharacterSet *NSCharacterSet::characterSetWithCharactersInString(const NSString *characters) {
  auto *set = new NSCharacterSet(Kind::listed);
  // A null string ends the loop at once and leaves a set without members.
  for (CFIndex i = 0; characters && i < CFStringGetLength(characters->cf()); ++i)
    set->listed_.push_back(char16_t(CFStringGetCharacterAtIndex(characters->cf(), i)));
  return static_cast<NSCharacterSet *>(set->autorelease());
}

bool NSCharacterSet::characterIsMember(UniChar character) const {
  const QChar c(character);
  switch (kind_) {
    case Kind::alphanumeric:
      return c.isLetterOrNumber() || c.isMark();
    case Kind::listed:
      return listed_.find(char16_t(character)) != std::u16string::npos;
  }
  return false;
}
