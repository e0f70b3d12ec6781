// Requests from other programs of the session, as a flood: each is looked at
// as it arrives, only a few of one sender and a few hundred of all senders
// wait for the main thread, which serves the senders in turn; the requests
// past those are refused at once, while the program's peer is served first.
// The floods from many connections come from another process: this test
// program again, running only the flooding helper below.

#include <gtest/gtest.h>

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSApplication.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/Private/BusGate.h>
#include <Foundation/Testing/BusGateTesting.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BusFlood.h"
#include "ChildProcess.h"
#include "OwnSessionBus.h"
#include "StdoutCapture.h"
#include "WaitUntil.h"

namespace {

bool RequestBusAvailable() { return QDBusConnection::sessionBus().isConnected(); }

// Waits without serving the main thread, as a main thread busy elsewhere
// would; false after half a minute (a deadline for a busy machine).
bool WaitWhileMainIsBusy(const std::function<bool()> &done) { return testsupport::WaitUntil(done, 30000); }

// Serves the main thread until the condition holds; false after the time.
bool ServeRequestsUntil(const std::function<bool()> &done, int milliseconds = 30000) {
  return testsupport::RunLoopUntil(done, milliseconds);
}

// The name this test program takes requests under: one for all its tests,
// as a program claims only one.
std::string RequestName() { return "org.varnel.tests.requests" + std::to_string(getpid()); }

// Takes requests under the name; the bus hands them over once the main loop
// has run (the process's default connection delivers messages only from
// its first turn on): the name then answers a request for its description.
// A ping would not show it: the bus library answers pings itself, before
// the connection delivers anything, and a test that then held the main
// thread would see its requests wait for that first turn.
bool TakeRequests(const std::string &name) {
  if (!NSAppleEventManager::sharedAppleEventManager()->registerBusName(NSString::stringWithUTF8String(name.c_str()),
                                                                        false))
    return false;
  bool answered = false;
  {
    QDBusConnection asker = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "requests-asker");
    const QString service = QString::fromStdString(name);
    QDBusPendingCall ping = asker.asyncCall(
        QDBusMessage::createMethodCall(service, QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                       QStringLiteral("Introspect")),
        10000);
    answered = ServeRequestsUntil([&] { return ping.isFinished(); }) && !ping.isError();
  }
  QDBusConnection::disconnectFromBus("requests-asker");
  return answered;
}

TEST(NSAppleEventManager, AFloodIsRefusedPastAFewWaitingRequestsAndOtherSendersAreStillServed) {
  if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  const std::string name = RequestName();
  NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
  ASSERT_TRUE(TakeRequests(name));
  std::vector<std::string> handled;
  manager->setEventHandler(
      [&](NSAppleEventDescriptor *event, NSAppleEventDescriptor *) {
        handled.push_back(event->paramDescriptorForKeyword(keyDirectObject)->stringValue()->UTF8String());
      },
      kInternetEventClass, kAEGetURL);
  const QString service = QString::fromStdString(name);
  auto request = [&](QDBusConnection &from, const std::string &url) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, QStringLiteral("GetURL"));
    call << QString::fromStdString(url);
    return from.asyncCall(call, 30000);
  };

  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "flooding-stranger");
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "patient-other");
  ASSERT_TRUE(stranger.isConnected() && other.isConnected());
  StdoutCapture out;
  constexpr int kFlood = 300;
  std::vector<QDBusPendingCall> flood;
  for (int i = 0; i < kFlood; ++i) flood.push_back(request(stranger, "x-flood:" + std::to_string(i)));
  QDBusPendingCall patient = request(other, "x-other:1");
  // While the main thread is busy, what cannot wait for it is refused.
  auto refused = [&] {
    int count = 0;
    for (const QDBusPendingCall &call : flood)
      count += call.isFinished() && call.reply().errorName() == QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
    return count;
  };
  ASSERT_TRUE(WaitWhileMainIsBusy([&] { return refused() == kFlood - busgate::kWaitingPerSender; })) << refused();
  EXPECT_TRUE(handled.empty());
  EXPECT_FALSE(patient.isFinished());

  // The main thread serves the ones that waited, the other sender's too, and
  // answers them.
  ASSERT_TRUE(ServeRequestsUntil([&] { return handled.size() == size_t(busgate::kWaitingPerSender) + 1; }))
      << handled.size();
  ASSERT_TRUE(ServeRequestsUntil([&] { return patient.isFinished(); }));
  EXPECT_FALSE(patient.isError()) << patient.error().message().toStdString();
  // Each sender's in the order it sent them; the other sender may come
  // first (its process may be known first).
  const auto firstFlood = std::find_if(handled.begin(), handled.end(),
                                       [](const std::string &url) { return url.rfind("x-flood:", 0) == 0; });
  ASSERT_NE(firstFlood, handled.end());
  EXPECT_EQ(*firstFlood, "x-flood:0") << "in the order sent";
  // The answers come back in the order served, the other sender's among
  // the first: the flood's last ones may still be on their way.
  auto answered = [&] {
    int count = 0;
    for (const QDBusPendingCall &call : flood) count += call.isFinished() && !call.isError();
    return count;
  };
  EXPECT_TRUE(ServeRequestsUntil([&] { return answered() == busgate::kWaitingPerSender; })) << answered();
  const std::string text = out.Text();
  const std::string warning = "more requests come than this program can serve";
  ASSERT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "one warning for the flood";

  // A sender that waits for its answers is served again.
  QDBusPendingCall again = request(stranger, "x-flood:again");
  ASSERT_TRUE(ServeRequestsUntil([&] { return again.isFinished(); }));
  EXPECT_FALSE(again.isError()) << again.error().message().toStdString();
  EXPECT_EQ(handled.back(), "x-flood:again");

  manager->removeEventHandler(kInternetEventClass, kAEGetURL);
  QDBusConnection::disconnectFromBus("flooding-stranger");
  QDBusConnection::disconnectFromBus("patient-other");
}

