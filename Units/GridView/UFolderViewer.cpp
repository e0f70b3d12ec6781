/*
 * Shows a folder's files as a grid or a list, in a plain view or in a popover, with a trail of
 * visited folders to go back through. The last path of the history is the current folder: a visit
 * adds to the history and starts a listing on a worker, whose result comes back on the main thread
 * and is kept, and the grid then asks for its cells place by place from it. After a listing, or a
 * change of view mode or icon size, the cells are arranged, the content size is worked out from
 * them and the controls are laid out to it. The popover variant waits for a first result or a
 * timer before it shows, and holds a reference to itself meanwhile. The history is made in
 * awakeFromNib, which needs the controls of loadView, so both must have run before a folder is
 * loaded.
 */
#include "UFolderViewer.h"

#include "NSPopoverScroller.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSInfo.h>
#include <Metadata/MDItem.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "Application.h"
#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSFormRows.h"
#include "NSFileManagerUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TPreferencesUnit.h"

using namespace CGUtilities;
namespace FileObject = NSStringFileObjectUtilities;

namespace {

// A value that is no number is neither less nor greater, so it compares as the same as any other.
NSComparisonResult Order(double a, double b) {
  return a < b ? NSOrderedAscending : a > b ? NSOrderedDescending : NSOrderedSame;
}

// The reason for a failed read is dropped: an unreadable file and a missing attribute both answer
// nullptr, and the callers put a default in place of either.
NSObject *Attribute(NSString *path, NSString *key) {
  NSDictionary *attributes = NSFileManager::defaultManager()->attributesOfItemAtPathError(path, nullptr);
  return attributes ? attributes->objectForKey(key) : nullptr;
}

// A file without the date counts as from the distant past, which puts it at the end of a
// newest-first order instead of failing the sort.
double DateOf(NSString *path, NSString *key) {
  NSObject *value = Attribute(path, key);
  auto *date = value ? value->as<NSDate>() : nullptr;
  return date ? date->timeIntervalSinceReferenceDate() : NSDate::distantPast()->timeIntervalSinceReferenceDate();
}

// Newest first; equal dates put the first path first.
NSComparisonResult NewestFirst(double first, double second) { return first < second ? NSOrderedDescending : NSOrderedAscending; }

// A metadata attribute of the item at the path (owned), or nullptr.
CFTypeRef CopyMetadata(NSString *path, CFStringRef name) {
  // The item is released here once the attribute is copied; the value carries a reference of its
  // own, which the caller must release.
  MDItemRef item = MDItemCreate(nullptr, static_cast<CFStringRef>(path->cf()));
  if (!item) return nullptr;
  CFTypeRef value = MDItemCopyAttribute(item, name);
  CFRelease(item);
  return value;
}

// The size comes from the metadata; a missing one, or one that is no number, counts as 0 and so
// sorts behind the larger items.
double FileLogicalSize(NSString *path) {
  CFTypeRef value = CopyMetadata(path, kMDItemFSSize);
  double size = 0;
  // The type is checked before the cast because the metadata answers an untyped object.
  if (value && CFGetTypeID(value) == CFNumberGetTypeID()) CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &size);
  if (value) CFRelease(value);
  return size;
}

}  // namespace

namespace FolderViewerKeys {

// These key functions are called on the listing's worker thread, once for each entry and in an
// autorelease pool per entry, as well as by the comparators below, so they must not touch views or
// controller state.
double CreationDate(NSString *path) { return DateOf(path, NSFileCreationDate); }

double ModificationDate(NSString *path) { return DateOf(path, NSFileModificationDate); }

// Starts from the distant past and replaces it only with a real date, so an item without this
// attribute lands at the end of a newest-first order.
double DateAdded(NSString *path) {
  CFTypeRef value = CopyMetadata(path, CFSTR("kMDItemDateAdded"));
  double date = NSDate::distantPast()->timeIntervalSinceReferenceDate();
  if (value && CFGetTypeID(value) == CFDateGetTypeID()) date = CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
  if (value) CFRelease(value);
  return date;
}

// A directory, packages included, takes its size from the metadata, any other file from its file
// attributes. Without either number the answer is 0.
double Size(NSString *path) {
  if (FileObject::isDirectory(path)) return FileLogicalSize(path);
  NSObject *value = Attribute(path, NSFileSize);
  auto *number = value ? value->as<NSNumber>() : nullptr;
  return number ? number->doubleValue() : 0;
}

}  // namespace FolderViewerKeys

namespace {

// The new cell belongs to the caller; cellForPath hands that reference to the autorelease pool.
TFileGridCell *MakeFolderViewerCell(NSString *path) { return TFileGridCell::CreateForPath<TFolderViewerCell>(path); }

// The tag is the whole message to the action: the handlers read the view mode or the sorting
// method back from it.
NSMenuItem *ItemWithTag(const char *title, const SEL &action, NSObject *target, NSInteger tag, bool checked) {
  NSMenuItem *item =
      NSMenuItemUtilities::itemWithTitleActionTargetTag(NSString::stringWithUTF8String(title), action, target, tag);
  NSMenuItemUtilities::setChecked(item, checked);
  return item;
}

}  // namespace

// ---- Sorting ---------------------------------------------------------------------

NSComparisonResult SortPathByName(NSString *first, NSString *second, void *) {
  // Uses the same key as the listing's name order, so both agree. The extension does not count:
  // "Readme.txt" and "README.md" both give "readme" and compare as the same.
  const std::string a = FolderListing::NameSortKey(first->lastPathComponent()->fileSystemRepresentation());
  const std::string b = FolderListing::NameSortKey(second->lastPathComponent()->fileSystemRepresentation());
  return a < b ? NSOrderedAscending : a > b ? NSOrderedDescending : NSOrderedSame;
}

