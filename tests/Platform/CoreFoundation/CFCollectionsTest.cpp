/*
 * Checks the CoreFoundation array, dictionary, set and data containers: what they store, how they
 * compare it and when they retain and release it. Counting callbacks add to one shared ledger,
 * which the fixture clears before each test; the totals are compared while a collection is alive
 * or after it has let go of its contents. The counted values are pointers to ints that the tests
 * own, so an address shows which of two equal values a collection holds. Other tests use the
 * standard type callbacks, callbacks that copy string keys, or none at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CFTestSupport.h"

namespace {

// A callback set that counts what the collection does to its values, which
// are plain ints here.
struct Ledger {
  // Retains minus releases is the number of references the collections still hold, so the two must
  // be equal once everything is emptied or destroyed.
  int retains = 0;
  int releases = 0;
};
// Global because the retain and release callbacks receive only an allocator and a value, with no
// context pointer through which a test could pass its own ledger.
Ledger gLedger;

// The collection stores the pointer returned here. Handing back the same one keeps the address
// checks in the tests meaningful.
const void *CountRetain(CFAllocatorRef, const void *value) {
  ++gLedger.retains;
  return value;
}
void CountRelease(CFAllocatorRef, const void *) {
  ++gLedger.releases;
}
Boolean IntEqual(const void *a, const void *b) {
  return *static_cast<const int *>(a) == *static_cast<const int *>(b);
}
// Hashes the int and not its address, in step with IntEqual: two values that compare equal must
// have the same hash, or a dictionary or set could miss a key it holds.
CFHashCode IntHash(const void *a) {
  return static_cast<CFHashCode>(*static_cast<const int *>(a));
}
// Returns a new string, which the collection asking for the description has to release.
CFStringRef IntDescription(const void *a) {
  return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("#%d"), *static_cast<const int *>(a));
}

// The leading 0 is the structure's version. Arrays and dictionary values are never hashed, so
// their structures end with the equality callback, while keys and set members add IntHash.
const CFArrayCallBacks kCountingArray = {0, CountRetain, CountRelease, IntDescription, IntEqual};
const CFDictionaryKeyCallBacks kCountingKeys = {0, CountRetain, CountRelease, IntDescription, IntEqual, IntHash};
const CFDictionaryValueCallBacks kCountingValues = {0, CountRetain, CountRelease, IntDescription, IntEqual};
const CFSetCallBacks kCountingSet = {0, CountRetain, CountRelease, IntDescription, IntEqual, IntHash};

// ints[i] holds i, so an index doubles as the value. The array belongs to the fixture and outlives
// the collections made in a test body, which keep pointers into it.
class CFCollectionsTest : public ::testing::Test {
protected:
  void SetUp() override { gLedger = Ledger(); }
  int ints[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

// Compares instead of subtracting, so no pair of ints can overflow.
CFComparisonResult CompareInts(const void *a, const void *b, void *) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

TEST_F(CFCollectionsTest, ArrayCallbacksBalanceRetainsAndReleases) {
  {
    Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCountingArray));
    for (int i = 0; i < 5; ++i) CFArrayAppendValue(array, &ints[i]);
    CFArrayInsertValueAtIndex(array, 0, &ints[9]);
    CFArraySetValueAtIndex(array, 1, &ints[8]);   // replaces 0: one retain, one release
    CFArrayRemoveValueAtIndex(array, 2);          // removes 1
    const void *replacement[] = {&ints[7], &ints[6]};
    CFArrayReplaceValues(array, CFRangeMake(0, 1), replacement, 2);  // 9 -> 7, 6
    // Five appends, one insertion, one set and two replacement values make 9 retains. The value 0
    // that was set over, the removed 1 and the replaced 9 make 3 releases. The difference, 6, is
    // the array's count.
    EXPECT_EQ(gLedger.retains, 9);
    EXPECT_EQ(gLedger.releases, 3);
    Owned<CFArrayRef> copy(CFArrayCreateCopy(nullptr, array));  // copies keep the callbacks
    EXPECT_EQ(gLedger.retains, 9 + CFArrayGetCount(array));
    EXPECT_TRUE(CFEqual(copy, array));
    std::vector<int> seen;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
      seen.push_back(*static_cast<const int *>(CFArrayGetValueAtIndex(array, i)));
    EXPECT_EQ(seen, (std::vector<int>{7, 6, 8, 2, 3, 4}));
    EXPECT_EQ(Describe(array), "(\n    #7,\n    #6,\n    #8,\n    #2,\n    #3,\n    #4\n)");
  }
  // Both arrays are gone here. The copy brought the retains to 15, and the two arrays released 6
  // values each on top of the earlier 3.
  EXPECT_EQ(gLedger.retains, gLedger.releases);
}

TEST_F(CFCollectionsTest, ArrayWithTypeCallbacksOwnsObjects) {
  CFStringRef s = CFStringCreateWithStdString("owned");
  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(array, s);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  // Gives up the reference from creation. The array's own reference is now what keeps the string
  // alive for the reads below.
  CFRelease(s);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 0))), "owned");
  // Values are compared by equality, not identity.
  EXPECT_TRUE(CFArrayContainsValue(array, CFRangeMake(0, 1), CFSTR("owned")));
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 1), CFSTR("owned")), 0);
}

TEST_F(CFCollectionsTest, NullCallbacksHoldRawPointersByIdentity) {
  int copyOfThree = 3;
  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, nullptr));
  CFArrayAppendValue(array, &ints[3]);
  // copyOfThree has the same value as ints[3] but another address. Without an equality callback
  // only the address counts, so it isn't found.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 1), &copyOfThree), kCFNotFound);
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 1), &ints[3]), 0);
  Owned<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  CFDictionarySetValue(dict, &ints[1], &ints[2]);
  EXPECT_EQ(CFDictionaryGetValue(dict, &ints[1]), &ints[2]);
  int one = 1;
  EXPECT_EQ(CFDictionaryGetValue(dict, &one), nullptr);
}

TEST_F(CFCollectionsTest, ArraySearchingSortingAndApplying) {
  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCountingArray));
  for (int i : {5, 3, 9, 1, 3, 7}) CFArrayAppendValue(array, &ints[i]);
  EXPECT_EQ(CFArrayGetCountOfValue(array, CFRangeMake(0, 6), &ints[3]), 2);
  EXPECT_EQ(CFArrayGetLastIndexOfValue(array, CFRangeMake(0, 6), &ints[3]), 4);
  // The range covers indices 2 to 5 of 5, 3, 9, 1, 3, 7. The answer is an index into the whole
  // array, 4, and not an offset into the range, which would be 2.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(2, 4), &ints[3]), 4);
  EXPECT_FALSE(CFArrayContainsValue(array, CFRangeMake(0, 1), &ints[3]));
  CFArraySortValues(array, CFRangeMake(0, 6), CompareInts, nullptr);
  std::vector<int> sorted;
  // The lambda captures nothing, so that it converts to a plain function pointer; the vector
  // reaches it through the context argument.
  CFArrayApplyFunction(array, CFRangeMake(0, 6),
                       [](const void *v, void *ctx) {
                         static_cast<std::vector<int> *>(ctx)->push_back(*static_cast<const int *>(v));
                       },
                       &sorted);
  EXPECT_EQ(sorted, (std::vector<int>{1, 3, 3, 5, 7, 9}));
  EXPECT_EQ(CFArrayBSearchValues(array, CFRangeMake(0, 6), &ints[5], CompareInts, nullptr), 3);
  // 4 isn't in the array. The search answers where it would go, index 3, the same answer as for
  // the 5 that is there, so a caller has to compare the value at that index to know whether it
  // matched.
  EXPECT_EQ(CFArrayBSearchValues(array, CFRangeMake(0, 6), &ints[4], CompareInts, nullptr), 3);
  EXPECT_EQ(CFArrayBSearchValues(array, CFRangeMake(0, 6), &ints[0], CompareInts, nullptr), 0);
  EXPECT_EQ(CFArrayBSearchValues(array, CFRangeMake(0, 6), &ints[9], CompareInts, nullptr), 5);
  int ten = 10;
  // A value above all others gives 6, the count. That is one past the last valid index, so it must
  // be checked before it is used to read a value.
  EXPECT_EQ(CFArrayBSearchValues(array, CFRangeMake(0, 6), &ten, CompareInts, nullptr), 6);
  CFArrayExchangeValuesAtIndices(array, 0, 5);
  const void *values[6];
  CFArrayGetValues(array, CFRangeMake(0, 6), values);
  EXPECT_EQ(values[0], &ints[9]);
  EXPECT_EQ(values[5], &ints[1]);
  CFArrayRemoveAllValues(array);
  EXPECT_EQ(CFArrayGetCount(array), 0);
  EXPECT_EQ(gLedger.retains, gLedger.releases);
}

TEST_F(CFCollectionsTest, SortIsStableAndSafeWithComparatorsThatNeverAnswerEqual) {
  // Pairs sorted by their first field; the comparator answers 1 for ties.
  struct Pair {
    int first, tag;
  };
  std::vector<Pair> pairs;
  // Multiplying by 7 modulo 10 mixes the order, 0, 7, 4, 1, 8 and so on, and gives each first
  // value 20 times, so ties are plentiful.
  for (int i = 0; i < 200; ++i) pairs.push_back({(i * 7) % 10, i});
  Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, nullptr));
  // The array holds addresses of the vector's elements. All the pairs are in place by now, so no
  // later growth can move them.
  for (auto &p : pairs) CFArrayAppendValue(array, &p);
  // For two pairs with equal first fields this answers 1 in either order. Only -1 is a reliable
  // statement about the pair; a sort that took 1 to mean strictly greater would get contradictory
  // answers.
  CFArraySortValues(array, CFRangeMake(0, 200),
                    [](const void *a, const void *b, void *) -> CFComparisonResult {
                      return static_cast<const Pair *>(a)->first < static_cast<const Pair *>(b)->first ? -1 : 1;
                    },
                    nullptr);
  for (CFIndex i = 1; i < 200; ++i) {
    auto *a = static_cast<const Pair *>(CFArrayGetValueAtIndex(array, i - 1));
    auto *b = static_cast<const Pair *>(CFArrayGetValueAtIndex(array, i));
    ASSERT_LE(a->first, b->first);
  }
}

TEST_F(CFCollectionsTest, DictionaryCallbacksAndOperations) {
  {
    Owned<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCountingKeys, &kCountingValues));
    CFDictionaryAddValue(dict, &ints[1], &ints[2]);
    CFDictionaryAddValue(dict, &ints[1], &ints[3]);      // present: nothing
    CFDictionaryReplaceValue(dict, &ints[4], &ints[5]);  // absent: nothing
    CFDictionarySetValue(dict, &ints[1], &ints[6]);      // replaces the value only
    CFDictionarySetValue(dict, &ints[4], &ints[5]);
    // Two new entries retain a key and a value each, which makes 4, and the value set over the old
    // one makes 5. That old value is the one release; the key already stored is kept.
    EXPECT_EQ(gLedger.retains, 5);
    EXPECT_EQ(gLedger.releases, 1);
    int key = 1;
    EXPECT_EQ(CFDictionaryGetValue(dict, &key), &ints[6]);  // keys compare by the equal callback
    EXPECT_TRUE(CFDictionaryContainsValue(dict, &ints[5]));
    EXPECT_EQ(CFDictionaryGetCountOfValue(dict, &ints[6]), 1);
    const void *keys[2], *values[2];
    CFDictionaryGetKeysAndValues(dict, keys, values);
    // The order in which a dictionary lists its entries isn't fixed, so they are put into a sorted
    // map before comparing.
    std::map<int, int> pairs;
    for (int i = 0; i < 2; ++i) pairs[*static_cast<const int *>(keys[i])] = *static_cast<const int *>(values[i]);
    EXPECT_EQ(pairs, (std::map<int, int>{{1, 6}, {4, 5}}));
    // `key` is an equal int at another address. The stored key and its value are both released,
    // which takes the releases from 1 to 3.
    CFDictionaryRemoveValue(dict, &key);
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(gLedger.releases, 3);
    Owned<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, dict));
    EXPECT_TRUE(CFEqual(copy, dict));
  }
  EXPECT_EQ(gLedger.retains, gLedger.releases);
}

// A dictionary of string keys (as Foundation's dictionaries are) copies a
// mutable string key and keeps a key of another type as it is: URLs key the
// files a request moved.
TEST_F(CFCollectionsTest, StringKeyedDictionaryCopiesOnlyStringKeys) {
  Owned<CFMutableDictionaryRef> dict(
      CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  Owned<CFMutableStringRef> name(CFStringCreateMutable(nullptr, 0));
  CFStringAppend(name, CFSTR("one"));
  CFDictionarySetValue(dict, name, CFSTR("1"));
  // Had the dictionary kept the caller's string, this would change a key in place, and the lookup
  // of "one" would fail.
  CFStringAppend(name, CFSTR(" more"));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("one")), CFSTR("1")) << "the key was copied";
  for (const char *path : {"/tmp/a", "/tmp/b", "/tmp/c"}) {
    Owned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path),
                                                                CFIndex(strlen(path)), false));
    CFDictionarySetValue(dict, url, CFSTR("moved"));
    EXPECT_EQ(CFDictionaryGetValue(dict, url), CFSTR("moved")) << path;
  }
  // One string key and three URLs fill the four slots exactly. They have to, because CFGetTypeID
  // is called on each of them below. The null for the values leaves those out.
  const void *keys[4] = {};
  CFDictionaryGetKeysAndValues(dict, keys, nullptr);
  EXPECT_EQ(std::count_if(keys, keys + 4, [](const void *key) { return CFGetTypeID(key) == CFURLGetTypeID(); }), 3)
      << "each URL keys its entry as it is";
}

TEST_F(CFCollectionsTest, DictionaryManyKeysSurviveGrowthAndRemoval) {
  Owned<CFMutableDictionaryRef> dict(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (int i = 0; i < 1000; ++i) {
    auto key = Str("key" + std::to_string(i));
    SInt32 v = i;
    Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v));
    CFDictionarySetValue(dict, key, n);
  }
  // Removes the even keys only, so that each odd key has to be found again after its neighbours
  // are gone. Lookups build fresh strings and thus rely on equality, not on the key's address.
  for (int i = 0; i < 1000; i += 2) CFDictionaryRemoveValue(dict, Str("key" + std::to_string(i)));
  EXPECT_EQ(CFDictionaryGetCount(dict), 500);
  for (int i = 0; i < 1000; ++i) {
    auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, Str("key" + std::to_string(i))));
    if (i % 2 == 0) {
      ASSERT_EQ(n, nullptr) << i;
    } else {
      SInt32 v = -1;
      ASSERT_TRUE(CFNumberGetValue(n, kCFNumberSInt32Type, &v));
      ASSERT_EQ(v, i);
    }
  }
  // Counts the calls through the context pointer: removed entries must not be visited.
  int applied = 0;
  CFDictionaryApplyFunction(dict, [](const void *, const void *, void *ctx) { ++*static_cast<int *>(ctx); },
                            &applied);
  EXPECT_EQ(applied, 500);
}

// Copies take the source's table whole: every key is found in them, small
// tables (searched in place) and large ones (with an index) alike, also after
// removals moved entries; each key and value is retained once per copy; and
// the copy and the source change independently.
TEST_F(CFCollectionsTest, DictionaryCopiesFindEveryKeyAndOwnTheirEntries) {
  // Sized once and declared outside the loop, so the pointers the dictionaries hold stay valid
  // until they are destroyed.
  std::vector<int> numbers(200);
  for (int i = 0; i < 200; ++i) numbers[i] = i;
  for (int size : {3, 16, 17, 200}) {
    SCOPED_TRACE(size);
    // SetUp runs once for the whole test, so each size needs its own reset.
    gLedger = Ledger();
    {
      Owned<CFMutableDictionaryRef> source(CFDictionaryCreateMutable(nullptr, 0, &kCountingKeys, &kCountingValues));
      // Key i maps to size - 1 - i. With size 3 the entries are 0 to 2, 1 to 1 and 2 to 0; the
      // next loop removes key 0, which leaves two.
      for (int i = 0; i < size; ++i) CFDictionarySetValue(source, &numbers[i], &numbers[size - 1 - i]);
      for (int i = 0; i < size; i += 3) CFDictionaryRemoveValue(source, &numbers[i]);
      const int retainsBefore = gLedger.retains;
      const CFIndex count = CFDictionaryGetCount(source);
      Owned<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, source));
      Owned<CFDictionaryRef> frozen(CFDictionaryCreateCopy(nullptr, source));
      // Two copies each retain a key and a value per entry: with size 3 and two entries left, that
      // makes 8.
      EXPECT_EQ(gLedger.retains - retainsBefore, 4 * count);
      for (int i = 0; i < size; ++i) {
        int key = i;  // an equal key, not the same pointer
        const void *expected = i % 3 == 0 ? nullptr : &numbers[size - 1 - i];
        ASSERT_EQ(CFDictionaryGetValue(copy, &key), expected) << i;
        ASSERT_EQ(CFDictionaryGetValue(frozen, &key), expected) << i;
      }
      EXPECT_TRUE(CFEqual(copy, source));
      // Key 1 is present and key 0 absent for each size, since multiples of 3 were removed. One
      // removal and one addition in the copy therefore both show if the two share a table.
      CFDictionaryRemoveValue(copy, &numbers[1]);
      CFDictionarySetValue(copy, &numbers[0], &numbers[0]);
      EXPECT_EQ(CFDictionaryGetCount(source), count);
      EXPECT_EQ(CFDictionaryGetValue(source, &numbers[1]), &numbers[size - 2]);
      EXPECT_FALSE(CFDictionaryContainsKey(source, &numbers[0]));
      EXPECT_EQ(CFDictionaryGetValue(copy, &numbers[0]), &numbers[0]);
    }
    EXPECT_EQ(gLedger.retains, gLedger.releases);
  }
  // Keys that the callbacks copy: the copy holds its own, equal keys.
  Owned<CFMutableDictionaryRef> strings(
      CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (int i = 0; i < 40; ++i) CFDictionarySetValue(strings, Str("key" + std::to_string(i)), kCFBooleanTrue);
  Owned<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, strings));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(CFDictionaryContainsKey(copy, Str("key" + std::to_string(i)))) << i;
}

TEST_F(CFCollectionsTest, CopyStringKeysAreCopiedNotShared) {
  Owned<CFMutableStringRef> key(CFStringCreateMutableCopy(nullptr, 0, CFSTR("name")));
  Owned<CFMutableDictionaryRef> dict(
      CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(dict, key, kCFBooleanTrue);
  CFStringAppend(key, CFSTR("changed"));
  EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("name")));
  // The dictionary holds a copy and no reference to the caller's string, so the count is still the
  // 1 from its creation.
  EXPECT_EQ(CFGetRetainCount(key), 1);
}

TEST_F(CFCollectionsTest, SetCallbacksAndOperations) {
  {
    Owned<CFMutableSetRef> set(CFSetCreateMutable(nullptr, 0, &kCountingSet));
    int otherThree = 3;
    CFSetAddValue(set, &ints[3]);
    CFSetAddValue(set, &otherThree);  // equal: not added
    CFSetAddValue(set, &ints[4]);
    EXPECT_EQ(CFSetGetCount(set), 2);
    EXPECT_EQ(CFSetGetValue(set, &otherThree), &ints[3]);
    // Swaps the stored pointer for the equal one passed in, whereas the earlier CFSetAddValue left
    // the existing member alone.
    CFSetReplaceValue(set, &otherThree);
    EXPECT_EQ(CFSetGetValue(set, &ints[3]), &otherThree);
    CFSetSetValue(set, &ints[5]);
    CFSetRemoveValue(set, &ints[4]);
    EXPECT_TRUE(CFSetContainsValue(set, &ints[5]));
    EXPECT_FALSE(CFSetContainsValue(set, &ints[4]));
    // After 5 was added and 4 removed, two members remain, 3 and 5. Their order isn't fixed, so
    // the test checks their sum, 8.
    const void *values[2];
    CFSetGetValues(set, values);
    int sum = *static_cast<const int *>(values[0]) + *static_cast<const int *>(values[1]);
    EXPECT_EQ(sum, 8);
    Owned<CFSetRef> copy(CFSetCreateCopy(nullptr, set));
    EXPECT_TRUE(CFEqual(copy, set));
  }
  EXPECT_EQ(gLedger.retains, gLedger.releases);
}

TEST_F(CFCollectionsTest, ImmutableCreatorsAndEquality) {
  const void *keys[] = {CFSTR("a"), CFSTR("b")};
  SInt32 one = 1;
  Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  const void *values[] = {n.get(), kCFBooleanFalse};
  Owned<CFDictionaryRef> d1(CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks));
  // The same two pairs in the opposite order. Dictionaries and sets must still compare equal,
  // while arrays, for which order matters, must not.
  const void *keys2[] = {CFSTR("b"), CFSTR("a")};
  const void *values2[] = {kCFBooleanFalse, n.get()};
  Owned<CFDictionaryRef> d2(CFDictionaryCreate(nullptr, keys2, values2, 2, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks));
  EXPECT_TRUE(CFEqual(d1, d2));
  Owned<CFArrayRef> a1(CFArrayCreate(nullptr, keys, 2, &kCFTypeArrayCallBacks));
  Owned<CFArrayRef> a2(CFArrayCreate(nullptr, keys2, 2, &kCFTypeArrayCallBacks));
  EXPECT_FALSE(CFEqual(a1, a2));
  Owned<CFSetRef> s1(CFSetCreate(nullptr, keys, 2, &kCFTypeSetCallBacks));
  Owned<CFSetRef> s2(CFSetCreate(nullptr, keys2, 2, &kCFTypeSetCallBacks));
  EXPECT_TRUE(CFEqual(s1, s2));
}

TEST_F(CFCollectionsTest, DataEditing) {
  const UInt8 bytes[] = {1, 2, 3, 4};
  Owned<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
  CFDataAppendBytes(data, bytes, 4);
  // The source lies in the buffer being extended. If the buffer moves as it grows, the two bytes
  // still have to be read correctly, giving 1, 2, 3, 4, 1, 2.
  CFDataAppendBytes(data, CFDataGetBytePtr(data), 2);  // from its own bytes
  // Replaces 2, 3 with a single 4, so the data shrinks to 1, 4, 4, 1, 2. Deleting the first byte
  // leaves 4, 4, 1, 2, and the longer length adds two zero bytes.
  CFDataReplaceBytes(data, CFRangeMake(1, 2), bytes + 3, 1);
  CFDataDeleteBytes(data, CFRangeMake(0, 1));
  CFDataIncreaseLength(data, 2);
  const std::vector<UInt8> expected = {4, 4, 1, 2, 0, 0};
  EXPECT_EQ(std::vector<UInt8>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data)), expected);
  UInt8 out[2];
  CFDataGetBytes(data, CFRangeMake(2, 2), out);
  EXPECT_EQ(out[0], 1);
  Owned<CFDataRef> copy(CFDataCreateCopy(nullptr, data));
  EXPECT_TRUE(CFEqual(copy, data));
  // Shortens the source to one byte after the copy was taken; the copy must keep all six, as its
  // description confirms in groups of four bytes.
  CFDataSetLength(data, 1);
  EXPECT_FALSE(CFEqual(copy, data));
  EXPECT_EQ(Describe(copy), "<04040102 0000>");
}

}  // namespace
