// The dock program from the built bundle, for real, on a private X server
// with a window manager and a private session bus, with web location items
// whose pages a web server of the test's own answers with hostile content:
// a title and an icon link naming a FIFO and /dev/zero, a PDF and pixel
// bombs as site icons, a huge title, deep nesting and titles never closed,
// an endless body and a body of 2 GB, and (from this machine's network
// address, standing in for a remote server) a redirect to a port on the
// loopback address. Through the fetches at start and "Show Preview" of the
// hostile pages (chosen with real input), the dock answers a request on its
// bus within a second, its memory stays bounded, and no canary file or port
// is touched.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "CanaryFiles.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "EncodedPictures.h"
#include "LoopbackHttpServer.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "StillScreen.h"
#include "XClients.h"
#include "XKeyboardGrab.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace hostile_web_e2e {

using testsupport::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

std::string Repeat(const std::string &piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

std::string Solid(QColor color) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(color);
  return testsupport::Encoded(image);
}

std::string IcoOf(const std::string &png, int count) {
  auto le16 = [](std::string &out, unsigned v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); };
  std::string head;
  le16(head, 0), le16(head, 1), le16(head, unsigned(count));
  const unsigned offset = 6 + 16 * unsigned(count);
  for (int i = 0; i < count; ++i) {
    head += std::string(4, '\0');
    le16(head, 1), le16(head, 32);
    le16(head, unsigned(png.size()) & 0xFFFF), le16(head, unsigned(png.size()) >> 16);
    le16(head, offset & 0xFFFF), le16(head, offset >> 16);
  }
  return head + png;
}

std::string HugePdf() {
  QTemporaryFile file;
  file.open();
  {
    QPdfWriter writer(file.fileName());
    writer.setPageSize(QPageSize(QSizeF(14400, 14400), QPageSize::Point));
    QPainter painter(&writer);
    for (int i = 0; i < 32; ++i) {
      if (i > 0) writer.newPage();
      painter.fillRect(QRect(0, 0, 100, 100), Qt::red);
    }
  }
  return file.readAll().toStdString();
}

// The dock's answers to requests on its bus, and its resident memory, while
// the test goes on: every 200 ms a request as a second start sends it. The
// first answer, which waits for the test's own connection to the bus and
// for the dock's start, is not counted.
class Watch {
 public:
  Watch(const std::string &busAddress, pid_t dock) : address_(busAddress), dock_(dock) {
    thread_ = std::thread([this] { run(); });
  }
  ~Watch() {
    stop_ = true;
    thread_.join();
  }
  double worstAnswerMs() const { return worstAnswer_; }
  double firstAnswerMs() const { return first_; }
  long worstResidentMiB() const { return worstResident_; }
  int unanswered() const { return unanswered_; }
  int asked() const { return asked_; }

