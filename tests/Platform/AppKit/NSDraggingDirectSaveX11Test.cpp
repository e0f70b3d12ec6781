// Files promised by another program's drag on a real X server (the
// direct-save protocol): a view that takes URLs takes the promise, and at the
// drop asks the source to write the file into a folder. What comes is the
// whole file under its name (numbered when the name is taken); a source that
// fails, writes half and fails, or never answers leaves the folder as it was
// and the drop ends at the deadline; a name that would leave the folder or
// is no plain name is never asked for. A source that cannot write the file
// hands its bytes instead, which arrive as the file when they come whole, in
// time and within the limit, and leave nothing otherwise. Qt's platform is chosen once per
// process, so the window lives in a child run of this executable on the xcb
// platform; the source is another X client on a thread of that child.

#include <AppKit/NSDragging.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "TestFolder.h"
#include "WaitUntil.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XServer.h"

namespace direct_save_x11 {

namespace fs = std::filesystem;
using Save = testsupport::XDndSource::Save;

// Takes URLs, as the desktop's canvas does, and asks for promised files at
// the drop.
class PromiseView : public NSView, public NSDraggingDestination {
 public:
  PromiseView(NSRect frame, std::string folder) : NSView(frame), folder_(std::move(folder)) {
    NSDragging::registerForDraggedTypes(this, this, NSArray::arrayWithObject(NSPasteboardTypeURL));
  }
  ~PromiseView() override { NSDragging::unregisterDraggedTypes(this); }
  NSDragOperation draggingEntered(NSDraggingInfo *) override { return NSDragOperationCopy; }
  NSDragOperation draggingUpdated(NSDraggingInfo *) override { return NSDragOperationCopy; }
  bool performDragOperation(NSDraggingInfo *info) override {
    NSArray *names = info->namesOfPromisedFilesDroppedAtDestination(
        NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder_.c_str())));
    answered.clear();
    for (NSUInteger i = 0; names && i < names->count(); ++i)
      answered.push_back(static_cast<NSString *>(names->objectAtIndex(i))->UTF8String());
    NSString *failure = info->whyPromisedFilesDidNotCome();
    why = failure ? failure->UTF8String() : "";
    ++drops;
    return names != nullptr;
  }
  std::vector<std::string> answered;
  std::string why;  // why the promised file did not come
  int drops = 0;

 private:
  std::string folder_;
};

std::set<std::string> Entries(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Bytes of every value, with the piece boundaries off the pattern's.
std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
  return bytes;
}

// The view in a window of 200 x 200 points at the top left of a 640 x 480
// screen, shown.
struct PromiseScene {
  explicit PromiseScene(const std::string &folder) {
    window = new NSWindow(NSMakeRect(0, 280, 200, 200), NSWindowStyleMaskBorderless);
    window->setReleasedWhenClosed(false);
    view = new PromiseView(NSMakeRect(0, 0, 200, 200), folder);
    window->setContentView(view);
    window->orderFront(nullptr);
  }
  ~PromiseScene() {
    window->close();
    window->release();
    view->release();
  }
  bool Shown() {
    return testsupport::ServeEventsUntil([&] {
      QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
      return handle && handle->isExposed();
    });
  }
  NSWindow *window;
  PromiseView *view;
};

