#pragma once

// The favourites bar: a view controller whose view is an item bar of
// favourite files and folders. It keeps the bar's content as a list of path
// strings ("---" for a separator; paths absolute or starting with "~"), is
// the bar's data source and delegate, makes a folder button, a file button or
// a separator per entry, takes dropped files, offers the three display modes
// in the bar's menu and hands the list back in a storable form. Subclasses
// bind it to storage: they set the list before setup and store it in
// itemBarItemsChanged, after the base brought the list up to date.

#include <AppKit/NSViewController.h>

#include "UItemBar.h"

class TFileBarViewController : public NSViewController, public NSItemBarDataSource, public NSItemBarDelegate {
 public:
  // init: a new controller (owned by the caller) with its bar set up.
  template <class T = TFileBarViewController>
  static T *create() {
    T *controller = new T();
    controller->setup();
    return controller;
  }

  NSItemBar *itemBar() const { return itemBar_; }
  // Fills the bar from the list; subclasses set the list first.
  virtual void setup();
  NSMutableArray *itemData() const { return itemData_; }
  // Keeps a mutable copy; the bar is not reloaded.
  void setItemData(const NSArray *data);
  // 0 "Icon and Text", 1 "Icon Only", 2 "Text Only".
  NSInteger favoritesDisplayMode() const { return displayMode_; }
  virtual void setDisplayMode(NSInteger mode);
  void displayModeChanged(NSObject *sender);
  void addSeparatorItem();
  // The list as stored: paths of existing files abbreviated with "~", other
  // entries as they are (autoreleased).
  NSArray *archivableData() const;

  NSInteger itemBarItemCount(NSItemBar *bar) override;
  NSBarItem *itemBarCreatetem(NSItemBar *bar, NSInteger index) override;
  bool itemBarInsertObjectForIdentifier(NSItemBar *bar, NSString *identifier, NSInteger index) override;
  bool itemBarInsertObjectForPasteboardItem(NSItemBar *bar, NSPasteboardItem *item, NSInteger index) override;
  bool itemBarWillPopupContextualMenu(NSItemBar *bar, NSMenu *menu) override;
  // A dragged button also carries its file, so that another bar (or another
  // program) can take it.
  void itemBarAddDataForItem(NSItemBar *bar, NSBarItem *item, NSInteger index, NSPasteboard *pasteboard) override;
  // Rebuilds the list from the bar, so that moves and removals are kept.
  void itemBarItemsChanged(NSItemBar *bar) override;

 protected:
  TFileBarViewController();
  ~TFileBarViewController() override;

 private:
  NSItemBar *itemBar_ = nullptr;  // the view
  NSMutableArray *itemData_ = nullptr;
  NSInteger displayMode_ = 0;
};
