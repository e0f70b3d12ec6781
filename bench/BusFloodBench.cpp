// Floods of bus messages from another program of the session, as a stranger
// sends them: 100,000 requests (GetURL, no wait for the answers), 200,000
// distributed notifications, 20,000 activations of the status item (with a
// stand-in tray watcher), and one refused request of 1,000,000 strings. The
// main thread meanwhile runs a 60 Hz timer, as drawing would; the bench
// reports the longest gap between its ticks while the flood is sent and
// served, the time until the program has looked at the whole flood, and the
// resident memory before, at the end and 3 s later (once the flood's memory
// went back). Run on a private bus: dbus-run-session -- build/bench/BusFloodBench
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

}  // namespace

BENCHMARK(BM_Requests)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Notifications)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Activations)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedRequestOfManyStrings)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  NSApplication::sharedApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
