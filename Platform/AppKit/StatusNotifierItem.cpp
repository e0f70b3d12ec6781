#include "Private/StatusNotifierItem.h"

#include <Foundation/Private/BusGate.h>

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// ---- Values on the bus ----------------------------------------------------

namespace {

// (iiay): an icon's width, height and ARGB32 pixels in network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using IconPixmaps = QList<IconPixmap>;

// (sa(iiay)ss): a tool tip.
struct ToolTip {
  QString iconName;
  IconPixmaps icon;
  QString title;
  QString text;
};

// (ia{sv}): an entry's properties.
struct EntryProperties {
  int id = 0;
  QVariantMap properties;
};
using EntryPropertiesList = QList<EntryProperties>;

// (ia{sv}av): an entry with its children, each a variant of the same.
struct Layout {
  int id = 0;
  QVariantMap properties;
  QList<Layout> children;
};

}  // namespace

Q_DECLARE_METATYPE(IconPixmap)
Q_DECLARE_METATYPE(ToolTip)
Q_DECLARE_METATYPE(EntryProperties)
Q_DECLARE_METATYPE(Layout)

namespace {

QDBusArgument &operator<<(QDBusArgument &out, const IconPixmap &pixmap) {
  out.beginStructure();
  out << pixmap.width << pixmap.height << pixmap.bytes;
  out.endStructure();
  return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, IconPixmap &pixmap) {
  in.beginStructure();
  in >> pixmap.width >> pixmap.height >> pixmap.bytes;
  in.endStructure();
  return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const ToolTip &tip) {
  out.beginStructure();
  out << tip.iconName << tip.icon << tip.title << tip.text;
  out.endStructure();
  return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, ToolTip &tip) {
  in.beginStructure();
  in >> tip.iconName >> tip.icon >> tip.title >> tip.text;
  in.endStructure();
  return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const EntryProperties &entry) {
  out.beginStructure();
  out << entry.id << entry.properties;
  out.endStructure();
  return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, EntryProperties &entry) {
  in.beginStructure();
  in >> entry.id >> entry.properties;
  in.endStructure();
  return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const Layout &layout) {
  out.beginStructure();
  out << layout.id << layout.properties;
  out.beginArray(qMetaTypeId<QDBusVariant>());
  for (const Layout &child : layout.children) out << QDBusVariant(QVariant::fromValue(child));
  out.endArray();
  out.endStructure();
  return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, Layout &layout) {
  in.beginStructure();
  in >> layout.id >> layout.properties;
  in.beginArray();
  while (!in.atEnd()) {
    QDBusVariant child;
    in >> child;
    layout.children << qdbus_cast<Layout>(child.variant());
  }
  in.endArray();
  in.endStructure();
  return in;
}

void RegisterBusTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<IconPixmaps>();
    qDBusRegisterMetaType<ToolTip>();
    qDBusRegisterMetaType<EntryProperties>();
    qDBusRegisterMetaType<EntryPropertiesList>();
    qDBusRegisterMetaType<Layout>();
    return true;
  }();
  (void)registered;
}

const char kWatcher[] = "org.kde.StatusNotifierWatcher";
const char kItemInterface[] = "org.kde.StatusNotifierItem";
const char kMenuInterface[] = "com.canonical.dbusmenu";
const char kProperties[] = "org.freedesktop.DBus.Properties";
const char kMenuPath[] = "/MenuBar";
const char kItemPath[] = "/StatusNotifierItem";
// Names a tray host holds on the bus, besides the watcher's own.
const char *const kHostPrefixes[] = {"org.kde.StatusNotifierHost-", "org.freedesktop.StatusNotifierHost-"};

QString L(const char *text) { return QString::fromLatin1(text); }

IconPixmaps PixmapsOf(const QImage &image) {
  if (image.isNull()) return {};
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  IconPixmap pixmap;
  pixmap.width = argb.width();
  pixmap.height = argb.height();
  pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
  char *out = pixmap.bytes.data();
  for (int y = 0; y < argb.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = row[x];
      *out++ = char(qAlpha(p));
      *out++ = char(qRed(p));
      *out++ = char(qGreen(p));
      *out++ = char(qBlue(p));
    }
  }
  return {pixmap};
}

