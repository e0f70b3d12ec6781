#include <Foundation/Foundation.h>
#include <Foundation/NSUserDefaults.h>

#include <Foundation/Private/BusGate.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "InterfaceStyleChanges.h"
#include "StdoutCapture.h"
#include "WaitUntil.h"
#include "TestStrings.h"

// Distributed notifications between two processes of a private session bus
// (the tests run under dbus-run-session). The other process is this test
// program again, running only the helper below.
namespace {

const char kHelperVariable[] = "VARNEL_DISTRIBUTED_HELPER";


bool HaveSessionBus() { return getenv("DBUS_SESSION_BUS_ADDRESS") && NSDistributedNotificationCenter::defaultCenter()->isConnected(); }

// The names of one run's notifications end in the test process's id (which
// the helper gets in its environment), so that runs sharing a bus do not
// answer each other.
NSString *RunName(const char *name, const std::string &run) { return S((name + ("." + run)).c_str()); }

// The other process: answers each "ping" with a "hello" that carries values,
// and ends at "bye".
TEST(DistributedHelper, AnswersPings) {
  if (!getenv(kHelperVariable)) GTEST_SKIP() << "runs only as the other process";
  const std::string run = getenv(kHelperVariable);
  NSAutoreleasePool pool;
  NSDistributedNotificationCenter *center = NSDistributedNotificationCenter::defaultCenter();
  bool bye = false;
  int helloes = 0;
  center->addObserverHandlerNameObject(&helloes, [&](NSNotification *) {
    ++helloes;
    NSDictionary *info = NSDictionary::dictionaryWithObjectsAndKeys(
        {NSNumber::numberWithInt(3), S("count"), S("/tmp/x"), S("path")});
    center->postNotificationNameObjectUserInfoDeliverImmediately(RunName("test.hello", run), S("sender-object"), info,
                                                                  true);
  }, RunName("test.ping", run), nullptr);
  center->addObserverHandlerNameObject(&bye, [&](NSNotification *) { bye = true; }, RunName("test.bye", run),
                                       nullptr);
  EXPECT_TRUE(testsupport::RunLoopUntil([&] { return bye; }));
  center->removeObserver(&helloes);
  center->removeObserver(&bye);
}

TEST(NSDistributedNotificationCenter, CarriesNotificationsBetweenProcesses) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  NSDistributedNotificationCenter *center = NSDistributedNotificationCenter::defaultCenter();
  const std::string run = std::to_string(QCoreApplication::applicationPid());

  int count = 0, senderPid = -1, otherObject = 0;
  std::string path, object;
  center->addObserverHandlerNameObject(&count, [&](NSNotification *n) {
    auto *info = n->userInfo();
    count = static_cast<NSNumber *>(info->objectForKey(S("count")))->intValue();
    path = static_cast<NSString *>(info->objectForKey(S("path")))->UTF8String();
    object = static_cast<NSString *>(n->object())->UTF8String();
    senderPid = static_cast<NSDistributedNotification *>(n)->senderProcessIdentifier();
  }, RunName("test.hello", run), S("sender-object"));
  center->addObserverHandlerNameObject(&otherObject, [&](NSNotification *) { ++otherObject; },
                                       RunName("test.hello", run), S("another-object"));

  QProcess helper;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kHelperVariable, QString::fromStdString(run));
  helper.setProcessEnvironment(environment);
  helper.setProcessChannelMode(QProcess::ForwardedChannels);
  helper.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DistributedHelper.AnswersPings"});
  ASSERT_TRUE(helper.waitForStarted());

  QTimer ping;
  QObject::connect(&ping, &QTimer::timeout, [&] {
    center->postNotificationNameObjectUserInfoDeliverImmediately(RunName("test.ping", run), nullptr, nullptr, true);
  });
  ping.start(50);
  const bool answered = testsupport::RunLoopUntil([&] { return count != 0; });
  ping.stop();
  center->postNotificationNameObjectUserInfoDeliverImmediately(RunName("test.bye", run), nullptr, nullptr, true);
  ASSERT_TRUE(answered);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(path, "/tmp/x");
  EXPECT_EQ(object, "sender-object");
  EXPECT_EQ(senderPid, static_cast<int>(helper.processId()));
  EXPECT_EQ(otherObject, 0) << "observations of another object are not called";

  EXPECT_TRUE(helper.waitForFinished(20000));
  EXPECT_EQ(helper.exitCode(), 0);
  center->removeObserver(&count);
  center->removeObserver(&otherObject);
}

