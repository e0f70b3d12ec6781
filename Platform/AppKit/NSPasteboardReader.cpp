// Reading the general pasteboard without stopping the main thread: the X
// clipboard is read by a worker with a connection of its own (the reader
// below), the bytes are made into items there, and the items come back to
// the main thread by value.

#include <AppKit/NSPasteboard.h>

#include "Private/AppKitQt.h"
#include "Private/ClipboardReader.h"
#include "Private/SelectionReader.h"
#include "Private/PasteboardBridge.h"
#include "Private/QtX11.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSThread.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>


#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace appkit {

namespace {

ClipboardSelection::Status StatusOf(SelectionOutcome outcome) {
  using Status = ClipboardSelection::Status;
  switch (outcome) {
    case SelectionOutcome::kDone: return Status::kRead;
    case SelectionOutcome::kRefused: return Status::kEmpty;
    case SelectionOutcome::kTooLarge: return Status::kTooLarge;
    case SelectionOutcome::kStalled: return Status::kTimedOut;
    case SelectionOutcome::kTimedOut: return Status::kTooSlow;
    case SelectionOutcome::kOwnerGone: return Status::kOwnerGone;
    case SelectionOutcome::kCancelled: return Status::kCancelled;
    default: return Status::kNoDisplay;
  }
}

}  // namespace

ClipboardSelection ReadClipboardSelection(const std::string &display, const ClipboardReadLimits &limits,
                                          const std::atomic<bool> &cancel) {
  using Status = ClipboardSelection::Status;
  xcb_connection_t *c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  ClipboardSelection result;
  if (xcb_connection_has_error(c)) {
    result.status = Status::kNoDisplay;
    xcb_disconnect(c);
    return result;
  }
  {
    SelectionReader reader(c, "CLIPBOARD", 0, limits, cancel);
    if (reader.Owner() != XCB_NONE) {
      std::vector<std::string> targets;
      const SelectionOutcome outcome = reader.Targets(targets);
      // An owner that does not list its targets may still hand text.
      if (outcome == SelectionOutcome::kRefused || outcome == SelectionOutcome::kTooLarge)
        targets = {"UTF8_STRING", "STRING"};
      if (outcome == SelectionOutcome::kDone || !targets.empty()) {
        SelectionContent content = reader.Read(ChooseSelectionTargets(targets));
        result.formats = std::move(content.formats);
        result.offered = content.offered;
        result.textLeftOut = content.textLeftOut;
        result.status = content.outcome != SelectionOutcome::kDone ? StatusOf(content.outcome)
                        : result.formats.empty()                   ? Status::kEmpty
                                                                   : Status::kRead;
      } else {
        result.status = StatusOf(outcome);
      }
    }
  }
  // Our window goes with the connection: an owner still handing pieces over
  // is told so by the error of its next write.
  xcb_disconnect(c);
  return result;
}

namespace {

// The one reading under way, and how the program's end stops it.
struct Worker {
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::condition_variable ended;
  // Readings whose threads have not ended, under lock: each reading counts
  // itself out, so that the end of one (which comes after it delivered, and
  // so may come after the next one started) leaves the next one counted.
  int running = 0;
};

// Never destroyed: a worker may still end after the program's statics are gone.
Worker &TheWorker() {
  static auto *worker = new Worker;
  return *worker;
}

// A board of no name that only the worker sees.
class ScratchBoard : public NSPasteboard {
 public:
  ScratchBoard() : NSPasteboard(nullptr) {}
};

// The entries of a list of files or addresses, counted without reading them.
NSUInteger CountURIs(const std::string &list) {
  NSUInteger count = 0;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    const size_t first = list.find_first_not_of(" \t\r", start);
    if (first < end && list[first] != '#') ++count;
    start = end + 1;
  }
  return count;
}

// The reading of what the owner handed, its items made here on the worker.
void MakeItems(ClipboardSelection &selection, const NSPasteboardReadLimits &limits, NSPasteboardReading &reading) {
  using Status = ClipboardSelection::Status;
  reading.textLeftOut = selection.textLeftOut;
  switch (selection.status) {
    case Status::kRead: break;
    case Status::kTooLarge:
      reading.status = NSPasteboardReading::kTooLarge;
      reading.offered = selection.offered;
      return;
    case Status::kTimedOut: reading.status = NSPasteboardReading::kTimedOut; return;
    case Status::kTooSlow: reading.status = NSPasteboardReading::kTooSlow; return;
    case Status::kOwnerGone: reading.status = NSPasteboardReading::kOwnerGone; return;
    default: reading.status = NSPasteboardReading::kEmpty; return;
  }
  for (const auto &[format, bytes] : selection.formats)
    if ((format == "text/uri-list" || format == "x-special/gnome-copied-files") && CountURIs(bytes) > limits.items) {
      reading.status = NSPasteboardReading::kTooManyItems;
      reading.offered = CountURIs(bytes);
      return;
    }
  const std::unique_ptr<QMimeData> mime(MimeDataFromFormats(std::move(selection.formats)));
  NSPasteboard *board = new ScratchBoard;
  // Read through as data that stays: every entry is taken here, none later.
  LoadPasteboardFromMimeData(board, mime.get(), false, [&mime]() -> const QMimeData * { return mime.get(); });
  NSArray *items = board->pasteboardItems();
  if (items->count() > limits.items) {
    reading.status = NSPasteboardReading::kTooManyItems;
    reading.offered = items->count();
  } else {
    for (NSUInteger i = 0; i < items->count(); ++i)
      reading.items.push_back(static_cast<NSPasteboardItem *>(items->objectAtIndex(i))->entries());
    reading.status = reading.items.empty() ? NSPasteboardReading::kEmpty : NSPasteboardReading::kRead;
  }
  board->release();
}

