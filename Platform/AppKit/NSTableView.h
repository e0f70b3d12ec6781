// Table and outline views over a QTableView whose rows come from a data
// source. The outline view shows the expanded items of a tree as rows, each
// indented by its level. Cells hold one line each: a text too long for its
// column ends in "...". A vertical scroller given to the table takes the
// place of its own scroll bar, and the table then scrolls itself a row at a
// time: the QTableView holds only the rows that show, however many the data
// source has, so that a long list costs what shows of it.
#pragma once

#include <AppKit/NSControl.h>

#include <set>
#include <vector>

class NSCell;
class NSColor;
class NSImage;
class NSNotification;
class NSScroller;
class NSString;
class NSTableView;
class NSOutlineView;

class NSTableColumn : public NSObject {
public:
  explicit NSTableColumn(const NSString *identifier);  // owned by the caller
  NSString *identifier() const { return identifier_; }
  NSString *title() const { return title_; }
  void setTitle(const NSString *title);
  CGFloat width() const { return width_; }
  void setWidth(CGFloat width) { width_ = width; }
  // The cell that draws the column's rows (retained); nullptr, the default,
  // shows the value's text (and the data source's image) plainly. The table
  // gives the cell each row's object value and whether the row is selected
  // (highlighted), then has it draw itself in the row's frame, flipped.
  NSCell *dataCell() const { return dataCell_; }
  void setDataCell(NSCell *cell);

protected:
  ~NSTableColumn() override;

private:
  NSString *identifier_;
  NSString *title_;
  NSCell *dataCell_ = nullptr;
  CGFloat width_ = 100;
};

class NSTableViewDataSource {
public:
  virtual ~NSTableViewDataSource() = default;
  virtual NSInteger numberOfRowsInTableView(NSTableView *tableView) = 0;
  virtual NSObject *tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger) {
    return nullptr;
  }
  // Our own, for an image-and-text cell: the image drawn before the cell's
  // text, at kCellImageSide points square; nullptr draws none. Asked once
  // per cell until the next reloadData.
  virtual NSImage *tableViewImageForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger) { return nullptr; }
};

class NSTableViewDelegate {
public:
  virtual ~NSTableViewDelegate() = default;
  virtual void tableViewSelectionDidChange(NSNotification *) {}
};

extern NSString *const NSTableViewSelectionDidChangeNotification;

typedef NSUInteger NSTableViewColumnAutoresizingStyle;
enum : NSTableViewColumnAutoresizingStyle {
  NSTableViewNoColumnAutoresizing = 0,
  NSTableViewUniformColumnAutoresizingStyle = 1,
  NSTableViewSequentialColumnAutoresizingStyle = 2,
  NSTableViewReverseSequentialColumnAutoresizingStyle = 3,
  NSTableViewLastColumnOnlyAutoresizingStyle = 4,
  NSTableViewFirstColumnOnlyAutoresizingStyle = 5,
};

class NSTableView : public NSControl {
public:
  explicit NSTableView(NSRect frame = NSZeroRect);
  static constexpr CGFloat kCellImageSide = 16;

  void setDataSource(NSTableViewDataSource *dataSource);  // not retained
  NSTableViewDataSource *dataSource() const { return dataSource_; }
  void setDelegate(NSTableViewDelegate *delegate) { delegate_ = delegate; }  // not retained
  NSTableViewDelegate *delegate() const { return delegate_; }
  void addTableColumn(NSTableColumn *column);  // retained
  NSArray *tableColumns() const;               // autoreleased
  // Asks the data source again for everything.
  void reloadData();
  // Asks for the number of rows again: rows added at the end show, the rows
  // already shown stay as they are (their images too).
  void noteNumberOfRowsChanged();
  virtual NSInteger numberOfRows() const;

  bool allowsMultipleSelection() const { return multiple_; }
  void setAllowsMultipleSelection(bool flag) { multiple_ = flag; }
  // Ascending row indexes.
  const std::set<NSInteger> &selectedRowIndexes() const { return selection_; }
  void selectRowIndexes(const std::set<NSInteger> &rows, bool extendSelection);
  void deselectAll(NSObject *sender);
  // The last row selected; -1 when none is.
  NSInteger selectedRow() const;
  NSInteger numberOfSelectedRows() const { return NSInteger(selection_.size()); }
  bool isRowSelected(NSInteger row) const { return selection_.count(row) != 0; }
  void scrollRowToVisible(NSInteger row);
  // The first row that shows (at the top, maybe only in part).
  NSInteger firstVisibleRow() const;