// Compares the kind strings without folding case. When either file has no kind string the two
// count as the same, and whichever string was obtained is still released.
NSComparisonResult SortPathByKind(NSString *first, NSString *second, void *) {
  CFStringRef a = nullptr, b = nullptr;
  LSCopyKindStringForURL(static_cast<CFURLRef>(NSURL::fileURLWithPath(first)->cf()), &a);
  LSCopyKindStringForURL(static_cast<CFURLRef>(NSURL::fileURLWithPath(second)->cf()), &b);
  NSComparisonResult result = NSOrderedSame;
  if (a && b) result = NSComparisonResult(CFStringCompare(a, b, 0));
  if (a) CFRelease(a);
  if (b) CFRelease(b);
  return result;
}

// Reads the attributes of both files at each comparison, whereas a listing reads each key once;
// long folders are better sorted by the listing.
NSComparisonResult SortPathByDateCreated(NSString *first, NSString *second, void *) {
  return NewestFirst(FolderViewerKeys::CreationDate(first), FolderViewerKeys::CreationDate(second));
}

NSComparisonResult SortPathByDateModified(NSString *first, NSString *second, void *) {
  return NewestFirst(FolderViewerKeys::ModificationDate(first), FolderViewerKeys::ModificationDate(second));
}

// The arguments are swapped to put the largest first: for sizes 10 and 30, Order(30, 10) answers
// descending, so the file of 30 moves ahead.
NSComparisonResult SortPathBySize(NSString *first, NSString *second, void *) {
  return Order(FolderViewerKeys::Size(second), FolderViewerKeys::Size(first));
}

NSComparisonResult SortPathByDateAdded(NSString *first, NSString *second, void *) {
  return NewestFirst(FolderViewerKeys::DateAdded(first), FolderViewerKeys::DateAdded(second));
}

// The numbers are those of the listing's sort methods and of the tags in the Sort By menu, and
// must stay in step with both. Any other number answers nullptr, which leaves SortedPaths with the
// order it was given.
TPathComparator PathComparatorForMethod(int32_t method) {
  switch (method) {
    case 0: return SortPathByName;
    case 1: return SortPathByKind;
    case 2: return SortPathByDateCreated;
    case 3: return SortPathByDateModified;
    case 4: return SortPathBySize;
    case 5: return SortPathByDateAdded;
    default: return nullptr;
  }
}

// Sorts into a new autoreleased array and leaves the given one as it is; nullptr gives nullptr and
// an empty array an empty one.
NSArray *SortedPaths(NSArray *paths, TPathComparator comparator) {
  if (!paths) return nullptr;
  std::vector<NSString *> items;
  // Objects that are no strings are left out, so the result can be shorter than the input. The
  // pointers are borrowed: the given array must keep the strings until the new array has them.
  for (NSUInteger i = 0; i < paths->count(); ++i)
    if (auto *path = paths->objectAtIndex(i)->as<NSString>()) items.push_back(path);
  if (comparator) {
    std::vector<NSString *> scratch(items.size());
    // A merge sort from the bottom up: runs of 1, 2, 4 and so on are merged in pairs. The right
    // item goes first only when the comparator says descending, so equal paths keep their order.
    for (size_t width = 1; width < items.size(); width *= 2) {
      for (size_t left = 0; left < items.size(); left += 2 * width) {
        // Both ends are cut to the item count. With 5 items and a width of 2, the pair starting at
        // 4 has its middle and right at 5, so the last item is just copied through.
        const size_t middle = std::min(left + width, items.size()), right = std::min(left + 2 * width, items.size());
        size_t i = left, j = middle, k = left;
        while (i < middle && j < right)
          scratch[k++] = comparator(items[i], items[j], nullptr) == NSOrderedDescending ? items[j++] : items[i++];
        while (i < middle) scratch[k++] = items[i++];
        while (j < right) scratch[k++] = items[j++];
      }
      // Each pass has written all the items to scratch, which becomes the input of the next pass.
      items.swap(scratch);
    }
  }
  NSMutableArray *sorted = NSMutableArray::arrayWithCapacity(items.size());
  for (NSString *path : items) sorted->addObject(path);
  return sorted;
}

// ---- TDirectoryPathView ------------------------------------------------------------

NSString *TDirectoryPathView::documentPath() const { return controller_ ? controller_->currentDirectory() : nullptr; }

// Without a current directory there is no title, and drawRect then stops after the icon.
NSString *TDirectoryPathView::title() const {
  NSString *path = documentPath();
  return path ? NSStringPathUtilities::displayName(path) : nullptr;
}

// Builds the menu anew at each call, so the history and the check marks reflect the controller's
// present state. Without a controller the menu is empty.
NSMenu *TDirectoryPathView::contextualMenu() {
  auto *menu = static_cast<NSMenu *>((new NSMenu(NSString::string()))->autorelease());
  if (!controller_) return menu;
  NSArray *history = controller_->history();
  const SEL go(&TFolderViewerController::gotoHistory, "gotoHistory:");
  for (NSUInteger i = 0; history && i < history->count(); ++i) {
    auto *path = history->objectAtIndex(i)->as<NSString>();
    if (!path) continue;
    // The item carries the history's own path, which gotoHistory compares with the entries to find
    // how far to go back.
    NSMenuItem *item = NSMenuItemUtilities::itemWithTitleActionTargetRepresentedObject(
        NSStringPathUtilities::displayName(path), go, controller_, path);
    item->setImage(FileObject::fileImage(path, 16));
    // Each entry goes in at the top, so the newest comes first: a history of A, B, C reads C, B,
    // A, with the current folder in front.
    menu->insertItemAtIndex(item, 0);
  }
  // The separator goes in only if at least one submenu follows it.
  if (enableViewMode_ || enableSortBy_) menu->addItem(NSMenuItem::separatorItem());
  if (enableViewMode_) {
    auto *submenu = static_cast<NSMenu *>((new NSMenu(NSString::string()))->autorelease());
    const SEL action(&TFolderViewerController::viewModeMenuItemChanged, "viewModeMenuItemChanged:");
    const int32_t mode = controller_->viewMode();
    submenu->addItem(ItemWithTag("Grid", action, controller_, 0, mode == 0));
    submenu->addItem(ItemWithTag("List", action, controller_, 1, mode == 1));
    menu->addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("View"), submenu));
  }
  if (enableSortBy_) {
    auto *submenu = static_cast<NSMenu *>((new NSMenu(NSString::string()))->autorelease());
    const SEL action(&TFolderViewerController::sortByChanged, "sortByChanged:");
    const int32_t method = controller_->sortingMethod();
    // The tags are sorting methods and not positions: Date Added has 5 but stands before Size,
    // which has 4. Rows can be moved freely as long as each keeps its tag.
    const struct {
      const char *title;
      int tag;
    } methods[] = {{"Name", 0}, {"Kind", 1}, {"Date Created", 2}, {"Date Modified", 3}, {"Date Added", 5}, {"Size", 4}};
    for (const auto &m : methods) submenu->addItem(ItemWithTag(m.title, action, controller_, m.tag, method == m.tag));
    menu->addItem(NSMenuItemUtilities::itemWithTitleSubmenu(NSSTR("Sort By"), submenu));
  }
  return menu;
}

