/*
 * Checks that a C++ class derived from CFRuntimeBase works with the generic CF functions, from
 * type names and equality to the destruction that follows the last release. Tests that count
 * destructions share one global counter, so each of them sets it to zero before creating objects.
 * The others cover balanced reference counting from several threads, null arguments and the text
 * CFShow writes to standard error.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/CFRuntime.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CFTestSupport.h"

namespace {

// Atomic because a miscounted release could run the destructor on one of the worker threads.
std::atomic<int> gDestroyed{0};

// A class of another framework bridged into the runtime.
class Widget : public CFRuntimeBase {
public:
  explicit Widget(int id) : id(id) {}
  ~Widget() override { ++gDestroyed; }
  static CFTypeID TypeID() {
    // The function-local static registers the class once, on first use, even if several threads
    // arrive together.
    static const CFTypeID type = CFRuntimeRegisterClass("Widget");
    return type;
  }
  CFTypeID GetTypeID() const override { return TypeID(); }
  // The cast is unchecked: other has to be a Widget.
  bool Equal(const CFRuntimeBase *other) const override { return static_cast<const Widget *>(other)->id == id; }
  // Equal ids give equal hashes, which the dictionary lookup with b instead of a depends on.
  CFHashCode Hash() const override { return static_cast<CFHashCode>(id); }
  CFStringRef CopyDescription() const override { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Widget %d"), id); }
  int id;
};

TEST(CFRuntimeTest, RegisteredClassesWorkWithThePolymorphicFunctions) {
  gDestroyed = 0;
  auto *a = new Widget(7);
  auto *b = new Widget(7);
  EXPECT_GE(Widget::TypeID(), 32u);
  EXPECT_EQ(CFGetTypeID(a), Widget::TypeID());
  Owned<CFStringRef> name(CFCopyTypeIDDescription(Widget::TypeID()));
  EXPECT_EQ(Utf8(name), "Widget");
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), 7u);
  EXPECT_EQ(Describe(a), "Widget 7");
  {
    // A dictionary with the standard callbacks finds the object by equality.
    Owned<CFMutableDictionaryRef> dict(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dict, a, CFSTR("found"));
    EXPECT_EQ(CFDictionaryGetValue(dict, b), CFSTR("found"));
    // One reference comes from new and one from the dictionary's key callbacks; b only served for
    // the lookup.
    EXPECT_EQ(CFGetRetainCount(a), 2);
  }
  // The dictionary gave back its reference at the end of the scope, so this release is the last
  // one.
  CFRelease(a);
  EXPECT_EQ(gDestroyed, 1);
  CFRelease(b);
  EXPECT_EQ(gDestroyed, 2);
}

TEST(CFRuntimeTest, CountsAreAtomic) {
  gDestroyed = 0;
  auto *w = new Widget(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([w] {
      // Every retain has its release, so 80000 pairs must leave just the reference from new.
      for (int i = 0; i < 10000; ++i) {
        CFRetain(w);
        CFRelease(w);
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(CFGetRetainCount(w), 1);
  EXPECT_EQ(gDestroyed, 0);
  CFRelease(w);
  EXPECT_EQ(gDestroyed, 1);
}

TEST(CFRuntimeTest, BuiltInTypeNamesAndNull) {
  Owned<CFStringRef> name(CFCopyTypeIDDescription(CFStringGetTypeID()));
  EXPECT_EQ(Utf8(name), "CFString");
  EXPECT_EQ(CFGetTypeID(CFSTR("x")), CFStringGetTypeID());
  EXPECT_FALSE(CFEqual(nullptr, CFSTR("x")));
  EXPECT_TRUE(CFEqual(nullptr, nullptr));
  EXPECT_EQ(CFCopyDescription(nullptr), nullptr);
  void *block = CFAllocatorAllocate(kCFAllocatorDefault, 16, 0);
  ASSERT_NE(block, nullptr);
  CFAllocatorDeallocate(kCFAllocatorDefault, block);
}

TEST(CFRuntimeTest, ShowWritesTheDescriptionToStandardError) {
  testing::internal::CaptureStderr();
  CFShow(CFSTR("shown Σ"));
  SInt32 v = 3;
  Owned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v));
  CFShow(n);
  CFShow(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown Σ\n3\n(null)\n");
}

}  // namespace
