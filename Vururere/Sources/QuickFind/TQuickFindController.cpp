#include "TQuickFindController.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSAttributedString.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSDictionary.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSNotification.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSString.h>

#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include <cmath>
#include <cstdio>

#include "FSUtilities.h"
#include "Globals.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TFindResultCell.h"
#include "TGradientScroller.h"
#include "TQuickFindSearch.h"
#include "UDesktop.h"

namespace {

constexpr CGFloat kWidth = 360, kHeight = 320, kMargin = 10, kFieldHeight = 24, kRowHeight = 20;
// A keystroke's text shows with its first rows, or alone once they take
// longer than this (seconds): as soon as rows are expected at the latest.
constexpr double kPaintHold = 0.03;

TQuickFindController *gSharedController = nullptr;

NSWindow *MakeWindow() {
  auto *window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable);
  window->setReleasedWhenClosed(false);
  // A panel of the desktop shown: it goes when the user goes to another
  // program, and does not keep the desktop's popover open over it.
  window->setHidesOnDeactivate(true);
  // Where the user looks, not in a corner of the screen.
  window->center();
  return window;
}

}  // namespace

TQuickFindController *TQuickFindController::open(const NSString *folder) {
  if (!gSharedController) gSharedController = new TQuickFindController(MakeWindow());
  gSharedController->setSearchDirectory(folder);
  gSharedController->showWindow(nullptr);
  gSharedController->window()->makeKeyAndOrderFront(nullptr);
  gSharedController->window()->makeFirstResponder(gSharedController->searchField_);
  // The last query selected whole, as a find field shows it each time it is
  // asked for: typing replaces it (the field may have kept the keyboard, and
  // with it the caret after the text, since it was last used).
  gSharedController->searchField_->selectText(nullptr);
  return gSharedController;
}

TQuickFindController *TQuickFindController::sharedController() { return gSharedController; }

TQuickFindController::TQuickFindController(NSWindow *window) : NSManagedWindowController(window) {
  window->release();  // the controller holds it
  NSView *content = window->contentView();
  searchField_ = new NSTextField();
  searchField_->setPlaceholderString(NSSTR("Name"));
  searchField_->setDelegate(this);
  searchField_->setFrame(NSMakeRect(kMargin, kHeight - kMargin - kFieldHeight, kWidth - 2 * kMargin, kFieldHeight));
  searchField_->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
  content->addSubview(searchField_);
  searchField_->release();
  tableView_ = new NSTableView(NSZeroRect);
  auto *column = new NSTableColumn(NSSTR("name"));
  auto *cell = new TFindResultCell();
  column->setDataCell(cell);
  cell->release();
  tableView_->addTableColumn(column);
  column->release();
  // Light names, the matches white, on a dark list.
  tableView_->setBackgroundColor(NSColor::colorWithCalibratedWhiteAlpha(0.16, 1));
  tableView_->setRowHeight(kRowHeight);
  // The rows' fonts made ready while the window opens, not at the first key.
  TFindResultCell::attributedStringWithPath(NSSTR("/Aa"))->size();
  NSStringDrawing::sizeWithAttributes(
      NSSTR("Aa"), NSDictionary::dictionaryWithObjectForKey(NSFont::boldSystemFontOfSize(12), NSFontAttributeName));
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->setShowsColumnTitles(false);
  // The one column as wide as the table: a name too long for it is cut at its edge, never wrapped.
  tableView_->setColumnAutoresizingStyle(NSTableViewLastColumnOnlyAutoresizingStyle);
  tableView_->setFrame(NSMakeRect(kMargin, kMargin, kWidth - 2 * kMargin, kHeight - 3 * kMargin - kFieldHeight));
  tableView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  content->addSubview(tableView_);
  tableView_->release();
  icons_ = std::make_shared<TFindResultIcons>(window->backingScaleFactor());
  awakeFromNib();
}

TQuickFindController::~TQuickFindController() {
  search_.reset();
  releasePaints();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (gSharedController == this) gSharedController = nullptr;
}

void TQuickFindController::awakeFromNib() {
  TGradientScroller *scroller = TGradientScroller::verticalScroller(NSControlSizeRegular);
  scroller->setBackgroundColor(NSColor::clearColor());
  tableView_->setVerticalScroller(scroller);
  scroller->prepareKnob();
  NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, &TQuickFindController::desktopLoaded,
                                                                       NSSTR("TDesktop.DesktopLoaded"), nullptr);
}

void TQuickFindController::setSpotlightSearch(bool flag) {
  if (spotlightSearch_ == flag) return;
  spotlightSearch_ = flag;
  search_.reset();
  searching_ = false;
}

