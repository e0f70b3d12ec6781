// The built program under a private X server and a private session bus, as
// the dock starts it: the environment names the folder, the document, the
// dock item's rectangle and the parent. Its positioning window stands over
// the rectangle and takes no input; it obeys requests from its parent only,
// and it ends when the parent does.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <LaunchServices/IconServices.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DesktopDocumentEntries.h"
#include "GeneratedDesktopDocument.h"
#include "TestFolder.h"
#include "TestShots.h"
#include "XScreenshot.h"
#include "XServer.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kService[] = "com.quorvane.desktops";
const char kObjectPath[] = "/";
const char kVururereProgram[] = VURURERE_BUNDLE_DIR "/Contents/MacOS/Vururere";

// A session bus of the test's own, stopped with the object.
class SessionBus {
 public:
  SessionBus() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The services it starts inherit its output: were that the test's,
      // one that outlives the bus (a file system helper, say) would hold the
      // test runner's pipe open, and the runner would wait on it for good.
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = "--print-address=" + std::to_string(ready[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(ready[0]);
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Waits, without a fixed sleep, until done() or the deadline; answers done().
template <class Condition>
bool WaitForIt(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct WindowInfo {
  xcb_window_t window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int inputRectangles = -1;
};

class VururereEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.Display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (bus_.Address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    folder_ = testsupport::MakeScratchFolder("shown");
    output_ = testsupport::MakeScratchFolder("output") + "/stdout.txt";
    x_ = xcb_connect(server_.Display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x_));
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), "vururere-test"));
    ASSERT_TRUE(connection_->isConnected());
  }
  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    if (parent_ > 0) {
      kill(parent_, SIGKILL);
      waitpid(parent_, nullptr, 0);
    }
    connection_.reset();
    QDBusConnection::disconnectFromBus("vururere-test");
    if (x_) xcb_disconnect(x_);
  }

  // A stand-in for the dock: a process that waits until it is killed.
  pid_t StartParent() {
    parent_ = fork();
    if (parent_ == 0) {
      for (;;) pause();
    }
    return parent_;
  }

  // The document is the folder's "default.qvdesktop" unless one is given.
  void StartProgram(pid_t parent, const std::string &where, const std::string &document = "") {
    const std::vector<std::string> environment = {
        "DISPLAY=" + server_.Display(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(),
        "HOME=" + std::string(std::getenv("HOME")),
        "XDG_CONFIG_HOME=" + std::string(std::getenv("XDG_CONFIG_HOME")),
        "XDG_DATA_HOME=" + std::string(std::getenv("XDG_DATA_HOME")),
        "XDG_RUNTIME_DIR=" + std::string(std::getenv("XDG_RUNTIME_DIR")),
        "QT_QPA_PLATFORM=xcb",
        "path=" + folder_,
        "document=" + (document.empty() ? folder_ + "/default.qvdesktop" : document),
        "where=" + where,
        "edge=3",
        "parent=" + std::to_string(parent),
        "debug=1",
        "UNREAD_SECRET=not-for-the-log",
    };
    // Under a file size limit the program's output goes through a pipe: the
    // limit holds for its output file as well.
    int relay[2] = {-1, -1};
    if (fileSizeLimit_ > 0) {
      ASSERT_EQ(pipe2(relay, O_CLOEXEC), 0);
    }
    program_ = fork();
    if (program_ == 0) {
      const int out = relay[1] >= 0 ? relay[1] : open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      if (fileSizeLimit_ > 0) {
        // A write past the limit fails (EFBIG) instead of ending the program.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSizeLimit_;
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char *> env;
      for (const std::string &e : environment) env.push_back(const_cast<char *>(e.c_str()));
      env.push_back(nullptr);
      execle(kVururereProgram, kVururereProgram, static_cast<char *>(nullptr), env.data());
      _exit(127);
    }
    if (relay[0] >= 0) {
      close(relay[1]);
      // Copies until the last writer is gone; it needs nothing of the test.
      std::thread([from = relay[0], to = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)] {
        char buffer[4096];
        for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
          if (n > 0 && write(to, buffer, size_t(n)) != n) break;
        close(from);
        close(to);
      }).detach();
    }
    ASSERT_TRUE(WaitForIt([&] { return connection_->interface()->isServiceRegistered(kService).value(); }))
        << Output();
  }

  std::string Output() const { return testsupport::ReadFile(output_); }

  // The mapped top-level window of the program at this X11 geometry.
  WindowInfo FindWindow(int x, int y, int width, int height) {
    WindowInfo found;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x_, xcb_query_tree(x_, root), nullptr);
    if (!tree) return found;
    xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t *attributes =
          xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, children[i]), nullptr);
      const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attributes);
      if (!viewable) continue;
      xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, children[i]), nullptr);
      if (geometry && geometry->x == x && geometry->y == y && geometry->width == width &&
          geometry->height == height) {
        found = {children[i], geometry->x, geometry->y, geometry->width, geometry->height};
        xcb_shape_get_rectangles_reply_t *input = xcb_shape_get_rectangles_reply(
            x_, xcb_shape_get_rectangles(x_, children[i], XCB_SHAPE_SK_INPUT), nullptr);
        if (input) found.inputRectangles = input->rectangles_len;
        free(input);
      }
      free(geometry);
    }
    free(tree);
    return found;
  }

  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
  }
  // A property's bytes (strings) or 32-bit values.
  std::string Property(xcb_window_t window, const char *name) {
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, Atom(name), XCB_ATOM_ANY, 0, 256), nullptr);
    std::string value;
    if (r) value.assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)) * (r->format / 8));
    free(r);
    return value;
  }
  bool HasType(xcb_window_t window, const char *type) {
    const std::string types = Property(window, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t wanted = Atom(type);
    for (size_t at = 0; at + 4 <= types.size(); at += 4)
      if (*reinterpret_cast<const uint32_t *>(types.data() + at) == wanted) return true;
    return false;
  }
  // The mapped top-level windows.
  std::vector<xcb_window_t> MappedWindows() {
    std::vector<xcb_window_t> mapped;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x_, xcb_query_tree(x_, root), nullptr);
    if (!tree) return mapped;
    xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t *attributes =
          xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, children[i]), nullptr);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) mapped.push_back(children[i]);
      free(attributes);
    }
    free(tree);
    return mapped;
  }

  // The program's popover, once it is mapped; 0 before.
  xcb_window_t ShownPopover() {
    for (xcb_window_t window : MappedWindows())
      if (HasType(window, "_NET_WM_WINDOW_TYPE_POPUP_MENU")) return window;
    return 0;
  }

  QDBusMessage GetURL(const std::string &url) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kService, "GetURL");
    call << QString::fromStdString(url);
    return connection_->call(call, QDBus::Block, 5000);
  }

  XServer server_;
  SessionBus bus_;
  xcb_connection_t *x_ = nullptr;
  std::unique_ptr<QDBusConnection> connection_;
  std::string folder_;
  std::string output_;
  pid_t program_ = -1;
  pid_t parent_ = -1;
  rlim_t fileSizeLimit_ = 0;  // of the program's files; 0 none
};

