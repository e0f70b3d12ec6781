// NSNull, toll-free bridged to kCFNull: the one object that stands for
// "nothing" inside collections.
#pragma once

#include <Foundation/NSObject.h>

class NSNull : public NSObject {
  NS_BRIDGED_CLASS(NSNull, CFNullRef)

public:
  static bool isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFNullGetTypeID(); }
  static NSNull *null() { return fromCF(kCFNull); }
};
