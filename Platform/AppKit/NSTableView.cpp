#include <AppKit/NSTableView.h>

#include <AppKit/NSImage.h>
#include <AppKit/NSScroller.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <AppKit/NSCell.h>
#include <AppKit/NSColor.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QPixmap>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include <CoreGraphics/Private/CGInternal.h>

#include "Private/AppKitDrawing.h"
#include "Private/AppKitQt.h"

NSString *const NSTableViewSelectionDidChangeNotification =
    NSString::fromCF(CFSTR("NSTableViewSelectionDidChangeNotification"));

// Columns --------------------------------------------------------------------

NSTableColumn::NSTableColumn(const NSString *identifier)
    : identifier_((identifier ? identifier : NSString::string())->copy()), title_(NSString::string()->copy()) {}

NSTableColumn::~NSTableColumn() {
  identifier_->release();
  title_->release();
  if (dataCell_) dataCell_->release();
}

void NSTableColumn::setDataCell(NSCell *cell) {
  if (cell) cell->retain();
  if (dataCell_) dataCell_->release();
  dataCell_ = cell;
}

void NSTableColumn::setTitle(const NSString *title) {
  NSString *copy = (title ? title : NSString::string())->copy();
  title_->release();
  title_ = copy;
}

// The Qt model over the data source. A table that scrolls itself (it has a
// scroller of its own) shows its rows from first_ on, and the model holds
// only those that show: Qt's row i is the table's row first_ + i.
class NSTableModel : public QAbstractTableModel {
public:
  explicit NSTableModel(NSTableView *table) : table_(table) {}
  // The rows as the table last counted them (reloadData, noteNumberOfRowsChanged).
  int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex &parent) const override {
    return parent.isValid() ? 0 : int(std::max<size_t>(1, table_->columns_.size()));
  }
  QVariant data(const QModelIndex &index, int role) const override {
    if (size_t(index.column()) >= table_->columns_.size()) return {};
    NSTableColumn *column = table_->columns_[size_t(index.column())];
    if (column->dataCell()) return {};  // the cell draws it all
    const NSInteger row = tableRow(index.row());
    if (role == Qt::DecorationRole) {
      // Drawn once per cell until the next reload: the view asks at every paint.
      const auto key = std::make_pair(row, NSInteger(index.column()));
      auto found = images_.find(key);
      if (found == images_.end()) found = images_.emplace(key, Pixmap(table_->cellImage(column, row))).first;
      return found->second;
    }
    if (role != Qt::DisplayRole) return {};
    NSString *text = table_->cellText(column, row);
    return QString::fromUtf8(text ? text->UTF8String() : "");
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || size_t(section) >= table_->columns_.size()) {
      return {};
    }
    return QString::fromUtf8(table_->columns_[size_t(section)]->title()->UTF8String());
  }
  // The picture of a cell drawn by its column's data cell, made once until
  // the rows change: a table repainted as rows are added below the ones
  // shown (or scrolled back to) asks its data source for nothing.
  const QImage &cellPicture(NSTableColumn *column, NSInteger row, int columnIndex, QSize size, qreal scale,
                            bool selected) const {
    const CellKey key{row, columnIndex, selected, size.width(), size.height()};
    auto found = pictures_.find(key);
    if (found != pictures_.end()) return found->second;
    if (pictures_.size() >= kPictureCapacity) pictures_.clear();  // rows scrolled past
    return pictures_.emplace(key, drawCell(column, row, size, scale, selected)).first->second;
  }
  NSTableColumn *columnAt(int index) const {
    return index >= 0 && size_t(index) < table_->columns_.size() ? table_->columns_[size_t(index)] : nullptr;
  }
  NSInteger tableRow(int row) const { return first_ + row; }
  NSInteger first() const { return first_; }
  NSInteger total() const { return total_; }
  bool scrolledByTable() const { return self_; }
  // The table scrolls itself from now on (or no more), from its first row.
  void setScrolledByTable(bool flag) {
    self_ = flag;
    first_ = 0;
    reset();
  }
  void reset() {
    beginResetModel();
    images_.clear();
    pictures_.clear();
    total_ = table_->numberOfRows();
    first_ = std::clamp<NSInteger>(first_, 0, lastFirst());
    rows_ = shown(first_);
    endResetModel();
  }
  // Rows added at the end or taken from it, without touching the others.
  // Whether the rows shown moved (the end came above them).
  bool recount() {
    total_ = table_->numberOfRows();
    if (self_ && first_ > lastFirst()) {
      showFrom(lastFirst());
      forget(total_);
      return true;
    }
    const int now = shown(first_);
    if (now > rows_) {
      beginInsertRows(QModelIndex(), rows_, now - 1);
      rows_ = now;
      endInsertRows();
    } else if (now < rows_) {
      beginRemoveRows(QModelIndex(), now, rows_ - 1);
      rows_ = now;
      endRemoveRows();
    }
    forget(total_);
    return false;
  }
  // Shows the table's rows from this one on; whether they moved.
  bool showFrom(NSInteger row) {
    row = self_ ? std::clamp<NSInteger>(row, 0, lastFirst()) : 0;
    if (row == first_ && shown(row) == rows_) return false;
    beginResetModel();  // the cells' pictures stay: they belong to the table's rows
    first_ = row;
    rows_ = shown(row);
    endResetModel();
    return true;
  }

