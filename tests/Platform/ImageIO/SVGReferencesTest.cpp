// SVG documents from outside name files and pages, which the SVG reader
// would open as it parses (and wait on for good when one is a pipe). Every
// reader of pictures in the layer (an image, a picture, a picture read on a
// worker, a file's picture, a thumbnail, a preview, a site icon) is given a
// document only through one look that refuses those, whatever form the
// reference takes: such a document is drawn by none and opens nothing it
// names. Documents that keep to themselves, and the icons installed on
// this machine, still draw.

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFURL.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/ImageIO.h>
#include <QuickLook/QuickLook.h>
#include <WebKit/WebView.h>
#include <gtest/gtest.h>

#include <QByteArray>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CanaryFiles.h"
#include "EncodedPictures.h"
#include "LoopbackHttpServer.h"
#include "RunLoopSteps.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace svgreferences_test {

using testsupport::LoopbackHttpServer;

const std::string kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"48\" height=\"48\">";
const std::string kRed = "<rect width=\"48\" height=\"48\" fill=\"#ff0000\"/>";

// A red square drawn over an image element that names the reference.
std::string Naming(const std::string &reference) {
  return kHead + kRed + "<image xlink:href=\"" + reference + "\" width=\"48\" height=\"48\"/></svg>\n";
}

std::string Gzipped(const std::string &text) {
  std::string out(compressBound(uLong(text.size())) + 32, '\0');
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Base64(const std::string &bytes) {
  return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

CFURLRef URLOf(const std::string &path) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                 CFIndex(path.size()), false);
}

// What a reader made of a document: whether it answered within the
// deadline, and whether it drew.
struct Outcome {
  bool answered = false;
  bool drew = false;
};

Outcome Synchronous(bool drew) { return {true, drew}; }

bool Drew(CGImageRef image) {
  CGImageRelease(image);
  return image != nullptr;
}

// The document's bytes at the path (named as it is: ".svg", ".svgz").
using Reader = std::function<Outcome(const std::string &path, const std::string &bytes)>;

Outcome ImageOfFile(const std::string &path, const std::string &) {
  CFURLRef url = URLOf(path);
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  CFRelease(url);
  const bool drew =
      source && CGImageSourceGetCount(source) > 0 && Drew(CGImageSourceCreateImageAtIndex(source, 0, nullptr));
  if (source) CFRelease(source);
  return Synchronous(drew);
}

Outcome ImageOfData(const std::string &, const std::string &bytes) {
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  CFRelease(data);
  const bool drew = CGImageSourceGetCount(source) > 0 && Drew(CGImageSourceCreateImageAtIndex(source, 0, nullptr));
  CFRelease(source);
  return Synchronous(drew);
}

Outcome Picture(const std::string &path, const std::string &) {
  CFURLRef url = URLOf(path);
  CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
  CFRelease(url);
  const bool drew = source && Drew(CGImageSourceCreatePicture(source, 1 << 20, 128));
  if (source) CFRelease(source);
  return Synchronous(drew);
}

Outcome PictureInBackground(const std::string &, const std::string &bytes) {
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
  // Shared with the answer, which may come after a failed wait.
  auto outcome = std::make_shared<Outcome>();
  CGImageSourceCreatePictureInBackground(data, 1 << 20, 128, [outcome](CGImageRef picture) {
    *outcome = {true, picture != nullptr};
  });
  CFRelease(data);
  testsupport::ServeEventsAndRunLoopUntil([&] { return outcome->answered; });
  return *outcome;
}

Outcome PictureOfFileInBackground(const std::string &path, const std::string &) {
  CFURLRef url = URLOf(path);
  auto outcome = std::make_shared<Outcome>();
  CGImageSourceCreatePictureOfFileInBackground(url, 1 << 20, CGSizeMake(64, 64), 128, 1,
                                               [outcome](const CGPictureOfFile &result) {
                                                 *outcome = {true, result.picture != nullptr};
                                               });
  CFRelease(url);
  testsupport::ServeEventsAndRunLoopUntil([&] { return outcome->answered; });
  return *outcome;
}

Outcome Thumbnail(const std::string &path, const std::string &) {
  CFURLRef url = URLOf(path);
  const bool drew = Drew(QLThumbnailImageCreate(nullptr, url, CGSizeMake(64, 64), nullptr));
  CFRelease(url);
  return Synchronous(drew);
}

