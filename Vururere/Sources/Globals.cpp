/*
 * Answers program-wide questions and carries out shared actions: mode facts from the preferences,
 * tests for the program's own dragged objects, opening files with alerts on failure, hot-key
 * registration, drag decisions, byte counts and grid sizes. The drag decisions form a chain:
 * DragOperationForPasteboardAndDestination asks whether files come from other volumes, and that
 * answer rests on facts FilesOf reads from the pasteboard and keeps between calls for the drag
 * pasteboard. Hot-key ids come from the shared counter GlobalHotKeyCount.
 */
#include "Globals.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSKeyComboField.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSSound.h>
#include <Carbon/CarbonEvents.h>
#include <Carbon/Folders.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "Application.h"
#include "CarbonUtilities.h"
#include "FSUtilities.h"
#include "NSBundleUtilities.h"
#include "NSFileManagerUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TObjectUnit.h"
#include "TPreferencesUnit.h"
#include "TUserNotificationUnit.h"

bool SandboxMode = false;
bool ApplicationTerminating = false;

namespace {

// Answers 0 while there is no preference handler, so the facts built on it then read as list mode
// with the browser on neither side.
int32_t PreferenceInteger(const char *key) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  return prefs ? prefs->GetIntegerValue(key) : 0;
}

NSString *HomeFolder() {
  const char *home = std::getenv("HOME");
  return NSString::stringWithUTF8String(home && home[0] ? home : "/");
}

NSString *PathOf(const FSRef &file) { return NSStringFileObjectUtilities::stringWithFSRef(file); }

// A null text becomes an empty string, because an NSArray cannot hold nil and each argument must
// keep its position: a null kind still leaves the name second.
NSArray *ArgumentsOf(std::initializer_list<NSString *> texts) {
  NSMutableArray *arguments = NSMutableArray::array();
  for (NSString *text : texts) arguments->addObject(text ? text : NSString::string());
  return arguments;
}

}  // namespace

// ---- The application's facts ----

namespace TDesktopApplication {

bool isUserAgent() { return true; }
bool allowsAppleEvents() { return false; }
bool isDashboardModeEnabled() { return false; }
int32_t mode() { return PreferenceInteger("WindowMode"); }
int32_t desktopBrowserMode() { return PreferenceInteger("BrowserMode"); }
bool isBrowserIconMode() { return desktopBrowserMode() == 1; }
bool isBrowserListMode() { return desktopBrowserMode() == 0; }
int32_t browserOrientation() { return PreferenceInteger("DesktopBrowserOrientation"); }
bool isBrowserOnLeftSide() { return browserOrientation() == 1; }
bool isBrowserOnRightSide() { return browserOrientation() == 2; }

NSArray *rootSystemDirectoryPaths() {
  return NSArray::arrayWithObjects({HomeFolder(), NSSTR("/home"), NSSTR("/usr"), NSSTR("/etc"), NSSTR("/")});
}

bool isPathRootSystemDirectory(const NSString *path) {
  NSArray *roots = rootSystemDirectoryPaths();
  for (NSUInteger i = 0; i < roots->count(); ++i) {
    if (NSStringPathUtilities::comparePaths(path, static_cast<NSString *>(roots->objectAtIndex(i)))) return true;
  }
  return false;
}

NSArray *fileSystemExcludePaths() {
  return NSArray::arrayWithObjects({NSSTR("/dev"), NSSTR("/proc"), NSSTR("/sys"), NSSTR("/run"), NSSTR("/net")});
}

NSString *defaultDesktopImage() {
  return NSBundleUtilities::pathForResource(NSBundle::mainBundle(), NSSTR("Images/Solid Aqua Blue.png"));
}

}  // namespace TDesktopApplication

// ---- Pasteboards ----

bool TDesktopPasteboardItemUtilities::containsObjectTypeOfClass(const NSPasteboardItem *item, const TObjectClass &cls) {
  TObject *object = nullptr;
  // The class is tested only after a pointer was read, so the order of the two conditions matters.
  return NSPasteboardItemCommonTypes::getPointer(item, &object, Globals::kDesktopObjectPasteboardType) &&
         TObjectUnit::MemberOfClass(object, cls);
}

