// The off-screen page loader against a server of the test's own on the
// loopback address: the title and the icon of a page (its link, else the
// site's "/favicon.ico", scaled to at most 256 pixels), the servers and
// answers that end a load without an icon (errors, size, redirects, a
// silent server after 20 seconds of the program's clock), addresses that
// are never fetched, and stopping.

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFClock.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSError.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <WebKit/WebView.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "TestStrings.h"

namespace {

using testsupport::LoopbackHttpServer;


std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Everything the loader tells, in order.
class LoadRecorder : public WebFrameLoadDelegate {
 public:
  void webViewDidFinishDocumentLoadForFrame(WebView *sender, WebFrame *) override {
    // The page's markup is there when its document is told.
    events.push_back(sender->mainFrameHTML() ? "document" : "document without markup");
  }
  void webViewDidReceiveTitleForFrame(WebView *, NSString *title, WebFrame *) override {
    events.push_back(std::string("title:") + title->UTF8String());
  }
  void webViewDidReceiveIconForFrame(WebView *, NSImage *image, WebFrame *) override {
    CGImageRef cg = image->CGImageForProposedRect(nullptr, nullptr, nullptr);
    iconWidth = cg ? int(CGImageGetWidth(cg)) : -1;
    events.push_back("icon");
  }
  void webViewDidFinishLoadForFrame(WebView *, WebFrame *) override { events.push_back("finished"); }
  void webViewDidFailLoadWithErrorForFrame(WebView *, NSError *error, WebFrame *) override {
    reason = error ? error->localizedDescription()->UTF8String() : "";
    events.push_back("failed");
  }
  std::string reason;
  bool ended() const {
    return !events.empty() && (events.back() == "finished" || events.back() == "failed");
  }
  std::string joined() const {
    std::string all;
    for (const std::string &e : events) all += (all.empty() ? "" : " ") + e;
    return all;
  }
  std::vector<std::string> events;
  int iconWidth = 0;
};

// Serves Qt's events and the run loop's timers until the condition holds;
// false after ten seconds of real time.
bool ServeWebUntil(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  }
  return true;
}

class WebViewLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    view = new WebView(NSZeroRect);
    view->setFrameLoadDelegate(&recorder);
  }
  void TearDown() override {
    view->release();
    CFClockSetVirtual(false);
  }
  // Loads the address and serves until the load ended.
  void Load(const std::string &address) {
    view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(address))));
    ASSERT_TRUE(ServeWebUntil([this] { return recorder.ended(); })) << address << ": " << recorder.joined();
    EXPECT_FALSE(view->isLoading());
  }
  NSAutoreleasePool pool;
  LoopbackHttpServer server;
  LoadRecorder recorder;
  WebView *view = nullptr;
};

TEST_F(WebViewLoads, APageGivesItsTitleThenItsLinkedIconScaledDown) {
  server.route("/", {200, "text/html; charset=utf-8",
                     "<html><head><TITLE>Caf\xC3\xA9 &amp; Co</TITLE>"
                     "<link href=\"/styles.css\" rel=\"stylesheet\">"
                     "<link rel='shortcut icon' href='static/big.png'></head><body>Hi</body></html>"});
  server.route("/static/big.png", {200, "image/png", Png(512, 384)});
  Load(server.url("/"));
  EXPECT_EQ(recorder.joined(), "document title:Caf\xC3\xA9 & Co icon finished");
  EXPECT_EQ(recorder.iconWidth, 256);
  EXPECT_EQ(server.requests("/favicon.ico"), 0);
  EXPECT_EQ(server.requests("/styles.css"), 0) << "nothing but the icon is loaded";
  EXPECT_STREQ(view->mainFrameTitle()->UTF8String(), "Caf\xC3\xA9 & Co");
}

TEST_F(WebViewLoads, APageWithoutAnIconLinkGivesTheSitesFavicon) {
  server.route("/a/page.html", {200, "text/html", "<p>no head at all</p>"});
  server.route("/favicon.ico", {200, "image/x-icon", Png(16, 16)});
  Load(server.url("/a/page.html"));
  EXPECT_EQ(recorder.joined(), "document icon finished") << "no title: none was told";
  EXPECT_EQ(recorder.iconWidth, 16);
}

TEST_F(WebViewLoads, ServersThatFailEndTheLoadWithoutAnIcon) {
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
  server.route("/r0", {200, "text/html", "<title>End</title>"});
  server.route("/favicon.ico", {200, "image/png", Png(32, 32)});
  for (const Case &c : cases) {
    for (const auto &[path, response] : c.routes) server.route(path, response);
    recorder = LoadRecorder();
    Load(server.url(c.path));
    EXPECT_EQ(recorder.joined(), c.events) << c.what << ": " << recorder.reason;
  }
}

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
    server.route("/icon", c.icon);
    recorder = LoadRecorder();
    Load(server.url("/"));
    EXPECT_EQ(recorder.joined(), "document finished") << c.what;
  }
}

TEST_F(WebViewLoads, OnlyHttpAndHttpsAreEverFetched) {
  for (const char *address : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,<title>x</title>",
                              "ftp://127.0.0.1/", "http:///nohost", "not an address"}) {
    recorder = LoadRecorder();
    Load(address);
    EXPECT_EQ(recorder.joined(), "failed") << address;
  }
  EXPECT_EQ(server.requests(), 0);
  EXPECT_TRUE(WebView::canLoadURL(NSURL::URLWithString(S("HTTPS://example.org/x"))));
}

TEST_F(WebViewLoads, ASilentServerEndsTheLoadAfterTwentySecondsOfTheProgramsClock) {
  CFClockSetVirtual(true);
  server.route("/slow", {200, "text/html", "", "", true});
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/slow")))));
  ASSERT_TRUE(ServeWebUntil([this] { return server.requests("/slow") == 1; }));
  CFClockAdvance(WebView::kTimeout - 1);
  ServeWebUntil([] { return true; });
  EXPECT_TRUE(view->isLoading());
  EXPECT_TRUE(recorder.events.empty());
  CFClockAdvance(1.5);
  ASSERT_TRUE(ServeWebUntil([this] { return recorder.ended(); }));
  EXPECT_EQ(recorder.joined(), "failed");
}

TEST_F(WebViewLoads, AStoppedLoadTellsNothingMore) {
  server.route("/slow", {200, "text/html", "", "", true});
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/slow")))));
  ASSERT_TRUE(ServeWebUntil([this] { return server.requests("/slow") == 1; }));
  view->mainFrame()->stopLoading();
  EXPECT_FALSE(view->isLoading());
  // A load asked for again replaces the first.
  server.route("/", {200, "text/html", "<title>Second</title>"});
  Load(server.url("/"));
  EXPECT_EQ(recorder.joined(), "document title:Second finished");
}

}  // namespace
