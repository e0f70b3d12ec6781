// The dock program from the built bundle, for real: on a private X server
// with a window manager, a private session bus and a HOME of its own, a dock
// of a picture and a text file. The picture's item shows its thumbnail, which
// is then in the freedesktop thumbnail cache; a real click on the text item
// opens the file with the default application for text/plain, here a test
// opener (a desktop entry whose command writes its argument to a file). A
// picture renamed behind the dock's back: a click on its item says that the
// file is gone, and the item shows the missing picture instead of it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "WaitUntil.h"
#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "DockWindowProbe.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XDesktop.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace {

// The picture's one colour, far from the theme's greys and the icons' hues.
const QColor kPicture(200, 30, 170);

bool IsPicture(QRgb pixel) {
  return std::abs(qRed(pixel) - kPicture.red()) < 24 && std::abs(qGreen(pixel) - kPicture.green()) < 24 &&
         std::abs(qBlue(pixel) - kPicture.blue()) < 24;
}

// The bounds of the picture's pixels in the bottom half of the screen.
QRect PictureBounds(const QImage &screen) {
  QRect bounds;
  for (int y = screen.height() / 2; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      if (IsPicture(screen.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// Waits for the picture's thumbnail to be drawn (it is made off the main
// thread and drawn when it comes back); answers its bounds and, in `screen`,
// the screenshot that shows it.
QRect WaitForThumbnail(const std::string &display, QImage &screen) {
  QRect bounds;
  testsupport::WaitUntil([&] {
    screen = xscreenshot::Capture(display);
    if (!screen.isNull()) bounds = PictureBounds(screen);
    return bounds.width() >= 20;
  }, 10000);
  return bounds;
}

TEST(OpenFileEndToEnd, ThePictureShowsItsThumbnailAndAClickOpensTheTextFile) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);

  const std::string home = testsupport::MakeScratchFolder("open-file");
  const std::string config = home + "/.config", data = home + "/.local/share", cache = home + "/.cache";
  fs::create_directories(config);
  fs::create_directories(data + "/applications");

  // The files: a picture of one colour and a text.
  const std::string picture = home + "/Documents/picture.png", text = home + "/Documents/notes.txt";
  fs::create_directories(home + "/Documents");
  QImage image(300, 300, QImage::Format_RGB32);
  image.fill(kPicture);
  ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
  testsupport::WriteFile(text, "Some notes.\n");

  // The opener: the default application for text/plain writes what it was
  // asked to open and the folder it started in, and chats on its standard
  // output as programs do.
  const std::string opened = home + "/opened.txt", opener = home + "/opener.sh";
  testsupport::WriteFile(opener, "#!/bin/sh\necho isPrimaryInstance\nprintf '%s\\n%s\\n' \"$1\" \"$PWD\" > '" + opened +
                                     ".part' && mv '" + opened + ".part' '" + opened + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  testsupport::WriteFile(data + "/applications/test-opener.desktop",
                         "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=" + opener +
                             " %f\nMimeType=text/plain;\nNoDisplay=true\n");
  testsupport::WriteFile(config + "/mimeapps.list",
                         "[Default Applications]\ntext/plain=test-opener.desktop\n"
                         "[Added Associations]\ntext/plain=test-opener.desktop;\n");

  dockfixture::Dock dock;
  dock.files = {picture, text};
  dock.magnification = 0;  // the items stay where they rest under the pointer
  ASSERT_TRUE(PrepareDockHome(home, dock));

  // Started from a folder of its own, as from a terminal in a source tree.
  const std::string elsewhere = testsupport::MakeScratchFolder("open-file-started-here");
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  RunningDock program(home, desktop.Display(), bus.Address(), {}, home + "/stderr.txt");
  fs::current_path(before);
  ASSERT_TRUE(program.Loaded());

  QImage screen;
  const QRect bounds = WaitForThumbnail(desktop.Display(), screen);
  ASSERT_FALSE(screen.isNull());
  const std::string shot = home + "/dock.png";
  screen.save(QString::fromStdString(shot), "PNG");
  ASSERT_GE(bounds.width(), 20) << "no thumbnail drawn; screenshot " << shot << "\n" << program.Output();
  // A square picture fills a square item: as tall as wide, wholly in colour.
  EXPECT_LE(std::abs(bounds.width() - bounds.height()), 2) << "screenshot " << shot;
  EXPECT_TRUE(IsPicture(screen.pixel(bounds.center())));
  EXPECT_GT(bounds.top(), screen.height() - 120) << "at the bottom edge";

  // Cached under the name the standard gives: the MD5 of the file's URI.
  const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(picture)).toEncoded();
  const std::string name = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png";
  bool cached = false;
  for (const char *flavour : {"normal", "large", "x-large", "xx-large"})
    cached = cached || fs::exists(cache + "/thumbnails/" + flavour + "/" + name);
  EXPECT_TRUE(cached) << "no thumbnail " << name << " under " << cache << "/thumbnails";

  // The dock stands in the middle of the edge, so the text item, second of
  // two, mirrors the picture's item about the middle of the screen.
  const QPoint target(screen.width() - 1 - bounds.center().x(), bounds.center().y());
  EXPECT_FALSE(IsPicture(screen.pixel(target)));
  ASSERT_TRUE(WaitForDockInputAt(desktop.Display(), target.x(), target.y())) << "screenshot " << shot;
  Pointer(desktop.Display(), target.x(), target.y(), true);
  const bool done = testsupport::WaitUntil([&] { return fs::exists(opened); }, 20000);
  program.WaitForOutput("\x01", 50);
  ASSERT_TRUE(done) << "the opener did not run; screenshot " << shot << "\n" << program.Output();
  // The opener started in the home folder, and what it wrote on its
  // standard output is not among the dock's own lines.
  EXPECT_EQ(testsupport::ReadFile(opened), text + "\n" + fs::canonical(home).string() + "\n");
  EXPECT_EQ(program.Output().find("isPrimaryInstance"), std::string::npos) << program.Output();

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// "lake.png" renamed in a file manager to "lake at dawn.png" while the dock
// shows it: a click on its item opens nothing, and says so, at the item and
// in a warning line; the item no longer shows the picture.
TEST(OpenFileEndToEnd, AClickOnAnItemWhoseFileWasRenamedSaysTheFileIsGone) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  const std::string home = testsupport::MakeScratchFolder("renamed-file");
  const std::string picture = home + "/Pictures/lake.png";
  fs::create_directories(home + "/Pictures");
  QImage image(300, 300, QImage::Format_RGB32);
  image.fill(kPicture);
  ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
  dockfixture::Dock dock;
  dock.files = {picture};
  dock.magnification = 0;
  ASSERT_TRUE(PrepareDockHome(home, dock));
  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded());
  QImage screen;
  const QRect bounds = WaitForThumbnail(desktop.Display(), screen);
  ASSERT_GE(bounds.width(), 20) << "no thumbnail drawn\n" << program.Output();

  fs::rename(picture, home + "/Pictures/lake at dawn.png");
  ASSERT_TRUE(WaitForDockInputAt(desktop.Display(), bounds.center().x(), bounds.center().y()));
  Pointer(desktop.Display(), bounds.center().x(), bounds.center().y(), true);
  EXPECT_TRUE(program.WaitForOutput("Warning: the file of the item \"lake\" is not at " + picture, 10000))
      << program.Output();
  // The notice stands over the dock, above the item.
  QImage told;
  const bool notice = testsupport::WaitUntil([&] {
    told = xscreenshot::Capture(desktop.Display());
    return !told.isNull() && ChangedPixels(screen, told, bounds.center().x(), bounds.top() - 30, 20) > 100;
  }, 10000);
  const std::string shot = testsupport::SaveShot(told, home, "renamed-told.png");
  EXPECT_TRUE(notice) << "nothing said at the item; screenshot " << shot;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    const QImage now = xscreenshot::Capture(desktop.Display());
    return !now.isNull() && PictureBounds(now).width() < 20;
  }, 10000)) << "the item still shows the picture; screenshot " << shot;

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace
