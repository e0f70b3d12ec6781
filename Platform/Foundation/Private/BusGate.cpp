#include "BusGate.h"

#include <Foundation/Testing/BusGateTesting.h>

#include <CoreFoundation/CFFileLeftovers.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSThread.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace busgate {

namespace {

using Clock = std::chrono::steady_clock;

// The main thread serves waiting work for this long at a time, then lets
// the event loop draw and take input before it goes on.
constexpr auto kServingSlice = std::chrono::milliseconds(4);
// Senders quiet for this long start afresh: a new flood is warned about,
// and the memory of the last one is given back.
constexpr auto kQuiet = std::chrono::milliseconds(2000);
// Warnings about malformed messages until the senders are quiet again.
constexpr int kWarningsUntilQuiet = 5;
// Connections remembered with their processes while nothing of theirs
// waits: past that, the idle ones are forgotten (and asked again).
constexpr size_t kRememberedSenders = 1024;

struct Item {
  std::function<void(pid_t)> work;
  std::function<void(Refusal)> refuse;
  const char *what = "";
  bool peerOnly = false;
};

struct Sender {
  pid_t pid = 0;
  bool known = false;   // the bus told its process
  bool asked = false;   // asked, no answer yet
  bool ringed = false;  // in its lane's turn
  // The direct line: its process is the one on the line's other end, told
  // when the line opened, never asked of the bus.
  bool direct = false;
  std::deque<Item> waiting;
};

struct Refused {
  std::function<void(Refusal)> refuse;
  Refusal why;
};

struct Gate {
  std::mutex mutex;
  std::unordered_map<QString, Sender> senders;
  // The senders with work the main thread may serve, in turn: the peer's
  // lane first.
  std::deque<QString> peerTurns, strangerTurns;
  int peerWaiting = 0, strangersWaiting = 0;
  pid_t peer = 0;
  bool serving = false;         // a turn of the main thread is asked for
  bool floodWarned = false;     // since the last quiet
  bool strangerWarned = false;  // since the last quiet
  int warnings = 0;             // since the last quiet
  bool heavy = false;           // memory to give back at the next quiet
  // Gate thread only.
  Clock::time_point lastActivity;
  QTimer *quiet = nullptr;
};

Gate &TheGate() {
  static Gate *gate = new Gate;
  return *gate;
}

// Lives on the gate's thread: what other threads hand it runs there.
QObject *Anchor() {
  static QObject *anchor = [] {
    auto *object = new QObject;
    object->moveToThread(Thread());
    return object;
  }();
  return anchor;
}

// Runs on the gate's thread and waits for it (at once on that thread).
void OnGate(const std::function<void()> &work) {
  if (QThread::currentThread() == Thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(Anchor(), work, Qt::BlockingQueuedConnection);
}

void Line(const QString &text) { diagnostics::Warning(text.toStdString()); }

bool IsPeer(const Gate &gate, const Sender &sender) {
  return sender.known && gate.peer > 0 && sender.pid == gate.peer;
}

// Whether a sender is remembered only while something of its waits: a
// stranger's connection (asked again when it sends once more), not the
// peer's nor the direct line, whose processes nobody would tell again.
bool Forgettable(const Gate &gate, const Sender &sender) {
  return sender.waiting.empty() && !sender.asked && !sender.direct && !IsPeer(gate, sender);
}

// Whether a known sender may send what only the peer may: the peer, and
// this process itself (what it posts comes back to it).
bool Trusted(const Gate &gate, const Sender &sender) { return IsPeer(gate, sender) || sender.pid == getpid(); }

void Quieted() {
  Gate &gate = TheGate();
  const auto idle = Clock::now() - gate.lastActivity;
  if (idle < kQuiet) {
    gate.quiet->start(int(std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet - idle).count()) + 1);
    return;
  }
  bool giveBack = false;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    for (auto it = gate.senders.begin(); it != gate.senders.end();)
      it = Forgettable(gate, it->second) ? gate.senders.erase(it) : std::next(it);
    giveBack = gate.floodWarned || gate.heavy;
    gate.floodWarned = gate.strangerWarned = gate.heavy = false;
    gate.warnings = 0;
  }
  if (giveBack) NSProcessReturnFreedMemory();
}

