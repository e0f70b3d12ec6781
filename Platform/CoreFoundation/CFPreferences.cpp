/*
 * Keeps each application's preferences in memory as a dictionary backed by a property list file in
 * the user's configuration folder. Calls that touch values take gMutex and get their Domain from
 * DomainFor, which loads the file on first use and later reloads it when its stamp has changed. A
 * set alters the values at once and also records the change as pending, so that a reload or a save
 * can lay it over what another process wrote. Saves are delayed: they come from the scheduler's
 * timer, a later access, a synchronise or the program's exit.
 */
#include <CoreFoundation/CFPreferences.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/FileStamp.h>
#include <CoreFoundation/Testing/CFPreferencesTesting.h>
#include <Foundation/Diagnostics.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <atomic>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Atomic because it is read and called without gMutex.
std::atomic<CFPreferencesChangeCallback> gChangeCallback{nullptr};
// Turns of the main run loop counted so far; 0 while no run-loop layer counts
// them (every read then looks at the file).
std::atomic<uint64_t> gTurn{0};
}  // namespace

namespace {

FileStamp StampOf(const std::string &path) { return FileStamp::Of(path); }

// One preferences file and its state, guarded by gMutex. Once DomainFor has returned a domain,
// values and pending are both set; values is the file's content with pending already applied.
// gDomains owns the object and keeps it when the path changes.
struct Domain {
  std::string path;
  CFMutableDictionaryRef values = nullptr;
  // Keys changed since the last save: the new value, or kCFNull for a removal.
  CFMutableDictionaryRef pending = nullptr;
  // The file as it was when last loaded or saved; a different stamp means someone else touched it.
  FileStamp stamp;
  // The file was there but gave no dictionary; the next save moves it aside first.
  bool damaged = false;
  // The file is there but could not be read for a passing cause (no
  // descriptor, an I/O error): read again before anything is saved over it.
  bool unread = false;
  // True while there are changes that no save has written; due is the monotonic time from which
  // they may be saved.
  bool dirty = false;
  CFTimeInterval due = 0;
  // The turn of the run loop in which the file was last looked at.
  uint64_t checkedTurn = 0;
};

// Guards the domains and the scheduling state. It is not recursive, so the scheduler and the
// change callback are called only after it is released: either may come back into these functions.
std::mutex gMutex;
std::map<std::string, Domain *> gDomains;
CFPreferencesSaveScheduler gScheduler = nullptr;
// True while a timer is outstanding; one timer serves all the domains.
bool gSaveScheduled = false;
bool gExitSaveRegistered = false;

std::string UTF8(CFStringRef s) {
  if (!s) return std::string();
  // The size is an upper bound plus the terminator, so the string is cut to its real length
  // afterwards. A null string or a failed conversion gives an empty result, which the callers
  // treat as no name.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string bytes(size_t(size), '\0');
  if (!CFStringGetCString(s, bytes.data(), size, kCFStringEncodingUTF8)) return std::string();
  bytes.resize(std::strlen(bytes.c_str()));
  return bytes;
}

// Falls back from the bundle's identifier to the executable's file name, then to a fixed word.
// With the error code given, read_symlink answers an empty path on failure instead of throwing.
std::string CurrentApplicationName() {
  if (CFBundleRef bundle = CFBundleGetMainBundle()) {
    const std::string identifier = UTF8(CFBundleGetIdentifier(bundle));
    if (!identifier.empty()) return identifier;
  }
  std::error_code ignored;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return exe.empty() ? std::string("application") : exe.filename().string();
}

// The domain's name, or empty for a name that would leave the folder.
std::string DomainName(CFStringRef applicationID) {
  // No identifier means the current application.
  if (!applicationID || CFEqual(applicationID, kCFPreferencesCurrentApplication)) return CurrentApplicationName();
  if (CFEqual(applicationID, kCFPreferencesAnyApplication)) return "GlobalPreferences";
  const std::string name = UTF8(applicationID);
  // The name becomes a file name, so "../x" or "a/b" would reach another folder. A leading dot
  // also covers "." and "..".
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return std::string();
  return name;
}

// The environment is read on each call, which is how DomainFor notices a moved folder. A relative
// XDG_CONFIG_HOME is ignored.
std::string ConfigFolder() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return config;
  const char *home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/.config";
}

