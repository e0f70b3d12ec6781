#pragma once

// The file grid: one cell per file path, showing the file's icon (or a
// thumbnail made in the background) with its name under it (grid form) or
// beside it (list form), tinted with the file's label colour, the full name
// in a hover label when it had to be shortened, and a context menu of file
// actions. The view opens files through its delegate or the system and
// announces every file it opened ("TFileGridView.OpenedFile").

#include <LaunchServices/IconServices.h>
#include <QuickLook/QLPreviewPanel.h>

#include <atomic>
#include <mutex>

#include "UCategoryGridView.h"

class NSImage;
class NSMenu;
class NSURL;
class TTaskInvocationMethod;

class TFileGridView : public TCategoryGridView, public QLPreviewPanelDataSource {
 public:
  explicit TFileGridView(NSRect frame = NSZeroRect) : TCategoryGridView(frame) {}

  CGSize iconSize() const { return iconSize_; }
  void setIconSize(CGSize size) { iconSize_ = size; }
  // The icon size and a cell 48 points wider and 20 higher.
  void setIconAndCellSize(CGSize size);
  // 12 points for icons of 64 points and more, else 11.
  CGFloat fontSizeForIconSize() const { return iconSize_.width >= 64 ? 12 : 11; }
  // 0 names under the icons, 1 names beside them.
  int32_t getTextAlignment() const { return textAlignment; }
  void setTextAlignment(int32_t alignment) { textAlignment = alignment; }

  void viewDidMoveToSuperview() override;
  void cellsWillChange() override;
  TSectionCellClass sectionCellClass() const override;
  // Drops the thumbnails not yet made.
  static void cancelPreviewTasks();
  // The widest of the cells' names with their icons.
  CGFloat widestCell();

  // Opens the file through the delegate, else the system; answers the status.
  int32_t openFile(NSString *path);
  void openMenuItem(NSObject *sender);
  // Menu actions; the item represents the file's path (Quick Look: the cell).
  void getInfo(NSObject *sender);
  void quickLook(NSObject *sender);
  void reveal(NSObject *sender);
  void showOriginal(NSObject *sender);
  void showPackageContents(NSObject *sender);
  void copyFile(NSObject *sender);

  // The cells the preview shows; brings the shared preview panel to the front.
  void showPreviewForCells(TObjectArray *cells);
  CFIndex numberOfPreviewItems() const { return previewCells ? previewCells->Count() : 0; }
  TGridCell *previewItemAtIndex(CFIndex index) const;
  // The application hands the preview panel to the grid that has cells to
  // show (the key window's first responder, else the grid that asked last);
  // false when there is none. Taking it back empties the grid's cells.
  static bool preparePreviewController(QLPreviewPanel *panel, NSWindow *window);
  static void resignPreviewController(QLPreviewPanel *panel);
  NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *panel) override;
  QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *panel, NSInteger index) override;

 protected:
  ~TFileGridView() override;
  // The cells the preview shows stay made.
  bool keepsCell(TGridCell *cell) const override;

 private:
  CGSize iconSize_{64, 64};
  int32_t textAlignment = 0;
  TObjectArray *previewCells = nullptr;  // owned
};

class TFileGridCell : public TGridCell {
  TOBJECT_CLASS(TFileGridCell, TGridCell)
 public:
  // A new cell for the path, owned by the caller.
  static TFileGridCell *Create(NSString *path) { return CreateForPath<TFileGridCell>(path); }
  template <class T>
  static T *CreateForPath(NSString *path) {
    T *cell = new T();
    cell->SetPath(path);
    cell->Initialize();
    return cell;
  }

  void Initialize() override;
  void Deallocate() override;

  virtual NSString *GetDisplayName();
  // The display name as the one-line label shows it.
  NSString *GetLabelName();
  virtual NSString *GetActualName();
  virtual NSURL *GetFileURL();
  virtual NSMenu *GetContextualMenu();
  // The thumbnail, else the icon, at the icon size (autoreleased).
  virtual NSImage *GetPreviewImage();
  virtual bool ShowContextualLabel();
  virtual bool ShouldGeneratePreview();
  virtual void OpenFile();
  virtual void DrawIcon(CGContextRef context, CGRect rect);

  bool ContainsPoint(CGPoint point) override;
  bool AllowDragging() override;
  int64_t CompareCells(TGridCell *other) override;
  void ScrolledVisible() override;
  void BecameVisibleAfteDelay() override { UpdatePreview(); }
  void ChangedSized() override;
  void WillRemoveFromView() override;
  void Clicked() override;
  void MouseEntered(NSEvent *event) override;
  void MouseExited(NSEvent *event) override;
  bool ContextualClick(NSEvent *event) override;
  bool KeyDown(NSEvent *event) override;
  void Draw(CGContextRef context) override;
  void DrawDragImage(CGContextRef context) override;
  void DragPasteboard(NSPasteboard *pasteboard) override;
  void Show() override;

