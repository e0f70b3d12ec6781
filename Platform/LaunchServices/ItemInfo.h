// What Launch Services knows of an item on disk, for the layer's own use:
// its extension, type, package and invisible rules, display name and kind.
//
// A package is a folder whose extension's type conforms to the package type
// ("com.apple.package"); an item is invisible when its name begins with "."
// or its folder's ".hidden" file lists it; an application is an application
// bundle, a trusted ".desktop" file of type Application or an executable file.
//
// A ".desktop" file is trusted, as file managers trust launchers, when it lies
// in one of the XDG application folders, or elsewhere when its owner made it
// executable. Any other ".desktop" file is plain text: it shows under its
// file name, never runs and opens in the text editor, so that a downloaded
// "invoice.pdf.desktop" cannot run code by being opened.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace launchservices {

// The extension of a file name: the text after its last ".", unless that
// "." begins or ends the name or the text holds a blank. Empty when none.
std::string NameExtension(const std::string &name);
bool IsListedHidden(const std::string &folder, const std::string &name);
// The lines of the folder's ".hidden" list; empty when it has none.
std::vector<std::string> ListedHiddenNames(const std::string &folder);
// A leading "." (other than the name ".") makes an entry invisible.
bool IsDotName(const std::string &name);

struct ItemFacts {
  bool directory = false;
  bool symlink = false;
  bool regular = false;
  bool executable = false;
  bool package = false;
  bool application = false;
  bool desktopEntry = false;  // a ".desktop" application
  bool invisible = false;
  bool volume = false;
  bool extensionHidden = false;
  std::string extension;
  std::string type;  // uniform type identifier
  // The item's 32 bytes of Finder information (zero when it has none):
  // label, custom icon, hidden extension.
  std::array<uint8_t, 32> finderInfo{};
};

// false when nothing is at the path.
bool ReadItemFacts(const std::string &path, ItemFacts &facts);
// The same for an item whose status (not following a link at its leaf) was
// read already, as a file reference's resolution reads it: every query of
// the item shares that look. Invisibility, which looks into the folder's
// list of hidden names, only when asked for.
void ReadItemFacts(const std::string &path, const struct statx &status, bool invisibility, ItemFacts &facts);
// Empty when nothing is at the path.
std::string ItemDisplayName(const std::string &path);
std::string ItemKind(const std::string &path);
// The same from the item's facts.
std::string ItemDisplayName(const std::string &path, const ItemFacts &facts);
std::string ItemKind(const ItemFacts &facts);
bool SetItemExtensionHidden(const std::string &path, bool hidden);

// Whether the launcher file at the path (links resolved) may run.
bool IsTrustedLauncher(const std::string &path);
// Whether the file system at the path keeps each file's own modes and lets
// its programs run: not mounted noexec, and none of those (FAT, exFAT, NTFS)
// that give every file the mount's modes, the execute bit included.
bool KeepsRealModes(const std::string &path);
// Whether the file is a program to run: executable, on such a file system,
// and a program by its content (ELF, or a script starting with "#!"). Any
// other file with an execute bit opens with its type's handler.
bool IsProgramFile(const std::string &path);

// The Name of a desktop entry file (localised); empty when it has none.
std::string DesktopEntryName(const std::string &path);

}