void TDirectoryPathView::drawRect(NSRect dirtyRect) {
  (void)dirtyRect;
  TPreferenceHandler *prefs = TApplication::Prefs();
  // Without preferences the value is 0, which gives the dark grey text below.
  const int32_t appearance = prefs ? prefs->GetIntegerValue("popoverAppearance") : 0;
  // Any appearance but the dark one reads as the light one.
  NSColor *color = appearance == 1 ? NSColor::whiteColor() : NSColor::colorWithCalibratedWhiteAlpha(1.0 / 3, 1);
  // While the mouse is over it the title is white whatever the appearance, since it then stands on
  // the darkened background drawn here.
  if (isMouseHovering()) {
    color = NSColor::whiteColor();
    CGContextRef context = NSViewUtilities::CGContext(this);
    if (context) {
      // The state is saved and restored so that the translucent black fill does not carry over to
      // the icon and title drawn next.
      CGContextSaveGState(context);
      CGContextSetRGBFillColor(context, 0, 0, 0, 0.2);
      CGContextFillRoundedRect(context, contentFrame(), 8, 8);
      CGContextRestoreGState(context);
    }
  }
  drawDocumentIcon();
  NSString *text = title();
  if (!text) return;
  const NSRect frame = titleFrame();
  // The whole title is the fallback when no shortened one comes back.
  NSString *shortened = NSStringUtilities::stringByTruncatingWithFont(text, titleFont(), frame.size.width, 1);
  NSStringDrawingAdditions::drawInRect(shortened ? shortened : text, frame, titleFont(), color, NSTextAlignmentCenter);
}

// ---- TFolderViewerCell -------------------------------------------------------------

TOBJECT_IMPLEMENT(TFolderViewerCell);

// An alias is resolved first, so one that leads to a folder is followed inside the viewer; an
// alias that can't be resolved is treated as the file it is. Packages are directories too, but go
// the way of files.
void TFolderViewerCell::Clicked() {
  NSString *target = GetPath();
  if (!target) return;
  if (FileObject::isAlias(target))
    if (NSString *resolved = FileObject::pathWithResolvedAlias(target)) target = resolved;
  TFolderViewerController *controller = controller_;
  if (controller && FileObject::isDirectory(target) && !FileObject::isPackage(target)) {
    // The listing runs on a worker and replaces the cells later on the main thread, so the grid
    // still holds this cell's listing when the call returns.
    controller->reload(target);
    return;
  }
  // The resolved target only decides between the two ways; the base class gets no path from here
  // and handles the click for the cell itself.
  if (controller) controller->close();
  TFileGridCell::Clicked();
}

// Takes two keys for the viewer and passes the others to the base class. Without a controller or a
// grid all keys go there.
bool TFolderViewerCell::KeyDown(NSEvent *event) {
  if (controller_ && gridView) {
    // Space closes the viewer only while something is selected; otherwise the base class gets the
    // key.
    if (event->keyCode() == kSpaceKeyCode && gridView->selection()->Count() > 0) {
      controller_->close();
      return true;
    }
    // At the first cell there is nothing further left, so the arrow leaves the folder: back to the
    // one before, or out of the viewer when there is none. From other cells it stays with the base
    // class.
    if (NSEventUtilities::keyUnicode(event) == NSLeftArrowFunctionKey && gridView->selectionCellIndex() == 0) {
      if (controller_->isHistoryAvailable())
        controller_->goBack(nullptr);
      else
        controller_->close();
      return true;
    }
  }
  return TFileGridCell::KeyDown(event);
}

// The base class goes first, while the viewer is still open, and the viewer closes after it.
void TFolderViewerCell::WillDrag() {
  TFileGridCell::WillDrag();
  if (controller_) controller_->close();
}

// ---- TFolderViewerController -------------------------------------------------------

TFolderViewerController::~TFolderViewerController() {
  // The callbacks of a running listing hold a bare pointer to this controller; a cancelled listing
  // doesn't call them any more.
  if (listing_) listing_->Cancel();
  if (history_) history_->release();
  // The path view can live on in the view tree, so its pointer back to the controller must be
  // cleared.
  if (documentView) documentView->setController(nullptr);
  if (fileGridView) {
    // The grid may outlive the controller that makes its cells.
    fileGridView->setCellSource(nullptr, {});
    // The cells outlive nothing of ours: they forget the controller.
    if (TObjectArray *cells = fileGridView->cellArray())
      for (void *value : *cells)
        if (auto *cell = dynamic_cast<TFolderViewerCell *>(static_cast<TGridCell *>(value))) cell->SetController(nullptr);
    fileGridView->release();
  }
  // These hold the references loadView got from new, apart from those of their superview. They are
  // null if the view was never loaded.
  for (NSView *control : std::initializer_list<NSView *>{backButton, openButton, directoryContentsLabel, scrollView,
                                                         viewModeButton, iconSlider, documentView})
    if (control) control->release();
}

