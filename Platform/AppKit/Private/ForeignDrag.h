// Internal to the AppKit library: drags of other programs over our windows on
// X11, read without ever waiting on the main thread for the other program.
//
// Qt reads a drag's data on the main thread, and a source that stalls or
// hands a lot holds the program for seconds; it also answers a drop at once,
// while a promised file must be asked for before the drop is finished. So
// the drag-and-drop messages are watched before Qt sees them:
// - at a drag's entry, a worker reads what shapes its items (the list of
//   files or addresses, a file manager's copied files, our own programs'
//   boards) and the name of a promised file; what the items hold besides
//   (text, rich text, a picture, a link's title) is only listed. The drag's
//   moves wait until then (Qt would answer them at once), and a drag that
//   leaves, or another that enters, ends that reading;
// - a drop on a view of ours is taken over from Qt (which hears the drag
//   leave instead): the drop's data is read by a worker, the drop is
//   performed from a completion on the main thread with a board of its own,
//   and the source hears that the drop is finished only once its promised
//   file (if any) came or did not.
// Every drop keeps its own state: a drop that comes while another one's data
// or file is on its way is taken as ever.
#pragma once

#include "SelectionReader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace appkit::foreigndrag {

// What a drag of another program offers, as its entry's worker read it.
struct Offer {
  // Read: MIME formats with their bytes. Failed reads leave them out.
  std::vector<std::pair<std::string, std::string>> structure;
  // Listed only: read at the drop.
  std::vector<SelectionTarget> payload;
  // The file name it promises to write where it is dropped (one plain name);
  // empty when it promises none.
  std::string promisedName;
  // Why the structure did not come; empty when it came.
  std::string failure;
};

// A drag of another program over our windows, from its entry on.
class Session {
 public:
  virtual ~Session() = default;
  // Its source's window.
  virtual uint32_t Source() const = 0;
  // Whether the entry's reading is over, waiting at most `wait` for it.
  virtual bool Ready(std::chrono::milliseconds wait) = 0;
  // What it offers; only once Ready.
  virtual const Offer &Offered() const = 0;
};

// Follows other programs' drag-and-drop messages to our windows (once;
// nothing off X11).
void Watch();

// The drag of another program over our windows now; null when none.
std::shared_ptr<Session> Current();

// Whether a view of ours takes part in the drag over our windows now: only
// then is its drop taken over from the toolkit.
void SetHeld(bool held);

// A drop taken over from the toolkit, which hears it as the drag leaving.
struct Drop {
  std::shared_ptr<Session> session;
  uint32_t time = 0;    // the X server's time of the drop
  uint32_t target = 0;  // our window it was dropped on
};
// The drop that the drag's leaving stands for, taken by the one view that
// performs it; false when the leaving is a plain one.
bool TakeDrop(Drop &drop);

// How long a drop waits for what its source hands, and how much it takes.
struct DropLimits {
  std::chrono::milliseconds quiet{10000};  // each answer and piece
  int quietTimes = 6;                      // all of it within this many
  size_t bytes = size_t(64) << 20;
};

// Reads the drop's listed data on a worker; `done` runs later on the main
// thread with what came (the structure included), or with why not.
struct DropData {
  std::vector<std::pair<std::string, std::string>> formats;
  std::string failure;  // in words for the user, after "... did not come: "
};
void ReadDropData(const Drop &drop, const DropLimits &limits, std::function<void(DropData)> done);

// Tells the source that its drop is over: taken with the operation (Qt's
// action: 1 copy, 2 move, 4 link) or not.
void FinishDrop(const Drop &drop, bool accepted, int action);

// A worker's stop: set when its work is given up, or when the program ends.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Runs the work on a thread of its own and `done` on the main thread, from
// the event loop, once it ended. The work's cancel flag is `stop` (a new one
// when none is given), which is set when the program ends (then `done` never
// runs). False, and neither runs, when no thread can be had or the program
// ends.
bool RunOnWorker(std::function<void(const std::atomic<bool> &cancel)> work, std::function<void()> done,
                 StopFlag stop = nullptr);

// The program ends: every worker is told to stop (each removes what it made
// on its way out) and is waited for, at most `wait` from the first call, woken
// by their ends. No worker starts any more. Answers whether all ended. Runs
// when termination goes ahead, and by itself at a quick exit (as the
// programs end).
bool EndWorkers(std::chrono::milliseconds wait);
inline constexpr std::chrono::milliseconds kEndWait{3000};

// The words for the user after "... did not come: " of a request that ended
// so, about data its program hands (`handed`) or about an answer it owes.
std::string WhyNot(SelectionOutcome outcome, bool incremental, size_t limit);

}  // namespace appkit::foreigndrag
