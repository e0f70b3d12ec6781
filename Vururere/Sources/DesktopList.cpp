/*
 * Keeps the user's list of desktops: finds the data folder, reads the list file, shows and changes
 * the desktops, and writes the list back. A change goes through desktopsChanged, which marks the
 * list dirty and arms a timer; once the user has rested, the main thread takes a snapshot and a
 * worker writes it, with finishSave taking the outcome. A second timer composes the pictures of
 * hidden desktops in short steps. reload must set up the folder before it loads, and unload saves
 * before it lets the desktops go.
 */
#include "DesktopList.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSEventMonitor.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSSound.h>
#include <AppKit/NSViewAnimator.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Application.h"
#include "CocoaViewUtilities.h"
#include "Globals.h"
#include "NSObjectWrapper.h"
#include "NSStringFileObjectUtilities.h"
#include "SandboxUtilities.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TPreferencesUnit.h"
#include "TTaskUnit.h"
#include "TUserNotificationUnit.h"
#include "SCLayer.h"
#include "SCSprite.h"
#include "UDesktop.h"

namespace {

// Set by the constructor and cleared by the destructor, so callbacks that may come late test it
// before use.
TDesktopList *gSharedList = nullptr;

// A list file larger than this is no list of desktops (nor is one written).
constexpr size_t kMaximumListLength = 256u * 1024 * 1024;

// Gives nil for a missing list and for an entry of another class. Most loops below use the result
// unchecked, which holds because loadDesktops removes whatever is no desktop and only desktops are
// appended.
TDesktop *DesktopAt(const TObjectArray *list, CFIndex index) {
  return list ? dynamic_cast<TDesktop *>(list->GetObjectValue(index)) : nullptr;
}

// The path as the list compares it: tilde expanded, no "." or "..", no
// trailing slash.
NSString *Standardized(const NSString *path) {
  return path ? path->stringByExpandingTildeInPath()->stringByStandardizingPath() : nullptr;
}

// Shows the alert and waits for the user: the program ends after it.
void AlertAndWait(const std::string &message) {
  // GetResponse holds the caller until the user has answered, so the message is read before the
  // program goes on to end.
  if (TUserNotification *alert = TUserNotification::Create(kCFUserNotificationStopAlertLevel,
                                                           TUserNotification::CopyLocalizedText("Error", nullptr),
                                                           NSStringFromStdString(message)->cf()))
    alert->GetResponse();
}

// The list's desktops archived under "desktops": the archive's property
// list (owned). It holds new containers and values the model replaces
// rather than edits, so it may be turned into XML on another thread.
CFDictionaryRef CreateListArchive(TObjectArray *desktops) {
  TArchiver *archiver = TArchiver::Create();
  desktops->ArchiveObject(archiver, "desktops");
  // The archiver is let go of on the next line, so the dictionary needs a reference of its own to
  // outlive it.
  CFDictionaryRef archive = static_cast<CFDictionaryRef>(CFRetain(archiver->CFType()));
  archiver->Release();
  return archive;
}

// The archive as the list file's XML data (owned), its pictures made into
// PNG data here (the save's worker); releases the archive.
CFDataRef ConsumeListArchive(CFDictionaryRef archive) {
  // A nil archive passes through as nil data, which callers turn into a failed status; both
  // references are released on either path.
  CFTypeRef encoded = archive ? TDesktop::CopyArchiveWithEncodedPictures(archive) : nullptr;
  CFDataRef data = encoded ? TArchiverUnit::CreateXMLData(static_cast<CFDictionaryRef>(encoded)) : nullptr;
  if (encoded) CFRelease(encoded);
  if (archive) CFRelease(archive);
  return data;
}

// Makes and encodes the archive in one go on the calling thread, for the first list, where no
// worker is involved.
CFDataRef CreateListData(TObjectArray *desktops) { return ConsumeListArchive(CreateListArchive(desktops)); }

}  // namespace

TObjectArray *Globals::FindAvailableDesktops() { return gSharedList ? gSharedList->findDesktops() : nullptr; }

TDesktopList *TDesktopList::sharedList() { return gSharedList; }

// Registers the list as the shared one before the event monitor exists. The monitor looks the list
// up through that pointer at each event and hands the event back, so input reaches the program
// unchanged.
TDesktopList::TDesktopList(TDesktopListWindow *window) : window_(window) {
  gSharedList = this;
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, &TDesktopList::desktopLoaded,
                                                                       NSSTR("TDesktop.DesktopLoaded"), nullptr);
  // The save gate waits for the user to rest: every key and button re-arms it.
  const NSEventMask input = NSEventMaskFromType(NSEventTypeKeyDown) | NSEventMaskFromType(NSEventTypeLeftMouseDown) |
                            NSEventMaskFromType(NSEventTypeLeftMouseUp) | NSEventMaskFromType(NSEventTypeRightMouseDown) |
                            NSEventMaskFromType(NSEventTypeLeftMouseDragged) | NSEventMaskFromType(NSEventTypeScrollWheel);
  inputMonitor_ = NSEventAddLocalMonitorForEventsMatchingMask(input, [](NSEvent *event) {
    if (gSharedList) gSharedList->noteInput();
    return event;
  });
}

