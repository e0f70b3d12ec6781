#pragma once

// The desktop program's shared routines and program-wide facts: sounds,
// opening documents, hot keys, drag decisions for drops into folders, the
// file manager's information window and byte counts for people.

#include <AppKit/NSGeometry.h>
#include <Carbon/Files.h>
#include <Foundation/NSObjCRuntime.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "ShortString.h"

class NSArray;
class NSDictionary;
class NSPasteboard;
class NSPasteboardItem;
class NSString;
class NSURL;
class TObject;
class TObjectClass;

// Switched on by the start-up environment or a request (Start-up).
extern bool SandboxMode;
extern bool ApplicationTerminating;

// Facts about the running program that the application answers.
namespace TDesktopApplication {

// The program always runs as the dock program's agent.
bool isUserAgent();
bool allowsAppleEvents();
bool isDashboardModeEnabled();
int32_t mode();  // "WindowMode"
int32_t desktopBrowserMode();  // "BrowserMode"
bool isBrowserIconMode();
bool isBrowserListMode();
int32_t browserOrientation();  // "DesktopBrowserOrientation"
bool isBrowserOnLeftSide();
bool isBrowserOnRightSide();
// The home folder, "/home", "/usr", "/etc" and "/", in this order.
NSArray *rootSystemDirectoryPaths();
// Whether the path names the same file-system object as one of them.
bool isPathRootSystemDirectory(const NSString *path);
// Folders that are never shown as volumes: "/dev", "/proc", "/sys", "/run", "/net".
NSArray *fileSystemExcludePaths();
// The picture a new desktop shows: the bundle's "Images/Solid Aqua Blue.png".
NSString *defaultDesktopImage();

}  // namespace TDesktopApplication

// Pasteboard tests for the program's own dragged objects.
namespace TDesktopPasteboardItemUtilities {
// The item carries an object of the class (or a subclass) under
// "com.quorvnae.Vururere.TDesktopObject".
bool containsObjectTypeOfClass(const NSPasteboardItem *item, const TObjectClass &cls);
}  // namespace TDesktopPasteboardItemUtilities

namespace TDesktopPasteboardUtilities {
// Some item carries such an object and, under "com.quorvnae.Vururere.TDesktop",
// exactly that desktop.
bool containsObjectTypeOfClass(const NSPasteboard *board, const TObjectClass &cls, const TObject *desktop);
}  // namespace TDesktopPasteboardUtilities

// The fixed drawing metrics of desktop objects.
struct DesktopObjectDrawingMetrics {
  int32_t value1;
  int32_t value2;
  CGSize size1;
  CGSize size2;
  CGSize size3;
  CGSize size4;
  CGSize size5;
  float single1;
  float single2;
  int32_t value3;
  int32_t value4;
};

namespace Globals {

extern int32_t GlobalHotKeyCount;
extern const char kDesktopPasteboardType[];        // "com.quorvnae.Vururere.TDesktop"
extern const char kDesktopObjectPasteboardType[];  // "com.quorvnae.Vururere.TDesktopObject"

// The preference "DisableDiskOperations": copies, replacements and
// duplicates are refused, moves of free names still run.
bool DiskOperationsDisabled();
// Plays the named sound of the desktop's sound theme.
void PlaySound(const ShortString &name);
// Opens the file in its application, asking for another application when it
// has none; the status of the last open, 0 on success.
int32_t OpenDocument(const FSRef &file);
// Whether the shown folders should refresh now: the application is not hidden.
bool IsAvailableForUpdates();
// A drag starts once the pointer moved 3 points or more along an axis.
bool DragOriginCanStartDrag(NSPoint start, NSPoint current);
// Registers the key combination ("keyCode", "modifierFlags") under the id (a
// new id when below 1); a nil combination or key code 0 unregisters it and
// answers 0.
int32_t UpdateGlobalHotKey(int32_t hotKeyID, const NSDictionary *combination);
int32_t UpdateGlobalHotKey(int32_t hotKeyID, uint32_t keyCode, uint32_t carbonModifiers);
bool PasteboardContainsFilesFromOtherVolumes(const NSPasteboard *board, const FSRef &destination);
// stat succeeds, the owner may write and the owner is the effective user.
bool IsDirectoryWriteable(const NSString *path);
// No file of the pasteboard lies in a folder this user cannot write.
bool PasteboardContainsMoveableFiles(const NSPasteboard *board);
// None (0) for a missing destination, copy (1) with Option held, from another
// volume or for content that is no file, else generic (4): a move.
NSUInteger DragOperationForPasteboardAndDestination(const NSPasteboard *board, const FSRef &destination);
DesktopObjectDrawingMetrics StandardObjectMetrics();
// Opens the file manager's information window for the file, when it exists.
void GetFinderInfo(const FSRef &file);
// Asks in the open panel for one folder ("Choose Folder"), where new folders
// can be made; the folder chosen, nil when the panel was cancelled or chose
// nothing.
NSURL *ChooseFolder();
// "999 B", "1 kB", "1.5 MB": at most two fraction digits; autoreleased.
NSString *ConvertBytesToHumanReadable(float bytes);
// (columns, rows) for laying out count items.
CGPoint CalculateGridSize(int32_t count);

}  // namespace Globals
