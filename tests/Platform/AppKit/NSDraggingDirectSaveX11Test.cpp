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
#include <AppKit/Testing/NSDraggingTesting.h>
#include <AppKit/NSFilePromiseReceiver.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSError.h>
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
#include <functional>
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
// the drop; what came of a promise is heard later.
class PromiseView : public NSView, public NSDraggingDestination {
 public:
  PromiseView(NSRect frame, std::string folder) : NSView(frame), folder_(std::move(folder)) {
    NSDragging::registerForDraggedTypes(
        this, this, NSArray::arrayWithObjects({NSPasteboardTypeURL, NSPasteboardTypeFileURL, NSPasteboardTypeString}));
  }
  ~PromiseView() override { NSDragging::unregisterDraggedTypes(this); }
  NSDragOperation draggingEntered(NSDraggingInfo *) override { return NSDragOperationCopy; }
  NSDragOperation draggingUpdated(NSDraggingInfo *) override { return NSDragOperationCopy; }
  bool performDragOperation(NSDraggingInfo *info) override {
    ++drops;
    events.push_back("drop");
    NSArray *items = info->draggingPasteboard()->pasteboardItems();
    for (NSUInteger i = 0; i < items->count(); ++i) {
      auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
      if (NSString *url = item->stringForType(NSPasteboardTypeFileURL)) files.push_back(url->UTF8String());
      if (NSString *string = item->stringForType(NSPasteboardTypeString)) text = string->UTF8String();
    }
    if (NSString *why = info->whyDataDidNotCome()) dataWhy = why->UTF8String();
    NSFilePromiseReceiver *receiver =
        items->count() ? NSFilePromiseReceiver::receiverForItem(static_cast<NSPasteboardItem *>(items->objectAtIndex(0)))
                       : nullptr;
    if (!receiver) return !files.empty() || !text.empty();
    if (askLater) {
      // Kept to be asked once the drop is over.
      kept = receiver;
      kept->retain();
      return true;
    }
    NSURL *folder = NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder_.c_str()));
    receiver->receivePromisedFilesAtDestination(folder, [this](NSURL *file, NSError *error) {
      answered.clear();
      if (file) answered.push_back(file->lastPathComponent()->UTF8String());
      why = error ? error->localizedDescription()->UTF8String() : "";
      ++received;
      events.push_back(file ? "came" : "did not come");
    });
    // A source writes its file once: a second ask is answered at once.
    NSFilePromiseReceiver::receiverForItem(static_cast<NSPasteboardItem *>(items->objectAtIndex(0)))
        ->receivePromisedFilesAtDestination(folder, [this](NSURL *file, NSError *error) {
          if (!file && error && std::string(error->localizedDescription()->UTF8String()).find("asked for already") !=
                                    std::string::npos)
            ++refusedAgain;
        });
    return true;
  }
  std::vector<std::string> answered;
  std::string why;  // why the promised file did not come
  std::vector<std::string> files;  // file URLs dropped
  std::string text;                // text dropped
  std::string dataWhy;             // why a drop's data did not come
  std::vector<std::string> events;  // drops and promised files, as they came
  int drops = 0, received = 0, refusedAgain = 0;
  bool askLater = false;                    // the promise is kept, not asked for at the drop
  NSFilePromiseReceiver *kept = nullptr;    // ... here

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
    const char *why = nullptr;          // why it did not come, when the words are checked
  };
  constexpr size_t kPiece = testsupport::XDndSource::kPiece;
  // The longest name a folder takes: it comes once; no numbered name like it fits.
  static const std::string kLongest = std::string(251, 'L') + ".txt";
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
      {"Nothing.txt", Save::HandNothing, {}, true, nullptr, 0, 0, "it handed no data"},
      {"Stalled.bin", Save::HandHalf, {}, true, nullptr, 5 * kPiece, 0, "its data stopped coming"},
      {"Announced.bin", Save::Hand, {}, true, nullptr, kLimit + 1},
      {"Whole.bin", Save::HandWhole, {}, true, nullptr, kLimit + 1},
      {"Endless.bin", Save::HandEndless, {}, true, nullptr, 1000},
      {"Full.bin", Save::Hand, {}, true, nullptr, 5 * kPiece, kPiece},
      {"../x", Save::Write, {}, false, nullptr},
      {"sub/x", Save::Write, {}, false, nullptr},
      {"..", Save::Write, {}, false, nullptr},
      {kLongest.c_str(), Save::Write, {kLongest}, true, kLongest.c_str()},
      {kLongest.c_str(), Save::Write, {}, true, nullptr, 0, 0, "no free name like it fits in 255 bytes"},
  };
  testsupport::XDndSource source(display);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> before = Entries(folder);
    const int drops = view->drops, received = view->received;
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
    // The source heard the drop was finished once its file came or did not.
    if (c.asked) {
      EXPECT_EQ(view->received, received + 1);
    }
    if (c.asked) {
      EXPECT_EQ(view->answered, c.answered);
      EXPECT_EQ(view->why.empty(), c.arrives != nullptr) << "why it did not come: " << view->why;
      if (c.save == Save::Silent) {
        EXPECT_EQ(view->why, "“Never.txt” did not come: its program did not answer in time");
      }
      if (c.why) {
        EXPECT_EQ(view->why, std::string("“") + c.name + "” did not come: " + c.why);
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
  EXPECT_EQ(view->refusedAgain, view->received) << "a promise is asked for once";

  // A promise kept past its drop: once the source heard the drop is over,
  // it is never asked, and the answer says why.
  view->askLater = true;
  const std::set<std::string> before = Entries(folder);
  std::string asked;
  std::atomic<bool> lateDone{false};
  bool lateTaken = false;
  std::thread late([&] {
    lateTaken = source.DropDirectSave(100, 100, "Late.txt", "late", Save::Write, &asked);
    lateDone = true;
  });
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return lateDone.load(); }, 30000));
  late.join();
  EXPECT_TRUE(lateTaken);
  ASSERT_NE(view->kept, nullptr);
  std::string lateWhy;
  bool lateAnswered = false;
  view->kept->receivePromisedFilesAtDestination(
      NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder.c_str())), [&](NSURL *file, NSError *error) {
        lateAnswered = true;
        lateWhy = !file && error ? error->localizedDescription()->UTF8String() : "it came";
      });
  EXPECT_TRUE(testsupport::ServeEventsUntil([&] { return lateAnswered; }));
  EXPECT_EQ(lateWhy, "“Late.txt” did not come: the drop is over");
  EXPECT_EQ(asked, "") << "the source was never asked";
  EXPECT_EQ(Entries(folder), before);
  view->kept->release();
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

