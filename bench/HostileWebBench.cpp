// Hostile web content against the dock's page loader and preview panel, in
// this process (offscreen), from a web server of the bench's own on the
// loopback address. For each answer of the server:
//
//  - site icon: the page loaded for its icon as a web location item loads
//    it at every start, until the load ends;
//  - preview: the page shown in the preview panel, drawn at every pass of
//    the main loop, until it is there and drawn twice more;
//
// each with the longest the main loop was held in one pass (and the most
// processor time the main thread spent in one pass: on a loaded machine the
// two differ), how far the resident memory rose, and, once the panel is put
// away, the wake-ups of the process's threads in the 3 seconds after.
//
//   HostileWebBench [--only <case>]
//
// It reports; it does not judge.
#include <AppKit/NSImage.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QLPreviewPanel.h>
#include <WebKit/WebView.h>

#include <QApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchHome.h"
#include "EncodedPictures.h"
#include "LoopbackHttpServer.h"
#include "ProcessStats.h"

using Clock = std::chrono::steady_clock;
using testsupport::LoopbackHttpServer;

namespace {

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

std::string Repeat(const std::string &piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

std::string Ico(const std::string &png, int count) {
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

std::string HugePdf(int pages) {
  QTemporaryFile file;
  file.open();
  {
    QPdfWriter writer(file.fileName());
    writer.setPageSize(QPageSize(QSizeF(14400, 14400), QPageSize::Point));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
      if (i > 0) writer.newPage();
      painter.fillRect(QRect(0, 0, 100, 100), Qt::red);
    }
  }
  return file.readAll().toStdString();
}

struct Pass {
  double worstHeld = 0, worstWork = 0, growth = 0, seconds = 0;
};

// Serves the main loop until done() or the time runs out, measuring each
// pass; `each` runs in every pass (a drawing).
Pass Serve(const std::function<bool()> &done, const std::function<void()> &each, double seconds) {
  Pass pass;
  const double residentAtStart = ResidentMegabytes();
  const Clock::time_point start = Clock::now();
  while (!done() && Millis(Clock::now() - start) < seconds * 1000) {
    NSAutoreleasePool turn;
    const Clock::time_point begin = Clock::now();
    const double workBefore = ThreadMillis();
    NSMainThreadServeCalls();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
    if (each) each();
    pass.worstHeld = std::max(pass.worstHeld, Millis(Clock::now() - begin));
    pass.worstWork = std::max(pass.worstWork, ThreadMillis() - workBefore);
    pass.growth = std::max(pass.growth, ResidentMegabytes() - residentAtStart);
    usleep(1000);
  }
  pass.seconds = Millis(Clock::now() - start) / 1000;
  return pass;
}

class Loaded : public WebFrameLoadDelegate {
 public:
  void webViewDidFinishLoadForFrame(WebView *, WebFrame *) override { ended = true; }
  void webViewDidFailLoadWithErrorForFrame(WebView *, NSError *, WebFrame *) override { ended = true; }
  void webViewDidReceiveIconForFrame(WebView *, NSImage *, WebFrame *) override { icon = true; }
  bool ended = false, icon = false;
};

class OneFile : public QLPreviewPanelDataSource, public QLPreviewItem {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) override { return 1; }
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger) override { return this; }
  NSURL *previewItemURL() override { return NSURL::fileURLWithPath(S(path_)); }

 private:
  std::string path_;
};

