#pragma once

// The file-system toolkit over file references (FSRef): references from and
// to paths, URLs, bundle resources and standard folders; what an item is
// (dates, sizes, kind, names, types, volume, icon, label); walking folders,
// reading and writing data forks, creating, copying, moving, renaming,
// trashing and deleting items, permissions, showing an item in the file
// manager, and the login items.
//
// Result codes are the platform's (0, -43 not found, -108 out of memory,
// -1417 no more items, -39 end of file); -1 is this unit's own failure.
// Paths are UTF-8 std::string (any length); names of at most 63 bytes are
// ShortString63. Platform strings and blocks returned by Create and Copy
// routines belong to the caller. Data-fork blocks are run-time heap blocks
// (ToolboxAll.NewPtr, freed with ToolboxAll.DisposePtr) whose size is their
// length; FSCreateFURL and FSGetDirectoryItems answer Memory Manager blocks.

#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSSharedFileList.h>

#include <cstdint>
#include <string>

#include "ShortString.h"

namespace FSUtilities {

// The last Carbon result of the routines that keep one (informational; one
// per thread).
extern thread_local int32_t err;

// A walk's callback: isFolder is FSIsFolder of the item (packages are not
// folders and are not entered); setting finished ends the whole walk.
using FSIterateContainerCallback = void (*)(const FSRef &fileRef, bool isFolder, bool &finished, void *context);
// Asked before a sub-folder is counted; true cancels.
using FSCountDirectorySizeCallback = bool (*)(const FSRef &directory, void *context);
// A Memory Manager handle of consecutive FSRef records.
using FSRefHandle = Handle;

// ---- References from paths, URLs and names ----

FSRef FSGetPathRef(CFStringRef path);
FSRef FSGetPathRef(const std::string &path);
bool FSGetPathRef(CFStringRef path, FSRef &ref);
bool FSGetPathRef(const std::string &path, FSRef &ref);
int32_t FSGetPathRef(const FSRef &parent, CFStringRef name, FSRef &ref);
FSRef FSGetPathRef(const FSRef &parent, CFStringRef name);
FSRef FSGetPathRef(const FSRef &parent, const ShortString &name);
int32_t FSGetSubFolder(const FSRef &parent, const ShortString &name, FSRef &ref);
FSRef FSGetSubFolder(const FSRef &parent, const ShortString &name);
bool FSGetURLRef(const ShortString &url, FSRef &ref);
bool FSObjectExistsAtPath(CFStringRef path);
bool FSObjectExistsAtPath(const std::string &path);
bool FSRefExists(const FSRef &ref);
bool FSValidFSRef(const FSRef &ref);
bool FSCompare(const FSRef &a, const FSRef &b);
FSRef FSGetParent(const FSRef &ref);
FSRef FSGetParentAtIndex(const FSRef &ref, int32_t n);
FSRef FSGetVolume(const FSRef &ref);
FSSpec FSGetFSSpec(const FSRef &ref);

// ---- Paths and URLs from references ----

CFStringRef FSCopyPath(const FSRef &ref);
std::string FSGetPath(const FSRef &ref);
std::string FSGetParentPath(const FSRef &ref);
std::string FSGetURL(const FSRef &ref);
// Why a file operation failed, in words for an alert, beginning in lower
// case: a full disk or quota says "there is not enough room".
std::string FSFailureReason(OSStatus error);
// The file URL's bytes, NUL-terminated, in a new Memory Manager block.
char *FSCreateFURL(const FSRef &ref);
// The components of a path (owned), nullptr for fewer than two.
CFArrayRef FSExplodePath(const std::string &path);
std::string FSMergeFilePath(const ShortString63 &name, const std::string &folder, const std::string &root);
// Tries name in the folders of each root (dictionary of root text to array
// of folder texts).
bool FSResolveFile(const ShortString63 &name, FSRef &ref, CFDictionaryRef folders);
void FSShow(const FSRef &ref);

// ---- Bundle resources and standard folders ----

FSRef FSGetResourceFileWithPath(const std::string &path);
FSRef FSGetResourceFile(const ShortString63 &name);
int32_t FSGetResourceFile(const ShortString63 &name, const ShortString63 &type, FSRef &ref);
int32_t FSGetResourceFile(const ShortString63 &name, const ShortString63 &type, const ShortString63 &subFolder,
                          FSRef &ref);
FSRef FSGetResourceFile(const ShortString63 &name, const ShortString63 &type, const ShortString63 &subFolder);
int32_t FSGetSharedSupportFile(const ShortString &name, FSRef &ref);
int32_t FSGetFrameworkFile(const ShortString &name, FSRef &ref);
FSRef FSGetFileFromFolder(const std::string &path, uint32_t folderType);

// ---- Dates and sizes ----

CFDateRef FSCopyModifiedDate(const FSRef &ref);
CFDateRef FSCopyCreatedDate(const FSRef &ref);
// -1, 0 or 1; 0 when either date cannot be read.
int32_t FSCompareModificationDates(const FSRef &a, const FSRef &b);
// Styles 0 (none) to 4 (full); empty when the date cannot be read.
ShortString FSGetModifiedDate(const FSRef &ref, int dateStyle, int timeStyle);
ShortString FSGetModifiedDate(const FSRef &ref);
uint64_t FSGetFileSize(const FSRef &ref);
int64_t FSGetDataForkSize(const FSRef &ref);
uint64_t FSGetObjectSize(const FSRef &ref);

// ---- Kind ----

bool FSIsDirectory(const FSRef &ref);
bool FSIsFolder(const FSRef &ref);
bool FSIsPackage(const FSRef &ref);
bool FSIsApplication(const FSRef &ref);
bool FSIsAlias(const FSRef &ref);
bool FSIsHidden(const FSRef &ref);
bool FSIsBusy(const FSRef &ref);
bool FSIsVolume(const FSRef &ref);
bool FSIsVolumeMounted(const FSRef &ref, const ShortString &scheme);
bool FSExtensionIsHidden(const FSRef &ref);
bool FSConformsToUTIdentifier(const FSRef &ref, CFStringRef uti);
bool FSConformsToUTIdentifier(const FSRef &ref, const ShortString &uti);

// ---- Names, types, volumes and icons ----

CFStringRef FSCopyName(const FSRef &ref);
ShortString63 FSGetActualName(const FSRef &ref);
CFStringRef FSCopyNameWithoutExtension(const FSRef &ref);
CFStringRef FSCopyDisplayName(const FSRef &ref);
ShortString63 FSGetDisplayName(const FSRef &ref);
CFStringRef FSCopyExtension(const FSRef &ref);
ShortString FSGetExtension(const FSRef &ref);
// The type (a constant string, never released); nullptr without extension.
CFStringRef FSGetUTIdentifier(const FSRef &ref, CFStringRef conformingTo);
CFURLRef FSCopyURLForVolume(const FSRef &ref, const ShortString &scheme);
CFStringRef FSCopyAFPForVolume(const FSRef &ref);
FSVolumeInfo FSGetVolumeInfo(const FSRef &ref, uint32_t whichInfo);
IconRef FSGetIcon(const FSRef &ref);
IconRef FSCopyIcon(const FSRef &ref);
int32_t FSGetLabel(const FSRef &ref);

// What the desktop shows of a file, read in one look at its catalog
// information (and one for the hidden extension): false when it is gone.
struct FSFileState {
  int32_t label = 0;
  bool busy = false;
  bool extensionHidden = false;
  bool hasModifiedDate = false;
  CFAbsoluteTime modified = 0;
};
bool FSReadFileState(const FSRef &ref, FSFileState &state);

// ---- Walking and listing folders ----

int32_t FSIterateContainer(const FSRef &folder, FSIterateContainerCallback callback, bool recursive, void *context);
bool FSDirectoryHasItems(const FSRef &folder);
int32_t FSGetDirectoryItems(const FSRef &folder, FSRefHandle &items, uint64_t &count, bool &containerChanged);
uint64_t FSGetDirectorySize(const FSRef &folder, FSCountDirectorySizeCallback callback, void *context);
uint64_t FSGetDirectorySize(const FSRef &folder);

// ---- Reading and writing files ----

// The whole data fork in a new block; nullptr on failure.
void *FSReadDataFork(const FSRef &file);
// Replaces the data fork with the block's bytes; the first failing step's code.
int32_t FSWriteDataFork(const FSRef &file, const void *block);
int32_t FSClearFile(const FSRef &file);

// ---- Creating, copying, moving and deleting ----

int32_t FSCreateFolder(CFStringRef name, const FSRef &parent, FSRef &ref);
int32_t FSCreateFile(CFStringRef name, const FSRef &parent, uint32_t type, uint32_t creator, FSRef &ref);
int32_t FSCreateFile(CFStringRef name, const FSRef &parent, FSRef &ref);
int32_t FSCreateFile(CFStringRef name, const FSRef &parent);
int32_t FSCopyToPath(const FSRef &item, const ShortString63 &newName, const std::string &destPath, FSRef &newRef);
int32_t FSRename(FSRef &item, CFStringRef name);
int32_t FSMoveObject(const FSRef &item, const FSRef &destFolder, FSRef *newRef);
int32_t FSTrashObject(const FSRef &item);
// Starts the move on a thread of its own; the code of starting it.
int32_t FSMoveObjectAsync(const FSRef &item, const FSRef &destFolder);
void FSDeleteContainerItems(const FSRef &folder);
// chmod(2) with an octal ("644") or symbolic ("u+x,go-w") mode; no shell.
// The result: 0, -1 for a mode it cannot read, or the platform's code.
int32_t FSSetPermissions(const FSRef &item, const ShortString &permissions);
void FSReveal(const FSRef &item);

// ---- Login items ----

LSSharedFileListItemRef FSFindLoginItem(const FSRef &item);
bool FSWillOpenAtLogin(const FSRef &item);
void FSOpenAtLogin(const FSRef &item);
void FSRemoveFromLoginList(const FSRef &item);

}
