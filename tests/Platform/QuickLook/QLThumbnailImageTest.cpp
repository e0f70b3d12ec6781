// Thumbnails over the freedesktop cache: the flavour chosen for a size, an
// entry written with its tags and mode and then reused, a stale entry
// remade, files the readers cannot decode (thumbnailers with hostile names,
// a failing and a hanging one, the failure mark), and what gives nothing.

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFURL.h>
#include <ImageIO/ImageIO.h>
#include <QuickLook/QLThumbnailImage.h>
#include <QuickLook/QuickLook.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "../CoreGraphics/PixelProbe.h"
#include "TestFolder.h"

namespace {

CFURLRef URLForPath(const std::string &path) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                 CFIndex(path.size()), false);
}

// A thumbnail of the file at the size, in pixels at scale 1 or 2.
CGImageRef Thumbnail(const std::string &path, CGFloat side, double scale = 1) {
  CFURLRef url = URLForPath(path);
  CFNumberRef scaleNumber = CFNumberCreate(nullptr, kCFNumberDoubleType, &scale);
  const void *keys[] = {kQLThumbnailOptionIconModeKey, kQLThumbnailOptionScaleFactorKey};
  const void *values[] = {kCFBooleanTrue, scaleNumber};
  CFDictionaryRef options =
      CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CGImageRef image = QLThumbnailImageCreate(nullptr, url, CGSizeMake(side, side), options);
  CFRelease(options);
  CFRelease(scaleNumber);
  CFRelease(url);
  return image;
}

void WriteImage(const std::string &path, int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "png"));
}

void SetMTime(const std::string &path, time_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

std::string CacheRoot() { return std::string(getenv("XDG_CACHE_HOME")) + "/thumbnails"; }

class Thumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeScratchFolder("thumbnails");
    thumbnailers = std::string(getenv("XDG_DATA_HOME")) + "/thumbnailers";
    mkdir(getenv("XDG_DATA_HOME"), 0700);
    mkdir(thumbnailers.c_str(), 0700);
    // No thumbnailer of the machine takes part.
    setenv("XDG_DATA_DIRS", (folder + "/none").c_str(), 1);
  }
  void TearDown() override {
    unlink((thumbnailers + "/test.thumbnailer").c_str());
    unsetenv("XDG_DATA_DIRS");
  }
  void InstallThumbnailer(const std::string &exec) {
    testsupport::WriteFile(thumbnailers + "/test.thumbnailer",
                           "[Thumbnailer Entry]\nExec=" + exec + "\nMimeType=text/plain;\n");
  }

  std::string folder;
  std::string thumbnailers;
};

TEST_F(Thumbnails, TheSmallestFlavourThatIsLargeEnoughHoldsTheEntry) {
  const struct {
    int pixels;
    const char *flavour;
  } cases[] = {{16, "normal"}, {128, "normal"}, {129, "large"}, {256, "large"},
               {512, "x-large"}, {600, "xx-large"}, {5000, "xx-large"}};
  for (const auto &c : cases) {
    const std::string path = quicklook::ThumbnailCachePath("/tmp/a b", c.pixels);
    EXPECT_EQ(path.substr(0, path.rfind('/')), CacheRoot() + "/" + c.flavour) << c.pixels;
  }
  // The name is the MD5 of the file's URI, as every reader of the cache
  // expects: "file:///tmp/a%20b".
  EXPECT_EQ(quicklook::ThumbnailCachePath("/tmp/a b", 64), CacheRoot() + "/normal/" +
                                                              QCryptographicHash::hash("file:///tmp/a%20b",
                                                                                       QCryptographicHash::Md5)
                                                                  .toHex()
                                                                  .toStdString() +
                                                              ".png");
}

