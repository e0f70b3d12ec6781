#include <AppKit/NSAppleEventManager.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Private/AppKitQt.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/Private/BusGate.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QStringDecoder>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// Descriptors

NSAppleEventDescriptor::~NSAppleEventDescriptor() {
  if (string_) string_->release();
  if (items_) items_->release();
  if (direct_) direct_->release();
  if (error_) error_->release();
}

NSAppleEventDescriptor *NSAppleEventDescriptor::descriptorWithString(NSString *text) {
  auto *d = new NSAppleEventDescriptor;
  d->string_ = text ? NSString::stringWithString(text)->retain() : nullptr;
  return static_cast<NSAppleEventDescriptor *>(d->autorelease());
}

NSAppleEventDescriptor *NSAppleEventDescriptor::descriptorWithInt32(SInt32 value) {
  auto *d = new NSAppleEventDescriptor;
  d->int32_ = value;
  return static_cast<NSAppleEventDescriptor *>(d->autorelease());
}

NSAppleEventDescriptor *NSAppleEventDescriptor::listDescriptor() {
  auto *d = new NSAppleEventDescriptor;
  d->items_ = NSMutableArray::array()->retain();
  return static_cast<NSAppleEventDescriptor *>(d->autorelease());
}

NSAppleEventDescriptor *NSAppleEventDescriptor::appleEventWithClass(AEEventClass eventClass, AEEventID eventID,
                                                                    pid_t sender) {
  auto *d = new NSAppleEventDescriptor;
  d->eventClass_ = eventClass;
  d->eventID_ = eventID;
  d->sender_ = sender ? sender : getpid();
  return static_cast<NSAppleEventDescriptor *>(d->autorelease());
}

NSInteger NSAppleEventDescriptor::numberOfItems() const { return items_ ? items_->count() : 0; }

NSAppleEventDescriptor *NSAppleEventDescriptor::descriptorAtIndex(NSInteger index) const {
  if (!items_ || index < 1 || index > NSInteger(items_->count())) return nullptr;
  return static_cast<NSAppleEventDescriptor *>(items_->objectAtIndex(index - 1));
}

void NSAppleEventDescriptor::insertDescriptorAtIndex(NSAppleEventDescriptor *descriptor, NSInteger index) {
  if (!items_ || !descriptor) return;
  auto *items = static_cast<NSMutableArray *>(items_);
  // 0 or anything past the end appends, as in the original.
  const NSUInteger count = items->count();
  const NSUInteger at = index < 1 || NSUInteger(index) > count ? count : NSUInteger(index - 1);
  items->insertObjectAtIndex(descriptor, at);
}

NSAppleEventDescriptor *NSAppleEventDescriptor::paramDescriptorForKeyword(AEKeyword keyword) const {
  if (keyword == keyDirectObject) return direct_;
  if (keyword == keyErrorString) return error_;
  return nullptr;
}

void NSAppleEventDescriptor::setParamDescriptorForKeyword(NSAppleEventDescriptor *descriptor, AEKeyword keyword) {
  NSAppleEventDescriptor **slot = keyword == keyDirectObject ? &direct_ : keyword == keyErrorString ? &error_ : nullptr;
  if (!slot) return;
  if (descriptor) descriptor->retain();
  if (*slot) (*slot)->release();
  *slot = descriptor;
}

