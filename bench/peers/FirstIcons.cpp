// FirstIcons: starts a program (or sends a request to one) on a private Xvfb
// and watches the screen for the first icons it draws, the same way for
// every program measured, so that two programs can be compared.
//
//   FirstIcons --fb FILE [options] -- COMMAND [ARGS...]   launch COMMAND
//   FirstIcons --fb FILE [options] --send FIFO LINE        write LINE to FIFO
//
// The moment zero is taken just before the launch (or the write). From then
// on the screen is read every --interval-ms straight from Xvfb's memory-mapped
// framebuffer (Xvfb -fbdir: no X request for the pixels), and the X server is
// asked only which top-level windows are mapped. The program's window is the
// topmost window at least 200x200 that is mapped and was not mapped at the
// start. Its icon area is the window less the --inset margins. The area is
// "empty" while it is one colour: every pixel within --tolerance (per channel)
// of the area's most common colour; the first icons are drawn once at least
// --min-pct per cent of the area's pixels stand out from it (1 % of a
// 800x600 view is about one 48-pixel icon with its label), in a frame read
// the same twice in a row (a reading during the server's copy of the
// window may be torn); the time is when that frame was first read.
//
// Then (one poll later) it reads, before anything else, the CPU time of the measured
// processes (utime + stime of all threads, with the reaped children's) and
// then their memory (Pss, Rss from smaps_rollup). The measured processes are
// the launched COMMAND and its descendants, and the descendants of every
// --peer PID (the peer itself, the program that sent the request, counts in
// peer_cpu_ms but not in the memory). CPU is counted from the moment zero:
// processes alive at the start count only what they spent since.
//
// With --settle S it then goes on until the icon area has not changed for S
// seconds (at most --max-settle), and reads the figures again.
//
// Options:
//   --fb FILE          Xvfb's screen file (DIR/Xvfb_screen0 of -fbdir DIR)
//   --ready FILE       created once the start is recorded, before moment zero
//   --go FILE          wait for this file to exist before moment zero
//   --inset T,L,B,R    margins of the icon area inside the window [0,0,0,0]
//   --min-pct P        icons once this % of the area stands out [1]
//   --tolerance N      per-channel distance from the area's colour [48]
//   --interval-ms N    polling interval [4]
//   --timeout S        give up when no icons come [30]
//   --settle S         then wait for the area to be still this long [0: no]
//   --max-settle S     at most this long after the first icons [30]
//   --peer PID         sender of the request (repeatable)
//   --x-pid PID        the X server, whose CPU is reported apart
//   --png FILE         the icon area in the frame taken for the first icons
//   --screen-png FILE  the whole screen just after (once the figures are read)
//   --settled-png FILE the whole screen once still
//   --log FILE         the launched COMMAND's output [/dev/null]
//
// Prints key=value lines (times as CLOCK_REALTIME nanoseconds or ms after
// moment zero), then status=ok or status=error:WHAT. Exit status 0 when the
// icons were seen.

#include <xcb/xcb.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClockNs.h"

namespace firsticons {

long long NowNs() { return ClockNs(CLOCK_REALTIME); }
long long MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }

