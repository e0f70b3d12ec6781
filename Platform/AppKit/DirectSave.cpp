#include "Private/DirectSave.h"

#include <AppKit/NSPasteboard.h>
#include <Foundation/NSArray.h>
#include <LaunchServices/TypeTable.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Private/QtX11.h"

namespace appkit::directsave {

namespace {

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
  std::string url = std::string("file://") + host;
  static const char hex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("/-._~", c)) {
      url += c;
    } else {
      url += '%';
      url += hex[byte >> 4];
      url += hex[byte & 15];
    }
  }
  return url;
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

// Waits for the source's answer to the conversion until the deadline, the
// program drawing meanwhile; user input waits for the end. The answer's
// first byte, or 0.
char AwaitAnswer(xcb_connection_t *c, xcb_window_t requestor, double deadlineSeconds) {
  QEventLoop loop;
  bool answered = false;
  xcb_atom_t answer = XCB_ATOM_NONE;
  auto drain = [&] {
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
        auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        if (notify->requestor == requestor) {
          answered = true;
          answer = notify->property;
        }
      }
      free(event);
    }
    if (answered || xcb_connection_has_error(c)) loop.quit();
  };
  QSocketNotifier readable(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  QObject::connect(&readable, &QSocketNotifier::activated, &loop, drain);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  drain();
  if (!answered && !xcb_connection_has_error(c)) {
    deadline.start(int(deadlineSeconds * 1000));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!answered || answer == XCB_ATOM_NONE) return 0;
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 1, requestor, answer, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
  const char first = reply && reply->format == 8 && xcb_get_property_value_length(reply) > 0
                         ? *static_cast<const char *>(xcb_get_property_value(reply))
                         : 0;
  free(reply);
  return first;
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

std::string Receive(uint32_t source, uint32_t time, const std::string &folder, double deadlineSeconds) {
  struct stat info {};
  if (!source || folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return {};
  }
  std::string received;
  const std::string name = ReadName(c, source);
  std::string staging = folder + "/.direct-save-XXXXXX";
  if (!PlainName(name)) {
    std::fprintf(stderr, "Warning: refused the promised file name \"%s\"\n", name.c_str());
  } else if (!mkdtemp(staging.data())) {
    std::fprintf(stderr, "Warning: no promised file can be received in %s: %s\n", folder.c_str(), std::strerror(errno));
  } else {
    const std::string written = staging + "/" + name;
    const std::string url = FileURL(written);
    const xcb_atom_t property = Intern(c, kType);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, property, Intern(c, "text/plain"), 8, uint32_t(url.size()),
                        url.data());
    const xcb_window_t requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, requestor, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, requestor, Intern(c, "XdndSelection"), property, property, time ? time : XCB_CURRENT_TIME);
    xcb_flush(c);
    const char answer = AwaitAnswer(c, requestor, deadlineSeconds);
    if (answer == 'S') received = MoveIntoPlace(written, folder, name);
    if (received.empty())
      std::fprintf(stderr, "Warning: the promised file \"%s\" did not come (%s)\n", name.c_str(),
                   answer == 'S'   ? "it is not where the source was asked to write it"
                   : answer == 'E' ? "the source failed"
                   : answer == 'F' ? "the source could not write it"
                   : answer        ? "the source answered something else"
                                   : "no answer in time");
    RemoveTree(staging);
    xcb_destroy_window(c, requestor);
  }
  xcb_disconnect(c);
  return received;
}

}  // namespace appkit::directsave