// Makes the view tree in code. Each control keeps the reference from new in its member until the
// destructor, so the members stay valid even if a control is taken out of the tree.
void TFolderViewerController::loadView() {
  NSView *root = new NSView(NSMakeRect(0, 0, 300, 150));
  backButton = new NSButton();
  backButton->setTitle(NSSTR("\u2039"));
  backButton->setTarget(this);
  backButton->setAction(SEL(&TFolderViewerController::goBack, "goBack:"));
  backButton->setHidden(true);
  openButton = new NSButton();
  openButton->setTitle(NSSTR("Open"));
  openButton->setTarget(this);
  openButton->setAction(SEL(&TFolderViewerController::openInFinder, "openInFinder:"));
  documentView = new TDirectoryPathView();
  directoryContentsLabel = NSFormRows::Label("");
  scrollView = new NSScrollView();
  fileGridView = new TFileGridView();
  scrollView->setDocumentView(fileGridView);
  viewModeButton = new NSSegmentedControl();
  // The segment index is the view mode: 0 for the grid, 1 for the list. viewMode reads it straight
  // from this control, so the order of the segments matters.
  viewModeButton->setSegmentCount(2);
  viewModeButton->setLabelForSegment(NSSTR("Grid"), 0);
  viewModeButton->setLabelForSegment(NSSTR("List"), 1);
  viewModeButton->setSelectedSegment(0);
  viewModeButton->setTarget(this);
  viewModeButton->setAction(SEL(&TFolderViewerController::viewModeChanged, "viewModeChanged:"));
  iconSlider = new NSSlider();
  iconSlider->setTarget(this);
  iconSlider->setAction(SEL(&TFolderViewerController::iconSizeChanged, "iconSizeChanged:"));
  for (NSView *control : std::initializer_list<NSView *>{documentView, backButton, openButton, scrollView,
                                                         directoryContentsLabel, viewModeButton, iconSlider})
    root->addSubview(control);
  // Must come before layoutForSize, which does nothing while no view is loaded. The reference from
  // new is given up once the controller holds the root.
  setView(root);
  root->release();
  layoutForSize(root->frame().size);
}

// Places the controls for a size, header at the top and mode controls at the bottom. At 300 by 150
// the header starts at 118, and the scroll view takes 36 to 114. Widths and heights that could
// drop below zero are held at zero for small sizes.
void TFolderViewerController::layoutForSize(CGSize size) {
  if (!isViewLoaded()) return;
  view()->setFrameSize(size);
  const CGFloat W = size.width, H = size.height;
  backButton->setFrame(NSMakeRect(6, H - 28, 28, 24));
  openButton->setFrame(NSMakeRect(W - 62, H - 28, 56, 24));
  documentView->setFrame(NSMakeRect(40, H - 32, std::max<CGFloat>(0, W - 108), 32));
  scrollView->setFrame(NSMakeRect(0, 36, W, std::max<CGFloat>(0, H - 72)));
  directoryContentsLabel->setFrame(NSMakeRect(8, 8, 90, 22));
  viewModeButton->setFrame(NSMakeRect(std::floor(W / 2 - 50), 6, 100, 24));
  iconSlider->setFrame(NSMakeRect(W - 108, 8, 100, 22));
}

// Connects what loadView made, so the controls must exist by now.
void TFolderViewerController::awakeFromNib() {
  // Made once and retained: a second call keeps the folders visited so far.
  if (!history_) history_ = NSMutableArray::arrayWithCapacity(8)->retain()->as<NSMutableArray>();
  scrollView->setWantsLayer(true);
  documentView->setController(this);
  documentView->setPopupButtonBehavior(true);
  documentView->setEnableSortBy(true);
  documentView->setEnableViewMode(true);
  // The range follows the mode the controls start in; it is not changed later.
  if (viewMode() == 0) {
    // Grid icons go from 32 to 92 and start at 64; list icons, below, go from 16 to 64 and start
    // at 16. The range is set before the value, so the value meets the range it belongs to.
    iconSlider->setMinValue(32);
    iconSlider->setMaxValue(92);
    iconSlider->setDoubleValue(64);
  } else {
    iconSlider->setMinValue(16);
    iconSlider->setMaxValue(64);
    iconSlider->setDoubleValue(16);
  }
}

// The pointer is borrowed from the history and can go with its entry, so retain it before removing
// entries if it is needed afterwards.
NSString *TFolderViewerController::currentDirectory() const {
  return history_ && history_->count() > 0 ? history_->lastObject()->as<NSString>() : nullptr;
}

// The last entry is the current folder, so going back takes at least two.
bool TFolderViewerController::isHistoryAvailable() const { return history_ && history_->count() > 1; }

NSArray *TFolderViewerController::history() const { return history_; }

// Visits the folder, which becomes a new history entry even if it is the current one;
// reloadCurrentDirectory lists again without adding one. A null path changes nothing.
void TFolderViewerController::reload(NSString *path) {
  if (!path) return;
  // Makes sure the controls exist, since listing touches the back button, the label and the grid.
  view();
  // A copy, so that a later change to the caller's string can't alter the history; the array holds
  // it from here on.
  history_->addObject(path->copy()->autorelease());
  listCurrentDirectory();
}

void TFolderViewerController::reloadCurrentDirectory() {
  if (currentDirectory()) listCurrentDirectory();
}

// Starts the listing of the current folder, which must exist, and returns at once. What shows now
// stays until the first result arrives in showListing.
void TFolderViewerController::listCurrentDirectory() {
  NSString *path = currentDirectory();
  backButton->setHidden(!isHistoryAvailable());
  // Without this a slower listing of the folder before could still arrive and replace the new one.
  if (listing_) listing_->Cancel();
  // A first listing that takes a while says so (a later one shows the
  // listing before meanwhile).
  if (!fileGridView->hasCellSource()) directoryContentsLabel->setStringValue(NSSTR("Loading..."));
  FolderListing::Request request;
  request.sortMethod = sortingMethod_;
  request.measured = kMeasuredNames;
  // Worked out from the view mode and icon size at this moment, so both should be set before a
  // folder is loaded.
  request.firstScreen = firstScreenPlaces();
  prepareListing(path, request);
  // The next result starts a new folder and must not be taken for the rest of an earlier first
  // screen.
  firstScreenShown_ = false;
  // Cancelled when the controller goes.
  listing_ = FolderListing::Start(
      std::move(request),
      [this](FolderListing::Result &result) {
        // The listing is over, so later code finds none to cancel. The callback for the first
        // screen leaves it set, because the whole is still to come.
        listing_ = nullptr;
        showListing(result);
      },
      [this](FolderListing::Result &result) { showListing(result); });
}

