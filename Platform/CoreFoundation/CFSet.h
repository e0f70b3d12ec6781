// Unordered collections of distinct values, immutable and mutable, with
// callbacks as for dictionaries' keys.
#pragma once

#include <CoreFoundation/CFBase.h>

// The returned pointer is what the set stores, and it may differ from value. The set passes NULL
// as the allocator.
typedef const void *(*CFSetRetainCallBack)(CFAllocatorRef allocator, const void *value);
// Receives the pointer that the retain callback returned, once the value has left the table.
typedef void (*CFSetReleaseCallBack)(CFAllocatorRef allocator, const void *value);
// Hands over ownership of the string: the set releases it after use. NULL leaves the item's text
// empty.
typedef CFStringRef (*CFSetCopyDescriptionCallBack)(const void *value);
typedef Boolean (*CFSetEqualCallBack)(const void *value1, const void *value2);
// Values that the equal callback calls equal must hash alike, or a lookup can miss them.
typedef CFHashCode (*CFSetHashCallBack)(const void *value);

// A NULL retain stores the value as given, a NULL release does nothing, and a NULL copyDescription
// prints the pointer itself.
struct CFSetCallBacks {
  CFIndex version;
  CFSetRetainCallBack retain;
  CFSetReleaseCallBack release;
  CFSetCopyDescriptionCallBack copyDescription;
  CFSetEqualCallBack equal;
  CFSetHashCallBack hash;
};

extern const CFSetCallBacks kCFTypeSetCallBacks;
extern const CFSetCallBacks kCFCopyStringSetCallBacks;

typedef void (*CFSetApplierFunction)(const void *value, void *context);

class CFSet;
typedef const CFSet *CFSetRef;
typedef CFSet *CFMutableSetRef;

CFTypeID CFSetGetTypeID(void);
CFSetRef CFSetCreate(CFAllocatorRef allocator, const void **values, CFIndex numValues, const CFSetCallBacks *callBacks);
CFSetRef CFSetCreateCopy(CFAllocatorRef allocator, CFSetRef theSet);
// The capacity is ignored; it neither reserves room nor limits the count.
CFMutableSetRef CFSetCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFSetCallBacks *callBacks);
CFMutableSetRef CFSetCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFSetRef theSet);

CFIndex CFSetGetCount(CFSetRef theSet);
CFIndex CFSetGetCountOfValue(CFSetRef theSet, const void *value);
Boolean CFSetContainsValue(CFSetRef theSet, const void *value);
const void *CFSetGetValue(CFSetRef theSet, const void *value);
Boolean CFSetGetValueIfPresent(CFSetRef theSet, const void *candidate, const void **value);
// The array must have room for CFSetGetCount pointers; they are written without being retained.
void CFSetGetValues(CFSetRef theSet, const void **values);
void CFSetApplyFunction(CFSetRef theSet, CFSetApplierFunction applier, void *context);

// Add only when absent; Replace only when present; Set either way.
void CFSetAddValue(CFMutableSetRef theSet, const void *value);
void CFSetReplaceValue(CFMutableSetRef theSet, const void *value);
void CFSetSetValue(CFMutableSetRef theSet, const void *value);
void CFSetRemoveValue(CFMutableSetRef theSet, const void *value);
void CFSetRemoveAllValues(CFMutableSetRef theSet);
