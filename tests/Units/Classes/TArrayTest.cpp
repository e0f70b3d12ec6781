/*
 * Exercises the array classes through small probe objects that carry an int, so order and equality
 * can be read back as plain numbers. The object array is held to exact retain counts, the
 * reference array to leaving its entries alone, and the type array to typed reads and writes of
 * platform values. Most tests build an array, change it and compare the whole result. Objects the
 * test owns sit in scoped holders, while autoreleased results wait for the drain that follows each
 * test body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassesTestSupport.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"

namespace {

// An element that knows its value; equal when the values are.
class TValueProbe : public TObject {
  TOBJECT_CLASS(TValueProbe, TObject)
 public:
  // The caller receives the probe with a retain count of 1 and must release it; the exact counts
  // expected in the tests start from that.
  static TValueProbe *Make(int value) {
    TValueProbe *probe = Create();
    probe->value = value;
    return probe;
  }
  // The cast is unchecked, so the source must be a TValueProbe. Without this override a copied
  // array would hold probes that all read 0.
  void CopyInstanceVariables(TObject *source) override {
    inherited::CopyInstanceVariables(source);
    value = static_cast<TValueProbe *>(source)->value;
  }
  // The dynamic_cast gives null for a null pointer or an object of another class, so both compare
  // unequal instead of being read as a probe.
  bool IsEqual(TObject *other) override {
    auto *probe = dynamic_cast<TValueProbe *>(other);
    return probe && probe->value == value;
  }
  int value = 0;
};
TOBJECT_IMPLEMENT(TValueProbe)

// Sorts by value through the array's own comparator hook.
class TSortedProbeArray : public TObjectArray {
  TOBJECT_CLASS(TSortedProbeArray, TObjectArray)
 public:
  // Compares rather than subtracts, so large values of opposite sign cannot overflow. For 3 and 1
  // it answers greater, which puts 1 first. Both casts are unchecked, so the array may hold probes
  // only.
  CFComparisonResult HandleSort(const void *first, const void *second) override {
    const int a = static_cast<const TValueProbe *>(first)->value;
    const int b = static_cast<const TValueProbe *>(second)->value;
    return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
  }
};
TOBJECT_IMPLEMENT(TSortedProbeArray)

// An object array of probes with the given values; the array owns them.
TObjectArray *ProbeArray(std::initializer_list<int> values) {
  TObjectArray *array = TObjectArray::Create();
  for (int value : values) {
    TValueProbe *probe = TValueProbe::Make(value);
    array->AppendValue(probe);
    // Appending took the count from 1 to 2; giving up Make's reference leaves 1, held by the array
    // alone. Tests that expect a count of 1 depend on this.
    probe->Release();
  }
  return array;
}

// Works only on arrays filled with TValueProbe objects, because the elements arrive as untyped
// pointers and are cast without a check.
std::vector<int> ValuesOf(TArray *array) {
  std::vector<int> values;
  for (void *element : *array) values.push_back(static_cast<TValueProbe *>(element)->value);
  return values;
}

class TArrayTest : public ::testing::Test {
 protected:
  // Runs after the test body, when its scoped owners are already gone, and gives up the
  // autoreleased objects so that none carry over into the next test.
  void TearDown() override { TObjectUnit::DrainAutoreleaseTable(); }
};

TEST_F(TArrayTest, EmptyArray) {
  TOwned<TObjectArray> array(TObjectArray::Create());
  EXPECT_EQ(array->Count(), 0);
  EXPECT_EQ(array->Limit(), -1);
  EXPECT_EQ(array->GetFirstValue(), nullptr);
  EXPECT_EQ(array->GetLastValue(), nullptr);
  EXPECT_EQ(array->GetValue(0), nullptr);
  EXPECT_FALSE(array->Enumerate());
  EXPECT_EQ(array->GetEnumerationIndex(), -1);
  int steps = 0;
  for ([[maybe_unused]] void *element : *array.get()) ++steps;
  EXPECT_EQ(steps, 0);
  // Removing from either end and reversing must do nothing when there is no element to work on.
  array->RemoveFirstValue();
  array->RemoveLastValue();
  array->Reverse();
  EXPECT_EQ(array->Count(), 0);
}

TEST_F(TArrayTest, ForInWalksInOrderAndForIndexFollows) {
  TOwned<TObjectArray> array(ProbeArray({10, 20, 30}));
  std::vector<int> values;
  std::vector<CFIndex> indexes;
  for (void *element : *array.get()) {
    values.push_back(static_cast<TValueProbe *>(element)->value);
    // ForIndex is static and is told of no array, so it has to be read inside the loop body, while
    // this walk's step is the current one.
    indexes.push_back(TArray::ForIndex());
  }
  EXPECT_EQ(values, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(indexes, (std::vector<CFIndex>{0, 1, 2}));

  TArrayEnumerator enumerator = array->GetEnumerator();
  ASSERT_TRUE(enumerator.MoveNext());
  // Resetting after one step puts the index back to -1, so the next MoveNext lands on 10 again and
  // not on 20.
  enumerator.Reset();
  EXPECT_EQ(TArray::ForIndex(), -1);
  ASSERT_TRUE(enumerator.MoveNext());
  EXPECT_EQ(static_cast<TValueProbe *>(enumerator.Current())->value, 10);
}

TEST_F(TArrayTest, BuiltInCursorContinuesWhereItWasLeft) {
  TOwned<TObjectArray> array(ProbeArray({1, 2, 3}));
  // One Enumerate goes with one GetNextValue. After two such pairs the cursor index is 1, and the
  // pass goes on from there until Enumerate returns false or the cursor is reset.
  ASSERT_TRUE(array->Enumerate());
  EXPECT_EQ(static_cast<TValueProbe *>(array->GetNextValue())->value, 1);
  // Left early, then called again: the second element.
  ASSERT_TRUE(array->Enumerate());
  EXPECT_EQ(static_cast<TValueProbe *>(array->GetNextValue())->value, 2);
  EXPECT_EQ(array->GetEnumerationIndex(), 1);
  void *value = nullptr;
  ASSERT_TRUE(array->Enumerate(value));
  EXPECT_EQ(static_cast<TValueProbe *>(value)->value, 3);
  // The call past the last element also clears the out parameter, so the 3 from the step before
  // does not linger in it.
  EXPECT_FALSE(array->Enumerate(value));
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(array->GetEnumerationIndex(), -1) << "a finished pass rests at 0";
  array->Enumerate();
  array->ResetEnumeration();
  EXPECT_EQ(array->GetEnumerationIndex(), -1);
}

TEST_F(TArrayTest, ObjectArrayOwnsItsElements) {
  TValueProbe *probe = TValueProbe::Make(1);
  probe->Retain();  // our own hold, to watch the count
  {
    // The inner block ends the array's life before the final count is read. The probe survives it
    // on the test's two references, Make's and the extra Retain.
    TOwned<TObjectArray> array(TObjectArray::Create());
    array->AppendValue(probe);
    EXPECT_EQ(probe->GetRetainCount(), 3);
    array->RemoveValue(probe);
    EXPECT_EQ(probe->GetRetainCount(), 2);
    // Duplicates are allowed and each slot holds its own reference: two appends take the count
    // from 2 to 4.
    array->AppendValue(probe);
    array->AppendValue(probe);
    EXPECT_EQ(probe->GetRetainCount(), 4);
    // Replacing an element with itself must balance, one reference gained and one dropped, so the
    // count stays at 4.
    array->ReplaceValue(0, probe);
    EXPECT_EQ(probe->GetRetainCount(), 4);
  }
  EXPECT_EQ(probe->GetRetainCount(), 2) << "releasing the array releases every element once";
  probe->Release();
  probe->Release();
}

TEST_F(TArrayTest, ReferenceArrayNeverTouchesWhatItHolds) {
  TValueProbe *probe = TValueProbe::Make(1);
  TOwned<TReferenceArray> array(TReferenceArray::Create());
  array->AppendValue(probe);
  array->AppendValue(probe);
  EXPECT_EQ(probe->GetRetainCount(), 1);
  // The target lies past the end; moving an entry must not change its retain count either.
  array->Reorder(0, 5);
  // Only one of the two identical entries goes, which leaves a count of 1.
  array->RemoveValue(probe);
  EXPECT_EQ(probe->GetRetainCount(), 1);
  EXPECT_EQ(array->Count(), 1);
  // The description prints pointers without reading behind them.
  array->AppendValue(reinterpret_cast<void *>(0x10));
  CFOwned<CFStringRef> description(CFCopyDescription(array->CFType()));
  EXPECT_NE(Utf8Of(description.get()).find("pointer 0x10"), std::string::npos) << Utf8Of(description.get());
  // The probe goes away while the array still lists it. That order works only because the array
  // does not release its entries when it is destroyed.
  probe->Release();
}

TEST_F(TArrayTest, TypeArrayComparesByValueButRemovesByIdentity) {
  TOwned<TTypeArray> array(TTypeArray::Create());
  CFOwned<CFStringRef> text(CreateString("text"));
  CFOwned<CFStringRef> sameText(CreateString("text"));
  // The test needs two distinct objects with equal text; were they one object, removal by identity
  // could not be told from removal by value.
  ASSERT_NE(text.get(), sameText.get());
  array->AppendValue(text);
  EXPECT_TRUE(array->ContainsValue(sameText));
  EXPECT_EQ(array->GetIndex(sameText), 0);
  EXPECT_EQ(array->CountValues(sameText), 1);
  // Equal text in another object matches nothing here, so the count stays at 1 until the stored
  // pointer itself is passed.
  array->RemoveValue(sameText);
  EXPECT_EQ(array->Count(), 1);
  array->RemoveValue(text.get());
  EXPECT_EQ(array->Count(), 0);
  EXPECT_FALSE(array->ContainsValue(nullptr));
  EXPECT_EQ(array->GetIndex(nullptr), -1);
}

TEST_F(TArrayTest, Reorder) {
  struct Case {
    CFIndex from, to;
    std::vector<int> result;
  };
  // The target index counts after the element has been taken out: moving 1 to 2 lifts the 2,
  // leaving 1 3 4, and puts it back at index 2 for 1 3 2 4. A target past the end means the end,
  // so 5 acts like 3. A negative target or a source outside the array changes nothing.
  const Case cases[] = {
      {0, 5, {2, 3, 4, 1}}, {0, -1, {1, 2, 3, 4}}, {3, 0, {4, 1, 2, 3}},
      {1, 2, {1, 3, 2, 4}}, {0, 3, {2, 3, 4, 1}},  {7, 0, {1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    TOwned<TObjectArray> array(ProbeArray({1, 2, 3, 4}));
    // Fetched before the move, since afterwards the index names another element. A source of 7 has
    // no element, hence the null check below.
    TObject *moved = array->GetObjectValue(c.from);
    array->Reorder(c.from, c.to);
    EXPECT_EQ(ValuesOf(array.get()), c.result);
    if (moved) {
      // The array is the sole owner, so any other count would mean the move leaked a reference or
      // dropped one.
      EXPECT_EQ(moved->GetRetainCount(), 1);
    }

    // The same table runs on platform numbers, so both kinds of array must agree on every edge
    // case.
    TOwned<TTypeArray> types(TTypeArray::Create());
    for (int value : {1, 2, 3, 4}) types->AppendIntegerValue(value);
    types->Reorder(c.from, c.to);
    std::vector<int> typed;
    for (CFIndex i = 0; i < types->Count(); ++i) typed.push_back(types->GetIntegerValue(i));
    EXPECT_EQ(typed, c.result);
  }
}

TEST_F(TArrayTest, CopiedObjectArrayOwnsCopies) {
  TOwned<TObjectArray> array(ProbeArray({1, 2}));
  TOwned<TObjectArray> copy(static_cast<TObjectArray *>(array->Copy()));
  ASSERT_EQ(copy->Count(), 2);
  for (CFIndex i = 0; i < 2; ++i) {
    // Different pointers with equal values show that the elements were copied too, and counts of 1
    // on both sides show that nothing is shared.
    EXPECT_NE(copy->GetValue(i), array->GetValue(i));
    EXPECT_EQ(static_cast<TValueProbe *>(copy->GetValue(i))->value, static_cast<TValueProbe *>(array->GetValue(i))->value);
    EXPECT_EQ(array->GetObjectValue(i)->GetRetainCount(), 1);
    EXPECT_EQ(copy->GetObjectValue(i)->GetRetainCount(), 1);
  }
  EXPECT_TRUE(copy->DidInitializeFromCopying());
}

TEST_F(TArrayTest, Changes) {
  TOwned<TObjectArray> array(ProbeArray({1, 2, 3}));
  TOwned<TValueProbe> zero(TValueProbe::Make(0));
  TOwned<TValueProbe> nine(TValueProbe::Make(9));
  array->PrependValue(zero.get());
  // InsertValue accepts value then index, as here, and index then value, as below. Prepending 0
  // gives 0 1 2 3, and 9 at index 2 then pushes the 2 and 3 back.
  array->InsertValue(nine.get(), 2);
  EXPECT_EQ(ValuesOf(array.get()), (std::vector<int>{0, 1, 9, 2, 3}));
  array->InsertValue(99, nine.get());  // outside the array: ignored
  // A null value is ignored as well, so the count stays at 5.
  array->AppendValue(nullptr);
  EXPECT_EQ(array->Count(), 5);
  array->RemoveValue(0);  // an index
  EXPECT_EQ(ValuesOf(array.get()), (std::vector<int>{1, 9, 2, 3}));
  // Swapping the ends of 1 9 2 3 gives 3 9 2 1, which reversed is 1 2 9 3.
  array->ExchangeValues(0, 3);
  array->Reverse();
  EXPECT_EQ(ValuesOf(array.get()), (std::vector<int>{1, 2, 9, 3}));
  EXPECT_EQ(array->GetIndex(nine.get()), 2);
  TOwned<TValueProbe> otherNine(TValueProbe::Make(9));
  EXPECT_TRUE(array->ContainsValue(otherNine.get())) << "equality is the elements' IsEqual";

  // Source and target are the same array, so the append has to stop after the original four
  // elements and not chase its own growing end.
  array->AppendArray(array.get());
  EXPECT_EQ(ValuesOf(array.get()), (std::vector<int>{1, 2, 9, 3, 1, 2, 9, 3}));
  TOwned<TObjectArray> some(TObjectArray::Create());
  some->AppendValue(array->GetValue(0));
  some->AppendValue(array->GetValue(2));
  // The list names the probes 1 and 9, each present twice by now. Only the first occurrence of
  // each is removed, so the later 1 and 9 remain.
  array->RemoveValuesInArray(some.get());
  EXPECT_EQ(ValuesOf(array.get()), (std::vector<int>{2, 3, 1, 2, 9, 3}));
  // Here the list being read is the one being emptied; no element may be skipped as it shrinks.
  array->RemoveValuesInArray(array.get());
  EXPECT_EQ(array->Count(), 0);
}

TEST_F(TArrayTest, Sorting) {
  TOwned<TSortedProbeArray> array(TSortedProbeArray::Create());
  for (int value : {3, 1, 2}) {
    TOwned<TValueProbe> probe(TValueProbe::Make(value));
    // The local owner releases its probe at the end of each pass, so from then on the array's
    // reference alone keeps it alive.
    array->AppendValue(probe.get());
  }
  array->Sort();
  EXPECT_EQ(ValuesOf(array.get()), (std::vector<int>{1, 2, 3}));

  TOwned<TTypeArray> strings(TTypeArray::Create());
  for (const char *text : {"b", "a", "B", "ab"}) strings->AppendStringValue(text);
  // The order is case-sensitive: capital B comes before every lowercase letter, and a comes before
  // ab because it is a prefix of it.
  strings->SortWithStrings();
  std::vector<std::string> sorted;
  for (CFIndex i = 0; i < strings->Count(); ++i) sorted.push_back(strings->GetStringValue(i).str());
  EXPECT_EQ(sorted, (std::vector<std::string>{"B", "a", "ab", "b"}));

  // ArrayByAddingValue keeps the array's own class.
  TOwned<TValueProbe> four(TValueProbe::Make(4));
  TArray *bigger = array->ArrayByAddingValue(four.get());
  EXPECT_TRUE(bigger->IsMember(TSortedProbeArray::StaticClass()));
  EXPECT_EQ(bigger->Count(), 4);
  EXPECT_EQ(array->Count(), 3);
}

TEST_F(TArrayTest, TypedValues) {
  TOwned<TTypeArray> array(TTypeArray::Create());
  array->AppendStringValue("a");
  array->AppendIntegerValue(7);
  array->AppendBooleanValue(false);
  array->AppendDataValue(4, "data");
  // The four inserts at 0 to 3 push the appended values up by four, so "a" moves to 4, 7 to 5,
  // false to 6 and the data to 7. The two long strings then land at 8 and 9.
  array->InsertStringValue(0, "first");
  array->InsertIntegerValue(1, -3);
  array->InsertBooleanValue(2, true);
  array->InsertDataValue(3, 2, "xy");
  const std::string long300(300, 'x');
  array->AppendValue(CFOwned<CFStringRef>(CreateString(long300)).get());
  // The accented letter takes two bytes in UTF-8, so these 254 characters fill 255 bytes: the
  // limit counts bytes, not characters.
  const std::string exact255 = std::string(253, 'y') + "é";  // 255 bytes
  array->AppendValue(CFOwned<CFStringRef>(CreateString(exact255)).get());

  EXPECT_EQ(array->GetStringValue(0), "first");
  EXPECT_EQ(array->GetIntegerValue(1), -3);
  EXPECT_TRUE(array->GetBooleanValue(2));
  EXPECT_FALSE(array->GetBooleanValue(6));
  EXPECT_EQ(array->GetStringValue(4), "a");
  EXPECT_EQ(array->GetIntegerValue(5), 7);
  EXPECT_EQ(array->GetStringValue(8), "") << "more than 255 bytes reads empty";
  EXPECT_EQ(array->GetStringValue(9).str(), exact255);

  // Absent and other kinds.
  EXPECT_EQ(array->GetIntegerValue(99), -1);
  EXPECT_EQ(array->GetIntegerValue(0), 0);
  EXPECT_EQ(array->GetStringValue(5), "");
  EXPECT_FALSE(array->GetBooleanValue(99));
  char buffer[4] = {};
  EXPECT_FALSE(array->GetDataValue(99, buffer, sizeof buffer));
  EXPECT_FALSE(array->GetDataValue(0, buffer, sizeof buffer));
  EXPECT_TRUE(array->GetDataValue(3, buffer, sizeof buffer));
  // The length is passed explicitly because the stored bytes carry no terminator; further down,
  // "data" fills all four bytes of the buffer.
  EXPECT_EQ(std::string(buffer, 2), "xy");
  // Data that does not fit is refused, while a buffer larger than the data is accepted, as with
  // the two bytes above.
  EXPECT_FALSE(array->GetDataValue(7, buffer, 3)) << "longer than the buffer";
  EXPECT_TRUE(array->GetDataValue(7, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "data");

  // The same readings at the cursor.
  ASSERT_TRUE(array->Enumerate());
  // Each Enumerate is followed by one typed read, so the four reads meet indexes 0 to 3: "first",
  // -3, true and "xy".
  EXPECT_EQ(array->GetNextStringValue(), "first");
  ASSERT_TRUE(array->Enumerate());
  EXPECT_EQ(array->GetNextIntegerValue(), -3);
  ASSERT_TRUE(array->Enumerate());
  EXPECT_TRUE(array->GetNextBooleanValue());
  ASSERT_TRUE(array->Enumerate());
  EXPECT_TRUE(array->GetNextDataValue(buffer, sizeof buffer));
  array->ResetEnumeration();
}

TEST_F(TArrayTest, TypeArrayArchivesPlainValues) {
  TOwned<TTypeArray> array(TTypeArray::Create());
  array->AppendStringValue("a");
  array->AppendIntegerValue(7);
  array->AppendBooleanValue(true);
  ArchiverScope archive(array->CopyArchive());
  CFArrayRef objects = archive->GetIndexedObjects();
  ASSERT_NE(objects, nullptr);
  ASSERT_EQ(CFArrayGetCount(objects), 3);
  EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(objects, 0)), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(objects, 1)), CFNumberGetTypeID());
  // Core Foundation has a single true object, so comparing pointers is enough to show that a
  // boolean, not a number, was archived.
  EXPECT_EQ(CFArrayGetValueAtIndex(objects, 2), kCFBooleanTrue);
  array->AppendStringValue("later");
  EXPECT_EQ(CFArrayGetCount(objects), 3) << "the archive holds a snapshot";

  // Decoding happens after "later" was appended, so a count of 3 also shows that the live array
  // did not reach the archive.
  TOwned<TTypeArray> decoded(TakeAs<TTypeArray>(TObjectUnit::AllocateFromArchive(archive.get())));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->Count(), 3);
  EXPECT_EQ(decoded->GetStringValue(0), "a");
  EXPECT_EQ(decoded->GetIntegerValue(1), 7);
  EXPECT_TRUE(decoded->GetBooleanValue(2));

  // A reference array archives nothing but its class.
  TOwned<TReferenceArray> references(TReferenceArray::Create());
  // Archiving this entry as an object would mean reading through a made-up address.
  references->AppendValue(reinterpret_cast<void *>(0x10));
  ArchiverScope referenceArchive(references->CopyArchive());
  EXPECT_EQ(referenceArchive->Count(), 1);
}

TEST_F(TArrayTest, ConstructorsAndClassFunctions) {
  CFOwned<CFStringRef> a(CreateString("a"));
  CFOwned<CFStringRef> b(CreateString("b"));
  TOwned<TTypeArray> listed(TTypeArray::Create({a.get(), b.get()}));
  EXPECT_EQ(listed->Count(), 2);
  TOwned<TTypeArray> copied(TTypeArray::Create(listed.get()));
  EXPECT_EQ(copied->GetStringValue(1), "b");
  copied->RemoveAllValues();
  EXPECT_EQ(listed->Count(), 2) << "a copy of the platform array, not the same one";
  TOwned<TTypeArray> fromPlatform(TTypeArray::Create(listed->CFType()));
  EXPECT_EQ(fromPlatform->Count(), 2);
  // The explicit CFIndex selects the capacity constructor. Capacity is not a count: the array
  // starts empty but already has its platform array.
  TOwned<TTypeArray> withCapacity(TTypeArray::Create(CFIndex{16}));
  EXPECT_EQ(withCapacity->Count(), 0);
  EXPECT_NE(withCapacity->CFType(), nullptr);

  // The result is autoreleased, so it goes into no scoped owner; a release here would be one too
  // many once the table is drained.
  TTypeArray *single = TTypeArray::ArrayWithValue(a.get());
  EXPECT_EQ(single->Count(), 1);
  EXPECT_TRUE(single->IsAutoreleasing());
  TTypeArray *both = TTypeArray::ArrayWithValues({a.get(), b.get()});
  EXPECT_EQ(both->Count(), 2);

  // The abstract class warns and holds nothing.
  std::string warning;
  {
    StdoutCapture capture;
    TOwned<TArray> abstract(TArray::Create());
    EXPECT_EQ(abstract->CFType(), nullptr);
    // There is no platform array behind this object, so the append is dropped without a failure.
    abstract->AppendValue(a.get());
    EXPECT_EQ(abstract->Count(), 0);
    EXPECT_FALSE(abstract->Enumerate());
    // The text is taken while the capture still exists and kept outside the block, where it can be
    // compared once the capture has ended.
    warning = capture.Text();
  }
  // The match is exact, so the warning must appear once, and the append and enumeration must print
  // nothing more.
  EXPECT_EQ(warning, "Warning: allocated an abstract TArray.\n");
}

}  // namespace
