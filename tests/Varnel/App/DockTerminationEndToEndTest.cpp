// A dock program holding a dock of file items (images being thumbnailed,
// documents, launchers, a folder and a vanished file) on a private composited
// X server with a window manager and a private session bus ends with status
// 0 soon after SIGTERM, with its workspaces saved: at once after loading,
// while its workers make thumbnails, and after the pointer swept the dock
// and rests on it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "StillScreen.h"
#include "TestFolder.h"
#include "WorkspaceFixture.h"
#include "WaitUntil.h"
#include "XDesktop.h"

namespace fs = std::filesystem;

namespace {

using workspacetest::ArchiveXML;
using workspacetest::Escape;
using workspacetest::WorkspaceText;

// The preferences of a program that ran before, and one bottom dock of
// 32-point items for the paths.
void WriteDockProgramData(const std::string &config, const std::string &data, const std::vector<std::string> &paths) {
  fs::create_directories(config);
  fs::create_directories(data + "/Varnel");
  testsupport::WriteFile(config + "/com.quorvane.Varnel.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>user.presentedWelcomeScreen</key><true/><key>launchedFirstTime</key><true/>"
                         "<key>preferenceVersion</key><integer>7</integer>"
                         "<key>showDocumentPreviews</key><true/>"
                         "<key>magnification</key><real>0.7</real>"
                         "</dict></plist>\n");
  std::string items;
  for (const std::string &path : paths)
    items += "<dict><key>system.class</key><string>TFileItem</string><key>path</key><string>" + Escape(path) +
             "</string><key>temporarySource</key><false/></dict>";
  WorkspaceText workspace("Items");
  workspace.docks =
      "<array><dict><key>system.class</key><string>TDock</string><key>title</key><string>Dock</string>"
      "<key>orientation</key><integer>3</integer><key>itemSize</key><integer>32</integer>"
      "<key>autoHiding</key><false/><key>hidden</key><false/><key>collapsed</key><false/>"
      "<key>prefersTab</key><false/><key>themeName</key><string></string><key>showImageOnly</key><false/>"
      "<key>draggingOutShares</key><false/><key>items</key><dict><key>system.class</key>"
      "<string>TObjectArray</string><key>system.objects</key><array>" +
      items + "</array></dict></dict></array>";
  testsupport::WriteFile(data + "/Varnel/workspaces.vlworkspaces", ArchiveXML({workspace}));
}

// The pointer there once the server has moved it.
void MovePointer(xcb_connection_t *c, xcb_window_t root, int x, int y) {
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  xcb_flush(c);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool there = pointer && pointer->root_x == x && pointer->root_y == y;
    free(pointer);
    return there;
  })) << "the pointer never came to " << x << "," << y;
}

enum class When { AtOnce, AfterASweep };

void RunAndTerminate(When when) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, true);

  const std::string home = testsupport::MakeScratchFolder(when == When::AtOnce ? "term-at-once" : "term-after-sweep");
  const std::string config = home + "/.config", data = home + "/.local/share", files = home + "/files";
  fs::create_directories(files + "/folder");
  std::vector<std::string> paths;
  const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
  for (int i = 0; i < 5; ++i) {
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(colors[i]);
    paths.push_back(files + "/picture " + std::to_string(i) + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(paths.back()), "PNG"));
  }
  for (const char *name : {"notes.txt", "report.csv", "launcher.desktop"}) {
    paths.push_back(files + "/" + name);
    testsupport::WriteFile(paths.back(), "[Desktop Entry]\nType=Application\nName=Sleep\nExec=sleep 1\n");
  }
  paths.push_back(files + "/folder");
  paths.push_back(files + "/gone.txt");  // shows as not found
  WriteDockProgramData(config, data, paths);

  RunningDock dock(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(dock.Loaded(10000));

  if (when == When::AfterASweep) {
    // Across the bottom rows where the dock stands and back, then resting
    // on it until the screen stands still: items magnify, their tags show
    // and they look at their files.
    xcb_connection_t *c = xcb_connect(desktop.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int pass = 0; pass < 2; ++pass)
      for (int step = 0; step <= 60; ++step) MovePointer(c, root, pass == 0 ? 20 + step * 10 : 620 - step * 10, 480 - 20);
    MovePointer(c, root, 320, 480 - 20);
    DisconnectOnceRead(c);
    testsupport::StillScreen(desktop.Display(), 10000);
  }

  ASSERT_EQ(kill(dock.Pid(), SIGTERM), 0);
  // Generous: only a dock that does not end at all fails here.
  const int status = dock.WaitWithin(15000);
  ASSERT_NE(status, -2) << "still running 15 s after SIGTERM\n" << dock.Output();
  EXPECT_EQ(status, 0) << dock.Output();
  EXPECT_NE(dock.Output().find("Terminating."), std::string::npos) << dock.Output();
  const std::string archive = testsupport::ReadFile(data + "/Varnel/workspaces.vlworkspaces");
  // Paths under HOME are kept with a tilde.
  for (const std::string &path : paths)
    EXPECT_NE(archive.find(Escape(path.substr(home.size()))), std::string::npos) << path;
}

TEST(DockTerminationEndToEnd, ADockOfFileItemsEndsAtOnceAfterLoading) { RunAndTerminate(When::AtOnce); }
TEST(DockTerminationEndToEnd, ADockOfFileItemsEndsAfterThePointerSweptIt) { RunAndTerminate(When::AfterASweep); }

}  // namespace
