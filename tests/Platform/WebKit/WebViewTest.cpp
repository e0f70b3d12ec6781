// The off-screen page loader against a server of the test's own on the
// loopback address: the title and the icon of a page (its link, else the
// site's "/favicon.ico", scaled to at most 256 pixels), the servers and
// answers that end a load without an icon (errors, size, redirects, a
// silent server after 20 seconds of the program's clock), addresses that
// are never fetched, and stopping. Hostile answers: endless and huge
// bodies stop being read and lose their connection, pictures that are no
// icon or too large to be one give none, a page that names local files
// touches none, and redirects from a server on the network do not lead
// into the machine.

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSError.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <WebKit/Private/WebFetch.h>
#include <WebKit/WebView.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <arpa/inet.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CanaryFiles.h"
#include "EncodedPictures.h"
#include "LoopbackHttpServer.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace {

using testsupport::Encoded;
using testsupport::LoopbackHttpServer;
using testsupport::MonoPng;


// An icon file of PNG images, in order.
std::string Ico(const std::vector<std::string> &pngs) {
  // The low byte goes out first, so the files read little-endian whatever the machine's own order:
  // 256 becomes 0x00, then 0x01.
  auto le16 = [](std::string &out, unsigned v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); };
  auto le32 = [&](std::string &out, unsigned v) { le16(out, v & 0xFFFF), le16(out, v >> 16); };
  // The entries and the pictures grow apart, because the entries all stand before the first
  // picture in the finished file.
  std::string head, data;
  // The header of the ICO format: a reserved 0, type 1 for an icon, and the number of pictures in
  // 16 bits.
  le16(head, 0), le16(head, 1), le16(head, unsigned(pngs.size()));
  // Pictures begin after the 6-byte header and a 16-byte entry for each of them: with three
  // pictures, at 6 + 48 = 54.
  const size_t start = 6 + 16 * pngs.size();
  for (const std::string &png : pngs) {
    // Each entry says the same, even for a PNG of 16 by 16, so the true size stands only in the
    // PNG itself.
    head += std::string(4, '\0');  // "256" by 256, no palette
    le16(head, 1), le16(head, 32);
    // The offset must be taken before the picture is appended. With PNGs of 100 and 50 bytes,
    // start is 38 and the offsets come out as 38 and 138.
    le32(head, unsigned(png.size())), le32(head, unsigned(start + data.size()));
    data += png;
  }
  return head + data;
}

// A PDF of pages of 14400 points, which a PDF reader would draw huge.
std::string HugePdf(int pages) {
  QTemporaryFile file;
  // A QTemporaryFile has no name until it is opened, and the writer below needs that name.
  file.open();
  {
    // The inner block ends the painter first and then the writer, so the PDF is complete on disk
    // before it is read back.
    QPdfWriter writer(file.fileName());
    // The size is set before the painter begins, so that the first page has it too.
    writer.setPageSize(QPageSize(QSizeF(14400, 14400), QPageSize::Point));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
      // The writer starts with a page already open, so 32 pages need only 31 calls.
      if (i > 0) writer.newPage();
      painter.fillRect(QRect(0, 0, 100, 100), Qt::red);
    }
  }
  // The writer went through a handle of its own, so this one still stands at the start of the file
  // and reads all of it.
  return file.readAll().toStdString();
}

// A new QImage holds uninitialised memory, so the fill is what gives every run the same pixels.
std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return Encoded(image);
}

// Everything the loader tells, in order.
class LoadRecorder : public WebFrameLoadDelegate {
 public:
  void webViewDidFinishDocumentLoadForFrame(WebView *sender, WebFrame *) override {
    // The page's markup is there when its document is told.
    events.push_back(sender->mainFrameHTML() ? "document" : "document without markup");
  }
  // The text is copied at once, so the recorder does not depend on how long the title object
  // lives.
  void webViewDidReceiveTitleForFrame(WebView *, NSString *title, WebFrame *) override {
    events.push_back(std::string("title:") + title->UTF8String());
  }
  // A width of -1 marks an image that yielded no bitmap, as opposed to the 0 that stays when no
  // icon was told.
  void webViewDidReceiveIconForFrame(WebView *, NSImage *image, WebFrame *) override {
    CGImageRef cg = image->CGImageForProposedRect(nullptr, nullptr, nullptr);
    iconWidth = cg ? int(CGImageGetWidth(cg)) : -1;
    events.push_back("icon");
  }
  void webViewDidFinishLoadForFrame(WebView *, WebFrame *) override { events.push_back("finished"); }
  // The reason is kept out of the events, so tests can compare the order of calls without fixing
  // the wording. An error of null leaves it empty.
  void webViewDidFailLoadWithErrorForFrame(WebView *, NSError *error, WebFrame *) override {
    reason = error ? error->localizedDescription()->UTF8String() : "";
    events.push_back("failed");
  }
  std::string reason;
  // Only the last event counts: should anything be told after the end, this turns false again and
  // the joined text shows the extra event.
  bool ended() const {
    return !events.empty() && (events.back() == "finished" || events.back() == "failed");
  }
  // One space between events and none in front: "document", "title:End" and "finished" give
  // "document title:End finished", and no events give an empty string.
  std::string joined() const {
    std::string all;
    for (const std::string &e : events) all += (all.empty() ? "" : " ") + e;
    return all;
  }
  std::vector<std::string> events;
  int iconWidth = 0;
};

// Gives each test a server, a view and a recorder. The view reports to the recorder by address, so
// TearDown lets go of the view while the recorder still exists; the pool is declared first and
// therefore goes last.
class WebViewLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    view = new WebView(NSZeroRect);
    view->setFrameLoadDelegate(&recorder);
  }
  // The clock is reset here and not in the tests that make it virtual, so that a test left early
  // by a failed assertion does not pass a standing clock on to the next.
  void TearDown() override {
    view->release();
    CFClockSetVirtual(false);
  }
  // Loads the address and serves until the load ended.
  void Load(const std::string &address) {
    view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(address))));
    // The load moves on only while the events and the run loop are served. A fatal failure here
    // leaves Load alone; the calling test still goes on to its own expectations.
    ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return recorder.ended(); }))
        << address << ": " << recorder.joined();
    EXPECT_FALSE(view->isLoading());
  }
  NSAutoreleasePool pool;
  LoopbackHttpServer server;
  LoadRecorder recorder;
  WebView *view = nullptr;
};

TEST_F(WebViewLoads, APageGivesItsTitleThenItsLinkedIconScaledDown) {
  // The stylesheet link comes before the icon's, so the loader has to go by rel and not take the
  // first link. The icon's address is relative and resolves against "/" to "/static/big.png",
  // while the title needs its entity decoded and its UTF-8 kept.
  server.route("/", {200, "text/html; charset=utf-8",
                     "<html><head><TITLE>Caf\xC3\xA9 &amp; Co</TITLE>"
                     "<link href=\"/styles.css\" rel=\"stylesheet\">"
                     "<link rel='shortcut icon' href='static/big.png'></head><body>Hi</body></html>"});
  server.route("/static/big.png", {200, "image/png", Png(512, 384)});
  Load(server.url("/"));
  EXPECT_EQ(recorder.joined(), "document title:Caf\xC3\xA9 & Co icon finished");
  EXPECT_EQ(recorder.iconWidth, 256);
  // With a link in the page, the site's own icon is not asked for as well.
  EXPECT_EQ(server.requests("/favicon.ico"), 0);
  EXPECT_EQ(server.requests("/styles.css"), 0) << "nothing but the icon is loaded";
  EXPECT_STREQ(view->mainFrameTitle()->UTF8String(), "Caf\xC3\xA9 & Co");
}

