// End to end on a private X server with a window manager and a private
// session bus: window mode 4 puts the program's icon into the tray through a
// stand-in StatusNotifierItem watcher (this test), under a panel that keeps
// a strip at the top (or the bottom) of the screen and draws the item's icon
// as a tray host does. The host's Activate (a click on the icon) hangs the
// main window under the icon (above it, pointing down, in a bottom panel),
// its arrow at the icon's middle; the next Activate closes it. The program runs in a child run of this executable on the xcb
// platform (Qt's platform is chosen once per process).

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStatusItem.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/Foundation.h>

#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "WaitUntil.h"
#include "../Varnel/StatusNotifierHost.h"
#include "ChildProcess.h"
#include "DesktopModelSupport.h"
#include "StandAlone.h"
#include "TMainWindowController.h"
#include "TPreferencesUnit.h"
#include "TStatusItemView.h"
#include "TestFolder.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"
#include "XTestInput.h"
#include "XWindowPlaced.h"
#include "StillScreen.h"

namespace statusitemx11test {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1280, kScreenHeight = 800, kPanelHeight = 28;
// Where the panel draws the item's icon (its middle, X coordinates), in a
// panel at the top or at the bottom of the screen.
constexpr int kIconX = 1200;
int IconY(bool bottom) { return bottom ? kScreenHeight - kPanelHeight / 2 : kPanelHeight / 2; }

TEST(StatusItemX11, SceneForChildRun) {
  const char *shots = std::getenv("VURURERE_TRAY_SHOTS");
  if (!std::getenv("VURURERE_TRAY_X11") || !shots) GTEST_SKIP() << "only in the child run";
  const char *panelSide = std::getenv("VURURERE_TRAY_PANEL");
  const bool bottom = panelSide && std::string(panelSide) == "bottom";
  const int iconY = IconY(bottom);
  const std::string shotName = bottom ? "mode4-bottom" : "mode4";
  TApplication *application = desktoptest::StartPlainProgram();
  TPreferenceHandler *prefs = TApplication::Prefs();
  prefs->SetStringValue("DataFolderLocation", ShortString(testsupport::MakeScratchFolder("tray-data") + "/Vururere"));
  prefs->SetIntegerValue("WindowMode", 4);
  prefs->SetBooleanValue("loadedFirstTime", true);
  prefs->SetIntegerValue("BrowserMode", 1);
  prefs->SetIntegerValue("DesktopBrowserOrientation", 2);
  prefs->SetBooleanValue("EnableFavoritesBar", false);
  NSAutoreleasePool pool;
  CFUserNotificationScriptedPresenter quiet;
  TMainWindowController *controller = StandAlone::Start();
  NSWindow *window = controller->window();
  NSStatusItem *item = StatusItem::ApplicationStatusItem();
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return item->isVisible(); })) << "the icon never went into the tray";
  // The pointer over the icon, as for a click on it.
  testsupport::XTestInput input;
  input.moveTo(QPoint(kIconX, iconY));
  const CGFloat screenTop = NSMaxY(NSScreen::mainScreen()->frame());
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return int(screenTop - NSEvent::mouseLocation().y) == iconY; }));
  std::printf("visible-before=%d\n", window->isVisible() ? 1 : 0);
  std::printf("ready\n");
  std::fflush(stdout);

  // The host activates the item: the window hangs under the icon.
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return window->isVisible() && window->alphaValue() == 1.0; }, 30000));
  // Where it was put, drawn.
  ASSERT_TRUE(testsupport::ServeEventsUntilPlaced(window));
  testsupport::StillScreen("");
  auto *icon = item->view()->as<TStatusItemView>();
  const NSRect place = icon->window()->frame();
  const NSRect frame = window->frame();
  TContextualMenuBarWindow *theme = controller->themeWindow();
  std::printf("icon=%d,%d\n", int(NSMidX(place)), int(screenTop - NSMidY(place)));
  std::printf("window-top=%d\n", int(screenTop - NSMaxY(frame)));
  std::printf("window-bottom=%d\n", int(screenTop - NSMinY(frame)));
  std::printf("icon-bottom=%d\n", int(screenTop - NSMinY(place)));
  std::printf("icon-top=%d\n", int(screenTop - NSMaxY(place)));
  std::printf("above=%d\n", theme->hangsAbove() ? 1 : 0);
  std::printf("arrow-tip=%d\n", theme->drawsArrow() ? int(NSMinX(frame) + theme->arrowTipX(theme->contentView()->bounds())) : -1);
  std::printf("on-screen=%d\n", NSContainsRect(NSScreen::mainScreen()->frame(), frame) ? 1 : 0);
  std::printf("open=%d\n", icon->isOpen() ? 1 : 0);
  // The arrow is drawn: a few points inside the window's edge next to the
  // icon, the column of its tip shows the surface while 40 points aside
  // the screen behind shows through (no compositor: the window is shaped
  // to its outline). On a busy machine the screen may stand still a moment
  // before the window's picture reaches it: looked at until it shows.
  // (The arrow takes the surface's colour on its side: light at the top,
  // dark at the bottom, but never the black of the screen behind.)
  const int arrowRow = bottom ? int(screenTop - NSMinY(frame)) - 5 : int(screenTop - NSMaxY(frame)) + 5;
  QImage screen;
  QRgb tipPixel = 0, asidePixel = 0;
  auto arrowDrawn = [&] { return qGray(tipPixel) > qGray(asidePixel) + 12 && qGray(asidePixel) < 20; };
  testsupport::ServeEventsUntil([&] {
    screen = xscreenshot::Capture("");
    tipPixel = screen.pixel(int(NSMidX(place)), arrowRow);
    asidePixel = screen.pixel(int(NSMidX(place)) - 40, arrowRow);
    return arrowDrawn();
  });
  screen.save(QString::fromUtf8(shots) + "/" + QString::fromStdString(shotName) + ".png");
  std::printf("arrow-pixels=%d,%d\n", qGray(tipPixel), qGray(asidePixel));
  std::printf("arrow-drawn=%d\n", arrowDrawn() ? 1 : 0);
  // The icon and the arrow next to it, three times their size.
  const int gapTop = bottom ? int(screenTop - NSMinY(frame)) - 40 : 0;
  const QRect near(int(NSMidX(place)) - 80, gapTop, 160,
                   bottom ? kScreenHeight - gapTop : int(screenTop - NSMaxY(frame)) + 40);
  screen.copy(near).scaled(near.size() * 3).save(QString::fromUtf8(shots) + "/" + QString::fromStdString(shotName) +
                                                 "-icon.png");
  std::printf("opened\n");
  std::fflush(stdout);

  // The next activation closes it.
  const bool closed = testsupport::ServeEventsUntil([&] { return !window->isVisible(); }, 30000);
  std::printf("closed=%d\n", closed ? 1 : 0);
  std::printf("open-after=%d\n", icon->isOpen() ? 1 : 0);
  std::printf("scene-done\n");
  std::fflush(stdout);
  StandAlone::Stop();
  desktoptest::StopPlainProgram(application);
}

