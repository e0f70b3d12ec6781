#pragma once

// A file manager on a session bus (org.freedesktop.FileManager1, as the
// desktop's own serves it) that shows nothing and notes what it was asked:
// one line per call, the method's name and the URIs it was given.

#include <mutex>
#include <string>
#include <vector>

#include "GDBusStandIn.h"

namespace testsupport {

class FileManagerStandIn {
 public:
  // On the bus at the address; empty: DBUS_SESSION_BUS_ADDRESS.
  explicit FileManagerStandIn(const std::string &address = {}) : service_("org.freedesktop.FileManager1", address) {
    service_.AddObject("/org/freedesktop/FileManager1", kInterface,
                       [this](const std::string &, const std::string &method, GVariant *parameters, std::string &) {
                         GVariantIter *uris = nullptr;
                         const gchar *startup = nullptr;
                         g_variant_get(parameters, "(as&s)", &uris, &startup);
                         std::string line = method;
                         const gchar *uri = nullptr;
                         while (g_variant_iter_next(uris, "&s", &uri)) line += std::string(" ") + uri;
                         g_variant_iter_free(uris);
                         std::lock_guard guard(lock_);
                         calls_.push_back(line);
                         return g_variant_new("()");
                       });
  }
  bool Start() { return service_.Start(); }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  static constexpr const char *kInterface =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";
  GDBusStandIn service_;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace testsupport
