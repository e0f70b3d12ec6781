// The freedesktop trash of the user: $XDG_DATA_HOME/Trash with "files" and
// "info" folders; each trashed item gets a unique name in "files" and a
// "<name>.trashinfo" record in "info" with its original path and the date.
#pragma once

#include <Carbon/MacTypes.h>

#include <functional>
#include <string>
#include <vector>

namespace carbon {

class TransferObserver;

std::string UserTrashFolder();        // .../Trash
std::string UserTrashFilesFolder();   // .../Trash/files
bool IsUserTrashFilesFolder(const std::string &normalisedPath);
// The user's trash at the top of a volume: "<top>/.Trash/<uid>" when the
// shared ".Trash" is a real sticky folder, else "<top>/.Trash-<uid>"; made
// when asked; empty when neither is a real folder of the user's.
std::string VolumeTrashFolder(const std::string &top, bool create);
// Moves the item at path (normalised) into the trash; trashedPath is where it
// went. An item that the trash can take only by a copy (its volume has no
// trash of its own) is refused with diffVolErr unless acrossVolumes; the copy
// reports to the observer, which may stop it. Before anything is copied the
// whole item is checked to be deletable, so that a refusal leaves it as it
// was. Should its removal still fail part-way once the copy is whole in the
// trash, the copy stays there with its record (nothing is lost), trashedPath
// names it and the answer is the removal's error. With a name the item
// takes that name in the trash (numbered on a clash) in place of its own; its
// record names where it was all the same.
OSErr TrashItem(const std::string &path, std::string &trashedPath, bool acrossVolumes = true,
                TransferObserver *observer = nullptr, const std::string &name = std::string());
// Whether the trash takes the item only by a copy (its volume has no trash of
// its own).
bool TrashCopies(const std::string &path);

// Moves an item with rename(2), or by copying and deleting across volumes.
// Never replaces an existing item (dupFNErr).
OSErr MoveItem(const std::string &from, const std::string &to, bool acrossVolumes,
               TransferObserver *observer = nullptr);
// Copies an item and everything below it with its metadata, under a hidden
// name beside to that takes the name to only once the copy is complete and
// never replaces an item made there meanwhile (dupFNErr); on failure removes
// what it made and nothing else.
OSErr CopyItem(const std::string &from, const std::string &to, TransferObserver *observer = nullptr);
// The names in a folder, without "." and ".."; 0, or the errno of a folder
// that cannot be read.
int FolderEntries(const std::string &path, std::vector<std::string> &names);
// Deletes an item and everything below it.
OSErr RemoveTree(const std::string &path);
// Whether the item and everything below it could be deleted (noErr), or why
// not: a folder closed to the user, something immutable or append-only, a
// volume mounted inside, a sticky folder holding others' entries. Asked
// before a move across volumes copies anything.
OSErr CheckTreeRemovable(const std::string &path, TransferObserver *observer = nullptr);
// A free hidden name in the folder for an item being put in place or taken
// away ("." + what + a random suffix); empty when none was found.
std::string TemporarySibling(const std::string &path, const char *what);
// Puts a new item at path in place of the item there: the old item (with its
// sidecar) moves aside first, place() puts the new one at path, and only then
// is the old one deleted. When place() fails the old item returns, so the
// path never ends up with neither.
OSErr ReplaceItem(const std::string &path, const std::function<OSErr()> &place);
// Copies the extended attributes of one item to another (best effort).
void CopyAttributes(const std::string &from, const std::string &to);

}