void SleepNs(long long ns) {
  if (ns <= 0) return;
  timespec t{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---------------------------------------------------------------- screen --

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

Rect Intersect(const Rect &a, const Rect &b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Xvfb's screen as the XWD file it keeps up to date under -fbdir.
class Framebuffer {
 public:
  bool Open(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 100) {
      close(fd);
      return false;
    }
    size_ = size_t(st.st_size);
    void *map = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    base_ = static_cast<const uint8_t *>(map);
    auto word = [&](int i) {
      const uint8_t *p = base_ + 4 * i;
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const uint32_t headerSize = word(0), byteOrder = word(7), bitsPerPixel = word(11), colours = word(19);
    width_ = int(word(4));
    height_ = int(word(5));
    stride_ = int(word(12));
    pixels_ = base_ + headerSize + size_t(colours) * 12;
    if (bitsPerPixel != 32 || byteOrder != 0) return false;  // B, G, R, pad
    return pixels_ + size_t(stride_) * height_ <= base_ + size_;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const uint8_t *Row(int y) const { return pixels_ + size_t(stride_) * y; }

  // The rectangle's pixels, 4 bytes each, rows packed.
  std::vector<uint8_t> Copy(const Rect &r) const {
    std::vector<uint8_t> out(size_t(r.w) * r.h * 4);
    for (int y = 0; y < r.h; ++y) std::memcpy(&out[size_t(y) * r.w * 4], Row(r.y + y) + size_t(r.x) * 4, size_t(r.w) * 4);
    return out;
  }

 private:
  const uint8_t *base_ = nullptr;
  const uint8_t *pixels_ = nullptr;
  size_t size_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
};

// How much of an area stands out from its own most common colour, in %.
double StandingOutPercent(const std::vector<uint8_t> &px, int tolerance) {
  const size_t n = px.size() / 4;
  if (n == 0) return 0;
  static std::array<uint32_t, 4096> counts;
  static std::array<uint64_t, 4096 * 3> sums;
  counts.fill(0);
  sums.fill(0);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = px[4 * i], g = px[4 * i + 1], r = px[4 * i + 2];
    const int bin = (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
    ++counts[bin];
    sums[3 * bin] += r;
    sums[3 * bin + 1] += g;
    sums[3 * bin + 2] += b;
  }
  const int mode = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
  const int mr = int(sums[3 * mode] / counts[mode]), mg = int(sums[3 * mode + 1] / counts[mode]),
            mb = int(sums[3 * mode + 2] / counts[mode]);
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const int db = std::abs(px[4 * i] - mb), dg = std::abs(px[4 * i + 1] - mg), dr = std::abs(px[4 * i + 2] - mr);
    if (std::max({db, dg, dr}) > tolerance) ++out;
  }
  return 100.0 * double(out) / double(n);
}

// Writes pixels (4 bytes each, B G R pad, rows packed) as an RGB PNG.
bool WritePng(const std::string &path, const std::vector<uint8_t> &pixels, const Rect &r) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(r.h) * (size_t(r.w) * 3 + 1));
  for (int y = 0; y < r.h; ++y) {
    raw.push_back(0);
    const uint8_t *row = pixels.data() + size_t(y) * r.w * 4;
    for (int x = 0; x < r.w; ++x) {
      raw.push_back(row[4 * x + 2]);
      raw.push_back(row[4 * x + 1]);
      raw.push_back(row[4 * x]);
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;
  packed.resize(packedSize);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  auto be32 = [](std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  };
  auto chunk = [&](const char *tag, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out;
    be32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(tag, tag + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    fwrite(out.data(), 1, out.size(), f);
  };
  fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
  std::vector<uint8_t> header;
  be32(header, uint32_t(r.w));
  be32(header, uint32_t(r.h));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return fclose(f) == 0;
}

// The top-level windows: which are mapped, and where.
class Windows {
 public:
  bool Connect() {
    c_ = xcb_connect(nullptr, nullptr);
    if (!c_ || xcb_connection_has_error(c_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    return true;
  }
  ~Windows() {
    if (c_) xcb_disconnect(c_);
  }

  struct Window {
    uint32_t id;
    Rect rect;
  };

  // Whether the window is still mapped, and where.
  bool StillMapped(Window &w) {
    const auto attributesCookie = xcb_get_window_attributes(c_, w.id);
    const auto geometryCookie = xcb_get_geometry(c_, w.id);
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c_, attributesCookie, nullptr);
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c_, geometryCookie, nullptr);
    const bool mapped = a && g && a->map_state == XCB_MAP_STATE_VIEWABLE;
    if (mapped) w.rect = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    free(a);
    free(g);
    return mapped;
  }

  // Mapped children of the root, bottom to top.
  std::vector<Window> Mapped() {
    std::vector<Window> found;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return found;
    const int n = children_ = xcb_query_tree_children_length(tree);
    const xcb_window_t *kids = xcb_query_tree_children(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<size_t>(n));
    std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      attributes[size_t(i)] = xcb_get_window_attributes(c_, kids[i]);
      geometries[size_t(i)] = xcb_get_geometry(c_, kids[i]);
    }
    for (int i = 0; i < n; ++i) {
      xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c_, attributes[size_t(i)], nullptr);
      xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c_, geometries[size_t(i)], nullptr);
      if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE)
        found.push_back({kids[i], {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width}});
      free(a);
      free(g);
    }
    free(tree);
    return found;
  }

 private:
  xcb_connection_t *c_ = nullptr;
  xcb_window_t root_ = 0;
  int children_ = 0;

 public:
  // Top-level windows, mapped or not, at the last look at the whole tree.
  int Children() const { return children_; }
};

// ------------------------------------------------------------- processes --

pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