bool TDesktopPasteboardUtilities::containsObjectTypeOfClass(const NSPasteboard *board, const TObjectClass &cls,
                                                            const TObject *desktop) {
  NSArray *items = board ? board->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    TObject *itemDesktop = nullptr;
    // One item has to carry both the object and the desktop; an object in one item and the desktop
    // in another do not match. The desktop is compared by address, so an equal but separate one
    // does not count.
    if (TDesktopPasteboardItemUtilities::containsObjectTypeOfClass(item, cls) &&
        NSPasteboardItemCommonTypes::getPointer(item, &itemDesktop, Globals::kDesktopPasteboardType) &&
        itemDesktop == desktop) {
      return true;
    }
  }
  return false;
}

// ---- Routines ----

namespace Globals {

int32_t GlobalHotKeyCount = 0;
const char kDesktopPasteboardType[] = "com.quorvnae.Vururere.TDesktop";
const char kDesktopObjectPasteboardType[] = "com.quorvnae.Vururere.TDesktopObject";

namespace {

// The alert that says why a document did not open in its application: an
// application that runs in a terminal needs one, any other failure is told
// as such.
const char *OpenFailureAlert(int32_t status) {
  return status == kLSNoTerminalErr ? "kLSNoTerminalErr" : "kLSUnknownErr";
}

void ChooseApplicationFor(const FSRef &file, NSString *kind, NSString *name) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(false);
  std::string applications;
  if (FSFindFolderPath(kLocalDomain, kApplicationsFolderType, false, applications)) {
    panel->setDirectoryURL(NSURL::fileURLWithPath(NSString::stringWithUTF8String(applications.c_str())));
  }
  if (panel->runModal() != NSModalResponseOK || panel->URLs()->count() == 0) return;
  NSURL *chosen = static_cast<NSURL *>(panel->URLs()->lastObject());
  const FSRef application = FSUtilities::FSGetPathRef(std::string(chosen->path()->UTF8String()));
  const int32_t status = CarbonUtilities::LSOpenWithApplication(file, application);
  if (status != 0)
    TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, OpenFailureAlert(status),
                                           ArgumentsOf({kind, name})->cf());
}

}  // namespace

bool DiskOperationsDisabled() {
  TPreferenceHandler *prefs = TApplication::Prefs();
  return prefs && prefs->GetBooleanValue("DisableDiskOperations");
}

NSURL *ChooseFolder() {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(false);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(true);
  panel->setTitle(NSSTR("Choose Folder"));
  panel->setPrompt(NSSTR("Choose"));
  if (panel->runModal() != NSModalResponseOK) return nullptr;
  NSArray *urls = panel->URLs();
  return urls && urls->count() > 0 ? static_cast<NSURL *>(urls->lastObject()) : nullptr;
}

void PlaySound(const ShortString &name) {
  NSSound *sound = NSSound::soundNamed(NSString::stringWithUTF8String(name.str().c_str()));
  if (!sound) return;  // a name that is no text
  sound->setVolume(1.0f);
  sound->play();
}

