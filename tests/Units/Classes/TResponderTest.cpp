/*
 * Tests how responders observe, post and receive notifications, and how they run actions on a
 * target. Listeners append what they receive to a log owned by the fixture, so the order and
 * number of deliveries can be compared as one list of strings. Posts go through the static
 * PostNotification and reach the methods recorded with ObserveNotification; the Foundation bridge
 * and the distributed center are tried with the same listener class. A listener needs its log
 * pointer before its first delivery, because the handlers write through it unchecked.
 */
#include "TResponderUnit.h"

#include <Foundation/Foundation.h>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CFUtilities.h"
#include "TNSNotificationCenterUnit.h"
#include "WaitUntil.h"

namespace {

// A notification class that observers should get back as itself.
class TDockNotification : public TNotification {
  TOBJECT_CLASS(TDockNotification, TNotification)
  TDICTIONARY_CONSTRUCTORS(TDockNotification)
};
TOBJECT_IMPLEMENT(TDockNotification)
TOBJECT_REGISTER(TDockNotification);

// Has TOBJECT_IMPLEMENT but no TOBJECT_REGISTER, unlike TDockNotification, so its name cannot be
// turned back into a class on delivery and observers get a plain TNotification.
class TUnregisteredNotification : public TNotification {
  TOBJECT_CLASS(TUnregisteredNotification, TNotification)
  TDICTIONARY_CONSTRUCTORS(TUnregisteredNotification)
};
TOBJECT_IMPLEMENT(TUnregisteredNotification)

// Records what it receives.
class TListener : public TResponder {
  TOBJECT_CLASS(TListener, TResponder)
 public:
  std::vector<std::string> *log = nullptr;
  // Owned: Note retains the notification so that a test can read it after the post has returned,
  // and Deallocate releases the final one.
  TNotification *last = nullptr;
  std::string lastClass;

  void First(TNotification *n) { Note("first", n); }
  void Second(TNotification *n) { Note("second", n); }
  void Named(void *) { log->push_back("named"); }
  // Frees the responder it was given as its victim while the post is delivered.
  TListener *victim = nullptr;
  void FreeVictim(TNotification *n) {
    Note("freeing", n);
    // Drops the reference made by the test, which is why that test does not release its victim
    // itself. Clearing the pointer keeps a second delivery from releasing it twice.
    if (victim) victim->Release();
    victim = nullptr;
  }
  // Logs the name and the number stored under "n", as in "bridge:4", or "bridge:-" when the post
  // brought no such entry.
  void Bridged(TNSNotificationPrivate *n) {
    CFTypeRef value = n->GetObjectForKey(CFSTR("n"));
    log->push_back(CFUtilities::PCFStr(n->GetName()).str() + ":" +
                   (value ? std::to_string(CFUtilities::CFNumberGetValue(static_cast<CFNumberRef>(value))) : "-"));
  }
  void Pointer(void *) { log->push_back("pointer"); }
  void Deallocate() override {
    if (last) last->Release();
    inherited::Deallocate();
  }

 private:
  // Only the newest notification is kept: the previous one is released as the new one is retained,
  // while the log keeps a line for both.
  void Note(const char *what, TNotification *n) {
    log->push_back(std::string(what) + ":" + n->GetName().str());
    if (last) last->Release();
    last = static_cast<TNotification *>(n->Retain());
    lastClass = n->ClassName().str();
  }
};
TOBJECT_IMPLEMENT(TListener)

// Observes on the distributed center through its own GetNotificationCenter.
class TSystemListener : public TSystemResponder {
  TOBJECT_CLASS(TSystemListener, TSystemResponder)
 public:
  std::vector<std::string> *log = nullptr;
  // The prefix tells these deliveries apart from those of a TListener writing to the same log.
  void Got(TNotification *n) { log->push_back("system:" + n->GetName().str()); }
};
TOBJECT_IMPLEMENT(TSystemListener)

class TResponderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = TListener::Create();
    listener->log = &log;
  }
  void TearDown() override { listener->Release(); }

  // Declared first and so destroyed last: what a test autoreleases may live on until after
  // TearDown has released the listener.
  NSAutoreleasePool pool;
  std::vector<std::string> log;
  TListener *listener = nullptr;
};

