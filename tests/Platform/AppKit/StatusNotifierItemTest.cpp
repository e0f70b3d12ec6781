// A status item with a tray host on the session bus: the item's menu may be
// read by anyone, but only the tray host clicks its entries; and a flood of
// activations from another program is answered while the main thread is
// busy and becomes one activation, not thousands of clicks queued behind it.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSView.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../../Varnel/StatusNotifierHost.h"
#include "OwnSessionBus.h"
#include "StdoutCapture.h"

namespace statusnotifieritemtest {

using namespace status_notifier_e2e;

// Serves the main thread until the condition holds; false after the time.
bool ServeFor(const std::function<bool()> &done, int milliseconds = 10000) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Waits without serving the main thread, as a main thread busy elsewhere
// would; false after ten seconds.
bool WaitWhileMainIsBusy(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A call made on another thread while the main thread serves its own.
template <typename Result>
Result WhileServing(std::function<Result()> call) {
  auto result = std::async(std::launch::async, std::move(call));
  ServeFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000);
  return result.get();
}

class Commands : public NSObject {
 public:
  void quit(NSObject *) { ++quits; }
  void hide(NSObject *) { ++hides; }
  int quits = 0, hides = 0;
};

// The item's view counts the clicks an activation gives it.
class ClickCounter : public NSView {
 public:
  using NSView::NSView;
  void mouseDown(NSEvent *) override { ++clicks; }
  int clicks = 0;
};

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseOwnSessionBus();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    NSApplication::sharedApplication();
    watcher = std::make_unique<StandInWatcher>(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(watcher->Start());
    commands = new Commands;
    menu = new NSMenu(NSSTR("Status"));
    menu->addItemWithTitle(NSSTR("Hide"), SEL(&Commands::hide), NSString::string())->setTarget(commands);
    menu->addItemWithTitle(NSSTR("Quit"), SEL(&Commands::quit), NSString::string())->setTarget(commands);
    item = NSStatusBar::systemStatusBar()->statusItemWithLength(NSVariableStatusItemLength);
    item->setMenu(menu);
    ASSERT_TRUE(ServeFor([&] { return !watcher->Item().empty(); })) << "the item never registered";
    host = std::make_unique<Host>(watcher->Service(), watcher->Item());
    ASSERT_TRUE(WhileServing<bool>([&] { return host->FindMenu(); })) << host->error;
  }

  void TearDown() override {
    if (item) NSStatusBar::systemStatusBar()->removeStatusItem(item);
    if (menu) menu->release();
    if (commands) commands->release();
    host.reset();
    watcher.reset();
  }

  // The id of the entry titled so, read as the host reads the menu.
  int EntryId(const std::string &title) {
    Entry root;
    if (!WhileServing<bool>([&] { return host->Show(root); })) return -1;
    const Entry *entry = root.Find(title);
    return entry ? entry->id : -1;
  }

  std::unique_ptr<StandInWatcher> watcher;
  std::unique_ptr<Host> host;
  Commands *commands = nullptr;
  NSMenu *menu = nullptr;
  NSStatusItem *item = nullptr;
};

QDBusMessage ItemCall(const std::string &service, const char *path, const char *interface, const char *member) {
  return QDBusMessage::createMethodCall(QString::fromStdString(service), QString::fromLatin1(path),
                                        QString::fromLatin1(interface), QString::fromLatin1(member));
}

TEST_F(StatusNotifierItemTest, AnyoneReadsTheMenuButOnlyTheTrayHostClicksIt) {
  const int quit = EntryId("Quit");
  ASSERT_GT(quit, 0) << host->error;

  // A stranger reads the menu as a host would, and its click is refused.
  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "menu-stranger");
  ASSERT_TRUE(stranger.isConnected());
  StdoutCapture out;
  QDBusMessage layout = ItemCall(watcher->Item(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout");
  layout << 0 << -1 << QStringList();
  QDBusPendingCall read = stranger.asyncCall(layout, 10000);
  QDBusMessage click = ItemCall(watcher->Item(), "/MenuBar", "com.canonical.dbusmenu", "Event");
  click << quit << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
  QDBusPendingCall clicked = stranger.asyncCall(click, 10000);
  ASSERT_TRUE(ServeFor([&] { return read.isFinished() && clicked.isFinished(); }));
  EXPECT_FALSE(read.isError()) << read.error().message().toStdString();
  EXPECT_EQ(clicked.error().type(), QDBusError::AccessDenied) << clicked.error().message().toStdString();
  ServeFor([] { return false; }, 200);  // nothing to wait on: a moment in which a quit would come
  EXPECT_EQ(commands->quits, 0) << "a stranger quit the program";
  EXPECT_NE(out.Text().find("which is no tray host"), std::string::npos) << out.Text();

  // The tray host's own click acts.
  ASSERT_TRUE(WhileServing<bool>([&] { return host->Click(quit); })) << host->error;
  EXPECT_TRUE(ServeFor([&] { return commands->quits == 1; }));
  EXPECT_EQ(commands->hides, 0);
  QDBusConnection::disconnectFromBus("menu-stranger");
}

TEST_F(StatusNotifierItemTest, AFloodOfActivationsIsAnsweredAtOnceAndActsOnce) {
  auto *view = new ClickCounter(NSMakeRect(0, 0, 22, 22));
  item->setView(view);
  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "activation-flood");
  ASSERT_TRUE(stranger.isConnected());
  constexpr int kFlood = 3000;
  std::vector<QDBusPendingCall> flood;
  flood.reserve(kFlood);
  for (int i = 0; i < kFlood; ++i) {
    QDBusMessage activate = ItemCall(watcher->Item(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
    activate << 10 << 10;
    flood.push_back(stranger.asyncCall(activate, 30000));
  }
  // Each is answered although the main thread serves nothing meanwhile.
  ASSERT_TRUE(WaitWhileMainIsBusy([&] {
    for (const QDBusPendingCall &call : flood)
      if (!call.isFinished()) return false;
    return true;
  })) << "activations wait for the main thread";
  for (const QDBusPendingCall &call : flood) ASSERT_FALSE(call.isError()) << call.error().message().toStdString();
  // What waited for the main thread was one activation.
  ASSERT_TRUE(ServeFor([&] { return view->clicks > 0; }));
  ServeFor([] { return false; }, 300);  // nothing to wait on: a moment in which a second click would come
  EXPECT_EQ(view->clicks, 1);

  // The next one, once the first was served, acts again.
  QDBusMessage again = ItemCall(watcher->Item(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate");
  again << 10 << 10;
  QDBusPendingCall next = stranger.asyncCall(again, 10000);
  EXPECT_TRUE(ServeFor([&] { return next.isFinished() && view->clicks == 2; })) << view->clicks;
  QDBusConnection::disconnectFromBus("activation-flood");
  item->setView(nullptr);
  view->release();
}

}  // namespace statusnotifieritemtest