TEST_F(WebViewLoads, APageWithoutAnIconLinkGivesTheSitesFavicon) {
  // The page lies in a folder, so asking beside the page, at "/a/favicon.ico", would find nothing:
  // the icon has to come from the site's root.
  server.route("/a/page.html", {200, "text/html", "<p>no head at all</p>"});
  server.route("/favicon.ico", {200, "image/x-icon", Png(16, 16)});
  Load(server.url("/a/page.html"));
  EXPECT_EQ(recorder.joined(), "document icon finished") << "no title: none was told";
  // An icon under the limit keeps its size; it is not scaled up to 256.
  EXPECT_EQ(recorder.iconWidth, 16);
}

TEST_F(WebViewLoads, ServersThatFailEndTheLoadWithoutAnIcon) {
  // One byte over the limit, the smallest page that has to be refused.
  const std::string big(size_t(WebView::kMaxPageBytes) + 1, 'x');
  std::string hops;
  struct Case {
    const char *what;
    std::string path;
    std::vector<std::pair<std::string, LoopbackHttpServer::Response>> routes;
    const char *events;
  } cases[] = {
      {"not found", "/gone", {}, "failed"},
      {"server error", "/broken", {{"/broken", {500, "text/html", "<title>Oops</title>"}}}, "failed"},
      {"oversized page", "/big", {{"/big", {200, "text/html", big}}}, "failed"},
      {"redirect loop", "/loop", {{"/loop", {302, "text/html", "", "/loop"}}}, "failed"},
      {"redirect to a file", "/escape", {{"/escape", {301, "text/html", "", "file:///etc/passwd"}}}, "failed"},
      {"five redirects", "/r5", {}, "document title:End icon finished"},
      {"one redirect", "/r1", {}, "document title:End icon finished"},
      {"six redirects", "/r6", {}, "failed"},
  };
  // /rN leads to /r(N-1) ... /r0, the page.
  for (int n = 6; n >= 1; --n)
    server.route("/r" + std::to_string(n), {302, "text/html", "", "/r" + std::to_string(n - 1)});
  // "/r5" takes five redirects to get here and loads; "/r6" takes six and fails, which puts the
  // limit between the two.
  server.route("/r0", {200, "text/html", "<title>End</title>"});
  // An icon is on offer in every case, so a bare "failed" also shows that none is told for a page
  // that did not load.
  server.route("/favicon.ico", {200, "image/png", Png(32, 32)});
  for (const Case &c : cases) {
    // Routes stay in place for the cases after, so each case has a path of its own. "/gone" adds
    // none and gets the server's answer for an unknown path.
    for (const auto &[path, response] : c.routes) server.route(path, response);
    // The recorder is overwritten in place: the view holds its address, and that must go on
    // pointing at a live object.
    recorder = LoadRecorder();
    Load(server.url(c.path));
    EXPECT_EQ(recorder.joined(), c.events) << c.what << ": " << recorder.reason;
  }
}

// An icon that fails does not fail the page: the load still ends with "finished", just without
// "icon" before it.
TEST_F(WebViewLoads, IconsThatCannotBeUsedEndTheLoadWithoutOne) {
  server.route("/", {200, "text/html", "<link rel=icon href=/icon>"});
  const struct {
    const char *what;
    LoopbackHttpServer::Response icon;
  } cases[] = {
      {"missing", {404, "text/plain", "no"}},
      {"oversized", {200, "image/png", std::string(size_t(WebView::kMaxIconBytes) + 1, 'x')}},
      {"no image", {200, "image/png", "<html>not a picture</html>"}},
  };
  for (const auto &c : cases) {
    // The same path gets a new answer in each round, so the view has to fetch the icon again and
    // may not reuse an earlier result.
    server.route("/icon", c.icon);
    recorder = LoadRecorder();
    Load(server.url("/"));
    EXPECT_EQ(recorder.joined(), "document finished") << c.what;
  }
}

