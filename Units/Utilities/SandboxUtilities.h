#pragma once

// Folder bookmarks kept in the user defaults: a registry from folder path to
// bookmark data under "ApplicationBookmarks", and single bookmarks under keys
// of the caller's. Outside the sandbox (NSApplicationUtilities::isSandboxed)
// every request succeeds at once and nothing is stored. There is no sandbox
// on this platform: a bookmark records a folder's path and identity
// (NSStringBookmarkUtilities), and "access" is only counted.
//
// A folder the user locates in the panel is accepted only when it is the
// folder asked for (standardised paths); otherwise the location error alert
// offers to try again.

#include <AppKit/NSApplication.h>
#include <Foundation/Foundation.h>

#include "ShortString.h"

class NSAlert;
class NSOpenPanel;

namespace SandboxUtilities {

NSString *RegisterPath(NSString *path);
void RegisterBookmark(const NSString *path, NSData *bookmark);
NSData *GetRegisteredBookmark(const NSString *path);
void StartAccessingBookmarks();

bool StartAccessingBookmark(const NSString *path);
bool StartAccessingBookmark(const NSString *path, bool ask);
bool StartAccessingBookmark(const NSString *path, const ShortString &key);
// A key given as text is a key, not the ask flag.
inline bool StartAccessingBookmark(const NSString *path, const char *key) {
  return StartAccessingBookmark(path, ShortString(key));
}

bool RequestDirectoryAccessOutsideContainer(const NSString *path);
// The variable receives retained data that the caller owns.
bool RequestDirectoryAccessOutsideContainer(const NSString *path, NSData *&bookmark);
bool RequestDirectoryAccessOutsideContainer(const NSString *path, const ShortString &key, bool relinquish);
bool RequestDirectoryAccessOutsideContainer(const NSString *path, const ShortString &key);
void RelinquishDirectoryAccess(const ShortString &key);
bool RequestDirectoryAccess(const NSString *path, const NSString *title, const NSString *message,
                            const ShortString &key);

// Autoreleased panel and alert.
NSOpenPanel *LocateDirectoryPanel(const NSString *path);
bool ComparePathsForSandbox(const NSString *chosenPath, const NSString *expectedPath);
NSAlert *LocationSelectionErrorAlert(const NSString *path);
// A leading "~" becomes the user's home folder from the password database.
NSString *ExpandTildeInPathForSystemUser(const NSString *path);

}  // namespace SandboxUtilities
