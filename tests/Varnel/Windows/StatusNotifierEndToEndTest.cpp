// The dock program's status item with a StatusNotifierItem watcher: on a
// private X server and a private session bus where a stand-in watcher (with
// a host) runs, the running dock registers its item; the item's menu, read
// as a tray host reads it (com.canonical.dbusmenu GetLayout), lists the
// workspaces, the shown workspace's docks as submenus of their controls and
// the displays; an Event "clicked" on "Add Dock" adds a dock, which the menu
// then lists, and its "Settings" opens the new dock's settings popover;
// "Edit Workspace..." opens the workspace's settings window. Another program
// of the session, no tray host, cannot click "Quit Varnel".
#include "WaitUntil.h"
#include "StatusNotifierHost.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "DockDataFixture.h"
#include "DockEndToEnd.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace status_notifier_e2e {

const std::string kExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

TEST(StatusNotifierEndToEnd, TheDockRegistersItsItemWhoseMenuListsAndAddsDocks) {
  DOCK_END_TO_END_DESKTOP(desktop, bus, false);
  StandInWatcher watcher(bus.Address());
  ASSERT_TRUE(watcher.Start());

  const std::string home = testsupport::MakeScratchFolder("status-notifier-e2e");
  fs::create_directories(home + "/Documents");
  const std::string file = home + "/Documents/Plan.txt";
  testsupport::WriteFile(file, "plan");
  dockfixture::Dock dock;
  dock.items = {{"TFileItem", file}};
  dock.magnification = 0;
  dock.morePreferences = "<key>disableDockAnimations</key><true/>";
  ASSERT_TRUE(PrepareDockHome(home, dock));

  RunningDock program(home, desktop.Display(), bus.Address());
  ASSERT_TRUE(program.Loaded());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !watcher.Item().empty(); })) << "no item registered\n" << program.Output();
  EXPECT_EQ(program.Output().find("no system tray"), std::string::npos) << program.Output();

  Host host(watcher.Service(), watcher.Item());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return host.FindMenu(); })) << host.error;
  Entry menu;
  ASSERT_TRUE(host.Show(menu)) << host.error;
  const std::vector<std::string> labels = menu.Labels();
  for (const char *expected : {"Workspaces", "Docks", "Add Dock", "Add Workspace", "Display", "Quit Varnel"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected << ": " << Joined(labels);

  const Entry *workspaces = menu.Find("Workspaces");
  ASSERT_NE(workspaces, nullptr);
  EXPECT_EQ(Joined(workspaces->Labels()), "Fixture");
  const Entry *docks = menu.Find("Docks");
  ASSERT_NE(docks, nullptr);
  ASSERT_EQ(Joined(docks->Labels()), "Dock");
  EXPECT_EQ(Joined(docks->children.front().Labels()), "Hide | Settings") << "a shown dock's controls";
  const Entry *displays = menu.Find("Display");
  ASSERT_NE(displays, nullptr);
  ASSERT_EQ(displays->Labels().size(), 1u) << Joined(displays->Labels());
  EXPECT_NE(displays->Labels().front().find("(640x480)"), std::string::npos) << displays->Labels().front();

  // Add Dock, clicked in the host: the menu lists two docks.
  const QImage before = xscreenshot::Capture(desktop.Display());
  const Entry *add = menu.Find("Add Dock");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->enabled);
  ASSERT_TRUE(host.Click(add->id)) << host.error;
  Entry after;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    const Entry *list = host.Show(after) ? after.Find("Docks") : nullptr;
    return list && list->Labels().size() == 2;
  })) << "no dock added\n" << program.Output();
  const Entry *added = after.Find("Docks");
  const Entry &row = added->children.back();
  const Entry *settings = row.Find("Settings");
  ASSERT_NE(settings, nullptr) << Joined(row.Labels());

  // Its Settings shows the new dock's settings popover (the dock, added,
  // may show it already: one settings popover shows at a time).
  ASSERT_TRUE(host.Click(settings->id)) << host.error;
  const bool popover = testsupport::ServeEventsUntil(
      [&] {
        const std::vector<MappedWindow> shown = MappedWindows(desktop.Display(), 100);
        // A popover's size, not the dock's or its layer over the whole display.
        return std::count_if(shown.begin(), shown.end(), [](const MappedWindow &w) {
                 return w.width >= 300 && w.height >= 200 && w.width < 600;
               }) == 1;
      },
      10000);
  const std::string shot =
      testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "status-notifier-added-dock-settings.png");
  testsupport::SaveShot(before, home, "status-notifier-before.png");
  std::string sizes;
  for (const MappedWindow &w : MappedWindows(desktop.Display(), 100))
    sizes += std::to_string(w.width) + "x" + std::to_string(w.height) + " ";
  EXPECT_TRUE(popover) << "no settings popover (windows " << sizes << "); screenshot " << shot << "\n"
                       << program.Output();

  // Edit Workspace... opens the shown workspace's settings window.
  const Entry *edit = after.Find("Edit Workspace...");
  ASSERT_NE(edit, nullptr) << Joined(after.Labels());
  EXPECT_TRUE(edit->enabled);
  ASSERT_TRUE(host.Click(edit->id)) << host.error;
  testsupport::XClients clients(desktop.Display());
  xcb_window_t window = XCB_NONE;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return (window = clients.Titled("Workspace")) != XCB_NONE; }))
      << "no workspace settings window\n" << program.Output();
  testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "status-notifier-workspace-settings.png");

  // A stranger's click on "Quit Varnel" is refused and the dock runs on.
  const Entry *quit = after.Find("Quit Varnel");
  ASSERT_NE(quit, nullptr) << Joined(after.Labels());
  {
    QDBusConnection stranger = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "tray-stranger");
    ASSERT_TRUE(stranger.isConnected());
    QDBusMessage click = QDBusMessage::createMethodCall(QString::fromStdString(watcher.Item()), QStringLiteral("/MenuBar"),
                                                        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    click << quit->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    const QDBusMessage answer = stranger.call(click, QDBus::Block, 10000);
    EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied") << program.Output();
  }
  QDBusConnection::disconnectFromBus("tray-stranger");
  Entry still;
  EXPECT_TRUE(host.Show(still)) << "the dock no longer answers its host: " << host.error << "\n" << program.Output();

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace status_notifier_e2e
