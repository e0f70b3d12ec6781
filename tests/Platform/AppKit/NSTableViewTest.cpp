// Table cells with an image before their text: the data source's image is
// drawn in the row, scaled into the cell's square, a row without one draws
// none, and the data source is asked once per cell until the table reloads.
// Rows counted again show what was added or taken at the end and keep the
// rest; the last column can fill the table; a scroller given to the table
// follows its rows, and the table then scrolls itself, Qt's view holding only
// the rows that show.

#include <AppKit/NSCell.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScroller.h>
#include <AppKit/NSTableView.h>
#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QImage>
#include <QPixmap>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <map>
#include <vector>
#include <string>

namespace table_view_test {

// A square image of one colour, 64 points wide (larger than the cell).
NSImage *Swatch(CGFloat r, CGFloat g, CGFloat b) {
  auto *image = new NSImage(NSMakeSize(64, 64));
  image->lockFocus();
  CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
  CGContextSetRGBFillColor(context, r, g, b, 1);
  CGContextFillRect(context, CGRectMake(0, 0, 64, 64));
  image->unlockFocus();
  return static_cast<NSImage *>(image->autorelease());
}

class Source : public NSTableViewDataSource {
 public:
  NSInteger numberOfRowsInTableView(NSTableView *) override { return 3; }
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override {
    return NSString::stringWithUTF8String(row == 1 ? "plain" : "with image");
  }
  NSImage *tableViewImageForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override {
    ++asked[row];
    if (row == 1) return nullptr;
    return row == 0 ? Swatch(1, 0, 0) : Swatch(0, 0, 1);
  }
  std::map<NSInteger, int> asked;
};

TEST(TableCells, DrawTheDataSourcesImageBeforeTheirText) {
  NSAutoreleasePool pool;
  Source source;
  auto *table = new NSTableView(NSMakeRect(0, 0, 240, 120));
  auto *column = new NSTableColumn(NSString::stringWithUTF8String("name"));
  column->setWidth(200);
  table->addTableColumn(column);
  column->release();
  table->setDataSource(&source);
  auto *view = static_cast<QTableView *>(table->platformWidget());
  view->resize(240, 120);
  QAbstractItemModel *model = view->model();

  const int side = int(NSTableView::kCellImageSide);
  struct Case {
    int row;
    bool image;
    QRgb colour;
  } cases[] = {{0, true, qRgb(255, 0, 0)}, {1, false, 0}, {2, true, qRgb(0, 0, 255)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    const QVariant decoration = model->data(model->index(c.row, 0), Qt::DecorationRole);
    ASSERT_EQ(decoration.isValid(), c.image);
    if (!c.image) continue;
    const QImage pixels = decoration.value<QPixmap>().toImage();
    EXPECT_EQ(pixels.size(), QSize(side, side)) << "scaled into the cell's square";
    EXPECT_EQ(pixels.pixel(side / 2, side / 2), c.colour | 0xFF000000u);
  }

  // Drawn in the row, left of its text.
  const QImage shot = view->grab().toImage();
  const QRect first = view->visualRect(model->index(0, 0)).translated(view->viewport()->pos());
  int red = 0;
  for (int x = first.left(); x < first.left() + 3 * side && x < shot.width(); ++x)
    red += qRed(shot.pixel(x, first.center().y())) > 200 && qGreen(shot.pixel(x, first.center().y())) < 60;
  EXPECT_GE(red, side / 2) << "the red image shows in the first row";

  // Painting again asks nothing; a reload asks again.
  view->grab();
  EXPECT_EQ(source.asked[0], 1);
  table->reloadData();
  model->data(model->index(0, 0), Qt::DecorationRole);
  EXPECT_EQ(source.asked[0], 2);
  table->release();
}

// A cell that fills its frame with the colour its value names, marks the
// frame's first corner in green and, highlighted, draws a white band.
class SwatchCell : public NSCell {
 public:
  void drawWithFrame(NSRect frame, NSView *) override {
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    const std::string value = objectValue() ? stringValue()->UTF8String() : "";
    drawn.push_back(value + (isHighlighted() ? "*" : ""));
    const bool red = value == "red";
    CGContextSetRGBFillColor(context, red ? 1 : 0, 0, red ? 0 : 1, 1);
    CGContextFillRect(context, frame);
    CGContextSetRGBFillColor(context, 0, 1, 0, 1);
    CGContextFillRect(context, CGRectMake(frame.origin.x, frame.origin.y, 4, 4));
    if (isHighlighted()) {
      CGContextSetRGBFillColor(context, 1, 1, 1, 1);
      CGContextFillRect(context, CGRectMake(frame.origin.x + 20, frame.origin.y, 10, frame.size.height));
    }
  }
  std::vector<std::string> drawn;

 protected:
  ~SwatchCell() override = default;
};

class ColourSource : public NSTableViewDataSource {
 public:
  NSInteger numberOfRowsInTableView(NSTableView *) override { return rows; }
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override {
    ++asked[row];
    return NSString::stringWithUTF8String(row % 2 ? "blue" : "red");
  }
  NSInteger rows = 100;
  std::map<NSInteger, int> asked;
};

// A column's data cell draws each row shown with the row's value, the
// selected row highlighted, its frame upright (y down from the row's top);
// rows out of sight are never asked for, and painting again asks nothing.
TEST(TableCells, AColumnsDataCellDrawsTheRowsShownWithTheirValuesAndSelection) {
  NSAutoreleasePool pool;
  ColourSource source;
  auto *table = new NSTableView(NSMakeRect(0, 0, 240, 120));
  auto *column = new NSTableColumn(NSString::stringWithUTF8String("name"));
  auto *cell = new SwatchCell();
  column->setDataCell(cell);
  column->setWidth(200);
  table->addTableColumn(column);
  column->release();
  table->setShowsColumnTitles(false);
  table->setRowHeight(20);
  table->setDataSource(&source);
  table->selectRowIndexes({1}, false);
  auto *view = static_cast<QTableView *>(table->platformWidget());
  view->resize(240, 120);
  QAbstractItemModel *model = view->model();
  EXPECT_FALSE(model->data(model->index(0, 0), Qt::DisplayRole).isValid()) << "the cell draws the text";

  const QImage shot = view->grab().toImage();
  EXPECT_EQ(table->rowHeight(), 20);
  struct Case {
    int row;
    QRgb fill;
    bool white;
  } cases[] = {{0, qRgb(255, 0, 0), false}, {1, qRgb(0, 0, 255), true}, {2, qRgb(255, 0, 0), false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    const QRect rect = view->visualRect(model->index(c.row, 0)).translated(view->viewport()->pos());
    EXPECT_EQ(view->rowViewportPosition(c.row + 1) - view->rowViewportPosition(c.row), 20);
    EXPECT_EQ(shot.pixel(rect.left() + 50, rect.center().y()) | 0xFF000000u, c.fill);
    EXPECT_EQ(shot.pixel(rect.left() + 1, rect.top() + 1) | 0xFF000000u, qRgb(0, 255, 0)) << "the corner at the top";
    EXPECT_NE(shot.pixel(rect.left() + 1, rect.bottom() - 1) | 0xFF000000u, qRgb(0, 255, 0));
    EXPECT_EQ((shot.pixel(rect.left() + 25, rect.center().y()) | 0xFF000000u) == qRgb(255, 255, 255), c.white);
  }
  EXPECT_EQ(source.asked.count(50), 0u) << "a row out of sight";
  EXPECT_LE(source.asked.size(), 7u);
  EXPECT_NE(std::find(cell->drawn.begin(), cell->drawn.end(), "blue*"), cell->drawn.end());
  view->grab();
  EXPECT_EQ(source.asked[0], 1) << "painted again from what was drawn";
  table->reloadData();
  view->grab();
  EXPECT_EQ(source.asked[0], 2);
  cell->release();
  table->release();
}

// A swatch cell that has the red rows drawn in advance, in yellow with the
// green corner at their top, but only in the size of the table's cells.
class ReadySwatchCell : public SwatchCell {
 public:
  explicit ReadySwatchCell(NSSize size) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(nullptr, size_t(size.width), size_t(size.height), 8, 0, space,
                                                 kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGColorSpaceRelease(space);
    CGContextSetRGBFillColor(context, 1, 1, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, size.width, size.height));
    CGContextSetRGBFillColor(context, 0, 1, 0, 1);
    CGContextFillRect(context, CGRectMake(0, size.height - 4, 4, 4));  // y up: the top
    picture_ = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    size_ = size;
  }
  CGImageRef drawnPictureForSize(NSSize size, CGFloat scale) const override {
    asked.push_back(size);
    const bool red = objectValue() && std::string(stringValue()->UTF8String()) == "red";
    return red && scale == 1 && size.width == size_.width && size.height == size_.height ? picture_ : nullptr;
  }
  mutable std::vector<NSSize> asked;

 protected:
  ~ReadySwatchCell() override { CGImageRelease(picture_); }

 private:
  CGImageRef picture_ = nullptr;
  NSSize size_;
};

// A picture a cell has ready shows as it is, upright, in place of the cell's
// drawing, when it has the size of the table's cells.
TEST(TableCells, ACellsReadyPictureShowsInsteadOfItsDrawing) {
  NSAutoreleasePool pool;
  ColourSource source;
  auto *table = new NSTableView(NSMakeRect(0, 0, 240, 120));
  auto *column = new NSTableColumn(NSString::stringWithUTF8String("name"));
  column->setWidth(200);
  table->addTableColumn(column);
  table->setShowsColumnTitles(false);
  table->setRowHeight(20);
  auto *view = static_cast<QTableView *>(table->platformWidget());
  view->resize(240, 120);
  QAbstractItemModel *model = view->model();
  table->setDataSource(&source);
  const NSRect cellFrame = table->frameOfCellAtColumnRow(0, 1);
  const QRect second = view->visualRect(model->index(1, 0));
  EXPECT_EQ(QRect(int(cellFrame.origin.x), int(cellFrame.origin.y), int(cellFrame.size.width),
                  int(cellFrame.size.height)),
            second)
      << "the frame the cells draw in (nothing scrolled)";
  EXPECT_EQ(table->frameOfCellAtColumnRow(1, 0).size.width, 0) << "no such column";

  auto *cell = new ReadySwatchCell(cellFrame.size);
  column->setDataCell(cell);
  column->release();
  table->reloadData();
  const QImage shot = view->grab().toImage();
  ASSERT_FALSE(cell->asked.empty());
  for (const NSSize &size : cell->asked) EXPECT_TRUE(size.width == cellFrame.size.width && size.height == cellFrame.size.height);
  struct Case {
    int row;
    QRgb fill;
  } cases[] = {{0, qRgb(255, 255, 0)}, {1, qRgb(0, 0, 255)}, {2, qRgb(255, 255, 0)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    const QRect rect = view->visualRect(model->index(c.row, 0)).translated(view->viewport()->pos());
    EXPECT_EQ(shot.pixel(rect.left() + 50, rect.center().y()) | 0xFF000000u, c.fill);
    EXPECT_EQ(shot.pixel(rect.left() + 1, rect.top() + 1) | 0xFF000000u, qRgb(0, 255, 0)) << "the corner at the top";
    EXPECT_NE(shot.pixel(rect.left() + 1, rect.bottom() - 1) | 0xFF000000u, qRgb(0, 255, 0));
  }
  EXPECT_EQ(std::count(cell->drawn.begin(), cell->drawn.end(), "red"), 0) << "ready rows are not drawn again";
  EXPECT_NE(std::find(cell->drawn.begin(), cell->drawn.end(), "blue"), cell->drawn.end());

  // Another width has no ready picture: the cell draws the row itself.
  column->setWidth(150);
  table->reloadData();
  cell->drawn.clear();
  view->grab();
  EXPECT_NE(std::find(cell->drawn.begin(), cell->drawn.end(), "red"), cell->drawn.end());
  cell->release();
  table->release();
}

class GrowingSource : public NSTableViewDataSource {
 public:
  NSInteger numberOfRowsInTableView(NSTableView *) override { return rows; }
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override {
    return NSString::stringWithUTF8String(("row " + std::to_string(row)).c_str());
  }
  NSImage *tableViewImageForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override {
    ++asked[row];
    return Swatch(0, 1, 0);
  }
  NSInteger rows = 2;
  std::map<NSInteger, int> asked;
};

class SelectionCounter : public NSTableViewDelegate {
 public:
  void tableViewSelectionDidChange(NSNotification *) override { ++changes; }
  int changes = 0;
};

TEST(TableRows, CountedAgainTheyGrowAndShrinkAtTheEndAndAScrollerFollowsThem) {
  NSAutoreleasePool pool;
  GrowingSource source;
  auto *table = new NSTableView(NSMakeRect(0, 0, 240, 120));
  auto *column = new NSTableColumn(NSString::stringWithUTF8String("name"));
  table->addTableColumn(column);
  column->release();
  table->setDataSource(&source);
  table->setShowsColumnTitles(false);
  table->setColumnAutoresizingStyle(NSTableViewLastColumnOnlyAutoresizingStyle);
  auto *scroller = new NSScroller(NSMakeRect(0, 0, 0, 1));
  table->setVerticalScroller(scroller);
  scroller->release();
  auto *view = static_cast<QTableView *>(table->platformWidget());
  view->show();  // its scroll range follows its layout, which waits for the loop
  const auto settle = [] { QCoreApplication::processEvents(); };
  settle();
  QAbstractItemModel *model = view->model();
  EXPECT_FALSE(view->wordWrap()) << "one line a cell";
  EXPECT_GE(column->width(), 230) << "the only column fills the table";
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the scroller takes the scroll bar's place";
  EXPECT_TRUE(scroller->isHidden()) << "two rows fit";
  table->selectRowIndexes({1}, false);
  model->data(model->index(0, 0), Qt::DecorationRole);

  // The data source's count alone changes nothing shown.
  source.rows = 50;
  EXPECT_EQ(model->rowCount(), 2);
  table->noteNumberOfRowsChanged();
  settle();
  // With a scroller of its own the table scrolls itself: Qt's view holds the
  // rows that show, not all 50.
  const int shown = model->rowCount();
  EXPECT_GT(shown, 2);
  EXPECT_LT(shown, 10);
  const auto text = [&](int row) { return model->data(model->index(row, 0), Qt::DisplayRole).toString().toStdString(); };
  EXPECT_EQ(text(shown - 1), "row " + std::to_string(shown - 1));
  model->data(model->index(0, 0), Qt::DecorationRole);
  EXPECT_EQ(source.asked[0], 1) << "the rows shown before keep their images";
  EXPECT_EQ(table->selectedRow(), 1);
  EXPECT_FALSE(scroller->isHidden()) << "50 rows do not fit";
  EXPECT_LT(scroller->knobProportion(), 0.5);
  table->scrollRowToVisible(49);
  settle();
  EXPECT_DOUBLE_EQ(scroller->doubleValue(), 1.0);
  EXPECT_EQ(text(model->rowCount() - 1), "row 49") << "the last row at the bottom";
  EXPECT_EQ(table->firstVisibleRow(), 50 - model->rowCount());
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->minimum()) << "the table scrolls, not Qt";
  EXPECT_TRUE(view->selectionModel()->selectedRows().empty()) << "the selected row is out of sight";
  EXPECT_EQ(table->selectedRow(), 1) << "and still selected";
  // Dragging the scroller to the top scrolls the rows there, the selection with them.
  scroller->setDoubleValue(0);
  NSSendAction(scroller->action(), scroller->target(), scroller);
  EXPECT_EQ(table->firstVisibleRow(), 0);
  EXPECT_EQ(text(0), "row 0");
  EXPECT_TRUE(view->selectionModel()->isRowSelected(1, QModelIndex()));
  // A notch of the wheel scrolls as many rows as the system says.
  QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(table->firstVisibleRow(), QApplication::wheelScrollLines());
  EXPECT_EQ(text(0), "row " + std::to_string(QApplication::wheelScrollLines()));
  // Keys move the selection past the rows Qt holds, scrolling it into sight,
  // and tell the delegate as a click does; at the ends they stop.
  SelectionCounter counter;
  table->setDelegate(&counter);
  struct KeyCase {
    Qt::Key key;
    NSInteger selected, first;
  } keys[] = {{Qt::Key_End, 49, 50 - NSInteger(shown - 1)}, {Qt::Key_Down, 49, 50 - NSInteger(shown - 1)},
              {Qt::Key_Home, 0, 0}, {Qt::Key_Up, 0, 0}, {Qt::Key_PageDown, NSInteger(shown - 1), 1},
              {Qt::Key_Down, NSInteger(shown), 2}};
  int told = 0;
  for (const KeyCase &k : keys) {
    SCOPED_TRACE(k.key);
    const NSInteger before = table->selectedRow();
    QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    EXPECT_EQ(table->selectedRow(), k.selected);
    EXPECT_EQ(table->firstVisibleRow(), k.first);
    if (before != k.selected) ++told;
    EXPECT_EQ(counter.changes, told);
  }
  table->setDelegate(nullptr);

  // Taken from the end, the rows and their selection go.
  source.rows = 1;
  table->noteNumberOfRowsChanged();
  settle();
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(table->selectedRow(), -1);
  EXPECT_TRUE(scroller->isHidden());
  table->release();
}

}  // namespace table_view_test
