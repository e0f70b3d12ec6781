/*
 * Checks autorelease pools with objects that log their own destruction: a test autoreleases them,
 * closes a pool or ends a run loop turn, and compares the log with the expected order. The first
 * tests use explicit pools or a second thread; the later ones mostly run a QEventLoop and learn
 * from end-of-turn observers when a turn's objects have died. The main thread's outermost pool has
 * no scope to close it, so the fixture ends the turn before and after each test; otherwise one
 * test's leftovers would be counted in the next.
 */
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/Testing/NSRunLoopTesting.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Records its death in a shared log.
class Mortal : public NSObject {
public:
  // The log is borrowed and written to at death, so it must outlive whichever pool releases the
  // object.
  Mortal(std::vector<std::string> *log, std::string name) : log_(log), name_(std::move(name)) {}

protected:
  ~Mortal() override { log_->push_back(name_); }

private:
  std::vector<std::string> *log_;
  std::string name_;
};

// Autoreleases another object while it dies.
class Heir : public NSObject {
public:
  explicit Heir(NSObject *heir) : heir_(heir) {}

protected:
  // Runs in the middle of a drain, so the heir joins a pool that is already being emptied.
  ~Heir() override { heir_->autorelease(); }

private:
  NSObject *heir_;
};

class NSAutoreleasePoolTest : public ::testing::Test {
protected:
  void SetUp() override { NSRunLoopEndTurnForTesting(); }
  // The fixture, and with it the log, still exists here, so objects left in the outermost pool can
  // write their entries as they die.
  void TearDown() override { NSRunLoopEndTurnForTesting(); }
  std::vector<std::string> log;
};

TEST_F(NSAutoreleasePoolTest, NestedPoolsReleaseTheirOwnObjectsInOrder) {
  {
    NSAutoreleasePool outer;
    (new Mortal(&log, "outer"))->autorelease();
    {
      NSAutoreleasePool inner;
      (new Mortal(&log, "inner 1"))->autorelease();
      (new Mortal(&log, "inner 2"))->autorelease();
      // The count spans the thread's open pools: one object in outer and two in inner.
      EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), 3u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"inner 1", "inner 2"}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"inner 1", "inner 2", "outer"}));
}

TEST_F(NSAutoreleasePoolTest, ObjectsAutoreleasedDuringADrainAreReleasedByIt) {
  {
    // When it closes, the pool holds only the Heir; the Mortal is added by the Heir's destructor.
    // A drain that released just the entries it started with would leave the log empty.
    NSAutoreleasePool pool;
    (new Heir(new Mortal(&log, "heir")))->autorelease();
  }
  EXPECT_EQ(log, std::vector<std::string>{"heir"});
}

TEST_F(NSAutoreleasePoolTest, ClosingAnOuterPoolClosesPoolsLeftOpenAboveIt) {
  // Both pools are on the heap because scopes would close them in reverse order, and here the
  // outer one has to go first.
  auto *outer = new NSAutoreleasePool;
  auto *inner = new NSAutoreleasePool;
  (new Mortal(&log, "inner"))->autorelease();
  delete outer;
  EXPECT_EQ(log, std::vector<std::string>{"inner"});
  (new Mortal(&log, "afterwards"))->autorelease();
  EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), 1u) << "goes to the outermost pool, not the closed one";
  // The inner pool's contents went with outer, so this must neither release them again nor touch
  // "afterwards", which waits for TearDown.
  delete inner;
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(NSAutoreleasePoolTest, EachThreadHasItsOwnPools) {
  std::vector<std::string> workerLog;
  std::thread worker([&] {
    (new Mortal(&workerLog, "worker"))->autorelease();
    EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), 1u);
  });
  // The worker's object dies as its thread ends, so its entry is certain to be there, and can be
  // read without a race, only after the join.
  worker.join();
  EXPECT_EQ(workerLog, std::vector<std::string>{"worker"}) << "drained when its thread ended";
  EXPECT_EQ(NSAutoreleasePool::pendingObjectCount(), 0u) << "nothing went into the main thread's pools";
  EXPECT_FALSE(NSRunLoopIsEndOfTurnPendingForTesting());
}

TEST_F(NSAutoreleasePoolTest, TheMainOutermostPoolDrainsAtTheEndOfTheTurn) {
  QEventLoop loop;
  bool aliveDuringTurn = false;
  QTimer::singleShot(0, [&] {
    (new Mortal(&log, "turn"))->autorelease();
    aliveDuringTurn = log.empty();
  });
  struct Quit {
    QEventLoop *loop;
    std::vector<std::string> *log;
    bool sawDrain = false;
  } quit{&loop, &log};
  auto observer = [](void *info) {
    auto *q = static_cast<Quit *>(info);
    q->sawDrain = !q->log->empty();
    // Quitting from the observer lets exec() return only once a turn has ended; the drain is noted
    // before that.
    q->loop->quit();
  };
  NSRunLoopAddEndOfTurnObserver(observer, &quit);
  loop.exec();
  // The pair of function and pointer names the observer. It has to go before quit leaves the
  // stack, as TearDown ends another turn.
  NSRunLoopRemoveEndOfTurnObserver(observer, &quit);
  EXPECT_TRUE(aliveDuringTurn);
  EXPECT_TRUE(quit.sawDrain) << "the pool drains before the observers run";
  EXPECT_EQ(log, std::vector<std::string>{"turn"});
}

