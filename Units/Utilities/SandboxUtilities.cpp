/*
 * Gets access to folders for a sandboxed app by turning their paths into bookmarks, keeping those
 * in the user defaults and starting access from them. There are two stores: one dictionary of
 * bookmarks by path, filled by RegisterBookmark, and single bookmarks kept under a key the caller
 * names. The OutsideContainer requests first try to make a bookmark without the user, and open a
 * folder panel only when that yields none. StartAccessingBookmarks reopens what the dictionary
 * holds, while a bookmark under a caller's key is started by calling again with that key.
 */
#include "SandboxUtilities.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSOpenPanel.h>
#include <Foundation/NSUserDefaults.h>

#include "CocoaViewUtilities.h"
#include "NSStringUtilities.h"
#include "Testing/SandboxUtilitiesTesting.h"

namespace SandboxUtilities {

namespace {

// Defaults key of a dictionary that maps each path to its bookmark data.
NSString *const kApplicationBookmarks = NSSTR("ApplicationBookmarks");

NSUserDefaults *Defaults() { return NSUserDefaults::standardUserDefaults(); }
NSString *Key(const ShortString &key) { return NSString::stringWithUTF8String(key.str().c_str()); }
bool Sandboxed() { return NSApplicationUtilities::isSandboxed(); }

// Returns a reference to the one shared runner, so SetAlertRunner can assign through it. It starts
// out empty.
std::function<NSModalResponse(NSAlert *)> &AlertRunner() {
  static std::function<NSModalResponse(NSAlert *)> runner;
  return runner;
}

// An empty runner means the alert is shown modally, so setting an empty function brings the normal
// behaviour back.
NSModalResponse RunAlert(NSAlert *alert) { return AlertRunner() ? AlertRunner()(alert) : alert->runModal(); }

// A null bookmark counts as failure, so callers can pass on a lookup that found nothing.
bool StartAccess(const NSData *bookmark) {
  return bookmark && NSDataBookmarkUtilities::startAccessingBookmarkURL(bookmark) != nullptr;
}

// The folder the user locates for the path, until it is the one asked for or
// the user gives up; nullptr then.
NSString *LocateFolder(const NSString *path, NSOpenPanel *panel) {
  // Asked for /Data/Songs, a choice of /Data raises the alert; Try Again shows the same panel once
  // more, any other answer ends the loop with nullptr, as does cancelling the panel.
  while (panel->runModal() == NSModalResponseOK) {
    NSURL *chosen = static_cast<NSURL *>(panel->URLs()->lastObject());
    NSString *chosenPath = chosen ? chosen->path() : nullptr;
    if (chosenPath && ComparePathsForSandbox(chosenPath, path)) return chosenPath;
    if (RunAlert(LocationSelectionErrorAlert(chosenPath ? chosenPath : path)) != NSAlertFirstButtonReturn) break;
  }
  return nullptr;
}

NSOpenPanel *FolderPanel(const NSString *title, const NSString *message, const NSURL *directory) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(false);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(false);
  // Lets the user step into packages, which the panel would otherwise show as single files.
  panel->setTreatsFilePackagesAsDirectories(true);
  panel->setTitle(title);
  panel->setMessage(message);
  panel->setPrompt(NSSTR("Choose"));
  panel->setDirectoryURL(directory);
  return panel;
}

}  // namespace

void SetAlertRunner(std::function<NSModalResponse(NSAlert *)> runner) { AlertRunner() = std::move(runner); }

NSString *RegisterPath(NSString *path) { return path; }

void RegisterBookmark(const NSString *path, NSData *bookmark) {
  if (!path || !bookmark) return;
  NSDictionary *stored = Defaults()->dictionaryForKey(kApplicationBookmarks);
  NSMutableDictionary *bookmarks =
      stored ? NSMutableDictionary::dictionaryWithDictionary(stored) : NSMutableDictionary::dictionary();
  // The first bookmark registered for a path stays; a later one for the same path is dropped. The
  // work is done on a mutable copy because the defaults hand out immutable dictionaries.
  if (!bookmarks->objectForKey(path)) bookmarks->setObjectForKey(bookmark, path);
  Defaults()->setObjectForKey(bookmarks, kApplicationBookmarks);
  Defaults()->synchronize();
}

