// The dock program's status item with a StatusNotifierItem watcher: on a
// private X server and a private session bus where a stand-in watcher (with
// a host) runs, the running dock registers its item; the item's menu, read
// as a tray host reads it (com.canonical.dbusmenu GetLayout), lists the
// workspaces, the shown workspace's docks as submenus of their controls and
// the displays; an Event "clicked" on "Add Dock" adds a dock, which the menu
// then lists, and its "Settings" opens the new dock's settings popover;
// "Edit Workspace..." opens the workspace's settings window.
#include "GDBusStandIn.h"

#include <gtest/gtest.h>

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
#include "TestFolder.h"
#include "TestShots.h"
#include "XClients.h"
#include "XDesktop.h"
#include "XProbe.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;

namespace status_notifier_e2e {

// Plays the tray's part against the real program: a fake watcher records the item that registers,
// and a host then reads and clicks that item's menu over the same bus connection. The test seeds a
// scratch home with one dock, starts the program, and passes the recorded bus name to Host.
// FindMenu must succeed before the other Host calls, because they address the menu path it stores.
// Each menu read yields a tree of Entry values whose ids feed the next click. Clicks only report
// that the call was answered, so their effects are polled for with a deadline.
const std::string kExecutable = std::string(VARNEL_BUNDLE_PATH) + "/Contents/MacOS/Varnel";

const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// A watcher with a host: it records the items that register, with the
// unique name of the connection each came from.
class StandInWatcher {
 public:
  explicit StandInWatcher(const std::string &address) : service_("org.kde.StatusNotifierWatcher", address) {
    service_.AddObject(
        "/StatusNotifierWatcher", kWatcherXml,
        [this](const std::string &sender, const std::string &method, GVariant *parameters, std::string &) -> GVariant * {
          // A null result refuses the method. Host registration is accepted like an item's but
          // leaves no record.
          if (method != "RegisterStatusNotifierItem" && method != "RegisterStatusNotifierHost") return nullptr;
          const gchar *name = nullptr;
          // "&s" borrows the string from the parameters, so it is not freed here; items_ keeps its
          // own copy.
          g_variant_get(parameters, "(&s)", &name);
          if (method == "RegisterStatusNotifierItem") {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back({name ? name : "", sender});
          }
          return g_variant_new("()");
        },
        [this](const std::string &property) -> GVariant * {
          if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(true);
          if (property == "ProtocolVersion") return g_variant_new_int32(0);
          // Any other property name gets null. The names listed below are those the items gave,
          // even when one is an object path.
          if (property != "RegisteredStatusNotifierItems") return nullptr;
          std::lock_guard<std::mutex> lock(mutex_);
          GVariantBuilder names;
          g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
          for (const auto &item : items_) g_variant_builder_add(&names, "s", item.first.c_str());
          return g_variant_builder_end(&names);
        });
  }
  bool Start() { return service_.Start(); }
  // The first item's bus name: the name it gave when it is one, else the
  // connection it came from; empty before any registered.
  std::string Item() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return {};
    const std::string &given = items_.front().first;
    // An item may register with a bus name or with just an object path. Given "org.example.Item"
    // that name is returned; given "/Item" the leading slash rules it out as a bus name and the
    // sender, such as ":1.7", is used.
    return !given.empty() && given[0] != '/' ? given : items_.front().second;
  }
  testsupport::GDBusStandIn &Service() { return service_; }

 private:
  testsupport::GDBusStandIn service_;
  // Guards items_, which the registration handler appends to while Item() and the property reader
  // look at it.
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> items_;  // name given, sender
};

// One entry of a menu's layout.
struct Entry {
  int id = 0;
  std::string label;
  bool visible = true, enabled = true;
  std::vector<Entry> children;

  // Looks at direct children only and returns the first match, hidden entries included. The
  // pointer leads into this entry's own vector, so it dangles once the tree is read again into the
  // same Entry.
  const Entry *Find(const std::string &text) const {
    for (const Entry &child : children)
      if (child.label == text) return &child;
    return nullptr;
  }
  // Hidden children are left out, so positions here can differ from those in children. An entry
  // without a label, such as a separator, shows as "-".
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const Entry &child : children)
      if (child.visible) labels.push_back(child.label.empty() ? "-" : child.label);
    return labels;
  }
};

