// Reading the general pasteboard without stopping the main thread: the X
// clipboard is read by a worker with a connection of its own (the reader
// below), the bytes are made into items there, and the items come back to
// the main thread by value.

#include <AppKit/NSPasteboard.h>

#include "Private/AppKitQt.h"
#include "Private/ClipboardReader.h"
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

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace appkit {

namespace {

using Clock = std::chrono::steady_clock;

// The most targets of a TARGETS answer looked at.
constexpr size_t kTargetsLimit = 1024;
// A property is read in pieces of this many 32-bit units (1 MiB).
constexpr uint32_t kPieceWords = 256 * 1024;
// How long one wait for the server sleeps before it looks at the deadline and
// the cancel flag again.
constexpr int kWaitSliceMilliseconds = 50;

std::string Latin1ToUTF8(const std::string &latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += char(0xC0 | (byte >> 6));
      utf8 += char(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// One X target wanted, with the MIME format its bytes are kept under, and
// whether it is a form of text (bounded on its own).
struct Wanted {
  std::string target;
  std::string format;
  bool text = false;
};

// What a paste makes something of, among the targets the owner offers.
std::vector<Wanted> ChooseTargets(const std::vector<std::string> &offered) {
  const std::set<std::string> names(offered.begin(), offered.end());
  auto has = [&](const std::string &name) { return names.count(name) > 0; };
  // Another copy of our programs offers its whole board in one format.
  if (has(kPasteboardPrivateFormat)) return {{kPasteboardPrivateFormat, kPasteboardPrivateFormat}};
  std::vector<Wanted> wanted;
  for (const char *name : {"text/uri-list", "x-special/gnome-copied-files", "text/x-moz-url"})
    if (has(name)) wanted.push_back({name, name});
  const std::pair<const char *, const char *> texts[] = {{"text/plain;charset=utf-8", "text/plain;charset=utf-8"},
                                                         {"UTF8_STRING", "text/plain;charset=utf-8"},
                                                         {"text/plain", "text/plain"},
                                                         {"STRING", "text/plain"}};
  for (const auto &[target, format] : texts)
    if (has(target)) {
      wanted.push_back({target, format, true});
      break;
    }
  for (const char *name : {"text/rtf", "application/rtf"})
    if (has(name)) {
      wanted.push_back({name, name, true});
      break;
    }
  if (has("image/png")) {
    wanted.push_back({"image/png", "image/png"});
  } else {
    for (const std::string &name : offered)
      if (name.rfind("image/", 0) == 0) {
        wanted.push_back({name, name});
        break;
      }
  }
  return wanted;
}

class SelectionReader {
 public:
  SelectionReader(xcb_connection_t *c, const ClipboardReadLimits &limits, const std::atomic<bool> &cancel)
      : c_(c), limits_(limits), cancel_(cancel), end_(Clock::now() + limits.whole) {}

  ClipboardSelection Run() {
    using Status = ClipboardSelection::Status;
    ClipboardSelection result;
    clipboard_ = Atom("CLIPBOARD");
    incr_ = Atom("INCR");
    property_ = Atom("VARNEL_CLIPBOARD_READ");
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
    owner_ = owner ? owner->owner : xcb_window_t(XCB_NONE);
    free(owner);
    if (owner_ == XCB_NONE) return result;
    // The owner's window going away ends the read at once (an owner that
    // dies halfway through handing its data over).
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &structure);
    // Increments are told by changes of the window's property.
    window_ = xcb_generate_id(c_);
    const uint32_t changes = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root, 0, 0,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &changes);
    xcb_flush(c_);

    std::vector<std::string> targets;
    std::string atoms;
    Outcome outcome = Fetch(Atom("TARGETS"), kTargetsLimit * 4, atoms);
    if (outcome == Outcome::kRefused || outcome == Outcome::kTooLarge) {
      // An owner that does not list its targets may still hand text.
      targets = {"UTF8_STRING", "STRING"};
    } else if (outcome != Outcome::kDone) {
      return Failed(result, outcome);
    } else {
      targets = TargetNames(atoms);
    }
    size_t taken = 0;
    std::vector<size_t> texts;  // of the formats read
    for (const Wanted &wanted : ChooseTargets(targets)) {
      if (wanted.text && result.textLeftOut) continue;
      std::string bytes;
      const size_t left = limits_.bytes - taken;
      const bool textBound = wanted.text && limits_.textBytes < left;
      outcome = Fetch(Atom(wanted.target.c_str()), textBound ? limits_.textBytes : left, bytes);
      if (outcome == Outcome::kRefused) continue;
      if (outcome == Outcome::kTooLarge && textBound) {
        // Too long a text for what takes it: the text goes in none of its
        // forms (a plain form alone would lose the rich one unsaid), and
        // the other content may still do. Its owner may hand one more
        // piece where it was asked to: the next form goes to another
        // property.
        result.textLeftOut = offered_;
        for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
          taken -= result.formats[*text].second.size();
          result.formats.erase(result.formats.begin() + std::ptrdiff_t(*text));
        }
        property_ = Atom(("VARNEL_CLIPBOARD_READ_" + std::to_string(++properties_)).c_str());
        continue;
      }
      if (outcome == Outcome::kTooLarge) offered_ += taken;
      if (outcome != Outcome::kDone) return Failed(result, outcome);
      taken += bytes.size();
      if (wanted.text) texts.push_back(result.formats.size());
      result.formats.emplace_back(wanted.format, wanted.target == "STRING" ? Latin1ToUTF8(bytes) : std::move(bytes));
    }
    result.status = result.formats.empty() ? Status::kEmpty : Status::kRead;
    return result;
  }

 private:
  enum class Outcome { kDone, kRefused, kTooLarge, kTimedOut, kTooSlow, kOwnerGone, kCancelled, kFailed };

  ClipboardSelection Failed(ClipboardSelection &result, Outcome outcome) {
    using Status = ClipboardSelection::Status;
    result.formats.clear();
    result.offered = offered_;
    result.status = outcome == Outcome::kTooLarge    ? Status::kTooLarge
                    : outcome == Outcome::kTimedOut  ? Status::kTimedOut
                    : outcome == Outcome::kTooSlow   ? Status::kTooSlow
                    : outcome == Outcome::kOwnerGone ? Status::kOwnerGone
                    : outcome == Outcome::kCancelled ? Status::kCancelled
                                                     : Status::kNoDisplay;
    return result;
  }

  xcb_atom_t Atom(const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
  }

  // The names of the atoms of a TARGETS answer, asked all at once.
  std::vector<std::string> TargetNames(const std::string &bytes) {
    const size_t count = std::min(bytes.size() / 4, kTargetsLimit);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (size_t i = 0; i < count; ++i) {
      uint32_t atom = 0;
      std::memcpy(&atom, bytes.data() + 4 * i, 4);
      cookies.push_back(xcb_get_atom_name(c_, atom));
    }
    std::vector<std::string> names;
    for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
      xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c_, cookie, nullptr);
      if (reply) names.emplace_back(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
      free(reply);
    }
    return names;
  }

  // Hands the server's events to `until` until it answers true (kDone), the
  // owner's window goes away, the owner's time to answer or the whole
  // read's passes, or the flag is set.
  Outcome Wait(const std::function<bool(const xcb_generic_event_t *)> &until) {
    const Clock::time_point answerBy = std::min(Clock::now() + limits_.answer, end_);
    for (;;) {
      if (cancel_) return Outcome::kCancelled;
      bool done = false;
      while (!done) {
        xcb_generic_event_t *event = xcb_poll_for_event(c_);
        if (!event) break;
        const uint8_t kind = event->response_type & 0x7F;
        if (kind == 0) {
          // Selecting the owner's events failed: its window was gone already.
          const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event);
          if (error->error_code == XCB_WINDOW && error->resource_id == owner_) ownerGone_ = true;
        } else if (kind == XCB_DESTROY_NOTIFY) {
          if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == owner_) ownerGone_ = true;
        } else {
          done = until(event);
        }
        free(event);
      }
      if (done) return Outcome::kDone;
      if (ownerGone_) return Outcome::kOwnerGone;
      if (xcb_connection_has_error(c_)) return Outcome::kFailed;
      const Clock::time_point now = Clock::now();
      if (now >= answerBy) return now >= end_ ? Outcome::kTooSlow : Outcome::kTimedOut;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(answerBy - now).count();
      pollfd readable{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&readable, 1, int(std::min<long long>(left, kWaitSliceMilliseconds)));
    }
  }

  // The selection converted to the target: the whole value, handed at once
  // or in increments, at most `limit` bytes.
  Outcome Fetch(xcb_atom_t target, size_t limit, std::string &bytes) {
    xcb_convert_selection(c_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    xcb_atom_t answered = XCB_ATOM_NONE;
    Outcome outcome = Wait([&](const xcb_generic_event_t *event) {
      if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
      const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
      if (notify->requestor != window_ || notify->selection != clipboard_) return false;
      answered = notify->property;
      return true;
    });
    if (outcome != Outcome::kDone) return outcome;
    if (answered == XCB_ATOM_NONE) return Outcome::kRefused;
    xcb_get_property_reply_t *head = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window_, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    if (!head || head->type == XCB_ATOM_NONE) {
      free(head);
      return Outcome::kRefused;
    }
    const bool incremental = head->type == incr_;
    const size_t headLength = size_t(xcb_get_property_value_length(head));
    // In increments the value announces a lower bound of the size; at once,
    // the size is what was read plus what is left.
    size_t size = headLength + head->bytes_after;
    if (incremental) {
      uint32_t atLeast = 0;
      if (headLength >= 4) std::memcpy(&atLeast, xcb_get_property_value(head), 4);
      size = atLeast;
    }
    free(head);
    if (size > limit) {
      offered_ = size;
      xcb_delete_property(c_, window_, answered);
      xcb_flush(c_);
      return Outcome::kTooLarge;
    }
    if (!incremental) return Take(answered, limit, bytes);
    // Deleting the announcement asks for the first piece; an empty piece
    // ends the value.
    xcb_delete_property(c_, window_, answered);
    xcb_flush(c_);
    for (;;) {
      outcome = Wait([&](const xcb_generic_event_t *event) {
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        return change->window == window_ && change->atom == answered && change->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (outcome != Outcome::kDone) return outcome;
      const size_t before = bytes.size();
      outcome = Take(answered, limit, bytes);
      if (outcome != Outcome::kDone || bytes.size() == before) return outcome;
    }
  }

  // Appends the property's value, read in pieces and deleted once read
  // whole (which, in increments, asks for the next piece).
  Outcome Take(xcb_atom_t property, size_t limit, std::string &bytes) {
    for (uint32_t offset = 0;;) {
      xcb_get_property_reply_t *reply = xcb_get_property_reply(
          c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceWords), nullptr);
      if (!reply) return Outcome::kFailed;
      const size_t length = size_t(xcb_get_property_value_length(reply));
      const size_t after = reply->bytes_after;
      if (bytes.size() + length + after > limit) {
        offered_ = bytes.size() + length + after;
        free(reply);
        // Read to its end, the value is gone already; deleted again, a
        // piece of increments would ask its owner for one more.
        if (after > 0) {
          xcb_delete_property(c_, window_, property);
          xcb_flush(c_);
        }
        return Outcome::kTooLarge;
      }
      bytes.append(static_cast<const char *>(xcb_get_property_value(reply)), length);
      free(reply);
      offset += uint32_t(length / 4);
      if (after == 0) return Outcome::kDone;
    }
  }

  xcb_connection_t *c_;
  const ClipboardReadLimits &limits_;
  const std::atomic<bool> &cancel_;
  const Clock::time_point end_;  // of the whole read
  xcb_atom_t clipboard_ = XCB_ATOM_NONE, incr_ = XCB_ATOM_NONE, property_ = XCB_ATOM_NONE;
  xcb_window_t owner_ = XCB_NONE, window_ = XCB_NONE;
  bool ownerGone_ = false;
  size_t offered_ = 0;
  int properties_ = 0;  // taken after the first
};

}  // namespace

ClipboardSelection ReadClipboardSelection(const std::string &display, const ClipboardReadLimits &limits,
                                          const std::atomic<bool> &cancel) {
  xcb_connection_t *c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  ClipboardSelection result;
  if (xcb_connection_has_error(c)) {
    result.status = ClipboardSelection::Status::kNoDisplay;
  } else {
    result = SelectionReader(c, limits, cancel).Run();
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
  QMimeData mime;
  for (auto &[format, bytes] : selection.formats) {
    mime.setData(QString::fromStdString(format), QByteArray(bytes.data(), qsizetype(bytes.size())));
    std::string().swap(bytes);
  }
  // Qt reads text from its plain form.
  const QString utf8 = QStringLiteral("text/plain;charset=utf-8"), plain = QStringLiteral("text/plain");
  if (mime.hasFormat(utf8) && !mime.hasFormat(plain)) mime.setData(plain, mime.data(utf8));
  NSPasteboard *board = new ScratchBoard;
  // Read through as data that stays: every entry is taken here, none later.
  LoadPasteboardFromMimeData(board, &mime, false, [&mime]() -> const QMimeData * { return &mime; });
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