// The X server is 640 by 480: a rectangle at y (from the bottom) of 0 with a
// height of 64 has its top at 416 in X11's coordinates.
TEST_F(VururereEndToEndTest, TheStartupRequestOpensAPositioningWindowThatTakesNoInput) {
  StartProgram(getpid(), "{{100, 0}, {48, 64}}");
  WindowInfo window;
  ASSERT_TRUE(WaitForIt([&] { return (window = FindWindow(100, 416, 48, 64)).window != 0; })) << Output();
  EXPECT_EQ(window.inputRectangles, 0);
  // Debug mode lists what the program read, and nothing else of its environment.
  ASSERT_TRUE(WaitForIt([&] { return Output().find("path=" + folder_) != std::string::npos; })) << Output();
  EXPECT_EQ(Output().find("not-for-the-log"), std::string::npos) << Output();
}

// The program's windows carry its own name, not the dock's, and its popover
// is a popup, not a part of a dock.
TEST_F(VururereEndToEndTest, ItsWindowsCarryItsOwnNameAndItsPopoverIsAPopup) {
  StartProgram(getpid(), "{{100, 0}, {48, 64}}");
  xcb_window_t popover = 0;
  ASSERT_TRUE(WaitForIt([&] { return (popover = ShownPopover()) != 0; })) << Output();
  const std::vector<xcb_window_t> windows = MappedWindows();
  EXPECT_GE(windows.size(), 2u) << "the positioning window and the popover";
  for (xcb_window_t window : windows) {
    SCOPED_TRACE(window);
    EXPECT_EQ(Property(window, "WM_CLASS"), std::string("Vururere\0Vururere\0", 18));
    EXPECT_EQ(Property(window, "_NET_WM_NAME"), "Vururere");
  }
  EXPECT_FALSE(HasType(popover, "_NET_WM_WINDOW_TYPE_DOCK"));
}

