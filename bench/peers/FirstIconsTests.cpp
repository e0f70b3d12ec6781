// The first-icons watch of the desktop-beside-a-file-manager bench, against a
// stand-in program whose drawing it controls: on a private Xvfb whose screen
// is memory-mapped, the stand-in maps a plain window and draws square "icons"
// into it when told; the watch must see the icons no earlier than they were
// drawn, never take a plain window, a speck or a small window for them, and
// count the CPU the program spent before.
//
// The same executable is the stand-in: FirstIconsTests --fake [options].

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ClockNs.h"

namespace firsticonstests {

long long RealtimeNs() { return ClockNs(CLOCK_REALTIME); }
long long ProcessCpuNs() { return ClockNs(CLOCK_PROCESS_CPUTIME_ID); }

void SleepMs(int ms) {
  timespec t{ms / 1000, long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) == -1) {
  }
}

// ---- The stand-in program ----

struct FakeOptions {
  int width = 500, height = 400;
  int icon = 48, count = 6;  // squares of icon pixels, count of them; 0: none
  int delayMs = 300;         // after the window is mapped and painted
  int burnMs = 0;            // CPU spent before the icons
  int exitAfterMs = -1;      // ends instead of drawing
  std::string mark;          // the realtime ns just before the icons are sent
  std::string waitFifo;      // maps the window only after a line arrives here
};

int Fake(int argc, char **argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with whatever started it
  FakeOptions o;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char *v = argv[i + 1];
    if (a == "--size") sscanf(v, "%dx%d", &o.width, &o.height);
    else if (a == "--icon") o.icon = atoi(v);
    else if (a == "--count") o.count = atoi(v);
    else if (a == "--delay") o.delayMs = atoi(v);
    else if (a == "--burn") o.burnMs = atoi(v);
    else if (a == "--exit-after") o.exitAfterMs = atoi(v);
    else if (a == "--mark") o.mark = v;
    else if (a == "--wait-fifo") o.waitFifo = v;
  }
  if (!o.waitFifo.empty()) {
    std::ifstream fifo(o.waitFifo);
    std::string line;
    std::getline(fifo, line);
  }
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t background = 0x3a7bd5;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {background};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 40, 40, uint16_t(o.width), uint16_t(o.height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(c, window);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // mapped and painted
  if (o.exitAfterMs >= 0) {
    SleepMs(o.exitAfterMs);
    return 0;
  }
  SleepMs(o.delayMs);
  const long long burnUntil = ProcessCpuNs() + o.burnMs * 1000000LL;
  volatile unsigned spin = 0;
  while (ProcessCpuNs() < burnUntil) spin = spin + 1;
  const long long before = RealtimeNs();
  if (!o.mark.empty()) std::ofstream(o.mark) << before << "\n";
  if (o.icon > 0) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t white[] = {0xffffff};
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, white);
    std::vector<xcb_rectangle_t> squares;
    for (int i = 0; i < o.count; ++i)
      squares.push_back({int16_t(20 + (i % 4) * (o.icon + 30)), int16_t(20 + (i / 4) * (o.icon + 30)),
                         uint16_t(o.icon), uint16_t(o.icon)});
    xcb_poly_fill_rectangle(c, window, gc, uint32_t(squares.size()), squares.data());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  for (;;) pause();
}

// ---- The watch, run on a private server ----

class FramebufferServer {
 public:
  FramebufferServer() {
    char pattern[] = "/tmp/first-icons-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-nocursor", "-br", "-screen",
             "0", "800x600x24", "-fbdir", dir_.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char ch;
    while (read(ready[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~FramebufferServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  const std::string &Display() const { return display_; }
  std::string Framebuffer() const { return dir_ + "/Xvfb_screen0"; }
  const std::string &Folder() const { return dir_; }

 private:
  std::string dir_, display_;
  pid_t pid_ = -1;
};

std::string Self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Runs the watch with the arguments; its key=value lines. The launched
// stand-in, if still there, is ended.
std::map<std::string, std::string> Watch(const std::vector<std::string> &args) {
  std::string command = FIRSTICONS_PATH;
  for (const std::string &a : args) command += " '" + a + "'";
  std::map<std::string, std::string> out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t eq = text.find('=');
    if (eq != std::string::npos) out[text.substr(0, eq)] = text.substr(eq + 1);
  }
  pclose(pipe);
  if (out.count("pid")) kill(pid_t(std::stoi(out["pid"])), SIGKILL);
  return out;
}

class FirstIconsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_.Display().c_str(), 1);
  }
  std::vector<std::string> Base(double timeout) const {
    return {"--fb", server_.Framebuffer(), "--timeout", std::to_string(timeout)};
  }
  FramebufferServer server_;
};

