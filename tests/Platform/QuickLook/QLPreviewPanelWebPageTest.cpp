// The preview panel on a web location file, against a server of the test's
// own on the loopback address: the page's title, icon and text as rich text
// with nothing the page names loaded (remote pictures and style sheets, a
// local picture), link entries too, locations that are neither fetched nor
// opened, a page that cannot be had, and a page put away while it loads.

#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTextView.h>
#include <AppKit/Testing/NSWindowTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QuickLook.h>
#include <WebKit/WebLocationFile.h>
#include <WebKit/WebView.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <chrono>
#include <functional>
#include <string>

#include "../CoreGraphics/PixelProbe.h"
#include "LoopbackHttpServer.h"
#include "TestFolder.h"
#include "RunLoopSteps.h"
#include "WaitUntil.h"

namespace preview_web_page_test {

using testsupport::LoopbackHttpServer;

// Drives the shared preview panel through location files written to a scratch folder, while a
// loopback server answers and counts requests. A typical test sets a route, writes a file holding
// its address, wraps the path in a one-item data source and shows it, then turns the run loop
// until loading ends before it reads title, icon or text. The request counts tell what was really
// fetched. The panel outlives each test, so teardown hides it and detaches the source. The last
// test needs neither panel nor server and asks the location file reader directly.
NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }
// A null string becomes "(nil)", so a missing title or address can be compared and printed, and
// stays distinct from an empty one.
std::string WebPageText(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

std::string Png(int side, QColor color) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The conversion keeps the array's length, so the zero bytes inside a PNG survive on the way to
  // the server's answer or the disk.
  return bytes.toStdString();
}

// The address goes into the XML as it is given, so the caller must escape it: the data: case below
// passes &lt;b&gt; for that reason.
std::string Webloc(const std::string &address) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>URL</key><string>" + address +
         "</string></dict></plist>\n";
}

// Source and item are one object: the count is fixed at 1 and the index is ignored, since the
// source hands out itself.
class OneFile : public NSObject, public QLPreviewItem, public QLPreviewPanelDataSource {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  NSURL *previewItemURL() override { return NSURL::fileURLWithPath(S(path_)); }
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) override { return 1; }
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger) override { return this; }

 private:
  std::string path_;
};

// The test framework builds a new fixture for each test, so routes and request counts start
// afresh, while the panel carries over from one test to the next.
class PreviewWebPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    folder = testsupport::MakeScratchFolder("preview web page");
    panel = QLPreviewPanel::sharedPreviewPanel();
  }
  void TearDown() override {
    panel->orderOut(nullptr);
    panel->setDataSource(nullptr);
  }
  // Shows the file in the panel.
  void Show(OneFile &file) {
    panel->setDataSource(&file);
    panel->makeKeyAndOrderFront(nullptr);
  }
  // True means only that no load is running. A 404 answer gets through here too, and so would a
  // panel that never began to load, so callers must still check the contents.
  bool Loaded() {
    return testsupport::ServeEventsAndRunLoopUntil([this] { return !panel->isLoadingPage(); });
  }
  std::string folder;
  QLPreviewPanel *panel = nullptr;
  LoopbackHttpServer server;
  // Members are destroyed in reverse order, so the pool goes before the server and the folder
  // path, and after TearDown has run.
  NSAutoreleasePool pool;
};

