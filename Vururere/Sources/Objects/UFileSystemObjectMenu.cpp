// The contextual menu of file objects.

#include "UFileSystemObject.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSMenu.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSOpen.h>

#include "Application.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "FinderLabels.h"
#include "Globals.h"
#include "NSStringFileObjectUtilities.h"
#include "TOpenWithApplicationMenu.h"
#include "UProtocols.h"

// The menu is returned already filled. menuWillOpen later discards these items and builds them
// again, so nothing should keep a pointer to an item across an opening.
NSMenu *TFileSystemObject::AllocateContextualMenu() {
  auto *menu = new TContextualFileSystemObjectMenu(this);
  menu->build();
  return menu;
}

// The cast gives null when the menu stands over something that is not a file object, which is why
// the actions below test the result before using it.
TFileSystemObject *TContextualFileSystemObjectMenu::fileObject() const {
  return dynamic_cast<TFileSystemObject *>(desktopObject());
}

// Objects that are not files, or have no path, are left out, so the array can be shorter than
// objectCount() and its indexes do not match those of objects().
NSArray *TContextualFileSystemObjectMenu::availableObjectPaths() const {
  NSMutableArray *paths = NSMutableArray::array();
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(objects()->GetValue(i))))
      if (file->GetPath()) paths->addObject(NSString::fromCF(file->GetPath()));
  return paths;
}

// Compares selector names and returns the first match in menu order, or null. Items inside
// submenus are not searched.
NSMenuItem *TContextualFileSystemObjectMenu::itemWithActionName(const char *name) const {
  for (NSInteger i = 0; i < numberOfItems(); ++i)
    if (itemAtIndex(i)->action().name() == name) return itemAtIndex(i);
  return nullptr;
}

// The menu makes itself the target, so the action is sent here instead of travelling along the
// responder chain.
NSMenuItem *TContextualFileSystemObjectMenu::addActionItem(const char *title, const SEL &action) {
  NSMenuItem *item = addItemWithTitle(NSString::stringWithUTF8String(title), action, NSString::string());
  item->setTarget(this);
  return item;
}

// Rebuilding at each opening lets the conditions in addItems see the file as it is now: its label,
// whether it is an alias, whether its container still holds it. openWithMenu_ is cleared because
// the submenu it pointed to goes with the removed items; addOpenItems passes its address again
// during build().
void TContextualFileSystemObjectMenu::menuWillOpen(NSMenu *menu) {
  TContextualDesktopObjectMenu::menuWillOpen(menu);
  removeAllItems();
  openWithMenu_ = nullptr;
  build();
}

// Kept apart from addItems because the folder menu has its own version, which calls this one and
// then adds its entries.
void TContextualFileSystemObjectMenu::addOpenItems() {
  using Menu = TContextualFileSystemObjectMenu;
  addActionItem("Open", SEL(&Menu::open, "open:"));
  addItem(TOpenWithApplicationMenu::menuItemWithItemPaths(availableObjectPaths(), nullptr, &openWithMenu_));
}

void TContextualFileSystemObjectMenu::addItems() {
  using Menu = TContextualFileSystemObjectMenu;
  TFileSystemObject *file = fileObject();
  addOpenItems();
  addItem(NSMenuItem::separatorItem());
  if (file && file->IsAlias()) addActionItem("Show Original", SEL(&Menu::showOriginal, "showOriginal:"));
  // The path is tested first because a file object may have none, and isPackage needs a path to
  // judge.
  if (file && file->GetPath() && NSStringFileObjectUtilities::isPackage(NSString::fromCF(file->GetPath())))
    addActionItem("Show Package Contents", SEL(&Menu::showPackageContents, "showPackageContents:"));
  addActionItem("Move to Trash", SEL(&Menu::moveToTrash, "moveToTrash:"));
  addItem(NSMenuItem::separatorItem());
  if (TDesktopApplication::allowsAppleEvents()) addActionItem("Get Info", SEL(&Menu::getInfo, "getInfo:"));
  if (!Globals::DiskOperationsDisabled()) {
    addActionItem("Compress", SEL(&Menu::compress, "compress:"));
    addActionItem("Duplicate", SEL(&Menu::duplicate, "duplicate:"));
    addActionItem("Make Alias", SEL(&Menu::makeAlias, "makeAlias:"));
  }
  addActionItem("Quick Look", SEL(&Menu::quickLook, "quickLook:"));
  addActionItem("Reveal", SEL(&Menu::reveal, "reveal:"));
  // Sharing is asked for all the objects of the menu, not just the first; a null answer leaves the
  // entry out.
  if (NSMenu *sharing = sharingMenuForObjects(objects()))
    addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("Share"), sharing));
  // Labels are offered for a single object only, since fileLabelChanged writes the label of the
  // first object and would pass over the rest.
  if (objectCount() == 1 && file) {
    NSMenu *labels =
        NSFinderLabelMenu::finderLabelMenuWithTargetAction(this, SEL(&Menu::fileLabelChanged, "fileLabelChanged:"));
    if (labels) {
      // The items carry their label number as represented object, so the current one is found by
      // value. The index is -1 when no item carries that number, and then nothing is checked.
      const NSInteger current = labels->indexOfItemWithRepresentedObject(NSNumber::numberWithInt(file->GetFinderLabel()));
      if (current >= 0) NSMenuItemUtilities::setChecked(labels->itemAtIndex(current), true);
      addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("Label"), labels));
    }
  }
  addItem(NSMenuItem::separatorItem());
  addActionItem("Copy", SEL(&Menu::copyFile, "copyFile:"));
  TDesktopProtocol *desktop = desktopForObjects();
  // The desktop is asked about the first object's path only, yet removeFromContainer then goes
  // through every object of the menu.
  if (file && desktop && file->GetPath() && desktop->IsPathContained(file->GetPath())) {
    addItem(NSMenuItem::separatorItem());
    addActionItem("Remove From Container", SEL(&Menu::removeFromContainer, "removeFromContainer:"));
  }
}