struct Case {
  const char *name;
  LoopbackHttpServer::Response page;
  LoopbackHttpServer::Response icon;  // at /icon when the page names it
};

}  // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];

  const std::string iconLink = "<link rel=icon href=/icon>";
  LoopbackHttpServer::Response endless{200, "text/html", "<title>Endless</title>"};
  endless.generated = -1;
  LoopbackHttpServer::Response big{200, "text/html", ""};
  big.generated = 2LL << 30;
  LoopbackHttpServer::Response endlessIcon{200, "image/png", ""};
  endlessIcon.generated = -1;
  std::vector<Case> cases = {
      {"plain page", {200, "text/html", "<title>Plain</title>" + iconLink + "<h1>Plain</h1><p>A page.</p>"},
       {200, "image/png", testsupport::MonoPng(32, 32)}},
      {"title of 1.9 MB", {200, "text/html", "<title>" + std::string(1900000, 'T') + "</title>"}, {}},
      {"title of 380,000 words", {200, "text/html", "<title>" + Repeat("word ", 380000) + "</title>"}, {}},
      {"400,000 nested divisions", {200, "text/html", Repeat("<div>", 400000) + "deep"}, {}},
      {"200,000 nested lists", {200, "text/html", Repeat("<ul><li>", 200000) + "deep"}, {}},
      {"290,000 titles never closed", {200, "text/html", Repeat("<title>", 290000)}, {}},
      {"2 MB of text", {200, "text/html", "<p>" + Repeat("words of a long page ", 95000)}, {}},
      {"endless page", endless, {}},
      {"page of 2 GB", big, {}},
      {"icon: PDF of 32 huge pages", {200, "text/html", iconLink}, {200, "image/png", HugePdf(32)}},
      {"icon: PNG of 5600 by 5600", {200, "text/html", iconLink}, {200, "image/png", testsupport::MonoPng(5600, 5600)}},
      {"icon: ICO of 32 PNGs of 5000 by 5000", {200, "text/html", iconLink},
       {200, "image/x-icon", Ico(testsupport::MonoPng(5000, 5000), 32)}},
      {"icon: endless", {200, "text/html", iconLink}, endlessIcon},
  };

  // Thirteen pages of 2 MB at once, as a dock of web locations asks for
  // them at its start.
  if (only.empty() || only == "at once") {
    auto served = std::make_unique<LoopbackHttpServer>();
    served->route("/", {200, "text/html", "<title>Big</title><p>" + Repeat("words of a long page ", 95000)});
    std::vector<WebView *> views;
    std::vector<std::unique_ptr<Loaded>> loads;
    for (int i = 0; i < 13; ++i) {
      views.push_back(new WebView(NSZeroRect));
      loads.push_back(std::make_unique<Loaded>());
      views.back()->setFrameLoadDelegate(loads.back().get());
    }
    const Clock::time_point start = Clock::now();
    const double workBefore = ThreadMillis();
    for (WebView *view : views)
      view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(served->url("/")))));
    const double startHeld = Millis(Clock::now() - start), startWork = ThreadMillis() - workBefore;
    const Pass all = Serve([&] { return std::all_of(loads.begin(), loads.end(), [](auto &l) { return l->ended; }); }, {}, 30);
    for (WebView *view : views) {
      view->setFrameLoadDelegate(nullptr);
      view->release();
    }
    std::printf("%-38s asking: %6.1f ms (work %6.1f) | loads: held %6.1f ms (work %6.1f), +%5.1f MiB, %4.2f s\n",
                "13 pages of 2 MB at once", startHeld, startWork, all.worstHeld, all.worstWork, all.growth, all.seconds);
    std::fflush(stdout);
  }

  const std::string folder = benchsupport::gPrivateBenchHome.Root();
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();
  for (const Case &c : cases) {
    if (!only.empty() && only != c.name) continue;
    // A server for each case, gone before the wake-ups at rest are counted.
    auto served = std::make_unique<LoopbackHttpServer>();
    LoopbackHttpServer &server = *served;
    server.route("/", c.page);
    server.route("/icon", c.icon);
    Serve([] { return false; }, {}, 0.2);

    // The site icon, as a web location item asks for it at start.
    WebView *view = new WebView(NSZeroRect);
    Loaded loaded;
    view->setFrameLoadDelegate(&loaded);
    view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(server.url("/")))));
    const Pass icon = Serve([&] { return loaded.ended; }, {}, 30);
    view->setFrameLoadDelegate(nullptr);
    view->release();

    // The preview, drawn at every pass.
    const std::string path = folder + "/Page.webloc";
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>URL</key>"
                           "<string>" + server.url("/") + "</string></dict></plist>\n";
    OneFile file(path);
    panel->setDataSource(&file);
    panel->makeKeyAndOrderFront(nullptr);
    int drawnAfter = 0;
    const Pass preview = Serve([&] { return !panel->isLoadingPage() && ++drawnAfter > 2; }, [&] { panel->display(); }, 30);
    panel->orderOut(nullptr);
    panel->setDataSource(nullptr);
    served.reset();
    Serve([] { return false; }, {}, 0.5);

    // At rest.
    const auto before = ThreadContextSwitches(getpid());
    Serve([] { return false; }, {}, 0);
    sleep(3);
    const auto after = ThreadContextSwitches(getpid());

    std::printf("%-38s icon: held %6.1f ms (work %6.1f), +%5.1f MiB, %4.2f s%s | preview: held %6.1f ms (work %6.1f), "
                "+%5.1f MiB, %4.2f s | wake-ups at rest in 3 s: %lld\n",
                c.name, icon.worstHeld, icon.worstWork, icon.growth, icon.seconds, loaded.icon ? ", icon" : "",
                preview.worstHeld, preview.worstWork, preview.growth, preview.seconds,
                ContextSwitchesBetween(before, after));
    std::fflush(stdout);
  }
  return 0;
}