TEST_F(NSAutoreleasePoolTest, ANestedLoopDoesNotDrainTheTurnThatOpenedIt) {
  QEventLoop outer;
  bool aliveAfterNestedWait = false;
  bool nestedWaited = false;
  int endsOfTurn = 0;
  QTimer::singleShot(0, [&] {
    (new Mortal(&log, "outer turn"))->autorelease();
    QEventLoop nested;
    // Runs after the end-of-turn hook, at the moment the nested loop waits.
    auto connection = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                       [&] {
                                         // The signal belongs to the thread's dispatcher, not to
                                         // one loop. The level is 1 while outer runs alone and 2
                                         // inside nested, so waits of the outer loop are passed
                                         // over.
                                         if (QThread::currentThread()->loopLevel() < 2) return;
                                         nestedWaited = true;
                                         aliveAfterNestedWait = log.empty();
                                         nested.quit();
                                       });
    nested.exec();
    // The dispatcher outlives this callback, and the connected lambda refers to its locals.
    QObject::disconnect(connection);
  });
  struct Count {
    QEventLoop *loop;
    int *ends;
  } count{&outer, &endsOfTurn};
  auto observer = [](void *info) {
    auto *c = static_cast<Count *>(info);
    ++*c->ends;
    c->loop->quit();
  };
  NSRunLoopAddEndOfTurnObserver(observer, &count);
  outer.exec();
  NSRunLoopRemoveEndOfTurnObserver(observer, &count);
  EXPECT_TRUE(nestedWaited);
  EXPECT_TRUE(aliveAfterNestedWait) << "drained inside the nested loop";
  EXPECT_EQ(log, std::vector<std::string>{"outer turn"});
  // Turns of the nested loop are not reported to observers, or the count would be higher.
  EXPECT_EQ(endsOfTurn, 1);
}

// As around an application's run: the pool opened before the loop keeps what
// was autoreleased before it, while each turn's objects die at the end of
// that turn, and a pool opened inside a turn still collects its own.
TEST_F(NSAutoreleasePoolTest, APoolOpenedOutsideALoopLeavesEachTurnItsOwn) {
  NSAutoreleasePool around;
  (new Mortal(&log, "before the loop"))->autorelease();
  QEventLoop loop;
  std::vector<std::string> atFirstTurnEnd;
  bool innerKeptItsOwn = false;
  QTimer::singleShot(0, [&] {
    (new Mortal(&log, "first turn"))->autorelease();
    {
      NSAutoreleasePool inner;
      (new Mortal(&log, "inner"))->autorelease();
      innerKeptItsOwn = log.empty();
    }
  });
  auto observer = [](void *info) { static_cast<QEventLoop *>(info)->quit(); };
  NSRunLoopAddEndOfTurnObserver(observer, &loop);
  loop.exec();
  NSRunLoopRemoveEndOfTurnObserver(observer, &loop);
  atFirstTurnEnd = log;
  EXPECT_TRUE(innerKeptItsOwn);
  EXPECT_EQ(atFirstTurnEnd, (std::vector<std::string>{"inner", "first turn"}))
      << "the turn's object died with the turn, not with the pool around the loop";
  // Empties the pool ahead of its scope, so that the last entry can be checked within the test.
  around.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"inner", "first turn", "before the loop"}));
}

TEST_F(NSAutoreleasePoolTest, ObserversRunOnceEachAndCanBeRemoved) {
  int calls = 0;
  auto observer = [](void *info) { ++*static_cast<int *>(info); };
  NSRunLoopAddEndOfTurnObserver(observer, &calls);
  NSRunLoopAddEndOfTurnObserver(observer, &calls);
  NSRunLoopRequestEndOfTurn();
  EXPECT_TRUE(NSRunLoopIsEndOfTurnPendingForTesting());
  NSRunLoopEndTurnForTesting();
  EXPECT_EQ(calls, 1) << "added twice, runs once";
  EXPECT_FALSE(NSRunLoopIsEndOfTurnPendingForTesting());
  // One removal undoes both additions: the next end of turn leaves the count at 1.
  NSRunLoopRemoveEndOfTurnObserver(observer, &calls);
  NSRunLoopEndTurnForTesting();
  EXPECT_EQ(calls, 1);
}

}  // namespace
