#include <gtest/gtest.h>
#include <unistd.h>

#include <Foundation/Foundation.h>
#include <Foundation/Testing/NSRunLoopTesting.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "NSObjectWrapper.h"
#include "TObjectUnit.h"

namespace {

TEST(NSObjectWrapperTest, HeldWrapperIsWeakAndStable) {
  TObject *object = TObject::Create();
  object->SetMaintainCocoaObject(true);
  NSObjectWrapper *first = object->GetCocoaObject();
  EXPECT_EQ(object->GetCocoaObject(), first);
  EXPECT_TRUE(first->isWeakReference());
  EXPECT_EQ(object->GetRetainCount(), 1);
  EXPECT_EQ(first->wrappedObject(), object);
  object->Release();  // releases the stored wrapper too
}

TEST(NSObjectWrapperTest, FreshWrappersRetainUntilTheyGo) {
  TObject *object = TObject::Create();
  NSObjectWrapper *a = object->GetCocoaObject();
  NSObjectWrapper *b = object->GetCocoaObject();
  EXPECT_NE(a, b);
  EXPECT_EQ(object->GetRetainCount(), 3);
  NSRunLoopEndTurnForTesting();  // the autoreleased wrappers go
  EXPECT_EQ(object->GetRetainCount(), 1);
  object->Release();
}

TEST(NSObjectWrapperTest, WeakWrapperReadsNilOnceTheObjectIsGone) {
  TObject *object = TObject::Create();
  NSObjectWrapper *weak = NSObjectWrapper::allocInitWithWeakReferencedObject(object);
  object->Release();
  EXPECT_EQ(weak->wrappedObject(), nullptr);
  weak->release();
}

TEST(NSObjectWrapperTest, CodedHandlesResolveOnlyForLiveObjectsOfThisProcess) {
  TObject *object = TObject::Create();
  NSObjectWrapper *wrapper = NSObjectWrapper::allocInitWithObject(object);
  const int64_t handle = wrapper->encodeHandle();
  EXPECT_EQ(wrapper->encodeHandle(), handle);
  NSObjectWrapper *decoded = NSObjectWrapper::wrapperWithCodedHandle(handle);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->wrappedObject(), object);
  // A handle of another process, or a made-up one, decodes to nil.
  EXPECT_EQ(NSObjectWrapper::wrapperWithCodedHandle(handle ^ (int64_t(1) << 40)), nullptr);
  EXPECT_EQ(NSObjectWrapper::wrapperWithCodedHandle(handle + 1000), nullptr);
  // A handle written by an earlier process that had this process's id, with
  // a serial that this run also handed out.
  const int64_t reusedProcessId = (int64_t(getpid()) << 32) | (handle & 0xFFFFFFFF);
  if (reusedProcessId != handle) {
    EXPECT_EQ(NSObjectWrapper::wrapperWithCodedHandle(reusedProcessId), nullptr);
  }
  NSRunLoopEndTurnForTesting();
  wrapper->release();
  object->Release();
  EXPECT_EQ(NSObjectWrapper::wrapperWithCodedHandle(handle), nullptr);
}

TEST(NSObjectWrapperTest, NotificationUserObject) {
  TObject *object = TObject::Create();
  NSDictionary *info = NSObjectWrapperNotification::pascalUserObjectForKey(object, "item");
  NSNotification *note = NSNotification::notificationWithNameObjectUserInfo(
      NSString::fromCF(CFSTR("test")), nullptr, info);
  EXPECT_EQ(NSObjectWrapperNotification::pascalObjectForKey(note, "item"), object);
  EXPECT_EQ(NSObjectWrapperNotification::pascalObjectForKey(note, "other"), nullptr);
  NSRunLoopEndTurnForTesting();
  EXPECT_EQ(object->GetRetainCount(), 1);
  object->Release();
}

// An object autoreleased in an event handler lives through a nested loop that
// the handler opens, and goes at the end of the outer turn.
TEST(AutoreleaseDrainTest, NotInsideANestedLoop) {
  TObject *object = TObject::Create();
  object->Retain();
  int countInNestedLoop = -1;
  QTimer::singleShot(0, [&] {
    object->Autorelease();
    QEventLoop nested;
    QTimer::singleShot(0, &nested, [&] {
      QTimer::singleShot(0, &nested, [&] {
        countInNestedLoop = object->GetRetainCount();
        nested.quit();
      });
    });
    nested.exec();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  });
  QCoreApplication::exec();
  EXPECT_EQ(countInNestedLoop, 2);
  EXPECT_EQ(object->GetRetainCount(), 1);
  object->Release();
}

}  // namespace
