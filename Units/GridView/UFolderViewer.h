#pragma once

// The folder viewer: a small file browser that lists one folder at a time in
// a file grid, keeps a back history of the folders visited, sorts the listing
// by one of six methods, shows it as icons or as a list and lets the user
// change the icon size. Its popover form shows the same browser next to a
// rectangle of a view. The views are made in code; the outlets keep their
// names so that subclasses reach them as they would in an interface file.

#include <AppKit/NSPopover.h>
#include <AppKit/NSViewController.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NSWindowDocumentView.h"
#include "UFileGridView.h"
#include "UFolderListing.h"

class NSButton;
class NSMutableArray;
class NSMutableDictionary;
class NSTimer;
class NSScrollView;
class NSSegmentedControl;
class NSSlider;
class NSTextField;
class TFolderViewerController;

// The keys of the orders other than by name and kind: a date as seconds
// since the reference date (the distant past when unknown), a size in bytes
// (a folder's from the metadata, 0 when unknown).
namespace FolderViewerKeys {
double CreationDate(NSString *path);
double ModificationDate(NSString *path);
double Size(NSString *path);
double DateAdded(NSString *path);
}  // namespace FolderViewerKeys

// Sort comparators of paths: -1, 0 or 1 in the sense of NSComparisonResult.
// The date orders answer -1 for equal dates. Name order compares the names
// without extension, folded so that case makes no difference
// (FolderListing::NameSortKey).
using TPathComparator = NSComparisonResult (*)(NSString *first, NSString *second, void *context);
NSComparisonResult SortPathByName(NSString *first, NSString *second, void *context);
NSComparisonResult SortPathByKind(NSString *first, NSString *second, void *context);
NSComparisonResult SortPathByDateCreated(NSString *first, NSString *second, void *context);
NSComparisonResult SortPathByDateModified(NSString *first, NSString *second, void *context);
NSComparisonResult SortPathBySize(NSString *first, NSString *second, void *context);
NSComparisonResult SortPathByDateAdded(NSString *first, NSString *second, void *context);
// The comparator of a sort method 0 to 5; nullptr for any other.
TPathComparator PathComparatorForMethod(int32_t method);
// A new autoreleased array of the paths in the comparator's order: a stable
// merge that keeps the earlier of two paths unless the comparator puts the
// later one first, so that comparators without a strict order stay safe.
NSArray *SortedPaths(NSArray *paths, TPathComparator comparator);

// A delegate told when the viewer closes.
class TFolderViewerDelegate {
 public:
  virtual ~TFolderViewerDelegate() = default;
  virtual void folderViewerClose(TFolderViewerController *controller) = 0;
};

// The title bar: the current folder's icon and name, and a menu of the
// history, the view mode and the sort method.
class TDirectoryPathView : public NSWindowDocumentView {
 public:
  explicit TDirectoryPathView(NSRect frame = NSZeroRect) : NSWindowDocumentView(frame) {}
  void setController(TFolderViewerController *controller) { controller_ = controller; }
  void setEnableViewMode(bool flag) { enableViewMode_ = flag; }
  void setEnableSortBy(bool flag) { enableSortBy_ = flag; }
  NSString *documentPath() const override;
  NSString *title() const override;
  NSMenu *contextualMenu() override;
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~TDirectoryPathView() override = default;

 private:
  TFolderViewerController *controller_ = nullptr;  // not retained
  bool enableViewMode_ = false;
  bool enableSortBy_ = false;
};

// A file cell of the viewer: a folder opens in the viewer, a file opens and
// closes it.
class TFolderViewerCell : public TFileGridCell {
  TOBJECT_CLASS(TFolderViewerCell, TFileGridCell)
 public:
  void SetController(TFolderViewerController *controller) { controller_ = controller; }
  TFolderViewerController *GetController() const { return controller_; }
  void Clicked() override;
  bool KeyDown(NSEvent *event) override;
  void WillDrag() override;

 private:
  TFolderViewerController *controller_ = nullptr;  // not retained
};

// A new cell of a class for a path (owned by the caller); nullptr leaves the
// path out.
using TFolderViewerCellClass = TFileGridCell *(*)(NSString *path);

// Reaches what only its tests and benches use (defined with them).
class TFolderViewerControllerTestAccess;

// The folder is listed and sorted on a worker (FolderListing); the grid
// holds places for the entries and makes the cells of those that show
// (TGridView::setCellSource), so that a folder of any size lists without
// holding the main thread and shows its first icons at once. The grid keeps
// showing the previous listing until the new one has come.
class TFolderViewerController : public NSViewController, public TGridCellSource {
 public:
  TFolderViewerController() = default;

  // Lists the folder and makes it the newest history entry.
  void reload(NSString *path);
  // Lists the current folder again; the history stays.
  void reloadCurrentDirectory();
  // A listing is on its way.
  bool isListing() const { return listing_ != nullptr; }
  NSString *currentDirectory() const;
  virtual bool isHistoryAvailable() const;
  NSArray *history() const;
  void goBack(NSObject *sender);
  void gotoHistory(NSObject *sender);

  // What the worker lists for the path, taken on the main thread: the
  // folder's entries (the request's folder) by default; a subclass may give
  // paths to sort instead.
  virtual void prepareListing(NSString *path, FolderListing::Request &request);
  virtual TFolderViewerCellClass cellClass() const;
  // A new autoreleased cell for the path, or nullptr.
  virtual TFileGridCell *cellForPath(NSString *path);
  // A new autoreleased cell for a listed entry: cellForPath by default.
  virtual TFileGridCell *cellForEntry(const FolderListing::Entry &entry);
  TGridCell *makeCellForPlace(CFIndex place) override;
  void addCellForPath(NSString *path);
  void addCellForPath(NSString *path, NSString *category);
  void arrangeForViewMode(int32_t mode);

