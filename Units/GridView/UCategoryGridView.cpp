/*
 * Groups grid cells under named categories and flattens them into the single cell list that the
 * grid shows. Names are added first, then cells are filed under them, and reload builds the list;
 * adding alone does not change what is shown. A section header finds its category again by its own
 * title, so the title must equal the category name. When a category holds more cells than the
 * maximum, the header shows how many are left out.
 */
#include "UCategoryGridView.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSParagraphStyle.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include "CGUtilities.h"
#include "NSStringUtilities.h"

using namespace CGUtilities;

TOBJECT_IMPLEMENT(TCategorySectionCell);

static TCategoryGridView *CategoryGrid(TGridView *view) { return dynamic_cast<TCategoryGridView *>(view); }

// The menu is built afresh for each click. If PopulateOverflowMenu adds no items, nothing pops up
// and false reports the click as not handled.
bool TCategorySectionCell::MouseDown(NSEvent *event) {
  auto *menu = new NSMenu(NSString::string());
  PopulateOverflowMenu(menu);
  const bool handled = menu->numberOfItems() > 0;
  if (handled) NSMenu::popUpContextMenu(menu, event, gridView);
  menu->release();
  return handled;
}

void TCategorySectionCell::MouseEntered(NSEvent *event) {
  (void)event;
  hovered = true;
  SetNeedsDisplay();
}

void TCategorySectionCell::MouseExited(NSEvent *event) {
  (void)event;
  hovered = false;
  SetNeedsDisplay();
}

// Gives nullptr when there is nothing to announce: the grid is not a category grid, no maximum is
// set (0 or less), or every cell fits. With 12 cells and a maximum of 10 the text is "...and 2
// other items".
NSString *TCategorySectionCell::OverflowText() {
  TCategoryGridView *grid = CategoryGrid(gridView);
  if (!grid) return nullptr;
  const CFIndex n = grid->countOfCategory(GetTitle());
  const int32_t m = grid->getMaximumCellsPerCategory();
  if (!(m > 0 && m < n)) return nullptr;
  return NSString::stringWithFormat("...and %d other items", int(int16_t(n - m)));
}

void TCategorySectionCell::Draw(CGContextRef context) {
  inherited::Draw(context);
  NSString *text = OverflowText();
  if (!text) return;
  NSFont *font = gridView->textFontOfSize(11);
  const CGSize size = NSStringUtilities::sizeWithFont(text, font);
  const CGRect bounds = GetBounds();
  // The text ends 4 points before the right edge, and the hover shape is 4 points wider on both
  // sides, so it reaches that edge exactly. In bounds 200 wide starting at 0, a text 80 wide
  // starts at 116 and the shape spans 112 to 200.
  CGRect rect = CGRectMake(CGRectGetMaxX(bounds) - size.width - 4, 0, size.width, size.height);
  NSColor *color = gridView->textColor();
  if (hovered) {
    // Saving and restoring the state keeps the translucent fill colour from leaking into later
    // drawing.
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.2);
    CGContextFillRoundedRect(context, CGRectInset(rect, -4, 0), 8, 8);
    CGContextRestoreGState(context);
    color = NSColor::whiteColor();
  }
  NSStringDrawingAdditions::drawInRect(text, rect, font, color, NSTextAlignmentRight);
}

// ---- TCategoryGridView -------------------------------------------------------------

TCategoryGridView::~TCategoryGridView() { removeCategories(); }

// Compares names by content, in the order they were added. The result points into the categories
// container, so it must not be held across removeCategories.
const TCategoryGridView::Category *TCategoryGridView::find(NSString *name) const {
  if (!name) return nullptr;
  for (const Category &category : categories)
    if (category.name->isEqualToString(name)) return &category;
  return nullptr;
}

void TCategoryGridView::addCategory(NSString *name) {
  if (!name || find(name)) return;
  // The copy keeps the key stable even if the caller's string is mutable and changes later. The
  // entry owns both this copy and the new array until removeCategories releases them.
  NSString *copy = name->copy();
  categories.push_back({copy, TObjectArray::Create()});
}

void TCategoryGridView::addCategories(NSArray *names) {
  if (!names) return;
  for (NSObject *name : *names)
    if (auto *string = name->as<NSString>()) addCategory(string);
}

void TCategoryGridView::removeCategories() {
  for (Category &category : categories) {
    category.name->release();
    category.cells->Release();
  }
  categories.clear();
}

// Categories are never created on demand: an unknown or null name throws, with a separate message
// when no category exists at all.
void TCategoryGridView::addCell(TGridCell *cell, NSString *category) {
  if (categories.empty())
    throw TObjectException("TCategoryGridView.addCell_category: no categories have been added.");
  const Category *found = find(category);
  if (!found) {
    std::string message = std::string("TCategoryGridView.addCell_category: The category ") +
                          (category ? category->UTF8String() : "") + " does not exist";
    if (message.size() > 255) message.resize(255);
    throw TObjectException(message);
  }
  found->cells->AppendValue(cell);
}

// Serves as the factory that sectionCellClass hands out; the caller owns the section cell it
// returns and must release it.
static TGridSectionCell *MakeCategorySection(NSString *title) {
  return TGridSectionCell::CreateTitled<TCategorySectionCell>(title);
}

TSectionCellClass TCategoryGridView::sectionCellClass() const { return MakeCategorySection; }

bool TCategoryGridView::isCategoryDefined(NSString *name) const { return find(name) != nullptr; }

CFIndex TCategoryGridView::countOfCategory(NSString *name) const {
  const Category *found = find(name);
  return found ? found->cells->Count() : 0;
}

// Returns the stored array itself without an extra reference, so changes to it change the
// category, and it is released with the category.
TObjectArray *TCategoryGridView::cellsForCategory(NSString *name) const {
  const Category *found = find(name);
  return found ? found->cells : nullptr;
}

// Adds up the cells to show, not the categories, with each category capped at the maximum. For
// categories of 12, 0 and 3 cells and a maximum of 10, the result is 13, or 15 with headers, since
// an empty category gets none.
CFIndex TCategoryGridView::countOfCategories(bool withHeaders) const {
  CFIndex total = 0;
  for (const Category &category : categories) {
    const CFIndex count = category.cells->Count();
    total += maximumCellsPerCategory > 0 && maximumCellsPerCategory < count ? maximumCellsPerCategory : count;
    if (withHeaders && count > 0) ++total;
  }
  return total;
}

void TCategoryGridView::sortCategory(TObjectArray *array) {
  if (array) array->Sort(CompareGridCells, nullptr);
}

void TCategoryGridView::reload() {
  if (categories.empty()) {
    removeAllCells();
    return;
  }
  TObjectArray *array = TObjectArray::Create();
  // Headers depend on how many categories are defined, not on how many have cells: with two
  // defined and one empty, the other still gets its header.
  const bool headers = categories.size() > 1;
  for (const Category &category : categories) {
    const CFIndex count = category.cells->Count();
    if (count == 0) continue;
    if (headers) {
      if (TGridSectionCell *header = sectionCellClass()(category.name)) {
        array->AppendValue(header);
        // The array holds its own reference, so the one from the factory is given up here.
        header->Release();
      }
    }
    // Sorting must come before the cut below, so that the cells kept are the first in sorted order
    // rather than the first added. It reorders the category's own array in place.
    sortCategory(category.cells);
    const CFIndex shown = maximumCellsPerCategory > 0 ? std::min<CFIndex>(count, maximumCellsPerCategory) : count;
    for (CFIndex i = 0; i < shown; ++i) array->AppendValue(category.cells->GetValue(i));
  }
  setCells(array);
  array->Release();
}