TEST_F(Thumbnails, AnImageIsReducedCachedWithItsTagsThenReusedAndRemadeWhenItChanges) {
  const std::string path = folder + "/photo.png";
  WriteImage(path, 400, 200, Qt::red);
  SetMTime(path, 1700000000);

  CGImageRef first = Thumbnail(path, 32, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CGImageGetWidth(first), 64u);
  EXPECT_EQ(CGImageGetHeight(first), 32u);
  EXPECT_TRUE(Near(ImagePixel(first, 10, 10), kRed));
  CGImageRelease(first);

  const std::string entry = quicklook::ThumbnailCachePath(path, 64);
  struct stat info;
  ASSERT_EQ(stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  QImage cached(QString::fromStdString(entry));
  EXPECT_EQ(cached.size(), QSize(128, 64)) << "stored at the flavour's size";
  EXPECT_EQ(cached.text("Thumb::URI").toStdString(), "file://" + path);
  EXPECT_EQ(cached.text("Thumb::MTime").toStdString(), "1700000000");

  // An entry with the same tags is used as it is: paint it green.
  QImage green(128, 64, QImage::Format_RGB32);
  green.fill(Qt::green);
  green.setText("Thumb::URI", cached.text("Thumb::URI"));
  green.setText("Thumb::MTime", "1700000000");
  ASSERT_TRUE(green.save(QString::fromStdString(entry), "png"));
  CGImageRef reused = Thumbnail(path, 64);
  ASSERT_NE(reused, nullptr);
  EXPECT_TRUE(Near(ImagePixel(reused, 10, 10), kGreen));
  CGImageRelease(reused);

  // The file changes: the entry no longer counts and is written anew.
  SetMTime(path, 1700000100);
  CGImageRef remade = Thumbnail(path, 64);
  ASSERT_NE(remade, nullptr);
  EXPECT_TRUE(Near(ImagePixel(remade, 10, 10), kRed));
  CGImageRelease(remade);
  EXPECT_EQ(QImage(QString::fromStdString(entry)).text("Thumb::MTime").toStdString(), "1700000100");

  // An entry of another file under this name does not count either.
  green.setText("Thumb::URI", "file:///elsewhere");
  green.setText("Thumb::MTime", "1700000100");
  ASSERT_TRUE(green.save(QString::fromStdString(entry), "png"));
  CGImageRef other = Thumbnail(path, 64);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(Near(ImagePixel(other, 10, 10), kRed));
  CGImageRelease(other);
}

TEST_F(Thumbnails, AThumbnailerMakesWhatTheReadersCannotAndGetsHostileNamesAsSingleArguments) {
  const std::string fixture = folder + "/fixture.png";
  WriteImage(fixture, 50, 50, Qt::blue);
  const std::string log = folder + "/arguments.txt";
  InstallThumbnailer("/bin/sh -c 'printf \"[%%s]\" \"$@\" > " + log + "; cp " + fixture +
                     " \"$2\"' thumbnailer %i %o %s");
  const std::string hostile = folder + "/-rf\nnote \xff\xfe;$(touch x).txt";
  testsupport::WriteFile(hostile, "plain text\n");

  CGImageRef image = Thumbnail(hostile, 48);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 48u);
  EXPECT_TRUE(Near(ImagePixel(image, 5, 5), kBlue));
  CGImageRelease(image);
  const std::string arguments = testsupport::ReadFile(log);
  EXPECT_EQ(arguments.substr(0, hostile.size() + 2), "[" + hostile + "]");
  EXPECT_NE(arguments.find("][128]"), std::string::npos) << arguments;
  EXPECT_EQ(access((folder + "/x").c_str(), F_OK), -1) << "nothing went through a shell";
  // Its result is cached like any other, and the temporary output is gone.
  EXPECT_EQ(access(quicklook::ThumbnailCachePath(hostile, 48).c_str(), F_OK), 0);
  struct stat info;
  ASSERT_EQ(stat((CacheRoot() + "/normal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Thumbnails, AFileThatGivesNothingIsMarkedFailedUntilItChanges) {
  const std::string path = folder + "/notes.txt";
  testsupport::WriteFile(path, "no image\n");
  SetMTime(path, 1700000000);
  InstallThumbnailer("/bin/false %i %o");
  EXPECT_EQ(Thumbnail(path, 64), nullptr);
  const QImage mark(QString::fromStdString(quicklook::ThumbnailFailurePath(path)));
  ASSERT_FALSE(mark.isNull());
  EXPECT_EQ(mark.text("Thumb::MTime").toStdString(), "1700000000");
  EXPECT_EQ(access(quicklook::ThumbnailCachePath(path, 64).c_str(), F_OK), -1);

  // A working thumbnailer is not tried while the mark stands...
  const std::string fixture = folder + "/fixture.png";
  WriteImage(fixture, 20, 20, Qt::blue);
  InstallThumbnailer("/bin/cp " + fixture + " %o");
  EXPECT_EQ(Thumbnail(path, 64), nullptr);
  // ...and is once the file has changed.
  SetMTime(path, 1700000050);
  CGImageRef image = Thumbnail(path, 64);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 20u) << "never enlarged";
  CGImageRelease(image);
}

// A folder of text files with nothing installed for text: each asks, none is
// marked failed (a mark per file was a synchronous write each) and no
// temporary output is made. The list of thumbnailers is kept between files
// but follows what is installed, added, rewritten in place or removed.
TEST_F(Thumbnails, ATypeThatNothingTakesIsLeftUnmarkedAndTheThumbnailersAreFollowed) {
  const std::string notes = folder + "/notes.txt";
  testsupport::WriteFile(notes, "text\n");
  EXPECT_EQ(Thumbnail(notes, 64), nullptr);
  EXPECT_EQ(access(quicklook::ThumbnailFailurePath(notes).c_str(), F_OK), -1);
  if (DIR *normal = opendir((CacheRoot() + "/normal").c_str())) {
    while (dirent *entry = readdir(normal)) EXPECT_NE(std::string(entry->d_name).find(".varnel-"), 0u) << entry->d_name;
    closedir(normal);
  }

  // Remembered as untaken only while it stays as it was: rewritten as a
  // picture under the same name, it is read.
  const std::string renamed = folder + "/picture.txt";
  testsupport::WriteFile(renamed, "text for now\n");
  EXPECT_EQ(Thumbnail(renamed, 64), nullptr);
  WriteImage(renamed + ".png", 30, 30, Qt::green);
  ASSERT_EQ(rename((renamed + ".png").c_str(), renamed.c_str()), 0);
  CGImageRef picture = Thumbnail(renamed, 64);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(CGImageGetWidth(picture), 30u);
  CGImageRelease(picture);

  // Installed now: it is used at once.
  const std::string blue = folder + "/first.png";
  WriteImage(blue, 20, 20, Qt::blue);
  InstallThumbnailer("/bin/cp " + blue + " %o");
  CGImageRef image = Thumbnail(notes, 64);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Near(ImagePixel(image, 5, 5), kBlue));
  CGImageRelease(image);

  // Rewritten in place (its folder unchanged): the new command runs.
  const std::string red = folder + "/again.png";
  WriteImage(red, 20, 20, Qt::red);
  const std::string file = thumbnailers + "/test.thumbnailer";
  {
    std::ofstream rewrite(file, std::ios::in | std::ios::out);
    rewrite << "[Thumbnailer Entry]\nExec=/bin/cp " << red << " %o\nMimeType=text/plain;\n";
  }
  const std::string other = folder + "/other.txt";
  testsupport::WriteFile(other, "more text\n");
  image = Thumbnail(other, 64);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Near(ImagePixel(image, 5, 5), kRed));
  CGImageRelease(image);

  // Removed: nothing takes text again.
  unlink(file.c_str());
  const std::string last = folder + "/last.txt";
  testsupport::WriteFile(last, "last\n");
  EXPECT_EQ(Thumbnail(last, 64), nullptr);
  EXPECT_EQ(access(quicklook::ThumbnailFailurePath(last).c_str(), F_OK), -1);
}

