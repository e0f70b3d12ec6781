#include "Private/DirectSave.h"

#include <AppKit/NSPasteboard.h>
#include <CoreFoundation/CFFileLeftovers.h>
#include <CoreFoundation/CFPercentEscapes.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <LaunchServices/TypeTable.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appkit::directsave {

namespace {

const char kContentType[] = "com.apple.pasteboard.promised-file-content-type";
const char kPromisedURL[] = "com.apple.pasteboard.promised-file-url";
// The longest proposed name read; longer ones are refused.
constexpr uint32_t kNameLimit = 255;
// The answer to the request to write the file is one letter.
constexpr size_t kAnswerLimit = 64;
// The word of the folders a promised file is received in.
const char kReceivingWord[] = "varnel-receiving";

xcb_atom_t Intern(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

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
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, source, Intern(c, kType), XCB_GET_PROPERTY_TYPE_ANY, 0, (kNameLimit + 4) / 4),
      nullptr);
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

// "Report.pdf", then "Report 2.pdf", "Report 3.pdf" and on.
std::string Candidate(const std::string &name, int number) {
  if (number == 1) return name;
  const size_t dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name, suffix = extension ? name.substr(dot) : "";
  return stem + " " + std::to_string(number) + suffix;
}

// Moves the written file (or folder) out of the receiving folder into the
// folder under the first free name; the name, or empty.
std::string MoveIntoPlace(int receiving, const std::string &written, int folder, const std::string &name) {
  struct stat info {};
  if (fstatat(receiving, written.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
    return {};
  for (int number = 1; number < 10000; ++number) {
    const std::string candidate = Candidate(name, number);
    if (candidate.size() > kNameLimit) return {};
    if (renameat2(receiving, written.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    // A file system that cannot refuse to replace: look first.
    if (errno == EINVAL) {
      if (fstatat(folder, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (renameat(receiving, written.c_str(), folder, candidate.c_str()) == 0) return candidate;
    }
    return {};
  }
  return {};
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

// A folder of ours inside the destination, for the source to write into:
// named and marked as a leftover of a receipt, held while the receipt goes
// on, so that a clean-up takes it only once nobody receives into it.
class ReceivingFolder {
 public:
  ReceivingFolder(int folder, const std::string &proposed) : folder_(folder) {
    const std::string prefix = CFFileLeftoverPrefix(proposed, kReceivingWord);
    // What an earlier receipt of the same name left when it was killed.
    CFFileLeftoverKind earlier;
    earlier.folder = true;
    earlier.named = [prefix](const std::string &entry) { return CFFileHasLeftoverName(entry, prefix); };
    earlier.proven = CFFileProvenByMark;
    CFFileRemoveLeftovers(folder, earlier);
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      const std::string name = CFFileNewLeftoverName(prefix);
      if (mkdirat(folder, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        error_ = errno;
        return;
      }
      name_ = name;
      fd_ = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) error_ = errno;
    }
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX | LOCK_NB);
      CFFileMarkAsBeingMade(fd_, name_);
    }
  }
  ~ReceivingFolder() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) CFFileRemoveFolderTree(folder_, name_);
  }
  ReceivingFolder(const ReceivingFolder &) = delete;
  ReceivingFolder &operator=(const ReceivingFolder &) = delete;

  int fd() const { return fd_; }
  const std::string &name() const { return name_; }
  int error() const { return error_; }

 private:
  int folder_;
  int fd_ = -1;
  std::string name_;
  int error_ = 0;
};

// What the source is asked for and hands, over the worker's own connection;
// the file's name in the folder, or why it did not come.
void Exchange(xcb_connection_t *c, const foreigndrag::Drop &drop, int folder, const std::string &folderPath,
              const foreigndrag::DropLimits &limits, const std::atomic<bool> &cancel, Received &result) {
  const uint32_t source = drop.session->Source(), time = drop.time;
  result.proposed = ReadName(c, source);
  if (!PlainName(result.proposed)) {
    result.why = "its name is no plain file name";
    return;
  }
  ReceivingFolder receiving(folder, result.proposed);
  if (receiving.fd() < 0) {
    result.why = "it cannot be received in " + folderPath + ": " + std::strerror(receiving.error());
    return;
  }
  const std::string url = FileURL(folderPath + "/" + receiving.name() + "/" + result.proposed);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, Intern(c, kType), Intern(c, "text/plain"), 8,
                      uint32_t(url.size()), url.data());
  std::string answer;
  {
    const SelectionLimits bounds{kAnswerLimit, limits.quiet, kAnswerLimit, limits.quiet};
    SelectionReader reader(c, "XdndSelection", time, bounds, cancel, drop.target);
    const SelectionOutcome outcome = reader.Fetch(
        kType, kAnswerLimit,
        [&answer](const char *bytes, size_t length) {
          answer.append(bytes, length);
          return true;
        },
        kType);
    if (outcome == SelectionOutcome::kOwnerGone) {
      result.why = "its program went away";
      return;
    }
    if (outcome != SelectionOutcome::kDone || answer.empty()) {
      result.why = outcome == SelectionOutcome::kRefused ? "its program refused to write it"
                                                        : "its program did not answer in time";
      return;
    }
  }
  const char letter = answer[0];
  std::string handed;
  if (letter == 'F') {
    // A source that could not write the file hands its data for us to write,
    // in place of whatever its own attempt left there.
    CFFileRemoveFolderTree(receiving.fd(), result.proposed);
    unlinkat(receiving.fd(), result.proposed.c_str(), 0);
    const int fd = openat(receiving.fd(), result.proposed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0) {
      handed = std::string("its data could not be written: ") + std::strerror(errno);
    } else {
      const SelectionLimits bounds{limits.bytes, limits.quiet, limits.bytes, limits.quiet * limits.quietTimes};
      SelectionReader reader(c, "XdndSelection", time, bounds, cancel, drop.target);
      int writeError = 0;
      const SelectionOutcome outcome =
          reader.Fetch("application/octet-stream", limits.bytes, [fd, &writeError](const char *bytes, size_t length) {
            if (WriteAll(fd, bytes, length)) return true;
            writeError = errno;
            return false;
          });
      handed = outcome == SelectionOutcome::kUnwritable
                   ? std::string("its data could not be written: ") + std::strerror(writeError)
                   : foreigndrag::WhyNot(outcome, reader.Incremental(), limits.bytes);
      if (close(fd) != 0 && handed.empty()) handed = std::string("its data could not be written: ") + std::strerror(errno);
    }
  }
  if (letter == 'S' || (letter == 'F' && handed.empty()))
    result.name = MoveIntoPlace(receiving.fd(), result.proposed, folder, result.proposed);
  if (result.name.empty())
    result.why = letter == 'S'   ? "it is not where its program was asked to write it"
                 : letter == 'E' ? "its program failed to write it"
                 : letter == 'F' ? "its program could not write it and " +
                                       (handed.empty() ? std::string("its data could not be put in place") : handed)
                                 : "its program answered something else";
}

}  // namespace

std::string ProposedName(xcb_connection_t *c, uint32_t source) {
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

bool Receive(const foreigndrag::Drop &drop, const std::string &folderPath, const foreigndrag::DropLimits &limits,
             std::function<void(Received)> done) {
  if (!drop.session) return false;
  auto result = std::make_shared<Received>();
  return foreigndrag::RunOnWorker(
      [result, drop, folderPath, limits](const std::atomic<bool> &cancel) {
        const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (folder < 0) {
          result->why = "it cannot be received in " + folderPath + ": " + std::strerror(errno);
        } else if (xcb_connection_has_error(c)) {
          result->why = "the display could not be reached";
        } else {
          Exchange(c, drop, folder, folderPath, limits, cancel, *result);
        }
        xcb_disconnect(c);
        if (folder >= 0) close(folder);
      },
      [result, done] {
        if (!result->why.empty())
          diagnostics::WarningFormat("the promised file \"%s\" did not come (%s)", result->proposed.c_str(),
                                     result->why.c_str());
        done(std::move(*result));
      });
}

}  // namespace appkit::directsave
