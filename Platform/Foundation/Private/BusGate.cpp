#include "BusGate.h"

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

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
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
  bool direct = false;  // the direct line: the peer, whoever it is now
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

void Line(const QString &text) { diagnostics::Warning(text.toStdString()); }

bool IsPeer(const Gate &gate, const Sender &sender) {
  return sender.direct || (sender.known && gate.peer > 0 && sender.pid == gate.peer);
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
      it = it->second.waiting.empty() && !it->second.asked && !IsPeer(gate, it->second) ? gate.senders.erase(it)
                                                                                         : std::next(it);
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
      pid = sender.direct ? gate.peer : sender.pid;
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
    sender.pid = pid;
    sender.known = true;
    sender.asked = false;
    if (IsPeer(gate, sender)) {
      // Counted with the strangers' while nobody knew.
      gate.strangersWaiting -= int(sender.waiting.size());
      gate.peerWaiting += int(sender.waiting.size());
    }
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
    it = it->second.waiting.empty() && !it->second.asked && !IsPeer(gate, it->second) ? gate.senders.erase(it)
                                                                                       : std::next(it);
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
    for (const QString &name : *turns) waiting += gate.senders[name].waiting.size();
  return int(waiting);
}

// ---- The direct line

namespace {

const char kLinePath[] = "/org/varnel/DirectLine";
const char kLineInterface[] = "org.varnel.DirectLine";
const char kLineReady[] = "Ready";

struct Direct {
  std::mutex mutex;
  QDBusConnection line{QString()};  // not connected: none
  bool ready = false;               // its other end said so
  std::vector<std::function<void(QDBusConnection &)>> setUps;
  // Gate thread only.
  QDBusServer *listener = nullptr;
  QString folder;  // the listener's own
  int opened = 0;  // lines this end opened, for their names
};

Direct &TheDirect() {
  static Direct *direct = new Direct;
  return *direct;
}

// Runs on the gate's thread and waits for it (at once on that thread).
void OnGate(const std::function<void()> &work) {
  if (QThread::currentThread() == Thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(Anchor(), work, Qt::BlockingQueuedConnection);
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

// Gate thread.
void Open(QDBusConnection line) {
  Direct &direct = TheDirect();
  std::vector<std::function<void(QDBusConnection &)>> setUps;
  {
    std::lock_guard<std::mutex> lock(direct.mutex);
    direct.line = line;
    direct.ready = false;
    setUps = direct.setUps;
  }
  line.registerVirtualObject(QString::fromLatin1(kLinePath), TheReadyTaker());
  for (auto &setUp : setUps) setUp(line);
  SayReady(line);
}

// Gate thread.
void CloseListener() {
  Direct &direct = TheDirect();
  delete direct.listener;
  direct.listener = nullptr;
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

// Gate thread: the listener takes its one line and listens no more.
void Accept(QDBusServer *listener, const QDBusConnection &offered) {
  Direct &direct = TheDirect();
  if (direct.listener != listener) {
    QDBusConnection::disconnectFromPeer(offered.name());
    return;
  }
  Close();
  Open(offered);
}

// A path as a D-Bus address value: bytes outside the few plain ones escaped.
QString AddressValue(const QString &path) {
  QString value;
  for (const char c : path.toLocal8Bit()) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    value += plain ? QString(QLatin1Char(c)) : QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
  }
  return value;
}

}  // namespace

QString SenderOf(const QDBusMessage &message) {
  // The bus names the sender of everything it passes on; a message without
  // one came over the direct line.
  return message.service().isEmpty() ? QString::fromLatin1(kDirectLineSender) : message.service();
}

QString ListenForPeer() {
  QString address;
  OnGate([&address] {
    Close();
    Direct &direct = TheDirect();
    // A folder of this user's alone: nobody else can reach the socket, and
    // the listener takes only connections of this user anyway.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    QByteArray pattern = QByteArray(runtime && *runtime ? runtime : "/tmp") + "/varnel-line-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      Line(QStringLiteral("no folder for the direct line to the program this one starts (%1); it talks over "
                          "the bus")
               .arg(QString::fromLocal8Bit(strerror(errno))));
      return;
    }
    direct.folder = QString::fromLocal8Bit(pattern);
    auto *listener = new QDBusServer(QStringLiteral("unix:dir=") + AddressValue(direct.folder));
    listener->setAnonymousAuthenticationAllowed(false);
    if (!listener->isConnected()) {
      Line(QStringLiteral("cannot open the direct line to the program this one starts (%1); it talks over the bus")
               .arg(listener->lastError().message()));
      delete listener;
      CloseListener();
      return;
    }
    direct.listener = listener;
    QObject::connect(listener, &QDBusServer::newConnection, Anchor(),
                     [listener](const QDBusConnection &line) { Accept(listener, line); });
    address = listener->address();
  });
  return address;
}

void ConnectToPeer(const QString &address) {
  QMetaObject::invokeMethod(Anchor(), [address] {
    Close();
    Direct &direct = TheDirect();
    const QString name = QStringLiteral("direct line %1").arg(++direct.opened);
    QDBusConnection line = QDBusConnection::connectToPeer(address, name);
    if (!line.isConnected()) {
      Line(QStringLiteral("cannot reach the program that started this one over its direct line (%1); they talk "
                          "over the bus")
               .arg(line.lastError().message()));
      QDBusConnection::disconnectFromPeer(name);
      return;
    }
    Open(line);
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