// ---- Actions on the first object ----------------------------------------------------------

void TContextualFileSystemObjectMenu::open(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->Open(1);
}

void TContextualFileSystemObjectMenu::showOriginal(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->ShowOriginal();
}

void TContextualFileSystemObjectMenu::showPackageContents(NSObject *) {
  TFileSystemObject *file = fileObject();
  if (!file || !file->GetPath()) return;
  // For a package at /a/Tool.app this looks up /a/Tool.app/Contents. A package without that folder
  // opens nothing.
  const FSRef contents = FSUtilities::FSGetPathRef(
      NSString::fromCF(file->GetPath())->stringByAppendingPathComponent(NSSTR("Contents"))->cf());
  if (FSUtilities::FSRefExists(contents)) LSOpenFSRef(&contents, nullptr);
}

void TContextualFileSystemObjectMenu::moveToTrash(NSObject *) {
  // Delete moves the file to the trash; removing it for good is DeleteImmediately.
  if (TFileSystemObject *file = fileObject()) file->Delete();
}

void TContextualFileSystemObjectMenu::getInfo(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->OpenInfoWindow();
}

void TContextualFileSystemObjectMenu::compress(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->Compress();
}

void TContextualFileSystemObjectMenu::duplicate(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->Duplicate();
}

void TContextualFileSystemObjectMenu::makeAlias(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->MakeAlias();
}

// The preview panel over the object: it becomes the selection.
void TContextualFileSystemObjectMenu::quickLook(NSObject *) {
  TFileSystemObject *file = fileObject();
  TScreenProtocol *screen = file ? file->GetScreen() : nullptr;
  if (!screen) return;
  // PreviewSelection works on the screen's selection, so the object must be in it first. An object
  // already selected is left alone, and whatever is selected with it stays part of the preview.
  if (!file->IsSelected()) file->Select();
  screen->PreviewSelection();
}

void TContextualFileSystemObjectMenu::reveal(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->Reveal();
}

void TContextualFileSystemObjectMenu::copyFile(NSObject *) {
  if (TFileSystemObject *file = fileObject()) file->CopyToClipboard();
}

void TContextualFileSystemObjectMenu::removeFromContainer(NSObject *) {
  TDesktopProtocol *desktop = desktopForObjects();
  if (!desktop) return;
  // Unlike the actions above, this one covers the whole selection; objects without a path are
  // skipped.
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(objects()->GetValue(i))))
      if (file->GetPath()) desktop->RemovePathFromContainers(file->GetPath());
}

void TContextualFileSystemObjectMenu::fileLabelChanged(NSObject *sender) {
  // The chosen label travels as the NSNumber represented by the clicked item. A sender that is not
  // a menu item, or an item without a number, changes nothing.
  TFileSystemObject *file = fileObject();
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *label = item && item->representedObject() ? item->representedObject()->as<NSNumber>() : nullptr;
  if (!file || !label) return;
  // Fails for a number outside 0 to 7 and when the file's catalog information cannot be read or
  // written; the user sees no alert, just the log has it.
  if (!file->SetFinderLabel(int32_t(label->intValue()))) {
    diagnostics::OutputFormat("%s: the label of %s could not be written", file->ClassName().str().c_str(),
                              file->GetPath() ? NSString::fromCF(file->GetPath())->UTF8String() : "");
  }
  file->SetNeedsComposite();
}
