// The desktop's colour scheme from the desktop portal: a stand-in portal on
// a private session bus answers the scheme and signals its changes, and the
// distributed center tells of "AppleInterfaceThemeChangedNotification" when
// the scheme turns dark or light, with "AppleInterfaceStyle" following. The
// portal decides where it runs, over GSettings' own dark setting. Both
// versions of the portal's interface are served: ReadOne, and the first
// version's Read, which wraps the value twice. The portal is asked without
// waiting: the stand-in holds its first answer until the test has read the
// style, which GSettings answers meanwhile.
#include <Foundation/Foundation.h>
#include <Foundation/NSUserDefaults.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "ChildProcess.h"
#include "GDBusStandIn.h"
#include "InterfaceStyleChanges.h"
#include "TestFolder.h"
#include "WaitUntil.h"

namespace desktop_portal_style_test {

const char kPortalVariable[] = "VARNEL_PORTAL_STYLE_HELPER";

const char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// A stand-in for the desktop portal's settings: it answers "color-scheme"
// of "org.freedesktop.appearance" and signals the changes it is told to
// make. Version 1 has no ReadOne and wraps Read's value in a second variant.
class StandInPortal {
 public:
  StandInPortal(uint32_t scheme, int version) : scheme_(scheme), version_(version) {
    service_.AddObject("/org/freedesktop/portal/desktop", kIntrospection,
                       [this](const std::string &, const std::string &method, GVariant *parameters, std::string &error) {
                         return Read(method, parameters, error);
                       });
  }
  bool Start() { return service_.Start(); }
  int Reads() const { return reads_; }
  // Reads are answered from now on (they wait until then).
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    releasedChanged_.notify_all();
  }
  // Emits SettingChanged (takes the floating value).
  void Change(const char *space, const char *key, GVariant *value) {
    if (strcmp(space, "org.freedesktop.appearance") == 0 && strcmp(key, "color-scheme") == 0 &&
        g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
      scheme_ = g_variant_get_uint32(value);
    service_.Emit("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                  g_variant_new("(ssv)", space, key, value));
  }

 private:
  GVariant *Read(const std::string &method, GVariant *parameters, std::string &error) {
    const gchar *space = nullptr, *key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    const bool one = method == "ReadOne";
    if (one && version_ < 2) return nullptr;  // unknown method
    if (strcmp(space, "org.freedesktop.appearance") != 0 || strcmp(key, "color-scheme") != 0) {
      error = "org.freedesktop.portal.Error.NotFound";
      return nullptr;
    }
    {
      std::unique_lock<std::mutex> guard(lock_);
      releasedChanged_.wait_for(guard, std::chrono::seconds(20), [this] { return released_; });
    }
    ++reads_;
    GVariant *value = g_variant_new_uint32(scheme_);
    if (!one) value = g_variant_new_variant(value);
    return g_variant_new("(v)", value);
  }

  testsupport::GDBusStandIn service_{"org.freedesktop.portal.Desktop"};
  std::atomic<uint32_t> scheme_;
  const int version_;
  std::atomic<int> reads_{0};
  std::mutex lock_;
  std::condition_variable releasedChanged_;
  bool released_ = false;
};

NSString *S(const char *text) { return NSString::stringWithUTF8String(text); }

// Run by the next test in a child process on a bus of its own, whose
// GSettings say dark: the portal, slow to answer, says light, turns dark,
// sends unrelated settings and the same scheme again, then turns light.
TEST(DesktopPortalStyleHelper, FollowsThePortalsColorScheme) {
  const char *version = getenv(kPortalVariable);
  if (!version) GTEST_SKIP() << "runs only as the child process";
  // GSettings of the child's own (its configuration folder is a private
  // one by now), which say dark.
  const std::string settings = std::string(getenv("XDG_CONFIG_HOME")) + "/glib-2.0/settings";
  std::filesystem::create_directories(settings);
  testsupport::WriteFile(settings + "/keyfile",
                         "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\ngtk-theme='Adwaita-dark'\n");
  StandInPortal portal(2, atoi(version));
  ASSERT_TRUE(portal.Start());
  NSAutoreleasePool pool;
  // A read before anything listens starts watching the style; changes are
  // told once the center is there all the same. The portal has not
  // answered yet: GSettings' dark scheme, at once.
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  NSString *first = defaults->stringForKey(S("AppleInterfaceStyle"));
  EXPECT_STREQ(first ? first->UTF8String() : "(nil)", "Dark") << "GSettings until the portal answers";
  InterfaceStyleChanges changes;
  portal.Release();
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return changes.count == 1; })) << "the portal's answer, applied when it came";
  EXPECT_GE(portal.Reads(), 1) << "the portal was asked";
  EXPECT_EQ(changes.styleAtChange, std::nullopt);
  EXPECT_EQ(defaults->stringForKey(S("AppleInterfaceStyle")), nullptr) << "the portal's light scheme decides";

  portal.Change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return changes.count == 2; }));
  EXPECT_EQ(changes.styleAtChange, "Dark");
  NSString *now = defaults->stringForKey(S("AppleInterfaceStyle"));
  EXPECT_STREQ(now ? now->UTF8String() : "(nil)", "Dark");

  // Nothing to tell: another setting, another namespace, the same scheme.
  portal.Change("org.freedesktop.appearance", "accent-color", g_variant_new("(ddd)", 0.1, 0.2, 0.3));
  portal.Change("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(2));
  portal.Change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  portal.Change("org.freedesktop.appearance", "color-scheme", g_variant_new_string("prefer-light"));
  // No preference is light.
  portal.Change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0));
  ASSERT_TRUE(testsupport::RunLoopUntil([&] { return changes.count >= 3; }));
  EXPECT_EQ(changes.count, 3);
  EXPECT_EQ(changes.styleAtChange, std::nullopt);
}

TEST(NSDistributedNotificationCenter, FollowsTheDesktopPortalsColorScheme) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  for (const char *version : {"2", "1"}) {
    SCOPED_TRACE(std::string("portal version ") + version);
    testsupport::SessionBus bus;
    ASSERT_FALSE(bus.Address().empty());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPortalVariable, version);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.Address()));
    environment.insert("GSETTINGS_BACKEND", "keyfile");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("/proc/self/exe", {"--gtest_filter=DesktopPortalStyleHelper.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

}  // namespace desktop_portal_style_test
