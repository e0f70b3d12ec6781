#pragma once

// Another program of the session flooding a program's bus name from many
// connections: the test program itself again, started with the plan in its
// environment and running only its FloodHelper test, which calls
// FloodFromManyConnections. Needs Qt D-Bus in the test executable.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "WaitUntil.h"

namespace testsupport {

// The flooding program's plan, in its environment: the service, how many
// connections and how many messages each, and what: "requests" (to get a
// URL), "opens" (requests to open a file), or "notifications" followed by
// one request of each connection.
constexpr char kFloodVariable[] = "VARNEL_FLOOD_HELPER";

// In the flooding program: opens the connections and sends the first message
// of each, then the second of each, and so on, without waiting. Whenever
// the answers it has change it writes them, as "refused R denied D answered
// A.", and ends once every request has its answer (a minute at most); true
// then.
inline bool FloodFromManyConnections(const std::string &plan) {
  std::istringstream read(plan);
  std::string name, kind;
  int connections = 0, each = 0;
  read >> name >> connections >> each >> kind;
  const QString service = QString::fromStdString(name);
  std::vector<QDBusConnection> buses;
  for (int c = 0; c < connections; ++c)
    buses.push_back(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood-%1").arg(c)));
  std::vector<QDBusPendingCall> calls;
  auto request = [&](int c, const QString &url, const QString &member = QStringLiteral("GetURL")) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), service, member);
    call << url;
    calls.push_back(buses[size_t(c)].asyncCall(call, 60000));
  };
  for (int i = 0; i < each; ++i)
    for (int c = 0; c < connections; ++c) {
      if (kind == "requests") {
        request(c, QStringLiteral("x-flood:%1:%2").arg(c).arg(i));
        continue;
      }
      if (kind == "opens") {
        request(c, QStringLiteral("/tmp/flood-%1-%2.vltheme").arg(c).arg(i), QStringLiteral("OpenFile"));
        continue;
      }
      QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/varnel/DistributedNotificationCenter"),
                                                       QStringLiteral("org.varnel.DistributedNotificationCenter"),
                                                       QStringLiteral("Posted"));
      signal << QString::fromStdString("test.flood." + name) << false << QString() << QByteArray();
      buses[size_t(c)].send(signal);
    }
  if (kind == "notifications")
    for (int c = 0; c < connections; ++c) request(c, QStringLiteral("x-flood:%1:last").arg(c));
  std::string told;
  const bool answered = RunLoopUntil(
      [&] {
        int refused = 0, denied = 0, served = 0, finished = 0;
        for (const QDBusPendingCall &call : calls) {
          if (!call.isFinished()) continue;
          ++finished;
          const QString error = call.reply().errorName();
          refused += error == QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
          denied += error == QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
          served += error.isEmpty();
        }
        const std::string now = "refused " + std::to_string(refused) + " denied " + std::to_string(denied) +
                                " answered " + std::to_string(served) + ".";
        if (now != told) std::printf("%s\n", now.c_str());
        std::fflush(stdout);
        told = now;
        return finished == int(calls.size());
      },
      60000);
  for (int c = 0; c < connections; ++c) QDBusConnection::disconnectFromBus(QStringLiteral("flood-%1").arg(c));
  return answered;
}

// Starts the flooding program against the service, on this process's bus.
inline std::unique_ptr<Child> StartFlood(const std::string &service, int connections, int each, const char *kind) {
  std::vector<std::string> environment;
  for (char **variable = environ; *variable; ++variable) environment.push_back(*variable);
  environment.push_back(std::string(kFloodVariable) + "=" + service + " " + std::to_string(connections) + " " +
                        std::to_string(each) + " " + kind);
  return std::make_unique<Child>(
      std::vector<std::string>{"/proc/self/exe", "--gtest_filter=FloodHelper.FloodsFromManyConnections"},
      environment);
}

}  // namespace testsupport
