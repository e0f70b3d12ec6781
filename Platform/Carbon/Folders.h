// The Folder Manager: standard folders by type and domain, mapped to the XDG
// base and user folders (the Trash is the freedesktop trash, the user's
// Library is $XDG_DATA_HOME, Preferences $XDG_CONFIG_HOME).
#pragma once

#include <Carbon/Files.h>

#include <string>
#include <vector>

enum {
  kOnSystemDisk = -32768,
  kOnAppropriateDisk = -32767,
  kSystemDomain = -32766,
  kLocalDomain = -32765,
  kNetworkDomain = -32764,
  kUserDomain = -32763,
  kClassicDomain = -32762,
};

enum { kCreateFolder = true, kDontCreateFolder = false };

enum : OSType {
  kSystemFolderType = FOUR_CHAR_CODE("macs"),
  kDesktopFolderType = FOUR_CHAR_CODE("desk"),
  kTrashFolderType = FOUR_CHAR_CODE("trsh"),
  kWhereToEmptyTrashFolderType = FOUR_CHAR_CODE("empt"),
  kFontsFolderType = FOUR_CHAR_CODE("font"),
  kPreferencesFolderType = FOUR_CHAR_CODE("pref"),
  kTemporaryFolderType = FOUR_CHAR_CODE("temp"),
  kDocumentsFolderType = FOUR_CHAR_CODE("docs"),
  kApplicationSupportFolderType = FOUR_CHAR_CODE("asup"),
  kApplicationsFolderType = FOUR_CHAR_CODE("apps"),
  kDomainLibraryFolderType = FOUR_CHAR_CODE("dlib"),
  kCurrentUserFolderType = FOUR_CHAR_CODE("cusr"),
  kCachedDataFolderType = FOUR_CHAR_CODE("cach"),
  kDownloadsFolderType = FOUR_CHAR_CODE("down"),
  kPictureDocumentsFolderType = FOUR_CHAR_CODE("pdoc"),
  kMovieDocumentsFolderType = FOUR_CHAR_CODE("mdoc"),
  kMusicDocumentsFolderType = 0xB5646F63,  // "µdoc" in Mac Roman
  kPublicFolderType = FOUR_CHAR_CODE("pubb"),
  kUsersFolderType = FOUR_CHAR_CODE("usrs"),
  kVolumeRootFolderType = FOUR_CHAR_CODE("root"),
  kLogsFolderType = FOUR_CHAR_CODE("logs"),
  kDesktopPicturesFolderType = 0x647470C4,  // "dtp" and a Mac Roman ellipsis
};

// fnfErr when the folder does not exist and createFolder is false, or the
// type is unknown.
OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef);

// The path of a standard folder (created when asked); false when there is none.
bool FSFindFolderPath(FSVolumeRefNum vRefNum, OSType folderType, bool createFolder, std::string &path);

// Every trash folder of the user, each holding "files" and "info": the home
// trash first, then those at the tops of the mounted volumes ("<top>/.Trash/
// <uid>" inside a shared sticky ".Trash", and "<top>/.Trash-<uid>"). Folders
// that are links, or not the user's, are left out.
std::vector<std::string> FSCopyTrashFolderPaths();

// Empties every trash of the user: the trashed files and their information
// files. Links are removed, never followed; a "files" or "info" that is a
// link is not touched, and no mount inside is entered. False, with the first
// entry that stayed in error, when something could not be removed.
bool FSEmptyTrashFolders(std::string *error);