// Two drops of two programs: the first one's source is asked for its file
// and answers only once the second drop, made meanwhile, is over. The
// second drop is taken while the first waits (never inside its wait), and
// the first file comes after it, whole.
TEST(DirectSaveX11, ConcurrentDropsChildRun) {
  if (!std::getenv("VARNEL_X11_DIRECT_SAVE_TWO")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("direct-save-two") + "/Drops";
  fs::create_directories(folder);
  const std::string plain = folder + "/../Plain.txt";
  testsupport::WriteFile(plain, "plain");
  NSDragging::setPromisedFilesDeadline(40);
  PromiseScene scene(folder);
  ASSERT_TRUE(scene.Shown());
  const std::string display = std::getenv("DISPLAY");
  testsupport::XDndSource first(display), second(display);
  std::atomic<bool> firstAsked{false}, firstDone{false}, secondDone{false};
  bool secondTaken = false;
  std::thread one([&] {
    first.DropDirectSave(100, 100, "First.txt", "the first file", Save::Write, nullptr, nullptr, 90000, [&] {
      firstAsked = true;
      testsupport::WaitUntil([&] { return secondDone.load(); }, 60000);
    });
    firstDone = true;
  });
  std::thread two([&] {
    testsupport::WaitUntil([&] { return firstAsked.load(); }, 60000);
    secondTaken = second.Drop(100, 100, {{"text/uri-list", "file://" + plain + "\r\n"}}, 60000);
    secondDone = true;
  });
  const bool over = testsupport::ServeEventsUntil(
      [&] { return firstDone.load() && secondDone.load() && scene.view->received == 1; }, 120000);
  one.join();
  two.join();
  ASSERT_TRUE(over);
  EXPECT_TRUE(secondTaken) << "the second drop is taken while the first waits";
  EXPECT_EQ(scene.view->events, (std::vector<std::string>{"drop", "drop", "came"}));
  EXPECT_EQ(scene.view->files.size(), 1u);
  EXPECT_EQ(scene.view->answered, std::vector<std::string>{"First.txt"}) << scene.view->why;
  EXPECT_EQ(testsupport::ReadFile(folder + "/First.txt"), "the first file");
  std::puts("two drops child done");
  std::fflush(stdout);
}

// A drop's data is asked of its source once it is dropped, on a worker: the
// program serves its own calls while the source is asked, and the text
// comes whole. A source that stops answering leaves the drop without it,
// and the drop says why.
TEST(DirectSaveX11, DropDataChildRun) {
  if (!std::getenv("VARNEL_X11_DROP_DATA")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("drop-data") + "/Drops";
  fs::create_directories(folder);
  NSDragging::setPromisedFilesDeadline(1.5);
  PromiseScene scene(folder);
  ASSERT_TRUE(scene.Shown());
  testsupport::XDndSource source(std::getenv("DISPLAY"));
  std::atomic<bool> answeredWhileAsked{false}, stall{false};
  std::vector<std::string> asked;
  source.SetBeforeAnswer([&](const std::string &type) {
    asked.push_back(type);
    if (stall) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      return;
    }
    auto served = std::make_shared<std::atomic<bool>>(false);
    NSPerformOnMainThread([served] { *served = true; }, false);
    answeredWhileAsked = testsupport::WaitUntil([&] { return served->load(); }, 20000);
  });
  std::atomic<bool> done{false};
  bool taken = false;
  std::thread drag([&] {
    taken = source.Drop(100, 100, {{"text/plain;charset=utf-8", "Buy milk."}}, 30000);
    done = true;
  });
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 40000));
  drag.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(asked, std::vector<std::string>{"text/plain;charset=utf-8"}) << "asked once, at the drop";
  EXPECT_TRUE(answeredWhileAsked) << "the program did not answer while the source was asked";
  EXPECT_EQ(scene.view->text, "Buy milk.");

  // A source that stops answering: the drop comes without its text, and
  // says why.
  stall = true;
  scene.view->text.clear();
  done = false;
  std::thread stalled([&] {
    taken = source.Drop(100, 100, {{"text/plain;charset=utf-8", "Never."}}, 30000);
    done = true;
  });
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 40000));
  stalled.join();
  EXPECT_FALSE(taken);
  EXPECT_EQ(scene.view->text, "");
  EXPECT_EQ(scene.view->dataWhy, "What was dropped did not come: its data did not come in time");

  // A source that hands each piece in time, but all of them over longer
  // than six times that: the drop comes without its text at the whole
  // read's end.
  stall = false;
  source.SetBeforeAnswer(nullptr);
  NSDragging::setPromisedFilesDeadline(1);
  source.SetDataPacing([](int, xcb_connection_t *, const std::function<void()> &hand) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    hand();
  });
  scene.view->dataWhy.clear();
  done = false;
  std::thread paced([&] {
    taken = source.Drop(100, 100, {{"text/plain;charset=utf-8", std::string(20 * testsupport::XDndSource::kPiece, 'x')}},
                        30000);
    done = true;
  });
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return done.load(); }, 40000));
  paced.join();
  EXPECT_FALSE(taken);
  EXPECT_EQ(scene.view->text, "");
  EXPECT_EQ(scene.view->dataWhy, "What was dropped did not come: its data did not all come in time");
  std::puts("drop data child done");
  std::fflush(stdout);
}