TEST_F(Thumbnails, AThumbnailerThatHangsIsKilled) {
  const std::string path = folder + "/slow.txt";
  testsupport::WriteFile(path, "slow\n");
  const std::string pidFile = folder + "/pid";
  InstallThumbnailer("/bin/sh -c 'echo $$ > " + pidFile + "; exec sleep 60' %o");
  EXPECT_EQ(Thumbnail(path, 64), nullptr);
  const pid_t pid = pid_t(std::atoi(testsupport::ReadFile(pidFile).c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the thumbnailer was killed and reaped";
}

TEST_F(Thumbnails, WhatIsNotARegularReadableFileGivesNothing) {
  EXPECT_EQ(Thumbnail(folder, 64), nullptr) << "a folder";
  EXPECT_EQ(Thumbnail(folder + "/missing.png", 64), nullptr);
  const std::string broken = folder + "/broken.png";
  testsupport::WriteFile(broken, std::string("\x89PNG\r\n\x1a\n", 8) + "garbage");
  EXPECT_EQ(Thumbnail(broken, 64), nullptr);
  const std::string tiny = folder + "/tiny.png";
  WriteImage(tiny, 10, 10, Qt::red);
  EXPECT_EQ(Thumbnail(tiny, 0), nullptr) << "no size";
  EXPECT_EQ(QLThumbnailImageCreate(nullptr, nullptr, CGSizeMake(64, 64), nullptr), nullptr);
}

// A page of text alone has no ground of its own: its thumbnail is a white
// page with the dark text on it, never dark letters on nothing.
TEST_F(Thumbnails, APdfOfTextAloneIsAWhitePage) {
  if (!QImageReader::supportedImageFormats().contains("pdf")) GTEST_SKIP() << "no image plugin for PDFs";
  const std::string path = folder + "/letter.pdf";
  {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(40);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter, "Dear reader");
  }
  CGImageRef image = Thumbnail(path, 128);
  ASSERT_NE(image, nullptr);
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  ASSERT_GT(width, 20u);
  ASSERT_GT(height, 20u);
  // The corners and the lower, empty part: opaque white.
  for (auto [x, y] : {std::pair{2, 2}, std::pair{int(width) - 3, int(height) - 3}, std::pair{int(width) / 2, int(height) - 10}})
    EXPECT_EQ(ImagePixel(image, x, y), kWhite) << x << "," << y;
  // The text: some dark pixels in the upper third.
  int dark = 0;
  for (size_t y = 0; y < height / 3; ++y)
    for (size_t x = 0; x < width; ++x) {
      const auto p = ImagePixel(image, int(x), int(y));
      dark += p.a == 255 && p.r < 100 && p.g < 100 && p.b < 100;
    }
  EXPECT_GT(dark, 10);
  CGImageRelease(image);
}

// Qt loads every installed image plugin (the PDF one brings a PDF engine)
// when asked to guess a format, or to write PNG, or to read a named format
// with guessing left on: a dock that thumbnails its launchers carried them
// all. A fresh process does the dock's image work and must have mapped none.
TEST_F(Thumbnails, PicturesAreReadAndWrittenWithoutLoadingImagePlugins) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        // A PNG written by the image destination, under a name that is not
        // a picture's: the first bytes decide.
        const std::string picture = folder + "/picture.txt";
        Bitmap bitmap(30, 20);
        CGContextSetRGBFillColor(bitmap.context(), 0, 0, 1, 1);
        CGContextFillRect(bitmap.context(), CGRectMake(0, 0, 30, 20));
        CGImageRef sample = CGBitmapContextCreateImage(bitmap.context());
        CFURLRef url = URLForPath(picture);
        CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, CFSTR("public.png"), 1, nullptr);
        CGImageDestinationAddImage(destination, sample, nullptr);
        const bool written = CGImageDestinationFinalize(destination);
        CFRelease(destination);
        CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
        CGImageRef decoded = source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
        CGImageRef thumbnail = Thumbnail(picture, 64);
        CGImageRef again = Thumbnail(picture, 64);  // from the cache entry written just now
        const std::string notes = folder + "/notes.desktop";
        testsupport::WriteFile(notes, "[Desktop Entry]\nName=Notes\n");
        CGImageRef none = Thumbnail(notes, 64);  // and its failure mark
        const bool worked = written && decoded && CGImageGetWidth(decoded) == 30 && thumbnail &&
                            CGImageGetWidth(thumbnail) == 30 && again && !none &&
                            ImagePixel(thumbnail, 5, 5) == kBlue;
        std::string plugins;
        const std::string maps = testsupport::ReadFile("/proc/self/maps");
        for (size_t at = maps.find("/imageformats/"); at != std::string::npos; at = maps.find("/imageformats/", at + 1))
          plugins += maps.substr(at + 14, maps.find('\n', at) - at - 14) + " ";
        std::fprintf(stderr, "worked=%d plugins=[%s]", int(worked), plugins.c_str());
        std::_Exit(worked && plugins.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "worked=1 plugins=\\[\\]");
}

// A helper program is stopped at the wall time, or, where a processor time
// is given, once it used that much of the processor: one that waits (as on a
// busy machine) keeps running until it is done.
TEST(RunWithin, StopsAtTheWallTimeOrTheProcessorTimeItWasGiven) {
  struct Case {
    const char *script;
    int wall, processor;
    int status;
    int longestMs;
  } cases[] = {
      {"exit 3", 5000, 0, 3, 4000},
      {"sleep 1; exit 0", 300, 0, -2, 4000},
      {"sleep 1; exit 0", 20000, 200, 0, 15000},
      {"while :; do :; done", 20000, 300, -2, 15000},
  };
  for (const Case &c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quicklook::RunWithin({"/bin/sh", "-c", c.script}, c.wall, false, c.processor), c.status) << c.script;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Far below the wall time: it was stopped at the processor time.
    EXPECT_LT(took.count(), c.longestMs) << c.script;
  }
}

}  // namespace
