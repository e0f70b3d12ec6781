#pragma once

// The grid view: a flipped view that shows many lightweight cells in rows
// that wrap, like icons in a folder window. A cell is no view but a plain
// object that knows its frame in the grid's coordinates and draws itself into
// the grid's context when asked. The grid owns the cells, lays them out,
// sizes itself to them, draws those that meet both the dirty and the visible
// rectangle, and refreshes dirty cells one per tick of a timer. Section cells
// take a whole row. Input (selection, keys, clicks, hover, the rubber band,
// dragging a cell, hover scrolling) lives in UGridViewInput.cpp.

#include <AppKit/NSDragging.h>
#include <AppKit/NSView.h>
#include <Foundation/NSString.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TArrayUnit.h"
#include "TObjectUnit.h"

class NSClipView;
class NSColor;
class NSEvent;
class NSFont;
class NSMenuItem;
class NSNotification;
class NSPasteboard;
class NSTimer;
class NSTrackingArea;
class TGridView;

class TGridCell : public TObject {
  TOBJECT_CLASS(TGridCell, TObject)
 public:
  void Initialize() override;

  virtual CGSize GetGridSize();
  virtual bool ContainsPoint(CGPoint point);
  virtual bool AllowDragging() { return true; }
  virtual bool AllowHovering() { return true; }
  virtual bool AllowPressing() { return true; }
  virtual bool AllowSelection() { return true; }
  // The order of TGridView::sortCells: below 0, 0 or above 0.
  virtual int64_t CompareCells(TGridCell *other) {
    (void)other;
    return 0;
  }
  virtual void ScrolledVisible();
  // Once, when the redraw timer first finds the cell visible after
  // SetNeedsInitialRedraw.
  virtual void BecameVisibleAfteDelay() {}
  virtual void ChangedSized() { needsDisplay = true; }
  virtual void WillDrag() {}
  virtual void WillRemoveFromView();
  virtual void WillArrange() {}
  virtual void Clicked() {}
  virtual void DoubleClicked() {}
  virtual void SelectionChanged() {}
  // Event handlers answer whether they took the event.
  virtual bool MouseDown(NSEvent *event) {
    (void)event;
    return false;
  }
  virtual bool MouseUp(NSEvent *event) {
    (void)event;
    return false;
  }
  virtual void MouseEntered(NSEvent *event) { (void)event; }
  virtual void MouseExited(NSEvent *event) { (void)event; }
  virtual void MouseMoved(NSEvent *event) { (void)event; }
  virtual bool ContextualClick(NSEvent *event) {
    (void)event;
    return false;
  }
  virtual bool KeyDown(NSEvent *event) {
    (void)event;
    return false;
  }
  // Drawing receives a context whose origin is the cell's top-left corner.
  virtual void DrawSelection(CGContextRef context);
  virtual void DrawHover(CGContextRef context) { (void)context; }
  virtual void Draw(CGContextRef context) { (void)context; }
  virtual void DrawDragImage(CGContextRef context) { Draw(context); }
  virtual void DragPasteboard(NSPasteboard *pasteboard) { (void)pasteboard; }

  void SetNeedsInitialRedraw(bool flag) { needsInitialRedraw = flag; }
  bool GetNeedsInitialRedraw() const { return needsInitialRedraw; }
  bool GetNeedsDisplay() const { return needsDisplay; }
  void SetGridView(TGridView *view) { gridView = view; }
  TGridView *GetGridView() const { return gridView; }
  // Stored truncated toward zero.
  void SetFrame(CGRect rect);
  CGRect GetFrame() const { return frame; }
  CGRect GetBounds() const { return CGRectMake(0, 0, frame.size.width, frame.size.height); }
  // The frame grown by the grid's margin to the left and the top; the whole
  // row while the grid hover-scrolls.
  CGRect GetBoundingFrame();
  bool IsPressed();
  bool IsSelected();
  CGFloat GetBackingScaleFactor();
  CGRect ConvertRectToView(CGRect rect) const;
  bool IsVisible();
  // Whether the cell shows: set when it is drawn or scrolled into view,
  // cleared when a scroll takes it out of view or it leaves its grid. The
  // flag outlives the cell, so that what a worker is asked to make for the
  // cell (a thumbnail) can be given up unstarted once the cell has gone by.
  std::shared_ptr<const std::atomic<bool>> GetShownFlag();
  bool IsAbleToRedraw();
  // Marks the cell dirty and, when the grid can redraw, its bounding frame.
  void SetNeedsDisplay();
  // The same, and a grid whose window cannot be drawn into yet (a popover
  // still fading in) draws the cell once it can: for what comes later from
  // a worker (an icon, a thumbnail).
  void SetNeedsDisplayWhenAble();
  void MakeKey();
  int64_t GetIndex() const { return index; }
  int64_t GetColumn() const { return column; }