TEST(NSDistributedNotificationCenter, ReachesObserversOfThePostingProcessThroughTheCFCenter) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  struct Seen {
    int calls = 0;
    std::string name;
    bool hadUserInfo = true;
  } seen;
  CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
  CFNotificationCenterAddObserver(
      center, &seen,
      [](CFNotificationCenterRef, void *observer, CFNotificationName name, const void *, CFDictionaryRef userInfo) {
        auto *s = static_cast<Seen *>(observer);
        ++s->calls;
        s->name = NSString::fromCF(name)->UTF8String();
        s->hadUserInfo = userInfo != nullptr;
      },
      CFSTR("test.local"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
  CFNotificationCenterPostNotification(center, CFSTR("test.local"), nullptr, nullptr, true);
  EXPECT_EQ(seen.calls, 0) << "delivered in a later turn";
  EXPECT_TRUE(testsupport::RunLoopUntil([&] { return seen.calls > 0; }));
  EXPECT_EQ(seen.name, "test.local");
  EXPECT_FALSE(seen.hadUserInfo);
  CFNotificationCenterRemoveEveryObserver(center, &seen);
}

// Another program of the session floods the bus with notifications while the
// main thread is busy: only a few of them wait for it, the rest are dropped
// with one warning, and the sender's later notifications arrive again.
TEST(NSDistributedNotificationCenter, AFloodFromOneSenderIsDroppedPastAFewWaiting) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus";
  NSAutoreleasePool pool;
  NSDistributedNotificationCenter *center = NSDistributedNotificationCenter::defaultCenter();
  const std::string run = std::to_string(QCoreApplication::applicationPid());
  int delivered = 0;
  center->addObserverHandlerNameObject(&delivered, [&](NSNotification *) { ++delivered; },
                                       RunName("test.flood", run), nullptr);
  QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-flood");
  ASSERT_TRUE(stranger.isConnected());
  // The sender's notifications before and after the flood, under a name of
  // their own so that a tail of the flood served late is not taken for one.
  int after = 0;
  center->addObserverHandlerNameObject(&after, [&](NSNotification *) { ++after; }, RunName("test.after", run), nullptr);
  // Everything the sender posted before has come, or was turned away, once
  // a notification it posts after it comes: one sender's notifications come
  // in order. The mark is posted again every 200 ms while the gate turns the
  // sender away; each wait has a name of its own.
  int ready = 0, done = 0;
  center->addObserverHandlerNameObject(&ready, [&](NSNotification *) { ++ready; }, RunName("test.ready", run), nullptr);
  center->addObserverHandlerNameObject(&done, [&](NSNotification *) { ++done; }, RunName("test.done", run), nullptr);
  auto post = [&](const char *name = "test.flood.") {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/varnel/DistributedNotificationCenter"),
                                                     QStringLiteral("org.varnel.DistributedNotificationCenter"),
                                                     QStringLiteral("Posted"));
    signal << QString::fromStdString(name + run) << false << QString() << QByteArray();
    stranger.send(signal);
  };
  // The center subscribes as it is first made, and a busy bus takes that in
  // its own time: the sender is heard once (asked every 200 ms, too seldom to
  // flood) before the flood is sent.
  int looks = 0;
  ASSERT_TRUE(testsupport::RunLoopUntil([&] {
    if (after > 0) return true;
    if (looks++ % 20 == 0) post("test.after.");
    return false;
  })) << "the center never heard the sender";
  auto everythingCame = [&](int &marks, const char *name) {
    int tries = 0;
    return testsupport::RunLoopUntil([&] {
      if (marks > 0) return true;
      if (tries++ % 20 == 0) post(name);
      return false;
    });
  };
  ASSERT_TRUE(everythingCame(ready, "test.ready.")) << "the ones asked for late never came";
  const int heardBefore = after;
  StdoutCapture out;
  // Its warning names it (other programs of a shared bus may flood too).
  const std::string warning =
      "more notifications come than this program can serve, first from " + stranger.baseService().toStdString();
  for (int i = 0; i < 500; ++i) post();
  // The main thread stays busy (it serves nothing) while the flood reaches
  // the gate, however the bus and the gate's thread are scheduled: the gate
  // refuses past the few that wait, and says so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.SoFar().find(warning) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(out.SoFar().find(warning), std::string::npos) << "the flood was not refused while the main thread was busy";
  EXPECT_EQ(delivered, 0) << "nothing runs while the main thread is busy";
  EXPECT_TRUE(testsupport::RunLoopUntil([&] { return delivered >= busgate::kWaitingPerSender; }));
  // Whatever else was to come has come once the mark posted after the
  // flood has. The bus may hand the gate the flood's tail only after the
  // first few were served (on a loaded machine), which then wait in their
  // turn: how many are served depends on how fast the main thread is, but
  // the excess of each turn is refused, with one warning.
  ASSERT_TRUE(everythingCame(done, "test.done.")) << "the sender is not heard after the flood";
  EXPECT_GE(delivered, busgate::kWaitingPerSender);
  const std::string text = out.Text();
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "one warning for the flood";

  post("test.after.");
  EXPECT_TRUE(testsupport::RunLoopUntil([&] { return after > heardBefore; })) << "the sender is heard again after the flood";
  center->removeObserver(&delivered);
  center->removeObserver(&after);
  center->removeObserver(&ready);
  center->removeObserver(&done);
  QDBusConnection::disconnectFromBus("notification-flood");
}

