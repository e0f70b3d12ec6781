/*
 * Builds the contextual menu for several selected objects and carries out its commands. addItems
 * takes one of two paths: for files alone it lets the base class add its items and retitles them
 * by action name, while a mixed selection gets its list built here. validateItems then hides or
 * disables items according to the objects. Some commands walk the menu's own objects, others hand
 * over to the shared screen, and nothing reaches the screen when there is none.
 */
#include "USelectionMenu.h"

#include <AppKit/NSMenu.h>
#include <Foundation/NSString.h>

#include <algorithm>
#include <string>

#include "Application.h"
#include "CocoaViewUtilities.h"
#include "Globals.h"
#include "UGroupObject.h"
#include "UScreen.h"

namespace {

using Menu = TContextualSelectionMenu;

// Null when the object is not a file, which callers use as their filter. The stored void pointer
// goes through TObject first because dynamic_cast cannot start from void.
TFileSystemObject *FileAt(TArray *objects, CFIndex index) {
  return dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(objects->GetValue(index))));
}

// The format must hold exactly one %d: CFIndex can be wider than int, hence the cast. "Copy %d
// Items" with 3 gives "Copy 3 Items".
NSString *Counted(const char *format, CFIndex count) {
  return NSString::stringWithFormat(format, int(count));
}

TScreen *Screen() { return TScreen::SharedScreen(); }

}  // namespace

void TContextualSelectionMenu::addSelectionItemsToMenu(NSMenu *menu, TArray *objects, NSObject *target) {
  if (!menu || !objects || objects->Count() < 2) return;
  // One file can add to all three counts. With three files that are movable and groupable, one of
  // them already contained, they end as 3, 3 and 2.
  CFIndex movable = 0, groupable = 0, containable = 0;
  for (CFIndex i = 0; i < objects->Count(); ++i)
    if (TFileSystemObject *file = FileAt(objects, i)) {
      movable += file->IsMovable();
      groupable += file->IsGroupable();
      containable += file->IsGroupable() && !file->IsContained();
    }
  // The group title never promises more than MaximumObjects; the other two counts are not capped.
  groupable = std::min<CFIndex>(groupable, TGroupObject::MaximumObjects());
  // A count of zero adds no item, so the menu leaves out a command that no file could take part
  // in.
  auto add = [&](const char *format, CFIndex count, const SEL &action) {
    if (count <= 0) return;
    menu->addItemWithTitle(Counted(format, count), action, NSString::string())->setTarget(target);
  };
  add("New Folder with Selection (%d items)", movable, SEL(&Menu::newFolderWithSelection, "newFolderWithSelection:"));
  add("New Group with Selection (%d items)", groupable, SEL(&Menu::newGroupWithSelection, "newGroupWithSelection:"));
  add("New Container with Selection (%d items)", containable,
      SEL(&Menu::newContainerWithSelection, "newContainerWithSelection:"));
  // This looks at the whole menu, so one that already had items gets the separator even when
  // nothing was added above.
  if (menu->numberOfItems() > 0) menu->addItem(NSMenuItem::separatorItem());
}

CFIndex TContextualSelectionMenu::fileObjectCount() const {
  CFIndex count = 0;
  for (CFIndex i = 0; i < objectCount(); ++i) count += FileAt(objects(), i) != nullptr;
  return count;
}

// Counts every contained desktop object, not just files; validateItems needs only to know whether
// there is one.
CFIndex TContextualSelectionMenu::containedObjectCount() const {
  CFIndex count = 0;
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (auto *object = dynamic_cast<TDesktopObject *>(static_cast<TObject *>(objects()->GetValue(i))))
      count += object->IsContained();
  return count;
}

void TContextualSelectionMenu::addItems() {
  const CFIndex n = objectCount();
  const bool allFiles = isObjectsArrayConsistentOfClass(TFileSystemObject::StaticClass());
  // Runs before the base class adds its items, so the "New ..." commands stand at the top.
  if (allFiles) addSelectionItemsToMenu(this, objects(), this);
  if (allFiles) {
    TContextualFileSystemObjectMenu::addItems();
    if (!Globals::DiskOperationsDisabled())
      if (NSMenuItem *item = itemWithActionName("compress:")) item->setTitle(Counted("Compress %d Items", n));
    // The base class's items are found by action, not title, so the lookup doesn't depend on their
    // wording. An item that isn't in the menu is passed over.
    if (NSMenuItem *item = itemWithActionName("copyFile:")) item->setTitle(Counted("Copy %d Items", n));
    // Counts the contained objects rather than the selection: five files with two in containers
    // read "Remove 2 Items From Container".
    if (const CFIndex contained = containedObjectCount(); contained > 0)
      if (NSMenuItem *item = itemWithActionName("removeFromContainer:"))
        item->setTitle(Counted("Remove %d Items From Container", contained));
  } else {
    addOpenItems();
    addItem(NSMenuItem::separatorItem());
    TTypeArray *paths = TTypeArray::Create();
    // Each object adds its own paths, so the number in the Compress title is that of the paths and
    // can differ from n.
    for (CFIndex i = 0; i < n; ++i)
      if (auto *object = dynamic_cast<TDesktopObject *>(static_cast<TObject *>(objects()->GetValue(i))))
        object->AddCompressionPaths(paths);
    addActionItem(paths->Count() == 1 ? "Compress" : Counted("Compress %d Items", paths->Count())->UTF8String(),
                  SEL(&Menu::compress, "compress:"));
    paths->Release();
    addActionItem("Quick Look", SEL(&Menu::quickLook, "quickLook:"));
    if (NSMenu *sharing = sharingMenuForObjects(objects()))
      addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("Share"), sharing));
    addItem(NSMenuItem::separatorItem());
    addActionItem(n == 1 ? "Copy" : Counted("Copy %d Items", n)->UTF8String(), SEL(&Menu::copyFile, "copyFile:"));
  }
  // Files alone can be renamed together; a mixed selection goes straight on to the group and
  // clean-up items.
  if (allFiles) {
    addActionItem(Counted("Rename %d Items", n)->UTF8String(), SEL(&Menu::renameSelection, "renameSelection:"));
    addItem(NSMenuItem::separatorItem());
  }
  if (const CFIndex groups = groupObjectCount(); groups > 0) {
    addActionItem(groups == 1 ? "Delete Group" : Counted("Delete %d Groups", groups)->UTF8String(),
                  SEL(&Menu::deleteGroup, "deleteGroup:"));
    addItem(NSMenuItem::separatorItem());
  }
  addActionItem("Clean Up Selection", SEL(&Menu::cleanUpSelection, "cleanUpSelection:"));
}