NSData *GetRegisteredBookmark(const NSString *path) {
  NSDictionary *bookmarks = path ? Defaults()->dictionaryForKey(kApplicationBookmarks) : nullptr;
  NSObject *data = bookmarks ? bookmarks->objectForKey(path) : nullptr;
  // The type check turns an entry that is not data into nullptr, the same result as a missing
  // entry.
  return data && data->isKindOfClass<NSData>() ? static_cast<NSData *>(data) : nullptr;
}

void StartAccessingBookmarks() {
  NSDictionary *bookmarks = Defaults()->dictionaryForKey(kApplicationBookmarks);
  if (!bookmarks) return;
  // Dictionary keys come in no fixed order, so sorting makes the order of starting access
  // repeatable. One bookmark that fails to start does not stop the others.
  NSArray *keys = bookmarks->allKeys()->sortedArrayUsingComparator([](NSObject *a, NSObject *b) {
    return static_cast<NSString *>(a)->compare(static_cast<NSString *>(b));
  });
  for (NSObject *key : *keys) {
    NSObject *data = bookmarks->objectForKey(key);
    if (data->isKindOfClass<NSData>()) StartAccess(static_cast<NSData *>(data));
  }
}

bool StartAccessingBookmark(const NSString *path) {
  if (!Sandboxed()) return true;
  if (!path) return false;
  // A registered bookmark decides the result alone: if it fails to start, no new one is made here.
  if (NSData *registered = GetRegisteredBookmark(path)) return StartAccess(registered);
  NSData *bookmark = NSStringBookmarkUtilities::bookmarkData(path);
  // Registers only after access has started, so a bookmark that fails is not stored.
  if (!bookmark || !StartAccess(bookmark)) return false;
  RegisterBookmark(path, bookmark);
  return true;
}

bool StartAccessingBookmark(const NSString *path, bool ask) {
  if (StartAccessingBookmark(path)) return true;
  // The user can be asked only after the attempt without a panel has failed.
  return ask && RequestDirectoryAccessOutsideContainer(path);
}

bool StartAccessingBookmark(const NSString *path, const ShortString &key) {
  if (!Sandboxed()) return true;
  NSData *bookmark = path ? NSStringBookmarkUtilities::bookmarkData(path) : nullptr;
  if (!bookmark) return false;
  // Replaces whatever bookmark the key held before.
  Defaults()->setObjectForKey(bookmark, Key(key));
  return StartAccess(bookmark);
}

bool RequestDirectoryAccessOutsideContainer(const NSString *path) {
  if (!Sandboxed()) return true;
  if (!path) return false;
  NSData *bookmark = nullptr;
  const bool granted = RequestDirectoryAccessOutsideContainer(path, bookmark);
  if (granted) RegisterBookmark(path, bookmark);
  // The call above leaves a retained bookmark even when starting access fails, so the release must
  // not depend on granted.
  if (bookmark) bookmark->release();
  return granted;
}

// A bookmark passed in is used as it stands. When it is null, the one made here is stored in it
// with a retain that the caller must release, also when the result is false.
bool RequestDirectoryAccessOutsideContainer(const NSString *path, NSData *&bookmark) {
  if (!Sandboxed()) return true;
  if (!path) return false;
  if (!bookmark) {
    bookmark = NSStringBookmarkUtilities::bookmarkData(path);
    if (bookmark) bookmark->retain();
  }
  if (!bookmark) {
    NSString *chosen = LocateFolder(path, LocateDirectoryPanel(path));
    NSData *located = chosen ? NSStringBookmarkUtilities::bookmarkData(chosen) : nullptr;
    if (!located) return false;
    bookmark = located->retain();
  }
  return StartAccess(bookmark);
}

