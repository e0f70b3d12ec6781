// Web location items against a server of the test's own on the loopback
// address: the site icon drawn on the document icon and kept in the archive
// (no second request after a restart), one request per run, loads that end
// without an icon (no icon, a silent server, the item's removal) letting go
// of the loader and the item, addresses that are never fetched or opened,
// the ".desktop" link entries read as web locations, and the icon-text item.

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSRunLoop.h>
#include <Carbon/Folders.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "Docks/DockTestAccess.h"
#include "Items/WebLocationItemTestAccess.h"
#include "LoopbackHttpServer.h"
#include "StdoutCapture.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "Docks/UDock.h"
#include "Items/UIconTextItem.h"
#include "DockSupport/UScreen.h"
#include "Items/UWebLocationItem.h"
#include "TestStrings.h"
#include "WaitUntil.h"

namespace {

using testsupport::LoopbackHttpServer;


// Encodes a square of one colour as a PNG in memory, so the server can hand out an icon whose
// colour is known and can be looked for in the drawn result.
std::string Png(QColor color, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

void WriteWebloc(const std::string &path, const std::string &url) {
  std::string escaped;
  // An ampersand or a less-than sign would break the XML, and the data address among the cases
  // contains "<script>", which is written as "&lt;script>". Other characters go through as they
  // are.
  for (char c : url) escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  testsupport::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>URL</key>"
                               "<string>" + escaped + "</string></dict></plist>\n");
}

// One turn of the program's loop: Qt's events and the run loop's timers in
// an autorelease pool of their own, then the autoreleased objects let go.
void ServeTurn() {
  {
    NSAutoreleasePool turn;
    testsupport::ServeToolkitEvents();
    NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
  }
  // Done after the inner pool has closed, so that objects let go by it are already out of the way
  // when the table is emptied.
  TObjectUnit::DrainAutoreleaseTable();
}

// Turns the program's loop until the condition holds; false after ten seconds.
bool ServeTurnsUntil(const std::function<bool()> &done) { return testsupport::WaitUntil(done, 10000, ServeTurn); }

// The colour at the centre of what the item draws for its icon, as RGB.
uint32_t CentreColor(TFileItem *item) {
  const size_t side = 64;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, side, side, 8, side * 4, space, kCGImageAlphaPremultipliedLast);
  // The context keeps its own reference to the colour space, so this one can go right after the
  // context is made.
  CGColorSpaceRelease(space);
  item->HandleDrawIcon(context, CGRectMake(0, 0, side, side));
  // Row 32, column 32 of a 64-pixel square: (32 × 64 + 32) × 4 = 8320 bytes from the start, at
  // four bytes a pixel.
  const auto *p = static_cast<const uint8_t *>(CGBitmapContextGetData(context)) + (side / 2 * side + side / 2) * 4;
  // Packs the bytes with red highest, so pure red reads 0xFF0000; alpha is left out.
  const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  CGContextRelease(context);
  return rgb;
}

class WebLocations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    folder = testsupport::MakeScratchFolder("web locations");
    NSString *main = NSBundle::mainBundle() ? NSBundle::mainBundle()->bundlePath() : nullptr;
    // The main bundle is global to the process. Its path is copied before it is replaced, so
    // TearDown can put it back for other tests; without a main bundle the test's own path is
    // remembered instead.
    previousBundle = main ? main->UTF8String() : std::string(VARNEL_BUNDLE_PATH);
    CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
    Prefs(true, false);
  }
  void TearDown() override {
    CFBundleSetMainBundlePath(previousBundle.c_str());
    Prefs(false, false);
    // Only one test makes the clock virtual. Undoing it here also covers the case where that test
    // stops early at a failed assertion.
    CFClockSetVirtual(false);
  }
  static void Prefs(bool loadIcons, bool finderIcon) {
    TScreen::Preferences()->SetBooleanValue("loadFavoriteIconsForWebLocations", loadIcons);
    TScreen::Preferences()->SetBooleanValue("useFinderIconForInternetLocation", finderIcon);
  }
  // The path has to be set before Initialize, which reads the address from the file and may
  // already start a load. The preferences must therefore be in place before this call. The caller
  // releases the item.
  TWebLocationItem *Make(const std::string &path) {
    TWebLocationItem *item = TWebLocationItem::Allocate();
    item->SetPath(S(path));
    item->Initialize();
    return item;
  }
  NSAutoreleasePool pool;
  LoopbackHttpServer server;
  std::string folder;
  std::string previousBundle;
};