private:
  // The image scaled into the cell's square; no value for none.
  static QVariant Pixmap(NSImage *image) {
    if (!image) return {};
    const int side = int(NSTableView::kCellImageSide);
    NSRect rect = NSMakeRect(0, 0, side, side);
    CGImageRef picture = image->CGImageForProposedRect(&rect, nullptr, nullptr);
    if (!picture) return {};
    QImage square(side, side, appkit::kCacheFormat);
    square.fill(Qt::transparent);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(square.bits(), size_t(side), size_t(side), 8,
                                                 size_t(square.bytesPerLine()), space, appkit::CacheBitmapInfo());
    CGColorSpaceRelease(space);
    if (!context) return {};
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextDrawImage(context, CGRectMake(0, 0, side, side), picture);
    CGContextRelease(context);
    return QPixmap::fromImage(square);
  }

  // The rows that show from this one on: all of them, unless the table
  // scrolls itself, and then those that fit wholly and the one in part
  // below them.
  int shown(NSInteger from) const {
    const NSInteger rest = std::max<NSInteger>(0, total_ - from);
    return int(self_ ? std::min(rest, table_->rowsInView() + 1) : rest);
  }
  // The last row that can show at the top: the end of the rows at the bottom.
  NSInteger lastFirst() const { return self_ ? std::max<NSInteger>(0, total_ - table_->rowsInView()) : 0; }
  // What was kept of the rows from this one on.
  void forget(NSInteger from) {
    images_.erase(images_.lower_bound(std::make_pair(from, NSInteger(0))), images_.end());
    pictures_.erase(pictures_.lower_bound(CellKey{from, 0, false, 0, 0}), pictures_.end());
  }

  QImage drawCell(NSTableColumn *column, NSInteger row, QSize size, qreal scale, bool selected) const;
  struct CellKey {
    NSInteger row;
    int column;
    bool selected;
    int width, height;
    bool operator<(const CellKey &other) const {
      return std::tie(row, column, selected, width, height) <
             std::tie(other.row, other.column, other.selected, other.width, other.height);
    }
  };
  static constexpr size_t kPictureCapacity = 512;

  NSTableView *table_;
  int rows_ = 0;           // in the Qt view
  NSInteger total_ = 0;    // in the table
  NSInteger first_ = 0;    // the table's row at the top
  bool self_ = false;      // the table scrolls itself
  mutable std::map<std::pair<NSInteger, NSInteger>, QVariant> images_;
  mutable std::map<CellKey, QImage> pictures_;
};

