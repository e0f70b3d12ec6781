// For tests alone, no part of the platform's interface: drags made up and
// run without a pointer, and the bounds of another program's drop.
#pragma once

#include <AppKit/NSDragging.h>

#include <cstddef>
#include <functional>

namespace NSDragging {

// While set, dragImage hands the drag to the runner instead of the
// platform's drag loop: it tells the source the drag began, calls the runner
// (which may deliver drags with deliverDrag and move the pointer), and ends
// the drag with the operation it answers.
using DragRunner = std::function<NSDragOperation(NSView *source, NSPasteboard *pasteboard)>;
void setDragRunner(DragRunner runner);
// For a drag runner: the drag it runs ends as cancelled.
void cancelRunningDrag();

// Delivers a drag to the view's widget as the platform would, through the
// platform's own drag events: enter and move at the window point, then the
// drop (or a leave when drop is false). Answers the operation of the drop, or
// none. The pasteboard travels as it would between programs: the drag counts
// as ours only when it is the drag that dragImage is running.
NSDragOperation deliverDrag(NSView *view, NSPasteboard *pasteboard, NSPoint windowPoint, bool drop,
                            NSDragOperation mask = NSDragOperationEvery);

// How long a drop of another program waits for each answer and piece of
// what its source hands (its data, the file it promised, the data it hands
// instead of that file; all of it within six times as long): ten seconds
// unless changed.
void setPromisedFilesDeadline(NSTimeInterval seconds);
// How much data a drop takes of a promised file whose source could not write
// it and hands its bytes instead: 64 MiB unless changed; a file over it does
// not come.
void setPromisedFileDataLimit(size_t bytes);

// Removes now what receipts of promised files cut short by a killed program
// left, as a start does on a worker; answers how many receipts' records went.
int removeLeftReceipts();

}  // namespace NSDragging
