#pragma once

// The panel that gives several file objects one new name: a name field and a
// "Rename" button in a popover. Renaming asks for confirmation, then how to
// treat extensions where the name and the files disagree, and moves every
// file to a free name made from the typed one in its desktop's folder.

#include "TArrayUnit.h"
#include "UPopoverViewController.h"

class NSButton;
class NSTextField;

class TRenameSelectionController : public NSPopoverViewController {
 public:
  // controllerWithObjects: an autoreleased panel for a copy of the array of
  // file objects; show it with showRelativeToRect.
  static TRenameSelectionController *controllerWithObjects(TArray *objects);

  // Renames with the field's text; a name that is empty, hidden (a leading
  // dot) or holds "/" or NUL only beeps.
  void rename(NSObject *sender);

  // The first extension among the objects; nil when none has one.
  NSString *defaultExtensionForObjects() const;
  // Every object has no extension or exactly this one.
  bool isExtensionCommonForAllObjects(const NSString *extension) const;
  CFIndex countObjectsWithoutExtension() const;
  CFIndex countObjectsWithExtension() const;

  TArray *objects() const { return objects_; }
  NSTextField *renameField = nullptr;
  NSButton *renameButton = nullptr;

 protected:
  TRenameSelectionController() = default;
  ~TRenameSelectionController() override;
  // The interface "RenameSelection": the field prefilled with ".ext" of the
  // objects' first extension, and the button.
  void loadView() override;
  NSPopover *loadPopover() override;

 private:
  TObjectArray *objects_ = nullptr;  // owned copy
};
