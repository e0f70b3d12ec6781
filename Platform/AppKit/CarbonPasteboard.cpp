// The Pasteboard Manager over the layer's pasteboards (Carbon/Pasteboard.h).

#include <Carbon/Pasteboard.h>

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFRuntime.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// This name stands for the general pasteboard; PasteboardCreate and PasteboardCopyName translate
// it in either direction.
const CFStringRef kPasteboardClipboard = CFSTR("com.apple.pasteboard.clipboard");
const CFStringRef kPasteboardFind = CFSTR("com.apple.pasteboard.find");

// One client's view of a board. The change counts, identifiers and flags belong to this reference,
// not to the board, so two references to one board can give different answers about ownership.
struct OpaquePasteboardRef : CFRuntimeBase {
  NSPasteboard *board = nullptr;  // lives as long as the process
  NSInteger seenChange = -1;      // the change count at the last synchronization
  NSInteger ownChange = -1;       // the change count after this reference's last write
  // The items this reference put, under the identifiers it was given.
  std::vector<std::pair<PasteboardItemID, NSPasteboardItem *>> put;  // retained
  // Keyed by item and flavor together, as two items may carry the same flavor with different
  // flags.
  std::map<std::pair<NSPasteboardItem *, std::string>, PasteboardFlavorFlags> flags;

  CFTypeID GetTypeID() const override { return PasteboardGetTypeID(); }

  ~OpaquePasteboardRef() override { forgetPut(); }

  // The flags go together with the items: they are keyed by address, and a released item's address
  // may be used again for another one.
  void forgetPut() {
    for (auto &entry : put) entry.second->release();
    put.clear();
    flags.clear();
  }
  // The item on the board with the identifier; nullptr when none.
  NSPasteboardItem *find(PasteboardItemID id) const {
    // The search runs over what the board holds now, so an item put earlier and since replaced is
    // not found, although it is still retained here.
    NSArray *items = board->pasteboardItems();
    for (NSObject *object : *items) {
      auto *item = static_cast<NSPasteboardItem *>(object);
      // The identifier is compared as an address and not dereferenced, so a caller may use a plain
      // number such as 1 for an item it puts.
      if (item == id) return item;
      for (const auto &entry : put)
        if (entry.first == id && entry.second == item) return item;
    }
    return nullptr;
  }
  // The reverse of find: an item put here answers to its caller's identifier, and one from
  // elsewhere to its own address, which find accepts too.
  PasteboardItemID identifierOf(NSPasteboardItem *item) const {
    for (const auto &entry : put)
      if (entry.second == item) return entry.first;
    return item;
  }
};

namespace {

OpaquePasteboardRef *Board(PasteboardRef ref) {
  return const_cast<OpaquePasteboardRef *>(static_cast<const OpaquePasteboardRef *>(ref));
}

// A null string, or one without a UTF-8 form, becomes empty text.
std::string Text(CFStringRef string) {
  const NSString *text = NSString::fromCF(string);
  return text && text->UTF8String() ? text->UTF8String() : "";
}

bool HasFlavor(NSPasteboardItem *item, const std::string &flavor) {
  for (const auto &entry : item->entries())
    if (entry.first == flavor) return true;
  return false;
}

}  // namespace

CFTypeID PasteboardGetTypeID() {
  // The class is registered once, at the first call, and the same id is returned from then on.
  static const CFTypeID type = CFRuntimeRegisterClass("Pasteboard");
  return type;
}

OSStatus PasteboardCreate(CFStringRef inName, PasteboardRef *outPasteboard) {
  if (!outPasteboard) return paramErr;
  // Each call makes a separate reference, even for a name already opened, with no items put and no
  // claim to ownership.
  auto *ref = new OpaquePasteboardRef();
  // Without a name the board is a new one with a unique name.
  if (!inName)
    ref->board = NSPasteboard::pasteboardWithUniqueName();
  else if (CFStringCompare(inName, kPasteboardClipboard, 0) == kCFCompareEqualTo)
    ref->board = NSPasteboard::generalPasteboard();
  else
    ref->board = NSPasteboard::pasteboardWithName(NSString::fromCF(inName));
  *outPasteboard = ref;
  return noErr;
}

OSStatus PasteboardCopyName(PasteboardRef inPasteboard, CFStringRef *outName) {
  if (!inPasteboard || !outName) return paramErr;
  // The general board is reported under the clipboard name, so that passing the result to
  // PasteboardCreate opens the same board.
  NSPasteboard *board = Board(inPasteboard)->board;
  *outName = board == NSPasteboard::generalPasteboard() ? kPasteboardClipboard : board->name()->cf();
  return noErr;
}

OSStatus PasteboardClear(PasteboardRef inPasteboard) {
  if (!inPasteboard) return paramErr;
  OpaquePasteboardRef *ref = Board(inPasteboard);
  ref->forgetPut();
  // The count after clearing marks this reference as the owner until the count changes again.
  ref->ownChange = ref->board->clearContents();
  return noErr;
}

// Compares the board's count with the two remembered ones. If clearing left the count at 8, the
// next call reports modified and owner, and the one after it owner alone; once another writer
// brings it to 9, the answer is modified without owner.
PasteboardSyncFlags PasteboardSynchronize(PasteboardRef inPasteboard) {
  if (!inPasteboard) return 0;
  OpaquePasteboardRef *ref = Board(inPasteboard);
  const NSInteger change = ref->board->changeCount();
  PasteboardSyncFlags flags = 0;
  if (change != ref->seenChange) flags |= kPasteboardModified;
  if (change == ref->ownChange) flags |= kPasteboardClientIsOwner;
  ref->seenChange = change;
  return flags;
}

