/*
 * Answers whether the network, an address or a named host can be reached, by asking GLib's default
 * network monitor. A target is created from an address or a name, and its flags are worked out
 * afresh at each request, with nothing cached. Once scheduled, it listens to the monitor's change
 * signal and passes the current flags to its callback. Callback and scheduling are independent, so
 * either may be set first.
 */
#include <Foundation/SCNetworkReachability.h>

#include <CoreFoundation/CFRuntime.h>
#include <Foundation/Testing/SCNetworkReachabilityTesting.h>

#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

class SCNetworkReachability : public CFRuntimeBase {
public:
  bool internet = false;     // the zero address: the network in general
  GSocketAddress *address = nullptr;  // another address, owned
  // Used only when internet is false and address is null, the order in which flags() looks at
  // them.
  std::string host;
  SCNetworkReachabilityCallBack callout = nullptr;
  SCNetworkReachabilityContext context{};
  // The signal connection's id, nonzero just while scheduled.
  gulong handler = 0;

  ~SCNetworkReachability() override {
    // The signal holds a bare pointer to this object, so it must be disconnected before anything
    // else goes.
    unschedule();
    setContext(nullptr);
    if (address) g_object_unref(address);
  }

  CFTypeID GetTypeID() const override { return SCNetworkReachabilityGetTypeID(); }

  void setContext(const SCNetworkReachabilityContext *next) {
    // The old info goes back through the release function that came with it, so this must run
    // before the struct is overwritten.
    if (context.info && context.release) context.release(context.info);
    context = next ? *next : SCNetworkReachabilityContext{};
    // What retain returns is kept, as it may differ from the pointer passed in. Without a retain
    // function the info is stored as given.
    if (context.info && context.retain) context.info = const_cast<void *>(context.retain(context.info));
  }

  SCNetworkReachabilityFlags flags() const {
    GNetworkMonitor *monitor = g_network_monitor_get_default();
    if (!monitor || !g_network_monitor_get_network_available(monitor)) return 0;
    if (internet) {
      switch (g_network_monitor_get_connectivity(monitor)) {
        case G_NETWORK_CONNECTIVITY_FULL: return kSCNetworkReachabilityFlagsReachable;
        case G_NETWORK_CONNECTIVITY_LIMITED:
          return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired;
        case G_NETWORK_CONNECTIVITY_PORTAL:
          return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
                 kSCNetworkReachabilityFlagsInterventionRequired;
        // Only a local network, for instance: it is available, but gives no way to the internet.
        default: return 0;
      }
    }
    GSocketConnectable *target =
        address ? G_SOCKET_CONNECTABLE(g_object_ref(address)) : g_network_address_new(host.c_str(), 0);
    // Runs synchronously and may block for a moment, as when a host name has to be looked up; this
    // also holds for the call from Changed.
    const gboolean reachable = g_network_monitor_can_reach(monitor, target, nullptr, nullptr);
    g_object_unref(target);
    return reachable ? SCNetworkReachabilityFlags(kSCNetworkReachabilityFlagsReachable) : 0u;
  }

  static void Changed(GNetworkMonitor *, gboolean, gpointer data) {
    auto *target = static_cast<SCNetworkReachability *>(data);
    if (target->callout) target->callout(target, target->flags(), target->context.info);
  }

  void schedule() {
    // Scheduling twice keeps one connection, so a change calls back once and a single unschedule
    // ends it.
    if (handler) return;
    handler = g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(Changed), this);
  }

  void unschedule() {
    if (!handler) return;
    g_signal_handler_disconnect(g_network_monitor_get_default(), handler);
    handler = 0;
  }
};

CFTypeID SCNetworkReachabilityGetTypeID(void) {
  static const CFTypeID type = CFRuntimeRegisterClass("SCNetworkReachability");
  return type;
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(CFAllocatorRef, const struct sockaddr *address) {
  if (!address) return nullptr;
  auto *target = new SCNetworkReachability();
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copied out because a plain sockaddr pointer need not be aligned for sockaddr_in.
    std::memcpy(&in, address, sizeof in);
    target->internet = in.sin_addr.s_addr == 0;
  }
  if (!target->internet) {
    const gsize size = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    target->address = g_socket_address_new_from_native(const_cast<sockaddr *>(address), size);
    if (!target->address) {
      target->Release();
      return nullptr;
    }
  }
  return target;
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(CFAllocatorRef, const char *nodename) {
  if (!nodename || !*nodename) return nullptr;
  auto *target = new SCNetworkReachability();
  target->host = nodename;
  return target;
}

Boolean SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags *flags) {
  if (!target || !flags) return false;
  *flags = target->flags();
  return true;
}

Boolean SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target, SCNetworkReachabilityCallBack callout,
                                         SCNetworkReachabilityContext *context) {
  if (!target) return false;
  // A null callout silences the target but leaves it scheduled.
  target->callout = callout;
  target->setContext(context);
  return true;
}

// The run loop and mode are ignored: callbacks come wherever GLib emits the monitor's signal.
Boolean SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef, CFStringRef) {
  if (!target) return false;
  target->schedule();
  return true;
}

Boolean SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef target, CFRunLoopRef, CFStringRef) {
  if (!target) return false;
  target->unschedule();
  return true;
}

void SCNetworkReachabilitySimulateChangeForTesting(void) {
  // Reaches every scheduled target, as they share this monitor. The TRUE is ignored by Changed, so
  // callbacks still get the real flags.
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
}