TEST_F(WebLocations, TheSiteIconIsDrawnOnTheDocumentIconAndKeptAfterARestart) {
  server.route("/", {200, "text/html", "<title>Site</title><link rel=icon href=/red.png>"});
  server.route("/red.png", {200, "image/png", Png(Qt::red, 32)});
  WriteWebloc(folder + "/Site.webloc", server.url("/"));
  TWebLocationItem *item = Make(folder + "/Site.webloc");
  ASSERT_NE(item->GetIcon(), nullptr);
  EXPECT_EQ(item->GetIcon(), TWebLocationItem::BookmarkIcon()) << "the bookmark icon until the site's arrives";
  // Waits for both the image and the end of the loader. The image alone would not show that the
  // loader had been let go.
  ASSERT_TRUE(ServeTurnsUntil([item] {
    return TWebLocationItemTestAccess::GetFavoriteImage(item) && !TWebLocationItemTestAccess::GetWebPreview(item);
  }));
  EXPECT_EQ(CentreColor(item), 0xFF0000u) << "the site icon at the centre";

  // Taken while the item is alive and after its icon has arrived; an archive made earlier would
  // have no icon to bring back.
  CFDataRef data = item->GetArchivedData();
  item->Release();
  // The next run: the archive brings the icon, and the page is not asked again.
  auto *restored = dynamic_cast<TWebLocationItem *>(TObjectUnit::AllocateFromXMLData(data, nullptr));
  ASSERT_NE(restored, nullptr);
  ASSERT_NE(TWebLocationItemTestAccess::GetFavoriteImage(restored), nullptr);
  // Having brought its icon along, the restored item starts no loader.
  EXPECT_EQ(TWebLocationItemTestAccess::GetWebPreview(restored), nullptr);
  EXPECT_EQ(CentreColor(restored), 0xFF0000u);
  // Even when asked to reload, and given a turn to do so, the item must not go to the server: both
  // counts stay at the one request of the first load.
  restored->Reload();
  ServeTurn();
  EXPECT_EQ(server.requests("/"), 1);
  EXPECT_EQ(server.requests("/red.png"), 1);
  restored->Release();
}

// A load that brings no icon ends, and with it the loader's hold on the
// item; the page is asked once per run all the same.
TEST_F(WebLocations, LoadsWithoutAnIconEndAndLetTheItemGo) {
  server.route("/plain", {200, "text/html", "<title>No icon</title>"});
  server.route("/slow", {200, "text/html", "", "", true});
  // Each case ends its load in another way: the plain page by itself, the silent one by running
  // past the loader's timeout, the last by the item leaving its dock.
  const struct {
    const char *what, *path;
    std::function<void(TWebLocationItem *)> end;
  } cases[] = {
      {"no icon anywhere", "/plain", [](TWebLocationItem *) {}},
      {"a silent server", "/slow",
       [this](TWebLocationItem *) {
         // The request must have arrived before the clock moves on, so that the timeout strikes a
         // load already under way.
         ASSERT_TRUE(ServeTurnsUntil([this] { return server.requests("/slow") >= 1; }));
         CFClockAdvance(WebView::kTimeout + 1);
       }},
      {"removed from its dock", "/slow",
       [this](TWebLocationItem *item) {
         // Two, because the case before has already asked for the same path once; this count
         // relies on the order of the cases.
         ASSERT_TRUE(ServeTurnsUntil([this] { return server.requests("/slow") >= 2; }));
         item->HandleWillRemoveFromDock();
       }},
  };
  // Set before the items are made, so the loader's timeout runs on this clock and can be passed in
  // one step instead of being waited out.
  CFClockSetVirtual(true);
  for (const auto &c : cases) {
    WriteWebloc(folder + "/Page.webloc", server.url(c.path));
    TWebLocationItem *item = Make(folder + "/Page.webloc");
    ASSERT_NE(TWebLocationItemTestAccess::GetWebPreview(item), nullptr) << c.what;
    // Watches the item without holding it, so that after the test's own release it shows whether
    // the loader still does.
    TWeak<TWebLocationItem> weak(item);
    {
      // References put into a pool while the load ends are dropped when this block closes;
      // otherwise they could keep the item alive past the final check.
      NSAutoreleasePool turn;  // as the run loop's turn ends
      c.end(item);
    }
    bool ended = false;
    {
      // Keeps whatever the ending loads print out of the test's own output.
      StdoutCapture quiet;
      ended = ServeTurnsUntil([item] { return !TWebLocationItemTestAccess::GetWebPreview(item); });
    }
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(TWebLocationItemTestAccess::GetFavoriteImage(item), nullptr) << c.what;
    EXPECT_EQ(item->GetIcon(), TWebLocationItem::BookmarkIcon()) << c.what;
    // Counts requests for all paths, so a reload that went to any address would show. It is
    // compared with itself, as the total grows from case to case.
    const int asked = server.requests();
    item->Reload();
    EXPECT_EQ(TWebLocationItemTestAccess::GetWebPreview(item), nullptr) << c.what << ": once per run";
    EXPECT_EQ(server.requests(), asked);
    item->Release();
    EXPECT_EQ(weak.Get(), nullptr) << c.what << ": nothing holds the item any more";
  }
}