// An action's text as a menu label: "_" marks a mnemonic (Qt's "&"), a
// literal underscore is doubled.
QString Label(const QString &text) {
  QString label;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('&')) {
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
        label += c;
        ++i;
      } else {
        label += QLatin1Char('_');
      }
    } else if (c == QLatin1Char('_')) {
      label += QStringLiteral("__");
    } else {
      label += c;
    }
  }
  return label;
}

QByteArray PNGOf(const QIcon &icon) {
  if (icon.isNull()) return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  icon.pixmap(16, 16).toImage().save(&buffer, "PNG");
  return png;
}

}  // namespace

// ---- The item -------------------------------------------------------------

namespace appkit {

struct StatusNotifierItem::Private {
  // What the gate's thread answers by itself.
  std::mutex mutex;
  IconPixmaps icon;
  QString toolTip;
  bool itemIsMenu = true;
  QString service;  // the item's bus name
  std::atomic<bool> registered{false};
  std::atomic<bool> activationWaits{false};

  // The main thread's: the menu and its entries' ids.
  std::function<void(QPoint, bool)> activate;
  QPointer<QMenu> menu;
  std::map<int, QPointer<QAction>> actions;
  std::map<const QAction *, int> ids;
  std::set<QMenu *> watchedMenus;
  QObject *filter = nullptr;
  int nextId = 1;
  uint revision = 1;
  bool layoutChangeNoted = false;
  QDBusServiceWatcher *watcherWatch = nullptr;
  QObject *receivers[2] = {nullptr, nullptr};

  // The tray hosts' connections, looked up again at most once a second.
  std::mutex hostsMutex;
  std::set<QString> hosts;
  std::chrono::steady_clock::time_point hostsRead{};

  QDBusConnection Bus() const { return QDBusConnection::sessionBus(); }

  // ---- Main thread

  int IdOf(QAction *action) {
    auto found = ids.find(action);
    if (found != ids.end()) return found->second;
    const int id = nextId++;
    ids[action] = id;
    actions[id] = action;
    QObject::connect(action, &QObject::destroyed, filter, [this, action, id] {
      ids.erase(action);
      actions.erase(id);
    });
    return id;
  }

  QMenu *MenuOf(int id) {
    if (id == 0) return menu;
    auto found = actions.find(id);
    return found != actions.end() && found->second ? found->second->menu() : nullptr;
  }

  void Watch(QMenu *watched);

  QVariantMap PropertiesOf(QAction *action) {
    QVariantMap properties;
    if (action->isSeparator()) {
      properties[L("type")] = L("separator");
    } else {
      properties[L("label")] = Label(action->text().trimmed());
      const QByteArray png = PNGOf(action->icon());
      if (!png.isEmpty()) properties[L("icon-data")] = png;
    }
    properties[L("enabled")] = action->isEnabled();
    properties[L("visible")] = action->isVisible();
    if (action->isCheckable()) {
      const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
      properties[L("toggle-type")] = radio ? L("radio") : L("checkmark");
      properties[L("toggle-state")] = action->isChecked() ? 1 : 0;
    }
    if (action->menu()) properties[L("children-display")] = L("submenu");
    return properties;
  }

  // The entry's layout with its children down to the depth (-1: all, 0: none).
  Layout LayoutOf(int id, QMenu *of, int depth) {
    Layout layout;
    layout.id = id;
    layout.properties[L("children-display")] = L("submenu");
    if (!of || depth == 0) return layout;
    Watch(of);
    for (QAction *action : of->actions()) {
      Layout child;
      child.id = IdOf(action);
      child.properties = PropertiesOf(action);
      if (action->menu()) child.children = LayoutOf(child.id, action->menu(), depth < 0 ? -1 : depth - 1).children;
      layout.children << child;
    }
    return layout;
  }

