#pragma once

// The desktop browser: the stand-alone main window's sidebar, a column that
// lists every desktop as a thumbnail card (icon mode) or a small folder icon
// with the title (list mode). A click opens a desktop, rows are dragged to
// reorder the desktops, folders dropped between rows become new desktops,
// and every card takes files dropped on it and opens its desktop after a
// short hover. A right click shows a menu of desktop commands.

#include <AppKit/NSDragging.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>

#include <map>
#include <utility>
#include <vector>

class NSEvent;
class NSMenu;
class NSNotification;
class NSPasteboard;
class NSScrollView;
class NSTimer;
class TDesktop;
class TDesktopBrowserController;
class TObjectArray;

enum TDesktopDropOperation { kDropOn = 0, kDropAbove = 1 };

class TDesktopCellView : public NSView, public NSDraggingDestination {
 public:
  explicit TDesktopCellView(int32_t mode);  // initWithMode:

  static constexpr const char *kIdentifier = "TDesktopCellView";

  TDesktop *desktop() const { return desktop_; }
  void setDesktop(TDesktop *desktop) { desktop_ = desktop; }
  int32_t mode() const { return mode_; }
  void setMode(int32_t mode) { mode_ = mode; }
  void setContentOffset(NSPoint offset) { contentOffset_ = offset; }
  bool acceptsFirstMouse(NSEvent *) override { return true; }
  bool isFlipped() const override { return true; }
  void viewDidMoveToWindow() override;
  bool isSelected() const;
  bool isActive() const;
  void windowDidBecomeKey(NSNotification *notification);
  void windowDidResignKey(NSNotification *notification);
  NSRect contentFrame() const;
  NSRect thumbnailFrame() const { return thumbnailFrame_; }
  NSRect innerFrame() const { return innerFrame_; }
  static int32_t titleHeight() { return 16; }
  static int32_t titleFontSize() { return 12; }
  static CGFloat cornerRadius() { return 12; }
  static CGFloat gradientModifier() { return 3; }
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent *event) override;
  void rightMouseDown(NSEvent *event) override;
  // The card's menu (autoreleased), as it pops up.
  NSMenu *contextualMenu();
  void popupContextualMenu(NSEvent *event);
  void editDesktop(NSObject *sender);
  void relocate(NSObject *sender);
  void openInFinder(NSObject *sender);
  // The quick find window on the desktop's folder.
  void find(NSObject *sender);
  void deleteDesktop(NSObject *sender);
  void openDesktop();

  // Drops onto the card.
  NSDragOperation dragOperationForPasteboard(NSPasteboard *board);
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  NSDragOperation draggingUpdated(NSDraggingInfo *info) override;
  void draggingExited(NSDraggingInfo *info) override;
  bool performDragOperation(NSDraggingInfo *info) override;
  bool addFilesFromPasteboard(NSPasteboard *board, NSPoint dropLocation);
  void draggingHovered(NSTimer *timer);
  bool isTrackingDrag() const { return trackingDrag_; }
  // The table's reuse: the identifier the card was made under, and what
  // it keeps once its row scrolled away (the desktop it last showed, for
  // comparison only: that desktop may be gone). A card put aside shows
  // nothing and tracks no drag.
  const char *identifier() const { return identifier_; }
  void setIdentifier(const char *identifier) { identifier_ = identifier; }
  void prepareForReuse();
  const TDesktop *lastDesktop() const { return lastDesktop_; }
  // Whether the card shows a plain box until a paint a moment on draws it
  // whole (a paint over its budget).
  bool isStandingIn() const { return standingIn_; }
  // Asks for a paint unless the card would draw what it shows already.
  void refresh();
  NSTimer *dragTrackingTimer() const { return dragTrackingTimer_; }

  static void drawSelectionInContext(CGContextRef context, int32_t mode, NSRect rect);
  static NSSize cellSizeForWidth(CGFloat width);
  // This unit's fit: a landscape image takes the box's height, a portrait
  // one its width; whole points.
  static CGSize scaleToFit(CGSize image, CGSize box);

 protected:
  ~TDesktopCellView() override;

 private:
  void drawIconMode(CGContextRef c);
  void redrawSoon();
  void drawListMode(CGContextRef c);
  void drawTitle(CGContextRef c, NSRect frame, int alignment, bool drawLabel);
  void drawTrackingHilite(CGContextRef c);
  void stopHover();

  // The cards' background at the size they show it, one picture for every
  // card of that size (the cards share their background): the source
  // scaled once, not at each card's first paint.
  static CGImageRef sizedBackground(CGImageRef source, CGSize size, CGFloat scale);
  // What an icon-mode card last drew whole, into its backing store, which
  // keeps it: while none of that changes, the card need not draw again.
  struct CardLook {
    const TDesktop *desktop = nullptr;                     // compared only
    CGImageRef thumbnail = nullptr, background = nullptr;  // retained, so that their addresses name them
    CFStringRef title = nullptr;                           // retained
    CGSize pixels{};
    bool selected = false, active = false, found = false;
    bool drawn = false;
    bool matches(const CardLook &other) const;
    void clear();
  };
  CardLook currentLook() const;
  // The card's box, pictures, gloss and title, as drawIconMode shows them.
  void drawIconCard(CGContextRef c, const CardLook &look);
  // The desktop's screen ratio from its view and the card's thumbnail frame.
  void updateScreenRatio();
  CardLook look_;
  bool redrawPending_ = false;  // a redraw is asked for a moment on
  bool standingIn_ = false;

  TDesktop *desktop_ = nullptr;  // not retained
  const TDesktop *lastDesktop_ = nullptr;
  const char *identifier_ = nullptr;
  int32_t mode_;
  bool trackingDrag_ = false;
  NSRect thumbnailFrame_{};
  NSRect innerFrame_{};
  NSTimer *dragTrackingTimer_ = nullptr;  // the run loop holds it
  NSPoint previousDragTrackingLocation_{};
  NSPoint contentOffset_{};
};

