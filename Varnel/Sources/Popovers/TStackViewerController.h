// The popovers of a stack item. The viewer is the folder viewer made to show
// a stack: its root lists the stacked items (by the stack's name), a folder
// among them opens inside the same popover, files can be pasted in and
// dragged out, and dragging items to the trash takes them out of the stack.
// The settings popover edits the stack's name, style, sort order and top item.
#pragma once

#include <AppKit/NSPopover.h>
#include <AppKit/NSViewController.h>

#include <memory>

#include "UFolderViewer.h"

class NSPopUpButton;
class NSTextField;
class TStackItem;
class TStackSnapshot;
// Reaches the settings popover's controls for its tests (defined with them).
class TStackInfoViewControllerTestAccess;

class TStackViewerController : public TPopoverFolderViewerController, public TGridViewDelegate {
 public:
  // initWithStack: the stack is not retained; it learns of the viewer when
  // the view loads, and forgets it when the viewer goes. The root is listed
  // (on a worker, which also finds the stacked files that are gone: they
  // leave the stack when the listing comes).
  explicit TStackViewerController(TStackItem *stack);
  TStackItem *stack() const { return stack_; }
  // The stack leaves while its viewer shows.
  void forgetStack() { stack_ = nullptr; }

  // The path of the root level: the stack's name.
  NSString *rootPath() const;
  bool isRoot(NSString *path) const;
  void prepareListing(NSString *path, FolderListing::Request &request) override;
  TFileGridCell *cellForEntry(const FolderListing::Entry &entry) override;
  bool isHistoryAvailable() const override { return false; }
  void settingsChanged() override;

  std::optional<int32_t> gridViewOpenFile(TGridView *gridView, NSString *path) override;
  bool gridViewDraggingSessionEndedOperation(TGridView *gridView, NSDragOperation operation) override;
  bool gridViewBeginPreviewPanelControl(TGridView *gridView, NSObject *panel) override;
  bool gridViewEndPreviewPanelControl(TGridView *gridView, NSObject *panel) override;

  // Adds the files of the general pasteboard where they are, on top.
  void paste(NSObject *sender) override;
  // The sender's represented object wraps the item to take out.
  void removeFromStack(NSObject *sender);

 protected:
  ~TStackViewerController() override;
  void awakeFromNib() override;
  void showListing(FolderListing::Result &result) override;

 private:
  // Lists again, or closes when the stack is empty or gone.
  void reloadOrClose();

  TStackItem *stack_;  // not retained
  // The stacked items the root's listing was made of, as they were then.
  std::shared_ptr<const TStackSnapshot> listedItems_;
  bool listedRoot_ = false;  // the listing under way or shown is the root's
};

class TStackInfoViewController : public NSViewController, public NSPopoverDelegate {
 public:
  // initWithStack: the stack is not retained (a weak reference).
  explicit TStackInfoViewController(TStackItem *stack);

  void changedStyle(NSObject *sender);
  void sortByChanged(NSObject *sender);
  void topItemChanged(NSObject *sender);
  void popoverWillClose(NSNotification *notification) override;

 protected:
  ~TStackInfoViewController() override;
  void loadView() override;
  void viewDidLoad() override { awakeFromNib(); }

 private:
  friend class TStackInfoViewControllerTestAccess;

  void awakeFromNib();
  // Stores the name field's text as the stack's name.
  void storeName();

  TWeak<TStackItem> stack_;
  NSTextField *nameField_ = nullptr;
  NSPopUpButton *styleButton_ = nullptr;
  NSPopUpButton *sortByButton_ = nullptr;
  NSPopUpButton *topItemButton_ = nullptr;
};
