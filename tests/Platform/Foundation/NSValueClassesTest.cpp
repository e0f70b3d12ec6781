/*
 * Pins down the behaviour of the Foundation value classes: arrays, dictionaries, numbers, data,
 * sets, property lists, dates and URLs. Each test builds objects with the class factories, changes
 * or converts them, and compares the results as text, counts or pointers. Some checks go through
 * cf() to show that the object is usable as its CoreFoundation counterpart. The tests that write
 * files work in scratch folders, and the date test replaces real time with the virtual clock.
 */
#include <Foundation/Foundation.h>

#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestFolder.h"
#include "TestStrings.h"

namespace {

class NSValueClassesTest : public ::testing::Test {
protected:
  // Holds the objects the factories return until the fixture is destroyed, which is why the tests
  // release nothing themselves.
  NSAutoreleasePool pool;
};

// A null string becomes "(nil)", so a missing value shows up as a failed comparison instead of a
// null dereference.
std::string ValueText(const NSString *s) { return s ? s->UTF8String() : "(nil)"; }

TEST_F(NSValueClassesTest, ArraysAreCFArraysThatOwnTheirElements) {
  NSMutableArray *array = NSMutableArray::array();
  array->addObject(S("b"));
  array->addObject(S("c"));
  array->insertObjectAtIndex(S("a"), 0);
  // Adding null leaves the array as it is: the count below stays 3.
  array->addObject(nullptr);
  ASSERT_EQ(CFArrayGetCount(array->cf()), 3);
  EXPECT_EQ(ValueText(array->componentsJoinedByString(S("+"))), "a+b+c");
  EXPECT_EQ(array->indexOfObject(S("c")), 2u);
  EXPECT_TRUE(array->containsObject(S("b")));
  array->removeObject(S("b"));
  EXPECT_EQ(ValueText(array->componentsJoinedByString(S(""))), "ac");
  EXPECT_EQ(ValueText(static_cast<NSString *>(array->lastObject())), "c");
  // Only "a" and "c" are left, so the third removal meets an empty array and must do nothing.
  array->removeLastObject();
  array->removeLastObject();
  array->removeLastObject();
  EXPECT_EQ(array->firstObject(), nullptr);

  NSArray *numbers = NSArray::arrayWithObjects({NSNumber::numberWithInt(3), NSNumber::numberWithInt(1),
                                                NSNumber::numberWithInt(2), NSNumber::numberWithInt(1)});
  NSArray *sorted = numbers->sortedArrayUsingComparator([](NSObject *a, NSObject *b) {
    return static_cast<NSNumber *>(a)->compare(static_cast<NSNumber *>(b));
  });
  EXPECT_EQ(ValueText(sorted->componentsJoinedByString(S(","))), "1,1,2,3");
  // Compares pointers, not values: in 3, 1, 2, 1 the first 1 stands at index 1 and must come out
  // ahead of the other.
  EXPECT_EQ(sorted->objectAtIndex(0), numbers->objectAtIndex(1)) << "stable: equal elements keep their order";
  // The range is a start and a length, so (1, 2) takes the elements at indexes 1 and 2.
  EXPECT_EQ(ValueText(numbers->subarrayWithRange(NSMakeRange(1, 2))->componentsJoinedByString(S(","))), "1,2");
  EXPECT_TRUE(numbers->isEqualToArray(numbers->copy()->autorelease()));
}

TEST_F(NSValueClassesTest, DictionariesCopyStringKeys) {
  NSMutableDictionary *dictionary = NSMutableDictionary::dictionary();
  NSMutableString *key = NSMutableString::stringWithUTF8String("key");
  dictionary->setObjectForKey(S("value"), key);
  // The dictionary took its own copy of the key, so this changes only the caller's string: "key"
  // still finds the value and "key-changed" finds nothing.
  key->appendString(S("-changed"));
  EXPECT_EQ(ValueText(static_cast<NSString *>(dictionary->objectForKey(S("key")))), "value");
  EXPECT_EQ(dictionary->objectForKey(key), nullptr);
  // Setting null for a key removes its entry.
  dictionary->setObjectForKey(nullptr, S("key"));
  EXPECT_EQ(dictionary->count(), 0u);

  // The list runs value first, then key. The fifth item has no key after it and is dropped, which
  // leaves two entries.
  NSDictionary *d = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInt(1), S("one"), NSNumber::numberWithInt(2), S("two"), S("dangling")});
  EXPECT_EQ(d->count(), 2u);
  EXPECT_EQ(static_cast<NSNumber *>(d->objectForKey(S("two")))->intValue(), 2);
  EXPECT_EQ(d->allKeys()->count(), 2u);
  EXPECT_EQ(ValueText(static_cast<NSString *>(d->allKeysForObject(NSNumber::numberWithInt(1))->firstObject())), "one");
  int seen = 0;
  // Setting stop during the first call ends the enumeration, so the second entry is never visited.
  d->enumerateKeysAndObjectsUsingBlock([&](NSObject *, NSObject *, bool *stop) {
    ++seen;
    *stop = true;
  });
  EXPECT_EQ(seen, 1);
}