std::string PathOf(const std::string &name) { return ConfigFolder() + "/" + name + ".plist"; }

// Replaces the values with the file's content alone. Unsaved changes are lost from values unless
// ApplyPending follows, as it does in Refresh; DomainFor loads with nothing pending.
void Load(Domain &domain) {
  if (domain.values) CFRelease(domain.values);
  domain.values = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  domain.damaged = false;
  domain.unread = false;
  domain.checkedTurn = gTurn.load(std::memory_order_relaxed);
  // The stamp is taken before the file is read. If the file changes in between, the stamp is the
  // older one and the next Refresh loads again.
  domain.stamp = StampOf(domain.path);
  if (!domain.stamp.exists) return;
  CFDataRef data = nullptr;
  const int error = CFFileReadRegular(domain.path, kCFFileReadDefaultLimit, &data);
  // The file went away after the stamp was taken, which counts as having no preferences.
  if (error == ENOENT) return;
  // EINVAL and EFBIG go on to the damaged branch below, while other errors are taken as passing
  // ones. The difference decides whether a save may go ahead: a damaged file is moved aside and
  // replaced, an unread one blocks the save.
  if (error && error != EINVAL && error != EFBIG) {
    domain.unread = true;
    diagnostics::WarningFormat("The preferences file %s could not be read (%s); it is read again before the next save.",
                               domain.path.c_str(), std::strerror(error));
    return;
  }
  CFPropertyListRef list =
      data ? CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr) : nullptr;
  if (data) CFRelease(data);
  if (list && CFGetTypeID(list) == CFDictionaryGetTypeID()) {
    const CFIndex count = CFDictionaryGetCount(static_cast<CFDictionaryRef>(list));
    std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(list), keys.data(), values.data());
    // Entries whose key is not a string are dropped. The dictionary retains what it is given, so
    // the values outlive the list released below.
    for (CFIndex i = 0; i < count; ++i)
      if (CFGetTypeID(keys[size_t(i)]) == CFStringGetTypeID())
        CFDictionarySetValue(domain.values, keys[size_t(i)], values[size_t(i)]);
  } else {
    domain.damaged = true;
    diagnostics::WarningFormat("The preferences file %s could not be read; it is ignored until a preference changes.",
                               domain.path.c_str());
  }
  if (list) CFRelease(list);
}

void ApplyPending(Domain &domain) {
  const CFIndex count = CFDictionaryGetCount(domain.pending);
  std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(domain.pending, keys.data(), values.data());
  for (CFIndex i = 0; i < count; ++i) {
    // kCFNull can stand for a removal because it is no property list value, so a real setting
    // cannot be mistaken for it.
    if (values[size_t(i)] == kCFNull) CFDictionaryRemoveValue(domain.values, keys[size_t(i)]);
    else CFDictionarySetValue(domain.values, keys[size_t(i)], values[size_t(i)]);
  }
}

// Reads the file again when someone else replaced or changed it, keeping this
// process's unsaved changes on top. Reads look at the file once per turn of
// the run loop (a turn may read many values); `always` looks anyway.
void Refresh(Domain &domain, bool always) {
  const uint64_t turn = gTurn.load(std::memory_order_relaxed);
  // An unread file is tried again even within the same turn, and turn 0 means that nobody counts
  // turns, so neither takes this shortcut.
  if (!always && !domain.unread && turn != 0 && domain.checkedTurn == turn) return;
  domain.checkedTurn = turn;
  // An equal stamp proves nothing about a file that could not be read, so unread forces the load.
  if (!domain.unread && StampOf(domain.path) == domain.stamp) return;
  Load(domain);
  ApplyPending(domain);
}

int WriteAtomically(const std::string &path, const UInt8 *bytes, size_t length) {
  // The folder may not exist yet on a first save. PathOf always puts a slash before the file name,
  // so rfind finds one.
  CFFileMakeFolders(path.substr(0, path.rfind('/')), 0777);
  // Preferences may hold bookmarks and paths: readable by the user only. A
  // user may keep the file elsewhere behind a link of their own.
  return CFFileWriteAtomically(path, bytes, length, kCFFileFollowLinkToOwnFile, 0600);
}

