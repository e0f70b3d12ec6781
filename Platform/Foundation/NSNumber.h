// NSNumber, toll-free bridged to CFNumber and CFBoolean (numberWithBool
// answers the shared kCFBooleanTrue / kCFBooleanFalse, as the original does).
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFNumber.h>

class NSString;

class NSNumber : public NSObject {
  NS_BRIDGED_CLASS(NSNumber, CFNumberRef)

public:
  // CFNumber or CFBoolean.
  static bool isBridgedInstance(CFTypeRef cf);

  static NSNumber *numberWithInt(int value);
  static NSNumber *numberWithUnsignedInt(unsigned int value);
  static NSNumber *numberWithLong(long value);
  static NSNumber *numberWithUnsignedLong(unsigned long value);
  static NSNumber *numberWithLongLong(long long value);
  static NSNumber *numberWithUnsignedLongLong(unsigned long long value);
  static NSNumber *numberWithInteger(NSInteger value);
  static NSNumber *numberWithUnsignedInteger(NSUInteger value);
  static NSNumber *numberWithFloat(float value);
  static NSNumber *numberWithDouble(double value);
  static NSNumber *numberWithBool(bool value);

  // The value converted to the type (truncated toward zero for fractions).
  int intValue() const;
  unsigned int unsignedIntValue() const;
  long longValue() const;
  unsigned long unsignedLongValue() const;
  long long longLongValue() const;
  unsigned long long unsignedLongLongValue() const;
  NSInteger integerValue() const;
  NSUInteger unsignedIntegerValue() const;
  float floatValue() const;
  double doubleValue() const;
  bool boolValue() const;
  NSString *stringValue() const;

  NSComparisonResult compare(const NSNumber *other) const;
  bool isEqualToNumber(const NSNumber *other) const;
};