TEST_F(PreviewWebPage, ShowsThePagesTitleIconAndRichTextWithoutLoadingWhatItNames) {
  // A red picture on the disk that the page names: it must not show.
  const std::string local = folder + "/red.png";
  // The page names this picture twice: by its file address, which would draw it from the disk, and
  // as the relative red.png, which resolves to /red.png on the server and is checked by its
  // request count.
  testsupport::WriteFile(local, Png(200, Qt::red));
  // The icon is the one named resource that is expected to be fetched, and the only one given a
  // route. In the title, \xC3\xA9 is the UTF-8 form of one accented letter; the space after it
  // also ends the hex escape, which would swallow a following hex digit.
  server.route("/", {200, "text/html; charset=utf-8",
                     "<html><head><title>Caf\xC3\xA9 Page</title><link rel=icon href=/icon.png>"
                     "<link rel=stylesheet href=/style.css><script src=/app.js></script>"
                     "<style>@import url(/more.css); body { background-image: url(/ground.png) }</style></head>"
                     "<body><h1>Big Heading</h1><p>Body text <b>bold</b></p>"
                     "<img src=/remote.png><img src=\"file://" + local + "\"><img src=red.png>"
                     "<script>document.write('SCRIPTED')</script></body></html>"});
  server.route("/icon.png", {200, "image/png", Png(64, QColor(0, 0, 255))});
  const std::string path = folder + "/Cafe.webloc";
  testsupport::WriteFile(path, Webloc(server.url("/")));
  OneFile file(path);
  Show(file);
  // Reloaded in a row, as a controller taking the panel does: asked once.
  panel->reloadData();
  panel->reloadData();
  // These hold before the page has arrived: the kind, the file name as title and the address come
  // from the location file alone.
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::WebPage);
  EXPECT_EQ(WebPageText(panel->currentTitle()), "Cafe.webloc");
  ASSERT_NE(panel->currentPageAddress(), nullptr);
  EXPECT_EQ(WebPageText(panel->currentPageAddress()->absoluteString()), server.url("/"));
  ASSERT_TRUE(Loaded());

  EXPECT_EQ(WebPageText(panel->currentPageTitle()), "Caf\xC3\xA9 Page");
  ASSERT_NE(panel->currentPageIcon(), nullptr);
  EXPECT_EQ(CGImageGetWidth(panel->currentPageIcon()), 64u);
  const std::string text = WebPageText(panel->pageTextView()->string());
  EXPECT_NE(text.find("Big Heading"), std::string::npos) << text;
  EXPECT_NE(text.find("Body text bold"), std::string::npos) << text;
  // The word stands in the script's source as well, so its absence shows both that the script did
  // not run and that its source was not taken for text.
  EXPECT_EQ(text.find("SCRIPTED"), std::string::npos) << "no script runs: " << text;
  // One showing and two reloads must add up to a single request: a reload of the item already
  // loading does not start over.
  EXPECT_EQ(server.requests("/"), 1);
  for (const char *named : {"/style.css", "/app.js", "/more.css", "/ground.png", "/remote.png", "/red.png"})
    EXPECT_EQ(server.requests(named), 0) << named;

  // Rich text: the heading is set larger than the body.
  auto pointSize = [&](const std::string &what) {
    // The offset is found in UTF-8 bytes but used as a character index. The two agree only while
    // all text before the match is ASCII, as it is in this page's body.
    NSDictionary *attributes = panel->pageTextView()->attributesAtIndex(NSUInteger(text.find(what)));
    auto *font = dynamic_cast<NSFont *>(attributes->objectForKey(NSFontAttributeName));
    return font ? font->pointSize() : 0.0;
  };
  EXPECT_GT(pointSize("Big Heading"), pointSize("Body text") + 2);

  // Drawn: the blue icon in the header, no red anywhere.
  panel->display();
  CGImageRef shot = NSWindowTestAccess::CopyWindowImage(panel);
  ASSERT_NE(shot, nullptr);
  const int width = int(CGImageGetWidth(shot)), height = int(CGImageGetHeight(shot));
  // The copy is drawn at its own size, one pixel to one, so scaling blends no colours before they
  // are counted.
  Bitmap picture{width, height};
  CGContextDrawImage(picture.context(), CGRectMake(0, 0, width, height), shot);
  int blue = 0, red = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel p = picture.at(x, y);
      // Each test adds 0 or 1. The icon's 0, 0, 255 counts as blue and the picture's 255, 0, 0 as
      // red; white fails both, since all its channels are high.
      blue += p.b > 200 && p.r < 60 && p.g < 60;
      red += p.r > 200 && p.g < 60 && p.b < 60;
    }
  // More than 400 pixels is more than a solid 20 by 20 square holds, so a few stray blue pixels do
  // not pass for the icon.
  EXPECT_GT(blue, 400) << "the site icon";
  EXPECT_EQ(red, 0) << "a picture the page names was drawn";
  CGImageRelease(shot);
}

