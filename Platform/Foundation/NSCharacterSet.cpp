#include <Foundation/NSCharacterSet.h>

#include <QChar>

NSCharacterSet *NSCharacterSet::alphanumericCharacterSet() {
  static NSCharacterSet *set = new NSCharacterSet(Kind::alphanumeric);
  return set;
}

bool NSCharacterSet::characterIsMember(UniChar character) const {
  const QChar c(character);
  switch (kind_) {
    case Kind::alphanumeric:
      return c.isLetterOrNumber() || c.isMark();
  }
  return false;
}
