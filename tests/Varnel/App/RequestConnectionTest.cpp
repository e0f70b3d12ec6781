// The dock hands a desktop request to the connection it found owning the
// desktop program's bus name: whoever owns the name by the time the request
// is sent, the request goes to the connection that was checked. A program
// that takes requests on its peer line too gets them there.

#include <gtest/gtest.h>

#include <AppKit/NSAppleEventManager.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"

namespace {

// A connection of its own on the session bus that records the URLs sent to it.
class Listener : public QDBusVirtualObject {
 public:
  Listener(const QString &connectionName, const QString &interface)
      : name_(connectionName), interface_(interface),
        connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
    connection_.registerVirtualObject(QStringLiteral("/"), this);
  }
  ~Listener() override {
    connection_.unregisterObject(QStringLiteral("/"));
    QDBusConnection::disconnectFromBus(name_);
  }
  QString introspect(const QString &) const override { return {}; }
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.interface() != interface_) return false;
    for (const QString &url : message.arguments().value(0).toStringList()) urls.push_back(url.toStdString());
    connection.send(message.createReply());
    return true;
  }
  QDBusConnection &connection() { return connection_; }
  std::string uniqueName() const { return connection_.baseService().toStdString(); }
  bool claim(const QString &service, bool replaceable) {
    const auto reply = connection_.interface()->registerService(
        service, QDBusConnectionInterface::ReplaceExistingService,
        replaceable ? QDBusConnectionInterface::AllowReplacement : QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
  }

  std::vector<std::string> urls;

 private:
  QString name_;
  QString interface_;
  QDBusConnection connection_;
};

NSString *RequestNS(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Lets the event loop deliver what the bus sends until the condition holds;
// false after ten seconds.
bool DeliverUntil(const std::function<bool()> &done) { return testsupport::RunLoopUntil(done, 10000); }

TEST(RequestConnection, ARequestGoesToTheConnectionFoundAtTheCheck) {
  NSAutoreleasePool pool;
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  // A name of this test process alone: test programs share the bus.
  const std::string service = "com.quorvane.test.requests" + std::to_string(getpid());
  const QString name = QString::fromStdString(service);
  Listener checked(QStringLiteral("checked"), name);
  Listener later(QStringLiteral("later"), name);
  ASSERT_TRUE(checked.claim(name, true));

  std::vector<std::string> changes;
  const int watch = appkit::WatchBusName(RequestNS(service), [&](pid_t owner, NSString *connection) {
    changes.push_back(std::to_string(owner) + " " + (connection ? connection->UTF8String() : "(none)"));
  });
  NSString *found = nullptr;
  EXPECT_EQ(appkit::ProcessIdentifierOwningBusName(RequestNS(service), &found), getpid());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found->UTF8String()), checked.uniqueName());

  // The name changes hands between the check and the send.
  ASSERT_TRUE(later.claim(name, false));
  const std::string taken = std::to_string(getpid()) + " " + later.uniqueName();
  EXPECT_TRUE(DeliverUntil([&] { return !changes.empty() && changes.back() == taken; }))
      << "the watch names the new owner's connection";
  EXPECT_TRUE(appkit::SendGetURLs(RequestNS(service), NSArray::arrayWithObject(RequestNS("desktops://open?path=/a")), false, found));
  ASSERT_TRUE(DeliverUntil([&] { return !checked.urls.empty(); }));
  EXPECT_EQ(checked.urls, std::vector<std::string>{"desktops://open?path=/a"});
  EXPECT_TRUE(later.urls.empty()) << "the later owner gets nothing";

  // A later owner that does not allow replacement keeps the name.
  EXPECT_FALSE(checked.claim(name, true));
  EXPECT_EQ(appkit::ProcessIdentifierOwningBusName(RequestNS(service), &found), getpid());
  EXPECT_EQ(std::string(found->UTF8String()), later.uniqueName());
  appkit::StopWatchingBusName(watch);
}

TEST(RequestConnection, AProgramThatTakesRequestsOnItsPeerLineGetsThemThere) {
  NSAutoreleasePool pool;
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  const std::string service = "com.quorvane.test.lined" + std::to_string(getpid());
  const QString name = QString::fromStdString(service);
  Listener main(QStringLiteral("main"), name);
  Listener line(QStringLiteral("line"), name);
  ASSERT_TRUE(main.claim(name, false));
  ASSERT_TRUE(line.claim(name + QStringLiteral(".peer"), false));
  NSString *found = nullptr;
  EXPECT_EQ(appkit::ProcessIdentifierOwningBusName(RequestNS(service), &found), getpid());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found->UTF8String()), line.uniqueName());
  EXPECT_TRUE(appkit::SendGetURLs(RequestNS(service), NSArray::arrayWithObject(RequestNS("desktops://open?path=/b")), false, found));
  ASSERT_TRUE(DeliverUntil([&] { return !line.urls.empty(); }));
  EXPECT_EQ(line.urls, std::vector<std::string>{"desktops://open?path=/b"});
  EXPECT_TRUE(main.urls.empty());
}

}  // namespace