NSAppleEventDescriptor *NSAppleEventDescriptor::attributeDescriptorForKeyword(AEKeyword keyword) const {
  if (keyword == keySenderPIDAttr && eventClass_) return descriptorWithInt32(sender_);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Receiving requests

namespace {

QString ToQString(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

NSString *FromQString(const QString &text) { return NSString::stringWithUTF8String(text.toUtf8().constData()); }

void Warn(const QString &text) { diagnostics::Warning(text.toStdString()); }

// Whether requests are taken from the program's peer only.
std::atomic<bool> gRequestsOnlyFromPeer{false};

bool RequestsOnlyFromPeer() { return gRequestsOnlyFromPeer; }

bool IsAcceptablePath(const QByteArray &path) {
  return !path.isEmpty() && path.startsWith('/') && size_t(path.size()) <= kAppleEventMaximumTextLength &&
         !path.contains('\0');
}

}  // namespace

struct NSAppleEventManager::Private {
  std::map<std::pair<AEEventClass, AEEventID>, Handler> handlers;
  std::vector<NSAppleEventDescriptor *> waiting;  // retained
  bool deliveryScheduled = false;
  QString busName;
  std::unique_ptr<QDBusVirtualObject> receiver;
};

NSAppleEventManager::Private &NSAppleEventManager::p() {
  if (!p_) p_ = new Private;
  return *p_;
}

NSAppleEventManager *NSAppleEventManager::sharedAppleEventManager() {
  static NSAppleEventManager *manager = new NSAppleEventManager;
  return manager;
}

void NSAppleEventManager::setEventHandler(Handler handler, AEEventClass eventClass, AEEventID eventID) {
  p().handlers[{eventClass, eventID}] = std::move(handler);
  if (p().waiting.empty() || p().deliveryScheduled) return;
  // The handler is often registered during launch: the waiting requests run
  // once the current work is done, as queued events do.
  p().deliveryScheduled = true;
  NSPerformOnMainThread(
      [this] {
        p().deliveryScheduled = false;
        std::vector<NSAppleEventDescriptor *> waiting;
        waiting.swap(p().waiting);
        for (NSAppleEventDescriptor *event : waiting) {
          dispatchAppleEvent(event);
          event->release();
        }
      },
      false);
}

void NSAppleEventManager::removeEventHandler(AEEventClass eventClass, AEEventID eventID) {
  p().handlers.erase({eventClass, eventID});
}

bool NSAppleEventManager::hasEventHandler(AEEventClass eventClass, AEEventID eventID) {
  return p().handlers.count({eventClass, eventID}) != 0;
}

void NSAppleEventManager::dispatchAppleEvent(NSAppleEventDescriptor *event, NSAppleEventDescriptor *reply) {
  if (!event) return;
  NSAutoreleasePool pool;
  auto found = p().handlers.find({event->eventClass(), event->eventID()});
  if (found == p().handlers.end()) {
    // Documents go to the application delegate when nobody handles 'odoc'.
    if (event->eventClass() == kCoreEventClass && event->eventID() == kAEOpenDocuments && NSApp &&
        NSApp->delegate()) {
      NSAppleEventDescriptor *list = event->paramDescriptorForKeyword(keyDirectObject);
      NSMutableArray *files = NSMutableArray::array();
      for (NSInteger i = 1; list && i <= list->numberOfItems(); ++i)
        files->addObject(list->descriptorAtIndex(i)->stringValue());
      if (NSApp->delegate()->applicationOpenFiles(NSApp, files).has_value()) return;
      for (NSObject *file : *files) NSApp->delegate()->applicationOpenFile(NSApp, static_cast<NSString *>(file));
      return;
    }
    p().waiting.push_back(static_cast<NSAppleEventDescriptor *>(event->retain()));
    return;
  }
  NSAppleEventDescriptor *before = current_;
  current_ = event;
  Handler handler = found->second;  // the handler may replace itself
  handler(event, reply ? reply : NSAppleEventDescriptor::listDescriptor());
  current_ = before;
}

namespace {

// Requests to open documents, answered at once and dispatched on the main
// thread in a call of their own: a handler that asks the user (a question
// that waits in a loop of its own) holds neither the requests of the other
// programs, served meanwhile, nor opens a second question over its own.
// What comes meanwhile waits, within the gate's bounds for waiting requests
// (a few of each sender, a few hundred in all), and is then dispatched
// together: one event for the application delegate, which asks one question
// for them all.
struct WaitingOpen {
  NSAppleEventDescriptor *event;  // retained
  QString sender;
};

struct OpenQueue {
  std::deque<WaitingOpen> waiting;
  std::map<QString, int> bySender;
  bool scheduled = false;
  bool floodTold = false;
};

OpenQueue &TheOpenQueue() {
  static auto *queue = new OpenQueue;
  return *queue;
}

// Whether one more request of the sender may wait; a flood past the bounds
// is told once.
bool RoomForOpenRequest(const QString &sender) {
  OpenQueue &queue = TheOpenQueue();
  const auto found = queue.bySender.find(sender);
  if (queue.waiting.size() < size_t(busgate::kWaitingInAll) &&
      (found == queue.bySender.end() || found->second < busgate::kWaitingPerSender))
    return true;
  if (!queue.floodTold)
    Warn(QStringLiteral("refused requests to open documents past %1 waiting (%2 of one program) while the earlier "
                        "ones wait for an answer")
             .arg(busgate::kWaitingInAll)
             .arg(busgate::kWaitingPerSender));
  queue.floodTold = true;
  return false;
}

// One open-documents event of the files of all the events, in order.
NSAppleEventDescriptor *MergedOpenEvent(const std::deque<WaitingOpen> &batch) {
  NSAppleEventDescriptor *first = batch.front().event->attributeDescriptorForKeyword(keySenderPIDAttr);
  auto *event = NSAppleEventDescriptor::appleEventWithClass(kCoreEventClass, kAEOpenDocuments,
                                                            first ? pid_t(first->int32Value()) : 0);
  NSAppleEventDescriptor *list = NSAppleEventDescriptor::listDescriptor();
  for (const WaitingOpen &open : batch) {
    NSAppleEventDescriptor *files = open.event->paramDescriptorForKeyword(keyDirectObject);
    for (NSInteger i = 1; files && i <= files->numberOfItems(); ++i)
      list->insertDescriptorAtIndex(files->descriptorAtIndex(i), 0);
  }
  event->setParamDescriptorForKeyword(list, keyDirectObject);
  return event;
}

void DispatchOpenEvent(NSAppleEventDescriptor *event, const QString &sender) {
  OpenQueue &queue = TheOpenQueue();
  queue.waiting.push_back({static_cast<NSAppleEventDescriptor *>(event->retain()), sender});
  ++queue.bySender[sender];
  if (queue.scheduled) return;
  queue.scheduled = true;
  NSPerformOnMainThread(
      [] {
        OpenQueue &queue = TheOpenQueue();
        NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
        while (!queue.waiting.empty()) {
          std::deque<WaitingOpen> batch;
          batch.swap(queue.waiting);
          queue.bySender.clear();
          queue.floodTold = false;
          // A handler of its own learns each request's sender; the delegate
          // takes the files of them all at once.
          if (manager->hasEventHandler(kCoreEventClass, kAEOpenDocuments)) {
            for (const WaitingOpen &open : batch) manager->dispatchAppleEvent(open.event);
          } else {
            NSAutoreleasePool pool;
            manager->dispatchAppleEvent(MergedOpenEvent(batch));
          }
          for (const WaitingOpen &open : batch) open.event->release();
        }
        queue.scheduled = false;
      },
      false);
}

// The D-Bus face of the manager. It lives on the bus gate's thread: each
// request is checked there as it arrives, and only a few of each sender's wait
// for the main thread, which turns them into events and answers them.
class AppleEventReceiver : public QDBusVirtualObject {
public:
  explicit AppleEventReceiver(QString interface) : interface_(std::move(interface)) {}

  QString introspect(const QString &path) const override {
    if (path != QLatin1String("/")) return {};
    return QStringLiteral(
               "<interface name=\"%1\">"
               "<method name=\"GetURL\"><arg name=\"url\" type=\"s\" direction=\"in\"/></method>"
               "<method name=\"GetURLs\"><arg name=\"urls\" type=\"as\" direction=\"in\"/></method>"
               "<method name=\"OpenFile\"><arg name=\"path\" type=\"s\" direction=\"in\"/></method>"
               "<method name=\"OpenFiles\"><arg name=\"paths\" type=\"as\" direction=\"in\"/></method>"
               "</interface>")
        .arg(interface_);
  }

  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != interface_) return false;
    const QString member = message.member();
    const bool urls = member == QLatin1String("GetURL") || member == QLatin1String("GetURLs");
    const bool files = member == QLatin1String("OpenFile") || member == QLatin1String("OpenFiles");
    if (!urls && !files) return false;

    QStringList items;
    const QList<QVariant> args = message.arguments();
    const bool many = member.endsWith(QLatin1Char('s'));
    if (args.size() == 1 && !many && args[0].typeId() == QMetaType::QString) items << args[0].toString();
    if (args.size() == 1 && many && args[0].typeId() == QMetaType::QStringList) items = args[0].toStringList();
    if (items.isEmpty()) return Refuse(message, connection, QStringLiteral("%1 takes %2").arg(member, many ? "an array of strings" : "a string"));
    if (items.size() > kAppleEventMaximumItems) {
      busgate::NoteHeavy();  // its memory goes back once the senders are quiet
      return Refuse(message, connection, QStringLiteral("%1 takes at most %2 items").arg(member).arg(kAppleEventMaximumItems));
    }

    for (const QString &item : items) {
      const QByteArray bytes = item.toUtf8();
      const bool ok = urls ? appkit::IsAcceptableRequestURL(bytes.constData(), size_t(bytes.size()))
                           : IsAcceptablePath(bytes);
      if (!ok)
        return Refuse(message, connection,
                      urls ? QStringLiteral("the request \"%1\" is not a URL of at most %2 bytes")
                                 .arg(item.left(80))
                                 .arg(kAppleEventMaximumTextLength)
                           : QStringLiteral("the path \"%1\" is not an absolute path of at most %2 bytes")
                                 .arg(item.left(80))
                                 .arg(kAppleEventMaximumTextLength));
    }

    const QString from = busgate::SenderOf(message);
    const bool answer = message.isReplyRequired();
    busgate::Message offered{from, "requests", RequestsOnlyFromPeer(), {}, {}};
    offered.refuse = [message, connection, answer](busgate::Refusal why) {
      if (!answer) return;
      connection.send(why == busgate::Refusal::kTooMany
                          ? message.createErrorReply(QDBusError::LimitsExceeded,
                                                     QStringLiteral("too many requests; try again once answered"))
                          : message.createErrorReply(QDBusError::AccessDenied,
                                                     QStringLiteral("this program takes requests only from the "
                                                                    "program it works for")));
    };
    offered.work = [message, connection, items, urls, answer, from](pid_t sender) {
      if (urls) {
        // Each URL is handled before the answer, so that a handler that
        // refuses its request (an unknown sender, a request it cannot read)
        // turns the answer into an error.
        QString refusal;
        for (const QString &item : items) {
          auto *event = NSAppleEventDescriptor::appleEventWithClass(kInternetEventClass, kAEGetURL, sender);
          event->setParamDescriptorForKeyword(NSAppleEventDescriptor::descriptorWithString(FromQString(item)),
                                              keyDirectObject);
          NSAppleEventDescriptor *reply = NSAppleEventDescriptor::listDescriptor();
          NSAppleEventManager::sharedAppleEventManager()->dispatchAppleEvent(event, reply);
          if (NSAppleEventDescriptor *error = reply->paramDescriptorForKeyword(keyErrorString)) {
            if (refusal.isEmpty()) refusal = ToQString(error->stringValue());
          }
        }
        if (answer)
          connection.send(refusal.isEmpty() ? message.createReply()
                                            : message.createErrorReply(QDBusError::AccessDenied, refusal));
        return;
      }
      if (!RoomForOpenRequest(from)) {
        if (answer)
          connection.send(message.createErrorReply(
              QDBusError::LimitsExceeded,
              QStringLiteral("too many requests to open documents wait; try again once they are answered")));
        return;
      }
      if (answer) connection.send(message.createReply());
      auto *event = NSAppleEventDescriptor::appleEventWithClass(kCoreEventClass, kAEOpenDocuments, sender);
      NSAppleEventDescriptor *list = NSAppleEventDescriptor::listDescriptor();
      for (const QString &item : items)
        list->insertDescriptorAtIndex(NSAppleEventDescriptor::descriptorWithString(FromQString(item)), 0);
      event->setParamDescriptorForKeyword(list, keyDirectObject);
      DispatchOpenEvent(event, from);
    };
    busgate::Offer(std::move(offered));
    return true;
  }

private:
  static bool Refuse(const QDBusMessage &message, const QDBusConnection &connection, const QString &why) {
    busgate::Warn(QStringLiteral("refused a request from %1: %2").arg(message.service(), why));
    if (message.isReplyRequired()) connection.send(message.createErrorReply(QDBusError::InvalidArgs, why));
    return true;
  }

  QString interface_;
};

}  // namespace