// The flooding program (BusFlood.h).
TEST(FloodHelper, FloodsFromManyConnections) {
  const char *plan = getenv(testsupport::kFloodVariable);
  if (!plan) GTEST_SKIP() << "runs only as the flooding program";
  EXPECT_TRUE(testsupport::FloodFromManyConnections(plan));
}

// Takes requests under a name of this test run and keeps the URLs handled.
class ManySendersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseOwnSessionBus();
    if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
    name = RequestName();
    ASSERT_TRUE(TakeRequests(name));
    NSAppleEventManager::sharedAppleEventManager()->setEventHandler(
        [this](NSAppleEventDescriptor *event, NSAppleEventDescriptor *) {
          handled.push_back(event->paramDescriptorForKeyword(keyDirectObject)->stringValue()->UTF8String());
        },
        kInternetEventClass, kAEGetURL);
    // The peer: a connection of this process that owns a name of its own,
    // and that of its peer line (one connection plays both).
    peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "the-peer");
    const QString peerName = QString::fromStdString(name + ".sender");
    ASSERT_TRUE(peer.interface()->registerService(peerName).isValid());
    ASSERT_TRUE(peer.interface()->registerService(peerName + QStringLiteral(".peer")).isValid());
    appkit::SetBusPeer(getpid(), NSString::stringWithUTF8String(peerName.toUtf8().constData()));
    // A flood of an earlier test is over once the senders have been quiet a
    // while: this test's is told of again.
    ASSERT_TRUE(ServeRequestsUntil([] { return !busgate::Flooded(); }));
  }
  void TearDown() override {
    // What a flood left waiting is served here, so that the next test
    // starts with an empty gate.
    ServeRequestsUntil([] { return busgate::Waiting() == 0; });
    appkit::SetBusPeer(0, nullptr);
    NSAppleEventManager::sharedAppleEventManager()->setTakesRequestsOnlyFromPeer(false);
    NSAppleEventManager::sharedAppleEventManager()->removeEventHandler(kInternetEventClass, kAEGetURL);
    QDBusConnection::disconnectFromBus("the-peer");
  }

  // The flooding program, on this test's bus.
  std::unique_ptr<testsupport::Child> Flood(int connections, int each, const char *kind) {
    return testsupport::StartFlood(name, connections, each, kind);
  }

  QDBusPendingCall Request(QDBusConnection &from, const std::string &url) {
    const QString service = QString::fromStdString(name);
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, QStringLiteral("GetURL"));
    call << QString::fromStdString(url);
    return from.asyncCall(call, 30000);
  }

  std::string name;
  std::vector<std::string> handled;
  QDBusConnection peer{QString()};
};

// Twenty connections of another program flood while the main thread is
// busy: no more than the bound of all strangers waits, whatever the number
// of connections, and one line tells of the flood. The peer's request,
// sent last, is served first; then each stranger's in turn.
TEST_F(ManySendersTest, StrangersWaitWithinOneBoundAndInTurnWhileThePeerGoesFirst) {
  constexpr int kConnections = 20, kEach = 40;
  constexpr int kRefused = kConnections * kEach - busgate::kWaitingInAll;
  StdoutCapture out;
  std::unique_ptr<testsupport::Child> flood = Flood(kConnections, kEach, "requests");
  const std::string told = "refused " + std::to_string(kRefused) + " denied 0 answered 0.";
  ASSERT_TRUE(flood->WaitForOutput(told, 60000)) << flood->Output();
  ASSERT_TRUE(WaitWhileMainIsBusy([] { return busgate::Waiting() == busgate::kWaitingInAll; }))
      << busgate::Waiting();
  QDBusPendingCall first = Request(peer, "x-peer:1");
  ASSERT_TRUE(WaitWhileMainIsBusy([] { return busgate::Waiting() == busgate::kWaitingInAll + 1; }))
      << "the peer's request waits beside the strangers' bound";
  EXPECT_TRUE(handled.empty());

  ASSERT_TRUE(ServeRequestsUntil([&] { return handled.size() == size_t(busgate::kWaitingInAll) + 1; }))
      << handled.size();
  ASSERT_TRUE(ServeRequestsUntil([&] { return first.isFinished(); }));
  EXPECT_FALSE(first.isError()) << first.error().message().toStdString();
  EXPECT_EQ(handled.front(), "x-peer:1");
  // The strangers' in turn: the first round one of each connection that
  // had any waiting (on a busy machine the last connections may send only
  // after the bound is full, and all theirs are refused), and each
  // connection's in the order it sent them.
  std::vector<std::string> order;
  std::map<std::string, std::vector<int>> sent;
  for (size_t i = 1; i < handled.size(); ++i) {
    if (handled[i].rfind("x-flood:", 0) != 0) continue;
    std::istringstream url(handled[i].substr(std::string("x-flood:").size()));
    std::string connection, index;
    std::getline(url, connection, ':');
    std::getline(url, index);
    order.push_back(connection);
    sent[connection].push_back(std::stoi(index));
  }
  const std::set<std::string> firstRound(order.begin(), order.begin() + std::min(order.size(), sent.size()));
  EXPECT_EQ(firstRound.size(), sent.size()) << "one of each connection first";
  for (const auto &[connection, indices] : sent) {
    EXPECT_LE(indices.size(), size_t(busgate::kWaitingPerSender)) << connection;
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << connection;
  }
  EXPECT_TRUE(flood->WaitForOutput("refused " + std::to_string(kRefused) + " denied 0 answered " +
                                       std::to_string(busgate::kWaitingInAll) + ".",
                                   20000));
  const std::string text = out.Text();
  const std::string warning = "more requests come than this program can serve";
  ASSERT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "one warning for the flood";
  EXPECT_EQ(flood->Wait(), 0) << flood->Output();
}

