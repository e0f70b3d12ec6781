// The desktop's background: where the picture comes from (the system's
// wallpaper when shared, its own, the default one, white), how it is tiled,
// the badge of the entries beyond those shown, the reload of a changed system
// picture at activation; the desktop's thumbnails and their copy in the
// system's thumbnail cache; the desktop popup window's fill.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <ImageIO/CGImageDestination.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QLThumbnailImage.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CanaryFiles.h"
#include "ChildProcess.h"
#include "DesktopModelSupport.h"
#include "DesktopViewController.h"
#include "NSObjectWrapper.h"
#include "StdoutCapture.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "TestStrings.h"
#include "UDesktop.h"
#include "ULabelSprite.h"
#include "DesktopTestAccess.h"

extern char **environ;

namespace desktopbackgroundtest {

namespace fs = std::filesystem;
using namespace desktoptest;

struct RGB {
  int r, g, b;
  bool operator==(const RGB &) const = default;
};
constexpr RGB kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255};

std::ostream &operator<<(std::ostream &out, const RGB &c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A PNG whose left half is one colour and right half another.
void WriteHalves(const std::string &path, int width, int height, RGB left, RGB right) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGContextSetRGBFillColor(context, left.r / 255.0, left.g / 255.0, left.b / 255.0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, width / 2.0, height));
  CGContextSetRGBFillColor(context, right.r / 255.0, right.g / 255.0, right.b / 255.0, 1);
  CGContextFillRect(context, CGRectMake(width / 2.0, 0, width / 2.0, height));
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  fs::create_directories(fs::path(path).parent_path());
  CGImageDestinationRef destination =
      CGImageDestinationCreateWithURL(NSURL::fileURLWithPath(S(path))->cf(), CFSTR("public.png"), 1, nullptr);
  CGImageDestinationAddImage(destination, image, nullptr);
  EXPECT_TRUE(CGImageDestinationFinalize(destination)) << path;
  CFRelease(destination);
  CGImageRelease(image);
}

void WritePicture(const std::string &path, RGB colour, int size = 16) { WriteHalves(path, size, size, colour, colour); }

// Pixels drawn into a bitmap whose y grows upwards, read by that y.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width * height), 0) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    context_ = CGBitmapContextCreate(pixels_.data(), size_t(width), size_t(height), 8, size_t(width) * 4, space,
                                     kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(space);
  }
  ~Canvas() { CGContextRelease(context_); }
  CGContextRef context() const { return context_; }
  RGB At(int x, int y) const {
    const uint32_t p = pixels_[size_t((height_ - 1 - y) * width_ + x)];
    return {int(p & 0xff), int((p >> 8) & 0xff), int((p >> 16) & 0xff)};
  }
  int Width() const { return width_; }
  const std::vector<uint32_t> &Pixels() const { return pixels_; }
  void Fill(uint32_t pixel) { std::fill(pixels_.begin(), pixels_.end(), pixel); }

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_;
  CGContextRef context_ = nullptr;
};

// Colours within a little of each other (scaling blends edges).
bool Near(RGB a, RGB b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 40; }

RGB ColourOfImage(CGImageRef image, int x, int y) {
  Canvas canvas(int(CGImageGetWidth(image)), int(CGImageGetHeight(image)));
  CGContextDrawImage(canvas.context(), CGRectMake(0, 0, CGImageGetWidth(image), CGImageGetHeight(image)), image);
  return canvas.At(x, y);
}

// A delegate that allows thumbnails, or not, and counts what it was told.
class ThumbnailDelegate : public NSObject, public TDesktopUIDelegate {
 public:
  std::optional<bool> desktopShouldUpdateThumbnail(NSObjectWrapper *) override { return allow; }
  bool desktopWillUpdateImage(NSObjectWrapper *wrapper) override {
    ++willUpdate;
    updatingSeen = NSObjectWrapperDesktop::wrappedDesktop(wrapper)->IsUpdatingImage();
    return true;
  }
  bool desktopDidUpdateImage(NSObjectWrapper *) override {
    ++didUpdate;
    return true;
  }
  bool allow = true;
  int willUpdate = 0;
  int didUpdate = 0;
  bool updatingSeen = false;
};

class DesktopBackground : public ::testing::Test {
 protected:
  void SetUp() override {
    application = StartPlainProgram();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    root = fs::canonical(testsupport::MakeScratchFolder("background")).string();
    folder = root + "/Desktop";
    fs::create_directories(folder);
    // The wallpaper comes from the Plasma settings of the test's own folders.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    host = new TestHost(CGSizeMake(600, 400));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = TDesktop::Create(S(folder));
    desktop->SetScreen(screen);
  }
  void TearDown() override {
    TFileSystemObject::CancelPreviewOperations();
    desktop->Release();
    screen->Release();
    pool.drain();
    delete host;
    fs::remove(AppletsFile());
    unsetenv("XDG_CURRENT_DESKTOP");
    StopPlainProgram(application);
  }

  static std::string AppletsFile() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/plasma-org.kde.plasma.desktop-appletsrc";
  }
  // Plasma's settings naming the picture as the main screen's wallpaper,
  // beside another screen's.
  static void SetWallpaper(const std::string &picture) {
    testsupport::WriteFile(AppletsFile(),
                           "[Containments][7]\nlastScreen=1\nplugin=org.kde.plasma.folder\n\n"
                           "[Containments][7][Wallpaper][org.kde.image][General]\nImage=file:///nowhere.png\n\n"
                           "[Containments][3]\nlastScreen=0\nplugin=org.kde.plasma.folder\n\n"
                           "[Containments][3][Wallpaper][org.kde.image][General]\nImage=file://" +
                               picture + "\n");
  }
  // The picture set and read.
  void Show(const std::string &picture) {
    desktop->SetBackgroundImage(Path(picture));
    ASSERT_TRUE(WaitForBackground(desktop)) << picture;
  }
  // Drawn once the picture has arrived.
  RGB Drawn(int x, int y, CGSize area = CGSizeMake(200, 100)) {
    EXPECT_TRUE(WaitForBackground(desktop));
    Canvas canvas(int(area.width), int(area.height));
    desktop->DrawBackground(canvas.context(), CGRectMake(0, 0, area.width, area.height));
    return canvas.At(x, y);
  }

  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TDesktop *desktop = nullptr;
  std::string root;
  std::string folder;
};