// A row's background: in list mode it draws the selection.
class TDesktopTableRowView : public NSView {
 public:
  static TDesktopTableRowView *viewWithMode(int32_t mode);  // autoreleased
  int32_t mode() const { return mode_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool flag);
  void drawRect(NSRect dirtyRect) override;
  bool isFlipped() const override { return true; }

 protected:
  explicit TDesktopTableRowView(int32_t mode) : NSView(NSZeroRect), mode_(mode) {}
  ~TDesktopTableRowView() override = default;

 private:
  int32_t mode_;
  bool selected_ = false;
};

// One column of rows, each a row view holding a card. The layer's table
// shows text cells only, so the browser lays its cards out itself. Only the
// rows in view (and one more above and below) have views: a row that
// scrolls away puts its card aside, hidden, and a row that scrolls in takes
// a card put aside (makeViewWithIdentifier) before a new one is made, so
// that a long list costs the views that show, and a card drawing its next
// desktop draws into a backing store in use.
class TDesktopTableView : public NSView, public NSDraggingDestination, public NSDraggingSource {
 public:
  explicit TDesktopTableView(TDesktopBrowserController *controller);

  // Rows prepared beyond those in view, above and below; cards put aside
  // beyond those in use.
  static constexpr NSInteger kRowsBeyondView = 1;
  static constexpr size_t kMostCardsAside = 4;

  bool isFlipped() const override { return true; }
  // The rows as the last reload counted them, and the browser mode then.
  NSInteger numberOfRows() const { return count_; }
  int32_t rowMode() const { return mode_; }
  CGFloat rowHeight() const { return rowHeight_; }
  void setRowHeight(CGFloat height);
  NSInteger rowHeightForMode(int32_t mode) const;
  void updateRowHeight();
  CGFloat previousWidth() const { return previousWidth_; }
  void viewDidMoveToWindow() override;
  void viewFrameChanged(NSNotification *notification);
  // The clip view scrolled: rows come into view and leave it.
  void clipViewBoundsChanged(NSNotification *notification);

  void reloadData();
  void reloadDataForRow(NSInteger row);
  NSInteger selectedRow() const { return selectedRow_; }
  void selectRow(NSInteger row);
  void scrollRowToVisible(NSInteger row);
  NSInteger clickedRow() const { return clickedRow_; }
  // What a click on the row does: selects it and sends the action.
  void clickRow(NSInteger row);
  NSInteger rowAtPoint(NSPoint point) const;
  NSRect rectOfRow(NSInteger row) const;
  // The card and row view of a row that has views; nullptr for the others.
  TDesktopCellView *cellAtRow(NSInteger row) const;
  TDesktopTableRowView *rowViewAtRow(NSInteger row) const;
  // The rows that have views, first and last (-1, -1 when none has).
  std::pair<NSInteger, NSInteger> rowsWithViews() const;
  // A card put aside under the identifier, to show another row; nullptr
  // when there is none.
  TDesktopCellView *makeViewWithIdentifier(const char *identifier);

