#pragma once

// A folder shown as a desktop. So far: its display settings and the grid on
// which its objects lie (cell size, cell searches, placement of new objects,
// arranging by name, kind, dates or size). The folder listing, the event
// streams and the document come on top of this class; until then the canvas
// is handed over with SetScreen.

#include "UProtocols.h"

class NSArray;
class NSData;
class NSDictionary;
class NSMutableDictionary;
class TDesktopObject;
class TObjectArray;

// How a newly made object is placed: at the mouse, or in a grid cell.
enum DesktopDropLocation : int32_t { kDropLocationAtMouse = 0, kDropLocationInCell = 1 };

// Orders of arranging.
enum DesktopSortOrder : int32_t {
  kSortByName = 1,
  kSortByKind = 2,
  kSortByDateCreated = 3,
  kSortByDateModified = 4,
  kSortBySize = 5,
};

class TDesktop : public TDesktopProtocol {
  TOBJECT_CLASS(TDesktop, TDesktopProtocol)
 public:
  void Initialize() override;
  void Deallocate() override;

  // ---- Settings -----------------------------------------------------------------------
  // Sizes read from documents or preferences are kept within [1, kMaximumSize]
  // (non-numbers read as 1), so no cell can be empty or absurdly large.
  static constexpr CGFloat kMaximumSize = 4096;
  void SetGridSize(CGSize size);
  void SetGridSpacing(int32_t spacing);
  void SetIconSize(CGSize size);
  void SetTextSize(int32_t size);
  void SetLabelPosition(int32_t position) { labelPosition_ = position; }
  void SetShowItemInfo(bool flag) { showItemInfo_ = flag; }
  void SetSnapToGrid(bool flag) { snapToGrid_ = flag; }
  // The canvas whose main layer holds the objects (not retained).
  void SetScreen(TScreenProtocol *screen) { screen_ = screen; }
  CGSize GetBaseGridSize() const { return gridSize_; }
  int32_t GetGridSpacing() const { return gridSpacing_; }
  int32_t GetGridMargin() const { return gridMargin_; }

  TScreenProtocol *GetScreen() override { return screen_; }
  CGSize GetIconSize() override { return iconSize_; }
  int32_t GetTextSize() override { return textSize_; }
  int32_t GetLabelPosition() override { return labelPosition_; }
  bool IsShowingItemInfo() override { return showItemInfo_; }
  bool IsSnappingToGrid() override { return snapToGrid_; }
  void SetScreenRatio(CGSize ratio) override { screenRatio_ = ratio; }
  CGSize GetScreenRatio() override { return screenRatio_; }
  int32_t GetPreferredSideForObjects() override { return preferredSide_; }
  NSFont *GetTitleFont() override;
  void SetDirty(bool flag) override { dirty_ = flag; }
  bool IsDirty() override { return dirty_; }
  bool IsShowingIconPreviews() override { return showIconPreviews_; }
  void SetShowIconPreviews(bool flag) { showIconPreviews_ = flag; }
  // Nothing captures the desktop's image yet.
  bool IsUpdatingImage() override { return false; }
  // Containers (groups, stacks) are not shown yet: no object is inside one.
  bool IsPathContained(CFStringRef) override { return false; }
  TObject *FindObjectArranger(TDesktopObjectProtocol *) override { return nullptr; }
  TDesktopObjectProtocol *FindGroupForObject(TDesktopObjectProtocol *) override { return nullptr; }
  // No thumbnail is shown yet, so none needs refreshing; the desktop's own
  // menu comes with its commands.
  bool IsThumbnailLatentlyVisible() override { return false; }
  void UpdateImage() override {}
  void OpenContextualMenu() override {}
  // The first visible object of the canvas whose title begins with the text,
  // ignoring case (type-to-select).
  TDesktopObjectProtocol *FindObjectWithFilter(CFStringRef filter) override;

  // ---- Grid -----------------------------------------------------------------------------
  CGSize GetGridSize() override;
  CGSize GetObjectSize() override;
  int32_t GetNormalizedIconSize() override;
  // The canvas's destination rectangle; zero without canvas or when it holds
  // no finite numbers.
  CGRect GetBounds();
  // The part of the bounds in which cells lie: with objects preferring the
  // right side, the columns end flush with its right edge.
  CGRect GetAvailableObjectBounds();
  // A cell-sized rectangle at the origin of the available bounds.
  CGRect GetFirstObjectCell();

  CGRect FindCellAtPoint(CGPoint point) override;
  bool IsCellAvailable(CGRect cell) override;
  TDesktopObject *FindObjectAtCell(CGRect cell);
  TDesktopObject *FindObjectAtPoint(CGPoint point);
  CGRect FindNextAvailableCell(CGPoint point) override;
  CGRect FindNextAvailableCell(TDesktopObject *object);
  CGRect FindNextPreferredCell() override;
  CGRect FindNearestCellForObject(TDesktopObjectProtocol *object) override;
  bool IsObjectAlignedWithCell(TDesktopObjectProtocol *object, CGRect &cell) override;
  CGRect FindCascadedFrameFromObject(TDesktopObjectProtocol *object) override;

  // Places a newly made object by the drop location mode and fades it in.
  // Also reachable by the name "ArrangeNewObject".
  void ArrangeNewObject(TDesktopObject *object);
  // Arranges the sortable objects in reading order from the top left.
  void SortBy(int32_t order, bool animated);
  // Ascending order of two objects under a sort order; objects that are no
  // file objects come after file objects and keep their order among
  // themselves. Other orders compare equal.
  static CFComparisonResult CompareObjects(int32_t order, TDesktopObject *a, TDesktopObject *b);