TEST(CFNotificationCenter, TheLocalCenterIsTheFoundationDefaultCenter) {
  NSAutoreleasePool pool;
  struct Seen {
    int calls = 0;
    const void *object = nullptr;
    int count = 0;
  } seen;
  int rawObject = 0;  // any pointer may be the object of a local post
  CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
  CFNotificationCenterAddObserver(
      center, &seen,
      [](CFNotificationCenterRef, void *observer, CFNotificationName, const void *object, CFDictionaryRef userInfo) {
        auto *s = static_cast<Seen *>(observer);
        ++s->calls;
        s->object = object;
        s->count = static_cast<NSNumber *>(NSDictionary::fromCF(userInfo)->objectForKey(S("n")))->intValue();
      },
      CFSTR("test.cf"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
  NSDictionary *info = NSDictionary::dictionaryWithObjectForKey(NSNumber::numberWithInt(9), S("n"));
  CFNotificationCenterPostNotification(center, CFSTR("test.cf"), &rawObject, info->cf(), true);
  EXPECT_EQ(seen.calls, 1) << "synchronous";
  EXPECT_EQ(seen.object, &rawObject);
  EXPECT_EQ(seen.count, 9);
  NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(S("test.cf"), nullptr, info);
  EXPECT_EQ(seen.calls, 2) << "posts of the Foundation API reach CF observers";
  CFNotificationCenterRemoveObserver(center, &seen, CFSTR("test.cf"), nullptr);
  CFNotificationCenterPostNotification(center, CFSTR("test.cf"), nullptr, info->cf(), true);
  EXPECT_EQ(seen.calls, 2);
}

const char kStyleVariable[] = "VARNEL_DESKTOP_STYLE_HELPER";

// Changes a key of the desktop's interface settings from another process, as
// the desktop's settings panel does.
bool SetInterfaceKey(const char *key, const char *value) {
  QProcess gsettings;
  gsettings.start("gsettings", {"set", "org.gnome.desktop.interface", key, value});
  return gsettings.waitForFinished(10000) && gsettings.exitCode() == 0;
}

// Run by the next test in a child process whose settings live in a key file
// of its own: the desktop turning dark, a theme change that leaves it dark,
// an unrelated key and the turn back to light.
TEST(DesktopStyleHelper, HearsTheDesktopTurnDarkAndBack) {
  if (!getenv(kStyleVariable)) GTEST_SKIP() << "runs only as the child process";
  NSAutoreleasePool pool;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  InterfaceStyleChanges changes;
  EXPECT_EQ(defaults->stringForKey(S("AppleInterfaceStyle")), nullptr);

  ASSERT_TRUE(SetInterfaceKey("color-scheme", "prefer-dark"));
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return changes.count == 1; }));
  EXPECT_EQ(changes.styleAtChange, "Dark");

  // Still dark, and an unrelated key: nothing to tell, so the next change is
  // the second one.
  ASSERT_TRUE(SetInterfaceKey("gtk-theme", "Adwaita-dark"));
  ASSERT_TRUE(SetInterfaceKey("font-name", "Sans 12"));
  ASSERT_TRUE(SetInterfaceKey("color-scheme", "default"));  // the theme keeps it dark
  ASSERT_TRUE(SetInterfaceKey("gtk-theme", "Adwaita"));
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return changes.count >= 2; }));
  EXPECT_EQ(changes.count, 2);
  EXPECT_EQ(changes.withObject, 0);
  EXPECT_EQ(changes.styleAtChange, std::nullopt);
}

TEST(NSDistributedNotificationCenter, TellsWhenTheDesktopStyleChanges) {
  if (QProcess::execute("gsettings", {"describe", "org.gnome.desktop.interface", "color-scheme"}) != 0)
    GTEST_SKIP() << "gsettings or the desktop's interface schema is missing";
  const std::string config = std::string(getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "/tmp") +
                             "/desktop-style-" + std::to_string(QCoreApplication::applicationPid());
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kStyleVariable, "1");
  environment.insert("GSETTINGS_BACKEND", "keyfile");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=DesktopStyleHelper.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string output = child.readAll().toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child ended by signal " << child.exitCode() << "\n"
                                                      << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