TEST_F(DesktopBackground, APictureNarrowerThanTheAreaTilesAtItsOwnSizeAWiderOneAtTheScreens) {
  WriteHalves(root + "/narrow.png", 40, 20, kRed, kBlue);
  Show(root + "/narrow.png");
  EXPECT_EQ(Drawn(10, 5), kRed);
  EXPECT_EQ(Drawn(30, 5), kBlue);
  EXPECT_EQ(Drawn(50, 5), kRed) << "the second tile";
  EXPECT_EQ(Drawn(30, 25), kBlue) << "the second row";

  // Wider than the area: drawn at the main screen's size from the origin.
  const int screenWidth = int(NSScreen::mainScreen()->frame().size.width);
  const int width = screenWidth + 200;
  WriteHalves(root + "/wide.png", width, 100, kRed, kBlue);
  Show(root + "/wide.png");
  const CGSize area = CGSizeMake(screenWidth + 100, 50);
  EXPECT_TRUE(Near(Drawn(screenWidth / 2 - 20, 10, area), kRed));
  EXPECT_TRUE(Near(Drawn(screenWidth / 2 + 20, 10, area), kBlue)) << "scaled to the screen, not at its own size";
  EXPECT_TRUE(Near(Drawn(screenWidth + 20, 10, area), kRed)) << "the next tile begins at the screen's width";
}

// The first pixel that differs between two drawings, for a readable failure.
std::string FirstDifference(const Canvas &a, const Canvas &b) {
  for (size_t i = 0; i < a.Pixels().size(); ++i)
    if (a.Pixels()[i] != b.Pixels()[i])
      return "pixel " + std::to_string(i % size_t(a.Width())) + ", " + std::to_string(i / size_t(a.Width())) +
             " (from the top) differs";
  return "";
}

TEST_F(DesktopBackground, DrawingInPiecesGivesTheSamePixelsAsDrawingWhole) {
  const int screenWidth = int(NSScreen::mainScreen()->frame().size.width);
  const int width = 300, height = 200;
  const CGRect whole = CGRectMake(0, 0, width, height);
  const std::string narrow = root + "/narrow.png", wide = root + "/wide.png";
  WriteHalves(narrow, 40, 20, kRed, kBlue);
  WriteHalves(wide, screenWidth + 200, 90, kRed, kBlue);

  // A piece given as the area is drawn, and nothing outside it. (A picture
  // wider than every area takes the same tiles at each size.)
  Show(wide);
  Canvas once(width, height);
  desktop->DrawBackground(once.context(), whole);
  Canvas piece(width, height);
  const CGRect part = CGRectMake(64, 70, 64, 70);
  piece.Fill(0xff00ff00u);
  desktop->DrawBackground(piece.context(), part);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inside = CGRectContainsPoint(part, CGPointMake(x + 0.5, y + 0.5));
      const RGB drawn = piece.At(x, y);
      if (inside ? drawn != once.At(x, y) : drawn != kGreen) {
        ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " differs from the whole" : " was drawn");
        y = height;
        break;
      }
    }

  // A view redrawing its dirty parts: the context clipped, the area its
  // bounds; with the badge of 101 entries, one beyond those shown.
  for (int i = 0; i < 101; ++i) testsupport::WriteFile(folder + "/file" + std::to_string(i), "x");
  desktop->Load();
  ASSERT_EQ(desktop->GetOverflowCount(), 1);
  for (const std::string &picture : {narrow, wide}) {
    SCOPED_TRACE(picture);
    Show(picture);
    Canvas all(width, height);
    desktop->DrawBackground(all.context(), whole);
    Canvas clipped(width, height);
    for (int y = 0; y < height; y += 70)
      for (int x = 0; x < width; x += 64) {
        CGContextSaveGState(clipped.context());
        CGContextClipToRect(clipped.context(), CGRectMake(x, y, 64, 70));
        desktop->DrawBackground(clipped.context(), whole);
        CGContextRestoreGState(clipped.context());
      }
    EXPECT_EQ(FirstDifference(all, clipped), "");
  }
}