 protected:
  TGridView *gridView = nullptr;  // not retained
  CGRect frame{};
  bool needsDisplay = false;
  bool needsInitialRedraw = false;
  int64_t index = 0;
  int64_t column = 0;

  friend class TGridView;

 private:
  void SetShown(bool shown);

  std::shared_ptr<std::atomic<bool>> shown_;  // made when first asked for
};

// A header that takes a row of its own across the grid.
class TGridSectionCell : public TGridCell {
  TOBJECT_CLASS(TGridSectionCell, TGridCell)
 public:
  static TGridSectionCell *Create(NSString *title) { return CreateTitled<TGridSectionCell>(title); }
  // A new header of the class with the title, owned by the caller.
  template <class T>
  static T *CreateTitled(NSString *title) {
    T *cell = new T();
    cell->SetTitle(title);
    cell->Initialize();
    return cell;
  }
  void SetTitle(NSString *value);
  virtual NSString *GetTitle() { return title; }
  // The grid's font at 14 points.
  virtual NSFont *GetFont();
  CGSize GetGridSize() override;
  bool AllowHovering() override { return false; }
  bool AllowDragging() override { return false; }
  // A header names its section: nothing to open, so never selected.
  bool AllowSelection() override { return false; }
  void Draw(CGContextRef context) override;
  void Deallocate() override;

 protected:
  NSString *title = nullptr;  // retained
};

// The label view class a grid's cells show over themselves while hovered:
// makes and shows a label (autoreleased, owned by the parent view).
using TContextualLabelClass = NSView *(*)(NSString *string, NSFont *font, NSRect frame, NSView *parent);

// The grid's delegate: each call answers std::nullopt (or false) when the
// delegate does not implement it.
class TGridViewDelegate {
 public:
  virtual ~TGridViewDelegate() = default;
  virtual bool gridViewDraggingSessionEndedOperation(TGridView *gridView, NSDragOperation operation) {
    (void)gridView, (void)operation;
    return false;
  }
  // A status, 0 for success.
  virtual std::optional<int32_t> gridViewOpenFile(TGridView *gridView, NSString *path) {
    (void)gridView, (void)path;
    return std::nullopt;
  }
  virtual bool gridViewBeginPreviewPanelControl(TGridView *gridView, NSObject *panel) {
    (void)gridView, (void)panel;
    return false;
  }
  virtual bool gridViewEndPreviewPanelControl(TGridView *gridView, NSObject *panel) {
    (void)gridView, (void)panel;
    return false;
  }
};

// Makes the cells of a grid that holds places instead of cells (see
// TGridView::setCellSource).
class TGridCellSource {
 public:
  virtual ~TGridCellSource() = default;
  // A new ordinary cell for the place (owned by the caller); nullptr leaves
  // the place empty.
  virtual TGridCell *makeCellForPlace(CFIndex place) = 0;
};

// A run of places: a header (a section cell, or none) and then count
// ordinary cells.
struct TGridSection {
  TGridSectionCell *header = nullptr;
  CFIndex count = 0;
};

