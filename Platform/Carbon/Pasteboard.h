// The Pasteboard Manager: pasteboards as reference-counted objects (release
// with CFRelease) over the layer's pasteboards. The clipboard is the general
// pasteboard, the desktop's clipboard; every other name is a pasteboard of
// this process only, shared by everything in the process that opens the same
// name. An item is found by its identifier: the one a writer put it under,
// or the one PasteboardGetItemIdentifier answers for its index (1-based).
// Flavors are uniform type identifiers.
//
// The functions are carried by the AppKit library, whose pasteboards they use.
#pragma once

#include <Carbon/MacTypes.h>
#include <CoreFoundation/CoreFoundation.h>

typedef const struct OpaquePasteboardRef *PasteboardRef;
typedef void *PasteboardItemID;
typedef UInt32 PasteboardFlavorFlags;
typedef UInt32 PasteboardSyncFlags;

enum : PasteboardFlavorFlags {
  kPasteboardFlavorNoFlags = 0,
  kPasteboardFlavorSenderOnly = 1 << 0,
  kPasteboardFlavorSenderTranslated = 1 << 1,
  kPasteboardFlavorNotSaved = 1 << 2,
  kPasteboardFlavorRequestOnly = 1 << 3,
  kPasteboardFlavorSystemTranslated = 1 << 8,
  kPasteboardFlavorPromised = 1 << 9,
};

enum : PasteboardSyncFlags {
  kPasteboardModified = 1 << 0,
  kPasteboardClientIsOwner = 1 << 1,
};

enum : OSStatus {
  badPasteboardSyncErr = -25130,
  badPasteboardIndexErr = -25131,
  badPasteboardItemErr = -25132,
  badPasteboardFlavorErr = -25133,
  duplicatePasteboardFlavorErr = -25134,
  notPasteboardOwnerErr = -25135,
  noPasteboardPromiseKeeperErr = -25136,
};

// "com.apple.pasteboard.clipboard": the general pasteboard.
extern const CFStringRef kPasteboardClipboard;
// "com.apple.pasteboard.find".
extern const CFStringRef kPasteboardFind;
// Passed as the name: a new pasteboard of a name nobody else has.
#define kPasteboardUniqueName ((CFStringRef)nullptr)

// The named pasteboard (made when it does not exist); owned by the caller.
// paramErr without an out pointer.
OSStatus PasteboardCreate(CFStringRef inName, PasteboardRef *outPasteboard);
CFTypeID PasteboardGetTypeID();
// The name; not retained for the caller.
OSStatus PasteboardCopyName(PasteboardRef inPasteboard, CFStringRef *outName);
// Empties the pasteboard; the caller becomes its owner.
OSStatus PasteboardClear(PasteboardRef inPasteboard);
// Whether the contents changed since this reference last looked, and whether
// this reference wrote them.
PasteboardSyncFlags PasteboardSynchronize(PasteboardRef inPasteboard);

OSStatus PasteboardGetItemCount(PasteboardRef inPasteboard, ItemCount *outItemCount);
// The identifier of the item at the 1-based index; badPasteboardIndexErr
// outside 1 ... count.
OSStatus PasteboardGetItemIdentifier(PasteboardRef inPasteboard, CFIndex inIndex, PasteboardItemID *outItem);
// The item's flavors in the order they were put (an array owned by the
// caller); badPasteboardItemErr for an unknown item.
OSStatus PasteboardCopyItemFlavors(PasteboardRef inPasteboard, PasteboardItemID inItem, CFArrayRef *outFlavorTypes);
// The flavor's flags; badPasteboardFlavorErr when the item lacks the flavor.
OSStatus PasteboardGetItemFlavorFlags(PasteboardRef inPasteboard, PasteboardItemID inItem, CFStringRef inFlavorType,
                                      PasteboardFlavorFlags *outFlags);
// The flavor's bytes (owned by the caller); badPasteboardFlavorErr when the
// item lacks that flavor exactly.
OSStatus PasteboardCopyItemFlavorData(PasteboardRef inPasteboard, PasteboardItemID inItem, CFStringRef inFlavorType,
                                      CFDataRef *outData);
// Puts the bytes under the flavor into the item of that identifier: a new
// item at the end when no item has it. The data is required (promises are not
// kept); duplicatePasteboardFlavorErr when the item holds the flavor already;
// paramErr without a flavor, item or data.
OSStatus PasteboardPutItemFlavor(PasteboardRef inPasteboard, PasteboardItemID inItem, CFStringRef inFlavorType,
                                 CFDataRef inData, PasteboardFlavorFlags inFlags);