class PathItem : public NSObject, public QLPreviewItem {
 public:
  explicit PathItem(std::string path) : path_(std::move(path)) {}
  NSURL *previewItemURL() override { return NSURL::fileURLWithPath(S(path_)); }

 private:
  std::string path_;
};

class OneFile : public QLPreviewPanelDataSource {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) override { return 1; }
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger) override {
    return static_cast<PathItem *>((new PathItem(path_))->autorelease());
  }

 private:
  std::string path_;
};

// Drawn: shown as its picture or its thumbnail, not as the icon of its type.
Outcome Preview(const std::string &path, const std::string &) {
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();
  OneFile file(path);
  panel->setDataSource(&file);
  panel->makeKeyAndOrderFront(nullptr);
  Outcome outcome;
  outcome.answered = testsupport::ServeEventsAndRunLoopUntil([&] { return !panel->isPreparingPreview(); });
  const QLPreviewPanel::Content content = panel->currentContent();
  outcome.drew = content == QLPreviewPanel::Content::Image || content == QLPreviewPanel::Content::Thumbnail;
  panel->orderOut(nullptr);
  panel->setDataSource(nullptr);
  return outcome;
}

class IconRecorder : public WebFrameLoadDelegate {
 public:
  void webViewDidReceiveIconForFrame(WebView *, NSImage *, WebFrame *) override { icon = true; }
  void webViewDidFinishLoadForFrame(WebView *, WebFrame *) override { ended = true; }
  void webViewDidFailLoadWithErrorForFrame(WebView *, NSError *, WebFrame *) override { ended = true; }
  bool icon = false, ended = false;
};

// A page on a server of the test's own whose icon link names the document.
Outcome SiteIcon(const std::string &path, const std::string &bytes) {
  LoopbackHttpServer site;
  const std::string name = path.substr(path.rfind('/'));
  site.route("/", {200, "text/html", "<html><head><link rel=icon href=\"" + name + "\"></head></html>"});
  site.route(name, {200, "image/svg+xml", bytes});
  IconRecorder recorder;
  WebView *view = new WebView(NSZeroRect);
  view->setFrameLoadDelegate(&recorder);
  view->mainFrame()->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(S(site.url("/")))));
  Outcome outcome;
  outcome.answered = testsupport::ServeEventsAndRunLoopUntil([&] { return recorder.ended; });
  outcome.drew = recorder.icon;
  EXPECT_EQ(site.requests(name), 1) << "the icon was fetched";
  view->setFrameLoadDelegate(nullptr);
  view->release();
  return outcome;
}

class SVGReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("svg references");
    canaries = std::make_unique<testsupport::CanaryFiles>(folder);
    ASSERT_TRUE(trap.listening());
    // A thumbnailer that takes SVG documents and tells that it ran: a
    // document the readers refuse goes to no other program either.
    ran = folder + "/thumbnailer ran";
    const std::string thumbnailers = std::string(getenv("XDG_DATA_HOME")) + "/thumbnailers";
    std::filesystem::create_directories(thumbnailers);
    thumbnailer = thumbnailers + "/svg-test.thumbnailer";
    testsupport::WriteFile(thumbnailer, "[Thumbnailer Entry]\nExec=/bin/sh -c 'echo \"$0\" >> \"" + ran +
                                            "\"' %i\nMimeType=image/svg+xml;image/svg+xml-compressed;\n");
    setenv("XDG_DATA_DIRS", (folder + "/none").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove(thumbnailer);
    unsetenv("XDG_DATA_DIRS");
  }

  NSAutoreleasePool pool;
  std::string folder, ran, thumbnailer;
  std::unique_ptr<testsupport::CanaryFiles> canaries;
  LoopbackHttpServer trap;  // records any request made of it
};