TEST_F(NSValueClassesTest, NumbersConvertLikeTheOriginal) {
  NSNumber *n = NSNumber::numberWithDouble(-2.75);
  // Conversion cuts towards zero: -2.75 becomes -2, not -3.
  EXPECT_EQ(n->intValue(), -2);
  EXPECT_TRUE(n->boolValue());
  EXPECT_EQ(ValueText(n->stringValue()), "-2.75");
  EXPECT_EQ(ValueText(NSNumber::numberWithDouble(0.1)->stringValue()), "0.1");
  EXPECT_EQ(ValueText(NSNumber::numberWithInt(12)->stringValue()), "12");
  // This is 2 to the 63rd, one more than a signed 64-bit integer can hold, so it must not pass
  // through a signed type on the way.
  EXPECT_EQ(NSNumber::numberWithUnsignedLongLong(9223372036854777856ULL)->unsignedLongLongValue(),
            9223372036854777856ULL)
      << "above the signed range";
  // Booleans are the shared CoreFoundation constants, so the pointers themselves must match.
  EXPECT_EQ(NSNumber::numberWithBool(true)->cf(), reinterpret_cast<CFNumberRef>(kCFBooleanTrue));
  EXPECT_EQ(NSNumber::numberWithBool(false)->intValue(), 0);
  // The comparison must not convert to the receiver's integer type: 2.5 would become 2 and the two
  // would seem equal.
  EXPECT_EQ(NSNumber::numberWithInt(2)->compare(NSNumber::numberWithDouble(2.5)), NSOrderedAscending);
  EXPECT_TRUE(NSNumber::numberWithInt(2)->isEqualToNumber(NSNumber::numberWithDouble(2.0)));
}

TEST_F(NSValueClassesTest, DataHoldsBytesAndWritesAtomically) {
  // Data made by length alone is filled with zero bytes; the two are overwritten with "ab" further
  // down.
  NSMutableData *data = NSMutableData::dataWithLength(2);
  EXPECT_EQ(static_cast<const unsigned char *>(data->bytes())[1], 0);
  data->appendBytesLength("xyz", 3);
  data->replaceBytesInRangeWithBytes(NSMakeRange(0, 2), "ab");
  EXPECT_EQ(std::string(static_cast<const char *>(data->bytes()), data->length()), "abxyz");
  // The bytes carry no terminator, so the length 2 is given explicitly when the string is made.
  EXPECT_EQ(std::string(static_cast<const char *>(data->subdataWithRange(NSMakeRange(2, 2))->bytes()), 2), "xy");
  const std::string folder = testsupport::MakeScratchFolder("data");
  NSString *path = NSString::stringWithUTF8String((folder + "/blob").c_str());
  // The target already exists with longer contents, so the write has to replace it whole and leave
  // no tail of the old text.
  testsupport::WriteFile(folder + "/blob", "old contents");
  ASSERT_TRUE(data->writeToFileAtomically(path, true));
  EXPECT_EQ(testsupport::ReadFile(folder + "/blob"), "abxyz");
  EXPECT_TRUE(NSData::dataWithContentsOfFile(path)->isEqualToData(data));
  EXPECT_FALSE(data->writeToFileAtomically(S("/nonexistent-folder/blob"), true));
}