TDesktopList::~TDesktopList() {
  // This comes first: a worker still running uses the list, and a failed write re-arms the save
  // timer, which is taken down only below.
  waitForSave();
  if (gSharedList == this) gSharedList = nullptr;
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (inputMonitor_) NSEventRemoveMonitor(inputMonitor_);
  if (saveTimer_) {
    saveTimer_->invalidate();
    saveTimer_->release();
  }
  stopPreparingDesktops();
  if (desktops_) desktops_->Release();
  if (desktopsPath_) desktopsPath_->release();
}

// ---- The data folder ----

bool TDesktopList::setupDataFolder() {
  // Settles where the list file lives and leaves its path in desktopsPath_, which loading and
  // saving depend on. An unset or empty preference means the library folder. False means the
  // folder cannot be used, and reload ends the program on it.
  TPreferenceHandler *prefs = TApplication::Prefs();
  NSString *chosen = prefs && prefs->ContainsValue("DataFolderLocation")
                         ? NSStringFromStdString(prefs->GetStringValue("DataFolderLocation").str())
                         : nullptr;
  NSString *folder = chosen && chosen->length() > 0 ? chosen->stringByExpandingTildeInPath()
                                                   : NSApplicationUtilities::libraryFolder();
  NSFileManager *files = NSFileManager::defaultManager();
  bool isFolder = false;
  if (!files->fileExistsAtPathIsDirectory(folder, &isFolder)) {
    NSError *error = nullptr;
    if (!files->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(folder, true, nullptr, &error)) {
      AlertAndWait("The data folder " + NSStringToStdString(folder) + " cannot be made: " +
                   (error ? NSStringToStdString(error->localizedDescription()) : std::string("unknown error")) + ".");
      return false;
    }
  } else if (!isFolder) {
    AlertAndWait("The data folder " + NSStringToStdString(folder) + " is not a folder.");
    return false;
  }
  SandboxUtilities::StartAccessingBookmark(folder, "DataFolderBookmark");
  if (desktopsPath_) desktopsPath_->release();
  // The joined path is autoreleased, and the member has to last beyond this turn of the run loop.
  desktopsPath_ = folder->stringByAppendingPathComponent(NSStringFromStdString(kListFileName))->retain();

  // The demonstration folder beside the data folders, once; a folder of that
  // name that is already there is left as it is.
  NSString *library = NSApplicationUtilities::libraryFolder()->stringByDeletingLastPathComponent();
  NSString *demo = library->stringByAppendingPathComponent(NSStringFromStdString(kDemoFolderName));
  if (NSString *resource =
          NSBundle::mainBundle()->pathForResourceOfType(NSStringFromStdString(kDemoFolderName), nullptr))
    files->copyItemAtPathToPathError(resource, demo, nullptr);
  // The demonstration folder is copied before this, because makeFirstList adds its desktop only
  // when that folder exists. An existing list file is never replaced here.
  if (!CFFileEntryExists(NSStringToStdString(desktopsPath_))) makeFirstList();

  if (!SandboxUtilities::RequestDirectoryAccessOutsideContainer(folder, "DataFolderBookmark")) {
    diagnostics::Warning("access to the data folder " + NSStringToStdString(folder) + " was refused");
    return false;
  }
  return true;
}

// A new data folder starts with the demonstration desktop. Its folder lies
// where this user's data lives, so the list is made here rather than copied.
bool TDesktopList::makeFirstList() {
  NSString *library = NSApplicationUtilities::libraryFolder()->stringByDeletingLastPathComponent();
  NSString *demo = library->stringByAppendingPathComponent(NSStringFromStdString(kDemoFolderName));
  // Without the demonstration folder an empty list is written, which is still a valid file for
  // loadDesktops to read.
  TObjectArray *list = TObjectArray::Create();
  if (NSFileManager::defaultManager()->fileExistsAtPath(demo)) {
    TDesktop *desktop = TDesktop::Create(demo);
    list->AppendValue(desktop);
    // Gives up the reference from Create; the list keeps the desktop from here on.
    desktop->Release();
  }
  CFDataRef data = CreateListData(list);
  list->Release();
  // The status -2 stands for data that could not be made, so that this case counts as a failure
  // like an unsuccessful write.
  const OSStatus status = data ? TArchiverUnit::WriteFile(desktopsPath_->cf(), data, kMaximumListLength) : -2;
  if (data) CFRelease(data);
  return status == 0;
}

// ---- Reading ----