int32_t OpenDocument(const FSRef &file) {
  int32_t status = LSOpenFSRef(&file, nullptr);
  if (status == 0) return 0;
  NSString *path = PathOf(file);
  NSString *name = path ? NSStringPathUtilities::displayName(path) : NSString::string();
  NSString *kind = path ? NSStringPathUtilities::humanReadableFileType(path) : NSString::string();
  // Each failure gets its own alert: an application in the trash is only reported, a missing
  // application lets the user choose one, and anything else offers to show the file. The result is
  // the status of the first open above, whatever the user then does.
  if (status == kLSAppInTrashErr) {
    TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "kLSAppInTrashErr");
  } else if (status == kLSApplicationNotFoundErr) {
    TUserNotification *question = TUserNotification::CreateWithLocalized(
        kCFUserNotificationNoteAlertLevel, "kLSApplicationNotFoundErr", CFSTR("Choose Application..."),
        CFSTR("Cancel"), ArgumentsOf({name})->cf());
    // Response 0 is the default button, here the one that chooses an application; 1 is the
    // alternate button, used below to show the file.
    if (question && question->GetResponse() == 0) ChooseApplicationFor(file, kind, name);
  } else {
    TUserNotification *alert = TUserNotification::CreateWithLocalized(
        kCFUserNotificationCautionAlertLevel, OpenFailureAlert(status), CFSTR("Ok"), CFSTR("Show In File Manager..."),
        ArgumentsOf({kind, name})->cf());
    if (alert && alert->GetResponse() == 1) LSRevealItems(&file, 1);
  }
  return status;
}

bool IsAvailableForUpdates() { return !(NSApp && NSApp->isHidden()); }

// The axes are tested separately, not the distance: a move of 3 by 0 starts a drag, while one of
// 2.9 by 2.9, about 4.1 long, does not.
bool DragOriginCanStartDrag(NSPoint start, NSPoint current) {
  return std::fabs(current.x - start.x) >= 3.0 || std::fabs(current.y - start.y) >= 3.0;
}

int32_t UpdateGlobalHotKey(int32_t hotKeyID, const NSDictionary *combination) {
  if (!combination) return UpdateGlobalHotKey(hotKeyID, 0, 0);
  // Reads a value stored as a number or as text, so 49 and "49" both give 49. A missing key or
  // another type gives 0, which for keyCode means that the hot key is unregistered.
  auto integer = [&](const char *key) -> uint32_t {
    NSObject *value = combination->objectForKey(NSSTR(key));
    if (value && value->isKindOfClass<NSNumber>()) return static_cast<NSNumber *>(value)->unsignedIntValue();
    if (value && value->isKindOfClass<NSString>()) return static_cast<NSString *>(value)->intValue();
    return 0;
  };
  // The dictionary holds AppKit modifier flags, while registration takes Carbon modifiers, whose
  // bits differ.
  return UpdateGlobalHotKey(hotKeyID, integer("keyCode"), NSCarbonModifiersForModifierFlags(integer("modifierFlags")));
}

// Ids are handed out 1, 2, 3 ...; the hot-key table has room for 32, so past
// the last one the count starts again at the first id that is not in use
// (every decoded document with a hot key takes an id).
static int32_t NextHotKeyID(TApplication *application) {
  // With room for 32 the highest id is 31, since 0 is left out: UpdateGlobalHotKey takes an id
  // below 1 as a request for a new one.
  const int32_t last = THotKeyHandler::kHotKeyCount - 1;
  THotKeyHandler *handler = application ? application->hotKeyHandler() : nullptr;
  int32_t id = GlobalHotKeyCount + 1;
  if (id > last) {
    // Once 31 has been given out the count reaches 32 and the search restarts: with 1 and 2
    // registered it yields 3, and the next call goes on from 4.
    id = 1;
    while (handler && id < last && handler->IsRegistered(id)) ++id;
  }
  GlobalHotKeyCount = id;
  return id;
}

int32_t UpdateGlobalHotKey(int32_t hotKeyID, uint32_t keyCode, uint32_t carbonModifiers) {
  TApplication *application = TApplication::SharedApplication();
  // The caller must keep the id returned and pass it back to change or remove this hot key;
  // passing 0 again takes another id.
  if (hotKeyID < 1) hotKeyID = NextHotKeyID(application);
  if (keyCode != 0) {
    if (application) application->registerHotKey(hotKeyID, keyCode, carbonModifiers);
    return hotKeyID;
  }
  if (application) application->unregisterHotKey(hotKeyID);
  return 0;
}