// Answers true when nothing was left to save or the file was written. Say the file held A=1 and
// B=2, another process set B=3 and this one set A=5: pending holds only A, so the reload gives
// A=1, B=3 and the file ends with A=5, B=3. After a failure dirty and pending stay as they were,
// so a later call can try again.
bool Save(Domain &domain) {
  if (!domain.dirty) return true;
  // Another process may have saved the domain since we read it: write its
  // keys with only ours changed on top, whichever save this is.
  Refresh(domain, true);
  // Saving now would replace keys that are only unreadable for the moment.
  if (domain.unread) return false;
  // The new content is made before the damaged file is moved, so a failure here leaves the disk as
  // it was.
  CFDataRef data = CFPropertyListCreateData(nullptr, domain.values, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  if (!data) return false;
  if (domain.damaged && StampOf(domain.path).exists) {
    // Keep what could not be read rather than writing over it.
    std::rename(domain.path.c_str(), (domain.path + ".damaged").c_str());
  }
  const int error = WriteAtomically(domain.path, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
  CFRelease(data);
  if (error) {
    diagnostics::WarningFormat("The preferences could not be saved to %s: %s.", domain.path.c_str(),
                               CFFileWriteErrorText(error).c_str());
    return false;
  }
  domain.damaged = false;
  domain.dirty = false;
  // Emptied only once the write has succeeded; until then these are the only record of which keys
  // are ours.
  CFDictionaryRemoveAllValues(domain.pending);
  // Takes the stamp of our own file, or the next Refresh would see a stranger's change and load it
  // again.
  domain.stamp = StampOf(domain.path);
  return true;
}

// Runs at exit and so does not wait for a domain's due time.
void SaveEverything() {
  std::lock_guard<std::mutex> lock(gMutex);
  for (auto &[name, domain] : gDomains) Save(*domain);
}

// Called on each access to a known domain, so that overdue changes get written even when no
// scheduler is set.
void SaveDue(Domain &domain) {
  if (domain.dirty && CFClockGetMonotonicTime() >= domain.due) Save(domain);
}

// The domain, read or refreshed (with `recheck`, whether or not its file was
// looked at in this turn); nullptr for a refused name. gMutex is held.
Domain *DomainFor(CFStringRef applicationID, bool recheck = false) {
  const std::string name = DomainName(applicationID);
  if (name.empty()) return nullptr;
  const std::string path = PathOf(name);
  auto it = gDomains.find(name);
  // A domain whose path no longer matches falls through and is set up again below.
  if (it != gDomains.end() && it->second->path == path) {
    Refresh(*it->second, recheck);
    SaveDue(*it->second);
    return it->second;
  }
  if (!gExitSaveRegistered) {
    gExitSaveRegistered = true;
    // Exit handlers and static destructors run in reverse order, so registering after gDomains was
    // built makes the save run before the map is destroyed.
    std::atexit(SaveEverything);
    std::at_quick_exit(SaveEverything);  // programs that end without destructors
  }
  // A moved domain keeps its object, so the map never holds two for one name. Its unsaved changes
  // belonged to the old path and are dropped with the pending dictionary.
  Domain *domain = it != gDomains.end() ? it->second : new Domain();
  // The configuration folder moved (tests point it elsewhere): start over there.
  domain->path = path;
  domain->dirty = false;
  if (domain->pending) CFRelease(domain->pending);
  domain->pending = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
  // Done when a path is opened, not on each access.
  CFFileRemoveTemporaries(path);
  Load(*domain);
  gDomains[name] = domain;
  return domain;
}

bool IsKey(CFStringRef key) { return key && CFGetTypeID(key) == CFStringGetTypeID(); }

}  // namespace

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID) {
  if (!IsKey(key)) return nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  Domain *domain = DomainFor(applicationID);
  if (!domain) return nullptr;
  CFPropertyListRef value = CFDictionaryGetValue(domain->values, key);
  // Retained while the lock is held, because a set on another thread could release the
  // dictionary's hold on it. The caller releases it.
  return value ? CFRetain(value) : nullptr;
}