// Gate thread: once the senders have been quiet for a while, a new flood is
// told again and what the last one took goes back to the system.
void NoteActivity() {
  Gate &gate = TheGate();
  gate.lastActivity = Clock::now();
  if (!gate.quiet) {
    gate.quiet = new QTimer;
    gate.quiet->setSingleShot(true);
    QObject::connect(gate.quiet, &QTimer::timeout, &Quieted);
  }
  if (!gate.quiet->isActive()) gate.quiet->start(int(kQuiet.count()));
}

// The first refusal of a flood says so, once.
QString Warning(Gate &gate, const QString &sender, const Sender &state, const char *what, Refusal why) {
  bool &warned = why == Refusal::kTooMany ? gate.floodWarned : gate.strangerWarned;
  if (warned) return {};
  warned = true;
  if (why == Refusal::kTooMany)
    return QStringLiteral("more %1 come than this program can serve, first from %2; the excess is turned away until "
                          "the senders wait for their answers")
        .arg(QString::fromLatin1(what), sender);
  return QStringLiteral("turned away %1 from %2 (process %3): this program takes them only from process %4")
      .arg(QString::fromLatin1(what), sender)
      .arg(state.pid)
      .arg(gate.peer);
}

// Under the lock: puts a sender with work in its lane's turn.
void TakeTurn(Gate &gate, const QString &name, Sender &sender) {
  if (sender.ringed || !sender.known || sender.waiting.empty()) return;
  sender.ringed = true;
  (IsPeer(gate, sender) ? gate.peerTurns : gate.strangerTurns).push_back(name);
}

// Under the lock: whether the main thread is to be asked for a turn.
bool NeedsTurn(Gate &gate) {
  if (gate.serving || (gate.peerTurns.empty() && gate.strangerTurns.empty())) return false;
  gate.serving = true;
  return true;
}

// Under the lock: a known sender that is no peer loses what only the peer
// may send; answers what it was.
const char *DropPeerOnly(Gate &gate, Sender &sender, std::vector<Refused> &refused) {
  const char *what = nullptr;
  if (!sender.known || Trusted(gate, sender)) return what;
  for (auto it = sender.waiting.begin(); it != sender.waiting.end();) {
    if (!it->peerOnly) {
      ++it;
      continue;
    }
    what = it->what;
    refused.push_back({std::move(it->refuse), Refusal::kNotPeer});
    it = sender.waiting.erase(it);
    --gate.strangersWaiting;
  }
  return what;
}

// Under the lock: the lanes again after the peer changed.
void Recount(Gate &gate, std::vector<Refused> &refused) {
  gate.peerTurns.clear();
  gate.strangerTurns.clear();
  gate.peerWaiting = gate.strangersWaiting = 0;
  for (auto &[name, sender] : gate.senders) {
    (IsPeer(gate, sender) ? gate.peerWaiting : gate.strangersWaiting) += int(sender.waiting.size());
    DropPeerOnly(gate, sender, refused);
    sender.ringed = false;
    TakeTurn(gate, name, sender);
  }
}

// Under the lock: the sender's waiting messages, counted in the lane of
// wasPeer, now wait in the other one.
void ChangeLane(Gate &gate, const QString &name, Sender &sender, bool wasPeer) {
  const int count = int(sender.waiting.size());
  (wasPeer ? gate.peerWaiting : gate.strangersWaiting) -= count;
  (wasPeer ? gate.strangersWaiting : gate.peerWaiting) += count;
  if (!sender.ringed) return;
  std::deque<QString> &turns = wasPeer ? gate.peerTurns : gate.strangerTurns;
  if (const auto at = std::find(turns.begin(), turns.end(), name); at != turns.end()) turns.erase(at);
  sender.ringed = false;
}