void TDesktopList::keepDamagedList(bool copy) {
  // Puts the list file aside under the first usable name: ".damaged", then ".damaged-2",
  // ".damaged-3" and so on up to 999. With copy set the original stays, because part of it was
  // read; otherwise it is moved away, so that the next save cannot destroy it.
  const std::string path = NSStringToStdString(desktopsPath_);
  for (int serial = 1; serial < 1000; ++serial) {
    const std::string aside = path + ".damaged" + (serial > 1 ? "-" + std::to_string(serial) : std::string());
    // Without this comparison each start would add another copy of the same unchanged file.
    if (CFFileEntryExists(aside) && copy && CFFileSameContent(aside, path)) {
      // Kept at an earlier start: the list has not been saved since.
      diagnostics::Warning("the desktop list " + path +
                           " holds entries this program does not know; a copy is kept as " + aside);
      return;
    }
    // An earlier file with other content is kept too, so the next number is tried.
    if (CFFileEntryExists(aside)) continue;
    NSError *error = nullptr;
    NSFileManager *files = NSFileManager::defaultManager();
    const bool kept = copy ? files->copyItemAtPathToPathError(desktopsPath_, NSStringFromStdString(aside), &error)
                           : files->moveItemAtPathToPathError(desktopsPath_, NSStringFromStdString(aside), &error);
    if (kept) {
      diagnostics::Warning(copy ? "the desktop list " + path +
                                      " holds entries this program does not know; a copy is kept as " + aside
                                : "the desktop list " + path + " does not read as a list of desktops; kept as " +
                                      aside + ", the list starts empty");
      return;
    }
    // EEXIST means the name was taken after the check above, and the next number may still work.
    // Other errors would meet the next name as well, so the search ends.
    if (!error || error->code() != EEXIST) break;
  }
  if (copy) return;  // the file itself still stands and reads
  // The file could be neither read nor moved, so both ways of saving refuse to write until the
  // list is loaded again.
  fileProtected_ = true;
  diagnostics::Warning("the desktop list " + path + " does not read and cannot be kept aside; it is not saved over");
}

// Replaces the list in memory with the one on disk and leaves desktops_ set even when the file is
// missing or unreadable, in which case it is empty. What could not be understood is kept aside
// before a later save can drop it from the file.
void TDesktopList::loadDesktops() {
  if (desktops_) {
    desktops_->Release();
    desktops_ = nullptr;
  }
  fileProtected_ = false;
  TObjectArray *list = nullptr;
  if (desktopsPath_) CFFileRemoveTemporaries(NSStringToStdString(desktopsPath_));
  if (desktopsPath_ && CFFileEntryExists(NSStringToStdString(desktopsPath_))) {
    CFMutableDictionaryRef root =
        TArchiverUnit::CreateDictionaryFromFile(desktopsPath_->cf(), nullptr, kMaximumListLength, nullptr);
    CFIndex dropped = 0;
    if (root) {
      TArchiver *archiver = TArchiver::CreateWithDictionary(root);
      CFRelease(root);
      // The counter runs on over the whole program, so only the difference belongs to this load: 4
      // before and 6 after means 2 entries were left out.
      const CFIndex leftOutBefore = TObjectUnit::EntriesLeftOut();
      TObject *object = TObjectUnit::AllocateFromArchive(archiver, "desktops");
      archiver->Release();
      dropped = TObjectUnit::EntriesLeftOut() - leftOutBefore;
      list = dynamic_cast<TObjectArray *>(object);
      // An archive may hold some other object under the key; the failed cast leaves it without an
      // owner, so it is released here.
      if (!list && object) object->Release();
      // Anything but a desktop would be taken for one later.
      for (CFIndex i = list ? list->Count() - 1 : -1; i >= 0; --i) {
        // The walk goes from the end, so a removal does not shift the entries still to be checked.
        if (DesktopAt(list, i)) continue;
        list->RemoveValueAtIndex(i);
        ++dropped;
      }
    }
    // Nothing usable was read, so the file is moved aside. When only some entries were lost, the
    // next line keeps a copy and the rest of the list is used.
    if (!list) keepDamagedList(false);
    else if (dropped > 0) keepDamagedList(true);
  }
  setDesktopsLoaded(list ? list : TObjectArray::Create());
}

// Takes over the caller's reference to the list. Each desktop gets its delegate and is announced
// to the window before it loads. The closing desktopsChanged also marks a list that was just read
// as dirty, so it is written at the next rest.
void TDesktopList::setDesktopsLoaded(TObjectArray *list) {
  desktops_ = list;
  TDesktopUIDelegate *delegate = window_ ? window_->desktopUIDelegate() : nullptr;
  for (CFIndex i = 0; i < desktops_->Count(); ++i) {
    TDesktop *desktop = DesktopAt(desktops_, i);
    desktop->SetUIDelegate(delegate);
    if (window_) window_->desktopWillLoad(desktop);
    desktop->Load();
  }
  desktopsChanged();
  updateDesktopMenu();
}

// Opens the desktop whose title desktopLoaded stored last. Titles need not be unique, and the
// first match wins.
void TDesktopList::restoreDesktop() {
  if (!desktops_) return;
  TPreferenceHandler *prefs = TApplication::Prefs();
  CFPropertyListRef stored = prefs ? prefs->GetTypeValue("CurrentDesktop") : nullptr;
  if (stored && CFGetTypeID(stored) == CFStringGetTypeID()) {
    for (CFIndex i = 0; i < desktops_->Count(); ++i) {
      TDesktop *desktop = DesktopAt(desktops_, i);
      if (desktop->GetTitle() && CFStringCompare(desktop->GetTitle(), static_cast<CFStringRef>(stored), 0) ==
                                     kCFCompareEqualTo) {
        desktop->Open();
        break;
      }
    }
  }
  // The preference value comes back owned, so it is released whether or not it was a string.
  if (stored) CFRelease(stored);
  // Covers a missing preference as well as a title that is no longer in the list.
  if (!activeDesktop() && desktops_->Count() > 0) DesktopAt(desktops_, 0)->Open();
}