// Draws the cells of columns that have a data cell: the row's background
// (selected or not) as the style has it, then the cell's picture.
class NSTableCellDelegate : public QStyledItemDelegate {
public:
  NSTableCellDelegate(NSTableModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    NSTableColumn *column = model_->columnAt(index.column());
    if (!column || !column->dataCell()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // The view's option as it is: the model answers no role for such a cell
    // (no background brush to add), and asking it each role costs more than
    // the row's picture.
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    const bool selected = option.state & QStyle::State_Selected;
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    const QImage &picture =
        model_->cellPicture(column, model_->tableRow(index.row()), index.column(), option.rect.size(), scale, selected);
    if (!picture.isNull()) painter->drawImage(option.rect.topLeft(), picture);
  }

private:
  NSTableModel *model_;
};

namespace {

// The image's pixels as they are, without a copy: the picture holds the image.
QImage PictureOfImage(CGImageRef image, QSize size, qreal scale) {
  cairo_surface_t *surface = image && !image->isMask ? image->surface : nullptr;
  if (!surface || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return {};
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  if (width != int(std::ceil(size.width() * scale)) || height != int(std::ceil(size.height() * scale))) return {};
  cairo_surface_flush(surface);
  const uchar *pixels = cairo_image_surface_get_data(surface);
  if (!pixels) return {};
  QImage picture(pixels, width, height, cairo_image_surface_get_stride(surface), appkit::kCacheFormat,
                 [](void *held) { CGImageRelease(static_cast<CGImageRef>(held)); }, CGImageRetain(image));
  picture.setDevicePixelRatio(scale);
  return picture;
}

}  // namespace

QImage NSTableModel::drawCell(NSTableColumn *column, NSInteger row, QSize size, qreal scale, bool selected) const {
  NSCell *cell = column->dataCell();
  if (!cell || size.isEmpty()) return {};
  NSAutoreleasePool pool;
  NSTableViewDataSource *source = table_->dataSource_;
  NSObject *value = source ? source->tableViewObjectValueForTableColumnRow(table_, column, row) : nullptr;
  cell->setObjectValue(value);
  cell->setHighlighted(selected);
  // A picture drawn in advance shows as it is.
  QImage ready = PictureOfImage(cell->drawnPictureForSize(NSMakeSize(size.width(), size.height()), scale), size, scale);
  if (!ready.isNull()) {
    cell->setObjectValue(nullptr);
    return ready;
  }
  QImage picture(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))),
                 appkit::kCacheFormat);
  picture.fill(Qt::transparent);
  picture.setDevicePixelRatio(scale);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(picture.bits(), size_t(picture.width()), size_t(picture.height()), 8,
                                               size_t(picture.bytesPerLine()), space, appkit::CacheBitmapInfo());
  CGColorSpaceRelease(space);
  if (!context) {
    cell->setObjectValue(nullptr);
    return {};
  }
  // The row's frame from its top-left corner, y down.
  CGContextScaleCTM(context, scale, scale);
  CGContextTranslateCTM(context, 0, size.height());
  CGContextScaleCTM(context, 1, -1);
  {
    appkit::DrawingScope scope(context, true);
    cell->drawWithFrame(NSMakeRect(0, 0, size.width(), size.height()), table_);
  }
  cell->setObjectValue(nullptr);
  CGContextRelease(context);
  return picture;
}

// Tables ---------------------------------------------------------------------

// The wheel over the rows and the keys that move the selection, in a table
// that scrolls itself: the Qt view, which holds only the rows that show,
// could move neither past them.
class NSTableScrolling : public QObject {
public:
  NSTableScrolling(NSTableView *table, QObject *parent) : QObject(parent), table_(table) {}
  bool eventFilter(QObject *, QEvent *event) override {
    auto *model = static_cast<NSTableModel *>(table_->model_);
    if (!model->scrolledByTable()) return false;
    if (event->type() == QEvent::Wheel) {
      wheel_ += static_cast<QWheelEvent *>(event)->angleDelta().y();
      const int notches = wheel_ / 120;  // a notch is 120 eighths of a degree
      wheel_ -= notches * 120;
      if (notches) table_->scrollToFirstRow(model->first() - NSInteger(notches) * QApplication::wheelScrollLines());
      return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    const NSInteger selected = table_->selectedRow(), page = table_->rowsInView(), total = model->total();
    NSInteger target = 0;
    switch (key->key()) {
      case Qt::Key_Up: target = selected - 1; break;
      case Qt::Key_Down: target = selected + 1; break;
      case Qt::Key_PageUp: target = selected - page; break;
      case Qt::Key_PageDown: target = std::max<NSInteger>(0, selected) + page; break;
      case Qt::Key_Home: target = 0; break;
      case Qt::Key_End: target = total - 1; break;
      default: return false;
    }
    if (total <= 0) return true;
    target = std::clamp<NSInteger>(target, 0, total - 1);
    table_->scrollRowToVisible(target);
    if (target != selected) {
      table_->selectRowIndexes({target}, false);
      table_->tellSelectionChanged();
    }
    return true;
  }

private:
  NSTableView *table_;
  int wheel_ = 0;  // turned but not yet scrolled
};

NSTableView::NSTableView(NSRect frame) : NSControl(frame) {
  auto *view = new QTableView();
  auto *model = new NSTableModel(this);
  model->setParent(view);
  model_ = model;
  view->setModel(model);
  view->setItemDelegate(new NSTableCellDelegate(model, view));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->verticalHeader()->hide();
  // No lines between the cells unless asked for: rows and columns stand on
  // the table's background alone.
  view->setShowGrid(false);
  // One line a cell, shortened at its end, as table cells are.
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, [this] { selectionChangedByUser(); });
  QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, [this](int section, int, int size) {
    if (size_t(section) < columns_.size()) columns_[size_t(section)]->setWidth(size);
  });
  QScrollBar *bar = view->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::rangeChanged, [this] { reflectScrollPosition(); });
  QObject::connect(bar, &QScrollBar::valueChanged, [this, view, bar, model](int value) {
    if (!model->scrolledByTable() || value == bar->minimum()) {
      reflectScrollPosition();
      return;
    }
    // Qt scrolled the rows it holds (to show the row in part at the bottom):
    // the table scrolls instead, once Qt is done.
    const NSInteger by = value - bar->minimum();
    bar->setValue(bar->minimum());
    QMetaObject::invokeMethod(view, [this, model, by] { scrollToFirstRow(model->first() + by); }, Qt::QueuedConnection);
  });
  auto *scrolling = new NSTableScrolling(this, view);
  view->installEventFilter(scrolling);
  view->viewport()->installEventFilter(scrolling);
  setPlatformWidget(view);
}