namespace {

// Claims the name on the connection. Never replaceable: a name that any
// client of the bus could take over would take the program's requests away
// until it restarts.
bool Claim(QDBusConnection &bus, const QString &name, bool queued) {
  const auto reply = bus.interface()->registerService(
      name, queued ? QDBusConnectionInterface::QueueService : QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  return reply.isValid() && (reply.value() == QDBusConnectionInterface::ServiceRegistered ||
                             (queued && reply.value() == QDBusConnectionInterface::ServiceQueued));
}

}  // namespace

bool NSAppleEventManager::registerBusName(NSString *name, bool queued) {
  if (ownsBusName()) return true;
  appkit::EnsureQtApplication();
  QString busName = ToQString(name);
  if (busName.isEmpty()) {
    CFStringRef identifier = CFBundleGetIdentifier(CFBundleGetMainBundle());
    if (identifier) busName = ToQString(NSString::fromCF(identifier));
  }
  if (busName.isEmpty()) {
    Warn(QStringLiteral("this program has no bundle identifier; it takes no requests"));
    return false;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    Warn(QStringLiteral("no session bus (%1); this program takes no requests").arg(bus.lastError().message()));
    return false;
  }
  auto receiver = std::make_unique<AppleEventReceiver>(busName);
  receiver->moveToThread(busgate::Thread());
  if (!bus.registerVirtualObject(QStringLiteral("/"), receiver.get())) {
    Warn(QStringLiteral("could not take requests on the session bus"));
    return false;
  }
  // The peer line takes requests too, under a name of its own, claimed
  // first: the program's peer finds it as soon as the main name is taken,
  // and sends there, past any flood of the main connection. Without it the
  // peer sends to the main connection like everybody else.
  QDBusConnection line = busgate::PeerLine();
  const QString lineName = busgate::PeerLineName(busName);
  const bool lined = line.isConnected() && line.registerVirtualObject(QStringLiteral("/"), receiver.get());
  if (lined) Claim(line, lineName, queued);
  if (!Claim(bus, busName, queued)) {
    bus.unregisterObject(QStringLiteral("/"));
    if (lined) {
      line.unregisterObject(QStringLiteral("/"));
      line.interface()->unregisterService(lineName);
    }
    return false;
  }
  // The peer's requests come over the direct line once there is one.
  busgate::OnDirectLine([taker = receiver.get()](QDBusConnection &direct) {
    direct.registerVirtualObject(QStringLiteral("/"), taker);
  });
  p().busName = busName;
  p().receiver = std::move(receiver);
  busgate::NoteProcess(bus.baseService(), getpid());
  busgate::NoteProcess(line.baseService(), getpid());
  return true;
}

void NSAppleEventManager::setTakesRequestsOnlyFromPeer(bool only) { gRequestsOnlyFromPeer = only; }

bool NSAppleEventManager::ownsBusName() const { return p_ && !p_->busName.isEmpty(); }

// ---------------------------------------------------------------------------
// Sending requests

namespace appkit {

namespace {

// The bus name of the program's peer (SetBusPeer).
QString &PeerService() {
  static QString service;
  return service;
}

// To the peer over the direct line once it is ready; else over the peer
// line: either way the answer comes back past any flood of the main
// connection.
bool Send(NSString *service, const char *member, NSArray *items, bool wait, NSString *destination) {
  if (!service || !items || items->count() == 0) return false;
  EnsureQtApplication();
  const QString name = ToQString(service);
  const bool direct = !PeerService().isEmpty() && name == PeerService() && busgate::DirectLineReady();
  QDBusConnection bus = direct ? busgate::DirectLine() : busgate::PeerLine();
  if (!bus.isConnected()) return false;
  QStringList list;
  for (NSObject *item : *items)
    if (item->isKindOfClass<NSString>()) list << ToQString(static_cast<NSString *>(item));
  const QString to = direct ? QString() : destination ? ToQString(destination) : name;
  QDBusMessage call = QDBusMessage::createMethodCall(to, QStringLiteral("/"), name, QString::fromLatin1(member));
  call << list;
  if (!wait) {
    call.setAutoStartService(false);
    return bus.send(call);
  }
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    Warn(QStringLiteral("%1 refused the request: %2").arg(name, reply.errorMessage()));
    return false;
  }
  return true;
}

}  // namespace

bool SendGetURLs(NSString *service, NSArray *urls, bool wait, NSString *destination) {
  return Send(service, "GetURLs", urls, wait, destination);
}

bool SendOpenFiles(NSString *service, NSArray *paths, bool wait) {
  return Send(service, "OpenFiles", paths, wait, nullptr);
}

namespace {

// The process of a connection's unique name, 0 when it is gone. The gate
// learns it too: it need not ask for that connection's messages.
pid_t ProcessOfConnection(QDBusConnection &bus, const QString &uniqueName) {
  if (uniqueName.isEmpty()) return 0;
  const auto reply = bus.interface()->servicePid(uniqueName);
  const pid_t process = reply.isValid() ? pid_t(reply.value()) : 0;
  busgate::NoteProcess(uniqueName, process);
  return process;
}

// Where the process that owns the service through the connection owner
// takes requests: its peer line when it has one, else that connection.
QString RequestLine(QDBusConnection &bus, const QString &service, const QString &owner, pid_t process) {
  const auto line = bus.interface()->serviceOwner(busgate::PeerLineName(service));
  return line.isValid() && ProcessOfConnection(bus, line.value()) == process ? line.value() : owner;
}

}  // namespace

pid_t ProcessIdentifierOwningBusName(NSString *service, NSString **uniqueName) {
  if (uniqueName) *uniqueName = nullptr;
  EnsureQtApplication();
  QDBusConnection bus = busgate::PeerLine();
  if (!bus.isConnected() || !service) return 0;
  // The owner's connection first, then its process: both answers are about
  // the same connection, whoever owns the name a moment later.
  const QString name = ToQString(service);
  const auto owner = bus.interface()->serviceOwner(name);
  if (!owner.isValid()) return 0;
  const pid_t process = ProcessOfConnection(bus, owner.value());
  if (process && uniqueName) *uniqueName = FromQString(RequestLine(bus, name, owner.value(), process));
  return process;
}

namespace {
std::map<int, std::unique_ptr<QDBusServiceWatcher>> &Watchers() {
  static std::map<int, std::unique_ptr<QDBusServiceWatcher>> watchers;
  return watchers;
}
}  // namespace

int WatchBusName(NSString *service, std::function<void(pid_t owner, NSString *uniqueName)> changed) {
  EnsureQtApplication();
  static int next = 0;
  const QString name = ToQString(service);
  auto watcher = std::make_unique<QDBusServiceWatcher>(name, busgate::PeerLine(),
                                                       QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                   [changed, name](const QString &, const QString &, const QString &newOwner) {
                     NSAutoreleasePool pool;
                     QDBusConnection bus = busgate::PeerLine();
                     const pid_t process = ProcessOfConnection(bus, newOwner);
                     changed(process, process ? FromQString(RequestLine(bus, name, newOwner, process)) : nullptr);
                   });
  Watchers()[++next] = std::move(watcher);
  return next;
}

void StopWatchingBusName(int token) { Watchers().erase(token); }

void SetBusPeer(pid_t process, NSString *service, NSString *directLine) {
  static int watch = 0;
  busgate::SetPeer(process);
  if (watch) StopWatchingBusName(watch);
  watch = 0;
  PeerService() = process > 0 ? ToQString(service) : QString();
  if (process <= 0) busgate::CloseDirectLine();
  if (process > 0 && directLine) busgate::ConnectToPeer(ToQString(directLine));
  if (process <= 0 || !service) return;
  // Every owner of the name and of its peer line looked up here is told to
  // the gate (above), so the peer's connections are known before their
  // first message comes.
  watch = WatchBusName(service, [](pid_t, NSString *) {});
  ProcessIdentifierOwningBusName(service);
}

NSString *ListenForBusPeer() {
  EnsureQtApplication();
  const QString address = busgate::ListenForPeer();
  return address.isEmpty() ? nullptr : FromQString(address);
}

bool HasDirectLineToBusPeer() { return busgate::DirectLineReady(); }

bool IsAcceptableRequestURL(const char *text, size_t length) {
  if (!text || length == 0 || length > kAppleEventMaximumTextLength) return false;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(QByteArrayView(text, qsizetype(length)));
  if (decoder.hasError() || decoded.contains(QChar(0))) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(text[0])) return false;
  for (size_t i = 1; i < length; ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!letter(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace appkit
