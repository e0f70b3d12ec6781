#include "Private/DirectSave.h"

#include "Private/XAtoms.h"

#include <AppKit/NSPasteboard.h>
#include <Carbon/Folders.h>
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
// The word of the records of receipts under way, and their longest content.
const char kRecordWord[] = "varnel-receipt";
constexpr size_t kRecordLimit = PATH_MAX + 1;
// Numbered names tried for a file whose name is taken.
constexpr int kNumbersTried = 10000;
const char kQuitWhy[] = "the program quit before it came";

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
      c, xcb_get_property(c, 0, source, InternAtom(c, kType), XCB_GET_PROPERTY_TYPE_ANY, 0, (kNameLimit + 4) / 4),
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

// Where the receipts under way are written down (in the user's state
// folder, made when asked), so that a start after a killed program knows
// where their receiving folders were left; empty when there is none.
std::string RecordsFolder(bool create) {
  std::string state;
  if (!FSFindFolderPath(kUserDomain, kLogsFolderType, create, state) || state.empty()) return {};
  return state + "/varnel/receipts";
}

// Removes from the opened folder the receiving folders of receipts whose
// program was killed: of any name of their shape, marked, and held by no
// receipt under way (of this program or another).
void RemoveLeftReceivingFolders(int folder) {
  CFFileLeftoverKind left;
  left.folder = true;
  left.named = [](const std::string &name) { return CFFileHasLeftoverShape(name, kReceivingWord); };
  left.proven = CFFileProvenByMark;
  CFFileRemoveLeftovers(folder, left);
}

