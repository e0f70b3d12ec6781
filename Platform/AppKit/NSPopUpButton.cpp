/*
 * Shows the items of an NSMenu in a QComboBox, with the menu and selected_ as the truth and the
 * combo box as a copy of them. Changes made in code update the menu or selected_ first, then
 * synchronizeTitlesAndSelectedItem() rebuilds the combo box from them. A user's choice comes the
 * other way, through the activated signal into selected_.
 */
#include <AppKit/NSPopUpButton.h>

#include <AppKit/NSMenu.h>
#include <Foundation/NSString.h>

#include <QComboBox>

NSPopUpButton::NSPopUpButton(NSRect frame, bool) : NSControl(frame), menu_(new NSMenu()) {
  auto *combo = new QComboBox();
  // Qt sends activated only for a choice by the user, so selecting in code performs no action.
  // selected_ is set first because the item's action may ask for the selection.
  QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [this](int index) {
    selected_ = index;
    if (NSMenuItem *item = selectedItem()) {
      if (!item->action().isNull()) item->performAction();
    }
    userChangedValue();
  });
  setPlatformWidget(combo);
}

NSPopUpButton::~NSPopUpButton() { menu_->release(); }

void NSPopUpButton::setMenu(NSMenu *menu) {
  if (!menu) return;
  // Retained before the old menu is released, so that setting the same menu again cannot destroy
  // it.
  menu->retain();
  menu_->release();
  menu_ = menu;
  selected_ = menu_->numberOfItems() > 0 ? 0 : -1;
  synchronizeTitlesAndSelectedItem();
}

void NSPopUpButton::synchronizeTitlesAndSelectedItem() {
  auto *combo = static_cast<QComboBox *>(platformWidget());
  // Clearing and refilling would otherwise report index changes nobody made.
  combo->blockSignals(true);
  combo->clear();
  for (NSInteger i = 0; i < menu_->numberOfItems(); ++i) {
    NSMenuItem *item = menu_->itemAtIndex(i);
    if (item->isSeparatorItem()) {
      combo->addItem(QString());
      // The separator pushes the placeholder from row i to i + 1, where it is removed; one row per
      // menu item remains, so combo and menu indexes agree.
      combo->insertSeparator(int(i));
      combo->removeItem(int(i) + 1);
    } else {
      combo->addItem(QString::fromUtf8(item->title()->UTF8String()));
    }
  }
  // After a menu shrinks to 3 items, a selection of 5 becomes 2; an empty menu gives -1, which
  // clears the combo box.
  if (selected_ >= menu_->numberOfItems()) selected_ = menu_->numberOfItems() - 1;
  combo->setCurrentIndex(int(selected_));
  combo->blockSignals(false);
}

NSInteger NSPopUpButton::numberOfItems() const { return menu_->numberOfItems(); }
NSMenuItem *NSPopUpButton::itemAtIndex(NSInteger index) const { return menu_->itemAtIndex(index); }
NSMenuItem *NSPopUpButton::itemWithTitle(const NSString *title) const { return menu_->itemWithTitle(title); }
NSInteger NSPopUpButton::indexOfItemWithTag(NSInteger tag) const { return menu_->indexOfItemWithTag(tag); }

NSInteger NSPopUpButton::indexOfItemWithRepresentedObject(const NSObject *object) const {
  return menu_->indexOfItemWithRepresentedObject(object);
}

void NSPopUpButton::addItemWithTitle(const NSString *title) {
  // Titles are unique in a pop-up: an item of the same title goes first.
  if (NSMenuItem *same = menu_->itemWithTitle(title)) menu_->removeItem(same);
  menu_->addItemWithTitle(title, SEL(), nullptr);
  if (selected_ < 0) selected_ = 0;
  synchronizeTitlesAndSelectedItem();
}

void NSPopUpButton::removeAllItems() {
  menu_->removeAllItems();
  selected_ = -1;
  synchronizeTitlesAndSelectedItem();
}

NSMenuItem *NSPopUpButton::selectedItem() const { return menu_->itemAtIndex(selected_); }

void NSPopUpButton::selectItemAtIndex(NSInteger index) {
  // An index out of range clears the selection instead of keeping the old one.
  selected_ = index >= 0 && index < numberOfItems() ? index : -1;
  synchronizeTitlesAndSelectedItem();
}

void NSPopUpButton::selectItem(NSMenuItem *item) { selectItemAtIndex(item ? menu_->indexOfItem(item) : -1); }

bool NSPopUpButton::selectItemWithTag(NSInteger tag) {
  const NSInteger index = indexOfItemWithTag(tag);
  // An unknown tag leaves the selection alone, whereas selectItemWithTitle() clears it for an
  // unknown title.
  if (index < 0) return false;
  selectItemAtIndex(index);
  return true;
}

void NSPopUpButton::selectItemWithTitle(const NSString *title) { selectItem(itemWithTitle(title)); }

NSString *NSPopUpButton::titleOfSelectedItem() const {
  NSMenuItem *item = selectedItem();
  return item ? item->title() : NSString::string();
}