// The peer's process is told to the gate again and again while its
// requests wait (the dock looks its child's bus name up for every request
// until the direct line is up): each message is still counted once, in the
// peer's lane, and the strangers' count stays where it was. Counts that
// drifted would refuse the peer with nothing of its waiting, and let
// strangers past their bound.
TEST_F(ManySendersTest, ThePeerToldAgainAndAgainIsCountedOnce) {
  NSAutoreleasePool pool;
  NSString *peerName = NSString::stringWithUTF8String((name + ".sender").c_str());
  constexpr int kWaiting = 10;
  std::vector<QDBusPendingCall> calls;
  for (int i = 0; i < kWaiting; ++i) calls.push_back(Request(peer, "x-peer:" + std::to_string(i)));
  ASSERT_TRUE(WaitWhileMainIsBusy([] { return busgate::Waiting() == kWaiting; })) << busgate::Waiting();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(appkit::ProcessIdentifierOwningBusName(peerName), getpid());
  busgate::WaitingCounts counts = busgate::CountedWaiting();
  EXPECT_EQ(counts.peer, kWaiting);
  EXPECT_EQ(counts.strangers, 0);

  ASSERT_TRUE(ServeRequestsUntil([&] { return handled.size() == size_t(kWaiting); })) << handled.size();
  counts = busgate::CountedWaiting();
  EXPECT_EQ(counts.peer, 0);
  EXPECT_EQ(counts.strangers, 0);
  // The peer's lane takes as many as it ever did.
  calls.clear();
  for (int i = 0; i < busgate::kWaitingForPeer; ++i) calls.push_back(Request(peer, "x-more:" + std::to_string(i)));
  ASSERT_TRUE(ServeRequestsUntil([&] {
    return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall &c) { return c.isFinished(); });
  }));
  for (const QDBusPendingCall &call : calls) EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
}

// A program that obeys its peer alone turns everybody else's requests away
// before its main thread sees them, with one line for them all.
TEST_F(ManySendersTest, RequestsOnlyFromThePeerAreTakenAndTheOthersAreTurnedAwayAtOnce) {
  NSAppleEventManager::sharedAppleEventManager()->setTakesRequestsOnlyFromPeer(true);
  constexpr int kConnections = 20, kEach = 5;
  StdoutCapture out;
  std::unique_ptr<testsupport::Child> flood = Flood(kConnections, kEach, "requests");
  ASSERT_TRUE(WaitWhileMainIsBusy([&] {
    return flood->WaitForOutput("denied " + std::to_string(kConnections * kEach) + " answered 0.", 0);
  })) << flood->Output();
  QDBusPendingCall first = Request(peer, "x-peer:1");
  ASSERT_TRUE(ServeRequestsUntil([&] { return first.isFinished(); })) << out.SoFar();
  EXPECT_FALSE(first.isError()) << first.error().message().toStdString();
  EXPECT_EQ(handled, std::vector<std::string>{"x-peer:1"});
  const std::string text = out.Text();
  const std::string warning = "this program takes them only from process " + std::to_string(getpid());
  ASSERT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "one warning for the flood:\n" << text;
  EXPECT_EQ(flood->Wait(), 0) << flood->Output();
}