TEST_F(DesktopBackground, ThePictureComesFromTheFirstSourceThatReads) {
  const std::string own = root + "/own.png", system = root + "/system.png", broken = root + "/broken.png";
  WritePicture(own, kGreen);
  WritePicture(system, kBlue);
  testsupport::WriteFile(broken, "no picture at all");
  const RGB aqua = [] {
    CGImageRef image = CGUtilities::CGImageCreateWithPath(TDesktopApplication::defaultDesktopImage()->cf());
    const RGB colour = ColourOfImage(image, 1, 1);
    CGImageRelease(image);
    return colour;
  }();

  struct Case {
    const char *what;
    bool shared;
    std::optional<std::string> wallpaper;  // none: no Plasma settings at all
    std::string ownPath;
    RGB expected;
    int warnings;
  } cases[] = {
      {"its own picture", false, system, own, kGreen, 0},
      {"the shared wallpaper", true, system, own, kBlue, 0},
      {"a wallpaper setting that names no file", true, root + "/gone.png", own, kGreen, 1},
      {"no wallpaper settings", true, std::nullopt, own, kGreen, 0},
      {"an unreadable wallpaper", true, broken, own, kGreen, 1},
      {"an unreadable own picture", false, std::nullopt, broken, aqua, 1},
  };
  for (const Case &c : cases) {
    fs::remove(AppletsFile());
    if (c.wallpaper) SetWallpaper(*c.wallpaper);
    desktop->SetSharedDesktopImage(c.shared);
    desktop->SetBackgroundImage(Path(c.ownPath));
    // The desktop's warnings and the platform's logged ones.
    StdoutCapture out, log(stderr);
    EXPECT_EQ(Drawn(5, 5), c.expected) << c.what;
    EXPECT_EQ(Drawn(5, 5), c.expected) << c.what << ", drawn again";
    const std::string said = out.Text() + log.Text();
    int warnings = 0;
    for (size_t at = said.find("Warning: "); at != std::string::npos; at = said.find("Warning: ", at + 1)) ++warnings;
    EXPECT_EQ(warnings, c.warnings) << c.what << ": " << said;
    const bool sharedShown = c.shared && c.expected == kBlue;
    EXPECT_EQ(TDesktopTestAccess::GetSystemPictureURL(desktop) != nullptr, sharedShown) << c.what;
  }

  // Nothing reads at all: white.
  CFBundleSetMainBundlePath(root.c_str());
  desktop->SetSharedDesktopImage(false);
  desktop->SetBackgroundImage(Path(broken));
  StdoutCapture quiet;
  EXPECT_EQ(Drawn(5, 5), kWhite);
  EXPECT_EQ(desktop->GetBackgroundImage(), nullptr);
}

// ---- Reading pictures ----

uint32_t Crc32(const std::string &bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG whose header claims the size, with a few bytes of pixels behind it.
void WriteClaimedPNG(const std::string &path, uint32_t width, uint32_t height) {
  auto big = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string &type, const std::string &data) {
    return big(uint32_t(data.size())) + type + data + big(Crc32(type + data));
  };
  testsupport::WriteFile(path, std::string("\x89PNG\r\n\x1a\n", 8) +
                                   chunk("IHDR", big(width) + big(height) + std::string("\x08\x06\x00\x00\x00", 5)) +
                                   chunk("IDAT", std::string(64, '\x01')) + chunk("IEND", ""));
}

// The lines of the text that hold the words.
int LinesWith(const std::string &text, const std::string &words) {
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start).find(words) != std::string::npos) ++lines;
    start = end + 1;
  }
  return lines;
}

// Pictures are read on a worker: the desktop draws white meanwhile and again
// once, when the picture has arrived, at the size it is drawn at; a file that
// cannot be read is said once, and never waited on.
TEST_F(DesktopBackground, APictureIsReadWhileTheDesktopDrawsAndWhatCannotBeReadIsSaidOnce) {
  // No default picture: a picture that does not read leaves white.
  CFBundleSetMainBundlePath(root.c_str());
  const CGSize screen = NSScreen::mainScreen()->frame().size;
  ASSERT_EQ(NSScreen::mainScreen()->backingScaleFactor(), 1);
  WriteHalves(root + "/large.png", 4000, 3000, kRed, kBlue);
  WriteHalves(root + "/small.png", 40, 30, kGreen, kGreen);
  WriteClaimedPNG(root + "/claims.png", 60000, 60000);
  {
    WriteHalves(root + "/whole.png", 300, 200, kRed, kBlue);
    std::string bytes = testsupport::ReadFile(root + "/whole.png");
    testsupport::WriteFile(root + "/damaged.png", bytes.substr(0, 80));
  }
  testsupport::WriteFile(root + "/text.png", "no picture at all");
  ASSERT_EQ(mkfifo((root + "/fifo.png").c_str(), 0600), 0);
  fs::create_directories(root + "/folder.png");
  // A drawing, and one that names files the SVG reader would open.
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"48\" height=\"48\"><rect width=\"48\" height=\"48\" fill=\"#ff0000\"/>";
  testsupport::CanaryFiles canaries(root);
  testsupport::WriteFile(root + "/red.svg", svg + "</svg>");
  testsupport::WriteFile(root + "/linked.svg", svg + "<image xlink:href=\"" + canaries.fifo() + "\"/>" +
                                                   "<image xlink:href=\"" + canaries.file() + "\"/></svg>");

  struct Case {
    std::string file;
    CGSize own;  // zero: the file does not read
    RGB colour;
    const char *why;
  } cases[] = {
      {root + "/large.png", CGSizeMake(4000, 3000), kRed, nullptr},
      {root + "/small.png", CGSizeMake(40, 30), kGreen, nullptr},
      {root + "/red.svg", CGSizeMake(48, 48), kRed, nullptr},
      {root + "/linked.svg", CGSizeZero, kWhite, "outside itself"},
      {root + "/claims.png", CGSizeZero, kWhite, "pixels or fewer"},
      {root + "/damaged.png", CGSizeZero, kWhite, "damaged"},
      {root + "/text.png", CGSizeZero, kWhite, "not an image"},
      {root + "/fifo.png", CGSizeZero, kWhite, "not a regular file"},
      {root + "/folder.png", CGSizeZero, kWhite, "not a regular file"},
      {"/dev/zero", CGSizeZero, kWhite, "not a regular file"},
      {root + "/missing.png", CGSizeZero, kWhite, "No such file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    int told = 0;
    NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
        NSSTR("TDesktop.BackgroundImageChanged"), nullptr, [&](NSNotification *n) { told += desktop->IsObjectOf(n); });
    StdoutCapture said;
    desktop->SetBackgroundImage(Path(c.file));
    EXPECT_EQ(desktop->GetBackgroundImage(), nullptr) << "answered before the file is read";
    Canvas meanwhile(200, 100);
    desktop->DrawBackground(meanwhile.context(), CGRectMake(0, 0, 200, 100));
    EXPECT_EQ(meanwhile.At(5, 5), kWhite) << "white while the picture is read";
    ASSERT_TRUE(WaitForBackground(desktop));
    const std::string text = said.Text();
    NSNotificationCenter::defaultCenter()->removeObserver(observer);
    CGImageRef image = desktop->GetBackgroundImage();
    EXPECT_EQ(Drawn(5, 5), c.colour);
    if (c.own.width > 0) {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(told, 1) << "drawn again once, when the picture arrived";
      EXPECT_EQ(LinesWith(text, "Warning"), 0) << text;
      EXPECT_TRUE(CGSizeEqualToSize(TDesktopTestAccess::GetBackgroundImageSize(desktop), c.own));
      // Read no larger than it takes to cover the screen, and covering it.
      const double scale = std::min(1.0, std::max(screen.width / c.own.width, screen.height / c.own.height));
      EXPECT_LE(CGImageGetWidth(image), size_t(std::ceil(c.own.width * scale)));
      EXPECT_LE(CGImageGetHeight(image), size_t(std::ceil(c.own.height * scale)));
      EXPECT_GE(CGImageGetWidth(image) + 1, size_t(std::min(c.own.width, screen.width)));
      EXPECT_GE(CGImageGetHeight(image) + 1, size_t(std::min(c.own.height, screen.height)));
    } else {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(LinesWith(text, "Warning"), 1) << text;
      EXPECT_EQ(LinesWith(text, c.file), 1) << text;
      EXPECT_EQ(LinesWith(text, c.why), 1) << text;
      EXPECT_TRUE(CGSizeEqualToSize(TDesktopTestAccess::GetBackgroundImageSize(desktop), CGSizeZero));
    }
  }
  EXPECT_FALSE(canaries.touched()) << "a picture opened a file it names";
}