TEST_F(WebViewLoads, OnlyHttpAndHttpsAreEverFetched) {
  // Four addresses have another scheme, one has http but no host, and one has no scheme at all.
  for (const char *address : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,<title>x</title>",
                              "ftp://127.0.0.1/", "http:///nohost", "not an address"}) {
    recorder = LoadRecorder();
    Load(address);
    EXPECT_EQ(recorder.joined(), "failed") << address;
  }
  // The count is taken after all the loads, so a request made for any of these addresses would
  // show here.
  EXPECT_EQ(server.requests(), 0);
  // The scheme is compared without regard to case. This only asks about the address and loads
  // nothing.
  EXPECT_TRUE(WebView::canLoadURL(NSURL::URLWithString(S("HTTPS://example.org/x"))));
}

TEST_F(WebViewLoads, ASilentServerEndsTheLoadAfterTwentySecondsOfTheProgramsClock) {
  // The clock is made virtual before the load starts, so that the load's deadline is reckoned on
  // it from the beginning.
  CFClockSetVirtual(true);
  server.route("/slow", {200, "text/html", "", "", true});
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/slow")))));
  // Time may move only once the request has arrived; otherwise the test might time a load that had
  // not yet reached the server.
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return server.requests("/slow") == 1; }));
  // The limit is tried from both sides: 19 seconds leave the load running, and 1.5 more make 20.5
  // and end it.
  CFClockAdvance(WebView::kTimeout - 1);
  // The condition holds from the start, so this waits for nothing in particular and only lets a
  // failure told too early come through.
  testsupport::ServeEventsAndRunLoopUntil([] { return true; });
  EXPECT_TRUE(view->isLoading());
  EXPECT_TRUE(recorder.events.empty());
  CFClockAdvance(1.5);
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return recorder.ended(); }));
  EXPECT_EQ(recorder.joined(), "failed");
}

TEST_F(WebViewLoads, PicturesThatAreNoIconOrTooLargeForOneGiveNone) {
  server.route("/", {200, "text/html", "<link rel=icon href=/icon>"});
  const std::string smallRed = Png(64, 64);
  // The icon files show how a picture is chosen: two of 5000 by 5000 are passed over for the 64
  // that follows them, and of 16, 300 and 48 the 300 is taken and scaled to 256.
  const struct {
    const char *what;
    std::string icon;
    int width;  // 0: no icon
  } cases[] = {
      {"a PDF of huge pages", HugePdf(32), 0},
      {"a picture of 5600 by 5600 pixels", MonoPng(5600, 5600), 0},
      {"an icon file of 32 pictures of 5000 by 5000 pixels", Ico(std::vector<std::string>(32, MonoPng(5000, 5000))), 0},
      {"an icon file whose last picture fits", Ico({MonoPng(5000, 5000), MonoPng(5000, 5000), smallRed}), 64},
      {"an icon file of several sizes", Ico({Png(16, 16), Png(300, 300), Png(48, 48)}), 256},
      {"a JPEG", Encoded(QImage(QSize(40, 30), QImage::Format_RGB32), "jpeg"), 40},
  };
  for (const auto &c : cases) {
    // Everything is served as image/png, the PDF and the JPEG too. The JPEG still gives its icon,
    // so the bytes decide and not the stated type.
    server.route("/icon", {200, "image/png", c.icon});
    recorder = LoadRecorder();
    Load(server.url("/"));
    EXPECT_EQ(recorder.joined(), c.width ? "document icon finished" : "document finished") << c.what;
    if (c.width) {
      EXPECT_EQ(recorder.iconWidth, c.width) << c.what;
    }
  }
}

