/*
 * Takes GetURL calls from the session bus and passes each URL, with the caller's process ID, to a
 * handler. ListenForGetURLRequests puts a receiver object on the bus and then claims the bundle
 * identifier as bus name. From then on each call reaches handleMessage, which checks its form,
 * runs the handler and turns the handler's text into a plain or an error reply. Setup failures and
 * malformed calls also print a warning.
 */
#include <Foundation/NSGetURLReceiver.h>

#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/CFBundle.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>
#include <memory>

namespace {

constexpr int kMaximumURLLength = 4096;

void Warn(const QString &text) {
  std::printf("Warning: %s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

class GetURLReceiver : public QDBusVirtualObject {
public:
  GetURLReceiver(QString interface, foundation::GetURLHandler handler)
      : interface_(std::move(interface)), handler_(std::move(handler)) {}

  QString introspect(const QString &path) const override {
    if (path != QLatin1String("/")) return {};
    return QStringLiteral("<interface name=\"%1\"><method name=\"GetURL\">"
                          "<arg name=\"url\" type=\"s\" direction=\"in\"/></method></interface>")
        .arg(interface_);
  }

  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != interface_ ||
        message.member() != QLatin1String("GetURL")) {
      // False leaves the message unhandled, so Qt answers the caller with its own error.
      return false;
    }
    const QList<QVariant> arguments = message.arguments();
    // The limit counts UTF-8 bytes, not characters: 1365 three-byte characters (4095 bytes) pass,
    // 1366 (4098) are refused.
    if (arguments.size() != 1 || arguments[0].typeId() != QMetaType::QString ||
        arguments[0].toString().toUtf8().size() > kMaximumURLLength) {
      const QString why = QStringLiteral("GetURL takes one URL of at most %1 bytes").arg(kMaximumURLLength);
      Warn(QStringLiteral("refused a request from %1: %2").arg(message.service(), why));
      connection.send(message.createErrorReply(QDBusError::InvalidArgs, why));
      return true;
    }
    // The message carries only the sender's bus name, so the bus is asked which process owns it.
    const pid_t sender = pid_t(connection.interface()->servicePid(message.service()).value());
    // Collects what the handler autoreleases, and is drained on return, after the reply is sent.
    NSAutoreleasePool pool;
    const QByteArray url = arguments[0].toString().toUtf8();
    const std::string refusal = handler_(NSString::stringWithUTF8String(url.constData()), sender);
    connection.send(refusal.empty()
                        ? message.createReply()
                        : message.createErrorReply(QDBusError::AccessDenied, QString::fromStdString(refusal)));
    return true;
  }

private:
  QString interface_;
  foundation::GetURLHandler handler_;
};

}  // namespace

bool foundation::ListenForGetURLRequests(GetURLHandler handler) {
  CFStringRef identifier = CFBundleGetIdentifier(CFBundleGetMainBundle());
  const QString name = identifier ? QString::fromUtf8(NSString::fromCF(identifier)->UTF8String()) : QString();
  if (name.isEmpty()) {
    Warn(QStringLiteral("this program has no bundle identifier; it takes no requests"));
    return false;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    Warn(QStringLiteral("no session bus (%1); this program takes no requests").arg(bus.lastError().message()));
    return false;
  }
  // The bus connection keeps only a pointer to the object, so it must outlive this function.
  static std::unique_ptr<GetURLReceiver> receiver;  // as long as the program takes requests
  receiver = std::make_unique<GetURLReceiver>(name, std::move(handler));
  // The object goes up before the name is claimed, so a call sent as soon as the name appears
  // finds it.
  if (!bus.registerVirtualObject(QStringLiteral("/"), receiver.get())) {
    Warn(QStringLiteral("could not take requests on the session bus"));
    return false;
  }
  // Takes the name from an owner that permits it, and permits a later claimant to do the same.
  const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::ReplaceExistingService,
                                                      QDBusConnectionInterface::AllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    Warn(QStringLiteral("could not own the bus name %1; this program takes no requests").arg(name));
    return false;
  }
  return true;
}