TEST_F(WebLocations, AddressesOtherThanHttpAreNeitherFetchedNorOpened) {
  const struct {
    const char *what, *contents;
  } cases[] = {
      {"script", "javascript:alert(document.cookie)"},
      {"file", "file:///etc/passwd"},
      {"data", "data:text/html,<script>alert(1)</script>"},
      {"mail", "mailto:someone@example.org"},
      {"empty", ""},
  };
  for (const auto &c : cases) {
    WriteWebloc(folder + "/Odd.webloc", c.contents);
    // Starts before the item is made, because the warning is printed while the item reads its
    // file.
    StdoutCapture output;
    TWebLocationItem *item = Make(folder + "/Odd.webloc");
    EXPECT_EQ(TWebLocationItemTestAccess::GetWebPreview(item), nullptr) << c.what;
    // The address is refused when it is read: the item holds none afterwards, so neither the
    // loader nor opening has anything to work on.
    EXPECT_EQ(TWebLocationItemTestAccess::GetWebURL(item), nullptr) << c.what;
    EXPECT_FALSE(item->HandleOpen()) << c.what << ": opens nothing";
    EXPECT_EQ(item->GetIcon(), TWebLocationItem::BookmarkIcon()) << c.what;
    const std::string text = output.Text();
    EXPECT_NE(text.find("Warning: " + folder + "/Odd.webloc holds no http or https address"), std::string::npos)
        << c.what << ": " << text;
    item->Release();
  }
  // A file that is no property list at all.
  testsupport::WriteFile(folder + "/Broken.webloc", "\x00\x01garbage");
  StdoutCapture output;
  TWebLocationItem *item = Make(folder + "/Broken.webloc");
  EXPECT_EQ(TWebLocationItemTestAccess::GetWebPreview(item), nullptr);
  EXPECT_NE(output.Text().find("holds no http or https address"), std::string::npos);
  item->Release();
}

TEST_F(WebLocations, ThePreferencesChooseTheIconAndWhetherThePageIsAsked) {
  server.route("/", {200, "text/html", "<link rel=icon href=/red.png>"});
  server.route("/red.png", {200, "image/png", Png(Qt::red, 16)});
  WriteWebloc(folder + "/Site.webloc", server.url("/"));
  // With loading switched off the item must make no loader, although the server has both the page
  // and the icon ready.
  Prefs(false, false);
  TWebLocationItem *bookmark = Make(folder + "/Site.webloc");
  EXPECT_EQ(TWebLocationItemTestAccess::GetWebPreview(bookmark), nullptr);
  EXPECT_EQ(bookmark->GetIcon(), TWebLocationItem::BookmarkIcon());
  Prefs(false, true);
  // A second item is made because the preferences changed in between; the first is not looked at
  // again.
  TWebLocationItem *own = Make(folder + "/Site.webloc");
  EXPECT_NE(own->GetIcon(), TWebLocationItem::BookmarkIcon()) << "the file's own icon";
  // The total over both items and all paths, so it also rules out a request for the icon alone.
  EXPECT_EQ(server.requests(), 0);
  bookmark->Release();
  own->Release();
}