size_t TFolderViewerController::firstScreenPlaces() const {
  // The most cells the largest content shows at once, and a row more: a
  // cell is no smaller than its icon, and the icons are at least 16 high.
  const CGSize room = maximumContentSize();
  // The lower bound also keeps the divisions below sound before the slider exists, when the icon
  // size is 0.
  const CGFloat icon = std::max<CGFloat>(16, iconSize().height);
  // The clamp keeps the conversion to an integer in range when the content size is unbounded, as
  // it is without a screen. The 2 is the cell margin of the list.
  const auto rows = size_t(std::clamp<CGFloat>(room.height / (icon + 2), 0, 4096)) + 2;
  if (viewMode() != 0) return rows;
  // The 800 and the 12 are the width limit and cell margin that arrangeForViewMode uses for the
  // grid. For a room of 1200 by 800 and icons of 64 this gives 10 + 1 columns and 12 + 2 rows, so
  // 154 places.
  const auto columns = size_t(std::clamp<CGFloat>(std::min<CGFloat>(800, room.width) / (icon + 12), 0, 4096)) + 1;
  return rows * columns;
}

// Takes over the result by moving it, so the caller must not read it afterwards. It either
// completes a first screen already showing or builds the grid anew.
void TFolderViewerController::showListing(FolderListing::Result &result) {
  // The shortcut holds only if the places reserved for the first screen still fit: as many entries
  // as its total promised, and the same categories. If paths turned out missing, or a limit cut
  // the entries, the grid is built again.
  if (firstScreenShown_ && !result.firstScreen && result.entries.size() == listed_.total &&
      result.categories == listed_.categories) {
    // The rest of what shows: the places, the first entries, the scroll and
    // the selection stay; the places that had no entry get their cells.
    listed_ = std::move(result);
    // Cleared after the new entries are in place and before the redraw, which asks
    // makeCellForPlace for the cells that had no entry until now.
    firstScreenShown_ = false;
    fileGridView->redrawPlacesWithoutCells();
    return;
  }
  firstScreenShown_ = result.firstScreen;
  // Asked before the old cells go; a selection then moves to the first cell of the new listing.
  const bool hadSelection = fileGridView->selection()->Count() > 0;
  listed_ = std::move(result);
  fileGridView->removeCategories();
  // Kind order shows a header before each kind when there is more than one.
  std::vector<TGridSection> sections;
  // Holds the place where each section starts, its header included. Two kinds with 3 and 2 files
  // take places 0 to 3 and 4 to 6, so this becomes 0 and 4; makeCellForPlace searches it.
  sectionPlaces_.clear();
  sectionHeaders_ = listed_.categories.size() > 1;
  CFIndex place = 0;
  if (sectionHeaders_) {
    for (const auto &[title, count] : listed_.categories) {
      sectionPlaces_.push_back(place);
      sections.push_back({fileGridView->sectionCellClass()(NSFileSystemPathString(title)), CFIndex(count)});
      place += CFIndex(count) + 1;
    }
  } else {
    // One section from place 0 without a header, so that a place is the index of its entry.
    sectionPlaces_.push_back(0);
    // A first screen holds places for all that follow.
    sections.push_back({nullptr, CFIndex(listed_.firstScreen ? listed_.total : listed_.entries.size())});
  }
  fileGridView->setCellSource(this, sections);
  // The header cells came with a reference of ours, given up only now because setCellSource needed
  // them alive.
  for (const TGridSection &section : sections)
    if (section.header) section.header->Release();
  const CFIndex count = fileGridView->cellCount();
  if (count > 1)
    directoryContentsLabel->setStringValue(NSString::stringWithFormat("%d items", int(count)));
  else if (count == 1)
    directoryContentsLabel->setStringValue(NSString::stringWithFormat("%d item", int(count)));
  else
    directoryContentsLabel->setStringValue(NSSTR("No items"));
  if (NSClipView *clip = fileGridView->enclosingClipView()) clip->scrollToPoint(NSZeroPoint);
  // Comes after the source is set: the list form measures the listing's longest names only when
  // the grid has a source.
  arrangeForViewMode(viewMode());
  if (hadSelection) fileGridView->selectCellAtIndex(0);
  documentView->setNeedsDisplay(true);
}

// Leaves the request's paths unset, which is what makes the listing read this folder.
void TFolderViewerController::prepareListing(NSString *path, FolderListing::Request &request) {
  request.folder = path->fileSystemRepresentation();
}

// Makes the cell when the grid asks for its place, and hands the caller a reference. With sections
// starting at 0 and 4, place 5 is in section 1; two headers stand before it, so it is entry 3. The
// arithmetic holds for places of files, not of headers.
TGridCell *TFolderViewerController::makeCellForPlace(CFIndex place) {
  // The section of the place, and the entry among the listing's.
  const auto after = std::upper_bound(sectionPlaces_.begin(), sectionPlaces_.end(), place);
  const CFIndex section = CFIndex(after - sectionPlaces_.begin()) - 1;
  if (section < 0) return nullptr;
  const CFIndex entry = place - (sectionHeaders_ ? section + 1 : 0);
  // After a first screen, places beyond its entries have nothing yet and answer nullptr;
  // showListing has them filled when the whole arrives.
  if (entry < 0 || size_t(entry) >= listed_.entries.size()) return nullptr;
  TFileGridCell *cell = cellForEntry(listed_.entries[size_t(entry)]);
  if (!cell) return nullptr;
  if (auto *viewerCell = dynamic_cast<TFolderViewerCell *>(cell)) viewerCell->SetController(this);
  // The cell is autoreleased when it gets here, so the caller needs this reference of its own.
  cell->Retain();
  return cell;
}