// A layout node: (id, properties, children as variants of nodes).
Entry Read(GVariant *node) {
  Entry entry;
  GVariant *properties = nullptr, *children = nullptr;
  // The "@" formats hand back new references to the two containers, which is why both are released
  // at the end.
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const gchar *label = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &label)) {
    // Mnemonics are marked with "_", a literal one doubled.
    for (const char *c = label; *c; ++c) {
      // "_Add__Dock" becomes "Add_Dock": the first underscore is dropped as a mnemonic mark, while
      // the pair yields one underscore and the extra step skips its second half.
      if (*c == '_' && c[1] == '_') entry.label += *++c;
      else if (*c != '_') entry.label += *c;
    }
  }
  // The lookup writes a gboolean, which is an int, so the bool fields cannot be passed directly. A
  // property that is absent leaves the field at its default of true.
  gboolean flag = true;
  if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  for (GVariant *child; (child = g_variant_iter_next_value(&iter));) {
    // Children arrive boxed as variants, so each must be unwrapped before it matches the node
    // format. Both the box and its content are references to release.
    GVariant *inner = g_variant_get_variant(child);
    entry.children.push_back(Read(inner));
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

// What a tray host does to show the menu: the menu's object from the item,
// AboutToShow on each submenu, then the whole layout.
class Host {
 public:
  // Keeps a reference to the bus, which must outlive the host. The item's name is fixed here, so a
  // program started again needs a new Host.
  Host(testsupport::GDBusStandIn &bus, std::string item) : bus_(bus), item_(std::move(item)) {}

  // Asks the item for its Menu property. It returns false on a failed call, leaving the reason in
  // error, and also when the value is not an object path; callers can simply retry.
  bool FindMenu() {
    GVariant *reply = bus_.Call(item_, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), &error);
    if (!reply) return false;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) menu_ = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return !menu_.empty();
  }

  // True means only that the call was answered; the answer's content is dropped.
  bool AboutToShow(int id) {
    GVariant *reply = bus_.Call(item_, menu_.c_str(), "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", id),
                                &error);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  // Replaces root only on success, so a failed call leaves the previous tree in place.
  bool Layout(Entry &root) {
    const gchar *none[] = {nullptr};
    GVariant *reply = bus_.Call(item_, menu_.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii^as)", 0, -1, none), &error);
    if (!reply) return false;
    guint32 revision = 0;
    GVariant *node = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &node);
    root = Read(node);
    g_variant_unref(node);
    g_variant_unref(reply);
    return true;
  }

  // The layout as a host shows it: every submenu told first.
  bool Show(Entry &root) {
    if (!AboutToShow(0) || !Layout(root)) return false;
    // A std::function because the lambda has to call itself for nested submenus.
    std::function<void(const Entry &)> tell = [&](const Entry &entry) {
      for (const Entry &child : entry.children)
        if (!child.children.empty()) {
          // The result is ignored: a submenu that fails to answer does not stop the walk, though
          // error then holds its message.
          AboutToShow(child.id);
          tell(child);
        }
    };
    tell(root);
    // Read again only after the walk, since the walk iterates over root's children and this call
    // replaces them.
    return Layout(root);
  }

  // Sends the id, event name, an unused data value and a zero timestamp. The reply may come before
  // the action shows any effect, so callers poll for that.
  bool Click(int id) {
    GVariant *reply = bus_.Call(item_, menu_.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  std::string error;

 private:
  testsupport::GDBusStandIn &bus_;
  std::string item_, menu_;
};

// Tests the condition before the deadline, so it runs at least once even with a zero timeout. A
// slow condition can overrun the limit, as time is checked only between calls.
bool Within(const std::function<bool()> &done, int milliseconds = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Joined(const std::vector<std::string> &labels) {
  std::string all;
  for (const std::string &label : labels) all += (all.empty() ? "" : " | ") + label;
  return all;
}

TEST(StatusNotifierEndToEnd, TheDockRegistersItsItemWhoseMenuListsAndAddsDocks) {
  if (access(kExecutable.c_str(), X_OK) != 0) GTEST_SKIP() << "the bundle is not built";
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is missing";
  XDesktop desktop(false);
  if (!desktop.Missing().empty()) GTEST_SKIP() << "no " << desktop.Missing();
  ASSERT_TRUE(desktop.Ready());
  testsupport::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  StandInWatcher watcher(bus.Address());
  // The watcher is up before the program starts, so the program finds it on the bus from the
  // beginning.
  ASSERT_TRUE(watcher.Start());

  const std::string home = testsupport::MakeScratchFolder("status-notifier-e2e");
  const std::string config = home + "/.config", data = home + "/.local/share";
  fs::create_directories(home + "/Documents");
  const std::string file = home + "/Documents/Plan.txt";
  testsupport::WriteFile(file, "plan");
  dockfixture::Dock dock;
  // One file item gives the dock known content; the preferences below turn its animations off.
  dock.items = {{"TFileItem", file}};
  dock.magnification = 0;
  dock.morePreferences = "<key>disableDockAnimations</key><true/>";
  ASSERT_TRUE(dockfixture::WritePreferences(config, dock));
  ASSERT_TRUE(dockfixture::WriteDataFolder(data + "/Varnel", dock));

  testsupport::Child program({kExecutable}, dockfixture::ProgramEnvironment(home, desktop.Display(), bus.Address()));
  ASSERT_TRUE(program.WaitForOutput("Loaded workspaces.", 20000)) << program.Output();
  ASSERT_TRUE(Within([&] { return !watcher.Item().empty(); })) << "no item registered\n" << program.Output();
  EXPECT_EQ(program.Output().find("no system tray"), std::string::npos) << program.Output();

  Host host(watcher.Service(), watcher.Item());
  ASSERT_TRUE(Within([&] { return host.FindMenu(); })) << host.error;
  Entry menu;
  ASSERT_TRUE(host.Show(menu)) << host.error;
  const std::vector<std::string> labels = menu.Labels();
  for (const char *expected : {"Workspaces", "Docks", "Add Dock", "Add Workspace", "Display", "Quit Varnel"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected << ": " << Joined(labels);

  const Entry *workspaces = menu.Find("Workspaces");
  ASSERT_NE(workspaces, nullptr);
  // Comparing the joined text checks number and order too: a second workspace would add " | " and
  // its name.
  EXPECT_EQ(Joined(workspaces->Labels()), "Fixture");
  const Entry *docks = menu.Find("Docks");
  ASSERT_NE(docks, nullptr);
  ASSERT_EQ(Joined(docks->Labels()), "Dock");
  EXPECT_EQ(Joined(docks->children.front().Labels()), "Hide | Settings") << "a shown dock's controls";
  const Entry *displays = menu.Find("Display");
  ASSERT_NE(displays, nullptr);
  ASSERT_EQ(displays->Labels().size(), 1u) << Joined(displays->Labels());
  // The display's label is expected to carry the size of the private X screen.
  EXPECT_NE(displays->Labels().front().find("(640x480)"), std::string::npos) << displays->Labels().front();

  // Add Dock, clicked in the host: the menu lists two docks.
  const QImage before = xscreenshot::Capture(desktop.Display());
  const Entry *add = menu.Find("Add Dock");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->enabled);
  ASSERT_TRUE(host.Click(add->id)) << host.error;
  // A second tree, so that pointers into menu stay valid while the polling below refreshes this
  // one.
  Entry after;
  ASSERT_TRUE(Within([&] {
    const Entry *list = host.Show(after) ? after.Find("Docks") : nullptr;
    return list && list->Labels().size() == 2;
  })) << "no dock added\n" << program.Output();
  const Entry *added = after.Find("Docks");
  // The new dock is taken to be the last row of the submenu. This reference and the pointers below
  // lead into after, which must not be read again while they are used.
  const Entry &row = added->children.back();
  const Entry *settings = row.Find("Settings");
  ASSERT_NE(settings, nullptr) << Joined(row.Labels());

  // Its Settings opens the new dock's settings popover.
  const size_t windows = MappedWindows(desktop.Display(), 100).size();
  // The window count was taken just before this click, so a higher count afterwards marks a newly
  // mapped window.
  ASSERT_TRUE(host.Click(settings->id)) << host.error;
  const bool popover = ServeUntil([&] { return MappedWindows(desktop.Display(), 100).size() > windows; }, 10000);
  // Captured before the popover is judged, so that a failure can name the picture.
  const std::string shot =
      testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "status-notifier-added-dock-settings.png");
  testsupport::SaveShot(before, home, "status-notifier-before.png");
  EXPECT_TRUE(popover) << "no settings popover; screenshot " << shot << "\n" << program.Output();

  // Edit Workspace... opens the shown workspace's settings window.
  const Entry *edit = after.Find("Edit Workspace...");
  ASSERT_NE(edit, nullptr) << Joined(after.Labels());
  EXPECT_TRUE(edit->enabled);
  ASSERT_TRUE(host.Click(edit->id)) << host.error;
  testsupport::XClients clients(desktop.Display());
  xcb_window_t window = XCB_NONE;
  // The predicate also stores the window it found; XCB_NONE means no window has that title yet.
  EXPECT_TRUE(Within([&] { return (window = clients.Titled("Workspace")) != XCB_NONE; }))
      << "no workspace settings window\n" << program.Output();
  testsupport::SaveShot(xscreenshot::Capture(desktop.Display()), home, "status-notifier-workspace-settings.png");

  // SIGTERM must lead to an orderly exit with status 0, not to death by the signal.
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

}  // namespace status_notifier_e2e
