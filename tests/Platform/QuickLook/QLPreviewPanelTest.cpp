// The preview panel: the data source's current item under its title, an
// image file shown as its own pixels, a PDF as its first page, a file that
// cannot be read (or must not be: a pipe, a picture too large) shown as an
// icon, previews made on a worker and only the latest one shown, Space and
// Escape closing the panel.

#include <AppKit/NSEvent.h>
#include <AppKit/Testing/NSWindowTesting.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QuickLook.h>
#include <gtest/gtest.h>

#include <AppKit/NSScreen.h>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>
#include <QWindow>
#include <QProcess>
#include <cstdlib>
#include <thread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../CoreGraphics/PixelProbe.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace {

std::string U(const NSString *text) { return text ? text->UTF8String() : "(nil)"; }

class PathItem : public NSObject, public QLPreviewItem {
 public:
  PathItem(std::string path, std::string title) : path_(std::move(path)), title_(std::move(title)) {}
  NSURL *previewItemURL() override { return NSURL::fileURLWithPath(S(path_)); }
  NSString *previewItemTitle() override { return title_.empty() ? nullptr : S(title_); }

 private:
  std::string path_, title_;
};

// Files by index; records the indexes asked for.
class Files : public QLPreviewPanelDataSource {
 public:
  std::vector<std::pair<std::string, std::string>> files;  // path, title
  std::vector<NSInteger> asked;
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) override { return NSInteger(files.size()); }
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger index) override {
    asked.push_back(index);
    const auto &[path, title] = files.at(size_t(index));
    return static_cast<PathItem *>((new PathItem(path, title))->autorelease());
  }
};

class PreviewPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("preview panel");
    panel = QLPreviewPanel::sharedPreviewPanel();
  }
  void TearDown() override {
    panel->orderOut(nullptr);
    panel->setDataSource(nullptr);
  }
  // Serves the main thread until the panel shows what a worker made.
  bool Settled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (panel->isPreparingPreview()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The panel's picture, drawn now.
  CGImageRef Grab() {
    panel->display();
    return NSWindowTestAccess::CopyWindowImage(panel);
  }
  std::string folder;
  QLPreviewPanel *panel = nullptr;
  NSAutoreleasePool pool;
};

TEST_F(PreviewPanel, IsSharedAndEmptyWithoutADataSource) {
  EXPECT_TRUE(QLPreviewPanel::sharedPreviewPanelExists());
  EXPECT_EQ(QLPreviewPanel::sharedPreviewPanel(), panel);
  panel->reloadData();
  EXPECT_EQ(panel->currentTitle(), nullptr);
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::None);
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(PreviewPanel, ShowsAnImageFilesOwnPixelsUnderItsTitle) {
  const std::string path = folder + "/red.png";
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(QColor(220, 20, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(path), "png"));
  Files files;
  files.files = {{folder + "/other.png", "Other"}, {path, "Red Picture"}};
  panel->setDataSource(&files);
  panel->setCurrentPreviewItemIndex(1);
  panel->makeKeyAndOrderFront(nullptr);
  EXPECT_EQ(U(panel->currentTitle()), "Red Picture") << "the title shows at once";
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->currentPreviewItemIndex(), 1);
  EXPECT_EQ(U(panel->currentTitle()), "Red Picture");
  EXPECT_EQ(U(panel->title()), "Red Picture") << "the window's title too";
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Image);

  CGImageRef shot = Grab();
  ASSERT_NE(shot, nullptr);
  const int width = int(CGImageGetWidth(shot)), height = int(CGImageGetHeight(shot));
  Bitmap picture{width, height};
  CGContextDrawImage(picture.context(), CGRectMake(0, 0, width, height), shot);
  // The picture is centred above the title strip at its own size.
  const Pixel middle = picture.at(width / 2, (height - 32) / 2);
  EXPECT_TRUE(Near(middle, Pixel{220, 20, 30, 255}, 6)) << middle;
  const Pixel outside = picture.at(20, 20);
  EXPECT_FALSE(Near(outside, Pixel{220, 20, 30, 255}, 40)) << "not enlarged to the whole panel " << outside;
  // Some light text in the title strip at the bottom, on the dark ground.
  int light = 0;
  for (int row = height - 30; row < height - 2; ++row)
    for (int x = 0; x < width; ++x)
      if (picture.at(x, row).r > 150) ++light;
  EXPECT_GT(light, 5) << "the title is drawn";
  CGImageRelease(shot);
}