void TQuickFindController::setSearchDirectory(const NSString *folder) {
  const std::string path = NSStringToStdString(folder);
  if (path == searchDirectory_) return;
  searchDirectory_ = path;
  search_.reset();  // listed again at the next query
  searching_ = false;
  updateWindowTitle();
}

void TQuickFindController::updateWindowTitle() {
  NSString *name = NSStringPathUtilities::lastPathComponentWithoutExtension(NSStringFromStdString(searchDirectory_));
  window()->setTitle(NSString::stringWithFormat("Find in %s", name ? name->UTF8String() : ""));
}

void TQuickFindController::findString(const NSString *query) {
  const std::string text = NSStringToStdString(query);
  // A Return typed for the text before this change is not for the new one.
  openWhenFound_ = false;
  if (text.empty()) {
    if (search_) search_->Cancel();
    searching_ = false;
    replaceRows_ = false;
    discardRows();
    tableView_->reloadData();
    releasePaints();
    return;
  }
  if (!search_) {
    // The worker's fonts and the icon theme loaded before its first rows:
    // the folder's own row drawn once.
    std::shared_ptr<TFindResultIcons> icons = icons_;
    const NSSize size = tableView_->frameOfCellAtColumnRow(0, 0).size;
    auto warmUp = [icons, size, folder = searchDirectory_] {
      const std::string name = QuickFind::LeafName(folder);
      NSMutableDictionary *row = TFindResultCell::cellWithPathAndQueryString(
          NSStringFromStdString(folder), NSStringFromStdString(name.substr(0, 1)), icons.get());
      TFindResultCell::addPicture(row, size, icons->scale());
    };
    search_ = std::make_unique<TQuickFindSearch>(
        searchDirectory_, spotlightSearch_, [this](TQuickFindSearch::Batch &batch) { receive(batch); }, warmUp);
  }
  holdPaints();
  queryStarted_ = false;
  searching_ = true;
  queryText_ = text;
  size_t rows = 0;
  TQuickFindSearch::RowMaker maker = rowMaker(text, rows);
  query_ = search_->Search(text, rows, std::move(maker));
}

TQuickFindSearch::RowMaker TQuickFindController::rowMaker(const std::string &query, size_t &rows) const {
  // The rows that fit in the table and one more, drawn in their cells' size.
  const NSRect frame = tableView_->frame();
  rows = size_t(std::max<CGFloat>(0, std::ceil(frame.size.height / kRowHeight))) + 1;
  const NSSize size = tableView_->frameOfCellAtColumnRow(0, 0).size;
  std::shared_ptr<TFindResultIcons> icons = icons_;
  return [icons, query, size](const std::string &path) -> NSObject * {
    NSString *file = NSStringFromStdString(path);
    NSMutableDictionary *row =
        TFindResultCell::cellWithPathAndQueryString(file, NSStringFromStdString(query), icons.get());
    if (!row) return nullptr;
    TFindResultCell::addPicture(row, size, icons->scale());
    return row->retain();
  };
}

void TQuickFindController::receive(TQuickFindSearch::Batch &batch) {
  if (batch.query != query_) return;
  if (batch.listingFailed) diagnostics::Warning("quick find cannot list the folder " + searchDirectory_);
  if (batch.incomplete)
    diagnostics::Warning("quick find could not read every folder below " + searchDirectory_ +
                         "; the results are incomplete");
  if (!queryStarted_) {
    discardRows();
    replaceRows_ = true;
    shownText_ = queryText_;
  }
  queryStarted_ = true;
  if (batch.last) searching_ = false;
  // The made rows stand for the first results, without a gap.
  if (madeRows_.size() == results_.size()) madeRows_.append(std::move(batch.rows));
  results_.append(std::move(batch.paths));
  // The search sends the rows after the first ones at most once an
  // interval: each batch shows as it comes.
  updateTable();
  if (openWhenFound_ && !results_.empty()) {
    openWhenFound_ = false;
    selectFileAtRow(0);  // closes the window
    return;
  }
  if (batch.last) openWhenFound_ = false;  // found nothing: Return on an empty list does nothing
}

void TQuickFindController::discardRows() {
  if (search_) {
    search_->Discard(std::move(results_), std::move(madeRows_));
  }
  results_.clear();
  madeRows_.clear();
}