void ServeSlice();
// The direct line's connections that waited for the peer's process.
void JudgeHeld();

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
    Item next;
    pid_t pid = 0;
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      const bool peer = !gate.peerTurns.empty();
      std::deque<QString> &turns = peer ? gate.peerTurns : gate.strangerTurns;
      if (turns.empty()) {
        gate.serving = false;
        return;
      }
      if (Clock::now() - start > kServingSlice) break;
      const QString name = std::move(turns.front());
      turns.pop_front();
      Sender &sender = gate.senders[name];
      next = std::move(sender.waiting.front());
      sender.waiting.pop_front();
      pid = sender.pid;
      --(peer ? gate.peerWaiting : gate.strangersWaiting);
      sender.ringed = false;
      TakeTurn(gate, name, sender);  // behind the others
    }
    NSAutoreleasePool pool;
    next.work(pid);
  }
  AskForATurn(true);
}

void Refuse(std::vector<Refused> &refused) {
  for (Refused &each : refused)
    if (each.refuse) each.refuse(each.why);
}

// Gate thread (or the thread that noted it): the sender's process is known.
void Resolve(const QString &name, pid_t pid) {
  Gate &gate = TheGate();
  std::vector<Refused> refused;
  QString warning;
  bool ask = false;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    Sender &sender = gate.senders[name];
    const bool wasPeer = IsPeer(gate, sender);
    sender.pid = pid;
    sender.known = true;
    sender.asked = false;
    // A process told again (the owner of a name is looked up often) changes
    // nothing; one that moves the sender to the other lane moves what it has
    // waiting there.
    if (IsPeer(gate, sender) != wasPeer) ChangeLane(gate, name, sender, wasPeer);
    if (const char *what = DropPeerOnly(gate, sender, refused))
      warning = Warning(gate, name, sender, what, Refusal::kNotPeer);
    TakeTurn(gate, name, sender);
    ask = NeedsTurn(gate);
  }
  Refuse(refused);
  if (!warning.isEmpty()) Line(warning);
  if (ask) AskForATurn(false);
}

// Gate thread: asks the bus for the sender's process, without waiting.
void AskProcess(const QString &name) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
  call << name;
  auto *watcher = new QDBusPendingCallWatcher(PeerLine().asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [name](QDBusPendingCallWatcher *answered) {
    const QDBusPendingReply<uint> reply = *answered;
    // A connection gone meanwhile has no process: its messages are served
    // with none.
    Resolve(name, reply.isValid() ? pid_t(reply.value()) : 0);
    answered->deleteLater();
  });
}

// Under the lock: forgets the idle senders once too many are remembered.
void ForgetIdle(Gate &gate) {
  if (gate.senders.size() < kRememberedSenders) return;
  for (auto it = gate.senders.begin(); it != gate.senders.end();)
    it = Forgettable(gate, it->second) ? gate.senders.erase(it) : std::next(it);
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

QDBusConnection PeerLine() {
  static const QString name = QStringLiteral("peer line");
  static std::once_flag opened;
  std::call_once(opened, [] { QDBusConnection::connectToBus(QDBusConnection::SessionBus, name); });
  return QDBusConnection(name);
}

QString PeerLineName(const QString &service) { return service + QStringLiteral(".peer"); }

void Offer(Message message) {
  Gate &gate = TheGate();
  NoteActivity();
  std::vector<Refused> refused;
  QString warning;
  bool ask = false, lookUp = false;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (!gate.senders.count(message.sender)) ForgetIdle(gate);
    Sender &sender = gate.senders[message.sender];
    if (message.sender == QLatin1String(kDirectLineSender)) sender.direct = sender.known = true;
    const bool peer = IsPeer(gate, sender);
    Refusal why = Refusal::kTooMany;
    bool refuse = false;
    if (sender.known && !Trusted(gate, sender) && message.peerOnly) {
      refuse = true;
      why = Refusal::kNotPeer;
    } else if (peer) {
      refuse = gate.peerWaiting >= kWaitingForPeer;
    } else {
      refuse = int(sender.waiting.size()) >= kWaitingPerSender || gate.strangersWaiting >= kWaitingInAll;
    }
    if (refuse) {
      refused.push_back({std::move(message.refuse), why});
      warning = Warning(gate, message.sender, sender, message.what, why);
    } else {
      sender.waiting.push_back({std::move(message.work), std::move(message.refuse), message.what, message.peerOnly});
      ++(peer ? gate.peerWaiting : gate.strangersWaiting);
      lookUp = !sender.known && !sender.asked;
      sender.asked = sender.asked || lookUp;
      TakeTurn(gate, message.sender, sender);
      ask = NeedsTurn(gate);
    }
  }
  Refuse(refused);
  if (!warning.isEmpty()) Line(warning);
  if (lookUp) AskProcess(message.sender);
  if (ask) AskForATurn(false);
}

