/*
 * Builds the bar's items from a list of path strings and rebuilds that list from the bar when its
 * items change. setup makes the controller the bar's data source and delegate and then reloads, so
 * that the bar can ask for the count and for the item at an index. New entries go into the list
 * through the two insert methods, and itemBarItemsChanged replaces the list with what the bar
 * shows. setDisplayMode applies displayMode_ to the buttons at hand, and itemBarCreatetem applies
 * it to those made later.
 */
#include "FileBarViewController.h"

#include <Foundation/Foundation.h>
#include <Foundation/NSFileManager.h>
#include <LaunchServices/UTType.h>

#include <algorithm>

#include "BarItems.h"
#include "CocoaViewUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "SandboxUtilities.h"

namespace {

struct DisplayMode {
  const char *title;
  NSInteger mode;
};
constexpr DisplayMode kDisplayModes[] = {{"Icon and Text", 0}, {"Icon Only", 1}, {"Text Only", 2}};

void StartAccess(NSString *path) {
  if (NSApplicationUtilities::isSandboxed()) SandboxUtilities::StartAccessingBookmark(path);
}

}  // namespace

TFileBarViewController::TFileBarViewController() {
  itemBar_ = new NSItemBar(NSZeroRect);
  itemBar_->setAutoresizingMask(27);
  setView(itemBar_);
  // The reference taken by setView keeps the bar from here on; itemBar_ is a plain pointer that
  // owns nothing.
  itemBar_->release();
}

TFileBarViewController::~TFileBarViewController() {
  // The bar may outlive its controller (a window holds it): it must not call back.
  if (itemBar_->dataSource() == this) itemBar_->setDataSource(nullptr);
  if (itemBar_->delegate() == this) itemBar_->setDelegate(nullptr);
  if (itemData_) itemData_->release();
}

void TFileBarViewController::setup() {
  // A list set before setup is kept. Otherwise an empty one is made, since the insert methods
  // return false without a list.
  if (!itemData_) itemData_ = static_cast<NSMutableArray *>(NSMutableArray::array()->retain());
  itemBar_->setDelegate(this);
  itemBar_->setDataSource(this);
  itemBar_->setArrangingRequiresCommandKey(false);
  // The bar is first filled without animation; the duration for later changes is set only after
  // the reload.
  itemBar_->setAnimationDuration(0);
  itemBar_->setItemOffset(NSMakePoint(0, 1));
  itemBar_->reloadData();
  itemBar_->setAnimationDuration(0.25);
}

void TFileBarViewController::setItemData(const NSArray *data) {
  // Copied before the old list is released, so that passing itemData() itself works. Null leaves
  // no list at all: the count is then 0 and inserts are refused.
  NSMutableArray *copy = data ? data->mutableCopy() : nullptr;
  if (itemData_) itemData_->release();
  itemData_ = copy;
}

void TFileBarViewController::setDisplayMode(NSInteger mode) {
  displayMode_ = mode;
  for (NSObject *object : *NSArray::arrayWithArray(itemBar_->items())) {
    auto *item = static_cast<NSBarItem *>(object);
    // Other items, such as separators, are only invalidated. The bar is arranged once, after the
    // buttons have their new widths.
    if (auto *button = dynamic_cast<NSImageAndTextBarItem *>(item)) {
      button->setDisplayMode(mode);
      button->adjustWidth();
    }
    item->invalidate();
  }
  itemBar_->arrangeItems();
}

void TFileBarViewController::displayModeChanged(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(static_cast<CFRuntimeBase *>(sender));
  // The represented object is the NSNumber that itemBarWillPopupContextualMenu put on the menu
  // item; a sender without one leaves the mode as it is.
  NSObject *mode = item ? item->representedObject() : nullptr;
  if (mode && mode->isKindOfClass<NSNumber>()) setDisplayMode(static_cast<NSNumber *>(mode)->integerValue());
}

void TFileBarViewController::addSeparatorItem() { itemBar_->addSeparatorItem(nullptr); }