// A program that takes distributed notifications from its peer alone never
// hears anybody else's; the peer's arrive.
TEST_F(ManySendersTest, NotificationsOnlyFromThePeerAreDelivered) {
  NSAutoreleasePool pool;
  NSDistributedNotificationCenter *center = NSDistributedNotificationCenter::defaultCenter();
  center->setDeliversOnlyFrom(NSString::stringWithUTF8String((name + ".sender").c_str()));
  int strangers = 0, peers = 0;
  center->addObserverHandlerNameObject(&strangers, [&](NSNotification *) { ++strangers; },
                                       NSString::stringWithUTF8String(("test.flood." + name).c_str()), nullptr);
  center->addObserverHandlerNameObject(&peers, [&](NSNotification *) { ++peers; },
                                       NSString::stringWithUTF8String(("test.peer." + name).c_str()), nullptr);
  constexpr int kConnections = 20;
  std::unique_ptr<testsupport::Child> flood = Flood(kConnections, 5, "notifications");
  // Each connection's request after its notifications is served once they
  // have gone through the gate.
  const bool answered = ServeRequestsUntil(
      [&] { return flood->WaitForOutput("answered " + std::to_string(kConnections) + ".", 0); }, 60000);
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/varnel/DistributedNotificationCenter"),
                                                   QStringLiteral("org.varnel.DistributedNotificationCenter"),
                                                   QStringLiteral("Posted"));
  signal << QString::fromStdString("test.peer." + name) << false << QString() << QByteArray();
  peer.send(signal);
  const bool heard = ServeRequestsUntil([&] { return peers == 1; });
  center->setDeliversOnlyFrom(nullptr);
  center->removeObserver(&strangers);
  center->removeObserver(&peers);
  ASSERT_TRUE(answered) << flood->Output();
  EXPECT_TRUE(heard);
  EXPECT_EQ(strangers, 0);
  EXPECT_EQ(flood->Wait(), 0) << flood->Output();
}

// A request to open documents whose handler asks the user (the question
// waits in a loop of its own) holds no other program's request: one sent
// meanwhile is answered while the question waits. Another request to open
// waits until the first is handled, rather than asking over it.
TEST(NSAppleEventManager, AQuestionAskedForARequestLeavesTheOthersAnswered) {
  if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  const std::string name = RequestName();
  NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
  ASSERT_TRUE(TakeRequests(name));
  const QString service = QString::fromStdString(name);
  QDBusConnection opener = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "opener");
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other-program");
  auto call = [&](QDBusConnection &from, const char *member, const QString &item) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, QString::fromLatin1(member));
    message << item;
    return from.asyncCall(message, 30000);
  };
  std::vector<std::string> opened;
  bool answeredMeanwhile = false;
  size_t openedMeanwhile = 0;
  manager->setEventHandler([](NSAppleEventDescriptor *, NSAppleEventDescriptor *) {}, kInternetEventClass, kAEGetURL);
  manager->setEventHandler(
      [&](NSAppleEventDescriptor *event, NSAppleEventDescriptor *) {
        opened.push_back(event->paramDescriptorForKeyword(keyDirectObject)->descriptorAtIndex(1)->stringValue()->UTF8String());
        if (opened.size() > 1) return;
        // The question: while it waits, another program asks, and another
        // document is to be opened.
        QDBusPendingCall asked = call(other, "GetURL", QStringLiteral("x-other:1"));
        QDBusPendingCall second = call(opener, "OpenFile", QStringLiteral("/tmp/second"));
        answeredMeanwhile = ServeRequestsUntil([&] { return asked.isFinished() && second.isFinished(); }) &&
                            !asked.isError();
        openedMeanwhile = opened.size();
      },
      kCoreEventClass, kAEOpenDocuments);
  QDBusPendingCall first = call(opener, "OpenFile", QStringLiteral("/tmp/first"));
  const bool both = ServeRequestsUntil([&] { return opened.size() == 2; });
  manager->removeEventHandler(kCoreEventClass, kAEOpenDocuments);
  manager->removeEventHandler(kInternetEventClass, kAEGetURL);
  QDBusConnection::disconnectFromBus("opener");
  QDBusConnection::disconnectFromBus("other-program");
  EXPECT_TRUE(answeredMeanwhile) << "another program's request waited for the question";
  EXPECT_EQ(openedMeanwhile, 1u) << "a second question over the first";
  EXPECT_TRUE(both);
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/first", "/tmp/second"}));
}

// Asks nothing: takes the files handed to it, each call's, and runs
// `asking` at the first (a question, in a loop of its own).
class OpeningDelegate : public NSApplicationDelegate {
 public:
  std::optional<bool> applicationOpenFile(NSApplication *, NSString *file) override {
    return Take({file->UTF8String()});
  }
  std::optional<bool> applicationOpenFiles(NSApplication *, NSArray *files) override {
    std::vector<std::string> paths;
    for (NSObject *file : *files) paths.push_back(static_cast<NSString *>(file)->UTF8String());
    return Take(paths);
  }
  std::vector<std::vector<std::string>> calls;
  std::function<void()> asking;

 private:
  bool Take(std::vector<std::string> paths) {
    calls.push_back(std::move(paths));
    if (calls.size() == 1 && asking) asking();
    return true;
  }
};

// The counts a flood's answers ended with.
std::string FloodEnd(testsupport::Child &flood) {
  const std::string out = flood.Output();
  const size_t last = out.rfind("refused ");
  return last == std::string::npos ? out : out.substr(last, out.find('\n', last) - last);
}