std::set<pid_t> Descendants(const std::vector<pid_t> &roots) {
  std::multimap<pid_t, pid_t> children;
  if (DIR *dir = opendir("/proc")) {
    while (dirent *e = readdir(dir)) {
      const pid_t pid = pid_t(std::atoi(e->d_name));
      if (pid > 0) children.emplace(ParentOf(pid), pid);
    }
    closedir(dir);
  }
  std::set<pid_t> out;
  std::vector<pid_t> todo(roots.begin(), roots.end());
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it)
      if (out.insert(it->second).second) todo.push_back(it->second);
  }
  return out;
}

// CPU time spent by the process and by its children it has reaped, in ns;
// -1 once it is gone.
long long CpuNs(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long long ticks[4] = {0, 0, 0, 0};  // utime stime cutime cstime: fields 14 to 17
  for (int i = 3; i <= 17 && fields >> field; ++i)
    if (i >= 14) ticks[i - 14] = std::atoll(field.c_str());
  const long long hz = sysconf(_SC_CLK_TCK);
  long long own = (ticks[0] + ticks[1]) * 1000000000LL / hz;
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
    own = t.tv_sec * 1000000000LL + t.tv_nsec;  // ns resolution, all threads
  return own + (ticks[2] + ticks[3]) * 1000000000LL / hz;
}

struct Memory {
  long long pssKb = 0, rssKb = 0, threads = 0;
};

Memory MemoryOf(const std::set<pid_t> &pids) {
  Memory m;
  for (const pid_t pid : pids) {
    std::istringstream rollup(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.rfind("Pss:", 0) == 0) m.pssKb += std::atoll(line.c_str() + 4);
      if (line.rfind("Rss:", 0) == 0) m.rssKb += std::atoll(line.c_str() + 4);
    }
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    while (std::getline(status, line))
      if (line.rfind("Threads:", 0) == 0) m.threads += std::atoll(line.c_str() + 8);
  }
  return m;
}

// CPU of a set of processes since a first reading.
class CpuLedger {
 public:
  void Start(const std::set<pid_t> &pids) {
    for (const pid_t p : pids) start_[p] = CpuNs(p);
  }
  double SpentMs(const std::set<pid_t> &pids) const {
    long long ns = 0;
    for (const pid_t p : pids) {
      const long long now = CpuNs(p);
      if (now < 0) continue;
      const auto it = start_.find(p);
      ns += now - (it == start_.end() ? 0 : std::max(0LL, it->second));
    }
    return double(ns) / 1e6;
  }

 private:
  std::map<pid_t, long long> start_;
};

// ------------------------------------------------------------------ main --

struct Options {
  std::string fb, ready, go, png, screenPng, settledPng, sendFifo, sendLine, log = "/dev/null";
  int inset[4] = {0, 0, 0, 0};
  double minPct = 1, timeout = 30, settle = 0, maxSettle = 30;
  int tolerance = 48, intervalMs = 4;
  std::vector<pid_t> peers;
  pid_t xPid = 0;
  std::vector<char *> command;
};

int Usage() {
  fprintf(stderr, "usage: FirstIcons --fb FILE [options] (-- COMMAND [ARGS...] | --send FIFO LINE)\n");
  return 2;
}

bool Parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      o.command.assign(argv + i + 1, argv + argc);
      if (o.command.empty()) return false;
      o.command.push_back(nullptr);  // as execvp wants it
      break;
    }
    if (i + 1 >= argc) return false;
    const char *v = argv[++i];
    if (a == "--fb") o.fb = v;
    else if (a == "--ready") o.ready = v;
    else if (a == "--go") o.go = v;
    else if (a == "--png") o.png = v;
    else if (a == "--settled-png") o.settledPng = v;
    else if (a == "--screen-png") o.screenPng = v;
    else if (a == "--log") o.log = v;
    else if (a == "--min-pct") o.minPct = std::atof(v);
    else if (a == "--tolerance") o.tolerance = std::atoi(v);
    else if (a == "--interval-ms") o.intervalMs = std::max(1, std::atoi(v));
    else if (a == "--timeout") o.timeout = std::atof(v);
    else if (a == "--settle") o.settle = std::atof(v);
    else if (a == "--max-settle") o.maxSettle = std::atof(v);
    else if (a == "--peer") o.peers.push_back(pid_t(std::atoi(v)));
    else if (a == "--x-pid") o.xPid = pid_t(std::atoi(v));
    else if (a == "--inset") {
      if (sscanf(v, "%d,%d,%d,%d", &o.inset[0], &o.inset[1], &o.inset[2], &o.inset[3]) != 4) return false;
    } else if (a == "--send") {
      if (i + 1 >= argc) return false;
      o.sendFifo = v;
      o.sendLine = std::string(argv[++i]) + "\n";
    } else {
      return false;
    }
  }
  return !o.fb.empty() && (o.command.empty() != o.sendFifo.empty());
}

