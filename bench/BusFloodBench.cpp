// Floods of bus messages from another program of the session, as a stranger
// sends them: 100,000 requests (GetURL, no wait for the answers), 200,000
// distributed notifications, 20,000 activations of the status item (with a
// stand-in tray watcher), and one refused request of 1,000,000 strings. The
// main thread meanwhile runs a 60 Hz timer, as drawing would; the bench
// reports the longest gap between its ticks while the flood is sent and
// served, the time until the program has looked at the whole flood, and the
// resident memory before, at the end and 3 s later (once the flood's memory
// went back). Run on a private bus: dbus-run-session -- build/bench/BusFloodBench
//
// Then the same floods from many connections against the built programs,
// each on a private desktop (ProgramProbe.h): 20 connections sending 5,000
// requests each, 2,000 short-lived connections sending 40 each, and 20
// connections posting 5,000 popover notifications each, sent by another
// process while a prober asks the program every 100 ms. The dock's prober
// is a stranger; the desktop program's is its parent, the one program it
// obeys, and sends where the dock sends (the direct line it opened for the
// program, as the dock does). Reported: the prober's worst and median answer during the flood and
// the two seconds after, its requests turned away or never answered, the
// program's CPU time over that span and its memory after.
//
// The bus itself bounds these figures: it routes the flood's requests to the
// program faster than it takes the program's answers back (it reads a little
// of every connection in turn, and the answers come over one), and it looks
// through all unanswered requests for each new one and each answer, so that
// every message costs more the longer a flood of requests lasts.
// GLib's headers before Qt's: they name fields "signals", which Qt defines away.
#include "ProgramProbe.h"

#include <benchmark/benchmark.h>

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSStatusItem.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ProcessStats.h"
#include "../tests/Varnel/StatusNotifierHost.h"

namespace {

// Runs the main loop for the time, with a 60 Hz tick; the longest gap
// between two ticks, in milliseconds.
double RunFor(int milliseconds, const std::function<bool()> &done = {}) {
  QEventLoop loop;
  QTimer tick;
  QElapsedTimer since;
  since.start();
  double longest = 0;
  qint64 last = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = since.elapsed();
    longest = std::max(longest, double(now - last));
    last = now;
    if (done && done()) loop.quit();
  });
  tick.start(16);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return longest;
}

// One flood: `send` runs on a thread of its own with a connection of its
// own; then the main thread runs until the program has answered a ping sent
// after the flood and 3 s more.
void Flood(benchmark::State &state, const std::function<void(QDBusConnection &)> &send) {
  for (auto _ : state) {
    RunFor(300);
    const double before = ResidentMegabytes();
    std::atomic<bool> sent{false}, pinged{false};
    QElapsedTimer clock;
    clock.start();
    const QString me = QDBusConnection::sessionBus().baseService();
    std::thread sender([&] {
      QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bench-flood");
      send(stranger);
      sent = true;
      // Answered once everything sent before it has been looked at.
      stranger.call(QDBusMessage::createMethodCall(me, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                                   QStringLiteral("Ping")),
                    QDBus::Block, 120000);
      pinged = true;
    });
    const double longest = RunFor(120000, [&] { return pinged.load(); });
    const double looked = clock.elapsed() / 1000.0;
    sender.join();
    QDBusConnection::disconnectFromBus("bench-flood");
    const double after = ResidentMegabytes();
    RunFor(3000);
    const double later = ResidentMegabytes();
    state.SetIterationTime(looked);
    state.counters["longest_frame_gap_ms"] = longest;
    state.counters["rss_before_MB"] = before;
    state.counters["rss_after_MB"] = after;
    state.counters["rss_3s_later_MB"] = later;
  }
}

QString RequestName() { return QStringLiteral("org.varnel.bench.requests%1").arg(getpid()); }

void BM_Requests(benchmark::State &state) {
  NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
  static bool registered = manager->registerBusName(NSString::stringWithUTF8String(RequestName().toUtf8().constData()), false);
  if (!registered) {
    state.SkipWithError("no request name");
    return;
  }
  manager->setEventHandler([](NSAppleEventDescriptor *, NSAppleEventDescriptor *) {}, kInternetEventClass, kAEGetURL);
  const int count = int(state.range(0));
  Flood(state, [count](QDBusConnection &stranger) {
    for (int i = 0; i < count; ++i) {
      QDBusMessage call = QDBusMessage::createMethodCall(RequestName(), QStringLiteral("/"), RequestName(),
                                                         QStringLiteral("GetURL"));
      call << QStringLiteral("x-flood:%1").arg(i);
      call.setDelayedReply(false);
      stranger.send(call);
    }
  });
}