xcb_atom_t InternAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return atom;
}

// A panel along the top (or the bottom) of the screen that reserves its
// strip, as a desktop panel does, and shows an icon at (kIconX, IconY) once
// given one.
class StripPanel {
 public:
  StripPanel(const std::string &display, bool bottom)
      : c_(xcb_connect(display.c_str(), nullptr)), bottom_(bottom), top_(bottom ? kScreenHeight - kPanelHeight : 0) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t values[] = {kGround};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, int16_t(top_), kScreenWidth, kPanelHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t dock = InternAtom(c_, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, InternAtom(c_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // Placed by the panel itself, not by the window manager.
    uint32_t hints[18] = {1 | 2 | 4 | 8, 0, uint32_t(top_), kScreenWidth, kPanelHeight};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
    Reserve();
    xcb_map_window(c_, window_);
    xcb_flush(c_);
  }
  ~StripPanel() { xcb_disconnect(c_); }

  // The strip asked for. The icon's place does not wait for the window
  // manager to take it off the work area: with the pointer in the strip the
  // icon stands there either way.
  void Reserve() {
    uint32_t strut[12] = {0, 0, kPanelHeight, 0, 0, 0, 0, 0, 0, kScreenWidth - 1, 0, 0};
    if (bottom_) {
      // left, right, top, bottom; then the top's x range, the bottom's x range.
      strut[2] = 0, strut[3] = kPanelHeight;
      strut[8] = 0, strut[9] = 0, strut[10] = 0, strut[11] = kScreenWidth - 1;
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, InternAtom(c_, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, InternAtom(c_, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    xcb_flush(c_);
  }

  // The icon (ARGB32, as an item's IconPixmap gives it) drawn over the
  // panel's ground, kept as the panel's background.
  void ShowIcon(const QImage &icon) {
    QImage shown(kScreenWidth, kPanelHeight, QImage::Format_RGB32);
    shown.fill(QColor::fromRgb(kGround));
    QPainter painter(&shown);
    painter.drawImage(kIconX - icon.width() / 2, IconY(bottom_) - top_ - icon.height() / 2, icon);
    painter.end();
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap, window_, kScreenWidth, kPanelHeight);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    for (int y = 0; y < kPanelHeight; ++y)
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kScreenWidth, 1, 0, int16_t(y), 0, screen_->root_depth,
                    uint32_t(kScreenWidth * 4), shown.constScanLine(y));
    xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pixmap);
    xcb_flush(c_);
  }

 private:
  static constexpr uint32_t kGround = 0x3c3f44;
  xcb_connection_t *c_;
  bool bottom_;
  int top_;
  xcb_screen_t *screen_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
};

// The item's largest icon from its IconPixmap property (a(iiay), ARGB32 in
// network byte order); a null image when it has none.
QImage ItemIcon(testsupport::GDBusStandIn &bus, const std::string &item) {
  GVariant *reply = bus.Call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"));
  if (!reply) return {};
  GVariant *value = nullptr;
  g_variant_get(reply, "(v)", &value);
  QImage best;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  gint32 width = 0, height = 0;
  GVariant *bytes = nullptr;
  while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
    gsize length = 0;
    const auto *data = static_cast<const uint8_t *>(g_variant_get_fixed_array(bytes, &length, 1));
    if (width > best.width() && length >= gsize(width) * gsize(height) * 4) {
      QImage image(width, height, QImage::Format_ARGB32);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const uint8_t *p = data + (size_t(y) * size_t(width) + size_t(x)) * 4;
          image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
      best = image;
    }
    g_variant_unref(bytes);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return best;
}

// The child's output once it holds the line (or the child ended).
bool OutputHas(QProcess &child, std::string &out, const std::string &line, int milliseconds = 30000) {
  QDeadlineTimer deadline(milliseconds);
  while (out.find(line) == std::string::npos) {
    if (deadline.hasExpired() || child.state() == QProcess::NotRunning) {
      out += child.readAllStandardOutput().toStdString();
      return out.find(line) != std::string::npos;
    }
    child.waitForReadyRead(50);
    out += child.readAllStandardOutput().toStdString();
  }
  return true;
}

int Number(const std::string &out, const std::string &key) {
  const size_t at = out.find(key + "=");
  return at == std::string::npos ? -9999 : std::atoi(out.c_str() + at + key.size() + 1);
}

void RunTrayScene(bool bottom) {
  XDesktop desktop(false, "1280x800x24");
  static_assert(kScreenWidth == 1280 && kScreenHeight == 800);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  status_notifier_e2e::StandInWatcher watcher(bus.Address());
  ASSERT_TRUE(watcher.Start());
  StripPanel panel(desktop.Display(), bottom);
  const std::string shots = testsupport::MakeScratchFolder("tray-shots");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VURURERE_TRAY_X11", "1");
  env.insert("VURURERE_TRAY_SHOTS", QString::fromStdString(shots));
  env.insert("VURURERE_TRAY_PANEL", bottom ? "bottom" : "top");
  env.insert("DISPLAY", QString::fromStdString(desktop.Display()));
  env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.Address()));
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  child.setProcessEnvironment(env);
  child.start("/proc/self/exe", {"--gtest_filter=StatusItemX11.SceneForChildRun", "-platform", "xcb"});
  std::string out;
  ASSERT_TRUE(OutputHas(child, out, "ready\n")) << out << child.readAllStandardError().toStdString();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !watcher.Item().empty(); })) << "no item registered";
  const std::string item = watcher.Item();
  const QImage icon = ItemIcon(watcher.Service(), item);
  EXPECT_FALSE(icon.isNull()) << "the item gives no icon";
  if (!icon.isNull()) panel.ShowIcon(icon);
  EXPECT_EQ(Number(out, "visible-before"), 0) << "the window waits for the icon's click";

  auto activate = [&] {
    std::string error;
    GVariant *reply = watcher.Service().Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                             g_variant_new("(ii)", kIconX, IconY(bottom)), &error);
    if (reply) g_variant_unref(reply);
    return error;
  };
  EXPECT_EQ(activate(), "");
  ASSERT_TRUE(OutputHas(child, out, "opened\n")) << out << child.readAllStandardError().toStdString();
  // The icon stands in the panel's strip at the pointer; the window hangs
  // 2 points under it (above it in a bottom panel), its arrow at the
  // icon's middle, all on the screen.
  EXPECT_EQ(Number(out, "icon"), kIconX) << out;
  if (bottom) {
    const int iconTop = Number(out, "icon-top");
    EXPECT_GE(iconTop, kScreenHeight - kPanelHeight) << out;
    EXPECT_EQ(Number(out, "window-bottom"), iconTop - 2) << out;
  } else {
    const int iconBottom = Number(out, "icon-bottom");
    EXPECT_LE(iconBottom, kPanelHeight) << out;
    EXPECT_EQ(Number(out, "window-top"), iconBottom + 2) << out;
  }
  EXPECT_EQ(Number(out, "above"), bottom ? 1 : 0) << out;
  EXPECT_NEAR(Number(out, "arrow-tip"), kIconX, 1) << out;
  EXPECT_EQ(Number(out, "on-screen"), 1) << out;
  EXPECT_EQ(Number(out, "arrow-drawn"), 1) << out;
  EXPECT_EQ(Number(out, "open"), 1) << out;

  EXPECT_EQ(activate(), "");
  ASSERT_TRUE(OutputHas(child, out, "scene-done\n")) << out << child.readAllStandardError().toStdString();
  EXPECT_EQ(Number(out, "closed"), 1) << out;
  EXPECT_EQ(Number(out, "open-after"), 0) << out;
  EXPECT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitCode(), 0) << out << child.readAllStandardError().toStdString();
  const std::string name = bottom ? "mode4-bottom" : "mode4";
  EXPECT_TRUE(fs::exists(shots + "/" + name + ".png"));
  if (const char *keep = std::getenv("VARNEL_TEST_SHOTS")) {
    for (const std::string &shot : {name, name + "-icon"})
      fs::copy_file(shots + "/" + shot + ".png", std::string(keep) + "/standalone-" + shot + ".png",
                    fs::copy_options::overwrite_existing);
  }
}

TEST(StatusItemX11, TheHostsActivateHangsTheWindowUnderTheIconAndTheNextClosesIt) { RunTrayScene(false); }

// A panel at the bottom of the screen: the window stands above the icon,
// its arrow pointing down at it.
TEST(StatusItemX11, InABottomPanelTheWindowStandsAboveTheIconPointingDown) { RunTrayScene(true); }


}  // namespace statusitemx11test
