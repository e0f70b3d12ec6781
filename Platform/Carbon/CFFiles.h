// The File Manager calls that take Core Foundation values: URLs of
// references, names as CFString, and dates as absolute time.
#pragma once

#include <Carbon/Files.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

// A new file URL (owned) of the referenced item; NULL when it is gone.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *fsRef);
// The reference of a file URL's item; false when there is none.
Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef);

// destName NULL keeps the source's name.
OSStatus FSCopyObjectSync(const FSRef *source, const FSRef *destDir, CFStringRef destName, FSRef *target,
                          OptionBits options);
OSStatus FSMoveObjectSync(const FSRef *source, const FSRef *destDir, CFStringRef destName, FSRef *target,
                          OptionBits options);
// The POSIX path of a reference as a new string (owned); NULL when it is gone.
CFStringRef FSCopyPathString(const FSRef *ref);

OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime *iUTCDate, CFAbsoluteTime *oCFTime);
OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime iCFTime, UTCDateTime *oUTCDate);
