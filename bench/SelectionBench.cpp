// The desktop's selection at work, in this process on a private X server:
//
//  - a drag of 50 files from another program moving over a desktop of 100
//    objects (10 of them folders that take drops): per dragging-updated
//    call, the canvas's hit test and the answer of the object or canvas
//    under the pointer, over 20,000 pointer positions;
//  - Quick Look: the panel shown with its title (the call and its first
//    drawing), a 24-megapixel JPEG's preview made (from the call until it
//    shows), and the wake-ups of the process's threads (the times they went
//    back to sleep) in the 3 seconds after it showed, less the measuring
//    wait's own, with the threads that woke;
//  - Compress: 10,000 files of 4 KiB, and one file of 1 GiB
//    (--big-mib <n> to change it), archived by the desktop's compressor and
//    by `zip -r` on the same data, with the longest the main loop was held
//    while the compressor ran (when, and the most processor time one pass
//    took: on a loaded machine the two differ) and how far the resident
//    memory rose.
//
//   SelectionBench [--only drag|quicklook|zip] [--big-mib <n>]
//
// It reports; it does not judge.
#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QLPreviewPanel.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "NSPasteboardUtilities.h"
#include "ProcessStats.h"
#include "SCLayer.h"
#include "TArrayUnit.h"
#include "CompressorTestAccess.h"
#include "UCompressor.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"
#include "BenchDisplay.h"
#include "BenchHome.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of the calling thread: what it did, without the time it
// waited for a processor on a loaded machine.
double ThreadMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

CFStringRef NewPath(const std::string &path) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()),
                                 kCFStringEncodingUTF8, false);
}

NSString *S(const std::string &text) { return NSString::stringWithUTF8String(text.c_str()); }

// Bytes that deflate slowly: a xorshift sequence.
void WriteNoise(const std::string &path, size_t bytes, uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  uint64_t state = seed | 1;
  std::vector<uint64_t> block(8192);
  for (size_t written = 0; written < bytes;) {
    for (uint64_t &word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const size_t count = std::min(bytes - written, block.size() * 8);
    out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(count));
    written += count;
  }
}

// Serves the main loop for the time given.
void Serve(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) {
    NSMainThreadServeCalls();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// ---- Dragging over the desktop ----------------------------------------------------------

void DragBench(const std::string &root) {
  const std::string folder = root + "/drag-desktop", elsewhere = root + "/drag-source";
  fs::create_directories(folder);
  fs::create_directories(elsewhere);
  constexpr CGFloat kWidth = 1280, kHeight = 800;
  auto *window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskBorderless);
  window->setReleasedWhenClosed(false);
  for (int i = 0; i < 100; ++i) {
    const std::string path = folder + "/" + (i % 10 == 0 ? "folder-" : "file-") + std::to_string(i) + (i % 10 ? ".txt" : "");
    if (i % 10 == 0) {
      fs::create_directories(path);
    } else {
      std::ofstream(path) << "text " << i;
    }
  }
  // The desktop as the program opens it: its objects laid out on the screen.
  TDesktop *desktop = TDesktop::Create(S(folder));
  desktop->GetScreenView()->setFrame(NSMakeRect(0, 0, kWidth, kHeight));
  desktop->Load();
  desktop->Open();
  auto *screen = dynamic_cast<TScreen *>(desktop->GetScreen());
  // Spread in rows over the whole screen, where the pointer sweeps.
  TSpriteLayer *layer = desktop->GetLayer();
  for (CFIndex i = 0, placed = 0; i < layer->GetSpriteCount(); ++i)
    if (auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i))) {
      object->SetLocation(CGPointMake(20 + 120 * (placed % 10), 20 + 76 * (placed / 10)));
      ++placed;
    }
  TFileSystemObject::CancelPreviewOperations();
  // The frame loop files the objects in the layers' tables of what shows.
  screen->ProcessLoop();
  NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  for (int i = 0; i < 50; ++i) {
    const std::string path = elsewhere + "/dragged-" + std::to_string(i) + ".txt";
    std::ofstream(path) << "dragged " << i;
    items->addObject(NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(S(path))));
  }
  board->writeObjects(items);
  auto *info = new NSDraggingInfo(window, NSMakePoint(0, 0), board, NSDragOperationEvery, nullptr);

  constexpr int kCalls = 20000;
  std::vector<double> times;
  times.reserve(kCalls);
  int overObjects = 0;
  // As the canvas hands a drag on: the object left is told, the one reached
  // is entered (and so a folder's spring-loading timer ends when the
  // pointer leaves it).
  TSprite *target = nullptr;
  for (int i = 0; i < kCalls; ++i) {
    // A sweep back and forth over the rows of objects.
    const CGPoint point = CGPointMake(std::fmod(i * 7.3, kWidth - 40) + 20, std::fmod(i * 3.1, kHeight - 40) + 20);
    // The event loop drains a pool after every event it hands out.
    NSAutoreleasePool eventPool;
    const Clock::time_point start = Clock::now();
    screen->SetCursorLocation(point);
    TSpriteLayer *hitLayer = nullptr;
    TSprite *sprite = screen->FindSpriteForUserEvent(point, hitLayer);
    if (sprite && !sprite->HandleAcceptDropTarget(info)) sprite = nullptr;
    if (sprite != target) {
      if (target) target->HandleDraggingExited(info);
      target = sprite;
      if (target) target->HandleDraggingEntered(info);
    }
    const SpriteDragOperation operation =
        sprite ? sprite->HandleDraggingUpdated(info) : screen->HandleDraggingUpdated(info);
    times.push_back(Millis(Clock::now() - start));
    overObjects += sprite != nullptr;
    (void)operation;
  }
  if (target) {
    target->HandleDraggingExited(info);
    target->HandleDraggingEnded(info);
  }
  screen->HandleDraggingEnded(info);
  std::sort(times.begin(), times.end());
  double total = 0;
  for (double t : times) total += t;
  std::printf("dragging-updated, 50 files over 100 objects: mean %.4f ms, median %.4f ms, 99th %.4f ms, worst %.4f ms"
              " (%d of %d calls over an object)\n",
              total / kCalls, times[kCalls / 2], times[kCalls * 99 / 100], times.back(), overObjects, kCalls);
  info->release();
  desktop->Close();
  desktop->Release();
  window->release();
  TFileSystemObject::CancelPreviewOperations();
}