TEST_F(NSValueClassesTest, SetsHoldEachEqualMemberOnce) {
  NSSet *set = NSSet::setWithArray(NSArray::arrayWithObjects({S("a"), S("b"), S("a")}));
  EXPECT_EQ(set->count(), 2u);
  EXPECT_TRUE(set->containsObject(S("b")));
  EXPECT_EQ(set->member(S("c")), nullptr);
  // Built from the first set's members, so removing "a" here leaves only "b" to compare.
  NSMutableSet *mutableSet = NSMutableSet::setWithArray(set->allObjects());
  mutableSet->removeObject(S("a"));
  EXPECT_EQ(mutableSet->count(), 1u);
  EXPECT_TRUE(NSSet::setWithObjects({S("b")})->isEqualToSet(mutableSet));
}

TEST_F(NSValueClassesTest, PropertyListFilesRoundTrip) {
  const std::string folder = testsupport::MakeScratchFolder("plist");
  NSString *path = NSString::stringWithUTF8String((folder + "/list.plist").c_str());
  // Values come before their keys. The nested array, the fraction and the boolean must all come
  // back equal after the trip through the file.
  NSDictionary *d = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSArray::arrayWithObjects({S("a"), NSNumber::numberWithDouble(1.5)}), S("items"), NSNumber::numberWithBool(true),
       S("flag")});
  ASSERT_TRUE(d->writeToFileAtomically(path, true));
  NSDictionary *read = NSDictionary::dictionaryWithContentsOfFile(path);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->isEqualToDictionary(d));
  EXPECT_EQ(NSArray::arrayWithContentsOfFile(path), nullptr) << "holds a dictionary, not an array";
  // The document breaks off inside a key; reading it must give null, not a partly filled
  // dictionary.
  testsupport::WriteFile(folder + "/broken.plist", "<plist><dict><key>x");
  EXPECT_EQ(NSDictionary::dictionaryWithContentsOfFile(NSString::stringWithUTF8String((folder + "/broken.plist").c_str())),
            nullptr);
}

TEST_F(NSValueClassesTest, DatesReadTheOneClock) {
  // Time now moves only through CFClockAdvance, so exact differences can be expected: after a step
  // of 2 the start lies at -2, while the distance between the two dates stays 5.
  CFClockSetVirtual(true);
  NSDate *start = NSDate::date();
  NSDate *later = NSDate::dateWithTimeIntervalSinceNow(5);
  CFClockAdvance(2);
  EXPECT_DOUBLE_EQ(start->timeIntervalSinceNow(), -2);
  EXPECT_DOUBLE_EQ(later->timeIntervalSinceDate(start), 5);
  EXPECT_EQ(start->compare(later), NSOrderedAscending);
  // The result is one of the two objects compared, not a new date, so pointers are checked.
  EXPECT_EQ(start->laterDate(later), later);
  EXPECT_EQ(start->earlierDate(later), start);
  EXPECT_EQ(NSDate::distantFuture()->compare(later), NSOrderedDescending);
  // The argument is the number of seconds from the start of 1970 to the start of 2001, where the
  // reference date lies.
  EXPECT_DOUBLE_EQ(NSDate::dateWithTimeIntervalSince1970(978307200)->timeIntervalSinceReferenceDate(), 0);
  // This fixture has no TearDown to restore real time, so a fatal assertion added above would skip
  // this line and leave later tests on the virtual clock.
  CFClockSetVirtual(false);
}

TEST_F(NSValueClassesTest, URLsAreCFURLs) {
  // The space stays plain in path() and is escaped as %20 only in the absolute string.
  NSURL *url = NSURL::fileURLWithPath(S("/tmp/a b.txt"));
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(ValueText(url->path()), "/tmp/a b.txt");
  EXPECT_EQ(ValueText(url->absoluteString()), "file:///tmp/a%20b.txt");
  EXPECT_EQ(ValueText(url->pathExtension()), "txt");
  EXPECT_EQ(ValueText(url->URLByDeletingLastPathComponent()->path()), "/tmp");
  NSURL *web = NSURL::URLWithString(S("desktops://open?path=%2Ftmp"));
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(ValueText(web->scheme()), "desktops");
  EXPECT_FALSE(web->isFileURL());
  // Spaces are not allowed unescaped in a URL string, so parsing gives null.
  EXPECT_EQ(NSURL::URLWithString(S("not a url")), nullptr);

}

}  // namespace
