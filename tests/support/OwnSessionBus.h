// A session bus of the test's own, for tests that start the desktop program
// and send it requests. Needs Qt D-Bus in the test executable.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ChildProcess.h"

namespace testsupport {

// Test programs running beside one another start the desktop program's code
// in their own process, and it takes the desktop program's bus name over from
// whoever holds it: on a shared bus, a child started by one test could lose
// its name to them between two requests. A test that sends a running child a
// second request calls this first: its process, and every child it starts
// from now on, meet on a bus of their own for the rest of the process (its
// connection, once made, stays with the bus it was made to). When the process
// already talks to a bus (the whole suite in one process, where no other
// program of the suite runs beside it), it stays on that one.
inline void UseOwnSessionBus() {
  static testsupport::SessionBus bus;  // stopped when the process ends
  static bool decided = false;
  if (decided) return;
  decided = true;
  if (bus.Address().empty()) {
    std::fprintf(stderr, "no session bus of the test's own could be started; the shared one is used\n");
    return;
  }
  const char *previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string previousAddress = previous ? previous : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  const QString mine = QDBusConnection::sessionBus().baseService();
  bool taken = false;
  {
    QDBusConnection probe = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "own-bus-probe");
    // Unique names repeat across buses: the probe's own name on the new bus
    // may well be the one this process holds on another.
    taken = !mine.isEmpty() && probe.isConnected() && probe.baseService() != mine && probe.interface() &&
            probe.interface()->isServiceRegistered(mine).value();
  }
  QDBusConnection::disconnectFromBus("own-bus-probe");
  if (taken) return;
  if (previous) {
    setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace testsupport