void SetPeer(pid_t process) {
  QMetaObject::invokeMethod(Anchor(), [process] {
    Gate &gate = TheGate();
    std::vector<Refused> refused;
    bool ask = false;
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      gate.peer = process;
      Recount(gate, refused);
      ask = NeedsTurn(gate);
    }
    Refuse(refused);
    if (ask) AskForATurn(false);
    if (process > 0) JudgeHeld();
  });
}

void NoteProcess(const QString &uniqueName, pid_t process) {
  if (uniqueName.isEmpty() || process <= 0) return;
  QMetaObject::invokeMethod(Anchor(), [uniqueName, process] { Resolve(uniqueName, process); });
}

void NoteHeavy() {
  Gate &gate = TheGate();
  NoteActivity();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.heavy = true;
}

void Warn(const QString &text) {
  Gate &gate = TheGate();
  NoteActivity();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (++gate.warnings > kWarningsUntilQuiet) return;
  }
  Line(text);
}

bool Flooded() {
  Gate &gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  return gate.floodWarned || gate.strangerWarned;
}

int Waiting() {
  Gate &gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  size_t waiting = 0;
  for (const std::deque<QString> *turns : {&gate.peerTurns, &gate.strangerTurns})
    for (const QString &name : *turns)
      if (const auto found = gate.senders.find(name); found != gate.senders.end())
        waiting += found->second.waiting.size();
  return int(waiting);
}

WaitingCounts CountedWaiting() {
  WaitingCounts counts;
  OnGate([&counts] {
    Gate &gate = TheGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    counts = {gate.peerWaiting, gate.strangersWaiting};
  });
  return counts;
}

// ---- The direct line

namespace {

const char kLinePath[] = "/org/varnel/DirectLine";
const char kLineInterface[] = "org.varnel.DirectLine";
const char kLineReady[] = "Ready";
// The listener's socket, in the folder made for it.
const char kLineSocket[] = "line";
const char kLineFolderPrefix[] = "varnel-line-";
// Connections to the listener kept until the process this one starts is
// known (it is told a moment after the start); any more are refused.
constexpr size_t kHeldConnections = 4;

struct Direct {
  std::mutex mutex;
  QDBusConnection line{QString()};  // not connected: none
  bool ready = false;               // its other end said so
  std::vector<std::function<void(QDBusConnection &)>> setUps;
  // Gate thread only.
  QDBusServer *listener = nullptr;
  QString folder;                      // the listener's own
  std::vector<QDBusConnection> held;   // come before the peer's process was known
  bool refusalTold = false;            // since the listener opened
  int opened = 0;                      // lines this end opened, for their names
};

Direct &TheDirect() {
  static Direct *direct = new Direct;
  return *direct;
}

pid_t PeerProcess() {
  Gate &gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  return gate.peer;
}

// The process and user on the other end of a line, as the kernel tells them
// (for a listener, those that made it).
struct Credentials {
  pid_t pid = 0;
  uid_t uid = uid_t(-1);
};

Credentials CredentialsOf(const QDBusConnection &line) {
  Credentials who;
  int fd = -1;
  auto *connection = static_cast<DBusConnection *>(line.internalPointer());
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (connection && dbus_connection_get_socket(connection, &fd) &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0)
    who = {peer.pid, peer.uid};
  return who;
}

// Whether the other end of a line is the peer: this user's process that the
// program was told of (the one it started, or the one that started it).
bool IsPeerEnd(const Credentials &who) {
  const pid_t peer = PeerProcess();
  return peer > 0 && who.pid == peer && who.uid == geteuid();
}

void PeerReady(const QString &lineName) {
  Direct &direct = TheDirect();
  std::lock_guard<std::mutex> lock(direct.mutex);
  if (direct.line.name() == lineName) direct.ready = true;
}

// Answers the other end's word that it is ready: its own set-ups are done,
// so that what this end sends finds them.
class ReadyTaker : public QDBusVirtualObject {
public:
  QString introspect(const QString &) const override { return {}; }
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.interface() != QLatin1String(kLineInterface) || message.member() != QLatin1String(kLineReady))
      return false;
    PeerReady(connection.name());
    connection.send(message.createReply());
    return true;
  }
};

