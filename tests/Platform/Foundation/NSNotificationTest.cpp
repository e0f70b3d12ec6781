#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>
#include "TestStrings.h"

namespace {


class NSNotificationTest : public ::testing::Test {
protected:
  void TearDown() override { center->release(); }
  NSAutoreleasePool pool;
  NSNotificationCenter *center = new NSNotificationCenter();
  std::vector<std::string> calls;
};

struct Listener {
  std::vector<std::string> *calls;
  std::string name;
  void changed(NSNotification *n) { calls->push_back(name + ":" + n->name()->UTF8String()); }
};

TEST_F(NSNotificationTest, DeliversByNameAndObject) {
  Listener any{&calls, "any"}, named{&calls, "named"}, fromObject{&calls, "object"};
  NSString *sender = S("sender");
  center->addObserverSelectorNameObject(&any, &Listener::changed, nullptr, nullptr);
  center->addObserverSelectorNameObject(&named, &Listener::changed, S("A"), nullptr);
  center->addObserverSelectorNameObject(&fromObject, &Listener::changed, S("A"), sender);
  center->postNotificationNameObject(S("A"), sender);
  center->postNotificationNameObject(S("A"), S("sender"));  // equal, but another object
  center->postNotificationNameObject(S("B"), nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"any:A", "named:A", "object:A", "any:A", "named:A", "any:B"}));

  calls.clear();
  center->removeObserverNameObject(&any, S("B"), nullptr);
  center->postNotificationNameObject(S("B"), nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"any:B"}) << "an observation of every name names no name to remove";
  calls.clear();
  center->removeObserverNameObject(&fromObject, nullptr, sender);
  center->removeObserver(&named);
  center->postNotificationNameObject(S("A"), sender);
  EXPECT_EQ(calls, std::vector<std::string>{"any:A"});
}

TEST_F(NSNotificationTest, ObserversRemovedDuringDeliveryAreNotCalled) {
  Listener second{&calls, "second"};
  int firstCalls = 0;
  center->addObserverHandlerNameObject(&firstCalls, [&](NSNotification *) {
    ++firstCalls;
    center->removeObserver(&second);
    // Added during delivery: waits for the next post.
    center->addObserverHandlerNameObject(&calls, [&](NSNotification *) { calls.push_back("late"); }, S("N"), nullptr);
  }, S("N"), nullptr);
  center->addObserverSelectorNameObject(&second, &Listener::changed, S("N"), nullptr);
  center->postNotificationNameObject(S("N"), nullptr);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(calls, std::vector<std::string>{});
  center->removeObserver(&firstCalls);
  center->postNotificationNameObject(S("N"), nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"late"});
}

TEST_F(NSNotificationTest, BlockObserversAndUserInfo) {
  NSDictionary *info = NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithInt(5), S("count"));
  int seen = 0;
  NSObject *token = center->addObserverForNameObjectUsingBlock(S("C"), nullptr, [&](NSNotification *n) {
    seen = static_cast<NSNumber *>(n->userInfo()->objectForKey(S("count")))->intValue();
  });
  ASSERT_NE(token, nullptr);
  center->postNotificationNameObjectUserInfo(S("C"), nullptr, info);
  EXPECT_EQ(seen, 5);
  center->removeObserver(token);
  seen = 0;
  center->postNotificationNameObjectUserInfo(S("C"), nullptr, info);
  EXPECT_EQ(seen, 0);
}