namespace {

// What the files of a drag tell about the operations they can have: the
// volumes they lie on and whether every one lies in a folder the user may
// write. Finding a file's volume resolves the file and reads the mount table,
// which over the dozens of files of a drag took milliseconds at every move of
// the pointer; the files stay where they are while a drag lasts, so the drag
// pasteboard's files are looked at once per drag. The layer loads the drag
// pasteboard anew as each drag enters, and its change count tells one drag
// from the next. Every other pasteboard is looked at on each call. Drags are
// handled on the main thread only.
struct PasteboardFiles {
  NSInteger changeCount = -1;
  bool anyFile = false;        // an item is a file URL
  bool unknownVolume = false;  // a file whose path or volume could not be found
  std::vector<std::string> volumes;  // the distinct volumes of the files
  // Stays true until a file's folder turns out not writeable, so a pasteboard without file paths
  // counts as moveable.
  bool moveable = true;
  // The volumes of the destinations asked about during the drag, by their references.
  std::map<std::string, std::optional<std::string>> destinations;
};

void ReadPasteboardFiles(const NSPasteboard *board, PasteboardFiles &files) {
  NSArray *items = board ? board->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    NSString *path = NSPasteboardItemCommonTypes::filePathType(item);
    // Moving a file removes its entry from its folder, so the parent folder is tested, not the
    // file. This comes before the file URL test and so covers any item that gives a path.
    if (path && !IsDirectoryWriteable(path->stringByDeletingLastPathComponent())) files.moveable = false;
    if (!NSPasteboardItemCommonTypes::conformsTo(item, NSPasteboardTypeFileURL)) continue;
    files.anyFile = true;
    NSString *volume = path ? NSFileManagerUtilities::volumeForPath(NSFileManager::defaultManager(), path) : nullptr;
    if (!volume) {
      files.unknownVolume = true;
      continue;
    }
    const std::string name = volume->UTF8String();
    if (std::find(files.volumes.begin(), files.volumes.end(), name) == files.volumes.end())
      files.volumes.push_back(name);
  }
}

// The facts of the pasteboard's files: kept for the drag pasteboard while its
// drag lasts, else read into `scratch`.
PasteboardFiles &FilesOf(const NSPasteboard *board, PasteboardFiles &scratch) {
  // The result refers either to these static facts or to the caller's scratch, so scratch has to
  // outlive the use of the result.
  static NSPasteboard *const drag = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  static PasteboardFiles dragFiles;
  if (board && board == drag) {
    const NSInteger count = board->changeCount();
    if (dragFiles.changeCount != count) {
      // Replacing the whole record also forgets the destinations of the drag before.
      dragFiles = PasteboardFiles();
      dragFiles.changeCount = count;
      ReadPasteboardFiles(board, dragFiles);
    }
    return dragFiles;
  }
  scratch = PasteboardFiles();
  ReadPasteboardFiles(board, scratch);
  return scratch;
}

const std::optional<std::string> &DestinationVolume(PasteboardFiles &files, const FSRef &destination) {
  // The raw bytes of the reference serve as the key. A lookup that fails is stored as an empty
  // optional, so it is not repeated at each move of the pointer. The reference returned stays
  // valid until files is replaced or destroyed, because std::map does not move its entries.
  const std::string key(reinterpret_cast<const char *>(destination.hidden), sizeof destination.hidden);
  auto found = files.destinations.find(key);
  if (found == files.destinations.end()) {
    NSString *volume = PathOf(FSUtilities::FSGetVolume(destination));
    found = files.destinations.emplace(key, volume ? std::optional<std::string>(volume->UTF8String()) : std::nullopt)
                .first;
  }
  return found->second;
}

}  // namespace

bool PasteboardContainsFilesFromOtherVolumes(const NSPasteboard *board, const FSRef &destination) {
  PasteboardFiles scratch;
  PasteboardFiles &files = FilesOf(board, scratch);
  if (!files.anyFile) return false;
  const std::optional<std::string> &volume = DestinationVolume(files, destination);
  // In doubt the answer is true, which DragOperationForPasteboardAndDestination turns into a copy,
  // leaving the originals in place.
  if (!volume || files.unknownVolume) return true;
  for (const std::string &other : files.volumes)
    if (other != *volume) return true;
  return false;
}