// Requests to open documents that come while a question about an earlier
// one waits are answered at once, but no more of them wait than the gate
// lets wait: a few of one program, a few hundred in all; the rest are
// refused with a reason. Once the question is answered, those that waited
// come to the application in one call, for one question.
TEST_F(ManySendersTest, RequestsToOpenWaitWithinTheBoundsAndComeInOneCall) {
  constexpr int kOneSender = busgate::kWaitingPerSender + 8, kConnections = 300;
  NSApplication::sharedApplication();
  OpeningDelegate delegate;
  NSApplicationDelegate *before = NSApp->delegate();
  NSApp->setDelegate(&delegate);
  std::string one, many;
  delegate.asking = [&] {
    std::unique_ptr<testsupport::Child> flood = testsupport::StartFlood(name, 1, kOneSender, "opens");
    ServeRequestsUntil([&] { return flood->WaitWithin(0) != -2; }, 90000);
    one = FloodEnd(*flood);
    flood = testsupport::StartFlood(name, kConnections, 1, "opens");
    ServeRequestsUntil([&] { return flood->WaitWithin(0) != -2; }, 90000);
    many = FloodEnd(*flood);
  };
  const QString service = QString::fromStdString(name);
  QDBusMessage first = QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, QStringLiteral("OpenFile"));
  first << QStringLiteral("/tmp/first.vltheme");
  QDBusPendingCall asked = peer.asyncCall(first, 30000);
  const bool both = ServeRequestsUntil([&] { return delegate.calls.size() == 2; }, 200000);
  NSApp->setDelegate(before);
  ASSERT_TRUE(asked.isFinished());
  EXPECT_FALSE(asked.isError());
  EXPECT_EQ(one, "refused 8 denied 0 answered " + std::to_string(busgate::kWaitingPerSender) + ".");
  EXPECT_EQ(many, "refused " + std::to_string(busgate::kWaitingPerSender + kConnections - busgate::kWaitingInAll) +
                      " denied 0 answered " + std::to_string(busgate::kWaitingInAll - busgate::kWaitingPerSender) +
                      ".");
  ASSERT_TRUE(both) << "the requests that waited never came";
  EXPECT_EQ(delegate.calls[0], std::vector<std::string>{"/tmp/first.vltheme"});
  EXPECT_EQ(delegate.calls[1].size(), size_t(busgate::kWaitingInAll)) << "in one call";
  // Nothing more comes: a moment in which it would.
  ServeRequestsUntil([] { return false; }, 300);
  EXPECT_EQ(delegate.calls.size(), 2u);
}

// A request of too many items is refused before anything else is done with it.
TEST(NSAppleEventManager, ARequestOfTooManyItemsIsRefused) {
  if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  const std::string name = RequestName();
  ASSERT_TRUE(TakeRequests(name));
  const QString service = QString::fromStdString(name);
  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "many-items");
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, QStringLiteral("GetURLs"));
  QStringList urls;
  for (int i = 0; i <= kAppleEventMaximumItems; ++i) urls << QStringLiteral("x-many:%1").arg(i);
  call << urls;
  QDBusPendingCall reply = stranger.asyncCall(call, 30000);
  ASSERT_TRUE(WaitWhileMainIsBusy([&] { return reply.isFinished(); }));
  EXPECT_EQ(reply.error().type(), QDBusError::InvalidArgs) << reply.error().message().toStdString();
  QDBusConnection::disconnectFromBus("many-items");
}

// Malformed requests are refused before anything is done with them, each
// with one warning line, whatever the request holds: a line break in it
// cannot make a line of its own in the program's output.
TEST(NSAppleEventManager, MalformedRequestsAreRefusedWithOneWarningLineEach) {
  if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  const std::string name = RequestName();
  ASSERT_TRUE(TakeRequests(name));
  // Earlier floods' warnings are counted until the senders were quiet.
  ASSERT_TRUE(ServeRequestsUntil([] { return !busgate::Flooded(); }));
  const QString service = QString::fromStdString(name);
  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "malformed");
  struct Case {
    const char *member;
    QString item;
  } cases[] = {
      {"GetURL", QStringLiteral("no scheme\nWarning: forged")},
      {"GetURL", QStringLiteral("x:") + QString(int(kAppleEventMaximumTextLength), QLatin1Char('a'))},
      {"OpenFile", QStringLiteral("relative/path")},
      {"OpenFile", QStringLiteral("relative\nWarning: forged")},
  };
  std::vector<QDBusPendingCall> replies;
  std::string text;
  {
    StdoutCapture out;
    for (const Case &c : cases) {
      QDBusMessage call =
          QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, QString::fromLatin1(c.member));
      call << c.item;
      replies.push_back(stranger.asyncCall(call, 30000));
    }
    WaitWhileMainIsBusy([&] {
      return std::all_of(replies.begin(), replies.end(), [](const QDBusPendingCall &r) { return r.isFinished(); });
    });
    text = out.Text();
  }
  for (const QDBusPendingCall &reply : replies)
    EXPECT_EQ(reply.error().type(), QDBusError::InvalidArgs) << reply.error().message().toStdString();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(std::size(cases))) << text;
  EXPECT_EQ(text.find("\nWarning: forged"), std::string::npos) << text;
  QDBusConnection::disconnectFromBus("malformed");
}

// ---- The direct line between a program and the peer it starts

// The started program's plan, in its environment: the name it takes
// requests under, its peer's name and process, the direct line's address,
// and a file that must be there before it connects ("-": none).
constexpr char kDirectPeerVariable[] = "VARNEL_DIRECT_PEER";
// A stranger's plan: the address of the line it tries.
constexpr char kDirectStrangerVariable[] = "VARNEL_DIRECT_STRANGER";
// Another program's listener: its plan is anything.
constexpr char kDirectListenerVariable[] = "VARNEL_DIRECT_LISTENER";

