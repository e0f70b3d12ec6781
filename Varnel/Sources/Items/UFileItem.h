// The dock item of one file: its icon or, with "showDocumentPreviews" on, a
// thumbnail made on a worker; a click opens the file, a long press or a
// contextual click shows its menu (Open With, Open at Login, Show in File Manager,
// Show Preview, Rename), and the file can be renamed in a popover. The item
// notices a vanished, restored or changed file when the pointer rests on it.
//
// Thumbnails are made by a few shared workers, newest request first. A
// reload's request carries the reload's generation: a request of an earlier
// reload, or of an item that has gone, is dropped before it is made (or its
// result after, when it was under way), and only the main thread ever swaps
// or draws the thumbnail. A stacked item asks for its thumbnail when it is
// first drawn, not when it is loaded. Drawn into a viewer's cell, it wants
// the thumbnail only while that cell shows: a request still queued when the
// cell scrolls out of view is given up, and asked again when the item is
// drawn again; of the thumbnails made for cells, only a bounded number of
// those no longer shown are kept.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include <string>

#include <AppKit/NSTextField.h>
#include <CoreGraphics/CGImage.h>
#include <QuickLook/QLPreviewPanel.h>

#include <atomic>

#include "NSPopoverController.h"
#include "TOpenWithApplicationMenu.h"
#include "Items/UDockItem.h"

class NSImage;
class NSString;
class TTimer;
class TFilePreviewDataSource;

// Reaches a file item's previews for its tests (defined with them).
class TFileItemTestAccess;

class TFileItem : public TDockItem, public IStackableDockItem {
  TOBJECT_CLASS(TFileItem, TDockItem)
 public:
  // Create (path): an item for the path, its tilde expanded (owned).
  static TFileItem *CreateWithPath(NSString *path);

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  void SetPath(NSString *path);
  NSString *GetPath() const { return path_; }
  bool IsFound();
  // The item's file is not at its path (moved, renamed or deleted): the item
  // shows that it is missing, and says so at the dock, with a warning line.
  void TellFileGone();
  // The last reload had neither icon nor picture for the file: it was
  // missing (or showed nothing); the item draws the "not-found" picture.
  bool IsMissing() const { return !icon_ && !fileImage_; }
  // The file name without its extension (the whole name when that would
  // leave nothing).
  virtual NSString *GetDisplayName();
  std::string GetTagString() override;
  IconRef GetIcon() const { return icon_; }
  void SetIcon(IconRef icon);
  void SetFileImage(NSImage *image);
  void SetTemporarySource(bool flag) { temporarySource_ = flag; }
  bool IsTemporarySource() const { return temporarySource_; }
  // Nil for an item made from dropped content, else the path.
  virtual NSString *GetPersistentAccessPath();
  // Moves the file to the Trash (the dock's own content, whose item leaves).
  virtual bool MoveToTrash();

  // The item's own frame: the composite image of a magnification draws the
  // item at (0, 0) by setting that frame, which the dock's slot does not follow.
  virtual CGRect GetIconFrame() { return GetFrame(); }
  virtual CGSize GetPreviewSize();
  virtual bool HasPreview() { return thumbnail_ != nullptr; }
  // The file's label, as read at the last reload.
  virtual bool HasLabel() { return label_ != 0; }
  virtual void Reload();
  virtual bool HandleShouldGeneratePreview() { return true; }
  virtual void HandleDrawIcon(CGContextRef context, CGRect rect);
  // In a stack the item goes by its display name and draws as its icon.
  NSString *GetStackName() override { return GetDisplayName(); }
  // The first drawing asks for the thumbnail that loading left for it.
  void DrawStackImage(CGContextRef context, CGRect rect) override;
  CGImageRef GetThumbnail() const { return thumbnail_; }

