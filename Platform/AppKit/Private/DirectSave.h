// Internal to the AppKit library: promised files on X11, by the direct-save
// protocol of drag and drop. A source that offers the type "XdndDirectSave0"
// in its drag names the file it would write in the property of that name on
// its window; at the drop the target writes there the URL of the file to
// make, asks the source through the drag selection, and the source answers
// "S" (written), "E" (failed; the source told the user) or "F" (failed; the
// target may ask for the bytes instead, and we do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class NSPasteboard;

namespace appkit::directsave {

// The type in a drag's type list (an X atom name, also Qt's format name).
inline constexpr char kType[] = "XdndDirectSave0";

// Follows the drag-and-drop messages that other programs send to our windows
// (once; nothing off X11): the window a drag comes from and the time of its drop.
void WatchDrags();
// The window of another program whose drag is over one of ours, and the X
// server's time of its drop (0 before the drop); 0 when none.
uint32_t SourceWindow();
uint32_t DropTime();

// The file name the source proposes, when it is one plain name of a file in
// a folder (no "/", not "." or "..", no control characters, at most 255
// bytes); empty otherwise.
std::string ProposedName(uint32_t source);

// Marks the board's first item (made when there is none) as a promise of the
// proposed file, of the content type its name tells.
void AddPromise(NSPasteboard *board, const std::string &proposedName);

// What came of a promised file: its name in the folder, or why it did not
// come (in words for the user, about the file named `proposed`); both empty
// when nothing was asked.
struct Received {
  std::string name;
  std::string proposed;
  std::string why;
};

// Has the source write its file into the folder (a path), waiting for its
// answer until the deadline while the program keeps drawing and serving
// its timers and requests: the exchange with the source runs on a thread
// of its own. The file is written into a private folder of its own inside
// the folder and moved under a free name only once the source said it was
// written. A source that answers it could not write the file ("F") is asked
// for the file's data instead, which this program writes there itself: up
// to dataLimit bytes, the first and each later piece within the deadline of
// the one before, all of it within six deadlines. A source that fails,
// never answers, hands too much or too slowly, or proposes a hostile name
// leaves nothing behind, with a warning line.
Received Receive(uint32_t source, uint32_t time, const std::string &folder, double deadlineSeconds,
                 size_t dataLimit);

// The data of the drag over one of our windows in a type that the toolkit
// does not hand over as it is ("text/x-moz-url", which it takes for
// "text/uri-list"), asked of its source through the drag selection (on a
// thread of its own, as Receive): at most limit bytes, waiting until the
// deadline; nothing without a drag from another program, an answer in time
// or a type it offers.
std::optional<std::string> DragData(const char *type, size_t limit, double deadlineSeconds);

}  // namespace appkit::directsave
