/*
 * Compares, searches, splits and joins UTF-16 strings, mostly by way of folded copies of the text.
 * The comparing functions end in CFStringCompareWithOptionsAndLocale and the searching ones in
 * CFStringFindWithOptionsAndLocale; both pass their text through Fold and then work unit by unit.
 * Because folding keeps the number of units, a position found in a folded copy can be used
 * directly on the original. FindAll repeats the single search over a shrinking range and serves
 * both the array of results and the replacement. Splitting looks for its separator literally,
 * without folding.
 */
#include "CFPrivate.h"
#include "CFUnicode.h"

#include <cstdlib>

using namespace cfprivate;
using namespace cfunicode;

namespace {

// The text with the character-level options applied. Each character keeps its
// number of UTF-16 units, so positions in the result are positions in the
// original.
std::u16string Fold(const std::u16string &text, size_t start, size_t end, CFStringCompareFlags options) {
  const bool caseless = options & kCFCompareCaseInsensitive;
  const bool diacriticless = options & kCFCompareDiacriticInsensitive;
  const bool widthless = options & kCFCompareWidthInsensitive;
  if (!caseless && !diacriticless && !widthless) return text.substr(start, end - start);
  std::u16string out;
  out.reserve(end - start);
  for (size_t i = start; i < end;) {
    size_t count;
    char32_t c = CodePointAt(text, i, &count);
    // A surrogate pair cut by the end of the range is taken as its first unit alone; otherwise the
    // result would be one unit longer than the range.
    if (i + count > end) count = 1, c = text[i];
    char32_t mapped = c;
    if (widthless) mapped = NarrowWidth(mapped);
    if (diacriticless) mapped = StripDiacritic(mapped);
    if (caseless) mapped = ToLower(ToUpper(mapped));  // round trip folds final sigma and the like
    // A mapping that crosses 0x10000 would turn one unit into two, or two into one, and shift the
    // positions after it, so the character is then left as it was.
    if ((mapped >= 0x10000) != (c >= 0x10000)) mapped = c;
    AppendCodePoint(out, mapped);
    i += count;
  }
  return out;
}

// std::u16string::compare promises only the sign of its answer, so any negative or positive value
// is reduced to the three results.
CFComparisonResult Sign(long value) {
  return value < 0 ? kCFCompareLessThan : value > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

// Walks both texts together and compares runs of digits by value, other units by code. "file10"
// comes after "file9" because 10 has more digits than 9, while "a07" and "a7" are equal.
CFComparisonResult CompareNumerically(const std::u16string &a, const std::u16string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDecimalDigit(a[i]) && IsDecimalDigit(b[j])) {
      // Leading zeros are skipped first. A run of zeros only becomes empty, so "0" and "00" count
      // as the same number.
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && IsDecimalDigit(a[ae])) ++ae;
      while (be < b.size() && IsDecimalDigit(b[be])) ++be;
      // Without leading zeros the longer run is the larger number. Nothing is converted to an
      // integer, so a run of any length cannot overflow.
      if (ae - ai != be - bj) return Sign(static_cast<long>(ae - ai) - static_cast<long>(be - bj));
      // Both runs have the same length here, so the order of their units is also their numeric
      // order.
      int digits = a.compare(ai, ae - ai, b, bj, be - bj);
      if (digits) return Sign(digits);
      i = ae, j = be;
      continue;
    }
    if (a[i] != b[j]) return Sign(static_cast<long>(a[i]) - static_cast<long>(b[j]));
    ++i, ++j;
  }
  // One text is used up; the one with units left over is the greater, and two finished texts are
  // equal.
  return Sign(static_cast<long>(a.size() - i) - static_cast<long>(b.size() - j));
}

// Pairs with the malloc in CFStringCreateArrayWithFindResults.
void FreeRange(CFAllocatorRef, const void *value) {
  std::free(const_cast<void *>(value));
}

// Each record is its own allocation, so equality has to look at the contents and not at the
// pointers.
Boolean RangesEqual(const void *a, const void *b) {
  auto *x = static_cast<const CFRange *>(a);
  auto *y = static_cast<const CFRange *>(b);
  return x->location == y->location && x->length == y->length;
}