TEST_F(VururereEndToEndTest, RequestsAreObeyedFromTheParentOnlyAndTheNameStaysWithTheProgram) {
  StartProgram(getpid(), "{{100, 0}, {48, 64}}");
  ASSERT_TRUE(WaitForIt([&] { return FindWindow(100, 416, 48, 64).window != 0; })) << Output();

  // Another client of the bus asks for the program's name, replacing whoever
  // has it: it does not get it.
  {
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), "vururere-stranger");
    ASSERT_TRUE(stranger.isConnected());
    const auto reply = stranger.interface()->registerService(kService, QDBusConnectionInterface::ReplaceExistingService,
                                                             QDBusConnectionInterface::AllowReplacement);
    EXPECT_NE(reply.value(), QDBusConnectionInterface::ServiceRegistered);
    EXPECT_EQ(connection_->interface()->servicePid(kService).value(), uint(program_));
  }
  QDBusConnection::disconnectFromBus("vururere-stranger");

  // From the parent (this process): a new window over the new rectangle.
  const std::string url = "desktops://open?path=" + folder_ + "&document=" + folder_ +
                          "/default.qvdesktop&x=300&y=100&width=40&height=30&edge=1";
  const QDBusMessage obeyed = GetURL(url);
  EXPECT_NE(obeyed.type(), QDBusMessage::ErrorMessage) << obeyed.errorMessage().toStdString();
  ASSERT_TRUE(WaitForIt([&] { return FindWindow(300, 350, 40, 30).window != 0; })) << Output();
  EXPECT_EQ(FindWindow(100, 416, 48, 64).window, 0u);  // the first one is closed

  // From another process: refused with a D-Bus error and a warning line, as
  // it arrives (the main thread never sees it).
  const std::string other = "dbus-send --session --print-reply --dest=" + std::string(kService) + " " +
                            kObjectPath + " " + kService + ".GetURL 'string:desktops://open?path=" + folder_ +
                            "&document=" + folder_ + "/default.qvdesktop&x=10&y=10&width=5&height=5' 2>/dev/null";
  const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + bus_.Address() + "' " + other + " >/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  ASSERT_TRUE(WaitForIt([&] {
    return Output().find("Warning: turned away requests from") != std::string::npos &&
           Output().find("this program takes them only from process " + std::to_string(getpid())) !=
               std::string::npos;
  }))
      << Output();
  EXPECT_EQ(FindWindow(10, 465, 5, 5).window, 0u);
  EXPECT_NE(FindWindow(300, 350, 40, 30).window, 0u);
}