NSTableView::~NSTableView() {
  if (verticalScroller_) {
    verticalScroller_->setTarget(nullptr);
    verticalScroller_->release();
  }
  for (NSTableColumn *c : columns_) c->release();
}

void NSTableView::setColumnAutoresizingStyle(NSTableViewColumnAutoresizingStyle style) {
  autoresizing_ = style;
  auto *view = static_cast<QTableView *>(platformWidget());
  view->horizontalHeader()->setStretchLastSection(style == NSTableViewLastColumnOnlyAutoresizingStyle);
  if (style == NSTableViewLastColumnOnlyAutoresizingStyle) sizeLastColumnToFit();
}

void NSTableView::sizeLastColumnToFit() {
  if (columns_.empty()) return;
  auto *view = static_cast<QTableView *>(platformWidget());
  CGFloat others = 0;
  for (size_t i = 0; i + 1 < columns_.size(); ++i) others += columns_[i]->width();
  // The room inside the frame, less the table's own scroll bar when it shows one.
  CGFloat room = frame().size.width - 2 * view->frameWidth();
  if (!verticalScroller_ && view->verticalScrollBar()->isVisible()) room -= view->verticalScrollBar()->width();
  const CGFloat width = std::max<CGFloat>(0, room - others);
  columns_.back()->setWidth(width);
  view->setColumnWidth(int(columns_.size() - 1), int(width));
}

void NSTableView::setShowsColumnTitles(bool flag) {
  titles_ = flag;
  static_cast<QTableView *>(platformWidget())->horizontalHeader()->setVisible(flag);
  scrollToFirstRow(firstVisibleRow());  // room for more rows, or fewer
  tileScroller();
}