  bool HandleOpen() override;
  void Rename();
  // Makes the item key and brings the shared preview panel to the front;
  // the application then gives the panel the item's data source.
  void Preview();
  // Made on first call; owned by the item.
  TFilePreviewDataSource *GetPreviewDataSource();
  // The file's URL.
  NSURL *GetURL();
  NSMenu *AllocateContextualMenu() override;
  CGImageRef GetDragImage() override;
  void HandleDragPasteboard(CFMutableDictionaryRef pasteboard) override;
  void HandleAddedToDock() override;
  void HandleSizeChanged() override;
  void HandleDidAddToStack(TDockItem *stack) override;
  void HandleWillRemoveFromStack(TDockItem *stack) override;

  void HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) override;
  void HandleMouseUp(CGPoint point, int32_t &ioResult) override;
  void HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) override;
  void HandleMouseEntered(CGPoint point) override;
  void HandleDraw(CGContextRef context) override;
  using TDockItem::HandleDraw;
  void DrawMagnification(CGContextRef context, CGRect rect) override;

  // Checks the file now: missing, back, or changed since the last look.
  void TestReference();
  void PopupContextualMenu();
  void ReloadPreview();
  // Takes a worker's thumbnail (owned) for the generation it was made for.
  void HandlePreviewLoaded(uint64_t generation, CGImageRef image);
  // A worker gave up the request of the generation: the cell it was drawn
  // into no longer showed.
  void HandlePreviewGivenUp(uint64_t generation);

  static constexpr double kReferenceDelay = 0.25;
  static constexpr double kContextualMenuDelay = 0.5;

 protected:
  // Cancels the pending long-press menu.
  void InvalidateContextualMenuDelay();
  // The next reload loads the file's icon again even when the file has not
  // changed (a kind that showed another picture meanwhile).
  void ForgetLoadedIcon() { iconStamp_.clear(); }

 private:
  friend class TFileItemTestAccess;

  // Waits up to the given time until no thumbnail worker runs (true when
  // none does). The program ends by quick_exit and need not wait; a process
  // that ends through its exit-time destructors (a test program) must, or
  // they take Qt's drawing state away under a worker still drawing.
  static bool WaitForPreviews(double seconds);
  // Tests: holds queued requests back (or lets them go), and counts the
  // thumbnails the workers began.
  static void HoldPreviews(bool held);
  static uint64_t PreviewsStarted();

  // Makes every request asked for so far stale.
  void Supersede();
  // Queues the request of the current generation.
  void RequestPreview();
  // Files the thumbnail just made for a viewer's cell as the newest, or
  // takes the item off that list (a thumbnail kept whatever shows).
  void KeepCellThumbnail();
  void ForgetCellThumbnail();
  // Lets go of the oldest thumbnails made for cells that no longer show,
  // beyond the ones kept; each item asks again when drawn again.
  static void TrimCellThumbnails();

  void HandlePreviewSizeChanged(TNotification *notification);
  bool ShowsPreview();
  // The thumbnail drawn in place of the icon; nil for none.
  CGImageRef ShownThumbnail();

  IconRef icon_ = nullptr;
  CGImageRef thumbnail_ = nullptr;
  CGImageRef replacedThumbnail_ = nullptr;  // by a preview on its way
  std::string iconStamp_;                   // of what the last reload loaded
  bool reloadChanged_ = true;               // whether it loaded something new
  NSImage *fileImage_ = nullptr;
  NSString *path_ = nullptr;
  TTimer *referenceTimer_ = nullptr;
  bool found_ = false;
  CFDateRef modificationDate_ = nullptr;
  bool temporarySource_ = false;
  TTimer *contextualMenuTimer_ = nullptr;
  int32_t label_ = 0;
  uint64_t generation_ = 0;
  // The generation the item still wants made; shared with its queued requests.
  std::shared_ptr<std::atomic<uint64_t>> previewWanted_;
  bool previewPending_ = false;  // asked for, not arrived
  bool previewOnDraw_ = false;   // to ask for at the first drawing
  // The shown flag of the viewer cell the item was last drawn into; nil
  // when it never was.
  std::shared_ptr<const std::atomic<bool>> previewShown_;
  // Drawn outside any cell too (the stack's own picture): its thumbnail
  // is wanted whatever the cells show.
  bool previewPinned_ = false;
  bool inCellThumbnails_ = false;
  std::list<TFileItem *>::iterator cellThumbnail_;  // while in the list
  TFilePreviewDataSource *previewDataSource_ = nullptr;
};

