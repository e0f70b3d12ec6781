// Property lists: strings, numbers, booleans, dates, data, arrays and
// dictionaries with string keys. Read from XML or binary data; written as XML
// in the published format, version 1.0, or in the binary format (version
// 00), which the binary reader takes back.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFStream.h>

#include <functional>

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum : CFOptionFlags {
  kCFPropertyListImmutable = 0,
  kCFPropertyListMutableContainers = 1,
  kCFPropertyListMutableContainersAndLeaves = 2
};

typedef CFIndex CFPropertyListFormat;
enum {
  kCFPropertyListOpenStepFormat = 1,
  kCFPropertyListXMLFormat_v1_0 = 100,
  kCFPropertyListBinaryFormat_v1_0 = 200
};

// NULL for data that is not a property list (malformed, truncated); the
// error (owned by the caller) then says why. format receives the format read.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat *format, CFErrorRef *error);
// Reads from an open stream, at most streamLength bytes (0: to its end).
// XML is parsed as it is read, so a large file is never held whole; binary
// lists are read whole first (their offset table is at the end).
CFPropertyListRef CFPropertyListCreateWithStream(CFAllocatorRef allocator, CFReadStreamRef stream,
                                                 CFIndex streamLength, CFOptionFlags options,
                                                 CFPropertyListFormat *format, CFErrorRef *error);
// The older form with an error string (owned by the caller).
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef *errorString);

// kCFPropertyListXMLFormat_v1_0 and kCFPropertyListBinaryFormat_v1_0 are
// written; another format, and values that are not property lists, answer
// NULL with an error.
CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef *error);
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList);

// Takes the next piece of the text: answers 0, or an errno value.
using CFPropertyListWriteFunction = std::function<int(const void *bytes, size_t length)>;
// The same XML text as CFPropertyListCreateData, handed to `write` a piece
// at a time as it is made, so that a large list's text is never held whole.
// Answers 0; the error of the first write that failed (nothing is handed on
// after it); or -1, with the error (owned by the caller), for a value that is
// no property list, after some of the text may have been handed on.
int CFPropertyListWriteXML(CFPropertyListRef propertyList, const CFPropertyListWriteFunction &write,
                           CFErrorRef *error);

// The binary form of the list, handed to `write` a piece at a time as
// CFPropertyListWriteXML hands the XML text; much shorter than the text for
// lists that repeat their keys and values (keyed archives). Answers 0;
// EFBIG, before anything is handed on, when the form would be longer than
// maxLength (known before it is made); the error of the first write that
// failed; or -1 with the error, before anything is handed on, for a value
// that is no property list.
int CFPropertyListWriteBinary(CFPropertyListRef propertyList, size_t maxLength,
                              const CFPropertyListWriteFunction &write, CFErrorRef *error);

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption);
