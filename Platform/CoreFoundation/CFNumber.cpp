#include "CFPrivate.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using namespace cfprivate;

// Booleans --------------------------------------------------------------------

namespace {
// constinit has the compiler refuse an initialiser that would run at start-up, so static
// initialisers in other files can already use these objects.
constinit const CFBoolean gTrue(true);
constinit const CFBoolean gFalse(false);
constinit const CFNumber gPositiveInfinity(std::numeric_limits<double>::infinity(), CFRuntimeBase::Immortal{});
constinit const CFNumber gNegativeInfinity(-std::numeric_limits<double>::infinity(), CFRuntimeBase::Immortal{});
constinit const CFNumber gNaN(std::numeric_limits<double>::quiet_NaN(), CFRuntimeBase::Immortal{});
}  // namespace

const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
const CFNumberRef kCFNumberPositiveInfinity = &gPositiveInfinity;
const CFNumberRef kCFNumberNegativeInfinity = &gNegativeInfinity;
const CFNumberRef kCFNumberNaN = &gNaN;

CFStringRef CFBoolean::CopyDescription() const {
  return CFStringCreateCopy(nullptr, CFSTR(value ? "true" : "false"));
}

CFTypeID CFBooleanGetTypeID(void) {
  return kCFBooleanTypeID;
}

// A null reference reads as false.
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  return boolean && boolean->value;
}

// Numbers ---------------------------------------------------------------------

namespace cfprivate {

std::string ShortestDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace cfprivate

namespace {

// Folds the C types into the sized types, with long taken as 64 bits wide. A sized type or an
// unknown number comes back unchanged, so callers still need a default case.
CFNumberType Normalise(CFNumberType type) {
  switch (type) {
    case kCFNumberCharType: return kCFNumberSInt8Type;
    case kCFNumberShortType: return kCFNumberSInt16Type;
    case kCFNumberIntType: return kCFNumberSInt32Type;
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: return kCFNumberSInt64Type;
    case kCFNumberFloatType: return kCFNumberFloat32Type;
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: return kCFNumberFloat64Type;
    default: return type;
  }
}

// Copying the bytes lets the caller's pointer be unaligned, which a cast and dereference would
// not.
template <typename T>
T Load(const void *p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void Store(void *p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// Integer targets: the value clamped into T; exact when nothing was lost.
template <typename T>
bool ToInteger(const CFNumber *n, void *out) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  T result;
  bool exact;
  switch (n->kind) {
    case CFNumber::kSigned:
      // 300 asked for as SInt8 is stored as 127 and answers false; -128 fits and answers true.
      exact = n->i >= lo && n->i <= hi;
      result = static_cast<T>(std::clamp<SInt64>(n->i, lo, hi));
      break;
    case CFNumber::kUnsigned:
      exact = false;  // above SInt64's range, so above every target's
      result = hi;
      break;
    default: {
      double d = n->d;
      if (std::isnan(d)) {
        // NaN has no nearest integer, and casting it to one is undefined, so 0 stands in and the
        // answer is false.
        Store<T>(out, 0);
        return false;
      }
      // The fraction is dropped towards zero: 3.7 stores 3 and -3.7 stores -3, both inexact.
      double truncated = std::trunc(d);
      // hi + 1 is a power of two, so the bound is exact in a double.
      const double upper = static_cast<double>(hi) + 1.0;
      // The bounds are tested before the cast, because casting a double outside T's range is
      // undefined. For SInt64, hi already rounds up to 2^63 and adding 1.0 leaves it there, so a
      // double of 2^63 is clamped to hi.
      if (truncated >= upper) result = hi;
      else if (truncated < static_cast<double>(lo)) result = lo;
      else result = static_cast<T>(truncated);
      exact = truncated == d && truncated < upper && truncated >= static_cast<double>(lo);
      break;
    }
  }
  Store<T>(out, result);
  return exact;
}

// Stores the nearest double and answers whether it casts back to the same integer. 2^53 + 1
// becomes 9007199254740992 and answers false.
bool ToDouble(const CFNumber *n, double *out) {
  switch (n->kind) {
    case CFNumber::kSigned:
      *out = static_cast<double>(n->i);
      // 2^63 is not an SInt64, so compare in long double-free form.
      return *out < 9223372036854775808.0 && static_cast<SInt64>(*out) == n->i;
    case CFNumber::kUnsigned:
      *out = static_cast<double>(n->u);
      // The largest UInt64 rounds up to 2^64, which cannot be cast back, so the range test must
      // come first.
      return *out < 18446744073709551616.0 && static_cast<UInt64>(*out) == n->u;
    default:
      *out = n->d;
      return true;
  }
}

}  // namespace

CFTypeID CFNumberGetTypeID(void) {
  return kCFNumberTypeID;
}

// The pointer must lead to as many bytes as the type names. Integers are widened to SInt64 and a
// float to double, both without loss, while the type keeps the original width. An unknown type
// gives null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
  if (!valuePtr) return nullptr;
  switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return new CFNumber(static_cast<SInt64>(Load<SInt8>(valuePtr)), Normalise(theType));
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return new CFNumber(static_cast<SInt64>(Load<SInt16>(valuePtr)), Normalise(theType));
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return new CFNumber(static_cast<SInt64>(Load<SInt32>(valuePtr)), Normalise(theType));
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: return new CFNumber(Load<SInt64>(valuePtr), Normalise(theType));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return new CFNumber(static_cast<double>(Load<float>(valuePtr)), kCFNumberFloat32Type);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: return new CFNumber(Load<double>(valuePtr), kCFNumberFloat64Type);
    default: return nullptr;
  }
}

