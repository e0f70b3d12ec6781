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

#include "NSWindowDocumentView.h"
#include "UFileGridView.h"

class NSButton;
class NSMutableArray;
class NSMutableDictionary;
class NSScrollView;
class NSSegmentedControl;
class NSSlider;
class NSTextField;
class TFolderViewerController;

// Sort comparators of paths: -1, 0 or 1 in the sense of NSComparisonResult.
// The date orders answer -1 for equal dates.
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

class TFolderViewerController : public NSViewController {
 public:
  TFolderViewerController() = default;

  // Lists the folder and makes it the newest history entry.
  void reload(NSString *path);
  // Lists the current folder again; the history stays.
  void reloadCurrentDirectory();
  NSString *currentDirectory() const;
  virtual bool isHistoryAvailable() const;
  NSArray *history() const;
  void goBack(NSObject *sender);
  void gotoHistory(NSObject *sender);

  virtual NSArray *contentsForDirectory(NSString *path);
  virtual TFolderViewerCellClass cellClass() const;
  // A new autoreleased cell for the path, or nullptr.
  virtual TFileGridCell *cellForPath(NSString *path);
  void addCellForPath(NSString *path);
  void addCellForPath(NSString *path, NSString *category);
  void arrangeForViewMode(int32_t mode);

  // Hooks for subclasses.
  virtual void updateViewMode(int32_t mode) { (void)mode; }
  virtual void settingsChanged() {}
  virtual void contentSizeChanged();
  virtual void paste(NSObject *sender) { (void)sender; }

  CGSize contentSize() const { return contentSize_; }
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
  NSButton *getBackButton() const { return backButton; }
  NSTextField *getDirectoryContentsLabel() const { return directoryContentsLabel; }
  NSSegmentedControl *getViewModeButton() const { return viewModeButton; }
  NSSlider *getIconSlider() const { return iconSlider; }
  TDirectoryPathView *getDocumentView() const { return documentView; }
  void setDelegate(TFolderViewerDelegate *delegate) { delegate_ = delegate; }
  virtual void close();

  // Actions.
  void sortByChanged(NSObject *sender);
  void viewModeMenuItemChanged(NSObject *sender);
  void viewModeChanged(NSObject *sender);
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
};

class TPopoverFolderViewerController : public TFolderViewerController, public NSPopoverDelegate {
 public:
  TPopoverFolderViewerController() = default;

  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge, NSString *directory,
                          bool keyboardSelection);
  void showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge);
  void setAppearance(NSPopoverAppearance appearance);
  void setBehavior(NSPopoverBehavior behavior);
  void setAnimates(bool flag);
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

 private:
  NSPopover *popover_ = nullptr;  // owned
};
