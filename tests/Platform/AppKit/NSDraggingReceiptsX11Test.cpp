// A promised file on its way when the program ends: the receipt is given up
// and its receiving folder removed before the process goes, with a warning
// line that says which file did not come, whether its source had written
// into it or not. A killed program leaves its receiving folder; the next
// start removes it by its mark and its record, held by no receipt under way,
// and leaves every look-alike of the user's (unmarked, a link, marked for
// another name, another user's) as it was. The program lives in a child run
// of this executable on the xcb platform, the drag's source on a thread of
// that child; the parent reads the destination once the child ended.

#include <AppKit/NSDragging.h>
#include <AppKit/NSFilePromiseReceiver.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSDraggingTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "KilledWrites.h"
#include "TestFolder.h"
#include "WaitUntil.h"
#include "XDragAndDrop.h"
#include "XProbe.h"
#include "XServer.h"

namespace receipts_x11 {

namespace fs = std::filesystem;

// Asks for the promised file of a drop into its folder.
class ReceivingView : public NSView, public NSDraggingDestination {
 public:
  ReceivingView(NSRect frame, std::string folder) : NSView(frame), folder_(std::move(folder)) {
    NSDragging::registerForDraggedTypes(this, this, NSArray::arrayWithObjects({NSPasteboardTypeURL, NSPasteboardTypeFileURL}));
  }
  ~ReceivingView() override { NSDragging::unregisterDraggedTypes(this); }
  NSDragOperation draggingEntered(NSDraggingInfo *) override { return NSDragOperationCopy; }
  NSDragOperation draggingUpdated(NSDraggingInfo *) override { return NSDragOperationCopy; }
  bool performDragOperation(NSDraggingInfo *info) override {
    NSArray *items = info->draggingPasteboard()->pasteboardItems();
    auto *item = items->count() ? static_cast<NSPasteboardItem *>(items->objectAtIndex(0)) : nullptr;
    NSFilePromiseReceiver *receiver = NSFilePromiseReceiver::receiverForItem(item);
    if (!receiver) return false;
    receiver->receivePromisedFilesAtDestination(NSURL::fileURLWithPath(NSString::stringWithUTF8String(folder_.c_str())),
                                                [](NSURL *, NSError *) { std::puts("the receipt ended"); });
    return true;
  }

 private:
  std::string folder_;
};

// The receiving folders of our shape in the folder.
std::set<std::string> ReceivingFolders(const std::string &folder) {
  std::set<std::string> found;
  for (const std::string &name : testsupport::EntriesOf(folder))
    if (name.find(".varnel-receiving-") != std::string::npos) found.insert(name);
  return found;
}

// The records of receipts under way, in the user's state folder.
std::set<std::string> Records(const std::string &state) {
  const std::string records = state + "/varnel/receipts";
  return fs::exists(records) ? testsupport::EntriesOf(records) : std::set<std::string>();
}

// The user's state folder is the child's for a while: a start of the
// program after the child, as the same user.
class SameUser {
 public:
  explicit SameUser(const std::string &state) : own_(std::getenv("XDG_STATE_HOME")) {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  ~SameUser() { setenv("XDG_STATE_HOME", own_.c_str(), 1); }

 private:
  std::string own_;
};

// A drop of a promised file into the folder, whose source is asked and
// never answers; before it would, it writes that many bytes where it was
// asked to. Then, by the mode: "end" ends the program as the programs end
// (a quick exit once the main loop is over); "hold" goes on until killed.
TEST(ReceiptsX11, ChildRun) {
  const char *mode = std::getenv("VARNEL_X11_RECEIPT");
  if (!mode) GTEST_SKIP() << "only in the child run";
  NSAutoreleasePool pool;
  const std::string folder = std::getenv("VARNEL_X11_RECEIPT_FOLDER");
  const size_t writes = std::strtoull(std::getenv("VARNEL_X11_RECEIPT_WRITES"), nullptr, 10);
  NSWindow *window = new NSWindow(NSMakeRect(0, 280, 200, 200), NSWindowStyleMaskBorderless);
  auto *view = new ReceivingView(NSMakeRect(0, 0, 200, 200), folder);
  window->setContentView(view);
  window->orderFront(nullptr);
  QWindow *handle = static_cast<QWidget *>(window->platformWidget())->windowHandle();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return handle && handle->isExposed(); }));

  std::atomic<bool> asked{false};
  const std::string display = std::getenv("DISPLAY");
  std::thread([&asked, display, writes] {
    testsupport::XDndSource source(display);
    std::string path;
    source.DropDirectSave(100, 100, "Report.txt", "", testsupport::XDndSource::Save::Silent, &path, nullptr, 120000,
                          [&] {
                            if (writes) testsupport::WriteFile(path, std::string(writes, 'r'));
                            asked = true;
                          });
  }).detach();
  ASSERT_TRUE(testsupport::ServeEventsUntil([&] { return asked.load(); }, 30000));
  // Where its records are: each run of the tests has a home of its own.
  std::printf("asked, state in %s\n", std::getenv("XDG_STATE_HOME"));
  std::fflush(stdout);
  if (std::string(mode) == "end") std::quick_exit(0);
  testsupport::ServeEventsUntil([] { return false; }, 60000);
}