ReadyTaker *TheReadyTaker() {
  static ReadyTaker *taker = [] {
    auto *made = new ReadyTaker;
    made->moveToThread(Thread());
    return made;
  }();
  return taker;
}

// Either end may set up first: each says it is ready once its own set-ups
// are done, and takes the line as ready when the other end says so or
// answers its word (it had set up before).
void SayReady(QDBusConnection line) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString(), QString::fromLatin1(kLinePath),
                                                     QString::fromLatin1(kLineInterface), QString::fromLatin1(kLineReady));
  auto *watcher = new QDBusPendingCallWatcher(line.asyncCall(call, 10000), Anchor());
  const QString name = line.name();
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, Anchor(), [name](QDBusPendingCallWatcher *answered) {
    if (!answered->isError()) PeerReady(name);
    answered->deleteLater();
  });
}

// Gate thread: the line to the process `other` opens.
void Open(QDBusConnection line, pid_t other) {
  Direct &direct = TheDirect();
  std::vector<std::function<void(QDBusConnection &)>> setUps;
  {
    std::lock_guard<std::mutex> lock(direct.mutex);
    direct.line = line;
    direct.ready = false;
    setUps = direct.setUps;
  }
  // What comes over the line is that process's, told before anything can.
  {
    Gate &gate = TheGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.senders[QString::fromLatin1(kDirectLineSender)].direct = true;
  }
  Resolve(QString::fromLatin1(kDirectLineSender), other);
  line.registerVirtualObject(QString::fromLatin1(kLinePath), TheReadyTaker());
  for (auto &setUp : setUps) setUp(line);
  SayReady(line);
}

// Gate thread.
void CloseListener() {
  Direct &direct = TheDirect();
  // Possibly inside the listener's own signal: it goes once that is over.
  if (direct.listener) direct.listener->deleteLater();
  direct.listener = nullptr;
  for (const QDBusConnection &held : direct.held) QDBusConnection::disconnectFromPeer(held.name());
  direct.held.clear();
  direct.refusalTold = false;
  if (!direct.folder.isEmpty()) QDir(direct.folder).removeRecursively();
  direct.folder.clear();
}

// Gate thread.
void Close() {
  CloseListener();
  Direct &direct = TheDirect();
  QString name;
  {
    std::lock_guard<std::mutex> lock(direct.mutex);
    name = direct.line.name();
    direct.line = QDBusConnection(QString());
    direct.ready = false;
  }
  if (!name.isEmpty()) QDBusConnection::disconnectFromPeer(name);
}

