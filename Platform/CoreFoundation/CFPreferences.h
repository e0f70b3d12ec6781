// Application preferences: one store per domain, an XML property list at
// $XDG_CONFIG_HOME/<domain>.plist (~/.config when the variable is unset).
//
// A domain is read once and kept in memory. A change is saved a moment later
// (the delay below), written to a new file that is renamed over the old one,
// and pending changes are saved when the process exits, so values persist
// without an explicit synchronize. A file that another process changed is read
// again, keeping the changes of this process that are not saved yet. A damaged
// file reads as empty and stays untouched until a value changes; the first
// save then keeps it beside the new one as <domain>.plist.damaged.
//
// The current application's domain is the main bundle's identifier, or the
// executable's name outside a bundle. Domain names with "/" or a leading "."
// are refused: reads answer NULL and writes are ignored. Thread-safe.
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFString.h>

#define kCFPreferencesAnyApplication CFSTR("kCFPreferencesAnyApplication")
#define kCFPreferencesCurrentApplication CFSTR("kCFPreferencesCurrentApplication")
#define kCFPreferencesAnyHost CFSTR("kCFPreferencesAnyHost")
#define kCFPreferencesCurrentHost CFSTR("kCFPreferencesCurrentHost")
#define kCFPreferencesAnyUser CFSTR("kCFPreferencesAnyUser")
#define kCFPreferencesCurrentUser CFSTR("kCFPreferencesCurrentUser")

// The stored value (owned by the caller, immutable), or NULL.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// A CFBoolean, a number, or the strings "YES"/"NO"/"true"/"false"/an integer.
Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef applicationID,
                                       Boolean *keyExistsAndHasValidFormat);
CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID,
                                        Boolean *keyExistsAndHasValidFormat);
// Stores an immutable copy of a property list; NULL removes the key.
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
// Saves pending changes now and reads what another process saved; false when
// the file cannot be written.
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);
// The keys stored in the domain (owned), or NULL when there are none. Only the
// current user and any host are kept.
CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);

// Forgets every value of the domain, saved or not, and removes its file (a
// link there goes, never what it leads to); a file that cannot be removed
// stays, and a warning says why.
void CFPreferencesRemoveDomain(CFStringRef applicationID);

// The file of a domain (owned), for diagnostics and tests.
CFStringRef CFPreferencesCopyDomainPath(CFStringRef applicationID);

// How long after a change the domain is saved.
constexpr CFTimeInterval kCFPreferencesSaveDelay = 1.0;

// The seam through which the run-loop layer saves "a moment later": the
// scheduler calls `save` once, on the main thread, after `delay` seconds of
// the one clock. Without a scheduler, a due save happens on the next access
// and at exit.
typedef void (*CFPreferencesSaveScheduler)(CFTimeInterval delay, void (*save)(void));
void CFPreferencesSetSaveScheduler(CFPreferencesSaveScheduler scheduler);
// Saves every domain whose delay has passed (what the scheduler calls).
void CFPreferencesSaveDueDomains(void);

// Called after each CFPreferencesSetAppValue, on the writer's thread, with
// the key and the application id as given; the user-defaults layer tells its
// observers through it. One callback for the process (NULL: none).
typedef void (*CFPreferencesChangeCallback)(CFStringRef key, CFStringRef applicationID);
void CFPreferencesSetChangeCallback(CFPreferencesChangeCallback callback);

// Called by the run-loop layer each time the main thread's loop is about to
// wait. Once it is, a read looks at the domain's file for another process's
// changes at most once per turn of that loop (drawing a frame may read many
// values); without it, every read looks. Synchronizing and saving always look.
void CFPreferencesNoteRunLoopTurn(void);