// A text file shows its beginning as text on a white page: all of a short
// one, the first 256 KiB of a long one, never cut inside a character; a pipe
// with a text name is not waited on.
TEST_F(PreviewPanel, ATextFileShowsItsBeginningAsText) {
  const std::string note = folder + "/Welcome.txt";
  testsupport::WriteFile(note, "Welcome to the dock.\nDrop files here.\n");
  // 262,143 bytes of "a", then a two-byte character across the limit.
  const std::string longer = folder + "/long.txt";
  testsupport::WriteFile(longer, std::string(262143, 'a') + "\xc3\xa9" + std::string(1000, 'b'));
  const std::string pipe = folder + "/pipe.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string path;
    QLPreviewPanel::Content content;
    std::string text;  // the whole text, or its start and length for the long one
    size_t length;
  } cases[] = {
      {note, QLPreviewPanel::Content::Text, "Welcome to the dock.\nDrop files here.\n", 38},
      {longer, QLPreviewPanel::Content::Text, "aaaa", 262143},
      {pipe, QLPreviewPanel::Content::Icon, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Files files;
    files.files = {{c.path, ""}};
    panel->setDataSource(&files);
    panel->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(Settled()) << "waited on the file";
    EXPECT_EQ(panel->currentContent(), c.content);
    const std::string text = U(panel->currentText());
    if (c.content != QLPreviewPanel::Content::Text) {
      EXPECT_EQ(panel->currentText(), nullptr);
    } else {
      EXPECT_EQ(text.size(), c.length);
      EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    }
    if (c.path == note) {
      // Dark letters on a white page where pictures show.
      CGImageRef shot = Grab();
      ASSERT_NE(shot, nullptr);
      const int width = int(CGImageGetWidth(shot)), height = int(CGImageGetHeight(shot));
      Bitmap picture{width, height};
      CGContextDrawImage(picture.context(), CGRectMake(0, 0, width, height), shot);
      int white = 0, dark = 0;
      for (int y = 20; y < height - 40; ++y)
        for (int x = 20; x < width - 20; ++x) {
          const Pixel p = picture.at(x, y);
          white += p.r > 240 && p.g > 240 && p.b > 240;
          dark += p.r < 90 && p.g < 90 && p.b < 90;
        }
      EXPECT_GT(white, (width - 40) * (height - 60) / 2) << "a white page";
      EXPECT_GT(dark, 50) << "with the text on it";
      CGImageRelease(shot);
    }
    panel->orderOut(nullptr);
    panel->setDataSource(nullptr);
  }
}