// However the program ends, the desktop it shows is saved first: here a new
// desktop (its document was missing), which holds the folder's file and one
// made while it showed, however soon the end follows. The document's icon,
// a picture of the desktop, is made as it closes, but not when a signal ends
// the program: the session gives it a moment only.
TEST_F(VururereEndToEndTest, TheProgramEndsWhenItsParentDoesOrOnSIGTERMAndSavesTheShownDesktop) {
  const std::string document = folder_ + "/default.qvdesktop";
  auto hasIcon = [&] { return getxattr(document.c_str(), kCustomIconAttributeName, nullptr, 0) > 0; };
  bool iconAtTheParentsEnd = false;
  testsupport::WriteFile(folder_ + "/kept file.txt", "text");
  struct Ending {
    const char *name;
    bool parentEnds;
    const char *line;
  } endings[] = {
      {"the parent ends", true, "parent is not available - terminating.\n"},
      {"SIGTERM", false, nullptr},
  };
  for (const Ending &ending : endings) {
    SCOPED_TRACE(ending.name);
    std::filesystem::remove(document);
    const std::string made = folder_ + "/made while shown (" + ending.name + ").txt";
    StartProgram(StartParent(), "{{100, 0}, {48, 64}}");
    // The desktop shows once its popover is mapped: it was loaded before.
    ASSERT_TRUE(WaitForIt([&] { return ShownPopover() != 0; }, std::chrono::seconds(60))) << Output();
    ASSERT_FALSE(std::filesystem::exists(document));
    testsupport::WriteFile(made, "new");
    if (ending.parentEnds) {
      kill(parent_, SIGKILL);
      waitpid(parent_, nullptr, 0);
      parent_ = -1;
    } else {
      kill(program_, SIGTERM);
    }
    int status = 0;
    ASSERT_TRUE(WaitForIt([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(60)))
        << Output();
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (ending.line) {
      EXPECT_NE(Output().find(ending.line), std::string::npos) << Output();
    }
    ASSERT_TRUE(std::filesystem::exists(document)) << Output();
    const std::string saved = testsupport::ReadFile(document);
    EXPECT_NE(saved.find("/kept file.txt</string>"), std::string::npos) << saved;
    EXPECT_NE(saved.find(made + "</string>"), std::string::npos) << saved;
    // (A file system without extended attributes keeps no icon either way.)
    if (ending.parentEnds) iconAtTheParentsEnd = hasIcon();
    if (!ending.parentEnds && iconAtTheParentsEnd) {
      EXPECT_FALSE(hasIcon()) << "an icon made as a signal ended it";
    }
    if (parent_ > 0) {
      kill(parent_, SIGKILL);
      waitpid(parent_, nullptr, 0);
      parent_ = -1;
    }
  }
}

// A valid document of many objects, of which the folder holds five (a
// document made by hand or by another program), where the dock keeps its
// documents: the program answers its parent's requests while it reads and
// shows it, each within a few seconds (it once held them for a minute), shows
// the folder's five objects, and ends at once on SIGTERM whether its desktop
// shows yet or not. It says once how many objects it sets aside, and the save
// that a change while it showed calls for keeps every one of them: made as
// the program ends, or soon after the change while it shows, so that the end
// has nothing left to write.
TEST_F(VururereEndToEndTest, ADocumentOfManyObjectsOpensWhileTheProgramAnswersAndEndsOnRequest) {
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Varnel/Vururere";
  std::filesystem::create_directories(data);
  const std::string document = data + "/5B0C2E7A-93D1-4F0B-8E6A-2C4D9B1F7E30.qvdesktop";
  struct Case {
    const char *name;
    int objects;
    bool shown;
    bool savedBeforeTheEnd;
  } cases[] = {{"150,000 ended while it reads", 150000, false, false},
               {"150,000 ended once shown", 150000, true, false},
               {"20,000 ended once saved while shown", 20000, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testsupport::WriteGeneratedDesktopDocument(folder_, document, c.objects, 5));
    const std::string made = folder_ + "/made while shown.txt";
    std::filesystem::remove(made);
    // This test is the parent: its requests are obeyed. One that does nothing
    // is answered once the main loop turns.
    StartProgram(getpid(), "{{100, 0}, {48, 64}}", document);
    auto answered = [&] {
      const QDBusMessage reply = GetURL("desktops://nothing");
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
      return reply.type() == QDBusMessage::ReplyMessage;
    };
    ASSERT_TRUE(answered()) << Output();
    if (c.shown) {
      const auto asked = Clock::now();
      while (!ShownPopover() && Clock::now() - asked < std::chrono::seconds(60)) ASSERT_TRUE(answered()) << Output();
      ASSERT_NE(ShownPopover(), 0u) << Output();
      ASSERT_TRUE(answered());
      // The popover draws its background and the objects over it.
      QImage screen;
      auto drawn = [&] {
        screen = xscreenshot::Capture(server_.Display());
        int lit = 0;
        for (int y = 0; y < screen.height(); y += 2)
          for (int x = 0; x < screen.width(); x += 2) lit += (screen.pixel(x, y) & 0xffffff) != 0;
        return lit > 10000;
      };
      const bool shows = WaitForIt(drawn, std::chrono::seconds(30));
      const std::string shot =
          testsupport::SaveShot(screen, testsupport::MakeScratchFolder("shots"), "many-objects-document-shown.png");
      EXPECT_TRUE(shows) << "nothing drawn; screenshot " << shot;
      // A change that the end's save writes, or one saved while it shows.
      testsupport::WriteFile(made, "new");
    }
    const auto inode = [&] {
      struct stat status {};
      stat(document.c_str(), &status);
      return status.st_ino;
    };
    const ino_t read = inode();
    if (c.savedBeforeTheEnd) {
      // Saved with the change (a save the showing itself called for may come
      // first): each new document is read once.
      ino_t looked = read;
      ASSERT_TRUE(WaitForIt(
          [&] {
            const ino_t now = inode();
            if (now == looked) return false;
            looked = now;
            const std::vector<std::string> saved = testsupport::DocumentObjectPaths(document);
            return std::find(saved.begin(), saved.end(), made) != saved.end();
          },
          std::chrono::seconds(30)))
          << "the change not saved while it shows\n" << Output();
    }
    const ino_t beforeTheEnd = inode();
    const auto asked = Clock::now();
    ASSERT_EQ(kill(program_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(WaitForIt([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(5)))
        << "no end within 5 s of SIGTERM\n" << Output();
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    RecordProperty(c.shown ? "ended_once_shown_ms" : "ended_while_reading_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
    if (!c.shown) continue;
    const std::string output = Output();
    const std::string warning = "holds " + std::to_string(c.objects) + " objects";
    EXPECT_NE(output.find(warning), std::string::npos) << output;
    EXPECT_EQ(output.find(warning, output.find(warning) + 1), std::string::npos) << "said once";
    EXPECT_NE(output.find("; " + std::to_string(c.objects - 5) + " of them"), std::string::npos) << output;
    const std::vector<std::string> paths = testsupport::DocumentObjectPaths(document);
    EXPECT_EQ(paths.size(), size_t(c.objects) + 1);
    EXPECT_NE(std::find(paths.begin(), paths.end(), made), paths.end());
    if (c.savedBeforeTheEnd) {
      EXPECT_EQ(inode(), beforeTheEnd) << "written again as the program ended";
    }
  }
}

// A desktop document of the folder whose desktop shows the picture.
void WriteDocumentWithPicture(const std::string &folder, const std::string &document, const std::string &picture) {
  testsupport::WriteFile(document,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>background</key>\n\t<string>" + picture + "</string>\n"
                         "\t<key>folder</key>\n\t<string>" + folder + "</string>\n"
                         "\t<key>frame.size.height</key>\n\t<real>400</real>\n"
                         "\t<key>frame.size.width</key>\n\t<real>600</real>\n"
                         "\t<key>system.class</key>\n\t<string>TDesktop</string>\n</dict>\n</plist>\n");
}

// Pixels of the screen within a little of the colour.
int PixelsOf(const QImage &screen, QRgb colour) {
  int count = 0;
  for (int y = 0; y < screen.height(); y += 2)
    for (int x = 0; x < screen.width(); x += 2) {
      const QRgb p = screen.pixel(x, y);
      count += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                   std::abs(qBlue(p) - qBlue(colour)) < 40;
    }
  return count;
}

// A desktop picture of 12,000 by 8,000 pixels is read while the program
// answers, and shows; a FIFO named as the picture, never written, is said
// once and the desktop shows the program's default picture. Neither holds up
// the program.
TEST_F(VururereEndToEndTest, ALargeDesktopPictureShowsWhileTheProgramAnswersAndAFifoIsSaidOnce) {
  const QRgb orange = qRgb(255, 128, 0), teal = qRgb(0, 128, 128);
  const std::string pictures = testsupport::MakeScratchFolder("pictures");
  const std::string largePicture = pictures + "/large.jpg", fifo = pictures + "/fifo.jpg";
  {
    // Eight bits a pixel: the test holds 96 MB of it while it is written.
    QImage picture(12000, 8000, QImage::Format_Indexed8);
    picture.setColorTable({orange, teal});
    for (int y = 0; y < picture.height(); ++y) {
      uchar *row = picture.scanLine(y);
      std::memset(row, 0, 6000);
      std::memset(row + 6000, 1, 6000);
    }
    ASSERT_TRUE(picture.save(QString::fromStdString(largePicture), "JPEG", 80));
  }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const QImage fallback(VURURERE_BUNDLE_DIR "/Contents/Resources/Images/Solid Aqua Blue.png");
  ASSERT_FALSE(fallback.isNull());
  const QRgb aqua = fallback.pixel(fallback.width() / 2, fallback.height() / 2);

  struct Case {
    const char *name;
    std::string picture;
  } cases[] = {{"large", largePicture}, {"fifo", fifo}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteDocumentWithPicture(folder_, folder_ + "/default.qvdesktop", c.picture);
    StartProgram(StartParent(), "{{100, 0}, {48, 64}}");
    ASSERT_TRUE(WaitForIt([&] { return ShownPopover() != 0; }, std::chrono::seconds(60))) << Output();
    // It answers while the picture is read and after.
    const QDBusMessage ping = connection_->call(
        QDBusMessage::createMethodCall(kService, kObjectPath, "org.freedesktop.DBus.Peer", "Ping"), QDBus::Block, 5000);
    EXPECT_NE(ping.type(), QDBusMessage::ErrorMessage) << ping.errorMessage().toStdString();
    QImage screen;
    const bool large = c.picture == largePicture;
    auto shows = [&] {
      screen = xscreenshot::Capture(server_.Display());
      return large ? PixelsOf(screen, orange) > 5000 && PixelsOf(screen, teal) > 5000
                   : PixelsOf(screen, aqua) > 20000;
    };
    const bool shown = WaitForIt(shows, std::chrono::seconds(30));
    const std::string shot = testsupport::SaveShot(screen, testsupport::MakeScratchFolder("shots"),
                                                   std::string("desktop-picture-") + c.name + ".png");
    EXPECT_TRUE(shown) << "screenshot " << shot << "\n" << Output();
    const QDBusMessage again = connection_->call(
        QDBusMessage::createMethodCall(kService, kObjectPath, "org.freedesktop.DBus.Peer", "Ping"), QDBus::Block, 5000);
    EXPECT_NE(again.type(), QDBusMessage::ErrorMessage) << again.errorMessage().toStdString();
    const std::string output = Output();
    size_t warnings = 0;
    for (size_t at = output.find(c.picture); at != std::string::npos; at = output.find(c.picture, at + 1)) ++warnings;
    EXPECT_EQ(warnings, large ? 0u : 1u) << output;
    ASSERT_EQ(kill(program_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(WaitForIt([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(10)))
        << Output();
    program_ = -1;
    kill(parent_, SIGKILL);
    waitpid(parent_, nullptr, 0);
    parent_ = -1;
  }
}

// A save that cannot be written as the program ends (no room: here a file
// size limit the program starts under) loses the changes, and says so; the
// program still ends normally and leaves no partial document behind.
TEST_F(VururereEndToEndTest, AShownDesktopThatCannotBeSavedAsTheProgramEndsIsReported) {
  testsupport::WriteFile(folder_ + "/kept file.txt", "text");
  fileSizeLimit_ = 64;
  StartProgram(StartParent(), "{{100, 0}, {48, 64}}");
  ASSERT_TRUE(WaitForIt([&] { return ShownPopover() != 0; }, std::chrono::seconds(60))) << Output();
  kill(parent_, SIGKILL);
  waitpid(parent_, nullptr, 0);
  parent_ = -1;
  int status = 0;
  ASSERT_TRUE(WaitForIt([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(60)))
      << Output();
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string warning = "Warning: the desktop could not be saved to " + folder_ + "/default.qvdesktop";
  ASSERT_TRUE(WaitForIt([&] { return Output().find("its changes are lost.\n") != std::string::npos; })) << Output();
  const std::string output = Output();
  const size_t at = output.find(warning);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NE(output.find("before the program ended; its changes are lost.", at), std::string::npos) << output;
  EXPECT_EQ(output.find(warning, at + 1), std::string::npos) << "one warning\n" << output;
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(folder_)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"kept file.txt"});
}

}  // namespace