struct Case {
  const char *name;
  std::vector<std::string> fake;
  double timeout;
  const char *status;
};

// What must never pass for icons, and what must.
TEST_F(FirstIconsTest, TellsIconsFromWhatIsNot) {
  const Case cases[] = {
      {"six icons", {"--icon", "48", "--count", "6"}, 20, "ok"},
      {"one icon is enough", {"--icon", "48", "--count", "1"}, 20, "ok"},
      {"a plain window is empty", {"--icon", "0"}, 1.5, "error:no_icons"},
      {"a speck is no icon", {"--icon", "6", "--count", "1"}, 1.5, "error:no_icons"},
      {"a small window is not the program's", {"--size", "150x150", "--icon", "40"}, 1.5, "error:no_window"},
      {"a program that ends", {"--exit-after", "100"}, 10, "error:program_exited"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = Base(c.timeout);
    args.insert(args.end(), {"--", Self(), "--fake"});
    args.insert(args.end(), c.fake.begin(), c.fake.end());
    args.insert(args.end(), {"--delay", "200"});
    const auto out = Watch(args);
    EXPECT_EQ(out.count("status") ? out.at("status") : "none", c.status) << c.name;
  }
}

// The first icons are never reported before the stand-in sent them, and the
// window's mapping comes first; its CPU up to then is counted, also when it
// is a child of the launched command (a shell that waits for it).
TEST_F(FirstIconsTest, TimesTheIconsAndCountsTheirCpu) {
  const std::vector<std::vector<std::string>> launches = {
      {Self()},
      {"sh", "-c", "\"$0\" \"$@\"; exit $?", Self()},
  };
  for (const auto &launch : launches) {
    SCOPED_TRACE(launch.front());
    const std::string mark = server_.Folder() + "/mark", png = server_.Folder() + "/first.png";
    std::vector<std::string> args = Base(20);
    args.insert(args.end(), {"--png", png, "--"});
    args.insert(args.end(), launch.begin(), launch.end());
    args.insert(args.end(), {"--fake", "--delay", "300", "--burn", "250", "--mark", mark});
    auto out = Watch(args);
    ASSERT_EQ(out["status"], "ok");
    long long sent = 0;
    std::ifstream(mark) >> sent;
    const long long start = std::stoll(out["start_ns"]);
    const double icons = std::stod(out["first_icons_ms"]), mapped = std::stod(out["mapped_ms"]);
    EXPECT_GE(start + (long long)(icons * 1e6), sent);
    EXPECT_GE(double(sent - start) / 1e6, 300);
    EXPECT_LT(mapped, icons);
    EXPECT_GE(std::stod(out["cpu_ms"]), 240);
    EXPECT_GT(std::stoll(out["pss_kb"]), 0);
    EXPECT_EQ(out["window"], "40,40,500,400");
    struct stat file {};
    EXPECT_EQ(stat(png.c_str(), &file), 0);
    EXPECT_GT(file.st_size, 100);
    unlink(png.c_str());
  }
}

// Sent requests: moment zero is the write of the line, and the program that
// answers it (here, the one that reads it) is watched the same way.
TEST_F(FirstIconsTest, SendsTheRequestLine) {
  const std::string fifo = server_.Folder() + "/request", mark = server_.Folder() + "/mark";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t fake = fork();
  if (fake == 0) {
    execl(Self().c_str(), "FirstIconsTests", "--fake", "--wait-fifo", fifo.c_str(), "--delay", "100", "--mark",
          mark.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // The reader is there once the fifo opens for writing without waiting.
  int probe = -1;
  for (int i = 0; i < 500 && probe < 0; ++i) {
    probe = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (probe < 0) SleepMs(10);
  }
  ASSERT_GE(probe, 0);
  std::vector<std::string> args = Base(20);
  args.insert(args.end(), {"--send", fifo, "open /some folder"});
  const auto out = Watch(args);
  close(probe);
  kill(fake, SIGKILL);
  waitpid(fake, nullptr, 0);
  ASSERT_EQ(out.count("status") ? out.at("status") : "none", "ok");
  long long sent = 0;
  std::ifstream(mark) >> sent;
  EXPECT_GE(std::stoll(out.at("start_ns")) + (long long)(std::stod(out.at("first_icons_ms")) * 1e6), sent);
}

}  // namespace firsticonstests

int main(int argc, char **argv) {
  if (argc > 1 && !strcmp(argv[1], "--fake")) return firsticonstests::Fake(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