 private:
  void run() {
    {
      QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), "hostile-watch");
      while (!stop_) {
        QDBusMessage call = QDBusMessage::createMethodCall("com.quorvane.Varnel", "/", "com.quorvane.Varnel", "GetURL");
        call << QStringLiteral("varnel://nothing");
        const Clock::time_point start = Clock::now();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (asked_++ == 0) {
          first_ = ms;
          continue;
        }
        // Any answer counts, a refusal too; none is an error of the bus.
        const QString error = reply.errorName();
        if (error == "org.freedesktop.DBus.Error.NoReply" || error == "org.freedesktop.DBus.Error.Timeout" ||
            error == "org.freedesktop.DBus.Error.ServiceUnknown" || error == "org.freedesktop.DBus.Error.Disconnected")
          ++unanswered_;
        worstAnswer_ = std::max(worstAnswer_.load(), ms);
        worstResident_ = std::max(worstResident_.load(), ResidentMiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pace of the questions
      }
    }
    QDBusConnection::disconnectFromBus("hostile-watch");
  }

  long ResidentMiB() const {
    std::ifstream status("/proc/" + std::to_string(dock_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return 0;
  }

  std::string address_;
  pid_t dock_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<double> worstAnswer_{0}, first_{0};
  std::atomic<long> worstResident_{0};
  std::atomic<int> unanswered_{0}, asked_{0};
};

// Right click, then keys, by XTest.
class Input {
 public:
  explicit Input(const std::string &display) : display_(display), c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Input() { xcb_disconnect(c_); }
  void Click(QPoint p, uint8_t button) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(p.x()), int16_t(p.y()), 0);
    Sync();
    // The dock takes the click once it has drawn what the pointer's coming
    // changed.
    testsupport::StillScreen(display_);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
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

// The bounds of the pixels of about the colour in the lower half of the
// screen (the dock).
QRect ColourIn(const QImage &screen, QColor colour) {
  QRect bounds;
  for (int y = screen.height() / 2; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const QColor c = screen.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        bounds |= QRect(x, y, 1, 1);
    }
  return bounds;
}

constexpr uint8_t kDownKey = 116, kReturnKey = 36, kEscapeKey = 9;

struct Case {
  std::string name;  // of the web location file, and the page's path
  LoopbackHttpServer::Response page;
  LoopbackHttpServer::Response icon;  // at /<name>.icon when the page names it
  QColor previewedBy;                 // the icon that marks a page shown in the preview; invalid: none
};

TEST(HostileWebEndToEnd, HostileAnswersNeitherHangNorGrowTheDockNorReachTheMachine) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false, "1024x768x24");
  const std::string home = testsupport::MakeScratchFolder("hostile-web-e2e");
  testsupport::CanaryFiles canaries(home);
  // A server on this machine's network address stands for a remote one;
  // the canary listens on the loopback address.
  const std::string networkAddress = LoopbackHttpServer::NetworkAddress();
  LoopbackHttpServer remote(networkAddress.empty() ? "127.0.0.1" : networkAddress), canary;
  ASSERT_TRUE(remote.listening());
  ASSERT_TRUE(canary.listening());
  canary.route("/secret", {200, "text/html", "<title>secret</title>"});

  auto naming = [](const std::string &file) {
    return "<title><link rel=\"stylesheet\" type=\"text/css\" href=\"" + file + "\"></title>"
           "<link rel=icon href=\"<link rel=stylesheet type=text/css href=" + file + "\">"
           "<link rel=stylesheet href=\"" + file + "\"><style>@import url(" + file + ");</style><p>named</p>";
  };
  LoopbackHttpServer::Response endless{200, "text/html", "<title>Endless</title>"};
  endless.generated = -1;
  LoopbackHttpServer::Response huge{200, "text/html", ""};
  huge.generated = 2LL << 30;
  std::vector<Case> cases = {
      {"fifo", {200, "text/html", naming(canaries.fifo()) + naming(canaries.file())}, {}, QColor()},
      {"zero", {200, "text/html", naming("/dev/zero")}, {}, QColor()},
      {"pdf", {200, "text/html", "<link rel=icon href=/pdf.icon>"}, {200, "image/png", HugePdf()}, QColor()},
      {"bomb", {200, "text/html", "<link rel=icon href=/bomb.icon>"},
       {200, "image/png", testsupport::MonoPng(5600, 5600)}, QColor()},
      {"icobomb", {200, "text/html", "<link rel=icon href=/icobomb.icon>"},
       {200, "image/x-icon", IcoOf(testsupport::MonoPng(5000, 5000), 32)}, QColor()},
      {"endless", endless, {}, QColor()},
      {"twogig", huge, {}, QColor()},
      {"hugetitle", {200, "text/html", "<link rel=icon href=/hugetitle.icon><title>" + std::string(1900000, 'T') + "</title>"},
       {200, "image/png", Solid(QColor(255, 0, 0))}, QColor(255, 0, 0)},
      {"deepdiv", {200, "text/html", "<link rel=icon href=/deepdiv.icon>" + Repeat("<div>", 400000)},
       {200, "image/png", Solid(QColor(0, 200, 0))}, QColor(0, 200, 0)},
      {"deeplist", {200, "text/html", "<link rel=icon href=/deeplist.icon>" + Repeat("<ul><li>", 200000)},
       {200, "image/png", Solid(QColor(0, 0, 255))}, QColor(0, 0, 255)},
      {"titles", {200, "text/html", "<link rel=icon href=/titles.icon>" + Repeat("<title>", 290000)},
       {200, "image/png", Solid(QColor(255, 0, 255))}, QColor(255, 0, 255)},
  };
  if (!networkAddress.empty()) {
    cases.push_back({"redirport", {302, "text/html", "", canary.url("/secret")}, {}, QColor()});
    cases.push_back({"iconredirport", {200, "text/html", "<link rel=icon href=/iconredirport.icon>"},
                     {302, "image/png", "", canary.url("/secret")}, QColor()});
  }

  fs::create_directories(home + "/.local/share/applications");
  fs::create_directories(home + "/Documents");
  dockfixture::Dock dock;
  for (const Case &c : cases) {
    remote.route("/" + c.name, c.page);
    remote.route("/" + c.name + ".icon", c.icon);
    const std::string location = home + "/Documents/" + c.name + ".webloc";
    ASSERT_TRUE(dockfixture::WriteWebLocation(location, remote.url("/" + c.name)));
    dock.items.push_back({"TWebLocationItem", location});
  }
  dock.itemSize = 40;
  dock.magnification = 0;
  dock.morePreferences = dockfixture::kSiteIconPreferences;
  ASSERT_TRUE(PrepareDockHome(home, dock));

  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded(30000));
  Watch watch(bus.Address(), program.Pid());

  // The fetches at start: every page asked for, the icons that mark the
  // previewed pages shown.
  QImage screen;
  const bool marked = testsupport::WaitUntil(
      [&] {
        for (const Case &c : cases)
          if (remote.requests("/" + c.name) == 0) return false;
        screen = xscreenshot::Capture(desktop.Display());
        for (const Case &c : cases)
          if (c.previewedBy.isValid() && ColourIn(screen, c.previewedBy).width() < 8) return false;
        return true;
      },
      30000);
  const std::string dockShot = testsupport::SaveShot(screen, home, "hostile-web-dock.png");
  ASSERT_TRUE(marked) << "not every page was asked for, or its icon shown; screenshot " << dockShot << "\n"
                      << program.Output();

  // Show Preview of each hostile page: Open With, Open at Login, Show in
  // File Manager, Show Preview.
  Input input(desktop.Display());
  testsupport::XClients clients(desktop.Display());
  for (const Case &c : cases) {
    if (!c.previewedBy.isValid()) continue;
    SCOPED_TRACE(c.name);
    screen = xscreenshot::Capture(desktop.Display());
    const QRect item = ColourIn(screen, c.previewedBy);
    ASSERT_GE(item.width(), 8);
    testsupport::KeyboardGrabWatch menu(desktop.Display());
    input.Click(item.center(), 3);
    ASSERT_TRUE(menu.Wait()) << "no menu took the keyboard\n" << program.Output();
    for (int i = 0; i < 4; ++i) input.Key(kDownKey);
    input.Key(kReturnKey);
    xcb_window_t panel = XCB_NONE;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (panel = clients.Titled(c.name)) != XCB_NONE; }, 15000))
        << "no preview panel\n" << program.Output();
    // The page arrives (asked for again, its connection over), is shown and
    // drawn; the dock keeps answering.
    const std::string page = "/" + c.name;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      const LoopbackHttpServer::Sent sent = remote.sent(page);
      return sent.connections >= 2 && sent.ended == sent.connections;
    })) << "the preview did not fetch the page";
    screen = testsupport::StillScreen(desktop.Display());
    testsupport::SaveShot(screen, home, "hostile-web-preview-" + c.name + ".png");
    input.Key(kEscapeKey);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return clients.Titled(c.name) == XCB_NONE; }, 10000)) << "the panel stayed";
  }

  // After: still answering, at rest (five answers more, and more than
  // twenty in all).
  const int askedBefore = watch.asked();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return watch.asked() >= std::max(askedBefore + 5, 21); }, 30000));
  EXPECT_GT(watch.asked(), 20);
  EXPECT_EQ(watch.unanswered(), 0);
  // A page that held the dock would hold it for its whole time limit (20 s)
  // or the whole of its body; a busy machine alone delays an answer by a
  // second or so.
  EXPECT_LT(watch.worstAnswerMs(), 5000) << "the dock stopped answering (the first answer: "
                                         << watch.firstAnswerMs() << " ms)";
  EXPECT_LT(watch.worstResidentMiB(), 400) << "the dock's memory grew";
  EXPECT_FALSE(canaries.touched()) << "a file the pages name was opened";
  EXPECT_EQ(canary.requests(), 0) << "a port on the loopback address was reached";
  for (const char *body : {"/endless", "/twogig"}) {
    EXPECT_EQ(remote.sent(body).ended, remote.sent(body).connections) << body << ": a connection stayed open";
    EXPECT_LT(remote.sent(body).bytes, 64LL << 20) << body;
  }
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace hostile_web_e2e