// Accepts booleans, numbers and strings; other types clear valid and read as false.
static bool BooleanOf(CFPropertyListRef value, bool &valid) {
  valid = true;
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    double number = 0;
    // Whether the conversion was exact does not matter here, as the nearest double is enough to
    // compare with zero.
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
    return number != 0;
  }
  if (CFGetTypeID(value) == CFStringGetTypeID()) {
    CFStringRef text = static_cast<CFStringRef>(value);
    for (const char *yes : {"YES", "true"})
      if (CFStringCompare(text, CFSTR(yes), kCFCompareCaseInsensitive) == kCFCompareEqualTo) return true;
    for (const char *no : {"NO", "false"})
      if (CFStringCompare(text, CFSTR(no), kCFCompareCaseInsensitive) == kCFCompareEqualTo) return false;
    // Other text counts by its number: "2" is true, while "maybe" reads as 0 and so is false, yet
    // still valid.
    return CFStringGetIntValue(text) != 0;
  }
  valid = false;
  return false;
}

Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef applicationID,
                                       Boolean *keyExistsAndHasValidFormat) {
  CFPropertyListRef value = CFPreferencesCopyAppValue(key, applicationID);
  bool valid = false;
  // With no value BooleanOf is not called, so valid stays false.
  const bool result = value && BooleanOf(value, valid);
  if (value) CFRelease(value);
  if (keyExistsAndHasValidFormat) *keyExistsAndHasValidFormat = valid;
  return result;
}

CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID,
                                        Boolean *keyExistsAndHasValidFormat) {
  CFPropertyListRef value = CFPreferencesCopyAppValue(key, applicationID);
  bool valid = false;
  CFIndex result = 0;
  if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
    // The result is the nearest integer the conversion could store even when valid is false: a
    // stored 2.5 gives 2 and not valid.
    valid = CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberCFIndexType, &result);
  } else if (value && CFGetTypeID(value) == CFStringGetTypeID()) {
    valid = true;
    // Text is always reported as valid, and text without a number gives 0.
    result = CFStringGetIntValue(static_cast<CFStringRef>(value));
  }
  if (value) CFRelease(value);
  if (keyExistsAndHasValidFormat) *keyExistsAndHasValidFormat = valid;
  return result;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID) {
  if (!IsKey(key)) return;
  CFPropertyListRef copy = nullptr;
  if (value) {
    // The copy keeps later changes to the caller's object out of the stored value, and its failure
    // is the test for a property list. It is made before the lock is taken. A null value skips
    // this and removes the key.
    copy = CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable);
    if (!copy) return;  // not a property list
  }
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // May reload the file, so it has to come before the new value is set.
    Domain *domain = DomainFor(applicationID);
    if (domain) {
      if (copy) CFDictionarySetValue(domain->values, key, copy);
      else CFDictionaryRemoveValue(domain->values, key);
      // Reads see the change through values; pending is what carries it across a reload.
      CFDictionarySetValue(domain->pending, key, copy ? copy : static_cast<CFTypeRef>(kCFNull));
      if (!domain->dirty) {
        // At most a moment after the first unsaved change, however many follow.
        domain->dirty = true;
        domain->due = CFClockGetMonotonicTime() + kCFPreferencesSaveDelay;
      }
      // The flag is raised under the lock, so two threads setting values at once ask for one
      // timer, not two.
      schedule = gScheduler && !gSaveScheduled;
      if (schedule) gSaveScheduled = true;
    }
  }
  // The dictionaries hold their own references by now.
  if (copy) CFRelease(copy);
  // Called with the lock released, since a scheduler that ran the function at once would otherwise
  // block on gMutex.
  if (schedule) gScheduler(kCFPreferencesSaveDelay, CFPreferencesSaveDueDomains);
  // Runs on the setting thread after the value is in place, so the callback can read it back.
  if (CFPreferencesChangeCallback callback = gChangeCallback.load()) callback(key, applicationID);
}

void CFPreferencesSetChangeCallback(CFPreferencesChangeCallback callback) { gChangeCallback = callback; }

// The first call takes the counter off 0 and so switches on the one look per turn. From then on
// another process's change may stay unseen until the next turn.
void CFPreferencesNoteRunLoopTurn(void) { gTurn.fetch_add(1, std::memory_order_relaxed); }

