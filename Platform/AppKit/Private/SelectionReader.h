// Internal to the AppKit library: an X selection read without Qt, on the
// calling thread (a worker), through a connection of the caller's and a
// window of the reader's own. Qt serves selections only on the main thread
// and blocks it until the owner has handed everything over; this reader asks
// the owner for one target after another, takes values handed in increments
// (INCR), and stops at a byte limit, at a deadline, when the owner goes quiet
// for too long, when the owner's window goes away, or when asked to. The
// clipboard, the data of another program's drag and its promised files are
// all read through it.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace appkit {

struct SelectionLimits {
  // The most bytes taken over all the targets read.
  size_t bytes = size_t(64) << 20;
  // How long the owner may take to answer each request (a value, or its
  // next piece): silent for longer, it is taken for hung. A large value
  // handed steadily on a busy machine takes many such answers.
  std::chrono::milliseconds answer{10000};
  // The most bytes of one form of text (plain or rich) taken: a longer one
  // is not read (no more of it than this is ever held), and the others are.
  size_t textBytes = bytes;
  // When the whole read has to be over, however steadily the owner answers,
  // counted from the reader's making.
  std::chrono::milliseconds whole{60000};
};

// One X target wanted, with the MIME format its bytes are kept under, and
// whether it is a form of text (bounded on its own).
struct SelectionTarget {
  std::string target;
  std::string format;
  bool text = false;
};

// What content is made of, among the targets an owner offers: the private
// format of our own boards, when offered, else a list of files or addresses
// ("text/uri-list"), a file manager's copied files, a link's title
// ("text/x-moz-url"), one form of text, of rich text and of image, each when
// offered. The X names of text become Qt's: UTF8_STRING is kept as
// "text/plain;charset=utf-8" and STRING (Latin-1, turned into UTF-8 as it is
// read) as "text/plain".
std::vector<SelectionTarget> ChooseSelectionTargets(const std::vector<std::string> &offered);

// How one request ended.
enum class SelectionOutcome {
  kDone,
  kRefused,     // the owner has no such target (or no owner at all)
  kTooLarge,    // more than the limit offered
  kTimedOut,    // the whole read's time passed
  kStalled,     // the owner left a request unanswered too long
  kOwnerGone,   // the owner's window went away
  kCancelled,   // the cancel flag was set
  kUnwritable,  // the sink refused what came
  kFailed,      // the connection failed
};

// What a read of several targets took.
struct SelectionContent {
  SelectionOutcome outcome = SelectionOutcome::kDone;
  // MIME format names with their bytes, in the order read.
  std::vector<std::pair<std::string, std::string>> formats;
  // With kTooLarge, a lower bound of what was offered.
  size_t offered = 0;
  // How many bytes (at least) a form of text left unread for its bound
  // held; 0 when none was.
  size_t textLeftOut = 0;
};

class SelectionReader {
 public:
  // Reads `selection` ("CLIPBOARD", "XdndSelection") as it stood at the X
  // server's `time` (0: whatever it holds now) over the connection. The
  // reader's window is a child of `parent` when one is given: a drag's
  // source hands its data to the window it drags over and those inside it.
  SelectionReader(xcb_connection_t *c, const char *selection, uint32_t time, const SelectionLimits &limits,
                  const std::atomic<bool> &cancel, xcb_window_t parent = XCB_NONE);
  ~SelectionReader();
  SelectionReader(const SelectionReader &) = delete;
  SelectionReader &operator=(const SelectionReader &) = delete;

  // The selection's owner, XCB_NONE when it has none.
  xcb_window_t Owner() const { return owner_; }
  // The targets the owner lists (kDone), at most 1024.
  SelectionOutcome Targets(std::vector<std::string> &names);

  // Where a value goes as it comes: false when it cannot be kept.
  using Sink = std::function<bool(const char *bytes, size_t length)>;
  // The selection converted to the target, into the property of that name
  // (the reader's own when none is given): the whole value, handed at once
  // or in increments, at most `limit` bytes.
  SelectionOutcome Fetch(const std::string &target, size_t limit, const Sink &sink, const char *property = nullptr);
  SelectionOutcome Fetch(const std::string &target, size_t limit, std::string &bytes);
  // Each target in turn, within the byte limit (the text bound apart); a
  // target the owner refuses is left out. Any other failure ends the read
  // with nothing.
  SelectionContent Read(const std::vector<SelectionTarget> &targets);

  // What the last fetch that was too large offered, at least.
  size_t Offered() const { return offered_; }
  // Whether the last fetch came in increments.
  bool Incremental() const { return incremental_; }

 private:
  SelectionOutcome Wait(const std::function<bool(const xcb_generic_event_t *)> &until);
  SelectionOutcome Take(xcb_atom_t property, size_t limit, size_t &taken, const Sink &sink);

  xcb_connection_t *c_;
  const SelectionLimits limits_;
  const std::atomic<bool> &cancel_;
  const std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point heard_;  // the owner's last answer or piece
  uint32_t time_;
  xcb_atom_t selection_ = XCB_ATOM_NONE, incr_ = XCB_ATOM_NONE, property_ = XCB_ATOM_NONE;
  xcb_window_t owner_ = XCB_NONE, window_ = XCB_NONE;
  bool ownerGone_ = false;
  bool incremental_ = false;
  size_t offered_ = 0;
  int properties_ = 0;  // taken after the first
};

// The Latin-1 text as UTF-8.
std::string Latin1ToUTF8(const std::string &latin1);

}  // namespace appkit
