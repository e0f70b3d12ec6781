// The dock program at rest after each feature a user tries once, beside the
// dock at rest after its start: a dock at rest wakes for nothing, whatever
// was done with it before.
//
// The bundle's dock runs on a private X server of 1280 x 800 with a window
// manager, a private session bus with a stand-in tray, and a home of its own:
// a bottom dock of two files, a folder, a desktop, a stack, a note, a web
// location (its page served on the loopback address), four smart folders
// (one that finds nothing on the whole computer, one that finds a file, one
// closed while it searches, one whose folder is gone) and the Trash, and an
// auto-hiding dock at the top edge. Each feature is used once with real X
// input and closed again; once the screen has settled, the dock's wake-ups
// (the context switches of all its threads) and its CPU are read over a rest
// (10 s unless --seconds), and so are the desktop program's once the desktop
// popover has started it. The rest begins once the screen has stood still
// for a second, and then what fades by itself had its time (6 s unless
// --settle): a notice shown after a search goes after a few seconds.
//
//   RestWakeupsBench [--seconds <n>] [--settle <n>] [--shots <folder>]
//
// --shots keeps a screenshot of each feature in use, to look at. With
// BENCH_BUNDLE=<path of a Varnel.app> it measures another build. It reports;
// it does not judge.
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DockDataFixture.h"
#include "DockWindowProbe.h"
#include "LoopbackHttpServer.h"
#include "ProcessStats.h"
#include "ProgramProbe.h"
#include "StatusNotifierHost.h"
#include "XDragAndDrop.h"
#include "XScreenshot.h"

namespace fs = std::filesystem;
using programprobe::Clock;

namespace {

constexpr int kWidth = 1280, kHeight = 800;
// X key codes of the server's default map.
constexpr uint8_t kEscape = 9, kReturn = 36, kDown = 116;

// The bottom dock's items, in order.
enum Item { kFile, kOtherFile, kFolder, kDesktop, kStack, kNote, kWeb, kNothing, kFound, kEarly, kGone, kTrash, kItems };

struct Rest {
  double wakeups = 0;  // context switches a second, all threads
  double cpu = 0;      // CPU milliseconds a second
};

Rest Measure(pid_t pid, double seconds) {
  const auto before = ThreadContextSwitches(pid);
  const double cpu = CPUSeconds(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return {double(ContextSwitchesBetween(before, ThreadContextSwitches(pid))) / seconds,
          (CPUSeconds(pid) - cpu) * 1000 / seconds};
}

// The dock program's child of that name (the desktop program), 0 when none.
pid_t ChildNamed(pid_t parent, const std::string &name) {
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    const long long ppid = std::atoll(text.c_str() + close + 4);
    if (ppid == parent && comm == name) return pid_t(std::atoi(pid.c_str()));
  }
  return 0;
}

// A mapped top-level window (or the frame the window manager put it in).
struct Shown {
  int x = 0, y = 0, width = 0, height = 0;
};

// Whether the window is a dock-type window that takes no input: the dock's
// overlay of animated layers, never a popover.
bool IsInputlessDock(xcb_connection_t *c, xcb_window_t w) {
  auto atom = [c](const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  xcb_get_property_reply_t *type =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 8), nullptr);
  bool dock = false;
  if (type && type->format == 32) {
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(type));
    const int count = xcb_get_property_value_length(type) / 4;
    dock = std::find(atoms, atoms + count, atom("_NET_WM_WINDOW_TYPE_DOCK")) != atoms + count;
  }
  free(type);
  if (!dock) return false;
  xcb_shape_get_rectangles_reply_t *input =
      xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
  const bool none = input && xcb_shape_get_rectangles_rectangles_length(input) == 0;
  free(input);
  return none;
}

// The viewable top-level windows narrower than the screen and at least 60
// pixels each way, bottom first: popovers, menus, editors, previews.
std::vector<Shown> Popups(const std::string &display) {
  std::vector<Shown> found;
  xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
    const xcb_window_t w = xcb_query_tree_children(tree)[i];
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width >= 60 && g->height >= 60 && g->width < kWidth &&
        !IsInputlessDock(c, w))
      found.push_back({g->x, g->y, g->width, g->height});
    free(a);
    free(g);
  }
  free(tree);
  xcb_disconnect(c);
  return found;
}

