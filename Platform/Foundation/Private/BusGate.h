// What other programs of the session send over the bus (requests, distributed
// notifications, a tray host's calls) first reaches a thread of its own, the
// gate, where each message is looked at as it arrives: nothing queues behind
// the main thread's work. Only a bounded number from each sender waits for
// the main thread at a time; past that a sender's messages are refused (a
// method call gets an error) or dropped (a signal), with one warning line per
// flood. The main thread serves what waits a few milliseconds at a time, so
// that it keeps drawing while a flood lasts; once a flood is over, the memory
// it took goes back to the system.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

#include <functional>

class QThread;

namespace busgate {

// How many messages of one sender wait for the main thread at most.
constexpr int kWaitingPerSender = 32;

// The gate's thread: receivers of bus messages live there.
QThread *Thread();

// Whether the sender may have one more message served on the main thread;
// when it may, its place is taken until Serve has run the message's work.
// When it may not, the first refusal of a flood writes one warning line
// naming the sender and `what` it sends ("requests", "notifications", ...).
// Gate thread.
bool Admit(const QString &sender, const char *what);

// Runs the work of an admitted message on the main thread, in the order
// admitted, and then gives the sender's place back. Any thread.
void Serve(const QString &sender, std::function<void()> work);

// Notes that a message took much memory (a refused request of many items):
// like a flood's, it goes back to the system once the senders are quiet.
// Gate thread.
void NoteHeavy();

// A warning line about a sender's message (a malformed request, say), at
// most a few per sender until the sender has been quiet for a while. Gate
// thread.
void Warn(const QString &sender, const QString &text);

// The process of a connection's unique name (0 when it is gone), asked of the
// bus once per name. Unique names are never given twice, so an answer stays
// true. Any thread but the main one (it waits for the bus the first time).
pid_t SenderProcess(const QDBusConnection &bus, const QString &uniqueName);

}  // namespace busgate
