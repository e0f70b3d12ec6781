// The wallpaper of Xfce from its settings daemon over the session bus: a
// stand-in daemon on a bus of the test's own holds its answer until the
// test has asked, so that a call that waited for it would come back empty;
// the workspace answers nil at once, tells of the picture when the answer
// comes, and follows the daemon's PropertyChanged signal.
#include <AppKit/NSScreen.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Foundation.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>

#include "ChildProcess.h"
#include "GDBusStandIn.h"
#include "TestFolder.h"
#include "WaitUntil.h"

namespace workspace_desktop_image_test {

const char kChildVariable[] = "VARNEL_XFCE_WALLPAPER_CHILD";

// The argument types here have to agree with the GVariant format strings below: two strings in and
// a variant out for the call, "(ssv)" for the signal.
const char kIntrospection[] =
    "<node><interface name='org.xfce.Xfconf'>"
    "<method name='GetProperty'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='PropertyChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// Answers one property of the channel "xfce4-desktop", once let go.
class StandInXfconf {
 public:
  explicit StandInXfconf(std::string picture) : picture_(std::move(picture)) {
    service_.AddObject("/org/xfce/Xfconf", kIntrospection,
                       [this](const std::string &, const std::string &, GVariant *parameters, std::string &error) {
                         return Get(parameters, error);
                       });
  }
  bool Start() { return service_.Start(); }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    releasedChanged_.notify_all();
  }
  std::string Asked() {
    std::lock_guard<std::mutex> guard(lock_);
    return asked_;
  }
  // Leaves picture_ as it was, so GetProperty would still answer with the first picture; the new
  // path travels only in the signal's own value.
  void Change(const std::string &property, const std::string &picture) {
    service_.Emit("/org/xfce/Xfconf", "org.xfce.Xfconf", "PropertyChanged",
                  g_variant_new("(ssv)", "xfce4-desktop", property.c_str(), g_variant_new_string(picture.c_str())));
  }

 private:
  GVariant *Get(GVariant *parameters, std::string &error) {
    const gchar *channel = nullptr, *property = nullptr;
    // With "&s" the strings are borrowed from parameters: they are not freed here and are valid
    // only as long as it is.
    g_variant_get(parameters, "(&s&s)", &channel, &property);
    std::unique_lock<std::mutex> guard(lock_);
    // Recorded before the wait, because a non-empty asked_ is how the test learns that the call
    // has arrived. The wait gives up the lock, so Asked() and Release() can get in meanwhile.
    asked_ = property;
    // The predicate covers a release that came before the call as well as spurious wakeups. After
    // 20 seconds without a release the answer goes out anyway, so a failed test cannot hold this
    // thread for good.
    releasedChanged_.wait_for(guard, std::chrono::seconds(20), [this] { return released_; });
    if (std::string(channel) != "xfce4-desktop") {
      error = "org.xfce.Xfconf.Error.PropertyNotFound";
      return nullptr;
    }
    return g_variant_new("(v)", g_variant_new_string(picture_.c_str()));
  }

  testsupport::GDBusStandIn service_{"org.xfce.Xfconf"};
  std::string picture_;
  std::mutex lock_;
  std::condition_variable releasedChanged_;
  bool released_ = false;
  std::string asked_;
};

std::string Shown() {
  NSURL *url = NSWorkspace::sharedWorkspace()->desktopImageURLForScreen(NSScreen::mainScreen());
  return url ? url->path()->UTF8String() : "(nil)";
}

TEST(XfceWallpaperChild, AnsweredLateAndFollowed) {
  // In an ordinary run of the whole test program the variable is unset and this test steps aside.
  if (!getenv(kChildVariable)) GTEST_SKIP() << "runs only as the child process";
  setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
  const std::string folder = testsupport::MakeScratchFolder("xfce-wallpaper");
  const std::string first = folder + "/first.png", second = folder + "/second.png";
  testsupport::WriteFile(first, "picture");
  testsupport::WriteFile(second, "picture");
  StandInXfconf daemon(first);
  ASSERT_TRUE(daemon.Start());
  NSAutoreleasePool pool;
  int told = 0;
  NSObject *observer = NSWorkspace::sharedWorkspace()->notificationCenter()->addObserverForNameObjectUsingBlock(
      NSWorkspaceDesktopImageDidChangeNotification, nullptr, [&](NSNotification *) { ++told; });

  EXPECT_EQ(Shown(), "(nil)") << "nothing until the daemon answers, and no wait for it";
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return !daemon.Asked().empty(); }));
  const std::string property = daemon.Asked();
  const std::string connector = QGuiApplication::primaryScreen()->name().toStdString();
  EXPECT_EQ(connector, "HDMI-1");
  // The connector name follows "monitor" directly, so HDMI-1 gives
  // "/backdrop/screen0/monitorHDMI-1/workspace0/last-image".
  EXPECT_EQ(property, "/backdrop/screen0/monitor" + connector + "/workspace0/last-image");
  daemon.Release();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return told == 1; })) << "the answer is told when it comes";
  EXPECT_EQ(Shown(), first);

  daemon.Change("/backdrop/screen0/monitorOther/workspace0/last-image", second);
  daemon.Change(property, second);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return told == 2; }));
  EXPECT_EQ(Shown(), second);
  NSWorkspace::sharedWorkspace()->notificationCenter()->removeObserver(observer);
}

TEST(NSWorkspaceDesktopImage, XfcesPictureIsAskedWithoutWaitingAndFollowed) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  // Xfce names each monitor's picture by its connector: a screen that has one.
  const std::string screens = testsupport::MakeScratchFolder("screens") + "/screens.json";
  // The name must stay the same as the connector the child test expects.
  testsupport::WriteFile(screens, "{\"screens\": [{\"name\": \"HDMI-1\", \"x\": 0, \"y\": 0, \"width\": 1280, "
                                  "\"height\": 800, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildVariable, "1");
  // Set only in the child's environment, so this process keeps its own session bus setting.
  environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.Address()));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("/proc/self/exe", {"--gtest_filter=XfceWallpaperChild.*", "-platform",
                                 QString::fromStdString("offscreen:configfile=" + screens)});
  ASSERT_TRUE(child.waitForFinished(60000));
  const std::string output = child.readAll().toStdString();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  // A skipped test also exits with 0, but is not counted as passed; this line proves that the
  // child's test really ran.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace workspace_desktop_image_test