// ---- Saving ----

bool TDesktopList::dirtyDesktops() {
  // dataDirty_ stands for changes to the list itself and for a save that failed; changes inside a
  // desktop are found by asking each one.
  if (dataDirty_) return true;
  for (CFIndex i = 0; desktops_ && i < desktops_->Count(); ++i)
    if (DesktopAt(desktops_, i)->IsDirty()) return true;
  return false;
}

namespace {

// The archive of the list as it stands now; from this moment the list counts
// as saved, and a later change marks it again. `letGo` takes the archives the
// desktops let go of meanwhile, for the caller to release (off the main
// thread, where it can).
CFDictionaryRef TakeSnapshot(TObjectArray *desktops, bool &dataDirty, std::vector<CFTypeRef> &letGo) {
  CFDictionaryRef data = nullptr;
  {
    // The pictures stay pictures: their PNG data is made with the XML.
    TDesktop::PicturesLeftUnencoded later;
    data = CreateListArchive(desktops);
  }
  // The archives are handed to the caller and not released here, since letting go of a large one
  // takes time the main thread may not have.
  letGo = TDesktop::TakeArchivesLetGo();
  dataDirty = false;
  // With these flags cleared, nothing but dataDirty_ can bring the changes back, so a caller whose
  // write fails must set it again.
  for (CFIndex i = 0; i < desktops->Count(); ++i) DesktopAt(desktops, i)->SetDirty(false);
  return data;
}

void ReleaseAll(std::vector<CFTypeRef> &archives) {
  for (CFTypeRef archive : archives) CFRelease(archive);
  archives.clear();
}

}  // namespace

// Writes the list at once on the calling thread, whether or not it is dirty, and reports whether
// the file now holds it. With no list or no path there is nothing to save, which counts as
// success.
bool TDesktopList::saveDesktops() {
  // A background write still under way could otherwise finish later and put its older snapshot
  // over this one.
  waitForSave();
  if (!desktops_ || !desktopsPath_) return true;
  if (fileProtected_) {
    diagnostics::Warning("the desktop list is not saved over " + NSStringToStdString(desktopsPath_) +
                         ", which could not be read");
    return false;
  }
  std::vector<CFTypeRef> letGo;
  CFDataRef data = ConsumeListArchive(TakeSnapshot(desktops_, dataDirty_, letGo));
  ReleaseAll(letGo);
  const OSStatus status = data ? TArchiverUnit::WriteFile(desktopsPath_->cf(), data, kMaximumListLength) : -2;
  if (data) CFRelease(data);
  if (status != 0) {
    // The snapshot has already cleared the flags of the desktops, so the whole list is marked as
    // unsaved again.
    dataDirty_ = true;
    diagnostics::Warning("the desktop list could not be saved to " + NSStringToStdString(desktopsPath_) + " (error " +
                         std::to_string(status) + ")");
  }
  return status == 0;
}

// Starts a write and returns without waiting for it; true means a worker was started, not that the
// file was written. One write runs at a time, since writer_, writeStatus_ and savingDesktops_
// describe a single one.
bool TDesktopList::saveDesktopsInBackground() {
  if (!desktops_ || !desktopsPath_ || savingDesktops_ || fileProtected_ || !dirtyDesktops()) return false;
  // Only the archive is made here; the worker turns it into XML, writes it
  // and lets it go.
  std::vector<CFTypeRef> letGo;
  CFDictionaryRef archive = TakeSnapshot(desktops_, dataDirty_, letGo);
  if (!archive) {
    ReleaseAll(letGo);
    dataDirty_ = true;
    return false;
  }
  savingDesktops_ = true;
  // The number tells this write's completion block from those of earlier writes that may still be
  // queued.
  const uint64_t generation = ++saveGeneration_;
  // The worker gets its own reference, because setupDataFolder may replace desktopsPath_ while the
  // write runs.
  CFStringRef path = static_cast<CFStringRef>(CFRetain(desktopsPath_->cf()));
  retain();  // until the main thread has heard of the write
  writer_ = std::thread([this, generation, path, archive, letGo = std::move(letGo)]() mutable {
    // The old archives are released here, on the worker, so the main thread does not pay for
    // taking them apart.
    ReleaseAll(letGo);
    CFDataRef data = ConsumeListArchive(archive);
    const int32_t status = data ? TArchiverUnit::WriteFile(path, data, kMaximumListLength) : -2;
    if (data) CFRelease(data);
    CFRelease(path);
    // waitForSave reads this after joining the thread, so it learns the outcome without waiting
    // for the block posted below.
    writeStatus_ = status;
    NSPerformOnMainThread(
        [this, generation, status] {
          finishSave(generation, status);
          release();
        },
        false);
  });
  return true;
}