// Looks at the file even when it was already checked in this turn, so this picks up others'
// changes as well as writing ours. It answers false for a refused name or a failed save.
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) {
  std::lock_guard<std::mutex> lock(gMutex);
  Domain *domain = DomainFor(applicationID, true);
  return domain && Save(*domain);
}

void CFPreferencesRemoveDomain(CFStringRef applicationID) {
  std::lock_guard<std::mutex> lock(gMutex);
  Domain *domain = DomainFor(applicationID, true);
  if (!domain) return;
  CFDictionaryRemoveAllValues(domain->values);
  CFDictionaryRemoveAllValues(domain->pending);
  // Clearing dirty matters most: a save still to come, at the timer or at exit, would otherwise
  // write the file again.
  domain->damaged = domain->unread = domain->dirty = false;
  if (unlink(domain->path.c_str()) != 0 && errno != ENOENT)
    diagnostics::WarningFormat("The preferences file %s could not be removed (%s).", domain->path.c_str(),
                               std::strerror(errno));
  // Records the state after the removal, so that the next access does not load the domain again
  // because of it.
  domain->stamp = StampOf(domain->path);
}

// The user and host arguments are ignored, and the keys come in the dictionary's own order. No
// keys gives null, not an empty array; the caller releases the array.
CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef, CFStringRef) {
  std::lock_guard<std::mutex> lock(gMutex);
  Domain *domain = DomainFor(applicationID);
  const CFIndex count = domain ? CFDictionaryGetCount(domain->values) : 0;
  if (count == 0) return nullptr;
  std::vector<const void *> keys(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(domain->values, keys.data(), nullptr);
  return CFArrayCreate(nullptr, keys.data(), count, &kCFTypeArrayCallBacks);
}

// Needs no lock, as it uses only the name and the environment. The file need not exist.
CFStringRef CFPreferencesCopyDomainPath(CFStringRef applicationID) {
  const std::string name = DomainName(applicationID);
  if (name.empty()) return nullptr;
  return CFStringCreateWithCString(nullptr, PathOf(name).c_str(), kCFStringEncodingUTF8);
}

void CFPreferencesSetSaveScheduler(CFPreferencesSaveScheduler scheduler) {
  std::lock_guard<std::mutex> lock(gMutex);
  gScheduler = scheduler;
  // A timer asked of the previous scheduler no longer counts, so the next change asks the new one.
  gSaveScheduled = false;
}

void CFPreferencesSaveDueDomains(void) {
  CFTimeInterval next = 0;
  bool reschedule = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // This call is the timer that the flag stood for; left set, it would keep later changes from
    // asking for another.
    gSaveScheduled = false;
    const CFTimeInterval now = CFClockGetMonotonicTime();
    for (auto &[name, domain] : gDomains) {
      if (!domain->dirty) continue;
      if (now >= domain->due) Save(*domain);
      // With one domain due in 0.4 seconds the next call comes in 0.4. After a failed save the due
      // time has passed and the difference is zero or negative, so the full delay is used instead
      // of trying again at once.
      if (domain->dirty && (!reschedule || domain->due - now < next)) {
        // Not due yet, or the save failed: try again later.
        next = domain->due > now ? domain->due - now : kCFPreferencesSaveDelay;
        reschedule = true;
      }
    }
    // Without a scheduler the unsaved domains wait for the next access or the exit.
    reschedule = reschedule && gScheduler;
    if (reschedule) gSaveScheduled = true;
  }
  if (reschedule) gScheduler(next, CFPreferencesSaveDueDomains);
}

// Frees the domains without saving, so unsaved changes are lost. Domain pointers obtained earlier
// are no longer valid. gExitSaveRegistered stays set, because the exit handlers remain registered
// and must not be added twice.
void CFPreferencesDiscardDomainsForTesting(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (auto &[name, domain] : gDomains) {
    if (domain->values) CFRelease(domain->values);
    if (domain->pending) CFRelease(domain->pending);
    delete domain;
  }
  gDomains.clear();
  gSaveScheduled = false;
  gTurn = 0;
}