TEST_F(TResponderTest, APostWithoutValuesCarriesOnlyItsName) {
  listener->ObserveNotification("Globals.dockModified", &TListener::First);
  TResponder::PostNotification(ShortString("Globals.dockModified"));
  // An ASSERT, because the next lines read through listener->last, which is still null if nothing
  // was delivered.
  ASSERT_EQ(log, std::vector<std::string>{"first:Globals.dockModified"});
  // The single entry is the name itself; a plain post adds no class key beside it.
  EXPECT_EQ(listener->last->Count(), 1);
  EXPECT_EQ(listener->lastClass, "TNotification");
}

TEST_F(TResponderTest, NotificationsArriveAsTheirRegisteredClass) {
  listener->ObserveNotification("n", &TListener::First);
  TDockNotification *posted = TDockNotification::Create();
  posted->SetIntegerValue("count", 3);
  TResponder::PostNotification("n", posted);
  EXPECT_EQ(listener->lastClass, "TDockNotification");
  // Read from the delivered notification and not from posted, to show that the values travel along
  // with the class.
  EXPECT_EQ(listener->last->GetIntegerValue("count"), 3);
  EXPECT_EQ(posted->GetStringValue("notification"), "n") << "the poster's dictionary keeps the name";
  posted->Release();

  TUnregisteredNotification *unregistered = TUnregisteredNotification::Create();
  TResponder::PostNotification("n", unregistered);
  EXPECT_EQ(listener->lastClass, "TNotification");
  // The delivered dictionary still holds the class key; only the lookup of the class it names has
  // failed.
  EXPECT_TRUE(listener->last->ContainsKey(TResponder::NotificationClassKey()));
  unregistered->Release();

  // A post may name any registered class; only notification classes are made.
  TTypeDictionary *forged = TTypeDictionary::Create();
  forged->SetValue(TResponder::NotificationClassKey(), CFSTR("TListener"));
  TResponder::PostNotification("n", forged);
  EXPECT_EQ(listener->lastClass, "TNotification");
  forged->Release();
}

TEST_F(TResponderTest, TheFirstRecordedMethodWinsAndRemovalIsPerName) {
  listener->ObserveNotification("a", &TListener::First);
  // A second observation of the same name is ignored: it neither replaces First nor runs beside
  // it, so one post of "a" logs "first:a" alone.
  listener->ObserveNotification("a", &TListener::Second);
  listener->ObserveNotification("b", &TListener::Second);
  TResponder::PostNotification(ShortString("a"));
  EXPECT_EQ(log, std::vector<std::string>{"first:a"});
  // Only "a" is given up. Of the two posts that follow, the first adds nothing and the second adds
  // "second:b", since "b" is still observed.
  listener->RemoveObserver(ShortString("a"));
  TResponder::PostNotification(ShortString("a"));
  TResponder::PostNotification(ShortString("b"));
  EXPECT_EQ(log, (std::vector<std::string>{"first:a", "second:b"}));
}

TEST_F(TResponderTest, AFreedResponderIsNeverCalled) {
  TListener *other = TListener::Create();
  other->log = &log;
  other->ObserveNotification("gone", &TListener::First);
  listener->ObserveNotification("gone", &TListener::Second);
  // Freed with its observation still in place, so deallocation has to withdraw it or the post
  // would call a dead object. The other listener on the same name proves that the post was
  // delivered at all.
  other->Release();
  TResponder::PostNotification(ShortString("gone"));
  EXPECT_EQ(log, std::vector<std::string>{"second:gone"});
}

TEST_F(TResponderTest, AResponderFreedDuringDeliveryIsNotCalledByThatPost) {
  TListener *victim = TListener::Create();
  victim->log = &log;
  listener->victim = victim;
  // Relies on delivery in the order of observation: listener runs first and frees victim while
  // victim's turn in the same post is still to come. Were the order reversed, the log would start
  // with "second:event".
  listener->ObserveNotification("event", &TListener::FreeVictim);
  victim->ObserveNotification("event", &TListener::Second);
  TResponder::PostNotification(ShortString("event"));
  EXPECT_EQ(log, std::vector<std::string>{"freeing:event"});
}

