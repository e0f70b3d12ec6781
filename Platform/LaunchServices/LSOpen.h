// Opening documents, URLs and applications. An application is an
// application bundle (its executable runs), a ".desktop" entry (launched
// through GIO) or an executable file; documents open in the desktop's
// default application for their type. Paths travel as arguments, never
// through a shell. An entry that runs in a terminal runs in the user's
// terminal program ($TERMINAL), else the system's (x-terminal-emulator),
// else one that GIO knows.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFURL.h>

enum {
  kLSAppInTrashErr = -10660,
  kLSNotAnApplicationErr = -10811,
  kLSLaunchInProgressErr = -10818,
  kLSServerCommunicationErr = -10822,
  kLSCannotSetInfoErr = -10823,
  kLSNoExecutableErr = -10827,
  // This platform's own: the application runs in a terminal (its entry says
  // Terminal=true) and no terminal program was found to run it in.
  kLSNoTerminalErr = -10890,
};

typedef UInt32 LSLaunchFlags;
enum : LSLaunchFlags {
  kLSLaunchDefaults = 0x00000001,
  kLSLaunchAndPrint = 0x00000002,
  kLSLaunchDontAddToRecents = 0x00000100,
  kLSLaunchDontSwitch = 0x00000200,
  kLSLaunchAsync = 0x00010000,
  kLSLaunchNewInstance = 0x00080000,
  kLSLaunchAndHide = 0x00100000,
  kLSLaunchAndHideOthers = 0x00200000,
};

typedef UInt32 LSRolesMask;
enum : LSRolesMask {
  kLSRolesNone = 0x00000001,
  kLSRolesViewer = 0x00000002,
  kLSRolesEditor = 0x00000004,
  kLSRolesShell = 0x00000008,
  kLSRolesAll = 0xFFFFFFFF,
};

struct LSLaunchURLSpec {
  CFURLRef appURL;      // NULL: each item's default application
  CFArrayRef itemURLs;  // of CFURL; may be NULL
  const void *passThruParams;
  LSLaunchFlags launchFlags;
  void *asyncRefCon;
};

struct LSLaunchFSRefSpec {
  const FSRef *appRef;
  ItemCount numDocs;
  const FSRef *itemRefs;
  const void *passThruParams;
  LSLaunchFlags launchFlags;
  void *asyncRefCon;
};

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL);
OSStatus LSOpenFSRef(const FSRef *inRef, FSRef *outLaunchedRef);
OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec *inLaunchSpec, CFURLRef *outLaunchedURL);
OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec *inLaunchSpec, FSRef *outLaunchedRef);
// The applications (desktop entries) that open the item (owned array of file
// URLs); NULL when there are none.
CFArrayRef LSCopyApplicationURLsForURL(CFURLRef inURL, LSRolesMask inRoleMask);
// The default application for the item; kLSApplicationNotFoundErr when none.
OSStatus LSGetApplicationForURL(CFURLRef inURL, LSRolesMask inRoleMask, FSRef *outAppRef, CFURLRef *outAppURL);

// Posted to the local notification center (object none) once the file
// manager was asked to bring up a window for the user (the calls below): the
// program's windows that only float above the others (a popover) make way.
#define kLSFileManagerWindowRequestedNotification CFSTR("LSFileManagerWindowRequestedNotification")

// Shows the items selected in the desktop's file manager (the FileManager1
// interface on the session bus, the paths going as data); without one, opens
// the folder of the first item. noErr when either happened.
OSStatus LSRevealItems(const FSRef *items, ItemCount count);
// Opens a file manager window on each folder (the same interface); without
// one, opens the first folder in its default application. noErr when either
// happened.
OSStatus LSShowFolders(const FSRef *folders, ItemCount count);
// Opens the desktop file manager's properties window of the items (the same
// interface, the paths going as data); kLSServerCommunicationErr without one.
OSStatus LSShowItemProperties(const FSRef *items, ItemCount count);