  // Clicks select the row and send the controller its action; a drag of a
  // row starts a reorder.
  void mouseDown(NSEvent *event) override;
  void mouseDragged(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  void setFrame(NSRect frame) override;

  // Drops between rows.
  NSDragOperation draggingEntered(NSDraggingInfo *info) override;
  NSDragOperation draggingUpdated(NSDraggingInfo *info) override;
  bool performDragOperation(NSDraggingInfo *info) override;
  NSDragOperation draggingSourceOperationMaskForLocal(bool local) override;
  // The row above which a drop at the point lands.
  NSInteger dropRowAtPoint(NSPoint point) const;

 protected:
  ~TDesktopTableView() override;

 private:
  friend class TDesktopTableViewTestAccess;
  struct Row {
    TDesktopTableRowView *rowView;  // owned by the table
    TDesktopCellView *cell;         // owned by its row view
  };
  void layoutRows();
  // Gives views to the rows in view and takes them from the others.
  void tileRows();
  Row makeRow(NSInteger row);
  void putAside(const Row &row);
  TDesktopBrowserController *controller_;
  std::map<NSInteger, Row> shown_;
  std::vector<TDesktopCellView *> aside_;  // in hidden row views of the table
  NSInteger count_ = 0;
  int32_t mode_ = 0;  // of the rows, at the last reload
  CGFloat rowHeight_ = 22;
  CGFloat previousWidth_ = -1;
  NSInteger selectedRow_ = -1;
  NSInteger clickedRow_ = -1;
  NSInteger pressedRow_ = -1;
  NSPoint pressedAt_{};
  bool observing_ = false;
};

class TDesktopBrowserController : public NSViewController {
 public:
  static constexpr const char *kShown = "TDesktopBrowserController.Shown";
  static constexpr const char *kHidden = "TDesktopBrowserController.Hidden";
  static constexpr const char *kModeChanged = "TDesktopBrowserController.ModeChanged";
  static constexpr const char *kRowPasteboardType = "TDesktopCellView";

  TDesktopBrowserController();

  int32_t browserMode() const;
  bool isVisible() const { return visible_; }
  TObjectArray *availableDesktops() const;
  TDesktop *desktopForRow(NSInteger row) const;
  NSInteger rowForDesktop(const TDesktop *desktop) const;
  NSInteger numberOfRowsInTableView() const;
  void reloadDesktopRow(NSInteger row);
  void updateDesktopCell(TDesktop *desktop);
  void updateDesktopImage(TDesktop *desktop);
  void selectDesktop(TDesktop *desktop);
  void reloadDesktops();
  void clickedDesktopRow(NSObject *sender);
  NSDragOperation validateDrop(NSPasteboard *board, NSDraggingInfo *info, NSInteger row,
                               TDesktopDropOperation operation);
  bool acceptDrop(NSPasteboard *board, NSDraggingInfo *info, NSInteger row, TDesktopDropOperation operation);
  // Puts the rows on the pasteboard under "TDesktopCellView".
  bool writeRowsToPasteboard(const std::vector<NSInteger> &rows, NSPasteboard *board);
  // The rows a drag from this browser's table carries; empty for a drag
  // from elsewhere, or rows outside the list.
  std::vector<NSInteger> draggedRows(NSPasteboard *board, NSDraggingInfo *info) const;
  // A card for the row: one put aside by the table, else a new one
  // (autoreleased), set up for the row.
  TDesktopCellView *viewForRow(NSInteger row);
  // Gives the card the row's desktop, the browser mode and the offset.
  void setUpCard(TDesktopCellView *card, NSInteger row);
  void viewFrameChanged(NSNotification *notification);
  void updateContentInset();

  TDesktopTableView *desktopTableView() {
    view();
    return desktopTableView_;
  }
  NSScrollView *tableScrollView() {
    view();
    return tableScrollView_;
  }
  int32_t previousMode() const { return previousMode_; }

 protected:
  ~TDesktopBrowserController() override;
  void loadView() override;

 private:
  NSScrollView *tableScrollView_ = nullptr;       // owned by the view
  TDesktopTableView *desktopTableView_ = nullptr;  // owned by the scroll view
  bool visible_ = false;
  int32_t previousMode_ = 0;
};