// The panel comes up centred above the pointer, where the item it shows was
// chosen, and stays inside the screen near its edges.
TEST_F(PreviewPanel, ItOpensAboveThePointerInsideTheScreen) {
  const std::string note = folder + "/note.txt";
  testsupport::WriteFile(note, "note");
  const NSRect visible = NSScreen::mainScreen()->visibleFrame();
  const NSRect screen = NSScreen::mainScreen()->frame();
  struct Case {
    const char *where;
    NSPoint pointer;  // from the bottom left of the screen
  } cases[] = {{"middle of the bottom", NSMakePoint(NSMidX(visible), 40)},
               {"bottom right corner", NSMakePoint(NSMaxX(visible) - 5, 5)},
               {"left edge", NSMakePoint(5, NSMidY(visible))}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    QCursor::setPos(int(c.pointer.x), int(NSMaxY(screen) - c.pointer.y));
    const NSPoint at = NSEvent::mouseLocation();
    if (std::abs(at.x - c.pointer.x) > 1 || std::abs(at.y - c.pointer.y) > 1)
      GTEST_SKIP() << "this display cannot move the pointer";
    Files files;
    files.files = {{note, ""}};
    panel->setDataSource(&files);
    panel->makeKeyAndOrderFront(nullptr);
    const NSRect frame = panel->frame();
    // The window manager's frame (once known) stays inside the screen too.
    const QMargins m = static_cast<QWidget *>(panel->platformWidget())->windowHandle()->frameMargins();
    const NSRect inside = NSMakeRect(NSMinX(visible) + m.left(), NSMinY(visible) + m.bottom(),
                                     visible.size.width - m.left() - m.right(), visible.size.height - m.top() - m.bottom());
    EXPECT_TRUE(NSContainsRect(inside, frame)) << frame.origin.x << " " << frame.origin.y;
    const double centred = std::clamp(at.x - frame.size.width / 2, NSMinX(inside), NSMaxX(inside) - frame.size.width);
    EXPECT_NEAR(frame.origin.x, centred, 1);
    EXPECT_GE(frame.origin.y, std::min(at.y, NSMaxY(inside) - frame.size.height)) << "above the pointer";
    panel->orderOut(nullptr);
    panel->setDataSource(nullptr);
  }
}

// What cannot be read, or must not be, shows the icon of its kind: a missing
// file, a picture that does not decode, one that cannot be opened (or, for
// root, opened and not decoded), a pipe named like a picture (never waited on), a
// picture of more than 100 million pixels (a small file: one bit a pixel),
// a PDF that is none.
TEST_F(PreviewPanel, AFileThatCannotBeReadShowsAnIcon) {
  const std::string broken = folder + "/broken.png";
  testsupport::WriteFile(broken, "not a picture at all");
  const std::string locked = folder + "/locked.png";
  testsupport::WriteFile(locked, "secret");
  chmod(locked.c_str(), 0);
  const std::string pipe = folder + "/x.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string huge = folder + "/huge.png";
  {
    QImage bits(11000, 10000, QImage::Format_Mono);
    bits.fill(0);
    ASSERT_TRUE(bits.save(QString::fromStdString(huge), "png"));
  }
  const std::string notPdf = folder + "/report.pdf";
  testsupport::WriteFile(notPdf, "%PDF-1.4\nnothing of a page follows\n");
  struct Case {
    std::string path;
    std::string title, expected;
  } cases[] = {
      {folder + "/missing.txt", "", "missing.txt"},
      {broken, "Broken", "Broken"},
      {locked, "Locked", "Locked"},
      {pipe, "", "x.png"},
      {huge, "", "huge.png"},
      {notPdf, "", "report.pdf"},
  };
  for (const Case &c : cases) {
    Files files;
    files.files = {{c.path, c.title}};
    panel->setDataSource(&files);
    panel->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(Settled()) << "waited on " << c.path;
    EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Icon) << c.path;
    EXPECT_EQ(U(panel->currentTitle()), c.expected) << "the file name stands in for a missing title";
    CGImageRef shot = Grab();
    EXPECT_NE(shot, nullptr);
    CGImageRelease(shot);
    panel->setDataSource(nullptr);
  }
  chmod(locked.c_str(), 0600);
}

// A PDF shows its first page on white, fitted into the panel, when the image
// plugin for PDFs is installed; without it, what the thumbnails give, here
// the icon.
TEST_F(PreviewPanel, APdfShowsItsFirstPage) {
  const std::string path = folder + "/Invoice.pdf";
  {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    // A blue band over the top half of the first page; a second page all blue.
    painter.fillRect(QRect(0, 0, page.width(), page.height() / 2), QColor(20, 40, 220));
    writer.newPage();
    painter.fillRect(page, QColor(20, 40, 220));
  }
  Files files;
  files.files = {{path, ""}};
  panel->setDataSource(&files);
  panel->makeKeyAndOrderFront(nullptr);
  ASSERT_TRUE(Settled());
  if (!QImageReader::supportedImageFormats().contains("pdf")) {
    EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Icon) << "no plugin for PDFs";
    return;
  }
  ASSERT_EQ(panel->currentContent(), QLPreviewPanel::Content::Image);
  CGImageRef shot = Grab();
  ASSERT_NE(shot, nullptr);
  const int width = int(CGImageGetWidth(shot)), height = int(CGImageGetHeight(shot));
  Bitmap picture{width, height};
  CGContextDrawImage(picture.context(), CGRectMake(0, 0, width, height), shot);
  CGImageRelease(shot);
  // The page stands upright in the middle: blue above, white below.
  const int middle = width / 2, area = height - 32;
  const Pixel upper = picture.at(middle, area / 2 - area / 5);
  const Pixel lower = picture.at(middle, area / 2 + area / 5);
  EXPECT_TRUE(Near(upper, Pixel{20, 40, 220, 255}, 12)) << upper;
  EXPECT_TRUE(Near(lower, Pixel{255, 255, 255, 255}, 6)) << lower;
}