// ---- Quick Look -------------------------------------------------------------------------

// The times each thread of the process went to sleep so far (its voluntary
// context switches), by thread id: every wake-up ends in one. A thread taken
// off a processor while it runs, as happens often on a loaded machine, did
// not wake and is not counted.
std::map<std::string, long long> ThreadSleeps() {
  std::map<std::string, long long> counts;
  for (const auto &entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        counts[entry.path().filename().string()] = std::atoll(line.substr(line.find(':') + 1).c_str());
  }
  return counts;
}

// The threads that woke between the readings, with their names and counts
// (the main thread less its own wait).
std::string WakingThreads(const std::map<std::string, long long> &before,
                          const std::map<std::string, long long> &after) {
  std::string list;
  for (const auto &[thread, count] : after) {
    const auto earlier = before.find(thread);
    long long woke = count - (earlier == before.end() ? 0 : earlier->second);
    if (thread == std::to_string(getpid())) --woke;
    if (woke <= 0) continue;
    std::ifstream comm("/proc/self/task/" + thread + "/comm");
    std::string name;
    std::getline(comm, name);
    name = thread == std::to_string(getpid()) ? "main thread" : name + " " + thread;
    list += (list.empty() ? " (" : ", ") + name + " " + std::to_string(woke);
  }
  return list.empty() ? list : list + ")";
}

class OneFile : public QLPreviewPanelDataSource, public QLPreviewItem {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) override { return 1; }
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger) override { return this; }
  NSURL *previewItemURL() override { return NSURL::fileURLWithPath(S(path_)); }

 private:
  std::string path_;
};

void QuickLookBench(const std::string &root) {
  const std::string picture = root + "/photo.jpg";
  {
    // 6000 by 4000 with detail everywhere, as a photograph has.
    QImage photo(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) row[x] = qRgb((x * 7 + y) & 255, (x ^ y) & 255, (x + y * 5) & 255);
    }
    photo.save(QString::fromStdString(picture), "JPEG", 90);
  }
  const std::string note = root + "/note.txt";
  std::ofstream(note) << "A short note.\n";
  QLPreviewPanel *panel = QLPreviewPanel::sharedPreviewPanel();
  for (const auto &[path, what] : {std::pair{note, "a text file"}, std::pair{picture, "a 24-megapixel JPEG"}}) {
    for (int round = 0; round < 3; ++round) {
      OneFile file(path);
      const Clock::time_point start = Clock::now();
      panel->setDataSource(&file);
      panel->makeKeyAndOrderFront(nullptr);
      panel->display();
      const double shown = Millis(Clock::now() - start);
      while (panel->isPreparingPreview()) {
        NSMainThreadServeCalls();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      }
      panel->display();
      const double made = Millis(Clock::now() - start);
      // Wake-ups of the whole process while the preview shows.
      Serve(200);
      // The main thread's own wait for the 3 seconds (it goes to sleep once)
      // is not counted.
      const auto before = ThreadSleeps();
      QEventLoop idle;
      QTimer::singleShot(3000, &idle, &QEventLoop::quit);
      idle.exec();
      const auto after = ThreadSleeps();
      const long long wakes = ContextSwitchesBetween(before, after) - 1;
      std::printf("Quick Look, %s (round %d): window with title %.1f ms, preview shown %.1f ms, "
                  "wake-ups in 3 s after %lld%s\n",
                  what, round + 1, shown, made, wakes, WakingThreads(before, after).c_str());
      panel->orderOut(nullptr);
      panel->setDataSource(nullptr);
      Serve(100);
    }
  }
}

// ---- Compress ---------------------------------------------------------------------------