bool RequestDirectoryAccessOutsideContainer(const NSString *path, const ShortString &key, bool relinquish) {
  if (!Sandboxed()) return true;
  // Dropping the stored bookmark first forces the steps below to obtain a new one.
  if (relinquish) RelinquishDirectoryAccess(key);
  NSString *name = Key(key);
  if (!Defaults()->dataForKey(name)) {
    if (NSData *bookmark = NSStringBookmarkUtilities::bookmarkData(path)) Defaults()->setObjectForKey(bookmark, name);
  }
  // By now the key holds either an earlier bookmark or one just made from the path; the panel is
  // needed only if it holds neither.
  bool granted = Defaults()->dataForKey(name) != nullptr;
  if (!granted && path) {
    NSString *chosen = LocateFolder(path, LocateDirectoryPanel(path));
    if (NSData *located = chosen ? NSStringBookmarkUtilities::bookmarkData(chosen) : nullptr) {
      Defaults()->setObjectForKey(located, name);
      granted = true;
    }
  }
  if (granted) granted = StartAccess(Defaults()->dataForKey(name));
  Defaults()->synchronize();
  return granted;
}

bool RequestDirectoryAccessOutsideContainer(const NSString *path, const ShortString &key) {
  return RequestDirectoryAccessOutsideContainer(path, key, false);
}

void RelinquishDirectoryAccess(const ShortString &key) {
  NSString *name = Key(key);
  if (NSData *bookmark = Defaults()->dataForKey(name)) {
    // Access must be stopped before the entry is removed, since the stored bookmark is what
    // identifies the folder.
    NSDataBookmarkUtilities::stopAccessingBookmarkURL(bookmark);
    Defaults()->removeObjectForKey(name);
  }
}

bool RequestDirectoryAccess(const NSString *path, const NSString *title, const NSString *message,
                            const ShortString &key) {
  NSString *name = Key(key);
  if (NSData *stored = Defaults()->dataForKey(name)) {
    StartAccess(stored);
    return true;
  }
  // The path only decides where the panel opens; the folder picked is accepted without being
  // compared with it.
  NSOpenPanel *panel = FolderPanel(title, message, NSStringPathUtilities::fileURL(path));
  if (panel->runModal() != NSModalResponseOK) return false;
  NSURL *chosen = static_cast<NSURL *>(panel->URLs()->lastObject());
  NSData *bookmark = chosen ? NSStringBookmarkUtilities::bookmarkData(chosen->path()) : nullptr;
  if (!bookmark) return false;
  StartAccess(bookmark);
  Defaults()->setObjectForKey(bookmark, name);
  return true;
}

NSOpenPanel *LocateDirectoryPanel(const NSString *path) {
  NSString *message = NSString::stringWithFormat(
      "%@ doesn't have access to the folder \"%@\" which is outside the sandbox. You will only need to locate the "
      "folder once.",
      NSApplicationUtilities::name(), NSStringPathUtilities::displayName(path));
  // Opens at the parent so that the wanted folder itself can be selected: for /Data/Songs the
  // panel starts in /Data.
  NSString *folder = path ? path->stringByDeletingLastPathComponent() : nullptr;
  return FolderPanel(NSSTR("Locate Folder"), message, folder ? NSStringPathUtilities::fileURL(folder) : nullptr);
}

bool ComparePathsForSandbox(const NSString *chosenPath, const NSString *expectedPath) {
  if (!chosenPath || !expectedPath) return false;
  // Standardizing makes /Data/Songs/ and /Data/Songs equal; the comparison itself is
  // case-sensitive.
  return chosenPath->stringByStandardizingPath()->isEqualToString(expectedPath->stringByStandardizingPath());
}

NSAlert *LocationSelectionErrorAlert(const NSString *path) {
  auto *alert = static_cast<NSAlert *>((new NSAlert)->autorelease());
  alert->setMessageText(NSString::stringWithFormat(
      "The location you selected (%@) does the match the folder %@ needs to access.",
      path ? path->stringByAbbreviatingWithTildeInPath() : NSSTR(""), NSApplicationUtilities::name()));
  // Must be added first: LocateFolder repeats only on NSAlertFirstButtonReturn.
  alert->addButtonWithTitle(NSSTR("Try Again"));
  alert->addButtonWithTitle(NSSTR("Cancel"));
  return alert;
}

NSString *ExpandTildeInPathForSystemUser(const NSString *path) {
  return const_cast<NSString *>(NSStringPathUtilities::stringByExpandingTildeOutsideContainer(path));
}

}  // namespace SandboxUtilities
