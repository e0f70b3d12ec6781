// Metadata items: the attributes that callers ask of a file, answered from
// the file system (stat), extended attributes ("user.xdg.origin.url" for
// where a download came from) and the uniform type table. There is no index:
// every item is read when it is made.
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

#include <string>

typedef const struct MDItem *MDItemRef;

#define kMDItemPath CFSTR("kMDItemPath")
#define kMDItemFSName CFSTR("kMDItemFSName")
#define kMDItemDisplayName CFSTR("kMDItemDisplayName")
#define kMDItemFSSize CFSTR("kMDItemFSSize")
#define kMDItemFSCreationDate CFSTR("kMDItemFSCreationDate")
#define kMDItemFSContentChangeDate CFSTR("kMDItemFSContentChangeDate")
#define kMDItemContentCreationDate CFSTR("kMDItemContentCreationDate")
#define kMDItemContentModificationDate CFSTR("kMDItemContentModificationDate")
#define kMDItemLastUsedDate CFSTR("kMDItemLastUsedDate")
#define kMDItemContentType CFSTR("kMDItemContentType")
#define kMDItemContentTypeTree CFSTR("kMDItemContentTypeTree")
#define kMDItemKind CFSTR("kMDItemKind")
#define kMDItemWhereFroms CFSTR("kMDItemWhereFroms")

// A new item (owned) for the path; NULL when nothing is there.
MDItemRef MDItemCreate(CFAllocatorRef allocator, CFStringRef path);
// A new value (owned); NULL for an attribute the item has not.
CFTypeRef MDItemCopyAttribute(MDItemRef item, CFStringRef name);
// A new dictionary (owned) of the named attributes that the item has.
CFDictionaryRef MDItemCopyAttributes(MDItemRef item, CFArrayRef names);

// The uniform type of the item at the path; empty when nothing is there.
std::string MDItemContentTypeOfPath(const std::string &path);