  // Hosts learn of a change of the menu once per turn.
  void NoteLayoutChange() {
    if (layoutChangeNoted) return;
    layoutChangeNoted = true;
    QTimer::singleShot(0, filter, [this] {
      layoutChangeNoted = false;
      ++revision;
      QDBusMessage signal = QDBusMessage::createSignal(L(kMenuPath), L(kMenuInterface), QStringLiteral("LayoutUpdated"));
      signal << revision << 0;
      Bus().send(signal);
    });
  }

  void EmitItemSignal(const char *name) {
    Bus().send(QDBusMessage::createSignal(L(kItemPath), L(kItemInterface), QString::fromLatin1(name)));
  }

  void Register() {
    if (service.isEmpty()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(L(kWatcher), QStringLiteral("/StatusNotifierWatcher"), L(kWatcher),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << service;
    QDBusPendingCall pending = Bus().asyncCall(call);
    auto *watch = new QDBusPendingCallWatcher(pending, filter);
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, filter, [this, watch] {
      registered = !watch->isError();
      watch->deleteLater();
    });
  }

  // Serves a menu call on the main thread and answers it.
  void ServeMenuCall(const QDBusMessage &message);

  // ---- Gate thread

  bool IsHost(const QString &caller);
};

namespace {

// Watches the menus shown for added, removed and changed entries.
class MenuChanges : public QObject {
 public:
  explicit MenuChanges(StatusNotifierItem::Private *item) : item_(item) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::ActionAdded || type == QEvent::ActionRemoved || type == QEvent::ActionChanged)
      item_->NoteLayoutChange();
    return QObject::eventFilter(watched, event);
  }

 private:
  StatusNotifierItem::Private *item_;
};

QString IntrospectionOf(const QString &path) {
  if (path == L(kItemPath))
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierItem\">"
        "<property name=\"Category\" type=\"s\" access=\"read\"/>"
        "<property name=\"Id\" type=\"s\" access=\"read\"/>"
        "<property name=\"Title\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
        "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
        "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
        "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
        "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
        "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewToolTip\"/><signal name=\"NewStatus\"><arg type=\"s\"/></signal>"
        "</interface>");
  return QStringLiteral(
      "<interface name=\"com.canonical.dbusmenu\">"
      "<property name=\"Version\" type=\"u\" access=\"read\"/>"
      "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
      "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/><arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/><arg type=\"as\" name=\"propertyNames\" direction=\"in\"/><arg type=\"u\" name=\"revision\" direction=\"out\"/><arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
      "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/><arg type=\"as\" name=\"propertyNames\" direction=\"in\"/><arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
      "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"s\" name=\"name\" direction=\"in\"/><arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
      "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"s\" name=\"eventId\" direction=\"in\"/><arg type=\"v\" name=\"data\" direction=\"in\"/><arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
      "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/><arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
      "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
      "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/><arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/><arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
      "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/><arg type=\"a(ias)\"/></signal>"
      "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
      "</interface>");
}

// The item's and the menu's objects, on the gate's thread.
class Receiver : public QDBusVirtualObject {
 public:
  Receiver(std::weak_ptr<StatusNotifierItem::Private> item, bool menu) : item_(std::move(item)), menu_(menu) {}