// Near-square grid for n cells (columns, rows).
CGSize DivideNumberByGrid(int64_t n, bool prefersWidth);
// The cells' own order (TGridCell::CompareCells), as an array comparator.
CFComparisonResult CompareGridCells(const void *first, const void *second, void *context);
// Whether the pointer went far enough from the mouse-down to start a drag.
bool DragOriginCanStartDrag(CGPoint origin, CGPoint point);

// Reaches what only its tests and benches use (defined with them).
class TGridViewTestAccess;

class TGridView : public NSView, public NSDraggingSource {
 public:
  // The layout width is always computed from the column count.
  static constexpr bool resizeWidthToFit = true;
  // Where the redraw timer's counter starts on every tick.
  static constexpr int drawCount = 0;

  explicit TGridView(NSRect frame = NSZeroRect);

  // Places instead of cells, for content of any size: the grid keeps the
  // sections' headers (retained) and a count of places for the ordinary
  // cells, lays the places out by arithmetic in the flow the cells would
  // take, and makes a place's cell through the source only when something
  // needs it (drawing it, the pointer over it, a key or the selection
  // reaching it, scrolling it into view); it lets go again of cells far
  // from what shows. Places are numbered as the cells would be, headers
  // included. With more than one section every section has a header. Any
  // other change of the cells ends it; the source is not retained.
  void setCellSource(TGridCellSource *source, const std::vector<TGridSection> &sections);
  bool hasCellSource() const { return source_ != nullptr; }
  // How long drawing or scrolling may spend in one turn making and drawing
  // the cells that come into view (reading their files' icons and facts,
  // laying out their names); the others follow in the next turns, so that a
  // screenful of new cells never holds the program.
  static constexpr double kMakingBudget = 0.008;
  // Except for the first screen of a new source: it is made whole in its
  // first drawing (as many cells as a window on the screen holds, whatever
  // the size of the content) and drawn whole in the next turn, so that it
  // shows whole at once, a turn after the window's own first drawing.

  // Cells. With a cell source, the cell array holds the cells made so far,
  // in the order of their places.
  void setCells(TObjectArray *array);
  void addCell(TGridCell *cell);
  void addCells(TArray *array);
  void removeAllCells();
  void removeCellFromMenu(NSMenuItem *item);
  TObjectArray *cellArray() const { return cells; }
  // The places, with a cell source.
  CFIndex cellCount() const { return source_ ? placeCount_ : cells ? cells->Count() : 0; }
  TGridCell *findCellAtPoint(CGPoint point) const;
  virtual void cellsWillChange();
  virtual void cellsDidChange() {}

  // Layout. Grids travel as sizes: columns as width, rows as height.
  void arrangeCells(int32_t columns);
  void arrangeCellsToFit();
  CGSize sizeForGrid(CGSize grid) const;
  CGSize constrainGridForSize(CGSize grid, CGSize size) const;
  CGSize equalGridSize(bool prefersWidth) const;
  static CGSize equalGridSizeForCells(int64_t count, bool prefersWidth);
  CGSize contentSize() const;
  int32_t tableColumns() const { return tableColumns_; }

  // Drawing.
  void drawRect(NSRect dirtyRect) override;
  void redrawCells();
  void redrawNextCellFromTimer(NSTimer *timer);
  void redrawCell(CGRect rect);
  void redrawCellAfterDelay(CGRect rect, NSTimeInterval delay);
  // Draws again the places that show without a cell (their source had none
  // for them yet), and nothing else.
  void redrawPlacesWithoutCells();
  bool isAbleToRedraw(CGRect rect) const;
  // The cell whose Draw runs now (main thread); nullptr outside a grid's
  // drawing. What draws into a cell on its behalf (a dock item's picture)
  // ties the work it asks for to that cell's shown flag.
  static TGridCell *drawingCell();
  bool isFlipped() const override { return true; }
  bool isOpaque() const override;
  NSClipView *enclosingClipView() const;
  CGRect documentVisibleRect() const;
  void boundsChanged(NSNotification *notification);

