#pragma once

// The built programs on a private desktop (Xvfb, openbox, a session bus and a
// home of their own), and a prober that sends a program a GetURL request
// every 100 ms from a connection of its own and keeps how long each answer
// took: how long the user would wait for the program to react while
// something else keeps it busy. The programs' output goes to a file, so that
// a program that writes a line per request never waits for a reader.
// BENCH_BUNDLE=<path of a Varnel.app> measures another build of the programs.

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "ProcessStats.h"
#include "DockDataFixture.h"
#include "XDesktop.h"

namespace programprobe {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The resident memory of the process in MiB, from /proc.
inline double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return -1;
}

// A connection of its own to the bus at the address; nullptr when none.
inline GDBusConnection *Connect(const std::string &address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

enum class Outcome { kServed, kRefused, kUnanswered };

// One GetURL request to the program that takes requests as the service,
// sent to the destination (the service, or another name of the program),
// waited for at most the time. An error the program sent is an answer
// (refused); a timeout, or the bus telling that nobody owns the name or the
// owner left, is none.
inline Outcome Ask(GDBusConnection *bus, const std::string &destination, const std::string &service,
                   const std::string &url, int timeoutMs) {
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_sync(bus, destination.empty() ? nullptr : destination.c_str(), "/",
                                                service.c_str(), "GetURL",
                                                g_variant_new("(s)", url.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
  Outcome outcome = Outcome::kServed;
  if (reply) g_variant_unref(reply);
  if (error) {
    gchar *remote = g_dbus_error_get_remote_error(error);
    const std::string name = remote ? remote : "";
    g_free(remote);
    g_error_free(error);
    const bool none = name.empty() || name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                      name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout";
    outcome = none ? Outcome::kUnanswered : Outcome::kRefused;
  }
  return outcome;
}

// Waits until the program that owns the service serves a request; false
// after the time.
inline bool WaitForAnswer(const std::string &address, const std::string &service, const std::string &url,
                          int milliseconds) {
  GDBusConnection *bus = Connect(address);
  if (!bus) return false;
  const Clock::time_point start = Clock::now();
  bool answered = false;
  while (!answered && MillisecondsSince(start) < milliseconds) {
    answered = Ask(bus, service, service, url, 2000) == Outcome::kServed;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return answered;
}

// Where the program's peer sends it requests: the name of its peer line
// when it claimed one (the service followed by ".peer", as the programs'
// own lookup finds it), else the service.
inline std::string PeerDestination(const std::string &address, const std::string &service) {
  GDBusConnection *bus = Connect(address);
  if (!bus) return service;
  const std::string line = service + ".peer";
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", line.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return owned ? line : service;
}

struct Answers {
  std::vector<double> ms;  // each answer's time; an unanswered request counts its whole wait
  int refused = 0, unanswered = 0;
  double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  double Median() const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// A direct line as the dock opens one for the desktop program it starts
// (the program's "peerline" start-up variable): a listener of this user's
// that takes the program's connection, over which the prober then asks.
class DirectLine {
 public:
  DirectLine() {
    char pattern[] = "/tmp/varnel-probe-line-XXXXXX";
    folder_ = mkdtemp(pattern) ? pattern : "";
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    gchar *guid = g_dbus_generate_guid();
    server_ = g_dbus_server_new_sync(("unix:dir=" + folder_).c_str(),
                                     G_DBUS_SERVER_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER, guid, nullptr, nullptr,
                                     nullptr);
    g_free(guid);
    if (server_) {
      g_signal_connect(server_, "new-connection", G_CALLBACK(+[](GDBusServer *, GDBusConnection *line, gpointer self) {
                         auto *me = static_cast<DirectLine *>(self);
                         if (me->line_.load()) return gboolean(FALSE);
                         me->line_ = G_DBUS_CONNECTION(g_object_ref(line));
                         return gboolean(TRUE);
                       }),
                       this);
      g_dbus_server_start(server_);
    }
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  ~DirectLine() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (GDBusConnection *line = line_.load()) {
      g_dbus_connection_close_sync(line, nullptr, nullptr);
      g_object_unref(line);
    }
    if (server_) {
      g_dbus_server_stop(server_);
      g_object_unref(server_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Empty when no listener could be opened.
  std::string Address() const { return server_ ? g_dbus_server_get_client_address(server_) : std::string(); }
  // The program's connection, once it came within the time; nullptr else.
  GDBusConnection *WaitForProgram(int milliseconds) {
    const Clock::time_point start = Clock::now();
    while (!line_.load() && MillisecondsSince(start) < milliseconds)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return line_.load();
  }

 private:
  std::string folder_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GDBusServer *server_ = nullptr;
  std::atomic<GDBusConnection *> line_{nullptr};
  std::thread thread_;
};

// Asks every 100 ms (or at once after a slow answer) until stopped.
class Prober {
 public:
  // To the destination, a name under which the program takes requests as
  // the service.
  Prober(std::string address, std::string destination, std::string service, std::string url)
      : address_(std::move(address)), destination_(std::move(destination)), service_(std::move(service)),
        url_(std::move(url)) {}
  // Over a direct line to the program (not closed here).
  Prober(GDBusConnection *line, std::string service, std::string url)
      : line_(line), service_(std::move(service)), url_(std::move(url)) {}
  ~Prober() { Stop(); }

  void Start() {
    running_ = true;
    thread_ = std::thread([this] {
      GDBusConnection *bus = line_ ? G_DBUS_CONNECTION(g_object_ref(line_)) : Connect(address_);
      if (!bus) return;
      while (running_) {
        const Clock::time_point asked = Clock::now();
        const Outcome outcome = Ask(bus, destination_, service_, url_, kTimeoutMs);
        const double took = MillisecondsSince(asked);
        answers_.ms.push_back(took);
        answers_.refused += outcome == Outcome::kRefused ? 1 : 0;
        answers_.unanswered += outcome == Outcome::kUnanswered ? 1 : 0;
        if (took < 100) std::this_thread::sleep_for(std::chrono::milliseconds(100 - int(took)));
      }
      if (!line_) g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    });
  }
  // The answers since Start.
  Answers Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return answers_;
  }

  static constexpr int kTimeoutMs = 10000;

 private:
  GDBusConnection *line_ = nullptr;
  std::string address_, destination_, service_, url_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  Answers answers_;
};

// A private desktop with a session bus and a fresh home for one program.
class Desk {
 public:
  Desk() : desktop_(false, "1280x800x24") {
    char pattern[] = "/tmp/varnel-probe-XXXXXX";
    home_ = mkdtemp(pattern);
  }
  ~Desk() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  // Empty when it is ready, else what is missing.
  std::string Problem() const {
    if (!desktop_.Missing().empty()) return desktop_.Missing() + " is missing";
    if (!desktop_.Ready()) return "the desktop did not start";
    if (bus_.Address().empty()) return "no session bus";
    return {};
  }
  const std::string &Display() const { return desktop_.Display(); }
  const std::string &Bus() const { return bus_.Address(); }
  const std::string &Home() const { return home_; }
  std::vector<std::string> Environment() const { return dockfixture::ProgramEnvironment(home_, Display(), Bus()); }

 private:
  XDesktop desktop_;
  testsupport::SessionBus bus_;
  std::string home_;
};

// A program of the bundle started on the desk, its output in a file of the
// home; ended with SIGTERM.
class Program {
 public:
  Program(const Desk &desk, const std::string &executable, std::vector<std::string> environment)
      : log_(desk.Home() + "/program.log"),
        child_({"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", executable, log_}, std::move(environment)) {}
  ~Program() {
    kill(child_.Pid(), SIGTERM);
    if (child_.WaitWithin(10000) == -2) {
      kill(child_.Pid(), SIGKILL);
      child_.Wait();
    }
  }
  pid_t Pid() { return child_.Pid(); }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string log_;
  testsupport::Child child_;
};

// The bundle built beside the bench, or the one BENCH_BUNDLE names (a copy
// of an earlier build, to compare with).
inline std::string Bundle() {
  const char *other = std::getenv("BENCH_BUNDLE");
  return other && *other ? other : VARNEL_BUNDLE_PATH;
}

inline std::string DockExecutable() { return Bundle() + "/Contents/MacOS/Varnel"; }

inline std::string DesktopExecutable() {
  return Bundle() + "/Contents/SharedSupport/Vururere.app/Contents/MacOS/Vururere";
}

// The dock program on the desk with one dock of that class at the bottom
// edge (a plain dock holds a few files).
inline std::unique_ptr<Program> StartDock(const Desk &desk, const std::string &dockClass) {
  const std::string config = desk.Home() + "/.config", share = desk.Home() + "/.local/share";
  dockfixture::Dock dock;
  dock.dockClass = dockClass;
  if (dockClass == "TDock") dock.files = dockfixture::WriteBenchFiles(desk.Home() + "/Documents", std::string());
  dockfixture::WriteDataFolder(share + "/Varnel", dock);
  dockfixture::WritePreferences(config, dock);
  return std::make_unique<Program>(desk, DockExecutable(), desk.Environment());
}

// The desktop program on the desk as the dock starts it, with this process
// as its parent: it obeys this process's requests only; with the address of
// a direct line (DirectLine), it connects there too.
inline std::unique_ptr<Program> StartDesktop(const Desk &desk, const std::string &peerLine = std::string()) {
  const std::string folder = desk.Home() + "/Desktop";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(desk.Home() + "/.local/share/Varnel/Vururere");
  std::vector<std::string> environment = desk.Environment();
  for (const std::string &variable :
       {"path=" + folder, "document=" + desk.Home() + "/.local/share/Varnel/Vururere/bench.qvdesktop",
        std::string("where={{600, 40}, {48, 48}}"), std::string("edge=1"), std::string("animation=0"),
        std::string("sandbox=0"), "parent=" + std::to_string(getpid()), std::string("debug=0")})
    environment.push_back(variable);
  if (!peerLine.empty()) environment.push_back("peerline=" + peerLine);
  return std::make_unique<Program>(desk, DesktopExecutable(), environment);
}

}  // namespace programprobe