// The child in the mode, into the folder, on the display.
class ReceiptChild {
 public:
  ReceiptChild(const std::string &display, const char *mode, const std::string &folder, size_t writes) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNEL_X11_RECEIPT", mode);
    env.insert("VARNEL_X11_RECEIPT_FOLDER", QString::fromStdString(folder));
    env.insert("VARNEL_X11_RECEIPT_WRITES", QString::number(qulonglong(writes)));
    env.insert("DISPLAY", QString::fromStdString(display));
    env.remove("QT_QPA_PLATFORM");
    child_.setProcessEnvironment(env);
    child_.start("/proc/self/exe", {"--gtest_filter=ReceiptsX11.ChildRun", "-platform", "xcb"});
  }
  ~ReceiptChild() {
    if (child_.state() != QProcess::NotRunning) child_.kill();
    child_.waitForFinished(10000);
    // The home of its own it ended without removing: <root>/home/.local/state.
    const fs::path root = fs::path(state_).parent_path().parent_path().parent_path();
    std::error_code ignored;
    if (root.filename().string().rfind("varnel-test-", 0) == 0) fs::remove_all(root, ignored);
  }
  // Whether the source was asked for its file.
  bool Asked() {
    const std::string line = "asked, state in ";
    return testsupport::WaitUntil([&] {
      child_.waitForReadyRead(100);
      out_ += child_.readAllStandardOutput().toStdString();
      const size_t at = out_.find(line), end = out_.find('\n', at);
      if (at == std::string::npos || end == std::string::npos) return false;
      state_ = out_.substr(at + line.size(), end - at - line.size());
      return true;
    }, 30000);
  }
  // Its user's state folder.
  const std::string &State() const { return state_; }
  void Kill() { ::kill(pid_t(child_.processId()), SIGKILL); }
  // Its exit code once it ended (-1 when killed or still running).
  int Ended() {
    if (!child_.waitForFinished(30000)) return -1;
    out_ += child_.readAllStandardOutput().toStdString();
    return child_.exitStatus() == QProcess::NormalExit ? child_.exitCode() : -1;
  }
  const std::string &Output() const { return out_; }

 private:
  QProcess child_;
  std::string out_, state_;
};

TEST(ReceiptsX11, AReceiptUnderWayWhenTheProgramEndsLeavesNothing) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char *what;
    size_t writes;
  } cases[] = {{"its source not answering", 0}, {"its source having written 20 MB", 20000000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = testsupport::MakeScratchFolder("receipt-end") + "/Downloads";
    fs::create_directories(folder);
    testsupport::WriteFile(folder + "/Kept.txt", "kept");
    ReceiptChild child(server.Display(), "end", folder, c.writes);
    ASSERT_TRUE(child.Asked()) << child.Output();
    EXPECT_EQ(child.Ended(), 0) << child.Output();
    EXPECT_NE(child.Output().find("Warning: the promised file \"Report.txt\" did not come (the program quit before it "
                                  "came)\n"),
              std::string::npos)
        << child.Output();
    EXPECT_EQ(child.Output().find("the receipt ended"), std::string::npos) << "no completion runs at the end";
    EXPECT_EQ(testsupport::EntriesOf(folder), std::set<std::string>{"Kept.txt"}) << "nothing is left there";
    EXPECT_EQ(Records(child.State()), std::set<std::string>()) << "nor in the records";
  }
}