int Run(const Options &o) {
  Framebuffer fb;
  if (!fb.Open(o.fb)) {
    printf("status=error:framebuffer\n");
    return 1;
  }
  Windows windows;
  if (!windows.Connect()) {
    printf("status=error:display\n");
    return 1;
  }
  const Rect screen{0, 0, fb.Width(), fb.Height()};

  std::set<uint32_t> before;
  for (const auto &w : windows.Mapped()) before.insert(w.id);
  CpuLedger cpu, peerCpu, xCpu;
  cpu.Start(Descendants(o.peers));
  peerCpu.Start({o.peers.begin(), o.peers.end()});
  if (o.xPid > 0) xCpu.Start({o.xPid});
  int fifo = -1;
  if (!o.sendFifo.empty() && (fifo = open(o.sendFifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    printf("status=error:fifo\n");
    return 1;
  }
  if (!o.ready.empty()) close(open(o.ready.c_str(), O_WRONLY | O_CREAT, 0644));
  if (!o.go.empty())
    while (access(o.go.c_str(), F_OK) != 0) SleepNs(1000000);

  // Moment zero.
  const long long zero = NowNs();
  pid_t child = 0;
  if (fifo >= 0) {
    const bool sent = write(fifo, o.sendLine.data(), o.sendLine.size()) == ssize_t(o.sendLine.size());
    close(fifo);
    if (!sent) {
      printf("status=error:send\n");
      return 1;
    }
  } else {
    child = fork();
    if (child == 0) {
      const int out = open(o.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        close(out);
      }
      execvp(o.command[0], o.command.data());
      fprintf(stderr, "FirstIcons: cannot run %s: %s\n", o.command[0], strerror(errno));
      _exit(127);
    }
    if (child < 0) {
      printf("status=error:fork\n");
      return 1;
    }
    printf("pid=%d\n", int(child));
  }
  std::vector<pid_t> roots = o.peers;
  auto measured = [&] {
    std::set<pid_t> pids = Descendants(roots);
    if (child > 0) pids.insert(child);
    return pids;
  };
  if (child > 0) roots.push_back(child);
  printf("start_ns=%lld\n", zero);
  printf("start_monotonic_ms=%.3f\n", double(MonotonicNs()) / 1e6);  // the programs' own time marks use it

  const long long interval = o.intervalMs * 1000000LL;
  const long long t0 = MonotonicNs();
  long long next = t0, polls = 0, mappedNs = -1;
  uint32_t watched = 0;
  long long queryNs = 0;  // waiting for the X server's answers
  Rect window, area, lastArea;
  std::vector<uint8_t> lastPixels;
  long long lastNs = 0;  // when the area last changed
  std::set<pid_t> known;  // the measured processes, looked up when the window maps
  double pct = 0;
  bool seen = false;
  while (MonotonicNs() - t0 < (long long)(o.timeout * 1e9)) {
    ++polls;
    // The whole tree until the window shows, then that window alone (a
    // program may keep many unmapped top-level windows).
    std::vector<Windows::Window> mapped;
    const long long queryStart = MonotonicNs();
    if (watched != 0) {
      Windows::Window one{watched, {}};
      if (windows.StillMapped(one)) mapped.push_back(one);
    }
    if (mapped.empty()) mapped = windows.Mapped();
    queryNs += MonotonicNs() - queryStart;
    const Windows::Window *found = nullptr;
    for (auto it = mapped.rbegin(); it != mapped.rend() && !found; ++it)
      if (!before.count(it->id) && it->rect.w >= 200 && it->rect.h >= 200) found = &*it;
    watched = found ? found->id : 0;
    if (found) {
      if (mappedNs < 0) {
        mappedNs = NowNs();
        known = measured();
      }
      window = found->rect;
      area = Intersect(screen, {window.x + o.inset[1], window.y + o.inset[0], window.w - o.inset[1] - o.inset[3],
                                window.h - o.inset[0] - o.inset[2]});
      // A frame counts once two readings in a row agree: a reading taken
      // while the server copies the window in may be half old, half new.
      std::vector<uint8_t> pixels = area.Empty() ? std::vector<uint8_t>() : fb.Copy(area);
      const long long readNs = NowNs();
      if (!(area == lastArea) || pixels != lastPixels) {
        lastArea = area;
        lastPixels.swap(pixels);
        lastNs = readNs;
      } else if (!area.Empty() && (pct = StandingOutPercent(lastPixels, o.tolerance)) >= o.minPct) {
        seen = true;
        break;
      }
    }
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) {
      printf("status=error:program_exited\n");
      return 1;
    }
    next += interval;
    SleepNs(next - MonotonicNs());
  }
  if (!seen) {
    printf("mapped_ms=%s\n", mappedNs < 0 ? "NA" : std::to_string((mappedNs - zero) / 1000000).c_str());
    printf("status=error:%s\n", mappedNs < 0 ? "no_window" : "no_icons");
    return 1;
  }
  const long long iconsNs = lastNs;
  const double elapsed = double(MonotonicNs() - t0) / 1e6;  // of the polling
  // The figures, the CPU first: every ms spent here is the programs' too.
  const double cpuMs = cpu.SpentMs(known), peerMs = peerCpu.SpentMs({o.peers.begin(), o.peers.end()});
  const double xMs = o.xPid > 0 ? xCpu.SpentMs({o.xPid}) : 0;
  std::set<pid_t> now = measured();
  const double lateMs = [&] {  // processes that started after the window mapped
    std::set<pid_t> late;
    for (const pid_t p : now)
      if (!known.count(p)) late.insert(p);
    return cpu.SpentMs(late);
  }();
  const Memory memory = MemoryOf(now);
  if (!o.png.empty()) WritePng(o.png, lastPixels, area);
  if (!o.screenPng.empty()) WritePng(o.screenPng, fb.Copy(screen), screen);
  printf("window=%d,%d,%d,%d\n", window.x, window.y, window.w, window.h);
  printf("area=%d,%d,%d,%d\n", area.x, area.y, area.w, area.h);
  printf("mapped_ms=%.1f\n", double(mappedNs - zero) / 1e6);
  printf("first_icons_ms=%.1f\n", double(iconsNs - zero) / 1e6);
  printf("icon_pct=%.2f\n", pct);
  printf("cpu_ms=%.1f\n", cpuMs + lateMs);
  printf("peer_cpu_ms=%.1f\n", peerMs);
  printf("x_cpu_ms=%.1f\n", xMs);
  printf("pss_kb=%lld\nrss_kb=%lld\nthreads=%lld\nprocs=%zu\n", memory.pssKb, memory.rssKb, memory.threads, now.size());
  printf("toplevels=%d\n", windows.Children());
  printf("x_wait_ms=%.1f\n", double(queryNs) / 1e6);
  printf("polls=%lld\npoll_ms=%.2f\n", polls, elapsed / double(std::max(1LL, polls)));
  fflush(stdout);

  if (o.settle > 0) {
    std::vector<uint8_t> last = fb.Copy(area);
    long long changed = MonotonicNs();
    const long long end = changed + (long long)(o.maxSettle * 1e9);
    long long settledNs = NowNs();
    next = MonotonicNs();
    while (MonotonicNs() - changed < (long long)(o.settle * 1e9) && MonotonicNs() < end) {
      next += 10 * 1000000LL;
      SleepNs(next - MonotonicNs());
      std::vector<uint8_t> pixels = fb.Copy(area);
      if (pixels != last) {
        last.swap(pixels);
        changed = MonotonicNs();
        settledNs = NowNs();
      }
    }
    const std::set<pid_t> pids = measured();
    const Memory settled = MemoryOf(pids);
    printf("settled_ms=%.1f\n", double(settledNs - zero) / 1e6);
    printf("settled_cpu_ms=%.1f\n", cpu.SpentMs(pids));
    printf("settled_peer_cpu_ms=%.1f\n", peerCpu.SpentMs({o.peers.begin(), o.peers.end()}));
    printf("settled_pss_kb=%lld\n", settled.pssKb);
    printf("settled_icon_pct=%.2f\n", StandingOutPercent(fb.Copy(area), o.tolerance));
    if (!o.settledPng.empty()) WritePng(o.settledPng, fb.Copy(screen), screen);
  }
  printf("status=ok\n");
  return 0;
}

}  // namespace firsticons

int main(int argc, char **argv) {
  firsticons::Options options;
  if (!firsticons::Parse(argc, argv, options)) return firsticons::Usage();
  signal(SIGPIPE, SIG_IGN);
  return firsticons::Run(options);
}