TEST_F(WebViewLoads, AnswersThatEndALoadAreReadNoFurtherAndLoseTheirConnection) {
  // 2 GiB is 2147483648, one more than a signed 32-bit number holds, hence the long long.
  const long long big = 2LL << 30;
  const struct {
    const char *what;
    std::string path;
    LoopbackHttpServer::Response page, icon;
    const char *events;
  } cases[] = {
      {"an endless page", "/endless", {200, "text/html", "<title>x</title>"}, {}, "failed"},
      {"a page of 2 GB", "/len2g", {200, "text/html", ""}, {}, "failed"},
      {"a page of 2 GB without a length", "/nolen2g", {200, "text/html", ""}, {}, "failed"},
      {"an endless icon", "/endless-icon", {200, "text/html", "<link rel=icon href=/endless-icon.png>"},
       {200, "image/png", ""}, "document finished"},
  };
  // The table is const, so the answers are copied out of it and given their long bodies here. What
  // the server sends comes from these copies, except for the icon's page.
  LoopbackHttpServer::Response endless = cases[0].page, len2g = cases[1].page, nolen2g = cases[2].page,
                               icon = cases[3].icon;
  // A negative count stands for a body without an end.
  endless.generated = -1;
  len2g.generated = big;
  nolen2g.generated = big;
  // A chunked answer states no length, so the loader cannot refuse it by its header and has to
  // count what it reads.
  nolen2g.chunked = true;
  icon.generated = -1;
  server.route("/endless", endless);
  server.route("/len2g", len2g);
  server.route("/nolen2g", nolen2g);
  server.route("/endless-icon", cases[3].page);
  server.route("/endless-icon.png", icon);
  for (const auto &c : cases) {
    recorder = LoadRecorder();
    Load(server.url(c.path));
    EXPECT_EQ(recorder.joined(), c.events) << c.what;
    // The long body is the page itself where "failed" is expected, and the icon where the events
    // begin with "document": "/endless-icon" then becomes "/endless-icon.png".
    const std::string body = c.events[0] == 'f' ? c.path : c.path + ".png";
    // The server finds the connection closed, having sent not much more
    // than the limit (what the sockets' buffers hold on the way).
    ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return server.sent(body).ended == 1; })) << c.what;
    EXPECT_EQ(server.sent(body).closedEarly, 1) << c.what;
    // 32 MiB is a loose bound that leaves room for the sockets' buffers, yet lies far below the 2
    // GiB on offer.
    EXPECT_LT(server.sent(body).bytes, 32LL << 20) << c.what;
  }
}

TEST_F(WebViewLoads, ALoadPastItsDeadlineClosesItsConnection) {
  CFClockSetVirtual(true);
  // The answer starts with a title that is never closed, goes on for 100 generated bytes and then
  // stalls, so the deadline meets a load in the middle of its body.
  LoopbackHttpServer::Response trickle{200, "text/html", "<title>Half"};
  trickle.generated = 100;
  trickle.chunked = true;
  trickle.stall = true;
  server.route("/stalls", trickle);
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/stalls")))));
  // Waiting for sent bytes makes sure that the answer is under way before the clock jumps.
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return server.sent("/stalls").bytes > 100; }));
  CFClockAdvance(WebView::kTimeout + 1);
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return recorder.ended(); }));
  EXPECT_EQ(recorder.joined(), "failed");
  EXPECT_EQ(recorder.reason, "The page did not load within 20 seconds.");
  // The delegate hears of the end before the server need have noticed the closed connection, so
  // the loop is served once more.
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return server.sent("/stalls").ended == 1; }));
  EXPECT_EQ(server.sent("/stalls").closedEarly, 1);
}

