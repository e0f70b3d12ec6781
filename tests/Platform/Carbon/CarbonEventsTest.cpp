/*
 * Tests the Carbon Event Manager: chains of handlers on an event target, typed event parameters,
 * and hot keys that arrive through an X server. The chain tests install one callback,
 * HandleTestEvent, several times with a different HandlerSpec as its data, so that each
 * installation answers in its own way while all of them write to one EventRecorder. The hot key
 * test fakes key presses over a second connection to a private Xvfb, lets the Qt event loop bring
 * them in, and collects the ids in a Received. Its steps build on each other: registrations and
 * collected ids carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <Carbon/CarbonEvents.h>
#include <Carbon/Testing/CarbonEventsTesting.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "XServer.h"

namespace {

constexpr OSType kTestClass = FOUR_CHAR_CODE("test");

// What each handler answers and the order in which they were called.
struct EventRecorder {
  // Names in the order of the calls. A handler that passes the event on is recorded before the
  // ones it asks.
  std::vector<int> calls;
};
// The data of one installed handler. The target gets only its address, so a spec must stay where
// it is for as long as events are sent to the target.
struct HandlerSpec {
  int name;
  OSStatus answer;      // returned unless callNext
  bool callNext = false;  // answers what the rest of the chain answers
  // Must be set before an event is sent, since the handler writes through it unchecked.
  EventRecorder *recorder = nullptr;
};

// Records its name first, so that the order of the calls shows even when the rest of the chain
// runs inside this call. With callNext the answer is that of the next handler: for {1, 7} and {2,
// 0, true}, handler 2 is recorded, then 1, and 7 travels back through 2 as the result.
OSStatus HandleTestEvent(EventHandlerCallRef call, EventRef event, void *data) {
  auto *spec = static_cast<HandlerSpec *>(data);
  spec->recorder->calls.push_back(spec->name);
  if (spec->callNext) return CallNextEventHandler(call, event);
  return spec->answer;
}

TEST(CarbonEventHandlers, ChainsRunFromTheLastInstalled) {
  // The rows expect the chain to go on only while the answer is eventNotHandledErr. With 1 and 3
  // not handling and 2 answering -128, handler 3 passes, 2 ends the chain with -128 and 1 is never
  // asked, hence {3, 2}. A target without handlers answers eventNotHandledErr itself.
  struct Case {
    std::vector<HandlerSpec> installed;  // in order of installation
    std::vector<int> calls;
    OSStatus result;
  } cases[] = {
      {{}, {}, eventNotHandledErr},
      {{{1, eventNotHandledErr}, {2, eventNotHandledErr}}, {2, 1}, eventNotHandledErr},
      {{{1, noErr}, {2, eventNotHandledErr}}, {2, 1}, noErr},
      {{{1, noErr}, {2, noErr}}, {2}, noErr},
      {{{1, eventNotHandledErr}, {2, -128}, {3, eventNotHandledErr}}, {3, 2}, -128},
      {{{1, 7}, {2, 0, true}}, {2, 1}, 7},
  };
  for (Case &c : cases) {
    EventRecorder recorder;
    EventTargetRef target = CreateEventTarget();
    const EventTypeSpec type = {kTestClass, 1};
    // By reference, because the address of the spec becomes the handler's data; a copy would be
    // gone by the time the event is sent.
    for (HandlerSpec &spec : c.installed) {
      spec.recorder = &recorder;
      ASSERT_EQ(InstallEventHandler(target, HandleTestEvent, 1, &type, &spec, nullptr), noErr);
    }
    EventRef event = nullptr;
    CreateEvent(nullptr, kTestClass, 1, 0, 0, &event);
    EXPECT_EQ(SendEventToEventTarget(event, target), c.result);
    EXPECT_EQ(recorder.calls, c.calls);
    ReleaseEvent(event);
    DisposeEventTarget(target);
  }
}

TEST(CarbonEventHandlers, TypesDecideWhichHandlersAreAsked) {
  EventRecorder recorder;
  HandlerSpec first{1, eventNotHandledErr, false, &recorder}, second{2, eventNotHandledErr, false, &recorder};
  EventTargetRef target = CreateEventTarget();
  EventHandlerRef handler = nullptr;
  // Installed with no event types at all, so it is not asked until some are added through the
  // handler reference.
  ASSERT_EQ(InstallEventHandler(target, HandleTestEvent, 0, nullptr, &first, &handler), noErr);
  const EventTypeSpec kinds[] = {{kTestClass, 1}, {kTestClass, 2}};
  InstallEventHandler(target, HandleTestEvent, 2, kinds, &second, nullptr);
  EventRef event = nullptr;
  CreateEvent(nullptr, kTestClass, 1, 0, 0, &event);
  SendEventToEventTarget(event, target);
  EXPECT_EQ(recorder.calls, std::vector<int>({2}));
  // Passes one entry of kinds, so the first handler now takes kind 1. Being the older one it is
  // asked last: the second event adds 2 and then 1 to the 2 already recorded.
  AddEventTypesToHandler(handler, 1, kinds);
  SendEventToEventTarget(event, target);
  EXPECT_EQ(recorder.calls, std::vector<int>({2, 2, 1}));
  RemoveEventHandler(handler);
  // The variable still holds the old reference after the removal; using it must give an error. The
  // next event then reaches the second handler alone.
  EXPECT_EQ(AddEventTypesToHandler(handler, 1, kinds), paramErr);
  SendEventToEventTarget(event, target);
  EXPECT_EQ(recorder.calls, std::vector<int>({2, 2, 1, 2}));
  ReleaseEvent(event);
  DisposeEventTarget(target);
}

TEST(CarbonEventHandlers, TypedParameters) {
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassMouse, kEventMouseDown, 0, 0, &event);
  const HIPoint where = {3.5, -2};
  SetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, sizeof where, &where);
  HIPoint read = {};
  EventParamType type = 0;
  ByteCount size = 0;
  EXPECT_EQ(GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, &type, sizeof read, &size, &read),
            noErr);
  EXPECT_EQ(read.x, 3.5);
  EXPECT_EQ(type, EventParamType(typeHIPoint));
  EXPECT_EQ(size, sizeof where);
  UInt32 count = 0;
  // A parameter that was never set and one that cannot be turned into the type asked for give
  // different errors.
  EXPECT_EQ(GetEventParameter(event, kEventParamClickCount, typeUInt32, nullptr, 4, nullptr, &count),
            eventParameterNotFoundErr);
  EXPECT_EQ(GetEventParameter(event, kEventParamWindowMouseLocation, typeUInt32, nullptr, 4, nullptr, &count),
            errAECoercionFail);
  // Never more than the buffer holds.
  double x = 0;
  // typeWildCard takes the value as it is stored. A double has room for the first coordinate only,
  // so the point is cut off after x, and the call still answers noErr.
  EXPECT_EQ(GetEventParameter(event, kEventParamWindowMouseLocation, typeWildCard, nullptr, sizeof x, &size, &x),
            noErr);
  EXPECT_EQ(x, 3.5);
  ReleaseEvent(event);
}

// ---- Hot keys ----

TEST(CarbonHotKeys, NoDisplayAnswersAnError) {
  // Relies on no X server running as display 249.
  CarbonEventsSetX11Display(":249");
  // Starts out non-null, so that the null below shows that the failed call cleared it.
  EventHotKeyRef ref = reinterpret_cast<EventHotKeyRef>(1);
  EXPECT_EQ(RegisterEventHotKey(0x04, cmdKey, {FOUR_CHAR_CODE("thtk"), 1}, GetApplicationEventTarget(), 0, &ref),
            eventInternalErr);
  EXPECT_EQ(ref, nullptr);
  EXPECT_NE(UnregisterEventHotKey(nullptr), noErr);
  CarbonEventsSetX11Display(nullptr);
}

// The key code that gives the keysym in the server's keyboard mapping.
xcb_keycode_t KeycodeOf(xcb_connection_t *c, xcb_keysym_t keysym) {
  const xcb_setup_t *setup = xcb_get_setup(c);
  auto *mapping = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
  // 0 means not found; X key codes start at 8, so it cannot be mistaken for a key.
  xcb_keycode_t found = 0;
  const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
  // The table holds keysyms_per_keycode entries for each code, beginning with min_keycode: with 8
  // as the lowest code and 7 entries each, code 10 starts at index 14. Only the first entry, the
  // one without modifiers, is compared, so 'h' is found where 'H' would not be.
  for (int code = setup->min_keycode; code <= setup->max_keycode && !found; ++code)
    if (syms[(code - setup->min_keycode) * mapping->keysyms_per_keycode] == keysym) found = xcb_keycode_t(code);
  free(mapping);
  return found;
}

struct Received {
  std::vector<EventHotKeyID> ids;
};

OSStatus HotKeyPressed(EventHandlerCallRef, EventRef event, void *data) {
  // Zeroed, so that an event without the parameter records an id that matches none of the
  // registered ones.
  EventHotKeyID id{};
  GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
  static_cast<Received *>(data)->ids.push_back(id);
  return noErr;
}

TEST(CarbonHotKeys, SyntheticKeyPressUnderXvfbReachesTheTarget) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  CarbonEventsSetX11Display(server.Display().c_str());

  EventTargetRef target = CreateEventTarget();
  Received received;
  const EventTypeSpec pressed = {kEventClassKeyboard, kEventHotKeyPressed};
  InstallEventHandler(target, HotKeyPressed, 1, &pressed, &received, nullptr);
  EventHotKeyRef ref = nullptr;
  // Command-H: Control and h on X11.
  ASSERT_EQ(RegisterEventHotKey(0x04, cmdKey, {FOUR_CHAR_CODE("thtk"), 3}, target, 0, &ref), noErr);
  EventHotKeyRef again = nullptr;
  // The id differs, but the key and modifier are already taken, and that is what counts.
  EXPECT_EQ(RegisterEventHotKey(0x04, cmdKey, {FOUR_CHAR_CODE("thtk"), 4}, target, 0, &again),
            eventHotKeyExistsErr);
  EXPECT_EQ(RegisterEventHotKey(0xEE, cmdKey, {FOUR_CHAR_CODE("thtk"), 5}, target, 0, &again),
            eventHotKeyInvalidErr);

  xcb_connection_t *keyboard = xcb_connect(server.Display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(keyboard));
  const xcb_keycode_t control = KeycodeOf(keyboard, 0xffe3), h = KeycodeOf(keyboard, 'h');
  // 0 on a keyboard without Num Lock; the step that needs it is then left out.
  const xcb_keycode_t numLock = KeycodeOf(keyboard, 0xff7f);
  ASSERT_TRUE(control && h);
  // The server delays each sequence's first press a little, so that no press
  // shares its time stamp with the release before it (which is how
  // auto-repeat shows itself).
  auto press = [&](xcb_keycode_t code, bool down, uint32_t delay = 0) {
    // Only queues the request: nothing is pressed before the xcb_flush that ends each sequence.
    xcb_test_fake_input(keyboard, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, delay, XCB_NONE, 0, 0, 0);
  };
  // Gives up after five seconds without a word, so each caller checks the number of ids itself.
  auto waitFor = [&](size_t count) {
    QElapsedTimer clock;
    clock.start();
    while (received.ids.size() < count && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  };

  press(control, true, 5), press(h, true), press(h, false), press(control, false);
  xcb_flush(keyboard);
  waitFor(1);
  ASSERT_EQ(received.ids.size(), 1u);
  EXPECT_EQ(received.ids[0].signature, FOUR_CHAR_CODE("thtk"));
  EXPECT_EQ(received.ids[0].id, 3u);

  // A key held down fires once.
  press(control, true, 5), press(h, true), press(h, true), press(h, true), press(h, false), press(control, false);
  // One id from before, one for the key held through three presses and one for this fresh press
  // make three.
  press(control, true, 5), press(h, true), press(h, false), press(control, false);
  xcb_flush(keyboard);
  waitFor(3);
  EXPECT_EQ(received.ids.size(), 3u);
  // Back to one id, the count from which the Num Lock step waits for its second.
  received.ids.resize(1);

  // With Num Lock on, the same key still arrives.
  if (numLock) {
    press(numLock, true, 5), press(numLock, false);
    press(control, true), press(h, true), press(h, false), press(control, false);
    // Num Lock toggles with each press, so this turns it off again for the steps that follow.
    press(numLock, true), press(numLock, false);
    xcb_flush(keyboard);
    waitFor(2);
    EXPECT_EQ(received.ids.size(), 2u);
  }

  // Unregistered, Control-h is no hot key any more: a press of it followed by
  // one of Control-g brings only the second.
  EXPECT_EQ(UnregisterEventHotKey(ref), noErr);
  EventHotKeyRef g = nullptr;
  ASSERT_EQ(RegisterEventHotKey(0x05, cmdKey, {FOUR_CHAR_CODE("thtk"), 6}, target, 0, &g), noErr);
  const xcb_keycode_t gKey = KeycodeOf(keyboard, 'g');
  press(control, true, 5), press(h, true), press(h, false), press(gKey, true), press(gKey, false), press(control, false);
  xcb_flush(keyboard);
  // Taken before waitFor runs the event loop, so the press of g is not counted in it yet.
  const size_t before = received.ids.size();
  waitFor(before + 1);
  ASSERT_EQ(received.ids.size(), before + 1);
  EXPECT_EQ(received.ids.back().id, 6u);

  // A handler that unregisters another key while a press is delivered: the
  // other key is skipped, never read after it was freed.
  EventHotKeyRef j = nullptr;
  ASSERT_EQ(RegisterEventHotKey(0x26, cmdKey, {FOUR_CHAR_CODE("thtk"), 7}, target, 0, &j), noErr);
  struct Unregistering {
    EventHotKeyRef other;
    int calls = 0;
  } unregistering{j};
  EventHandlerRef handler = nullptr;
  // Installed after HotKeyPressed and therefore asked first; it passes the event on, so the id of
  // g is still recorded.
  InstallEventHandler(
      target,
      [](EventHandlerCallRef next, EventRef event, void *data) -> OSStatus {
        auto *state = static_cast<Unregistering *>(data);
        // Cleared only when unregistering succeeded, so that a later call leaves the dead
        // reference alone and the null check below proves the success.
        if (state->other && UnregisterEventHotKey(state->other) == noErr) state->other = nullptr;
        ++state->calls;
        return CallNextEventHandler(next, event);
      },
      1, &pressed, &unregistering, &handler);
  press(control, true, 5), press(gKey, true), press(gKey, false), press(control, false);
  xcb_flush(keyboard);
  waitFor(before + 2);
  EXPECT_EQ(received.ids.size(), before + 2);
  EXPECT_EQ(unregistering.calls, 1);
  EXPECT_EQ(unregistering.other, nullptr);
  RemoveEventHandler(handler);
  UnregisterEventHotKey(g);

  xcb_disconnect(keyboard);
  CarbonEventsSetX11Display(nullptr);
  DisposeEventTarget(target);
}

}  // namespace