  QString introspect(const QString &path) const override { return IntrospectionOf(path); }

  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    auto item = item_.lock();
    if (!item || message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString caller = message.service();
    if (message.interface() == L(kProperties)) return AnswerProperties(*item, message, connection);
    if (!menu_) return ItemCall(item, message, connection, caller);
    const QString member = message.member();
    const bool clicks = member == QLatin1String("Event") || member == QLatin1String("EventGroup");
    if (clicks && !item->IsHost(caller)) {
      busgate::Warn(QStringLiteral("refused a menu event from %1, which is no tray host").arg(caller));
      connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("only a tray host sends menu events")));
      return true;
    }
    std::weak_ptr<StatusNotifierItem::Private> weak = item;
    busgate::Offer({caller, "menu calls", false,
                    [weak, message](pid_t) {
                      if (auto item = weak.lock()) item->ServeMenuCall(message);
                    },
                    [message, connection](busgate::Refusal) {
                      connection.send(message.createErrorReply(QDBusError::LimitsExceeded,
                                                               QStringLiteral("too many calls; try again once answered")));
                    }});
    return true;
  }

 private:
  bool ItemCall(const std::shared_ptr<StatusNotifierItem::Private> &item, const QDBusMessage &message,
                const QDBusConnection &connection, const QString &caller) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    const bool activation = member == QLatin1String("Activate") || member == QLatin1String("ContextMenu") ||
                            member == QLatin1String("SecondaryActivate");
    if (!activation && member != QLatin1String("Scroll")) return false;
    connection.send(message.createReply());
    if (!activation || member == QLatin1String("SecondaryActivate")) return true;
    // Activations that come while one waits for the main thread are one;
    // what a flood of them took goes back once the senders are quiet.
    if (item->activationWaits.exchange(true)) {
      busgate::NoteHeavy();
      return true;
    }
    const QPoint at = args.size() == 2 ? QPoint(args[0].toInt(), args[1].toInt()) : QPoint();
    const bool context = member == QLatin1String("ContextMenu");
    std::weak_ptr<StatusNotifierItem::Private> weak = item;
    busgate::Offer({caller, "activations", false,
                    [weak, at, context](pid_t) {
                      auto item = weak.lock();
                      if (!item) return;
                      item->activationWaits = false;
                      if (item->activate) item->activate(at, context);
                    },
                    [weak](busgate::Refusal) {
                      if (auto item = weak.lock()) item->activationWaits = false;
                    }});
    return true;
  }

  bool AnswerProperties(StatusNotifierItem::Private &item, const QDBusMessage &message,
                        const QDBusConnection &connection) {
    const QList<QVariant> args = message.arguments();
    const QString interface = args.value(0).toString();
    QVariantMap all;
    if (menu_) {
      if (interface != L(kMenuInterface)) return Refuse(message, connection);
      all[L("Version")] = uint(3);
      all[L("TextDirection")] = L("ltr");
      all[L("Status")] = L("normal");
      all[L("IconThemePath")] = QStringList();
    } else {
      if (interface != L(kItemInterface)) return Refuse(message, connection);
      std::lock_guard<std::mutex> lock(item.mutex);
      const QString name = QCoreApplication::applicationName();
      all[L("Category")] = L("ApplicationStatus");
      all[L("Id")] = name;
      all[L("Title")] = name;
      all[L("Status")] = L("Active");
      all[L("WindowId")] = 0;
      all[L("IconName")] = QString();
      all[L("IconPixmap")] = QVariant::fromValue(item.icon);
      all[L("AttentionIconPixmap")] = QVariant::fromValue(IconPixmaps());
      all[L("ToolTip")] = QVariant::fromValue(ToolTip{QString(), {}, item.toolTip.isEmpty() ? name : item.toolTip, QString()});
      all[L("ItemIsMenu")] = item.itemIsMenu;
      all[L("Menu")] = QVariant::fromValue(QDBusObjectPath(L(kMenuPath)));
    }
    if (message.member() == QLatin1String("GetAll")) {
      connection.send(message.createReply(QVariant::fromValue(all)));
      return true;
    }
    if (message.member() != QLatin1String("Get")) return Refuse(message, connection);
    const auto found = all.constFind(args.value(1).toString());
    if (found == all.constEnd()) return Refuse(message, connection);
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*found))));
    return true;
  }

  static bool Refuse(const QDBusMessage &message, const QDBusConnection &connection) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
    return true;
  }

  std::weak_ptr<StatusNotifierItem::Private> item_;
  bool menu_;
};

}  // namespace

void StatusNotifierItem::Private::Watch(QMenu *watched) {
  if (!watched || !watchedMenus.insert(watched).second) return;
  watched->installEventFilter(filter);
  QObject::connect(watched, &QObject::destroyed, filter, [this, watched] { watchedMenus.erase(watched); });
}