  // With the last-column-only style the last column stays as wide as the
  // room the others leave, whenever the table's width changes; every other
  // style leaves the widths alone.
  NSTableViewColumnAutoresizingStyle columnAutoresizingStyle() const { return autoresizing_; }
  void setColumnAutoresizingStyle(NSTableViewColumnAutoresizingStyle style);
  // Widens or narrows the last column to the room the others leave.
  void sizeLastColumnToFit();
  // The frame a column's data cell draws in (a row's, less the grid lines),
  // in the table's coordinates, y down from the first row; for a row past
  // the end, where it would be.
  NSRect frameOfCellAtColumnRow(NSInteger column, NSInteger row) const;
  // Every row is this many points high.
  CGFloat rowHeight() const;
  void setRowHeight(CGFloat height);
  // The colour behind the rows.
  void setBackgroundColor(NSColor *color);
  // Whether the column titles show above the rows (they do by default).
  bool showsColumnTitles() const { return titles_; }
  void setShowsColumnTitles(bool flag);

  // The scroller shown instead of the table's own vertical scroll bar, over
  // the right edge (retained; nullptr gives the scroll bar back). It shows
  // while there are more rows than fit, follows the scroll position and
  // scrolls the rows when dragged; the wheel and the keys that move the
  // selection scroll them too.
  NSScroller *verticalScroller() const { return verticalScroller_; }
  void setVerticalScroller(NSScroller *scroller);
  void setFrame(NSRect frame) override;

protected:
  ~NSTableView() override;
  const std::vector<NSTableColumn *> &columnList() const { return columns_; }
  // The text of a cell; outline views indent it.
  virtual NSString *cellText(NSTableColumn *column, NSInteger row);
  // The image before a cell's text, from the data source.
  virtual NSImage *cellImage(NSTableColumn *column, NSInteger row);
  void selectionChangedByUser();

private:
  friend class NSTableModel;
  friend class NSTableScrolling;
  friend class NSTableViewTestAccess;
  // With a scroller of its own: the rows that fit wholly in the table.
  NSInteger rowsInView() const;
  // Shows the rows from this one on (a table with a scroller of its own).
  void scrollToFirstRow(NSInteger row);
  void tellSelectionChanged();
  void syncSelectionToWidget();
  void keepSelectedRows();
  void tileScroller();
  void reflectScrollPosition();
  void scrollerChanged(NSObject *sender);
  NSTableViewDataSource *dataSource_ = nullptr;
  NSTableViewDelegate *delegate_ = nullptr;
  std::vector<NSTableColumn *> columns_;
  std::set<NSInteger> selection_;
  NSInteger lastSelected_ = -1;
  NSInteger lastScrolled_ = -1;
  bool multiple_ = false;
  bool syncing_ = false;
  bool titles_ = true;
  NSTableViewColumnAutoresizingStyle autoresizing_ = NSTableViewNoColumnAutoresizing;
  NSScroller *verticalScroller_ = nullptr;  // retained, and a subview
  void *model_ = nullptr;  // the Qt model
};

class NSOutlineViewDataSource {
public:
  virtual ~NSOutlineViewDataSource() = default;
  // The children of an item; nullptr is the root.
  virtual NSInteger outlineViewNumberOfChildrenOfItem(NSOutlineView *outlineView, NSObject *item) = 0;
  virtual NSObject *outlineViewChildOfItem(NSOutlineView *outlineView, NSInteger index, NSObject *item) = 0;
  virtual bool outlineViewIsItemExpandable(NSOutlineView *outlineView, NSObject *item) = 0;
  virtual NSObject *outlineViewObjectValueForTableColumnByItem(NSOutlineView *, NSTableColumn *, NSObject *) {
    return nullptr;
  }
};

class NSOutlineView : public NSTableView {
public:
  explicit NSOutlineView(NSRect frame = NSZeroRect);

  void setOutlineDataSource(NSOutlineViewDataSource *dataSource);  // not retained
  NSInteger numberOfRows() const override;
  NSObject *itemAtRow(NSInteger row) const;
  NSInteger rowForItem(const NSObject *item) const;
  NSInteger levelForRow(NSInteger row) const;
  bool isItemExpanded(const NSObject *item) const;
  void expandItem(NSObject *item);
  void collapseItem(NSObject *item);
  void reloadItems();

protected:
  ~NSOutlineView() override;
  NSString *cellText(NSTableColumn *column, NSInteger row) override;

private:
  struct Row {
    NSObject *item;
    NSInteger level;
  };
  void flatten(NSObject *item, NSInteger level);
  NSOutlineViewDataSource *outlineSource_ = nullptr;
  std::vector<Row> rows_;               // items retained
  std::vector<NSObject *> expanded_;    // retained
};