void BM_RefusedRequestOfManyStrings(benchmark::State &state) {
  NSAppleEventManager *manager = NSAppleEventManager::sharedAppleEventManager();
  static bool registered = manager->registerBusName(NSString::stringWithUTF8String(RequestName().toUtf8().constData()), false);
  if (!registered) {
    state.SkipWithError("no request name");
    return;
  }
  const int count = int(state.range(0));
  Flood(state, [count](QDBusConnection &stranger) {
    QStringList urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) urls << QStringLiteral("x-many:%1").arg(i);
    QDBusMessage call =
        QDBusMessage::createMethodCall(RequestName(), QStringLiteral("/"), RequestName(), QStringLiteral("GetURLs"));
    call << urls;
    stranger.call(call, QDBus::Block, 60000);
  });
}

void BM_Notifications(benchmark::State &state) {
  NSAutoreleasePool pool;
  static int delivered = 0;
  static bool observing = false;
  if (!observing) {
    observing = true;
    NSDistributedNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
        &delivered, [](NSNotification *) { ++delivered; }, NSSTR("bench.flood"), nullptr);
  }
  const int count = int(state.range(0));
  Flood(state, [count](QDBusConnection &stranger) {
    for (int i = 0; i < count; ++i) {
      QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/varnel/DistributedNotificationCenter"),
                                                       QStringLiteral("org.varnel.DistributedNotificationCenter"),
                                                       QStringLiteral("Posted"));
      signal << QStringLiteral("bench.flood") << false << QString() << QByteArray();
      stranger.send(signal);
    }
  });
  state.counters["served"] = delivered;
}