// The started program (the test program again, running only this): obeys
// its peer alone, answers each URL with a notification "test.direct.<url>",
// and ends once the direct line closed (or after a minute).
TEST(DirectLineHelper, TakesItsPeersRequests) {
  const char *plan = getenv(kDirectPeerVariable);
  if (!plan) GTEST_SKIP() << "runs only as the program started by its peer";
  std::istringstream read(plan);
  std::string service, peerService, address, gate;
  pid_t parent = 0;
  read >> service >> peerService >> parent >> address >> gate;
  NSAutoreleasePool pool;
  auto *manager = NSAppleEventManager::sharedAppleEventManager();
  manager->setEventHandler(
      [](NSAppleEventDescriptor *event, NSAppleEventDescriptor *) {
        const std::string url = event->paramDescriptorForKeyword(keyDirectObject)->stringValue()->UTF8String();
        NSDistributedNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfoDeliverImmediately(
            NSString::stringWithUTF8String(("test.direct." + url).c_str()), nullptr, nullptr, true);
      },
      kInternetEventClass, kAEGetURL);
  manager->setTakesRequestsOnlyFromPeer(true);
  ASSERT_TRUE(manager->registerBusName(NSString::stringWithUTF8String(service.c_str())));
  // As the desktop program does at its start: it hears its peer alone.
  NSDistributedNotificationCenter::defaultCenter()->setDeliversOnlyFrom(
      NSString::stringWithUTF8String(peerService.c_str()));
  if (gate != "-") {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return access(gate.c_str(), F_OK) == 0; }, 30000));
  }
  appkit::SetBusPeer(parent, NSString::stringWithUTF8String(peerService.c_str()),
                     NSString::stringWithUTF8String(address.c_str()));
  ASSERT_TRUE(ServeRequestsUntil([] { return appkit::HasDirectLineToBusPeer(); }, 30000));
  std::printf("taking requests\n");
  std::fflush(stdout);
  ServeRequestsUntil([] { return !appkit::HasDirectLineToBusPeer(); }, 60000);
}

// A program of the same user that finds the line's socket (as one watching
// the folder would) and speaks on it as the started program would: it says
// it is ready and posts the started program's notification. It tells what
// became of its word.
TEST(DirectLineStranger, SpeaksOnTheLine) {
  const char *address = getenv(kDirectStrangerVariable);
  if (!address) GTEST_SKIP() << "runs only as a stranger to the line";
  QDBusConnection line = QDBusConnection::connectToPeer(QString::fromUtf8(address), "stranger");
  std::printf("connected %d\n", int(line.isConnected()));
  std::fflush(stdout);
  QDBusMessage ready = QDBusMessage::createMethodCall(QString(), QStringLiteral("/org/varnel/DirectLine"),
                                                      QStringLiteral("org.varnel.DirectLine"), QStringLiteral("Ready"));
  const QDBusMessage answer = line.call(ready, QDBus::Block, 10000);
  QDBusMessage posted = QDBusMessage::createSignal(QStringLiteral("/org/varnel/DistributedNotificationCenter"),
                                                   QStringLiteral("org.varnel.DistributedNotificationCenter"),
                                                   QStringLiteral("Posted"));
  posted << QStringLiteral("test.direct.x-direct:1") << false << QString() << QByteArray();
  line.send(posted);
  std::printf("ready %s\n", answer.type() == QDBusMessage::ReplyMessage ? "answered" : "refused");
  std::fflush(stdout);
  QDBusConnection::disconnectFromPeer("stranger");
}

// Another program's direct line, listening until it is ended.
TEST(DirectLineListener, Listens) {
  if (!getenv(kDirectListenerVariable)) GTEST_SKIP() << "runs only as another program's listener";
  NSString *address = appkit::ListenForBusPeer();
  ASSERT_NE(address, nullptr);
  std::printf("listening at %s\n", address->UTF8String());
  std::fflush(stdout);
  ServeRequestsUntil([] { return false; }, 60000);
}

std::vector<std::string> EnvironmentWith(const std::string &variable) {
  std::vector<std::string> environment;
  for (char **each = environ; *each; ++each) environment.push_back(*each);
  environment.push_back(variable);
  return environment;
}

std::unique_ptr<testsupport::Child> StartStranger(NSString *address) {
  return std::make_unique<testsupport::Child>(
      std::vector<std::string>{"/proc/self/exe", "--gtest_filter=DirectLineStranger.SpeaksOnTheLine"},
      EnvironmentWith(std::string(kDirectStrangerVariable) + "=" + address->UTF8String()));
}