TFileGridCell *TFolderViewerController::cellForEntry(const FolderListing::Entry &entry) {
  return cellForPath(NSFileSystemPathString(entry.path));
}

// Measures just the entries the listing picked for their long names, not the whole folder. Each
// cell is made for the measuring alone, within a pool per entry; the answer is 0 for an empty
// listing.
CGFloat TFolderViewerController::widestListedCell() {
  CGFloat widest = 0;
  for (const FolderListing::Entry &entry : listed_.longest) {
    NSAutoreleasePool pool;
    TFileGridCell *cell = cellForEntry(entry);
    if (cell) widest = std::max(widest, std::trunc(cell->GetMaximumWidth(fileGridView)));
  }
  return widest;
}

// A limit set from outside, as the popover does for the room beside its anchor, wins if both sides
// are positive. Otherwise the main screen decides, and without one there is no limit.
CGSize TFolderViewerController::maximumContentSize() const {
  if (maximumContentSize_.width > 0 && maximumContentSize_.height > 0) return maximumContentSize_;
  NSScreen *screen = NSScreen::mainScreen();
  // A popover's frame and arrow take some of the screen.
  return screen ? CGSizeMake(screen->visibleFrame().size.width - 40, screen->visibleFrame().size.height - 40)
                : CGSizeMake(CGFLOAT_MAX, CGFLOAT_MAX);
}

TFolderViewerCellClass TFolderViewerController::cellClass() const { return MakeFolderViewerCell; }

// cellClass answers a function that makes the cell; its reference goes to the autorelease pool
// here, so callers that keep the cell must retain it.
TFileGridCell *TFolderViewerController::cellForPath(NSString *path) {
  TFileGridCell *cell = cellClass()(path);
  if (cell) cell->Autorelease();
  return cell;
}

// Puts a cell straight into the grid instead of going through a listing's places. The controller
// is set first, so the cell can reach it as soon as the grid has it.
void TFolderViewerController::addCellForPath(NSString *path) {
  TFileGridCell *cell = cellForPath(path);
  if (!cell) return;
  if (auto *viewerCell = dynamic_cast<TFolderViewerCell *>(cell)) viewerCell->SetController(this);
  fileGridView->addCell(cell);
}

void TFolderViewerController::addCellForPath(NSString *path, NSString *category) {
  TFileGridCell *cell = cellForPath(path);
  if (!cell) return;
  if (auto *viewerCell = dynamic_cast<TFolderViewerCell *>(cell)) viewerCell->SetController(this);
  fileGridView->addCell(cell, category);
}

// Applies the mode and the slider's icon size to the grid, then derives the content size from the
// arranged cells. The order matters: cell size, font and margins go in before arrangeCells, and
// contentSize is read after it.
void TFolderViewerController::arrangeForViewMode(int32_t mode) {
  view();
  CGFloat columns;
  iconSlider->setHidden(false);
  updateViewMode(mode);
  if (mode == 0) {
    fileGridView->setIconAndCellSize(iconSize());
    fileGridView->setTextAlignment(0);
    fileGridView->setCellMargin(12);
    scrollView->setHasVerticalScroller(true);
    fileGridView->setDrawsHoverHilite(false);
    // No wider than a narrow screen holds either.
    const CGSize room = CGSizeMake(std::min<CGFloat>(800, maximumContentSize().width - 60), 600);
    const CGSize grid = fileGridView->constrainGridForSize(fileGridView->equalGridSize(true), room);
    // At least three columns, even for a folder with one file.
    columns = std::max<CGFloat>(3, grid.width);
  } else {
    columns = 1;
    // Set before the cell size, whose height is taken from it: icons of 16 give rows of 20.
    fileGridView->setIconSize(iconSize());
    // A grid without a cell source holds its cells itself, so they are measured directly.
    const CGFloat widest = fileGridView->hasCellSource() ? widestListedCell() : fileGridView->widestCell();
    fileGridView->setCellSize(CGSizeMake(std::min<CGFloat>(600, widest + 8), fileGridView->iconSize().height + 4));
    fileGridView->setTextAlignment(1);
    fileGridView->setCellMargin(2);
  }
  directoryContentsLabel->setHidden(false);
  gridSize = CGSizeMake(columns, 0);
  // Follows the icon size set above: 12 points from 64 up, 11 below.
  fileGridView->setTextFont(NSFont::systemFontOfSize(fileGridView->fontSizeForIconSize()));
  fileGridView->setAutoresizingMask(NSViewNotSizable);
  fileGridView->arrangeCells(int32_t(columns));
  const CGSize content = fileGridView->contentSize();
  // Adds the room around the grid and keeps a minimum: cells of 500 by 900 ask for 560 by 1000.
  contentSize_ = CGSizeMake(std::max<CGFloat>(300, content.width + 60), std::max<CGFloat>(150, content.height + 100));
  // Never beyond the screen: the grid scrolls.
  const CGSize largest = maximumContentSize();
  // The minimum is applied last and so wins over the limit: with a largest width of 280 the
  // content is still 300 wide, while a height of 1000 is cut to a limit of 760.
  contentSize_ = CGSizeMake(std::max<CGFloat>(300, std::min(contentSize_.width, largest.width)),
                            std::max<CGFloat>(150, std::min(contentSize_.height, largest.height)));
  contentSizeChanged();
}

void TFolderViewerController::contentSizeChanged() { layoutForSize(contentSize_); }

// The keys must match those that restoreSettings reads.
NSMutableDictionary *TFolderViewerController::settings() const {
  NSMutableDictionary *settings = NSMutableDictionary::dictionary();
  settings->setObjectForKey(NSNumber::numberWithInt(sortingMethod_), NSSTR("sortingMethod"));
  settings->setObjectForKey(NSNumber::numberWithInt(viewMode()), NSSTR("viewMode"));
  settings->setObjectForKey(NSNumber::numberWithInt(linearIconSize()), NSSTR("iconSize"));
  return settings;
}

// A missing key, or a value that is no number, reads as 0.
static int32_t IntegerFor(NSDictionary *settings, const char *key) {
  NSObject *value = settings->objectForKey(NSString::stringWithUTF8String(key));
  auto *number = value ? value->as<NSNumber>() : nullptr;
  return number ? number->intValue() : 0;
}

