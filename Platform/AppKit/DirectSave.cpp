#include "Private/DirectSave.h"

#include <AppKit/NSPasteboard.h>
#include <CoreFoundation/CFPercentEscapes.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <LaunchServices/TypeTable.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <optional>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "Private/QtX11.h"

namespace appkit::directsave {

namespace {

using Clock = std::chrono::steady_clock;

const char kContentType[] = "com.apple.pasteboard.promised-file-content-type";
const char kPromisedURL[] = "com.apple.pasteboard.promised-file-url";
// The longest proposed name read; longer ones are refused.
constexpr uint32_t kNameLimit = 255;

xcb_atom_t Intern(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// Sees the drag-and-drop messages before Qt handles them.
class DragWatch : public QAbstractNativeEventFilter {
public:
  explicit DragWatch(xcb_connection_t *c)
      : enter_(Intern(c, "XdndEnter")), leave_(Intern(c, "XdndLeave")), drop_(Intern(c, "XdndDrop")) {}
  uint32_t source = 0, dropTime = 0;

protected:
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto *client = reinterpret_cast<xcb_client_message_event_t *>(event);
    if (client->format != 32) return false;
    if (client->type == enter_) {
      source = client->data.data32[0];
      dropTime = 0;
    } else if (client->type == drop_) {
      source = client->data.data32[0];
      dropTime = client->data.data32[2];
    } else if (client->type == leave_) {
      source = 0;
      dropTime = 0;
    }
    return false;
  }

private:
  xcb_atom_t enter_, leave_, drop_;
};

DragWatch *gWatch = nullptr;

bool ValidUTF8(const std::string &text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

bool PlainName(const std::string &name) {
  if (name.empty() || name.size() > kNameLimit || name == "." || name == ".." || !ValidUTF8(name)) return false;
  for (const char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// The property as the source set it (at most the limit and one byte more, so
// that a longer one shows), or nothing.
std::string ReadName(xcb_connection_t *c, xcb_window_t source) {
  const xcb_atom_t property = Intern(c, kType);
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, source, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (kNameLimit + 4) / 4), nullptr);
  std::string name;
  if (reply && reply->format == 8)
    name.assign(static_cast<const char *>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
  if (reply && reply->bytes_after > 0) name.append(1, 'x');
  free(reply);
  return name;
}

std::string FileURL(const std::string &path) {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return std::string("file://") + host + CFPercentEncode(path, CFPercentSafeSet::kFileURIPath);
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

// Removes the private folder and whatever the source left in it, without
// following links.
void RemoveTree(const std::string &folder) { nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT); }

// "Report.pdf", then "Report 2.pdf", "Report 3.pdf" and on.
std::string Candidate(const std::string &name, int number) {
  if (number == 1) return name;
  const size_t dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name, suffix = extension ? name.substr(dot) : "";
  return stem + " " + std::to_string(number) + suffix;
}

// Moves the written file (or folder) out of the private folder under the
// first free name; the name, or empty.
std::string MoveIntoPlace(const std::string &written, const std::string &folder, const std::string &name) {
  struct stat info {};
  if (lstat(written.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return {};
  for (int number = 1; number < 10000; ++number) {
    const std::string candidate = Candidate(name, number);
    if (candidate.size() > kNameLimit) return {};
    const std::string target = folder + "/" + candidate;
    if (renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    // A file system that cannot refuse to replace: look first.
    if (errno == EINVAL) {
      if (lstat(target.c_str(), &info) == 0) continue;
      if (rename(written.c_str(), target.c_str()) == 0) return candidate;
    }
    return {};
  }
  return {};
}

// Runs the work on a thread of its own while the program waits for it,
// drawing and serving its timers and requests meanwhile; user input waits
// for the end. What the other program hands, however slowly and however
// much, is taken there, not on the main thread.
void RunOffMainThread(const std::function<void()> &work) {
  QEventLoop loop;
  std::thread worker;
  try {
    worker = std::thread([&work, &loop] {
      work();
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::system_error &error) {
    diagnostics::WarningFormat("no thread for a drop's file (%s): it is taken on the main thread", error.what());
    return work();
  }
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
}

// Hands the connection's events to `handle` until it says the wait is over,
// the connection fails or the deadline (asked again after each event, as
// one may move it) passes. Whether `handle` ended the wait.
bool Await(xcb_connection_t *c, const std::function<Clock::time_point()> &deadline,
           const std::function<bool(const xcb_generic_event_t *)> &handle) {
  for (;;) {
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
      const bool over = handle(event);
      free(event);
      if (over) return true;
    }
    if (xcb_connection_has_error(c)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - Clock::now()).count();
    if (left <= 0) return false;
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&readable, 1, int(std::min<long long>(left, 1000)));
  }
}

// The property's first byte, deleted once read, or 0.
char FirstByte(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property) {
  xcb_get_property_reply_t *reply =
      xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
  const char first = reply && reply->format == 8 && xcb_get_property_value_length(reply) > 0
                         ? *static_cast<const char *>(xcb_get_property_value(reply))
                         : 0;
  free(reply);
  return first;
}

// The source's answer to the request to write its file ("S", "E", "F"),
// waited for until the deadline; 0 when none came.
char AwaitAnswer(xcb_connection_t *c, xcb_window_t requestor, xcb_atom_t property, Clock::time_point deadline) {
  xcb_atom_t answer = XCB_ATOM_NONE;
  const bool answered = Await(c, [deadline] { return deadline; }, [&](const xcb_generic_event_t *event) {
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
    if (notify->requestor != requestor || notify->target != property) return false;
    answer = notify->property;
    return true;
  });
  return answered && answer != XCB_ATOM_NONE ? FirstByte(c, requestor, answer) : 0;
}

bool WriteAll(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= size_t(written);
  }
  return true;
}

std::string SizeText(size_t bytes) {
  return bytes % (size_t(1) << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// How long the data may take in all, in quiet times: a busy machine hands
// many megabytes in pieces that each come soon, but a source that trickles
// must end.
constexpr int kDataQuietTimes = 6;

// The data a source hands instead of the file it could not write: the
// drag's selection converted to "application/octet-stream", in one piece or
// in increments (INCR, for data larger than the server takes at once),
// written to the open file as it comes, never more than the limit. The
// data, and each piece of it, must come within the quiet time, and all of
// it within kDataQuietTimes of them. Empty once the whole data is in the
// file; otherwise why not.
class DataTransfer {
public:
  DataTransfer(xcb_connection_t *c, xcb_window_t requestor, int fd, size_t limit, Clock::duration quiet)
      : c_(c), requestor_(requestor), fd_(fd), limit_(limit), quiet_(quiet),
        type_(Intern(c, "application/octet-stream")), property_(Intern(c, "_DIRECT_SAVE_DATA")),
        incr_(Intern(c, "INCR")) {}

  std::string Run(uint32_t time) {
    xcb_convert_selection(c_, requestor_, Intern(c_, "XdndSelection"), type_, property_,
                          time ? time : XCB_CURRENT_TIME);
    xcb_flush(c_);
    const Clock::time_point end = Clock::now() + kDataQuietTimes * quiet_;
    heard_ = Clock::now();
    const bool over = Await(c_, [this, end] { return std::min(end, heard_ + quiet_); },
                            [this](const xcb_generic_event_t *event) { return Handle(event); });
    if (over) return failure_;
    if (!incremental_) return "its data did not come in time";
    return Clock::now() >= end ? "its data did not all come in time" : "its data stopped coming";
  }

private:
  bool Handle(const xcb_generic_event_t *event) {
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_SELECTION_NOTIFY && !incremental_) {
      const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
      if (notify->requestor != requestor_ || notify->target != type_) return false;
      if (notify->property == XCB_ATOM_NONE) {
        failure_ = "it handed no data";
        return true;
      }
      return Begin();
    }
    if (kind == XCB_PROPERTY_NOTIFY && incremental_) {
      // Each new value is the next piece; an empty one ends the data.
      const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
      if (change->window != requestor_ || change->atom != property_ || change->state != XCB_PROPERTY_NEW_VALUE)
        return false;
      size_t length = 0;
      return !Take(&length) || length == 0;
    }
    return false;
  }

  // The property that the answer names: the whole data, or the announcement
  // of increments (with a lower bound of their size) that starts them once
  // deleted.
  bool Begin() {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, requestor_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool announced = reply && reply->type == incr_;
    const size_t atLeast = announced && xcb_get_property_value_length(reply) >= 4
                               ? *static_cast<const uint32_t *>(xcb_get_property_value(reply))
                               : 0;
    free(reply);
    if (!announced) {
      size_t length = 0;
      Take(&length);
      return true;
    }
    if (atLeast > limit_) {
      failure_ = "its data is larger than " + SizeText(limit_);
      return true;
    }
    incremental_ = true;
    xcb_delete_property(c_, requestor_, property_);
    xcb_flush(c_);
    return false;
  }

  // Appends the property's value to the file, in pieces, and deletes the
  // property once read whole; its length in bytes. False on failure.
  bool Take(size_t *length) {
    constexpr uint32_t kPieceWords = 64 * 1024;
    for (uint32_t offset = 0;;) {
      xcb_get_property_reply_t *reply = xcb_get_property_reply(
          c_, xcb_get_property(c_, 1, requestor_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceWords), nullptr);
      if (!reply || reply->type == XCB_ATOM_NONE) {
        free(reply);
        failure_ = "its data went missing";
        return false;
      }
      const size_t bytes = size_t(xcb_get_property_value_length(reply));
      const bool more = reply->bytes_after > 0;
      if (received_ + bytes + reply->bytes_after > limit_) {
        failure_ = "its data is larger than " + SizeText(limit_);
      } else if (!WriteAll(fd_, static_cast<const char *>(xcb_get_property_value(reply)), bytes)) {
        failure_ = std::string("its data could not be written: ") + std::strerror(errno);
      }
      free(reply);
      if (!failure_.empty()) return false;
      received_ += bytes;
      *length += bytes;
      offset += uint32_t(bytes / 4);
      heard_ = Clock::now();
      if (!more) return true;
    }
  }

  xcb_connection_t *c_;
  xcb_window_t requestor_;
  int fd_;
  size_t limit_;
  Clock::duration quiet_;
  Clock::time_point heard_;  // the last piece (or the request)
  xcb_atom_t type_, property_, incr_;
  bool incremental_ = false;
  size_t received_ = 0;
  std::string failure_;
};

// Writes the data the source hands into the file at the path, in place of
// whatever its own attempt left there. Empty once written whole; otherwise
// why not.
std::string ReceiveData(xcb_connection_t *c, xcb_window_t requestor, uint32_t time, const std::string &path,
                        size_t limit, Clock::duration quiet) {
  RemoveTree(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::string("its data could not be written: ") + std::strerror(errno);
  std::string failure = DataTransfer(c, requestor, fd, limit, quiet).Run(time);
  if (close(fd) != 0 && failure.empty()) failure = std::string("its data could not be written: ") + std::strerror(errno);
  return failure;
}

}  // namespace

void WatchDrags() {
  xcb_connection_t *c = QtConnection();
  if (gWatch || !c) return;
  gWatch = new DragWatch(c);
  QCoreApplication::instance()->installNativeEventFilter(gWatch);
}

uint32_t SourceWindow() { return gWatch ? gWatch->source : 0; }

uint32_t DropTime() { return gWatch ? gWatch->dropTime : 0; }

std::string ProposedName(uint32_t source) {
  xcb_connection_t *c = QtConnection();
  if (!c || !source) return {};
  const std::string name = ReadName(c, source);
  return PlainName(name) ? name : std::string();
}

void AddPromise(NSPasteboard *board, const std::string &proposedName) {
  NSArray *items = board->pasteboardItems();
  NSPasteboardItem *item = items->count() ? static_cast<NSPasteboardItem *>(items->objectAtIndex(0)) : nullptr;
  if (!item) {
    item = NSPasteboardItem::item();
    item->markForeign();
    board->writeObjects(NSArray::arrayWithObject(item));
  }
  const size_t dot = proposedName.rfind('.');
  std::string type = dot == std::string::npos || dot == 0
                         ? std::string()
                         : launchservices::PreferredTypeForExtension(proposedName.substr(dot + 1));
  if (type.empty() || launchservices::TypeIsDynamic(type)) type = "public.data";
  item->setEntry(kContentType, type);
  // The address of the file comes with the drop; until then it is empty.
  item->setEntry(kPromisedURL, "");
}

namespace {

// Receive's work, on a thread of its own; what is to be said about it is
// said by the caller.
Received ReceiveOffMainThread(uint32_t source, uint32_t time, const std::string &folder,
                              Clock::duration deadline, size_t dataLimit) {
  Received result;
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    result.why = "the display could not be reached";
    return result;
  }
  result.proposed = ReadName(c, source);
  std::string staging = folder + "/.direct-save-XXXXXX";
  if (!PlainName(result.proposed)) {
    result.why = "its name is no plain file name";
  } else if (!mkdtemp(staging.data())) {
    result.why = std::string("it cannot be received in ") + folder + ": " + std::strerror(errno);
  } else {
    const std::string written = staging + "/" + result.proposed;
    const std::string url = FileURL(written);
    const xcb_atom_t property = Intern(c, kType);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, property, Intern(c, "text/plain"), 8, uint32_t(url.size()),
                        url.data());
    // Property changes tell the pieces of data handed in increments.
    const xcb_window_t requestor = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_convert_selection(c, requestor, Intern(c, "XdndSelection"), property, property, time ? time : XCB_CURRENT_TIME);
    xcb_flush(c);
    const char answer = AwaitAnswer(c, requestor, property, Clock::now() + deadline);
    // A source that could not write the file hands its data for us to write.
    const std::string handed = answer == 'F' ? ReceiveData(c, requestor, time, written, dataLimit, deadline) : "";
    if (answer == 'S' || (answer == 'F' && handed.empty())) result.name = MoveIntoPlace(written, folder, result.proposed);
    if (result.name.empty())
      result.why = answer == 'S'   ? "it is not where its program was asked to write it"
                   : answer == 'E' ? "its program failed to write it"
                   : answer == 'F' ? "its program could not write it and " +
                                         (handed.empty() ? std::string("its data could not be put in place") : handed)
                   : answer        ? "its program answered something else"
                                   : "its program did not answer in time";
    RemoveTree(staging);
    xcb_destroy_window(c, requestor);
  }
  xcb_disconnect(c);
  return result;
}

}  // namespace

Received Receive(uint32_t source, uint32_t time, const std::string &folder, double deadlineSeconds,
                 size_t dataLimit) {
  struct stat info {};
  if (!source || folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  const auto deadline = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadlineSeconds));
  Received result;
  RunOffMainThread([&] { result = ReceiveOffMainThread(source, time, folder, deadline, dataLimit); });
  if (!result.why.empty())
    diagnostics::WarningFormat("the promised file \"%s\" did not come (%s)", result.proposed.c_str(), result.why.c_str());
  return result;
}

std::optional<std::string> DragData(const char *type, size_t limit, double deadlineSeconds) {
  if (!SourceWindow()) return std::nullopt;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadlineSeconds));
  const uint32_t time = DropTime();
  std::optional<std::string> bytes;
  RunOffMainThread([&] {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return;
    }
    const xcb_atom_t target = Intern(c, type);
    const xcb_window_t requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0,
                      0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, requestor, Intern(c, "XdndSelection"), target, target, time ? time : XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_atom_t answer = XCB_ATOM_NONE;
    const bool answered = Await(c, [deadline] { return deadline; }, [&](const xcb_generic_event_t *event) {
      if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
      const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
      if (notify->requestor != requestor || notify->target != target) return false;
      answer = notify->property;
      return true;
    });
    // The whole answer in one piece, within the limit; data that comes in
    // increments or is longer is none.
    if (answered && answer != XCB_ATOM_NONE) {
      xcb_get_property_reply_t *reply = xcb_get_property_reply(
          c, xcb_get_property(c, 1, requestor, answer, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t((limit + 3) / 4)),
          nullptr);
      if (reply && reply->format == 8 && reply->bytes_after == 0 && reply->type != Intern(c, "INCR"))
        bytes.emplace(static_cast<const char *>(xcb_get_property_value(reply)),
                      size_t(xcb_get_property_value_length(reply)));
      free(reply);
    }
    xcb_destroy_window(c, requestor);
    xcb_disconnect(c);
  });
  return bytes;
}

}  // namespace appkit::directsave