// A link entry of the desktop is a web location too; a page that cannot be
// had says why under the address and still offers the browser.
TEST_F(PreviewWebPage, ALinkEntryShowsItsPageAndAFailedPageSaysWhy) {
  server.route("/entry", {200, "text/html", "<title>From An Entry</title><p>Entry text</p>"});
  const std::string entry = folder + "/Link.desktop";
  testsupport::WriteFile(entry, "[Desktop Entry]\nType=Link\nName=Link\nURL=" + server.url("/entry") + "\n");
  OneFile link(entry);
  Show(link);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::WebPage);
  EXPECT_EQ(WebPageText(panel->currentPageTitle()), "From An Entry");
  // An exact match: the title must not leak into the text, nor may a line break trail the
  // paragraph.
  EXPECT_EQ(WebPageText(panel->pageTextView()->string()), "Entry text");
  EXPECT_EQ(panel->currentPageIcon(), nullptr) << "the site has no icon";

  server.route("/gone", {404, "text/html", "<title>Not Here</title><p>Missing</p>"});
  const std::string gone = folder + "/Gone.webloc";
  testsupport::WriteFile(gone, Webloc(server.url("/gone")));
  OneFile missing(gone);
  // The second file replaces the first without the panel being hidden, so whatever the first page
  // left behind would show up in the checks below.
  Show(missing);
  ASSERT_TRUE(Loaded());
  // Neither the first page's title may linger nor the title of the 404 answer be taken.
  EXPECT_EQ(panel->currentPageTitle(), nullptr);
  const std::string said = WebPageText(panel->pageTextView()->string());
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // prefix and leaves the reason after it open.
  EXPECT_EQ(said.rfind("The page could not be loaded: ", 0), 0u) << said;
  EXPECT_EQ(said.find("Missing"), std::string::npos) << said;
  EXPECT_NE(panel->currentPageAddress(), nullptr) << "the browser may still get it";
}

// Pages made to hang a reader that lays out all they hold: a huge title,
// deep nesting, a title never closed. Each shows its title cut, its text
// cut and shallow, and draws.
TEST_F(PreviewWebPage, AHostilePageShowsCutAndShallow) {
  auto repeat = [](const std::string &piece, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += piece;
    return all;
  };
  // Each page is about 1.6 to 2 MB: "word " is 5 bytes, times 380,000 gives 1.9 MB, and "<ul><li>"
  // is 8 bytes, times 200,000 gives 1.6 MB.
  const struct {
    const char *what;
    std::string page;
  } cases[] = {
      {"a title of 1.9 MB", "<title>" + std::string(1900000, 'T') + "</title><p>after</p>"},
      {"a title of 380,000 words", "<title>" + repeat("word ", 380000) + "</title><p>after</p>"},
      {"400,000 nested divisions", repeat("<div>", 400000) + "<p>after</p>"},
      {"200,000 nested lists", repeat("<ul><li>", 200000) + "<p>after</p>"},
      {"290,000 titles never closed", repeat("<title>", 290000)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    server.route("/", {200, "text/html", c.page});
    const std::string path = folder + "/Hostile.webloc";
    testsupport::WriteFile(path, Webloc(server.url("/")));
    OneFile file(path);
    Show(file);
    ASSERT_TRUE(Loaded());
    const std::string title = WebPageText(panel->currentPageTitle());
    // The limit is in characters and the size in bytes; they agree because these titles are ASCII.
    // A page without a title is measured as the five bytes of "(nil)".
    EXPECT_LE(title.size(), WebView::kMaxTitleCharacters);
    const std::string text = WebPageText(panel->pageTextView()->string());
    EXPECT_LE(text.size(), size_t(200000));
    // The page of unclosed titles holds no "after" and is exempt. For the others the paragraph
    // comes last, behind the huge title or the nesting, and must still be reached.
    if (c.page.find("after") != std::string::npos) {
      EXPECT_NE(text.find("after"), std::string::npos) << text.substr(0, 200);
    }
    panel->display();
    panel->display();
    // Detached while the file object still exists, as it ends with this round. The next round uses
    // the same path and address for a different page.
    panel->setDataSource(nullptr);
  }
}

// Scripts, files, data and other schemes are neither fetched nor offered to
// the browser; a file without an address says so.
TEST_F(PreviewWebPage, LocationsWithoutAnHttpAddressAreNeitherFetchedNorOffered) {
  // Two messages are told apart: an address with another scheme, and no address at all, be it an
  // empty string or a file that is no property list.
  const struct {
    const char *name;
    std::string contents;
    const char *said;
  } cases[] = {
      {"Script.webloc", Webloc("javascript:alert(1)"), "This location holds no http or https address; it is not opened."},
      {"File.webloc", Webloc("file:///etc/passwd"), "This location holds no http or https address; it is not opened."},
      {"Data.webloc", Webloc("data:text/html,&lt;b&gt;x&lt;/b&gt;"),
       "This location holds no http or https address; it is not opened."},
      {"Other.desktop", "[Desktop Entry]\nType=Link\nURL=ftp://127.0.0.1/\n",
       "This location holds no http or https address; it is not opened."},
      {"Empty.webloc", Webloc(""), "This location holds no address."},
      {"Broken.webloc", "not a property list", "This location holds no address."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    testsupport::WriteFile(path, c.contents);
    OneFile file(path);
    Show(file);
    EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::WebPage);
    // Checked without turning the run loop: no load may even begin, so the message must be there
    // as soon as the panel is shown.
    EXPECT_FALSE(panel->isLoadingPage());
    EXPECT_EQ(panel->currentPageAddress(), nullptr);
    EXPECT_EQ(WebPageText(panel->pageTextView()->string()), c.said);
    panel->openInBrowser(nullptr);
    EXPECT_TRUE(panel->isVisible()) << "nothing was opened";
  }
  // Asked once after the loop and without a path, so it covers all the cases together.
  EXPECT_EQ(server.requests(), 0);
}

// A page still on its way stops when the panel goes, and is asked for again
// when it comes back with the same item.
TEST_F(PreviewWebPage, APagePutAwayWhileLoadingIsAskedForAgainWhenShown) {
  // The test relies on this page staying unfinished: the panel must still be loading after its
  // request has been counted.
  server.route("/slow", {200, "text/html", "", "", true});
  const std::string path = folder + "/Slow.webloc";
  testsupport::WriteFile(path, Webloc(server.url("/slow")));
  OneFile file(path);
  Show(file);
  // Waits until the request has reached the server. Hiding the panel earlier could stop the load
  // before it was sent, and the count of 2 below would then prove nothing.
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return server.requests("/slow") == 1; }));
  EXPECT_TRUE(panel->isLoadingPage());
  EXPECT_EQ(WebPageText(panel->pageTextView()->string()), "Loading the page\u2026");
  panel->orderOut(nullptr);
  // No events are served between hiding, showing and these checks, so the loading state must
  // change within the calls themselves.
  EXPECT_FALSE(panel->isLoadingPage());
  panel->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(panel->isLoadingPage());
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return server.requests("/slow") == 2; }));
  EXPECT_TRUE(panel->isLoadingPage());
  // Another item ends the load at once.
  const std::string note = folder + "/note.txt";
  testsupport::WriteFile(note, "note");
  OneFile other(note);
  Show(other);
  EXPECT_FALSE(panel->isLoadingPage());
  // The page load ends at once, but the text preview may still be in preparation, so its kind is
  // read only after this wait.
  ASSERT_TRUE(testsupport::ServeEventsAndRunLoopUntil([&] { return !panel->isPreparingPreview(); }));
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Text);
}

