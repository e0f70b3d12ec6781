// The freedesktop trash of the user: $XDG_DATA_HOME/Trash with "files" and
// "info" folders; each trashed item gets a unique name in "files" and a
// "<name>.trashinfo" record in "info" with its original path and the date.
#pragma once

#include <Carbon/MacTypes.h>

#include <string>

namespace carbon {

std::string UserTrashFolder();        // .../Trash
std::string UserTrashFilesFolder();   // .../Trash/files
bool IsUserTrashFilesFolder(const std::string &normalisedPath);
// Moves the item at path (normalised) into the trash; trashedPath is where it went.
OSErr TrashItem(const std::string &path, std::string &trashedPath);

// Moves an item with rename(2), or by copying and deleting across volumes.
// Never replaces an existing item (dupFNErr).
OSErr MoveItem(const std::string &from, const std::string &to, bool acrossVolumes);
// Copies an item and everything below it with its metadata; removes the
// partial copy on failure.
OSErr CopyItem(const std::string &from, const std::string &to);
// Deletes an item and everything below it.
OSErr RemoveTree(const std::string &path);
// Copies the extended attributes of one item to another (best effort).
void CopyAttributes(const std::string &from, const std::string &to);

}