// The board's own items, taken now: this process's, or a clipboard that
// lives in this process (off X11).
void TakeItems(const NSPasteboardReadLimits &limits, NSPasteboardReading &reading) {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  NSArray *items = board->pasteboardItems();
  if (items->count() > limits.items) {
    reading.status = NSPasteboardReading::kTooManyItems;
    reading.offered = items->count();
    return;
  }
  size_t bytes = 0;
  for (NSUInteger i = 0; i < items->count(); ++i) {
    const auto &entries = static_cast<NSPasteboardItem *>(items->objectAtIndex(i))->entries();
    for (const auto &entry : entries) bytes += entry.second.size();
    if (bytes > limits.bytes) {
      reading.items.clear();
      reading.status = NSPasteboardReading::kTooLarge;
      reading.offered = bytes;
      return;
    }
    reading.items.push_back(entries);
  }
  reading.ours = board->isWrittenByThisProcess();
  reading.status = reading.items.empty() ? NSPasteboardReading::kEmpty : NSPasteboardReading::kRead;
}

void Deliver(std::shared_ptr<NSPasteboardReading> reading,
             std::function<void(const NSPasteboardReading &)> done) {
  NSPerformOnMainThread(
      [reading, done] {
        TheWorker().busy = false;
        done(*reading);
      },
      false);
}

// The program's end stops a reading under way and gives it a moment to end.
void StopAtQuit() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
    Worker &worker = TheWorker();
    worker.cancel = true;
    std::unique_lock guard(worker.lock);
    worker.ended.wait_for(guard, std::chrono::seconds(1), [&] { return worker.running == 0; });
  });
}

}  // namespace

}  // namespace appkit

NSArray *NSPasteboardReading::pasteboardItems() const {
  NSMutableArray *made = NSMutableArray::array();
  for (const auto &entries : items) {
    NSPasteboardItem *item = NSPasteboardItem::item();
    for (const auto &[type, bytes] : entries) item->setEntry(type, bytes);
    if (!ours) item->markForeign();
    made->addObject(item);
  }
  return made;
}

bool NSPasteboard::readGeneralPasteboardInBackground(uint64_t generation, const NSPasteboardReadLimits &limits,
                                                     std::function<void(const NSPasteboardReading &)> done) {
  using namespace appkit;
  Worker &worker = TheWorker();
  if (!done || worker.busy) return false;
  worker.busy = true;
  EnsureQtApplication();
  auto reading = std::make_shared<NSPasteboardReading>();
  reading->generation = generation;
  if (!QtConnection() || QGuiApplication::clipboard()->ownsClipboard()) {
    TakeItems(limits, *reading);
    Deliver(reading, std::move(done));
    return true;
  }
  StopAtQuit();
  worker.cancel = false;
  {
    std::lock_guard guard(worker.lock);
    ++worker.running;
  }
  auto ended = [&worker] {
    std::lock_guard guard(worker.lock);
    --worker.running;
    worker.ended.notify_all();
  };
  try {
    std::thread([reading, limits, done = std::move(done), ended] {
      NSAutoreleasePool pool;
      Worker &worker = TheWorker();
      const ClipboardReadLimits bounds{limits.bytes, std::chrono::milliseconds(int64_t(limits.answerSeconds * 1000)),
                                       limits.textBytes, std::chrono::milliseconds(int64_t(limits.seconds * 1000))};
      ClipboardSelection selection = ReadClipboardSelection(std::string(), bounds, worker.cancel);
      if (!worker.cancel) MakeItems(selection, limits, *reading);
      if (!worker.cancel) Deliver(reading, done);
      ended();
    }).detach();
  } catch (const std::system_error &error) {
    diagnostics::WarningFormat("the clipboard is not read: no thread for it (%s)", error.what());
    ended();
    worker.busy = false;
    return false;
  }
  return true;
}
