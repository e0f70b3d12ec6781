#pragma once

// One pasteboard of the Pasteboard Manager as a reference-counted object: put
// bytes under a flavor (a uniform type identifier), ask whether a flavor is
// there, copy a flavor's bytes, clear the board. Status codes of the calls
// are left in CarbonUtilities::Err. Items are counted from 1, as the
// Pasteboard Manager counts them.

#include <Carbon/Pasteboard.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "ShortString.h"
#include "TObjectUnit.h"

class TPasteboard : public TObject {
  TOBJECT_CLASS(TPasteboard, TObject)
 public:
  // The named pasteboard, made when it does not exist; owned by the caller.
  static TPasteboard *Create(CFStringRef name);
  // The desktop's clipboard ("com.apple.pasteboard.clipboard").
  static TPasteboard *CreateClipboard();

  void Deallocate() override;

  // Puts the bytes under the flavor into an item of their own. False, after
  // a warning line, when the Pasteboard Manager refuses them.
  virtual bool PutFlavor(const void *data, CFIndex length, const ShortString &flavor,
                         PasteboardFlavorFlags flags = kPasteboardFlavorNoFlags);
  virtual bool PutFlavor(const void *data, CFIndex length, CFStringRef flavor,
                         PasteboardFlavorFlags flags = kPasteboardFlavorNoFlags);
  virtual bool PutFlavor(CFDataRef data, CFStringRef flavor, PasteboardFlavorFlags flags = kPasteboardFlavorNoFlags);

  // A copy of the bytes of the first item holding a flavor that conforms to
  // the given one, as a Memory Manager block (GetPtrSize tells its length;
  // the caller disposes of it); nullptr, after a warning line, when there is none.
  virtual Ptr CopyFlavor(const ShortString &flavor);
  virtual Ptr CopyFlavor(CFStringRef flavor);
  // The same for the item at the index.
  virtual Ptr CopyFlavor(CFIndex index, CFStringRef flavor);
  // The bytes of the item at the index under a conforming flavor, owned by
  // the caller; nullptr with the same warning.
  virtual CFDataRef CopyFlavorData(CFIndex index, CFStringRef flavor);

  // Whether some item holds a flavor that conforms to the given one; item
  // answers that item's identifier.
  virtual bool ContainsFlavor(const ShortString &flavor);
  virtual bool ContainsFlavor(CFStringRef flavor);
  virtual bool ContainsFlavor(CFStringRef flavor, PasteboardItemID &item);

  virtual void Clear();
  // Prints every item with the flavors it holds.
  void Show();

  PasteboardRef GetPasteboard() const { return pasteboard_; }

 private:
  bool Open(CFStringRef name);
  // The bytes of the item's first flavor that conforms; nullptr when none.
  CFDataRef CopyConformingData(PasteboardItemID item, CFStringRef flavor);
  void WarnMissing(CFStringRef flavor, CFIndex index);

  PasteboardRef pasteboard_ = nullptr;
  uintptr_t lastItem_ = 0;  // the identifiers of the items put
};
