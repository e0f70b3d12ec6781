/*
 * Each factory wraps a C++ value in a CFNumber through Make or CFNumberCreateWithUInt64 and hands
 * back an autoreleased object, while numberWithBool answers a shared CFBoolean. The getters go the
 * other way, mostly through Read, which accepts both kinds. Because an NSNumber may really be a
 * CFBoolean, IsBoolean has to be asked before any CFNumber call is made on it. Comparison and text
 * build on these getters and treat integers and floating-point values separately.
 */
#include <Foundation/NSNumber.h>

#include <Foundation/NSString.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The type must match what value points to, since the pointer is untyped. The created reference
// goes to the autorelease pool, so a caller that keeps the number must retain it.
NSNumber *Make(CFNumberType type, const void *value) {
  return NSNumber::fromCF(CFNumberCreate(nullptr, type, value))->autorelease();
}

bool IsBoolean(CFTypeRef cf) { return CFGetTypeID(cf) == CFBooleanGetTypeID(); }

// A boolean reads as 1 or 0 in the wanted type. T and type must name the same C type, because
// CFNumberGetValue writes through a plain pointer.
template <class T>
T Read(CFTypeRef cf, CFNumberType type) {
  if (IsBoolean(cf)) return static_cast<T>(CFBooleanGetValue(static_cast<CFBooleanRef>(cf)) ? 1 : 0);
  T value{};
  CFNumberGetValue(static_cast<CFNumberRef>(cf), type, &value);
  return value;
}

}  // namespace

bool NSNumber::isBridgedInstance(CFTypeRef cf) { return cf && (CFGetTypeID(cf) == CFNumberGetTypeID() || IsBoolean(cf)); }

NSNumber *NSNumber::numberWithInt(int value) { return Make(kCFNumberIntType, &value); }
NSNumber *NSNumber::numberWithUnsignedInt(unsigned int value) {
  // Widened first: 4294967295 would become -1 as an int, but long long holds it unchanged.
  const long long wide = value;
  return Make(kCFNumberLongLongType, &wide);
}
NSNumber *NSNumber::numberWithLong(long value) { return Make(kCFNumberLongType, &value); }
NSNumber *NSNumber::numberWithUnsignedLong(unsigned long value) {
  // CFNumberType has only signed integer types, so the full unsigned range needs this separate
  // call.
  return NSNumber::fromCF(CFNumberCreateWithUInt64(nullptr, value))->autorelease();
}
NSNumber *NSNumber::numberWithLongLong(long long value) { return Make(kCFNumberLongLongType, &value); }
NSNumber *NSNumber::numberWithUnsignedLongLong(unsigned long long value) {
  return NSNumber::fromCF(CFNumberCreateWithUInt64(nullptr, value))->autorelease();
}
NSNumber *NSNumber::numberWithInteger(NSInteger value) { return numberWithLong(value); }
NSNumber *NSNumber::numberWithUnsignedInteger(NSUInteger value) { return numberWithUnsignedLong(value); }
NSNumber *NSNumber::numberWithFloat(float value) { return Make(kCFNumberFloatType, &value); }
NSNumber *NSNumber::numberWithDouble(double value) { return Make(kCFNumberDoubleType, &value); }
NSNumber *NSNumber::numberWithBool(bool value) {
  return static_cast<NSNumber *>(NSBridgeObject(value ? kCFBooleanTrue : kCFBooleanFalse));
}

int NSNumber::intValue() const { return Read<int>(this, kCFNumberIntType); }
// Goes through long long because 3000000000 does not fit an int. The cast keeps the low 32 bits,
// so -1 gives 4294967295.
unsigned int NSNumber::unsignedIntValue() const { return static_cast<unsigned int>(longLongValue()); }
long NSNumber::longValue() const { return Read<long>(this, kCFNumberLongType); }
unsigned long NSNumber::unsignedLongValue() const { return unsignedLongLongValue(); }
long long NSNumber::longLongValue() const { return Read<long long>(this, kCFNumberLongLongType); }
unsigned long long NSNumber::unsignedLongLongValue() const {
  // Values above the signed range are stored exactly; read them as such.
  if (!IsBoolean(this) && !CFNumberIsFloatType(cf())) {
    long long value = 0;
    if (!CFNumberGetValue(cf(), kCFNumberLongLongType, &value)) {
      const double wide = doubleValue();
      // The literal rounds to 2^64 as a double. Converting a double that large to unsigned long
      // long is undefined, so it is capped before the cast below.
      if (wide >= 18446744073709551615.0) return ~0ULL;
      if (wide >= 9223372036854775808.0) return static_cast<unsigned long long>(wide);
    }
    return static_cast<unsigned long long>(value);
  }
  return static_cast<unsigned long long>(longLongValue());
}
NSInteger NSNumber::integerValue() const { return longValue(); }
NSUInteger NSNumber::unsignedIntegerValue() const { return unsignedLongValue(); }
float NSNumber::floatValue() const { return Read<float>(this, kCFNumberFloatType); }
double NSNumber::doubleValue() const { return Read<double>(this, kCFNumberDoubleType); }
bool NSNumber::boolValue() const {
  if (IsBoolean(this)) return CFBooleanGetValue(static_cast<CFBooleanRef>(cfType()));
  // A fraction is tested as a double, since 0.5 would truncate to 0 and read as false.
  return CFNumberIsFloatType(cf()) ? doubleValue() != 0.0 : longLongValue() != 0;
}

NSString *NSNumber::stringValue() const {
  if (IsBoolean(this)) return NSString::stringWithFormat("%d", boolValue() ? 1 : 0);
  if (CFNumberIsFloatType(cf())) {
    // The shortest text that reads back as the same value.
    const double value = doubleValue();
    char text[40];
    // 0.1 already reads back at 15 digits, 0.1 + 0.2 needs 17 (0.30000000000000004), and 17 are
    // enough for a double. NaN never equals itself, so the loop simply ends with its text in
    // place.
    for (int digits = 15; digits <= 17; ++digits) {
      snprintf(text, sizeof text, "%.*g", digits, value);
      if (strtod(text, nullptr) == value) break;
    }
    return NSString::stringWithUTF8String(text);
  }
  return NSString::stringWithFormat("%lld", longLongValue());
}

NSComparisonResult NSNumber::compare(const NSNumber *other) const {
  const double a = doubleValue();
  // A null other counts as zero, so 5 compared with null is descending.
  const double b = other ? other->doubleValue() : 0.0;
  const auto isInteger = [](const NSNumber *n) { return IsBoolean(n) || !CFNumberIsFloatType(n->cf()); };
  // Doubles hold integers exactly only up to 2^53: 9007199254740993 and 9007199254740992 would
  // come out equal, so two integers are compared as long long.
  if (other && isInteger(this) && isInteger(other)) {
    const long long x = longLongValue(), y = other->longLongValue();
    return x < y ? NSOrderedAscending : x > y ? NSOrderedDescending : NSOrderedSame;
  }
  return a < b ? NSOrderedAscending : a > b ? NSOrderedDescending : NSOrderedSame;
}

// Null is refused first, because compare would call it equal to 0.
bool NSNumber::isEqualToNumber(const NSNumber *other) const { return other && compare(other) == NSOrderedSame; }