// Blocks until the running write has ended and settles it at once. The block the worker posted
// still arrives later; finishSave then finds no save running, or a newer generation, and ignores
// it.
void TDesktopList::waitForSave() {
  if (!savingDesktops_) return;
  if (writer_.joinable()) writer_.join();
  finishSave(saveGeneration_, writeStatus_);
}

void TDesktopList::finishSave(uint64_t generation, int32_t status) {
  // For example, waitForSave settles write 4 and write 5 starts; the late block of write 4 must
  // not mark write 5 as finished.
  if (!savingDesktops_ || generation != saveGeneration_) return;
  // The thread must be joined even when its work is done: assigning a new thread to a joinable
  // std::thread ends the program.
  if (writer_.joinable()) writer_.join();
  savingDesktops_ = false;
  if (status != 0) {
    // The snapshot was not written: everything is still to be saved.
    dataDirty_ = true;
    if (!failureNoted_)
      diagnostics::Warning("the desktop list could not be saved to " + NSStringToStdString(desktopsPath_) + " (error " +
                           std::to_string(status) + "); it is tried again");
    failureNoted_ = true;
    // A folder that cannot be written now will seldom be writable two seconds
    // later: each try waits longer than the last.
    retryDelay_ = retryDelay_ > 0 ? std::min(retryDelay_ * 2, kLongestRetryDelay) : 2 * kSaveDelay;
    // The first failure waits twice kSaveDelay, the next ones 4 and 8 times, up to
    // kLongestRetryDelay. The moment is stored as a time, so that input re-arming the gate cannot
    // shorten the wait.
    retryAt_ = CFAbsoluteTimeGetCurrent() + retryDelay_;
    armSaveGate();
    return;
  }
  // A success forgets the earlier failures, so the next one is reported again and starts with the
  // short delay.
  failureNoted_ = false;
  retryDelay_ = 0;
  retryAt_ = 0;
  // Changes made while the worker was writing are not in its snapshot and need a save of their
  // own.
  if (dirtyDesktops() && !saveTimer_) armSaveGate();
}

void TDesktopList::noteInput() { armSaveGate(); }

bool TDesktopList::isSaveGateArmed() const { return saveTimer_ != nullptr; }

void TDesktopList::armSaveGate() {
  // Without a failed write retryAt_ is 0, the difference is far below zero and kSaveDelay applies.
  // With a retry due in 30 seconds, the timer waits those 30 seconds if that is longer than
  // kSaveDelay.
  const double delay = std::max(kSaveDelay, retryAt_ - CFAbsoluteTimeGetCurrent());
  // A waiting timer is moved, not doubled, so steady input keeps pushing the save back.
  if (saveTimer_) {
    saveTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(delay));
    return;
  }
  // The timer fires once; the retained reference lets saveTimer_ serve as the sign that the gate
  // is armed.
  saveTimer_ = static_cast<NSTimer *>(NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(delay, false, [this](NSTimer *) {
    saveGateFired();
  })->retain());
}

// Decides whether now is a good moment to save, and arms the gate again whenever something stands
// in the way. A clean list arms nothing: the next input or change does.
void TDesktopList::saveGateFired() {
  if (saveTimer_) {
    // The timer that has just fired is spent. Unless the member is cleared, armSaveGate would move
    // its date instead of making a new one.
    saveTimer_->release();
    saveTimer_ = nullptr;
  }
  if (!dirtyDesktops()) return;
  // Thumbnails being made change the desktops they belong to: the list is
  // saved once they are done.
  if (savingDesktops_ || TTask::IsTaskRunning()) {
    armSaveGate();
    return;
  }
  // The user must rest in the whole session, not only in this program.
  if (CFAbsoluteTimeGetCurrent() < retryAt_) {
    armSaveGate();
    return;
  }
  const double idle = NSEventUtilities::timeSinceLastEvent();
  if (idle < kSaveDelay) {
    armSaveGate();
    // armSaveGate has just made a timer for the full delay; this shortens it to what is missing.
    // If kSaveDelay were 2 seconds and the user idle for 0.5, it would fire after 1.5.
    saveTimer_->setFireDate(NSDate::dateWithTimeIntervalSinceNow(kSaveDelay - idle));
    return;
  }
  saveDesktopsInBackground();
}

// ---- The list ----

void TDesktopList::desktopsChanged() {
  // The common end of changes to the list: the window is refreshed, a save is scheduled and the
  // hidden desktops are looked over again. The menu is not rebuilt here; callers use
  // updateDesktopMenu for that.
  if (window_) {
    window_->reloadBrowser();
    window_->updateDocument();
  }
  dataDirty_ = true;
  armSaveGate();
  armPrepareDesktops();
}

// ---- Desktops made ready to show ----