NSTimer *TQuickFindController::scheduleOnce(double seconds, std::function<void()> action) {
  std::weak_ptr<bool> alive = alive_;
  return static_cast<NSTimer *>(NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
                                    seconds, false,
                                    [alive, action = std::move(action)](NSTimer *) {
                                      if (alive.lock()) action();
                                    })
                                    ->retain());
}

void TQuickFindController::stopTimer(NSTimer *&timer) {
  if (!timer) return;
  timer->invalidate();
  timer->release();
  timer = nullptr;
}

void TQuickFindController::updateTable() {
  if (replaceRows_) {
    replaceRows_ = false;
    tableView_->reloadData();
    if (!results_.empty()) selectRow(0);
  } else {
    tableView_->noteNumberOfRowsChanged();  // rows only added below the ones shown
  }
  // The keystroke's repaint shows the rows once the scroller's knob has
  // settled (the search sends that many rows at once after its first), or
  // the list is whole, or at the paints' deadline.
  if (!searching_ || results_.size() >= TQuickFindSearch::kSettledRows) releasePaints();
}

void TQuickFindController::holdPaints() {
  if (paintDeadline_) return;  // the first held keystroke's deadline stands
  window()->disableFlushWindow();
  paintDeadline_ = scheduleOnce(kPaintHold, [this] { releasePaints(); });
}

void TQuickFindController::releasePaints() {
  if (!paintDeadline_) return;
  stopTimer(paintDeadline_);
  window()->enableFlushWindow();
  window()->flushWindowIfNeeded();
}

void TQuickFindController::selectRow(NSInteger row) {
  tableView_->selectRowIndexes({row}, false);
  tableView_->scrollRowToVisible(row);
}

void TQuickFindController::selectFileAtRow(NSInteger row) {
  if (row < 0 || size_t(row) >= results_.size()) return;
  const std::string path = results_[size_t(row)];
  FSRef file;
  if (FSUtilities::FSGetPathRef(path, file))
    Globals::OpenDocument(file);  // tells the user itself when the file cannot be opened
  else
    diagnostics::Warning("quick find cannot open " + path + ", which is gone");
  close();
}

void TQuickFindController::desktopLoaded(NSNotification *) {
  if (CFStringRef folder = TDesktop::SharedDesktopFolder())
    setSearchDirectory(NSString::fromCF(folder));
}

void TQuickFindController::controlTextDidChange(NSNotification *) { findString(searchField_->stringValue()); }

bool TQuickFindController::controlDoCommandBySelector(NSTextField *, const char *command) {
  const std::string name = command;
  const NSInteger selected = tableView_->selectedRow();
  const NSInteger count = NSInteger(results_.size());
  if (name == "moveUp:") {
    if (selected > 0) selectRow(selected - 1);
    return true;
  }
  if (name == "moveDown:") {
    if (selected + 1 < count) selectRow(selected + 1);
    return true;
  }
  // Typed ahead, before the rows of what was typed show (a busy machine, a
  // quick typist), Return is for those rows, not for the ones shown now.
  if (name == "insertNewline:" && searching_ && !queryStarted_) {
    openWhenFound_ = true;
    return false;
  }
  if (name == "insertNewline:" && selected >= 0) selectFileAtRow(selected);
  // Escape leaves the search, as it leaves any small panel: the keyboard
  // goes back to the window the user came from.
  if (name == "cancelOperation:") {
    close();
    return true;
  }
  return false;
}

NSInteger TQuickFindController::numberOfRowsInTableView(NSTableView *) { return NSInteger(results_.size()); }

std::vector<std::string> TQuickFindController::results() const {
  std::vector<std::string> paths;
  for (size_t i = 0; i < results_.size(); ++i) paths.push_back(results_[i]);
  return paths;
}

NSObject *TQuickFindController::tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) {
  // Asked only for the rows shown, once until the rows change.
  if (row < 0 || size_t(row) >= results_.size()) return nullptr;
  if (size_t(row) < madeRows_.size() && madeRows_[size_t(row)]) return madeRows_[size_t(row)];
  const std::string &path = results_[size_t(row)];
  return TFindResultCell::cellWithPathAndQueryString(NSStringFromStdString(path), NSStringFromStdString(shownText_),
                                                     icons_.get());
}

void TQuickFindController::tableViewSelectionDidChange(NSNotification *) {
  // Only the user's own changes of the table's selection come here.
  const NSInteger row = tableView_->selectedRow();
  if (row >= 0) selectFileAtRow(row);
}

void TQuickFindController::windowWillClose(NSNotification *notification) {
  search_.reset();
  releasePaints();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (gSharedController == this) gSharedController = nullptr;
  NSManagedWindowController::windowWillClose(notification);
}