// The pictures kept for the desktops are bounded in bytes; a desktop showing
// a file already read gets its picture at once, and a file changed under the
// same name is read again.
TEST_F(DesktopBackground, KeptPicturesAreBoundedSharedWhileTheFileStaysAndReadAgainOnceItChanges) {
  // Narrower than the screen, so kept at their own size: about 11 MB each.
  const int width = int(NSScreen::mainScreen()->frame().size.width) - 100, height = 4000;
  const size_t each = size_t(width) * height * 4;
  const int count = 8;
  for (int i = 0; i < count; ++i) {
    const std::string picture = root + "/tall" + std::to_string(i) + ".png";
    WriteHalves(picture, width, height, i % 2 ? kRed : kBlue, kGreen);
    Show(picture);
    ASSERT_NE(desktop->GetBackgroundImage(), nullptr);
  }
  EXPECT_LE(TDesktop::SharedPictureBytes(), each * count / 2) << "older pictures let go";
  EXPECT_GE(TDesktop::SharedPictureCount(), 1u);

  // Another desktop showing the same unchanged file.
  const std::string last = root + "/tall" + std::to_string(count - 1) + ".png";
  TDesktop *other = TDesktop::Create(S(folder));
  other->SetBackgroundImage(Path(last));
  EXPECT_EQ(other->GetBackgroundImage(), desktop->GetBackgroundImage()) << "the same picture, at once";

  // Another picture saved under the same name.
  WriteHalves(root + "/next.png", 40, 30, kGreen, kGreen);
  fs::rename(root + "/next.png", last);
  other->SetBackgroundImage(Path(last));
  EXPECT_EQ(other->GetBackgroundImage(), nullptr) << "read again";
  ASSERT_TRUE(WaitForBackground(other));
  EXPECT_TRUE(CGSizeEqualToSize(TDesktopTestAccess::GetBackgroundImageSize(other), CGSizeMake(40, 30)));
  desktop->SetBackgroundImage(Path(last));
  EXPECT_EQ(Drawn(5, 5), kGreen);
  other->Release();
}

TEST_F(DesktopBackground, AChangedSystemPictureIsTakenAtTheNextActivationAndToldOnce) {
  const std::string picture = root + "/wallpaper.png";
  WritePicture(picture, kBlue);
  SetWallpaper(picture);
  desktop->SetSharedDesktopImage(true);
  EXPECT_EQ(Drawn(5, 5), kBlue);

  int told = 0;
  NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
      NSSTR("TDesktop.BackgroundImageChanged"), nullptr, [&](NSNotification *n) {
        EXPECT_EQ(NSObjectWrapperDesktop::wrappedDesktop(static_cast<NSObjectWrapper *>(n->object())), desktop);
        ++told;
      });
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  EXPECT_EQ(told, 0) << "nothing changed";

  // Another picture saved under the same name is a change.
  WritePicture(root + "/next.png", kGreen);
  fs::rename(root + "/next.png", picture);
  EXPECT_EQ(Drawn(5, 5), kBlue) << "not before the activation";
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Drawn(5, 5), kGreen);
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  EXPECT_EQ(told, 1);

  // A desktop with its own picture does not follow the wallpaper.
  desktop->SetSharedDesktopImage(false);
  WritePicture(root + "/third.png", kRed);
  SetWallpaper(root + "/third.png");
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  EXPECT_EQ(told, 1);
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(DesktopBackground, EntriesBeyondThoseShownAreCountedInABadge) {
  struct Case {
    int32_t count;
    const char *text;
  } cases[] = {{0, nullptr}, {1, "1 other..."}, {5, "5 others..."}, {250, "250 others..."}};
  for (const Case &c : cases) {
    CFStringRef text = TDesktop::CopyOverflowText(c.count);
    EXPECT_EQ(text ? CFStringToStdString(text) : std::string("(none)"), c.text ? c.text : "(none)");
    if (text) CFRelease(text);
  }

  WritePicture(root + "/own.png", kGreen);
  Show(root + "/own.png");
  const CGSize area = CGSizeMake(300, 200);
  // The badge's middle: 8 points in from the right and top edges, 73 by 19.
  const int x = 300 - 8 - 36, y = 200 - 8 - 9;
  for (int i = 0; i < 100; ++i) testsupport::WriteFile(folder + "/file" + std::to_string(i), "x");
  desktop->Load();
  EXPECT_EQ(desktop->GetOverflowCount(), 0);
  EXPECT_EQ(Drawn(x - 20, y, area), kGreen) << "a hundred entries need no badge";
  for (int i = 100; i < 105; ++i) testsupport::WriteFile(folder + "/file" + std::to_string(i), "x");
  desktop->Update();
  EXPECT_EQ(desktop->GetOverflowCount(), 5);
  // The plate's left end, clear of the text.
  const RGB badge = Drawn(int(TDesktop::OverflowBadgeRect(CGRectMake(0, 0, 300, 200), 5).origin.x) + 3, y, area);
  EXPECT_GT(badge.r, 100) << "the half-white plate over the green";
  EXPECT_EQ(Drawn(x, 8, area), kGreen) << "below the badge";
}

