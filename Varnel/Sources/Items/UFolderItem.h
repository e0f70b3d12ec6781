// The dock item of a folder. It shows the folder in one of three styles: as
// a browser popover (the folder viewer), as a menu of its contents with a
// submenu per subfolder, or as a desktop in the desktop program's popover.
// A click browses when the preference "openingFilesAction" is 1 and opens
// the folder like a document otherwise; a long press always browses. Files
// dropped on the item move into the folder; a file whose name the folder
// already holds is refused before anything moves, so nothing is replaced.
// The contextual menu adds the browser's sort order and the style.
#pragma once

#include <string>

#include "Items/UFileItem.h"
#include "UFolderViewer.h"

class NSNotification;
class TFolderItemBrowser;

// Reaches a folder item's browsing as a menu and shown desktop for its tests (defined with them).
class TFolderItemTestAccess;

class TFolderItem : public TFileItem {
  TOBJECT_CLASS(TFolderItem, TFileItem)
 public:
  enum Mode : int32_t { kModeFolder = 0, kModeMenu = 1, kModeDesktop = 2 };
  static constexpr double kBrowseDelay = 0.5;

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) override;
  void HandleWillRemoveFromDock() override;
  NSMenu *AllocateContextualMenu() override;
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  // Whether a drop may move into the folder: files, addresses or text, no
  // stack, and no file whose name the folder already holds.
  static bool AcceptsDropIntoFolder(NSPasteboard *pasteboard, NSString *folder);
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  bool HandleOpen() override;
  void Reload() override;
  // Moves the file at the path into the folder (never over an existing
  // one); the sound "copy" on success, the reason on standard error on
  // failure. Disk and device items move or copy in their own way.
  virtual bool HandleFileDrag(NSString *path);

  // Leaving the desktop style trashes the desktop document and forgets its
  // name; entering it names a new one when there is none.
  void SetMode(int32_t mode);
  int32_t GetMode() const { return mode_; }
  void SetIconSize(int32_t size) { iconSize_ = size; }
  int32_t GetIconSize() const { return iconSize_; }
  void SetViewMode(int32_t mode) { viewMode_ = mode; }
  int32_t GetViewMode() const { return viewMode_; }
  void SetSortingMethod(int32_t method) { sortingMethod_ = method; }
  int32_t GetSortingMethod() const { return sortingMethod_; }
  // The desktop document's name; empty unless the item was a desktop.
  const ShortString &GetUUID() const { return uuid_; }
  // The open browser, or nil.
  TFolderItemBrowser *GetBrowser() const { return browser_; }
  void SetBrowser(TFolderItemBrowser *browser) { browser_ = browser; }

  void BrowseFolderAsPopup();
  // The menu pops up once the folder has been listed (on a worker).
  void BrowseFolderAsMenu();

 private:
  friend class TFolderItemTestAccess;

  // The end of a browse as a menu: the item unpressed, the dock's tracking.
  void FinishBrowsingAsMenu();
  void BrowseLater();
  void CancelBrowse();
  bool FolderExists();
  // Whether the folder is there (and, for a listing, readable); else a
  // warning line.
  bool CanBrowse(bool listing);
  void HandlePopoverWillClose(TNotification *notification);
  void TestDockMouseTracking();

  TTimer *browseTimer_ = nullptr;  // installed, not owned
  bool browseAsMenu_ = false;
  int32_t iconSize_ = 0;
  int32_t viewMode_ = 0;
  int32_t sortingMethod_ = 0;
  TFolderItemBrowser *browser_ = nullptr;  // not owned; cleared by the browser
  bool desktopShown_ = false;
  bool shownAtPress_ = false;  // the desktop showed as the press being handled came
  int32_t mode_ = kModeFolder;
  ShortString uuid_;
};

// The browser popover of a folder item: the folder viewer with the item's
// icon size, view mode and sort order, which it keeps up to date in the item.
class TFolderItemBrowser : public TPopoverFolderViewerController, public TGridViewDelegate {
 public:
  // initWithFolder: the item is not retained; it clears its browser field
  // when it goes, and the browser clears it when it goes.
  explicit TFolderItemBrowser(TFolderItem *folder);
  TFolderItem *folder() const { return folder_; }
  // The item leaves the dock while its browser shows.
  void forgetFolder() { folder_ = nullptr; }

  CGSize iconSize() const override;
  void updateViewMode(int32_t mode) override;
  void settingsChanged() override;
  void paste(NSObject *sender) override;

  std::optional<int32_t> gridViewOpenFile(TGridView *gridView, NSString *path) override;
  bool gridViewBeginPreviewPanelControl(TGridView *gridView, NSObject *panel) override;
  bool gridViewEndPreviewPanelControl(TGridView *gridView, NSObject *panel) override;
  bool gridViewDraggingSessionEndedOperation(TGridView *gridView, NSDragOperation operation) override;

 protected:
  ~TFolderItemBrowser() override;
  void awakeFromNib() override;

 private:
  TFolderItem *folder_;
};

// The folder item's contextual menu: the sort order and the style before
// the file item's entries, without "Open at Login".
class TContextualFolderMenu : public TContextualFileMenu {
 public:
  explicit TContextualFolderMenu(TFolderItem *item);
  void addItems() override;
  TFolderItem *folderItem() const;
  void sortByChanged(NSObject *sender);
  void modeChanged(NSObject *sender);

 protected:
  ~TContextualFolderMenu() override = default;
};