  void SetPath(NSString *path);
  NSString *GetPath() const { return path; }
  FSRef GetFSRef() const;
  CGSize GetIconSize() const;
  CGFloat GetMaximumWidth(TFileGridView *grid);
  TFileGridView *GetFileGridView() const { return dynamic_cast<TFileGridView *>(gridView); }
  void ShowPreview();
  // The icon frame in grid coordinates.
  CGRect GetPreviewFrame() const { return ConvertRectToView(iconFrame); }
  CGRect GetIconFrame() const { return iconFrame; }
  CGRect GetLabelFrame() const { return labelFrame; }
  NSString *GetLabelText() const { return labelText; }
  bool IsLabelTruncated() const { return labelTruncated; }
  NSView *GetLabelView() const { return labelView; }
  bool HasThumbnail();
  bool IsPreviewRequested() const { return previewRequested; }

  // What the cell shows of its file, read on a worker so that drawing never
  // waits for the file system: whether the file is there, its icon (owned by
  // whoever holds the facts), its label, whether its extension is hidden and
  // whether it is a folder or a package (which get no thumbnail).
  struct Facts {
    bool found = false;
    IconRef icon = nullptr;
    int32_t label = 0;
    bool extensionHidden = false;
    bool folderOrPackage = false;
  };
  // Reads the facts of the file, its icon decoded at the size meanwhile
  // (worker threads).
  static Facts ReadFacts(NSString *path, CGSize iconSize);
  // Whether the facts have come; until then the cell shows its name and a
  // generic icon.
  bool HasFacts() const { return finderPropertiesLoaded; }
  IconRef GetIconRef() const { return iconRef; }

  // Asks the worker for the facts (once); the cell redraws when they come.
  void UpdateIcon();
  void UpdateFinderProperties();
  void HandleReadFacts(TTaskInvocationMethod *invocation);
  void HandleReadFactsDone();
  void UpdatePreview();
  void HandleLoadPreview(TTaskInvocationMethod *invocation);
  void HandleLoadedPreview(TTaskInvocationMethod *invocation);
  void RemoveLabel();
  void DrawLabel(CGContextRef context, CGRect bounds, CGSize nameSize);

 protected:
  void UpdateGeometry();
  void DropThumbnail();

 private:
  friend class TFileGridCellTestAccess;
  // Thumbnails the worker began, of every cell.
  static uint64_t PreviewsBegun();
  // The reader the worker calls instead of ReadFacts (nullptr restores it);
  // answers the previous one.
  using FactsReader = Facts (*)(NSString *path, CGSize iconSize);
  static FactsReader SetFactsReader(FactsReader reader);

 protected:
  NSString *path = nullptr;       // retained
  NSString *actualName = nullptr; // the path's last component, owned
  NSString *labelText = nullptr;  // retained
  IconRef iconRef = nullptr;      // owned
  CGRect iconFrame{};
  CGRect labelFrame{};
  CGImageRef thumbnail = nullptr;  // owned; written by the preview worker
  std::mutex thumbnailLock;
  bool finderPropertiesLoaded = false;
  bool factsRequested = false;
  // Cleared when the cell leaves its grid: the worker skips it then.
  std::atomic<bool> factsWanted{false};
  // Fixed with the request of a cell in a grid: the worker skips a cell
  // scrolled by before its turn came, and the cell asks again when it shows
  // again; the facts of what shows are not read after those of every cell
  // gone by.
  std::shared_ptr<const std::atomic<bool>> factsShown;
  Facts readFacts;            // written by the worker, taken on the main thread
  CGSize factsIconSize{};     // fixed on the main thread for the worker
  bool factsRead = false;     // by the worker, for the completion
  bool extensionHidden = false;
  bool thumbnailed = false;
  bool previewWaitsForFacts = false;
  NSColor *labelColor = nullptr;  // retained
  NSView *labelView = nullptr;    // kept by its superview
  bool labelTruncated = false;
  bool previewRequested = false;
  CGSize previewPixelSize{};
  // Fixed on the main thread with the request: the worker gives up the
  // thumbnail of a cell that no longer shows (previewGivenUp, for the
  // completion), and the cell asks again when it shows again.
  std::shared_ptr<const std::atomic<bool>> previewShown;
  bool previewGivenUp = false;
  bool drawingDragImage = false;
};

class TFileGridSectionCell : public TCategorySectionCell {
  TOBJECT_CLASS(TFileGridSectionCell, TCategorySectionCell)
 public:
  // Bold, two points larger than the grid's font.
  NSFont *GetFont() override;
  // Every file of the header's category, shown or not.
  void PopulateOverflowMenu(NSMenu *menu) override;
};