// The badge is as wide as its whole text, however many entries it counts,
// and keeps 8 points from the area's right and top edges.
TEST_F(DesktopBackground, TheBadgeShowsItsWholeText) {
  const CGRect area = CGRectMake(0, 0, 400, 120);
  for (int32_t count : {1, 900, 99999, 2147483600}) {
    SCOPED_TRACE(count);
    const CGRect badge = TDesktop::OverflowBadgeRect(area, count);
    EXPECT_EQ(CGRectGetMaxX(badge), 400 - 8);
    EXPECT_EQ(CGRectGetMaxY(badge), 120 - 8);
    EXPECT_EQ(badge.size.height, 19);
    EXPECT_GE(badge.size.width, 73);
    // Drawn on green: the dark letters lie inside the plate with room on
    // both sides, and span the text's whole measured width (on one line).
    Canvas canvas(400, 120);
    CGContextSetRGBFillColor(canvas.context(), 0, 1, 0, 1);
    CGContextFillRect(canvas.context(), area);
    TDesktop::DrawOverflowBadgeInRect(canvas.context(), badge, count);
    int left = 400, right = -1;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 400; ++x) {
        const RGB p = canvas.At(x, y);
        if (p.r < 90 && p.g < 160 && p.b < 90) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GT(left, CGRectGetMinX(badge) + 2) << "cut at the left";
    EXPECT_LT(right, CGRectGetMaxX(badge) - 2) << "cut at the right";
    CFStringRef text = TDesktop::CopyOverflowText(count);
    const CGFloat measured =
        NSStringDrawing::sizeWithAttributes(
            NSString::fromCF(text), NSDictionary::dictionaryWithObjectForKey(TLabelSprite::LabelFont(), NSFontAttributeName))
            .width;
    CFRelease(text);
    EXPECT_GT(right - left + 1, measured * 0.85) << "the whole text on one line";
  }
}

TEST_F(DesktopBackground, TheCellPictureFitsASquareOf256) {
  WriteHalves(root + "/wide.png", 1000, 500, kRed, kBlue);
  Show(root + "/wide.png");
  CGImageRef cell = desktop->GetCellBackgroundImage();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CGImageGetWidth(cell), 256u);
  EXPECT_EQ(CGImageGetHeight(cell), 128u);
  EXPECT_EQ(desktop->GetCellBackgroundImage(), cell) << "made once";
  desktop->SetBackgroundImage(Path(root + "/wide.png"));
  EXPECT_NE(desktop->GetBackgroundImage(), nullptr) << "the picture read before, at once";
}

// ---- Thumbnails ----

TEST_F(DesktopBackground, AThumbnailIsMadeForTheMainScreenWhenTheDelegateAllows) {
  WritePicture(root + "/own.png", kGreen);
  Show(root + "/own.png");
  auto *delegate = new ThumbnailDelegate();
  desktop->SetUIDelegate(delegate);
  delegate->release();
  const uint32_t main = NSScreen::mainScreen()->displayNumber();

  delegate->allow = false;
  desktop->UpdateImage();
  EXPECT_EQ(delegate->willUpdate, 0);
  EXPECT_EQ(desktop->GetThumbnail(), nullptr);

  delegate->allow = true;
  desktop->UpdateImage();
  EXPECT_EQ(delegate->willUpdate, 1);
  EXPECT_EQ(delegate->didUpdate, 1);
  EXPECT_TRUE(delegate->updatingSeen);
  EXPECT_FALSE(desktop->IsUpdatingImage());
  CGImageRef thumbnail = desktop->GetThumbnail();
  ASSERT_NE(thumbnail, nullptr);
  // The 600 by 400 canvas in a square of 256, on its picture.
  EXPECT_EQ(CGImageGetWidth(thumbnail), 256u);
  EXPECT_EQ(CGImageGetHeight(thumbnail), 170u);
  EXPECT_TRUE(Near(ColourOfImage(thumbnail, 10, 10), kGreen));
  EXPECT_NE(desktop->GetThumbnails()->objectForKey(NSNumber::numberWithUnsignedInt(main)), nullptr);
  desktop->SetUIDelegate(nullptr);
}

