/*
 * Keeps an ordered list of pointers in a vector and handles their lifetime and comparison through
 * the callbacks stored with each array. Values enter through RetainValue and leave through
 * ReleaseValue, so a slot owns what its retain callback returned, while reads hand out the stored
 * pointer without retaining it. Functions that take a range first pass it to ClampRange with the
 * current count, and their loops then index without further checks. The functions that drop values
 * take them out of the vector before releasing them, so a release callback that reaches back sees
 * the array in its new state.
 */
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"

#include <cstdio>

using namespace cfprivate;

const CFArrayCallBacks kCFTypeArrayCallBacks = {
    0, RetainTypeCallBack, ReleaseTypeCallBack, CFCopyDescription, CFEqual};

CFArray::CFArray(const CFArrayCallBacks *cb, bool isMutable)
    : isMutable(isMutable), callBacks(InternCallBacks(cb, kCFTypeArrayCallBacks)) {}

CFArray::~CFArray() {
  for (const void *value : values) ReleaseValue(value);
}

// Identity is tested first, so a value matches itself without a call to the equal callback;
// without that callback, identity is the whole test.
bool CFArray::ValuesEqual(const void *a, const void *b) const {
  return a == b || (callBacks.equal && callBacks.equal(a, b));
}

// The callback's result is what must be stored, since a retain callback may answer a different
// pointer from the one it was given.
const void *CFArray::RetainValue(const void *value) const {
  return callBacks.retain ? callBacks.retain(nullptr, value) : value;
}

void CFArray::ReleaseValue(const void *value) const {
  if (callBacks.release) callBacks.release(nullptr, value);
}

// The cast is unchecked, so the caller must have matched the type IDs already. Only this array's
// equal callback is consulted, not the other's.
bool CFArray::Equal(const CFRuntimeBase *other) const {
  auto *that = static_cast<const CFArray *>(other);
  if (values.size() != that->values.size()) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (!ValuesEqual(values[i], that->values[i])) return false;
  return true;
}

// Equal arrays have equal counts, so the count is a valid hash, though arrays of the same length
// collide. Adding or removing a value changes it.
CFHashCode CFArray::Hash() const {
  return values.size();
}

CFStringRef CFArray::CopyDescription() const {
  std::string text = "(\n";
  for (size_t i = 0; i < values.size(); ++i) {
    text += "    " + DescribeValue(callBacks.copyDescription, values[i]);
    // The separator goes after each value but the last: values described as a and b give a comma
    // after a and a bare line feed after b.
    text += i + 1 < values.size() ? ",\n" : "\n";
  }
  text += ")";
  return MakeStringUTF8(text);
}

CFTypeID CFArrayGetTypeID(void) {
  return kCFArrayTypeID;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues, const CFArrayCallBacks *callBacks) {
  auto *array = new CFArray(callBacks, false);
  // A NULL values pointer gives an empty array whatever numValues says, and so does a count of
  // zero or less.
  for (CFIndex i = 0; values && i < numValues; ++i) array->values.push_back(array->RetainValue(values[i]));
  return array;
}

// Makes a new object even when the source is immutable, and retains the values again, so either
// array can be released first.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
  if (!theArray) return nullptr;
  auto *array = new CFArray(&theArray->callBacks, false);
  for (const void *value : theArray->values) array->values.push_back(array->RetainValue(value));
  return array;
}

// The capacity is ignored: it neither reserves room nor limits growth.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks *callBacks) {
  return new CFArray(callBacks, true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray) {
  // Unlike CFArrayCreateCopy, a NULL source gives an empty array that can be filled.
  if (!theArray) return new CFArray(&kCFTypeArrayCallBacks, true);
  auto *array = new CFArray(&theArray->callBacks, true);
  for (const void *value : theArray->values) array->values.push_back(array->RetainValue(value));
  return array;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  return theArray ? static_cast<CFIndex>(theArray->values.size()) : 0;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void *value) {
  if (!theArray) return 0;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  CFIndex count = 0;
  for (CFIndex i = r.location; i < r.location + r.length; ++i) count += theArray->ValuesEqual(theArray->values[i], value);
  return count;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void *value) {
  return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  // NULL also comes back for a stored NULL, so callers that hold such values must check the count
  // to tell the cases apart.
  if (!theArray || idx < 0 || idx >= CFArrayGetCount(theArray)) return nullptr;
  return theArray->values[idx];
}

// The buffer needs room for the clamped range. The pointers are borrowed and stay good only while
// something still retains the values.
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void **values) {
  if (!theArray || !values) return;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  std::copy(theArray->values.begin() + r.location, theArray->values.begin() + r.location + r.length, values);
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void *context) {
  if (!theArray || !applier) return;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  // A snapshot, so that an applier that edits the array cannot break the walk.
  std::vector<const void *> values(theArray->values.begin() + r.location,
                                   theArray->values.begin() + r.location + r.length);
  for (const void *value : values) applier(value, context);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
  if (!theArray) return kCFNotFound;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  for (CFIndex i = r.location; i < r.location + r.length; ++i)
    if (theArray->ValuesEqual(theArray->values[i], value)) return i;
  return kCFNotFound;
}