CFStringRef DescribeRange(const void *value) {
  auto *r = static_cast<const CFRange *>(value);
  return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("{%ld, %ld}"), r->location, r->length);
}

// There is no retain callback: the array takes over the allocated record as it is, and FreeRange
// releases it.
const CFArrayCallBacks kRangeArrayCallBacks = {0, nullptr, FreeRange, DescribeRange, RangesEqual};

}  // namespace

// The range applies to the first string only; the second is compared whole. The locale is ignored,
// and the numeric comparison runs on folded text, so it combines with the case, diacritic and
// width options.
CFComparisonResult CFStringCompareWithOptionsAndLocale(CFStringRef theString1, CFStringRef theString2,
                                                       CFRange rangeToCompare, CFStringCompareFlags compareOptions,
                                                       CFLocaleRef) {
  const std::u16string &a = Text(theString1);
  CFRange r = ClampRange(rangeToCompare, static_cast<CFIndex>(a.size()));
  std::u16string x = Fold(a, r.location, r.location + r.length, compareOptions);
  std::u16string y = Fold(Text(theString2), 0, Text(theString2).size(), compareOptions);
  if (compareOptions & kCFCompareNumerically) return CompareNumerically(x, y);
  return Sign(x.compare(y));
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
  return CFStringCompareWithOptionsAndLocale(theString1, theString2, rangeToCompare, compareOptions, nullptr);
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions) {
  return CFStringCompareWithOptions(theString1, theString2, CFRangeMake(0, CFStringGetLength(theString1)),
                                    compareOptions);
}

// Folds both texts once and then searches literally. On failure the caller's result is left
// untouched, and a NULL result is allowed when only the answer matters.
Boolean CFStringFindWithOptionsAndLocale(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                         CFStringCompareFlags searchOptions, CFLocaleRef, CFRange *result) {
  const std::u16string &text = Text(theString);
  CFRange r = ClampRange(rangeToSearch, static_cast<CFIndex>(text.size()));
  const std::u16string needle = Fold(Text(stringToFind), 0, Text(stringToFind).size(), searchOptions);
  // Keeps the subtraction for last from wrapping below zero. Refusing an empty needle also lets
  // FindAll finish, since an empty hit would never shrink its range.
  if (needle.empty() || static_cast<CFIndex>(needle.size()) > r.length) return false;
  const std::u16string hay = Fold(text, r.location, r.location + r.length, searchOptions);
  const size_t last = hay.size() - needle.size();
  const bool backwards = searchOptions & kCFCompareBackwards;
  const bool anchored = searchOptions & kCFCompareAnchored;
  size_t found = std::u16string::npos;
  if (anchored) {
    // An anchored search tests a single place: the start of the range or, backwards, the last
    // place that fits. For ".txt" in "notes.txt" that is 9 - 4 = 5.
    size_t at = backwards ? last : 0;
    if (hay.compare(at, needle.size(), needle) == 0) found = at;
  } else {
    found = backwards ? hay.rfind(needle) : hay.find(needle);
  }
  if (found == std::u16string::npos) return false;
  // found counts from the start of the range, so the range's location is added to get a position
  // in the whole string.
  if (result) *result = CFRangeMake(r.location + static_cast<CFIndex>(found), static_cast<CFIndex>(needle.size()));
  return true;
}

Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                CFStringCompareFlags searchOptions, CFRange *result) {
  return CFStringFindWithOptionsAndLocale(theString, stringToFind, rangeToSearch, searchOptions, nullptr, result);
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
  CFRange result = CFRangeMake(kCFNotFound, 0);
  if (!CFStringFindWithOptions(theString, stringToFind, CFRangeMake(0, CFStringGetLength(theString)), compareOptions,
                               &result))
    return CFRangeMake(kCFNotFound, 0);
  return result;
}