// The user's folders and links of the receiving folders' shape, each with a
// file of the user's inside; what they hold, by name.
std::map<std::string, std::string> PlantLookAlikes(const std::string &folder, const std::string &pictures) {
  std::map<std::string, std::string> planted;
  const auto plant = [&](const std::string &name, const char *mark) {
    fs::create_directories(folder + "/" + name);
    testsupport::WriteFile(folder + "/" + name + "/mine.txt", name);
    if (mark) {
      EXPECT_TRUE(testsupport::MarkAsBeingMade(folder + "/" + name, mark));
    }
    planted[name] = name;
  };
  plant(".Report.txt.varnel-receiving-Ab12Cd34", nullptr);
  // A copy of one of ours, its mark made for the name it had.
  plant(".Copy.txt.varnel-receiving-Qq11Ww22", ".Other.txt.varnel-receiving-Qq11Ww22");
  if (geteuid() == 0) {
    const std::string theirs = ".Theirs.txt.varnel-receiving-Rr33Tt44";
    plant(theirs, theirs.c_str());
    EXPECT_EQ(chown((folder + "/" + theirs).c_str(), 65534, 65534), 0);
  }
  // A link to the user's pictures, which bear the mark of its name.
  const std::string link = ".Photo.jpg.varnel-receiving-Zz99Yy88";
  fs::create_directories(pictures);
  testsupport::WriteFile(pictures + "/mine.txt", link);
  EXPECT_TRUE(testsupport::MarkAsBeingMade(pictures, link));
  fs::create_directory_symlink(pictures, folder + "/" + link);
  planted[link] = link;
  return planted;
}

TEST(ReceiptsX11, AKilledProgramsReceiptGoesAtTheNextStartAndTheUsersLookAlikesStay) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string home = testsupport::MakeScratchFolder("receipt-killed");
  const std::string folder = home + "/Downloads";
  fs::create_directories(folder);
  testsupport::WriteFile(folder + "/Kept.txt", "kept");
  const std::map<std::string, std::string> planted = PlantLookAlikes(folder, home + "/Pictures");
  const std::set<std::string> before = testsupport::EntriesOf(folder);
  const auto lookAlikesStay = [&] {
    for (const auto &[name, content] : planted) {
      EXPECT_EQ(testsupport::ReadFile(folder + "/" + name + "/mine.txt"), content) << name;
    }
  };

  ReceiptChild child(server.Display(), "hold", folder, 1000);
  ASSERT_TRUE(child.Asked()) << child.Output();
  std::set<std::string> receiving;
  for (const std::string &name : ReceivingFolders(folder))
    if (!before.count(name)) receiving.insert(name);
  ASSERT_EQ(receiving.size(), 1u) << "the receipt's own folder";
  const std::string ours = *receiving.begin();

  const SameUser user(child.State());
  // Under way, held by its receipt: a start meanwhile (of the other
  // program) takes nothing.
  EXPECT_EQ(NSDragging::removeLeftReceipts(), 0);
  EXPECT_TRUE(fs::exists(folder + "/" + ours + "/Report.txt"));
  child.Kill();
  EXPECT_EQ(child.Ended(), -1);
  EXPECT_TRUE(fs::exists(folder + "/" + ours + "/Report.txt")) << "what the killed program left";
  EXPECT_EQ(Records(child.State()).size(), 1u);

  EXPECT_EQ(NSDragging::removeLeftReceipts(), 1) << "the next start";
  EXPECT_FALSE(fs::exists(folder + "/" + ours));
  EXPECT_EQ(testsupport::EntriesOf(folder), before) << "the user's look-alikes all stay";
  lookAlikesStay();
  EXPECT_EQ(Records(child.State()), std::set<std::string>());
  EXPECT_EQ(NSDragging::removeLeftReceipts(), 0) << "nothing left to do at the start after";
}

}  // namespace receipts_x11