// Sets the controls and the sorting method without listing or arranging anything; the next listing
// or arrangement picks them up. Null settings leave all as it is.
void TFolderViewerController::restoreSettings(NSDictionary *settings) {
  if (!settings) return;
  view();
  setSortingMethod(IntegerFor(settings, "sortingMethod"));
  setViewMode(IntegerFor(settings, "viewMode"));
  // Keeps the slider's present range and changes its value alone, which is why the view has to be
  // loaded above.
  setIconSizeValue(IntegerFor(settings, "iconSize"), int32_t(iconSlider->minValue()), int32_t(iconSlider->maxValue()));
}

// The control itself is the store of the mode; before the view is loaded the mode reads as 0, the
// grid.
int32_t TFolderViewerController::viewMode() const {
  return viewModeButton ? int32_t(viewModeButton->selectedSegment()) : 0;
}

// Moves the control without arranging the cells; callers follow with arrangeForViewMode if the
// change is to show now.
void TFolderViewerController::setViewMode(int32_t mode) {
  view();
  viewModeButton->setSelectedSegment(mode);
}

CGSize TFolderViewerController::iconSize() const {
  const CGFloat side = linearIconSize();
  return CGSizeMake(side, side);
}

// The fraction is cut off, so 47.9 gives 47 and icons have whole sizes. It is 0 until the view is
// loaded.
int32_t TFolderViewerController::linearIconSize() const { return iconSlider ? int32_t(iconSlider->doubleValue()) : 0; }

void TFolderViewerController::setIconSizeValue(int32_t value, int32_t minimum, int32_t maximum) {
  view();
  iconSlider->setMinValue(minimum);
  iconSlider->setMaxValue(maximum);
  iconSlider->setDoubleValue(value);
}

// Loads the view first, so that the setting isn't lost when it is made before the viewer first
// shows.
void TFolderViewerController::setViewModeButtonHidden(bool flag) {
  view();
  viewModeButton->setHidden(flag);
}

void TFolderViewerController::setOpenButtonHidden(bool flag) {
  view();
  openButton->setHidden(flag);
}

// Leaves the closing to the delegate; without one nothing happens here. The popover variant also
// closes its popover.
void TFolderViewerController::close() {
  if (delegate_) delegate_->folderViewerClose(this);
}

void TFolderViewerController::goBack(NSObject *sender) {
  (void)sender;
  // One entry must remain, as it becomes the current folder.
  if (!history_ || history_->count() < 2) return;
  history_->removeLastObject();
  reloadCurrentDirectory();
  backButton->setHidden(!isHistoryAvailable());
}

// Drops entries from the end until the chosen folder is reached: from A, B, C to A, it removes C
// and B, then A, which reload adds again. If the path is not in the history, or there is none, the
// history ends up empty and nothing is listed.
void TFolderViewerController::gotoHistory(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *path = item && item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
  while (history_ && history_->count() > 0) {
    NSString *current = currentDirectory();
    if (path && current && current->compare(path) == NSOrderedSame) {
      // The path may be the very object about to be removed from the history, so it is held until
      // reload has copied it.
      path->retain();
      history_->removeLastObject();
      reload(path);
      path->release();
      break;
    }
    history_->removeLastObject();
  }
  if (backButton) backButton->setHidden(!isHistoryAvailable());
}

// The order is made by the worker, so a new method needs a new listing, unlike a change of view
// mode, which only arranges the cells again.
void TFolderViewerController::sortByChanged(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  if (!item) return;
  setSortingMethod(int32_t(item->tag()));
  reloadCurrentDirectory();
  settingsChanged();
}

void TFolderViewerController::viewModeMenuItemChanged(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  if (!item) return;
  setViewMode(int32_t(item->tag()));
  arrangeForViewMode(viewMode());
  settingsChanged();
}

// The segmented control has already changed its selection when it calls this; any other sender
// falls back to the stored mode.
void TFolderViewerController::viewModeChanged(NSObject *sender) {
  auto *control = sender ? sender->as<NSSegmentedControl>() : nullptr;
  arrangeForViewMode(control ? int32_t(control->selectedSegment()) : viewMode());
  settingsChanged();
}

void TFolderViewerController::iconSizeChanged(NSObject *sender) {
  (void)sender;
  arrangeForViewMode(viewMode());
  // Arranging gives the cells their new size; the redraw then shows them with it.
  fileGridView->redrawCells();
  settingsChanged();
}

void TFolderViewerController::openInFinder(NSObject *sender) {
  (void)sender;
  // Opens the folder through the grid, so its delegate gets the first say as it does for files.
  if (NSString *path = currentDirectory()) fileGridView->openFile(path);
  close();
}

// ---- TPopoverFolderViewerController ------------------------------------------------

TPopoverFolderViewerController::~TPopoverFolderViewerController() {
  // Balances the retain made when the show was put off.
  if (pendingShow_ && pendingShow_->view) pendingShow_->view->release();
  if (popover_) {
    // The popover may outlive this object and must not call it back.
    popover_->setDelegate(nullptr);
    popover_->release();
  }
}

void TPopoverFolderViewerController::awakeFromNib() {
  // The base class goes first: it sets up the scroll view and the history that the popover relies
  // on.
  TFolderViewerController::awakeFromNib();
  popover_ = new NSPopover();
  popover_->setDelegate(this);
  popover_->setAnimates(true);
  popover_->setBehavior(NSPopoverBehaviorTransient);
  popover_->setAppearance(NSPopoverAppearanceMinimal);
  // The popover's background shows behind the knob.
  NSPopoverScroller::install(scrollView);
  // The grid's colours follow the popover's, so names read on its background.
  fileGridView->setStyleForAppearance(NSPopoverAppearanceMinimal);
}

void TPopoverFolderViewerController::showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge,
                                                        NSString *directory, bool keyboardSelection) {
  this->view();
  // The listing is started first, so that the show below finds it running and waits for it.
  reload(directory);
  showRelativeToRectOnceListed(rect, view, preferredEdge, keyboardSelection);
}