// A smart folder's archive keys.
std::string SmartFolder(const std::string &name, const std::string &query, int location,
                        const std::string &folder = std::string()) {
  return "<key>name</key><string>" + dockfixture::Escape(name) + "</string><key>query</key><string>" +
         dockfixture::Escape(query) + "</string><key>location</key><integer>" + std::to_string(location) +
         "</integer><key>style</key><integer>1</integer><key>iconSize</key><integer>48</integer>"
         "<key>showMatches</key><integer>25</integer>" +
         (folder.empty() ? "" : "<key>searchDirectory</key><string>" + dockfixture::Escape(folder) + "</string>");
}

class Bench {
 public:
  Bench(double seconds, double settle, std::string shots)
      : seconds_(seconds), settle_(settle), shots_(std::move(shots)) {}

  int Run() {
    programprobe::Desk desk;
    if (!desk.Problem().empty()) {
      std::printf("RestWakeupsBench: %s, nothing measured\n", desk.Problem().c_str());
      return 0;
    }
    display_ = desk.Display();
    status_notifier_e2e::StandInWatcher watcher(desk.Bus());
    watcher.Start();
    testsupport::LoopbackHttpServer web;
    web.route("/", {200, "text/html",
                    "<html><head><title>Harbour Bakery</title></head><body><h1>Fresh bread</h1>"
                    "<p>Open every day from seven.</p></body></html>"});
    Prepare(desk.Home(), web.url("/"));
    program_ = std::make_unique<programprobe::Program>(desk, programprobe::DockExecutable(), desk.Environment());
    if (!testsupport::WaitUntil([&] { return program_->Log().find("Loaded workspaces.") != std::string::npos; },
                                30000) ||
        !FindDock()) {
      std::printf("RestWakeupsBench: the dock did not come up\n%s\n", program_->Log().c_str());
      return 1;
    }
    std::printf("%-34s %14s %12s %18s\n", "at rest after", "wake-ups/s", "CPU ms/s", "desktop wake-ups/s");
    Row("start", true);
    Feature("folder popover", [&] { return ClickAndClose(kFolder); });
    Feature("stack popover", [&] { return ClickAndClose(kStack); });
    Feature("smart folder, nothing found", [&] { return SearchUntilNotice(kNothing); });
    Feature("smart folder, found", [&] { return ClickAndClose(kFound); });
    Feature("smart folder, closed early", [&] { return ClickAndClose(kEarly, 500); });
    Feature("smart folder, folder gone", [&] { return SearchUntilNotice(kGone); });
    Feature("web location preview", [&] { return WebPreview(); });
    Feature("note editor", [&] { return NoteEditor(); });
    Feature("desktop popover", [&] { return ClickAndClose(kDesktop, 1500); });
    Feature("settings popover", [&] { return Settings(false); });
    Feature("palette item dragged in", [&] { return Settings(true); });
    Feature("file dragged onto the dock", [&] { return DropFile(desk.Home() + "/Documents/Todo.txt"); });
    Feature("tray menu, dock settings", [&] { return TrayMenu(watcher); });
    Feature("auto-hide reveal", [&] { return Reveal(); });
    Feature("workspace switch", [&] { return SwitchWorkspace(); });
    return 0;
  }

 private:
  // The home: the docks, the files they show, a program that opens texts.
  void Prepare(const std::string &home, const std::string &url) {
    dockfixture::Dock bottom;
    bottom.files = dockfixture::WriteBenchFiles(home + "/Documents", std::string());
    bottom.files.resize(2);
    const std::string note = home + "/Documents/Shopping.txt", web = home + "/Documents/Bakery.webloc";
    dockfixture::WriteText(note, "Bread, apples.\n");
    dockfixture::WriteText(home + "/Desktop/hello.txt", "hello\n");
    dockfixture::WriteWebLocation(web, url);
    bottom.items = {
        {"TFolderItem", home + "/Documents"},
        {"TFolderItem", home + "/Desktop",
         "<key>mode</key><integer>2</integer><key>uuid</key><string>0C1D2E3F-AAAA-4BBB-8CCC-123456789ABC</string>"},
        {"TStackItem", "",
         "<key>name</key><string>Notes</string><key>style</key><integer>2</integer><key>version</key>"
         "<integer>0</integer><key>items</key><array><string>" + bottom.files[0] + "</string><string>" +
             bottom.files[1] + "</string></array>"},
        {"TNoteItem", note},
        {"TWebLocationItem", web},
        {"TSmartFolderItem", "/", SmartFolder("Nothing", "zzqqnothing", 0)},
        {"TSmartFolderItem", "/", SmartFolder("Found", "Shopping", 1)},
        {"TSmartFolderItem", "/", SmartFolder("Early", "zzqqearly", 0)},
        {"TSmartFolderItem", "/", SmartFolder("Gone", "x", 100, home + "/Gone")},
        {"TTrashItem", ""}};
    bottom.magnification = 0;
    // Folders open as popovers; no animation to wait for.
    bottom.morePreferences = "<key>openingFilesAction</key><integer>1</integer>"
                             "<key>showDockInfoButton</key><false/>";
    dockfixture::Dock top;
    top.orientation = 2;
    top.autoHiding = true;
    top.files = {bottom.files[0]};
    top.moreDockKeys = "<key>title</key><string>Top</string>";
    dockfixture::WritePreferences(home + "/.config", bottom);
    dockfixture::WriteDataFolder(home + "/.local/share/Varnel", std::vector<dockfixture::Dock>{bottom, top});
    dockfixture::WriteText(home + "/.local/share/applications/bench-opener.desktop",
                           "[Desktop Entry]\nType=Application\nName=Opener\nExec=/bin/true %f\n"
                           "MimeType=text/plain;\nNoDisplay=true\n");
    dockfixture::WriteText(home + "/.config/mimeapps.list", "[Default Applications]\ntext/plain=bench-opener.desktop\n");
  }