// The raw side of a drag whose source never hands its list: it enters the
// window at the point, moves there, and `then` runs once the program's
// reader asked for the list. Answers whether that reader ended (its window
// went) within the time.
using AfterAsked = std::function<void(testsupport::XDndConnection &, xcb_window_t source, xcb_window_t target)>;
bool ReaderEndsAfter(const std::string &display, const AfterAsked &then) {
  testsupport::XDndConnection x(display);
  xcb_connection_t *c = x.Connection();
  const xcb_window_t source = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, source, x.Root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, source, x.Atom("XdndSelection"), XCB_CURRENT_TIME);
  const xcb_window_t target = x.FindTarget(100, 100);
  x.Send(target, "XdndEnter", {source, 5u << 24, x.Atom("text/uri-list"), 0, 0});
  x.Send(target, "XdndPosition", {source, 0, (100u << 16) | 100u, XCB_CURRENT_TIME, x.Atom("XdndActionCopy")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  xcb_window_t reader = XCB_NONE;
  while (reader == XCB_NONE) {
    xcb_generic_event_t *event = x.Next(deadline);
    if (!event) return false;
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
      reader = reinterpret_cast<xcb_selection_request_event_t *>(event)->requestor;
    free(event);
  }
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, reader, XCB_CW_EVENT_MASK, &structure);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  then(x, source, target);
  // The reader gives up on its own only after ten seconds.
  const auto ends = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (xcb_generic_event_t *event = x.Next(ends)) {
    const uint8_t kind = event->response_type & 0x7f;
    const bool gone = (kind == XCB_DESTROY_NOTIFY &&
                       reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == reader) ||
                      (kind == 0 && reinterpret_cast<xcb_generic_error_t *>(event)->resource_id == reader);
    free(event);
    if (gone) return true;
  }
  return false;
}