// Looks at the owner and the owner's write bit alone: a folder of mode 775 that belongs to another
// user answers false, even if this user's group may write there. A null path or a failed status
// call answers false too.
bool IsDirectoryWriteable(const NSString *path) {
  struct stat info;
  if (!path || CFFileGetStatus(path->fileSystemRepresentation(), info) != 0) return false;
  return (info.st_mode & S_IWUSR) != 0 && info.st_uid == geteuid();
}

bool PasteboardContainsMoveableFiles(const NSPasteboard *board) {
  PasteboardFiles scratch;
  return FilesOf(board, scratch).moveable;
}

NSUInteger DragOperationForPasteboardAndDestination(const NSPasteboard *board, const FSRef &destination) {
  // The order decides: a missing destination refuses the drop even with Option held, and Option
  // gives a copy before any volume is looked up. Files from the destination's own volume reach the
  // last line, the move.
  if (!FSUtilities::FSRefExists(destination)) return 0;
  if (NSEvent::modifierFlagsNow() & NSEventModifierFlagOption) return 1;
  if (PasteboardContainsFilesFromOtherVolumes(board, destination)) return 1;
  if (!board || !NSPasteboardCommonTypes::conformsTo(board, NSPasteboardTypeFileURL)) return 1;
  return 4;
}

DesktopObjectDrawingMetrics StandardObjectMetrics() {
  return DesktopObjectDrawingMetrics{8, 0, {4, 0}, {0, 0}, {2, 1}, {16, 16}, {2, 2}, 0.5f, 0.8f, 3, 2};
}

void GetFinderInfo(const FSRef &file) {
  if (!FSUtilities::FSRefExists(file)) return;
  // The path goes to the file manager as data, never inside script text.
  LSShowItemProperties(&file, 1);
}

NSString *ConvertBytesToHumanReadable(float bytes) {
  static const char *const kUnits[] = {"", "k", "M", "G", "T", "P", "E", "Z", "Y"};
  double count = bytes;
  int index = 0;
  // Steps are of 1000, not 1024: 1536000 goes through 1536 to 1.536 with the unit M and prints as
  // 1.54 MB. The index stops at 8, the last unit.
  while (count >= 1000 && index < 8) {
    count /= 1000;
    ++index;
  }
  // A decimal number with at most two fraction digits, grouped by thousands.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", count);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  // The zeros went first, now a bare point goes: 500.00 becomes "500." and then 500. The point
  // stopped the loop above, so zeros of the whole part survive.
  if (number.back() == '.') number.pop_back();
  const size_t dot = number.find('.');
  const size_t digits = number[0] == '-' ? 1 : 0;
  const std::string whole = number.substr(digits, dot - digits);
  std::string grouped = number.substr(0, digits);
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before each full group of three counted from the right. Rounding can still
    // bring four digits: 999999 scales to 999.999, rounds to 1000 and prints as 1,000 kB.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  if (dot != std::string::npos) grouped += number.substr(dot);
  number = grouped;
  return NSString::stringWithFormat("%s %sB", number.c_str(), kUnits[index]);
}

CGPoint CalculateGridSize(int32_t count) {
  if (count <= 0) return CGPointMake(0, 0);
  // Rounds the square root to the nearest whole number: 10 gives 3.16, so 3 columns, and the loop
  // below counts 4 rows, as the tenth item starts the last one.
  int32_t columns = static_cast<int32_t>(std::floor(std::sqrt(double(count)) + 0.5));
  // For 3 items the root rounds to 2, but half of 3 is 1, so they stand in one column of three
  // rows.
  if (count / 2 < columns && count / 2 > 0) columns = count / 2;
  int32_t rows = 1;
  int32_t inRow = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (inRow == columns) {
      ++rows;
      inRow = 0;
    }
    ++inRow;
  }
  if (columns > count) columns = count;
  if (rows > count) rows = count;
  return CGPointMake(columns, rows);
}

}  // namespace Globals