// An object's look with what makes reductions differ: soft, translucent
// edges and fine opaque detail.
class ThumbnailSprite : public TSprite {
  TOBJECT_CLASS(ThumbnailSprite, TSprite)
 public:
  using TSprite::HandleDraw;
  void HandleDraw(CGContextRef context) override {
    const CGRect bounds = GetBounds();
    CGContextSetRGBFillColor(context, 0, 0.8, 0.2, 0.6);
    CGContextFillEllipseInRect(context, CGRectInset(bounds, 4, 4));
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    for (int line = 0; line < 4; ++line)
      CGContextFillRect(context, CGRectMake(bounds.origin.x + 20, bounds.origin.y + 30 + 6 * line, 50, 2));
  }
};
TOBJECT_IMPLEMENT(ThumbnailSprite)

TEST_F(DesktopBackground, TheThumbnailIsTheCanvasOverItsPictureReduced) {
  // Stripes of 20 points behind a dozen objects: any shift, blur or lost
  // object shows against the straightforward way of making it (the picture
  // drawn reduced, then the canvas drawn reduced over it).
  WriteHalves(root + "/stripes.png", 40, 20, kRed, kBlue);
  Show(root + "/stripes.png");
  std::vector<TSprite *> objects;
  for (int i = 0; i < 12; ++i) {
    objects.push_back(TSprite::CreateIn<ThumbnailSprite>(screen->GetMainLayer()));
    objects.back()->SetFrame(CGRectMake(20 + 140 * (i % 4), 30 + 120 * (i / 4), 90, 80));
    objects.back()->UpdateViewTable();
  }
  desktop->UpdateImage();
  CGImageRef thumbnail = desktop->GetThumbnail();
  ASSERT_NE(thumbnail, nullptr);
  const int width = int(CGImageGetWidth(thumbnail)), height = int(CGImageGetHeight(thumbnail));
  ASSERT_EQ(width, 256);
  ASSERT_EQ(height, 170);
  Canvas made(width, height);
  CGContextDrawImage(made.context(), CGRectMake(0, 0, width, height), thumbnail);

  const CGRect area = CGRectMake(0, 0, 600, 400);
  CGImageRef objectsOnly = screen->CopyImage(screen->GetDestRect(), 1.0f);
  ASSERT_NE(objectsOnly, nullptr);
  Canvas expected(width, height), pictureOnly(width, height);
  for (Canvas *canvas : {&expected, &pictureOnly}) {
    CGContextSetInterpolationQuality(canvas->context(), kCGInterpolationHigh);
    CGContextScaleCTM(canvas->context(), width / area.size.width, height / area.size.height);
    desktop->DrawBackground(canvas->context(), area);
  }
  CGContextDrawImage(expected.context(), area, objectsOnly);
  CGImageRelease(objectsOnly);

  // Compared inside a frame of two pixels, the reach of the reduction's
  // kernel: at the edges the old way read the picture's tiles beyond the
  // canvas, where the canvas ends.
  int most = 0, objectPixels = 0;
  double total = 0;
  for (int y = 2; y < height - 2; ++y)
    for (int x = 2; x < width - 2; ++x) {
      const RGB a = made.At(x, y), b = expected.At(x, y), picture = pictureOnly.At(x, y);
      for (int d : {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) {
        most = std::max(most, d);
        total += d;
      }
      if (!Near(a, picture)) ++objectPixels;
    }
  EXPECT_LE(most, 2) << "the largest difference of a channel";
  EXPECT_LE(total / ((width - 4) * (height - 4) * 3), 0.05) << "the mean difference of a channel";
  EXPECT_GT(objectPixels, 12 * 200) << "the objects are on it";
  for (TSprite *object : objects) {
    object->Remove();
    object->Release();
  }
}

// The reduced background is kept between thumbnails: a new picture or a new
// badge must still reach the next one.
TEST_F(DesktopBackground, TheNextThumbnailShowsANewPictureAndANewBadge) {
  WritePicture(root + "/green.png", kGreen);
  WritePicture(root + "/blue.png", kBlue);
  Show(root + "/green.png");
  desktop->UpdateImage();
  ASSERT_NE(desktop->GetThumbnail(), nullptr);
  EXPECT_EQ(ColourOfImage(desktop->GetThumbnail(), 128, 85), kGreen);

  Show(root + "/blue.png");
  desktop->UpdateImage();
  EXPECT_EQ(ColourOfImage(desktop->GetThumbnail(), 128, 85), kBlue);

  // The badge's middle, 8 points in from the right and top edges of the
  // 600 by 400 canvas, at the thumbnail's scale of 256 / 600.
  const int x = int((600 - 8 - 36) * 256 / 600.0), y = int((400 - 8 - 9) * 170 / 400.0);
  EXPECT_EQ(ColourOfImage(desktop->GetThumbnail(), x, y), kBlue);
  for (int i = 0; i < 101; ++i) testsupport::WriteFile(folder + "/file" + std::to_string(i), "x");
  desktop->Load();
  ASSERT_EQ(desktop->GetOverflowCount(), 1);
  desktop->UpdateImage();
  EXPECT_NE(ColourOfImage(desktop->GetThumbnail(), x, y), kBlue) << "the badge";
}

TEST_F(DesktopBackground, TheMainScreensThumbnailIsTheOneShownUnlessThereIsOnlyOne) {
  const uint32_t main = NSScreen::mainScreen()->displayNumber();
  auto thumbnailOf = [](RGB colour) {
    Canvas canvas(8, 8);
    CGContextSetRGBFillColor(canvas.context(), colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, 1);
    CGContextFillRect(canvas.context(), CGRectMake(0, 0, 8, 8));
    CGImageRef image = CGBitmapContextCreateImage(canvas.context());
    NSImage *picture = new NSImage(image, NSMakeSize(8, 8));
    CGImageRelease(image);
    return static_cast<NSImage *>(picture->autorelease());
  };
  NSMutableDictionary *thumbnails = desktop->GetThumbnails();
  thumbnails->setObjectForKey(thumbnailOf(kRed), NSNumber::numberWithUnsignedInt(main + 1));
  EXPECT_EQ(ColourOfImage(desktop->GetThumbnail(), 1, 1), kRed) << "the only one";
  thumbnails->setObjectForKey(thumbnailOf(kBlue), NSNumber::numberWithUnsignedInt(main));
  EXPECT_EQ(ColourOfImage(desktop->GetThumbnail(), 1, 1), kBlue) << "the main screen's";
  thumbnails->removeObjectForKey(NSNumber::numberWithUnsignedInt(main));
  thumbnails->setObjectForKey(thumbnailOf(kGreen), NSNumber::numberWithUnsignedInt(main + 2));
  EXPECT_EQ(desktop->GetThumbnail(), nullptr) << "two, neither the main screen's";
}

TEST_F(DesktopBackground, ASavedDocumentsThumbnailIsInTheThumbnailCache) {
  WritePicture(root + "/own.png", kGreen);
  Show(root + "/own.png");
  desktop->UpdateImage();
  const std::string document = root + "/desktop.qvdesktop";
  ASSERT_EQ(desktop->SaveDocument(Path(document)), 0);
  for (int pixels : {128, 256}) {
    const std::string entry = quicklook::ThumbnailCachePath(document, pixels);
    struct stat info {};
    ASSERT_EQ(stat(entry.c_str(), &info), 0) << entry;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry;
  }
  // Read back as the cache's readers do: it names this document as it is now.
  CGImageRef cached = QLThumbnailImageCreate(nullptr, NSURL::fileURLWithPath(S(document))->cf(), CGSizeMake(256, 256),
                                             nullptr);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(CGImageGetWidth(cached), 256u);
  EXPECT_TRUE(Near(ColourOfImage(cached, 10, 10), kGreen));
  CGImageRelease(cached);
}

// ---- The desktop popup window ----

TEST_F(DesktopBackground, TheDesktopPopupWindowFillsItsBubbleWithTheDesktopAndTheBar) {
  WritePicture(root + "/sky.png", kBlue);
  // A desktop with a canvas of its own, as the view shows it.
  TDesktop *shown = TDesktop::Create(S(folder));
  shown->SetBackgroundImage(Path(root + "/sky.png"));
  ASSERT_TRUE(WaitForBackground(shown));
  TDesktopViewController *controller = TDesktopViewController::create(shown);
  shown->Release();
  controller->view();
  auto *popup = new TDesktopPopupWindow(controller);
  EXPECT_EQ(popup->controller(), controller);

  // The bubble's context grows downwards, as the popup draws it.
  auto fill = [&](int x, int y) {
    Canvas canvas(300, 200);
    CGContextRef context = canvas.context();
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, 0, 200);
    CGContextScaleCTM(context, 1, -1);
    NSGraphicsContext::saveCurrentGraphicsState();
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContextFlipped(context, true));
    popup->fillBackground(NSMakeRect(0, 0, 300, 200));
    NSGraphicsContext::restoreCurrentGraphicsState();
    CGContextRestoreGState(context);
    return canvas.At(x, y);
  };
  controller->setItemBarHidden(false);
  // The bar darkens the top 44 points; below it, the picture.
  const RGB bar = fill(150, 200 - 20);
  EXPECT_LT(bar.b, 200) << "under the bar";
  EXPECT_EQ(fill(150, 40), kBlue);
  controller->setItemBarHidden(true);
  EXPECT_EQ(fill(150, 200 - 20), kBlue) << "no bar while the item bar is hidden";
  popup->release();
  controller->release();
}