  // Properties.
  CGSize cellSize() const { return cellSize_; }
  void setCellSize(CGSize size) { cellSize_ = size; }
  CGFloat cellMargin() const { return cellMargin_; }
  void setCellMargin(CGFloat margin) { cellMargin_ = margin; }
  CGSize getContentInset() const { return contentInset; }
  void setContentInset(CGSize inset) { contentInset = inset; }
  void setDrawsHoverHilite(bool flag) { drawHoverHilite = flag; }
  void setautoResizeToFit(bool flag) { autoResizeToFit = flag; }
  NSFont *textFont() const { return textFont_; }
  void setTextFont(NSFont *font);
  // The text font's family at the size (the system font without one).
  NSFont *textFontOfSize(int32_t size) const;
  NSColor *textColor() const { return textColor_; }
  void setTextColor(NSColor *color);
  NSColor *selectedTextColor() const { return selectedTextColor_; }
  void setSelectedTextColor(NSColor *color);
  NSColor *getBackgroundColor() const { return backgroundColor; }
  void setBackgroundColor(NSColor *color);
  TContextualLabelClass contextualLabelClass() const { return contextualLabelClass_; }
  void setContextualLabelClass(TContextualLabelClass labelClass) { contextualLabelClass_ = labelClass; }
  TGridViewDelegate *delegate() const { return delegate_; }
  void setDelegate(TGridViewDelegate *delegate) { delegate_ = delegate; }  // not retained
  TGridCell *keyCell() const { return keyCell_; }
  void setKeyCell(TGridCell *cell) { keyCell_ = cell; }
  NSTimeInterval getRedrawCellDelay() const { return redrawCellDelay; }
  void setRedrawCellDelay(NSTimeInterval delay) { redrawCellDelay = delay; }
  TGridCell *getHitCell() const { return hitCell; }

  // Colours for the popover appearances: 0 light, 1 dark; others change nothing.
  void setStyleForAppearance(int32_t appearance);

  // Selection.
  TObjectArray *selection() const { return selection_; }
  void clearSelection();
  void selectCellAtIndex(CFIndex position);
  // The selected cell's index when exactly one entry is selected, else -1.
  int64_t selectionCellIndex() const;
  int32_t getSelectionMode() const { return selectionMode; }