TEST(DirectSaveX11, ChildRun) {
  if (!std::getenv("VARNEL_X11_DIRECT_SAVE")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string display = std::getenv("DISPLAY");
  const std::string home = testsupport::MakeScratchFolder("direct-save");
  const std::string folder = home + "/Drops";
  fs::create_directories(folder);
  testsupport::WriteFile(folder + "/Kept.txt", "kept");
  NSDragging::setPromisedFilesDeadline(1.5);
  constexpr size_t kLimit = 1 << 20;
  NSDragging::setPromisedFileDataLimit(kLimit);
  // A write past the file size limit fails rather than ending the process.
  signal(SIGXFSZ, SIG_IGN);

  PromiseScene scene(folder);
  PromiseView *view = scene.view;
  ASSERT_TRUE(scene.Shown());

  struct Case {
    const char *name;
    Save save;
    std::vector<std::string> answered;  // what the drop answers
    bool asked;                         // whether the source is asked to write
    const char *arrives;                // the file that comes, with the content
    size_t size = 0;                    // of the content when not its short text
    size_t disk = 0;                    // the largest file that can be written, when limited
  };
  constexpr size_t kPiece = testsupport::XDndSource::kPiece;
  const Case cases[] = {
      {"Report.txt", Save::Write, {"Report.txt"}, true, "Report.txt"},
      {"Report.txt", Save::Write, {"Report 2.txt"}, true, "Report 2.txt"},
      {"Kept.txt", Save::Write, {"Kept 2.txt"}, true, "Kept 2.txt"},
      {"Broken.txt", Save::WriteHalfAndFail, {}, true, nullptr},
      {"Refused.txt", Save::Fail, {}, true, nullptr},
      {"Never.txt", Save::Silent, {}, true, nullptr},
      // It could not write the file: the data it hands becomes the file.
      {"Handed.txt", Save::Hand, {"Handed.txt"}, true, "Handed.txt"},
      {"Kept.txt", Save::Hand, {"Kept 3.txt"}, true, "Kept 3.txt"},
      {"Incremental.bin", Save::Hand, {"Incremental.bin"}, true, "Incremental.bin", 5 * kPiece + 123},
      {"AtLimit.bin", Save::Hand, {"AtLimit.bin"}, true, "AtLimit.bin", kLimit},
      {"Nothing.txt", Save::HandNothing, {}, true, nullptr},
      {"Stalled.bin", Save::HandHalf, {}, true, nullptr, 5 * kPiece},
      {"Announced.bin", Save::Hand, {}, true, nullptr, kLimit + 1},
      {"Whole.bin", Save::HandWhole, {}, true, nullptr, kLimit + 1},
      {"Endless.bin", Save::HandEndless, {}, true, nullptr, 1000},
      {"Full.bin", Save::Hand, {}, true, nullptr, 5 * kPiece, kPiece},
      {"../x", Save::Write, {}, false, nullptr},
      {"sub/x", Save::Write, {}, false, nullptr},
      {"..", Save::Write, {}, false, nullptr},
  };
  testsupport::XDndSource source(display);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> before = Entries(folder);
    const int drops = view->drops;
    std::atomic<bool> done{false};
    std::string asked;
    size_t handed = 0;
    const std::string content = c.size ? Bytes(c.size) : std::string("the content of ") + c.name;
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    if (c.disk) {
      const rlimit disk{c.disk, unlimited.rlim_max};
      setrlimit(RLIMIT_FSIZE, &disk);
    }
    std::thread drag([&] {
      source.DropDirectSave(100, 100, c.name, content, c.save, &asked, &handed);
      done = true;
    });
    ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 30000));
    drag.join();
    setrlimit(RLIMIT_FSIZE, &unlimited);
    EXPECT_EQ(view->drops, drops + (c.asked ? 1 : 0)) << "a promise without a plain name is no drop";
    if (c.asked) {
      EXPECT_EQ(view->answered, c.answered);
      EXPECT_EQ(view->why.empty(), c.arrives != nullptr) << "why it did not come: " << view->why;
      if (c.save == Save::Silent) {
        EXPECT_EQ(view->why, "“Never.txt” did not come: its program did not answer in time");
      }
    }
    EXPECT_EQ(!asked.empty(), c.asked) << asked;
    if (c.asked && !asked.empty()) {
      EXPECT_EQ(fs::path(asked).filename().string(), c.name) << "the source writes the name it proposed";
      EXPECT_EQ(fs::path(asked).parent_path().parent_path().string(), folder)
          << "into a folder of its own inside the destination";
    }
    std::set<std::string> expected = before;
    if (c.arrives) expected.insert(c.arrives);
    EXPECT_EQ(Entries(folder), expected) << "nothing else is left in the folder";
    if (c.arrives) {
      EXPECT_EQ(testsupport::ReadFile(folder + "/" + c.arrives), content);
    }
    EXPECT_FALSE(fs::exists(home + "/x"));
    if (c.save == Save::HandEndless) {
      EXPECT_LE(handed, kLimit + 2 * kPiece) << "endless data is taken up to the limit only";
    }
  }
  std::puts("direct save child done");
  std::fflush(stdout);
}

// 12 MB of data from a source that could not write its file, handed by a
// busy source: pieces that each come soon, but all of them taking longer
// than one deadline, and one handed while the source holds the X server.
// The data is taken whole, and the program answers meanwhile, the X
// server held or not: what the source hands is read off the main thread.
TEST(DirectSaveX11, SlowDataChildRun) {
  if (!std::getenv("VARNEL_X11_DIRECT_SAVE_SLOW")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("direct-save-slow") + "/Drops";
  fs::create_directories(folder);
  constexpr double kDeadline = 4;
  NSDragging::setPromisedFilesDeadline(kDeadline);
  NSDragging::setPromisedFileDataLimit(size_t(64) << 20);
  PromiseScene scene(folder);
  ASSERT_TRUE(scene.Shown());

  const std::string content = Bytes(12000000);
  constexpr int kHeld = 120;
  std::atomic<bool> done{false}, answeredWhileHeld{false};
  std::string asked;
  size_t handed = 0;
  testsupport::XDndSource source(std::getenv("DISPLAY"));
  const auto pacing = [&](int piece, xcb_connection_t *c, const std::function<void()> &hand) {
    // Three pauses, each shorter than the deadline, longer than it together.
    if (piece == 30 || piece == 60 || piece == 90)
      std::this_thread::sleep_for(std::chrono::milliseconds(int(kDeadline * 1000 * 3 / 8)));
    if (piece != kHeld) return hand();
    xcb_grab_server(c);
    hand();
    auto served = std::make_shared<std::atomic<bool>>(false);
    NSPerformOnMainThread([served] { *served = true; }, false);
    answeredWhileHeld = testsupport::WaitUntil([&] { return served->load(); }, 5000);
    xcb_ungrab_server(c);
    xcb_flush(c);
  };
  std::thread drag([&] {
    source.DropDirectSave(100, 100, "big.bin", content, Save::Hand, &asked, &handed, 120000, nullptr, pacing);
    done = true;
  });
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 120000));
  drag.join();
  EXPECT_TRUE(answeredWhileHeld) << "the program did not answer while the source held the X server";
  EXPECT_EQ(scene.view->answered, std::vector<std::string>{"big.bin"}) << scene.view->why;
  EXPECT_EQ(handed, content.size());
  EXPECT_TRUE(testsupport::ReadFile(folder + "/big.bin") == content);
  std::puts("slow direct save child done");
  std::fflush(stdout);
}

TEST(DirectSaveX11, PromisedFilesArriveWholeOrNotAtAll) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_DIRECT_SAVE", "DirectSaveX11.ChildRun");
  EXPECT_NE(out.find("direct save child done"), std::string::npos) << out;
}

TEST(DirectSaveX11, DataThatComesSlowlyIsTakenWhileTheProgramAnswers) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_DIRECT_SAVE_SLOW", "DirectSaveX11.SlowDataChildRun");
  EXPECT_NE(out.find("slow direct save child done"), std::string::npos) << out;
}

}  // namespace direct_save_x11
