// Launch Services item information: flags, extension, display name and kind.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CFSet.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

typedef UInt32 LSItemInfoFlags;
enum : LSItemInfoFlags {
  kLSItemInfoIsPlainFile = 0x00000001,
  kLSItemInfoIsPackage = 0x00000002,
  kLSItemInfoIsApplication = 0x00000004,
  kLSItemInfoIsContainer = 0x00000008,
  kLSItemInfoIsAliasFile = 0x00000010,
  kLSItemInfoIsSymlink = 0x00000020,
  kLSItemInfoIsInvisible = 0x00000040,
  kLSItemInfoIsNativeApp = 0x00000080,
  kLSItemInfoIsClassicApp = 0x00000100,
  kLSItemInfoAppPrefersNative = 0x00000200,
  kLSItemInfoAppPrefersClassic = 0x00000400,
  kLSItemInfoAppIsScriptable = 0x00000800,
  kLSItemInfoIsVolume = 0x00001000,
  kLSItemInfoExtensionIsHidden = 0x00100000,
};

typedef UInt32 LSRequestedInfo;
enum : LSRequestedInfo {
  kLSRequestExtension = 0x00000001,
  kLSRequestTypeCreator = 0x00000002,
  kLSRequestBasicFlagsOnly = 0x00000004,
  kLSRequestAppTypeFlags = 0x00000008,
  kLSRequestAllFlags = 0x00000010,
  kLSRequestIconAndKind = 0x00000020,
  kLSRequestExtensionFlagsOnly = 0x00000040,
  kLSRequestAllInfo = 0xFFFFFFFF,
};

typedef UInt32 LSKindID;

struct LSItemInfoRecord {
  LSItemInfoFlags flags;
  OSType filetype;
  OSType creator;
  CFStringRef extension;  // owned by the caller; NULL when there is none
  CFStringRef iconFileName;
  LSKindID kindID;
};

OSStatus LSCopyItemInfoForRef(const FSRef *inItemRef, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo);
OSStatus LSCopyItemInfoForURL(CFURLRef inURL, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo);
// The name the user sees (owned): without a hidden extension, the Name of a
// desktop entry, "/" for ":" in file names.
OSStatus LSCopyDisplayNameForRef(const FSRef *inRef, CFStringRef *outDisplayName);
OSStatus LSCopyDisplayNameForURL(CFURLRef inURL, CFStringRef *outDisplayName);
// "Folder", "Application", "PNG image", ... (owned).
OSStatus LSCopyKindStringForRef(const FSRef *inFSRef, CFStringRef *outKindString);
OSStatus LSCopyKindStringForURL(CFURLRef inURL, CFStringRef *outKindString);
OSStatus LSSetExtensionHiddenForRef(const FSRef *inRef, Boolean inHide);
OSStatus LSSetExtensionHiddenForURL(CFURLRef inURL, Boolean inHide);
// The invisibility rule over many entries of one folder without reading the
// folder's ".hidden" list once per entry: the names it lists (owned, never
// NULL; empty when there is no list), then the test of one entry name.
CFSetRef LSCopyListedHiddenNames(CFStringRef folderPath);
Boolean LSIsNameInvisible(CFStringRef name, CFSetRef listedHiddenNames);
// The same test of a name as the file system holds it (bytes): no string is
// made unless the folder lists hidden names.
bool LSIsFileSystemNameInvisible(const char *name, size_t length, CFSetRef listedHiddenNames);
// The uniform type identifier of the item (owned), NULL when it is gone.
CFStringRef LSCopyItemTypeIdentifierForRef(const FSRef *inRef);