CFIndex CFArrayGetLastIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
  if (!theArray) return kCFNotFound;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  // Relies on CFIndex being signed: for an empty range at 0, i starts at -1 and the loop ends at
  // once.
  for (CFIndex i = r.location + r.length - 1; i >= r.location; --i)
    if (theArray->ValuesEqual(theArray->values[i], value)) return i;
  return kCFNotFound;
}

CFIndex CFArrayBSearchValues(CFArrayRef theArray, CFRange range, const void *value, CFComparatorFunction comparator,
                             void *context) {
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  if (!comparator) return r.location;
  CFIndex lo = r.location, hi = r.location + r.length;
  // The first index whose value is not less than the searched one.
  while (lo < hi) {
    // The array's value is the comparator's first argument. Searching 10, 20, 20, 30 for 20 probes
    // index 2 (hi = 2), index 1 (hi = 1), then index 0 (lo = 1), and answers 1, the first of the
    // two matches.
    CFIndex mid = lo + (hi - lo) / 2;
    if (comparator(theArray->values[mid], value, context) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value) {
  if (theArray) theArray->values.push_back(theArray->RetainValue(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
  // An index equal to the count is allowed and inserts at the end.
  if (!theArray || idx < 0 || idx > CFArrayGetCount(theArray)) return;
  theArray->values.insert(theArray->values.begin() + idx, theArray->RetainValue(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
  if (!theArray || idx < 0 || idx > CFArrayGetCount(theArray)) return;
  if (idx == CFArrayGetCount(theArray)) {
    CFArrayAppendValue(theArray, value);
    return;
  }
  // The new value is retained before the old one is released; if both are the same object and the
  // array holds its last reference, the reverse order would free it.
  const void *retained = theArray->RetainValue(value);
  const void *old = theArray->values[idx];
  theArray->values[idx] = retained;
  theArray->ReleaseValue(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
  if (!theArray || idx < 0 || idx >= CFArrayGetCount(theArray)) return;
  const void *old = theArray->values[idx];
  theArray->values.erase(theArray->values.begin() + idx);
  theArray->ReleaseValue(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
  if (!theArray) return;
  std::vector<const void *> old;
  // After the swap the array is already empty, so a release callback that edits it cannot disturb
  // the loop over old.
  old.swap(theArray->values);
  for (const void *value : old) theArray->ReleaseValue(value);
}

void CFArrayReplaceValues(CFMutableArrayRef theArray, CFRange range, const void **newValues, CFIndex newCount) {
  if (!theArray) return;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  std::vector<const void *> added;
  // New values are retained before anything is released, since they may be the very ones being
  // replaced. Replacing range {1, 2} of a, b, c, d with x gives a, x, d; a zero newCount only
  // removes, and a zero length only inserts.
  for (CFIndex i = 0; newValues && i < newCount; ++i) added.push_back(theArray->RetainValue(newValues[i]));
  std::vector<const void *> old(theArray->values.begin() + r.location, theArray->values.begin() + r.location + r.length);
  auto &values = theArray->values;
  values.erase(values.begin() + r.location, values.begin() + r.location + r.length);
  values.insert(values.begin() + r.location, added.begin(), added.end());
  for (const void *value : old) theArray->ReleaseValue(value);
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef theArray, CFIndex idx1, CFIndex idx2) {
  // A NULL array counts as 0, so the bounds test below rejects it too.
  CFIndex count = CFArrayGetCount(theArray);
  if (idx1 < 0 || idx2 < 0 || idx1 >= count || idx2 >= count) return;
  std::swap(theArray->values[idx1], theArray->values[idx2]);
}

void CFArraySortValues(CFMutableArrayRef theArray, CFRange range, CFComparatorFunction comparator, void *context) {
  if (!theArray || !comparator) return;
  CFRange r = ClampRange(range, CFArrayGetCount(theArray));
  // A merge sort of our own: stable, and safe with comparators that are not
  // consistent (the library sorts may run off the range with those).
  std::vector<const void *> values(theArray->values.begin() + r.location,
                                   theArray->values.begin() + r.location + r.length);
  std::vector<const void *> scratch(values.size());
  // Merges sorted runs of doubling width. Five values take passes of width 1, 2 and 4; in the
  // last, lo = 0, mid = 4 and hi = 5 merge four values with one. The min calls cut off runs that
  // would pass the end.
  for (size_t width = 1; width < values.size(); width *= 2) {
    for (size_t lo = 0; lo < values.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, values.size()), hi = std::min(lo + 2 * width, values.size());
      // The right-hand value is taken only when strictly less, so on a tie the left one goes
      // first, which keeps the sort stable.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = comparator(values[j], values[i], context) < 0 ? values[j++] : values[i++];
      while (i < mid) scratch[k++] = values[i++];
      while (j < hi) scratch[k++] = values[j++];
    }
    // Each pass leaves its result in values, ready for the next pass or the final copy. Pointers
    // only change places, so nothing is retained or released.
    values.swap(scratch);
  }
  std::copy(values.begin(), values.end(), theArray->values.begin() + r.location);
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
  if (!theArray || !otherArray) return;
  CFRange r = ClampRange(otherRange, CFArrayGetCount(otherArray));
  // The values are copied out first because both arrays may be the same one, and appending can
  // reallocate the storage being read.
  std::vector<const void *> values(otherArray->values.begin() + r.location,
                                   otherArray->values.begin() + r.location + r.length);
  for (const void *value : values) CFArrayAppendValue(theArray, value);
}
