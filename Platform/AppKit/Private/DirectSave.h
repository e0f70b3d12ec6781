// Internal to the AppKit library: promised files on X11, by the direct-save
// protocol of drag and drop. A source that offers the type "XdndDirectSave0"
// in its drag names the file it would write in the property of that name on
// its window; at the drop the target writes there the URL of the file to
// make, asks the source through the drag selection, and the source answers
// "S" (written), "E" (failed; the source told the user) or "F" (failed; the
// target may ask for the bytes instead, and we do).
#pragma once

#include "ForeignDrag.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class NSPasteboard;

namespace appkit::directsave {

// The type in a drag's type list (an X atom name, also Qt's format name).
inline constexpr char kType[] = "XdndDirectSave0";

// The file name the source proposes, when it is one plain name of a file in
// a folder (no "/", not "." or "..", no control characters, at most 255
// bytes); empty otherwise. Asked over the caller's connection.
std::string ProposedName(xcb_connection_t *c, uint32_t source);

// Marks the board's first item (made when there is none) as a promise of the
// proposed file, of the content type its name tells.
void AddPromise(NSPasteboard *board, const std::string &proposedName);

// What came of a promised file: its name in the folder, or why it did not
// come (in words for the user, about the file named `proposed`).
struct Received {
  std::string name;
  std::string proposed;
  std::string why;
};

// Has the source of the drop write its file into the folder (a path) on a
// worker, and runs `done` on the main thread once it came or did not. The
// file is written into a folder of its own inside the folder (marked as
// ours, held while the receipt goes on, and written down in the user's state
// folder until it ends) and moved under a free name only once the source
// said it was written, while the folder still stands where it was. A source
// that answers it could not write the file ("F") is asked for the file's
// data instead, which this program writes there itself: up to the limit's
// bytes, the first and each later piece within the quiet time of the one
// before, all of it within the limit's count of them. A source that fails,
// never answers, hands too much or too slowly, or proposes a hostile name
// leaves nothing behind, with a warning line; so does the program's end,
// which the receipt does not outlast. False, and `done` never runs, when no
// worker can be had.
bool Receive(const foreigndrag::Drop &drop, const std::string &folder, const foreigndrag::DropLimits &limits,
             std::function<void(Received)> done);

// Removes what receipts cut short by a killed program left: the receiving
// folders in the destinations they were written down for (marked, of any
// name of their shape, held by no receipt under way), and their records.
// Answers how many records went. The second on a worker, for a start.
int RemoveLeftReceipts();
void RemoveLeftReceiptsLater();

}  // namespace appkit::directsave

namespace appkit {

// What the item of a drop's board that carries a promised file holds: the
// way to ask for the file, which answers false (and never calls `done`)
// once the drop is over; and whether it was asked for (once only).
struct PromiseTicket {
  std::string proposedName;
  bool asked = false;
  std::function<bool(const std::string &folder, std::function<void(directsave::Received)> done)> receive;
};

}  // namespace appkit
