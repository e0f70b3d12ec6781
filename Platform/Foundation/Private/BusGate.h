// What other programs of the session send over the bus (requests, distributed
// notifications, a tray host's calls) first reaches a thread of its own, the
// gate, where each message is looked at as it arrives: nothing queues behind
// the main thread's work, and the gate itself never waits for the bus.
//
// Only a bounded number of messages waits for the main thread: a few of each
// sender (a connection's unique name) and a few hundred of all senders
// together, however many connections they open. Past that a message is
// refused (a method call gets an error) or dropped (a signal), with one
// warning line per flood. The main thread serves the senders in turn, one
// message of each, a few milliseconds at a time, so that it keeps drawing
// while a flood lasts and no sender waits behind another's flood.
//
// The program's peer (the dock for its desktop program, the desktop program
// for the dock) has a lane of its own, served before anyone else's: no
// stranger's flood delays it. Messages that only the peer may send are
// refused here, before the main thread sees them (this process's own, which
// come back to it, pass too).
//
// A message's work learns its sender's process, which the gate asks of the
// bus once per connection, without waiting: a sender's messages wait until
// the answer came. Once a flood is over, the memory it took goes back to the
// system.
//
// The bus hands a connection its messages in the order it routed them, and
// routes faster than it delivers when many connections send to one: behind
// a flood, anything else for that connection waits until the flood is
// delivered, whatever the gate does. So the program keeps a second
// connection, its peer line, which it names to its peer alone: what it asks
// of the bus, sends its peer and hears from it goes over that line.
//
// Even that line waits on the bus, which slows down for every connection
// while a flood's requests await their answers. So the program that starts
// its peer gives it, at the start, the address of a line of their own, the
// direct line, which never passes through the bus: a socket in a folder of
// this user's alone that takes one connection, that of the process it
// started (the kernel tells whose a connection is), and then no more; the
// started program, in turn, takes the line only from the process that
// started it. Once both ends have set the line up and said so, what the two
// programs send each other goes over it; before that, and when it closed,
// over the peer line.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <sys/types.h>

#include <functional>

class QThread;

namespace busgate {

// How many messages of one sender wait for the main thread at most.
constexpr int kWaitingPerSender = 32;
// How many messages of all senders but the peer wait at most.
constexpr int kWaitingInAll = 256;
// How many of the peer's messages wait at most, in their own lane.
constexpr int kWaitingForPeer = 64;

// The gate's thread: receivers of bus messages live there.
QThread *Thread();

// The program's peer line to the session bus (see above). Any thread.
QDBusConnection PeerLine();

// The bus name under which a program that takes requests as `service` takes
// them on its peer line.
QString PeerLineName(const QString &service);

enum class Refusal {
  kTooMany,  // the sender, or all senders together, have too many waiting
  kNotPeer,  // only the peer may send this
};

struct Message {
  QString sender;     // the connection's unique name
  const char *what;   // for the warning line: "requests", "notifications"...
  // Only the peer (and this process) may send it: refused from anyone else.
  bool peerOnly = false;
  // Runs on the main thread, in the order the sender sent, with the
  // sender's process (0 when the bus could not tell).
  std::function<void(pid_t sender)> work;
  // Runs on the gate thread when the message is not served; may be empty.
  std::function<void(Refusal)> refuse;
};

// The sender of a message that came over the direct line: the peer.
inline constexpr char kDirectLineSender[] = "(direct line)";

// Who sent the message, for Message::sender: its connection's unique name,
// or kDirectLineSender when it came over the direct line.
QString SenderOf(const QDBusMessage &message);

// The program that starts its peer: a new direct line waiting for it (an
// earlier one, and its line, are closed); the address to give the peer,
// empty when none could be opened (with a warning). It takes only the
// connection of the process named by SetPeer (told once it is started);
// any other is refused with a warning and it waits on. Any thread.
QString ListenForPeer();

// The program started by its peer: connects to the direct line at the
// address, on the gate's thread, without waiting, and keeps it only when
// the process named by SetPeer listens there. Any thread.
void ConnectToPeer(const QString &address);

// Closes the direct line and any listener. Any thread.
void CloseDirectLine();

// Whether the direct line is open and its other end said it is ready to
// take what comes over it. Any thread.
bool DirectLineReady();

// The direct line (not connected when there is none). Any thread.
QDBusConnection DirectLine();

// Runs setUp (on the gate's thread) on the direct line open now and on
// every one opened later, before this end says it is ready: what takes
// messages registers itself there.
void OnDirectLine(std::function<void(QDBusConnection &line)> setUp);

// Takes a message to be served on the main thread, or refuses it. Gate
// thread.
void Offer(Message message);

// The process whose connections are the program's peer; 0: none. Any thread.
void SetPeer(pid_t process);

// Tells the gate the process of a connection, found elsewhere (the owner of
// a bus name), so that it need not ask. Any thread.
void NoteProcess(const QString &uniqueName, pid_t process);

// Notes that a message took much memory (a refused request of many items):
// like a flood's, it goes back to the system once the senders are quiet.
// Gate thread.
void NoteHeavy();

// A warning line about a sender's message (a malformed request, say): a few
// at most until the senders have been quiet for a while. Gate thread.
void Warn(const QString &text);

}  // namespace busgate