// Values that fit are stored as signed, so the unsigned kind made here means a value above
// SInt64's range. ToInteger and CompareNumbers rely on that when they look at the kind alone.
CFNumberRef CFNumberCreateWithUInt64(CFAllocatorRef, UInt64 value) {
  if (value <= static_cast<UInt64>(std::numeric_limits<SInt64>::max()))
    return new CFNumber(static_cast<SInt64>(value), kCFNumberSInt64Type);
  return new CFNumber(value);
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  return number ? number->type : 0;
}

// A null number has type 0 and so size 0.
CFIndex CFNumberGetByteSize(CFNumberRef number) {
  switch (CFNumberGetType(number)) {
    case kCFNumberSInt8Type: return 1;
    case kCFNumberSInt16Type: return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type: return 4;
    case kCFNumberSInt64Type:
    case kCFNumberFloat64Type: return 8;
    default: return 0;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  return number && number->kind == CFNumber::kReal;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
  if (!number || !valuePtr) return false;
  switch (Normalise(theType)) {
    case kCFNumberSInt8Type: return ToInteger<SInt8>(number, valuePtr);
    case kCFNumberSInt16Type: return ToInteger<SInt16>(number, valuePtr);
    case kCFNumberSInt32Type: return ToInteger<SInt32>(number, valuePtr);
    case kCFNumberSInt64Type: return ToInteger<SInt64>(number, valuePtr);
    case kCFNumberFloat32Type: {
      double d;
      bool exact = ToDouble(number, &d);
      float f = static_cast<float>(d);
      Store<float>(valuePtr, f);
      // NaN never equals itself, so it needs its own test to count as exact. 0.5 passes; 0.1 does
      // not, since its nearest float is another value.
      return exact && (static_cast<double>(f) == d || std::isnan(d));
    }
    case kCFNumberFloat64Type: {
      double d;
      bool exact = ToDouble(number, &d);
      Store<double>(valuePtr, d);
      return exact;
    }
    // For an unknown type nothing is stored, unlike an inexact conversion.
    default:
      return false;
  }
}

namespace {

// Orders two numbers by value exactly, without rounding an integer to double.
CFComparisonResult CompareNumbers(const CFNumber *a, const CFNumber *b) {
  auto sign = [](bool less, bool greater) {
    return less ? kCFCompareLessThan : greater ? kCFCompareGreaterThan : kCFCompareEqualTo;
  };
  if (a->kind != CFNumber::kReal && b->kind != CFNumber::kReal) {
    if (a->kind == b->kind) {
      return a->kind == CFNumber::kSigned ? sign(a->i < b->i, a->i > b->i) : sign(a->u < b->u, a->u > b->u);
    }
    // An unsigned number lies above the signed range, so the kinds alone decide.
    return a->kind == CFNumber::kUnsigned ? kCFCompareGreaterThan : kCFCompareLessThan;
  }
  if (a->kind == CFNumber::kReal && b->kind == CFNumber::kReal) {
    // NaN sorts below everything and equals itself.
    if (std::isnan(a->d) || std::isnan(b->d)) {
      if (std::isnan(a->d) && std::isnan(b->d)) return kCFCompareEqualTo;
      return std::isnan(a->d) ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    return sign(a->d < b->d, a->d > b->d);
  }
  // One integer, one real.
  bool flipped = a->kind != CFNumber::kReal;
  // The code below compares the real with the integer; when the integer came first the result is
  // negated at the end. This needs less-than and greater-than to be opposite numbers.
  const CFNumber *real = flipped ? b : a;
  const CFNumber *integer = flipped ? a : b;
  CFComparisonResult result;
  double d = real->d;
  // NaN sorts below integers too, as it does below the other reals.
  if (std::isnan(d)) {
    result = kCFCompareLessThan;
  } else if (integer->kind == CFNumber::kUnsigned) {
    result = d >= 18446744073709551616.0 ? kCFCompareGreaterThan
             : d < 9223372036854775808.0 ? kCFCompareLessThan
                                          : sign(static_cast<UInt64>(d) < integer->u, static_cast<UInt64>(d) > integer->u);
    if (result == kCFCompareEqualTo && d != std::trunc(d)) result = kCFCompareGreaterThan;
  } else if (d >= 9223372036854775808.0) {
    result = kCFCompareGreaterThan;
  } else if (d < -9223372036854775808.0) {
    result = kCFCompareLessThan;
  } else {
    // Floor, not truncation, keeps negative fractions in order. -2.5 floors to -3: against -2 it
    // is less, and against -3 the whole parts tie and the leftover fraction makes it greater. The
    // branches above have kept the value within SInt64, so the cast is defined.
    double t = std::floor(d);
    SInt64 whole = static_cast<SInt64>(t);
    result = sign(whole < integer->i, whole > integer->i);
    if (result == kCFCompareEqualTo && d != t) result = kCFCompareGreaterThan;
  }
  return flipped ? -result : result;
}

}  // namespace

// Null sorts below a number, and two nulls are equal.
CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void *) {
  if (!number || !otherNumber) return number ? kCFCompareGreaterThan : otherNumber ? kCFCompareLessThan : kCFCompareEqualTo;
  return CompareNumbers(number, otherNumber);
}

// The cast is unchecked, so the other object must be known to be a number. An SInt32 of 3 equals a
// double of 3.0, and NaN equals NaN.
bool CFNumber::Equal(const CFRuntimeBase *other) const {
  return CompareNumbers(this, static_cast<const CFNumber *>(other)) == kCFCompareEqualTo;
}

CFHashCode CFNumber::Hash() const {
  // Equal values hash alike whatever their kind: integral values hash as
  // integers.
  if (kind == kSigned) return static_cast<CFHashCode>(i) * 2654435761UL;
  if (kind == kUnsigned) return static_cast<CFHashCode>(u) * 2654435761UL;
  // 3.0 hashes as the integer 3, and -0.0 as 0. The range test guards the cast.
  if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    return static_cast<CFHashCode>(static_cast<SInt64>(d)) * 2654435761UL;
  // NaNs compare equal whatever their bits, so they share one hash.
  if (std::isnan(d)) return 0x7ff8;
  UInt64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Short fractions leave the low bits clear (0.5 has its lowest 53 at zero), so higher bits are
  // folded down.
  return static_cast<CFHashCode>(bits ^ (bits >> 29));
}

CFStringRef CFNumber::CopyDescription() const {
  switch (kind) {
    case kSigned: return MakeStringUTF8(std::to_string(i));
    case kUnsigned: return MakeStringUTF8(std::to_string(u));
    // A number made from a float prints the double it was widened to: 0.1f gives
    // "0.10000000149011612".
    default: return MakeStringUTF8(ShortestDouble(d));
  }
}