// A PDF whose first page never finishes drawing: a form that draws itself
// twice, thirty deep.
std::string EndlessPdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /F 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length 5 >>\nstream\n/F Do\nendstream"};
  const int depth = 30;
  for (int level = 0; level <= depth; ++level) {
    const int self = 5 + level;
    const std::string content = level < depth ? "/F Do /F Do" : "0 0 1 1 re f";
    const std::string resources =
        level < depth ? "/Resources << /XObject << /F " + std::to_string(self + 1) + " 0 R >> >> " : "";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] " + resources + "/Length " +
                      std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The processes this one started that still run under the name.
int ChildrenNamed(const std::string &name) {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    const long parent = std::atol(line.c_str() + close + 4);
    count += parent == long(getpid()) && name.rfind(comm, 0) == 0;
  }
  return count;
}

// PDFs whose first page never finishes drawing each show their icon after
// the time limit and hold nothing: a text file shown after more of them
// than there are workers shows, and no drawing is left running.
TEST_F(PreviewPanel, PdfsThatNeverFinishDrawingHoldNothing) {
  if (!QImageReader::supportedImageFormats().contains("pdf")) GTEST_SKIP() << "no image plugin for PDFs";
  Files files;
  for (int i = 0; i < 4; ++i) {
    const std::string path = folder + "/endless-" + std::to_string(i) + ".pdf";
    testsupport::WriteFile(path, EndlessPdf());
    files.files.push_back({path, ""});
  }
  const std::string note = folder + "/after.txt";
  testsupport::WriteFile(note, "shown after them");
  files.files.push_back({note, ""});
  panel->setDataSource(&files);
  for (NSInteger i = 0; i < 4; ++i) {
    panel->setCurrentPreviewItemIndex(i);
    panel->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(Settled()) << i;
    EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Icon) << i;
  }
  panel->setCurrentPreviewItemIndex(4);
  ASSERT_TRUE(Settled()) << "the workers are held";
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Text);
  EXPECT_EQ(U(panel->currentText()), "shown after them");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ChildrenNamed("VarnelPageRenderer") > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ChildrenNamed("VarnelPageRenderer"), 0) << "a page is still being drawn";
}

// Previews are made on a worker: the panel answers at once, and when it
// moved on before a preview came, only the latest item's shows.
TEST_F(PreviewPanel, OnlyTheLatestItemsPreviewShows) {
  const std::string picture = folder + "/large.png";
  {
    QImage noise(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
      auto *row = reinterpret_cast<QRgb *>(noise.scanLine(y));
      for (int x = 0; x < noise.width(); ++x) row[x] = qRgb((x * 7 + y) & 255, (x ^ y) & 255, (y * 3) & 255);
    }
    ASSERT_TRUE(noise.save(QString::fromStdString(picture), "png"));
  }
  const std::string note = folder + "/note.txt";
  testsupport::WriteFile(note, "the latest");
  Files files;
  files.files = {{picture, ""}, {note, ""}};
  panel->setDataSource(&files);
  panel->setCurrentPreviewItemIndex(0);
  panel->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(panel->isPreparingPreview());
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::None);
  panel->setCurrentPreviewItemIndex(1);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Text);
  // The picture's worker ends later; what it made is not shown.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Text);
  EXPECT_EQ(U(panel->currentText()), "the latest");
  // Back to the picture: it shows, reduced to fit the panel.
  panel->setCurrentPreviewItemIndex(0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(panel->currentContent(), QLPreviewPanel::Content::Image);
}

