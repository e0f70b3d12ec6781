#pragma once

// A smart group: a group whose members a query chooses instead of the user.
// The query is a name fragment, a list of extensions or a kind of file; the
// group gathers every loose file object of the desktop that matches and lets
// go of members that no longer do, each time the desktop has read its folder
// again. It has no member limit, takes drops only of members dragged out of
// another group's ring, and an empty one opens its query editor on a double
// click.

#include <CoreFoundation/CFDictionary.h>

#include <vector>

#include "UGroupObject.h"

class NSPasteboard;
class NSPasteboardItem;

// The types a file must conform to (one of them) for a query kind: 1
// applications, 2 volumes, 3 text and rich text, 4 folders, 5 images,
// 6 audio, 7 PDF, 8 movies. Kind 0 (the extension list decides) and kinds
// outside 0-8 have none.
std::vector<CFStringRef> UTTypesForQueryKind(int32_t kind);

// The path's file type by its name, as the layer's type table gives it,
// cached per path while the file is unchanged (its inode and change time).
CFStringRef SmartGroupFileType(CFStringRef path);
// Whether that type conforms to one of the kind's types (kinds 1-8).
bool SmartGroupFileIsOfKind(CFStringRef path, int32_t kind);

class TSmartGroupObject : public TGroupObject {
  TOBJECT_CLASS(TSmartGroupObject, TGroupObject)
 public:
  using TGroupObject::DragOperationForPasteboard;

  // ---- The query ----
  // value nil removes the field.
  void SetQueryField(const char *name, CFTypeRef value);
  // Not retained; nil when absent.
  CFTypeRef GetQueryField(const char *name) const;
  bool ContainsQueryField(const char *name) const;
  // Whether the file at the path answers every condition the query sets; a
  // query without conditions matches nothing.
  bool AcceptsFile(CFStringRef path) const;
  // Lets go of members that no longer match and gathers the desktop's loose
  // file objects that do.
  void SyncFiles(bool animated);
  // Opens the query editor through the desktop's interface delegate.
  void Edit();

  // ---- Overridden ----
  int32_t GetMaximumObjects() override { return 2147483647; }
  SpriteDragOperation DragOperationForPasteboard(NSPasteboard *pasteboard) override;
  void HandleDraggingExited(NSDraggingInfo *info) override;
  void HandleDoubleClicked(CGPoint point, int32_t &status) override;
  NSMenu *AllocateContextualMenu() override;
  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

 private:
  CFMutableDictionaryRef queryFields_ = nullptr;  // owned
};

// Whether a drag carries an object of a smart group's ring.
namespace NSPasteboardSmartGroupUtilities {
bool containsSmartGroupObject(const NSPasteboardItem *item);
bool containsSmartGroupObject(const NSPasteboard *board);
}  // namespace NSPasteboardSmartGroupUtilities

// "Edit Smart Group...", then the group's own items.
class TContextualSmartGroupObjectMenu : public TContextualGroupObjectMenu {
 public:
  explicit TContextualSmartGroupObjectMenu(TDesktopObject *object) : TContextualGroupObjectMenu(object) {}
  void addItems() override;
  void edit(NSObject *sender);
};