  // The bottom dock's extent along its middle row.
  bool FindDock() {
    if (!testsupport::WaitUntil([&] { return DockWindowTakesInputAt(display_, kWidth / 2, kHeight - 10); }, 15000))
      return false;
    y_ = kHeight - 30;
    left_ = right_ = kWidth / 2;
    while (left_ > 0 && DockWindowTakesInputAt(display_, left_ - 1, y_)) --left_;
    while (right_ < kWidth - 1 && DockWindowTakesInputAt(display_, right_ + 1, y_)) ++right_;
    return right_ > left_;
  }
  // The middle of an item of the bottom dock: 48 points, 6 apart, centred.
  int ItemX(int item) const { return (left_ + right_) / 2 + int((item - (kItems - 1) / 2.0) * 54); }

  std::vector<Shown> Popups() { return ::Popups(display_); }
  bool WaitForPopup(int milliseconds = 15000) {
    return testsupport::WaitUntil([&] { return !Popups().empty(); }, milliseconds);
  }
  bool WaitForNoPopup() { return testsupport::WaitUntil([&] { return Popups().empty(); }, 15000); }
  // A screenshot of the feature in use (or, with a suffix, after it).
  void Shot(const std::string &suffix = std::string()) {
    if (shots_.empty()) return;
    fs::create_directories(shots_);
    xscreenshot::Capture(display_).save(QString::fromStdString(shots_ + "/" + feature_ + suffix + ".png"), "PNG");
  }
  // Escape, then a press on the empty desktop: what closes what is open.
  bool CloseAll() {
    Press(display_, XCB_KEY_PRESS, kEscape);
    if (testsupport::WaitUntil([&] { return Popups().empty(); }, 1500)) return true;
    Pointer(display_, 300, 300, true);
    return WaitForNoPopup();
  }
  bool Click(int item, bool right = false) {
    if (!PointerOntoDock(display_, ItemX(item), y_)) return false;
    Press(display_, XCB_BUTTON_PRESS, right ? 3 : 1);
    return true;
  }