// Gate thread: the listener takes the connection of the process this one
// started, and then listens no more. Any other is refused, and the
// listener waits on for that process: whoever else finds the socket, and
// however early, neither takes the line nor keeps the program from it.
void Judge(const QDBusConnection &offered) {
  Direct &direct = TheDirect();
  const Credentials who = CredentialsOf(offered);
  if (IsPeerEnd(who)) {
    Close();
    Open(offered, who.pid);
    return;
  }
  QDBusConnection::disconnectFromPeer(offered.name());
  if (direct.refusalTold) return;
  direct.refusalTold = true;
  Line(QStringLiteral("refused a connection to the direct line from process %1, which is not the program this one "
                      "started; the line waits for that program")
           .arg(who.pid));
}

// Gate thread.
void Accept(QDBusServer *listener, const QDBusConnection &offered) {
  Direct &direct = TheDirect();
  if (direct.listener != listener) {
    QDBusConnection::disconnectFromPeer(offered.name());
    return;
  }
  // The program may connect before this one learns its process.
  if (PeerProcess() <= 0 && direct.held.size() < kHeldConnections) {
    direct.held.push_back(offered);
    return;
  }
  Judge(offered);
}

// Gate thread: the peer's process is known now.
void JudgeHeld() {
  std::vector<QDBusConnection> held;
  held.swap(TheDirect().held);
  for (const QDBusConnection &each : held) {
    if (TheDirect().listener)
      Judge(each);
    else
      QDBusConnection::disconnectFromPeer(each.name());
  }
}

// A path as a D-Bus address value: bytes outside the few plain ones escaped.
QString AddressValue(const std::string &path) {
  QString value;
  for (const char c : path) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    value += plain ? QString(QLatin1Char(c)) : QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
  }
  return value;
}

bool IsPrivateFolder(const struct stat &status) {
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 07777) == 0700;
}

// Where the line's folder is made: the runtime folder when it is this
// user's own with mode 0700, as the base-directory rules want it (in one
// that others may write into, they could swap the folder for one of their
// own); else /tmp, whose sticky bit keeps others from moving what this user
// makes there.
std::string LineParent() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat status;
  if (runtime && runtime[0] == '/' && lstat(runtime, &status) == 0 && IsPrivateFolder(status)) return runtime;
  return "/tmp";
}

// Whether the listener's socket is in the folder that was made for it (made
// is that folder, opened without following a link as soon as it was made):
// this user's own with mode 0700, still at its path, and the socket in it.
bool BoundInMadeFolder(int made, const std::string &folder) {
  struct stat opened, named, socket;
  return made >= 0 && fstat(made, &opened) == 0 && IsPrivateFolder(opened) && lstat(folder.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
         fstatat(made, kLineSocket, &socket, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(socket.st_mode) &&
         socket.st_uid == geteuid();
}

// Whether the folder (opened) holds the line's socket and nothing else.
bool HoldsOnlyTheSocket(int folder) {
  const std::vector<std::string> entries = CFFileFolderEntries(folder);
  struct stat status;
  return entries.size() == 1 && entries[0] == kLineSocket &&
         fstatat(folder, kLineSocket, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(status.st_mode);
}

// Whether nothing listens on the line's socket in the folder (opened) any
// more: a connection to it is refused. A program in another process space
// that shares the folder's parent may live on under a number that names
// nobody here.
bool NobodyListens(int folder) {
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + kLineSocket;
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  const bool refused = connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  close(probe);
  return refused;
}

std::atomic<int> gLineFolderPassesEnded{0};

// Removes the line folders that programs of this user left in the parent
// when they ended without closing them (killed): folders of our own, named
// for a process that is gone, holding nothing but the socket, on which
// nobody listens. On a thread of its own: the parent may be a large folder.
void RemoveStaleLineFolders(const std::string &parent) {
  std::thread([parent] {
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      ++gLineFolderPassesEnded;
      return;
    }
    CFFileLeftoverKind lines;
    lines.folder = true;
    lines.named = [](const std::string &name) {
      const size_t prefix = std::strlen(kLineFolderPrefix);
      if (name.compare(0, prefix, kLineFolderPrefix) != 0) return false;
      char *end = nullptr;
      const long pid = std::strtol(name.c_str() + prefix, &end, 10);
      return pid > 0 && *end == '-' && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    };
    lines.proven = [](int fd, const struct stat &status, const std::string &) {
      return IsPrivateFolder(status) && HoldsOnlyTheSocket(fd) && NobodyListens(fd);
    };
    CFFileRemoveLeftovers(folder, lines);
    close(folder);
    ++gLineFolderPassesEnded;
  }).detach();
}

// Gate thread: a listener in a new folder of this user's alone; its
// address, or empty with a warning.
QString OpenListener() {
  Direct &direct = TheDirect();
  const std::string parent = LineParent();
  std::string folder = parent + "/" + kLineFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(folder.data())) {
    Line(QStringLiteral("no folder for the direct line to the program this one starts (%1); it talks over "
                        "the bus")
             .arg(QString::fromLocal8Bit(strerror(errno))));
    return {};
  }
  direct.folder = QString::fromLocal8Bit(folder.c_str());
  const int made = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  auto *listener = new QDBusServer(QStringLiteral("unix:path=") + AddressValue(folder + "/" + kLineSocket));
  listener->setAnonymousAuthenticationAllowed(false);
  QString why;
  if (!listener->isConnected())
    why = listener->lastError().message();
  else if (!BoundInMadeFolder(made, folder))
    why = QStringLiteral("%1 is not the folder made for it").arg(direct.folder);
  if (made >= 0) close(made);
  if (!why.isEmpty()) {
    Line(QStringLiteral("cannot open the direct line to the program this one starts (%1); it talks over the bus")
             .arg(why));
    delete listener;
    CloseListener();
    return {};
  }
  direct.listener = listener;
  QObject::connect(listener, &QDBusServer::newConnection, Anchor(),
                   [listener](const QDBusConnection &line) { Accept(listener, line); });
  RemoveStaleLineFolders(parent);
  return listener->address();
}

}  // namespace

