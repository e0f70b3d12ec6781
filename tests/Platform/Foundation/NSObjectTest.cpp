/*
 * Checks that C++ subclasses of NSObject and bridged values obey the same ownership, equality and
 * type rules, whether reached through Foundation methods or CoreFoundation functions. A small
 * tracked class supplies value equality and reports its own destruction through a flag, which lets
 * the tests see exactly which release ends an object.
 */
#include <Foundation/Foundation.h>

#include <CoreFoundation/CFArray.h>

#include <gtest/gtest.h>

namespace {

// A Foundation class with its own equality, and a flag that tells when it dies.
class TrackedObject : public NSObject {
public:
  // The flag is borrowed and must outlive the object; null means nobody is watching.
  TrackedObject(int value, bool *died) : value_(value), died_(died) {}
  int value() const { return value_; }

protected:
  // Protected, so code outside the class cannot delete an object directly and has to go through
  // release.
  ~TrackedObject() override {
    if (died_) *died_ = true;
  }
  // The cast is unchecked: the other object must be a TrackedObject as well.
  bool Equal(const CFRuntimeBase *other) const override {
    return static_cast<const TrackedObject *>(other)->value_ == value_;
  }
  // Built from the same field as Equal, so equal objects hash alike.
  CFHashCode Hash() const override { return static_cast<CFHashCode>(value_); }

private:
  int value_;
  bool *died_;
};

class Derived : public TrackedObject {
public:
  using TrackedObject::TrackedObject;
};

// Both retain styles move one count: 1 after new, 3 after retain and CFRetain, 1 after CFRelease
// and release, and the last release destroys the object.
TEST(NSObject, LivesUntilTheLastOwnerReleasesIt) {
  bool died = false;
  NSObject *object = new TrackedObject(1, &died);
  EXPECT_EQ(object->retainCount(), 1u);
  object->retain();
  CFRetain(object);
  EXPECT_EQ(object->retainCount(), 3u);
  CFRelease(object);
  object->release();
  EXPECT_FALSE(died);
  object->release();
  EXPECT_TRUE(died);
}

TEST(NSObject, CoreFoundationCollectionsOwnAndCompareIt) {
  bool died = false;
  TrackedObject *object = new TrackedObject(7, &died);
  TrackedObject *twin = new TrackedObject(7, nullptr);
  NSMutableArray *array = NSMutableArray::array();
  array->addObject(object);
  // Gives up the creator's reference, leaving the array as the only owner; emptying the array
  // below therefore destroys the object.
  object->release();
  EXPECT_FALSE(died) << "the array holds it";
  EXPECT_TRUE(CFEqual(object, twin));
  EXPECT_EQ(CFHash(object), CFHash(twin));
  EXPECT_TRUE(array->containsObject(twin)) << "membership goes through the class's own equality";
  // The twin is equal but is another object, so a search by identity must miss it.
  EXPECT_EQ(array->indexOfObjectIdenticalTo(twin), NSUInteger(NSNotFound));
  array->removeAllObjects();
  EXPECT_TRUE(died);
  twin->release();
}

TEST(NSObject, IsKindOfClassCoversCppClassesAndBridgedValues) {
  // Held through a base pointer, so the match with Derived has to come from the object's real
  // type.
  TrackedObject *base = new Derived(1, nullptr);
  EXPECT_TRUE(base->isKindOfClass<TrackedObject>());
  EXPECT_TRUE(base->isKindOfClass<Derived>());
  EXPECT_TRUE(base->isKindOfClass<NSObject>());
  EXPECT_FALSE(base->isKindOfClass<NSString>());
  base->release();

  NSAutoreleasePool pool;
  NSObject *string = NSString::stringWithUTF8String("x");
  EXPECT_TRUE(string->isKindOfClass<NSString>());
  EXPECT_FALSE(string->isKindOfClass<NSArray>());
  EXPECT_FALSE(string->isKindOfClass<TrackedObject>());
  // A cast to a class that does not fit gives null.
  EXPECT_EQ(string->as<NSNumber>(), nullptr);
  NSObject *flag = NSNumber::numberWithBool(true);
  EXPECT_TRUE(flag->isKindOfClass<NSNumber>()) << "booleans are numbers, as in the original";
  EXPECT_TRUE(NSNull::null()->isKindOfClass<NSNull>());
}

TEST(NSObject, DescriptionAndEqualityGoThroughCoreFoundation) {
  NSAutoreleasePool pool;
  NSString *a = NSString::stringWithUTF8String("same");
  NSString *b = NSMutableString::stringWithUTF8String("same");
  EXPECT_NE(static_cast<NSObject *>(a), static_cast<NSObject *>(b));
  EXPECT_TRUE(a->isEqual(b));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(nullptr));
  EXPECT_STREQ(NSNumber::numberWithInt(42)->description()->UTF8String(), "42");
}

}  // namespace
