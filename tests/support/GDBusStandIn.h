#pragma once

// A D-Bus service of the test's own, standing in for one of the desktop's
// (the portal, a tray's watcher): it owns a name on the session bus and
// serves objects described by introspection XML, on a thread of its own
// with its own GLib main context, so that the code under test may call it
// synchronously from the test's main thread. Method calls and property
// reads run on that thread; signals and calls to others may be sent from
// any thread. Needs GIO in the test executable.

// GLib names a field "signals", which Qt's keywords would replace.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class GDBusStandIn {
 public:
  // Answers a call from the sender (a unique name): the reply's tuple
  // (floating), or nullptr after setting the D-Bus error name, or without
  // one for an unknown method (the message is the method's name).
  using Method = std::function<GVariant *(const std::string &sender, const std::string &method,
                                          GVariant *parameters, std::string &error)>;
  // A property's value (floating), nullptr for none.
  using Property = std::function<GVariant *(const std::string &name)>;

  // On the bus at the address; empty: DBUS_SESSION_BUS_ADDRESS.
  explicit GDBusStandIn(std::string name, std::string address = {})
      : name_(std::move(name)), address_(std::move(address)) {
    if (address_.empty() && std::getenv("DBUS_SESSION_BUS_ADDRESS")) address_ = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  }
  GDBusStandIn(const GDBusStandIn &) = delete;
  GDBusStandIn &operator=(const GDBusStandIn &) = delete;
  ~GDBusStandIn() {
    if (!thread_.joinable()) return;
    while (!loop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Objects are added before Start; the XML holds one interface.
  void AddObject(std::string path, std::string xml, Method method, Property property = nullptr) {
    objects_.push_back(std::make_unique<Object>(Object{std::move(path), std::move(xml), std::move(method),
                                                       std::move(property)}));
  }

  // Connects to the bus, serves the objects and
  // takes the name; false when the name could not be had within ten seconds.
  bool Start() {
    thread_ = std::thread([this] { Serve(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (owned_ == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return owned_ == 1;
  }

  // The service's connection (for signals and calls of the test's own).
  GDBusConnection *Connection() const { return connection_; }

  void Emit(const char *path, const char *interface, const char *signal, GVariant *parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // A call to another service (the reply, owned; nullptr on an error, whose
  // message is kept in *error when given).
  GVariant *Call(const std::string &destination, const char *path, const char *interface, const char *method,
                 GVariant *parameters, std::string *error = nullptr, int milliseconds = 5000) {
    GError *failure = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(connection_, destination.c_str(), path, interface, method,
                                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  milliseconds, nullptr, &failure);
    if (failure) {
      if (error) *error = failure->message;
      g_error_free(failure);
    }
    return reply;
  }

 private:
  struct Object {
    std::string path, xml;
    Method method;
    Property property;
    GDBusNodeInfo *node = nullptr;
  };

  static void CallObject(GDBusConnection *, const gchar *sender, const gchar *, const gchar *, const gchar *method,
                         GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data) {
    auto *object = static_cast<Object *>(data);
    std::string error;
    GVariant *reply = object->method ? object->method(sender ? sender : "", method, parameters, error) : nullptr;
    if (reply) {
      g_dbus_method_invocation_return_value(invocation, reply);
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, error.empty() ? "org.freedesktop.DBus.Error.UnknownMethod" : error.c_str(), method);
    }
  }

  static GVariant *GetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name,
                               GError **error, gpointer data) {
    auto *object = static_cast<Object *>(data);
    GVariant *value = object->property ? object->property(name) : nullptr;
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }

  void Serve() {
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    connection_ = !address_.empty() ? g_dbus_connection_new_for_address_sync(
                                address_.c_str(),
                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                nullptr, nullptr, nullptr)
                          : nullptr;
    static const GDBusInterfaceVTable vtable = {&GDBusStandIn::CallObject, &GDBusStandIn::GetProperty, nullptr, {}};
    guint name = 0;
    bool registered = connection_ != nullptr;
    for (auto &object : objects_) {
      if (!registered) break;
      object->node = g_dbus_node_info_new_for_xml(object->xml.c_str(), nullptr);
      registered = object->node && object->node->interfaces && object->node->interfaces[0] &&
                   g_dbus_connection_register_object(connection_, object->path.c_str(), object->node->interfaces[0],
                                                     &vtable, object.get(), nullptr, nullptr) != 0;
    }
    if (registered) {
      name = g_bus_own_name_on_connection(
          connection_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
          [](GDBusConnection *, const gchar *, gpointer data) { static_cast<GDBusStandIn *>(data)->owned_ = 1; },
          [](GDBusConnection *, const gchar *, gpointer data) { static_cast<GDBusStandIn *>(data)->owned_ = 2; },
          this, nullptr);
    } else {
      owned_ = 2;
    }
    GMainLoop *loop = g_main_loop_new(context, false);
    loop_ = loop;
    g_main_loop_run(loop);
    if (name) g_bus_unown_name(name);
    for (auto &object : objects_)
      if (object->node) g_dbus_node_info_unref(object->node);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string name_, address_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::atomic<int> owned_{0};  // 1 owned, 2 lost or failed
  std::atomic<GMainLoop *> loop_{nullptr};
  std::atomic<GDBusConnection *> connection_{nullptr};
  std::thread thread_;
};

}  // namespace testsupport