bool StatusNotifierItem::Private::IsHost(const QString &caller) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(hostsMutex);
  if (now - hostsRead > std::chrono::seconds(1)) {
    hostsRead = now;
    hosts.clear();
    // Asked over the peer line: on the gate's thread, behind no flood.
    QDBusConnectionInterface *bus = busgate::PeerLine().interface();
    const QStringList names = bus ? bus->registeredServiceNames().value() : QStringList();
    for (const QString &name : names) {
      bool host = name == L(kWatcher);
      for (const char *prefix : kHostPrefixes) host = host || name.startsWith(QLatin1String(prefix));
      if (!host) continue;
      const QString owner = bus->serviceOwner(name).value();
      if (!owner.isEmpty()) hosts.insert(owner);
    }
  }
  return hosts.count(caller) > 0;
}

void StatusNotifierItem::Private::ServeMenuCall(const QDBusMessage &message) {
  const QString member = message.member();
  const QList<QVariant> args = message.arguments();
  QDBusConnection bus = Bus();
  auto refuse = [&](const QString &why) { bus.send(message.createErrorReply(QDBusError::InvalidArgs, why)); };
  auto known = [&](int id) { return id == 0 || actions.count(id) > 0; };
  if (member == QLatin1String("GetLayout")) {
    const int parent = args.value(0).toInt();
    if (!known(parent)) return refuse(QStringLiteral("no entry %1").arg(parent));
    QMenu *of = MenuOf(parent);
    Layout layout = LayoutOf(parent, of, args.value(1).toInt());
    if (parent != 0) {
      auto found = actions.find(parent);
      if (found != actions.end() && found->second) layout.properties = PropertiesOf(found->second);
    }
    QDBusMessage reply = message.createReply();
    reply << revision << QVariant::fromValue(layout);
    bus.send(reply);
    return;
  }
  if (member == QLatin1String("GetGroupProperties")) {
    EntryPropertiesList list;
    std::vector<int> wanted;
    for (int id : qdbus_cast<QList<int>>(args.value(0))) wanted.push_back(id);
    if (wanted.empty())
      for (const auto &[id, action] : actions) wanted.push_back(id);
    for (int id : wanted) {
      auto found = actions.find(id);
      if (found != actions.end() && found->second) list << EntryProperties{id, PropertiesOf(found->second)};
    }
    bus.send(message.createReply(QVariant::fromValue(list)));
    return;
  }
  if (member == QLatin1String("GetProperty")) {
    const int id = args.value(0).toInt();
    auto found = actions.find(id);
    const QVariantMap properties =
        found != actions.end() && found->second ? PropertiesOf(found->second) : QVariantMap();
    const auto value = properties.constFind(args.value(1).toString());
    if (value == properties.constEnd()) return refuse(QStringLiteral("no property %1 of entry %2").arg(args.value(1).toString()).arg(id));
    bus.send(message.createReply(QVariant::fromValue(QDBusVariant(*value))));
    return;
  }
  auto aboutToShow = [&](int id) {
    QMenu *of = MenuOf(id);
    if (!of) return false;
    // The menu's owner fills it in and checks its entries, as before showing it.
    Q_EMIT of->aboutToShow();
    return true;
  };
  if (member == QLatin1String("AboutToShow")) {
    const int id = args.value(0).toInt();
    if (!known(id)) return refuse(QStringLiteral("no entry %1").arg(id));
    const uint before = revision;
    aboutToShow(id);
    bus.send(message.createReply(QVariant(layoutChangeNoted || revision != before)));
    return;
  }
  if (member == QLatin1String("AboutToShowGroup")) {
    QList<int> updates, errors;
    for (int id : qdbus_cast<QList<int>>(args.value(0))) {
      if (!known(id)) errors << id;
      else if (aboutToShow(id) && layoutChangeNoted) updates << id;
    }
    QDBusMessage reply = message.createReply();
    reply << QVariant::fromValue(updates) << QVariant::fromValue(errors);
    bus.send(reply);
    return;
  }
  auto event = [&](int id, const QString &kind) {
    if (!known(id)) return false;
    if (kind == QLatin1String("closed")) {
      if (QMenu *of = MenuOf(id)) Q_EMIT of->aboutToHide();
    } else if (kind == QLatin1String("opened")) {
      aboutToShow(id);
    } else if (kind == QLatin1String("clicked") && id != 0) {
      QAction *action = actions[id];
      if (action && action->isEnabled() && action->isVisible() && !action->menu()) action->trigger();
    }
    return true;
  };
  if (member == QLatin1String("Event")) {
    // Answered first: the entry may open a window of its own that waits.
    const int id = args.value(0).toInt();
    if (!known(id)) return refuse(QStringLiteral("no entry %1").arg(id));
    bus.send(message.createReply());
    event(id, args.value(1).toString());
    return;
  }
  if (member == QLatin1String("EventGroup")) {
    QList<int> errors;
    std::vector<std::pair<int, QString>> events;
    const QDBusArgument group = args.value(0).value<QDBusArgument>();
    group.beginArray();
    while (!group.atEnd()) {
      int id = 0;
      QString kind;
      QDBusVariant data;
      uint timestamp = 0;
      group.beginStructure();
      group >> id >> kind >> data >> timestamp;
      group.endStructure();
      if (known(id)) events.emplace_back(id, kind);
      else errors << id;
    }
    group.endArray();
    bus.send(message.createReply(QVariant::fromValue(errors)));
    for (const auto &[id, kind] : events) event(id, kind);
    return;
  }
  bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no method %1").arg(member)));
}

