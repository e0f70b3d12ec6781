// Shared file lists; the one list there is, the session login items, is the
// user's XDG autostart folder ($XDG_CONFIG_HOME/autostart). Each item is a
// desktop entry there that opens its target when the session starts; entries
// this layer writes remember their target ("X-Varnel-Target") and their place
// in the list ("X-Varnel-Order"). Entries marked Hidden count as removed.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFURL.h>
#include <LaunchServices/IconServices.h>

class LSSharedFileList;
class LSSharedFileListItem;
typedef LSSharedFileList *LSSharedFileListRef;
typedef LSSharedFileListItem *LSSharedFileListItemRef;

#define kLSSharedFileListSessionLoginItems CFSTR("com.apple.LSSharedFileList.SessionLoginItems")
// Insertion places (not real items; never released).
extern LSSharedFileListItemRef const kLSSharedFileListItemBeforeFirst;
extern LSSharedFileListItemRef const kLSSharedFileListItemLast;

enum { kLSSharedFileListNoUserInteraction = 1, kLSSharedFileListDoNotMountVolumes = 2 };

CFTypeID LSSharedFileListGetTypeID(void);
CFTypeID LSSharedFileListItemGetTypeID(void);
// A new list (owned); NULL for a list type there is none of.
LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef inAllocator, CFStringRef inListType, CFTypeRef listOptions);
// The items in list order (owned array).
CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList, UInt32 *outSnapshotSeed);
// The item's target; fnfErr when it cannot be found.
OSStatus LSSharedFileListItemResolve(LSSharedFileListItemRef inItem, UInt32 inFlags, CFURLRef *outURL, FSRef *outRef);
CFStringRef LSSharedFileListItemCopyDisplayName(LSSharedFileListItemRef inItem);
OSStatus LSSharedFileListItemRemove(LSSharedFileListRef inList, LSSharedFileListItemRef inItem);
// The new item (owned); NULL when it could not be written.
LSSharedFileListItemRef LSSharedFileListInsertItemFSRef(LSSharedFileListRef inList,
                                                        LSSharedFileListItemRef insertAfterThisItem,
                                                        CFStringRef inDisplayName, IconRef inIconRef,
                                                        const FSRef *inFSRef, CFDictionaryRef inPropertiesToSet,
                                                        CFArrayRef inPropertiesToClear);
LSSharedFileListItemRef LSSharedFileListInsertItemURL(LSSharedFileListRef inList,
                                                      LSSharedFileListItemRef insertAfterThisItem,
                                                      CFStringRef inDisplayName, IconRef inIconRef, CFURLRef inURL,
                                                      CFDictionaryRef inPropertiesToSet,
                                                      CFArrayRef inPropertiesToClear);