void NSTableView::setVerticalScroller(NSScroller *scroller) {
  if (scroller == verticalScroller_) return;
  auto *view = static_cast<QTableView *>(platformWidget());
  if (verticalScroller_) {
    verticalScroller_->setTarget(nullptr);
    verticalScroller_->removeFromSuperview();
    verticalScroller_->release();
  }
  verticalScroller_ = scroller;
  view->setVerticalScrollBarPolicy(scroller ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  if (scroller) view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  static_cast<NSTableModel *>(model_)->setScrolledByTable(scroller != nullptr);
  keepSelectedRows();
  if (scroller) {
    scroller->retain();
    scroller->setTarget(this);
    scroller->setAction(SEL(&NSTableView::scrollerChanged, "scrollerChanged:"));
    addSubview(scroller);
  }
  tileScroller();
}

void NSTableView::setFrame(NSRect frame) {
  NSControl::setFrame(frame);
  scrollToFirstRow(firstVisibleRow());  // room for more rows, or fewer
  tileScroller();
  if (autoresizing_ == NSTableViewLastColumnOnlyAutoresizingStyle) sizeLastColumnToFit();
}

void NSTableView::tileScroller() {
  if (!verticalScroller_) return;
  const NSRect frame = this->frame();
  const CGFloat width = std::min(NSScroller::scrollerWidthForControlSize(verticalScroller_->controlSize()),
                                 frame.size.width);
  auto *view = static_cast<QTableView *>(platformWidget());
  // Beside the rows, below the column titles (the table is not flipped).
  const CGFloat titles = view->horizontalHeader()->isVisible() ? view->horizontalHeader()->height() : 0;
  verticalScroller_->setFrame(
      NSMakeRect(frame.size.width - width, 0, width, std::max<CGFloat>(0, frame.size.height - titles)));
  reflectScrollPosition();
}

NSInteger NSTableView::rowsInView() const {
  auto *view = static_cast<QTableView *>(platformWidget());
  const CGFloat titles = titles_ ? view->horizontalHeader()->sizeHint().height() : 0;
  const CGFloat room = frame().size.height - titles - 2 * view->frameWidth();
  return std::max<NSInteger>(1, NSInteger(std::floor(room / std::max(1, view->verticalHeader()->defaultSectionSize()))));
}

NSInteger NSTableView::firstVisibleRow() const {
  auto *model = static_cast<NSTableModel *>(model_);
  if (model->scrolledByTable()) return model->first();
  return std::max(0, static_cast<QTableView *>(platformWidget())->rowAt(0));
}

void NSTableView::scrollToFirstRow(NSInteger row) {
  auto *model = static_cast<NSTableModel *>(model_);
  if (!model->scrolledByTable()) return;
  if (model->showFrom(row)) syncSelectionToWidget();
  reflectScrollPosition();
}

void NSTableView::reflectScrollPosition() {
  if (!verticalScroller_) return;
  auto *model = static_cast<NSTableModel *>(model_);
  if (model->scrolledByTable()) {
    const NSInteger fit = rowsInView(), range = model->total() - fit;
    verticalScroller_->setHidden(range <= 0);
    if (range <= 0) return;
    verticalScroller_->setKnobProportion(CGFloat(fit) / CGFloat(model->total()));
    verticalScroller_->setDoubleValue(double(model->first()) / double(range));
    return;
  }
  const QScrollBar *bar = static_cast<QTableView *>(platformWidget())->verticalScrollBar();
  const int range = bar->maximum() - bar->minimum();
  verticalScroller_->setHidden(range <= 0);
  if (range <= 0) return;
  verticalScroller_->setKnobProportion(CGFloat(bar->pageStep()) / CGFloat(range + bar->pageStep()));
  verticalScroller_->setDoubleValue(double(bar->value() - bar->minimum()) / range);
}

void NSTableView::scrollerChanged(NSObject *) {
  if (!verticalScroller_) return;
  auto *model = static_cast<NSTableModel *>(model_);
  if (model->scrolledByTable()) {
    const NSInteger range = std::max<NSInteger>(0, model->total() - rowsInView());
    scrollToFirstRow(NSInteger(std::lround(verticalScroller_->doubleValue() * double(range))));
    return;
  }
  QScrollBar *bar = static_cast<QTableView *>(platformWidget())->verticalScrollBar();
  bar->setValue(bar->minimum() + int(std::lround(verticalScroller_->doubleValue() * (bar->maximum() - bar->minimum()))));
}

void NSTableView::setDataSource(NSTableViewDataSource *dataSource) {
  dataSource_ = dataSource;
  reloadData();
}

void NSTableView::addTableColumn(NSTableColumn *column) {
  if (!column) return;
  columns_.push_back(static_cast<NSTableColumn *>(column->retain()));
  reloadData();
}

NSArray *NSTableView::tableColumns() const { return appkit::ArrayOf(columns_); }

CGFloat NSTableView::rowHeight() const {
  return static_cast<QTableView *>(platformWidget())->verticalHeader()->defaultSectionSize();
}

NSRect NSTableView::frameOfCellAtColumnRow(NSInteger column, NSInteger row) const {
  if (column < 0 || size_t(column) >= columns_.size() || row < 0) return NSZeroRect;
  auto *view = static_cast<QTableView *>(platformWidget());
  // As the view lays its cells out: each one short of the grid line after it.
  const int grid = view->showGrid() ? 1 : 0;
  const int height = view->verticalHeader()->defaultSectionSize();
  return NSMakeRect(view->horizontalHeader()->sectionPosition(int(column)), CGFloat(row) * height,
                    std::max(0, view->columnWidth(int(column)) - grid), std::max(0, height - grid));
}

void NSTableView::setRowHeight(CGFloat height) {
  QHeaderView *rows = static_cast<QTableView *>(platformWidget())->verticalHeader();
  // Fixed heights: nothing is measured as rows come and go.
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(std::max(1, int(std::lround(height))));
  rows->setDefaultSectionSize(std::max(1, int(std::lround(height))));
  scrollToFirstRow(firstVisibleRow());  // room for more rows, or fewer
}

void NSTableView::setBackgroundColor(NSColor *color) {
  if (!color) return;
  auto *view = static_cast<QTableView *>(platformWidget());
  QPalette palette = view->palette();
  const QColor base = QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()),
                                       float(color->blueComponent()), float(color->alphaComponent()));
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, base);
  view->setPalette(palette);
}



