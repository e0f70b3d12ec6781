// Requests from other programs of the session, as a flood: each is looked at
// as it arrives, only a few of one sender wait for the main thread, and the
// sender's requests past those are refused at once, while another sender's
// request is still served.

#include <gtest/gtest.h>

#include <AppKit/NSAppleEventManager.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/Private/BusGate.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "StdoutCapture.h"

namespace {

bool RequestBusAvailable() { return QDBusConnection::sessionBus().isConnected(); }

// Waits without serving the main thread, as a main thread busy elsewhere
// would; false after ten seconds.
bool WaitWhileMainIsBusy(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Serves the main thread until the condition holds; false after the time.
bool ServeRequestsUntil(const std::function<bool()> &done, int milliseconds = 10000) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Takes requests under the name; the bus hands them over once the main loop
// has run (a connection starts taking messages then).
bool TakeRequests(const std::string &name) {
  if (!NSAppleEventManager::sharedAppleEventManager()->registerBusName(NSString::stringWithUTF8String(name.c_str()),
                                                                        false))
    return false;
  ServeRequestsUntil([] { return false; }, 100);
  return true;
}

TEST(NSAppleEventManager, AFloodIsRefusedPastAFewWaitingRequestsAndOtherSendersAreStillServed) {
  if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  const std::string name = "org.varnel.tests.requests" + std::to_string(getpid());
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
  EXPECT_EQ(handled.front(), "x-flood:0") << "in the order sent";
  int answered = 0;
  for (const QDBusPendingCall &call : flood) answered += call.isFinished() && !call.isError();
  EXPECT_EQ(answered, busgate::kWaitingPerSender);
  const std::string text = out.Text();
  const std::string warning = "sends more requests than this program can serve";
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

// A request of too many items is refused before anything else is done with it.
TEST(NSAppleEventManager, ARequestOfTooManyItemsIsRefused) {
  if (!RequestBusAvailable()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  const std::string name = "org.varnel.tests.requests" + std::to_string(getpid());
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

}  // namespace