OSStatus PasteboardGetItemCount(PasteboardRef inPasteboard, ItemCount *outItemCount) {
  if (!inPasteboard || !outItemCount) return paramErr;
  *outItemCount = ItemCount(Board(inPasteboard)->board->pasteboardItems()->count());
  return noErr;
}

OSStatus PasteboardGetItemIdentifier(PasteboardRef inPasteboard, CFIndex inIndex, PasteboardItemID *outItem) {
  if (!inPasteboard || !outItem) return paramErr;
  OpaquePasteboardRef *ref = Board(inPasteboard);
  NSArray *items = ref->board->pasteboardItems();
  // Indexes start at 1: with two items, 1 and 2 are valid and 1 reads entry 0 of the array. Zero
  // needs the first test, as it would pass the second and then wrap around.
  if (inIndex < 1 || NSUInteger(inIndex) > items->count()) return badPasteboardIndexErr;
  *outItem = ref->identifierOf(static_cast<NSPasteboardItem *>(items->objectAtIndex(NSUInteger(inIndex - 1))));
  return noErr;
}

OSStatus PasteboardCopyItemFlavors(PasteboardRef inPasteboard, PasteboardItemID inItem, CFArrayRef *outFlavorTypes) {
  if (!inPasteboard || !outFlavorTypes) return paramErr;
  NSPasteboardItem *item = Board(inPasteboard)->find(inItem);
  if (!item) return badPasteboardItemErr;
  CFMutableArrayRef flavors = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  for (const auto &entry : item->entries()) {
    CFStringRef flavor = CFStringCreateWithCString(kCFAllocatorDefault, entry.first.c_str(), kCFStringEncodingUTF8);
    // No string comes back for a name that is not valid UTF-8; that flavor is left out of the
    // list.
    if (!flavor) continue;
    CFArrayAppendValue(flavors, flavor);
    // The array retains what is appended, so the reference from creation is given up here.
    CFRelease(flavor);
  }
  *outFlavorTypes = flavors;
  return noErr;
}

OSStatus PasteboardGetItemFlavorFlags(PasteboardRef inPasteboard, PasteboardItemID inItem, CFStringRef inFlavorType,
                                      PasteboardFlavorFlags *outFlags) {
  if (!inPasteboard || !inFlavorType || !outFlags) return paramErr;
  OpaquePasteboardRef *ref = Board(inPasteboard);
  NSPasteboardItem *item = ref->find(inItem);
  if (!item) return badPasteboardItemErr;
  const std::string flavor = Text(inFlavorType);
  // A flavor the item lacks is an error, while one that is present without recorded flags, such as
  // another program's, reports no flags.
  if (!HasFlavor(item, flavor)) return badPasteboardFlavorErr;
  const auto found = ref->flags.find({item, flavor});
  *outFlags = found == ref->flags.end() ? kPasteboardFlavorNoFlags : found->second;
  return noErr;
}

OSStatus PasteboardCopyItemFlavorData(PasteboardRef inPasteboard, PasteboardItemID inItem, CFStringRef inFlavorType,
                                      CFDataRef *outData) {
  if (!inPasteboard || !inFlavorType || !outData) return paramErr;
  NSPasteboardItem *item = Board(inPasteboard)->find(inItem);
  if (!item) return badPasteboardItemErr;
  const std::string flavor = Text(inFlavorType);
  // The bytes are copied into new data that the caller must release, so later changes to the board
  // do not reach it.
  for (const auto &entry : item->entries()) {
    if (entry.first != flavor) continue;
    *outData = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(entry.second.data()),
                            CFIndex(entry.second.size()));
    return noErr;
  }
  return badPasteboardFlavorErr;
}

// The first flavor put under an identifier creates the item and writes it to the board; further
// flavors with that identifier are added to the same item.
OSStatus PasteboardPutItemFlavor(PasteboardRef inPasteboard, PasteboardItemID inItem, CFStringRef inFlavorType,
                                 CFDataRef inData, PasteboardFlavorFlags inFlags) {
  if (!inPasteboard || !inItem || !inFlavorType || !inData || CFStringGetLength(inFlavorType) == 0) return paramErr;
  OpaquePasteboardRef *ref = Board(inPasteboard);
  const std::string flavor = Text(inFlavorType);
  NSPasteboardItem *item = ref->find(inItem);
  // An existing flavor is not overwritten; replacing its data takes a PasteboardClear first.
  if (item && HasFlavor(item, flavor)) return duplicatePasteboardFlavorErr;
  NSData *data = NSData::dataWithBytesLength(CFDataGetBytePtr(inData), NSUInteger(CFDataGetLength(inData)));
  if (item) {
    item->setDataForType(data, NSString::fromCF(inFlavorType));
  } else {
    item = NSPasteboardItem::item();
    item->setDataForType(data, NSString::fromCF(inFlavorType));
    // The item already has its first flavor when it is written. Nothing is recorded before this
    // succeeds, so a failure leaves the identifiers, flags and own count as they were.
    if (!ref->board->writeObjects(NSArray::arrayWithObject(item))) return badPasteboardSyncErr;
    // This reference is the one forgetPut releases; it also keeps the address from being reused
    // while the records point to it.
    item->retain();
    ref->put.emplace_back(inItem, item);
  }
  ref->flags[{item, flavor}] = inFlags;
  // Taken after the write, which may have raised the count; with the older value
  // PasteboardSynchronize would no longer report this reference as the owner.
  ref->ownChange = ref->board->changeCount();
  return noErr;
}