  static void SetCurrentDropLocation(int32_t mode);
  static int32_t GetCurrentDropLocation();

  // ---- Document (UDesktopDocument.cpp) --------------------------------------------------------
  // The desktop as a keyed archive: its settings, thumbnails and objects. Every
  // value read is type-checked (a value of another type reads as absent) and
  // sizes are clamped. Object archives whose class this program does not know
  // are kept as written and saved back unchanged.
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  // The desktop saved in the document at the path, showing the given folder
  // (the folder of a request wins over the one the document names) or, when
  // none is given, the document's folder. Nil when the file cannot be read or
  // holds no desktop. Owned by the caller.
  static TDesktop *CreateWithDocument(CFStringRef documentPath, CFStringRef folderPath);
  // Writes the document through a temporary file renamed over the old one;
  // 0, or the archiver's error (the old file is then left as it was).
  OSStatus SaveDocument(CFStringRef documentPath);

  CFStringRef GetTitle() override { return title_; }
  void SetTitle(CFStringRef title);
  CFStringRef GetFolderPath() override { return folderPath_; }
  void SetFolderPath(CFStringRef path);
  NSData *GetFolderBookmark() const { return folderBookmark_; }
  void SetFolderBookmark(NSData *bookmark);
  NSArray *GetFavorites() const { return favorites_; }
  void SetFavorites(NSArray *paths);
  CFStringRef GetBackgroundPath() const { return backgroundPath_; }
  void SetBackgroundPath(CFStringRef path);
  int32_t GetDesktopSize() override { return desktopSize_; }
  void SetDesktopSize(int32_t size) { desktopSize_ = size; }
  CGRect GetFrame() const { return frame_; }
  void SetFrame(CGRect frame);
  bool IsShowingHiddenFiles() override { return showHiddenFiles_; }
  void SetShowHiddenFiles(bool flag) { showHiddenFiles_ = flag; }
  bool IsShowingDevices() const { return showDevices_; }
  void SetShowDevices(bool flag) { showDevices_ = flag; }
  bool GetOpenFoldersInFinder() override { return openFoldersInFinder_; }
  void SetOpenFoldersInFinder(bool flag) { openFoldersInFinder_ = flag; }
  bool IsSharedDesktopImage() const { return sharedDesktopImage_; }
  void SetSharedDesktopImage(bool flag) { sharedDesktopImage_ = flag; }
  // The global hot key ("keyCode", "modifierFlags"); nil when none.
  NSDictionary *GetHotKey() override { return hotKey_; }
  void SetHotKey(NSDictionary *hotKey);
  // The id the hot key is registered under; given back when the desktop goes.
  int32_t GetHotKeyID() const { return hotKeyID_; }
  void SetHotKeyID(int32_t id) { hotKeyID_ = id; }
  // Display id (NSNumber) -> thumbnail (NSImage); made on first use.
  NSMutableDictionary *GetThumbnails();
  // Objects decoded from the document and not yet placed on the canvas; nil
  // when there are none. Whoever places them calls ReleasePendingObjects.
  TObjectArray *GetPendingObjects() const { return pendingObjects_; }
  void ReleasePendingObjects();

 protected:
  // Height of one title line: the title font's bounding box, rounded.
  virtual CGFloat GetTitleLineHeight();

 private:
  // Visits cells in reading order from the cell, until the visitor answers
  // true (then true) or the scan leaves the bounds (then false). `last` is
  // the last cell visited.
  template <typename Visit> bool ScanForward(CGRect start, CGRect &last, Visit visit);
  template <typename Visit> bool ScanBackward(CGRect start, Visit visit);
  // Gives back the hot key and releases what the document filled in.
  void ReleaseDocumentState();
  void EncodeThumbnails(TArchiver *archiver);
  void EncodeObjects(TArchiver *archiver);
  void DecodeFavorites(TArchiver *archiver);
  void DecodeHotKey(TArchiver *archiver);
  void DecodeThumbnails(TArchiver *archiver);
  void DecodeObjects(TArchiver *archiver);

  TScreenProtocol *screen_ = nullptr;
  CGSize gridSize_{64, 64};
  int32_t gridSpacing_ = 0;
  int32_t gridMargin_ = 4;
  int32_t textSize_ = 12;
  CGSize iconSize_{64, 64};
  int32_t labelPosition_ = 1;
  CGSize screenRatio_{0, 0};
  int32_t preferredSide_ = 1;
  bool snapToGrid_ = false;
  bool showItemInfo_ = true;
  bool showIconPreviews_ = true;
  bool dirty_ = false;

  // Document state.
  CFStringRef title_ = nullptr;
  CFStringRef folderPath_ = nullptr;
  NSData *folderBookmark_ = nullptr;
  NSArray *favorites_ = nullptr;
  CFStringRef backgroundPath_ = nullptr;
  int32_t desktopSize_ = 1;
  CGRect frame_{{0, 0}, {600, 400}};
  bool showHiddenFiles_ = false;
  bool showDevices_ = false;
  bool openFoldersInFinder_ = false;
  bool sharedDesktopImage_ = false;
  NSDictionary *hotKey_ = nullptr;
  int32_t hotKeyID_ = 0;
  NSMutableDictionary *thumbnails_ = nullptr;
  TObjectArray *pendingObjects_ = nullptr;
  // The "objects" archive the pending objects came from: saved back as it was
  // until they are placed.
  CFDictionaryRef pendingArchive_ = nullptr;
  // Object archives of classes this program does not know, in document order.
  CFMutableArrayRef foreignArchives_ = nullptr;
};