// A page whose title and icon link name local files: a FIFO, which would
// hang a reader, and a file watched for being opened.
TEST_F(WebViewLoads, APageThatNamesLocalFilesTouchesNone) {
  const std::string folder = testsupport::MakeScratchFolder("web view canaries");
  testsupport::CanaryFiles canaries(folder);
  // Inside the title the tags are mere text. Were it handed to something that renders rich text,
  // the stylesheet or the picture would be opened from there.
  std::string page = "<html><head><title>Named";
  for (const std::string &name : {canaries.fifo(), canaries.file()})
    page += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + name + "\"><img src=\"file://" + name + "\">";
  page += "</title>";
  // The same is tried through the icon's address, which is itself written as a stylesheet tag.
  for (const std::string &name : {canaries.fifo(), canaries.file()})
    page += "<link rel=icon href=\"<link rel=stylesheet type=text/css href=" + name + "\">";
  page += "</head></html>";
  server.route("/", {200, "text/html", page});
  Load(server.url("/"));
  // Only the first and the last event are fixed; what is told of the odd title and icon in between
  // is not the point here.
  EXPECT_EQ(recorder.events.front(), "document");
  EXPECT_EQ(recorder.events.back(), "finished");
  EXPECT_FALSE(canaries.touched());
}

TEST(WebReach, AddressesLeadIntoTheMachineItsNetworkOrTheInternet) {
  const struct {
    const char *address;
    WebReach reach;
  } cases[] = {
      {"127.0.0.1", WebReach::Machine},       {"127.45.6.7", WebReach::Machine},     {"0.0.0.0", WebReach::Machine},
      {"::1", WebReach::Machine},             {"::", WebReach::Machine},             {"::ffff:127.0.0.1", WebReach::Machine},
      {"10.1.2.3", WebReach::Network},        {"172.16.0.1", WebReach::Network},     {"172.31.255.255", WebReach::Network},
      {"192.168.1.1", WebReach::Network},     {"169.254.169.254", WebReach::Network}, {"100.64.0.1", WebReach::Network},
      {"224.0.0.251", WebReach::Network},     {"255.255.255.255", WebReach::Network}, {"fe80::1", WebReach::Network},
      {"fd12:3456::1", WebReach::Network},    {"::ffff:192.168.0.1", WebReach::Network}, {"64:ff9b::10.0.0.1", WebReach::Network},
      {"172.32.0.1", WebReach::Internet},     {"8.8.8.8", WebReach::Internet},       {"100.128.0.1", WebReach::Internet},
      {"2001:4860:4860::8888", WebReach::Internet}, {"::ffff:8.8.4.4", WebReach::Internet},
  };
  for (const auto &c : cases) {
    unsigned char bytes[16];
    // The IPv4 reading is tried first and refuses anything with colons, so its result also tells
    // whether 4 or 16 bytes were filled.
    const bool v4 = inet_pton(AF_INET, c.address, bytes) == 1;
    ASSERT_TRUE(v4 || inet_pton(AF_INET6, c.address, bytes) == 1) << c.address;
    EXPECT_EQ(int(WebReachOfAddress(bytes, v4 ? 4 : 16)), int(c.reach)) << c.address;
  }
}

