#pragma once

// The contextual menu of a selection of several objects: new folder with the
// selection, the file objects' items counted for the selection (or, for a
// mixed selection, opening, compressing, Quick Look and copying), renaming
// them together, and cleaning the selection up. Its commands act on the
// canvas's selection.

#include "UFileSystemObject.h"

class TContextualSelectionMenu : public TContextualFileSystemObjectMenu {
 public:
  // initWithObjects: the selected desktop objects (retained).
  explicit TContextualSelectionMenu(TArray *objects) : TContextualFileSystemObjectMenu(objects) {}

  // Adds "New Folder with Selection (n items)" to the menu for more than one
  // object, when n of them (file objects) can move, and a separator.
  static void addSelectionItemsToMenu(NSMenu *menu, TArray *objects, NSObject *target);

  void addItems() override;
  void validateItems() override;

  // Counts over the menu's objects.
  CFIndex fileObjectCount() const;
  CFIndex containedObjectCount() const;

  void open(NSObject *sender) override;
  void moveToTrash(NSObject *sender) override;
  void getInfo(NSObject *sender) override;
  void compress(NSObject *sender) override;
  void duplicate(NSObject *sender) override;
  void makeAlias(NSObject *sender) override;
  void quickLook(NSObject *sender) override;
  void copyFile(NSObject *sender) override;
  void cleanUpSelection(NSObject *sender);
  void renameSelection(NSObject *sender);
  void newFolderWithSelection(NSObject *sender);
  void newGroupWithSelection(NSObject *sender);
  void newContainerWithSelection(NSObject *sender);
  void deleteGroup(NSObject *sender);
  // The groups among the objects.
  CFIndex groupObjectCount() const;
};