int LineFolderPassesEnded() { return gLineFolderPassesEnded; }

QString SenderOf(const QDBusMessage &message) {
  // The bus names the sender of everything it passes on; a message without
  // one came over the direct line.
  return message.service().isEmpty() ? QString::fromLatin1(kDirectLineSender) : message.service();
}

QString ListenForPeer() {
  QString address;
  OnGate([&address] {
    Close();
    address = OpenListener();
  });
  return address;
}

void ConnectToPeer(const QString &address) {
  QMetaObject::invokeMethod(Anchor(), [address] {
    Close();
    Direct &direct = TheDirect();
    const QString name = QStringLiteral("direct line %1").arg(++direct.opened);
    QDBusConnection line = QDBusConnection::connectToPeer(address, name);
    QString why;
    Credentials who;
    if (!line.isConnected())
      why = line.lastError().message();
    else if (!IsPeerEnd(who = CredentialsOf(line)))
      why = QStringLiteral("process %1 listens there, not the program that started this one").arg(who.pid);
    if (!why.isEmpty()) {
      Line(QStringLiteral("cannot reach the program that started this one over its direct line (%1); they talk "
                          "over the bus")
               .arg(why));
      QDBusConnection::disconnectFromPeer(name);
      return;
    }
    Open(line, who.pid);
  });
}

void CloseDirectLine() { OnGate(Close); }

bool DirectLineReady() {
  Direct &direct = TheDirect();
  std::lock_guard<std::mutex> lock(direct.mutex);
  return direct.ready && direct.line.isConnected();
}

QDBusConnection DirectLine() {
  Direct &direct = TheDirect();
  std::lock_guard<std::mutex> lock(direct.mutex);
  return direct.line;
}

void OnDirectLine(std::function<void(QDBusConnection &line)> setUp) {
  Direct &direct = TheDirect();
  QDBusConnection line{QString()};
  {
    std::lock_guard<std::mutex> lock(direct.mutex);
    direct.setUps.push_back(setUp);
    line = direct.line;
  }
  if (line.isConnected()) QMetaObject::invokeMethod(Anchor(), [setUp, line]() mutable { setUp(line); });
}

}  // namespace busgate