  // Hooks for subclasses.
  virtual void updateViewMode(int32_t mode) { (void)mode; }
  virtual void settingsChanged() {}
  virtual void contentSizeChanged();
  virtual void paste(NSObject *sender) { (void)sender; }

  CGSize contentSize() const { return contentSize_; }
  // The largest the content may grow (it scrolls beyond): the screen's by
  // default, the room beside what a popover points at once it is known.
  CGSize maximumContentSize() const;
  void setMaximumContentSize(CGSize size) { maximumContentSize_ = size; }
  NSMutableDictionary *settings() const;
  void restoreSettings(NSDictionary *settings);
  int32_t sortingMethod() const { return sortingMethod_; }
  void setSortingMethod(int32_t method) { sortingMethod_ = method; }
  int32_t viewMode() const;
  void setViewMode(int32_t mode);
  virtual CGSize iconSize() const;
  int32_t linearIconSize() const;
  void setIconSizeValue(int32_t value, int32_t minimum, int32_t maximum);
  void setViewModeButtonHidden(bool flag);
  void setOpenButtonHidden(bool flag);
  TFileGridView *gridView() { return fileGridView; }
  NSScrollView *gridScrollView() const { return scrollView; }
  void setDelegate(TFolderViewerDelegate *delegate) { delegate_ = delegate; }
  virtual void close();

  // Actions.
  void sortByChanged(NSObject *sender);
  void viewModeMenuItemChanged(NSObject *sender);
  virtual void iconSizeChanged(NSObject *sender);
  void openInFinder(NSObject *sender);

 protected:
  ~TFolderViewerController() override;
  void loadView() override;
  void viewDidLoad() override { awakeFromNib(); }
  virtual void awakeFromNib();
  // Places the controls around the grid for the view's size.
  void layoutForSize(CGSize size);
  void listCurrentDirectory();
  // The listing came: the grid takes its places.
  virtual void showListing(FolderListing::Result &result);
  // The widest name with its icon in the list form, from the longest names.
  CGFloat widestListedCell();
  // How many entries the listing hands over first: what the screen shows.
  size_t firstScreenPlaces() const;
  static constexpr size_t kMeasuredNames = 32;

  NSButton *backButton = nullptr;
  NSButton *openButton = nullptr;
  NSTextField *directoryContentsLabel = nullptr;
  NSScrollView *scrollView = nullptr;
  TFileGridView *fileGridView = nullptr;
  NSSegmentedControl *viewModeButton = nullptr;
  NSSlider *iconSlider = nullptr;
  TDirectoryPathView *documentView = nullptr;
  NSMutableArray *history_ = nullptr;  // owned
  TFolderViewerDelegate *delegate_ = nullptr;
  int32_t sortingMethod_ = 0;
  CGSize gridSize{};
  CGSize contentSize_{300, 150};
  CGSize maximumContentSize_{0, 0};  // none set: the screen's
  std::shared_ptr<FolderListing::Listing> listing_;
  FolderListing::Result listed_;
  // The places where the sections start (a header's, or the first entry's
  // without headers), for finding a place's entry.
  std::vector<CFIndex> sectionPlaces_;
  bool sectionHeaders_ = false;
  // The listing shows its first screen; the rest of it is on its way.
  bool firstScreenShown_ = false;

 private:
  friend class TFolderViewerControllerTestAccess;

  void viewModeChanged(NSObject *sender);
};

class TPopoverFolderViewerController : public TFolderViewerController, public NSPopoverDelegate {
 public:
  TPopoverFolderViewerController() = default;

  // Lists the folder and shows the popover once the listing has come (or
  // after kListingWait, with what there is), at its size then.
  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge, NSString *directory,
                          bool keyboardSelection);
  // Shows the popover once the listing under way has come (or after
  // kListingWait); at once when none is under way.
  void showRelativeToRectOnceListed(NSRect rect, NSView *view, NSRectEdge preferredEdge, bool keyboardSelection);
  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge);
  static constexpr double kListingWait = 0.3;
  void setAppearance(NSPopoverAppearance appearance);
  void setBehavior(NSPopoverBehavior behavior);
  void setAnimates(bool flag);
  // Shown, or about to show once its listing has come.
  bool isShown() const;
  NSPopover *popover() const { return popover_; }
  void close() override;
  void contentSizeChanged() override;

  void popoverDidShow(NSNotification *notification) override;
  void popoverWillClose(NSNotification *notification) override;
  void popoverDidClose(NSNotification *notification) override;

 protected:
  ~TPopoverFolderViewerController() override;
  void awakeFromNib() override;
  void showListing(FolderListing::Result &result) override;

 private:
  // The show that waits for the listing, if any.
  struct PendingShow {
    NSRect rect;
    NSView *view;  // retained
    NSRectEdge edge;
    bool keyboardSelection;
  };
  void showPending();
  void stopPendingTimer();

 protected:
  // The show waiting for the listing goes without showing.
  void dropPendingShow();

 private:

  NSPopover *popover_ = nullptr;  // owned
  std::optional<PendingShow> pendingShow_;
  NSTimer *pendingTimer_ = nullptr;  // kept by the run loop while it waits
};