void NSTableView::reloadData() {
  auto *model = static_cast<NSTableModel *>(model_);
  model->reset();
  auto *view = static_cast<QTableView *>(platformWidget());
  // The few rows of a table that scrolls itself laid out at once, not after
  // the next paint, which would then be followed by another.
  if (model->scrolledByTable()) view->doItemsLayout();
  for (size_t i = 0; i < columns_.size(); ++i) view->setColumnWidth(int(i), int(columns_[i]->width()));
  if (autoresizing_ == NSTableViewLastColumnOnlyAutoresizingStyle) sizeLastColumnToFit();
  keepSelectedRows();
  reflectScrollPosition();
}

void NSTableView::noteNumberOfRowsChanged() {
  static_cast<NSTableModel *>(model_)->recount();
  keepSelectedRows();
  reflectScrollPosition();
}

void NSTableView::keepSelectedRows() {
  // Rows that are gone leave the selection.
  const NSInteger rows = numberOfRows();
  std::set<NSInteger> kept;
  for (NSInteger r : selection_) {
    if (r < rows) kept.insert(r);
  }
  selection_ = kept;
  syncSelectionToWidget();
}

NSInteger NSTableView::numberOfRows() const { return dataSource_ ? dataSource_->numberOfRowsInTableView(const_cast<NSTableView *>(this)) : 0; }

NSString *NSTableView::cellText(NSTableColumn *column, NSInteger row) {
  NSObject *value = dataSource_ ? dataSource_->tableViewObjectValueForTableColumnRow(this, column, row) : nullptr;
  if (!value) return nullptr;
  return value->isKindOfClass<NSString>() ? static_cast<NSString *>(value) : value->description();
}

NSImage *NSTableView::cellImage(NSTableColumn *column, NSInteger row) {
  return dataSource_ ? dataSource_->tableViewImageForTableColumnRow(this, column, row) : nullptr;
}

void NSTableView::selectRowIndexes(const std::set<NSInteger> &rows, bool extendSelection) {
  if (!extendSelection) selection_.clear();
  const NSInteger count = numberOfRows();
  for (NSInteger r : rows) {
    if (r < 0 || r >= count) continue;
    if (!multiple_) selection_.clear();
    selection_.insert(r);
    lastSelected_ = r;
  }
  syncSelectionToWidget();
}

void NSTableView::deselectAll(NSObject *) {
  selection_.clear();
  syncSelectionToWidget();
}

NSInteger NSTableView::selectedRow() const {
  if (selection_.empty()) return -1;
  return selection_.count(lastSelected_) ? lastSelected_ : *selection_.rbegin();
}

void NSTableView::scrollRowToVisible(NSInteger row) {
  if (row < 0 || row >= numberOfRows()) return;
  lastScrolled_ = row;
  auto *model = static_cast<NSTableModel *>(model_);
  if (model->scrolledByTable()) {
    const NSInteger first = model->first(), fit = rowsInView();
    if (row < first) scrollToFirstRow(row);
    if (row >= first + fit) scrollToFirstRow(row - fit + 1);
    return;
  }
  auto *view = static_cast<QTableView *>(platformWidget());
  view->scrollTo(view->model()->index(int(row), 0));
}