CFIndex TContextualSelectionMenu::groupObjectCount() const {
  CFIndex count = 0;
  for (CFIndex i = 0; i < objectCount(); ++i)
    count += dynamic_cast<TGroupObject *>(static_cast<TObject *>(objects()->GetValue(i))) != nullptr;
  return count;
}

// Walks a separate array made from the menu's objects, so a deletion that alters the menu's own
// array can't shift the loop's indexes.
void TContextualSelectionMenu::deleteGroup(NSObject *) {
  TObjectArray *chosen = TObjectArray::Create(objects());
  for (CFIndex i = 0; i < chosen->Count(); ++i)
    if (auto *group = dynamic_cast<TGroupObject *>(chosen->GetObjectValue(i))) group->RequestDelete();
  chosen->Release();
}

void TContextualSelectionMenu::validateItems() {
  if (NSMenuItem *reveal = itemWithActionName("reveal:")) reveal->setHidden(true);
  TContextualFileSystemObjectMenu::validateItems();
  // A single object that can't be deleted is enough to turn this false.
  bool allDeletable = true;
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (auto *object = dynamic_cast<TDesktopObject *>(static_cast<TObject *>(objects()->GetValue(i))))
      allDeletable = allDeletable && object->IsDeletable();
  // The trash item is only ever disabled here, so when the base class has refused it, that refusal
  // stands.
  if (NSMenuItem *trash = itemWithActionName("moveToTrash:"); trash && !allDeletable) trash->setEnabled(false);
  // One contained object disables the command, although its title counts just the files outside
  // containers.
  if (NSMenuItem *container = itemWithActionName("newContainerWithSelection:"); container && containedObjectCount() > 0)
    container->setEnabled(false);
}

// ---- Commands on the selection --------------------------------------------------------------

void TContextualSelectionMenu::open(NSObject *) {
  // Groups open their files themselves, before the screen opens its selection.
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (auto *group = dynamic_cast<TGroupObject *>(static_cast<TObject *>(objects()->GetValue(i))))
      group->OpenFilesWithFinder();
  if (TScreen *screen = Screen()) screen->OpenSelection(4);
}

// Acts on the screen's current selection and not on the menu's objects, as do compress, duplicate,
// quickLook, copyFile and renameSelection.
void TContextualSelectionMenu::moveToTrash(NSObject *) {
  if (TScreen *screen = Screen()) screen->DeleteSelection();
}

// Opens one window per file; other objects in a mixed selection are skipped.
void TContextualSelectionMenu::getInfo(NSObject *) {
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (TFileSystemObject *file = FileAt(objects(), i)) file->OpenInfoWindow();
}

void TContextualSelectionMenu::compress(NSObject *) {
  if (TScreen *screen = Screen()) screen->CompressSelection();
}

void TContextualSelectionMenu::duplicate(NSObject *) {
  if (TScreen *screen = Screen()) screen->DuplicateSelection();
}

void TContextualSelectionMenu::makeAlias(NSObject *) {
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (TFileSystemObject *file = FileAt(objects(), i)) file->MakeAlias();
}

void TContextualSelectionMenu::quickLook(NSObject *) {
  if (TScreen *screen = Screen()) screen->PreviewSelection();
}

void TContextualSelectionMenu::copyFile(NSObject *) {
  if (TScreen *screen = Screen()) screen->CopySelection();
}

// Passes the menu's own objects, as the three "new" commands below do, so the screen works on what
// the menu was opened for.
void TContextualSelectionMenu::cleanUpSelection(NSObject *) {
  if (TScreen *screen = Screen()) screen->CleanUp(objects());
}

void TContextualSelectionMenu::renameSelection(NSObject *) {
  if (TScreen *screen = Screen()) screen->RenameSelection();
}

void TContextualSelectionMenu::newFolderWithSelection(NSObject *) {
  if (TScreen *screen = Screen()) screen->NewFolderWithSelection(objects());
}

void TContextualSelectionMenu::newGroupWithSelection(NSObject *) {
  if (TScreen *screen = Screen()) screen->NewGroupWithSelection(objects());
}

void TContextualSelectionMenu::newContainerWithSelection(NSObject *) {
  if (TScreen *screen = Screen()) screen->NewContainerWithSelection(objects());
}