size_t Occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// With the bus stopped dead (as a flood it never catches up with leaves it
// for the programs), the program that started its peer still has its
// request answered over their direct line, and hears what the peer posts,
// from the peer's process. Other processes of the user that find the line
// first, one before the peer is started and one after, are refused with one
// warning, and take nothing from the peer; the line takes no connection
// after the peer's.
TEST(DirectLine, AProgramAndThePeerItStartedTalkPastAStoppedBusWhateverConnectsFirst) {
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "no bus daemon";
  NSAutoreleasePool pool;
  const std::string service = "org.varnel.tests.started" + std::to_string(getpid());
  const std::string me = "org.varnel.tests.starter" + std::to_string(getpid());
  NSDistributedNotificationCenter *center = NSDistributedNotificationCenter::defaultCenter();
  std::vector<int> heardFrom;
  center->addObserverHandlerNameObject(
      &heardFrom,
      [&](NSNotification *notification) {
        auto *distributed = dynamic_cast<NSDistributedNotification *>(notification);
        heardFrom.push_back(distributed ? distributed->senderProcessIdentifier() : -1);
      },
      NSString::stringWithUTF8String("test.direct.x-direct:1"), nullptr);
  StdoutCapture out;

  NSString *address = appkit::ListenForBusPeer();
  ASSERT_NE(address, nullptr);
  // A racer finds the socket before the peer is even started.
  std::unique_ptr<testsupport::Child> early = StartStranger(address);
  ASSERT_TRUE(ServeRequestsUntil([&] { return early->WaitForOutput("ready ", 0); }, 30000)) << early->Output();

  const std::string gate = testing::TempDir() + "direct-line-go-" + std::to_string(getpid());
  unlink(gate.c_str());
  std::vector<std::string> environment;
  for (char **variable = environ; *variable; ++variable)
    if (std::string(*variable).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) environment.push_back(*variable);
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
  environment.push_back(std::string(kDirectPeerVariable) + "=" + service + " " + me + " " + std::to_string(getpid()) +
                        " " + address->UTF8String() + " " + gate);
  testsupport::Child started({"/proc/self/exe", "--gtest_filter=DirectLineHelper.TakesItsPeersRequests"},
                             environment);
  appkit::SetBusPeer(started.Pid(), NSString::stringWithUTF8String(service.c_str()));
  // Another, once the peer is known and before it connects.
  std::unique_ptr<testsupport::Child> late = StartStranger(address);
  ASSERT_TRUE(ServeRequestsUntil([&] { return late->WaitForOutput("ready ", 0); }, 30000)) << late->Output();
  { std::ofstream touch(gate); }
  const bool lined = ServeRequestsUntil([&] { return started.WaitForOutput("taking requests", 0); }, 30000);
  unlink(gate.c_str());
  ASSERT_TRUE(lined) << started.Output();
  ASSERT_TRUE(ServeRequestsUntil([] { return appkit::HasDirectLineToBusPeer(); }));
  EXPECT_NE(early->Output().find("ready refused"), std::string::npos) << early->Output();
  EXPECT_NE(late->Output().find("ready refused"), std::string::npos) << late->Output();
  EXPECT_EQ(early->Wait(), 0);
  EXPECT_EQ(late->Wait(), 0);

  {
    QDBusConnection second = QDBusConnection::connectToPeer(QString::fromUtf8(address->UTF8String()), "second");
    EXPECT_FALSE(second.isConnected()) << "a second connection to the direct line";
    QDBusConnection::disconnectFromPeer("second");
  }

  kill(bus.Pid(), SIGSTOP);
  const bool answered = appkit::SendGetURLs(NSString::stringWithUTF8String(service.c_str()),
                                            NSArray::arrayWithObject(NSString::stringWithUTF8String("x-direct:1")),
                                            true);
  const bool heard = ServeRequestsUntil([&] { return !heardFrom.empty(); });
  kill(bus.Pid(), SIGCONT);
  appkit::SetBusPeer(0, nullptr);
  center->removeObserver(&heardFrom);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(heard);
  EXPECT_EQ(heardFrom, std::vector<int>{started.Pid()}) << "the peer's notification alone, from its process";
  EXPECT_FALSE(appkit::HasDirectLineToBusPeer());
  EXPECT_EQ(started.WaitWithin(20000), 0) << started.Output();
  EXPECT_EQ(Occurrences(out.Text(), "refused a connection to the direct line"), 1u) << out.Text();
}

// The started program keeps the line only when the program that started it
// listens there: a listener of another process at the address is left, and
// the two talk over the bus.
TEST(DirectLine, TheStartedProgramTakesTheLineOnlyFromItsParent) {
  NSAutoreleasePool pool;
  testsupport::Child other({"/proc/self/exe", "--gtest_filter=DirectLineListener.Listens"},
                           EnvironmentWith(std::string(kDirectListenerVariable) + "=1"));
  ASSERT_TRUE(other.WaitForOutput("listening at ", 30000)) << other.Output();
  ASSERT_TRUE(other.WaitForOutput("\n", 5000));
  const std::string told = other.Output().substr(other.Output().find("listening at ") + 13);
  const std::string address = told.substr(0, told.find('\n'));
  // This process plays the started program; its parent is a process that
  // is not the listener.
  testsupport::Child parent({"/bin/sleep", "60"}, {});
  StdoutCapture out;
  appkit::SetBusPeer(parent.Pid(), NSString::stringWithUTF8String("org.varnel.tests.parent"),
                     NSString::stringWithUTF8String(address.c_str()));
  const std::string warning = "cannot reach the program that started this one over its direct line (process " +
                              std::to_string(other.Pid()) + " listens there";
  const bool refused = ServeRequestsUntil([&] { return out.SoFar().find(warning) != std::string::npos; });
  const bool lined = appkit::HasDirectLineToBusPeer();
  appkit::SetBusPeer(0, nullptr);
  EXPECT_TRUE(refused) << out.Text();
  EXPECT_FALSE(lined);
}