// The destination a record names: an absolute path on one line; empty for
// anything else.
std::string RecordedDestination(int fd) {
  std::string text(kRecordLimit, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t n = read(fd, text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += size_t(n);
  }
  text.resize(length);
  if (text.size() < 2 || text.size() == kRecordLimit || text[0] != '/' || text.back() != '\n') return {};
  text.pop_back();
  return text.find_first_of(std::string("\n\0", 2)) == std::string::npos ? text : std::string();
}

// A receipt under way, written down until it ends: a marked file of ours
// that names the destination, held while the receipt goes on. A receipt
// goes on without it where it cannot be written.
class ReceiptRecord {
 public:
  explicit ReceiptRecord(const std::string &destination) {
    const std::string records = RecordsFolder(true);
    if (records.empty() || CFFileMakeFolders(records, 0700) != 0) return;
    folder_.reset(CFFileOpenFolder(records));
    if (folder_) file_.reset(CFFileMakeBeingMade(folder_.get(), CFFileLeftoverPrefix("receipt", kRecordWord), false, name_));
    const std::string line = destination + "\n";
    if (file_ && !WriteAll(file_.get(), line.data(), line.size())) Remove();
  }
  ~ReceiptRecord() { Remove(); }
  ReceiptRecord(const ReceiptRecord &) = delete;
  ReceiptRecord &operator=(const ReceiptRecord &) = delete;

 private:
  void Remove() {
    struct stat status;
    if (file_ && fstat(file_.get(), &status) == 0) CFFileRemoveEntry(folder_.get(), name_, status);
    file_.reset();
  }
  FileDescriptor folder_, file_;
  std::string name_;
};

// A folder of ours inside the destination, for the source to write into:
// named and marked as a leftover of a receipt, held while the receipt goes
// on, so that a clean-up takes it only once nobody receives into it.
class ReceivingFolder {
 public:
  ReceivingFolder(int folder, const std::string &proposed) : folder_(folder) {
    fd_ = CFFileMakeBeingMade(folder, CFFileLeftoverPrefix(proposed, kReceivingWord), true, name_);
    if (fd_ < 0) error_ = errno;
  }
  ~ReceivingFolder() {
    // Removed while still held: no clean-up takes it meanwhile.
    if (fd_ < 0) return;
    CFFileRemoveFolderTree(folder_, name_);
    close(fd_);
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

// Asks the source to write its file at the URL: its answer (one letter), or
// why none came.
std::string AskToWrite(xcb_connection_t *c, const foreigndrag::Drop &drop, const std::string &url,
                       const foreigndrag::DropLimits &limits, const std::atomic<bool> &cancel, char &letter) {
  const uint32_t source = drop.session->Source();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, InternAtom(c, kType), InternAtom(c, "text/plain"), 8,
                      uint32_t(url.size()), url.data());
  std::string answer;
  const SelectionLimits bounds{kAnswerLimit, limits.quiet, kAnswerLimit, limits.quiet};
  SelectionReader reader(c, "XdndSelection", drop.time, bounds, cancel, drop.target);
  const SelectionOutcome outcome = reader.Fetch(
      kType, kAnswerLimit,
      [&answer](const char *bytes, size_t length) {
        answer.append(bytes, length);
        return true;
      },
      kType);
  if (outcome == SelectionOutcome::kOwnerGone) return "its program went away";
  if (outcome == SelectionOutcome::kRefused) return "its program refused to write it";
  if (outcome != SelectionOutcome::kDone || answer.empty()) return "its program did not answer in time";
  letter = answer[0];
  return {};
}

// Takes the data of a source that could not write its file itself into the
// file of that name in the receiving folder, in place of whatever its own
// attempt left there; why it did not come whole, or empty.
std::string TakeHandedData(xcb_connection_t *c, const foreigndrag::Drop &drop, int receiving, const std::string &name,
                           const foreigndrag::DropLimits &limits, const std::atomic<bool> &cancel) {
  struct stat left;
  if (fstatat(receiving, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0)
    S_ISDIR(left.st_mode) ? CFFileRemoveFolderTree(receiving, name) : CFFileRemoveEntry(receiving, name, left);
  const int fd = openat(receiving, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::string("its data could not be written: ") + std::strerror(errno);
  const SelectionLimits bounds{limits.bytes, limits.quiet, limits.bytes, limits.quiet * limits.quietTimes};
  SelectionReader reader(c, "XdndSelection", drop.time, bounds, cancel, drop.target);
  int writeError = 0;
  const SelectionOutcome outcome =
      reader.Fetch("application/octet-stream", limits.bytes, [fd, &writeError](const char *bytes, size_t length) {
        if (WriteAll(fd, bytes, length)) return true;
        writeError = errno;
        return false;
      });
  std::string why = outcome == SelectionOutcome::kUnwritable
                        ? std::string("its data could not be written: ") + std::strerror(writeError)
                        : foreigndrag::WhyNot(outcome, reader.Incremental(), limits.bytes);
  if (close(fd) != 0 && why.empty()) why = std::string("its data could not be written: ") + std::strerror(errno);
  return why;
}

// Moves what came out of the receiving folder into the destination, under
// the first free name like the proposed one, while the destination still
// stands where the drop went (a deleted dock's folder went to the Trash, a
// folder moved away took no drop); why not, or empty.
std::string PutInPlace(int receiving, int folder, const std::string &folderPath, const std::string &name,
                       std::string &placed) {
  struct stat written, there, opened;
  if (fstatat(receiving, name.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(S_ISREG(written.st_mode) || S_ISDIR(written.st_mode)))
    return "it is not where its program was asked to write it";
  if (stat(folderPath.c_str(), &there) != 0 || fstat(folder, &opened) != 0 || !CFFileSameFile(there, opened))
    return "the folder it was to go to was moved or removed meanwhile";
  for (int number = 1; number < kNumbersTried; ++number) {
    const std::string candidate = Candidate(name, number);
    if (candidate.size() > kNameLimit) return "no free name like it fits in 255 bytes";
    const int error = CFFileRenameNoReplace(receiving, name, folder, candidate);
    if (error == 0) {
      placed = candidate;
      return {};
    }
    if (error != EEXIST) return std::string("it could not be put in its folder: ") + std::strerror(error);
  }
  return "no free name like it was found";
}

// What the source is asked for and hands, over the worker's own connection;
// the file's name in the folder, or why it did not come.
void Exchange(xcb_connection_t *c, const foreigndrag::Drop &drop, int folder, const std::string &folderPath,
              const foreigndrag::DropLimits &limits, const std::atomic<bool> &cancel, Received &result) {
  result.proposed = ReadName(c, drop.session->Source());
  if (!PlainName(result.proposed)) {
    result.why = "its name is no plain file name";
    return;
  }
  const ReceiptRecord record(folderPath);
  // What receipts here left when their program was killed.
  RemoveLeftReceivingFolders(folder);
  const ReceivingFolder receiving(folder, result.proposed);
  if (receiving.fd() < 0) {
    result.why = "it cannot be received in " + folderPath + ": " + std::strerror(receiving.error());
    return;
  }
  char letter = 0;
  const std::string url = FileURL(folderPath + "/" + receiving.name() + "/" + result.proposed);
  result.why = AskToWrite(c, drop, url, limits, cancel, letter);
  // A source that could not write the file offers its data instead.
  if (result.why.empty() && letter == 'F')
    result.why = TakeHandedData(c, drop, receiving.fd(), result.proposed, limits, cancel);
  else if (result.why.empty() && letter != 'S')
    result.why = letter == 'E' ? "its program failed to write it" : "its program answered something else";
  if (cancel) result.why = kQuitWhy;
  if (result.why.empty()) result.why = PutInPlace(receiving.fd(), folder, folderPath, result.proposed, result.name);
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
        const FileDescriptor folder(CFFileOpenFolder(folderPath));
        const int openError = errno;
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (!folder) {
          result->why = "it cannot be received in " + folderPath + ": " + std::strerror(openError);
        } else if (xcb_connection_has_error(c)) {
          result->why = "the display could not be reached";
        } else {
          Exchange(c, drop, folder.get(), folderPath, limits, cancel, *result);
        }
        xcb_disconnect(c);
        // Said here: once the program ends, no completion runs.
        if (!result->why.empty())
          diagnostics::WarningFormat("the promised file \"%s\" did not come (%s)", result->proposed.c_str(),
                                     result->why.c_str());
      },
      [result, done] { done(std::move(*result)); });
}

int RemoveLeftReceipts() {
  const std::string records = RecordsFolder(false);
  const FileDescriptor folder(records.empty() ? -1 : CFFileOpenFolder(records));
  if (!folder) return 0;
  CFFileLeftoverKind left;
  left.named = [](const std::string &name) { return CFFileHasLeftoverShape(name, kRecordWord); };
  // A record of ours that no receipt holds: the receiving folders its
  // receipt may have left go first. The record goes in any case, so that
  // what cannot be removed there is not tried again at every start.
  left.proven = [](int fd, const struct stat &, const std::string &name) {
    if (!CFFileMarkedAsBeingMade(fd, name)) return false;
    const std::string destination = RecordedDestination(fd);
    const FileDescriptor there(destination.empty() ? -1 : CFFileOpenFolder(destination));
    if (there) RemoveLeftReceivingFolders(there.get());
    return true;
  };
  return CFFileRemoveLeftovers(folder.get(), left);
}

void RemoveLeftReceiptsLater() {
  foreigndrag::RunOnWorker([](const std::atomic<bool> &) { RemoveLeftReceipts(); }, nullptr);
}

}  // namespace appkit::directsave
