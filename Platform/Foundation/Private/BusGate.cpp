#include "BusGate.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSThread.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace busgate {

namespace {

using Clock = std::chrono::steady_clock;

// The main thread serves admitted work for this long at a time, then lets
// the event loop draw and take input before it goes on.
constexpr auto kServingSlice = std::chrono::milliseconds(4);
// A sender quiet for this long starts afresh: it may be warned about again,
// and the memory of a flood is given back.
constexpr int kQuietMilliseconds = 2000;
// Warnings about one sender's malformed messages until it is quiet again.
constexpr int kWarningsPerSender = 5;
// Unique names remembered with their processes.
constexpr size_t kRememberedProcesses = 256;

struct Sender {
  int waiting = 0;
  bool refused = false;  // warned about this flood
  int warnings = 0;
};

struct Work {
  QString sender;
  std::function<void()> work;
};

struct Gate {
  std::mutex mutex;
  std::map<QString, Sender> senders;
  std::deque<Work> queue;
  bool serving = false;  // a turn of the main thread is asked for
  bool flooded = false;  // something was refused since the last quiet
  QTimer *quiet = nullptr;  // on the gate thread
  std::map<QString, pid_t> processes;
};

Gate &TheGate() {
  static Gate *gate = new Gate;
  return *gate;
}

void Line(const QString &text) { diagnostics::Output("Warning: " + text.toStdString()); }

// On the gate thread: once no sender has been heard of for a while, senders
// start afresh and what a flood took goes back to the system.
void NoteActivity() {
  Gate &gate = TheGate();
  if (!gate.quiet) {
    gate.quiet = new QTimer;
    gate.quiet->setSingleShot(true);
    gate.quiet->setInterval(kQuietMilliseconds);
    QObject::connect(gate.quiet, &QTimer::timeout, [] {
      Gate &gate = TheGate();
      bool flooded = false;
      {
        std::lock_guard<std::mutex> lock(gate.mutex);
        for (auto it = gate.senders.begin(); it != gate.senders.end();) {
          it->second.refused = false;
          it->second.warnings = 0;
          it = it->second.waiting == 0 ? gate.senders.erase(it) : std::next(it);
        }
        flooded = gate.flooded;
        gate.flooded = false;
      }
      if (flooded) NSProcessReturnFreedMemory();
    });
  }
  gate.quiet->start();
}

void ServeSlice();

void AskForATurn(bool later) {
  // A turn right away after a message, or after the other events of the
  // loop (drawing, input) when a slice was used up.
  if (!later) {
    NSPerformOnMainThread(ServeSlice, false);
    return;
  }
  QTimer::singleShot(1, QCoreApplication::instance(), [] { ServeSlice(); });
}

void ServeSlice() {
  Gate &gate = TheGate();
  const Clock::time_point start = Clock::now();
  for (;;) {
    Work next;
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      if (gate.queue.empty()) {
        gate.serving = false;
        return;
      }
      if (Clock::now() - start > kServingSlice) break;
      next = std::move(gate.queue.front());
      gate.queue.pop_front();
    }
    {
      NSAutoreleasePool pool;
      next.work();
    }
    std::lock_guard<std::mutex> lock(gate.mutex);
    auto found = gate.senders.find(next.sender);
    if (found != gate.senders.end() && found->second.waiting > 0) --found->second.waiting;
  }
  AskForATurn(true);
}

}  // namespace

QThread *Thread() {
  static QThread *thread = [] {
    auto *gate = new QThread;
    gate->setObjectName(QStringLiteral("bus gate"));
    gate->start();
    return gate;
  }();
  return thread;
}

bool Admit(const QString &sender, const char *what) {
  Gate &gate = TheGate();
  NoteActivity();
  std::lock_guard<std::mutex> lock(gate.mutex);
  Sender &state = gate.senders[sender];
  if (state.waiting < kWaitingPerSender) {
    ++state.waiting;
    return true;
  }
  gate.flooded = true;
  if (!state.refused) {
    state.refused = true;
    Line(QStringLiteral("%1 sends more %2 than this program can serve; they are refused until it waits")
             .arg(sender, QString::fromLatin1(what)));
  }
  return false;
}

void Serve(const QString &sender, std::function<void()> work) {
  Gate &gate = TheGate();
  bool ask = false;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.queue.push_back({sender, std::move(work)});
    ask = !gate.serving;
    gate.serving = true;
  }
  if (ask) AskForATurn(false);
}

void NoteHeavy() {
  Gate &gate = TheGate();
  NoteActivity();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.flooded = true;
}

void Warn(const QString &sender, const QString &text) {
  Gate &gate = TheGate();
  NoteActivity();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (++gate.senders[sender].warnings > kWarningsPerSender) return;
  }
  Line(text);
}

pid_t SenderProcess(const QDBusConnection &bus, const QString &uniqueName) {
  if (uniqueName.isEmpty()) return 0;
  Gate &gate = TheGate();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    auto found = gate.processes.find(uniqueName);
    if (found != gate.processes.end()) return found->second;
  }
  QDBusConnectionInterface *interface = bus.interface();
  const QDBusReply<uint> reply = interface ? interface->servicePid(uniqueName) : QDBusReply<uint>();
  const pid_t process = reply.isValid() ? pid_t(reply.value()) : 0;
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (gate.processes.size() >= kRememberedProcesses) gate.processes.clear();
  if (process) gate.processes[uniqueName] = process;
  return process;
}

}  // namespace busgate
