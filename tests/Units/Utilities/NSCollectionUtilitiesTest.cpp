/*
 * Runs the array and dictionary helpers on short lists of strings and compares each resulting list
 * as one comma-joined text, which shows content and order together. The move, duplicate and
 * difference cases start from fresh arrays, while the small mutating helpers are run in sequence
 * on one array, so their order matters.
 */
#include "NSCollectionUtilities.h"

#include <gtest/gtest.h>
#include "TestStrings.h"

namespace {


// A null array gives "(nil)" and an empty one "", so the two can't be mistaken for each other.
std::string Joined(const NSArray *array) {
  return array ? std::string(array->componentsJoinedByString(S(","))->UTF8String()) : std::string("(nil)");
}

// Both objects must be strings, since the casts are unchecked.
NSInteger CaseInsensitive(NSObject *a, NSObject *b, void *) {
  return static_cast<NSString *>(a)->caseInsensitiveCompare(static_cast<NSString *>(b));
}

// The first of each group of duplicates stays, where it was.
TEST(NSMutableArrayUtilitiesTest, RemovingDuplicatesKeepsTheFirst) {
  const struct {
    std::initializer_list<const char *> in;
    std::string out;
  } cases[] = {
      {{"a", "B", "b", "c", "A"}, "a,B,c"},
      {{"x", "x", "x"}, "x"},
      {{"one", "two"}, "one,two"},
      {{}, ""},
  };
  for (const auto &c : cases) {
    NSMutableArray *array = NSMutableArray::array();
    for (const char *text : c.in) array->addObject(S(text));
    NSMutableArrayUtilities::removeDuplicateObjectsWithComparator(array, CaseInsensitive, nullptr);
    EXPECT_EQ(Joined(array), c.out);
  }
}

TEST(NSMutableArrayUtilitiesTest, MovingAndSmallListRoutines) {
  // The destination counts positions before the object is taken out: moving 0 to 3 puts "a" ahead
  // of "d", at final index 2. A destination equal to the count, 4, appends; one beyond it, 9,
  // leaves the array as it was.
  const struct {
    NSUInteger from, to;
    std::string out;
  } moves[] = {{0, 3, "b,c,a,d"}, {3, 0, "d,a,b,c"}, {1, 1, "a,b,c,d"}, {0, 4, "b,c,d,a"}, {2, 9, "a,b,c,d"}};
  for (const auto &m : moves) {
    NSMutableArray *array = NSMutableArray::arrayWithArray(NSArray::arrayWithObjects({S("a"), S("b"), S("c"), S("d")}));
    NSObject *moved = m.from < 4 ? array->objectAtIndex(m.from) : nullptr;
    // Read while the array holds the object, so an equal count afterwards means the move's retains
    // and releases balance.
    const NSUInteger count = moved ? moved->retainCount() : 0;
    NSMutableArrayUtilities::moveObjectAtIndex(array, m.from, m.to);
    EXPECT_EQ(Joined(array), m.out) << m.from << "->" << m.to;
    if (moved) {
      EXPECT_EQ(moved->retainCount(), count);
    }
  }

  NSMutableArray *array = NSMutableArray::array();
  NSMutableArrayUtilities::removeFirstObject(array);
  // Uniqueness here is case-sensitive: "B" joins "b", and only the second "b" is dropped. The sort
  // then sees b,B,a and must leave the equal pair in that order.
  NSMutableArrayUtilities::addUniqueObject(array, S("b"));
  NSMutableArrayUtilities::addUniqueObject(array, S("B"));
  NSMutableArrayUtilities::addUniqueObject(array, S("b"));
  NSMutableArrayUtilities::addType(array, S("a"));
  NSMutableArrayUtilities::sortUsingLocalizedCaseInsensitiveCompare(array);
  EXPECT_EQ(Joined(array), "a,b,B");
  NSMutableArrayUtilities::removeFirstObject(array);
  EXPECT_EQ(Joined(array), "b,B");
}

TEST(NSArrayUtilitiesTest, DifferencesCountsAndKeys) {
  NSArray *array = NSArray::arrayWithObjects({S("a"), S("b"), S("A")});
  // No differences gives null, not an empty array.
  EXPECT_EQ(NSArrayUtilities::arrayWithDifferencesFromArray(array, array), nullptr);
  EXPECT_EQ(Joined(NSArrayUtilities::arrayWithDifferencesFromArray(array, NSArray::arrayWithObject(S("b")))), "a,A");
  EXPECT_EQ(NSArrayUtilities::countOfObject(array, S("a"), CaseInsensitive, nullptr), 2u);
  NSDictionary *dictionary = NSDictionary::dictionaryWithObjectForKey(S("v"), S("k"));
  EXPECT_TRUE(NSDictionaryUtilities::containsKey(dictionary, S("k")));
  EXPECT_FALSE(NSDictionaryUtilities::containsKey(dictionary, S("v")));
}

}  // namespace