bool StatusNotifierItem::WatcherRuns() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface *interface = bus.isConnected() ? bus.interface() : nullptr;
  return interface && interface->isServiceRegistered(L(kWatcher)).value();
}

StatusNotifierItem::StatusNotifierItem(std::function<void(QPoint at, bool context)> activate)
    : d_(std::make_shared<Private>()) {
  RegisterBusTypes();
  d_->activate = std::move(activate);
  d_->filter = new MenuChanges(d_.get());
  QDBusConnection bus = d_->Bus();
  static int serial = 0;
  d_->service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++serial);
  const QString itemPath = L(kItemPath), menuPath = L(kMenuPath);
  for (int i = 0; i < 2; ++i) {
    auto *receiver = new Receiver(d_, i == 1);
    receiver->moveToThread(busgate::Thread());
    d_->receivers[i] = receiver;
    bus.registerVirtualObject(i == 0 ? itemPath : menuPath, receiver, QDBusConnection::SingleNode);
  }
  bus.interface()->registerService(d_->service, QDBusConnectionInterface::DontQueueService,
                                   QDBusConnectionInterface::DontAllowReplacement);
  // A watcher that starts (again) hears of the item.
  d_->watcherWatch =
      new QDBusServiceWatcher(L(kWatcher), bus, QDBusServiceWatcher::WatchForRegistration, d_->filter);
  Private *d = d_.get();
  QObject::connect(d_->watcherWatch, &QDBusServiceWatcher::serviceRegistered, d_->filter, [d] { d->Register(); });
  d_->Register();
}

StatusNotifierItem::~StatusNotifierItem() {
  QDBusConnection bus = d_->Bus();
  bus.unregisterObject(L(kItemPath));
  bus.unregisterObject(L(kMenuPath));
  bus.interface()->unregisterService(d_->service);
  for (QObject *receiver : d_->receivers)
    if (receiver) receiver->deleteLater();
  for (QMenu *menu : d_->watchedMenus) menu->removeEventFilter(d_->filter);
  delete d_->filter;  // its connections go with it
}

void StatusNotifierItem::SetMenu(QMenu *menu) {
  if (d_->menu == menu) return;
  d_->menu = menu;
  d_->NoteLayoutChange();
}

void StatusNotifierItem::SetItemIsMenu(bool flag) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->itemIsMenu = flag;
}

void StatusNotifierItem::SetIcon(const QImage &icon) {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->icon = PixmapsOf(icon);
  }
  d_->EmitItemSignal("NewIcon");
}

void StatusNotifierItem::SetToolTip(const QString &text) {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    if (d_->toolTip == text) return;
    d_->toolTip = text;
  }
  d_->EmitItemSignal("NewToolTip");
}

bool StatusNotifierItem::IsRegistered() const { return d_->registered; }

}  // namespace appkit