void BM_Activations(benchmark::State &state) {
  static std::unique_ptr<status_notifier_e2e::StandInWatcher> watcher;
  static NSStatusItem *item = nullptr;
  static double firstShowMs = 0;
  if (!item) {
    watcher = std::make_unique<status_notifier_e2e::StandInWatcher>(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!watcher->Start()) {
      state.SkipWithError("no watcher");
      return;
    }
    auto *menu = new NSMenu(NSSTR("Status"));
    menu->addItemWithTitle(NSSTR("Quit"), SEL(), NSString::string());
    item = NSStatusBar::systemStatusBar()->statusItemWithLength(NSVariableStatusItemLength);
    item->setMenu(menu);
    RunFor(5000, [] { return !watcher->Item().empty(); });
    // The menu's first showing makes its window, style and fonts once per
    // run, flood or not: measured apart, so that the flood's own figure is
    // what the flood costs.
    auto *shown = static_cast<QMenu *>(menu->platformMenu());
    QElapsedTimer first;
    first.start();
    shown->popup(QPoint(10, 10));
    firstShowMs = first.nsecsElapsed() / 1e6;
    RunFor(100);
    shown->hide();
    RunFor(100);
  }
  state.counters["first_menu_show_ms"] = firstShowMs;
  const std::string service = watcher->Item();
  if (service.empty()) {
    state.SkipWithError("the item did not register");
    return;
  }
  const int count = int(state.range(0));
  Flood(state, [count, service](QDBusConnection &stranger) {
    for (int i = 0; i < count; ++i) {
      QDBusMessage activate =
          QDBusMessage::createMethodCall(QString::fromStdString(service), QStringLiteral("/StatusNotifierItem"),
                                         QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
      activate << 10 << 10;
      stranger.send(activate);
    }
  });
}

// ---- Floods of many connections against the programs ----

// What a flood sends, and to whom: `connections` connections in all, `atOnce`
// of them at a time, each sending `each` messages without waiting for an
// answer; short-lived ones close as soon as they have sent theirs.
struct FloodPlan {
  std::string kind;  // "requests" or "notifications"
  int connections, each, atOnce;
  bool shortLived;
};

// In the flooding process: sends the plan's messages to the service over
// the bus at the address, then closes every connection.
int SendFlood(const std::string &address, const std::string &service, const FloodPlan &plan) {
  std::atomic<int> next{0};
  std::vector<std::thread> senders;
  std::vector<std::vector<GDBusConnection *>> kept(size_t(plan.atOnce));
  for (int t = 0; t < plan.atOnce; ++t)
    senders.emplace_back([&, t] {
      while (next++ < plan.connections) {
        GDBusConnection *bus = programprobe::Connect(address);
        if (!bus) continue;
        for (int i = 0; i < plan.each; ++i) {
          GDBusMessage *message =
              plan.kind == "requests"
                  ? g_dbus_message_new_method_call(service.c_str(), "/", service.c_str(), "GetURL")
                  : g_dbus_message_new_signal("/org/varnel/DistributedNotificationCenter",
                                              "org.varnel.DistributedNotificationCenter", "Posted");
          if (plan.kind == "requests")
            g_dbus_message_set_body(message, g_variant_new("(s)", "x-flood://nothing"));
          else
            g_dbus_message_set_body(message, g_variant_new("(sbs@ay)", "com.quorvane.desktops.popoverWillShow", FALSE,
                                                           "", g_variant_new_bytestring("")));
          g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
          g_object_unref(message);
        }
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        if (plan.shortLived) {
          g_dbus_connection_close_sync(bus, nullptr, nullptr);
          g_object_unref(bus);
        } else {
          kept[size_t(t)].push_back(bus);
        }
      }
    });
  for (std::thread &sender : senders) sender.join();
  for (auto &connections : kept)
    for (GDBusConnection *bus : connections) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  return 0;
}

const FloodPlan kPlans[] = {
    {"requests", 20, 5000, 20, false},
    {"requests", 2000, 40, 20, true},
    {"notifications", 20, 5000, 20, false},
};

// One flood against a program that answers `url` under `service` once
// started: the prober runs from a second before the flood to two seconds
// after its last message went out.
void FloodProgram(benchmark::State &state, bool dock) {
  const FloodPlan &plan = kPlans[state.range(0)];
  for (auto _ : state) {
    programprobe::Desk desk;
    if (!desk.Problem().empty()) {
      state.SkipWithError(desk.Problem().c_str());
      return;
    }
    const std::string service = dock ? "com.quorvane.Varnel" : "com.quorvane.desktops";
    const std::string url = dock ? "varnel://nothing" : "desktops://nothing";
    // The desktop program's parent opens a direct line to it, as the dock does.
    std::unique_ptr<programprobe::DirectLine> line =
        dock ? nullptr : std::make_unique<programprobe::DirectLine>();
    std::unique_ptr<programprobe::Program> program =
        dock ? programprobe::StartDock(desk, "TDock") : programprobe::StartDesktop(desk, line->Address());
    if (!programprobe::WaitForAnswer(desk.Bus(), service, url, 60000)) {
      state.SkipWithError(("the program did not answer:\n" + program->Log()).c_str());
      return;
    }
    GDBusConnection *direct = line ? line->WaitForProgram(10000) : nullptr;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The dock's prober is a stranger; the desktop program's is its parent,
    // which sends where the dock sends: over the direct line when the program
    // took it, else to its peer line.
    const std::string destination = dock ? service : programprobe::PeerDestination(desk.Bus(), service);
    state.counters["direct_line"] = direct != nullptr;
    programprobe::Prober prober = direct ? programprobe::Prober(direct, service, url)
                                         : programprobe::Prober(desk.Bus(), destination, service, url);
    prober.Start();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuBefore = CPUSeconds(program->Pid());
    const programprobe::Clock::time_point start = programprobe::Clock::now();
    {
      testsupport::Child flood({"/proc/self/exe", "--send", desk.Bus(), service, plan.kind,
                                std::to_string(plan.connections), std::to_string(plan.each),
                                std::to_string(plan.atOnce), plan.shortLived ? "1" : "0"},
                               {"HOME=" + desk.Home()});
      flood.Wait();
    }
    const double sending = programprobe::MillisecondsSince(start);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const programprobe::Answers answers = prober.Stop();
    const double cpu = CPUSeconds(program->Pid()) - cpuBefore;
    state.SetIterationTime(sending / 1000);
    state.counters["worst_answer_ms"] = answers.Worst();
    state.counters["median_answer_ms"] = answers.Median();
    state.counters["asked"] = double(answers.ms.size());
    state.counters["turned_away"] = answers.refused;
    state.counters["unanswered"] = answers.unanswered;
    state.counters["cpu_s"] = cpu;
    state.counters["rss_after_MB"] = programprobe::ResidentMiB(program->Pid());
  }
}

void BM_DockFlood(benchmark::State &state) {
  state.SetLabel(std::string(kPlans[state.range(0)].kind) + " " + std::to_string(kPlans[state.range(0)].connections) +
                 "x" + std::to_string(kPlans[state.range(0)].each) + ", stranger asks");
  FloodProgram(state, true);
}

void BM_DesktopFlood(benchmark::State &state) {
  state.SetLabel(std::string(kPlans[state.range(0)].kind) + " " + std::to_string(kPlans[state.range(0)].connections) +
                 "x" + std::to_string(kPlans[state.range(0)].each) + ", parent asks");
  FloodProgram(state, false);
}

}  // namespace

BENCHMARK(BM_Requests)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Notifications)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Activations)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedRequestOfManyStrings)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DockFlood)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesktopFlood)->DenseRange(0, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (argc == 9 && std::string(argv[1]) == "--send")
    return SendFlood(argv[2], argv[3], {argv[4], std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]),
                                        std::string(argv[8]) == "1"});
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  NSApplication::sharedApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
