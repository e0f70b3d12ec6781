// Pop-up buttons over QComboBox, holding their items in an NSMenu.
#pragma once

#include <AppKit/NSControl.h>

class NSMenu;
class NSMenuItem;

class NSPopUpButton : public NSControl {
public:
  explicit NSPopUpButton(NSRect frame = NSZeroRect, bool pullsDown = false);

  NSMenu *menu() const { return menu_; }
  void setMenu(NSMenu *menu);  // retained
  NSInteger numberOfItems() const;
  NSMenuItem *itemAtIndex(NSInteger index) const;
  NSMenuItem *itemWithTitle(const NSString *title) const;
  NSInteger indexOfItemWithTag(NSInteger tag) const;
  NSInteger indexOfItemWithRepresentedObject(const NSObject *object) const;
  void addItemWithTitle(const NSString *title);
  void removeAllItems();

  // -1 and nullptr when nothing is selected.
  NSInteger indexOfSelectedItem() const { return selected_; }
  NSMenuItem *selectedItem() const;
  void selectItemAtIndex(NSInteger index);
  void selectItem(NSMenuItem *item);
  bool selectItemWithTag(NSInteger tag);
  void selectItemWithTitle(const NSString *title);
  NSString *titleOfSelectedItem() const;

  // Shows the menu's items again after the menu was changed directly.
  void synchronizeTitlesAndSelectedItem();

protected:
  ~NSPopUpButton() override;

private:
  NSMenu *menu_ = nullptr;
  NSInteger selected_ = -1;
};