// Shows now if nothing is being listed, otherwise at the first result or when the timer fires,
// whichever comes first. The view is retained while the show waits.
void TPopoverFolderViewerController::showRelativeToRectOnceListed(NSRect rect, NSView *view, NSRectEdge preferredEdge,
                                                                  bool keyboardSelection) {
  this->view();
  // A newer request replaces one still waiting, along with its timer and references.
  dropPendingShow();
  if (popover_ && view) {
    const CGSize largest = popover_->maximumContentSizeRelativeToRect(rect, view, preferredEdge);
    // Set before any arranging, so that the content is sized for the room beside the anchor and
    // not for the whole screen.
    setMaximumContentSize(largest);
    // The memory of the popover's frame at its largest is mapped while the
    // folder lists, so that its first drawing finds it ready.
    const CGFloat frame = 2 * NSPopover::kMargin + NSPopover::kArrowLength;
    NSView::prepareDrawingMemory(NSMakeSize(largest.width + frame, largest.height + frame));
  }
  if (view) view->retain();
  retain();  // until it shows: nothing else holds a popover not shown yet
  pendingShow_ = PendingShow{rect, view, preferredEdge, keyboardSelection};
  if (!isListing()) {
    // Listed already: sized again for the room it now has.
    if (currentDirectory()) arrangeForViewMode(viewMode());
    showPending();
    return;
  }
  // A folder slow to list shows what there is meanwhile. The timer goes
  // with the show that waits (which holds the controller meanwhile).
  pendingTimer_ = NSTimer::timerWithTimeIntervalRepeatsBlock(kListingWait, false, [this](NSTimer *) {
    // The timer fires once and is done, so it is forgotten before showPending, which would
    // otherwise invalidate it.
    pendingTimer_ = nullptr;
    showPending();
  });
  // The run loop keeps the timer; the member is a borrowed pointer, used to stop it early.
  NSRunLoop::mainRunLoop()->addTimerForMode(pendingTimer_, NSDefaultRunLoopMode);
}

// The first result to arrive, a first screen or the whole, opens the popover, already sized to it.
// Later ones find no waiting show and only update the grid.
void TPopoverFolderViewerController::showListing(FolderListing::Result &result) {
  TFolderViewerController::showListing(result);
  showPending();
}

// Reached from a listing, the timer or a direct call; whichever comes first does the work, and the
// others return at once.
void TPopoverFolderViewerController::showPending() {
  if (!pendingShow_) return;
  const PendingShow show = *pendingShow_;
  // Emptied before showing, so that a call made meanwhile finds nothing waiting and can't release
  // the references twice.
  pendingShow_.reset();
  stopPendingTimer();
  if (show.keyboardSelection) fileGridView->selectCellAtIndex(0);
  if (show.view) {
    showRelativeToRect(show.rect, show.view, show.edge);
    show.view->release();
  }
  // Gives back the reference taken when the show was put off. Autoreleased because it may be the
  // last one and the callers still use this object.
  autorelease();
}

// Gives up a waiting show and returns the same references as showPending, but opens nothing.
void TPopoverFolderViewerController::dropPendingShow() {
  if (!pendingShow_) return;
  if (pendingShow_->view) pendingShow_->view->release();
  pendingShow_.reset();
  stopPendingTimer();
  autorelease();
}

void TPopoverFolderViewerController::stopPendingTimer() {
  if (!pendingTimer_) return;
  // The timer's block holds a bare pointer to this controller, so the timer must be stopped and
  // not just forgotten.
  pendingTimer_->invalidate();
  pendingTimer_ = nullptr;
}

// The content and its size go in before the popover opens, so that it is placed at its final size.
// Once the popover has closed the member is null and this does nothing.
void TPopoverFolderViewerController::showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) {
  this->view();
  if (!popover_) return;
  popover_->setContentViewController(this);
  popover_->setContentSize(contentSize());
  popover_->showRelativeToRect(rect, view, preferredEdge);
}

void TPopoverFolderViewerController::setAppearance(NSPopoverAppearance appearance) {
  if (popover_) popover_->setAppearance(appearance);
  if (fileGridView) fileGridView->setStyleForAppearance(int32_t(appearance));
}

void TPopoverFolderViewerController::setBehavior(NSPopoverBehavior behavior) {
  if (popover_) popover_->setBehavior(behavior);
}

void TPopoverFolderViewerController::setAnimates(bool flag) {
  if (popover_) popover_->setAnimates(flag);
}

// A show still waiting for its listing counts as shown, so a caller that toggles the viewer closes
// it instead of asking for it again.
bool TPopoverFolderViewerController::isShown() const { return pendingShow_ || (popover_ && popover_->isShown()); }

// Drops a waiting show first, or it could still open the popover after the close. The popover is
// checked after the delegate has been told, since the member may be null by then.
void TPopoverFolderViewerController::close() {
  dropPendingShow();
  TFolderViewerController::close();
  if (popover_) popover_->close();
}

void TPopoverFolderViewerController::contentSizeChanged() {
  // The controls are laid out to the new size before the popover takes it.
  TFolderViewerController::contentSizeChanged();
  // At once: a new icon size or view mode shows without an animation.
  if (popover_) popover_->setContentSize(contentSize());
}

void TPopoverFolderViewerController::popoverDidShow(NSNotification *notification) {
  (void)notification;
  fileGridView->redrawCells();
}

void TPopoverFolderViewerController::popoverWillClose(NSNotification *notification) {
  (void)notification;
  // The call is static and names no grid: it drops the thumbnails still waiting, whichever grid
  // asked for them.
  TFileGridView::cancelPreviewTasks();
}

void TPopoverFolderViewerController::popoverDidClose(NSNotification *notification) {
  (void)notification;
  if (!popover_) return;
  popover_->setDelegate(nullptr);
  // Autoreleased and not released, because the popover is the one calling and must last until this
  // returns. With the member cleared, later calls on the controller pass over it.
  popover_->autorelease();
  popover_ = nullptr;
}