// Observations of a name and of every name are delivered together in the
// order they were added, however many come and go in between (removals
// leave gaps that are closed up later; a name whose last observer left is
// forgotten and can be observed again).
TEST_F(NSNotificationTest, DeliveryFollowsTheOrderOfAddingThroughRemovalsAndReplacements) {
  std::vector<int> observers(400);
  auto add = [&](int i, const char *name) {
    center->addObserverHandlerNameObject(&observers[i], [this, i](NSNotification *) {
      calls.push_back(std::to_string(i));
    }, name ? S(name) : nullptr, nullptr);
  };
  auto post = [&](const char *name) {
    calls.clear();
    center->postNotificationNameObject(S(name), nullptr);
    return calls;
  };
  // Alternate names and the every-name observation: 0 A, 1 every, 2 B, 3 A, 4 every, ...
  for (int i = 0; i < 300; ++i) add(i, i % 3 == 1 ? nullptr : (i % 3 == 0 ? "A" : "B"));
  // Remove most of them, in an order unlike the order of adding, so that the
  // lists are closed up several times.
  for (int i = 299; i >= 12; --i)
    if (i % 5 != 0) center->removeObserver(&observers[i]);
  for (int i = 12; i < 300; i += 10) center->removeObserver(&observers[i]);
  std::vector<std::string> expectedA, expectedB, everyName;
  for (int i = 0; i < 300; ++i) {
    const bool alive = i < 12 || (i % 5 == 0 && i % 10 != 2);
    if (!alive) continue;
    if (i % 3 != 2) expectedA.push_back(std::to_string(i));
    if (i % 3 != 0) expectedB.push_back(std::to_string(i));
    if (i % 3 == 1) everyName.push_back(std::to_string(i));
  }
  EXPECT_EQ(post("A"), expectedA);
  EXPECT_EQ(post("B"), expectedB);

  // A replaced observation goes to the end; one added twice is called twice.
  center->replaceObserverHandlerNameObject(&observers[3], [this](NSNotification *) {
    calls.push_back("3'");
  }, S("A"), nullptr);
  add(300, "A");
  add(300, "A");
  std::vector<std::string> replaced = expectedA;
  std::erase(replaced, "3");
  replaced.insert(replaced.end(), {"3'", "300", "300"});
  EXPECT_EQ(post("A"), replaced);

  // Removing by name keeps the observer's other names.
  add(301, "A");
  add(301, "C");
  center->removeObserverNameObject(&observers[301], S("A"), nullptr);
  auto plus = [&](const char *last) {
    std::vector<std::string> out = everyName;
    out.push_back(last);
    return out;
  };
  EXPECT_EQ(post("C"), plus("301"));

  // Every observer of a name gone: the name reaches only every-name
  // observations, and a new observer of it is called again.
  for (int i = 0; i < 302; ++i) center->removeObserverNameObject(&observers[i], S("C"), nullptr);
  EXPECT_EQ(post("C"), everyName);
  add(302, "C");
  EXPECT_EQ(post("C"), plus("302"));
}

// Removals and additions made by a handler while a post is running: the
// removed ones are not called any more, even by this post, and the added
// ones wait for the next post, also when the lists are closed up meanwhile.
TEST_F(NSNotificationTest, HandlersThatRemoveManyObserversDuringDelivery) {
  std::vector<int> observers(100);
  for (int i = 0; i < 100; ++i)
    center->addObserverHandlerNameObject(&observers[i], [this, i, &observers](NSNotification *) {
      calls.push_back(std::to_string(i));
      if (i == 10) {
        for (int j = 0; j < 100; ++j)
          if (j != 10 && j != 99) center->removeObserver(&observers[j]);
        center->removeObserver(&observers[10]);  // itself, while running
        center->addObserverHandlerNameObject(&observers[0], [this](NSNotification *) { calls.push_back("new"); },
                                             S("N"), nullptr);
      }
    }, i % 2 ? S("N") : nullptr, nullptr);
  center->postNotificationNameObject(S("N"), nullptr);
  std::vector<std::string> first;
  for (int i = 0; i <= 10; ++i) first.push_back(std::to_string(i));
  first.push_back("99");
  EXPECT_EQ(calls, first);
  calls.clear();
  center->postNotificationNameObject(S("N"), nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"99", "new"}));
}

TEST(NSLog, WritesATimeStampedLineToStandardError) {
  NSAutoreleasePool pool;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  NSLog("%@ is %d%%", S("load"), 50);
  NSLog(S("plain %s"), "text");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] load is 50%\n)"
                        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] plain text\n)");
  EXPECT_TRUE(std::regex_match(err, line)) << err;
}

}  // namespace
