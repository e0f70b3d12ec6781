/*
 * Sends hand-built Carbon events to an event target and checks the status that comes back, the
 * handlers that ran and the notifications they posted. Small recording subclasses log what reaches
 * them, and the tests compare those logs with exact lists, so order and repetition count as much
 * as content. The hot-key tests work with the fixture's listener, created before each test and
 * released after it. The mouse test builds a target of its own, so its chain holds just the two
 * handlers it installs.
 */
#include <gtest/gtest.h>

#include <Carbon/CarbonEvents.h>
#include <Carbon/Testing/CarbonEventsTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <string>
#include <vector>

#include "StdoutCapture.h"
#include "TEventHandlerUnit.h"
#include "TResponderUnit.h"

namespace {

// Records the hot-key notifications it observes.
class THotKeyListener : public TResponder {
  TOBJECT_CLASS(THotKeyListener, TResponder)
 public:
  std::vector<int32_t> ids;
  void Pressed(TNotification *n) { ids.push_back(n->GetIntegerValue("id")); }
};
TOBJECT_IMPLEMENT(THotKeyListener)

class TRecordingHotKeyHandler : public THotKeyHandler {
  TOBJECT_CLASS(TRecordingHotKeyHandler, THotKeyHandler)
 public:
  std::vector<UInt32> pressed;
  // Leaves the status argument alone, which is why the first test still gets eventNotHandledErr
  // from the send although this method ran.
  void EventHotKeyPressed(EventHotKeyID id, OSStatus &) override { pressed.push_back(id.id); }
};
TOBJECT_IMPLEMENT(TRecordingHotKeyHandler)

// A mouse handler that logs and answers what it was told to.
class TLoggingMouseHandler : public TMouseHandler {
  TOBJECT_CLASS(TLoggingMouseHandler, TMouseHandler)
 public:
  // Points at a list the test owns. It must be set before the first event arrives, because both
  // overrides write through it.
  std::vector<std::string> *log = nullptr;
  std::string name;
  OSStatus answer = eventNotHandledErr;
  // Writes name, button, click count and the location cut to whole numbers, as in "second down 1 2
  // 12,34", then returns the prepared answer as the status.
  void EventMouseDown(UInt16 button, UInt32 clicks, CGPoint where, OSStatus &status) override {
    log->push_back(name + " down " + std::to_string(button) + " " + std::to_string(clicks) + " " +
                   std::to_string(int(where.x)) + "," + std::to_string(int(where.y)));
    status = answer;
  }
  void EventMouseWheelMoved(CGPoint, int32_t delta, UInt16 axis, OSStatus &status) override {
    log->push_back(name + " wheel " + std::to_string(delta) + " " + std::to_string(axis));
    // Runs the rest of the chain from inside this call, so the entry above has to be logged first
    // to appear ahead of those of the handlers further down.
    status = InheritEventHandler();
  }
};
TOBJECT_IMPLEMENT(TLoggingMouseHandler)

EventRef HotKeyEvent(OSType signature, UInt32 id) {
  // The caller owns the returned event and must end it with ReleaseEvent.
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kEventHotKeyPressed, 0, 0, &event);
  const EventHotKeyID hotKey = {signature, id};
  SetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, sizeof hotKey, &hotKey);
  return event;
}

class TEventHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = THotKeyListener::Create();
    listener->ObserveNotification("THotKeyHandler.hotKeyPressed", &THotKeyListener::Pressed);
  }
  void TearDown() override { listener->Release(); }

  // As a member it outlives TearDown, so objects autoreleased in a test are still there while the
  // listener is released.
  NSAutoreleasePool pool;
  THotKeyListener *listener = nullptr;
};

TEST_F(TEventHandlerTest, HotKeyEventsOfOurSignaturePostTheirId) {
  auto *handler = static_cast<TRecordingHotKeyHandler *>(THotKeyHandler::Create(TRecordingHotKeyHandler::StaticClass()));
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->GetTarget(), GetApplicationEventTarget());
  EventRef ours = HotKeyEvent(FOUR_CHAR_CODE("thtk"), 3);
  EventRef theirs = HotKeyEvent(FOUR_CHAR_CODE("othr"), 4);
  // The matching signature gets id 3 into both lists. The event sent next carries another
  // signature, and its id 4 must appear in neither.
  EXPECT_EQ(SendEventToEventTarget(ours, GetApplicationEventTarget()), eventNotHandledErr);
  SendEventToEventTarget(theirs, GetApplicationEventTarget());
  EXPECT_EQ(listener->ids, std::vector<int32_t>({3}));
  EXPECT_EQ(handler->pressed, std::vector<UInt32>({3}));

  // Released, the handler leaves the chain.
  handler->Release();
  SendEventToEventTarget(ours, GetApplicationEventTarget());
  // The listener has to give the proof here, since the handler's own list went away with the
  // handler.
  EXPECT_EQ(listener->ids.size(), 1u);
  ReleaseEvent(ours);
  ReleaseEvent(theirs);
}

