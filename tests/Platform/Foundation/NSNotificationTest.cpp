#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

NSString *S(const char *text) { return NSString::stringWithUTF8String(text); }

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