  bool ClickAndClose(int item, int openMs = 1000) {
    if (!Click(item) || !WaitForPopup()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(openMs));
    Shot();
    return CloseAll();
  }
  // A search whose popover closes by itself and leaves a notice.
  bool SearchUntilNotice(int item) {
    if (!Click(item) || !WaitForPopup()) return false;
    Pointer(display_, 640, 300, false);
    const bool ended = testsupport::WaitUntil([&] { return Popups().empty(); }, 120000);
    Shot();
    return ended;
  }
  // "Show Preview" from the web location's menu: its fourth entry.
  bool WebPreview() {
    if (!Click(kWeb, true) || !WaitForPopup()) return false;
    for (int i = 0; i < 4; ++i) Press(display_, XCB_KEY_PRESS, kDown);
    Press(display_, XCB_KEY_PRESS, kReturn);
    testsupport::WaitUntil([&] { return Popups().size() == 1 && Popups().front().height > 300; }, 10000);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot();
    return CloseAll();
  }
  bool NoteEditor() {
    if (!Click(kNote) || !WaitForPopup()) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot();
    // Closed as its close button closes it, through the window manager.
    xcb_connection_t *c = xcb_connect(display_.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto atom = [c](const char *name) {
      xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
      const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
      free(r);
      return a;
    };
    xcb_get_property_reply_t *active =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    const xcb_window_t window =
        active && xcb_get_property_value_length(active) == 4 ? *static_cast<xcb_window_t *>(xcb_get_property_value(active))
                                                             : XCB_NONE;
    free(active);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[1] = 2;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return WaitForNoPopup() || CloseAll();
  }
  // The settings open at a right click on the dock's body beside its items;
  // with `drag`, the palette's separator is dragged onto the dock's end.
  bool Settings(bool drag) {
    if (!PointerOntoDock(display_, left_ + 3, y_)) return false;
    Press(display_, XCB_BUTTON_PRESS, 3);
    if (!testsupport::WaitUntil([&] { return !Popups().empty() && Popups().back().width >= 300; }, 15000)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Shot();
    if (drag) {
      // The palette: views of 40 points, 44 apart, 14 from the content's
      // left, their middle 276 below its top; the content 6 inside the window.
      const Shown popover = Popups().back();
      const QPoint from(popover.x + 6 + 14 + 44 * 3 + 20, popover.y + 6 + 276);
      DragWithPointer(display_, from, QPoint(right_ - 3, y_), nullptr);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      Shot(" dropped");
    }
    const bool closed = CloseAll();
    return closed && FindDock();
  }
  bool DropFile(const std::string &file) {
    testsupport::XDndSource source(display_);
    const bool dropped = source.Drop(left_ + 3, y_, {{"text/uri-list", "file://" + file + "\r\n"}});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot();
    return dropped && FindDock();
  }
  bool TrayMenu(status_notifier_e2e::StandInWatcher &watcher) {
    status_notifier_e2e::Host host(watcher.Service(), watcher.Item());
    status_notifier_e2e::Entry menu;
    if (!host.FindMenu() || !host.Show(menu)) return false;
    const status_notifier_e2e::Entry *docks = menu.Find("Docks");
    const status_notifier_e2e::Entry *settings =
        docks && !docks->children.empty() ? docks->children.front().Find("Settings") : nullptr;
    if (!settings || !host.Click(settings->id) || !WaitForPopup()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Shot();
    return CloseAll();
  }
  bool Reveal() {
    Pointer(display_, kWidth / 2, 0, false);
    const bool shown =
        testsupport::WaitUntil([&] { return DockWindowTakesInputAt(display_, kWidth / 2, 20); }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Shot();
    Pointer(display_, kWidth / 2, kHeight / 2, false);
    return shown && testsupport::WaitUntil([&] { return !DockWindowTakesInputAt(display_, kWidth / 2, 20); }, 10000);
  }
  // To the second workspace of the window manager and back.
  bool SwitchWorkspace() {
    xcb_connection_t *c = xcb_connect(display_.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 20, "_NET_CURRENT_DESKTOP"), nullptr);
    const xcb_atom_t current = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    for (uint32_t desktop : {1u, 0u}) {
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = root;
      message.type = current;
      message.data.data32[0] = desktop;
      xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char *>(&message));
      free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    xcb_disconnect(c);
    return true;
  }

  // Uses the feature, lets the screen settle, and reports the rest after it.
  void Feature(const char *name, const std::function<bool()> &use) {
    feature_ = name;
    const bool done = use();
    Row(name, done);
  }
  // The rest begins once the screen has stood still for a second and what
  // fades by itself (a notice, a hidden dock's last frames) had its time.
  void Row(const std::string &name, bool done) {
    Pointer(display_, kWidth / 2, kHeight / 2, false);
    WaitUntilStill(display_, 15000, 1000);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle_));
    Shot(" at rest");
    const pid_t desktop = ChildNamed(program_->Pid(), "Vururere");
    const auto before = desktop ? ThreadContextSwitches(desktop) : std::map<std::string, long long>();
    const Rest rest = Measure(program_->Pid(), seconds_);
    char desktopRate[32] = "-";
    if (desktop)
      std::snprintf(desktopRate, sizeof desktopRate, "%.1f",
                    double(ContextSwitchesBetween(before, ThreadContextSwitches(desktop))) / seconds_);
    std::printf("%-34s %14.1f %12.2f %18s%s\n", name.c_str(), rest.wakeups, rest.cpu, desktopRate,
                done ? "" : "   (not done as planned)");
    std::fflush(stdout);
  }

  double seconds_, settle_;
  std::string shots_;
  std::string feature_ = "start";
  std::string display_;
  std::unique_ptr<programprobe::Program> program_;
  int left_ = 0, right_ = 0, y_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  double seconds = 10, settle = 6;
  std::string shots;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--settle") == 0) settle = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--shots") == 0) shots = argv[i + 1];
  }
  return Bench(seconds, settle, shots).Run();
}