NSArray *TFileBarViewController::archivableData() const {
  NSMutableArray *data = NSMutableArray::array();
  // Reads the bar, not itemData_, so the result follows the bar's present order even where the
  // list lags behind.
  for (NSObject *object : *itemBar_->representedObjects()) {
    auto *entry = static_cast<NSString *>(object);
    const bool exists = NSFileManager::defaultManager()->fileExistsAtPath(entry);
    data->addObject(exists ? entry->stringByAbbreviatingWithTildeInPath() : entry);
  }
  return data;
}

NSInteger TFileBarViewController::itemBarItemCount(NSItemBar *) { return itemData_ ? NSInteger(itemData_->count()) : 0; }

NSBarItem *TFileBarViewController::itemBarCreatetem(NSItemBar *, NSInteger index) {
  if (!itemData_ || index < 0 || index >= NSInteger(itemData_->count())) return nullptr;
  auto *entry = static_cast<NSString *>(itemData_->objectAtIndex(NSUInteger(index)));
  if (entry->isEqualToString(NSSeparatorBarItem::stringValue())) return NSSeparatorBarItem::separatorItem();
  NSString *path = entry->stringByExpandingTildeInPath();
  NSImageAndTextBarItem *item = nullptr;
  if (NSStringFileObjectUtilities::isFolder(path)) {
    item = new NSFolderBarItem(path);
  } else {
    item = new NSFileBarItem(path);
  }
  item->autorelease();
  StartAccess(path);
  // The mode is set before the width is adjusted, as in setDisplayMode, because the width depends
  // on what the button shows.
  item->setDisplayMode(displayMode_);
  item->adjustWidth();
  return item;
}

bool TFileBarViewController::itemBarInsertObjectForIdentifier(NSItemBar *, NSString *identifier, NSInteger index) {
  if (!itemData_ || !identifier) return false;
  // An index outside the list is moved to its nearest end: with 3 entries, 9 becomes 3 (append)
  // and -1 becomes 0. Only the list changes here, not the bar.
  itemData_->insertObjectAtIndex(identifier, NSUInteger(std::clamp<NSInteger>(index, 0, NSInteger(itemData_->count()))));
  return true;
}

bool TFileBarViewController::itemBarInsertObjectForPasteboardItem(NSItemBar *, NSPasteboardItem *item, NSInteger index) {
  if (!itemData_ || !NSPasteboardItemCommonTypes::conformsTo(item, NSString::fromCF(kUTTypeFileURL))) return false;
  NSString *path = NSPasteboardItemCommonTypes::filePathType(item);
  if (!path) return false;
  StartAccess(path);
  // Kept in the "~" form; itemBarCreatetem expands it again when it makes the button.
  itemData_->insertObjectAtIndex(path->stringByAbbreviatingWithTildeInPath(),
                                 NSUInteger(std::clamp<NSInteger>(index, 0, NSInteger(itemData_->count()))));
  return true;
}

bool TFileBarViewController::itemBarWillPopupContextualMenu(NSItemBar *, NSMenu *menu) {
  for (const DisplayMode &mode : kDisplayModes) {
    NSMenuItem *item = NSMenuItemUtilities::itemWithTitleActionTargetRepresentedObject(
        NSString::stringWithUTF8String(mode.title),
        SEL(&TFileBarViewController::displayModeChanged, "displayModeChanged:"), this,
        NSNumber::numberWithInteger(mode.mode));
    NSMenuItemUtilities::setChecked(item, mode.mode == displayMode_);
    menu->addItem(item);
  }
  return true;
}

void TFileBarViewController::itemBarAddDataForItem(NSItemBar *, NSBarItem *item, NSInteger, NSPasteboard *pasteboard) {
  NSObject *object = item->representedObject();
  if (!object || !object->isKindOfClass<NSString>()) return;
  auto *path = static_cast<NSString *>(object);
  if (path->isEqualToString(NSSeparatorBarItem::stringValue())) return;
  NSPasteboardCommonTypes::setFileURLType(pasteboard, NSURL::fileURLWithPath(path), nullptr);
}

void TFileBarViewController::itemBarItemsChanged(NSItemBar *) {
  // archivableData's array is autoreleased, so the mutable copy is what the controller owns. It is
  // complete before the old list is released.
  NSMutableArray *data = archivableData()->mutableCopy();
  if (itemData_) itemData_->release();
  itemData_ = data;
}