// What shapes a drag's items is read at its entry, on a worker: a source
// slow to hand it hears the drag taken once it came (its moves were kept
// waiting meanwhile, never refused), and the drop comes whole; a source that
// drops before it came is refused, and nothing is performed; a drag that
// leaves, or gives way to another one, while it is read ends the reading.
TEST(DirectSaveX11, EntryChildRun) {
  if (!std::getenv("VARNEL_X11_DRAG_ENTRY")) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string folder = testsupport::MakeScratchFolder("drag-entry") + "/Drops";
  fs::create_directories(folder);
  const std::string plain = folder + "/../Plain.txt";
  testsupport::WriteFile(plain, "plain");
  PromiseScene scene(folder);
  ASSERT_TRUE(scene.Shown());
  const std::string display = std::getenv("DISPLAY");
  const std::vector<std::pair<std::string, std::string>> list{{"text/uri-list", "file://" + plain + "\r\n"}};
  const auto slowList = [](const std::string &type) {
    if (type == "text/uri-list") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  };
  const auto run = [](const std::function<void()> &drag) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      drag();
      done = true;
    });
    const bool over = testsupport::ServeEventsUntil([&] { return done.load(); }, 40000);
    thread.join();
    return over;
  };

  // First, while no other drag is read.
  bool ended = false;
  ASSERT_TRUE(run([&] {
    ended = ReaderEndsAfter(display, [](testsupport::XDndConnection &x, xcb_window_t source, xcb_window_t target) {
      x.Send(target, "XdndLeave", {source});
    });
  }));
  EXPECT_TRUE(ended) << "the drag left: its reading ends";
  ASSERT_TRUE(run([&] {
    ended = ReaderEndsAfter(display, [&](testsupport::XDndConnection &, xcb_window_t, xcb_window_t) {
      testsupport::XDndSource next(display);
      EXPECT_TRUE(next.Drop(100, 100, list, 20000));
    });
  }));
  EXPECT_TRUE(ended) << "another drag entered: the first one's reading ends";

  testsupport::XDndSource slow(display);
  slow.SetBeforeAnswer(slowList);
  bool taken = false;
  const size_t files = scene.view->files.size();
  ASSERT_TRUE(run([&] { taken = slow.Drop(100, 100, list, 20000); }));
  EXPECT_TRUE(taken) << "a drag taken once its items came, without another move";
  EXPECT_EQ(scene.view->files.size(), files + 1);

  testsupport::XDndSource hasty(display);
  hasty.SetBeforeAnswer(slowList);
  hasty.SetDropsAtOnce(true);
  const int drops = scene.view->drops;
  ASSERT_TRUE(run([&] { taken = hasty.Drop(100, 100, list, 20000); }));
  EXPECT_FALSE(taken);
  EXPECT_EQ(scene.view->drops, drops) << "a drop made before its items came is never performed";
  std::puts("drag entry child done");
  std::fflush(stdout);
}

TEST(DirectSaveX11, ADragsItemsAreReadOffTheMainThreadAndTheReadingEndsWithTheDrag) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_DRAG_ENTRY", "DirectSaveX11.EntryChildRun");
  EXPECT_NE(out.find("drag entry child done"), std::string::npos) << out;
}

TEST(DirectSaveX11, DropsThatComeWhileAnotherWaitsAreTakenInTheirTurn) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_DIRECT_SAVE_TWO", "DirectSaveX11.ConcurrentDropsChildRun");
  EXPECT_NE(out.find("two drops child done"), std::string::npos) << out;
}

TEST(DirectSaveX11, ADropsDataComesOffTheMainThreadOrItsDropSaysWhyNot) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out = RunTestChild(server.Display(), "VARNEL_X11_DROP_DATA", "DirectSaveX11.DropDataChildRun");
  EXPECT_NE(out.find("drop data child done"), std::string::npos) << out;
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
