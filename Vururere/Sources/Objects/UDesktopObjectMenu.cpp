// The contextual menu of desktop objects and its "Share" submenu.

#include "UDesktopObject.h"

#include <Foundation/NSString.h>

#include "TArrayUnit.h"

// The array is shared with the caller under a reference of the menu's own, which the destructor
// gives back.
TContextualDesktopObjectMenu::TContextualDesktopObjectMenu(TArray *objects) : NSMenu(NSString::string()) {
  setDelegate(this);
  TObjectUnit::RetainObject(objects_, objects);
}

TContextualDesktopObjectMenu::TContextualDesktopObjectMenu(TDesktopObject *object) : NSMenu(NSString::string()) {
  setDelegate(this);
  // Create's own reference passes to objects_ and is dropped in the destructor, so there is no
  // second retain here. A null object leaves the array empty, and desktopObject() then returns
  // null.
  TObjectArray *objects = TObjectArray::Create();
  if (object) objects->AppendValue(object);
  objects_ = objects;
}

TContextualDesktopObjectMenu::~TContextualDesktopObjectMenu() { TObjectUnit::ReleaseObject(objects_); }

void TContextualDesktopObjectMenu::build() {
  // Validation walks the items already in the menu, so they must be added first. Subclasses
  // override addItems, which is why this runs after construction: a call from the base constructor
  // would not reach the override.
  addItems();
  validateItems();
}

void TContextualDesktopObjectMenu::validateItems() {
  for (NSInteger i = 0; i < numberOfItems(); ++i) {
    NSMenuItem *item = itemAtIndex(i);
    for (CFIndex j = 0; j < objectCount(); ++j)
      if (auto *object = dynamic_cast<TDesktopObject *>(static_cast<TObject *>(objects_->GetValue(j))))
        item->setEnabled(object->ValidateMenuItem(item));
  }
}

TDesktopObject *TContextualDesktopObjectMenu::desktopObject() const {
  // The first object speaks for the whole selection; the answer is null when the array is empty or
  // its first entry is no TDesktopObject.
  return objectCount() > 0 ? dynamic_cast<TDesktopObject *>(static_cast<TObject *>(objects_->GetValue(0))) : nullptr;
}

CFIndex TContextualDesktopObjectMenu::objectCount() const { return objects_ ? objects_->Count() : 0; }

TDesktopProtocol *TContextualDesktopObjectMenu::desktopForObjects() const {
  TDesktopObject *first = desktopObject();
  return first ? first->GetDesktop() : nullptr;
}

bool TContextualDesktopObjectMenu::doesObjectsArrayContainClass(const TObjectClass &cls) const {
  return objectCount() > 0 && static_cast<TObject *>(objects_->GetValue(0))->IsMember(cls);
}

bool TContextualDesktopObjectMenu::isObjectsArrayConsistentOfClass(const TObjectClass &cls) const {
  // Without this test the loop would pass over nothing and call an empty array consistent.
  if (objectCount() == 0) return false;
  for (CFIndex i = 0; i < objectCount(); ++i)
    if (!static_cast<TObject *>(objects_->GetValue(i))->IsMember(cls)) return false;
  return true;
}

// Sharing services take what the objects share (GetSharingData: file
// objects give their file URL). This platform offers no sharing service, so
// there is never anything to list and never a submenu.
NSMenu *TContextualDesktopObjectMenu::sharingMenuForObjects(TArray *) { return nullptr; }

NSMenu *TDesktopObject::AllocateContextualMenu() {
  auto *menu = new TContextualDesktopObjectMenu(this);
  menu->build();
  return menu;
}