TEST_F(TEventHandlerTest, HotKeyIdsOutsideTheTableAreRefused) {
  THotKeyHandler *handler = THotKeyHandler::Create(THotKeyHandler::StaticClass());
  StdoutCapture out;
  // Both ids fall outside the table, one above and one below. Each refusal prints one line with
  // the value of paramErr, -50.
  EXPECT_EQ(handler->RegisterHotKey(0x04, cmdKey, 33), paramErr);
  EXPECT_EQ(handler->RegisterHotKey(0x04, cmdKey, -1), paramErr);
  EXPECT_FALSE(handler->IsRegistered(33));
  // An id outside the table is ignored without a message: the captured text further down holds the
  // two registration lines and nothing else.
  handler->UnregisterHotKey(40);
  handler->UnregisterHotKey(5);  // never registered: nothing to clear
  EXPECT_FALSE(handler->IsRegistered(5));
  EXPECT_EQ(out.Text(), "THotKeyHandler.RegisterHotKey: -50\nTHotKeyHandler.RegisterHotKey: -50\n");
  handler->Release();
  // A class that does not descend from THotKeyHandler yields null instead of an object of the
  // wrong kind.
  EXPECT_EQ(THotKeyHandler::Create(TMouseHandler::StaticClass()), nullptr);
}

TEST_F(TEventHandlerTest, MouseHandlersConsumeOrPassOn) {
  std::vector<std::string> log;
  EventTargetRef target = CreateEventTarget();
  // The handler installed last is asked first, so "second" leads in the logs below.
  auto *first = TEventHandler::Create<TLoggingMouseHandler>(target);
  auto *second = TEventHandler::Create<TLoggingMouseHandler>(target);
  first->log = second->log = &log;
  first->name = "first";
  second->name = "second";

  EventRef down = nullptr;
  CreateEvent(nullptr, kEventClassMouse, kEventMouseDown, 0, 0, &down);
  const HIPoint where = {12, 34};
  const UInt16 button = 1;
  const UInt32 clicks = 2;
  SetEventParameter(down, kEventParamWindowMouseLocation, typeHIPoint, sizeof where, &where);
  SetEventParameter(down, kEventParamMouseButton, typeMouseButton, sizeof button, &button);
  SetEventParameter(down, kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);

  // Both handlers answer eventNotHandledErr, so the event travels through the whole chain and the
  // sender gets that same status.
  EXPECT_EQ(SendEventToEventTarget(down, target), eventNotHandledErr);
  EXPECT_EQ(log, std::vector<std::string>({"second down 1 2 12,34", "first down 1 2 12,34"}));
  log.clear();
  // Any answer other than eventNotHandledErr ends the walk: with noErr "first" is not asked, and
  // the -128 used below reaches the sender unchanged.
  second->answer = noErr;
  EXPECT_EQ(SendEventToEventTarget(down, target), noErr);
  EXPECT_EQ(log, std::vector<std::string>({"second down 1 2 12,34"}));
  log.clear();
  second->answer = -128;
  EXPECT_EQ(SendEventToEventTarget(down, target), -128);

  // A handler that inherits hands the event down the chain itself.
  EventRef wheel = nullptr;
  CreateEvent(nullptr, kEventClassMouse, kEventMouseWheelMoved, 0, 0, &wheel);
  const int32_t delta = -3;
  // No axis parameter is set, and the handlers then receive axis 0, as the log shows.
  SetEventParameter(wheel, kEventParamMouseWheelDelta, typeSInt32, sizeof delta, &delta);
  log.clear();
  EXPECT_EQ(SendEventToEventTarget(wheel, target), eventNotHandledErr);
  // "first" appears once. Although "second" returns eventNotHandledErr after inheriting, the event
  // is not passed down a second time.
  EXPECT_EQ(log, std::vector<std::string>({"second wheel -3 0", "first wheel -3 0"}));

  ReleaseEvent(down);
  ReleaseEvent(wheel);
  // The handlers go before the target they are installed on.
  first->Release();
  second->Release();
  DisposeEventTarget(target);
}

TEST_F(TEventHandlerTest, AHandlerThatFailedToInstallIgnoresAppendEvent) {
  StdoutCapture out;
  // A null target makes installation fail, yet an object is still returned and has to be released.
  // The one warning comes from here; AppendEvent adds no output.
  auto *handler = TEventHandler::Create<TKeyboardHandler>(nullptr);
  EXPECT_FALSE(handler->IsInstalled());
  handler->AppendEvent(kEventClassKeyboard, kEventRawKeyDown);
  handler->Release();
  EXPECT_EQ(out.Text(), "Warning: TEventHandler failed to install! -50\n");
}

}  // namespace
