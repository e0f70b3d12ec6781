// The end of a turn of the main event loop, where the main thread's outermost
// autorelease pool is drained.
//
// Qt announces that a loop is about to wait (aboutToBlock). A turn that began
// at loop level L ends at the first such moment at level L or shallower: while
// a nested loop opened during the turn (a modal dialog, a menu, a drag) runs,
// the level is deeper and the objects of the outer turn stay alive.
#include <Foundation/NSRunLoop.h>

#include <CoreFoundation/CFPreferences.h>
#include <Foundation/NSFoundationPrivate.h>
#include <Foundation/Testing/NSRunLoopTesting.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

struct EndOfTurn {
  std::vector<std::pair<NSRunLoopEndOfTurnCallback, void *>> observers;
  int pendingLevel = INT_MAX;  // INT_MAX: nothing waits for the end of a turn
  QAbstractEventDispatcher *hookedDispatcher = nullptr;
  bool ending = false;
};

EndOfTurn &State() {
  static EndOfTurn state;
  return state;
}

int CurrentLoopLevel() { return QThread::currentThread()->loopLevel(); }

void EndTurn() {
  EndOfTurn &state = State();
  if (state.ending) return;
  state.ending = true;
  state.pendingLevel = INT_MAX;
  NSFoundationDrainOutermostPool();
  const auto observers = state.observers;
  for (const auto &[callback, info] : observers) {
    const bool stillObserving = std::find(state.observers.begin(), state.observers.end(),
                                          std::make_pair(callback, info)) != state.observers.end();
    if (stillObserving) callback(info);
  }
  NSFoundationDrainOutermostPool();
  state.ending = false;
  // Work asked for while the turn ended (an object that a release in a drain
  // autoreleased) belongs to the next turn; wake the loop so that the next
  // turn comes even when no event does.
  if (state.pendingLevel != INT_MAX && state.hookedDispatcher) state.hookedDispatcher->wakeUp();
}

void AboutToBlock() {
  CFPreferencesNoteRunLoopTurn();
  NSFoundationFireMainTimers();
  EndOfTurn &state = State();
  if (state.pendingLevel == INT_MAX || CurrentLoopLevel() > state.pendingLevel) return;
  EndTurn();
}

}  // namespace

void NSFoundationHookMainDispatcher() {
  EndOfTurn &state = State();
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return;
  QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
  if (!dispatcher || dispatcher == state.hookedDispatcher) return;
  state.hookedDispatcher = dispatcher;
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, AboutToBlock,
                   Qt::DirectConnection);
  QObject::connect(dispatcher, &QObject::destroyed, [] { State().hookedDispatcher = nullptr; });
}

void NSRunLoopAddEndOfTurnObserver(NSRunLoopEndOfTurnCallback callback, void *info) {
  auto &observers = State().observers;
  const auto entry = std::make_pair(callback, info);
  if (std::find(observers.begin(), observers.end(), entry) == observers.end()) observers.push_back(entry);
}

void NSRunLoopRemoveEndOfTurnObserver(NSRunLoopEndOfTurnCallback callback, void *info) {
  auto &observers = State().observers;
  observers.erase(std::remove(observers.begin(), observers.end(), std::make_pair(callback, info)), observers.end());
}

void NSRunLoopRequestEndOfTurn(void) {
  if (!NSFoundationIsMainThread()) return;
  EndOfTurn &state = State();
  // Outside any loop the work belongs to the first turn of the outermost loop.
  state.pendingLevel = std::min(state.pendingLevel, std::max(1, CurrentLoopLevel()));
  NSFoundationHookMainDispatcher();
}

void NSRunLoopEndTurnForTesting(void) { EndTurn(); }

bool NSRunLoopIsEndOfTurnPendingForTesting(void) { return State().pendingLevel != INT_MAX; }