  // Events.
  bool acceptsFirstResponder() override { return true; }
  void keyDown(NSEvent *event) override;
  void mouseDown(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  void mouseDragged(NSEvent *event) override;
  void rightMouseDown(NSEvent *event) override;
  void mouseMoved(NSEvent *event) override;
  void mouseExited(NSEvent *event) override;

  // Scrolling.
  void scrollToVisible(TGridCell *cell);
  bool hoverScroll() const;
  void updateScrollRegions();
  void scrollViewUp(NSTimer *timer);
  void scrollViewDown(NSTimer *timer);
  void updateTrackingAreas() override;

  // Drag source.
  NSDragOperation draggingSourceOperationMaskForLocal(bool local) override;
  void draggedImageEndedAt(NSPoint point, NSDragOperation operation) override;

  void viewDidMoveToSuperview() override;
  void viewDidMoveToWindow() override;

 protected:
  ~TGridView() override;
  void setupDefaults();
  // Cancels the delayed redraws aimed at the view.
  void cancelDelayedPerforms() { ++performGeneration_; }
  // Whether a made cell far from what shows must stay made all the same.
  virtual bool keepsCell(TGridCell *cell) const;
  void stopRedrawTimer();
  void stopScrollTimer();
  void startScrollTimer(void (TGridView::*action)(NSTimer *));
  void beginDragOfHitCell(NSEvent *event);

  TObjectArray *cells = nullptr;   // owned
  TGridCell *hoverCell = nullptr;  // not retained
  TGridCell *hitCell = nullptr;    // not retained
  NSTrackingArea *trackingArea = nullptr;
  CGSize cellSize_{64, 64};
  CGFloat cellMargin_ = 20;
  CGSize contentInset{0, 0};
  bool drawHoverHilite = false;
  CGRect scrollUpFrame{}, scrollDownFrame{};
  NSTimer *scrollTimer = nullptr;
  int32_t tableColumns_ = 0, tableRows_ = 0;
  NSTimer *redrawTimer = nullptr;
  TGridCell *keyCell_ = nullptr;  // not retained
  TObjectArray *selection_ = nullptr;
  int32_t selectionMode = 0;
  bool autoResizeToFit = false;
  CGSize previousSize{};
  NSColor *backgroundColor = nullptr;
  CGPoint mouseDownLocation{};
  NSTimeInterval redrawCellDelay = 0;
  TGridViewDelegate *delegate_ = nullptr;
  NSColor *textColor_ = nullptr;
  NSColor *selectedTextColor_ = nullptr;
  NSFont *textFont_ = nullptr;
  TContextualLabelClass contextualLabelClass_ = nullptr;
  uint64_t performGeneration_ = 0;
  NSView *observedSuperview_ = nullptr;  // whose bounds changes are observed

 private:
  friend class TGridViewTestAccess;

  // Cells kept made beyond those near what shows before the far ones go.
  static constexpr CFIndex kMadeCellsKept = 384;
  void removeCell(TGridCell *cell);
  TGridCell *cellAtPosition(CFIndex position) const;
  TGridCell *findCellAtIndex(int64_t index) const;
  // A new array of the visible cells, owned by the caller.
  TObjectArray *visibleCells() const;
  // Sets the shown flag of every made cell to whether it meets what shows.
  void updateShownCells();
  void sortCells();
  CGSize totalSizeForColumns(int32_t columns, int32_t *rows);
  CGSize gridForSize(CGSize size) const;
  void addSelection(TGridCell *cell);
  void trackHoverCell(NSEvent *event);
  void clearHitCell();

  // ---- Places (UGridViewPlaces.cpp) ----
  struct PlaceSection {
    TGridSectionCell *header = nullptr;  // retained
    CFIndex headerPlace = -1;
    CFIndex firstPlace = 0;  // of its ordinary cells
    CFIndex count = 0;
    CFIndex headerColumn = 0;  // where the flow stood when the header came
    CGFloat headerY = 0, headerHeight = 0;
    CGFloat cellsY = 0;  // of its first row of cells
  };
  // The section that holds the place, or nullptr.
  const PlaceSection *sectionOfPlace(CFIndex place) const;
  CGRect frameOfPlace(CFIndex place) const;
  // The made cell of the place, or nullptr; its index in the cell array
  // (where it goes, when not made) in *slot.
  TGridCell *madeCellAtPlace(CFIndex place, CFIndex *slot = nullptr) const;
  // The place's cell, made when it is not.
  TGridCell *cellForPlace(CFIndex place) const;
  // The places whose frames meet the rectangle, in order.
  std::vector<CFIndex> placesInRect(CGRect rect) const;
  // Makes the cells of the places in the rectangle not made yet, while the
  // making budget lasts (each then told it scrolled into view, unless it is
  // about to be drawn); answers whether every one is made.
  bool makeCellsInRect(CGRect rect, bool toldVisible = true, double until = 0);
  TGridCell *cellAtPlacePoint(CGPoint point) const;
  // Lays the places out for the column count; the size the cells would take.
  CGSize arrangePlaces(int32_t columns, int32_t *rows);
  CGSize placesContentSize() const;
  void placeMadeCell(TGridCell *cell, CFIndex place) const;
  // Lets go of made cells far from what shows, beyond those kept.
  void forgetDistantCells();
  // Back to plain cells: the places and their headers go.
  void endPlaces();

  TGridCellSource *source_ = nullptr;  // not retained
  std::vector<PlaceSection> sections_;
  CFIndex placeCount_ = 0;
  // The first screen of a new source: made in its first drawing, drawn
  // whole in the next turn.
  enum class FirstScreen { ToMake, ToDraw, Drawn };
  FirstScreen firstScreen_ = FirstScreen::Drawn;
  CFIndex cellsPerRow_ = 1;
  int32_t placeColumns_ = 0;
};
