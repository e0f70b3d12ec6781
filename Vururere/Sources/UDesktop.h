#pragma once

// A folder shown as a desktop. So far: its display settings and the grid on
// which its objects lie (cell size, cell searches, placement of new objects,
// arranging by name, kind, dates or size). The folder listing, the event
// streams and the document come on top of this class; until then the canvas
// is handed over with SetScreen.

#include "UProtocols.h"

class TDesktopObject;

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

 protected:
  // Height of one title line: the title font's bounding box, rounded.
  virtual CGFloat GetTitleLineHeight();

 private:
  // Visits cells in reading order from the cell, until the visitor answers
  // true (then true) or the scan leaves the bounds (then false). `last` is
  // the last cell visited.
  template <typename Visit> bool ScanForward(CGRect start, CGRect &last, Visit visit);
  template <typename Visit> bool ScanBackward(CGRect start, Visit visit);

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
};