void TDesktopList::armPrepareDesktops() {
  // A timer already running is kept, since its steps walk the list afresh each time and so see the
  // new state.
  if (prepareTimer_ || !desktops_) return;
  prepared_.clear();
  prepareTimer_ = static_cast<NSTimer *>(
      NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kPrepareInterval, true, [this](NSTimer *) {
        // False from prepareDesktops means a whole walk found nothing left to compose, so the
        // repeating timer is ended.
        if (!prepareDesktops()) stopPreparingDesktops();
      })->retain());
}

void TDesktopList::stopPreparingDesktops() {
  prepared_.clear();
  if (!prepareTimer_) return;
  // The run loop holds a repeating timer too, so releasing it without invalidating would let it go
  // on firing.
  prepareTimer_->invalidate();
  prepareTimer_->release();
  prepareTimer_ = nullptr;
}

// Does one step of composing and returns true while it should be called again. It keeps no
// position between steps: every step starts from the shown desktop, and finished sprites are
// passed over.
bool TDesktopList::prepareDesktops() {
  if (!desktops_) return false;
  // The frames of an animation come first: the step waits for the next turn.
  if (NSViewAnimator::isRunning()) return true;
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::duration<double>(kPrepareBudget);
  TDesktop *shown = TDesktop::SharedDesktop();
  // The shown desktop's neighbours first (the next and previous commands
  // go there), then outward.
  const CFIndex count = desktops_->Count();
  const CFIndex at = shown ? desktops_->GetIndex(shown) : -1;  // -1: none of the list is shown
  for (CFIndex k = 0; k < 2 * count; ++k) {
    // Even k goes forward and odd k backward. With 6 desktops and number 3 shown, the order is 4,
    // 2, 5, 1, 0, with positions outside the list skipped. With at = -1 the even k gives 0, 1, 2
    // and so on.
    const CFIndex i = k % 2 == 0 ? at + 1 + k / 2 : at - 1 - k / 2;
    if (i < 0 || i >= count) continue;
    TDesktop *desktop = DesktopAt(desktops_, i);
    // The desktop shown makes its own pictures as it draws; one never
    // loaded has no icons yet (it reads its folder when it is shown).
    if (desktop == shown || !desktop->IsLoaded()) continue;
    TSpriteLayer *layer = desktop->GetLayer();
    for (CFIndex s = 0; layer && s < layer->GetSpriteCount(); ++s) {
      TSprite *sprite = layer->GetSpriteAtIndex(s);
      // A sprite may still ask for a composite after it had one; without the prepared_ check such
      // a sprite would be made again at every step and the timer would not end.
      if (!sprite || !sprite->NeedsComposite() || sprite->IsAnimating() || prepared_.count(sprite)) continue;
      // The clock is read before each picture, so a step can overrun its budget by the time of one
      // picture at most.
      if (std::chrono::steady_clock::now() - start >= budget) return true;
      prepared_.insert(sprite);
      sprite->CompositeImage();
    }
  }
  return false;
}

void TDesktopList::desktopLoaded(NSNotification *) {
  // Stores the title that restoreDesktop looks for at the next start. A desktop outside the list,
  // or one without a title, leaves the stored value as it was.
  TDesktop *active = activeDesktop();
  if (TPreferenceHandler *prefs = TApplication::Prefs(); prefs && active && active->GetTitle())
    prefs->SetTypeValue("CurrentDesktop", active->GetTitle());
  desktopsChanged();
  if (window_) window_->desktopShown();
}

TDesktop *TDesktopList::activeDesktop() const {
  TDesktop *shown = TDesktop::SharedDesktop();
  // A desktop may be shown without belonging to this list; such a one does not count as active.
  return shown && desktops_ && desktops_->GetIndex(shown) >= 0 ? shown : nullptr;
}

TDesktop *TDesktopList::findDesktop(const NSString *path) const {
  // Both sides are brought to the same form before comparing, so "~/Plans/" finds a desktop kept
  // under the full path without the slash. A desktop without a folder path never matches.
  NSString *wanted = Standardized(path);
  for (CFIndex i = 0; wanted && desktops_ && i < desktops_->Count(); ++i) {
    TDesktop *desktop = DesktopAt(desktops_, i);
    NSString *folder = desktop->GetFolderPath() ? Standardized(NSString::fromCF(desktop->GetFolderPath())) : nullptr;
    if (folder && folder->isEqualToString(wanted)) return desktop;
  }
  return nullptr;
}

void TDesktopList::addDesktopFromPath(const NSString *path) {
  if (!desktops_ || !path) {
    diagnostics::Warning("no desktop is added for " + NSStringToStdString(path) +
                         ": the program keeps no list of desktops");
    return;
  }
  // A folder can be in the list only once, since the menu and changeDesktop tell desktops apart by
  // their folder.
  if (findDesktop(path)) {
    TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "DuplicateDesktop",
                                           NSArray::arrayWithObject(const_cast<NSString *>(path))->cf());
    return;
  }
  TDesktop *desktop = TDesktop::Create(Standardized(path));
  // The desktop joins the list before it is opened, because activeDesktop recognizes only members
  // of the list.
  desktops_->AppendValue(desktop);
  desktop->SetUIDelegate(window_ ? window_->desktopUIDelegate() : nullptr);
  if (window_) window_->desktopWillLoad(desktop);
  desktop->Load();
  // Marked after Load, so the new desktop counts as unsaved whatever loading does to the flag.
  desktop->SetDirty(true);
  desktop->Open();
  desktop->SortBy(0, false);
  // The list holds its own reference by now, so the one from Create is given back.
  desktop->Release();
  desktopsChanged();
  updateDesktopMenu();
}