// ---- The wallpaper of GSettings ----

// A test schema of the two GSettings keys the wallpaper comes from, compiled
// into a folder of the test's own.
std::string CompileWallpaperSchema(const std::string &folder) {
  fs::create_directories(folder);
  testsupport::WriteFile(
      folder + "/test.gschema.xml",
      "<schemalist>\n"
      "<schema id='org.gnome.desktop.background' path='/org/gnome/desktop/background/'>\n"
      "<key name='picture-uri' type='s'><default>''</default></key>\n"
      "<key name='picture-uri-dark' type='s'><default>''</default></key>\n"
      "</schema>\n"
      "<schema id='org.gnome.desktop.interface' path='/org/gnome/desktop/interface/'>\n"
      "<key name='color-scheme' type='s'><default>'default'</default></key>\n"
      "</schema>\n"
      "</schemalist>\n");
  const std::string command = "glib-compile-schemas '" + folder + "' 2>&1";
  return std::system(command.c_str()) == 0 ? folder : std::string();
}

// Sets a key as the desktop's own settings tool does, and waits until this
// process's settings name the expected picture (when one is given).
void SetSetting(const char *schema, const char *key, const std::string &value, const std::string &expectedPicture) {
  const std::string command = std::string("gsettings set ") + schema + " " + key + " '" + value + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  if (expectedPicture.empty()) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    NSURL *url = NSWorkspace::sharedWorkspace()->desktopImageURLForScreen(NSScreen::mainScreen());
    if (url && std::string(url->path()->UTF8String()) == expectedPicture) return;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the setting " << key << " never arrived";
    // The settings hear of the change from the main context.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// Runs in a child with the keyfile backend and the test schema (or none):
// GSettings reads its schemas once per process.
TEST_F(DesktopBackground, GSettingsWallpaperForChildRun) {
  const char *mode = std::getenv("VURURERE_GSETTINGS_CHILD");
  if (!mode) GTEST_SKIP() << "runs as the wallpaper test's child";
  setenv("XDG_CURRENT_DESKTOP", "GNOME:GNOME-Flashback", 1);
  WritePicture(root + "/own.png", kGreen);
  desktop->SetBackgroundImage(Path(root + "/own.png"));
  desktop->SetSharedDesktopImage(true);
  if (std::string(mode) == "no-schema") {
    EXPECT_EQ(Drawn(5, 5), kGreen) << "without the schema the desktop shows its own";
    return;
  }
  const std::string first = root + "/first.png", second = root + "/second.png", dark = root + "/dark.png";
  WritePicture(first, kBlue);
  WritePicture(second, kRed);
  WritePicture(dark, RGB{0, 0, 0});
  SetSetting("org.gnome.desktop.background", "picture-uri-dark", "file://" + dark, "");
  SetSetting("org.gnome.desktop.background", "picture-uri", "file://" + first, first);
  EXPECT_EQ(Drawn(5, 5), kBlue);

  int told = 0;
  NSObject *observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectUsingBlock(
      NSSTR("TDesktop.BackgroundImageChanged"), nullptr, [&](NSNotification *) { ++told; });
  SetSetting("org.gnome.desktop.background", "picture-uri", "file://" + second, second);
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Drawn(5, 5), kRed);
  // Under the dark scheme the dark picture is the wallpaper.
  SetSetting("org.gnome.desktop.interface", "color-scheme", "prefer-dark", dark);
  TResponder::PostNotification(CFSTR("kNotificationApplicationWillBecomeActive"), nullptr, nullptr);
  ASSERT_TRUE(WaitForBackground(desktop));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(Drawn(5, 5), (RGB{0, 0, 0}));
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

// Runs in a child whose screen has two device pixels to the point: the
// scale is fixed when the toolkit starts.
TEST_F(DesktopBackground, ScaleTwoForChildRun) {
  if (!std::getenv("VURURERE_SCALE_TWO_CHILD")) GTEST_SKIP() << "runs as the scale test's child";
  ASSERT_EQ(NSScreen::mainScreen()->backingScaleFactor(), 2);
  const CGSize points = NSScreen::mainScreen()->frame().size;
  const int width = int(points.width) * 2, height = int(points.height) * 2;

  // Read no smaller than the screen's device pixels, though larger than its
  // points: a picture read for the points would be drawn blurred.
  const std::string large = root + "/large.png";
  WriteHalves(large, width * 3 / 2, height * 3 / 2, kRed, kBlue);
  Show(large);
  ASSERT_NE(desktop->GetBackgroundImage(), nullptr);
  EXPECT_GE(CGImageGetWidth(desktop->GetBackgroundImage()), size_t(width));
  EXPECT_GE(CGImageGetHeight(desktop->GetBackgroundImage()), size_t(height));

  // Drawn over the whole screen in device pixels, the border between the
  // halves falls between two neighbouring pixels.
  const std::string exact = root + "/exact.png";
  WriteHalves(exact, width, height, kRed, kBlue);
  Show(exact);
  Canvas canvas(width, 8);
  CGContextScaleCTM(canvas.context(), 2, 2);
  desktop->DrawBackground(canvas.context(), CGRectMake(0, 0, points.width, 4));
  EXPECT_EQ(canvas.At(width / 2 - 1, 4), kRed);
  EXPECT_EQ(canvas.At(width / 2, 4), kBlue);
  EXPECT_EQ(canvas.At(0, 4), kRed);
  EXPECT_EQ(canvas.At(width - 1, 4), kBlue);
}

TEST(DesktopBackgroundScale, AtTwoPixelsToThePointThePictureIsReadAndDrawnForTheDevicePixels) {
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QT_SCALE_FACTOR", 0) == 0 || entry.rfind("QT_SCREEN_SCALE_FACTORS=", 0) == 0 ||
        entry.rfind("QT_ENABLE_HIGHDPI_SCALING=", 0) == 0)
      continue;
    environment.push_back(entry);
  }
  environment.push_back("QT_SCALE_FACTOR=2");
  environment.push_back("VURURERE_SCALE_TWO_CHILD=1");
  testsupport::Child child({"/proc/self/exe", "--gtest_filter=DesktopBackground.ScaleTwoForChildRun"}, environment);
  EXPECT_EQ(child.Wait(), 0) << child.Output();
  EXPECT_NE(child.Output().find("[  PASSED  ] 1 test"), std::string::npos) << child.Output();
}