struct Run {
  double seconds = 0;
  double worstDelay = 0;  // ms the main loop was held at most
  double worstAt = 0;     // s from the start when it was
  int longPasses = 0;     // passes of the main loop over 16 ms
  double worstWork = 0;   // ms of processor time the main thread spent in one pass at most
  double memoryGrowth = 0;  // MiB the resident memory rose above its level at the start, at most
  uintmax_t bytes = 0;
};

Run Compress(const std::string &item, const std::string &destination) {
  fs::create_directories(destination);
  CFStringRef path = NewPath(item), folder = NewPath(destination);
  Run run;
  const double residentAtStart = ResidentMegabytes();
  const Clock::time_point start = Clock::now();
  TCompressor *compressor = TCompressor::Create(path, folder);
  compressor->Retain();
  compressor->Run();
  compressor->Release();
  while (compressor->IsRunning()) {
    const Clock::time_point pass = Clock::now();
    const double workBefore = ThreadMillis();
    NSMainThreadServeCalls();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double held = Millis(Clock::now() - pass);
    run.worstWork = std::max(run.worstWork, ThreadMillis() - workBefore);
    if (held > run.worstDelay) {
      run.worstDelay = held;
      run.worstAt = Millis(pass - start) / 1000;
    }
    run.longPasses += held > 16;
    run.memoryGrowth = std::max(run.memoryGrowth, ResidentMegabytes() - residentAtStart);
    usleep(1000);
  }
  run.seconds = Millis(Clock::now() - start) / 1000;
  CFStringRef archive = TCompressorTestAccess::finalArchive(compressor);
  char buffer[4096] = {};
  if (archive) CFStringGetFileSystemRepresentation(archive, buffer, sizeof buffer);
  std::error_code error;
  run.bytes = buffer[0] ? fs::file_size(buffer, error) : 0;
  compressor->Release();
  CFRelease(path);
  CFRelease(folder);
  return run;
}

Run ZipCommand(const std::string &item, const std::string &destination) {
  fs::create_directories(destination);
  const std::string archive = destination + "/command.zip";
  const std::string command = "cd '" + fs::path(item).parent_path().string() + "' && zip -q -r '" + archive + "' '" +
                              fs::path(item).filename().string() + "'";
  Run run;
  const Clock::time_point start = Clock::now();
  const int status = std::system(command.c_str());
  run.seconds = Millis(Clock::now() - start) / 1000;
  std::error_code error;
  run.bytes = status == 0 ? fs::file_size(archive, error) : 0;
  return run;
}

void ZipBench(const std::string &root, size_t bigMiB) {
  const std::string many = root + "/zip-data/Many Files";
  fs::create_directories(many);
  for (int d = 0; d < 100; ++d) {
    const std::string sub = many + "/folder-" + std::to_string(d);
    fs::create_directories(sub);
    for (int f = 0; f < 100; ++f) WriteNoise(sub + "/file-" + std::to_string(f) + ".bin", 4096, uint64_t(d * 100 + f + 1));
  }
  const std::string big = root + "/zip-data/Big File.bin";
  WriteNoise(big, bigMiB << 20, 88172645463325252ull);
  for (const auto &[item, what] :
       {std::pair{many, std::string("10,000 files of 4 KiB")}, std::pair{big, std::to_string(bigMiB) + " MiB file"}}) {
    system("sync");
    const Run ours = Compress(item, root + "/zip-ours");
    system("sync");
    const Run command = ZipCommand(item, root + "/zip-command");
    std::printf("Compress, %s: %.2f s (archive %ju bytes), zip -r %.2f s (%ju bytes), ratio %.2f; "
                "main loop held at most %.1f ms (at %.2f s; %.1f ms of processor time at most), %d passes over 16 ms; "
                "resident memory rose %.1f MiB at most\n",
                what.c_str(), ours.seconds, ours.bytes, command.seconds, command.bytes,
                command.seconds > 0 ? ours.seconds / command.seconds : 0.0, ours.worstDelay, ours.worstAt,
                ours.worstWork, ours.longPasses, ours.memoryGrowth);
    fs::remove_all(root + "/zip-ours");
    fs::remove_all(root + "/zip-command");
  }
}

}  // namespace

int main(int argc, char **argv) {
  TCompressor::KeepStreamMemory();  // as the desktop program does at its start
  std::string only;
  size_t bigMiB = 1024;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    if (!std::strcmp(argv[i], "--big-mib")) bigMiB = size_t(std::atoll(argv[i + 1]));
  }
  const std::string root = (fs::temp_directory_path() / ("selection-bench-" + std::to_string(getpid()))).string();
  fs::create_directories(root);
  benchsupport::PrivateBenchDisplay display("SelectionBench");
  if (!display.Ready()) return 0;
  QApplication app(argc, argv);
  NSAutoreleasePool pool;
  CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
  NSApplication::sharedApplication();
  if (only.empty() || only == "drag") DragBench(root);
  if (only.empty() || only == "quicklook") QuickLookBench(root);
  if (only.empty() || only == "zip") ZipBench(root, bigMiB);
  // A file system service may hold a mount below the home folder.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