void TDesktopList::newDesktop(NSObject *) {
  NSURL *url = Globals::ChooseFolder();
  // A cancelled choice gives no URL. The check for system folders is made again on the result, so
  // it does not depend on the panel having asked.
  if (!url || !panelShouldEnableURL(url)) return;
  if (NSFileManager::defaultManager()->fileExistsAtPath(url->path())) addDesktopFromPath(url->path());
}

bool TDesktopList::panelShouldEnableURL(const NSURL *url) const {
  return url && !TDesktopApplication::isPathRootSystemDirectory(url->path());
}

// A menu command means the active desktop, while a wrapper carries the desktop it is about. Any
// other sender, nil included, gives nil, as does a desktop that is no longer in the list.
TDesktop *TDesktopList::desktopOfSender(NSObject *sender) const {
  if (dynamic_cast<NSMenuItem *>(sender)) return activeDesktop();
  auto *wrapper = dynamic_cast<NSObjectWrapper *>(sender);
  TDesktop *desktop = wrapper ? dynamic_cast<TDesktop *>(wrapper->wrappedObject()) : nullptr;
  return desktop && desktops_ && desktops_->GetIndex(desktop) >= 0 ? desktop : nullptr;
}

void TDesktopList::closeIfShown(TDesktop *desktop) {
  if (desktop->IsOpen() && window_) window_->setDesktop(nullptr);
  // Emptying the window may have closed the desktop already, so its state is asked again.
  if (desktop->IsOpen()) desktop->Close();
}

void TDesktopList::removeFromList(TDesktop *desktop) {
  // The window lets go of it before the list does: the list may hold the
  // last reference.
  closeIfShown(desktop);
  desktops_->RemoveValue(static_cast<const void *>(desktop));
}

// Asks the user first and then takes the desktop out of the list; the folder path is only used for
// the text of the question. An unavailable question counts as a refusal.
void TDesktopList::deleteDesktop(NSObject *sender) {
  TDesktop *desktop = desktopOfSender(sender);
  if (!desktop) return;
  NSString *folder = desktop->GetFolderPath() ? NSString::fromCF(desktop->GetFolderPath())->stringByAbbreviatingWithTildeInPath()
                                              : NSString::string();
  NSArray *arguments = NSArray::arrayWithObjects(
      {desktop->GetTitle() ? NSString::fromCF(desktop->GetTitle()) : NSString::string(), folder});
  TUserNotification *question = TUserNotification::CreateWithQuestion("Delete Desktop", "DeleteDesktop", arguments->cf());
  if (!question || !question->GetQuestionResponse()) return;
  removeFromList(desktop);
  // If the deleted desktop was the one shown, none is open now and this opens the first of the
  // list. An empty list is left alone.
  nextDesktop(nullptr);
  desktopsChanged();
  updateDesktopMenu();
}

void TDesktopList::removeDesktop(NSObject *sender) {
  // Looked up before the window is emptied, because for a menu item the answer is the desktop
  // shown at this moment. Unlike deleteDesktop, this asks no question.
  TDesktop *desktop = desktopOfSender(sender);
  if (window_) window_->setDesktop(nullptr);
  if (desktop) removeFromList(desktop);
  nextDesktop(nullptr);
  desktopsChanged();
}

void TDesktopList::changeDesktop(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  // The folder path was put on the item by buildDesktopsMenu. Searching by path and not by
  // position keeps an item right even when the order of the list has changed since.
  auto *path = item && item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
  if (TDesktop *desktop = path ? findDesktop(path) : nullptr) desktop->Open();
}

// Walks from the desktop shown in the direction (1 next, -1 previous), past
// desktops whose folder is missing, and opens the first one found; without a
// desktop shown, or when none is found, the first (next) or the last
// (previous) desktop of the list.
void TDesktopList::stepDesktop(int direction) {
  if (!desktops_ || desktops_->Count() == 0) return;
  const CFIndex count = desktops_->Count();
  for (CFIndex i = 0; i < count; ++i) {
    if (!DesktopAt(desktops_, i)->IsOpen()) continue;
    // Steps stop short of count, so the walk never comes back to the desktop it started from.
    for (CFIndex step = 1; step < count; ++step) {
      // In C++ the remainder of a negative number is negative, hence the second step: from 0 going
      // back in a list of 4, -1 % 4 is -1, plus 4 is 3, the last desktop.
      TDesktop *candidate = DesktopAt(desktops_, ((i + direction * step) % count + count) % count);
      if (candidate->IsFolderFound()) {
        candidate->Open();
        return;
      }
    }
    break;
  }
  // This one is opened without asking whether its folder is there, so that something is shown even
  // when all folders are missing.
  DesktopAt(desktops_, direction > 0 ? 0 : count - 1)->Open();
}

