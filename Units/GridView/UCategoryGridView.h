#pragma once

// A grid whose cells are kept in named categories, shown category by
// category in the order the categories were added, with a header before each
// when there is more than one. A cap on the cells shown per category makes
// the header say how many are left out and, clicked, list them all in a menu.

#include <string>
#include <vector>

#include "UGridView.h"

class NSMenu;

class TCategorySectionCell : public TGridSectionCell {
  TOBJECT_CLASS(TCategorySectionCell, TGridSectionCell)
 public:
  // Fills the header's menu; nothing here.
  virtual void PopulateOverflowMenu(NSMenu *menu) { (void)menu; }
  bool MouseDown(NSEvent *event) override;
  void MouseEntered(NSEvent *event) override;
  void MouseExited(NSEvent *event) override;
  void Draw(CGContextRef context) override;
  bool IsHovered() const { return hovered; }
  // The overflow text ("...and 7 other items"), nil when nothing is left out.
  NSString *OverflowText();

 protected:
  bool hovered = false;
};

// A new header cell of a class, titled.
using TSectionCellClass = TGridSectionCell *(*)(NSString *title);

class TCategoryGridView : public TGridView {
 public:
  explicit TCategoryGridView(NSRect frame = NSZeroRect) : TGridView(frame) {}

  void addCategory(NSString *name);
  void addCategories(NSArray *names);
  void removeCategories();
  // Throws TObjectException when there are no categories or no such one.
  void addCell(TGridCell *cell, NSString *category);
  using TGridView::addCell;
  void setMaximumCellsPerCategory(int32_t count) { maximumCellsPerCategory = count; }
  int32_t getMaximumCellsPerCategory() const { return maximumCellsPerCategory; }
  virtual TSectionCellClass sectionCellClass() const;
  bool isCategoryDefined(NSString *name) const;
  CFIndex countOfCategory(NSString *name) const;
  TObjectArray *cellsForCategory(NSString *name) const;
  CFIndex countOfCategories(bool withHeaders) const;
  CFIndex numberOfCategories() const { return CFIndex(categories.size()); }
  void sortCategory(TObjectArray *array);
  // Fills the grid from the categories; the caller arranges.
  void reload();

 protected:
  ~TCategoryGridView() override;

 private:
  struct Category {
    NSString *name;       // retained
    TObjectArray *cells;  // owned
  };
  const Category *find(NSString *name) const;
  std::vector<Category> categories;  // in the order they were added
  int32_t maximumCellsPerCategory = 0;
};