void NSTableView::syncSelectionToWidget() {
  auto *view = static_cast<QTableView *>(platformWidget());
  auto *model = static_cast<NSTableModel *>(model_);
  syncing_ = true;
  QItemSelection selection;
  const int shown = model->rowCount(QModelIndex());
  for (NSInteger r : selection_) {
    const NSInteger row = r - model->first();  // the Qt view's row
    if (row < 0 || row >= shown) continue;
    selection.select(model->index(int(row), 0), model->index(int(row), std::max(0, model->columnCount({}) - 1)));
  }
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

void NSTableView::selectionChangedByUser() {
  if (syncing_) return;
  auto *view = static_cast<QTableView *>(platformWidget());
  auto *model = static_cast<NSTableModel *>(model_);
  // Selected rows scrolled out of the Qt view stay selected where several can be.
  std::set<NSInteger> kept;
  const NSInteger first = model->first(), end = first + model->rowCount(QModelIndex());
  if (multiple_)
    for (NSInteger r : selection_)
      if (r < first || r >= end) kept.insert(r);
  selection_.swap(kept);
  for (const QModelIndex &index : view->selectionModel()->selectedRows()) selection_.insert(first + index.row());
  if (!selection_.empty()) lastSelected_ = *selection_.rbegin();
  tellSelectionChanged();
}

void NSTableView::tellSelectionChanged() {
  NSNotification *n = NSNotification::notificationWithNameObject(NSTableViewSelectionDidChangeNotification, this);
  if (delegate_) delegate_->tableViewSelectionDidChange(n);
  NSNotificationCenter::defaultCenter()->postNotification(n);
  userChangedValue();
}

// Outlines -------------------------------------------------------------------

NSOutlineView::NSOutlineView(NSRect frame) : NSTableView(frame) {}

NSOutlineView::~NSOutlineView() {
  for (Row &r : rows_) r.item->release();
  for (NSObject *item : expanded_) item->release();
}

void NSOutlineView::setOutlineDataSource(NSOutlineViewDataSource *dataSource) {
  outlineSource_ = dataSource;
  reloadItems();
}

void NSOutlineView::flatten(NSObject *item, NSInteger level) {
  const NSInteger count = outlineSource_->outlineViewNumberOfChildrenOfItem(this, item);
  for (NSInteger i = 0; i < count; ++i) {
    NSObject *child = outlineSource_->outlineViewChildOfItem(this, i, item);
    if (!child) continue;
    rows_.push_back(Row{child->retain(), level});
    if (isItemExpanded(child) && outlineSource_->outlineViewIsItemExpandable(this, child)) flatten(child, level + 1);
  }
}

void NSOutlineView::reloadItems() {
  for (Row &r : rows_) r.item->release();
  rows_.clear();
  if (outlineSource_) flatten(nullptr, 0);
  reloadData();
}

NSInteger NSOutlineView::numberOfRows() const { return NSInteger(rows_.size()); }

NSObject *NSOutlineView::itemAtRow(NSInteger row) const {
  return row >= 0 && row < numberOfRows() ? rows_[size_t(row)].item : nullptr;
}

NSInteger NSOutlineView::rowForItem(const NSObject *item) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].item == item) return NSInteger(i);
  }
  return -1;
}

NSInteger NSOutlineView::levelForRow(NSInteger row) const {
  return row >= 0 && row < numberOfRows() ? rows_[size_t(row)].level : -1;
}

bool NSOutlineView::isItemExpanded(const NSObject *item) const {
  return std::find(expanded_.begin(), expanded_.end(), item) != expanded_.end();
}

void NSOutlineView::expandItem(NSObject *item) {
  if (!item || isItemExpanded(item)) return;
  expanded_.push_back(item->retain());
  reloadItems();
}

void NSOutlineView::collapseItem(NSObject *item) {
  auto it = std::find(expanded_.begin(), expanded_.end(), item);
  if (it == expanded_.end()) return;
  expanded_.erase(it);
  item->release();
  reloadItems();
}

NSString *NSOutlineView::cellText(NSTableColumn *column, NSInteger row) {
  NSObject *item = itemAtRow(row);
  NSObject *value =
      outlineSource_ && item ? outlineSource_->outlineViewObjectValueForTableColumnByItem(this, column, item) : nullptr;
  NSString *text = value ? (value->isKindOfClass<NSString>() ? static_cast<NSString *>(value) : value->description())
                         : NSString::string();
  // The first column shows the level by indentation.
  if (!columnList().empty() && column != columnList().front()) return text;
  NSMutableString *indented = NSMutableString::string();
  for (NSInteger i = 0; i < levelForRow(row); ++i) indented->appendString(NSString::stringWithUTF8String("    "));
  indented->appendString(text);
  return indented;
}