void TDesktopList::nextDesktop(NSObject *) { stepDesktop(1); }

void TDesktopList::previousDesktop(NSObject *) { stepDesktop(-1); }

// ---- The Vururere menu ----

NSMenu *TDesktopList::buildDesktopsMenu() {
  // Builds a fresh menu from the list each time and returns it autoreleased; the caller's item
  // must keep it. The list acts as delegate so that menuWillOpen can set the check mark.
  auto *menu = static_cast<NSMenu *>((new NSMenu())->autorelease());
  menu->setDelegate(this);
  if (!desktops_ || desktops_->Count() == 0) {
    // An empty list gets a single item without an action, so the submenu does not open blank.
    auto *none = new NSMenuItem(NSSTR("No Vururere"), SEL(), NSString::string());
    menu->addItem(none);
    none->release();
    return menu;
  }
  for (CFIndex i = 0; i < desktops_->Count(); ++i) {
    TDesktop *desktop = DesktopAt(desktops_, i);
    NSString *folder = desktop->GetFolderPath() ? NSString::fromCF(desktop->GetFolderPath()) : NSString::string();
    // The first nine desktops get the keys 1 to 9; later ones have none, since a key is a single
    // character.
    NSString *key = i < 9 ? NSStringFromStdString(std::to_string(i + 1)) : NSString::string();
    auto *item = new NSMenuItem(desktop->GetTitle() ? NSString::fromCF(desktop->GetTitle()) : NSString::string(),
                                SEL(&TDesktopList::changeDesktop, "changeDesktop:"), key);
    item->setImage(NSStringFileObjectUtilities::fileImage(folder, 16));
    item->setTarget(this);
    // This path is how changeDesktop finds the desktop again and how menuWillOpen recognizes the
    // active one.
    item->setRepresentedObject(folder);
    menu->insertItemAtIndex(item, NSInteger(i));
    item->release();
  }
  return menu;
}

void TDesktopList::updateDesktopMenu() {
  if (desktopsMenuItem_) desktopsMenuItem_->setSubmenu(buildDesktopsMenu());
}

void TDesktopList::menuWillOpen(NSMenu *menu) {
  TDesktop *active = activeDesktop();
  // Other menus with this delegate, and a state without an active desktop, are left untouched.
  if (!desktopsMenuItem_ || menu != desktopsMenuItem_->submenu() || !active || !active->GetFolderPath()) return;
  NSString *folder = NSString::fromCF(active->GetFolderPath());
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    auto *path = item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
    // The marks are set at opening time because another desktop can become active without the menu
    // being rebuilt. Both strings come from GetFolderPath, so they are compared as they are.
    item->setState(path && path->isEqualToString(folder) ? NSControlStateValueOn : NSControlStateValueOff);
  }
}

// ---- Loading, unloading, opening ----

void TDesktopList::reload() {
  // Without its data folder the program cannot keep what the user does.
  if (!setupDataFolder()) std::exit(EXIT_FAILURE);
  // Needs the path that setupDataFolder has just set.
  loadDesktops();
  if (window_) window_->reloadBrowser();
  // While the welcome screen is visible no desktop is opened, so nothing appears behind it.
  if (!window_ || !window_->isWelcomeScreenVisible()) restoreDesktop();
}

void TDesktopList::unload() {
  // The order matters: the timer walks the list and must stop first, and saving needs the
  // desktops, so it comes before they are closed and released.
  stopPreparingDesktops();
  saveDesktops();
  if (window_) window_->unload();
  if (desktops_) {
    for (CFIndex i = 0; i < desktops_->Count(); ++i) {
      TDesktop *desktop = DesktopAt(desktops_, i);
      if (desktop->IsOpen()) desktop->Close();
    }
    desktops_->Release();
    desktops_ = nullptr;
  }
  // Comes after desktops_ is cleared, so the browser reloads from an empty state and not from
  // released desktops.
  if (window_) window_->reloadBrowser();
}

void TDesktopList::openFiles(const NSArray *paths) {
  if (!paths) return;
  for (NSUInteger i = 0; i < paths->count(); ++i) {
    auto *path = paths->objectAtIndex(i)->as<NSString>();
    if (!path) continue;
    if (TDesktopApplication::isPathRootSystemDirectory(path)) {
      NSBeep();
      // A system folder ends the whole batch, not only its own turn; paths before it have already
      // been handled.
      return;
    }
    if (NSStringFileObjectUtilities::isFolder(path)) {
      addDesktopFromPath(path);
    } else if (TDesktop *active = activeDesktop()) {
      active->AddFile(path->cf());
    }
  }
}

bool TDesktopList::hotKeyPressed(int32_t hotKeyID) {
  for (CFIndex i = 0; desktops_ && i < desktops_->Count(); ++i) {
    TDesktop *desktop = DesktopAt(desktops_, i);
    if (desktop->GetHotKeyID() >= 0 && desktop->GetHotKeyID() == hotKeyID) {
      desktop->Open();
      return true;
    }
  }
  return false;
}