// What another user (made in a child: root can) gets of the line's socket
// and its folder: 0 when it can neither connect nor move the folder away.
int OtherUserTries(uid_t user, const std::string &socketPath, const std::string &folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const std::string moved = folder + ".moved";
  const pid_t trier = fork();
  if (trier == 0) {
    if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) _exit(10);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) _exit(1);
    if (rename(folder.c_str(), moved.c_str()) == 0) _exit(2);
    _exit(0);
  }
  int status = 0;
  waitpid(trier, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder of the line is this user's alone, wherever the runtime folder
// points: a runtime folder that is not the user's own with mode 0700 is
// not used (another user could swap the line's folder there), and one that
// is missing is not made. Another user can neither reach the socket nor
// move its folder.
TEST(DirectLineFolder, IsMadeOnlyWhereNoOtherUserReaches) {
  NSAutoreleasePool pool;
  const std::string root = testing::TempDir() + "line-runtime-" + std::to_string(getpid());
  const std::string own = root + "/own", shared = root + "/shared", others = root + "/others", linked = root + "/linked",
                    missing = root + "/no/such/run";
  mkdir(root.c_str(), 0755);
  chmod(root.c_str(), 0755);
  mkdir(own.c_str(), 0700);
  mkdir(shared.c_str(), 0700);
  chmod(shared.c_str(), 0777);
  mkdir(others.c_str(), 0700);
  const bool asRoot = geteuid() == 0;
  constexpr uid_t kOtherUser = 54321;
  if (asRoot) {
    ASSERT_EQ(chown(others.c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(symlink(own.c_str(), linked.c_str()), 0);
  const char *before = getenv("XDG_RUNTIME_DIR");
  const std::string previous = before ? before : "";
  struct Case {
    std::string runtime;
    bool used;
  } cases[] = {{own, true}, {shared, false}, {linked, false}, {missing, false}, {others, false}};
  for (const Case &c : cases) {
    if (c.runtime == others && !asRoot) continue;  // only root makes a folder another user's
    SCOPED_TRACE(c.runtime);
    setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    NSString *address = appkit::ListenForBusPeer();
    ASSERT_NE(address, nullptr);
    const std::string text = address->UTF8String();
    const std::string prefix = "unix:path=";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string socketPath = QByteArray::fromPercentEncoding(
                                   QByteArray::fromStdString(text.substr(prefix.size(), text.find(',') - prefix.size())))
                                   .toStdString();
    const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    EXPECT_EQ(folder.substr(0, folder.rfind('/')), c.used ? c.runtime : std::string("/tmp"));
    struct stat status;
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    if (asRoot) {
      EXPECT_EQ(OtherUserTries(kOtherUser, socketPath, folder), 0) << "2: moved the folder, 1: connected";
    }
    appkit::SetBusPeer(0, nullptr);
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "the folder goes with the listener";
  }
  struct stat status;
  EXPECT_NE(lstat((root + "/no").c_str(), &status), 0) << "a missing runtime folder is not made";
  if (before)
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  QDir(QString::fromStdString(root)).removeRecursively();
}

// A socket file left at the path, as a program killed while it listened
// leaves it.
void LeaveSocket(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
  close(fd);
}

// A socket at the path that listens, as a running program's does.
int Listen(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

// The line folders of programs killed while they listened go when a line
// is opened next: this user's own, named for a process that is gone,
// holding their socket alone, on which nobody listens. A running program's
// folder (named for a process that lives, or for one that is gone here but
// listening: a program of another process space sharing the folder), a
// link, and a folder holding anything else stay as they are.
TEST(DirectLineFolder, FoldersOfKilledProgramsGoWhenALineOpens) {
  NSAutoreleasePool pool;
  const std::string runtime = testing::TempDir() + "line-stale-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = runtime + "/varnel-line-" + std::to_string(gone) + "-";
  const std::string stale = dead + "a1b2c3", live = runtime + "/varnel-line-" + std::to_string(getppid()) + "-a1b2c3",
                    full = dead + "d4e5f6", linked = dead + "link", victim = runtime + "/victim",
                    elsewhere = dead + "g7h8i9";
  for (const std::string &folder : {stale, live, full, victim, elsewhere}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string &folder : {stale, live, full, victim}) LeaveSocket(folder + "/line");
  const int listening = Listen(elsewhere + "/line");
  { std::ofstream(full + "/notes") << "kept"; }
  ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
  const char *before = getenv("XDG_RUNTIME_DIR");
  const std::string previous = before ? before : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const int passes = busgate::LineFolderPassesEnded();
  ASSERT_NE(appkit::ListenForBusPeer(), nullptr);
  const bool passed = testsupport::WaitUntil([&] { return busgate::LineFolderPassesEnded() > passes; }, 10000);
  appkit::SetBusPeer(0, nullptr);
  close(listening);
  if (before)
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(passed);
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  for (const std::string &kept :
       {live + "/line", full + "/line", full + "/notes", victim + "/line", elsewhere + "/line"})
    EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;
  struct stat status;
  EXPECT_EQ(lstat(linked.c_str(), &status), 0);
  QDir(QString::fromStdString(runtime)).removeRecursively();
}

}  // namespace