// A server on this machine's network address stands for one on the
// network: what it redirects to, or names as its icon, may not be on the
// machine's loopback address, by number or by name.
TEST(WebViewRedirects, ARedirectFromTheNetworkNeverLeadsIntoTheMachine) {
  const std::string address = LoopbackHttpServer::NetworkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but its loopback one";
  NSAutoreleasePool pool;
  // The two servers differ in address: the first listens on the network one, the second on
  // loopback, where nothing may arrive.
  LoopbackHttpServer remote(address), local;
  ASSERT_TRUE(remote.listening());
  ASSERT_TRUE(local.listening());
  local.route("/secret", {200, "text/html", "<title>Secret</title>"});
  local.route("/icon.png", {200, "image/png", Png(16, 16)});
  // The name has no loopback number in it, so the address it resolves to has to be judged, not
  // only the text of the link.
  const std::string localByName = "http://localhost:" + std::to_string(local.port());
  remote.route("/to-loopback", {302, "text/html", "", local.url("/secret")});
  remote.route("/to-localhost", {302, "text/html", "", localByName + "/secret"});
  // The first hop stays on the same server and only the second leads away, so each redirect has to
  // be checked and not just the first.
  remote.route("/hop", {302, "text/html", "", "/to-loopback"});
  remote.route("/icon-local", {200, "text/html", "<title>Page</title><link rel=icon href=" + local.url("/icon.png") + ">"});
  remote.route("/icon-redirect", {200, "text/html", "<title>Page</title><link rel=icon href=/icon-away>"});
  remote.route("/icon-away", {302, "image/png", "", localByName + "/icon.png"});
  // The counterpart: a redirect that stays on the network server has to work, or refusing every
  // redirect would pass this test.
  remote.route("/same", {302, "text/html", "", "/end"});
  remote.route("/end", {200, "text/html", "<title>End</title>"});
  const struct {
    const char *path;
    const char *events;
  } cases[] = {
      {"/to-loopback", "failed"},
      {"/to-localhost", "failed"},
      {"/hop", "failed"},
      {"/icon-local", "document title:Page finished"},
      {"/icon-redirect", "document title:Page finished"},
      {"/same", "document title:End finished"},
  };
  WebView *view = new WebView(NSZeroRect);
  for (const auto &c : cases) {
    LoadRecorder recorder;
    view->setFrameLoadDelegate(&recorder);
    view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(remote.url(c.path)))));
    ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return recorder.ended(); })) << c.path;
    EXPECT_EQ(recorder.joined(), c.events) << c.path << ": " << recorder.reason;
    // The recorder ends with this round while the view lives on, so the view must let go of it
    // first.
    view->setFrameLoadDelegate(nullptr);
  }
  view->release();
  // The events alone would not show a request that was sent and its answer then dropped; the
  // server's own count does.
  EXPECT_EQ(local.requests(), 0) << "the machine's own server was reached";
}

// A delegate that starts another load from inside a callback hears only of
// that load from then on, even when it has the old one's address.
TEST_F(WebViewLoads, ALoadStartedFromACallbackReplacesTheOneThatCalled) {
  struct Restarter : LoadRecorder {
    std::string next;
    void webViewDidReceiveTitleForFrame(WebView *sender, NSString *title, WebFrame *frame) override {
      LoadRecorder::webViewDidReceiveTitleForFrame(sender, title, frame);
      if (next.empty()) return;
      // The address is taken out before the load starts, so the second page's title finds it empty
      // and does not start yet another load.
      const std::string address = std::exchange(next, std::string());
      sender->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(address))));
    }
  } restarter;
  server.route("/first", {200, "text/html", "<title>First</title><link rel=icon href=/first.png>"});
  server.route("/second", {200, "text/html", "<title>Second</title><link rel=icon href=/second.png>"});
  server.route("/second.png", {200, "image/png", Png(20, 20)});
  restarter.next = server.url("/second");
  view->setFrameLoadDelegate(&restarter);
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/first")))));
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return restarter.ended(); }));
  // The first load tells its document and title and then falls silent: neither its icon nor its
  // end appears between the two.
  EXPECT_EQ(restarter.joined(), "document title:First document title:Second icon finished");
  EXPECT_EQ(server.requests("/first.png"), 0);
  EXPECT_STREQ(view->mainFrameTitle()->UTF8String(), "Second");
}

TEST_F(WebViewLoads, AStoppedLoadTellsNothingMore) {
  server.route("/slow", {200, "text/html", "", "", true});
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/slow")))));
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([this] { return server.requests("/slow") == 1; }));
  // Stopping takes effect at once: the view is no longer loading although no events were served in
  // between.
  view->mainFrame()->stopLoading();
  EXPECT_FALSE(view->isLoading());
  // A load asked for again replaces the first.
  server.route("/", {200, "text/html", "<title>Second</title>"});
  Load(server.url("/"));
  // The recorder was not cleared after the stop, so anything the stopped load had told would stand
  // in front of these events.
  EXPECT_EQ(recorder.joined(), "document title:Second finished");
}

}  // namespace