TEST_F(PreviewPanel, AnIndexOutOfRangeIsClampedAndSpaceOrEscapeClose) {
  const std::string path = folder + "/a.txt";
  testsupport::WriteFile(path, "a");
  Files files;
  files.files = {{path, "A"}};
  panel->setDataSource(&files);
  panel->setCurrentPreviewItemIndex(7);
  EXPECT_EQ(panel->currentPreviewItemIndex(), 0);
  ASSERT_FALSE(files.asked.empty());
  EXPECT_EQ(files.asked.back(), 0);
  for (unsigned short key : {49, 53}) {
    panel->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(panel->isVisible());
    NSEvent *event = NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, 0, 0, panel->windowNumber(),
                                               nullptr, key == 49 ? S(" ") : S("\x1b"), nullptr, false, key);
    panel->sendEvent(event);
    EXPECT_FALSE(panel->isVisible()) << "key " << key;
  }
}

TEST_F(PreviewPanel, TheArrowsStepThroughTheItemsAndStopAtTheEnds) {
  Files files;
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
    testsupport::WriteFile(folder + "/" + name, name);
    files.files.push_back({folder + "/" + name, name});
  }
  panel->setDataSource(&files);
  panel->setCurrentPreviewItemIndex(0);
  struct Step {
    unsigned short key;  // 123 left, 124 right, 125 down, 126 up
    NSInteger index;
    const char *title;
  } steps[] = {{123, 0, "a.txt"}, {124, 1, "b.txt"}, {125, 2, "c.txt"}, {124, 2, "c.txt"},
               {126, 1, "b.txt"}, {123, 0, "a.txt"}};
  for (const Step &step : steps) {
    NSEvent *event = NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, 0, 0, panel->windowNumber(), nullptr,
                                               S(""), nullptr, false, step.key);
    panel->sendEvent(event);
    EXPECT_EQ(panel->currentPreviewItemIndex(), step.index) << "key " << step.key;
    EXPECT_EQ(U(panel->currentTitle()), step.title) << "key " << step.key;
  }
}

}  // namespace

// Run in a child by the test below: shows a large picture and ends the
// process at once, while a worker still decodes it.
TEST(PreviewPanelEnding, AWhileAPreviewIsMadeForChildRun) {
  const char *picture = std::getenv("VARNEL_PREVIEW_ENDING_PICTURE");
  if (!picture) GTEST_SKIP() << "run by the test below";
  Files files;
  files.files = {{picture, "Large"}};
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();
  panel->setDataSource(&files);
  panel->setCurrentPreviewItemIndex(0);
  panel->makeKeyAndOrderFront(nullptr);
  EXPECT_TRUE(panel->isPreparingPreview());
  panel->orderOut(nullptr);
  panel->setDataSource(nullptr);
}

// A program that ends while a preview is still being made ends cleanly: the
// worker is not left running through the libraries' exit-time destructors.
TEST(PreviewPanelEnding, AProgramEndingWhileAPreviewIsMadeEndsCleanly) {
  const std::string folder = testsupport::MakeScratchFolder("preview ending");
  const std::string path = folder + "/large.png";
  QImage noise(4000, 3000, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < noise.height(); ++y) {
    auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = (seed = seed * 1664525u + 1013904223u);
  }
  ASSERT_TRUE(noise.save(QString::fromStdString(path), "png", 9));
  for (int run = 0; run < 3; ++run) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNEL_PREVIEW_ENDING_PICTURE", QString::fromStdString(path));
    child.setProcessEnvironment(env);
    child.start("/proc/self/exe", {"--gtest_filter=PreviewPanelEnding.AWhileAPreviewIsMadeForChildRun"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit)
        << "run " << run << ": " << child.readAllStandardOutput().toStdString()
        << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << "run " << run;
  }
}