// What the preview panel shows of a file item: its file under its display name.
class TFilePreviewItem : public NSObject, public QLPreviewItem {
 public:
  // The item is retained.
  explicit TFilePreviewItem(TFileItem *item);
  NSURL *GetURL() { return item_->GetURL(); }
  NSString *GetDisplayName() { return item_->GetDisplayName(); }
  NSURL *previewItemURL() override { return GetURL(); }
  NSString *previewItemTitle() override { return GetDisplayName(); }

 protected:
  ~TFilePreviewItem() override;

 private:
  TFileItem *item_;
};

// The preview panel's data source for a file item: the one item, whatever
// the index.
class TFilePreviewDataSource : public NSObject, public QLPreviewPanelDataSource {
 public:
  // The item owns the data source, so it is not retained.
  explicit TFilePreviewDataSource(TFileItem *item) : item_(item) {}
  // A new autoreleased preview item of the file item.
  TFilePreviewItem *GetPreviewItemAtIndex(NSInteger index);
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) override { return 1; }
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger index) override {
    return GetPreviewItemAtIndex(index);
  }

 private:
  TFileItem *item_;
};

// Moves the files of a drop into the folder (never replacing) without
// holding the dock (TDropTransfer: progress, stop, the sound "copy" when any
// arrived), and tells `finished` how many arrived once the last has moved,
// when any move started. Dock items dragged within this process count by
// their paths. With a dock, what else the drop holds becomes a file in the
// folder: content (text, a picture, a web address) at once, a file another
// program promised once it came (the dock tells at the item `at` that took
// the drop when it did not); `made` hears of each. Answers whether anything
// moves or is made.
bool CopyDragToFolder(TDockProtocol *dock, NSPasteboard *pasteboard, NSString *folder,
                      std::function<void(int32_t moved)> finished = nullptr,
                      std::function<void(NSString *made)> made = nullptr, TDockItemProtocol *at = nullptr);

// The contextual menu of a file item.
class TContextualFileMenu : public TContextualItemMenu {
 public:
  explicit TContextualFileMenu(TFileItem *item);
  void addItems() override;
  void menuWillOpenOpenWith();
  TOpenWithApplicationMenu *openWithMenu() const { return openWithMenu_; }
  NSString *itemPath() const;

  void toggleLoginState(NSObject *sender);
  void showInFinder(NSObject *sender);
  void showPreview(NSObject *sender);
  void rename(NSObject *sender);

 protected:
  ~TContextualFileMenu() override = default;
  // The file item to act on: in its dock, its file at its path; else
  // nullptr, and the user is told which file is gone.
  TFileItem *fileToActOn();
  // Names the file: gone, or changed (its dock showing it anew) while the
  // menu was open.
  void tellItemLeft(TDockItem *item) override;

 private:
  TOpenWithApplicationMenu *openWithMenu_ = nullptr;  // held by its item
};

// Reaches the rename popover's field for its tests (defined with them).
class TRenameViewControllerTestAccess;

// The rename popover's controller: a name field holding the file name
// without its extension; Return, or closing the popover, renames.
class TRenameViewController : public NSViewController,
                              public NSPopoverControllerViewDelegate,
                              public NSPopoverDelegate {
 public:
  explicit TRenameViewController(TFileItem *item);
  void setPopoverController(NSPopoverController *controller) override { popover_ = controller; }
  void popoverDidClose(NSNotification *) override { popover_ = nullptr; }
  // The field's action; with the field as sender the popover closes too.
  void rename(NSObject *sender);
  // A name the file can take inside its folder: not empty, not "." or "..",
  // no "/" and no NUL.
  static bool IsValidName(NSString *name);

 protected:
  ~TRenameViewController() override;
  void loadView() override;

 private:
  friend class TRenameViewControllerTestAccess;

  TFileItem *item_;  // retained
  NSTextField *textField_ = nullptr;
  bool renameClosedWindow_ = false;
  NSPopoverController *popover_ = nullptr;  // not owned
};
