#include <Foundation/NSDistributedNotificationCenter.h>

#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFPropertyList.h>

#include <Foundation/Private/BusGate.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>


namespace {

const char kPath[] = "/org/varnel/DistributedNotificationCenter";
const char kInterface[] = "org.varnel.DistributedNotificationCenter";
const char kSignal[] = "Posted";
// The largest user info taken: far above any notification of our programs.
constexpr size_t kMaximumUserInfoLength = 1 << 20;

QString ToQString(const NSString *text) { return text ? QString::fromUtf8(text->UTF8String()) : QString(); }

NSString *FromQString(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return NSString::stringWithUTF8String(bytes.constData());
}

QByteArray Serialize(const NSString *name, NSDictionary *userInfo) {
  if (!userInfo) return {};
  CFDataRef data = CFPropertyListCreateData(nullptr, userInfo->cf(), kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  if (!data) {
    diagnostics::WarningFormat("the user info of the distributed notification \"%s\" is not a property list; it was "
                               "not sent",
                               name ? name->UTF8String() : "");
    return {};
  }
  QByteArray bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<int>(CFDataGetLength(data)));
  CFRelease(data);
  return bytes;
}

// Only a dictionary is accepted; anything else (or broken data) gives none.
NSDictionary *Deserialize(const QByteArray &bytes) {
  if (bytes.isEmpty()) return nullptr;
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()), bytes.size());
  CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
  CFRelease(data);
  if (!list) return nullptr;
  NSObject *object = NSBridgeObject(list)->autorelease();
  return object->isKindOfClass<NSDictionary>() ? static_cast<NSDictionary *>(object) : nullptr;
}

}  // namespace

struct NSDistributedNotificationCenterAccess {
  static NSDistributedNotification *notification(const NSString *name, NSObject *object, NSDictionary *userInfo,
                                                 int pid) {
    return static_cast<NSDistributedNotification *>(
        (new NSDistributedNotification(name, object, userInfo, pid))->autorelease());
  }
  static void deliver(NSDistributedNotificationCenter *center, NSNotification *notification) {
    center->deliver(notification);
  }
};

// Lives on the bus gate's thread: each notification is checked there as it
// arrives, and only a few of each sender's wait for the main thread, which
// reads their user info and delivers them.
class NSDistributedReceiver : public QObject {
  Q_OBJECT

public:
  explicit NSDistributedReceiver(NSDistributedNotificationCenter *center) : center_(center) {}

public slots:
  void posted(const QDBusMessage &message) {
    const QString from = busgate::SenderOf(message);
    const QList<QVariant> args = message.arguments();
    if (args.size() != 4 || args[0].typeId() != QMetaType::QString || args[1].typeId() != QMetaType::Bool ||
        args[2].typeId() != QMetaType::QString || args[3].typeId() != QMetaType::QByteArray) {
      busgate::Warn(QStringLiteral("ignored a malformed distributed notification from %1").arg(from));
      return;
    }
    const QByteArray info = args[3].toByteArray();
    if (size_t(info.size()) > kMaximumUserInfoLength) {
      busgate::Warn(QStringLiteral("ignored a distributed notification from %1 with %2 bytes of user info")
                              .arg(from)
                              .arg(info.size()));
      return;
    }
    const QString name = args[0].toString();
    const bool hasObject = args[1].toBool();
    const QString object = args[2].toString();
    NSDistributedNotificationCenter *center = center_;
    busgate::Offer({from, "notifications", false, [center, name, hasObject, object, info](pid_t sender) {
                      NSDistributedNotificationCenterAccess::deliver(
                          center, NSDistributedNotificationCenterAccess::notification(
                                      FromQString(name), hasObject ? FromQString(object) : nullptr, Deserialize(info),
                                      int(sender)));
                    }, {}});
  }

private:
  NSDistributedNotificationCenter *center_;
};

namespace foundation {
// Calls changed on the main loop when the desktop turns from light to dark
// or back (NSUserDefaultsDesktop.cpp); false when the desktop keeps no style.
bool WatchDesktopInterfaceStyle(void (*changed)());
}  // namespace foundation