TEST(WebLocationFiles, AreKnownByTheirKindAndGiveTheirAddress) {
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("web location files");
  // The extension's case does not matter, but a .desktop file is judged by its contents: Type=Link
  // must stand in the [Desktop Entry] group. Spaces around the equals sign are accepted, and \s in
  // a value is read as a space, so a\sb becomes "a b".
  const struct {
    const char *name;
    std::string contents;
    bool location;
    const char *address;  // nullptr: none
  } cases[] = {
      {"a.webloc", Webloc("https://example.org/a"), true, "https://example.org/a"},
      {"B.WEBLOC", Webloc("http://example.org/b"), true, "http://example.org/b"},
      {"c.webloc", "garbage", true, nullptr},
      {"link.desktop", "# a comment\n[Desktop Entry]\nType = Link\nURL=https://example.org/a\\sb\n", true,
       "https://example.org/a b"},
      {"app.desktop", "[Desktop Entry]\nType=Application\nExec=true\nURL=https://example.org/\n", false, nullptr},
      {"other.desktop", "[Other Group]\nType=Link\nURL=https://example.org/\n", false, nullptr},
      {"list.plist", Webloc("https://example.org/l"), false, "https://example.org/l"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    testsupport::WriteFile(path, c.contents);
    // Kind and address are separate answers: c.webloc is a location with no address, while
    // list.plist is no location and still gives the address it holds.
    EXPECT_EQ(WebLocationFile::IsWebLocationFile(S(path)), c.location);
    NSString *address = WebLocationFile::ReadAddress(S(path));
    EXPECT_EQ(WebPageText(address), c.address ? c.address : "(nil)");
  }
}

}  // namespace preview_web_page_test
