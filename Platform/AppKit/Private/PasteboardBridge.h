// Internal to the AppKit library: pasteboards to and from Qt's MIME data, for
// the clipboard and for drags. Not part of the layer's interface.
#pragma once

#include <AppKit/NSPasteboard.h>

#include <string>

class QMimeData;

namespace appkit {

// This process's random identity (16 bytes), carried by the private pasteboard
// format and by object tokens.
const std::string &PasteboardProcessIdentity();

// A new MIME data object (owned by the caller) with every item in the private
// format and the common types under their MIME types.
QMimeData *MimeDataFromPasteboard(const NSPasteboard *board);
// Replaces the board's items with those of the MIME data: the private format
// when present (the items count as ours only when this process wrote it),
// otherwise items made from the common MIME types.
void LoadPasteboardFromMimeData(NSPasteboard *board, const QMimeData *mime);

// An item changed after it was written to the board.
void PasteboardItemChanged(NSPasteboard *board);

}