namespace {

// The desktop's change of style comes from the desktop itself, not from a
// process of the bus: each process hears it and tells only its own observers.
void InterfaceStyleChanged() {
  NSAutoreleasePool pool;
  NSDistributedNotificationCenterAccess::deliver(
      NSDistributedNotificationCenter::defaultCenter(),
      NSDistributedNotificationCenterAccess::notification(
          NSString::stringWithUTF8String("AppleInterfaceThemeChangedNotification"), nullptr, nullptr, 0));
}

}  // namespace

struct NSDistributedNotificationCenter::Private {
  NSDistributedReceiver *receiver = nullptr;
  bool connected = false;
  // The only program heard (the name of its peer line, over which it posts),
  // on this program's peer line; empty: anyone, on the main connection.
  QString sender;

  // Hears what the sender posts, or anyone when there is none.
  bool Subscribe(bool on) {
    QDBusConnection bus = sender.isEmpty() ? QDBusConnection::sessionBus() : busgate::PeerLine();
    return on ? bus.connect(sender, kPath, kInterface, kSignal, receiver, SLOT(posted(QDBusMessage)))
              : bus.disconnect(sender, kPath, kInterface, kSignal, receiver, SLOT(posted(QDBusMessage)));
  }
};

NSDistributedNotificationCenter::NSDistributedNotificationCenter() : d_(std::make_unique<Private>()) {
  setMatchesObjectsByEquality(true);
  foundation::WatchDesktopInterfaceStyle(&InterfaceStyleChanged);
  d_->receiver = new NSDistributedReceiver(this);
  d_->receiver->moveToThread(busgate::Thread());
  // What the peer posts over the direct line, once there is one.
  busgate::OnDirectLine([receiver = d_->receiver](QDBusConnection &line) {
    line.connect(QString(), kPath, kInterface, kSignal, receiver, SLOT(posted(QDBusMessage)));
  });
  if (!QDBusConnection::sessionBus().isConnected()) return;
  d_->connected = d_->Subscribe(true);
}

NSDistributedNotificationCenter::~NSDistributedNotificationCenter() {
  if (d_->receiver) {
    d_->Subscribe(false);
    d_->receiver->deleteLater();
  }
}

NSDistributedNotificationCenter *NSDistributedNotificationCenter::defaultCenter() {
  static NSDistributedNotificationCenter *center = new NSDistributedNotificationCenter();
  return center;
}

bool NSDistributedNotificationCenter::isConnected() const { return d_->connected; }

void NSDistributedNotificationCenter::setDeliversOnlyFrom(NSString *service) {
  if (!d_->receiver) return;
  d_->Subscribe(false);
  d_->sender = service ? busgate::PeerLineName(ToQString(service)) : QString();
  d_->connected = d_->Subscribe(true);
}

void NSDistributedNotificationCenter::postNotification(NSNotification *notification) {
  if (!notification || !notification->name()) return;
  const void *object = notification->objectPointer();
  const bool hasObject = object != nullptr;
  if (hasObject && !NSString::isBridgedInstance(object)) {
    diagnostics::WarningFormat("the object of the distributed notification \"%s\" is not a string; it was not sent",
                               notification->name()->UTF8String());
    return;
  }
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kSignal);
  signal << ToQString(notification->name()) << hasObject
         << (hasObject ? ToQString(static_cast<const NSString *>(NSBridgeObject(object))) : QString())
         << Serialize(notification->name(), notification->userInfo());
  // Over the direct line to the peer once it is ready, else over the peer
  // line: never behind the answers the main connection owes a flood, and
  // where a program that hears only this one listens.
  (busgate::DirectLineReady() ? busgate::DirectLine() : busgate::PeerLine()).send(signal);
}

void NSDistributedNotificationCenter::postNotificationNameObjectUserInfoDeliverImmediately(const NSString *name,
                                                                                          const NSString *object,
                                                                                          NSDictionary *userInfo,
                                                                                          bool) {
  postNotification(
      NSNotification::notificationWithNameObjectUserInfo(name, const_cast<NSString *>(object), userInfo));
}

NSDistributedNotification::NSDistributedNotification(const NSString *name, NSObject *object, NSDictionary *userInfo,
                                                     int senderPid)
    : NSNotification(name, object, true, userInfo), senderPid_(senderPid) {}

int NSDistributedNotification::senderProcessIdentifier() const { return senderPid_; }

#include "NSDistributedNotificationCenter.moc"
