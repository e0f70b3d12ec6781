// Internal to the AppKit library: pasteboards to and from Qt's MIME data, for
// the clipboard and for drags. Not part of the layer's interface.
#pragma once

#include <AppKit/NSPasteboard.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMimeData;

namespace appkit {

// The MIME format in which a board travels whole between our programs.
inline constexpr char kPasteboardPrivateFormat[] = "application/x-varnel-pasteboard";

// This process's random identity (16 bytes), carried by object tokens.
const std::string &PasteboardProcessIdentity();

// A new MIME data object (owned by the caller) with every item in the private
// format and the common types under their MIME types.
QMimeData *MimeDataFromPasteboard(const NSPasteboard *board);
// The MIME data that deferred reads come from, or nullptr once it is gone.
using LiveMimeData = std::function<const QMimeData *()>;

// Replaces the board's items with those of the MIME data: the private format
// when present, otherwise items made from the common MIME types. The items
// are ours only when the caller knows from Qt that this process is their
// source (a drag from one of our widgets). Without a live source every
// format is read now; with one, only the formats that shape the items are,
// and the rest when first read.
// With `pending`, those formats are only listed, their data to come later
// (the items of another program's drag, whose data comes with the drop).
void LoadPasteboardFromMimeData(NSPasteboard *board, const QMimeData *mime, bool ours,
                                const LiveMimeData &live = nullptr, bool pending = false);

// New MIME data (owned by the caller) of formats another program handed
// (MIME format names and bytes), its text under the names Qt reads.
QMimeData *MimeDataFromFormats(std::vector<std::pair<std::string, std::string>> formats);

// An item changed after it was written to the board.
void PasteboardItemChanged(NSPasteboard *board);

}
