/*
 * Wraps a Pasteboard Manager reference and moves bytes in and out of it by flavor. The overloads
 * that take a ShortString turn it into a CFString and pass it on, and the puts end in the CFData
 * version. Reads first find an item, by search or by index, then take data from a flavor of it
 * that conforms to the requested one. Most calls leave their status in the shared
 * CarbonUtilities::Err, so a caller has to read it before the next call overwrites it.
 */
#include "TPasteboardUnit.h"

#include <Carbon/MacMemory.h>
#include <Foundation/Diagnostics.h>
#include <LaunchServices/UTType.h>

#include <cstdio>
#include <string>

#include "CarbonUtilities.h"

TOBJECT_IMPLEMENT(TPasteboard)

namespace {

std::string UTF8Text(CFStringRef string) {
  if (!string) return "";
  // Room for the longest possible encoding plus the terminating zero; the text is cut back to its
  // real length below.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string text(size_t(size), '\0');
  if (!CFStringGetCString(string, text.data(), size, kCFStringEncodingUTF8)) return "";
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

// The caller releases the result. It is null when the bytes are not valid UTF-8, which is why the
// callers test it before CFRelease. The copy into a std::string supplies the terminating zero.
CFStringRef NewFlavor(const ShortString &flavor) {
  const std::string text(flavor.view());
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

// Takes over the caller's reference to data and releases it even when NewPtr fails. Empty data
// still gets a block from NewPtr, so it differs from a missing flavor, which gives nullptr.
Ptr PtrOf(CFDataRef data) {
  if (!data) return nullptr;
  const CFIndex length = CFDataGetLength(data);
  Ptr bytes = NewPtr(length);
  if (bytes && length > 0) BlockMoveData(CFDataGetBytePtr(data), bytes, length);
  CFRelease(data);
  return bytes;
}

}  // namespace

TPasteboard *TPasteboard::Create(CFStringRef name) {
  TPasteboard *pasteboard = Create();
  if (!pasteboard->Open(name)) {
    pasteboard->Release();
    return nullptr;
  }
  return pasteboard;
}

TPasteboard *TPasteboard::CreateClipboard() { return Create(kPasteboardClipboard); }

bool TPasteboard::Open(CFStringRef name) {
  CarbonUtilities::Err = PasteboardCreate(name, &pasteboard_);
  return CarbonUtilities::Err == noErr;
}

void TPasteboard::Deallocate() {
  if (pasteboard_) CFRelease(pasteboard_);
  pasteboard_ = nullptr;
  inherited::Deallocate();
}

bool TPasteboard::PutFlavor(const void *data, CFIndex length, const ShortString &flavor,
                            PasteboardFlavorFlags flags) {
  CFStringRef type = NewFlavor(flavor);
  // A null type goes through as it is and comes back as paramErr from the CFData version.
  const bool put = PutFlavor(data, length, type, flags);
  if (type) CFRelease(type);
  return put;
}

bool TPasteboard::PutFlavor(const void *data, CFIndex length, CFStringRef flavor, PasteboardFlavorFlags flags) {
  // Null data counts as zero bytes whatever length says, so it puts an empty flavor.
  CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8 *>(data), data ? length : 0);
  const bool put = PutFlavor(bytes, flavor, flags);
  if (bytes) CFRelease(bytes);
  return put;
}

bool TPasteboard::PutFlavor(CFDataRef data, CFStringRef flavor, PasteboardFlavorFlags flags) {
  // Brings the local reference up to date with the shared pasteboard before it is used. The
  // Pasteboard Manager expects a Clear before the first put, as that makes the program the owner.
  PasteboardSynchronize(pasteboard_);
  // The counter rises before use, so identifiers start at 1 and no item gets a null one. Clear
  // does not reset it: after two puts and a Clear, the next item is 3. A null flavor uses up no
  // number.
  CarbonUtilities::Err = flavor ? PasteboardPutItemFlavor(pasteboard_, reinterpret_cast<PasteboardItemID>(++lastItem_),
                                                          flavor, data, flags)
                                : paramErr;
  if (CarbonUtilities::Err == noErr) return true;
  diagnostics::WarningFormat("PasteboardPutItemFlavor error %d", int(CarbonUtilities::Err));
  return false;
}

// Matches by conformance, so a request for public.text also finds public.utf8-plain-text. If
// copying one conforming flavor fails, data stays null and the loop tries the next. When nothing
// conforms, the result is nullptr although Err is noErr.
CFDataRef TPasteboard::CopyConformingData(PasteboardItemID item, CFStringRef flavor) {
  CFArrayRef flavors = nullptr;
  CarbonUtilities::Err = PasteboardCopyItemFlavors(pasteboard_, item, &flavors);
  if (CarbonUtilities::Err != noErr || !flavors) return nullptr;
  CFDataRef data = nullptr;
  for (CFIndex i = 0; !data && i < CFArrayGetCount(flavors); ++i) {
    auto type = static_cast<CFStringRef>(CFArrayGetValueAtIndex(flavors, i));
    if (UTTypeConformsTo(type, flavor)) CarbonUtilities::Err = PasteboardCopyItemFlavorData(pasteboard_, item, type, &data);
  }
  // The type strings belong to this array, so it is released only after the last of them has been
  // used.
  CFRelease(flavors);
  return data;
}

void TPasteboard::WarnMissing(CFStringRef flavor, CFIndex index) {
  // Index 0 stands for a search over the whole board and adds nothing to the message, since items
  // count from 1.
  const std::string where = index > 0 ? " at index " + std::to_string(index) : "";
  diagnostics::WarningFormat("The flavor %s does not exist%s.", UTF8Text(flavor).c_str(), where.c_str());
}

Ptr TPasteboard::CopyFlavor(const ShortString &flavor) {
  CFStringRef type = NewFlavor(flavor);
  Ptr bytes = CopyFlavor(type);
  if (type) CFRelease(type);
  return bytes;
}

Ptr TPasteboard::CopyFlavor(CFStringRef flavor) {
  PasteboardItemID item = nullptr;
  if (!flavor || !ContainsFlavor(flavor, item)) {
    WarnMissing(flavor, 0);
    return nullptr;
  }
  return PtrOf(CopyConformingData(item, flavor));
}

Ptr TPasteboard::CopyFlavor(CFIndex index, CFStringRef flavor) { return PtrOf(CopyFlavorData(index, flavor)); }

CFDataRef TPasteboard::CopyFlavorData(CFIndex index, CFStringRef flavor) {
  PasteboardSynchronize(pasteboard_);
  PasteboardItemID item = nullptr;
  CarbonUtilities::Err = PasteboardGetItemIdentifier(pasteboard_, index, &item);
  // A bad index, a null flavor and an item without conforming data all end as null here and share
  // the warning below.
  CFDataRef data = CarbonUtilities::Err == noErr && flavor ? CopyConformingData(item, flavor) : nullptr;
  if (!data) WarnMissing(flavor, index);
  return data;
}

bool TPasteboard::ContainsFlavor(const ShortString &flavor) {
  CFStringRef type = NewFlavor(flavor);
  const bool contains = ContainsFlavor(type);
  if (type) CFRelease(type);
  return contains;
}

bool TPasteboard::ContainsFlavor(CFStringRef flavor) {
  PasteboardItemID item = nullptr;
  return ContainsFlavor(flavor, item);
}

// Searches items in board order and stops at the first match. Any failing call ends the search
// with false and leaves its status in Err; item is written only when the answer is true.
bool TPasteboard::ContainsFlavor(CFStringRef flavor, PasteboardItemID &item) {
  if (!flavor) return false;
  PasteboardSynchronize(pasteboard_);
  ItemCount count = 0;
  CarbonUtilities::Err = PasteboardGetItemCount(pasteboard_, &count);
  for (CFIndex index = 1; CarbonUtilities::Err == noErr && index <= CFIndex(count); ++index) {
    PasteboardItemID candidate = nullptr;
    if ((CarbonUtilities::Err = PasteboardGetItemIdentifier(pasteboard_, index, &candidate)) != noErr) break;
    CFArrayRef flavors = nullptr;
    if ((CarbonUtilities::Err = PasteboardCopyItemFlavors(pasteboard_, candidate, &flavors)) != noErr) break;
    bool found = false;
    for (CFIndex i = 0; !found && i < CFArrayGetCount(flavors); ++i)
      found = UTTypeConformsTo(static_cast<CFStringRef>(CFArrayGetValueAtIndex(flavors, i)), flavor);
    CFRelease(flavors);
    if (found) {
      item = candidate;
      return true;
    }
  }
  return false;
}

void TPasteboard::Clear() { CarbonUtilities::Err = PasteboardClear(pasteboard_); }

void TPasteboard::Show() {
  PasteboardSynchronize(pasteboard_);
  ItemCount count = 0;
  PasteboardGetItemCount(pasteboard_, &count);
  for (CFIndex index = 1; index <= CFIndex(count); ++index) {
    PasteboardItemID item = nullptr;
    CFArrayRef flavors = nullptr;
    // An item that cannot be read is left out and the listing goes on. The status is not stored,
    // so printing leaves Err as it was.
    if (PasteboardGetItemIdentifier(pasteboard_, index, &item) != noErr ||
        PasteboardCopyItemFlavors(pasteboard_, item, &flavors) != noErr)
      continue;
    std::string line = "item " + std::to_string(index) + ":";
    for (CFIndex i = 0; i < CFArrayGetCount(flavors); ++i)
      line += " " + UTF8Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(flavors, i)));
    CFRelease(flavors);
    diagnostics::Output(line);
  }
}