TEST_F(SVGReferences, NoReaderDrawsADocumentThatNamesAFileAPipeOrAPortAndNoneOpensIt) {
  const struct {
    const char *name;
    Reader read;
  } readers[] = {
      {"image of a file", ImageOfFile},
      {"image of data", ImageOfData},
      {"picture", Picture},
      {"picture in background", PictureInBackground},
      {"picture of a file in background", PictureOfFileInBackground},
      {"thumbnail", Thumbnail},
      {"preview", Preview},
      {"site icon", SiteIcon},
  };
  const struct {
    const char *name;  // of its file
    std::string bytes;
    bool drawn;
  } documents[] = {
      {"file.svg", Naming(canaries->file()), false},
      {"pipe.svg", Naming(canaries->fifo()), false},
      {"port.svg", Naming(trap.url("/x.png")), false},
      {"packed.svgz", Gzipped(Naming(canaries->fifo())), false},
      // What every reader draws, so that "not drawn" above is the look's.
      {"inside.svg", kHead + "<defs>" + kRed.substr(0, 5) + " id=\"r\"" + kRed.substr(5) + "</defs>" +
                         "<use xlink:href=\"#r\"/></svg>\n", true},
      {"inside.svgz", Gzipped(kHead + kRed + "</svg>\n"), true},
  };
  int file = 0;
  for (const auto &reader : readers) {
    for (const auto &document : documents) {
      SCOPED_TRACE(std::string(reader.name) + ", " + document.name);
      // A file of its own for each reading: thumbnails are kept by file.
      const std::string path = folder + "/" + std::to_string(file++) + "-" + document.name;
      testsupport::WriteFile(path, document.bytes);
      const Outcome outcome = reader.read(path, document.bytes);
      EXPECT_TRUE(outcome.answered);
      EXPECT_EQ(outcome.drew, document.drawn);
      EXPECT_FALSE(canaries->touched());
      EXPECT_EQ(trap.requests(), 0);
    }
  }
  EXPECT_EQ(testsupport::ReadFile(ran), "");
}

// The forms a reference can take, each refused by the image of a file and
// by the thumbnail. Canaries for relative names sit beside the document,
// where a reader that resolved them against its folder would look.
TEST_F(SVGReferences, EveryFormOfAReferenceOutsideIsRefused) {
  const std::string canary = canaries->file();
  std::string slashed = canary;
  for (size_t at = slashed.find('/'); at != std::string::npos; at = slashed.find('/', at + 6))
    slashed.replace(at, 1, "&#x2F;");
  // A folder named "#" beside the document: "#/name" reads as a fragment
  // but is a file name to the reader.
  std::filesystem::create_directories(folder + "/#");
  testsupport::CanaryFiles inHash(folder + "/#");
  const std::string image = " width=\"9\" height=\"9\"/>";
  const struct {
    const char *what;
    std::string body;  // after the root's start tag
    std::string prolog = {};
  } forms[] = {
      {"plain href", "<image href=\"" + canary + "\"" + image},
      {"upper case", "<IMAGE XLINK:HREF=\"" + canary + "\"" + image},
      {"another prefix", "<image xmlns:x=\"http://www.w3.org/1999/xlink\" x:href=\"" + canary + "\"" + image},
      {"blanks", "<image xlink:href \n=\t'  " + canary + "'" + image},
      {"character references", "<image xlink:href=\"" + slashed + "\"" + image},
      {"a relative name", "<image xlink:href=\"canary.txt\"" + image},
      {"a name that starts like a fragment", "<image xlink:href=\"#/canary.txt\"" + image},
      {"a file URL", "<image xlink:href=\"file://" + canary + "\"" + image},
      {"use of another document", "<use xlink:href=\"" + canary + "#r\"/>"},
      {"a filter's image", "<filter id=\"f\"><feImage xlink:href=\"" + canary + "\"/></filter>"},
      {"a link", "<a xlink:href=\"" + canary + "\">" + kRed + "</a>"},
      {"a document inline",
       "<image xlink:href=\"data:image/svg+xml;base64," + Base64(Naming(canary)) + "\"" + image},
      {"an entity", "<image xlink:href=\"&where;\"" + image, "<!DOCTYPE svg [<!ENTITY where \"" + canary + "\">]>"},
      {"markup in an entity", "&picture;",
       "<!DOCTYPE svg [<!ENTITY picture \"<image xlink:&#104;ref='" + canary + "'" + image + "\">]>"},
      {"an outside entity", "<text>&outside;</text>",
       "<!DOCTYPE svg [<!ENTITY outside SYSTEM \"file://" + canary + "\">]>"},
      {"a style attribute", "<rect width=\"9\" height=\"9\" style=\"fill: URL( '" + canary + "' )\"/>"},
      {"a presentation attribute", "<rect width=\"9\" height=\"9\" fill=\"url(" + canary + ")\"/>"},
      {"a style sheet", "<style><![CDATA[ rect { fill: url(\"" + canary + "\") } ]]></style>"},
      {"an imported style sheet", "<style>@import \"" + canary + "\";</style>"},
      {"an escaped import", "<style>@\\69mport \"" + canary + "\";</style>"},
      {"a style sheet instruction", "", "<?xml-stylesheet href=\"" + canary + "\"?>"},
      {"a document behind an inline picture",
       "<image xlink:href=\"data:image/png;base64," + Base64(testsupport::MonoPng(4, 4)) +
           ";base64," + Base64(Naming(canary)) + "\"" + image},
      {"too many pixels inline",
       "<image xlink:href=\"data:image/png;base64," + Base64(testsupport::MonoPng(9000, 9000)) + "\"" + image},
  };
  int file = 0;
  for (const auto &form : forms) {
    SCOPED_TRACE(form.what);
    const std::string document = form.prolog + kHead + kRed + form.body + "</svg>\n";
    for (const Reader &read : {Reader(ImageOfFile), Reader(Thumbnail)}) {
      const std::string path = folder + "/" + std::to_string(file++) + ".svg";
      testsupport::WriteFile(path, document);
      EXPECT_FALSE(read(path, document).drew);
      EXPECT_FALSE(canaries->touched());
      EXPECT_FALSE(inHash.touched());
    }
  }
  EXPECT_EQ(testsupport::ReadFile(ran), "");
}

