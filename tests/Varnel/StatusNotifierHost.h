#pragma once

// A tray host for end-to-end tests of the dock's status item: a stand-in
// StatusNotifierItem watcher on the private session bus that records the
// items registering with it, and a host that reads an item's menu as a tray
// host does (com.canonical.dbusmenu) and clicks its entries.

#include "GDBusStandIn.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace status_notifier_e2e {

inline constexpr char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// A watcher with a host: it records the items that register, with the
// unique name of the connection each came from.
class StandInWatcher {
 public:
  explicit StandInWatcher(const std::string &address) : service_("org.kde.StatusNotifierWatcher", address) {
    service_.AddObject(
        "/StatusNotifierWatcher", kWatcherXml,
        [this](const std::string &sender, const std::string &method, GVariant *parameters, std::string &) -> GVariant * {
          if (method != "RegisterStatusNotifierItem" && method != "RegisterStatusNotifierHost") return nullptr;
          const gchar *name = nullptr;
          g_variant_get(parameters, "(&s)", &name);
          if (method == "RegisterStatusNotifierItem") {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back({name ? name : "", sender});
          }
          return g_variant_new("()");
        },
        [this](const std::string &property) -> GVariant * {
          if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(true);
          if (property == "ProtocolVersion") return g_variant_new_int32(0);
          if (property != "RegisteredStatusNotifierItems") return nullptr;
          std::lock_guard<std::mutex> lock(mutex_);
          GVariantBuilder names;
          g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
          for (const auto &item : items_) g_variant_builder_add(&names, "s", item.first.c_str());
          return g_variant_builder_end(&names);
        });
  }
  bool Start() { return service_.Start(); }
  // The first item's bus name: the name it gave when it is one, else the
  // connection it came from; empty before any registered.
  std::string Item() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return {};
    const std::string &given = items_.front().first;
    return !given.empty() && given[0] != '/' ? given : items_.front().second;
  }
  // The same of the item that registered last (a program started again).
  std::string Latest() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return {};
    const std::string &given = items_.back().first;
    return !given.empty() && given[0] != '/' ? given : items_.back().second;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  testsupport::GDBusStandIn &Service() { return service_; }

 private:
  testsupport::GDBusStandIn service_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> items_;  // name given, sender
};

// One entry of a menu's layout.
struct Entry {
  int id = 0;
  std::string label;
  bool visible = true, enabled = true;
  bool checked = false;  // a check mark (or a radio entry) set
  std::vector<Entry> children;

  const Entry *Find(const std::string &text) const {
    for (const Entry &child : children)
      if (child.label == text) return &child;
    return nullptr;
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const Entry &child : children)
      if (child.visible) labels.push_back(child.label.empty() ? "-" : child.label);
    return labels;
  }
};

// A layout node: (id, properties, children as variants of nodes).
inline Entry Read(GVariant *node) {
  Entry entry;
  GVariant *properties = nullptr, *children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const gchar *label = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &label)) {
    // Mnemonics are marked with "_", a literal one doubled.
    for (const char *c = label; *c; ++c) {
      if (*c == '_' && c[1] == '_') entry.label += *++c;
      else if (*c != '_') entry.label += *c;
    }
  }
  gboolean flag = true;
  if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag;
  gint32 state = 0;
  if (g_variant_lookup(properties, "toggle-state", "i", &state)) entry.checked = state == 1;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  for (GVariant *child; (child = g_variant_iter_next_value(&iter));) {
    GVariant *inner = g_variant_get_variant(child);
    entry.children.push_back(Read(inner));
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

// What a tray host does to show the menu: the menu's object from the item,
// AboutToShow on each submenu, then the whole layout.
class Host {
 public:
  Host(testsupport::GDBusStandIn &bus, std::string item) : bus_(bus), item_(std::move(item)) {}

  bool FindMenu() {
    GVariant *reply = bus_.Call(item_, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), &error);
    if (!reply) return false;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) menu_ = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return !menu_.empty();
  }

  bool AboutToShow(int id) {
    GVariant *reply = bus_.Call(item_, menu_.c_str(), "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", id),
                                &error);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  bool Layout(Entry &root) {
    const gchar *none[] = {nullptr};
    GVariant *reply = bus_.Call(item_, menu_.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii^as)", 0, -1, none), &error);
    if (!reply) return false;
    guint32 revision = 0;
    GVariant *node = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &node);
    root = Read(node);
    g_variant_unref(node);
    g_variant_unref(reply);
    return true;
  }

  // The layout as a host shows it: every submenu told first.
  bool Show(Entry &root) {
    if (!AboutToShow(0) || !Layout(root)) return false;
    std::function<void(const Entry &)> tell = [&](const Entry &entry) {
      for (const Entry &child : entry.children)
        if (!child.children.empty()) {
          AboutToShow(child.id);
          tell(child);
        }
    };
    tell(root);
    return Layout(root);
  }

  bool Click(int id) {
    GVariant *reply = bus_.Call(item_, menu_.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  std::string error;

 private:
  testsupport::GDBusStandIn &bus_;
  std::string item_, menu_;
};

inline std::string Joined(const std::vector<std::string> &labels) {
  std::string all;
  for (const std::string &label : labels) all += (all.empty() ? "" : " | ") + label;
  return all;
}

}  // namespace status_notifier_e2e
