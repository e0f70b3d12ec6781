// The dock program from the built bundle, for real, on a private X server
// with a window manager, a private session bus, a HOME of its own with a
// stand-in browser as the default browser entry (its desktop entry in the
// private data folder, chosen in the private mimeapps.list) and a web server
// of the test's own on the loopback address. A click on a web location item
// opens its address in the default browser; its "Show Preview" shows the
// page's title, icon and text in the preview panel, whose "Open in Browser"
// opens the address again.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "LoopbackHttpServer.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "StillScreen.h"
#include "XClients.h"
#include "XKeyboardGrab.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace web_preview_e2e {

bool Red(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 50 && qBlue(pixel) < 50; }

// The red pixels' bounds in the rectangle.
QRect RedIn(const QImage &screen, const QRect &area) {
  QRect bounds;
  const QRect inside = area.intersected(screen.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (Red(screen.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// Pointer and keys by XTest.
class Input {
 public:
  explicit Input(const std::string &display) : display_(display), c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Input() { DisconnectOnceRead(c_); }
  void Click(int x, int y, int button) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    Sync();
    // The dock takes the click once it has drawn what the pointer's coming
    // changed.
    testsupport::StillScreen(display_);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  void Key(uint8_t code) {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }

 private:
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  std::string display_;
  xcb_connection_t *c_;
  xcb_window_t root_;
};

std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  const std::string text = testsupport::ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

constexpr uint8_t kDownKey = 116, kReturnKey = 36;

TEST(WebPreviewEndToEnd, AWebLocationOpensInTheDefaultBrowserAndPreviewsItsPage) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1024x768x24");
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.listening());

  QImage red(64, 64, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  server.route("/", {200, "text/html",
                     "<html><head><title>Harbour Timetable</title><link rel=icon href=/red.png></head><body>"
                     "<h1>Ferries</h1><p>The <b>first</b> ferry leaves at <i>six</i>.</p>"
                     "<ul><li>North pier</li><li>South pier</li></ul><img src=/photo.jpg></body></html>"});
  server.route("/red.png", {200, "image/png", png.toStdString()});

  const std::string home = testsupport::MakeScratchFolder("web-preview-e2e");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(data + "/applications");
  fs::create_directories(home + "/Documents");
  // The stand-in browser notes each address it is given.
  const std::string opened = home + "/opened.txt", browser = home + "/browser.sh";
  testsupport::WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  chmod(browser.c_str(), 0755);
  testsupport::WriteFile(data + "/applications/standin-browser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Stand-in Browser\nExec=" + browser +
                             " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  fs::create_directories(config);
  testsupport::WriteFile(config + "/mimeapps.list", "[Default Applications]\n"
                                                    "x-scheme-handler/http=standin-browser.desktop\n"
                                                    "x-scheme-handler/https=standin-browser.desktop\n");
  const std::string location = home + "/Documents/Harbour.webloc";
  ASSERT_TRUE(dockfixture::WriteWebLocation(location, server.url("/")));

  dockfixture::Dock dock;
  dock.items = {{"TWebLocationItem", location}};
  dock.magnification = 0;
  dock.morePreferences = dockfixture::kSiteIconPreferences;
  ASSERT_TRUE(PrepareDockHome(home, dock));

  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded());

  // The item, once its site icon shows.
  QImage screen;
  QRect icon;
  testsupport::WaitUntil([&] {
    screen = xscreenshot::Capture(desktop.Display());
    icon = screen.isNull() ? QRect() : RedIn(screen, QRect(0, screen.height() / 2, screen.width(), screen.height()));
    return icon.width() >= 8;
  });
  const std::string dockShot = testsupport::SaveShot(screen, home, "web-location-dock.png");
  ASSERT_GE(icon.width(), 8) << "no site icon; screenshot " << dockShot << "\n" << program.Output();

  // A click opens the address in the default browser.
  Input input(desktop.Display());
  testsupport::XClients clients(desktop.Display());
  input.Click(icon.center().x(), icon.center().y(), 1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Lines(opened).size() == 1; }))
      << "the stand-in browser was not started\n" << program.Output();
  EXPECT_EQ(Lines(opened)[0], server.url("/"));

  // Its menu's Show Preview: Open With, Open at Login, Show in File Manager,
  // Show Preview.
  testsupport::KeyboardGrabWatch menu(desktop.Display());
  input.Click(icon.center().x(), icon.center().y(), 3);
  ASSERT_TRUE(menu.Wait()) << "no menu took the keyboard\n" << program.Output();
  for (int i = 0; i < 4; ++i) input.Key(kDownKey);
  input.Key(kReturnKey);
  xcb_window_t panel = XCB_NONE;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (panel = clients.Titled("Harbour")) != XCB_NONE; }))
      << "no preview panel\n" << program.Output();
  // The page's icon in the panel's header, above the dock.
  QRect frame, header;
  const bool drawn = testsupport::WaitUntil([&] {
    frame = clients.Rect(panel);
    screen = xscreenshot::Capture(desktop.Display());
    header = screen.isNull() || frame.isEmpty() ? QRect() : RedIn(screen, QRect(frame.topLeft(), QSize(frame.width(), 80)));
    return header.width() >= 20;
  });
  const std::string shot = testsupport::SaveShot(screen, home, "web-preview.png");
  ASSERT_TRUE(drawn) << "no page icon in the panel; screenshot " << shot << "\n" << program.Output();
  EXPECT_EQ(server.requests("/photo.jpg"), 0) << "the page's pictures are not loaded";
  EXPECT_EQ(server.requests("/"), 2) << "the page, once for its icon and once for the preview";

  // Open in Browser, at the bottom right of the panel, puts it away.
  input.Click(frame.right() - 16 - 70, frame.bottom() - 16, 1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Lines(opened).size() == 2; }))
      << "Open in Browser started no browser; screenshot " << shot << "\n" << program.Output();
  EXPECT_EQ(Lines(opened)[1], server.url("/"));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return clients.Titled("Harbour") == XCB_NONE; })) << "the panel stayed";

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace web_preview_e2e