TEST_F(WebLocations, LinkEntriesOfTheDesktopAreWebLocations) {
  // The cases cover the reading rules: "\s" in a value stands for a space, a URL in another group
  // or with a language mark is passed over, spaces round the equals sign are dropped, and an entry
  // of another type is an ordinary file even when it has a URL.
  const struct {
    const char *name, *contents, *kind, *location;
  } cases[] = {
      {"Link.desktop", "[Desktop Entry]\nType=Link\nName=Docs\nURL=https://example.org/a\\sb\n", "TWebLocationItem",
       "https://example.org/a b"},
      {"Other.desktop", "# comment\n[Other Group]\nURL=https://wrong.example\n[Desktop Entry]\nType = Link\n"
                        "URL[de]=https://de.example\nURL = https://example.org/\n",
       "TWebLocationItem", "https://example.org/"},
      {"Program.desktop", "[Desktop Entry]\nType=Application\nExec=true\nURL=https://example.org/\n", "TFileItem",
       nullptr},
      {"Site.webloc", nullptr, "TWebLocationItem", "https://example.org/webloc"},
  };
  for (const auto &c : cases) {
    const std::string path = folder + "/" + c.name;
    // Null contents stand for a property list file, which is written by the helper; it checks that
    // both formats lead to the same class.
    if (c.contents) testsupport::WriteFile(path, c.contents);
    else WriteWebloc(path, "https://example.org/webloc");
    EXPECT_STREQ(TDockTestAccess::FileItemClassForPath(S(path)->cf()), c.kind) << c.name;
    NSString *location = TWebLocationItemTestAccess::ReadLocation(S(path));
    // A missing location becomes "(none)" on both sides, since a string cannot be built from a
    // null pointer, and a failure then prints something readable.
    EXPECT_EQ(location ? std::string(location->UTF8String()) : "(none)", c.location ? c.location : "(none)")
        << c.name;
  }
}

TEST(IconTextItems, AnImageAndAnIconExcludeEachOtherAndTheNameSurvivesNil) {
  NSAutoreleasePool pool;
  TIconTextItem *item = TIconTextItem::Create();
  EXPECT_STREQ(item->GetName()->UTF8String(), "Untitled");
  // Setting null must leave a usable name behind, because the lines that follow read its
  // characters without a check.
  item->SetName(nullptr);
  EXPECT_STREQ(item->GetName()->UTF8String(), "Untitled");
  item->SetName(S("More..."));
  EXPECT_EQ(item->GetTagString(), "More...");

  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, 4, 4, 8, 16, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  IconRef icon = nullptr;
  GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &icon);
  ASSERT_NE(icon, nullptr);

  // Set in turn so that each has something to push out: the icon removes the image, then the image
  // removes the icon. Both checks compare the very objects that were passed in.
  item->SetImage(image);
  item->SetIcon(icon);
  EXPECT_EQ(item->GetImage(), nullptr);
  EXPECT_EQ(item->GetIcon(), icon);
  item->SetImage(image);
  EXPECT_EQ(item->GetIcon(), nullptr);
  EXPECT_EQ(item->GetImage(), image);

  // Archived while the item holds an image and no icon; what is checked on the copy is that the
  // name comes back.
  CFDataRef data = item->GetArchivedData();
  auto *copy = dynamic_cast<TIconTextItem *>(TObjectUnit::AllocateFromXMLData(data, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetName()->UTF8String(), "More...");
  copy->Release();
  // Gives up the test's own reference from creating the image, only after the last comparison that
  // needs it.
  CGImageRelease(image);
  item->Release();
}

}  // namespace