TEST(DesktopBackgroundGSettings, TheWallpaperOfGSettingsIsSharedAndFollowedAtActivation) {
  const std::string root = testsupport::MakeScratchFolder("gsettings");
  const std::string schemas = CompileWallpaperSchema(root + "/schemas");
  if (schemas.empty()) GTEST_SKIP() << "glib-compile-schemas is not installed";
  fs::create_directories(root + "/no-data");
  for (const char *mode : {"schema", "no-schema"}) {
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("GSETTINGS_", 0) == 0 || entry.rfind("XDG_DATA_DIRS=", 0) == 0) continue;
      environment.push_back(entry);
    }
    environment.push_back(std::string("VURURERE_GSETTINGS_CHILD=") + mode);
    environment.push_back("GSETTINGS_BACKEND=keyfile");
    // The system's own schemas stay out of sight.
    environment.push_back("XDG_DATA_DIRS=" + root + "/no-data");
    if (std::string(mode) == "schema") environment.push_back("GSETTINGS_SCHEMA_DIR=" + schemas);
    testsupport::Child child(
        {"/proc/self/exe", "--gtest_filter=DesktopBackground.GSettingsWallpaperForChildRun"}, environment);
    EXPECT_EQ(child.Wait(), 0) << mode << ":\n" << child.Output();
    EXPECT_NE(child.Output().find("[  PASSED  ] 1 test"), std::string::npos) << mode << ":\n" << child.Output();
  }
}

}  // namespace desktopbackgroundtest