// References within the document, pictures inline, a document type that
// names an outside one (no reader fetches it) and a packed document draw.
TEST_F(SVGReferences, DocumentsThatKeepToThemselvesDraw) {
  const std::string gradient = "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#ff0000\"/>"
                               "</linearGradient></defs>";
  const std::string square = " width=\"48\" height=\"48\"";
  std::string wrapped = Base64(testsupport::MonoPng(40, 40));
  for (size_t at = 60; at < wrapped.size(); at += 61) wrapped.insert(at, "\n");
  const struct {
    const char *what;
    std::string document;
  } documents[] = {
      {"a use", kHead + "<defs><rect id=\"r\"" + square + " fill=\"#ff0000\"/></defs><use xlink:href=\"#r\"/></svg>"},
      {"a paint", kHead + gradient + "<rect" + square + " fill=\"url(#g)\"/></svg>"},
      {"a style", kHead + gradient + "<rect" + square + " style=\"fill: url( '#g' )\"/></svg>"},
      {"a style sheet", kHead + gradient + "<style>rect { fill: url(#g) }</style><rect" + square + "/></svg>"},
      {"a link", kHead + "<a xlink:href=\"#r\"><rect id=\"r\"" + square + " fill=\"#ff0000\"/></a></svg>"},
      {"a picture inline", kHead + kRed + "<image xlink:href=\"data:image/png;base64," +
                               Base64(testsupport::MonoPng(4, 4)) + "\"" + square + "/></svg>"},
      {"a picture inline in lines",
       kHead + kRed + "<image xlink:href=\"data:image/png;base64," + wrapped + "\"" + square + "/></svg>"},
      {"a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" + kHead + kRed + "</svg>"},
  };
  for (const auto &d : documents) EXPECT_TRUE(ImageOfData("", d.document).drew) << d.what;
}

// The icons of the applications and types installed here are SVG documents
// of every maker: each is read.
TEST_F(SVGReferences, TheIconsInstalledHereAreRead) {
  std::vector<std::string> refused;
  int read = 0;
  for (const char *root : {"/usr/share/icons", "/usr/share/pixmaps"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string path = it->path().string();
      if (!it->is_regular_file() || (it->path().extension() != ".svg" && it->path().extension() != ".svgz")) continue;
      CFURLRef url = URLOf(path);
      CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
      CFRelease(url);
      if (!source || !CGImageSourceGetType(source)) refused.push_back(path);
      if (source) CFRelease(source);
      ++read;
    }
  }
  if (read == 0) GTEST_SKIP() << "no SVG icons are installed";
  EXPECT_TRUE(refused.empty()) << refused.size() << " of " << read << ", the first " << refused.front();
}

}  // namespace svgreferences_test