TEST_F(TResponderTest, ActionsRunTheNamedMethodThenTheMethod) {
  TListener *target = TListener::Create();
  target->log = &log;
  // Registered on the target and not on listener, because the action's name is looked up on the
  // object that receives it.
  target->RegisterMethod("named", &TListener::Named);
  listener->SetTarget(target);
  listener->SetAction("named");
  // The overloads of SetAction fill separate slots, one for a name and one for a method, so this
  // call does not replace "named" and InvokeAction runs both.
  listener->SetAction(TMethod(&TListener::Pointer));
  EXPECT_TRUE(listener->IsActionValid());
  listener->InvokeAction();
  EXPECT_EQ(log, (std::vector<std::string>{"named", "pointer"}));

  log.clear();
  // This action has no target, so neither its method nor its name runs. The single "pointer" in
  // the log comes from the next call, which has a target but no name.
  TResponder::InvokeAction(ResponderActionInfo{nullptr, TMethod(&TListener::Pointer), "named", nullptr});
  TResponder::InvokeAction(TResponder::DefineAction(TMethod(&TListener::Pointer), target));
  EXPECT_EQ(log, std::vector<std::string>{"pointer"});

  // An unretained target is a weak reference: gone with its object.
  target->Release();
  EXPECT_EQ(listener->GetTarget(), nullptr);
  testing::internal::CaptureStdout();
  // With the target gone the call does nothing but print a warning, which names the class of the
  // responder that was asked.
  listener->InvokeAction();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: There is no target specified for TListener\n");
}

TEST_F(TResponderTest, NotificationValues) {
  TListener *object = TListener::Create();
  // An object is stored as pointer data, which GetObjectValue turns back into the pointer. A Core
  // Foundation value is stored as it is, so GetTypeValue returns it and GetObjectValue gives null.
  TNotification *withObject = TNotification::Notification("x", object);
  EXPECT_EQ(withObject->GetObjectValue(), object);
  EXPECT_EQ(CFGetTypeID(withObject->GetTypeValue()), CFDataGetTypeID()) << "pointer data, not the object";
  EXPECT_EQ(withObject->GetName(), "x");
  TNotification *withValue = TNotification::Notification("y", CFSTR("text"));
  EXPECT_EQ(withValue->GetTypeValue(), CFSTR("text"));
  EXPECT_EQ(withValue->GetObjectValue(), nullptr);
  object->Release();
}

TEST_F(TResponderTest, TheFoundationEntryPointEndsTheProgramAsAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the test
  // program itself.
  EXPECT_EXIT(listener->ObserveNotification(NSNotificationCenter::defaultCenter(), CFSTR("x"), TMethod()),
              testing::ExitedWithCode(1), "");
}

TEST_F(TResponderTest, TheFoundationBridgeCallsTargetsWithTypedDictionaries) {
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  TNSNotificationCenter::observeNotificationNameTargetAction(center, CFSTR("bridge"), listener,
                                                             TMethod(&TListener::Bridged));
  center->postNotificationNameObjectUserInfo(
      NSSTR("bridge"), nullptr, NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithInt(4), NSSTR("n")));
  center->postNotificationNameObject(NSSTR("bridge"), nullptr);
  // The default center outlives this test, so the observer is taken off before TearDown releases
  // listener. The post that follows must add nothing: three posts, two log entries.
  TNSNotificationCenter::removeObserverNameTarget(center, CFSTR("bridge"), listener);
  center->postNotificationNameObject(NSSTR("bridge"), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"bridge:4", "bridge:-"}));
}

TEST_F(TResponderTest, SystemRespondersObserveAndLeaveTheDistributedCenter) {
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  // A system responder observing through its own center, and a control.
  TSystemListener *remote = TSystemListener::Create();
  remote->log = &log;
  remote->ObserveNotification("popoverDidShow", &TSystemListener::Got);
  // Given the distributed center explicitly, while remote reaches it through its own class.
  listener->ObserveNotification(CFNotificationCenterGetDistributedCenter(), "popoverDidShow", &TListener::Second);
  TObject *pointee = TObject::Create();
  TSystemResponder::PostNotification("popoverDidShow", TNotification::Notification("popoverDidShow", pointee));
  // Distributed posts arrive through the run loop, so the test waits for both observers. The
  // ASSERT ends it on a failed wait, before listener->last is read.
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(listener->last->GetObjectValue(), nullptr) << "pointers do not cross processes";
  EXPECT_FALSE(listener->last->ContainsKey("value"));

  // Freed: its distributed observation goes with it.
  remote->Release();
  log.clear();
  TSystemResponder::PostNotification("popoverDidShow");
  // The control's entry proves that the second post arrived; without it, silence from remote could
  // also mean that nothing was delivered.
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return !log.empty(); }));
  EXPECT_EQ(log, std::vector<std::string>{"second:popoverDidShow"});
  listener->RemoveObservedNotifications();
  pointee->Release();
}

}  // namespace