namespace {

// Every occurrence in the range, in the order of the search direction; an
// occurrence never overlaps the one found before it.
std::vector<CFRange> FindAll(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                             CFStringCompareFlags options) {
  std::vector<CFRange> found;
  CFRange r = ClampRange(rangeToSearch, CFStringGetLength(theString));
  const bool backwards = options & kCFCompareBackwards;
  CFRange hit;
  while (r.length > 0 && CFStringFindWithOptions(theString, stringToFind, r, options, &hit)) {
    found.push_back(hit);
    if (backwards) {
      // Searching backwards keeps the start and ends the range where the hit begins.
      r.length = hit.location - r.location;
    } else {
      // The length is computed while r.location still holds the old start. With r {0, 10} and a
      // hit {3, 2} it becomes 10 - 5 = 5, and the location then moves to 5.
      r.length = r.location + r.length - (hit.location + hit.length);
      r.location = hit.location + hit.length;
    }
    // Without this stop the next pass would anchor at the moved edge, and "a" would be found three
    // times in "aaab".
    if (options & kCFCompareAnchored) break;
  }
  return found;
}

}  // namespace

CFArrayRef CFStringCreateArrayWithFindResults(CFAllocatorRef, CFStringRef theString, CFStringRef stringToFind,
                                              CFRange rangeToSearch, CFStringCompareFlags compareOptions) {
  std::vector<CFRange> found = FindAll(theString, stringToFind, rangeToSearch, compareOptions);
  if (found.empty()) return nullptr;
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kRangeArrayCallBacks);
  for (const CFRange &range : found) {
    // One heap record per hit, because the array stores pointers and outlives the vector.
    auto *copy = static_cast<CFRange *>(std::malloc(sizeof(CFRange)));
    *copy = range;
    CFArrayAppendValue(array, copy);
  }
  array->isMutable = false;
  return array;
}

// All hits are collected before the text changes, so inserted text is not searched again:
// replacing "a" by "aa" in "aba" gives "aabaa" and answers 2.
CFIndex CFStringFindAndReplace(CFMutableStringRef theString, CFStringRef stringToFind, CFStringRef replacementString,
                               CFRange rangeToSearch, CFStringCompareFlags compareOptions) {
  if (!theString) return 0;
  std::vector<CFRange> found = FindAll(theString, stringToFind, rangeToSearch, compareOptions);
  // Replace from the end so that earlier positions stay valid.
  if (!(compareOptions & kCFCompareBackwards)) std::reverse(found.begin(), found.end());
  // A copy and not a reference, since the replacement may be the very string that is being edited.
  const std::u16string replacement = Text(replacementString);
  for (const CFRange &range : found) theString->text.replace(range.location, range.length, replacement);
  return static_cast<CFIndex>(found.size());
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
  return CFStringFindWithOptions(theString, prefix, CFRangeMake(0, CFStringGetLength(theString)), kCFCompareAnchored,
                                 nullptr);
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
  return CFStringFindWithOptions(theString, suffix, CFRangeMake(0, CFStringGetLength(theString)),
                                 kCFCompareAnchored | kCFCompareBackwards, nullptr);
}

// Gives one piece more than there are separators, empty ones included: "a,b," split at "," yields
// "a", "b" and "". Empty text yields one empty piece.
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef theString, CFStringRef separatorString) {
  if (!theString) return nullptr;
  const std::u16string &text = theString->text;
  const std::u16string &separator = Text(separatorString);
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  size_t start = 0;
  while (true) {
    // An empty separator counts as not found, so the whole text becomes the only piece; searching
    // for it would match at start forever.
    size_t at = separator.empty() ? std::u16string::npos : text.find(separator, start);
    CFStringRef piece = MakeString(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    CFArrayAppendValue(array, piece);
    // The array holds its own reference through kCFTypeArrayCallBacks, so the one from creating
    // the piece is given up.
    CFRelease(piece);
    if (at == std::u16string::npos) break;
    start = at + separator.size();
  }
  array->isMutable = false;
  return array;
}

CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef, CFArrayRef theArray, CFStringRef separatorString) {
  std::u16string out;
  CFIndex count = CFArrayGetCount(theArray);
  for (CFIndex i = 0; i < count; ++i) {
    // The separator goes before each element except the first, so none trails at the end; an empty
    // array gives an empty string.
    if (i) out += Text(separatorString);
    out += Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(theArray, i)));
  }
  return MakeString(std::move(out));
}
